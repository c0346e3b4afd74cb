// The file dialogs of the calibration program: every kind's set-up as the scripted UI logs it,
// the installed ECUs' filter, and the panels on the real (non-native) dialog offscreen.
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/AddDlg.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/TMainForm.h"
#include "platform/ui/testsupport/QtTestApp.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScriptedUi.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoFiles.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using qyr::ui::test::WriteScreenshot;

namespace fs = std::filesystem;
using namespace qyr::model;
using qyr::shell::FileKind::Count;
using Dialogs = qyr::shell::KzDialogs;

namespace {

const std::string EcuKey = std::string(BaseKey) + "\\" + RegLayout::Ecu;
// The store keeps the last ECU here, as type and version in one text.
const std::string DefaultsKey = std::string(BaseKey) + "\\" + RegLayout::Defaults;

// The fields of one log line: "|" separates them, "\" escapes "|", "\" and line ends.
std::vector<std::string> LogFields(const std::string& line)
{
    // Starting with one empty field makes the count right: a line has one field more than it has
    // separators, and a separator at the end gives an empty last field. The line "a\|b|c" gives
    // "a|b" and "c".
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        // A backslash needs a character after it to be an escape; one at the very end of the line
        // is kept as it is.
        if (line[i] == '\\' && i + 1 < line.size()) {
            // The index moves on over the escaped character, so an escaped separator is not seen
            // again as the end of a field.
            const char next = line[++i];
            fields.back() += next == 'n' ? '\n' : next;
        } else if (line[i] == '|') {
            fields.emplace_back();
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

// Collects the records of file dialogs and passes over the others. Line ends inside a field are
// escaped in the log, so one line read is one record. A log that cannot be opened gives an empty
// list, which the size check in the test then reports.
std::vector<std::vector<std::string>> FileLines(const std::string& log)
{
    std::vector<std::vector<std::string>> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        // Searching backwards from position 0 can match just at the start, so this is a test for
        // the prefix.
        if (line.rfind("file|", 0) == 0)
            lines.push_back(LogFields(line));
    }
    return lines;
}

// Runs events until done() holds, at most a generous while.
template <typename Done> bool WaitFor(Done done)
{
    // The steady clock is not moved by changes of the system time, so the limit holds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Work done in the background, such as reading a folder, reports through the event loop,
        // so waiting without running events would not get any further.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

std::string NamePartOf(const std::string& path)
{
    return fs::path(path).filename().string();
}

// A program folder and a settings store of the test's own; a main window with a manual
// clock (no start question); whatever the test loads goes at its end.
class KzDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = FreshTestFolder("qyrdialogs");
        program = (root / "program").string();
        fs::create_directories(program);
        store = (root / "registry.db").string();
        setenv("QYR_REGISTRY", store.c_str(), 1);
        setenv("QYR_PROGRAM_DIR", program.c_str(), 1);
        // A modal dialog would wait for a user, so each is answered with cancel. The hook that was
        // there before is kept and put back in TearDown.
        previousModal = qyr::ui::SetModalHook([](QDialog&) { return int(qyr::ui::mrCancel); });
    }
    void TearDown() override
    {
        // The window goes first, while the hooks, the calibrations and the store it works with are
        // still there.
        form.reset();
        qyr::ui::SetFileDialogHook(nullptr);
        qyr::ui::SetModalHook(std::move(previousModal));
        // The calibrations and the header belong to the program and not to the fixture, so the
        // next test would find them if they stayed.
        ReleaseCurrentCalibration();
        ReleaseCompareCalibration();
        qyr::model::CurrentCalibration().SetHeader({});
        unsetenv("QYR_REGISTRY");
        unsetenv("QYR_PROGRAM_DIR");
        qyr::tests::RemoveTestFolder(root);
    }

    // Writes the store entry alone; the definition file it names is not made.
    void Install(const std::string& type, const std::string& version)
    {
        ASSERT_TRUE(qyr::samples::InstallDefinition(store, type, version,
                                                    (root / (type + ".zin")).string()));
    }
    void WriteDefault(const std::string& name, const qyr::os::RegistryValue& value)
    {
        qyr::os::Registry(store).WriteValue(DefaultsKey, name, value);
    }
    // The current calibration: an empty definition of the type and version, notes in its image.
    void OpenDefinition(const char* type, const char* version, const std::string& notes)
    {
        // The order matters: the definition has to exist before CurrentIni is used, and the image
        // before CurrentIniMap can take the notes.
        CreateCurrentDefinition();
        CurrentIni()->SetEcuType(type);
        CurrentIni()->SetEcuVersion(version);
        CreateCurrentImage();
        CurrentIniMap()->SetNotes(notes);
    }
    // The window is made at the first call and kept after that, so a test can fill the store and
    // the current calibration before the window sees them. The manual tick source keeps real time
    // out of the tests.
    qyr::shell::TMainForm& MainWindow()
    {
        if (!form)
            form = std::make_unique<qyr::shell::TMainForm>(
                nullptr, std::make_unique<qyr::shell::ManualTickSource>());
        return *form;
    }
    Dialogs& TheDialogs()
    {
        // Called for its effect: the window brings the dialogs that are then taken from the
        // program's hosts.
        MainWindow();
        return *qyr::services::Hosts().dialogs;
    }
    // The closing separator is part of the result, because the dialogs report their folders with
    // one.
    std::string Folder(const char* sub) const { return program + "/" + sub + "/"; }

    fs::path root;
    std::string program;
    std::string store;
    qyr::ui::ModalHook previousModal;
    std::unique_ptr<qyr::shell::TMainForm> form;
};

} // namespace

