#include "calprog/shell/Loggersoftware.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/HandOver.h"
#include "testsupport/SocketFolder.h"
#include "testsupport/TestFolder.h"

#include <QAction>
#include <QCoreApplication>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace qyr::shell;
using qyr::os::MessageRecorder;
using qyr::os::MsgIcon;

namespace {

// A program folder "Cal" beside a folder "QyrLog", a runtime folder for the hand-over (of a short
// path, as a socket's must be) and a settings store, all of this test's own.
class Loggersoftware : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = FreshTestFolder("qyrlaunch");
        fs::create_directories(root / "Cal");
        runtime = std::make_unique<qyr::tests::SocketFolder>();
        setenv("QYR_PROGRAM_DIR", (root / "Cal").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime->String().c_str(), 1);
        setenv("QYR_REGISTRY", (root / "registry.db").c_str(), 1);
        // A main window made here asks for its port at start: answered, never waited for.
        previousModal = qyr::ui::SetModalHook([](QDialog&) { return int(qyr::ui::mrCancel); });
    }
    void TearDown() override
    {
        qyr::ui::SetModalHook(std::move(previousModal));
        unsetenv("QYR_PROGRAM_DIR");
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("QYR_REGISTRY");
        runtime.reset();
        qyr::tests::RemoveTestFolder(root);
    }

    qyr::ui::ModalHook previousModal;

    // The stand-in log program: records its arguments, each ended by a NUL, into args.
    void InstallStandIn()
    {
        fs::create_directories(root / "QyrLog");
        fs::path program = root / "QyrLog" / "QyrLog";
        std::ofstream(program) << "#!/bin/sh\n"
                               << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '"
                               << root.string() << "/args.part'\n"
                               << "mv '" << root.string() << "/args.part' '" << root.string()
                               << "/args'\n";
        fs::permissions(program, static_cast<fs::perms>(0755));
    }

    std::optional<std::vector<std::string>> StandInArguments()
    {
        fs::path args = root / "args";
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(args)) {
            if (std::chrono::steady_clock::now() > end)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::ifstream file(args, std::ios::binary);
        std::vector<std::string> arguments;
        std::string argument;
        while (std::getline(file, argument, '\0'))
            arguments.push_back(argument);
        return arguments;
    }

    template <typename Done> static bool WaitFor(Done done)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    }

    fs::path root;
    std::unique_ptr<qyr::tests::SocketFolder> runtime;
    MessageRecorder boxes;
};

