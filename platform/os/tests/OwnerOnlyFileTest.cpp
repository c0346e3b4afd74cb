/*
 * Checks that files written by WriteOwnerOnlyFile are private to the user, and that
 * ReadOwnerOnlyFile returns nothing for a file that is absent, open to others or not a regular
 * file. Each test gets its own folder, and QYR_REGISTRY points the settings store into it, so
 * BesideSettingsStore resolves there.
 */
#include "platform/os/OwnerOnlyFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qyr::os {
namespace {

namespace fs = std::filesystem;

class OwnerOnlyFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("owneronly-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        setenv("QYR_REGISTRY", (folder_ / "registry.db").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("QYR_REGISTRY");
        fs::remove_all(folder_);
    }
    fs::path folder_;
};

TEST_F(OwnerOnlyFile, LivesBesideTheStoreAndIsTheUsersAlone)
{
    const std::string path = BesideSettingsStore("secret");
    EXPECT_EQ(path, (folder_ / "secret").string());
    // With the mask cleared, no permission bit is removed by the process, so the 0600 seen below
    // must come from the writer itself.
    const mode_t oldMask = umask(0);
    ASSERT_TRUE(WriteOwnerOnlyFile(path, "hidden"));
    umask(oldMask);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadOwnerOnlyFile(path, 64), "hidden");
    // The limit cuts the content short and is no failure: 3 of the 6 bytes come back.
    EXPECT_EQ(ReadOwnerOnlyFile(path, 3), "hid");
    EXPECT_EQ(ReadOwnerOnlyFile((folder_ / "absent").string(), 8), std::nullopt);
}

TEST_F(OwnerOnlyFile, UntrustedFilesAreNotRead)
{
    const std::string path = (folder_ / "secret").string();
    ASSERT_TRUE(WriteOwnerOnlyFile(path, "hidden"));
    chmod(path.c_str(), 0640);
    EXPECT_EQ(ReadOwnerOnlyFile(path, 64), std::nullopt) << "group-readable";
    chmod(path.c_str(), 0600);
    // The target is back at 0600 by now, so a refusal can only be due to the link.
    const std::string link = (folder_ / "link").string();
    fs::create_symlink(path, link);
    EXPECT_EQ(ReadOwnerOnlyFile(link, 64), std::nullopt) << "symbolic link";
    EXPECT_EQ(ReadOwnerOnlyFile(folder_.string(), 64), std::nullopt) << "a folder";
    // The next save replaces a loosened file and closes it again.
    chmod(path.c_str(), 0666);
    ASSERT_TRUE(WriteOwnerOnlyFile(path, "again"));
    EXPECT_EQ(ReadOwnerOnlyFile(path, 64), "again");
}

} // namespace
} // namespace qyr::os