TEST_F(KzDialogs, EveryKindSetsUpItsDialogAsTheScriptedUiLogsIt)
{
    // The later version is installed first; in the filters below V1.00 still comes first, so V1.02
    // is the second entry.
    Install("ABCDEFGH", "V1.02");
    Install("ABCDEFGH", "V1.00");
    // The type is in small letters on purpose. It must still match and start the calibration
    // dialogs on entry 2.
    WriteDefault(RegLayout::LastECU, qyr::os::RegistryValue::Text("abcdefghV1.02"));
    {
        RegFunc reg(BaseKey);
        // Type 2 names logs by the custom name. Two kinds save logs, and since each proposal is
        // stored as the last name, the first offers "Run_000" and the second "Run_001".
        int custom = 2;
        std::string name = "Run";
        reg.ReadWriteInteger(RegLayout::Logging, RegLayout::LNType, true, &custom);
        reg.ReadWriteString(RegLayout::Logging, RegLayout::CustomFName, true, &name);
    }
    OpenDefinition("RACEECU1", "V3.01", "Track day\r\nsoft springs");
    qyr::shell::TMainForm& window = MainWindow();
    // The file lies outside the Calibrations folder. The save dialog takes its name from here, but
    // opens in the Calibrations folder all the same.
    const std::string track = (root / "elsewhere" / "Track.cal").string();
    // The name is held in an array of fixed size; snprintf stays within it and ends the text with
    // a NUL.
    std::snprintf(window.State().CurrentFileName.data(), window.State().CurrentFileName.size(),
                  "%s", track.c_str());
    window.State().ConnectedEcuIdentity = "RACEECU1V3.01";

    const std::string script = (root / "script.txt").string();
    const std::string log = (root / "ui.log").string();
    {
        std::ofstream out(script);
        // One answer for each kind, as each is opened once in the loop below.
        for (int i = 0; i < Count; ++i)
            out << "file cancel\n";
    }
    qyr::ui::ScriptedUi scripted(QString::fromStdString(script), QString::fromStdString(log));
    scripted.Install();
    // The log has no field for the default extension: it is read on the way through.
    std::vector<std::string> extensions;
    // Setting a hook returns the one before it. The scripted UI's hook is taken out this way and
    // called from the new one, so the script still answers and the log is still written.
    qyr::ui::FileDialogHook answer = qyr::ui::SetFileDialogHook(nullptr);
    qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog& d, QFileDialog& shown) {
        extensions.push_back(d.DefaultExtension().toStdString());
        return answer(d, shown);
    });

    // A filter is a row of pairs, the text shown and its patterns, separated by "|". A
    // calibration's pattern holds just the version, while templates and dashes below name the type
    // as well.
    const std::string calibrations =
        "ABCDEFGH V1.00 Calibrations|*.V1.00.cal|ABCDEFGH V1.02 Calibrations|*.V1.02.cal|"
        "All calibrations|*.*.*.cal;*.cal;*.zdf";
    // The entries widen step by step from the current ECU's version to its other versions and then
    // to the templates of other ECUs.
    const std::string templates = "RACEECU1 V3.01 Templates|*.RACEECU1.V3.01.ztp|All RACEECU1 "
                                  "Versions|*.RACEECU1.*.ztp|All templates|*.ztp";
    const std::string dashes = "RACEECU1 V3.01 Dashboards|*.RACEECU1.V3.01.dsh|All RACEECU1 "
                               "Versions|*.RACEECU1.*.dsh|All dashboards|*.*.*.dsh";
    const std::string menus = "Menu Exports|*.mxp|All Files|*.*";
    const std::string thisEcu = "RACEECU1V3.01 Calibrations|*.V3.01.cal";
    // The position in the table is the kind. The text means something different by kind: for the
    // first it is a path whose name part is offered, for "ignored.cal" the current file's name
    // wins, and for the last it is the ECU whose calibrations are listed.
    const struct
    {
        const char* text;
        const char* title;
        std::string filter;
        int index;
        const char* extension;
        const char* folder;
        const char* name;
    } cases[Count] = {
        {"/some/where/Start.ztp", "Open Template", templates, 1, "ztp", "Templates", "Start.ztp"},
        {"", "Open Calibration", calibrations, 2, "cal", "Calibrations", ""},
        {"", "Import Menu", menus, 1, "mxp", "Import-Export", ""},
        {"", "Open Dash", dashes, 1, "dsh", "Dashboards", ""},
        {"", "Open FIN file to program", "FIN files (*.fin)|*.fin", 1, "fin", "FIN Files", ""},
        {"", "Open ZIN file to install",
         "Qyrcom Initialisation Files (*.zin)|*.zin|All files (*.*)|*.*", 1, "zin", "ZIN Files",
         ""},
        {"", "Import Calibration",
         "All (*.zdf, *.hex, *.do)|*.zdf;*.hex;*.do|ZDF files (old cal files)|*.zdf|HEX files "
         "(DOS files)|*.hex|DO files (DOS files)|*.do",
         1, "zdf", "Import-Export", ""},
        {"ignored.cal", "Save Calibration", thisEcu, 1, "cal", "Calibrations", "Track.cal"},
        {"", "Save Log File", "Data Files (*.stf)|*.stf", 1, "stf", "Log Files", "Run_000"},
        {"", "Save Log File", "Data Files (*.stf)|*.stf", 1, "stf", "Log Files", "Run_001"},
        {"", "Save Template", templates, 1, "ztp", "Templates", ""},
        {"", "Export RACEECU1 Menu", menus, 1, "mxp", "Import-Export", ""},
        {"", "Save Dash", dashes, 1, "dsh", "Dashboards", ""},
        {"", "Export Calibration", "Old ZDF files|*.zdf|HEX files (DOS files)|*.hex", 1, "zdf",
         "Import-Export", ""},
        {"", "Compare calibration", calibrations, 2, "cal", "Calibrations", ""},
        {"", "Upload Calibration", thisEcu, 1, "cal", "Calibrations", ""},
        {"ABCDEFGHV1.00", "Open Calibration", "ABCDEFGHV1.00 Calibrations|*.V1.00.cal", 1, "cal",
         "Calibrations", ""},
    };
    Dialogs& dialogs = TheDialogs();
    for (int kind = 0; kind < Count; ++kind) {
        // An old name is put in to show that a cancelled dialog empties it.
        dialogs.FileName = "left over";
        EXPECT_FALSE(dialogs.Execute(kind, cases[kind].text)) << kind;
        EXPECT_EQ(dialogs.FileName, "") << kind;
    }

    const auto lines = FileLines(log);
    // Both lists are indexed by kind below, so a dialog that was missed or shown twice must end
    // the test here.
    ASSERT_EQ(lines.size(), size_t(Count));
    ASSERT_EQ(extensions.size(), size_t(Count));
    for (int kind = 0; kind < Count; ++kind) {
        const auto& c = cases[kind];
        // file|title|filter|index|folder|initial name|answer
        const std::vector<std::string> expected = {
            "file", c.title, c.filter, std::to_string(c.index), Folder(c.folder), c.name, "cancel"};
        EXPECT_EQ(lines[kind], expected) << "kind " << kind;
        EXPECT_EQ(extensions[kind], c.extension) << "kind " << kind;
        // Opening the dialog has made its folder, as the fixture makes nothing below the program
        // folder.
        EXPECT_TRUE(fs::is_directory(Folder(c.folder))) << kind;
    }
}

