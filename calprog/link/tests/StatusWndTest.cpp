// The status window: binding the link library, opening the link from the settings, the status
// lines, the pause dialog loop and the close.

#include "calprog/link/tests/ConnectionTestSupport.h"
#include "platform/ui/testsupport/QtTestApp.h"

#include "calprog/link/CommsForm.h"
#include "calprog/link/RestartForm.h"
#include "calprog/link/StatusWnd.h"

#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/UiThread.h"
#include "seriallink/SerialLink.h"
#include "tools/ecusim/EcuSimRunner.h"

#include <QDir>
#include <QFontMetrics>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>

using qyr::ui::test::WriteScreenshot;

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::os::RegistryValue;

namespace {

std::vector<std::string> Lines(const TStatusWnd& status)
{
    std::vector<std::string> lines;
    // Rows are read from the top, so the vector keeps the order in which the lines were added.
    for (int i = 0; i < status.StatusBox->count(); ++i)
        lines.push_back(status.StatusBox->item(i)->text().toStdString());
    return lines;
}

// Answers every modal form with the next result of a list, counting the forms.
class ModalAnswers
{
public:
    // The hook captures this object, so it must stay where it is while the hook is set. Tests keep
    // it as a local that outlives the call which raises the dialogs.
    explicit ModalAnswers(std::vector<int> answers) : answers_(std::move(answers))
    {
        previous_ = qyr::ui::SetModalHook([this](QDialog& dialog) {
            shown.push_back(dialog.windowTitle().toStdString());
            // When the list runs out every further form is cancelled, so a loop that keeps asking
            // comes to an end instead of hanging the test. The extra forms still show up in the
            // list of titles.
            if (next_ >= answers_.size())
                return static_cast<int>(qyr::ui::mrCancel);
            const int answer = answers_[next_++];
            if (answer == kCloseBox) {
                // The close box, from inside the dialog's own loop.
                QTimer::singleShot(0, &dialog, [&dialog] { dialog.close(); });
                // The answer is whatever the dialog itself makes of being closed, so its own
                // handling of the close box is tested and no result is made up here.
                return dialog.exec();
            }
            return answer;
        });
    }
    // The earlier hook is put back, so forms shown after the test's scope are not answered from a
    // list that is gone.
    ~ModalAnswers() { qyr::ui::SetModalHook(std::move(previous_)); }

    // A marker for the list of answers only. It is never handed back as a dialog's result.
    static constexpr int kCloseBox = -100;
    std::vector<std::string> shown;

private:
    std::vector<int> answers_;
    size_t next_ = 0;
    qyr::ui::ModalHook previous_;
};

class StatusWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The record of line errors already shown outlives a status window. Without the reset, an
        // error shown in one test would keep its line from appearing in the next.
        LineErrorsShown() = {};
        registryEnv =
            std::make_unique<ScopedEnv>("QYR_REGISTRY", (folder.path / "registry.db").string());
        // Opened by path on the same file the variable names. The object goes at the end of SetUp,
        // before a test makes a status window that reads these values.
        qyr::os::Registry registry((folder.path / "registry.db").string());
        registry.WriteValue(kConnectKey, "Port", RegistryValue::Text("COM1"));
        registry.WriteValue(kConnectKey, "Baud", RegistryValue::Integer(38400));
    }

    // The simulator answering as COM1 of a port map of the test's own.
    void StartSimulator()
    {
        // A failed assertion leaves only this helper, and the test goes on. The tests therefore
        // check LinkWindow() or the online state for themselves.
        ASSERT_TRUE(sim.Start()) << sim.Error();
        fs::create_directories(folder.path / "ports");
        // The link's name must match the stored "Port" value, COM1. It leads to the simulator's
        // port, so opening COM1 reaches the simulator and no real device.
        fs::create_symlink(sim.PortPath(), folder.path / "ports" / "COM1");
        portsEnv = std::make_unique<ScopedEnv>("QYR_PORTS", (folder.path / "ports").string());
    }

    // A main window with a work area, shown, as the status window's owner.
    static QMdiArea* ShowWorkArea(QMainWindow& frameWindow)
    {
        // The area belongs to the frame window and is freed with it. A status window must be
        // created after this call to find an area to open in.
        auto* area = new QMdiArea(&frameWindow);
        frameWindow.setCentralWidget(area);
        frameWindow.resize(800, 600);
        frameWindow.show();
        return area;
    }

    TestFolder folder{"qyr-statuswnd"};
    // The tests' status windows hold a pointer to this object. It outlives them, because they are
    // locals of the test bodies and this is a member of the fixture.
    FakeMainWindow main;
    qyr::ecusim::EcuSimRunner sim;
    std::unique_ptr<ScopedEnv> registryEnv;
    std::unique_ptr<ScopedEnv> portsEnv;
};

} // namespace

