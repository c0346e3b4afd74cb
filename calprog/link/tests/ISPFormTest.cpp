// The firmware upload window against the simulated ECU as COM1: identification, the
// ISP-enable handshake, programming and its outcomes, binding and the refusals.

#include "calprog/link/tests/ConnectionTestSupport.h"
#include "platform/ui/testsupport/QtTestApp.h"

#include "calprog/link/FirmwareUpload.h"
#include "calprog/link/ISPForm.h"

#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageRecorder.h"
#include "seriallink/SerialLink.h"
#include "tools/ecusim/EcuSimRunner.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cstring>
#include <fstream>
#include <memory>

using qyr::ui::test::WriteScreenshot;

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::ecusim::Fault;
using qyr::ecusim::SimRequest;
using qyr::os::RegistryValue;

namespace {

// The first eight characters, QYR15ABC, are the ECU type that firmware is matched against without
// regard to case. The digits after them may differ, as 12345 here and 00042 in the default
// firmware do.
constexpr char kEcuIdentity[] = "QYR15ABC12345";
// An ISP-enable write of kIspEnableValue to 0x1E10.
constexpr uint16_t kEnableAddress = 0x1E10;
// Setting the top bit on the high address byte turns 0x1E10 into 0x9E 0x10. The value travels in
// the last byte, which is where the handshake test looks for it.
const uint8_t kEnableFrame[4] = {0x80 | (kEnableAddress >> 8), kEnableAddress & 0xFF, 0,
                                 kIspEnableValue};

std::string Text(const QLabel* label)
{
    return label->text().toStdString();
}

// size bytes counting up, with identity at offset 512 (when it fits).
std::vector<uint8_t> Firmware(size_t size, const char* identity = "Qyr15ABC00042")
{
    std::vector<uint8_t> bytes(size);
    // The pattern runs through all 256 byte values before repeating, and neighbouring 64-byte
    // blocks differ: byte 0 is 5 and byte 64 is 69. A dropped or swapped neighbour therefore shows
    // up when images are compared.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    // A 13-character identity needs at least 525 bytes; in a shorter file the copy would run past
    // the end. A null identity leaves the plain pattern, which the refusal test uses as firmware
    // without an identity.
    if (identity && size >= 512 + std::strlen(identity))
        std::memcpy(bytes.data() + 512, identity, std::strlen(identity));
    return bytes;
}

// Maps the DLL name to the platform's file name and asks by its last path component, so the folder
// it was loaded from plays no part.
bool LibraryMapped(const std::string& path)
{
    return Mapped(fs::path(qyr::os::DynamicLibrary::FileNameFor(path)).filename().string());
}

// Gives each test its own registry file and ports folder, which the form finds through environment
// variables. The simulator runs just in tests that call StartSimulator; the others work with no
// ECU at all.
class ISPFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registryEnv =
            std::make_unique<ScopedEnv>("QYR_REGISTRY", (folder.path / "registry.db").string());
        qyr::os::Registry registry((folder.path / "registry.db").string());
        registry.WriteValue(kConnectKey, "Port", RegistryValue::Text("COM1"));
        registry.WriteValue(kConnectKey, "Baud", RegistryValue::Integer(38400));
        // The folder stays empty until StartSimulator puts COM1 into it.
        fs::create_directories(folder.path / "ports");
        portsEnv = std::make_unique<ScopedEnv>("QYR_PORTS", (folder.path / "ports").string());
    }

    // The simulator answering as COM1 with the fixture identity.
    void StartSimulator()
    {
        ASSERT_TRUE(sim.Start()) << sim.Error();
        // The registry's port name COM1 leads to the simulator through this link. Creating it a
        // second time in the same folder would throw, so call this helper once per test.
        fs::create_symlink(sim.PortPath(), folder.path / "ports" / "COM1");
        // The range stops at 13 characters to leave out the string's terminating zero, which is
        // not part of the identity.
        sim.Ecu().SetIdentity(std::vector<uint8_t>(kEcuIdentity, kEcuIdentity + 13));
        // Both ends must cut the image into blocks of the same size. The expectations below count
        // in blocks of 64.
        sim.Ecu().SetIspBlockSize(kIspBlockSize);
    }

    std::string WriteFile(const std::vector<uint8_t>& bytes, const char* name = "ecu.fin")
    {
        const fs::path path = folder.path / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed out. An existing file is truncated, which lets loops reuse the
        // default name.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // The constructor reports through ready whether the window can be used, so callers preset it
    // to the opposite of what they expect. A null enable frame skips the ISP-enable handshake. The
    // form keeps company with the fixture's main window and must be destroyed before it.
    std::unique_ptr<TISPForm> Make(const std::string& file, bool& ready,
                                   const uint8_t* enable = nullptr, bool silent = false,
                                   bool startAtOnce = false, std::string library = {})
    {
        return std::make_unique<TISPForm>(nullptr, &main, enable, nullptr, ready, silent,
                                          startAtOnce, file, std::move(library));
    }

    // Shows the window and waits until it has closed (OK) or stopped.
    bool RunUntilEnded(TISPForm& form)
    {
        form.show();
        // Success closes the window while failure leaves it open in the Finished state. Both end
        // the wait, so callers still check the result or the label.
        return DrainUntil(
            [&] { return !form.isVisible() || form.State() == IspWindowState::Finished; });
    }

    // Copies the matching requests in log order; the log reaches back to the last ClearRequests,
    // not to the start of the current case.
    std::vector<qyr::ecusim::LoggedRequest> Of(SimRequest kind)
    {
        std::vector<qyr::ecusim::LoggedRequest> found;
        for (const auto& request : sim.Ecu().Requests())
            if (request.kind == kind)
                found.push_back(request);
        return found;
    }

    // Declared first so that it is destroyed last, after the simulator and the environment
    // settings that refer to paths inside it.
    TestFolder folder{"qyr-ispform"};
    FakeMainWindow main;
    qyr::os::MessageRecorder boxes;
    qyr::ecusim::EcuSimRunner sim;
    std::unique_ptr<ScopedEnv> registryEnv;
    std::unique_ptr<ScopedEnv> portsEnv;
};

} // namespace

