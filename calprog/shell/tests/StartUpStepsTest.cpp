// The multi-timer, the start question and splash, the view colours and the ECU password file.
// The Qt application comes from TMainFormTest.cpp's environment.
#include "calprog/files/EcuPasswordFile.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/Splash.h"
#include "calprog/shell/Startwnd.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/ViewColours.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/CellStateColour.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/QuitRequests.h"
#include "testsupport/TestFolder.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace qyr::shell;
using namespace qyr::files;
namespace fs = std::filesystem;

namespace {

// A multi-timer on a manual source that records every served call as "time:id=tag", time
// being the sum of the ticks so far.
struct TimerRun
{
    // The source is handed to the timer, which then owns it; the run reaches it again only through
    // Source().
    TimerRun() : timer(nullptr, std::make_unique<ManualTickSource>()) {}

    // The method returned holds a pointer to this run, so the run must stay where it is and
    // outlive its timer's calls. The id is the one given to Record and not one the timer reports,
    // which lets a test tell two methods apart under the same registration.
    MultiTimer::Method Record(int id, bool removeSelf = false)
    {
        return [this, id, removeSelf](MultiTimer& sender) {
            events.push_back(std::to_string(time) + ":" + std::to_string(id) + "=" +
                             std::to_string(sender.Tag()));
            if (removeSelf)
                sender.Remove(id);
        };
    }
    // The interval is added before the source fires, because a served method may change it. In the
    // first case the tick at 10 ms ends with the interval at 500; read after firing, that step
    // would count as 500.
    void Tick()
    {
        time += timer.Source().Interval();
        static_cast<ManualTickSource&>(timer.Source()).Fire();
    }

    MultiTimer timer;
    int time = 0;
    std::vector<std::string> events;
};

} // namespace

// Every case runs the same way: register, fire a number of ticks, then compare the calls, the
// interval left, the count and whether the source is on. A call is due once the ticks summed for
// its registration reach its own interval, so the times are multiples of the tick and can lie
// after the exact moment.
TEST(MultiTimer, ServesEachRegistrationFromTheSmallestTick)
{
    const struct
    {
        const char* what;
        std::function<void(TimerRun&)> setUp;
        int ticks;
        std::vector<std::string> events;
        int interval;
        int count;
    } cases[] = {
        {"10 ms with 500 ms: the start handler removes itself and the tick goes back to 500",
         [](TimerRun& r) {
             // The tick is 10 until id 2 removes itself at 10 ms. The next tick is 500 long and
             // brings id 0 to 10 + 500 = 510, past its 500, so it is served there.
             r.timer.Add(500, 0, 0, r.Record(0));
             r.timer.Add(10, 2, 0, r.Record(2, true));
         },
         2,
         {"10:2=0", "510:0=0"},
         500,
         1},
        {"a removal outside a tick keeps the tick until a change is noticed",
         [](TimerRun& r) {
             // Remove alone does not work out the tick again, so it stays at 400. Id 0 has 400 of
             // its 500 ms after the first tick and is served at 800.
             r.timer.Add(400, 3, 0, r.Record(3));
             r.timer.Add(500, 0, 0, r.Record(0));
             r.timer.Remove(3);
         },
         2,
         {"800:0=0"},
         400,
         1},
        {"a registered id keeps its interval, value and method",
         [](TimerRun& r) {
             // The second Add with id 0 changes nothing: a call through the new method would be
             // recorded as id 99, with tag 2, and the tick would be 100.
             r.timer.Add(500, 0, 1, r.Record(0));
             r.timer.Add(100, 0, 2, r.Record(99));
         },
         1,
         {"500:0=1"},
         500,
         1},
        {"250 ms from a 100 ms tick keeps the remainder",
         [](TimerRun& r) {
             // Id 6 is there only to hold the tick at 100. Id 1 is served at 300 with 50 ms over,
             // which count toward the next call: 50 + 200 reaches 250 at 500. Starting from zero
             // each time would give 300, 600 and 900.
             r.timer.Add(100, 6, 0, [](MultiTimer&) {});
             r.timer.Add(250, 1, 7, r.Record(1));
         },
         10,
         {"300:1=7", "500:1=7", "800:1=7", "1000:1=7"},
         100,
         2},
        {"with nothing registered the tick is 10000 ms",
         [](TimerRun& r) { r.timer.Add(10, 2, 0, r.Record(2, true)); },
         1,
         {"10:2=0"},
         10000,
         0},
        {"the registration moving into a removed one's place is served on the next tick",
         [](TimerRun& r) {
             // Removing id 1 during its own call moves id 2 into the place just served, and the
             // pass goes on with the place after it. Id 3 is therefore served at 100, while id 2
             // waits until 200.
             r.timer.Add(100, 1, 0, r.Record(1, true));
             r.timer.Add(100, 2, 0, r.Record(2));
             r.timer.Add(100, 3, 0, r.Record(3));
         },
         2,
         {"100:1=0", "100:3=0", "200:2=0", "200:3=0"},
         100,
         2},
    };
    for (const auto& c : cases) {
        TimerRun run;
        c.setUp(run);
        for (int i = 0; i < c.ticks; ++i)
            run.Tick();
        EXPECT_EQ(run.events, c.events) << c.what;
        EXPECT_EQ(run.timer.Source().Interval(), c.interval) << c.what;
        EXPECT_EQ(run.timer.Count(), c.count) << c.what;
        // The source runs exactly while something is registered, so the case that ends empty
        // expects it off even though its interval reads 10000.
        EXPECT_EQ(run.timer.Source().Enabled(), c.count > 0) << c.what;
    }
}

