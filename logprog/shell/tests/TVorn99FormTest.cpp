// The log program's main window offscreen: its start, tool bars, window place and the settings
// commands, on a settings store of its own and the structured-file library beside the tests.
#include "logprog/shell/TVorn99Form.h"

#include "common/components/tests/Screenshot.h"

#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "logprog/shell/Vorn99Pictures.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/HandOver.h"
#include "platform/ui/MessagePump.h"
#include "testsupport/SocketFolder.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qyr::logshell;
using qyr::logmodel::ProgramName;
using qyr::logmodel::RegBool;
using qyr::logmodel::RegInteger;

namespace {

class TVorn99FormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 ("vorn99-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        form.reset();
        fs::remove_all(folder);
    }

    TVorn99Form& Start()
    {
        form = std::make_unique<TVorn99Form>(folder.string(), nullptr);
        return *form;
    }
    void Restart()
    {
        form->close();
        form.reset();
        Start();
    }
    int32_t Stored(const char* section, const char* value)
    {
        int32_t number = -12345;
        RegInteger(ProgramName, section, value, number, false);
        return number;
    }

    qyr::logmodel::test::LogTestStore store;
    qyr::os::MessageRecorder boxes;
    fs::path folder;
    std::unique_ptr<TVorn99Form> form;
};

// Answers the file dialogs with the paths given, in turn; an empty path cancels.
class FileAnswers
{
public:
    explicit FileAnswers(std::vector<QString> answers) : answers_(std::move(answers))
    {
        previous_ = qyr::ui::SetFileDialogHook(
            [this](qyr::ui::FileDialog& asked, QFileDialog&) -> std::optional<QString> {
                titles.push_back(asked.ShownTitle());
                filters.push_back(asked.Filter());
                folders.push_back(asked.Folder());
                if (answers_.empty() || answers_.front().isEmpty()) {
                    if (!answers_.empty())
                        answers_.erase(answers_.begin());
                    return std::nullopt;
                }
                QString answer = answers_.front();
                answers_.erase(answers_.begin());
                return answer;
            });
    }
    ~FileAnswers() { qyr::ui::SetFileDialogHook(std::move(previous_)); }
    std::vector<QString> titles, filters, folders;

private:
    std::vector<QString> answers_;
    qyr::ui::FileDialogHook previous_;
};

} // namespace

TEST_F(TVorn99FormTest, StartsWithItsCaptionPanelsAndHiddenEntries)
{
    TVorn99Form& window = Start();
    ASSERT_TRUE(window.Created());
    EXPECT_EQ(window.windowTitle(), "Qyr Log");
    EXPECT_TRUE(boxes.Boxes().empty());
    for (const auto& name : HiddenAtStart())
        EXPECT_FALSE(window.Entry(name)->isVisible()) << name;
    EXPECT_TRUE(window.Entry("Filters1")->isVisible());
    EXPECT_FALSE(window.Entry("TufoDateTime1")->isVisible());
    EXPECT_EQ(window.Panel(1)->text(), "");
    EXPECT_EQ(window.Panel(2)->text(), "No Maths");
    EXPECT_EQ(window.Panel(3)->text(), "No Alarms");
    EXPECT_TRUE(window.Entry("LoggerZoki")->isChecked());
    EXPECT_TRUE(window.Entry("AlarmOnRead1")->isChecked());
    EXPECT_FALSE(window.Entry("AlarmEdit")->isEnabled());
    EXPECT_FALSE(window.Entry("MathsOpen")->isEnabled());
    // The default folders are made below the program folder.
    EXPECT_TRUE(fs::is_directory(folder / "Data" / "Export"));

    const int lefts[] = {0, 100, 200, 370, 410, 410};
    const auto& bars = Vorn99Toolbars();
    for (size_t i = 0; i < bars.size(); ++i) {
        QToolBar* bar = window.Toolbar(bars[i].name);
        EXPECT_EQ(window.toolBarArea(bar), Qt::TopToolBarArea) << bars[i].name;
        EXPECT_EQ(bar->windowTitle(), QString::fromUtf8(bars[i].caption));
        const ToolbarPlace place = window.CurrentPlace(bars[i]);
        EXPECT_EQ(place.left, lefts[i]) << bars[i].name;
        EXPECT_EQ(place.visible, i != 3) << bars[i].name;
        EXPECT_EQ(bar->height(), 22) << bars[i].name;
    }
    EXPECT_FALSE(window.Entry("PlayBackTools1")->isChecked());
    EXPECT_TRUE(window.Entry("FileTools1")->isChecked());

    window.FormShow();
    window.show();
    WriteScreenshot(window, "TVorn99Form");
}

