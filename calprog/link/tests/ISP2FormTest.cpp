// The firmware upgrade wizard against the simulated ECU as COM1: the firmware file's identity,
// the version rules, the ECU type check, the road without an answering ECU and the whole
// upgrade through clearing, programming and sending the calibration back.

#include "calprog/link/tests/ConnectionTestSupport.h"

#include "calprog/link/ConnectForm.h"
#include "calprog/link/FirmwareUpload.h"
#include "calprog/link/ISP2Form.h"
#include "calprog/link/ISPForm.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniFile.h"
#include "calprog/model/IniMap.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "tools/ecusim/EcuSimRunner.h"
#include "tools/samples/DemoFiles.h"
#include "tools/samples/FirmwareSample.h"
#include "tools/samples/WizardSamples.h"
#include "tools/samples/ZinWriter.h"

#include <QLabel>
#include <QPushButton>

#include <cstring>
#include <fstream>

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::ecusim::Fault;
using qyr::ecusim::LoggedRequest;
using qyr::ecusim::SimRequest;
using qyr::os::MsgAnswer;
using qyr::os::RegistryValue;

namespace {

// Install writes below this key, in a subkey for the type and one for the version, such as
// QYR15ABC\V0.96.
constexpr char kEcuKey[] = "\\Software\\QYR\\QyrPro\\ECU";
constexpr char kEcuType[] = "QYR15ABC";
// Where the fixture keeps things: one region of 64 bytes at 0 (its last byte the checksum),
// STAT1 at 0x200, the programming control at 0x210/0x211, COMOK at 0x212 and the ISP-enable
// byte at 0x213.
constexpr uint16_t kRegionSize = 64;
// The simulated ECU is given these two addresses as numbers, while WriteDefinition spells them as
// high and low byte: 0x210 is {2, 0x10}. Both places must change together, or the wizard writes
// where the ECU does not look.
constexpr uint16_t kPctl = 0x210;
constexpr uint16_t kPack = 0x211;
constexpr uint16_t kIspEnableAddress = 0x213;

// Replaces a file that is already there. The stream is a temporary, so the file is closed by the
// time the function returns and can be read at once.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A firmware file of size bytes counting up, identity at offset (when given and it fits).
std::vector<uint8_t> Firmware(size_t size, const std::string& identity, size_t offset = 512)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    // An identity that would run past the end is left out whole, never cut. Eight characters at
    // 512 just fit a file of 520 bytes, which is how the case cut short inside the identity is
    // made.
    if (!identity.empty() && offset + identity.size() <= size)
        std::memcpy(bytes.data() + offset, identity.data(), identity.size());
    return bytes;
}

// Builds the smallest definition the wizard's steps need here: one region, the status and
// programming addresses, and the two parameters whose addresses end up in the frames for the
// upload window. Only the version varies, so two definitions written by it share their type and
// their memory layout.
std::string WriteDefinition(const fs::path& path, const std::string& version)
{
    ZinDefinition d;
    d.ecuType = kEcuType;
    d.ecuVersion = version;
    d.bigEndian = 1;
    d.stat1 = {2, 0x00, 0, 1, 1};
    d.pctl = {2, 0x10, 0, 1, 1};
    d.pack = {2, 0x11, 0, 1, 1};
    ZinRegion region;
    region.size = kRegionSize;
    region.name = "Main";
    region.start = {0, 0, 0, 1, 1};
    // The checksum sits in the region's last byte, offset 63, where WriteCalibration and the ECU
    // set up by the fixture also expect it.
    region.checksum = {0, kRegionSize - 1, 0, 1, 1};
    d.regions = {region};
    ZinParam comOk;
    comOk.item.name = "COMOK";
    comOk.item.address = {2, 0x12, 0, 1, 1};
    ZinParam enable;
    enable.item.name = "ISP Enable code";
    enable.item.address = {2, 0x13, 0, 1, 1};
    d.params = {comOk, enable};
    std::ofstream(path, std::ios::binary) << WriteZin(d, 313);
    return path.string();
}