TEST(MultiTimer, RunsOnAQTimer)
{
    MultiTimer timer;
    int calls = 0;
    // The method removes its own registration, so one call is the most there can be, and the
    // source must be off after it.
    timer.Add(10, MultiTimerId::Start, 0, [&](MultiTimer& sender) {
        ++calls;
        sender.Remove(MultiTimerId::Start);
    });
    // The limit only keeps a timer that never fires from hanging the test; the loop normally ends
    // at the first call, and no lower bound on the time is checked.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (calls == 0 && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(timer.Source().Enabled());
}

TEST(TStartForm, ConnectIsOkAndEscapeOrWorkOfflineIsCancel)
{
    const struct
    {
        const char* press;
        int result;
    } cases[] = {{"Connect", qyr::ui::mrOk},
                 {"Work offline", qyr::ui::mrCancel},
                 {"Escape", qyr::ui::mrCancel}};
    for (const auto& c : cases) {
        TStartForm form(nullptr);
        EXPECT_EQ(form.Label1->text(), "Connect to ECU or work offline?");
        // exec() blocks until the form closes, so the press is queued beforehand and runs inside
        // the form's own event loop.
        QTimer::singleShot(0, &form, [&] {
            // The button is found by its text, so the test does not depend on which of the two is
            // Button1. A text that is not on Button1 is taken to be on Button2.
            if (std::string(c.press) == "Escape")
                QTest::keyClick(&form, Qt::Key_Escape);
            else
                (form.Button1->text() == c.press ? form.Button1 : form.Button2)->click();
        });
        EXPECT_EQ(form.exec(), c.result) << c.press;
    }
}

// The start question opens at the middle of the main window: at the start the window is told to
// fill its screen (a first start, or a second one restoring it so), which the window manager does
// a moment after it is shown; over a window of its own size and place it is centred on that.
TEST(TStartForm, OpensCentredOverTheMainWindowEvenWhileItIsBeingMaximised)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect placedAt;
    QSize shownSize;
    // The hook stands in for the modal loop. It notes the position and size before the form is
    // shown, shows it briefly to learn the size it really takes, and answers at once so that
    // nothing waits for a user.
    const qyr::ui::ModalHook previous = qyr::ui::SetModalHook([&](QDialog& dialog) {
        placedAt = QRect(dialog.pos(), dialog.size());
        dialog.show();
        shownSize = dialog.size();
        dialog.hide();
        return int(QDialog::Rejected);
    });
    // The maximised case starts from a third of the screen in its top left corner, so the middle
    // of that window lies far from the middle of the screen and centring on the wrong one is
    // noticed.
    const struct
    {
        const char* name;
        bool maximised;
        QRect normal;
    } cases[] = {
        {"maximised, not yet by the window manager", true, {area.topLeft(), area.size() / 3}},
        {"a placement of its own", false, {area.topLeft() + QPoint(40, 30), area.size() / 2}},
    };
    for (const auto& c : cases) {
        QMainWindow main;
        main.setGeometry(c.normal);
        main.show();
        if (c.maximised)
            main.setWindowState(Qt::WindowMaximized);
        // The window may still have its normal geometry here, so a maximised one is measured
        // against the screen area it is going to fill.
        const QPoint middle = c.maximised ? area.center() : main.frameGeometry().center();
        TStartForm form(&main);
        qyr::ui::ExecModal(form);
        // Four pixels, across and down together, allow for the rounding of halved sizes.
        EXPECT_LE((placedAt.center() - middle).manhattanLength(), 4)
            << c.name << ": " << placedAt.x() << "," << placedAt.y();
        // Had the form changed its size on being shown, the centre worked out before that would no
        // longer be its centre.
        EXPECT_EQ(shownSize, placedAt.size()) << c.name;
        main.hide();
    }
    // The hook refers to locals of this test, so it must be gone before they are.
    qyr::ui::SetModalHook(previous);
}

