// A closing QyrLog hands the files it took but had not opened to a new instance it starts, which
// runs as a process of its own: the files count as delivered only once that instance has opened
// them. Two real QyrLog processes, offscreen, with the scripted UI; the new instance holds its
// first file's box open (box OK until <file>) so that a test can end it between its files.
#include "testsupport/ProgramProcess.h"

#include "platform/os/DynamicLibrary.h"
#include "testsupport/SocketFolder.h"
#include "testsupport/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using qyr::tests::Fields;
using qyr::tests::Process;
using qyr::tests::ReadFile;

namespace {

// The lines of a scripted UI's log whose first field is kind, split into fields.
std::vector<std::vector<std::string>> LogLines(const fs::path& log, const std::string& kind)
{
    std::vector<std::vector<std::string>> lines;
    std::istringstream text(ReadFile(log));
    for (std::string line; std::getline(text, line);) {
        auto fields = Fields(line);
        if (fields[0] == kind)
            lines.push_back(fields);
    }
    return lines;
}

// Polls until done holds, at most a ceiling that only ends a run that hangs.
bool Eventually(const std::function<bool()>& done,
                std::chrono::seconds ceiling = std::chrono::seconds(120))
{
    const auto end = std::chrono::steady_clock::now() + ceiling;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class QyrLogHandOverRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The instance the closing window starts is its child; once that window has ended this
        // test adopts it, and waits for it.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        const fs::path bin = qyr::os::ProgramFolder();
        folder = fs::temp_directory_path() /
                 ("qyrlog-handover-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "program");
        for (const char* file : {"QyrLog", "libqyrplatform.so", "libqyrprint.so", "libvelmora.so"})
            fs::copy_file(bin / file, folder / "program" / file);
        program = folder / "program" / "QyrLog";
        socket = sockets.Path() / "qyr" / "TVorn99Form";
        for (const char* name : {"first.stf", "second.stf"})
            files.push_back((folder / name).string());
    }
    void TearDown() override
    {
        for (pid_t pid : Running())
            ::kill(pid, SIGKILL);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        qyr::tests::RemoveTestFolder(folder);
    }

    // QyrLog with its script and log named by suffix, its standard error in "err<suffix>";
    // environment adds to its environment.
    std::unique_ptr<Process> Start(const std::string& script,
                                   const std::vector<std::string>& arguments,
                                   const std::string& suffix,
                                   const std::vector<std::string>& environment = {})
    {
        std::ofstream(folder / ("script" + suffix)) << script;
        std::vector<std::string> argv{
            "/bin/bash", "-c", "exec \"$@\" 2>'" + (folder / ("err" + suffix)).string() + "'",
            "QyrLog", program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen",
                                     "QYR_REGISTRY=" + (folder / "registry.db").string(),
                                     "QYR_PROGRAM_DIR=" + (folder / "program").string(),
                                     "QYR_UI_SCRIPT=" + (folder / ("script" + suffix)).string(),
                                     "QYR_UI_LOG=" + (folder / ("log" + suffix)).string(),
                                     "XDG_RUNTIME_DIR=" + sockets.String()};
        env.insert(env.end(), environment.begin(), environment.end());
        return std::make_unique<Process>(argv, env);
    }

    // The QyrLog processes of this test's program copy that still run (zombies aside).
    std::vector<pid_t> Running() const
    {
        std::vector<pid_t> pids;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error) != program)
                continue;
            const std::string stat = ReadFile(entry.path() / "stat");
            const size_t state = stat.rfind(')');
            if (state != std::string::npos && stat.size() > state + 2 && stat[state + 2] != 'Z')
                pids.push_back(pid_t(std::stol(entry.path().filename().string())));
        }
        return pids;
    }

    // The closing window: its about box holds the two files handed over to it by a second start
    // until the test says "handed"; then it quits, and hands them to the new instance it starts,
    // which runs nextScript. Returns once that instance holds its first file's box up, and the
    // closing window has said on standard error that it waits for the files to open. closing is
    // the closing window's script after its quit. With held 1 the new instance holds its second
    // file's box instead, its first opened.
    std::unique_ptr<Process> HandTwoFilesToANewInstance(const std::string& nextScript,
                                                        const std::string& closing, size_t held = 0)
    {
        std::ofstream(folder / "script-next") << nextScript;
        auto first = Start("trigger &Help/&About\nduring TAboutBox 120000\nmark about\nexists " +
                               (folder / "handed").string() + " 120000\nquit\n" + closing,
                           {}, "1",
                           {"QYR_UI_NEXT_SCRIPT=" + (folder / "script-next").string(),
                            "QYR_UI_NEXT_LOG=" + (folder / "log-next").string()});
        EXPECT_TRUE(first->Started());
        EXPECT_TRUE(Eventually(
            [&] { return ReadFile(folder / "log1").find("mark|about") != std::string::npos; }));
        EXPECT_TRUE(fs::exists(socket));
        // Both taken while the about box is up: they wait in the window.
        auto second = Start("dump " + (folder / "dump2").string() + "\nquit\n", files, "2");
        EXPECT_EQ(second->Wait(), 0);
        EXPECT_FALSE(fs::exists(folder / "dump2")) << "the second start ran its script";
        std::ofstream(folder / "handed") << "";
        // The new instance says that the file is missing, and holds that box up.
        EXPECT_TRUE(Eventually([&] { return !LogLines(folder / "log-next", "held").empty(); }))
            << ReadFile(folder / "log1") << ReadFile(folder / "err1");
        const auto holding = LogLines(folder / "log-next", "held");
        EXPECT_EQ(holding.size() == 1 && holding[0].size() > 2 ? holding[0][2] : "",
                  "File " + files[held] + " does not exist");
        const std::string waits = "Waiting for the QyrLog window that took the files handed "
                                  "over to this one to open them";
        EXPECT_TRUE(Eventually([&] {
            return ReadFile(folder / "err1").find(waits) != std::string::npos ||
                   first->Wait(std::chrono::seconds(0));
        }));
        EXPECT_NE(ReadFile(folder / "err1").find(waits), std::string::npos)
            << ReadFile(folder / "err1");
        // It has taken both files, but not opened the held one: the closing window still waits.
        EXPECT_EQ(first->Wait(std::chrono::seconds(0)), std::nullopt)
            << "the closing window counted taken files as opened";
        return first;
    }

    // The box that names the files not opened, from the closing window's log.
    std::vector<std::string> NotOpenedBoxes() const
    {
        std::vector<std::string> texts;
        for (const auto& box : LogLines(folder / "log1", "box"))
            if (box.size() > 2 && box[2].find("they were not opened") != std::string::npos)
                texts.push_back(box[2]);
        return texts;
    }

    // The new instance the closing window started.
    pid_t NewInstance(const Process& closing) const
    {
        for (pid_t pid : Running())
            if (pid != closing.Pid())
                return pid;
        return -1;
    }

    qyr::tests::SocketFolder sockets;
    fs::path folder, program, socket;
    std::vector<std::string> files;
};

} // namespace