// A legacy calibration of the definition, its region a pattern ending with its checksum.
std::vector<uint8_t> WriteCalibration(const std::string& definitionFile, const fs::path& path,
                                      const std::string& identity)
{
    std::ifstream in(definitionFile, std::ios::binary);
    const std::vector<uint8_t> zin((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    // Declared before the image, which is given its address, so that it is destroyed after it.
    qyr::model::Ini<qyr::model::Stdcom> definition(nullptr, nullptr, 0, 0, 0, 0);
    // Not ASSERT_TRUE, since a fatal assertion needs a function returning void and this one
    // returns the region.
    EXPECT_TRUE(qyr::model::ReadIniFile(definition, zin.data(), zin.size()));
    qyr::model::IniMap<qyr::model::Stdcom> image(&definition);
    std::vector<uint8_t> data(kRegionSize);
    uint8_t sum = 0;
    // Fills the first 63 bytes and sums them modulo 256. They add up to 10458, so the checksum
    // byte becomes 218.
    for (size_t i = 0; i + 1 < data.size(); ++i) {
        data[i] = uint8_t(11 + 5 * i);
        sum = uint8_t(sum + data[i]);
    }
    data.back() = sum;
    image.SetRegionData(0, data.data(), 0, uint16_t(data.size()));
    // All zero behind the identity, which may be at most 256 characters long.
    std::array<uint8_t, 256> header{};
    std::copy(identity.begin(), identity.end(), header.begin());
    WriteBytes(path, qyr::samples::LegacyCalibrationBytes(image, header));
    // Handed back so that a test can compare it with the ECU's memory after the calibration was
    // sent.
    return data;
}

// What the wizard asks of the main window: the files the test chooses.
class WizardMainWindow : public FakeMainWindow
{
public:
    void SetEcuIdentText(const std::string& text) override { ecuIdentText = text; }
    std::string EcuIdentText() const override { return ecuIdentText; }
    // An empty firmwareFile plays a cancelled file dialog.
    bool ChooseFirmwareFile(std::string& file) override
    {
        file = firmwareFile;
        return !file.empty();
    }
    // Hands out the files in the order the test listed them, each once. When none is left the
    // answer is that of a cancelled dialog, so a wizard that keeps asking comes to an end.
    bool ChooseCalibrationToSend(const std::string& identity, std::string& file) override
    {
        chooserIdentities.push_back(identity);
        if (calibrationFiles.empty())
            return false;
        file = calibrationFiles.front();
        calibrationFiles.erase(calibrationFiles.begin());
        return true;
    }
    void StartLogResetPulse() override { calls.push_back("StartLogResetPulse"); }
    // The install window: what the user installs there, if anything.
    void InstallDefinitions() override
    {
        // Counted before the callback runs, so a callback that looks at installs already sees its
        // own call.
        ++installs;
        if (onInstall)
            onInstall();
    }

    int installs = 0;
    // Runs while the wizard is still inside its call to the install window, which lets a test look
    // at the buttons at that moment or install a definition.
    std::function<void()> onInstall;
    std::string ecuIdentText, firmwareFile;
    std::vector<std::string> calibrationFiles, chooserIdentities;
};

class ISP2FormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set before a wizard exists, so that its registry reads go to the file in the test
        // folder, the same one that Store writes.
        registryEnv =
            std::make_unique<ScopedEnv>("QYR_REGISTRY", (folder.path / "registry.db").string());
        Store().WriteValue(kConnectKey, "Port", RegistryValue::Text("COM1"));
        Store().WriteValue(kConnectKey, "Baud", RegistryValue::Integer(38400));
        // The current and the compare calibration belong to the process, not to the fixture.
        // Freeing them here keeps what an earlier test left behind out of this one.
        qyr::model::ReleaseCurrentCalibration();
        qyr::model::ReleaseCompareCalibration();
        ASSERT_TRUE(sim.Start()) << sim.Error();
        fs::create_directories(folder.path / "ports");
        // The simulator must be running first, as its port path goes into the link. The name COM1
        // matches the port written to the registry above.
        fs::create_symlink(sim.PortPath(), folder.path / "ports" / "COM1");
        portsEnv = std::make_unique<ScopedEnv>("QYR_PORTS", (folder.path / "ports").string());
        // The same layout as in WriteDefinition: 64 bytes from address 0 with the checksum at
        // offset 63.
        sim.Ecu().AddRegion({0, kRegionSize, kRegionSize - 1});
        sim.Ecu().SetIspBlockSize(kIspBlockSize);
        sim.Ecu().SetProgramControl(kPctl, kPack, 1, 1);
        // The nested windows run as they would modally, until they end by themselves.
        previousHook = qyr::ui::SetModalHook([this](QDialog& dialog) {
            // Recorded in the order of opening, so a test can check which dialogs the wizard went
            // through.
            modals.push_back(dialog.metaObject()->className());
            dialog.show();
            // Null for every other kind of dialog, so that only a connect dialog gets the short
            // wait and the click on Cancel below.
            auto* connect = qobject_cast<TConnectForm*>(&dialog);
            const bool ended = DrainUntil(
                [&] {
                    // The dialog was only shown, not executed, so its own events must be handled
                    // here or it could never finish.
                    QCoreApplication::processEvents();
                    return !dialog.isVisible();
                },
                connect && userCancelsConnect ? std::chrono::seconds(2) : std::chrono::seconds(30));
            if (!ended && connect && userCancelsConnect) {
                // A line that never comes up: the user gives up on the dialog.
                connect->CancelButton->click();
            } else if (!ended) {
                // A dialog still open after 30 seconds is noted and closed, so the test goes on
                // and fails on its check of stuck instead of hanging.
                stuck.push_back(dialog.metaObject()->className());
                dialog.reject();
            }
            // Becomes the result the wizard sees, as if the dialog had run modally.
            return dialog.result();
        });
    }
    void TearDown() override
    {
        // The hook holds a pointer to this fixture, so it must be gone before the fixture is.
        qyr::ui::SetModalHook(previousHook);
        // The status window goes while the simulator still runs, since members are destroyed only
        // after TearDown. Where a test already ended without one the pointer is null and the
        // delete does nothing.
        delete StatusWnd();
        qyr::model::ReleaseCurrentCalibration();
        qyr::model::ReleaseCompareCalibration();
    }

    // Opened at the first use and then kept, so all writes of a test go through one registry
    // object.
    qyr::os::Registry& Store()
    {
        if (!store)
            store = std::make_unique<qyr::os::Registry>((folder.path / "registry.db").string());
        return *store;
    }

    // The definition of version installed; its file.
    std::string Install(const std::string& version)
    {
        // The file is named after the version, so installing the same version twice replaces the
        // file and its registry value.
        const std::string file = WriteDefinition(folder.path / (version + ".zin"), version);
        Store().WriteValue(std::string(kEcuKey) + "\\" + kEcuType + "\\" + version, "FileName",
                           RegistryValue::Text(file));
        return file;
    }

    void SetEcu(const std::string& identity)
    {
        sim.Ecu().SetIdentity(std::vector<uint8_t>(identity.begin(), identity.end()));
    }

    // With the default name a second call in one test overwrites the first file, so a test that
    // needs two at once must name them.
    std::string FirmwareFile(const std::vector<uint8_t>& bytes, const char* name = "ecu.fin")
    {
        WriteBytes(folder.path / name, bytes);
        return (folder.path / name).string();
    }

    // Fires the step timer until the wizard waits for the user (or has closed).
    void RunSteps(TISP2Form& /*wizard*/)
    {
        // A step may start the timer again or stop it, so its presence is looked up before each
        // tick. The limit of 200 turns a wizard that goes round in circles into a failure at the
        // check below.
        for (int ticks = 0; ticks < 200 && main.timers.count(kIsp2StepTimerId); ++ticks)
            main.Fire(kIsp2StepTimerId);
        EXPECT_FALSE(main.timers.count(kIsp2StepTimerId)) << "still ticking";
    }

    // From the welcome page to the firmware chosen and checked and the ECU asked.
    void StartWith(TISP2Form& wizard, const std::string& firmware)
    {
        // Must be set before the second click on Next, which leads to the file choice. The first
        // click only leaves the welcome page.
        main.firmwareFile = firmware;
        wizard.NextButtonClick();
        EXPECT_EQ(wizard.Step(), IspWizardStep::FirmwarePrompt);
        wizard.NextButtonClick();
        RunSteps(wizard);
    }

    // Shortens the link's reply time-out so that a silent ECU fails its reads quickly.
    void ShortTimeOut()
    {
        // Held in a member so that the library stays loaded until the end of the test, and the
        // time-out set in it is not lost to an unload before the wizard uses the link.
        linkLibrary = std::make_unique<qyr::os::DynamicLibrary>(kSerialLinkLibrary);
        ASSERT_TRUE(linkLibrary->IsLoaded()) << linkLibrary->Error();
        linkLibrary->Function<int32_t (*)(int32_t)>("SetTimeOut")(100);
    }

    // Keeps the order in which the requests arrived. The result is a copy, so requests that come
    // later do not show in it.
    std::vector<LoggedRequest> Of(SimRequest kind)
    {
        std::vector<LoggedRequest> found;
        for (const auto& request : sim.Ecu().Requests())
            if (request.kind == kind)
                found.push_back(request);
        return found;
    }

    // Declared first and therefore destroyed last: the registry file and the port link inside it
    // are still there while the members below are torn down.
    TestFolder folder{"qyr-isp2form"};
    WizardMainWindow main;
    qyr::os::MessageRecorder boxes;
    qyr::ecusim::EcuSimRunner sim;
    std::unique_ptr<ScopedEnv> registryEnv, portsEnv;
    std::unique_ptr<qyr::os::Registry> store;
    qyr::ui::ModalHook previousHook;
    std::vector<std::string> modals, stuck;
    bool userCancelsConnect = false;
    std::unique_ptr<qyr::os::DynamicLibrary> linkLibrary;
};

} // namespace

