// The main window's calibration file commands on the demo files written into a folder and store
// of the test's own, with the dialog seam answering: new, open, save, save as, close, connect,
// verify, work offline and the Window menu.
#include "calprog/shell/FileCommands.h"
#include "calprog/compare/CompareWindows.h"
#include "calprog/link/BkgndForm.h"
#include "calprog/shell/EcuMenuCommands.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/NewFileWnd.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/WindowMenuCommands.h"
#include "calprog/shell/tests/MainFormFixture.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "platform/os/WindowMessages.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoFiles.h"

#include <QAction>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace qyr::shell;
using qyr::model::CurrentIni;
using qyr::model::CurrentIniMap;
using qyr::os::MsgAnswer;
using qyr::os::MsgIcon;

namespace {

const std::string BaseKey = qyr::model::BaseKey;
const std::string DefaultsKey = BaseKey + "\\Defaults";
// The part after the version is the file name without its last extension, as an open shows it.
// After a Save As the caption carries the bare base name instead, for example "run" for
// run.V2.10.cal.
const std::string DemoCaption = "QyrPro - Firmware: V2.10 - M4Sport.V2.10 - Cal name: M4 Demo Road";

// Reads in binary so that two snapshots of a file compare byte for byte. A file that cannot be
// opened gives an empty string rather than a failure, so callers compare against known content or
// against an earlier snapshot.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Pins the pure name helpers without a main window. The file tests below lean on the same rules
// when they expect run.V2.10.cal from run.final.cal.
TEST(FileCommandNames, BaseNamesFieldsAndCaptions)
{
    // The base name ends at the first dot of the last path component: "/a.b/cal1.V1.23.cal" gives
    // "cal1", so the dot in the folder does not count and the version goes with the extension.
    EXPECT_EQ(BaseNameOf("/a.b/cal1.V1.23.cal"), "cal1");
    EXPECT_EQ(BaseNameOf("/x/run.final.cal"), "run");
    EXPECT_EQ(BaseNameOf("plain"), "plain");
    // Only the last extension goes here, so the version stays in the name.
    EXPECT_EQ(NameWithoutLastExtension("/a.b/run.V2.10.cal"), "run.V2.10");
    // The trailing slash is kept, so a file name can be appended directly. A name without a folder
    // gives an empty string, not "./".
    EXPECT_EQ(FolderOf("/a/b/c.cal"), "/a/b/");
    EXPECT_EQ(FolderOf("c.cal"), "");

    const struct
    {
        const char* base;
        int length;
        const char* field;
    } fields[] = {{"abc", 8, "abc     "}, {"abcdefghij", 8, "abcdefgh"}, {"abc", 0, ""}};
    // The field has exactly the asked length: "abc" at 8 gets five blanks, ten letters at 8 lose
    // the last two, and length 0 gives nothing.
    for (const auto& f : fields)
        EXPECT_EQ(CalNameField(f.base, f.length), f.field) << f.base;

    // The identity is eight characters of ECU type followed directly by the version, with no
    // separator: "QYR15M4S" and then "V2.10".
    const std::string identity = std::string("QYR15M4S") + "V2.10";
    EXPECT_EQ(CalibrationCaption(identity, "run", "Road"),
              "QyrPro - Firmware: V2.10 - run - Cal name: Road");
    // An empty file name stands for a calibration that has no file yet and is shown as "New file".
    EXPECT_EQ(CalibrationCaption(identity, "", "Road"),
              "QyrPro - Firmware: V2.10 - New file - Cal name: Road");
    // Short parts are filled with NULs: "ABC" and five of them make the eight of the type, "V1"
    // and three more the five of the version. The length 13 is passed because a string built from
    // the literal alone would stop after "ABC". The caption shows "V1" without the fill.
    EXPECT_EQ(CalibrationCaption(std::string("ABC\0\0\0\0\0V1\0\0\0", 13), "", ""),
              "QyrPro - Firmware: V1 - New file - Cal name: ");
}

// A main window on a folder and store of the test's own (also its program folder), a manual
// multi-timer without its start registration, and the dialog seam answered by the test.
class FileCommands : public ::testing::Test
{
protected:
    // The order matters: the store, the program folder and both dialog hooks are in place before
    // the form is made, so whatever the form looks up or shows while it starts already goes to the
    // test. Boxes from that start are dropped at the end, so each test counts from none.
    void SetUp() override
    {
        folder = FreshTestFolder("qyrfile");
        store = (folder / "registry.db").string();
        setenv("QYR_REGISTRY", store.c_str(), 1);
        setenv("QYR_PROGRAM_DIR", folder.c_str(), 1);
        previousModal = qyr::ui::SetModalHook([this](QDialog& dialog) { return Modal(dialog); });
        // Keeps a copy of every file dialog the program asks for, then answers from the front of
        // the queue. An empty queue and a queued nullopt both cancel the dialog, so a test that
        // queues nothing still sees in dialogs that one was asked for.
        previousFiles = qyr::ui::SetFileDialogHook(
            [this](qyr::ui::FileDialog& d, QFileDialog&) -> std::optional<QString> {
                dialogs.push_back(d);
                if (fileAnswers.empty())
                    return std::nullopt;
                std::optional<std::string> answer = fileAnswers.front();
                fileAnswers.pop_front();
                if (!answer)
                    return std::nullopt;
                return QString::fromStdString(*answer);
            });
        form = OpenTestMainForm();
        boxes.Clear();
    }
    // The form is closed while the hooks still answer, so a dialog during closing cannot block the
    // run. The hooks capture this fixture, so the earlier ones must be back before it is
    // destroyed. The folder goes last, when nothing uses the store in it any more.
    void TearDown() override
    {
        CloseTestMainForm(form);
        qyr::ui::SetFileDialogHook(std::move(previousFiles));
        qyr::ui::SetModalHook(std::move(previousModal));
        unsetenv("QYR_REGISTRY");
        unsetenv("QYR_PROGRAM_DIR");
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        qyr::tests::RemoveTestFolder(folder);
    }

