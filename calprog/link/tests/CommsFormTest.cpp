// The online link window: frames and their order, the image written only on confirmation,
// the pending queue, resends, the watchdog, programming and the close. Against the simulated
// ECU through the status window, and against a scripted library slot count where exact
// refusals matter.

#include "calprog/link/tests/ConnectionTestSupport.h"

#include "calprog/link/CommsForm.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/LiveValues.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"
#include "tools/ecusim/EcuSimRunner.h"

#include "calprog/model/tests/IniFixture.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <deque>
#include <memory>
#include <thread>

using namespace qyr::link;
using namespace qyr::link::testing;
using fixture::Byte;
using fixture::Word;
using qyr::ecusim::LoggedRequest;
using qyr::ecusim::SimRequest;
using qyr::model::CurrentIni;
using qyr::model::CurrentIniMap;
using qyr::model::Stdcom;
using qyr::os::RegistryValue;

namespace {

// Item addresses of the fixture definition (page 1).
constexpr int kWordOption = 0x110; // option 0, word
constexpr int kByteOption = 0x112; // option 1, byte
constexpr int kTable = 0x120;      // table 0, 3 byte cells
// A step of the second index moves 2 bytes and a step of the first moves 4: cell (0, 1) is at
// 0x142, cell (1, 0) at 0x144, and the last one ends at 0x147.
constexpr int kMap = 0x140;        // map 0, 2 x 2 word cells
constexpr int kCalName = 0x160;    // 8 characters
// Takes 0x180 to 0x1A7, clear of the items at 0x1E0 and above. Its 40 cells are more than the
// library holds at once, which the tests of the pending queue need.
constexpr int kBigTable = 0x180;   // table 1, 40 byte cells
constexpr int kPctl = 0x1F0;
constexpr int kPack = 0x1F1;
constexpr int kNoBit7 = 0x1E0; // option 2, table 2, map 1 and parameter 1: word, no bit 7

Stdcom NoBit7Word(int address)
{
    // The first byte is the bare page, 0x1E0 >> 8 = 0x01, with bit 7 left clear. The link window
    // refuses to send a frame that starts like that.
    return Stdcom(uint8_t(address >> 8), uint8_t(address & 0xFF), 1, 0, 0, 1);
}

// The current definition and an image of page 1.
void MakeCalibration()
{
    using namespace qyr::model;
    CreateCurrentDefinition();
    Ini<Stdcom>* d = CurrentIni();
    d->SetEcuType("ECU TEST");
    d->SetRegionCount(1);
    // Region 0 is the 256 bytes of page 1. ImageByte and ImageState depend on this start and
    // length.
    d->SetRegion(0, fixture::MakeRegion(1, 0, 256));
    d->SetOptionCount(3);
    d->SetOption(0, fixture::MakeOption("Word", Word(1, kWordOption & 0xFF)));
    d->SetOption(1, fixture::MakeOption("Byte", Byte(1, kByteOption & 0xFF)));
    d->SetOption(2, fixture::MakeOption("NoBit7", NoBit7Word(kNoBit7)));
    d->SetTableCount(3);
    d->SetTable(0, fixture::MakeTable("Table", Byte(1, kTable & 0xFF), 3));
    d->SetTable(1, fixture::MakeTable("Big", Byte(1, kBigTable & 0xFF), 40));
    d->SetTable(2, fixture::MakeTable("NoBit7", NoBit7Word(kNoBit7), 2));
    d->SetMapCount(2);
    d->SetMap(0, fixture::MakeMap("Map", Word(1, kMap & 0xFF), 2, 2));
    d->SetMap(1, fixture::MakeMap("NoBit7", NoBit7Word(kNoBit7), 2, 2));
    d->SetParamCount(2);
    auto param = fixture::MakeParam("Trim");
    d->SetParam(0, std::move(param));
    // Built by hand because parameter 1 needs the address without bit 7, where parameter 0 keeps
    // the one the fixture gives it.
    ParamConst<Stdcom> p;
    p.Com = fixture::Item("NoBit7", NoBit7Word(kNoBit7));
    d->SetParam(1, std::make_unique<Param<Stdcom>>(p));
    d->SetCalNameAddress(Byte(1, kCalName & 0xFF));
    d->SetCalNameLength(8);
    d->SetPctlAddress(Byte(1, kPctl & 0xFF));
    d->SetPackAddress(Byte(1, kPack & 0xFF));
    CreateCurrentImage();
}

uint8_t ImageByte(int address)
{
    // Region 0 starts at 0x100, so 0x142 is index 0x42. The address has to lie in 0x100 to 0x1FF;
    // nothing here checks it.
    return CurrentIniMap()->RegionData(0)[std::size_t(address - 0x100)];
}

uint8_t ImageState(int address)
{
    return CurrentIniMap()->RegionStates(0)[std::size_t(address - 0x100)];
}

int Addressed(const LoggedRequest& r)
{
    // The low five bits of the first byte are the page and the upper three are flags. First bytes
    // of 0x81 and 0xA1 both mean page 1, so byte and word frames compare by plain address.
    return (r.bytes[0] & 0x1F) * 256 + r.bytes[1];
}

// The writes the ECU took, as address and value byte.
std::vector<std::pair<int, int>> Writes(const std::vector<LoggedRequest>& log)
{
    // Keeps the order of the log and its repeats, so a comparison with the result checks the order
    // of the writes and also that none went out twice.
    std::vector<std::pair<int, int>> writes;
    for (const auto& r : log)
        if (r.kind == SimRequest::Write)
            writes.emplace_back(Addressed(r), r.bytes[3]);
    return writes;
}

// A table view that counts its repaints.
struct CountingTableView : qyr::model::TableView
{
    // All three calls count as a repaint, so a test does not depend on which of them the link
    // window picks.
    explicit CountingTableView(int index) : entry(qyr::model::TableForm(), index, this) {}
    void InvalidateTableGrid() override { ++repaints; }
    void Refresh() override { ++repaints; }
    void Rebuild() override { ++repaints; }
    int repaints = 0;
    // Declared after the counter, so the view is registered once the counter exists and its
    // registration is dropped before the counter goes.
    qyr::model::ViewRegistration<qyr::model::TableView> entry;
};

// The main window with a handle that records what is posted to it.
class MainWithHandle : public FakeMainWindow
{
public:
    MainWithHandle()
        : owner([this](const qyr::os::WindowMessage& m) { posted.push_back(m.message); })
    {}
    qyr::os::WindowHandle MainWindowHandle() const override { return owner.Handle(); }
    // Declared before owner, whose callback appends to it: members are destroyed in reverse order,
    // so the list outlives the handle.
    std::vector<uint32_t> posted;
    qyr::ui::WindowOwner owner;
};

// Runs the link window as the status window creates it, with the simulator behind a port name.
// Connect has to come first in a test, as comms is null until then. Messages are handled on the
// test's own thread and only when it drains them or passes them to Handle, so a test can look at
// the image between the ECU's answer and its handling.
class TCommsFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before anything of the link is created, so that it reads its settings from the
        // test's folder and not from the user's registry.
        registryEnv =
            std::make_unique<ScopedEnv>("QYR_REGISTRY", (folder.path / "registry.db").string());
        qyr::os::Registry registry((folder.path / "registry.db").string());
        // The port name must match the link that Connect places in the ports folder.
        registry.WriteValue(kConnectKey, "Port", RegistryValue::Text("COM1"));
        registry.WriteValue(kConnectKey, "Baud", RegistryValue::Integer(38400));
        main.online = true;
        MakeCalibration();
    }
    void TearDown() override
    {
        // The status window was built on the current calibration and brings the link window with
        // it, so it has to go before the calibration is released.
        status.reset();
        qyr::model::ReleaseCurrentCalibration();
    }

    // Connects to the simulator paced as a real line; the link window comes with it.
    void Connect()
    {
        sim.SetPacing(true);
        ASSERT_TRUE(sim.Start()) << sim.Error();
        fs::create_directories(folder.path / "ports");
        fs::create_symlink(sim.PortPath(), folder.path / "ports" / "COM1");
        // The folder, the link in it and this variable must be in place before the status window
        // is created on the next line, since that opens the port.
        portsEnv = std::make_unique<ScopedEnv>("QYR_PORTS", (folder.path / "ports").string());
        status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main);
        comms = status->LinkWindow();
        ASSERT_NE(comms, nullptr);
        ASSERT_TRUE(DrainUntil([&] { return status->Online(); }));
        // Drops the requests made while connecting, so the log a test reads starts with its own
        // commands.
        sim.Ecu().ClearRequests();
    }

    // A reply time-out no answer of the simulator outlasts, however loaded the machine: a late
    // answer would otherwise fail its write, and the window would send it again.
    void PatientLink()
    {
        // Loading a library that is already in the process gives the same instance, so the
        // time-out set here also holds for the link window's use of it. The member keeps the
        // library loaded for the rest of the test.
        linkLibrary = std::make_unique<qyr::os::DynamicLibrary>(kSerialLinkLibrary);
        ASSERT_TRUE(linkLibrary->IsLoaded()) << linkLibrary->Error();
        linkLibrary->Function<int32_t (*)(int32_t)>("SetTimeOut")(10000);
    }

    bool DrainUntilIdle()
    {
        // Outstanding means sent and pending commands together. Waiting for the pending queue
        // alone would return while the last answers were still to come.
        return DrainUntil([&] { return comms->OutstandingCommands() == 0; });
    }

    // Waits until count answers for the link window are queued and takes them, oldest first,
    // without handling them.
    std::vector<qyr::os::WindowMessage> TakeAnswers(size_t count)
    {
        std::vector<qyr::os::WindowMessage> answers;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (answers.size() < count && std::chrono::steady_clock::now() < end) {
            qyr::os::WindowMessage m;
            // The range from the first message to the last also takes in WM_LINKSTATUS, which is
            // dropped below. Failures are kept and counted as answers; Handle then rejects them,
            // so a write that failed cannot pass for a confirmed one.
            if (qyr::os::PeekMessage(m, comms->Handle(), WM_COMMANDDONE, WM_COMMANDFAILED)) {
                if (m.message != WM_LINKSTATUS)
                    answers.push_back(m);
            } else
                qyr::os::WaitForMessage(comms->Handle(), std::chrono::milliseconds(20));
        }
        EXPECT_EQ(answers.size(), count);
        return answers;
    }
    void Handle(const qyr::os::WindowMessage& m)
    {
        ASSERT_EQ(m.message, WM_COMMANDDONE);
        // Calls the handler directly, since TakeAnswers has already taken the message out of the
        // queue. The two parameters are the key and the value of the command.
        comms->OnCommandDone(int32_t(m.wParam), int32_t(m.lParam));
    }

    TestFolder folder{"qyr-commsform"};
    MainWithHandle main;
    qyr::ecusim::EcuSimRunner sim;
    std::unique_ptr<ScopedEnv> registryEnv;
    std::unique_ptr<ScopedEnv> portsEnv;
    std::unique_ptr<TStatusWnd> status;
    // Obtained from the status window and good only as long as that lives: a test that resets
    // status must fetch what it needs from here first.
    TCommsForm* comms = nullptr;
    qyr::os::MessageRecorder boxes;
    std::unique_ptr<qyr::os::DynamicLibrary> linkLibrary;
};