// A running log program's hand-over server on a thread of its own, as in a process of its own:
// the calls under test wait on this thread for its answer. The messages it takes are collected
// on this thread, after it has raised the window.
class RunningLogProgram
{
public:
    explicit RunningLogProgram(QWidget& window)
    {
        thread_.start();
        home_.moveToThread(&thread_);
        QMetaObject::invokeMethod(
            &home_,
            [this, &window] {
                server_ = new qyr::ui::HandOverServer(LogProgramWindowClass, &window, &home_);
                QObject::connect(
                    server_, &qyr::ui::HandOverServer::MessageReceived, &collector_,
                    [this](const QByteArray& message) { messages.push_back(message); });
                listening_ = server_->Listen();
                error_ = server_->Error();
            },
            Qt::BlockingQueuedConnection);
    }
    ~RunningLogProgram()
    {
        QMetaObject::invokeMethod(
            &home_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    // Keeps the program's thread busy (starting, or at a long task) for this long: connections
    // wait unanswered meanwhile.
    void BusyFor(std::chrono::milliseconds time)
    {
        QMetaObject::invokeMethod(
            &home_, [time] { std::this_thread::sleep_for(time); }, Qt::QueuedConnection);
    }

    bool Listening() const { return listening_; }
    const std::string& Error() const { return error_; }
    std::vector<QByteArray> messages;

private:
    QThread thread_;
    QObject home_;
    QObject collector_;
    qyr::ui::HandOverServer* server_ = nullptr;
    bool listening_ = false;
    std::string error_;
};

} // namespace

TEST_F(Loggersoftware, ProgramFileIsBesideTheProgramFolder)
{
    const struct
    {
        const char* folder;
        const char* program;
    } cases[] = {
        {"/opt/qyr/Cal", "/opt/qyr/QyrLog/QyrLog"},
        {"/opt/qyr/Cal/", "/opt/qyr/QyrLog/QyrLog"},
        {"/opt/my programs/QyrPro", "/opt/my programs/QyrLog/QyrLog"},
        {"/Cal", "/QyrLog/QyrLog"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogProgramFile(c.folder), c.program) << c.folder;
}

TEST_F(Loggersoftware, OpenWithoutARunningProgramStartsItWithThePathAsItsOneArgument)
{
    InstallStandIn();
    // Spaces, a quote and a semicolon, and longer than an old atom could hold.
    std::string path = (root / "log files" / "run \"one\"; rm -rf x ").string();
    path.append(300 - path.size() - 4, 'y');
    path += ".stf";

    OpenInLogProgram(path);
    EXPECT_EQ(LogFileToOpen, path);
    auto arguments = StandInArguments();
    ASSERT_TRUE(arguments);
    EXPECT_EQ(*arguments, std::vector<std::string>{path});
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Loggersoftware, StartWithoutARunningProgramStartsItWithNoArgument)
{
    InstallStandIn();
    StartLogProgram();
    auto arguments = StandInArguments();
    ASSERT_TRUE(arguments);
    EXPECT_TRUE(arguments->empty());
}

TEST_F(Loggersoftware, RunningProgramIsToldAndNothingIsStarted)
{
    // No program to start: a start attempt would show its warning box.
    QWidget window;
    RunningLogProgram running(window);
    ASSERT_TRUE(running.Listening()) << running.Error();
    auto& messages = running.messages;

    StartLogProgram();
    ASSERT_TRUE(WaitFor([&] { return messages.size() == 1; }));
    EXPECT_EQ(messages.at(0), QByteArray());

    OpenInLogProgram("/data/run 1.stf");
    ASSERT_TRUE(WaitFor([&] { return messages.size() == 2; }));
    EXPECT_EQ(messages.at(1), QByteArray("/data/run 1.stf"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Loggersoftware, FailedStartShowsTheProgramFile)
{
    const std::string program = (root / "QyrLog" / "QyrLog").string();
    // Missing, then present but not executable.
    for (bool present : {false, true}) {
        if (present) {
            fs::create_directories(root / "QyrLog");
            std::ofstream(program) << "#!/bin/sh\n";
            fs::permissions(program, static_cast<fs::perms>(0644));
        }
        boxes.Clear();
        OpenInLogProgram("/data/a.stf");
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u) << present;
        EXPECT_EQ(shown[0].text, "Could not start the log-analysis program " + program);
        EXPECT_EQ(shown[0].caption, qyr::model::MessageCaption());
        EXPECT_EQ(shown[0].icon, MsgIcon::Warning);
    }
}

TEST_F(Loggersoftware, RefusedHandOverIsReportedAndStartsNothing)
{
    InstallStandIn();
    fs::create_directories(runtime->Path() / "qyr");
    fs::permissions(runtime->Path() / "qyr", static_cast<fs::perms>(0755));

    OpenInLogProgram("/data/a.stf");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("it must be 0700"), std::string::npos);
    EXPECT_EQ(boxes.Boxes()[0].icon, MsgIcon::Warning);

    boxes.Clear();
    OpenInLogProgram(std::string("/data/a\0b.stf", 13));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("NUL"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "args"));
}

TEST_F(Loggersoftware, QyrLogButtonBringsTheRunningProgramToTheFront)
{
    QWidget window;
    RunningLogProgram running(window);
    ASSERT_TRUE(running.Listening()) << running.Error();
    auto& messages = running.messages;

    TMainForm form;
    QAction* button = form.Item("QyrLogButton");
    ASSERT_NE(button, nullptr);
    button->trigger();
    ASSERT_TRUE(WaitFor([&] { return messages.size() == 1; }));
    EXPECT_EQ(messages.at(0), QByteArray());
    EXPECT_TRUE(window.isVisible());
}

// A running program busy past the first answer's time-out (a loaded machine, a program still
// starting) is still the running one: it is asked again and takes the raise and the file once
// each; no second program is started beside it.
TEST_F(Loggersoftware, ABusyRunningProgramIsAskedAgainAndNothingIsStarted)
{
    InstallStandIn();
    QWidget window;
    RunningLogProgram running(window);
    ASSERT_TRUE(running.Listening()) << running.Error();
    auto& messages = running.messages;
    const auto busy = std::chrono::milliseconds(qyr::ui::HandOverAnswerTimeoutMs + 1500);

    running.BusyFor(busy);
    StartLogProgram();
    ASSERT_TRUE(WaitFor([&] { return messages.size() == 1; }));
    EXPECT_EQ(messages.at(0), QByteArray());

    running.BusyFor(busy);
    OpenInLogProgram("/data/run 2.stf");
    ASSERT_TRUE(WaitFor([&] { return messages.size() == 2; }));
    EXPECT_EQ(messages.at(1), QByteArray("/data/run 2.stf"));
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_FALSE(fs::exists(root / "args")) << "a second program was started";
}

// One that never answers in all that time runs all the same: the user is told it did not answer
// and what it was not given, and no second program is started.
TEST_F(Loggersoftware, ARunningProgramThatNeverAnswersIsNamedAndNothingIsStarted)
{
    InstallStandIn();
    QWidget window;
    RunningLogProgram running(window);
    ASSERT_TRUE(running.Listening()) << running.Error();
    running.BusyFor(
        std::chrono::milliseconds(BusyLogProgramPatienceMs + 3 * qyr::ui::HandOverAnswerTimeoutMs));
    OpenInLogProgram("/data/run 3.stf");
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    const std::string& text = shown[0].text;
    EXPECT_EQ(text.rfind("QyrLog is running but has not answered for ", 0), 0u) << text;
    EXPECT_NE(text.find("it was not given the file /data/run 3.stf."), std::string::npos) << text;
    EXPECT_EQ(shown[0].icon, MsgIcon::Warning);
    EXPECT_FALSE(fs::exists(root / "args")) << "a second program was started";
}