    // The new-file picker takes the ECU named in pick; every other form is cancelled.
    int Modal(QDialog& dialog)
    {
        // The class name is noted before the dialog is answered, so cancelled forms are listed
        // too. The picker is cancelled like the others when pick is empty.
        forms.push_back(dialog.metaObject()->className());
        if (auto* picker = qobject_cast<TNewFileForm*>(&dialog); picker && pick) {
            picker->SelectEcu(pick->first, pick->second);
            picker->OkButtonClick();
            return qyr::ui::mrOk;
        }
        return qyr::ui::mrCancel;
    }

    // Writes the demo files and installs their ECU in the test's store, without opening anything.
    // An ASSERT that fails here or in OpenDemo ends only the helper, not the test that called it.
    void WriteDemo()
    {
        ASSERT_TRUE(qyr::samples::WriteDemoFiles((folder / "demo").string(), store, demo));
        // The dialogs list the ECUs installed now.
        qyr::services::Hosts().dialogs->RefreshEcuFilter();
    }
    // Goes through File > Open with a queued answer, so the menus, caption and remembered paths
    // are those of a real open. Boxes and dialogs are cleared afterwards, which lets tests expect
    // exact counts of their own.
    void OpenDemo()
    {
        WriteDemo();
        fileAnswers.push_back(demo.calibration);
        form->File().OpenClick();
        ASSERT_TRUE(CurrentIni());
        boxes.Clear();
        dialogs.clear();
    }

    std::string Caption() const { return qyr::ui::FromQString(form->windowTitle()); }
    bool Enabled(const char* name) const { return form->Item(name)->isEnabled(); }
    // Opens the store anew for each look, so it reads what was written there and not something the
    // program holds. The text is cut at its first NUL, which drops any terminator stored with it.
    // A missing value is nullopt and so differs from an empty one.
    std::optional<std::string> Stored(const std::string& key, const std::string& name) const
    {
        qyr::os::Registry registry(store);
        auto value = registry.ReadValue(key, name);
        if (!value)
            return std::nullopt;
        std::string text = value->AsText();
        return text.substr(0, text.find('\0'));
    }
    // The registry object lives only for this call, so it is closed again before the command under
    // test opens the store.
    void Store(const std::string& key, const std::string& name, qyr::os::RegistryValue value)
    {
        qyr::os::Registry registry(store);
        registry.WriteValue(key, name, value);
    }
    // Collects the name from the image, byte by byte over the whole field, so the result includes
    // the blanks that pad it. A calibration has to be open, because both current pointers are used
    // unchecked.
    std::string CalName() const
    {
        std::string name;
        for (int i = 0; i < CurrentIni()->CalNameLength(); ++i) {
            uint8_t byte = 0;
            CurrentIniMap()->ReadCalNameByte(byte, i);
            name += char(byte);
        }
        return name;
    }

    fs::path folder;
    std::string store;
    // Empty until WriteDemo fills it, so a test must call that or OpenDemo before using the paths.
    qyr::samples::DemoPaths demo;
    qyr::os::MessageRecorder boxes;
    // ECU type and version for the new-file picker. While it is empty, File > New ends as if the
    // user had cancelled.
    std::optional<std::pair<std::string, std::string>> pick;
    std::vector<std::string> forms;
    // Each file dialog takes one entry from the front. An entry no dialog took would answer a
    // later one, which is why loops assign or clear the queue instead of only appending to it.
    std::deque<std::optional<std::string>> fileAnswers;
    std::vector<qyr::ui::FileDialog> dialogs;
    qyr::ui::ModalHook previousModal;
    qyr::ui::FileDialogHook previousFiles;
    // Declared last, so if a form is still held when the fixture is destroyed it goes before the
    // recorder and the strings above it.
    std::unique_ptr<TMainForm> form;
};

TEST_F(FileCommands, NewRefusesWhatItCannotMakeAndKeepsWhatIsOpen)
{
    // Nothing installed: the picker says so and the open calibration stays.
    OpenDemo();
    {
        // Takes away every installed ECU while the demo stays open. The inner block closes this
        // registry object before File > New reads the store.
        qyr::os::Registry registry(store);
        registry.DeleteKey(BaseKey + "\\ECU");
    }
    // Compared by address below: the same object must still be current, which a calibration that
    // was closed and read again would not show.
    const auto* before = CurrentIni();
    form->File().NewClick();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"No ECUs installed"});
    EXPECT_EQ(CurrentIni(), before);
    EXPECT_EQ(Caption(), DemoCaption);

    // A version listed without its file.
    boxes.Clear();
    // Creates the version's key with an unrelated value only, so the ECU can be picked but no
    // configuration file is named for it.
    Store(BaseKey + "\\ECU\\NOFILE\\V1.00", "Other", qyr::os::RegistryValue::Text("x"));
    pick = {"NOFILE", "V1.00"};
    form->File().NewClick();
    auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "Configuration file not found in registry for selected ECU type and version");
    EXPECT_EQ(shown[0].caption, "Error");
    EXPECT_EQ(shown[0].icon, MsgIcon::Warning);
    EXPECT_EQ(CurrentIni(), before);

    // A file neither reader takes: the open calibration is closed first, none is left.
    boxes.Clear();
    const fs::path junk = folder / "junk.zin";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // file is installed. The entry itself is proper, which takes New past the lookup that stopped
    // the case above and on to reading the definition.
    std::ofstream(junk) << "not a definition of any kind";
    ASSERT_TRUE(qyr::samples::InstallDefinition(store, "JUNK", "V1.00", junk.string()));
    pick = {"JUNK", "V1.00"};
    form->File().NewClick();
    // The structured reader's library says first why it refused.
    ASSERT_FALSE(boxes.Texts().empty());
    EXPECT_EQ(boxes.Texts().back(), "Bad ECU definition file");
    EXPECT_EQ(CurrentIni(), nullptr);
    EXPECT_EQ(Caption(), "Qyr Pro");
    EXPECT_FALSE(Enabled("Save"));
}

