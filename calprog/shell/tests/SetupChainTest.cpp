// The ECU Setup menu: the set-up chain over a settings store of the test's own with the dialog
// seam answering its windows, the wizard's file copies, the throttle range, the Log Reset pulse
// on the manual multi-timer, the internal-log codes, and the unit preferences dialog on the
// demo definition.
#include "calprog/shell/SetupChain.h"
#include "calprog/setup/TParamForm.h"
#include "calprog/shell/ConfigureMenuCommands.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/SetupMenuCommands.h"
#include "calprog/shell/SetupWindows.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/USSetup.h"
#include "calprog/shell/tests/MainFormFixture.h"
#include "platform/ui/testsupport/QtTestApp.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/link/ConnectForm.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/tests/WritesFixture.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoFiles.h"
#include "tools/samples/WizardSamples.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qyr::shell;
namespace RegLayout = qyr::model::RegLayout;
using qyr::os::RegistryValue;

namespace {

// The firmware window refuses a file that holds no firmware identity, as the test's files do.
const char* const NotFirmwareText = "The selected firmware file is not valid. Select another file.";

} // namespace

namespace {

// The root of the program's settings. The keys below and those built in the tests are made by
// adding a backslash and a name to it.
const std::string Base = qyr::model::BaseKey;
const std::string StartupKey = Base + "\\" + RegLayout::Startup;
const std::string DefaultsKey = Base + "\\" + RegLayout::Defaults;

std::string ReadFile(const fs::path& path)
{
    // Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    // The parent folders are made first, because a stream does not create them. The stream is a
    // temporary, so the file is written out and closed at the end of its statement.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The files directly in a folder, by name.
std::vector<std::string> FilesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    // With an error code, a folder that does not exist gives an empty list instead of an
    // exception.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    // A directory is read in no fixed order, so the names are sorted to compare with a written
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A copy needs a regular file whose name ends in the wanted extension, in either case, with
// something before it. Anything else is refused and must leave the target folder empty.
TEST(SetupChain, WizardFilesAreCopiedByTheirBaseNameOnly)
{
    const fs::path folder = FreshTestFolder("qyrwizcopy");
    const fs::path source = folder / "ConfigWiz";
    const fs::path target = folder / "target";
    fs::create_directories(target);
    WriteFile(source / "road.zin", "definition");
    // The name differs from the one above in case alone, so the two sit side by side only where
    // file names are case-sensitive. Their contents differ to show which one was copied.
    WriteFile(source / "ROAD.ZIN", "upper");
    WriteFile(source / "QyrPro", "not a definition");
    WriteFile(source / "libvelmora.so", "library");
    WriteFile(source / ".zin", "only an extension");
    // A folder with a definition's name: the extension fits, but there is no file to copy.
    fs::create_directories(source / "folder.zin");
    const struct
    {
        std::string path;
        std::optional<std::string> copied; // the name in target
    } cases[] = {
        {(source / "road.zin").string(), "road.zin"},
        {(source / "ROAD.ZIN").string(), "ROAD.ZIN"},
        // Folders in the name do not reach beyond the target folder.
        {(source / "sub" / ".." / "road.zin").string(), "road.zin"},
        {(source / "QyrPro").string(), std::nullopt},
        {(source / "libvelmora.so").string(), std::nullopt},
        {(source / ".zin").string(), std::nullopt},
        {(source / "folder.zin").string(), std::nullopt},
        {(source / "missing.zin").string(), std::nullopt},
        {"", std::nullopt},
    };
    // The case that goes through "sub" and back needs this folder, since the system resolves ".."
    // only from a folder that exists.
    fs::create_directories(source / "sub");
    for (const auto& c : cases) {
        // The target starts empty in each pass, so a file found there comes from this case.
        fs::remove_all(target);
        fs::create_directories(target);
        const auto copied = CopyWizardFile(c.path, ".zin", target.string() + "/");
        if (!c.copied) {
            EXPECT_FALSE(copied) << c.path;
            EXPECT_TRUE(FilesIn(target).empty()) << c.path;
            continue;
        }
        ASSERT_TRUE(copied) << c.path;
        // The result is the full path of the copy, made from the target folder and the bare file
        // name.
        EXPECT_EQ(*copied, (target / *c.copied).string());
        EXPECT_EQ(FilesIn(target), std::vector<std::string>{*c.copied});
        // Comparing the bytes with the source also tells road.zin from ROAD.ZIN, which a check of
        // the name alone might not.
        EXPECT_EQ(ReadFile(*copied), ReadFile(c.path));
    }
    // The spaces around the program's name are taken off before it goes into the sentence.
    EXPECT_EQ(CouldNotFindText("/x/a.zin", " Qyr "),
              "Could not find /x/a.zin. Contact Qyr for assistance");
    qyr::tests::RemoveTestFolder(folder);
}

// The plan is made from plain lists, so it is tested without a definition or an image. Parameters
// are handed out by counting the unknown codes, not the slots: for 0x102 and 9 only slot 1 is
// repaired, and it gets the first parameter, 0x101.
TEST(SetupChain, UnknownLogCodesTakeTheParametersCodesInTurn)
{
    using Repairs = std::vector<std::pair<int, int>>;
    const struct
    {
        std::vector<int> options;
        std::vector<uint16_t> params;
        Repairs repairs; // (slot, code)
    } cases[] = {
        {{7, 8, 9}, {0x101, 0x102, 0x103, 0x104}, {{0, 0x101}, {1, 0x102}, {2, 0x103}}},
        // A known code stays, and the next unknown one still takes parameter 0.
        {{0x102, 9}, {0x101, 0x102}, {{1, 0x101}}},
        // Fewer parameters than unknown codes: the rest stay as they are.
        {{7, 8, 9}, {0x101, 0x102}, {{0, 0x101}, {1, 0x102}}},
        {{7}, {}, {}},
        {{}, {0x101}, {}},
        {{0x101, 0x102}, {0x101, 0x102}, {}},
    };
    for (const auto& c : cases) {
        Repairs got;
        // The repairs are turned into pairs, which can be compared and written down directly.
        for (const LogCodeRepair& r : PlanLogCodeRepairs(c.options, c.params))
            got.emplace_back(r.slot, r.code);
        EXPECT_EQ(got, c.repairs) << c.options.size() << " codes, " << c.params.size()
                                  << " parameters";
    }
}

// A main window on a store and program folder of the test's own, a manual multi-timer without
// its start registration, the standard folders below the test folder, and every modal window
// answered by onModal (Cancel when unset) and recorded by class.
class TMainFormSetup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = FreshTestFolder("qyrsetup");
        store = (folder / "registry.db").string();
        program = folder / "program";
        fs::create_directories(program / "ConfigWiz");
        // The vehicle wizard finds its file; the tests answer the wizard themselves.
        qyr::samples::WriteVehicleConfigFile((program / "ConfigWiz" / "QyrConfig.qyr").string(),
                                             qyr::samples::DemoVehicleConfig());
        // Both variables are set before the main window is opened, so that it works on this store
        // and this program folder from its first access.
        setenv("QYR_REGISTRY", store.c_str(), 1);
        setenv("QYR_PROGRAM_DIR", program.c_str(), 1);
        {
            // The block lets go of the store before the main window opens it.
            qyr::os::Registry registry(store);
            const std::string dir = Base + "\\" + RegLayout::Dir;
            // Each folder is entered with a slash at its end, as the wizard's copy expects its
            // target. They are only named here, not created.
            for (const auto& [name, sub] :
                 {std::pair{RegLayout::DirFin, "fin"}, std::pair{RegLayout::DirZin, "zin"},
                  std::pair{RegLayout::DirCal, "cal"}})
                registry.WriteValue(dir, name, RegistryValue::Text((folder / sub).string() + "/"));
        }
        // The class name is noted before the answer is chosen, so cancelled dialogs are recorded
        // too. onModal is read at each call, which lets a test set or change it after this point.
        previousModal = qyr::ui::SetModalHook([this](QDialog& dialog) {
            shown.push_back(dialog.metaObject()->className());
            return onModal ? onModal(dialog) : int(qyr::ui::mrCancel);
        });
        form = OpenTestMainForm();
        // Names a file that is not there, so no test reaches an ECU unless it puts up a link of
        // its own.
        form->State().LinkLibrary = (folder / "no-such-link.so").string();
        // Boxes raised while the window opened are not the test's.
        boxes.Clear();
    }
    void TearDown() override
    {
        // The main window goes first, while its store, program folder and modal hook are still in
        // place. The folder is removed when nothing uses it any more.
        CloseTestMainForm(form);
        qyr::ui::SetModalHook(std::move(previousModal));
        unsetenv("QYR_REGISTRY");
        unsetenv("QYR_PROGRAM_DIR");
        qyr::tests::RemoveTestFolder(folder);
    }