TEST_F(KzDialogs, UnknownKindsAndAnUploadWithoutIdentityShowNothing)
{
    std::vector<std::string> shown;
    // This hook answers with a file, so a dialog opened by mistake would show both in the list of
    // titles and in FileName.
    qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog& d, QFileDialog&) {
        shown.push_back(d.Title().toStdString());
        return std::optional<QString>((root / "x.cal").c_str());
    });
    Dialogs& dialogs = TheDialogs();
    // Kind 16 takes its ECU from the text, as the last case of the table above does. Here no text
    // is given, so it shows no dialog and is treated like the numbers outside the range.
    for (int kind : {-1, Count, 16}) {
        dialogs.FileName = "left over";
        EXPECT_FALSE(dialogs.Execute(kind)) << kind;
        EXPECT_EQ(dialogs.FileName, "") << kind;
    }
    EXPECT_TRUE(shown.empty());
    // Only the calibration save dialog takes a proposed name.
    EXPECT_FALSE(dialogs.ExecuteSaveCalibration(qyr::shell::FileKind::SaveLog, "x"));
    EXPECT_TRUE(shown.empty());
    // The name given is just a proposal: the file the dialog answers with is the one that counts.
    EXPECT_TRUE(dialogs.ExecuteWithName("/else/where/Proposed.cal"));
    EXPECT_EQ(dialogs.FileName, (root / "x.cal").string());
    EXPECT_EQ(shown, std::vector<std::string>{"Save Calibration"});
}