TEST_F(StatusWndTest, ConnectsToTheSimulatorAndFollowsItsOnlineState)
{
    StartSimulator();
    // Three arguments leave the library path at its default, so the real link library is loaded.
    // Held by pointer so that the test can destroy it and then check what is left.
    auto status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main);
    EXPECT_EQ(StatusWnd(), status.get());
    // The link is opened inside the constructor, so success or failure is known here, before any
    // message has been handled.
    ASSERT_NE(status->LinkWindow(), nullptr) << ::testing::PrintToString(Lines(*status));
    EXPECT_EQ(qyr::model::CommsForm(), status->LinkWindow());
    EXPECT_EQ(status->windowTitle(), "ECU Status");

    // The online state arrives as a posted message, so the queue has to be served until it has
    // been handled.
    ASSERT_TRUE(DrainUntil([&] { return status->Online(); }));
    // A busy machine can deliver the online news more than once; each says the same.
    std::vector<std::string> lines = Lines(*status);
    // Guards the iterators below, which step four lines into the list.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 4),
        (std::vector<std::string>{"Loading serial communications library", "Initialising comms...",
                                  "Serial comms initialised", "Online"}));
    EXPECT_TRUE(std::all_of(lines.begin() + 4, lines.end(),
                            [](const std::string& line) { return line == "Online"; }));
    EXPECT_EQ(status->StatusBox->currentRow(), status->StatusBox->count() - 1);
    ASSERT_FALSE(main.offlineCalls.empty());
    // The calls carry the offline flag, so going online must have passed false and nothing else.
    EXPECT_TRUE(std::none_of(main.offlineCalls.begin(), main.offlineCalls.end(),
                             [](bool offline) { return offline; }));
    EXPECT_EQ(status->GetBaudRate(), 38400);

    // The simulator stops answering while its port stays open, so the link must notice the silence
    // for itself.
    sim.Ecu().InjectFault(qyr::ecusim::Fault::Silence, 0);
    ASSERT_TRUE(DrainUntil([&] { return !status->Online(); }));
    EXPECT_EQ(Lines(*status).back(), "Offline");
    // A busy machine can queue the online news twice before the silence; each says the same.
    ASSERT_GE(main.offlineCalls.size(), 2u);
    EXPECT_TRUE(main.offlineCalls.back());
    // The online news may come twice, but going offline must be passed on once.
    EXPECT_EQ(std::count(main.offlineCalls.begin(), main.offlineCalls.end(), true), 1);

    sim.Ecu().ClearFaults();
    ASSERT_TRUE(DrainUntil([&] { return status->Online(); }));
    EXPECT_EQ(Lines(*status).back(), "Online");
    EXPECT_EQ(main.offlineCalls.back(), false);
    WriteScreenshot(*status, "TStatusWnd");

    status.reset();
    EXPECT_EQ(StatusWnd(), nullptr);
    EXPECT_EQ(qyr::model::CommsForm(), nullptr);
}