    void Put(const std::string& key, const std::string& name, const RegistryValue& value)
    {
        // The store is opened for this one write and let go again, so the main window and the test
        // can take turns with it.
        qyr::os::Registry(store).WriteValue(key, name, value);
    }
    std::optional<RegistryValue> Get(const std::string& key, const std::string& name)
    {
        // Empty when the value is absent, so callers have to check before they read it.
        return qyr::os::Registry(store).ReadValue(key, name);
    }
    // The Startup values present, by name.
    std::vector<std::string> Pending()
    {
        // A value counts when it exists, whatever it holds. The names come in the fixed order of
        // the list below, which is the order the expected lists are written in.
        std::vector<std::string> names;
        for (const char* name : {RegLayout::RunWizard, RegLayout::AutoISP, RegLayout::AutoCal,
                                 RegLayout::SetTPS, RegLayout::SetIgn})
            if (Get(StartupKey, name))
                names.push_back(name);
        return names;
    }
    void Tick()
    {
        // Moves the timer on by one step without waiting. The cast is unchecked and relies on the
        // timer having been given a manual source. Fire must report success, otherwise the step
        // did not happen.
        ASSERT_TRUE(static_cast<ManualTickSource&>(GlobalMultiTimer()->Source()).Fire());
    }
    // The demo files, and the demo calibration as the one reopened offline.
    void WriteDemo()
    {
        ASSERT_TRUE(qyr::samples::WriteDemoFiles((folder / "demo").string(), store, demo));
        // WorkOffline reopens this file when no set-up step is pending, which is how the tests see
        // whether a step ran.
        Put(DefaultsKey, RegLayout::LastZDF, RegistryValue::Text(demo.calibration));
    }
    std::string MissingText(const fs::path& path)
    {
        // Spelled out here rather than taken from the program's own function, so that a change of
        // wording shows up.
        return "Could not find " + path.string() + ". Contact Qyr for assistance";
    }

    fs::path folder;
    fs::path program;
    std::string store;
    qyr::samples::DemoPaths demo;
    // Collects the message boxes, so a test can compare their texts in order.
    qyr::os::MessageRecorder boxes;
    // The modal dialogs in the order they came, by class name. Message boxes go to the recorder
    // above instead.
    std::vector<std::string> shown;
    // The test's answer to a modal dialog. While it is empty, dialogs are cancelled.
    std::function<int(QDialog&)> onModal;
    qyr::ui::ModalHook previousModal;
    std::unique_ptr<TMainForm> form;
};

