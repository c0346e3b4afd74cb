/*
 * Starts real programs and judges them by what they leave behind. Shell scripts written into a
 * folder of each test's own record their arguments, open descriptors or working folder, and the
 * test polls for the finished record, since StartProcess does not hand back the child's output.
 * The last test uses system programs instead and follows their end through the descriptor that
 * StartWatchedProcess fills in.
 */
#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using qyr::os::StartProcess;

namespace {

class ProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name keep parallel runs apart. The folder is removed first in case
        // an earlier run with the same id left one behind.
        folder = fs::temp_directory_path() /
                 ("qyrprocess-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "with spaces");
    }
    void TearDown() override { fs::remove_all(folder); }

    // A shell script that writes its arguments, each ended by a NUL, and the targets of its
    // open descriptors into out, renamed into place when complete.
    fs::path WriteRecorder(const fs::path& script, const fs::path& out, mode_t mode = 0755)
    {
        std::ofstream file(script);
        // The descriptor list is written before the final rename, so once the out file exists both
        // records are complete.
        file << "#!/bin/sh\n"
             << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << out.string() << ".args'\n"
             << "for f in /proc/$$/fd/*; do readlink \"$f\"; done > '" << out.string() << ".fds'\n"
             << "mv '" << out.string() << ".args' '" << out.string() << "'\n";
        // Closed before anyone starts it: the text must be flushed, and Linux refuses to execute a
        // file that is still open for writing.
        file.close();
        fs::permissions(script, static_cast<fs::perms>(mode));
        return script;
    }

    // Waits for the child's record, at most a generous while.
    static bool WaitForFile(const fs::path& path)
    {
        // The steady clock keeps the limit right even if the system time is changed during the
        // wait.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(path)) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    static std::vector<std::string> ReadArguments(const fs::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        std::vector<std::string> arguments;
        std::string argument;
        // Splitting at NUL keeps empty arguments and adds none at the end: the bytes of "a", NUL,
        // NUL give "a" and "".
        while (std::getline(file, argument, '\0'))
            arguments.push_back(argument);
        return arguments;
    }

    static std::string ReadText(const fs::path& path)
    {
        std::ifstream file(path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    fs::path folder;
};

} // namespace

TEST_F(ProcessTest, StartsOnlyRunnableProgramsWithEachArgumentWhole)
{
    fs::path plain = WriteRecorder(folder / "recorder", folder / "plain.out");
    fs::path spaced = WriteRecorder(folder / "with spaces" / "re corder", folder / "spaced.out");
    WriteRecorder(folder / "not-executable", folder / "never.out", 0644);
    fs::path marker = folder / "ran-by-a-shell";

    // Each of these would be split, expanded or altered if a shell parsed it. The one with touch
    // would also create the marker file, whose absence is checked at the end.
    const std::vector<std::string> tricky = {
        "two words", "\"quoted\"", "it's",        "a; touch '" + marker.string() + "'",
        "$(id)",     "",           "back\\slash", "*"};
    const struct
    {
        fs::path program;
        std::vector<std::string> arguments;
        bool starts;
        fs::path out;
    } cases[] = {
        {folder / "missing", {"x"}, false, {}},
        {folder / "not-executable", {"x"}, false, {}},
        {folder, {}, false, {}},
        {plain, tricky, true, folder / "plain.out"},
        {spaced, {"one argument with spaces"}, true, folder / "spaced.out"},
        {plain, {}, true, folder / "plain.out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.string());
        // The plain script runs twice and writes the same record, so the old one must go or
        // WaitForFile would return at once with stale arguments. Cases without a record remove a
        // name that does not exist, which is harmless.
        fs::remove(c.out.empty() ? folder / "none" : c.out);
        EXPECT_EQ(StartProcess(c.program.string(), c.arguments), c.starts);
        if (!c.starts)
            continue;
        ASSERT_TRUE(WaitForFile(c.out));
        EXPECT_EQ(ReadArguments(c.out), c.arguments);
    }
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(folder / "never.out"));
}

TEST_F(ProcessTest, ChildInheritsNoDescriptorOfTheParent)
{
    fs::path held = folder / "held-open";
    std::ofstream(held) << "x";
    // Opened the old way, without close-on-exec, as a library might.
    int fd = ::open(held.c_str(), O_RDONLY);
    // Numbers 0 to 2 are the standard streams, so the descriptor under test has to lie above them.
    // This also catches a failed open, which gives -1.
    ASSERT_GE(fd, 3);

    fs::path out = folder / "fds.out";
    ASSERT_TRUE(StartProcess(WriteRecorder(folder / "recorder", out).string(), {}));
    ASSERT_TRUE(WaitForFile(out));
    ::close(fd);

    std::string descriptors = ReadText(out.string() + ".fds");
    // ReadText gives an empty string for an absent file too, and a search in that would pass
    // without proving anything.
    EXPECT_NE(descriptors, "");
    EXPECT_EQ(descriptors.find(held.string()), std::string::npos) << descriptors;
}

TEST_F(ProcessTest, ChildStartsInTheGivenWorkingFolder)
{
    const fs::path out = folder / "pwd.out";
    const fs::path script = folder / "where";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement,
    // before it is started.
    std::ofstream(script) << "#!/bin/sh\npwd > '" << out.string() << ".tmp'\nmv '" << out.string()
                          << ".tmp' '" << out.string() << "'\n";
    fs::permissions(script, fs::perms::owner_all);
    ASSERT_TRUE(StartProcess(script.string(), {}, (folder / "with spaces").string()));
    ASSERT_TRUE(WaitForFile(out));
    EXPECT_EQ(ReadText(out), (folder / "with spaces").string() + "\n");
    // A folder that cannot be entered is reported at once, as a missing program is.
    EXPECT_FALSE(StartProcess(script.string(), {}, (folder / "missing").string()));
}

// A watched program's end is told by its descriptor, which names that child even once it has
// been reaped; a program that still runs is not ended, nor is one that cannot be told (-1).
TEST(StartWatchedProcess, TellsWhenTheProgramHasEnded)
{
    int ended = -1;
    ASSERT_TRUE(qyr::os::StartWatchedProcess("/bin/true", {}, ended));
    // A descriptor of -1 would count as not ended, and the loop below would then run its full
    // sixty seconds.
    ASSERT_GE(ended, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!qyr::os::WatchedProcessEnded(ended) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asked again after the loop, so this fails on a timeout and also shows that the answer stays
    // true once given.
    EXPECT_TRUE(qyr::os::WatchedProcessEnded(ended));
    // Close-on-exec keeps programs started later from inheriting the descriptor.
    EXPECT_EQ(::fcntl(ended, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(ended);

    int running = -1;
    // Ten minutes is far longer than the test needs, so the program is sure to be running when
    // asked.
    ASSERT_TRUE(qyr::os::StartWatchedProcess("/bin/sleep", {"600"}, running));
    EXPECT_FALSE(qyr::os::WatchedProcessEnded(running));
    // Ended through its descriptor, so that nothing of the test is left running.
    ::syscall(SYS_pidfd_send_signal, running, SIGKILL, nullptr, 0);
    ::close(running);
    EXPECT_FALSE(qyr::os::WatchedProcessEnded(-1));

    // Starts at a value other than -1, so the check below proves that a failed start overwrites
    // it.
    int missing = 7;
    EXPECT_FALSE(qyr::os::StartWatchedProcess("/nonexistent/program", {}, missing));
    EXPECT_EQ(missing, -1);
}