TEST_F(ISPFormTest, IdentifiesTheEcuAndProgramsThePaddedImage)
{
    StartSimulator();
    // 600 bytes fill nine blocks and part of a tenth, so 40 bytes of padding make 640. 576 bytes
    // are exactly nine blocks and must not gain another.
    const struct
    {
        size_t size;
        size_t padded;
    } cases[] = {{600, 640}, {64 * 9, 64 * 9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        // Both logs are shared by the cases. Without clearing, the search below would find the
        // handshake of the previous run.
        sim.Ecu().ClearRequests();
        boxes.Clear();
        const std::vector<uint8_t> file = Firmware(c.size);
        bool ready = false;
        auto form = Make(WriteFile(file), ready);
        ASSERT_TRUE(ready);
        EXPECT_EQ(form->windowTitle(), "In-System Programming");
        EXPECT_EQ(Text(form->InfoLabel), "Starting Comms");
        ASSERT_TRUE(RunUntilEnded(*form));

        EXPECT_EQ(form->result(), QDialog::Accepted) << Text(form->InfoLabel);
        EXPECT_EQ(Text(form->InfoLabel), "Succesfully programmed");
        EXPECT_FALSE(form->WarningLabel->isVisible());
        EXPECT_EQ(form->BlockCount(), c.padded / 64);
        // The bar counts block indexes from zero, so ten blocks end at 9.
        EXPECT_EQ(form->ProgressBar->maximum(), static_cast<int>(c.padded / 64) - 1);
        EXPECT_EQ(form->ProgressBar->value(), static_cast<int>(c.padded / 64) - 1);
        std::vector<uint8_t> expected = file;
        // Padding repeats the file's last byte. For 600 bytes that is 40 copies of it; for 576 the
        // resize changes nothing.
        expected.resize(c.padded, file.back());
        EXPECT_EQ(sim.Ecu().IspImage(), expected);
        EXPECT_TRUE(sim.Ecu().IspFinished());
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                     "In system programming has been successfully completed. "});

        // All 13 identification bytes were read before programming began.
        const auto requests = sim.Ecu().Requests();
        // The request count serves as "not found yet". Reads are collected while it still holds,
        // so those after the first handshake do not count.
        size_t handshake = requests.size();
        std::vector<int> identified;
        for (size_t i = 0; i < requests.size(); ++i) {
            const auto& r = requests[i];
            if (r.kind == SimRequest::IspHandshake && handshake == requests.size())
                handshake = i;
            if (r.kind == SimRequest::Read && r.bytes[0] == 0xDF && handshake == requests.size())
                identified.push_back(r.bytes[1]);
        }
        ASSERT_LT(handshake, requests.size());
        // Reads may be repeated or come in another order, so they are reduced to a sorted set of
        // addresses. std::unique drops just adjacent duplicates and needs the sort first.
        std::sort(identified.begin(), identified.end());
        identified.erase(std::unique(identified.begin(), identified.end()), identified.end());
        EXPECT_EQ(identified, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

        // Closing closed the port and released the library.
        EXPECT_FALSE(form->LibraryLoaded());
        // The form object still exists here, so the release comes from closing the window and not
        // from its destructor.
        EXPECT_FALSE(LibraryMapped("QYRCOMS.DLL"));
        if (c.size == 600)
            WriteScreenshot(*form, "TISPForm");
    }
}