// Each case leaves certain Startup values, starts offline, and checks what is left of them. A step
// that ran keeps the last calibration closed, so CurrentIni tells whether anything was done.
TEST_F(TMainFormSetup, OfflineStartRunsTheFirstPendingStep)
{
    WriteDemo();
    const struct
    {
        const char* name;
        // Written one by one before the start; a name that is not listed stays absent.
        std::vector<std::pair<const char*, RegistryValue>> startup;
        bool ran;                         // the step counts as run: LastZDF stays closed
        std::vector<std::string> pending; // left afterwards
        std::vector<std::string> windows; // modal windows shown
        std::vector<std::string> texts;   // boxes shown
    } cases[] = {
        {"nothing pending", {}, false, {}, {}, {}},
        // Set Ignition needs the ECU: offline it does nothing but take its value away.
        {"SetIgn true", {{RegLayout::SetIgn, RegistryValue::Integer(1)}}, true, {}, {}, {}},
        {"SetIgn false", {{RegLayout::SetIgn, RegistryValue::Integer(0)}}, false, {}, {}, {}},
        {"SetTPS then SetIgn",
         {{RegLayout::SetTPS, RegistryValue::Integer(1)},
          {RegLayout::SetIgn, RegistryValue::Integer(1)}},
         true,
         {},
         {},
         {}},
        // A value of the wrong kind counts as absent.
        {"SetIgn as text",
         {{RegLayout::SetIgn, RegistryValue::Text("1")}},
         false,
         {RegLayout::SetIgn},
         {},
         {}},
        {"cancelled wizard",
         {{RegLayout::RunWizard, RegistryValue::Integer(1)},
          {RegLayout::SetIgn, RegistryValue::Integer(1)}},
         true,
         {RegLayout::SetIgn},
         {"qyr::setup::TConfigWizard"},
         {}},
        // The firmware cannot be programmed: the chain stops before the calibration.
        {"firmware not ready",
         {{RegLayout::AutoISP, RegistryValue::Text("/x/a.fin")},
          {RegLayout::AutoCal, RegistryValue::Text("/x/a.cal")},
          {RegLayout::SetTPS, RegistryValue::Integer(1)}},
         true,
         {RegLayout::SetTPS},
         {},
         {"About to In System Program ECU. Make sure ECU is powered and connected to your "
          "computer",
          NotFirmwareText}},
        // No link: the calibration step stays for the next start.
        {"calibration without a link",
         {{RegLayout::AutoCal, RegistryValue::Text("/x/a.cal")}},
         true,
         {RegLayout::AutoCal},
         {},
         {"Base calibration will now be loaded into ECU.", "Failure connecting to ECU"}},
    };
    for (const auto& c : cases) {
        // Clears what the last case left pending, which would otherwise run in this one.
        qyr::model::RegFunc(Base).DeleteKey(RegLayout::Startup);
        for (const auto& [name, value] : c.startup)
            Put(StartupKey, name, value);
        // The calibration must be closed beforehand, or an open one from the last case would look
        // as if it had been reopened by this start.
        form->File().CloseCalibration(false);
        shown.clear();
        boxes.Clear();
        form->WorkOffline();
        // With SetIgn at 1 the step counts as run and the calibration stays closed. With 0 the
        // value is taken away as well, but nothing has run, so the calibration is reopened.
        EXPECT_EQ(qyr::model::CurrentIni() == nullptr, c.ran) << c.name;
        // Shows how far the chain got. With SetTPS and SetIgn both set, one start uses up both.
        // When the firmware fails, its own value and the calibration's are gone while SetTPS
        // waits.
        EXPECT_EQ(Pending(), c.pending) << c.name;
        EXPECT_EQ(shown, c.windows) << c.name;
        EXPECT_EQ(boxes.Texts(), c.texts) << c.name;
        // Whatever way the step ended, the status window must not stay behind.
        EXPECT_EQ(qyr::link::StatusWnd(), nullptr) << c.name;
    }
    // A cancelled wizard is not asked again: the next offline start reopens the calibration.
    qyr::model::RegFunc(Base).DeleteKey(RegLayout::Startup);
    // A calibration left open by the last case is closed again below, so the first check after the
    // start sees the effect of the wizard step alone.
    Put(StartupKey, RegLayout::RunWizard, RegistryValue::Integer(1));
    form->File().CloseCalibration(false);
    form->WorkOffline();
    EXPECT_EQ(qyr::model::CurrentIni(), nullptr);
    form->WorkOffline();
    EXPECT_NE(qyr::model::CurrentIni(), nullptr);
}

// Follows a wizard that is accepted all the way: files copied, definition installed, then the
// chain entered, which ends at the firmware step because road.fin holds no real firmware.
TEST_F(TMainFormSetup, WizardCopiesItsFilesIntoTheStandardFoldersAndInstallsTheDefinition)
{
    WriteDemo();
    const fs::path wizard = program / "ConfigWiz";
    fs::create_directories(wizard);
    // The definition and calibration are real demo files, since the definition has to pass the
    // installer. The firmware only has to be copied, so any bytes will do.
    fs::copy_file(demo.definition, wizard / "road.zin");
    WriteFile(wizard / "road.fin", "firmware bytes");
    fs::copy_file(demo.calibration, wizard / "road.cal");
    // Takes the user's place: it fills in the three paths and accepts. Any other dialog is
    // cancelled.
    onModal = [&](QDialog& dialog) {
        auto* chosen = qobject_cast<TConfigWizard*>(&dialog);
        if (!chosen)
            return int(qyr::ui::mrCancel);
        chosen->DefinitionPath = (wizard / "road.zin").string();
        chosen->FirmwarePath = (wizard / "road.fin").string();
        chosen->CalibrationPath = (wizard / "road.cal").string();
        return int(qyr::ui::mrOk);
    };
    form->Setup().RunWizClick();

    EXPECT_EQ(shown, std::vector<std::string>{"qyr::setup::TConfigWizard"});
    // The copies are compared by content, each in the folder set up for its kind.
    EXPECT_EQ(ReadFile(folder / "zin" / "road.zin"), ReadFile(demo.definition));
    EXPECT_EQ(ReadFile(folder / "fin" / "road.fin"), "firmware bytes");
    EXPECT_EQ(ReadFile(folder / "cal" / "road.cal"), ReadFile(demo.calibration));
    // FilesIn leaves out subfolders, so ConfigWiz does not count: no wizard file has landed beside
    // the program.
    EXPECT_EQ(FilesIn(program), std::vector<std::string>{});
    // Installed under the type and version the definition declares, as the install window does.
    const std::string versionKey =
        Base + "\\ECU\\" + qyr::samples::DemoEcuType + "\\" + qyr::samples::DemoEcuVersion;
    // Must hold before the next line reads through the value.
    ASSERT_TRUE(Get(versionKey, RegLayout::EcuFileName));
    EXPECT_EQ(Get(versionKey, RegLayout::EcuFileName)->AsText(),
              (folder / "zin" / "road.zin").string());
    qyr::os::Registry registry(store);
    // Two more keys that the install makes. A test further down relies on the Templates key being
    // absent when an install is refused.
    EXPECT_TRUE(registry.KeyExists(versionKey + "\\Dash"));
    EXPECT_TRUE(registry.KeyExists(Base + "\\ECU\\Templates"));
    // The firmware step ran and could not program: the calibration goes with it, the throttle
    // and ignition steps stay.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"About to In System Program ECU. Make sure "
                                                       "ECU is powered and connected to your "
                                                       "computer",
                                                       NotFirmwareText}));
    EXPECT_EQ(Pending(), (std::vector<std::string>{RegLayout::SetTPS, RegLayout::SetIgn}));
}