TEST_F(KzDialogs, TheCalibrationFilterListsTheInstalledEcusThatCanNameAPattern)
{
    Install("ABCDEFGH", "V1.02");
    Install("ABCDEFGH", "V1.00");
    // This type sorts first although it is in small letters: the order does not regard case, and
    // "abc" is the beginning of "ABCDEFGH".
    Install("abc", "v0.1");
    // This entry and the next two cannot be used in a filter: a slash cannot be part of a file
    // name, "|" would split the filter in the wrong place, and a control character is not
    // accepted. They are missing from EcuList too.
    Install("AB/CDEFG", "V1.00");
    Install("GOODECU1", "V|1.0");
    Install("GOODECU1", "V\x01.00");
    qyr::os::Registry(store).OpenKey(EcuKey + "\\NOVERSNS", true);
    Dialogs& dialogs = TheDialogs();
    EXPECT_EQ(dialogs.CalibrationFilter(),
              "abc v0.1 Calibrations|*.v0.1.cal|ABCDEFGH V1.00 Calibrations|*.V1.00.cal|"
              "ABCDEFGH V1.02 Calibrations|*.V1.02.cal|All calibrations|*.*.*.cal;*.cal;*.zdf");
    EXPECT_EQ(dialogs.EcuList(),
              (std::vector<std::string>{"abcv0.1", "ABCDEFGHV1.00", "ABCDEFGHV1.02"}));

    // The install window's changes show once it asks for a refresh.
    qyr::os::Registry(store).DeleteKey(EcuKey);
    // The key is gone from the store, yet the list still has its three entries: it is held in
    // memory until RefreshEcuFilter reads the store again.
    EXPECT_EQ(dialogs.EcuList().size(), 3u);
    dialogs.RefreshEcuFilter();
    EXPECT_EQ(dialogs.CalibrationFilter(), "All calibrations|*.*.*.cal;*.cal;*.zdf");
    EXPECT_TRUE(dialogs.EcuList().empty());
}