// Runs the link window on a scripted library, without an ECU or a port. The test sets how many
// slots are free and gives the answers itself with Done and Failed, in the order the frames were
// taken, so refusals and failures come at exact points.
class TCommsFormScripted : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MakeCalibration();
        form = std::make_unique<TCommsForm>(nullptr, qyr::model::CurrentCalibration(), &main,
                                            library.Link());
    }
    void TearDown() override
    {
        // The form goes first, while the calibration and the scripted library it was given still
        // exist.
        form.reset();
        qyr::model::ReleaseCurrentCalibration();
    }

    FakeMainWindow main;
    ScriptedLibrary library;
    std::unique_ptr<TCommsForm> form;
    qyr::os::MessageRecorder boxes;
};

} // namespace

TEST_F(TCommsFormTest, AWordMapCellReachesTheImageOnlyOnceBothBytesAreConfirmed)
{
    Connect();
    PatientLink();
    ASSERT_TRUE(comms->SendMapCell(0, 0, 1, 0x1234, 2));
    const auto answers = TakeAnswers(2);
    // The byte at address + 1 goes first: cell (0, 1) lies at 0x142.
    EXPECT_EQ(Writes(sim.Ecu().Requests()),
              (std::vector<std::pair<int, int>>{{kMap + 3, 0x34}, {kMap + 2, 0x12}}));
    // The ECU already holds both bytes while neither answer has been handled, so the zeros checked
    // below show that the image follows the handling and not the write.
    EXPECT_EQ(sim.Ecu().Peek(kMap + 2), 0x12);
    EXPECT_EQ(sim.Ecu().Peek(kMap + 3), 0x34);

    Handle(answers[0]);
    EXPECT_EQ(ImageByte(kMap + 2), 0) << "one byte confirmed is not the cell";
    EXPECT_EQ(ImageByte(kMap + 3), 0);
    Handle(answers[1]);
    EXPECT_EQ(ImageByte(kMap + 2), 0x12);
    EXPECT_EQ(ImageByte(kMap + 3), 0x34);
    EXPECT_EQ(ImageState(kMap + 2), 2);
    EXPECT_EQ(comms->OutstandingCommands(), 0);
    // Two frames, but one step: undo takes back the cell, not a byte of it.
    EXPECT_EQ(CurrentIniMap()->GetUndo().StepCount(), 1) << "with its undo record";
}