TEST_F(FileCommands, NewMakesAnEmptyCalibrationOfTheDefinitionAndSaveAsksForAName)
{
    WriteDemo();
    pick = {qyr::samples::DemoEcuType, qyr::samples::DemoEcuVersion};
    form->File().NewClick();
    ASSERT_TRUE(CurrentIni());
    ASSERT_TRUE(CurrentIniMap());
    // The text after the check is evaluated only when the check fails, so the index is not reached
    // on an empty list.
    EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
    // Looks at the data and the state of each byte in each region: an empty calibration must hold
    // no leftover values and no cell that already carries a mark.
    for (int r = 0; r < CurrentIni()->RegionCount(); ++r) {
        for (uint8_t byte : CurrentIniMap()->RegionData(r))
            ASSERT_EQ(byte, 0) << "region " << r;
        for (uint8_t state : CurrentIniMap()->RegionStates(r))
            ASSERT_EQ(state, 0) << "region " << r;
    }
    EXPECT_EQ(Caption(), "QyrPro - Firmware: V2.10 - New file - Cal name: ");
    // Type and version are stored joined, in the same form as the identity that CalibrationCaption
    // takes.
    EXPECT_EQ(Stored(DefaultsKey, "LastECU"), "QYR15M4SV2.10");
    EXPECT_TRUE(Enabled("Save"));

    // Never saved: Save asks for the name.
    form->File().SaveClick();
    // No answer is queued, so the dialog is cancelled. That it was asked for at all, in save mode,
    // is what matters here.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].GetMode(), qyr::ui::FileDialog::Mode::Save);
    EXPECT_EQ(dialogs[0].Title(), "Save Calibration");
}