TEST_F(TVorn99FormTest, RegistersEveryActionTheGraphsDriveById)
{
    TVorn99Form& window = Start();
    ASSERT_TRUE(window.Created());
    // An action or menu renamed in the layout leaves its id empty: caught here, not by a graph
    // that silently stops enabling it.
    for (size_t i = 0; i < qyr::graphs::MainActionCount; ++i) {
        const auto id = qyr::graphs::MainActionId(i);
        const std::string name(qyr::graphs::PublishedName(id));
        ASSERT_FALSE(name.empty()) << i;
        QAction* action = window.Actions().Find(id);
        EXPECT_TRUE(action) << name;
        EXPECT_EQ(action, window.Entry(name)) << name;
        EXPECT_EQ(qyr::graphs::MainActionOf(&window, id), action) << name;
    }
    // The overlay menus come as their menu entries, so a graph fills the menus themselves.
    EXPECT_TRUE(window.Actions().Find(qyr::graphs::MainActionId::ShiftOverlaysMenu)->menu());
    EXPECT_TRUE(window.Actions().Find(qyr::graphs::MainActionId::ResetOverlaysMenu)->menu());
}

TEST_F(TVorn99FormTest, PlayBackToolsStayHiddenWhateverWasSaved)
{
    WriteToolbarPlace(Vorn99Toolbars()[3], {TopBar, 370, 0, true});
    TVorn99Form& window = Start();
    EXPECT_TRUE(window.Toolbar("PlayBackTools")->isHidden());
}

TEST_F(TVorn99FormTest, ToolbarsComeBackWhereTheyWereLeft)
{
    const auto& bars = Vorn99Toolbars();
    WriteToolbarPlace(bars[0], {LeftBar, 0, 0, false});
    WriteToolbarPlace(bars[1], {Floating, 240, 160, true});
    WriteToolbarPlace(bars[2], {BottomBar, 0, 0, true});
    TVorn99Form& window = Start();
    QToolBar* file = window.Toolbar("FileTools");
    EXPECT_EQ(window.toolBarArea(file), Qt::LeftToolBarArea);
    EXPECT_TRUE(file->isHidden());
    EXPECT_FALSE(window.Entry("FileTools1")->isChecked());
    EXPECT_EQ(file->width(), 30);
    QToolBar* setup = window.Toolbar("SetupTools");
    EXPECT_TRUE(setup->isFloating());
    EXPECT_EQ(setup->pos(), QPoint(240, 160));
    EXPECT_EQ(window.toolBarArea(window.Toolbar("AnalysisTools")), Qt::BottomToolBarArea);

    // Closed and started again, every bar is where it was.
    Restart();
    EXPECT_EQ(form->CurrentPlace(bars[0]), (ToolbarPlace{LeftBar, 0, 0, false}));
    EXPECT_EQ(form->CurrentPlace(bars[1]), (ToolbarPlace{Floating, 240, 160, true}));
    EXPECT_EQ(form->CurrentPlace(bars[2]).location, BottomBar);
    EXPECT_EQ(Stored("Settings\\ToolBars\\FileTools", "Location"), LeftBar);
    EXPECT_EQ(Stored("Settings\\ToolBars\\FileTools", "Visible"), 0);
}

TEST_F(TVorn99FormTest, ToolBarsMenuTogglesAndResetDefaultsPutsTheBarsBack)
{
    WriteToolbarPlace(Vorn99Toolbars()[0], {RightBar, 0, 0, true});
    TVorn99Form& window = Start();
    window.show();
    QAction* item = window.Entry("AnalysisTools1");
    item->trigger();
    EXPECT_TRUE(window.Toolbar("AnalysisTools")->isHidden());
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    EXPECT_FALSE(window.Toolbar("AnalysisTools")->isHidden());
    EXPECT_TRUE(item->isChecked());

    const int templateWidth = window.Toolbar("TemplateTools")->sizeHint().width();
    window.Entry("ResetToolbars1")->trigger();
    const auto& bars = Vorn99Toolbars();
    EXPECT_EQ(window.toolBarArea(window.Toolbar("FileTools")), Qt::TopToolBarArea);
    EXPECT_EQ(window.CurrentPlace(bars[5]).left, templateWidth + 415);
    EXPECT_EQ(window.CurrentPlace(bars[0]).left, 0);
    // Without buttons the template bars stay out of sight.
    EXPECT_TRUE(window.Toolbar("TemplateTools")->isHidden());
    EXPECT_TRUE(window.Toolbar("ExpTempTools")->isHidden());
    EXPECT_FALSE(window.Entry("TemplateTools1")->isChecked());
}

TEST_F(TVorn99FormTest, CloseStoresTheWindowPlaceAndShowRestoresIt)
{
    TVorn99Form& window = Start();
    window.FormShow();
    window.show();
    window.setWindowState(Qt::WindowNoState);
    window.setGeometry(20, 30, 900, 500);
    window.close();
    EXPECT_EQ(Stored("Windows\\Application", "State"), 1);
    EXPECT_EQ(Stored("Windows\\Application", "Width"), 900);
    EXPECT_EQ(Stored("Windows\\Application", "Height"), 500);

    // A place on no screen comes back onto one.
    int32_t far = 100000;
    RegInteger(ProgramName, "Windows\\Application", "Left", far, true);
    form.reset();
    TVorn99Form& again = Start();
    again.FormShow();
    EXPECT_FALSE(again.isMaximized());
    EXPECT_LT(again.geometry().left(), 10000);
    EXPECT_EQ(again.geometry().height(), 500);

    int32_t maximised = 2;
    RegInteger(ProgramName, "Windows\\Application", "State", maximised, true);
    form.reset();
    Start().FormShow();
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
}