// The new instance is killed while it holds the box of its first file: neither file was opened,
// and the closing window names both, in one box, and ends normally.
TEST_F(QyrLogHandOverRun, AnInstanceKilledBeforeItOpenedTheFilesLeavesThemNamedInOneBox)
{
    auto first = HandTwoFilesToANewInstance("box OK 60000 until " + (folder / "release").string() +
                                                " 120000\nbox OK 60000\nquit\n",
                                            "box OK 120000\n");
    const pid_t next = NewInstance(*first);
    ASSERT_GT(next, 0);
    ASSERT_EQ(::kill(next, SIGKILL), 0);
    EXPECT_EQ(first->Wait(), 0);
    const std::string named = "QyrLog could not hand the files handed over to it to a window that "
                              "opens them; they were not opened:\n" +
                              files[0] + "\n" + files[1];
    EXPECT_EQ(NotOpenedBoxes(), std::vector<std::string>{named}) << ReadFile(folder / "log1");
    EXPECT_NE(ReadFile(folder / "err1").find(named), std::string::npos)
        << ReadFile(folder / "err1");
    EXPECT_TRUE(LogLines(folder / "log1", "unused").empty()) << ReadFile(folder / "log1");
}

// The new instance is killed after it opened the first file, while it holds the second's box:
// the first went with it as surely as the second, and the closing window names both, in one
// box, each after what befell it. The kill comes once the second box is up, after the first
// file's opening was answered, so the outcome does not hang on when the kill lands.
TEST_F(QyrLogHandOverRun, AnInstanceKilledAfterOpeningAFileLeavesThatFileNamedToo)
{
    auto first = HandTwoFilesToANewInstance("box OK 60000\nbox OK 60000 until " +
                                                (folder / "release").string() + " 120000\nquit\n",
                                            "box OK 120000\n", 1);
    const pid_t next = NewInstance(*first);
    ASSERT_GT(next, 0);
    ASSERT_EQ(::kill(next, SIGKILL), 0);
    EXPECT_EQ(first->Wait(), 0);
    const std::string named = "QyrLog could not hand the files handed over to it to a window that "
                              "opens them; they were not opened:\n" +
                              files[1] +
                              "\n\nThe QyrLog window that opened these files handed over to "
                              "this one has ended since; they are no longer open:\n" +
                              files[0];
    std::vector<std::string> boxes;
    for (const auto& box : LogLines(folder / "log1", "box"))
        boxes.push_back(box.size() > 2 ? box[2] : "");
    EXPECT_EQ(boxes, std::vector<std::string>{named}) << ReadFile(folder / "log1");
    EXPECT_NE(ReadFile(folder / "err1").find(named), std::string::npos)
        << ReadFile(folder / "err1");
}