TEST_F(FileCommands, OpenShowsTheCalibrationAndRemembersItAndCloseResetsEverything)
{
    OpenDemo();
    EXPECT_EQ(Caption(), DemoCaption);
    EXPECT_EQ(Stored(DefaultsKey, "LastZDF"), demo.calibration);
    // Stored with its trailing slash, in the form FolderOf gives.
    EXPECT_EQ(Stored(BaseKey + "\\Dir", "Cal"), (folder / "demo").string() + "/");
    EXPECT_EQ(Stored(DefaultsKey, "LastECU"), "QYR15M4SV2.10");
    // CurrentFileName is a character buffer closed by a NUL, so it is turned into a string before
    // comparing. Its first character being 0, as checked after the close, means no file.
    EXPECT_EQ(std::string(form->State().CurrentFileName.data()), demo.calibration);

    // Offline: the file commands, but nothing of the link.
    for (const char* name :
         {"Save", "SaveAs", "CloseFile", "CalName", "Compare", "Export", "Print", "SaveToolButton",
          "COButton", "EditMenu", "Templates", "ViewMenu", "DashSeparator", "UserMenuMenu"})
        EXPECT_TRUE(Enabled(name)) << name;
    for (const char* name : {"Verify", "Checksum", "Pause", "LoggingMenu", "SetThrottle", "SetIgn",
                             "SetPassword", "ClearPassword"})
        EXPECT_FALSE(Enabled(name)) << name;
    EXPECT_FALSE(form->Menu("ViewMenu")->actions().isEmpty());

    // Set to something other than 0 by hand, so that the 0 expected after the close shows a reset
    // and not a value that was there all along.
    form->State().PasswordState = 2;
    form->File().CloseFileClick();
    EXPECT_EQ(CurrentIni(), nullptr);
    EXPECT_EQ(Caption(), "Qyr Pro");
    EXPECT_EQ(form->State().CurrentFileName[0], 0);
    EXPECT_EQ(form->State().PasswordState, 0);
    EXPECT_FALSE(form->State().OfflineFileActive);
    EXPECT_TRUE(form->Menu("ViewMenu")->actions().isEmpty());
    for (const char* name :
         {"Save", "SaveAs", "CloseFile", "CalName", "Compare", "Export", "Print", "SaveToolButton",
          "COButton", "EditMenu", "Templates", "ViewMenu", "Verify", "UndoButton", "RedoButton"})
        EXPECT_FALSE(Enabled(name)) << name;
    // Downloading log data needs no open calibration, so this item must survive the sweep that
    // turns the others off.
    EXPECT_TRUE(Enabled("DownloadLogData"));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(FileCommands, CloseWithoutACalibrationStillResetsMenusAndIndicators)
{
    // Nothing is open, so the items, the title and the state are disturbed by hand. The close must
    // put them all back, which it would not do if it returned as soon as it found no calibration.
    form->Item("Save")->setEnabled(true);
    form->Item("Templates")->setEnabled(true);
    form->setWindowTitle("something else");
    form->State().KeyModeShown = 1;
    form->State().AutoMappingCount = 3;
    EXPECT_TRUE(form->File().CloseCalibration(true));
    EXPECT_FALSE(Enabled("Save"));
    EXPECT_FALSE(Enabled("Templates"));
    EXPECT_EQ(Caption(), "Qyr Pro");
    EXPECT_EQ(form->State().KeyModeShown, 0);
    EXPECT_EQ(form->State().AutoMappingCount, 0);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(FileCommands, SaveAsWritesTheBaseNameWithTheVersionInTheChosenFolder)
{
    OpenDemo();
    fs::create_directories(folder / "out");
    // Marks the calibration as changed, so that the cleared flag below can be credited to the
    // save.
    form->CalibrationChanged();
    // "run.final.cal" is cut at its first dot to "run", then the version and extension are added:
    // run.V2.10.cal. The name as typed must not appear on disk as well.
    fileAnswers.push_back((folder / "out" / "run.final.cal").string());
    form->File().SaveAsClick();
    const fs::path written = folder / "out" / "run.V2.10.cal";
    ASSERT_TRUE(fs::exists(written));
    EXPECT_FALSE(fs::exists(folder / "out" / "run.final.cal"));
    EXPECT_EQ(std::string(form->State().CurrentFileName.data()), written.string());
    EXPECT_EQ(Caption(), "QyrPro - Firmware: V2.10 - run - Cal name: M4 Demo Road");
    EXPECT_FALSE(form->State().Changed);
    EXPECT_EQ(Stored(DefaultsKey, "LastZDF"), written.string());
    EXPECT_TRUE(boxes.Texts().empty());

    // The file opens again, as the same calibration.
    form->File().CloseFileClick();
    ASSERT_TRUE(form->File().OpenCalibration(written.string()));
    // Only the first 12 characters are compared, the length of "M4 Demo Road". The rest of the
    // field is padding.
    EXPECT_EQ(CalName().substr(0, 12), "M4 Demo Road");
}

TEST_F(FileCommands, SetCalNameWritesTheBaseNameIntoTheNameField)
{
    OpenDemo();
    // Save As writes the file's base name into the calibration only with this setting on.
    // SaveAsWritesTheBaseNameWithTheVersionInTheChosenFolder runs without it and finds the old
    // name kept.
    Store(DefaultsKey, "SetCalName", qyr::os::RegistryValue::Integer(1));
    const int length = CurrentIni()->CalNameLength();
    // The expected names in the table are built for 16 characters: "abc" with 13 blanks, and the
    // first 16 of twenty letters. Another field length in the demo would make them wrong.
    ASSERT_EQ(length, 16);
    const struct
    {
        const char* chosen;
        std::string name;
    } cases[] = {
        {"abc.cal", "abc" + std::string(13, ' ')},
        {"abcdefghijklmnopqrst.cal", "abcdefghijklmnop"},
    };
    for (const auto& c : cases) {
        fileAnswers.push_back((folder / c.chosen).string());
        form->File().SaveAsClick();
        EXPECT_EQ(CalName(), c.name) << c.chosen;
        // The caption carries the whole field, so for "abc" its 13 trailing blanks are part of the
        // expected text.
        EXPECT_EQ(Caption(),
                  "QyrPro - Firmware: V2.10 - " + BaseNameOf(c.chosen) + " - Cal name: " + c.name)
            << c.chosen;
    }

    // A status window whose link is down: the name stays, the file is still written.
    boxes.Clear();
    // Constructing the window is enough to make it the current status window. The library name
    // matches none, so it stays offline, which is the condition for the refusal below.
    auto* status =
        new qyr::link::TStatusWnd(form.get(), qyr::model::CurrentCalibration(),
                                  qyr::services::Hosts().linkHost, "no-such-link-library");
    ASSERT_EQ(qyr::link::StatusWnd(), status);
    ASSERT_FALSE(status->Online());
    const std::string before = CalName();
    fileAnswers.push_back((folder / "xyz.cal").string());
    form->File().SaveAsClick();
    auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "Since the ECU is off-line the calibration name cannot be written to it.");
    EXPECT_EQ(shown[0].caption, "Vo95");
    EXPECT_EQ(shown[0].icon, MsgIcon::Information);
    EXPECT_EQ(CalName(), before);
    EXPECT_TRUE(fs::exists(folder / "xyz.V2.10.cal"));
    // Deleted by hand while the form it was created with still exists, so that no status window is
    // left when TearDown closes the form.
    delete status;
}

TEST_F(FileCommands, CloseAfterAChangeAsksAndKeepsTheCalibrationUnlessItIsSavedOrDropped)
{
    WriteDemo();
    // A new calibration has no file: Yes asks for a name, and cancelling that keeps it open.
    const struct
    {
        MsgAnswer answer;
        bool dialogAnswered; // Yes: the save dialog chooses a file (else it is cancelled)
        bool closed;
        bool saved;
    } cases[] = {
        {MsgAnswer::Cancel, false, false, false},
        {MsgAnswer::No, false, true, false},
        {MsgAnswer::Yes, false, false, false},
        {MsgAnswer::Yes, true, true, true},
    };
    pick = {qyr::samples::DemoEcuType, qyr::samples::DemoEcuVersion};
    int n = 0;
    // Each round starts with File > New and therefore relies on the round before having left
    // nothing open.
    for (const auto& c : cases) {
        form->File().NewClick();
        ASSERT_TRUE(CurrentIni());
        form->CalibrationChanged();
        boxes.Clear();
        boxes.Answer(c.answer);
        // A separate name for each round, so a file written by one cannot satisfy or spoil the
        // check of another.
        const std::string target = "case" + std::to_string(++n);
        if (c.dialogAnswered)
            fileAnswers.push_back((folder / (target + ".cal")).string());
        EXPECT_EQ(form->File().CloseCalibration(true), c.closed) << n;
        EXPECT_EQ(CurrentIni() == nullptr, c.closed) << n;
        // Holds for the cancelled rounds too: with no name chosen, nothing may appear under the
        // target name.
        EXPECT_EQ(fs::exists(folder / (target + ".V2.10.cal")), c.saved) << n;
        ASSERT_FALSE(boxes.Boxes().empty());
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "Changes have been made to your calibration. Do you wish to save the file?");
        EXPECT_EQ(boxes.Boxes()[0].icon, MsgIcon::Question);
        // A calibration that was kept must still count as changed. The flag is then cleared so
        // that this close goes through without a question and the next round begins with nothing
        // open.
        if (!c.closed) {
            EXPECT_TRUE(form->State().Changed) << n;
            form->State().Changed = false;
            form->File().CloseCalibration(true);
        }
    }
}