namespace {

// XDG_RUNTIME_DIR on a folder of the test's while it lives, so that its hand-over socket is its
// own; a short one, as a socket's path must be, wherever the temp folder lies.
class OwnRuntimeFolder
{
public:
    OwnRuntimeFolder() : run_(socketFolder_.Path())
    {
        if (const char* previous = std::getenv("XDG_RUNTIME_DIR"))
            saved_ = previous;
        setenv("XDG_RUNTIME_DIR", run_.c_str(), 1);
    }
    ~OwnRuntimeFolder()
    {
        if (saved_)
            setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    std::string Socket() const { return (run_ / "qyr" / "TVorn99Form").string(); }

private:
    qyr::tests::SocketFolder socketFolder_;
    fs::path run_;
    std::optional<std::string> saved_;
};

} // namespace

namespace {

// A running window's hand-over server on a thread of its own, as in a process of its own: a
// start waits on this thread for its answer. It takes at most `takes` files, then goes; it opens
// only the first `opens` of them, as a process killed after its first open (the others' receipts
// end unanswered).
class RunningWindow
{
public:
    explicit RunningWindow(int takes, int opens = 1000) : RunningWindow(takes, opens, true) {}
    // A new instance slow at both steps: it listens only once Listen is called, and opens the
    // files it took only once OpenTaken is called.
    static std::unique_ptr<RunningWindow> Slow(int takes)
    {
        return std::unique_ptr<RunningWindow>(new RunningWindow(takes, -1, false));
    }
    void Listen()
    {
        QMetaObject::invokeMethod(
            &home_, [this] { listening_ = server_->Listen(); }, Qt::BlockingQueuedConnection);
    }
    void OpenTaken()
    {
        QMetaObject::invokeMethod(
            &home_,
            [this] {
                for (auto& receipt : held_)
                    receipt->Done();
                held_.clear();
            },
            Qt::BlockingQueuedConnection);
    }

private:
    RunningWindow(int takes, int opens, bool listens) : takes_(takes)
    {
        thread_.start();
        home_.moveToThread(&thread_);
        QMetaObject::invokeMethod(
            &home_,
            [this, takes, opens, listens] {
                server_ = new qyr::ui::HandOverServer(LogProgramWindowClass, nullptr, &home_);
                QObject::connect(server_, &qyr::ui::HandOverServer::FileHandedOver, &home_,
                                 [this, takes, opens](const QByteArray& file) {
                                     files_.push_back(file.toStdString());
                                     auto receipt = server_->TakeReceipt();
                                     if (opens < 0)
                                         held_.push_back(std::move(receipt));
                                     else if (int(files_.size()) <= opens)
                                         receipt->Done();
                                     if (int(files_.size()) >= takes)
                                         server_->Close();
                                 });
                if (listens)
                    listening_ = server_->Listen();
            },
            Qt::BlockingQueuedConnection);
    }

public:
    ~RunningWindow()
    {
        QMetaObject::invokeMethod(
            &home_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    bool Listening() const { return listening_; }
    // Keeps its thread busy for this long (starting too, or at a long task): connections wait
    // unanswered meanwhile.
    void BusyFor(std::chrono::milliseconds time)
    {
        QMetaObject::invokeMethod(
            &home_, [time] { std::this_thread::sleep_for(time); }, Qt::QueuedConnection);
    }
    // Whether it has taken all it takes and gone, as an instance that ends.
    bool Ended() { return int(Files().size()) >= takes_; }
    // The files taken, once the thread has done with the last (it answers before it takes).
    std::vector<std::string> Files()
    {
        std::vector<std::string> files;
        QMetaObject::invokeMethod(
            &home_, [&] { files = files_; }, Qt::BlockingQueuedConnection);
        return files;
    }

private:
    int takes_;
    std::vector<std::string> files_;
    std::vector<std::unique_ptr<qyr::ui::HandOverReceipt>> held_;
    QThread thread_;
    QObject home_;
    qyr::ui::HandOverServer* server_ = nullptr;
    bool listening_ = false;
};

} // namespace

// A window that cannot listen at all (a run-time folder whose socket path passes a socket's
// limit) takes no file from a second start or from QyrPro, and says so once, at its start; one
// that does not listen because another window does says nothing, nor does one that listens.
TEST_F(TVorn99FormTest, AWindowThatCannotListenSaysSo)
{
    const OwnRuntimeFolder run;
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    const fs::path deep = fs::path(runtime) / std::string(120, 'd');
    fs::create_directories(deep);
    const std::string file = (folder / "a.stf").string();
    const struct
    {
        const char* what;
        bool tooLong;
        bool another;
        std::vector<std::string> arguments;
    } cases[] = {
        {"a path too long for a socket", true, false, {}},
        {"a path too long, with a file", true, false, {file}},
        {"a path that fits", false, false, {}},
        {"another window listens", false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.Clear();
        setenv("XDG_RUNTIME_DIR", c.tooLong ? deep.c_str() : runtime.c_str(), 1);
        std::optional<RunningWindow> other;
        if (c.another) {
            other.emplace(1);
            ASSERT_TRUE(other->Listening());
        }
        TVorn99Form& window = Start();
        EXPECT_TRUE(window.StartInstance(c.arguments));
        std::vector<std::string> expected;
        if (c.tooLong) {
            const std::string socket = (deep / "qyr" / "TVorn99Form").string();
            expected.push_back("QyrLog cannot take files from QyrPro or from a second start "
                               "while it runs: Cannot listen on " +
                               socket + ": the path is longer than a socket's 107 bytes");
        }
        EXPECT_EQ(boxes.Texts(), expected);
        form.reset();
        other.reset();
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

// Once it begins to close it takes no file: one handed over from then on would never open, so
// it is left to its sender, which opens it itself.
TEST_F(TVorn99FormTest, TakesNoFileOnceItBeginsToClose)
{
    const OwnRuntimeFolder run;
    TVorn99Form& window = Start();
    EXPECT_TRUE(window.StartInstance({}));
    const std::string socket = run.Socket();
    const int before = qyr::ui::ConnectLocalSocket(socket, 500);
    EXPECT_GE(before, 0) << "it listens while it runs";
    ::close(before);
    window.close();
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_LT(qyr::ui::ConnectLocalSocket(socket, 500), 0) << "it still listens";
}

// A file handed over and answered waits for the window's next turn. When the window goes before
// that turn (its close already queued, a modal box up at logout, the session's end), it hands
// the files over again, to a new instance it starts: their senders were told the files were
// taken, and the going window is one the user no longer sees. A file counts as delivered only
// once the new instance has answered that it took it; those it did not take (it ended at once,
// with no display say, or never started) are named in a box. A hand-over that comes once the
// close has begun is not taken, so its sender opens it itself; a session's end that leaves the
// window (a box answered Cancel) opens the files in it. The files are missing, so each opening
// in the window says so in a box.
TEST_F(TVorn99FormTest, FilesTakenButNotOpenedWhenTheWindowGoesOpenInANewInstance)
{
    enum class Then
    {
        Close,             // closed at once
        CloseWithModalBox, // closed with a modal box up
        Destroy,           // destroyed without a close
        CloseQueued,       // a close queued runs before the files' turn, then a hand-over comes
        SessionEnds,       // the session's end, then its close of the window
        SessionKeepsIt,    // the session's end, then the window is kept
    };
    enum class Instance
    {
        TakesThem,    // the new instance takes every file
        TakesOneEnds, // it takes the first, then ends
        OpensOneDies, // it takes both, opens the first and dies
        EndsAtOnce,   // it ends before it takes any (no display)
        DoesNotStart, // it cannot be started
    };
    const struct
    {
        const char* what;
        int taken;
        Then then;
        Instance instance;
        bool openHere;
    } cases[] = {
        {"taken, then closed", 2, Then::Close, Instance::TakesThem, false},
        {"taken, then closed with a modal box up", 2, Then::CloseWithModalBox, Instance::TakesThem,
         false},
        {"taken, then destroyed", 2, Then::Destroy, Instance::TakesThem, false},
        {"taken, a close queued, then another handed over", 2, Then::CloseQueued,
         Instance::TakesThem, false},
        {"taken, the session ends and closes it", 2, Then::SessionEnds, Instance::TakesThem, false},
        {"taken, the session ends but keeps it", 2, Then::SessionKeepsIt, Instance::TakesThem,
         true},
        {"taken, the new instance does not start", 2, Then::Close, Instance::DoesNotStart, false},
        {"taken, the new instance ends at once", 2, Then::Close, Instance::EndsAtOnce, false},
        {"taken, the new instance takes one and ends", 2, Then::Close, Instance::TakesOneEnds,
         false},
        {"taken, the new instance takes both, opens one and dies", 2, Then::Close,
         Instance::OpensOneDies, false},
        {"nothing taken, then closed", 0, Then::Close, Instance::TakesThem, false},
        {"nothing taken, a close queued, then one handed over", 0, Then::CloseQueued,
         Instance::TakesThem, false},
    };
    int launches = 0;
    Instance instance = Instance::TakesThem;
    std::optional<RunningWindow> started;
    const InstanceLauncher previous = SetInstanceLauncher([&]() -> InstanceEnded {
        ++launches;
        switch (instance) {
        case Instance::TakesThem:
        case Instance::TakesOneEnds:
            started.emplace(instance == Instance::TakesThem ? 100 : 1);
            return [&] { return started->Ended(); };
        case Instance::OpensOneDies:
            started.emplace(2, 1);
            return [&] { return started->Ended(); };
        case Instance::EndsAtOnce:
            return [] { return true; };
        case Instance::DoesNotStart:
            break;
        }
        return {};
    });
    const OwnRuntimeFolder run;
    const std::string first = (folder / "first.stf").string();
    const std::string second = (folder / "second.stf").string();
    const std::string late = (folder / "late.stf").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.Clear();
        launches = 0;
        instance = c.instance;
        TVorn99Form& window = Start();
        ASSERT_TRUE(window.StartInstance({}));
        std::unique_ptr<QDialog> box;
        if (c.then == Then::CloseWithModalBox) {
            box = std::make_unique<QDialog>(&window);
            box->setModal(true);
            box->show();
            ASSERT_EQ(QApplication::activeModalWidget(), box.get());
        }
        const std::vector<std::string> taken =
            c.taken ? std::vector<std::string>{first, second} : std::vector<std::string>{};
        for (const std::string& file : taken)
            window.TakeHandedOverFile(file);

        switch (c.then) {
        case Then::Close:
        case Then::CloseWithModalBox:
            window.close();
            break;
        case Then::Destroy:
            break;
        case Then::CloseQueued: {
            QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
            QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
            qyr::ui::DrainPostedMessages();
            // Not the going window's: the new instance it started for its own files takes it
            // (counted below among what that one has), or nobody does.
            std::string error;
            EXPECT_EQ(qyr::ui::SendHandOver(LogProgramWindowClass, late, error),
                      taken.empty() ? qyr::ui::HandOverResult::NoServer
                                    : qyr::ui::HandOverResult::Sent)
                << "taken by a window that is going";
            break;
        }
        case Then::SessionEnds:
            window.SessionEnding();
            window.close();
            qyr::ui::DrainPostedMessages();
            break;
        case Then::SessionKeepsIt:
            window.SessionEnding();
            EXPECT_LT(qyr::ui::ConnectLocalSocket(run.Socket(), 500), 0)
                << "it takes files while the session's end may close it";
            qyr::ui::DrainPostedMessages();
            break;
        }
        // A close that went through has handed them back already, with the window whole: its
        // destruction waits for nothing. The boxes of what was lost come with it.
        const bool closedNow =
            c.then == Then::Close || c.then == Then::CloseQueued || c.then == Then::SessionEnds;
        if (closedNow)
            EXPECT_EQ(launches, taken.empty() ? 0 : 1) << "handed back only as it was destroyed";
        std::vector<std::string> openedHere;
        if (c.openHere) {
            for (const std::string& file : taken)
                openedHere.push_back("File " + file + " does not exist");
            const int again = qyr::ui::ConnectLocalSocket(run.Socket(), 500);
            EXPECT_GE(again, 0) << "kept, it takes files again";
            ::close(again);
        }
        if (!closedNow)
            EXPECT_EQ(boxes.Texts(), openedHere);
        box.reset();
        form.reset();

        const bool handsBack = !taken.empty() && !c.openHere;
        EXPECT_EQ(launches, handsBack ? 1 : 0);
        // Lost: never opened; gone: opened by a window that went before it opened the rest.
        std::vector<std::string> delivered, lost, gone;
        if (handsBack) {
            switch (c.instance) {
            case Instance::TakesThem:
                delivered = taken;
                if (c.then == Then::CloseQueued)
                    delivered.push_back(late);
                break;
            case Instance::TakesOneEnds:
                delivered = {first};
                lost = {second};
                break;
            case Instance::OpensOneDies:
                delivered = taken;
                lost = {second};
                gone = {first};
                break;
            case Instance::EndsAtOnce:
            case Instance::DoesNotStart:
                lost = taken;
                break;
            }
        }
        EXPECT_EQ(started ? started->Files() : std::vector<std::string>{}, delivered);
        started.reset();
        std::vector<std::string> expected = openedHere;
        if (!lost.empty()) {
            std::string text = "QyrLog could not hand the files handed over to it to a window "
                               "that opens them; they were not opened:";
            for (const std::string& file : lost)
                text += "\n" + file;
            if (!gone.empty())
                text += "\n\nThe QyrLog window that opened these files handed over to this one "
                        "has ended since; they are no longer open:";
            for (const std::string& file : gone)
                text += "\n" + file;
            expected.push_back(text);
        }
        EXPECT_EQ(boxes.Texts(), expected);
    }
    SetInstanceLauncher(previous);
}

// A going window whose new instance is slow says what it waits for in a small window of its own,
// as on standard error (its main window is off the screen, and a user who started it from a
// desktop sees no standard error), and says it anew as the wait changes: first for the instance
// to take the files, then, once it has, for it to open them. The instance here listens only once
// the first is said, and opens the files only once the second is; the window goes when the wait
// ends. The texts are read from the notice whenever the wait lets the event loop run.
TEST_F(TVorn99FormTest, AGoingWindowSaysInAWindowWhatItWaitsForAsTheWaitChanges)
{
    std::unique_ptr<RunningWindow> started;
    const InstanceLauncher previous = SetInstanceLauncher([&]() -> InstanceEnded {
        started = RunningWindow::Slow(100);
        return [&] { return started->Ended(); };
    });
    const OwnRuntimeFolder run;
    const std::vector<std::string> taken{(folder / "first.stf").string(),
                                         (folder / "second.stf").string()};
    TVorn99Form& window = Start();
    ASSERT_TRUE(window.StartInstance({}));
    for (const std::string& file : taken)
        window.TakeHandedOverFile(file);

    const std::string names = "\n" + taken[0] + "\n" + taken[1];
    const std::string toTake = "Waiting for the new QyrLog window it started to take the files "
                               "handed over to this one (up to 60 s):" +
                               names;
    const std::string toOpen = "Waiting for the QyrLog window that took the files handed over to "
                               "this one to open them (up to 60 s):" +
                               names;
    std::vector<std::string> said;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* notice = qobject_cast<QLabel*>(top);
            if (!notice || notice->objectName() != QLatin1String(HandBackNoticeName) ||
                !notice->isVisible())
                continue;
            const std::string text = notice->text().toStdString();
            if (!said.empty() && said.back() == text)
                continue;
            said.push_back(text);
            if (text == toTake && started)
                started->Listen();
            if (text == toOpen && started)
                started->OpenTaken();
        }
    });
    reader.start(5);
    form.reset();
    reader.stop();