// A definition or firmware that cannot be copied ends the set-up with nothing left pending. A
// calibration that cannot be copied only drops its own step. In each case the file that belongs to
// the program must stay untouched.
TEST_F(TMainFormSetup, WizardFilesThatAreMissingOrMisnamedAreReported)
{
    WriteDemo();
    const fs::path wizard = program / "ConfigWiz";
    fs::create_directories(wizard);
    fs::copy_file(demo.definition, wizard / "road.zin");
    WriteFile(wizard / "road.fin", "firmware");
    // The two files of the same name hold different bytes, so a copy over the program would show
    // as "replacement".
    WriteFile(program / "QyrPro", "the program");
    WriteFile(wizard / "QyrPro", "replacement");
    const struct
    {
        const char* name;
        // The paths the wizard hands over. road.cal is never made here: the first three cases end
        // before the calibration matters, and the last one asks for another missing file.
        fs::path definition, firmware, calibration;
        std::vector<std::string> texts;
        std::vector<std::string> pending;
    } cases[] = {
        {"missing definition",
         wizard / "gone.zin",
         wizard / "road.fin",
         wizard / "road.cal",
         {MissingText(wizard / "gone.zin")},
         {}},
        {"definition named like the program",
         wizard / "QyrPro",
         wizard / "road.fin",
         wizard / "road.cal",
         {MissingText(wizard / "QyrPro")},
         {}},
        {"firmware named like the program",
         wizard / "road.zin",
         wizard / "QyrPro",
         wizard / "road.cal",
         {MissingText(wizard / "QyrPro")},
         {}},
        // A missing calibration is reported and the chain goes on without it.
        {"missing calibration",
         wizard / "road.zin",
         wizard / "road.fin",
         wizard / "gone.cal",
         {MissingText(wizard / "gone.cal"),
          "About to In System Program ECU. Make sure ECU is powered and connected to your "
          "computer",
          NotFirmwareText},
         {RegLayout::SetTPS, RegLayout::SetIgn}},
    };
    for (const auto& c : cases) {
        qyr::model::RegFunc(Base).DeleteKey(RegLayout::Startup);
        // Set anew in each pass, since it refers to the current case.
        onModal = [&](QDialog& dialog) {
            auto* chosen = qobject_cast<TConfigWizard*>(&dialog);
            chosen->DefinitionPath = c.definition.string();
            chosen->FirmwarePath = c.firmware.string();
            chosen->CalibrationPath = c.calibration.string();
            return int(qyr::ui::mrOk);
        };
        boxes.Clear();
        form->Setup().RunWizClick();
        EXPECT_EQ(boxes.Texts(), c.texts) << c.name;
        // The first box is the report of the missing file and has to look like an error. The
        // firmware messages of the last case come after it.
        EXPECT_EQ(boxes.Boxes().front().icon, qyr::os::MsgIcon::Error) << c.name;
        EXPECT_EQ(Pending(), c.pending) << c.name;
        EXPECT_EQ(ReadFile(program / "QyrPro"), "the program") << c.name;
        // Nothing may be added beside the program either, not only nothing replaced.
        EXPECT_EQ(FilesIn(program), std::vector<std::string>{"QyrPro"}) << c.name;
    }
    // The refused file must not turn up in the standard folders under its own name.
    EXPECT_FALSE(fs::exists(folder / "fin" / "QyrPro"));
    EXPECT_FALSE(fs::exists(folder / "zin" / "QyrPro"));
}

// The step is done once the connect window has closed. Its value goes even though the window is
// answered with Cancel here, unlike the case without a link, where the value stays for the next
// start.
TEST_F(TMainFormSetup, CalibrationStepSendsTheFileAndGoesOnWhenTheSendEnds)
{
    writes::RecordingLink link; // the link comes up
    // The file need not exist: the connect window is answered by the test before anything would
    // read it.
    Put(StartupKey, RegLayout::AutoCal, RegistryValue::Text("/x/base.cal"));
    std::string sent;
    onModal = [&](QDialog& dialog) {
        if (auto* connect = qobject_cast<qyr::link::TConnectForm*>(&dialog)) {
            // Checked inside the hook, because the window exists only while it is being answered.
            EXPECT_EQ(connect->Operation(), qyr::link::ConnectOperation::SendCalibration);
            sent = connect->CalibrationFile();
        }
        return int(qyr::ui::mrCancel);
    };
    // Called directly, not through WorkOffline, so the return value shows that a step ran.
    EXPECT_TRUE(form->RunSetupChain());
    EXPECT_EQ(sent, "/x/base.cal");
    EXPECT_EQ(shown, std::vector<std::string>{"qyr::link::TConnectForm"});
    EXPECT_TRUE(Pending().empty());
    // The chain puts the link up for its step alone and must not leave the window in online mode.
    EXPECT_FALSE(form->State().Online);
    EXPECT_EQ(qyr::link::StatusWnd(), nullptr);
}

// Two kinds of failure, a file with the wrong content and a file that is absent, each with its own
// message.
TEST_F(TMainFormSetup, InstallDefinitionFileRefusesWhatIsNoDefinition)
{
    WriteFile(folder / "bad.zin", "not a definition");
    const struct
    {
        fs::path path;
        const char* text;
    } cases[] = {
        {folder / "bad.zin", "Bad ECU definition file"},
        {folder / "gone.zin", "Cannot open ZIN file"},
    };
    for (const auto& c : cases) {
        boxes.Clear();
        EXPECT_FALSE(form->InstallDefinitionFile(c.path.string())) << c.path;
        // The structured reader may say first why it could not read the file.
        ASSERT_FALSE(boxes.Texts().empty()) << c.path;
        // Only the last box is compared, as it is the one that gives the verdict.
        EXPECT_EQ(boxes.Texts().back(), c.text) << c.path;
    }
    // The install that succeeds in the wizard test makes this key, so its absence shows that a
    // refused file left the settings alone.
    EXPECT_FALSE(qyr::os::Registry(store).KeyExists(Base + "\\ECU\\Templates"));
}

