// The trim control: its panels and layout, stepping by buttons and keys, the entry's
// characters, PROGRAM, and values shown only once the ECU has them. Key and step rules run
// against a link window whose library slot the test scripts; the request log, the live values
// and programming against the simulated ECU through the status window. The step timer is
// driven by hand.

#include "calprog/link/tests/ConnectionTestSupport.h"

#include "calprog/link/CmdQ.h"
#include "calprog/link/CommsForm.h"
#include "calprog/link/DataServer.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/link/VirtualPot.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/LiveValues.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"
#include "tools/ecusim/EcuSimRunner.h"

#include "calprog/model/ProgramServices.h"
#include "calprog/model/tests/IniFixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace qyr::link;
using namespace qyr::link::testing;
using fixture::Byte;
using qyr::ecusim::LoggedRequest;
using qyr::ecusim::SimRequest;
using qyr::model::ParamConst;
using qyr::model::Stdcom;
using qyr::os::RegistryValue;

namespace {

// The tests compare full addresses, but the items are built from page 1 and the low byte alone, so
// an address added here has to stay within 0x100 to 0x1FF.
constexpr int kRpm = 0x120;  // parameter 0, trims nothing
constexpr int kFuel = 0x130; // parameter 1, trims map 1
constexpr int kIgn = 0x131;  // parameter 2, trims map 1
// Programming goes through these two: the polls and the code 64 are looked for at kPctl, and kPack
// is given to the definition and the simulator along with it.
constexpr int kPctl = 0x1F0;
constexpr int kPack = 0x1F1;

// A linkedMap of 0 marks a parameter that trims nothing, and the form makes no panel for it. Any
// other value here gives it one.
std::unique_ptr<qyr::model::Param<Stdcom>> Parameter(const std::string& name, int address,
                                                     int linkedMap)
{
    ParamConst<Stdcom> p;
    p.Com = fixture::Item(name, Byte(1, address & 0xFF));
    p.LinkedMap = int16_t(linkedMap);
    return std::make_unique<qyr::model::Param<Stdcom>>(p);
}

// The current definition and an image of page 1.
void MakeCalibration()
{
    using namespace qyr::model;
    // The definition has to exist before CurrentIni() can hand it out to be filled. It and the
    // image stay current across tests until ReleaseCurrentCalibration(), so each user of this
    // function must call that when done.
    CreateCurrentDefinition();
    Ini<Stdcom>* d = CurrentIni();
    d->SetEcuType("ECU TEST");
    d->SetRegionCount(1);
    d->SetRegion(0, fixture::MakeRegion(1, 0, 256));
    d->SetMapCount(1);
    d->SetMap(0, fixture::MakeMap("Fuel", fixture::Word(1, 0x40), 2, 2));
    d->SetParamCount(3);
    d->SetParam(0, Parameter("Rpm", kRpm, 0));
    d->SetParam(1, Parameter("Fuel trim", kFuel, 1));
    d->SetParam(2, Parameter("Ign trim", kIgn, 1));
    d->SetPctlAddress(Byte(1, kPctl & 0xFF));
    d->SetPackAddress(Byte(1, kPack & 0xFF));
    CreateCurrentImage();
}

// Rebuilds an address from a logged frame: the low five bits of the first byte are the page, the
// second byte the rest. The three bits above the page are masked off. A page of 1 and a second
// byte of 0x30 give 256 + 48, which is kFuel.
int Addressed(const LoggedRequest& r)
{
    return (r.bytes[0] & 0x1F) * 256 + r.bytes[1];
}

// Collects the written values in the order the simulator logged them, repeats included, so a test
// can check the number and order of steps as well as the last one. Reads of the same address are
// left out.
std::vector<int> WritesTo(const std::vector<LoggedRequest>& log, int address)
{
    std::vector<int> values;
    for (const auto& r : log)
        if (r.kind == SimRequest::Write && Addressed(r) == address)
            values.push_back(r.bytes[3]);
    return values;
}

// Sends the value as a message for the panel's own parameter and drains the queue before
// returning, so the caller can check the entry on the next line.
void PostLiveValue(TVirtualPot& panel, int value)
{
    qyr::os::PostMessage(panel.Handle(), WM_LIVEVALUE, panel.Parameter(), value);
    qyr::ui::DrainPostedMessages();
}

// Runs the panels against a real link window over a scripted library. Frames pile up in
// library.taken and are confirmed only when a test calls library.Done(), so what is sent and what
// the ECU has accepted can be checked apart.
class TVirtualPotScripted : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main.online = true;
        MakeCalibration();
        // Every frame is taken, whatever it is, and the slots never fill.
        library.free = INT_MAX;
        library.refuseBadFrames = false;
        comms = std::make_unique<TCommsForm>(nullptr, qyr::model::CurrentCalibration(), &main,
                                             library.Link());
        // The panels get a host but no data server, so the only live values they see are those a
        // test posts.
        form = std::make_unique<TVirtualPotForm>(qyr::model::CurrentCalibration(),
                                                 LinkContext{.host = &main}, nullptr);
        // Three parameters give two panels, because Rpm trims nothing. Panel 0 is therefore the
        // fuel trim, parameter 1, and panel 1 the ignition trim.
        ASSERT_EQ(form->Count(), 2);
        panel = form->Panel(0);
        // Gives the trim a known start. The steps expected in the tests below count from this 100.
        PostLiveValue(*panel, 100);
        ASSERT_EQ(panel->Edit->text().toStdString(), "100");
    }
    void TearDown() override
    {
        // Both windows were built on the current calibration, so they go before it is released.
        form.reset();
        comms.reset();
        qyr::model::ReleaseCurrentCalibration();
    }

    // The host and the library are declared ahead of the windows that point at them, so they are
    // destroyed after them even if set-up stops early.
    FakeMainWindow main;
    ScriptedLibrary library;
    std::unique_ptr<TCommsForm> comms;
    std::unique_ptr<TVirtualPotForm> form;
    // Owned by the form. A test that replaces the form has to fetch this pointer again.
    TVirtualPot* panel = nullptr;
    qyr::os::MessageRecorder boxes;
};