TEST_F(ISPFormTest, ProgramsOnlyOnceTheEcuEchoesTheEnableValue)
{
    StartSimulator();
    // The first three echoes carry another value: the frame goes again each time.
    sim.Ecu().InjectFault(Fault::WrongValue, 3, SimRequest::Write,
                          qyr::ecusim::AddressFilter{kEnableAddress, 1, 0});
    bool ready = false;
    auto form = Make(WriteFile(Firmware(600)), ready, kEnableFrame, true);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(RunUntilEnded(*form));
    EXPECT_EQ(form->result(), QDialog::Accepted) << Text(form->InfoLabel);
    EXPECT_TRUE(boxes.Texts().empty()) << "silent";

    const auto requests = sim.Ecu().Requests();
    int writes = 0;
    bool programmedBeforeEnabled = false;
    for (const auto& r : requests) {
        if (r.kind == SimRequest::Write && r.bytes[0] == kEnableFrame[0] &&
            r.bytes[1] == kEnableFrame[1]) {
            EXPECT_EQ(r.bytes[3], kIspEnableValue);
            ++writes;
        }
        // Three wrong echoes and one right one make four writes. A handshake logged when fewer
        // have been seen came before the ECU confirmed the value.
        if (r.kind == SimRequest::IspHandshake && writes < 4)
            programmedBeforeEnabled = true;
    }
    EXPECT_EQ(writes, 4);
    EXPECT_FALSE(programmedBeforeEnabled);
    // One confirmed enable value must start programming once, however many frames were sent before
    // it.
    EXPECT_EQ(Of(SimRequest::IspHandshake).size(), 1u);
}