// A link window that also records the parameters it is sent.
class ParameterLink : public writes::RecordingLink
{
public:
    // Always accepts, so the caller sees a command that went through. Writes to options still end
    // up in the base class's queue, which keeps the two kinds apart.
    bool SendParameter(int paramIndex, int value) override
    {
        parameters.emplace_back(paramIndex, value);
        return true;
    }
    // Pairs of parameter index and value, in the order they were sent.
    std::vector<std::pair<int, int>> parameters;
};

// The pulse has three stages: the start writes 0, the first tick one step above it, the second
// tick 0 again, after which the timer entry is removed.
TEST_F(TMainFormSetup, LogResetPulsesTheOptionForOneTick)
{
    const struct
    {
        uint32_t mask;
        // With a mask, one step is its lowest set bit: 0x30 has bits 4 and 5, so the step is 0x10.
        // Without a mask it is 1.
        int high; // the raw value one step above 0
    } cases[] = {{0, 1}, {0x30, 0x10}};
    for (const auto& c : cases) {
        writes::Calibration cal;
        // Put in front so that the wanted option is not at index 0 and has to be found by its
        // name.
        cal.AddOption("Other", writes::Byte(0, 4));
        // The count before adding is the index the next option gets, here 1.
        const int option = cal.d->OptionCount();
        cal.AddOption("LOG RESET", writes::Byte(0, 5), c.mask);
        cal.Image();
        // Starts at a value the pulse does not write, so a read that changes nothing would show
        // up.
        int raw = -1;
        // Reads the image afresh at each call, as the ticks change it in between.
        auto value = [&] {
            cal.Image().ReadOption(*cal.d->GetOption(option), raw);
            return raw;
        };
        form->StartLogResetPulse();
        EXPECT_EQ(value(), 0) << c.mask;
        Tick();
        EXPECT_EQ(value(), c.high) << c.mask;
        // Still registered after the rise, because one more tick has to bring the value down.
        EXPECT_TRUE(GlobalMultiTimer()->Registered(MultiTimerId::LogReset));
        Tick();
        EXPECT_EQ(value(), 0) << c.mask;
        EXPECT_FALSE(GlobalMultiTimer()->Registered(MultiTimerId::LogReset)) << c.mask;
    }

    // Without the option, a live parameter of that name gets one command.
    writes::Calibration cal;
    // Again something stands in front, so the command must carry index 1. The name is spelled in
    // other case than the option's above.
    cal.AddParam("Speed");
    cal.AddParam("Log Reset");
    cal.Image();
    ParameterLink link;
    form->StartLogResetPulse();
    // Two ticks, as many as the option's pulse takes, to show that the command is sent once and
    // not once per tick.
    Tick();
    Tick();
    EXPECT_EQ(link.parameters, (std::vector<std::pair<int, int>>{{1, 128}}));
    // Without the option nothing may be written to the image's queue; the parameter command is the
    // whole effect.
    EXPECT_TRUE(link.queue.empty());
    EXPECT_FALSE(GlobalMultiTimer()->Registered(MultiTimerId::LogReset));
}

namespace {

// A live parameter whose read command asks for address low of page 0.
void AddLiveParam(writes::Calibration& cal, const std::string& name, int low)
{
    qyr::model::ParamConst<qyr::model::Stdcom> p;
    // The address given to the item is what the read command later asks for, so each low value
    // leads to a code of its own.
    p.Com = fixture::Item(name, writes::Byte(0, low));
    auto param = std::make_unique<qyr::model::Param<qyr::model::Stdcom>>(p);
    // The old count is the new entry's index, and the list is made longer before the entry goes
    // in. The definition takes over ownership of the parameter.
    const int n = cal.d->ParamCount();
    cal.d->SetParamCount(n + 1);
    cal.d->SetParam(n, std::move(param));
}

uint16_t CodeOf(const qyr::model::Param<qyr::model::Stdcom>& param)
{
    // The code is the first two bytes of the read command, high byte first: 0x12 and 0x34 would
    // give 0x1234. The buffer has room for four bytes and starts at zero.
    uint8_t command[4] = {};
    param.ReadCommand(command);
    return uint16_t((command[0] << 8) | command[1]);
}

} // namespace

// Here the repair runs on a real definition and image. The options are found by their numbered
// names, and the search ends at the first number that is missing, so "LOG CODE 5" is left alone.
TEST_F(TMainFormSetup, UndefinedInternalLogCodesAreReplaced)
{
    const struct
    {
        int params;
        // Three codes are checked, but no more can be replaced than there are parameters, which
        // makes it two in the second case.
        int rewritten;
    } cases[] = {{4, 3}, {2, 2}};
    for (const auto& c : cases) {
        writes::Calibration cal;
        for (int p = 0; p < c.params; ++p)
            AddLiveParam(cal, "P" + std::to_string(p), 0x20 + p);
        // Codes 1 to 3 and code 5; without code 4 only three are checked.
        for (int n : {1, 2, 3, 5})
            cal.AddOption("LOG CODE " + std::to_string(n), writes::Word(0, 0x40 + 2 * n));
        cal.Image();
        // All four options start with a value that fits none of the parameters, the one that must
        // not be touched included. Option index 3 is "LOG CODE 5".
        for (int o = 0; o < 4; ++o)
            ASSERT_TRUE(cal.Image().WriteOption(*cal.d->GetOption(o), 0x7777, o));
        boxes.Clear();
        form->CheckInternalLogCodes();
        for (int o = 0; o < 4; ++o) {
            int raw = 0;
            cal.Image().ReadOption(*cal.d->GetOption(o), raw);
            // Slot 0 gets the first parameter's code, slot 1 the second's, and so on. From the
            // limit upwards the old value must still be there.
            const int expected = o < c.rewritten ? CodeOf(*cal.d->GetParam(o)) : 0x7777;
            EXPECT_EQ(raw, expected) << c.params << " parameters, option " << o;
        }
        // One box for the whole repair, however many codes were replaced.
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0],
                  "One or more internal logging parameters were undefined. These have been set "
                  "to valid parameters to ensure correct operation of the internal logging.");
        // Every code is known now: nothing more to say.
        boxes.Clear();
        // With two parameters the third code is still unknown after the repair, so a second check
        // is not expected to be silent.
        if (c.params >= 3) {
            form->CheckInternalLogCodes();
            EXPECT_TRUE(boxes.Texts().empty());
        }
    }
}