// Runs the panels against the simulated ECU over a real port path, with the status window making
// the connection. Set-up has to put the settings, the simulator and the port name in place before
// that window is made, since it connects from them.
class TVirtualPotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Names the same file that is filled just below, so the settings are kept in the test's
        // own folder.
        registryEnv =
            std::make_unique<ScopedEnv>("QYR_REGISTRY", (folder.path / "registry.db").string());
        qyr::os::Registry registry((folder.path / "registry.db").string());
        registry.WriteValue(kConnectKey, "Port", RegistryValue::Text("COM1"));
        registry.WriteValue(kConnectKey, "Baud", RegistryValue::Integer(38400));
        main.online = true;
        MakeCalibration();
        sim.SetPacing(true);
        ASSERT_TRUE(sim.Start()) << sim.Error();
        fs::create_directories(folder.path / "ports");
        // The simulator's port path is linked under the name COM1, the port written to the
        // registry above. The simulator has to be running first to have a path to link.
        fs::create_symlink(sim.PortPath(), folder.path / "ports" / "COM1");
        portsEnv = std::make_unique<ScopedEnv>("QYR_PORTS", (folder.path / "ports").string());
        status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main);
        // The status window owns the link window, so this pointer is good only until status is
        // reset.
        comms = status->LinkWindow();
        ASSERT_NE(comms, nullptr);
        // Connecting needs messages to be handled, hence the drain. The requests it caused are
        // then dropped, so a test's log starts with its own traffic.
        ASSERT_TRUE(DrainUntil([&] { return status->Online(); }));
        sim.Ecu().ClearRequests();
    }
    void TearDown() override
    {
        status.reset();
        qyr::model::ReleaseCurrentCalibration();
    }

    // Declared first and so destroyed last: the registry file and the port link inside it must
    // outlast the status window.
    TestFolder folder{"qyr-virtualpot"};
    // What a panel reads the simulator through.
    LinkContext Live() { return {.host = &main, .server = &server}; }

    FakeMainWindow main;
    DataServer server{&main, {}};
    qyr::ecusim::EcuSimRunner sim;
    std::unique_ptr<ScopedEnv> registryEnv;
    std::unique_ptr<ScopedEnv> portsEnv;
    std::unique_ptr<TStatusWnd> status;
    TCommsForm* comms = nullptr;
    qyr::os::MessageRecorder boxes;
};

} // namespace