TEST_F(TCommsFormTest, ATableWithThreeCellsInFlightIsRepaintedOnceAfterTheThird)
{
    Connect();
    PatientLink();
    // Registered for table 0 before the cells are sent, so it would also count a repaint made on
    // sending.
    CountingTableView view(0);
    for (int cell = 0; cell < 3; ++cell)
        ASSERT_TRUE(comms->SendTableCell(0, cell, 10 + cell, 2));
    const auto answers = TakeAnswers(3);
    std::vector<int> repaints;
    for (const auto& answer : answers) {
        Handle(answer);
        repaints.push_back(view.repaints);
    }
    // While other cells of the table are in flight, an answer changes the image but leaves the
    // grid alone. The third answer leaves none and brings the single repaint.
    EXPECT_EQ(repaints, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ((std::vector<int>{ImageByte(kTable), ImageByte(kTable + 1), ImageByte(kTable + 2)}),
              (std::vector<int>{10, 11, 12}));
}

TEST_F(TCommsFormTest, ANameCharacterAndARawByteReachTheImageOnlyWhenConfirmed)
{
    Connect();
    PatientLink();
    ASSERT_TRUE(comms->SendCalNameChar(3, 'Q'));
    ASSERT_TRUE(comms->SendRawValue(Byte(1, 0x30), 0x5A, 3));
    // The name has 8 characters, so 7 is the last index. The refused call queues nothing, which is
    // why two answers are awaited and not three.
    EXPECT_FALSE(comms->SendCalNameChar(8, 'X')) << "beyond the name's length";
    const auto answers = TakeAnswers(2);
    EXPECT_EQ(sim.Ecu().Peek(kCalName + 3), 'Q');
    EXPECT_EQ(sim.Ecu().Peek(0x130), 0x5A);
    EXPECT_EQ(ImageByte(kCalName + 3), 0);
    EXPECT_EQ(ImageByte(0x130), 0);

    Handle(answers[0]);
    EXPECT_EQ(ImageByte(kCalName + 3), 'Q');
    EXPECT_EQ(ImageByte(0x130), 0);
    Handle(answers[1]);
    EXPECT_EQ(ImageByte(0x130), 0x5A);
    EXPECT_EQ(ImageState(0x130), 3);
    EXPECT_EQ(CurrentIniMap()->GetUndo().StepCount(), 0) << "neither records undo";
}

TEST_F(TCommsFormTest, AFullCommandTableShowsItsProgressAndEverythingGoesInOrder)
{
    Connect();
    PatientLink();
    for (int cell = 0; cell < 40; ++cell)
        ASSERT_TRUE(comms->SendTableCell(1, cell, cell + 1, 2));
    // The loop above handled no messages, so nothing has been confirmed yet. What the library
    // refused waits in the pending queue, and that brings up the window.
    EXPECT_GT(comms->PendingCount(), 0);
    EXPECT_TRUE(comms->isVisible());
    EXPECT_EQ(comms->Label->text(), "Processing ECU commands...");
    EXPECT_TRUE(comms->ProgressBar->isVisible());
    EXPECT_EQ(comms->ProgressLabel->text(), "0 of 40 changes sent");
    // Table 1 has byte cells, so each change is one frame and the bar runs to 40. For word items
    // it counts changes, not frames.
    EXPECT_EQ(comms->ProgressBar->maximum(), 40);
    EXPECT_TRUE(comms->grab().save(QDir::current().filePath("CommsForm.png")));

    ASSERT_TRUE(DrainUntilIdle());
    EXPECT_FALSE(comms->isVisible()) << "hidden once the sent queue empties";
    std::vector<std::pair<int, int>> expected;
    // Cell 0 is 1 at 0x180 and cell 39 is 40 at 0x1A7. All values differ from 0, which the image
    // holds before a confirmation.
    for (int cell = 0; cell < 40; ++cell)
        expected.emplace_back(kBigTable + cell, cell + 1);
    EXPECT_EQ(Writes(sim.Ecu().Requests()), expected);
    for (int cell = 0; cell < 40; ++cell)
        EXPECT_EQ(ImageByte(kBigTable + cell), cell + 1) << cell;
}

TEST_F(TCommsFormTest, TheTableRefillsWhileTheWindowsThreadIsBusyAndTheImageWaitsForIt)
{
    Connect();
    PatientLink();
    for (int cell = 0; cell < 40; ++cell)
        ASSERT_TRUE(comms->SendTableCell(1, cell, cell + 1, 2));
    ASSERT_GT(comms->PendingCount(), 0) << "more than the library's table holds";

    // This thread handles nothing now: the answers queue up, and each frees a slot that the
    // worker fills itself from the queue's head.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Watches the simulator's log and does not drain messages. Handling a single answer here would
    // let the window refill the table and hide whether the worker does it.
    while (Writes(sim.Ecu().Requests()).size() < 40 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::pair<int, int>> expected;
    for (int cell = 0; cell < 40; ++cell)
        expected.emplace_back(kBigTable + cell, cell + 1);
    EXPECT_EQ(Writes(sim.Ecu().Requests()), expected) << "every write, in order";
    for (int cell = 0; cell < 40; ++cell)
        EXPECT_EQ(ImageByte(kBigTable + cell), 0) << "not in the image before its answer";
    EXPECT_EQ(comms->PendingCount(), 0);
    // The refill moves entries from the pending to the sent queue. They leave the sent queue only
    // when their answer is handled, so all 40 are still outstanding although the ECU has every
    // one.
    EXPECT_EQ(comms->SentCount(), 40);
    EXPECT_EQ(comms->OutstandingCommands(), 40);

    ASSERT_TRUE(DrainUntilIdle());
    for (int cell = 0; cell < 40; ++cell)
        EXPECT_EQ(ImageByte(kBigTable + cell), cell + 1) << cell;
    // An entry handed over by the worker must not go out again when the window handles the answers
    // and looks for more to send.
    EXPECT_EQ(Writes(sim.Ecu().Requests()).size(), 40u) << "nothing sent twice";
    EXPECT_FALSE(comms->isVisible());
}

TEST_F(TCommsFormScripted, AnAnswerRefillsTheTableAtItsPostButAFailureWaitsForTheWindow)
{
    // Two slots for six cells: cells 0 and 1 are handed over and cells 2 to 5 wait in the pending
    // queue.
    library.free = 2;
    for (int cell = 0; cell < 6; ++cell)
        ASSERT_TRUE(form->SendTableCell(1, cell, cell + 1, 2));
    ASSERT_EQ(library.taken.size(), 2u);
    const auto post = [&](uint32_t message, size_t taken) {
        ++library.free; // the library's slot frees before it posts
        const auto& t = library.taken[taken];
        // The arguments are read from t before PostMessage runs. The refill during the call adds
        // to library.taken and may move its elements, so t is not to be used after it.
        qyr::os::PostMessage(form->Handle(), message, qyr::os::WParam(uint32_t(t.key)), t.value);
    };
    post(WM_COMMANDDONE, 0);
    EXPECT_EQ(library.taken.size(), 3u) << "the next one handed over as the answer is posted";
    post(WM_COMMANDFAILED, 1);
    // Frees a slot as well, but the failure posted before it is still unhandled. Filling the slot
    // now would let a later cell pass the resend, so the count stays at 3.
    post(WM_COMMANDDONE, 2);
    EXPECT_EQ(library.taken.size(), 3u) << "where a resend goes is the window's to decide";
    EXPECT_EQ(ImageByte(kBigTable), 0) << "nothing in the image before the window handles it";

    qyr::ui::DrainPostedMessages();
    // Three answers were posted by hand, so Done has to go on with the fourth frame.
    library.answered = 3;
    while (library.answered < library.taken.size())
        library.Done(*form);
    // Handling the first answer fills the two free slots with cells 3 and 4. Only then is the
    // failure handled, which puts cell 1 at the head of the pending queue, in front of cell 5. The
    // next slot therefore goes to cell 1 and the last to cell 5.
    EXPECT_EQ(library.Frames(), (std::vector<std::pair<int, int>>{{kBigTable, 1},
                                                                  {kBigTable + 1, 2},
                                                                  {kBigTable + 2, 3},
                                                                  {kBigTable + 3, 4},
                                                                  {kBigTable + 4, 5},
                                                                  {kBigTable + 1, 2},
                                                                  {kBigTable + 5, 6}}))
        << "the resend ahead of every later edit, as without the refill";
    for (int cell = 0; cell < 6; ++cell)
        EXPECT_EQ(ImageByte(kBigTable + cell), cell + 1) << cell;
    EXPECT_EQ(form->OutstandingCommands(), 0);
    // The failure and the resend do not split the step: all six cells are undone together.
    EXPECT_EQ(CurrentIniMap()->GetUndo().StepCount(), 1);
}

TEST_F(TCommsFormScripted, WithOneFreeSlotAWordsBytesAndLaterEditsKeepTheirOrder)
{
    library.free = 1;
    // The batch announces two changes, though they make three frames: two bytes for the word cell
    // and one for the option.
    form->BeginWriteBatch(2);
    ASSERT_TRUE(form->SendMapCell(0, 1, 0, 0xABCD, 2)); // cell (1, 0) at 0x144
    ASSERT_TRUE(form->SendOption(1, 9));
    // The single slot holds the cell's byte at 0x145. Its other byte and the option wait in that
    // order, so the word is completed before the later edit goes out.
    EXPECT_EQ(form->SentCount(), 1);
    EXPECT_EQ(form->PendingCount(), 2);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Label->text(), "Processing ECU commands...");
    EXPECT_EQ(form->ProgressLabel->text(), "0 of 2 changes sent");

    library.Done(*form);
    EXPECT_EQ(ImageByte(kMap + 4), 0) << "the other byte is still parked";
    // One frame of three is done, but no change is complete, so the count does not move until the
    // cell's second byte is confirmed.
    EXPECT_EQ(form->ProgressLabel->text(), "0 of 2 changes sent");
    library.Done(*form);
    EXPECT_EQ(ImageByte(kMap + 4), 0xAB);
    EXPECT_EQ(ImageByte(kMap + 5), 0xCD);
    EXPECT_EQ(form->ProgressLabel->text(), "1 of 2 changes sent");
    library.Done(*form);
    form->EndWriteBatch();
    EXPECT_EQ(ImageByte(kByteOption), 9);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(library.Frames(), (std::vector<std::pair<int, int>>{
                                    {kMap + 5, 0xCD}, {kMap + 4, 0xAB}, {kByteOption, 9}}));
}

TEST_F(TCommsFormScripted, AnEntryRefusedAgainGoesBackToTheHeadOfThePendingQueue)
{
    library.free = 0;
    for (int cell = 0; cell < 3; ++cell)
        ASSERT_TRUE(form->SendTableCell(0, cell, 20 + cell, 2));
    EXPECT_EQ(form->PendingCount(), 3);
    // Called by hand because no answer will come to trigger it. The head is offered, refused and
    // put back in front; at the tail it would end up behind cells 1 and 2.
    form->SendNextPending();
    EXPECT_EQ(form->PendingCount(), 3) << "still full: nothing lost, nothing reordered";
    library.free = 3;
    // One call goes on handing over entries while the library takes them, so all three leave here.
    form->SendNextPending();
    EXPECT_EQ(library.Frames(),
              (std::vector<std::pair<int, int>>{{kTable, 20}, {kTable + 1, 21}, {kTable + 2, 22}}));
}

TEST_F(TCommsFormTest, AnOlderEditNeverAnsweredDoesNotOverwriteTheNewerOne)
{
    Connect();
    // The first write alone gets no answer. PatientLink is left out, since the time-out has to run
    // off for the window to learn of the failure.
    sim.Ecu().InjectFault(qyr::ecusim::Fault::Silence, 1, SimRequest::Write);
    ASSERT_TRUE(comms->SendOption(1, 5));
    ASSERT_TRUE(comms->SendOption(1, 7));
    ASSERT_TRUE(DrainUntilIdle());
    EXPECT_EQ(sim.Ecu().Peek(kByteOption), 7);
    int raw = 0;
    ASSERT_TRUE(CurrentIniMap()->ReadOption(*CurrentIni()->GetOption(1), raw));
    EXPECT_EQ(raw, 7);
    const auto writes = Writes(sim.Ecu().Requests());
    ASSERT_FALSE(writes.empty());
    // The link may repeat the 5 before the 7 goes out, so the number of writes is left open. What
    // counts is that the last write to 0x112 is the 7: a failed entry with a newer one for its
    // address must not follow it.
    EXPECT_EQ(writes.back(), (std::pair<int, int>{kByteOption, 7}));
}

TEST_F(TCommsFormScripted, AFailedCommandIsResentUntilDoneHoweverLongItFails)
{
    ASSERT_TRUE(form->SendOption(0, 0x0102));
    // Confirms 0x02 at 0x111. The byte 0x01 for 0x110 stays outstanding and is the one that fails
    // from here on.
    library.Done(*form); // the byte at address + 1
    // 30 s of failures on the watchdog's clock: each resend fails again.
    for (int tick = 0; tick < 300; ++tick) {
        // The failure makes the window send the byte again at once, so there is an unanswered
        // frame for the next round and exactly one command stays outstanding.
        library.Failed(*form);
        form->TimerTimer();
        ASSERT_EQ(form->OutstandingCommands(), 1) << tick;
    }
    EXPECT_EQ(form->Label->text(), "ECU connection lost...");
    int raw = 0;
    CurrentIniMap()->ReadOption(*CurrentIni()->GetOption(0), raw);
    // The low byte was confirmed long ago, yet the option still reads 0 and not 0x0002: half a
    // word is kept out of the image.
    EXPECT_EQ(raw, 0);
    library.Done(*form);
    CurrentIniMap()->ReadOption(*CurrentIni()->GetOption(0), raw);
    EXPECT_EQ(raw, 0x0102);
    EXPECT_FALSE(form->isVisible());
    const auto frames = library.Frames();
    // Two frames for the word and 300 resends. The first frame is the confirmed byte at 0x111, so
    // the comparison below starts at the second.
    ASSERT_EQ(frames.size(), 302u);
    EXPECT_TRUE(std::all_of(frames.begin() + 1, frames.end(), [](const auto& f) {
        return f == std::pair<int, int>{kWordOption, 0x01};
    })) << "every resend is the same frame";
}

TEST_F(TCommsFormTest, SilenceWithCommandsOutstandingShowsTheLostConnection)
{
    Connect();
    for (int tick = 0; tick < 3; ++tick)
        ASSERT_TRUE(main.Fire(LinkTimerId::CommsWatchdog));
    EXPECT_FALSE(comms->isVisible()) << "nothing outstanding, nothing shown";

    // A count of 0 keeps the fault on until ClearFaults. It is limited to writes, so the link
    // still gets answers to its polls, and those must not hide the unanswered command.
    sim.Ecu().InjectFault(qyr::ecusim::Fault::Silence, 0, SimRequest::Write);
    ASSERT_TRUE(comms->SendOption(1, 3));
    main.Fire(LinkTimerId::CommsWatchdog);
    EXPECT_FALSE(comms->isVisible()) << "one tick is not yet a loss";
    // Lost once the write went unanswered (the link sends it again), though the ECU still
    // answers the link's polls.
    ASSERT_TRUE(DrainUntil([&] { return Writes(sim.Ecu().Requests()).size() >= 2; }));
    main.Fire(LinkTimerId::CommsWatchdog);
    main.Fire(LinkTimerId::CommsWatchdog);
    EXPECT_TRUE(comms->isVisible());
    EXPECT_EQ(comms->Label->text(), "ECU connection lost...");
    // With no answers coming there is no progress to show, so the same window appears without its
    // bar.
    EXPECT_FALSE(comms->ProgressBar->isVisible());

    sim.Ecu().ClearFaults();
    ASSERT_TRUE(DrainUntilIdle());
    EXPECT_FALSE(comms->isVisible());
    EXPECT_EQ(sim.Ecu().Peek(kByteOption), 3);
}

// An ECU slow to program its memory, answering each write within the link's reply time-out, keeps
// its connection however many watchdog ticks its writes take: the link finds it answering.
TEST_F(TCommsFormTest, ASlowEcuThatAnswersWithinTheReplyTimeOutIsNotLost)
{
    Connect();
    sim.SetWriteDelay(std::chrono::milliseconds(60));
    for (int value = 1; value <= 4; ++value) {
        ASSERT_TRUE(comms->SendOption(1, value));
        // The ticks are fired one after another while the write may still be waiting for its
        // answer. Their number alone must not be taken for a loss.
        for (int tick = 0; tick < 3; ++tick)
            main.Fire(LinkTimerId::CommsWatchdog);
        EXPECT_FALSE(comms->isVisible()) << value;
    }
    ASSERT_TRUE(DrainUntilIdle());
    EXPECT_FALSE(comms->isVisible());
    EXPECT_EQ(sim.Ecu().Peek(kByteOption), 4);
    EXPECT_TRUE(status->Online());
}

// An ECU that stops answering is off line for every window that shows its values, while the
// link stays open and retries: an edit made meanwhile waits, unconfirmed, and reaches the ECU and
// the image once it answers again. A link closed while the ECU is lost leaves nothing off line.
TEST_F(TCommsFormTest, ALostEcuIsOffLineForTheLiveWindowsAndAnEditWaitsForItsReturn)
{
    Connect();
    std::vector<bool> told;
    qyr::model::LiveLinkWatch watch([&](bool lost) { told.push_back(lost); });
    EXPECT_FALSE(qyr::model::LiveLinkLost());

    // Without a request kind the ECU leaves everything unanswered, polls too, so the status window
    // itself goes off line.
    sim.Ecu().InjectFault(qyr::ecusim::Fault::Silence, 0);
    ASSERT_TRUE(DrainUntil([&] { return !status->Online(); }));
    EXPECT_TRUE(qyr::model::LiveLinkLost());
    EXPECT_EQ(told, std::vector<bool>{true});
    ASSERT_FALSE(main.offlineCalls.empty());
    EXPECT_TRUE(main.offlineCalls.back()) << "the status bar blinks ECU OFF LINE";
    EXPECT_EQ(qyr::model::WithLinkLostNote("Not sent yet."),
              "Not sent yet. The ECU is off line: they are sent when it answers again.");

    const uint8_t held = sim.Ecu().Peek(kMap + 4);
    // If the ECU already held 0x23 there, the checks before and after its return could not tell a
    // waiting edit from a written one.
    ASSERT_NE(held, 0x23);
    ASSERT_TRUE(comms->SendMapCell(0, 1, 0, 0x2345, 2));
    for (int tick = 0; tick < 3; ++tick)
        main.Fire(LinkTimerId::CommsWatchdog);
    EXPECT_TRUE(comms->isVisible());
    EXPECT_EQ(comms->Label->text(), "ECU connection lost...");
    // One word cell, two frames, both kept by the window.
    EXPECT_EQ(comms->OutstandingCommands(), 2);
    EXPECT_NE(ImageByte(kMap + 4), 0x23) << "the image holds what the ECU confirmed";
    EXPECT_EQ(sim.Ecu().Peek(kMap + 4), held) << "nothing is sent to an ECU that does not answer";

    sim.Ecu().ClearFaults();
    // Both conditions are needed: the link is on line before the two waiting bytes have been sent
    // and confirmed.
    ASSERT_TRUE(DrainUntil([&] { return status->Online() && comms->OutstandingCommands() == 0; }));
    EXPECT_FALSE(qyr::model::LiveLinkLost());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    EXPECT_FALSE(main.offlineCalls.back());
    EXPECT_EQ(sim.Ecu().Peek(kMap + 4), 0x23);
    EXPECT_EQ(sim.Ecu().Peek(kMap + 5), 0x45);
    EXPECT_EQ(ImageByte(kMap + 4), 0x23);
    EXPECT_EQ(ImageByte(kMap + 5), 0x45);
    EXPECT_EQ(qyr::model::WithLinkLostNote("Not sent yet."), "Not sent yet.");

    sim.Ecu().InjectFault(qyr::ecusim::Fault::Silence, 0);
    ASSERT_TRUE(DrainUntil([&] { return !status->Online(); }));
    EXPECT_TRUE(qyr::model::LiveLinkLost());
    // Closing has to clear the lost state and tell the watchers, hence the last false in the list.
    // Otherwise the next calibration would open with an ECU off line that has no link.
    status.reset();
    EXPECT_FALSE(qyr::model::LiveLinkLost()) << "no link, no ECU to lose";
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
}

// The box that says an edit waits for a lost ECU is up while the link goes on: the ECU answering
// again withdraws it (what it says is then no longer true) before anything else can land over
// it, and the edit reaches the ECU; while the ECU stays silent the box stays.
TEST_F(TCommsFormTest, AWaitBoxForALostEcuIsWithdrawnWhenTheEcuAnswersAgain)
{
    Connect();
    sim.Ecu().InjectFault(qyr::ecusim::Fault::Silence, 0);
    ASSERT_TRUE(DrainUntil([&] { return !status->Online(); }));

    struct Shown
    {
        std::string text;
        bool withdrawn = false;
        // Boxes shown while this one was up.
        std::vector<std::string> over;
    };
    // An entry for each box shown on its own. Boxes that arrive while one is up go into that one's
    // list.
    std::vector<Shown> shown;
    // Runs inside the message handler, in place of the time a user leaves the box open. Whatever
    // it drains is handled while the box counts as shown.
    std::function<void(const qyr::os::MessageBoxRequest&)> whileUp;
    int up = 0;
    // Puts the earlier handler back even when a failed ASSERT leaves the test early. It is
    // declared after the list, the counter and the callback, which the handler uses by reference,
    // so the handler is replaced before they are destroyed.
    struct Restore
    {
        qyr::os::MessageHandler previous;
        ~Restore() { qyr::os::SetMessageHandler(std::move(previous)); }
    } restore;
    restore.previous = qyr::os::SetMessageHandler([&](const qyr::os::MessageBoxRequest& request) {
        // Draining messages in whileUp can bring up a second box through this same handler. It is
        // noted and answered at once without running whileUp again, which would nest without end.
        if (up > 0) {
            shown.back().over.push_back(request.text);
            return qyr::os::FirstButton(request.buttons);
        }
        shown.push_back(Shown{request.text, false, {}});
        ++up;
        if (whileUp)
            whileUp(request);
        --up;
        // Read after whileUp, so it tells whether the box was withdrawn while it was up. A request
        // may come without a withdrawal, hence the test for null.
        shown.back().withdrawn = request.withdrawal && request.withdrawal->Withdrawn();
        return qyr::os::FirstButton(request.buttons);
    });
    const std::string note =
        "Not sent yet. The ECU is off line: they are sent when it answers again.";

    const uint8_t held = sim.Ecu().Peek(kMap + 4);
    ASSERT_NE(held, 0x23);
    ASSERT_TRUE(comms->SendMapCell(0, 1, 0, 0x2345, 2));

    // Still silent while the box is up: it stays, and says what is still true.
    whileUp = [&](const qyr::os::MessageBoxRequest&) {
        // Three ticks with an edit outstanding are what brings up the lost connection elsewhere in
        // these tests. Here they must not withdraw the box.
        for (int tick = 0; tick < 3; ++tick)
            main.Fire(LinkTimerId::CommsWatchdog);
        qyr::ui::DrainPostedMessages();
    };
    qyr::model::ShowNotConfirmed("Not sent yet.");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, note);
    EXPECT_FALSE(shown[0].withdrawn) << "the ECU is still off line";
    EXPECT_TRUE(qyr::model::LiveLinkLost());
    EXPECT_EQ(sim.Ecu().Peek(kMap + 4), held);

    // The ECU answers while the box is up: the box goes as the link is back.
    bool linkBackWhileUp = false;
    whileUp = [&](const qyr::os::MessageBoxRequest& request) {
        sim.Ecu().ClearFaults();
        EXPECT_TRUE(DrainUntil([&] {
            return request.withdrawal && request.withdrawal->Withdrawn();
        })) << "the box says the ECU is off line after it answered";
        // Read as soon as the withdrawal is seen, to tell that the link was already back by then
        // and not at some later point.
        linkBackWhileUp = !qyr::model::LiveLinkLost();
    };
    qyr::model::ShowNotConfirmed("Not sent yet.");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, note);
    EXPECT_TRUE(shown[1].withdrawn);
    EXPECT_TRUE(linkBackWhileUp) << "withdrawn only as the ECU answers";
    EXPECT_EQ(shown[1].over, std::vector<std::string>{}) << "nothing lands over a stale box";
    // Cleared before the last box: that one is shown with the link up, and the callback would wait
    // for a withdrawal that has no cause to come.
    whileUp = {};
    ASSERT_TRUE(DrainUntil([&] { return status->Online() && comms->OutstandingCommands() == 0; }));
    EXPECT_FALSE(comms->isVisible()) << "no \"connection lost\" once the ECU answers";
    EXPECT_EQ(sim.Ecu().Peek(kMap + 4), 0x23) << "the queued edit reached the ECU";
    EXPECT_EQ(sim.Ecu().Peek(kMap + 5), 0x45);

    // Answering again, a wait box says no more than that the values are on their way.
    qyr::model::ShowNotConfirmed("Not sent yet.");
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].text, "Not sent yet.");
}

