/*
 * Tests the choice of a writable folder against real directories and a controlled environment.
 * Each test works in a folder of its own under the system's temporary directory, and the
 * environment variables that steer the choice are replaced for one scope only. The cases run from
 * the plain probe, through the rules for the user's data folder, to the fallback that joins the
 * two.
 */
#include "common/core/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace qyr::core;

namespace {

// Sets or clears an environment variable for one test and puts it back afterwards.
class EnvOverride
{
public:
    EnvOverride(const char* name, const char* value) : name_(name)
    {
        // Copied at once, because a later setenv may overwrite what getenv points to. An unset
        // variable leaves old_ empty, which differs from one set to "".
        if (const char* old = std::getenv(name))
            old_ = old;
        // Null clears the variable while "" sets it to nothing; the cases below need both.
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvOverride() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // Held as a pointer, so the name must outlive the object, as the string literals used here do.
    const char* name_;
    std::optional<std::string> old_;
};

fs::path FreshFolder(const char* name)
{
    const fs::path folder = fs::temp_directory_path() / ("qyr-userfolders-" + std::string(name) +
                                                         "-" + std::to_string(getpid()));
    // The process id keeps parallel runs apart; anything left under the same name by an earlier
    // run goes first.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

} // namespace

TEST(UserFolders, CanWriteInOnlyAFolderAndLeavesNothingBehind)
{
    const fs::path folder = FreshFolder("probe");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // probes.
    std::ofstream(folder / "file") << "x";
    EXPECT_TRUE(CanWriteIn(folder.string()));
    EXPECT_TRUE(CanWriteIn(folder.string() + "/"));
    EXPECT_FALSE(CanWriteIn((folder / "file").string()));
    EXPECT_FALSE(CanWriteIn((folder / "missing").string()));
    EXPECT_FALSE(CanWriteIn(""));
    // Only the file the test made is there: the probe is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    fs::remove_all(folder);
}

TEST(UserFolders, UserDataFolderFollowsTheBaseDirectoryRules)
{
    const struct
    {
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/data", "/home/u", "/data/qyr/QyrLog"},
        {"relative/data", "/home/u", "/home/u/.local/share/qyr/QyrLog"},
        {"", "/home/u", "/home/u/.local/share/qyr/QyrLog"},
        {nullptr, "/home/u", "/home/u/.local/share/qyr/QyrLog"},
    };
    for (const auto& c : cases) {
        // Both overrides end with each pass, so no case sees the variables of the one before.
        EnvOverride xdg("XDG_DATA_HOME", c.xdg);
        EnvOverride home("HOME", c.home);
        EXPECT_EQ(UserDataFolder("QyrLog"), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(UserFolders, WritableBaseFallsBackToTheUsersFolderAndMakesIt)
{
    const fs::path folder = FreshFolder("base");
    EnvOverride xdg("XDG_DATA_HOME", (folder / "data").c_str());
    EXPECT_EQ(WritableBase(folder.string(), "QyrPro"), folder.string());

    // A program folder that cannot take a file (here: one that is not there).
    const std::string programDir = (folder / "not-there").string();
    EXPECT_EQ(WritableBase(programDir, "QyrPro"), (folder / "data/qyr/QyrPro").string());
    EXPECT_TRUE(fs::is_directory(folder / "data/qyr/QyrPro"));
    fs::remove_all(folder);
}