TEST(VirtualPot, StepsAndEntryCharactersFollowTheRules)
{
    // The modes run from fast up to fast down, so the sign flips between 1 and 2 and the outer two
    // are the steps of ten.
    EXPECT_EQ((std::vector<int>{StepOfMode(0), StepOfMode(1), StepOfMode(2), StepOfMode(3)}),
              (std::vector<int>{10, 1, -1, -10}));
    // The typing flag decides what a sign key means: with typed text in the entry it edits the
    // sign, otherwise it steps the trim. A comma is let in here, and is refused with its own
    // message when the entry is committed. The letter E is dropped, so no exponent can be typed.
    const struct
    {
        char c;
        bool typing;
        EntryChar action;
    } cases[] = {
        {'p', false, EntryChar::Program},   {'P', true, EntryChar::Program},
        {'x', false, EntryChar::Drop},      {'E', true, EntryChar::Drop},
        {'7', false, EntryChar::Type},      {'.', false, EntryChar::Type},
        {'+', true, EntryChar::RemoveSign}, {'=', false, EntryChar::StepUp},
        {'-', true, EntryChar::AddSign},    {'-', false, EntryChar::StepDown},
        {',', false, EntryChar::Insert},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyEntryChar(c.c, c.typing), c.action) << c.c << " " << c.typing;
    // Setting a sign twice changes nothing, so "-5" does not become "--5". An empty entry takes a
    // lone "-", which lets the sign be typed ahead of the digits.
    const struct
    {
        const char* text;
        bool negative;
        const char* result;
    } signs[] = {
        {"5", true, "-5"}, {"-5", true, "-5"}, {"-5", false, "5"},
        {"5", false, "5"}, {"", true, "-"},    {"", false, ""},
    };
    for (const auto& s : signs)
        EXPECT_EQ(EntryWithSign(s.text, s.negative), s.result) << s.text;
}

TEST(TVirtualPotForm, ElevenTrimmingParametersGiveTenPanelsSideBySide)
{
    using namespace qyr::model;
    CreateCurrentDefinition();
    Ini<Stdcom>* d = CurrentIni();
    d->SetParamCount(12);
    // Of twelve parameters only index 3 trims nothing, which leaves eleven for at most ten panels.
    // The panels take 0 to 2 and then 4 to 10, and parameter 11 is left without one.
    for (int i = 0; i < 12; ++i)
        d->SetParam(i, Parameter("P" + std::to_string(i), 0x100 + i, i == 3 ? 0 : 1));
    FakeMainWindow main; // offline
    {
        TVirtualPotForm form(qyr::model::CurrentCalibration(), {.host = &main}, nullptr);
        EXPECT_EQ(VirtualPotForm(), &form);
        ASSERT_EQ(form.Count(), 10);
        EXPECT_EQ(form.Parameters()[2], 2);
        EXPECT_EQ(form.Parameters()[3], 4) << "a parameter that trims nothing has no panel";
        EXPECT_EQ(form.Parameters()[9], 10);
        // The panels are 73 wide and stand 78 apart with a margin of 5: the last starts at 5 + 9 *
        // 78 = 707, and 707 + 73 + 5 gives the width 785. The height is 5 + 233 + 5 = 243.
        EXPECT_EQ(form.size(), QSize(785, 243));
        EXPECT_EQ(form.Panel(9)->geometry(), QRect(707, 5, 73, 233));
        EXPECT_EQ(form.Panel(0)->Label->text().toStdString(), "P0");
        EXPECT_FALSE(form.Panel(0)->Subscribed()) << "offline nothing is read";
        form.show();
        EXPECT_EQ(form.windowTitle().toStdString(), "Trim Control");
        EXPECT_TRUE(form.grab().save(QDir::current().filePath("TVirtualPotForm.png")));
        // Closing must give up the panels and the global form pointer by itself, since the form
        // object lives on until the end of this block.
        form.close();
        EXPECT_EQ(VirtualPotForm(), nullptr);
        EXPECT_EQ(form.Count(), 0);
    }
    d->SetParamCount(1);
    d->SetParam(0, Parameter("Rpm", 0x100, 0));
    TVirtualPotForm empty(qyr::model::CurrentCalibration(), {.host = &main}, nullptr);
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.size(), QSize(427, 443)) << "no panels: the design size";
    ReleaseCurrentCalibration();
}