TEST_F(TCommsFormTest, ClosingWithWritesQueuedSaysHowManyAndLeavesTheImage)
{
    Connect();
    // Writes stay unanswered until the end, so none of the cells can be confirmed before the
    // window closes.
    sim.Ecu().InjectFault(qyr::ecusim::Fault::Silence, 0, SimRequest::Write);
    for (int cell = 0; cell < 12; ++cell)
        ASSERT_TRUE(comms->SendTableCell(1, cell, 0x40 + cell, 2));
    // Makes a thirteenth outstanding edit. The message below still says 12, because a live
    // parameter has no place in the calibration.
    ASSERT_TRUE(comms->SendParameter(0, 1)) << "a live parameter is no change of the calibration";
    // Taken now, as comms is no longer valid once status is reset.
    const qyr::os::WindowHandle handle = comms->Handle();
    status.reset();
    EXPECT_EQ(qyr::model::CommsForm(), nullptr);
    ASSERT_EQ(boxes.Texts(),
              std::vector<std::string>{"12 changes were not written to the ECU and are not in the "
                                       "calibration."});
    EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Warning);

    // A late answer for cell 0, whose value is 0x40, sent to the handle of the closed window. It
    // must find no receiver and leave the image as it was.
    qyr::os::PostMessage(handle, WM_COMMANDDONE, 0, 0x40);
    qyr::ui::DrainPostedMessages();
    for (int cell = 0; cell < 12; ++cell) {
        EXPECT_EQ(ImageByte(kBigTable + cell), 0) << cell;
        EXPECT_EQ(ImageState(kBigTable + cell), 0) << cell;
    }
}