    EXPECT_EQ(said, (std::vector<std::string>{toTake, toOpen}));
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_NE(top->objectName(), QLatin1String(HandBackNoticeName)) << "left after the wait";
    ASSERT_TRUE(started);
    EXPECT_EQ(started->Files(), taken);
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts().front();
    started.reset();
    SetInstanceLauncher(previous);
}

// The program's window goes by itself once closed. Closed from inside a modal box's loop (the
// scripted quit during the about box, the session's end with a box up), it must not go there:
// the box is its child on the stack of the code that runs it. The box ends as Escape would end
// it, and the window goes once the box's loop has returned, handing back the files it took. A
// box that will not close keeps the window, which then opens those files itself.
TEST_F(TVorn99FormTest, ClosedInsideAModalBoxItGoesOnceTheBoxHasReturned)
{
    class StubbornBox : public QDialog
    {
    public:
        using QDialog::QDialog;
        bool stays = true;

    protected:
        void closeEvent(QCloseEvent* event) override
        {
            if (stays)
                event->ignore();
            else
                QDialog::closeEvent(event);
        }
    };
    const struct
    {
        const char* what;
        bool sessionEnds; // the session's end asks first
        bool nested;      // the close comes from a box opened inside the first
        bool boxStays;    // the box in front refuses to close
    } cases[] = {
        {"closed inside a box", false, false, false},
        {"the session ends inside a box", true, false, false},
        {"closed inside a box inside a box", false, true, false},
        {"the session ends inside a box inside a box", true, true, false},
        {"closed inside a box that will not close", false, false, true},
    };
    std::optional<RunningWindow> started;
    const InstanceLauncher previous = SetInstanceLauncher([&]() -> InstanceEnded {
        started.emplace(1);
        return [&] { return started->Ended(); };
    });
    const OwnRuntimeFolder run;
    const std::string file = (folder / "taken.stf").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.Clear();
        started.reset();
        QPointer<TVorn99Form> window = &Start();
        form.release();
        window->setAttribute(Qt::WA_DeleteOnClose);
        ASSERT_TRUE(window->StartInstance({}));
        window->show();
        window->TakeHandedOverFile(file);

        std::vector<int> results;
        bool asked = false;
        auto closeWindow = [&] {
            asked = true;
            if (c.sessionEnds)
                window->SessionEnding();
            window->close();
            // What the box's loop runs next, deferred deletes included. The files a kept
            // window opens wait for the box on a timer: they are let come after it.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (!c.boxStays)
                qyr::ui::DrainPostedMessages();
            EXPECT_TRUE(window) << "gone inside the box's loop";
        };
        auto runBox = [&](QWidget* parent, auto inside) {
            StubbornBox box(parent);
            box.stays = c.boxStays;
            QTimer::singleShot(0, &box, [&] {
                inside(&box);
                if (box.isVisible())
                    box.done(QDialog::Accepted);
            });
            results.push_back(qyr::ui::ExecModal(box));
            EXPECT_TRUE(window) << "gone before the box's caller went on";
        };
        if (c.nested)
            runBox(window,
                   [&](QWidget* outer) { runBox(outer, [&](QWidget*) { closeWindow(); }); });
        else
            runBox(window, [&](QWidget*) { closeWindow(); });
        ASSERT_TRUE(asked);
        EXPECT_EQ(results, std::vector<int>(c.nested ? 2 : 1,
                                            c.boxStays ? QDialog::Accepted : QDialog::Rejected))
            << "ended as Escape ends it";

        for (int i = 0; i < 20 && window; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            qyr::ui::DrainPostedMessages();
        }
        if (c.boxStays) {
            ASSERT_TRUE(window) << "kept by the box that stayed";
            EXPECT_FALSE(started);
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"File " + file + " does not exist"})
                << "the kept window opens what it took";
            form.reset(window.data());
        } else {
            EXPECT_FALSE(window) << "the close went on once the box had returned";
            ASSERT_TRUE(started);
            EXPECT_EQ(started->Files(), std::vector<std::string>{file});
        }
    }
    SetInstanceLauncher(previous);
}