// Also covers the rules built on the identity: eight characters of type, then V and a version of
// four characters, 13 in all. Anything behind them is ignored, so V1.02EXTRA still gives 1.02,
// while V0.9 is one character short and gives no version.
TEST(ISP2Form, ReadsTheFirmwareIdentityAtOffset512OrElse20480CaseAsWritten)
{
    TestFolder folder("qyr-isp2form-identity");
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        std::optional<std::string> identity;
    } cases[] = {
        {"Qyr15 at 512 in a short file", Firmware(600, "Qyr15ABCV0.96"), "Qyr15ABCV0.96"},
        {"qyr15 at 512", Firmware(600, "qyr15ABCV0.96"), std::nullopt},
        {"Qyr25 at 20480", Firmware(20480 + 100, "Qyr25ABCV1.02", 20480), "Qyr25ABCV1.02"},
        {"Qyr15 at 20480 is not the second form", Firmware(20480 + 100, "Qyr15ABCV1.02", 20480),
         std::nullopt},
        {"cut short inside the identity", Firmware(520, "Qyr15ABC"), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.path / "fw.fin";
        // Every case writes over the same file, so each read must take the contents anew.
        WriteBytes(file, c.bytes);
        EXPECT_EQ(ReadFirmwareFileIdentity(file.string()), c.identity);
    }
    // A file that cannot be opened gives no identity, just like one with the wrong contents.
    EXPECT_EQ(ReadFirmwareFileIdentity((folder.path / "missing.fin").string()), std::nullopt);

    const struct
    {
        const char* identity;
        std::optional<double> version;
    } versions[] = {
        {"QYR15ABCV0.94", 0.94},
        {"QYR15ABCV1.02EXTRA", 1.02},
        {"QYR15ABCVx.94", std::nullopt},
        {"QYR15ABCV0.9", std::nullopt},
    };
    for (const auto& v : versions)
        EXPECT_EQ(IdentityVersionNumber(v.identity), v.version) << v.identity;
    // Letter case is ignored in the type and also in the V of the version, but the version's
    // digits must agree.
    EXPECT_TRUE(SameEcuType("Qyr15ABCV0.96", "QYR15ABCV0.95"));
    EXPECT_FALSE(SameEcuType("Qyr15XYZV0.96", "QYR15ABCV0.96"));
    EXPECT_TRUE(SameEcuTypeAndVersion("Qyr15ABCv0.96", "QYR15ABCV0.96"));
    EXPECT_FALSE(SameEcuTypeAndVersion("Qyr15ABCV0.97", "QYR15ABCV0.96"));
}