TEST_F(KzDialogs, TheLastEcuChoosesTheFirstFilterEntry)
{
    using qyr::shell::LastEcuIndex;
    // The last ECU is one text with the type in eight characters and the version after them. A
    // shorter type is filled up with NULs, so "AB" is followed by six of them before "V1.00", 13
    // characters in all.
    const std::vector<qyr::shell::InstalledEcu> ecus = {{"ABCDEFGH", "V1.00"},
                                                        {"ABCDEFGH", "V1.02"}};
    // The index counts from 1. No stored ECU gives the first entry, while one that is stored but
    // not installed, or stored empty, gives 0. The last case passes its length, 14, so that the
    // NUL after the 13 characters becomes part of the text.
    const struct
    {
        std::optional<std::string> lastEcu;
        int index;
    } cases[] = {
        {std::nullopt, 1},
        {"abcdefghV1.02", 2},
        {"ABCDEFGHv1.00", 1},
        {"ZZZZZZZZV9.99", 0},
        {"", 0},
        {std::string("ABCDEFGHV1.02\0", 14), 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LastEcuIndex(c.lastEcu, ecus), c.index) << c.lastEcu.value_or("(none)");
    // Fields that end early in NULs, as a short type is stored in the identity.
    EXPECT_EQ(LastEcuIndex(std::string("AB\0\0\0\0\0\0V1.00", 13), {{"AB", "V1.00"}}), 1);
}

TEST_F(KzDialogs, TheTemplateButtonBoxIsCheckedAtEachOpening)
{
    const std::string chosen = (root / "a.ztp").string();
    bool untick = false;
    bool checkedAtOpening = false;
    // The box is looked at as the dialog opens and before the test changes it. A dialog without
    // the box counts as not checked, so the test fails and does not crash.
    qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog&, QFileDialog& shown) {
        auto* box = shown.findChild<QCheckBox*>(qyr::shell::TemplateButtonBoxName);
        checkedAtOpening = box && box->isChecked();
        if (box && untick) {
            shown.show();
            WriteScreenshot(shown, "KzDialogs_SaveTemplate");
            // Space switches a check box that has the key, just as a user at the keyboard would.
            QTest::keyClick(box, Qt::Key_Space);
        }
        return std::optional<QString>(QString::fromStdString(chosen));
    });
    Dialogs& dialogs = TheDialogs();
    // The middle round takes the tick away. The third then shows that the choice is not remembered
    // and the box is checked again.
    for (bool tick : {false, true, false}) {
        untick = tick;
        ASSERT_TRUE(dialogs.Execute(qyr::shell::FileKind::SaveTemplate));
        EXPECT_TRUE(checkedAtOpening);
        EXPECT_EQ(dialogs.AddTemplateButton(), !tick);
        EXPECT_EQ(dialogs.FileName, chosen);
    }
}