// Yes to "save changes?" writes the open file where it lies, as File > Save does, on every
// command that closes the calibration: no dialog (which opens in the folder used last, here the
// one a compare picked) is there to write a copy elsewhere and leave the user's file stale.
TEST_F(FileCommands, YesToTheSaveQuestionSavesTheOpenFileInPlaceOnEveryPath)
{
    WriteDemo();
    const fs::path mine = folder / "Calibrations" / "mine.V2.10.cal";
    fs::create_directories(mine.parent_path());
    fs::copy_file(demo.calibration, mine);
    // Holds exactly one file, the one to compare with. The count at the end of each round would
    // become 2 if a save went into this folder.
    const fs::path elsewhere = folder / "elsewhere";
    fs::create_directories(elsewhere);
    fs::copy_file(demo.calibration, elsewhere / "other.V2.10.cal");

    const struct
    {
        const char* path;
        std::function<void()> run;
    } paths[] = {
        {"close", [&] { form->File().CloseFileClick(); }},
        {"open", [&] { form->File().OpenClick(); }},
        {"convert", [&] { form->File().ConvertClick(); }},
        {"exit", [&] { form->File().ExitClick(); }},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path);
        if (!form->isVisible())
            form->show();
        // Assigned rather than appended, so an answer left from the round before cannot be taken
        // first.
        fileAnswers = {mine.string()};
        form->File().OpenClick();
        ASSERT_TRUE(CurrentIni());
        // A compare of a file in another folder makes that the folder the dialogs open in.
        fileAnswers = {(elsewhere / "other.V2.10.cal").string()};
        form->File().CompareClick();
        // Read after the open and the compare but before the change, so a difference afterwards
        // can only come from the save inside the command.
        const std::string before = ReadFile(mine);
        // The path's name goes into the notes, so each round has text that no earlier round wrote
        // into the file. Finding it later proves that this save reached the file, not one before
        // it.
        CurrentIniMap()->SetNotes(std::string("changed on the ") + p.path + " path");
        form->CalibrationChanged();
        boxes.Clear();
        boxes.Answer(MsgAnswer::Yes);
        dialogs.clear();
        // From here on every file dialog is cancelled. A save dialog would still be recorded, and
        // the loop below looks for one.
        fileAnswers.clear();
        p.run();
        ASSERT_FALSE(boxes.Boxes().empty());
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "Changes have been made to your calibration. Do you wish to save the file?");
        // The open dialog of File > Open comes after the save; no save dialog comes at all.
        for (const auto& d : dialogs)
            EXPECT_NE(d.GetMode(), qyr::ui::FileDialog::Mode::Save);
        // (Open keeps the calibration when its dialog is cancelled; Convert reopens the last.)
        EXPECT_FALSE(form->State().Changed);
        const std::string after = ReadFile(mine);
        EXPECT_NE(after, before);
        EXPECT_NE(after.find(std::string("changed on the ") + p.path + " path"), std::string::npos);
        // Counts the entries of the folder: still only the file that was copied there.
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
    }
}

// Yes to "save changes?" when the file cannot be written where it lies: the failure is said and
// the calibration stays open with the user's changes, on every command that closes it.
TEST_F(FileCommands, YesWhenTheInPlaceSaveFailsKeepsTheCalibrationOpenAndChanged)
{
    OpenDemo();
    // A regular file where the path needs a folder makes the write fail for every user, including
    // one that file permissions do not stop.
    std::ofstream(folder / "plain") << "a file";
    const std::string named = (folder / "plain" / "cal.V2.10.cal").string();
    const struct
    {
        const char* path;
        std::function<bool()> run; // whether the command says the calibration closed
    } paths[] = {
        {"close", [&] { return form->File().CloseCalibration(true); }},
        {"exit",
         [&] {
             // ExitClick returns nothing, so the false is fixed and the check on run() says
             // nothing for this path. The checks on the calibration that follow do the work.
             form->File().ExitClick();
             return false;
         }},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.path);
        // Puts the name straight into the form's buffer, as if the calibration had been opened
        // from there. The copy brings no terminator, so the next line adds it; the path must
        // therefore be shorter than the buffer.
        std::copy(named.begin(), named.end(), form->State().CurrentFileName.begin());
        form->State().CurrentFileName[named.size()] = 0;
        CurrentIniMap()->SetNotes(std::string("kept on the ") + p.path + " path");
        form->CalibrationChanged();
        boxes.Clear();
        boxes.Answer(MsgAnswer::Yes);
        dialogs.clear();
        EXPECT_FALSE(p.run());
        EXPECT_EQ(boxes.Texts(),
                  (std::vector<std::string>{
                      "Changes have been made to your calibration. Do you wish to save the file?",
                      "Cannot save calibration: '" + named + "' (Not a directory)"}));
        EXPECT_TRUE(dialogs.empty());
        ASSERT_TRUE(CurrentIni());
        EXPECT_TRUE(form->State().Changed);
        EXPECT_EQ(std::string(form->State().CurrentFileName.data()), named);
        EXPECT_EQ(CurrentIniMap()->Notes(), std::string("kept on the ") + p.path + " path");
    }
    EXPECT_EQ(ReadFile(folder / "plain"), "a file");
}