// The demo's firmware file passes the wizard's and the upload window's identity checks for the
// demo ECU's own type and version.
TEST(ISP2Form, TheDemoFirmwareIsForTheDemoEcusTypeAndVersion)
{
    TestFolder folder("qyr-isp2form-demo");
    const fs::path file = folder.path / qyr::samples::DemoFirmwareName;
    ASSERT_TRUE(qyr::samples::WriteDemoFirmware(file.string()));
    const std::string demo = std::string(qyr::samples::DemoEcuType) + qyr::samples::DemoEcuVersion;
    const auto identity = ReadFirmwareFileIdentity(file.string());
    ASSERT_TRUE(identity);
    EXPECT_TRUE(SameEcuTypeAndVersion(*identity, demo)) << *identity;
    const auto bytes = ReadFirmwareBytes(file.string());
    ASSERT_TRUE(bytes);
    // The wizard reads the identity from the file and the upload window from bytes in memory. Both
    // ways must give the same text, or one window would refuse what the other accepts.
    EXPECT_EQ(FirmwareIdentity(*bytes), identity);
    EXPECT_TRUE(FirmwareFitsEcu(*identity, demo));
    EXPECT_EQ(bytes->size() % kIspBlockSize, 0u) << "sent as it is, without padding";
}

// The small q in the file's identity is the only thing wrong with it, which shows that the check
// minds the letter case.
TEST_F(ISP2FormTest, ValidatesTheFirmwareFileBeforeAskingTheEcu)
{
    TISP2Form wizard(nullptr, qyr::model::CurrentCalibration(), qyr::model::CompareCalibration(),
                     &main);
    EXPECT_EQ(wizard.windowTitle(), "In-System Programming");
    EXPECT_EQ(wizard.Step(), IspWizardStep::Welcome);
    EXPECT_EQ(wizard.CurActionLabel->text().toStdString(), TISP2Form::ActionText(0));
    EXPECT_TRUE(wizard.NextButton->isEnabled());
    EXPECT_FALSE(wizard.BackButton->isEnabled());

    // An invalid file goes back to the file dialog; a cancelled dialog to the prompt.
    main.firmwareFile = FirmwareFile(Firmware(600, "qyr15ABCV0.96"));
    wizard.NextButtonClick();
    wizard.NextButtonClick();
    main.Fire(kIsp2StepTimerId); // the check
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kInvalidFirmwareText});
    // The wizard is back at the choice with its timer still set, so the next tick opens the file
    // dialog again.
    EXPECT_EQ(wizard.Step(), IspWizardStep::SelectFirmware);
    EXPECT_FALSE(wizard.TickShown(1));
    // Plays the cancelled dialog. With the invalid file still set, each round would choose and
    // refuse it again until RunSteps gives up.
    main.firmwareFile.clear();
    RunSteps(wizard);
    EXPECT_EQ(wizard.Step(), IspWizardStep::FirmwarePrompt);
    EXPECT_TRUE(wizard.BackButton->isEnabled());
    EXPECT_TRUE(Of(SimRequest::Read).empty()) << "the ECU was never asked";
    wizard.BackButtonClick();
    EXPECT_EQ(wizard.Step(), IspWizardStep::Welcome);
}

// A downgrade takes a confirmation, and going from above 0.94 to below it is refused even then,
// since 0.94 must be programmed in between. From 0.94 itself the step to 0.93 is allowed, and an
// upgrade asks nothing.
TEST_F(ISP2FormTest, RefusesToGoBelow094FromAboveEvenWhenTheDowngradeIsConfirmed)
{
    // Both firmware versions used below need an installed definition. Without it an accepted file
    // would stop at the missing definition and not reach the calibration prompt.
    Install("V0.93");
    Install("V0.94");
    const struct
    {
        const char* name;
        const char* ecu;
        const char* firmware;
        MsgAnswer answer;
        std::vector<std::string> boxes;
        IspWizardStep step;
    } cases[] = {
        {"above 0.94 to below, confirmed",
         "QYR15ABCV0.95",
         "Qyr15ABCV0.93",
         MsgAnswer::Yes,
         {"The selected FIN file is for an older version of firmware than that currently running "
          "in the ECU. Are you sure you wish to downgrade the firmware?",
          "You MUST program this ECU with version 0.94 firmware before programming version 0.93. "
          "Click Next and select the 0.94 FIN file."},
         IspWizardStep::FirmwarePrompt},
        {"above 0.94 to below, not confirmed",
         "QYR15ABCV0.95",
         "Qyr15ABCV0.93",
         MsgAnswer::No,
         {"The selected FIN file is for an older version of firmware than that currently running "
          "in the ECU. Are you sure you wish to downgrade the firmware?"},
         IspWizardStep::FirmwarePrompt},
        {"0.94 to below, confirmed",
         "QYR15ABCV0.94",
         "Qyr15ABCV0.93",
         MsgAnswer::Yes,
         {"The selected FIN file is for an older version of firmware than that currently running "
          "in the ECU. Are you sure you wish to downgrade the firmware?"},
         IspWizardStep::CalibrationPrompt},
        {"upgrade",
         "QYR15ABCV0.93",
         "Qyr15ABCV0.94",
         MsgAnswer::Yes,
         {},
         IspWizardStep::CalibrationPrompt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        // One answer is enough for each case, as only the downgrade question offers a choice that
        // matters here.
        boxes.Answer(c.answer);
        SetEcu(c.ecu);
        TISP2Form wizard(nullptr, qyr::model::CurrentCalibration(),
                         qyr::model::CompareCalibration(), &main);
        StartWith(wizard, FirmwareFile(Firmware(600, c.firmware)));
        EXPECT_EQ(boxes.Texts(), c.boxes);
        EXPECT_EQ(wizard.Step(), c.step);
        // The first row is ticked only when the version was accepted. A refusal takes the wizard
        // back to the prompt with the row empty.
        EXPECT_EQ(wizard.TickShown(1), c.step == IspWizardStep::CalibrationPrompt);
        EXPECT_EQ(StatusWnd() != nullptr, c.step == IspWizardStep::CalibrationPrompt)
            << "the link stays open only on the way on";
        EXPECT_TRUE(stuck.empty());
    }
}

TEST_F(ISP2FormTest, FirmwareOfAnotherEcuTypeEndsBeforeAnythingIsClearedOrProgrammed)
{
    // Installed so that the missing definition cannot be what stops the wizard; only the type, ABC
    // against XYZ, is left as the reason.
    Install("V0.96");
    SetEcu("QYR15XYZV0.95");
    sim.Ecu().ClearRequests();
    TISP2Form wizard(nullptr, qyr::model::CurrentCalibration(), qyr::model::CompareCalibration(),
                     &main);
    // The dialog is never executed here, so its finished signal is what tells that the wizard
    // closed itself.
    bool closed = false;
    QObject::connect(&wizard, &QDialog::finished, [&] { closed = true; });
    StartWith(wizard, FirmwareFile(Firmware(600, "Qyr15ABCV0.96")));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"The ECU connected is not a valid QYR ECU"});
    EXPECT_TRUE(closed);
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    EXPECT_EQ(StatusWnd(), nullptr);
    EXPECT_TRUE(Of(SimRequest::Write).empty()) << "nothing cleared";
    EXPECT_TRUE(Of(SimRequest::IspHandshake).empty()) << "nothing programmed";
}