TEST_F(KzDialogs, ChoosingAFilterEntrySetsTheFilterEcuAndMovesToTheCalibrations)
{
    Install("ABCDEFGH", "V1.02");
    Install("ABCDEFGH", "V1.00");
    std::vector<std::pair<std::string, std::string>> seen;
    std::vector<std::string> folders;
    qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog&, QFileDialog& shown) {
        shown.show();
        // This is the object name Qt gives the type box in its own file dialog, so the search
        // works just with the non-native one.
        auto* types = shown.findChild<QComboBox*>("fileTypeCombo");
        if (!types)
            return std::optional<QString>();
        types->setFocus();
        // Down through "ABCDEFGH V1.02 Calibrations" to "All calibrations", from elsewhere.
        for (int step = 0; step < 2; ++step) {
            // The dialog is moved elsewhere before each step, or its return to the Calibrations
            // folder could not be seen.
            shown.setDirectory(QString::fromStdString(root.string()));
            QTest::keyClick(types, Qt::Key_Down);
            // Read while the dialog is still open: the choice takes effect as the entry changes
            // and not when the dialog ends.
            seen.emplace_back(TheDialogs().FilterEcuType(), TheDialogs().FilterVersion());
            folders.push_back(shown.directory().absolutePath().toStdString() + "/");
        }
        return std::optional<QString>();
    });
    Dialogs& dialogs = TheDialogs();
    EXPECT_FALSE(dialogs.Execute(qyr::shell::FileKind::OpenCalibration));
    // No last ECU is stored, so the dialog starts on V1.00. One step down gives V1.02, and the
    // next reaches "All calibrations", which stands for no ECU and empties both values.
    const std::vector<std::pair<std::string, std::string>> expected = {{"ABCDEFGH", "V1.02"},
                                                                       {"", ""}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(folders, std::vector<std::string>(2, Folder("Calibrations")));

    // The choice stays for the converter until a calibration dialog opens again.
    seen.clear();
    // One step down this time, so that the dialog ends with V1.02 chosen, even though it is
    // cancelled.
    qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog&, QFileDialog& shown) {
        shown.show();
        if (auto* types = shown.findChild<QComboBox*>("fileTypeCombo")) {
            types->setFocus();
            QTest::keyClick(types, Qt::Key_Down);
        }
        return std::optional<QString>();
    });
    dialogs.Execute(qyr::shell::FileKind::OpenCalibration);
    EXPECT_EQ(dialogs.FilterEcuType(), "ABCDEFGH");
    qyr::ui::SetFileDialogHook(
        [](qyr::ui::FileDialog&, QFileDialog&) { return std::optional<QString>(); });
    // A dialog of another kind leaves the choice alone.
    dialogs.Execute(qyr::shell::FileKind::OpenTemplate);
    EXPECT_EQ(dialogs.FilterEcuType(), "ABCDEFGH");
    EXPECT_EQ(dialogs.FilterVersion(), "V1.02");
    // Opening a calibration dialog clears the earlier choice, even if no entry is picked in it.
    dialogs.Execute(qyr::shell::FileKind::CompareCalibration);
    EXPECT_EQ(dialogs.FilterEcuType(), "");
    EXPECT_EQ(dialogs.FilterVersion(), "");
}

TEST_F(KzDialogs, TheOpenDialogPreviewsTheNotesOfTheCalibrationSelected)
{
    const std::string calibrations = Folder("Calibrations");
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(qyr::samples::WriteDemoFiles(calibrations, store, demo));
    // Matches the calibration patterns by its name but cannot be read as one.
    std::ofstream((calibrations + "text.cal").c_str()) << "not a calibration\n";
    // A copy with its extension in capitals, to show that the patterns match without regard to
    // case.
    fs::copy_file(demo.calibration, calibrations + "LOUD.CAL");
    // Looking at an unreadable file must leave the notes empty without bringing up a message; the
    // recorder would show one.
    qyr::os::MessageRecorder boxes;

    std::string preview;
    // Starts with a text that no preview gives, so an empty string at the end must come from the
    // click on the unreadable file.
    std::string unreadable = "unset";
    QStringList listed;
    qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog&, QFileDialog& shown) {
        shown.show();
        auto* notes = shown.findChild<QPlainTextEdit*>(qyr::shell::NotesBoxName);
        auto* view = shown.findChild<QAbstractItemView*>("listView");
        auto* types = shown.findChild<QComboBox*>("fileTypeCombo");
        // Without one of the widgets the dialog is cancelled, and the ASSERT on Execute below
        // reports it.
        if (!notes || !view || !types)
            return std::optional<QString>();
        EXPECT_TRUE(notes->isReadOnly());
        // "All calibrations", to list the file that is none as well.
        types->setFocus();
        // End goes to the last entry, "All calibrations".
        QTest::keyClick(types, Qt::Key_End);
        // A name completed in the file-name box.
        auto* name = shown.findChild<QLineEdit*>("fileNameEdit");
        if (!name)
            return std::optional<QString>();
        // The preview has to follow the name box as well as the list, so the name is set without a
        // click.
        name->setText(qyr::samples::DemoCalibrationName);
        preview = qyr::shell::NotesFromQString(notes->toPlainText());
        WriteScreenshot(shown, "KzDialogs_OpenCalibration");
        // A click on a file in the list, once the folder has been read in the background.
        const auto textCal = [&] {
            // The row is looked up again at each call, because the model is filled in the
            // background and rows can still move. An invalid index means that the file is not
            // listed yet.
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                const QModelIndex item = view->model()->index(row, 0, view->rootIndex());
                if (item.data().toString() == "text.cal")
                    return item;
            }
            return QModelIndex();
        };
        EXPECT_TRUE(WaitFor([&] { return textCal().isValid(); }));
        // The row must be in view, as the click goes to viewport coordinates.
        view->scrollTo(textCal());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(textCal()).center());
        unreadable = qyr::shell::NotesFromQString(notes->toPlainText());
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        return std::optional<QString>(QString::fromStdString(demo.calibration));
    });

    Dialogs& dialogs = TheDialogs();
    ASSERT_TRUE(dialogs.Execute(qyr::shell::FileKind::OpenCalibration));
    EXPECT_EQ(dialogs.FileName, demo.calibration);
    // The notes box must show the same text that the main window reads from the file.
    EXPECT_EQ(preview, qyr::shell::TMainForm::CalibrationFileNotes(demo.calibration));
    EXPECT_NE(preview.find("Demo calibration"), std::string::npos) << preview;
    EXPECT_EQ(unreadable, "");
    EXPECT_TRUE(boxes.Boxes().empty());
    // "All calibrations" matches without regard to case; the definition is no calibration.
    listed.sort(Qt::CaseInsensitive);
    // The demo's definition file lies in the same folder but matches none of the patterns, so four
    // names remain.
    EXPECT_EQ(listed, (QStringList{"LOUD.CAL", "M4Sport-tuned.V2.10.cal", "M4Sport.V2.10.cal",
                                   "text.cal"}));
}