TEST_F(FileCommands, AFailedOpenKeepsTheOpenCalibration)
{
    OpenDemo();
    const fs::path empty = folder / "empty.cal";
    // Creates the file with no bytes in it.
    std::ofstream(empty).flush();
    const fs::path noise = folder / "noise.cal";
    {
        std::ofstream out(noise, std::ios::binary);
        // Fixed content that looks like noise: 11, 48, 85 and so on. As 37 is odd, all 256 byte
        // values occur before the pattern repeats, and every run sees the same file.
        for (int i = 0; i < 4096; ++i)
            out.put(char(i * 37 + 11));
    }
    for (const fs::path& bad : {empty, noise, folder / "missing.cal"}) {
        SCOPED_TRACE(bad.string());
        // Set again for each file, so that the save question comes up every time.
        form->CalibrationChanged();
        boxes.Clear();
        boxes.Answer(MsgAnswer::No);
        fileAnswers = {bad.string()};
        form->File().OpenClick();
        // The save question first, then the file's refusal; the calibration stays as it was.
        ASSERT_EQ(boxes.Boxes().size(), 2u);
        EXPECT_EQ(boxes.Boxes()[0].text,
                  "Changes have been made to your calibration. Do you wish to save the file?");
        EXPECT_EQ(boxes.Boxes()[1].icon, MsgIcon::Warning);
        ASSERT_TRUE(CurrentIni());
        // Answering No does not drop the changes by itself. They are given up only once another
        // calibration has really been read, so after a failed open the flag must still stand.
        EXPECT_TRUE(form->State().Changed);
        EXPECT_EQ(Caption(), DemoCaption);
        EXPECT_TRUE(Enabled("Save"));
    }
    // Cancelling the file dialog keeps it too; a good file then replaces it without asking
    // twice.
    boxes.Clear();
    boxes.Answer(MsgAnswer::No);
    // A queued nullopt is an explicit cancel.
    fileAnswers = {std::nullopt};
    form->File().OpenClick();
    EXPECT_TRUE(CurrentIni());
    fileAnswers = {demo.calibration};
    boxes.Clear();
    boxes.Answer(MsgAnswer::No);
    form->File().OpenClick();
    ASSERT_TRUE(CurrentIni());
    // One box, the save question: the good file brings no second question and no complaint.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_FALSE(form->State().Changed);
    EXPECT_EQ(Caption(), DemoCaption);
}

TEST_F(FileCommands, YesOnTheWorkMapOffersNoWorkMapName)
{
    OpenDemo();
    const std::string workMap = form->State().WorkMapName();
    EXPECT_EQ(fs::path(workMap).filename(), "WORKMAP.V2.10.cal");
    // Makes the work map the open file, as CurrentFileName is what Save goes by. The terminator is
    // added by hand because the copy does not bring one.
    std::copy(workMap.begin(), workMap.end(), form->State().CurrentFileName.begin());
    form->State().CurrentFileName[workMap.size()] = 0;
    form->CalibrationChanged();
    boxes.Answer(MsgAnswer::Yes);
    EXPECT_FALSE(form->File().CloseCalibration(true));
    // A user's own file is written in place on Yes, but the work map leads to a save dialog, and
    // its name box is empty so that the work map's name is not taken over by accident. With no
    // answer queued the dialog is cancelled, hence the false above.
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].FileName(), "");
    // Cancelled: the calibration stays with its name.
    EXPECT_EQ(std::string(form->State().CurrentFileName.data()), workMap);
}

TEST_F(FileCommands, AFailedSaveLeavesTheOldFileAndTheCalibrationChanged)
{
    OpenDemo();
    // As a directory in its place, in a folder that cannot be written, or in a "folder" that is
    // a file, the file cannot be written: one box names it and says why, and nothing is written
    // anywhere else (the program folder was the fallback once).
    fs::create_directories(folder / "taken.V2.10.cal");
    // The old file is put in first, because nothing can be created in the folder once its write
    // permission is gone.
    fs::create_directories(folder / "locked");
    std::ofstream(folder / "locked" / "old.V2.10.cal") << "old bytes";
    std::ofstream(folder / "plain") << "a file";
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    // Permissions do not bind every user: root may write here all the same. The locked case is
    // skipped then, since its save would succeed.
    const bool lockHolds = ::access((folder / "locked").c_str(), W_OK) != 0;
    // The saved calibrations anywhere under the test's folder, which is the program folder;
    // the demo's own calibrations are named the same way.
    const auto savedFiles = [&] {
        // Collects regular files only, so the directory named taken.V2.10.cal is not counted. The
        // demo's folder is left out because its own calibrations carry the same ending.
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().string().ends_with(".V2.10.cal") &&
                entry.path().parent_path() != fs::path(demo.calibration).parent_path())
                files.push_back(entry.path());
        return files;
    };
    // Makes sure that a file written to the program folder would lie under the folder that
    // savedFiles searches.
    ASSERT_TRUE(fs::equivalent(form->State().ProgramDirectory, folder));

    const struct
    {
        // Each row gives the name typed, the name really tried and the system's reason.
        // "locked/old.cal" becomes "locked/old.V2.10.cal", which is the existing file, so that row
        // also shows that its bytes survive.
        std::string chosen, written, why;
    } cases[] = {
        {"taken.cal", "taken.V2.10.cal", "Is a directory"},
        {"locked/old.cal", "locked/old.V2.10.cal", "Permission denied"},
        {"plain/new.cal", "plain/new.V2.10.cal", "Not a directory"},
    };
    for (const auto& c : cases) {
        if (c.chosen.rfind("locked", 0) == 0 && !lockHolds)
            continue; // a user that writes anywhere
        form->CalibrationChanged();
        boxes.Clear();
        fileAnswers.push_back((folder / c.chosen).string());
        form->File().SaveAsClick();
        EXPECT_EQ(boxes.Texts(),
                  std::vector<std::string>{"Cannot open file: '" + (folder / c.written).string() +
                                           "' (" + c.why + ")"});
        EXPECT_TRUE(form->State().Changed) << c.chosen;
        // The name moves to the new file only after a successful write. Otherwise a later File >
        // Save would go to a place that has already failed.
        EXPECT_EQ(std::string(form->State().CurrentFileName.data()), demo.calibration) << c.chosen;
        ASSERT_TRUE(CurrentIni());
    }
    EXPECT_TRUE(fs::is_directory(folder / "taken.V2.10.cal"));
    EXPECT_EQ(ReadFile(folder / "locked" / "old.V2.10.cal"), "old bytes");
    EXPECT_EQ(ReadFile(folder / "plain"), "a file");
    // The one file made by this test is the only one found, so no failed save left a copy
    // elsewhere.
    EXPECT_EQ(savedFiles(), std::vector<fs::path>{folder / "locked" / "old.V2.10.cal"});

    // File > Save under a name whose folder is a file: the same account, in its own words.
    const std::string named = (folder / "plain" / "cal.V2.10.cal").string();
    std::copy(named.begin(), named.end(), form->State().CurrentFileName.begin());
    form->State().CurrentFileName[named.size()] = 0;
    form->CalibrationChanged();
    boxes.Clear();
    form->File().SaveClick();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Cannot save calibration: '" + named +
                                                      "' (Not a directory)"});
    EXPECT_TRUE(form->State().Changed);
}