TEST_F(ISP2FormTest, ACalibrationOfAnotherTypeKeepsTheChoiceOpenOneDifferingInCaseOnlyPasses)
{
    const std::string definition = Install("V0.96");
    SetEcu("QYR15ABCV0.95");
    // This calibration has the same type as the firmware and differs in the version only, 0.97
    // against 0.96, which is enough to be turned down.
    const std::string other = Install("V0.97");
    const fs::path wrong = folder.path / "wrong.cal";
    WriteCalibration(other, wrong, "QYR15ABCV0.97");
    const fs::path right = folder.path / "right.cal";
    WriteCalibration(definition, right, "QYR15ABCV0.96");
    TISP2Form wizard(nullptr, qyr::model::CurrentCalibration(), qyr::model::CompareCalibration(),
                     &main);
    StartWith(wizard, FirmwareFile(Firmware(600, "Qyr15ABCV0.96")));
    ASSERT_EQ(wizard.Step(), IspWizardStep::CalibrationPrompt);
    boxes.Clear();
    // The wrong file comes first, so reaching the right one proves that a refusal leads back to
    // the chooser and not out of the wizard.
    main.calibrationFiles = {wrong.string(), right.string()};
    // Stop once the engine check comes: the ECU's own definition is not installed.
    wizard.NextButtonClick();
    EXPECT_EQ(wizard.Step(), IspWizardStep::SelectCalibration);
    main.Fire(kIsp2StepTimerId);
    // Asked twice, once per file, with the firmware's identity in the letter case of its file. The
    // calibration that passes carries QYR15 in capitals.
    EXPECT_EQ(main.chooserIdentities, (std::vector<std::string>{"Qyr15ABCV0.96", "Qyr15ABCV0.96"}));
    ASSERT_FALSE(boxes.Texts().empty());
    EXPECT_EQ(boxes.Texts().front(),
              "The selected calibration is not a calibration for the specified FIN file. Please "
              "choose another file. If you do not currently have a calibration, quit in-system "
              "programming and convert an existing calibration for another firmware version to "
              "the upgrade firmware version.");
    EXPECT_EQ(wizard.Step(), IspWizardStep::CheckEngine);
    EXPECT_EQ(wizard.CalibrationFile(), right.string());
    EXPECT_EQ(qyr::model::CompareIni(), nullptr) << "the compare slot is freed again";
}