// The step asks two questions, throttle closed and throttle open, and writes the live value after
// each. The test changes the row's value while a question is up, as a moving throttle would.
TEST_F(TMainFormSetup, ThrottleRangeWritesBothEndsFromTheLiveValue)
{
    const int NoValue = qyr::setup::TParamForm::NoValue;
    const struct
    {
        const char* name;
        const char* minName;
        // NoValue stands for a row that has not been read yet.
        int low, high;                 // the row's raw value at each question
        bool refuse;                   // the link refuses the writes
        std::vector<std::string> last; // the boxes after the two questions
        // Whether at least one write was queued. With no value at the top this is true, because
        // the lower end was written before the second question came up.
        bool written;
    } cases[] = {
        {"both ends",
         "TPS Min Voltage",
         20,
         230,
         false,
         {"Throttle has been configured succesfully."},
         true},
        {"no value yet",
         "TPS Min",
         NoValue,
         230,
         false,
         {"No throttle value has been read from the ECU yet."},
         false},
        {"no value at the top",
         "TPS Min",
         20,
         NoValue,
         false,
         {"No throttle value has been read from the ECU yet."},
         true},
        {"refused", "TPS Min", 20, 230, true, {"Throttle calibration failed."}, false},
    };
    for (const auto& c : cases) {
        writes::Calibration cal;
        const int minOption = 0;
        // The minimum is accepted as "TPS Min" and as "TPS Min Voltage", and the parameter as "tps
        // raw" in small letters.
        cal.AddOption(c.minName, writes::Byte(0, 10));
        cal.AddOption("TPS Max", writes::Byte(0, 11));
        cal.AddParam("Speed");
        cal.AddParam("tps raw");
        cal.Image();
        writes::RecordingLink link;
        link.refuse = c.refuse;
        // Offline the command does nothing, as the end of this test shows.
        form->State().Online = true;
        // The row shows the value the test gives at each question.
        std::vector<std::string> texts;
        // Takes the recorder's place for this call, because the value has to be set at the moment
        // a box appears. The first box is the question for the lower end and gets low; later ones
        // get high.
        auto previous = qyr::os::SetMessageHandler([&](const qyr::os::MessageBoxRequest& box) {
            texts.push_back(box.text);
            if (auto* window = form->findChild<qyr::setup::TParamForm*>()) {
                EXPECT_EQ(window->windowTitle(), "Calibrating throttle");
                // Row 0 is the only one used: it is the throttle value the step reads when the box
                // is answered.
                window->SetRowRaw(0, texts.size() == 1 ? c.low : c.high);
            }
            return qyr::os::MsgAnswer::Ok;
        });
        form->Setup().SetThrottleClick();
        // The recorder is put back before the checks, so an ASSERT that ends the test early does
        // not leave the handler behind with dead locals.
        qyr::os::SetMessageHandler(std::move(previous));
        ASSERT_GE(texts.size(), 2u) << c.name;
        EXPECT_EQ(texts[0].rfind("ENSURE ENGINE IS NOT RUNNING!\nThrottle Calibration:", 0), 0u);
        // The questions are cut off before comparing. Without a first value the second question is
        // never asked, so only one is dropped and the message is at index 1; otherwise two are
        // dropped.
        const std::vector<std::string> last(texts.begin() + (c.low == NoValue ? 1 : 2),
                                            texts.end());
        EXPECT_EQ(last, c.last) << c.name;
        EXPECT_EQ(!link.queue.empty(), c.written) << c.name;
        // The name is a plain character pointer, so it is compared as a string and not by address.
        if (c.name == std::string("both ends")) {
            ASSERT_EQ(link.queue.size(), 2u);
            // The minimum is sent first, with 20, and then the maximum, with 230.
            EXPECT_EQ(link.queue[0].index, minOption);
            EXPECT_EQ(link.queue[0].raw, 20);
            EXPECT_EQ(link.queue[1].raw, 230);
        }
        // The parameter window is deleted through a queued event, which nothing delivers in a test
        // without an event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(form->findChild<qyr::setup::TParamForm*>(), nullptr) << c.name;
        form->State().Online = false;
    }

    // A definition without the items says which one is missing; offline nothing happens.
    writes::Calibration cal;
    // Only the minimum is defined, so the maximum is the first item found missing.
    cal.AddOption("TPS Min", writes::Byte(0, 10));
    boxes.Clear();
    form->Setup().SetThrottleClick();
    EXPECT_TRUE(boxes.Texts().empty());
    form->State().Online = true;
    form->Setup().SetThrottleClick();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                 "Could not find TPS Max option. Contact Qyr for assistance"});
    form->State().Online = false;
}

// The chain's throttle step, online: an ECU whose definition names no item of a throttle range
// (the demo's) has no such step, and the chain goes on without a word; one that names part of
// it still hears what it lacks.
TEST_F(TMainFormSetup, TheChainLeavesOutTheThrottleStepOfAnEcuWithoutAThrottleRange)
{
    // The cases also fix the order in which items are looked for: minimum, then maximum, then
    // parameter, and only the first one missing is named. With just "TPS Volts" defined, the
    // message is therefore about the minimum.
    const struct
    {
        const char* name;
        // The options are put at addresses 10 and up, one each.
        std::vector<const char*> options, params;
        std::vector<std::string> texts;
    } cases[] = {
        {"no throttle range", {"Rev Limit"}, {"Engine Speed"}, {}},
        {"a minimum only",
         {"TPS Min"},
         {"Engine Speed"},
         {"Could not find TPS Max option. Contact Qyr for assistance"}},
        {"no parameter",
         {"tps min voltage", "TPS Max"},
         {"Engine Speed"},
         {"Could not find TPS Parameter. Contact Qyr for assistance"}},
        {"a parameter only",
         {"Rev Limit"},
         {"TPS Volts"},
         {"Could not find TPS Min option. Contact Qyr for assistance"}},
    };
    for (const auto& c : cases) {
        writes::Calibration cal;
        for (size_t i = 0; i < c.options.size(); ++i)
            cal.AddOption(c.options[i], writes::Byte(0, int(10 + i)));
        for (const char* param : c.params)
            cal.AddParam(param);
        cal.Image();
        // Offline the step would be dropped without looking at the definition, so the link state
        // is set for the call and taken back afterwards.
        form->State().Online = true;
        qyr::model::RegFunc(Base).DeleteKey(RegLayout::Startup);
        Put(StartupKey, RegLayout::SetTPS, RegistryValue::Integer(1));
        boxes.Clear();
        shown.clear();
        form->RunSetupChain();
        EXPECT_EQ(boxes.Texts(), c.texts) << c.name;
        // The step is used up in each case, whether it was left out or reported something missing,
        // so it does not return at the next start.
        EXPECT_TRUE(Pending().empty()) << c.name;
        EXPECT_EQ(form->findChild<qyr::setup::TParamForm*>(), nullptr) << c.name;
        form->State().Online = false;
    }
}