// The demo's calibrations are named as the program names its own, "<name>.<version>.cal": the
// open dialog's first file type, the demo ECU's version, lists them without a change of type.
TEST_F(KzDialogs, TheEcusFileTypeListsTheDemosCalibrations)
{
    const std::string calibrations = Folder("Calibrations");
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(qyr::samples::WriteDemoFiles(calibrations, store, demo));
    QString type;
    QStringList listed;
    qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog&, QFileDialog& shown) {
        shown.show();
        // Taken before anything is touched, so it is the type the dialog opened with.
        type = shown.selectedNameFilter();
        auto* view = shown.findChild<QAbstractItemView*>("listView");
        if (!view)
            return std::optional<QString>();
        const auto rows = [&] { return view->model()->rowCount(view->rootIndex()); };
        // The folder is read in the background, so the rows are waited for. Two are enough, since
        // the demo has two calibrations of this version.
        EXPECT_TRUE(WaitFor([&] { return rows() >= 2; }));
        for (int row = 0; row < rows(); ++row)
            listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
        return std::optional<QString>();
    });
    TheDialogs().Execute(qyr::shell::FileKind::OpenCalibration);
    EXPECT_EQ(type, "QYR15M4S V2.10 Calibrations");
    // The order of the rows is not what is tested here, so the names are sorted before they are
    // compared.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"M4Sport-tuned.V2.10.cal", "M4Sport.V2.10.cal"}));
}