// Runs the whole road in one go and then checks it from three sides: what the wizard shows, which
// dialogs it opened, and what the simulated ECU received and holds in memory.
TEST_F(ISP2FormTest, UpgradesTheFirmwareAndSendsTheCalibrationBack)
{
    // Two definitions are needed: this one for the firmware the ECU runs now, the next one for the
    // firmware it is to get.
    Install("V0.95");
    const std::string definition = Install("V0.96");
    // The tail behind the 13 characters of type and version must not disturb any comparison.
    SetEcu("QYR15ABCV0.95EXTRA");
    // The ECU reports the new version once it has been programmed, so the calibration can be sent
    // back to matching firmware.
    sim.Ecu().SetIdentityAfterProgramming(
        std::vector<uint8_t>{'Q', 'Y', 'R', '1', '5', 'A', 'B', 'C', 'V', '0', '.', '9', '6'});
    const fs::path calibration = folder.path / "upgrade.cal";
    const std::vector<uint8_t> region = WriteCalibration(definition, calibration, "QYR15ABCV0.96");
    // None of the first 63 bytes of the calibration is 0x55, so each one found equal at the end
    // was really written.
    sim.Ecu().PokeBytes(0, std::vector<uint8_t>(kRegionSize, 0x55));
    const std::vector<uint8_t> firmware = Firmware(600, "Qyr15ABCV0.96");

    TISP2Form wizard(nullptr, qyr::model::CurrentCalibration(), qyr::model::CompareCalibration(),
                     &main);
    StartWith(wizard, FirmwareFile(firmware));
    ASSERT_EQ(wizard.Step(), IspWizardStep::CalibrationPrompt)
        << ::testing::PrintToString(boxes.Texts());
    EXPECT_TRUE(boxes.Texts().empty());
    main.calibrationFiles = {calibration.string()};
    // From here on the log holds only what follows the calibration prompt, so the search for the
    // first handshake and the first clearing write is not misled by the ECU check.
    sim.Ecu().ClearRequests();
    wizard.NextButtonClick();
    RunSteps(wizard);

    EXPECT_EQ(wizard.Step(), IspWizardStep::Finished) << ::testing::PrintToString(boxes.Texts());
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"ECU firmware upgrade completed successfully. CYCLE THE "
                                       "POWER BEFORE CONTINUING"});
    EXPECT_TRUE(stuck.empty()) << ::testing::PrintToString(stuck);
    EXPECT_EQ(wizard.CurActionLabel->text().toStdString(), TISP2Form::ActionText(11));
    EXPECT_EQ(wizard.CancelButton->text(), "Close");
    for (int row = 1; row <= 8; ++row)
        EXPECT_TRUE(wizard.TickShown(row)) << row;
    // The first connect dialog belongs to the ECU check before the calibration prompt. Two more
    // come before the upload window and one follows it.
    EXPECT_EQ(modals,
              (std::vector<std::string>{"qyr::link::TConnectForm", "qyr::link::TConnectForm",
                                        "qyr::link::TConnectForm", "qyr::link::TISPForm",
                                        "qyr::link::TConnectForm"}));

    // The frames handed to the upload window: COMOK's read and the ISP-enable write.
    EXPECT_EQ(wizard.ComOkFrame(), (std::array<uint8_t, 4>{0xC2, 0x12, 0, 0}));
    EXPECT_EQ(wizard.IspEnableFrame(), (std::array<uint8_t, 4>{0x82, 0x13, 0, kIspEnableValue}));

    std::vector<uint8_t> padded = firmware;
    // 600 bytes fill nine blocks of 64 and part of a tenth, so 40 bytes are added. Each repeats
    // the file's last byte, 599 * 7 + 3 = 4196, which is 100 as a byte.
    padded.resize(640, firmware.back());
    EXPECT_EQ(sim.Ecu().IspImage(), padded);
    EXPECT_TRUE(sim.Ecu().IspFinished());
    // Stops before offset 63, so the checksum byte itself is not compared. Fatal, since one wrong
    // byte usually means that many are wrong.
    for (uint16_t i = 0; i + 1 < kRegionSize; ++i)
        ASSERT_EQ(sim.Ecu().Peek(i), region[i]) << i;
    const auto writes = Of(SimRequest::Write);
    // The address shows in the frame: 0x82 carries the high byte 2 and 0x10 is the low byte,
    // together kPctl. A write to the region at address 0 starts with 0x80 instead, which the
    // search for the clearing below relies on.
    const auto pctl = std::find_if(writes.begin(), writes.end(), [](const LoggedRequest& r) {
        return r.bytes == std::vector<uint8_t>{0x82, 0x10, 0, 128};
    });
    EXPECT_NE(pctl, writes.end()) << "programming code 128";
    // Cleared before programming: zero writes to the region precede the handshake.
    const auto log = sim.Ecu().Requests();
    const auto handshake = std::find_if(log.begin(), log.end(), [](const LoggedRequest& r) {
        return r.kind == SimRequest::IspHandshake;
    });
    const auto clear = std::find_if(log.begin(), log.end(), [](const LoggedRequest& r) {
        return r.kind == SimRequest::Write && r.bytes[0] == 0x80 && r.bytes[3] == 0;
    });
    // Without any clearing write the search ends at the log's end, whose index is not below that
    // of the handshake, so this fails too.
    EXPECT_LT(clear - log.begin(), handshake - log.begin());
    EXPECT_EQ(StatusWnd(), nullptr);
    EXPECT_EQ(qyr::model::CurrentIni(), nullptr);
    // The log is reset exactly once in the whole upgrade, and nothing else was asked through a
    // recorded call.
    EXPECT_EQ(main.calls, std::vector<std::string>{"StartLogResetPulse"});
    wizard.grab().save("TISP2Form.png");
    wizard.CancelButton->click();
    // Closing gives Rejected even after a successful upgrade, so the dialog's result does not tell
    // whether the ECU was programmed.
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
}

