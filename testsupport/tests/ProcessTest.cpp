// The process helper of the end-to-end tests: a program that outruns its ceiling is ended with
// everything it started, so nothing it left holds the test's output.

#include "testsupport/ProgramProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using qyr::tests::Process;

namespace {

// Whether process pid still runs; a zombie has ended.
bool Running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] != 'Z' &&
           line[name + 2] != 'X';
}

// Polls for at most five seconds: another process has to act, and no clock of ours steps it.
template <class Condition> bool Within5s(Condition condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// A shell that starts a child and waits for it, as scripts/run waits for QyrPro and the
// simulated ECU; the child's pid goes to pidFile.
std::vector<std::string> ShellWithAChild(const std::string& pidFile, const std::string& child)
{
    return {"/bin/bash", "-c", child + " & echo $! > \"$0\"; wait", pidFile};
}

pid_t ReadPid(const std::string& file)
{
    pid_t pid = 0;
    std::ifstream(file) >> pid;
    return pid;
}

} // namespace

TEST(Process, ARunOutOfItsCeilingEndsWithEverythingItStarted)
{
    const std::string pidFile =
        ::testing::TempDir() + "process-child-" + std::to_string(getpid()) + ".pid";
    std::remove(pidFile.c_str());
    pid_t child = 0;
    {
        Process run(ShellWithAChild(pidFile, "sleep 300"), {});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(Within5s([&] { return (child = ReadPid(pidFile)) > 0; }));
        EXPECT_EQ(run.Wait(std::chrono::seconds(0)), std::nullopt) << "still running";
        EXPECT_TRUE(Running(child));
    }
    const bool ended = Within5s([&] { return !Running(child); });
    EXPECT_TRUE(ended) << "the shell's child outlived the run";
    if (!ended)
        kill(child, SIGKILL);
    std::remove(pidFile.c_str());
}

TEST(Process, ARunWithinItsCeilingGivesItsExitCode)
{
    const std::string pidFile =
        ::testing::TempDir() + "process-quick-" + std::to_string(getpid()) + ".pid";
    Process run(ShellWithAChild(pidFile, "true"), {});
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0);
    Process failing({"/bin/bash", "-c", "exit 3"}, {});
    EXPECT_EQ(failing.Wait(std::chrono::seconds(60)), 3);
    std::remove(pidFile.c_str());
}