TEST(TSplashForm, ClosesAfterItsSecondsAndShowsTheVersion)
{
    const struct
    {
        const char* comments;
        int seconds;
        QString text;
    } cases[] = {
        {"", 3, "Version 2.1.0.7"},
        {"beta", 3, "Version 2.1.0.7 BETA"},
        {"Dev", 5,
         "DEVELOPMENT VERSION - This version is not for public release and may cause serious "
         "damage to your engine. Terminate this application immediately."},
    };
    for (const auto& c : cases) {
        MultiTimer timer(nullptr, std::make_unique<ManualTickSource>());
        auto& ticks = static_cast<ManualTickSource&>(timer.Source());
        // The splash deletes itself on closing, so a QPointer watches it; it turns null with the
        // deletion, where a plain pointer would dangle.
        QPointer<TSplashForm> splash =
            new TSplashForm(nullptr, timer, [&](const std::string& key) -> std::string {
                if (key == "Comments")
                    return c.comments;
                return key == "ProductVersion" ? "2.1.0.7" : "";
            });
        EXPECT_TRUE(splash->isVisible());
        EXPECT_EQ(splash->Label->text(), c.text) << c.comments;
        EXPECT_EQ(splash->Duration, c.seconds);
        EXPECT_EQ(ticks.Interval(), 1000);
        // One tick is one second here. A splash of 3 seconds must still be visible after two ticks
        // and closes on the third.
        for (int second = 1; second < c.seconds; ++second)
            ASSERT_TRUE(ticks.Fire());
        EXPECT_TRUE(splash && splash->isVisible()) << c.comments;
        ASSERT_TRUE(ticks.Fire());
        EXPECT_FALSE(timer.Registered(MultiTimerId::Splash));
        // A deferred delete waits for an event loop, and none runs in this test, so the posted
        // deletion is carried out by hand before the pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(splash) << c.comments;
    }
}

// The version line has the pixels a plain QLabel of the same settings gives it: a line that
// fits, one that wraps and the development notice.
TEST(TSplashForm, LabelHasThePixelsOfAPlainLabel)
{
    for (const char* comments : {"", "beta", "Dev"}) {
        // Sixty digits make the line too long for the label, which forces a wrap. With "Dev" the
        // notice replaces the version, so both versions show the same text there.
        for (const std::string& version : {std::string("2.1.0.7"), std::string(60, '9')}) {
            SCOPED_TRACE(testing::Message() << comments << " " << version);
            MultiTimer timer(nullptr, std::make_unique<ManualTickSource>());
            std::unique_ptr<TSplashForm> splash(
                new TSplashForm(nullptr, timer, [&](const std::string& key) -> std::string {
                    if (key == "Comments")
                        return comments;
                    return key == "ProductVersion" ? version : "";
                }));
            // The unique_ptr owns the splash in this test, so closing it must not delete it a
            // second time.
            splash->setAttribute(Qt::WA_DeleteOnClose, false);
            QLabel* label = splash->Label;
            // The plain label takes over everything that affects the drawing, size included, so
            // that a difference in the two images can only come from the way the splash's label
            // paints.
            QLabel plain;
            plain.setFont(label->font());
            plain.setPalette(label->palette());
            plain.setAlignment(label->alignment());
            plain.setWordWrap(label->wordWrap());
            plain.setAutoFillBackground(label->autoFillBackground());
            plain.setText(label->text());
            plain.resize(label->size());
            EXPECT_EQ(label->grab().toImage(), plain.grab().toImage());
        }
    }
}