// The ECU is silent only until the calibration prompt. The wizard must remember that it was told
// to ignore this and skip the steps that need an answering ECU, though the ECU could answer them
// by then.
TEST_F(ISP2FormTest, IgnoringASilentEcuWarnsClearsNothingAndProgramsAtOnce)
{
    // Only the new version is installed. The ECU's present one, 0.95, is not needed here because
    // the steps that would use its definition are left out.
    const std::string definition = Install("V0.96");
    SetEcu("QYR15ABCV0.95");
    const fs::path calibration = folder.path / "silent.cal";
    WriteCalibration(definition, calibration, "QYR15ABCV0.96");
    ShortTimeOut();
    sim.Ecu().InjectFault(Fault::Silence, 0);
    // The connect dialog would wait for the silent ECU, so the hook presses Cancel after two
    // seconds. That brings up the box answered with Ignore below.
    userCancelsConnect = true;
    boxes.Answer(MsgAnswer::Ignore);
    TISP2Form wizard(nullptr, qyr::model::CurrentCalibration(), qyr::model::CompareCalibration(),
                     &main);
    StartWith(wizard, FirmwareFile(Firmware(600, "Qyr15ABCV0.96")));
    ASSERT_EQ(wizard.Step(), IspWizardStep::CalibrationPrompt)
        << ::testing::PrintToString(boxes.Texts());
    EXPECT_TRUE(wizard.NoResponse());
    EXPECT_EQ(StatusWnd(), nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].buttons, qyr::os::MsgButtons::RetryIgnoreCancel);
    EXPECT_EQ(boxes.Texts()[0],
              "No response has been received from the ECU. Ensure the ECU is powered up and "
              "correctly connected to the PC and press the retry button. If the ECU has stopped "
              "communicating press the ignore button. If the ECU is not connected press the "
              "cancel button.");
    sim.Ecu().ClearFaults();
    sim.Ecu().ClearRequests();
    // Must be off again before going on: the connect dialog that sends the calibration has to run
    // to its own end and may take longer than two seconds.
    userCancelsConnect = false;
    boxes.Clear();
    boxes.Answer(MsgAnswer::Yes);
    main.calibrationFiles = {calibration.string()};
    // The calibration goes back to an ECU that now answers with its new firmware.
    sim.Ecu().SetIdentityAfterProgramming(
        std::vector<uint8_t>{'Q', 'Y', 'R', '1', '5', 'A', 'B', 'C', 'V', '0', '.', '9', '6'});
    wizard.NextButtonClick();
    RunSteps(wizard);

    const auto texts = boxes.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(),
              "In-system programming is about to commence. Ensure the engine is not running "
              "before continuing. FAILURE TO DO SO MAY RESULT IN SERIOUS DAMAGE TO THE ENGINE AND "
              "PHYSICAL INJURIES. If in any doubt do not continue. Do you wish to continue?");
    // Both frames stay zero, unlike in the full upgrade, where they are built from the addresses
    // of COMOK and the ISP-enable byte.
    EXPECT_EQ(wizard.ComOkFrame(), (std::array<uint8_t, 4>{}));
    EXPECT_EQ(wizard.IspEnableFrame(), (std::array<uint8_t, 4>{}));
    // Ticked although the step was skipped, so the list of steps shows no gap.
    EXPECT_TRUE(wizard.TickShown(5));
    // No engine check, no clearing, no identification: the handshake comes first. An idle
    // poll the link still had under way when the log was cleared may come before it.
    const auto log = sim.Ecu().Requests();
    const auto first = std::find_if(log.begin(), log.end(), [](const LoggedRequest& r) {
        return r.kind != SimRequest::IdlePoll;
    });
    ASSERT_NE(first, log.end());
    EXPECT_EQ(first->kind, SimRequest::IspHandshake);
    EXPECT_TRUE(sim.Ecu().IspFinished());
    EXPECT_EQ(wizard.Step(), IspWizardStep::Finished) << ::testing::PrintToString(texts);
    EXPECT_TRUE(stuck.empty()) << ::testing::PrintToString(stuck);
}

// No definition is installed at the start, so the look-up must fail until the last part, where the
// install callback adds one.
TEST_F(ISP2FormTest, AMissingDefinitionWaitsForTheInstallWindowAndIsLookedUpAgainAfterIt)
{
    SetEcu("QYR15ABCV0.95");
    TISP2Form wizard(nullptr, qyr::model::CurrentCalibration(), qyr::model::CompareCalibration(),
                     &main);
    StartWith(wizard, FirmwareFile(Firmware(600, "Qyr15ABCV0.96")));
    ASSERT_EQ(wizard.Step(), IspWizardStep::DefinitionMissing)
        << ::testing::PrintToString(boxes.Texts());
    EXPECT_EQ(wizard.CurActionLabel->text().toStdString(), TISP2Form::ActionText(5));
    EXPECT_TRUE(wizard.TickShown(2));
    EXPECT_FALSE(wizard.TickShown(3));
    EXPECT_TRUE(wizard.NextButton->isEnabled());
    EXPECT_TRUE(wizard.BackButton->isEnabled());
    EXPECT_EQ(main.installs, 0) << "the install window waits for Next";

    // Back: to the firmware prompt, every tick of the way there gone and the link closed, so
    // that the ECU check can open it again.
    wizard.BackButtonClick();
    EXPECT_EQ(wizard.Step(), IspWizardStep::FirmwarePrompt);
    for (int row = 1; row <= 4; ++row)
        EXPECT_FALSE(wizard.TickShown(row)) << row;
    EXPECT_EQ(StatusWnd(), nullptr);
    // The firmware file is still set from StartWith, so this one click chooses it again and the
    // checks run anew, up to the same stop.
    wizard.NextButtonClick();
    RunSteps(wizard);
    ASSERT_EQ(wizard.Step(), IspWizardStep::DefinitionMissing);
    EXPECT_NE(StatusWnd(), nullptr);

    // The install window closed without installing it: the look-up runs again and waits again.
    bool buttonsOff = false;
    std::string action;
    main.onInstall = [&] {
        // Taken inside the callback, because the buttons are off only while the install window is
        // open.
        buttonsOff = !wizard.NextButton->isEnabled() && !wizard.BackButton->isEnabled();
        action = wizard.CurActionLabel->text().toStdString();
    };
    wizard.NextButtonClick();
    EXPECT_EQ(main.installs, 1);
    EXPECT_TRUE(buttonsOff);
    EXPECT_EQ(action, TISP2Form::ActionText(5));
    // The click returns once the install window has closed, and the look-up itself waits for the
    // next tick. That is why RunSteps is needed before the result can be seen.
    EXPECT_EQ(wizard.Step(), IspWizardStep::CheckDefinition);
    RunSteps(wizard);
    EXPECT_EQ(wizard.Step(), IspWizardStep::DefinitionMissing);

    // Installed there: the wizard goes on to the calibration.
    main.onInstall = [&] { Install("V0.96"); };
    wizard.NextButtonClick();
    RunSteps(wizard);
    EXPECT_EQ(main.installs, 2);
    EXPECT_EQ(wizard.Step(), IspWizardStep::CalibrationPrompt);
    EXPECT_TRUE(wizard.TickShown(3));
    EXPECT_NE(StatusWnd(), nullptr) << "the link stays open on the way on";
    EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
    EXPECT_TRUE(stuck.empty()) << ::testing::PrintToString(stuck);
}