TEST_F(TCommsFormTest, ProgramPollsWritesTheCodeAndReadsTheAcknowledge)
{
    Connect();
    PatientLink();
    // The two numbers are the polls that still read busy after the code is written and the value
    // of the acknowledge byte. The 2 shows below as two reads of 128 before the 0, and the 1 as
    // the final read of kPack.
    sim.Ecu().SetProgramControl(kPctl, kPack, 2, 1);
    // -1 programs the checksum and writes 128. A site number, as in the call with 0 further down,
    // writes 64.
    ASSERT_TRUE(comms->Program(-1));
    EXPECT_FALSE(comms->Program(-1)) << "one sequence at a time";
    ASSERT_TRUE(DrainUntil([&] { return !comms->ProgramBusy(); }));
    // The checksum is a command of its own: its end is said.
    ASSERT_EQ(boxes.Texts(),
              std::vector<std::string>{"The ECU has programmed its calibration checksum."});
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Information);
    boxes.Clear();

    std::vector<std::string> steps;
    for (const auto& r : sim.Ecu().Requests()) {
        // Other request kinds are left out of the steps, so the link's own traffic does not
        // disturb the comparison.
        if (r.kind == SimRequest::Write)
            steps.push_back("write " + std::to_string(Addressed(r)) + "=" +
                            std::to_string(r.bytes[3]));
        else if (r.kind == SimRequest::Read)
            steps.push_back("read " + std::to_string(Addressed(r)) + "=" +
                            std::to_string(r.reply.at(3)));
    }
    const std::string pctl = std::to_string(kPctl);
    // The sequence polls once before writing, to find the control byte at 0, and reads the
    // acknowledge only when that byte is back at 0. Reading it earlier could take an old result
    // for the new one.
    EXPECT_EQ(steps, (std::vector<std::string>{"read " + pctl + "=0", "write " + pctl + "=128",
                                               "read " + pctl + "=128", "read " + pctl + "=128",
                                               "read " + pctl + "=0",
                                               "read " + std::to_string(kPack) + "=1"}));

    // A site that fails: the box, and the next sequence is accepted.
    sim.Ecu().SetProgramControl(kPctl, kPack, 0, 0);
    sim.Ecu().ClearRequests();
    ASSERT_TRUE(comms->Program(0));
    ASSERT_TRUE(DrainUntil([&] { return !comms->ProgramBusy(); }));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Failure programming site"});
    EXPECT_EQ(Writes(sim.Ecu().Requests()), (std::vector<std::pair<int, int>>{{kPctl, 64}}));
    // A checksum the ECU does not acknowledge says so.
    boxes.Clear();
    ASSERT_TRUE(comms->Program(-1));
    ASSERT_TRUE(DrainUntil([&] { return !comms->ProgramBusy(); }));
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"The ECU did not program its calibration checksum."});
    EXPECT_FALSE(comms->WriteProgramCode(32)) << "only 128 and 64";
}

