#include "os/AtomicFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;
using qyr::os::AtomicWriteFile;

namespace {

class AtomicFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("atomic-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    size_t Entries()
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    fs::path dir_;
};

} // namespace

TEST_F(AtomicFile, WritesANewFileAndReplacesAnOldOne)
{
    fs::path target = dir_ / "cal.cal";
    ASSERT_TRUE(AtomicWriteFile(target, "first", 5));
    EXPECT_EQ(Read(target), "first");

    // Small and large writes mixed, larger than the buffer.
    std::string big(200000, 'x');
    qyr::os::AtomicFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.Write("head"));
    ASSERT_TRUE(file.Write(big));
    ASSERT_TRUE(file.Write("tail"));
    EXPECT_EQ(Read(target), "first"); // nothing shows before the commit
    ASSERT_TRUE(file.Commit()) << file.Error();
    EXPECT_EQ(Read(target), "head" + big + "tail");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFile, AbortLeavesTheOldFileAndNoTemporary)
{
    fs::path target = dir_ / "cal.cal";
    ASSERT_TRUE(AtomicWriteFile(target, "old", 3));
    {
        qyr::os::AtomicFile file;
        ASSERT_TRUE(file.Open(target));
        ASSERT_TRUE(file.Write(std::string(100000, 'n')));
        // destroyed without Commit, as when a writer fails half way
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFile, FailsInAFolderThatCannotHoldIt)
{
    // A regular file where the folder should be: no temporary can be made there, not even as root.
    fs::path notAFolder = dir_ / "plain";
    ASSERT_TRUE(AtomicWriteFile(notAFolder, "x", 1));
    std::string error;
    EXPECT_FALSE(AtomicWriteFile(notAFolder / "cal.cal", "y", 1, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(AtomicWriteFile(dir_ / "missing" / "cal.cal", "y", 1, &error));
    EXPECT_EQ(Read(notAFolder), "x");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFile, FailedRenameKeepsTheTargetAndRemovesTheTemporary)
{
    // The target is a non-empty folder: the rename over it fails.
    fs::path target = dir_ / "busy";
    fs::create_directories(target / "inside");
    qyr::os::AtomicFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.Write("data"));
    EXPECT_FALSE(file.Commit());
    EXPECT_FALSE(file.Error().empty());
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFile, KeepsThePermissionsOfTheReplacedFile)
{
    fs::path target = dir_ / "ro.cal";
    ASSERT_TRUE(AtomicWriteFile(target, "a", 1));
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(AtomicWriteFile(target, "b", 1));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(AtomicFile, NeverOpensUpTheProcessFileMaskForOtherThreads)
{
    // Files other threads create meanwhile would be made with no mask at all (world-writable).
    const mode_t before = umask(022);
    auto maskNow = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0)
                return std::stoi(line.substr(6), nullptr, 8);
        }
        return -1;
    };
    if (maskNow() != 022) {
        umask(before);
        GTEST_SKIP() << "the kernel does not show the file mask";
    }
    std::atomic<bool> done{false};
    std::thread saver([&] {
        for (int i = 0; i < 3000; ++i) {
            qyr::os::AtomicFile file;
            file.Open(dir_ / ("new" + std::to_string(i) + ".cal"));
        }
        done = true;
    });
    int opened = 0;
    while (!done) {
        if (maskNow() != 022)
            ++opened;
    }
    saver.join();
    umask(before);
    EXPECT_EQ(opened, 0);
}

TEST_F(AtomicFile, AnExplicitModeHoldsWhateverTheMaskAndTheReplacedFile)
{
    const mode_t before = umask(0);
    fs::path target = dir_ / "secret";
    {
        // Set on the temporary already, so the content is never readable more widely.
        qyr::os::AtomicFile file;
        ASSERT_TRUE(file.Open(target, 0600));
        ASSERT_TRUE(file.Write("ab", 2));
        ASSERT_EQ(Entries(), 1u);
        struct stat st;
        ASSERT_EQ(stat(fs::directory_iterator(dir_)->path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A readable old file, or a link to another file, is replaced, not written through.
    fs::permissions(target, fs::perms::all);
    ASSERT_TRUE(AtomicWriteFile(target, "c", 1, nullptr, 0600));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    fs::path other = dir_ / "other";
    std::ofstream(other) << "keep";
    fs::remove(target);
    fs::create_symlink(other, target);
    ASSERT_TRUE(AtomicWriteFile(target, "d", 1, nullptr, 0600));
    umask(before);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream kept(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
}