TEST_F(ISP2FormTest, AFailedEngineCheckAsksAgainOnOkAndEndsTheWizardOnCancel)
{
    // The engine check needs the definition of the firmware the ECU runs now, since the STAT1
    // address comes from there. Without it the wizard would stop for another reason.
    Install("V0.95");
    const std::string definition = Install("V0.96");
    SetEcu("QYR15ABCV0.95");
    const fs::path calibration = folder.path / "engine.cal";
    WriteCalibration(definition, calibration, "QYR15ABCV0.96");
    constexpr char kEngineOff[] =
        "Turn the engine off before continuing. Do not attempt to restart the engine until the "
        "in-system programming process has completed. FAILURE TO DO SO MAY RESULT IN SERIOUS "
        "DAMAGE TO THE ENGINE AND PHYSICAL INJURIES.";
    constexpr char kPowerUp[] = "The ECU must be powered up to continue in-system programming. "
                                "Power the ECU up and connect it to the PC.";
    // The request that reads STAT1 at 0x200: 0xC2 carries the high byte 2, and the low byte 0
    // follows.
    const std::vector<uint8_t> stat1Read = {0xC2, 0x00};
    const struct
    {
        const char* name;
        bool silent; // the ECU stops answering at the check, else it says the engine runs
        std::vector<MsgAnswer> answers;
        const char* text;
        qyr::os::MsgIcon icon;
    } cases[] = {
        {"engine running: OK checks again, Cancel ends",
         false,
         {MsgAnswer::Ok, MsgAnswer::Cancel},
         kEngineOff,
         qyr::os::MsgIcon::Error},
        {"ECU gone: Cancel ends", true, {MsgAnswer::Cancel}, kPowerUp, qyr::os::MsgIcon::Warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round starts with an ECU that answers, since StartWith must get through its check
        // before the fault is put in.
        sim.Ecu().ClearFaults();
        sim.Ecu().Poke(0x200, 0x20); // STAT1: the engine runs
        boxes.Clear();
        modals.clear();
        TISP2Form wizard(nullptr, qyr::model::CurrentCalibration(),
                         qyr::model::CompareCalibration(), &main);
        bool closed = false;
        QObject::connect(&wizard, &QDialog::finished, [&] { closed = true; });
        StartWith(wizard, FirmwareFile(Firmware(600, "Qyr15ABCV0.96")));
        ASSERT_EQ(wizard.Step(), IspWizardStep::CalibrationPrompt)
            << ::testing::PrintToString(boxes.Texts());
        ASSERT_TRUE(boxes.Texts().empty());
        // A silent ECU takes the link offline and holds the check; the user gives up on it.
        userCancelsConnect = c.silent;
        // Put in only after the calibration prompt was reached, so that the silence hits the
        // engine check and not the identification.
        if (c.silent)
            sim.Ecu().InjectFault(Fault::Silence, 0);
        sim.Ecu().ClearRequests();
        // Given in the order in which the boxes will ask: with the engine running, Ok brings the
        // second check and Cancel then ends the wizard.
        for (MsgAnswer answer : c.answers)
            boxes.Answer(answer);
        main.calibrationFiles = {calibration.string()};
        // Drops the connect dialog of StartWith, which leaves only those opened by the engine
        // check to be counted.
        modals.clear();
        wizard.NextButtonClick();
        RunSteps(wizard);

        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), c.answers.size());
        for (const auto& box : shown) {
            EXPECT_EQ(box.text, c.text);
            EXPECT_EQ(box.icon, c.icon);
            EXPECT_EQ(box.buttons, qyr::os::MsgButtons::OkCancel);
        }
        // One engine check per answer, each a dialog of its own; nothing cleared or programmed.
        EXPECT_EQ(modals, std::vector<std::string>(c.answers.size(), "qyr::link::TConnectForm"));
        const auto log = sim.Ecu().Requests();
        const size_t reads = size_t(std::count_if(
            log.begin(), log.end(), [&](const LoggedRequest& r) { return r.bytes == stat1Read; }));
        // A silent ECU may be asked more than once within one check, so only a lower limit holds.
        // An answering one is read exactly once per check: two answers, two reads.
        if (c.silent) {
            EXPECT_GE(reads, 1u);
        } else {
            EXPECT_EQ(reads, c.answers.size());
        }
        EXPECT_TRUE(Of(SimRequest::Write).empty());
        EXPECT_TRUE(Of(SimRequest::IspHandshake).empty());
        EXPECT_TRUE(closed);
        EXPECT_EQ(wizard.result(), QDialog::Rejected);
        EXPECT_EQ(qyr::model::CurrentIni(), nullptr);
        EXPECT_EQ(StatusWnd(), nullptr);
        EXPECT_TRUE(stuck.empty()) << ::testing::PrintToString(stuck);
    }
    sim.Ecu().ClearFaults();
}