TEST_F(ISPFormTest, ShowsEachOutcome)
{
    StartSimulator();
    // The cases run in order against one simulator. Those that program to the end stand before the
    // abort, because nothing in the loop takes the 'X' answer back.
    const struct
    {
        const char* name;
        int abortAtBlock;  // the ECU answers 'X' after this block; -1: never
        int postedOutcome; // posted in place of the link's own; 0: none
        bool silent;
        int result;
        const char* text;
        std::vector<std::string> boxes;
    } cases[] = {
        {"finished",
         -1,
         0,
         false,
         QDialog::Accepted,
         "Succesfully programmed",
         {"In system programming has been successfully completed. "}},
        {"finished silently", -1, 0, true, QDialog::Accepted, "Succesfully programmed", {}},
        {"aborted by the ECU",
         3,
         0,
         false,
         QDialog::Rejected,
         "ISP Failure : exit signalled by ECU",
         {}},
        {"count not echoed",
         -1,
         IO_COUNT_NOT_ECHOED,
         false,
         QDialog::Rejected,
         "ISP Failure : block count comparison error",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        if (c.abortAtBlock >= 0)
            sim.Ecu().SetIspAnswer(static_cast<uint32_t>(c.abortAtBlock), 'X');
        // An outcome the simulator cannot produce is posted while the ECU keeps refusing the
        // ISP-enable write, so no programming of the link's own runs alongside.
        if (c.postedOutcome)
            sim.Ecu().InjectFault(Fault::WrongValue, 0, SimRequest::Write,
                                  qyr::ecusim::AddressFilter{kEnableAddress, 1, 0});
        bool ready = false;
        // The 2000 bytes make 32 blocks, so an abort after block 3 falls well inside programming.
        // The enable frame is passed just for posted outcomes; without it the link would go on to
        // program by itself.
        auto form = Make(WriteFile(Firmware(2000)), ready, c.postedOutcome ? kEnableFrame : nullptr,
                         c.silent);
        ASSERT_TRUE(ready);
        form->show();
        if (c.postedOutcome) {
            // Seeing the first enable write in the log shows that the link is running and held in
            // the handshake, so the posted outcome meets a window that is waiting for one.
            ASSERT_TRUE(DrainUntil([&] {
                for (const auto& r : sim.Ecu().Requests())
                    if (r.kind == SimRequest::Write && r.bytes[0] == kEnableFrame[0])
                        return true;
                return false;
            }));
            qyr::os::PostMessage(form->Handle(), WM_ISPPROGRESS, IP_OUTCOME, c.postedOutcome);
        }
        ASSERT_TRUE(DrainUntil(
            [&] { return !form->isVisible() || form->State() == IspWindowState::Finished; }));
        EXPECT_EQ(Text(form->InfoLabel), c.text);
        EXPECT_EQ(boxes.Texts(), c.boxes);
        if (c.result == QDialog::Rejected) {
            // A failure leaves the window open with Cancel, and a later online status
            // starts nothing again.
            EXPECT_TRUE(form->isVisible());
            EXPECT_TRUE(form->OKCanBtn->isVisible());
            EXPECT_FALSE(form->WarningLabel->isVisible());
            // The request log is not cleared between cases, so the handshake count is compared
            // with itself before and after the status message instead of with a fixed number.
            const size_t handshakes = Of(SimRequest::IspHandshake).size();
            qyr::os::PostMessage(form->Handle(), WM_LINKSTATUS, LS_ONLINE, 0);
            qyr::ui::DrainPostedMessages();
            EXPECT_EQ(Text(form->InfoLabel), c.text);
            EXPECT_EQ(form->State(), IspWindowState::Finished);
            EXPECT_EQ(Of(SimRequest::IspHandshake).size(), handshakes);
            // A failed window stays open until this click, and the library release checked below
            // depends on the close.
            form->OKCanBtn->click();
        }
        sim.Ecu().ClearFaults();
        EXPECT_EQ(form->result(), c.result);
        EXPECT_FALSE(form->LibraryLoaded());
    }
}

TEST_F(ISPFormTest, OfflineDuringProgrammingOnlyChangesTheText)
{
    StartSimulator();
    bool ready = false;
    // 200 full blocks keep programming going long enough for the warning to be seen and the
    // offline message to arrive in the middle.
    auto form = Make(WriteFile(Firmware(64 * 200)), ready, nullptr, true);
    ASSERT_TRUE(ready);
    form->show();
    ASSERT_TRUE(DrainUntil([&] { return form->WarningLabel->isVisible() || !form->isVisible(); }));
    EXPECT_FALSE(form->OKCanBtn->isVisible()) << "no cancelling while programming";
    // Just the window is told that the link is offline; the port itself is untouched, so the ECU
    // goes on receiving blocks to the end.
    qyr::os::PostMessage(form->Handle(), WM_LINKSTATUS, LS_OFFLINE, 0);
    ASSERT_TRUE(DrainUntil([&] { return !form->isVisible(); }));
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(sim.Ecu().IspFinished());
}

TEST_F(ISPFormTest, BindsOnlyALibraryWithAllSevenEntries)
{
    // The firmware is valid, so a refusal below can come from the library alone.
    const std::string firmware = WriteFile(Firmware(600));
    const struct
    {
        const char* name;
        std::string library;
        bool usb;
        const char* box;
    } cases[] = {
        {"no library", (folder.path / "libnothing.so").string(), false,
         "Cannot open communications library"},
        {"no SetTimeOut", NO_SETTIMEOUT_PATH, false,
         "Bad communications library - obtain a newer version."},
        {"legacy library without AddComOk", LEGACY_LINK_PATH, false,
         "Bad communications library - obtain a newer version."},
        {"USB library without _ISP", FAKE_LINK_PATH, true,
         "Bad communications library - obtain a newer version."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        // With this flag set the form also wants the USB entry. The same fake library is accepted
        // in the closing test, which leaves the flag alone.
        main.usb = c.usb;
        bool ready = true;
        auto form = Make(firmware, ready, nullptr, false, false, c.library);
        EXPECT_FALSE(ready);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.box});
        // The form goes first, so the next check shows that a refused library does not stay mapped
        // in the process.
        form.reset();
        EXPECT_FALSE(Mapped(fs::path(c.library).filename().string()));
    }
    main.usb = false;
}