TEST_F(TCommsFormTest, AFrameWithoutBit7IsRefusedWithItsSendersText)
{
    Connect();
    // Each call sends a word to the address without bit 7. The error number in the text tells the
    // kind of item: 3 for an option, 4 for a table, 5 for a map and 6 for a parameter.
    const struct
    {
        std::function<bool()> send;
        const char* text;
    } cases[] = {
        {[&] { return comms->SendOption(2, 0x1234); },
         "Fatal comms error3 -- bad command parameter"},
        {[&] { return comms->SendTableCell(2, 1, 0x1234, 2); },
         "Fatal comms error4 -- bad command parameter"},
        {[&] { return comms->SendMapCell(1, 1, 1, 0x1234, 2); },
         "Fatal comms error5 -- bad command parameter"},
        {[&] { return comms->SendParameter(1, 0x1234); },
         "Fatal comms error6 -- bad command parameter"},
    };
    for (const auto& c : cases) {
        boxes.Clear();
        EXPECT_FALSE(c.send()) << c.text;
        // One box, although a word has two frames: the refusal of the first ends the send, and
        // nothing is left queued that would be tried again.
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.text});
        EXPECT_EQ(comms->OutstandingCommands(), 0) << "no second frame after " << c.text;
    }
    // Indexes one past the end are refused too: options run from 0 to 2, the cells of table 0 from
    // 0 to 2 and the rows of map 0 from 0 to 1.
    EXPECT_FALSE(comms->SendOption(3, 1)) << "no such option";
    EXPECT_FALSE(comms->SendTableCell(0, 3, 1, 2)) << "beyond the table";
    EXPECT_FALSE(comms->SendMapCell(0, 0, 2, 1, 2)) << "beyond the map";
    EXPECT_TRUE(Writes(sim.Ecu().Requests()).empty());
}