// While the link has lost its ECU the entry does not show the trim read last as the ECU's: it is
// blank and says OFF LINE, and a value on its way is not shown; the next value after the ECU
// answers again is.
TEST_F(TVirtualPotScripted, WhileTheEcuIsLostTheEntrySaysOffLine)
{
    qyr::model::SetLiveLinkLost(true);
    EXPECT_EQ(panel->Edit->text().toStdString(), "");
    EXPECT_EQ(panel->Edit->placeholderText().toStdString(), "OFF LINE");
    // This value differs from the one posted after the link is back, so the last check can tell a
    // withheld value from the new one.
    PostLiveValue(*panel, 101);
    EXPECT_EQ(panel->Edit->text().toStdString(), "");
    // The lost state is set for the whole program and not on the panel, so it has to be cleared
    // again before the test ends.
    qyr::model::SetLiveLinkLost(false);
    EXPECT_EQ(panel->Edit->placeholderText().toStdString(), "");
    PostLiveValue(*panel, 102);
    EXPECT_EQ(panel->Edit->text().toStdString(), "102");
}

TEST_F(TVirtualPotScripted, OfflineNothingIsSent)
{
    main.online = false;
    // Each way of changing the trim is tried in turn: a button, a tick, a direct step, PROGRAM,
    // the keys and a committed number. Any one that skipped the online check would leave a frame
    // in library.taken.
    panel->FastIncMouseDown();
    EXPECT_FALSE(panel->Stepping());
    EXPECT_FALSE(panel->Timer->isActive());
    panel->TimerTimer();
    panel->Step(+1);
    panel->ProgramClick();
    QTest::keyClicks(panel->Edit, "p+-");
    panel->Edit->setText("7");
    QTest::keyClick(panel->Edit, Qt::Key_Return);
    EXPECT_TRUE(library.taken.empty());
    EXPECT_EQ(panel->TrimRaw(), 100);

    main.online = true;
    // A button press sends its first step at once, without a tick. The 99 also shows that the
    // refused attempts left the trim at 100.
    panel->SlowDecMouseDown();
    EXPECT_EQ(library.Values(), std::vector<int>{99});
}