// A start with several files (a going window's hand-back) hands each to the running window;
// when that window goes before it has them all, this start keeps the rest, opens its data files
// once shown and takes the hand-overs from then on.
TEST_F(TVorn99FormTest, AStartWithSeveralFilesKeepsThoseTheRunningWindowNoLongerTakes)
{
    const OwnRuntimeFolder run;
    const std::string a = (folder / "a.stf").string();
    const std::string b = (folder / "b.STF").string();
    const std::string notes = (folder / "notes.txt").string();
    const struct
    {
        const char* what;
        int takes;
        bool stays;
        std::vector<std::string> taken;
        std::vector<std::string> boxes; // its own openings: each file is missing
        bool busy = false; // past the first answer's time-out: still the running window
    } cases[] = {
        {"the running window takes them all", 3, false, {a, b, notes}, {}},
        {"the running window goes after the first", 1, true, {a}, {"File does not exist."}},
        {"no running window", 0, true, {}, {"File does not exist.", "File does not exist."}},
        {"the running window is busy at first", 3, false, {a, b, notes}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.Clear();
        std::optional<RunningWindow> running;
        if (c.takes > 0) {
            running.emplace(c.takes);
            ASSERT_TRUE(running->Listening());
            if (c.busy)
                running->BusyFor(
                    std::chrono::milliseconds(qyr::ui::HandOverAnswerTimeoutMs + 1500));
        }
        TVorn99Form& window = Start();
        EXPECT_EQ(window.StartInstance({a, b, notes}), c.stays);
        if (running) {
            EXPECT_EQ(running->Files(), c.taken);
        }
        if (c.stays) {
            const int socket = qyr::ui::ConnectLocalSocket(run.Socket(), 500);
            EXPECT_GE(socket, 0) << "it takes the hand-overs now";
            ::close(socket);
            window.show();
            qyr::ui::DrainPostedMessages();
        }
        EXPECT_EQ(boxes.Texts(), c.boxes);
        form.reset();
        running.reset();
    }
}

TEST_F(TVorn99FormTest, ExportedSettingsComeBackAndImportRereadsTheStore)
{
    int32_t wiko = 7;
    RegInteger(ProgramName, "Settings", "Logger", wiko, true);
    TVorn99Form& window = Start();
    const QString hive = QString::fromStdString((folder / "mine.reg").string());
    {
        FileAnswers answers({hive});
        window.Entry("ExportSettings1")->trigger();
        ASSERT_EQ(answers.titles.size(), 1u);
        EXPECT_EQ(answers.titles[0], "Save application settings to file");
        EXPECT_EQ(answers.filters[0], "Registry Hives (*.reg)|*.reg");
        EXPECT_EQ(answers.folders[0], QString::fromStdString((folder / "Templates").string()));
    }
    EXPECT_TRUE(fs::exists(folder / "mine.reg"));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Settings saved.");

    // The Tufo logger chosen after the export; the import brings the Wiko back.
    window.Entry("LoggerTufo")->trigger();
    EXPECT_EQ(Stored("Settings", "Logger"), 21);
    EXPECT_TRUE(window.Entry("TufoDateTime1")->isVisible());
    {
        FileAnswers answers({hive});
        window.Entry("ImportSettings1")->trigger();
        EXPECT_EQ(answers.titles[0], "Import settings from file");
    }
    EXPECT_EQ(boxes.Texts().back(), "Settings imported.");
    EXPECT_EQ(Stored("Settings", "Logger"), 7);
    EXPECT_TRUE(window.Entry("LoggerWiko")->isChecked());
    EXPECT_FALSE(window.Entry("TufoDateTime1")->isVisible());

    // Cancel still reads the store again.
    int32_t tufo = 21;
    RegInteger(ProgramName, "Settings", "Logger", tufo, true);
    {
        FileAnswers answers({QString()});
        window.Entry("ImportSettings1")->trigger();
    }
    EXPECT_TRUE(window.Entry("LoggerTufo")->isChecked());
    EXPECT_TRUE(window.Entry("TufoDateTime1")->isVisible());
}

TEST_F(TVorn99FormTest, ImportOfAnotherKeysTreeIsRefusedAndChangesNothing)
{
    TVorn99Form& window = Start();
    const std::string other = (folder / "other.reg").string();
    qyr::logmodel::LogRegistry().SaveTree(qyr::logmodel::SectionPath(ProgramName, "Dir"), other);
    int32_t logger = 12;
    RegInteger(ProgramName, "Settings", "Logger", logger, true);
    boxes.Clear();
    {
        FileAnswers answers({QString::fromStdString(other)});
        window.Entry("ImportSettings1")->trigger();
    }
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0].rfind("Error importing settings: ", 0), 0u) << boxes.Texts()[0];
    EXPECT_EQ(Stored("Settings", "Logger"), 12);
    EXPECT_TRUE(window.Entry("LoggerZokiL2")->isChecked());
}