namespace {

// Gives each test a fresh folder with its own registry store and answers modal dialogs without
// showing them, so a main form can be built with neither the user's settings nor a user.
class StartUpSteps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = FreshTestFolder("qyrstart");
        store = (folder / "registry.db").string();
        // Set before a test body runs, because a form or password file made there finds its store
        // through this variable.
        setenv("QYR_REGISTRY", store.c_str(), 1);
        // Each modal dialog leaves its class name in forms and gets mrCancel unless answer is set.
        // For the start question that means working offline.
        previousModal = qyr::ui::SetModalHook([this](QDialog& dialog) {
            forms.push_back(dialog.metaObject()->className());
            return answer ? answer(dialog) : int(qyr::ui::mrCancel);
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture, so the earlier one goes back before the fixture is
        // destroyed.
        qyr::ui::SetModalHook(std::move(previousModal));
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(folder);
    }

    static std::string Bytes(const fs::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path folder;
    std::string store;
    qyr::ui::ModalHook previousModal;
    std::vector<std::string> forms;
    std::function<int(QDialog&)> answer;
};

} // namespace

TEST_F(StartUpSteps, TheStartQuestionComesOnTheFirstStartTickOnly)
{
    // The form puts the manual source under the global multi-timer, which is why the casts of
    // Source() to ManualTickSource below hold.
    TMainForm form(nullptr, std::make_unique<ManualTickSource>());
    MultiTimer& timer = *GlobalMultiTimer();
    EXPECT_TRUE(timer.Registered(MultiTimerId::Start));
    EXPECT_EQ(timer.Source().Interval(), 10);
    // Only dialogs opened by the tick count, not any the form opened while it was built.
    forms.clear();
    ASSERT_TRUE(static_cast<ManualTickSource&>(timer.Source()).Fire());
    EXPECT_EQ(forms, std::vector<std::string>{"qyr::shell::TStartForm"});
    EXPECT_FALSE(timer.Registered(MultiTimerId::Start));
    ASSERT_NE(form.StartForm, nullptr);
    // The main form is the parent, so Qt deletes the start form together with it.
    EXPECT_EQ(form.StartForm->parent(), &form);
    // Start was the last registration, so the source is off and Fire reports that it served no
    // tick.
    EXPECT_FALSE(static_cast<ManualTickSource&>(timer.Source()).Fire());
    EXPECT_EQ(forms.size(), 1u);
}

// A quit signal that came during the start and that the event loop has not read when the start
// tick comes (the loop took the timer first) ends the start without the start question, as the
// program asks at the tick: one handled with its byte unread, one sent that no thread has taken
// yet, or one of each; with none the question is asked.
TEST_F(StartUpSteps, AQuitSignalTheLoopHasNotReadEndsTheStartWithoutTheQuestion)
{
    const struct
    {
        const char* what;
        // Signals in handled are raised unblocked, so their handler has run before the tick; those
        // in notTaken are raised while blocked and stay pending.
        std::vector<int> handled, notTaken;
    } cases[] = {
        {"none", {}, {}},
        {"one handled, not read", {SIGTERM}, {}},
        {"one sent, not taken", {}, {SIGINT}},
        {"one handled, another not taken", {SIGTERM}, {SIGINT}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with the default action for both signals, whatever the test process
        // inherited, and puts the earlier actions back at its end.
        struct sigaction standard = {}, previous[2] = {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ASSERT_EQ(sigaction(SIGTERM, &standard, &previous[0]), 0);
        ASSERT_EQ(sigaction(SIGINT, &standard, &previous[1]), 0);
        {
            // The inner block ends the life of the form and of requests before the earlier signal
            // actions are restored, so that the restored ones are what remains.
            qyr::ui::QuitRequests requests;
            ASSERT_TRUE(requests.Watching());
            int closes = 0;
            QObject::connect(&requests, &qyr::ui::QuitRequests::Requested, [&] { ++closes; });
            TMainForm form(nullptr, std::make_unique<ManualTickSource>());
            // The form knows nothing of signals itself; it asks through this function at the start
            // tick, and a true answer skips the question.
            form.QuitAskedAtStart = [&requests] { return requests.QuitSignalled(); };
            sigset_t held, before;
            sigemptyset(&held);
            for (const int signal : c.notTaken)
                sigaddset(&held, signal);
            // Blocking comes before raising. A blocked signal raised in this thread stays pending,
            // which is the state of one that has been sent and not yet taken.
            ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &held, &before), 0);
            for (const int signal : c.handled)
                ASSERT_EQ(::raise(signal), 0);
            for (const int signal : c.notTaken)
                ASSERT_EQ(::raise(signal), 0);
            forms.clear();
            ASSERT_TRUE(static_cast<ManualTickSource&>(GlobalMultiTimer()->Source()).Fire());
            const bool quit = !c.handled.empty() || !c.notTaken.empty();
            EXPECT_EQ(forms, quit ? std::vector<std::string>{}
                                  : std::vector<std::string>{"qyr::shell::TStartForm"});
            // The unread one was read at the tick, and asked for the close.
            EXPECT_EQ(closes, c.handled.empty() ? 0 : 1);
            // Unblocking delivers the pending signal, so this must happen while requests still has
            // its handler in place; under the default action it would end the test process.
            // ReadPending then clears what the handler left.
            ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
            requests.ReadPending();
        }
        sigaction(SIGTERM, &previous[0], nullptr);
        sigaction(SIGINT, &previous[1], nullptr);
    }
}

TEST_F(StartUpSteps, ColoursTakeTheirDefaultsAndReadBackWhatWasWritten)
{
    {
        TMainForm form(nullptr, std::make_unique<ManualTickSource>());
        EXPECT_EQ(form.State().ViewColours.colour, ViewColourSet::Defaults());
        form.State().ViewColours[ViewColourSet::Pasted] = 0x123456;
        form.State().ViewColours[ViewColourSet::Undone] = 0x654321;
        form.ReadWriteColours(true);
        // The value in memory is overwritten first, so the 0x123456 found after the read can only
        // have come from the store.
        form.State().ViewColours[ViewColourSet::Pasted] = 0;
        form.ReadWriteColours(false);
        EXPECT_EQ(form.State().ViewColours[ViewColourSet::Pasted], 0x123456u);
        // Reading the colours also passes them on to the cell colours the model uses, not only to
        // the form's own state.
        EXPECT_EQ(qyr::model::Services().cellColours.state[qyr::model::CellState::Pasted],
                  0x123456u);
    }
    qyr::os::Registry registry(store);
    const std::string colours = std::string(qyr::model::BaseKey) + "\\Colours";
    // Writing stores the whole set, not just the two colours changed here.
    EXPECT_EQ(registry.ValueNames(colours).size(), 12u);
    EXPECT_EQ(registry.ReadValue(colours, "UnChanged"), qyr::os::RegistryValue::Integer(0x0000FF));
    EXPECT_EQ(registry.ReadValue(colours, "Undone"), qyr::os::RegistryValue::Integer(0x654321));
    // A value of another kind reads as its default.
    registry.WriteValue(colours, "Undone", qyr::os::RegistryValue::Text("red"));
    // A new form reads the colours while it is built. Only the spoiled value falls back to its
    // default; Pasted beside it keeps what was stored.
    TMainForm again(nullptr, std::make_unique<ManualTickSource>());
    EXPECT_EQ(again.State().ViewColours[ViewColourSet::Pasted], 0x123456u);
    EXPECT_EQ(again.State().ViewColours[ViewColourSet::Undone], 0xBFBFBFu);
}

TEST_F(StartUpSteps, ThePasswordFileIsTheUsersAloneOrUnused)
{
    // With an empty umask nothing takes permission bits away from a new file, so the owner-only
    // mode checked below must come from Write itself.
    const mode_t mask = umask(0);
    EcuPasswordFile file((folder / "ecu-password").string());
    EXPECT_EQ(file.Read(), EcuPasswordFile::Padded(""));
    // The file holds six bytes: the seventh character of this password is dropped, and "ab"
    // further down is filled up with four bytes of 0x14.
    ASSERT_TRUE(file.Write("secret7"));
    umask(mask);
    EXPECT_EQ(Bytes(file.Path()), "secret");
    EXPECT_EQ(fs::status(file.Path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(file.Write("ab"));
    EXPECT_EQ(file.Read(), EcuPasswordFile::Padded("ab"));
    EXPECT_EQ(Bytes(file.Path()), std::string("ab\x14\x14\x14\x14"));

    // Readable by others: not trusted, and replaced (not written in place) by the next save.
    fs::permissions(file.Path(), fs::perms::group_read, fs::perm_options::add);
    EXPECT_EQ(file.Read(), EcuPasswordFile::Padded(""));
    ASSERT_TRUE(file.Write("cd"));
    // Read has just refused the file for its group bit, so getting "cd" back also shows that the
    // save restored the owner-only mode.
    EXPECT_EQ(file.Read(), EcuPasswordFile::Padded("cd"));

    // A link, even to a file of the user's own with the right mode, is not followed.
    const fs::path other = folder / "other";
    // The target is written by the same class, so its mode and contents would be accepted if read
    // directly, and the link is the only reason left to refuse it.
    EcuPasswordFile(other.string()).Write("zz");
    fs::remove(file.Path());
    fs::create_symlink(other, file.Path());
    EXPECT_EQ(file.Read(), EcuPasswordFile::Padded(""));
    ASSERT_TRUE(file.Write("ef"));
    EXPECT_FALSE(fs::is_symlink(file.Path()));
    // The save put a file of its own in place of the link; had it written through the link, "ef"
    // would be here.
    EXPECT_EQ(EcuPasswordFile(other.string()).Read(), EcuPasswordFile::Padded("zz"));
}

TEST_F(StartUpSteps, APasswordInTheStoreMovesIntoTheFile)
{
    const std::string defaults = std::string(qyr::model::BaseKey) + "\\Defaults";
    qyr::os::Registry registry(store);
    // The length is given because the value is binary: two characters and the same filling the
    // file uses, six bytes in all.
    registry.WriteValue(defaults, "Password",
                        qyr::os::RegistryValue::Binary("gh\x14\x14\x14\x14", 6));
    // Without a path the file lies in the folder of the registry store, which the fixture has set.
    EcuPasswordFile file;
    EXPECT_EQ(file.Path(), (folder / "ecu-password").string());
    EXPECT_TRUE(file.MoveFromStore(registry));
    EXPECT_FALSE(registry.ReadValue(defaults, "Password"));
    EXPECT_EQ(file.Read(), EcuPasswordFile::Padded("gh"));
    // With the value gone from the store there is nothing to move, and the result is false
    // although the file exists.
    EXPECT_FALSE(file.MoveFromStore(registry));

    // A file that cannot be written keeps the value in the store.
    registry.WriteValue(defaults, "Password", qyr::os::RegistryValue::Text("ij"));
    // The folder "missing" is never created, so the write fails. The value may leave the store
    // only after the file is written, or the password would be lost.
    EcuPasswordFile nowhere((folder / "missing" / "ecu-password").string());
    EXPECT_FALSE(nowhere.MoveFromStore(registry));
    EXPECT_TRUE(registry.ReadValue(defaults, "Password"));
}

// A method may open a modal window whose event loop would deliver further ticks, and so serve
// methods from within a method still running. The source is therefore off during the call and is
// set up again afterwards from whatever is then registered.
TEST(MultiTimer, StaysOffWhileAMethodRunsEvenWhenItChangesTheRegistrations)
{
    TimerRun run;
    // Starts as true so that the test also fails if the method is never called.
    bool enabledInside = true;
    run.timer.Add(100, 0, 0, run.Record(0));
    run.timer.Add(10, MultiTimerId::Start, 0, [&](MultiTimer& sender) {
        // What the start question does before its modal window runs an event loop.
        sender.Remove(MultiTimerId::Start);
        sender.Add(1000, MultiTimerId::Splash, 0, run.Record(MultiTimerId::Splash));
        enabledInside = sender.Source().Enabled();
    });
    run.Tick();
    EXPECT_FALSE(enabledInside);
    EXPECT_TRUE(run.timer.Source().Enabled());
    // Of the registrations left, 100 and 1000 ms, the smaller gives the tick; the 10 ms one is
    // gone.
    EXPECT_EQ(run.timer.Source().Interval(), 100);
}