// The window lives in the main window's work area, never over its menus; minimised its
// frame says whether the link is up.
TEST_F(StatusWndTest, OpensInTheMainWindowsWorkAreaAndNamesTheStateWhenMinimised)
{
    StartSimulator();
    QMainWindow frameWindow;
    auto* area = ShowWorkArea(frameWindow);
    auto status =
        std::make_unique<TStatusWnd>(&frameWindow, qyr::model::CurrentCalibration(), &main);
    // Inside a work area the parent is the sub-window that wraps the status window. Without an
    // area the cast gives null.
    auto* frame = qobject_cast<QMdiSubWindow*>(status->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(area->subWindowList(), QList<QMdiSubWindow*>{frame});
    EXPECT_FALSE(status->isWindow());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), "ECU Status");
    ASSERT_TRUE(DrainUntil([&] { return status->Online(); }));
    // It is the frame that gets minimised, not the status window, yet the status window's caption
    // must follow.
    frame->showMinimized();
    EXPECT_EQ(status->windowTitle(), "Online");
    frame->showNormal();
    EXPECT_EQ(status->windowTitle(), "ECU Status");
    // A long line widens the window until it shows whole, within the work area.
    const QString found = "Found ECU type 'QYR15M4S' version 'V2.10'";
    status->AddStatusLine(found.toStdString());
    // The text's width is measured with the box's own font, so the check holds whatever font the
    // machine has. The 8 leaves some room beside the text.
    EXPECT_GE(status->StatusBox->viewport()->width(),
              QFontMetrics(status->StatusBox->font()).horizontalAdvance(found) + 8);
    EXPECT_LE(frame->geometry().right(), area->width());
    WriteScreenshot(frameWindow, "TStatusWndInWorkArea");
    // Becomes null once the frame has really been deleted, which a plain pointer could not show.
    QPointer<QMdiSubWindow> gone(frame);
    status.reset();
    // The frame is deleted later, not at once. Sending the deferred deletions by hand does what
    // returning to the event loop would do.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());
}

// A status window freed while a modal form runs (a downloaded log's file dialog) leaves no
// empty frame in the work area until the loop gets back, and the next one opens where it was.
TEST_F(StatusWndTest, AFreedWindowLeavesNoEmptyFrameAndTheNextOneTakesItsPlace)
{
    StartSimulator();
    QMainWindow frameWindow;
    ShowWorkArea(frameWindow);
    auto status =
        std::make_unique<TStatusWnd>(&frameWindow, qyr::model::CurrentCalibration(), &main);
    QPointer<QMdiSubWindow> first = qobject_cast<QMdiSubWindow*>(status->parentWidget());
    ASSERT_NE(first, nullptr);
    // Copied now, as the frame is about to lose its window and later goes itself.
    const QPoint place = first->pos();
    status.reset();
    // No deferred deletion has run, as none does inside a nested loop.
    ASSERT_FALSE(first.isNull());
    // The frame still exists but must already be hidden, or the user would see it empty until the
    // outer loop runs again.
    EXPECT_FALSE(first->isVisible());

    // Opened while the old hidden frame is still in the area, which must not push the new one to
    // the next free place.
    status = std::make_unique<TStatusWnd>(&frameWindow, qyr::model::CurrentCalibration(), &main);
    auto* second = qobject_cast<QMdiSubWindow*>(status->parentWidget());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pos(), place);
    WriteScreenshot(frameWindow, "TStatusWndReplaced");
    status.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

// The main window closing frees the work area's frames, and the status window with its frame:
// it must not reach the half-freed frame (the sanitizer build stops at such a cast).
TEST_F(StatusWndTest, AWindowFreedWithItsFrameLeavesTheFrameAlone)
{
    StartSimulator();
    auto frameWindow = std::make_unique<QMainWindow>();
    ShowWorkArea(*frameWindow);
    // A raw new with a watching pointer, because the window belongs to its frame once it sits in
    // the area. A unique_ptr would free it a second time.
    QPointer<TStatusWnd> status(
        new TStatusWnd(frameWindow.get(), qyr::model::CurrentCalibration(), &main));
    // Makes sure the window did get a frame. Without one the rest would pass and prove nothing.
    ASSERT_NE(qobject_cast<QMdiSubWindow*>(status->parentWidget()), nullptr);
    // One statement frees the whole chain, from the frame window through the work area and the
    // sub-window to the status window.
    frameWindow.reset();
    EXPECT_TRUE(status.isNull());
    EXPECT_EQ(StatusWnd(), nullptr);
}