TEST_F(ISPFormTest, ClosingServesABoxTheLinkRaisesWhileItCloses)
{
    FakeLink fake;
    bool ready = false;
    auto form = Make(WriteFile(Firmware(600)), ready, nullptr, false, false, FAKE_LINK_PATH);
    ASSERT_TRUE(ready);
    form->show();
    // Read straight after show() with no messages drained, so the link is started within show()
    // itself.
    ASSERT_EQ(Text(form->InfoLabel), "Comms initialised");
    fake.SetBoxAtClose(true);
    BoxesOnUiThread shown;
    // Destroying the form closes the link on this thread, which must also serve the box raised
    // meanwhile. If it did not, both would wait for each other, so the helper ends the program
    // with this text instead of hanging.
    RunOrEndTheProgram("closing the firmware window's link waited for its own box",
                       [&] { form.reset(); });
    EXPECT_EQ(shown.shown, std::vector<std::string>{"The fake link is closing"});
    EXPECT_EQ(fake.Calls("CloseComs"), 1);
}

TEST_F(ISPFormTest, RefusesWhatMustNotBeProgrammed)
{
    StartSimulator();
    const std::string invalid = kInvalidFirmwareText;
    // There are two stages of refusal. A file without an identity fails in the constructor, while
    // a foreign type is noticed once the ECU has been identified, so ready is still true there.
    const struct
    {
        const char* name;
        std::vector<uint8_t> file;
        bool ready;
        const char* text; // after the run; null when not shown
        bool programs;
    } cases[] = {
        {"empty file", {}, false, nullptr, false},
        {"no identity", Firmware(600, nullptr), false, nullptr, false},
        {"another ECU type", Firmware(600, "Qyr15XYZ00042"), true,
         "ISP Failure : firmware is for ECU type 'Qyr15XYZ'", false},
        {"the same type in another case", Firmware(600, "Qyr15abc00042"), true,
         "Succesfully programmed", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        sim.Ecu().ClearRequests();
        bool ready = !c.ready;
        auto form = Make(WriteFile(c.file), ready, nullptr, true);
        EXPECT_EQ(ready, c.ready);
        if (!c.ready) {
            // The form was made silent, yet this box is expected: silence does not cover invalid
            // firmware.
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{invalid});
            EXPECT_FALSE(form->LibraryLoaded());
            continue;
        }
        ASSERT_TRUE(RunUntilEnded(*form));
        EXPECT_EQ(Text(form->InfoLabel), c.text);
        // The log was cleared for this case, so a single handshake would prove that programming
        // had begun.
        EXPECT_EQ(Of(SimRequest::IspHandshake).empty(), !c.programs);
        if (!c.programs) {
            EXPECT_TRUE(form->OKCanBtn->isVisible());
            EXPECT_TRUE(form->isVisible());
        }
    }

    // A file that cannot be read at all.
    boxes.Clear();
    bool ready = true;
    auto missing = Make((folder.path / "missing.fin").string(), ready);
    EXPECT_FALSE(ready);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{invalid});
}

TEST_F(ISPFormTest, NeverProgramsWhenThePortDidNotOpen)
{
    // A port that does not exist.
    qyr::os::Registry((folder.path / "registry.db").string())
        .WriteValue(kConnectKey, "Port", RegistryValue::Text((folder.path / "no-port").string()));
    // Starting at once must not get past a port that failed to open, so both settings expect the
    // same outcome.
    for (bool startAtOnce : {false, true}) {
        SCOPED_TRACE(startAtOnce);
        boxes.Clear();
        bool ready = false;
        auto form = Make(WriteFile(Firmware(600)), ready, nullptr, false, startAtOnce);
        ASSERT_TRUE(ready);
        form->show();
        qyr::ui::DrainPostedMessages();
        EXPECT_EQ(form->State(), IspWindowState::Finished);
        EXPECT_EQ(boxes.Texts(),
                  std::vector<std::string>{"The com port selected cannot be opened"});
        // The label still shows the port error; an attempt to program would have replaced it with
        // an outcome text.
        EXPECT_EQ(Text(form->InfoLabel), "Error") << "ISP was never called";
        EXPECT_TRUE(form->OKCanBtn->isVisible());
        form->OKCanBtn->click();
        EXPECT_EQ(form->result(), QDialog::Rejected);
        EXPECT_FALSE(form->LibraryLoaded());
    }
}