// 0 asks for the injector window and 3 for the coil window; 1 has no window and gives null.
TEST_F(TMainFormSetup, InjectorAndCoilWindowsAreMadeOnceAndBroughtBack)
{
    EXPECT_EQ(form->ShowInjectorOrCoilOptions(1), nullptr);
    QWidget* injector = form->ShowInjectorOrCoilOptions(0);
    ASSERT_NE(injector, nullptr);
    EXPECT_EQ(injector, FuelOpWnd());
    // A second request has to return the same window and bring it back up, not make another.
    injector->showMinimized();
    EXPECT_EQ(form->ShowInjectorOrCoilOptions(0), injector);
    EXPECT_FALSE(injector->isMinimized());
    QWidget* coil = form->ShowInjectorOrCoilOptions(3);
    ASSERT_NE(coil, nullptr);
    EXPECT_NE(coil, injector);
    EXPECT_EQ(coil, IgnOpWnd());
    // Closing by deletion must clear the shared pointer too, or the next request would use a
    // window that is gone.
    delete coil;
    EXPECT_EQ(IgnOpWnd(), nullptr);
}

// The unit preferences dialog on the demo definition: fixed scalars Temperature, Pressure,
// Speed and Lambda, and the variable Fuel Flow.
class TUSSetupTest : public TMainFormSetup
{
protected:
    void SetUp() override
    {
        TMainFormSetup::SetUp();
        WriteDemo();
        // No set-up step is pending in this store, so the offline start reopens the demo
        // calibration.
        form->WorkOffline();
        ASSERT_NE(qyr::model::CurrentIni(), nullptr);
        // Taken from the loaded definition, because the scalars' keys are kept per ECU type.
        type = qyr::model::CurrentIni()->EcuType();
    }
    std::string ScalarKey(const std::string& scalar)
    {
        // A scalar's settings lie in this key, and each unit it can be shown in has a subkey below
        // it.
        return Base + "\\User Scalars2\\" + type + "\\" + scalar;
    }
    void Choice(const std::string& scalar, const std::string& choice, bool enabled,
                std::optional<double> m, double o, const std::string& units)
    {
        // Writes one unit as a subkey of the scalar. Multiplier and offset are stored as the raw
        // bytes of a double. An empty m leaves the multiplier out altogether, which is how a test
        // makes an incomplete choice.
        const std::string key = ScalarKey(scalar) + "\\" + choice;
        Put(key, "Enabled", RegistryValue::Integer(enabled ? 1 : 0));
        Put(key, "fp", RegistryValue::Integer(1));
        if (m)
            Put(key, "m", RegistryValue::Binary(&*m, sizeof(double)));
        Put(key, "o", RegistryValue::Binary(&o, sizeof(double)));
        Put(key, "Units", RegistryValue::Text(units));
    }
    std::optional<double> Float(const std::string& key, const std::string& name)
    {
        double value = 0;
        // RegFunc works from the base key, so the base and the backslash after it are cut off. The
        // key passed in therefore has to begin with Base.
        if (!qyr::model::RegFunc(Base).ReadWriteFloat(key.substr(Base.size() + 1), name, false,
                                                      &value))
            return std::nullopt;
        return value;
    }
    int ScalarIndex(const std::string& name)
    {
        // Gives the index in the definition, or -1 when no scalar has the name.
        for (int i = 0; i < qyr::model::CurrentIni()->UserCount(); ++i)
            if (qyr::model::CurrentIni()->GetUser(i)->Name() == name)
                return i;
        return -1;
    }
    std::vector<std::string> Items(QComboBox* combo)
    {
        std::vector<std::string> items;
        for (int i = 0; i < combo->count(); ++i)
            items.push_back(qyr::ui::FromQString(combo->itemText(i)));
        return items;
    }
    void Pick(TUSSetup& setup, const std::string& scalar)
    {
        // The choice is made in code and the form's handler is then called directly, in the order
        // a user's action would bring about.
        setup.USCombo->setCurrentText(qyr::ui::ToQString(scalar));
        setup.USComboChange();
    }
    void Click(TUSSetup& setup, int row)
    {
        setup.USList->setCurrentRow(row);
        setup.USListClick();
    }

    std::string type;
};

// Of the demo's scalars only the fixed ones are offered; the variable Fuel Flow is missing from
// the list.
TEST_F(TUSSetupTest, ListsTheFixedScalarsAndSaysWhenOneHasNoChoices)
{
    TUSSetup setup(qyr::model::CurrentCalibration(), form.get());
    setup.LoadScalars(type);
    EXPECT_EQ(Items(setup.USCombo),
              (std::vector<std::string>{"Temperature", "Pressure", "Speed", "Lambda"}));
    // Each entry carries the scalar's index in the definition, which need not be its position in
    // the list.
    EXPECT_EQ(setup.USCombo->itemData(3).toInt(), ScalarIndex("Lambda"));
    EXPECT_EQ(setup.windowTitle(), "Unit Preferences");
    // Its caption whole in a title bar (bold, beside the icon and the close button): at the
    // width it once had it read "Unit P...nces".
    QFont bold = setup.font();
    bold.setBold(true);
    EXPECT_GE(setup.width(), QFontMetrics(bold).horizontalAdvance(setup.windowTitle()) + 100);
    qyr::ui::test::WriteScreenshot(setup, "TUSSetup");
    // isVisibleTo asks whether the part would show if the dialog did, so it gives the right answer
    // however the dialog itself is shown.
    EXPECT_FALSE(setup.USList->isVisibleTo(&setup));
    EXPECT_TRUE(setup.NoUnitsLabel->isVisibleTo(&setup));
    EXPECT_EQ(setup.NoUnitsLabel->text(), "No Unit Selection Available");
    // The scalar's key is made, as LoadUserScalarSettings does.
    EXPECT_TRUE(qyr::os::Registry(store).KeyExists(ScalarKey("Temperature")));

    // A type that cannot name a key lists nothing.
    TUSSetup unsafe(qyr::model::CurrentCalibration(), form.get());
    // A backslash separates keys, so this type would be taken for two levels and reach a key that
    // is not its own.
    unsafe.LoadScalars("BAD\\TYPE");
    EXPECT_EQ(unsafe.USCombo->count(), 0);
    EXPECT_FALSE(unsafe.USList->isVisibleTo(&unsafe));
}