TEST_F(TVorn99FormTest, StoredTicksFollowTheirItems)
{
    TVorn99Form& window = Start();
    const struct
    {
        const char* item;
        const char* section;
        const char* value;
    } cases[] = {
        {"AlarmOnRead1", "Alarm", "ActiveOnRead"},   {"AlarmOnOpen1", "Alarm", "ActiveOnOpen"},
        {"CalcOnOpen1", "Maths", "OnOpen"},          {"CalcOnRead1", "Maths", "OnRead"},
        {"UseFlash1", "Settings", "UseFlash"},       {"CloseOnRead1", "Settings\\Config", "COR"},
        {"NotesOnRead1", "Settings\\Config", "NOR"},
    };
    for (const auto& c : cases) {
        QAction* item = window.Entry(c.item);
        // Hidden items are reached as the program would once they are shown.
        item->setVisible(true);
        item->setEnabled(true);
        const bool was = item->isChecked();
        item->trigger();
        bool stored = was;
        ASSERT_TRUE(RegBool(ProgramName, c.section, c.value, stored, false)) << c.item;
        EXPECT_EQ(stored, !was) << c.item;
    }
    window.Entry("Baud57600")->trigger();
    EXPECT_EQ(Stored("vo95", "RTBaudRate"), 57600);
    window.Entry("RTCOM3")->trigger();
    EXPECT_EQ(Stored("vo95", "RTCOMPort"), 3);
}