// The normal road: once its box is answered the new instance opens the second file too; the
// closing window waited for both, names none, and both programs end normally.
TEST_F(QyrLogHandOverRun, FilesOpenedByTheNewInstanceAreNamedNowhere)
{
    const fs::path release = folder / "release";
    auto first = HandTwoFilesToANewInstance(
        "box OK 60000 until " + release.string() + " 120000\nbox OK 60000\nquit\n", "");
    const pid_t next = NewInstance(*first);
    ASSERT_GT(next, 0);
    std::ofstream(release) << "";
    EXPECT_EQ(first->Wait(), 0);
    EXPECT_TRUE(NotOpenedBoxes().empty()) << ReadFile(folder / "log1");
    EXPECT_EQ(ReadFile(folder / "err1").find("not opened"), std::string::npos)
        << ReadFile(folder / "err1");
    // The new instance said why neither opened (both are missing), one after the other, and
    // then quit.
    EXPECT_TRUE(Eventually([&] { return Running().empty(); })) << ReadFile(folder / "log-next");
    EXPECT_TRUE(LogLines(folder / "log-next", "error").empty()) << ReadFile(folder / "log-next");
    std::vector<std::string> boxes;
    for (const auto& box : LogLines(folder / "log-next", "box"))
        boxes.push_back(box.size() > 5 ? box[2] + "|" + box[5] : "");
    EXPECT_EQ(boxes, (std::vector<std::string>{"File " + files[0] + " does not exist|OK",
                                               "File " + files[1] + " does not exist|OK"}));
}

// The socket of an instance that was killed goes with it: the closing window that started it
// removes it, and a new start then takes files as the running window.
TEST_F(QyrLogHandOverRun, AKilledInstancesSocketIsRemovedAndANewStartTakesFiles)
{
    auto first = HandTwoFilesToANewInstance("box OK 60000 until " + (folder / "release").string() +
                                                " 120000\nquit\n",
                                            "box OK 120000\n");
    ASSERT_TRUE(fs::exists(socket));
    const pid_t next = NewInstance(*first);
    ASSERT_GT(next, 0);
    ASSERT_EQ(::kill(next, SIGKILL), 0);
    EXPECT_EQ(first->Wait(), 0);
    EXPECT_FALSE(fs::exists(socket)) << "the killed instance's socket is left behind";

    // A new start listens, and a second start hands its file to it.
    const std::string third = (folder / "third.stf").string();
    auto running = Start("box OK 60000\nquit\n", {}, "3");
    ASSERT_TRUE(running->Started());
    ASSERT_TRUE(Eventually([&] { return fs::exists(socket); }));
    auto second = Start("dump " + (folder / "dump4").string() + "\nquit\n", {third}, "4");
    EXPECT_EQ(second->Wait(), 0);
    EXPECT_FALSE(fs::exists(folder / "dump4")) << "the second start ran its script";
    EXPECT_EQ(running->Wait(), 0);
    const auto boxes = LogLines(folder / "log3", "box");
    ASSERT_EQ(boxes.size(), 1u) << ReadFile(folder / "log3");
    EXPECT_EQ(boxes[0].size() > 2 ? boxes[0][2] : "", "File " + third + " does not exist");
}

// A quit signal while the closing window waits for the new instance to open the files ends the
// wait, and the window ends at once, as asked: the files the new window took but holds behind
// its first file's box are named as not yet opened, since that window waits for its user, and
// no box holds the closing one. Once the box is answered the new window does open them.
TEST_F(QyrLogHandOverRun, AQuitSignalEndsTheWaitAndNamesTheFilesTheNewWindowHasNotYetOpened)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        for (const char* name : {"handed", "release", "log1", "err1", "log-next", "dump2"})
            fs::remove(folder / name);
        const fs::path release = folder / "release";
        auto first = HandTwoFilesToANewInstance(
            "box OK 60000 until " + release.string() + " 120000\nbox OK 60000\nquit\n", "");
        const pid_t next = NewInstance(*first);
        ASSERT_GT(next, 0);
        first->Signal(signal);
        EXPECT_EQ(first->Wait(std::chrono::seconds(30)), 0) << "the quit did not end the wait\n"
                                                            << ReadFile(folder / "err1");
        const std::string named = "QyrLog handed the files handed over to it to another window; "
                                  "not yet opened: the new window is waiting for you:\n" +
                                  files[0] + "\n" + files[1];
        EXPECT_NE(ReadFile(folder / "err1").find(named), std::string::npos)
            << ReadFile(folder / "err1");
        EXPECT_EQ(ReadFile(folder / "err1").find("were not opened"), std::string::npos)
            << ReadFile(folder / "err1");
        EXPECT_TRUE(LogLines(folder / "log1", "box").empty()) << ReadFile(folder / "log1");
        // The new window opens both once its user answers.
        std::ofstream(release) << "";
        EXPECT_TRUE(Eventually([&] { return Running().empty(); })) << ReadFile(folder / "log-next");
        std::vector<std::string> boxes;
        for (const auto& box : LogLines(folder / "log-next", "box"))
            boxes.push_back(box.size() > 2 ? box[2] : "");
        EXPECT_EQ(boxes, (std::vector<std::string>{"File " + files[0] + " does not exist",
                                                   "File " + files[1] + " does not exist"}));
    }
}