TEST_F(KzDialogs, TheSaveDialogEditsTheCurrentNotes)
{
    // Stored notes end their lines with a carriage return and a line feed, while the text box
    // works with line feeds alone. The checks below follow the text through both changes.
    OpenDefinition("RACEECU1", "V3.01", "Line one\r\nLine two");
    std::string shownNotes;
    bool type = true;
    qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog&, QFileDialog& shown) {
        shown.show();
        auto* notes = shown.findChild<QPlainTextEdit*>(qyr::shell::NotesBoxName);
        if (!notes)
            return std::optional<QString>();
        EXPECT_FALSE(notes->isReadOnly());
        shownNotes = notes->toPlainText().toStdString();
        if (type) {
            // The cursor goes to the end first, so that the typed line is added after the old
            // ones.
            notes->moveCursor(QTextCursor::End);
            QTest::keyClick(notes, Qt::Key_Return);
            QTest::keyClicks(notes, "Three");
            WriteScreenshot(shown, "KzDialogs_SaveCalibration");
        }
        // Cancelled: the notes box still speaks for the dialog.
        return std::optional<QString>();
    });
    Dialogs& dialogs = TheDialogs();
    EXPECT_FALSE(dialogs.Execute(qyr::shell::FileKind::SaveCalibration));
    EXPECT_EQ(shownNotes, "Line one\nLine two");
    // The typed line end comes back in the stored form too, "\r\n". NotesText gives the same text
    // as GetNotes.
    EXPECT_EQ(dialogs.GetNotes(), "Line one\r\nLine two\r\nThree");
    EXPECT_EQ(dialogs.NotesText(), dialogs.GetNotes());

    // Untouched notes keep their bytes; another kind of dialog has none.
    CurrentIniMap()->SetNotes("lone\nline end");
    // Nothing is typed in the next dialog, so the notes must come back as they were.
    type = false;
    dialogs.Execute(qyr::shell::FileKind::ExportCalibration);
    // A single line feed stays single: turning it into "\r\n" would change notes that nobody has
    // edited.
    EXPECT_EQ(dialogs.GetNotes(), "lone\nline end");
    dialogs.Execute(qyr::shell::FileKind::ImportMenu);
    // A dialog without a notes box gives empty notes and not those of the dialog before it.
    EXPECT_EQ(dialogs.GetNotes(), "");
}

// Online, the calibration is held in the work map: Save As offered "WORKMAP.V3.01.cal", the
// program's own file. It offers no name then, and a calibration's own name otherwise.
TEST_F(KzDialogs, SaveAsNeverOffersTheWorkMapAsTheName)
{
    // The work map's name holds the current ECU's version, so the definition has to be there
    // before the table below asks for it.
    OpenDefinition("RACEECU1", "V3.01", "");
    qyr::shell::TMainForm& window = MainWindow();
    std::string offered;
    qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog& d, QFileDialog&) {
        offered = d.FileName().toStdString();
        return std::optional<QString>();
    });
    // The work map's own path offers nothing. "WORKMAP2.V3.01.cal" merely begins alike and is
    // offered like any other calibration, so the start of the name alone must not decide.
    const struct
    {
        std::string current;
        const char* offered;
    } cases[] = {
        {window.State().WorkMapName(), ""},
        {Folder("Calibrations") + "Track.V3.01.cal", "Track.V3.01.cal"},
        {(root / "elsewhere" / "WORKMAP2.V3.01.cal").string(), "WORKMAP2.V3.01.cal"},
    };
    // Makes sure that the first case really is the work map's file; without that, an empty offer
    // would mean little.
    ASSERT_EQ(NamePartOf(cases[0].current), "WORKMAP.V3.01.cal");
    for (const auto& c : cases) {
        // The array is cleared so that nothing of a longer name from the case before stays behind
        // the new one.
        window.State().CurrentFileName.fill(0);
        std::snprintf(window.State().CurrentFileName.data(), window.State().CurrentFileName.size(),
                      "%s", c.current.c_str());
        // Set to a text that is not expected in any case, so a dialog that was not shown cannot
        // pass for one that offers no name.
        offered = "none";
        EXPECT_FALSE(TheDialogs().Execute(qyr::shell::FileKind::SaveCalibration));
        EXPECT_EQ(offered, c.offered) << c.current;
    }
}

TEST_F(KzDialogs, AFolderThatWasRemovedIsMadeAgain)
{
    // The closing separator is added because the folder comes back with one, and the two texts are
    // compared as they are.
    const std::string gone = (root / "gone").string() + "/";
    RegFunc reg(BaseKey);
    // ReadWriteString takes a pointer to a string it may change, so the constant path is copied
    // first.
    std::string stored = gone;
    reg.ReadWriteString(RegLayout::Dir, RegLayout::DirCal, true, &stored);
    std::string folder;
    qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog& d, QFileDialog&) {
        // Noted as the dialog opens. The stored folder must be offered as it is and not replaced
        // by the default, and by the end it exists again.
        folder = d.Folder().toStdString();
        return std::optional<QString>();
    });
    TheDialogs().Execute(qyr::shell::FileKind::OpenCalibration);
    EXPECT_EQ(folder, gone);
    EXPECT_TRUE(fs::is_directory(gone));
}