TEST_F(FileCommands, SaveAsStopsWhenTheCalibrationClosesWhileItWaits)
{
    OpenDemo();
    // The link window's close request arrives while Save As lets messages through.
    ASSERT_TRUE(qyr::os::PostMessage(form->Handle(), WM_CLOSECALIBRATION, 0, 0));
    // A name is ready for the dialog, so the missing file below is not just the result of a
    // cancelled Save As. The posted message closes the calibration during the command, which must
    // then notice that it has gone instead of writing on.
    fileAnswers.push_back((folder / "late.cal").string());
    form->File().SaveAsClick();
    EXPECT_EQ(CurrentIni(), nullptr);
    EXPECT_FALSE(fs::exists(folder / "late.V2.10.cal"));
    EXPECT_EQ(Caption(), "Qyr Pro");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(FileCommands, SaveWritesTheChecksumsIntoTheImage)
{
    OpenDemo();
    const auto* region = CurrentIni()->GetRegion(0);
    ASSERT_TRUE(region);
    uint8_t expected = 0;
    // The right checksum is worked out before the stored byte is spoiled on the next line. That
    // byte gets one more than it should, with state 0, so both the value and the state read back
    // later must come from the save.
    ASSERT_TRUE(CurrentIniMap()->RegionChecksum(0, expected));
    ASSERT_TRUE(CurrentIniMap()->SetByteAndState(region->ChecksumAddress(), expected + 1, 0));
    form->File().SaveClick();
    uint8_t byte = 0;
    int state = 0;
    ASSERT_TRUE(CurrentIniMap()->ReadByteAndState(region->ChecksumAddress(), byte, &state));
    EXPECT_EQ(byte, expected);
    EXPECT_EQ(state, 2);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(FileCommands, WorkOfflineReopensTheLastCalibrationWhenItExists)
{
    WriteDemo();
    // Names a file that does not exist. At start that counts as nothing to reopen, so no box may
    // appear.
    Store(DefaultsKey, "LastZDF", qyr::os::RegistryValue::Text((folder / "gone.cal").string()));
    form->WorkOffline();
    EXPECT_EQ(CurrentIni(), nullptr);
    EXPECT_TRUE(boxes.Texts().empty());

    Store(DefaultsKey, "LastZDF", qyr::os::RegistryValue::Text(demo.calibration));
    form->WorkOffline();
    ASSERT_TRUE(CurrentIni());
    EXPECT_EQ(Caption(), DemoCaption);
    EXPECT_TRUE(Enabled("Save"));

    // Without a calibration name the item stays off.
    form->Item("CalName")->setEnabled(false);
    // A name length of 0 means the definition has no name field. The item was turned off just
    // before, so the check shows that EnableFileMenus does not turn it on.
    CurrentIni()->SetCalNameLength(0);
    form->EnableFileMenus();
    EXPECT_FALSE(Enabled("CalName"));
}

// A folder where the last calibration was is not a calibration gone: the start says so,
// naming it, and opens nothing.
TEST_F(FileCommands, WorkOfflineNamesAFolderInPlaceOfTheLastCalibration)
{
    WriteDemo();
    const std::string place = (folder / "last.cal").string();
    // The name ends like a calibration and the path exists, so a test for existence alone would
    // let it through.
    std::filesystem::create_directories(place);
    Store(DefaultsKey, "LastZDF", qyr::os::RegistryValue::Text(place));
    form->WorkOffline();
    EXPECT_EQ(CurrentIni(), nullptr);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Cannot read ZIN file structure: '" + place +
                                                      "' (a folder)"});
    EXPECT_FALSE(Enabled("Save"));
}

TEST_F(FileCommands, ConnectWithoutALinkWindowSaysSoAndFreesTheStatusWindow)
{
    // The USB link library is not there: the link cannot come up.
    form->State().UseUsb = true;
    form->Ecu().AutoConnectClick();
    auto texts = boxes.Texts();
    ASSERT_FALSE(texts.empty());
    // Only the last box is compared, as others may come before it while the link tries to start.
    EXPECT_EQ(texts.back(), "Failure connecting to ECU");
    EXPECT_EQ(qyr::link::StatusWnd(), nullptr);
    EXPECT_FALSE(form->State().Online);
}