TEST_F(StatusWndTest, BindsOnlyALibraryWithEveryEntryPoint)
{
    StartSimulator();
    FakeLink fake;
    const std::string loading = "Loading serial communications library";
    const std::string init = "Initialising comms...";
    // The two missing functions are treated differently. Without GetBaudRate the window refuses
    // the library and lets it go, while without SetBigEndian it adds a line and connects all the
    // same. An unknown result such as 121 ends the attempt with no line of its own.
    const struct
    {
        const char* name;
        std::string library;
        bool usb;
        int32_t fakeInit;
        std::vector<std::string> lines;
        bool connected;
        const char* fileName; // mapped while the window lives, unmapped after a failure
    } cases[] = {
        {"no GetBaudRate",
         NO_GETBAUDRATE_PATH,
         false,
         0,
         {loading, init, "Cannot find GetBaudRate function in comms library.",
          "Contact your software provider for an update"},
         false,
         "libqyrcoms_nogetbaudrate.so"},
        {"no SetBigEndian",
         NO_SETBIGENDIAN_PATH,
         false,
         0,
         {loading, init, kMissingSetBigEndianLine, "Serial comms initialised"},
         true,
         "libqyrcoms_nosetbigendian.so"},
        {"missing file",
         "/nonexistent/libqyrcoms.so",
         false,
         0,
         {loading, "Cannot find serial communications library QYRCOMS.DLL"},
         false,
         nullptr},
        {"USB device refused",
         FAKE_LINK_PATH,
         true,
         -4,
         {"Loading USB communications library", init, "Cannot open USB device"},
         false,
         nullptr},
        {"unknown InitComs result", FAKE_LINK_PATH, false, 121, {loading, init}, false, nullptr},
        {"USB",
         FAKE_LINK_PATH,
         true,
         0,
         {"Loading USB communications library", init, "USB comms initialised"},
         true,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The window asks the main window which kind of link to use as it is made, so this and the
        // scripted result must be set beforehand.
        main.usb = c.usb;
        fake.SetInitResult(c.fakeInit);
        auto status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main,
                                                   c.library);
        EXPECT_EQ(Lines(*status), c.lines);
        EXPECT_EQ(status->LinkWindow() != nullptr, c.connected);
        EXPECT_EQ(qyr::model::CommsForm() != nullptr, c.connected);
        // A failed attempt must drop the library at once, while the window that shows the lines
        // lives on.
        EXPECT_EQ(status->LibraryLoaded(), c.connected);
        // The kind of link is remembered even when opening it failed, as in the case of the
        // refused USB device.
        EXPECT_EQ(status->BoundUsb(), c.usb);
        if (c.fileName) {
            // Looks at the process's own mappings, so a library that was loaded and never let go
            // is found even if the window says otherwise.
            EXPECT_EQ(Mapped(c.fileName), c.connected);
        }
        if (c.connected) {
            // Every later SetBigEndian does nothing when the library lacks it.
            status->SetBigEndian(false);
        }
        status.reset();
        EXPECT_EQ(qyr::model::CommsForm(), nullptr);
        if (c.fileName) {
            // After the window is gone the library must be unmapped in the connected case too.
            EXPECT_FALSE(Mapped(c.fileName));
        }
    }
    // Once as the USB link opened, once asked for by the test.
    EXPECT_EQ(fake.Calls("SetBigEndian"), 2);
}