// There are two stages: a click copies the choice into the scalar's key in the store, and Apply
// brings the stored values into the loaded definition.
TEST_F(TUSSetupTest, ChoosingAUnitCopiesItToTheScalarAndAppliesOnlyOnApply)
{
    Choice("Temperature", "Celsius", true, 1.0, 0.0, "C");
    Choice("Temperature", "Fahrenheit", false, 1.8, 32.0, "F");
    Choice("Pressure", "kPa", false, 1.0, 0.0, "kPa");
    Choice("Pressure", "psi", false, 0.145, 0.0, "psi");
    TUSSetup setup(qyr::model::CurrentCalibration(), form.get());
    setup.LoadScalars(type);
    ASSERT_TRUE(setup.USList->isVisibleTo(&setup));
    ASSERT_EQ(setup.USList->count(), 2);
    // The order of the choices is the store's, so the row is looked up. With two rows, the other
    // one is 1 minus it.
    const int fahrenheit = setup.USList->item(0)->text() == "Fahrenheit" ? 0 : 1;
    const int celsius = 1 - fahrenheit;
    // The enabled choice is selected as soon as the list is filled.
    EXPECT_EQ(setup.USList->currentRow(), celsius);

    // Points at the loaded definition's own scalar, so the checks before and after Apply look at
    // the same object.
    const qyr::model::User* temperature =
        qyr::model::CurrentIni()->GetUser(ScalarIndex("Temperature"));
    Click(setup, fahrenheit);
    EXPECT_TRUE(setup.UnitSelected(fahrenheit));
    EXPECT_FALSE(setup.UnitSelected(celsius));
    EXPECT_EQ(Float(ScalarKey("Temperature"), "m"), 1.8);
    EXPECT_EQ(Float(ScalarKey("Temperature"), "o"), 32.0);
    EXPECT_EQ(Get(ScalarKey("Temperature"), "Units")->AsText(), "F");
    EXPECT_EQ(Get(ScalarKey("Temperature"), "fp")->AsInteger(), 1);
    // The store already holds 1.8 here, while the loaded scalar still works with 1.
    EXPECT_FLOAT_EQ(temperature->Multiplier(), 1.0f);
    setup.ApplyButtonClick();
    EXPECT_FLOAT_EQ(temperature->Multiplier(), 1.8f);
    EXPECT_FLOAT_EQ(temperature->Offset(), 32.0f);

    // Another scalar lists its own choices; with none enabled, none is selected.
    Pick(setup, "Pressure");
    EXPECT_EQ(setup.USList->count(), 2);
    EXPECT_TRUE(setup.USList->selectedItems().isEmpty());
    setup.grab().save("TUSSetup.png");
}

// Covers incomplete settings: more than one choice enabled, a multiplier that is absent, and one
// of the wrong kind.
TEST_F(TUSSetupTest, TwoEnabledChoicesShowTheLaterAndAMissingValueIsKept)
{
    Choice("Speed", "kph", true, 1.0, 0.0, "km/h");
    Choice("Speed", "mph", true, std::nullopt, 0.0, "mph"); // no multiplier
    // The scalar's own multiplier, different from any the choices offer, so it is plain whether it
    // was overwritten.
    const double kept = 2.5;
    Put(ScalarKey("Speed"), "m", RegistryValue::Binary(&kept, sizeof(double)));
    TUSSetup setup(qyr::model::CurrentCalibration(), form.get());
    setup.LoadScalars(type);
    Pick(setup, "Speed");
    ASSERT_EQ(setup.USList->count(), 2);
    const int mph = setup.USList->item(0)->text() == "mph" ? 0 : 1;
    // The later of the two enabled ones in the store's order.
    EXPECT_EQ(setup.USList->currentRow(), 1);

    // Each value is copied by itself: the missing multiplier leaves 2.5 in place, while the units
    // still change to mph.
    Click(setup, mph);
    EXPECT_EQ(Float(ScalarKey("Speed"), "m"), kept);
    EXPECT_EQ(Get(ScalarKey("Speed"), "Units")->AsText(), "mph");
    // Choosing one unit takes the mark off the other, which ends the state of two enabled choices.
    EXPECT_FALSE(setup.UnitSelected(1 - mph));
    // A multiplier of the wrong kind is not copied either.
    Put(ScalarKey("Speed") + "\\kph", "m", RegistryValue::Text("fast"));
    // The text in place of a number is passed over, so 2.5 stays, but the units change to km/h.
    Click(setup, 1 - mph);
    EXPECT_EQ(Float(ScalarKey("Speed"), "m"), kept);
    EXPECT_EQ(Get(ScalarKey("Speed"), "Units")->AsText(), "km/h");
}

TEST_F(TUSSetupTest, UnitsMenuShowsTheDialogThenRefreshesTheScalars)
{
    // The only choice for this scalar, so it is row 0 in the list.
    Choice("Temperature", "Fahrenheit", false, 1.8, 32.0, "F");
    onModal = [&](QDialog& dialog) {
        auto* setup = qobject_cast<TUSSetup*>(&dialog);
        // Says so when another dialog comes up; the check after it keeps the null pointer from
        // being used.
        EXPECT_NE(setup, nullptr);
        if (setup) {
            // The menu has already filled the dialog for the current ECU type, with the first
            // scalar selected.
            EXPECT_EQ(setup->USCombo->currentText(), "Temperature");
            Click(*setup, 0);
        }
        return int(qyr::ui::mrCancel);
    };
    form->Configure().ConfigUnitsMenuClick();
    EXPECT_EQ(shown, std::vector<std::string>{"qyr::shell::TUSSetup"});
    // The dialog was closed without Apply: the units take effect with the next load.
    EXPECT_EQ(Get(ScalarKey("Temperature"), "Units")->AsText(), "F");
}