TEST_F(FileCommands, VerifyDoesNothingWhileABackgroundLoadRuns)
{
    OpenDemo();
    {
        // Its construction alone makes it the running load. The block ends its life before the
        // second Verify, which then has to go ahead.
        qyr::link::TBkgndForm load(0, form.get(), qyr::model::CurrentCalibration(),
                                   qyr::services::Hosts().linkHost);
        form->Ecu().VerifyClick();
        EXPECT_EQ(form->State().VerifyImage, nullptr);
    }
    form->Ecu().VerifyClick();
    ASSERT_NE(form->State().VerifyImage, nullptr);
    ASSERT_NE(qyr::link::BkgndForm(), nullptr);
    EXPECT_EQ(qyr::link::BkgndForm()->BkgndMode, 1);
    // VerifyClick leaves both the window and the image alive. The window is deleted first, so it
    // cannot be left holding on to an image that is gone.
    delete qyr::link::BkgndForm();
    form->State().VerifyImage.reset();
}

// Save, Save As and the online close never write an image that the ECU has not given whole:
// one still being read, or one whose reading gave up.
TEST_F(FileCommands, AnImageNotReadWholeFromTheEcuIsNeverWritten)
{
    OpenDemo();
    const std::string stillReading =
        "The calibration is still being read from the ECU. Save it when the reading has finished.";
    const std::string incomplete = "The calibration was not read completely from the ECU and "
                                   "cannot be saved. Connect again to read it.";
    const std::string before = ReadFile(demo.calibration);
    const std::string workMap = form->State().WorkMapName();
    // Recognisable text in place of an earlier work map, so that any overwriting shows at the end.
    std::ofstream(workMap, std::ios::binary) << "kept work map";
    const struct
    {
        const char* name;
        bool running;
        std::string text;
        MsgIcon icon;
    } cases[] = {
        {"while the load runs", true, stillReading, MsgIcon::Information},
        {"after it gave up", false, incomplete, MsgIcon::Warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a link the load's first read is refused: it waits, still running.
        auto* load = new qyr::link::TBkgndForm(0, form.get(), qyr::model::CurrentCalibration(),
                                               qyr::services::Hosts().linkHost);
        // Deleting a load before it has finished leaves the calibration marked as not read
        // completely, which is the second case. The pointer is not used again in that round; the
        // delete at the end of the loop serves only the running one.
        if (!c.running)
            delete load;
        boxes.Clear();
        form->File().SaveClick();
        fileAnswers.push_back((folder / "other.cal").string());
        form->File().SaveAsClick();
        // One box from Save and one from Save As. The assertion stops the test here if either
        // stayed silent or spoke twice.
        ASSERT_EQ(boxes.Boxes().size(), 2u) << ::testing::PrintToString(boxes.Texts());
        for (const auto& box : boxes.Boxes()) {
            EXPECT_EQ(box.text, c.text);
            EXPECT_EQ(box.caption, "Qyr Pro");
            EXPECT_EQ(box.icon, c.icon);
        }
        EXPECT_EQ(ReadFile(demo.calibration), before);
        EXPECT_FALSE(fs::exists(folder / "other.cal"));
        // A refused Save As may not have reached its dialog, so its answer could still be waiting
        // for the next round.
        fileAnswers.clear();
        if (c.running)
            delete load;
    }
    // The online close keeps the earlier work map and says so once.
    new qyr::link::TBkgndForm(0, form.get(), qyr::model::CurrentCalibration(),
                              qyr::services::Hosts().linkHost);
    // Set by hand, as there is no real link, so that the close takes the online way, which saves
    // the work map. With Changed cleared as well, the save question cannot come in between and the
    // single box expected is the one about the work map.
    form->State().Online = true;
    form->State().Changed = false;
    boxes.Clear();
    EXPECT_TRUE(form->File().CloseCalibration(false));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"The calibration was not read completely "
                                                      "from the ECU; the work map has not been "
                                                      "saved."});
    EXPECT_EQ(ReadFile(workMap), "kept work map");
    // The close also removes the load window created above, so the test does not delete it.
    EXPECT_EQ(qyr::link::BkgndForm(), nullptr);
}

TEST_F(FileCommands, TheWindowMenuTilesTopToBottomAndLeavesNoActiveChildAlone)
{
    QMdiArea* area = form->MdiArea();
    // With no child window at all, both commands must do nothing.
    form->Windows().MinimiseItemClick();
    form->Windows().CloseItemClick();
    EXPECT_TRUE(area->subWindowList().isEmpty());

    for (int i = 0; i < 3; ++i)
        area->addSubWindow(new QLabel(QString::number(i)))->show();
    // Three windows but none active: minimise and close have no target, and must not pick one for
    // themselves.
    area->setActiveSubWindow(nullptr);
    form->Windows().MinimiseItemClick();
    form->Windows().CloseItemClick();
    ASSERT_EQ(area->subWindowList().size(), 3);

    form->Windows().TileItemClick();
    const QRect viewport = area->viewport()->rect();
    int top = 0;
    // Windows are stacked in the order they were made, each over the full width. QRect's bottom is
    // its last row, so the next top is one more: a window 100 high at 0 has bottom 99 and the next
    // begins at 100.
    for (QMdiSubWindow* window : area->subWindowList(QMdiArea::CreationOrder)) {
        EXPECT_EQ(window->geometry().left(), 0);
        EXPECT_EQ(window->geometry().width(), viewport.width());
        EXPECT_EQ(window->geometry().top(), top);
        top = window->geometry().bottom() + 1;
    }
    // Leaves a picture of the tiled window in the working directory for a person to look at. No
    // check depends on it.
    form->grab().save(QStringLiteral("FileCommands_tiled.png"));

    QMdiSubWindow* last = area->subWindowList(QMdiArea::CreationOrder).back();
    area->setActiveSubWindow(last);
    form->Windows().MinimiseItemClick();
    EXPECT_TRUE(last->isMinimized());
    form->Windows().CloseItemClick();
    // Closes whatever remains after the single close. The pointer last is not used past that
    // point, since its window may be gone.
    form->Windows().CloseAll1Click();
    EXPECT_TRUE(area->subWindowList().isEmpty());
}

} // namespace