TEST_F(TVirtualPotScripted, CtrlDownInTheEntryStepsTenDownAfterOneTick)
{
    // Unlike a button, a key only starts the timer, so a quick tap sends nothing.
    QTest::keyPress(panel->Edit, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_TRUE(panel->Stepping());
    EXPECT_EQ(panel->StepMode(), 3);
    EXPECT_TRUE(panel->Timer->isActive());
    EXPECT_EQ(panel->Timer->interval(), 250);
    EXPECT_TRUE(library.taken.empty()) << "the first step comes with the first tick";
    panel->Timer->stop(); // the test is the clock
    panel->TimerTimer();
    panel->TimerTimer();
    // The second step counts from the first, 100 to 90 to 80, though the library has confirmed
    // neither.
    EXPECT_EQ(library.Values(), (std::vector<int>{90, 80}));
    QTest::keyRelease(panel->Edit, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_FALSE(panel->Stepping());
    EXPECT_FALSE(panel->Timer->isActive());

    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int mode;
    } keys[] = {
        {Qt::Key_Up, Qt::NoModifier, 1},
        {Qt::Key_Up, Qt::ControlModifier, 0},
        {Qt::Key_Down, Qt::NoModifier, 2},
    };
    // Every key is released before a tick can come, so only the chosen mode is checked and the two
    // frames from above remain the only ones.
    for (const auto& k : keys) {
        QTest::keyPress(panel->Edit, k.key, k.modifiers);
        EXPECT_EQ(panel->StepMode(), k.mode);
        QTest::keyRelease(panel->Edit, k.key, k.modifiers);
    }
    EXPECT_EQ(library.taken.size(), 2u) << "a press and release within a tick steps nothing";
}

TEST_F(TVirtualPotScripted, TypedTextStaysAndTheSignKeysEditIt)
{
    panel->Edit->clear();
    QTest::keyClicks(panel->Edit, "5");
    EXPECT_TRUE(panel->Typing());
    PostLiveValue(*panel, 42);
    EXPECT_EQ(panel->Edit->text().toStdString(), "5") << "a live value leaves typed text alone";
    QTest::keyClicks(panel->Edit, "-");
    EXPECT_EQ(panel->Edit->text().toStdString(), "-5");
    QTest::keyClicks(panel->Edit, "-");
    EXPECT_EQ(panel->Edit->text().toStdString(), "-5");
    QTest::keyClicks(panel->Edit, "+");
    EXPECT_EQ(panel->Edit->text().toStdString(), "5");
    // The x is dropped, and the = must not step while text is being typed, so the 5 stays and
    // nothing is sent.
    QTest::keyClicks(panel->Edit, "x=");
    EXPECT_EQ(panel->Edit->text().toStdString(), "5");
    EXPECT_TRUE(library.taken.empty());

    QTest::keyClick(panel->Edit, Qt::Key_Return);
    EXPECT_FALSE(panel->Typing());
    // Return makes the typed number the trim at once, without waiting for the ECU, and the sign
    // keys below step on from it.
    EXPECT_EQ(panel->TrimRaw(), 5);
    // Not typing, "+" and "-" step by one.
    QTest::keyClicks(panel->Edit, "+");
    QTest::keyClicks(panel->Edit, "-");
    QTest::keyClicks(panel->Edit, "-");
    // The 5 comes from Return and 6, 5, 4 from the three sign keys. The trim is now 4 with four
    // frames sent, which is what the refusals below must leave unchanged.
    EXPECT_EQ(library.Values(), (std::vector<int>{5, 6, 5, 4}));

    // Text that holds no number sends nothing and shows the trim again; neither does a number
    // the trim cannot be as typed (the digits around a comma, a fraction of a whole-number
    // trim, a value beyond it), and a box says why.
    const struct
    {
        const char* typed;
        const char* why;
    } refused[] = {
        {"abc", "Invalid value"},
        {"1,5", "A comma is not a decimal point here"},
        {"4.5", "Fuel trim takes whole numbers: 4.5 cannot be written"},
        {"99999", "99999 is out of range"},
    };
    for (const auto& c : refused) {
        // Cleared for each case, so the one box counted below belongs to this text.
        boxes.Clear();
        panel->Edit->setText(c.typed);
        QTest::keyClick(panel->Edit, Qt::Key_Return);
        EXPECT_EQ(library.taken.size(), 4u) << c.typed;
        EXPECT_EQ(panel->Edit->text().toStdString(), "4") << c.typed;
        ASSERT_EQ(boxes.Texts().size(), 1u) << c.typed;
        // Only the start of the message is compared; rfind with position 0 matches nowhere else.
        EXPECT_EQ(boxes.Texts()[0].rfind(c.why, 0), 0u) << boxes.Texts()[0];
    }
}

TEST_F(TVirtualPotScripted, AStepIsShownOnlyOnceTheEcuHasIt)
{
    // The press sends 101 and the single tick 102, both before anything is confirmed.
    panel->SlowIncMouseDown();
    panel->Timer->stop();
    panel->TimerTimer();
    panel->SlowIncMouseUp();
    EXPECT_EQ(library.Values(), (std::vector<int>{101, 102}));
    EXPECT_EQ(panel->Edit->text().toStdString(), "100") << "nothing confirmed yet";
    // Confirms 101 while 102 is still out. Showing 101 now would make the entry lag behind the
    // steps already sent.
    library.Done(*comms);
    EXPECT_EQ(panel->Edit->text().toStdString(), "100") << "a later step is still on its way";
    library.Done(*comms);
    EXPECT_EQ(panel->Edit->text().toStdString(), "102");
    EXPECT_EQ(form->Panel(1)->Edit->text().toStdString(), "") << "the other panel's parameter";

    // Live values show again once the step is released.
    PostLiveValue(*panel, 102);
    EXPECT_EQ(panel->TrimRaw(), 102);
}

TEST_F(TVirtualPotScripted, PKeyProgramsAndClearsTheTrim)
{
    QTest::keyClicks(panel->Edit, "p");
    ASSERT_EQ(library.taken.size(), 1u);
    // Nothing answers the poll in this fixture, so the sequence stops at its first frame and stays
    // busy.
    EXPECT_EQ(library.taken[0].address, kPctl) << "the programming poll";
    EXPECT_TRUE(comms->ProgramBusy());
    // The entry is cleared at once, ahead of any answer. The text is a fixed 0.00, while live
    // values of this trim show without decimals, as the 100 in set-up does.
    EXPECT_EQ(panel->Edit->text().toStdString(), "0.00");
    EXPECT_EQ(panel->TrimRaw(), 0);
}

TEST_F(TVirtualPotTest, HoldingFastUpSendsAtOnceThenEveryTickUpToTheLimit)
{
    // Close enough to the top of a byte for the second step of ten to pass it: the press sends
    // 250, the first tick is held to 255 instead of 260, and the next tick sends 255 again.
    sim.Ecu().Poke(kFuel, 240);
    TVirtualPotForm form(qyr::model::CurrentCalibration(), Live(), nullptr);
    TVirtualPot* panel = form.Panel(0);
    ASSERT_TRUE(panel->Subscribed());
    // Steps count from the trim last read, so the panel must have the 240 before the button is
    // pressed.
    ASSERT_TRUE(DrainUntil([&] { return panel->Edit->text() == "240"; }));

    panel->FastIncMouseDown();
    EXPECT_TRUE(panel->Timer->isActive());
    EXPECT_EQ(panel->Timer->interval(), 250);
    panel->Timer->stop(); // the test is the clock
    panel->TimerTimer();
    panel->TimerTimer();
    panel->FastIncMouseUp();
    EXPECT_EQ(panel->Edit->text().toStdString(), "240") << "shown when the ECU has it";
    ASSERT_TRUE(DrainUntil([&] { return comms->OutstandingCommands() == 0; }));
    EXPECT_EQ(WritesTo(sim.Ecu().Requests(), kFuel), (std::vector<int>{250, 255, 255}));
    EXPECT_EQ(sim.Ecu().Peek(kFuel), 255);
    EXPECT_EQ(panel->Edit->text().toStdString(), "255");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TVirtualPotTest, ProgramRunsTheSiteSequenceWithCode64)
{
    sim.Ecu().SetProgramControl(kPctl, kPack, 0, 1);
    TVirtualPotForm form(qyr::model::CurrentCalibration(), Live(), nullptr);
    form.Panel(1)->Program->click();
    EXPECT_TRUE(comms->ProgramBusy());
    ASSERT_TRUE(DrainUntil([&] { return !comms->ProgramBusy(); }));
    // Only writes are counted, so polls of the control address do not matter. The code has to go
    // out exactly once.
    EXPECT_EQ(WritesTo(sim.Ecu().Requests(), kPctl), std::vector<int>{64});
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TVirtualPotTest, APanelReadsItsParameterUntilItCloses)
{
    // Held by pointer so that the form can be destroyed in mid-test while the link keeps running.
    auto form =
        std::make_unique<TVirtualPotForm>(qyr::model::CurrentCalibration(), Live(), nullptr);
    sim.Ecu().Poke(kIgn, 17);
    ASSERT_TRUE(DrainUntil([&] { return form->Panel(1)->Edit->text() == "17"; }));
    EXPECT_EQ(form->Panel(1)->TrimRaw(), 17);
    form->close();
    form.reset();
    // Reads handed to the link before the close (its table holds 20) still go out; after
    // them, nothing reads the parameter.
    sim.Ecu().ClearRequests();
    // Forty requests are twice what the link's table holds, so reads queued before the close are
    // out by then. The log is cleared and a second forty are the ones examined. Both waits rely on
    // the link still polling with no panel open.
    ASSERT_TRUE(sim.Ecu().WaitFor([](const auto& log) { return log.size() >= 40; },
                                  std::chrono::seconds(30)));
    sim.Ecu().ClearRequests();
    ASSERT_TRUE(sim.Ecu().WaitFor([](const auto& log) { return log.size() >= 40; },
                                  std::chrono::seconds(30)));
    for (const auto& r : sim.Ecu().Requests())
        EXPECT_FALSE(r.kind == SimRequest::Read && Addressed(r) == kIgn) << "still read";
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TVirtualPotScripted, ALiveValueLeavesTheFocusedEntryAloneAndActivationFocusesThePanel)
{
    struct Shortcuts : FakeMainWindow
    {
        void ShowShortcuts(int kind) override { kinds.push_back(kind); }
        std::vector<int> kinds;
    } shortcuts;
    shortcuts.online = true;
    form = std::make_unique<TVirtualPotForm>(qyr::model::CurrentCalibration(),
                                             LinkContext{.host = &shortcuts}, nullptr);
    // The assignment above destroyed the fixture's form and its panels, so the pointer is taken
    // from the new one.
    panel = form->Panel(0);
    form->show();
    QApplication::setActiveWindow(form.get());
    // A window becomes active only after events are handled, and the focus and the shortcuts call
    // both follow from that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_TRUE(panel->hasFocus()) << "activation focuses the first panel, not its entry";
    EXPECT_EQ(shortcuts.kinds, std::vector<int>{7});

    PostLiveValue(*panel, 7);
    EXPECT_EQ(panel->Edit->text().toStdString(), "7") << "the panel's focus is no bar";
    panel->Edit->setFocus();
    ASSERT_TRUE(panel->Edit->hasFocus());
    PostLiveValue(*panel, 8);
    EXPECT_EQ(panel->Edit->text().toStdString(), "7");
    // The withheld 8 is not kept behind the display either, so a step from here would start at the
    // 7 the user sees.
    EXPECT_EQ(panel->TrimRaw(), 7);
}