TEST_F(TVorn99FormTest, FilesOfTheLastSessionShowInPanelsAndEnableTheirCommands)
{
    const std::string alarms = (folder / "Track.alm").string();
    const std::string setup = (folder / "Car.stu").string();
    const std::string maths = (folder / "Power.mth").string();
    for (const auto& file : {alarms, setup, maths})
        std::ofstream(file) << "x";
    std::string value = alarms;
    qyr::logmodel::RegString(ProgramName, "Alarm", "FileName", value, true);
    value = setup;
    qyr::logmodel::RegString(ProgramName, "MRUList\\Setup", "SRO1", value, true);
    value = maths;
    qyr::logmodel::RegString(ProgramName, "Maths", "Library", value, true);
    TVorn99Form& window = Start();
    EXPECT_EQ(window.Panel(1)->text(), "Setup - Car.stu");
    EXPECT_EQ(window.Panel(2)->text(), "Maths - Power.mth");
    EXPECT_EQ(window.Panel(3)->text(), "Alarm - Track.alm");
    EXPECT_TRUE(window.Entry("AlarmEdit")->isEnabled());
    for (const char* name : {"MathsOpen", "MathsEdit", "MathsCreate1", "SPrint"})
        EXPECT_TRUE(window.Entry(name)->isEnabled()) << name;
}