TEST_F(StatusWndTest, AddsTheLineOfEachInitComsResult)
{
    FakeLink fake;
    // The same number can mean something for one kind of link and nothing for the other: -4 has a
    // line only over USB, 111 only over serial, and 112 has one for both.
    const struct
    {
        bool usb;
        int32_t result;
        const char* line; // null: none
    } cases[] = {
        {false, 0, "Serial comms initialised"},
        {false, 106, "Bad comm port"},
        {false, 107, "Bad parity"},
        {false, 108, "Bad stop bit count"},
        {false, 109, "Bad data count"},
        {false, 110, "Bad baud rate"},
        {false, 111, "Cannot open com port"},
        {false, 112, "Comms already initialised"},
        {false, 113, "Comms not initialised"},
        {false, 132, "Windows NT not supported"},
        {false, 121, nullptr},
        {false, -4, nullptr},
        {true, 0, "USB comms initialised"},
        {true, 112, "Comms already initialised"},
        {true, -3, "USB driver not installed"},
        {true, -4, "Cannot open USB device"},
        {true, -5, "Cannot open USB device (cannot set configuration)"},
        {true, -6, "Cannot open USB device (cannot claim interface"},
        {true, -7, "Cannot open USB device (cannot set alternate interface)"},
        {true, 111, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.usb ? "USB " : "serial ") << c.result);
        main.usb = c.usb;
        fake.SetInitResult(c.result);
        // The window lives for one turn of the loop, so the link is closed before the next result
        // is set.
        TStatusWnd status(nullptr, qyr::model::CurrentCalibration(), &main, FAKE_LINK_PATH);
        const auto lines = Lines(status);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], "Initialising comms...");
        if (c.line) {
            // Exactly three lines, so a result cannot add a second message unnoticed.
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[2], c.line);
        } else {
            EXPECT_EQ(lines.size(), 2u);
        }
        // Zero is the only result that keeps the link and the library. Each other one lets both
        // go, whether or not it has a line.
        EXPECT_EQ(status.LinkWindow() != nullptr, c.result == 0);
        EXPECT_EQ(status.LibraryLoaded(), c.result == 0);
    }
}

TEST_F(StatusWndTest, OpensTheLinkWithTheStoredRateElseCom1At9600)
{
    StartSimulator();
    {
        // The inner block closes the registry again before the window opens the same file.
        qyr::os::Registry registry((folder.path / "registry.db").string());
        registry.WriteValue(kConnectKey, "Baud", RegistryValue::Integer(19200));
    }
    {
        TStatusWnd status(nullptr, qyr::model::CurrentCalibration(), &main);
        ASSERT_NE(status.LinkWindow(), nullptr);
        // The stored 19200 replaces the 38400 that SetUp wrote.
        EXPECT_EQ(status.GetBaudRate(), 19200);
    }
    {
        qyr::os::Registry registry((folder.path / "registry.db").string());
        // With both values gone the defaults must apply. The port map holds nothing but COM1, so
        // connecting at all shows that the port fell back to it.
        registry.DeleteValue(kConnectKey, "Baud");
        registry.DeleteValue(kConnectKey, "Port");
    }
    TStatusWnd status(nullptr, qyr::model::CurrentCalibration(), &main);
    ASSERT_NE(status.LinkWindow(), nullptr) << ::testing::PrintToString(Lines(status));
    EXPECT_EQ(status.GetBaudRate(), 9600);
}

TEST_F(StatusWndTest, ShowsEachPostedStatusAsItsLine)
{
    FakeLink fake;
    TStatusWnd status(nullptr, qyr::model::CurrentCalibration(), &main, FAKE_LINK_PATH);
    ASSERT_NE(status.LinkWindow(), nullptr);
    using Post = std::pair<int32_t, int32_t>;
    // A line error is shown once until "Online" comes: 4, 4 gives one line, but 4, 501, 4 gives
    // the parity line twice. A full receive buffer is different, as detail 1 posted twice gives
    // two lines. Some posts add nothing, such as 508 as the detail of 500, or the unknown code
    // 999.
    const struct
    {
        std::vector<Post> posts;
        std::vector<std::string> lines;
    } cases[] = {
        {{{506, 4}, {506, 4}}, {"Parity error"}},
        {{{506, 4}, {501, 0}, {506, 4}}, {"Parity error", "Online", "Parity error"}},
        {{{506, 2}, {506, 8}, {506, 16}, {506, 64}, {506, 0x8000}, {506, 2}, {506, 0x8000}},
         {"Overrun error", "Framing error", "Break error", "Comms error", "Mode error"}},
        {{{506, 1}, {506, 1}, {506, 256}, {506, 256}, {506, 32}},
         {"Receive buffer overflow", "Receive buffer overflow", "Transmit buffer full",
          "Transmit buffer full"}},
        {{{500, 509}},
         {"Multiple verification failure", "Try connecting first then powering the ECU"}},
        {{{500, 508}, {510, 0}, {507, 0}, {509, 0}, {512, 9600}, {999, 0}}, {}},
        {{{511, 0}, {511, 1}}, {"Coms established", "Re-establishing coms..."}},
        {{{256, 0}, {503, 0}, {504, 0}, {505, 0}, {508, 0}},
         {"ECU Error", "Engine running", "Engine stopped", "Comms ok", "Fatal queue failure"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.posts));
        // The cases share one window and one record of shown errors. Without this the second case
        // would lose its first "Parity error" to the case before it.
        LineErrorsShown() = {};
        // The box keeps its lines from case to case, so the count is noted here and the older
        // lines are cut off before the comparison.
        const int before = status.StatusBox->count();
        for (const auto& [code, detail] : c.posts)
            ASSERT_TRUE(qyr::os::PostMessage(status.Handle(), WM_LINKSTATUS,
                                             static_cast<qyr::os::WParam>(code), detail));
        // The handler takes the rest of the queue itself, in posting order.
        qyr::os::WindowMessage first;
        // This takes the first message off the queue, and the test hands it to the handler
        // directly in place of the message pump.
        ASSERT_TRUE(qyr::os::PeekMessage(first, status.Handle()));
        status.OnCommsStatus(first);
        qyr::os::WindowMessage left;
        // The last argument, false, only looks and removes nothing. An empty queue shows that the
        // handler took the remaining posts too.
        EXPECT_FALSE(qyr::os::PeekMessage(left, status.Handle(), 0, 0, false));
        auto lines = Lines(status);
        lines.erase(lines.begin(), lines.begin() + before);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(status.StatusBox->currentRow(), status.StatusBox->count() - 1);
    }
}