TEST_F(TCommsFormTest, DisconnectPostsCloseCalibrationToTheMainWindow)
{
    Connect();
    // The window is hidden while nothing is outstanding, so it is shown here to give the click
    // something to hide.
    comms->show();
    comms->CancelButton->click();
    EXPECT_FALSE(comms->isVisible());
    // The request is posted, not called: the main window gets it only when messages are drained,
    // after the click handler has returned. Closing the calibration takes this window down, which
    // must not happen inside its own handler.
    ASSERT_TRUE(DrainUntil([&] { return !main.posted.empty(); }));
    EXPECT_EQ(main.posted, std::vector<uint32_t>{qyr::model::WM_CLOSECALIBRATION});
    EXPECT_EQ(qyr::model::WM_CLOSECALIBRATION, qyr::os::WM_USER + 10);
}

TEST_F(TCommsFormScripted, LateAnswersGetAnUndoStepOfTheirOwn)
{
    qyr::model::Undo& undo = CurrentIniMap()->GetUndo();
    // The operation's wait ended with its cell outstanding: the main window closed the step.
    ASSERT_TRUE(form->SendTableCell(0, 0, 5, 2));
    // Ends the step before any answer has been handled, so it holds no record. The answer for cell
    // 0 therefore needs a step made for it.
    undo.EndStep();
    // The user's next operation is on its way when the late answer comes.
    ASSERT_TRUE(form->SendTableCell(0, 1, 6, 2));
    library.Done(*form);
    EXPECT_EQ(undo.StepCount(), 1);
    library.Done(*form);
    // Both answers arrive after the second send, yet they must not share a step: undoing the
    // second operation would otherwise take back cell 0 as well.
    ASSERT_EQ(undo.StepCount(), 2) << "the next operation's answer starts its own step";
    EXPECT_EQ(undo.Step(0)->At(0).address.Address(), kTable);
    EXPECT_EQ(undo.Step(1)->At(0).address.Address(), kTable + 1);
    // The late step was closed when the next operation's answer came, while that operation's own
    // step stays open for further answers until EndStep.
    EXPECT_TRUE(undo.HasOpenStep()) << "the user's operation closes its own step";
    undo.EndStep();

    // A late answer alone: its step closes when the queue drains.
    ASSERT_TRUE(form->SendTableCell(0, 2, 7, 2));
    undo.EndStep();
    library.Done(*form);
    EXPECT_EQ(undo.StepCount(), 3);
    // Nothing else is outstanding and no operation is running that would call EndStep, so the link
    // window closes the step itself. Left open, it would take in the cell sent next.
    EXPECT_FALSE(undo.HasOpenStep());
    ASSERT_TRUE(form->SendTableCell(0, 0, 8, 2));
    library.Done(*form);
    EXPECT_EQ(undo.StepCount(), 4) << "never joined by the next operation";
}