TEST_F(TVorn99FormTest, ToolBarsTicksFollowBarsHiddenAnyWay)
{
    TVorn99Form& window = Start();
    window.show();
    window.Toolbar("FileTools")->hide();
    qyr::ui::DrainPostedMessages();
    EXPECT_FALSE(window.Entry("FileTools1")->isChecked());
    window.Toolbar("FileTools")->show();
    qyr::ui::DrainPostedMessages();
    EXPECT_TRUE(window.Entry("FileTools1")->isChecked());
}

TEST_F(TVorn99FormTest, WindowMenuListsTheChildWindowsAndItsCommandsArrangeThem)
{
    TVorn99Form& window = Start();
    window.FormShow();
    window.show();
    for (const char* title : {"Run 1", "Run 2"}) {
        auto* child = new QWidget;
        child->setWindowTitle(QLatin1String(title));
        window.WorkArea().addSubWindow(child)->show();
    }
    QMenu* menu = window.Entry("WindowMenu")->menu();
    emit menu->aboutToShow();
    QStringList listed;
    for (QAction* action : menu->actions())
        if (action->property("WindowEntry").toBool() && !action->isSeparator())
            listed << action->text();
    EXPECT_EQ(listed, (QStringList{"&1 Run 1", "&2 Run 2"}));

    window.Entry("WindowTileVertical1")->trigger();
    const auto windows = window.WorkArea().subWindowList();
    EXPECT_EQ(windows[0]->geometry().top(), windows[1]->geometry().top());
    EXPECT_LT(windows[0]->geometry().right(), windows[1]->geometry().left());
    window.Entry("WindowTileHorizontal1")->trigger();
    EXPECT_EQ(windows[0]->geometry().left(), windows[1]->geometry().left());
    // Cascaded, the windows keep a useful size: most of the work area.
    window.Entry("WindowCascade1")->trigger();
    const QSize area = window.WorkArea().viewport()->size();
    EXPECT_EQ(windows[0]->geometry().topLeft(), QPoint(0, 0));
    EXPECT_GT(windows[1]->geometry().top(), 0);
    EXPECT_EQ(windows[1]->geometry().topLeft().x(), windows[1]->geometry().top());
    for (const QMdiSubWindow* child : windows) {
        EXPECT_GE(child->width(), area.width() / 2);
        EXPECT_GE(child->height(), area.height() / 2);
    }
    window.Entry("WindowClose1")->trigger();
    EXPECT_EQ(window.WorkArea().subWindowList().size(), 1);
    // Ctrl+F4 closes the window in front, from within it.
    QApplication::setActiveWindow(&window);
    QWidget* last = window.WorkArea().subWindowList().front()->widget();
    window.WorkArea().setActiveSubWindow(window.WorkArea().subWindowList().front());
    last->setFocus();
    QTest::keyClick(last, Qt::Key_F4, Qt::ControlModifier);
    EXPECT_TRUE(window.WorkArea().subWindowList().isEmpty());
}

TEST_F(TVorn99FormTest, GlyphsAreTheirOwnPictures)
{
    std::vector<QImage> seen;
    for (int i = 0; i < ActionGlyphCount; ++i) {
        const QImage glyph = ActionGlyph(i).toImage();
        ASSERT_EQ(glyph.size(), QSize(16, 16)) << i;
        for (const QImage& other : seen)
            EXPECT_NE(glyph, other) << i;
        seen.push_back(glyph);
    }
    for (int i = 0; i < TemplateIconCount; ++i)
        EXPECT_EQ(TemplateIcon(i).size(), QSize(16, 16)) << i;
    EXPECT_TRUE(ActionGlyph(ActionGlyphCount).isNull());
}