TEST_F(StatusWndTest, MinimisedCaptionFollowsTheOnlineState)
{
    FakeLink fake;
    TStatusWnd status(nullptr, qyr::model::CurrentCalibration(), &main, FAKE_LINK_PATH);
    // Posts a status and drains the queue, so the caption can be checked straight after each call.
    auto post = [&](int32_t code) {
        qyr::os::PostMessage(status.Handle(), WM_LINKSTATUS, static_cast<qyr::os::WParam>(code), 0);
        qyr::ui::DrainPostedMessages();
    };
    status.setWindowState(Qt::WindowMinimized);
    // Minimising alone changes the caption, and before any news has come the state counts as
    // offline.
    EXPECT_EQ(status.windowTitle(), "Offline");
    post(LS_ONLINE);
    EXPECT_EQ(status.windowTitle(), "Online");
    post(LS_OFFLINE);
    EXPECT_EQ(status.windowTitle(), "Offline");
    EXPECT_EQ(main.offlineCalls, (std::vector<bool>{false, true}));
    status.setWindowState(Qt::WindowMaximized);
    post(LS_ONLINE);
    // "Offline" is left over from the minimised state. Maximising neither brings back the usual
    // caption nor lets the online news change it, and only the normal state below restores "ECU
    // Status".
    EXPECT_EQ(status.windowTitle(), "Offline") << "a maximised window keeps its caption";
    status.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(status.windowTitle(), "ECU Status");
}

TEST_F(StatusWndTest, PauseShowsTheDialogUntilTheLinkRestarts)
{
    FakeLink fake;
    TStatusWnd status(nullptr, qyr::model::CurrentCalibration(), &main, FAKE_LINK_PATH);
    ASSERT_NE(status.LinkWindow(), nullptr);
    // Only the first restart fails, as the fake goes back to success once the pushed result is
    // used.
    fake.PushRestartResult(COMS_OPEN_FAILED);
    ModalAnswers answers({qyr::ui::mrOk, 42, qyr::ui::mrOk});
    status.PauseComms();
    // Three dialogs for two restarts: the first OK restarts and fails, 42 is no known answer and
    // only asks again, and the second OK restarts and succeeds, which ends the loop.
    EXPECT_EQ(answers.shown, (std::vector<std::string>{"Paused...", "Paused...", "Paused..."}));
    EXPECT_EQ(fake.Calls("PauseComs"), 1);
    EXPECT_EQ(fake.Calls("RestartComs"), 2);
    // Getting the link going again must not touch the calibration.
    EXPECT_TRUE(main.calls.empty());
}

TEST_F(StatusWndTest, ClosingTheConnectionFromThePauseClosesTheCalibration)
{
    for (int answer : {static_cast<int>(qyr::ui::mrCancel), ModalAnswers::kCloseBox}) {
        SCOPED_TRACE(answer);
        FakeLink fake;
        // The main window is shared by both turns of the loop, so its calls are cleared, while the
        // fake link is new and counts from zero.
        main.calls.clear();
        auto status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main,
                                                   FAKE_LINK_PATH);
        // Closing the calibration closes the connection, and the status window with it.
        main.onClose = [&] { status.reset(); };
        ModalAnswers answers({answer});
        // The pause message, as an outside program would post it.
        ASSERT_TRUE(qyr::os::PostMessage(status->Handle(), WM_PAUSECOMMS, 0, 0));
        qyr::ui::DrainPostedMessages();
        EXPECT_EQ(answers.shown.size(), 1u);
        // The order matters: the template is saved while there is still a calibration to save it
        // from.
        EXPECT_EQ(main.calls,
                  (std::vector<std::string>{"SaveDefaultTemplate", "CloseCalibration(true)"}));
        EXPECT_EQ(status, nullptr);
        EXPECT_EQ(fake.Calls("RestartComs"), 0);
        // The function refers to this turn's status pointer, which ends here, so it must not stay
        // behind in the shared main window.
        main.onClose = nullptr;
    }
}

TEST_F(StatusWndTest, ConnectingAndClosingManyTimesLeavesNoThreadAndUnloadsTheLibrary)
{
    StartSimulator();
    // Counted after the simulator has started, so that its threads belong to the base figure and
    // only the link's could raise it.
    const size_t threads = ThreadCount();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        auto status =
            std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main);
        ASSERT_NE(status->LinkWindow(), nullptr) << ::testing::PrintToString(Lines(*status));
        // Waiting until the link is online makes each round close one that is at work, not one
        // that has barely started.
        ASSERT_TRUE(DrainUntil([&] { return status->Online(); }));
        EXPECT_TRUE(Mapped("libqyrcoms.so"));
        status.reset();
    }
    EXPECT_EQ(ThreadCount(), threads);
    // One reference left over from any of the 20 rounds would keep the library mapped.
    EXPECT_FALSE(Mapped("libqyrcoms.so"));
}

TEST_F(StatusWndTest, ClosingServesABoxTheLinkRaisesWhileItCloses)
{
    FakeLink fake;
    main.usb = true;
    auto status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main,
                                               FAKE_LINK_PATH);
    ASSERT_NE(status->LinkWindow(), nullptr);
    // Set once the link is open, so the box comes up during the close that the test starts below.
    fake.SetBoxAtClose(true);
    BoxesOnUiThread boxes;
    // Closing waits for the link, and the link waits for an answer to its box, so the wait has to
    // serve boxes or neither would ever finish. A hang could not be reported as an ordinary
    // failure, hence the wrapper.
    RunOrEndTheProgram("closing the link waited for its own box", [&] { status.reset(); });
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"The fake link is closing"});
    // Serving the box in the middle of the close must not start a second close.
    EXPECT_EQ(fake.Calls("CloseComs"), 1);
    // The status window's subscription and the link window's own.
    EXPECT_EQ(fake.Calls("ClearFlagData"), 2);
}

TEST_F(StatusWndTest, PausingServesABoxTheLinkRaisesWhileItPauses)
{
    FakeLink fake;
    TStatusWnd status(nullptr, qyr::model::CurrentCalibration(), &main, FAKE_LINK_PATH);
    ASSERT_NE(status.LinkWindow(), nullptr);
    // Set after the link has opened and before the pause that should raise the box.
    fake.SetBoxAtPause(true);
    BoxesOnUiThread boxes;
    // A single OK is enough, as the restart succeeds and the pause ends after one dialog.
    ModalAnswers answers({qyr::ui::mrOk});
    RunOrEndTheProgram("pausing the link waited for its own box", [&] { status.PauseComms(); });
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"The fake link is pausing"});
    EXPECT_EQ(fake.Calls("PauseComs"), 1);
    // The link's box is served apart from the modal forms, so the list holds the pause dialog
    // alone.
    EXPECT_EQ(answers.shown, std::vector<std::string>{"Paused..."});
}
