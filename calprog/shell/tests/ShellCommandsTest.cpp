// The main window's reopen list and the remaining File, Logging, Window and Help commands, on the
// demo files written into a folder and store of the test's own, with the dialog seam answering.
#include "calprog/compare/CompareWindows.h"
#include "calprog/compare/TDifferenceForm.h"
#include "calprog/files/LegacyFiles.h"
#include "calprog/link/BkgndForm.h"
#include "calprog/logging/LoggingHost.h"
#include "calprog/logging/TNotes.h"
#include "calprog/logging/TOLEForm.h"
#include "calprog/shell/CalNameWnd.h"
#include "calprog/shell/CommandWindows.h"
#include "calprog/shell/ConfigureMenuCommands.h"
#include "calprog/shell/FileCommands.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/General.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/LoggingMenuCommands.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/NewFileWnd.h"
#include "calprog/shell/QyrPro.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/TemplateMenuCommands.h"
#include "calprog/shell/ViewWindows.h"
#include "calprog/shell/WindowMenuCommands.h"
#include "calprog/shell/tests/MainFormFixture.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/Views.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoFiles.h"
#include "tools/samples/InternalLogDumpSample.h"
#include "tools/samples/LogFileReader.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace qyr::shell;
using namespace qyr::files;
using qyr::model::CurrentIni;
using qyr::model::CurrentIniMap;
using qyr::os::MsgAnswer;
using qyr::os::MsgButtons;
using qyr::os::MsgIcon;

namespace {

// Constants in one file are set up from top to bottom, so BaseKey has to stay above the two keys
// built from it.
const std::string BaseKey = qyr::model::BaseKey;
const std::string ReopenKey = BaseKey + "\\Reopen";
const std::string LoggingKey = BaseKey + "\\Logging";
// A file dialog answer that cancels the dialog.
const std::string CancelFileDialog = "<cancel>";

// Makes a file with its folders. An existing file is cut to the new text. The stream is a
// temporary that closes at the end of its statement, so the bytes are on disk when this returns.
void Touch(const fs::path& path, const std::string& text = "x")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Reads in binary, so NULs and line ends come back unchanged. A file that cannot be opened gives
// an empty string, which is why tests that care whether a file exists ask fs::exists as well.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A main window on a folder and store of the test's own (also its program folder), a manual
// multi-timer without its start registration, and the dialog seam answered by the test.
class MainFormCommands : public ::testing::Test
{
protected:
    // The environment and both dialog hooks are in place before the main window is created,
    // because it already reads the store while starting. Opening it earlier would reach whatever
    // store the environment named before.
    void SetUp() override
    {
        folder = FreshTestFolder("qyrcmds");
        store = (folder / "registry.db").string();
        setenv("QYR_REGISTRY", store.c_str(), 1);
        setenv("QYR_PROGRAM_DIR", folder.c_str(), 1);
        // Stands in for every modal dialog that goes through the seam. It notes the class name
        // with its namespace, as "qyr::shell::TPrintForm", then lets onModal fill in the dialog
        // and choose the result. Without an onModal the dialog counts as cancelled.
        previousModal = qyr::ui::SetModalHook([this](QDialog& dialog) {
            forms.push_back(dialog.metaObject()->className());
            return onModal ? onModal(dialog) : int(qyr::ui::mrCancel);
        });
        // Answers file dialogs from the front of fileAnswers, one entry per dialog, after noting
        // the title. An empty queue cancels, so a test that expects a cancelled dialog can simply
        // queue nothing.
        previousFiles = qyr::ui::SetFileDialogHook(
            [this](qyr::ui::FileDialog& d, QFileDialog&) -> std::optional<QString> {
                dialogs.push_back(qyr::ui::FromQString(d.Title()));
                if (fileAnswers.empty())
                    return std::nullopt;
                const std::string answer = fileAnswers.front();
                fileAnswers.pop_front();
                // The marker is needed to cancel a dialog in the middle of a sequence:
                // {CancelFileDialog, path} cancels the first dialog and answers the second, which
                // an empty queue could not express.
                if (answer == CancelFileDialog)
                    return std::nullopt;
                return QString::fromStdString(answer);
            });
        form = OpenTestMainForm();
        // Messages shown while the window started are dropped, so that a test's counts begin with
        // its own actions.
        boxes.Clear();
    }
    // The window closes first, while the hooks still answer whatever it asks. The hooks hold this
    // fixture's address, so they have to be put back before the fixture goes. The folder is
    // removed last, since the store lies in it.
    void TearDown() override
    {
        CloseTestMainForm(form);
        qyr::ui::SetFileDialogHook(std::move(previousFiles));
        qyr::ui::SetModalHook(std::move(previousModal));
        unsetenv("QYR_REGISTRY");
        unsetenv("QYR_PROGRAM_DIR");
        qyr::tests::RemoveTestFolder(folder);
    }

    // The main window is already open when the demo files and their store entries are written, so
    // the ECU filter of the file dialogs has to be refreshed afterwards.
    void WriteDemo()
    {
        ASSERT_TRUE(qyr::samples::WriteDemoFiles((folder / "demo").string(), store, demo));
        qyr::services::Hosts().dialogs->RefreshEcuFilter();
    }
    // Opens the demo calibration the way a user does, through File Open with a queued answer, so
    // the reopen list and window state are filled as well. The three records are emptied at the
    // end: a test that counts boxes, titles or forms starts from zero.
    void OpenDemo()
    {
        WriteDemo();
        fileAnswers.push_back(demo.calibration);
        form->File().OpenClick();
        ASSERT_TRUE(CurrentIni());
        boxes.Clear();
        dialogs.clear();
        forms.clear();
    }

    std::string Caption() const { return qyr::ui::FromQString(form->windowTitle()); }
    // Opens the test's store anew on each call, so no handle is kept between a test's write and
    // the command that reads it.
    qyr::os::Registry Store() const { return qyr::os::Registry(store); }
    // Gives nothing for a missing value and for one that is not a text, but an empty string for a
    // stored empty text; tests rely on that difference. The text is cut at its first NUL, and
    // without a NUL find returns npos and substr keeps it whole.
    std::optional<std::string> Text(const std::string& key, const std::string& name) const
    {
        auto value = Store().ReadValue(key, name);
        if (!value || !value->IsText())
            return std::nullopt;
        std::string text = value->AsText();
        return text.substr(0, text.find('\0'));
    }
    // The ten reopen slots; "-" for an empty one.
    std::vector<std::string> Slots() const
    {
        std::vector<std::string> out;
        for (int n = 1; n <= 10; ++n)
            out.push_back(Text(ReopenKey, "Reopen" + std::to_string(n)).value_or("-"));
        return out;
    }
    // The captions are the raw action texts, so an "&" in a path still appears doubled here.
    std::vector<std::string> ReopenCaptions() const
    {
        std::vector<std::string> out;
        for (const QAction* item : form->Menu("ReopenMenu")->actions())
            out.push_back(qyr::ui::FromQString(item->text()));
        return out;
    }
    // Reads the name from the image byte by byte over its full field length, so padding blanks are
    // part of the result. A calibration has to be open, as both pointers are used unchecked.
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

    // Doubles as the program folder and holds the store, so removing it in TearDown takes away
    // everything written below it.
    fs::path folder;
    std::string store;
    // Filled by WriteDemo; before that call its paths do not yet name the demo files.
    qyr::samples::DemoPaths demo;
    qyr::os::MessageRecorder boxes;
    // Set by a test to play the user in modal dialogs. It stays in force for later dialogs of the
    // same test until it is replaced.
    std::function<int(QDialog&)> onModal;
    // Class names of the modal dialogs in the order they came up.
    std::vector<std::string> forms;
    // Answers still to be given to file dialogs. One that no dialog takes stays queued for the
    // next dialog.
    std::deque<std::string> fileAnswers;
    // Titles of the file dialogs in the order they came up, cancelled ones included.
    std::vector<std::string> dialogs;
    qyr::ui::ModalHook previousModal;
    qyr::ui::FileDialogHook previousFiles;
    std::unique_ptr<TMainForm> form;
};

class TMainFormReopen : public MainFormCommands
{
};

// Each case writes the slots straight into the store, runs one command and compares both the ten
// stored slots and the menu, as the two have to agree after every change.
TEST_F(TMainFormReopen, AddingMovesThePathToTheTopAndRebuildingDropsWhatIsGone)
{
    std::vector<std::string> p;
    // The paths have to be real files: the rebuild drops entries whose file does not exist, and an
    // invented path would vanish for that reason instead of the one under test.
    for (int i = 0; i < 12; ++i) {
        p.push_back((folder / "cals" / ("c" + std::to_string(i) + ".cal")).string());
        Touch(p.back());
    }
    const std::string gone = (folder / "cals" / "gone.cal").string();
    const std::string amp = (folder / "cals" / "R&D.cal").string();
    Touch(amp);
    // The same "-" that Slots() gives for an empty slot, so expected and stored lists compare
    // directly.
    const std::string _ = "-";
    // Adding p[3] to p[1]..p[5] takes it out of slot 3, moves slots 1 and 2 down by one and leaves
    // slots 4 and 5 alone. With {p[1], gap, p[3]} a new p[5] pushes p[1] into the gap, and p[3]
    // stays in slot 3. With ten full slots everything moves down and the path in slot 10 falls
    // out.
    const struct
    {
        const char* what;
        std::vector<std::string> before;  // slots 1.. as stored; "-" leaves a slot empty
        std::optional<std::string> added; // none: only rebuild the menu
        // Written with ten entries, because Slots() reports ten slots and the vectors are compared
        // whole.
        std::vector<std::string> after;
    } cases[] = {
        {"the path held in Reopen3 moves up; the slots below it stay",
         {p[1], p[2], p[3], p[4], p[5]},
         p[3],
         {p[3], p[1], p[2], p[4], p[5], _, _, _, _, _}},
        {"the path already on top changes nothing",
         {p[1], p[2]},
         p[1],
         {p[1], p[2], _, _, _, _, _, _, _, _}},
        {"an eleventh distinct path drops the oldest",
         {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]},
         p[10],
         {p[10], p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]}},
        {"a new path fills the first gap",
         {p[1], _, p[3]},
         p[5],
         {p[5], p[1], p[3], _, _, _, _, _, _, _}},
        {"an entry whose file is gone is deleted by the rebuild",
         {p[1], gone, p[2]},
         std::nullopt,
         {p[1], _, p[2], _, _, _, _, _, _, _}},
    };
    for (const auto& c : cases) {
        // The key is dropped and made again, so no slot of the case before can survive into this
        // one, even where this case lists fewer slots.
        Store().DeleteKey(ReopenKey);
        Store().OpenKey(ReopenKey, true);
        for (size_t n = 0; n < c.before.size(); ++n)
            if (c.before[n] != _)
                Store().WriteValue(ReopenKey, "Reopen" + std::to_string(n + 1),
                                   qyr::os::RegistryValue::Text(c.before[n]));
        // Adding is expected to refresh the menu by itself; the direct rebuild is for the case
        // that adds nothing.
        if (c.added)
            form->AddToReopenList(*c.added);
        else
            form->BuildReopenMenu();
        EXPECT_EQ(Slots(), c.after) << c.what;
        std::vector<std::string> shown;
        // The store may keep a gap where the menu has none: {p[1], gap, p[2]} shows two entries,
        // one after the other.
        for (const std::string& path : c.after)
            if (path != _)
                shown.push_back(path);
        EXPECT_EQ(ReopenCaptions(), shown) << c.what;
        EXPECT_TRUE(form->Item("ReopenMenu")->isEnabled()) << c.what;
    }

    // A value that is not a text goes with the rebuild; a path's "&" is shown, not a hot key.
    Store().DeleteKey(ReopenKey);
    // An integer under a slot's name stands for a damaged entry; the rebuild is expected to delete
    // the value and not merely skip it.
    Store().WriteValue(ReopenKey, "Reopen1", qyr::os::RegistryValue::Integer(7));
    Store().WriteValue(ReopenKey, "Reopen2", qyr::os::RegistryValue::Text(amp));
    form->BuildReopenMenu();
    EXPECT_FALSE(Store().ReadValue(ReopenKey, "Reopen1"));
    // In a Qt action text a single "&" marks a hot key and "&&" shows one "&", so "R&D.cal" has to
    // be given as "R&&D.cal".
    const std::string shownAmp = (folder / "cals" / "R&&D.cal").string();
    EXPECT_EQ(ReopenCaptions(), std::vector<std::string>{shownAmp});
    // The action's data keeps the path as it is on disk. Opening from the caption would look for a
    // file with the doubled "&".
    EXPECT_EQ(form->Menu("ReopenMenu")->actions()[0]->data().toByteArray().toStdString(), amp);

    // Every file gone: an empty list and a disabled menu.
    fs::remove(amp);
    form->BuildReopenMenu();
    // The last entry has gone with its file, so menu and store are both empty. The item is
    // disabled, and the clean-up shows no message.
    EXPECT_TRUE(ReopenCaptions().empty());
    EXPECT_FALSE(form->Item("ReopenMenu")->isEnabled());
    EXPECT_EQ(Slots(), std::vector<std::string>(10, _));
    EXPECT_TRUE(boxes.Texts().empty());
}

// Follows one file through Open, Save As and the reopen menu: both commands put their file on top,
// and triggering an entry runs the same opening again.
TEST_F(TMainFormReopen, OpenAndSaveAsAddTheFileAndAReopenedFileOpensAgain)
{
    OpenDemo();
    EXPECT_EQ(Slots()[0], demo.calibration);
    // Save As is given "copy.cal" and writes "copy.V2.10.cal": the firmware version goes in before
    // the extension. The reopen list has to hold the written name, not the chosen one.
    const fs::path saved = folder / "demo" / "copy.V2.10.cal";
    fileAnswers.push_back((folder / "demo" / "copy.cal").string());
    form->File().SaveAsClick();
    ASSERT_TRUE(fs::exists(saved));
    // The newest file comes first, which leaves the demo calibration at index 1 for the trigger
    // that follows.
    EXPECT_EQ(ReopenCaptions(), (std::vector<std::string>{saved.string(), demo.calibration}));

    // The older entry opens the demo again and moves to the top.
    form->Menu("ReopenMenu")->actions()[1]->trigger();
    ASSERT_TRUE(CurrentIni());
    // The name is held in a character array; building the string from data() reads it up to its
    // NUL.
    EXPECT_EQ(std::string(form->State().CurrentFileName.data()), demo.calibration);
    // Reopening has to restore the whole working state: the offline flag, the Save item and the
    // filled View menu, not just the loaded calibration.
    EXPECT_TRUE(form->State().OfflineFileActive);
    EXPECT_TRUE(form->Item("Save")->isEnabled());
    EXPECT_FALSE(form->Menu("ViewMenu")->actions().isEmpty());
    EXPECT_EQ(ReopenCaptions(), (std::vector<std::string>{demo.calibration, saved.string()}));
    EXPECT_TRUE(boxes.Texts().empty());

    // A file deleted meanwhile: the menu is rebuilt without it, then the user is told.
    fs::remove(saved);
    // Deleting the file does not touch the menu, so the entry is still there to be clicked. The
    // action is fetched first because the click rebuilds the menu.
    QAction* stale = form->Menu("ReopenMenu")->actions()[1];
    stale->trigger();
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The file '" + saved.string() + "' no longer exists.");
    EXPECT_EQ(shown[0].icon, MsgIcon::Warning);
    EXPECT_EQ(shown[0].buttons, MsgButtons::Ok);
    // The rebuilt list is checked after the message, which quotes the path that has just been
    // dropped.
    EXPECT_EQ(ReopenCaptions(), std::vector<std::string>{demo.calibration});
    EXPECT_EQ(CurrentIni(), nullptr) << "the open calibration was closed first";
}

// Replaces the fixture's window with a second one, so that the menu can come from nowhere but the
// store.
TEST_F(TMainFormReopen, TheStartBuildsTheMenuFromTheStore)
{
    const fs::path kept = folder / "kept.cal";
    Touch(kept);
    // The first window goes before the store is written, leaving just the new window's start to
    // read these values.
    form.reset();
    {
        // The inner block ends the registry object's life before the new window opens the same
        // store.
        qyr::os::Registry registry(store);
        registry.WriteValue(ReopenKey, "Reopen1", qyr::os::RegistryValue::Text(kept.string()));
        registry.WriteValue(ReopenKey, "Reopen2",
                            qyr::os::RegistryValue::Text((folder / "gone.cal").string()));
    }
    // The window gets a tick source of the test's own, so no real timer runs its periodic work.
    form = std::make_unique<TMainForm>(nullptr, std::make_unique<ManualTickSource>());
    // The start registration exists once the window is made, so it can be removed only now. Left
    // in place, it would run start work this test does not expect.
    GlobalMultiTimer()->Remove(MultiTimerId::Start);
    EXPECT_EQ(ReopenCaptions(), std::vector<std::string>{kept.string()});
    EXPECT_TRUE(form->Item("ReopenMenu")->isEnabled());
    // The start also cleans the store: the entry for the missing file is deleted, not just hidden.
    EXPECT_FALSE(Store().ReadValue(ReopenKey, "Reopen2"));
}

class TMainFormCalName : public MainFormCommands
{
protected:
    // The name dialog takes name and OK.
    void Answer(const std::string& name)
    {
        // The name is captured by value, because the function is called long after Answer has
        // returned. A dialog of another type is cancelled, so an unexpected window cannot pass as
        // a confirmed name.
        onModal = [name](QDialog& dialog) {
            auto* names = qobject_cast<TCalForm*>(&dialog);
            if (!names)
                return int(qyr::ui::mrCancel);
            // The dialog never runs, so its edit has to be filled before OK is returned; the
            // command reads the text from it afterwards.
            names->CalNameEdit->setText(qyr::ui::ToQString(name));
            return int(qyr::ui::mrOk);
        };
    }
};

// Checks the caption's parts without a window: firmware version, file part and calibration name.
TEST(CalNameCaption, OnlineOfflineAndNewFile)
{
    // The identity is the ECU type and version run together, and the caption is expected to pick
    // out the version.
    const std::string identity = std::string("M4-SPORT") + "V2.10";
    const struct
    {
        // Online, WORKMAP.V2.10.cal is shown as "Workmap". Offline, just the last extension goes,
        // so run.V2.10.cal gives "run.V2.10". An empty path gives "New File".
        bool online;
        const char* file;
        const char* caption;
    } cases[] = {
        {true, "/c/WORKMAP.V2.10.cal", "QyrPro - Firmware: V2.10 - Workmap - Cal name: Hill"},
        {false, "/c/run.V2.10.cal", "QyrPro - Firmware: V2.10 - run.V2.10 - Cal name: Hill"},
        {false, "", "QyrPro - Firmware: V2.10 - New File - Cal name: Hill"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalNameCaption(identity, c.online, c.file, "Hill"), c.caption) << c.file;
}

// Covers a cancelled dialog, a name shorter than the field and one that is too long. Only the
// second may change the image or the Changed flag.
TEST_F(TMainFormCalName, AShortNameIsPaddedAndTheCaptionShowsIt)
{
    OpenDemo();
    // No onModal is set yet, so the hook cancels the first name dialog, and the name read here has
    // to survive it.
    const std::string before = CalName();
    form->File().CalNameClick();
    EXPECT_EQ(CalName(), before) << "cancelled";
    EXPECT_FALSE(form->State().Changed);

    Answer("Hill");
    form->File().CalNameClick();
    // The field holds 16 characters: the 4 of "Hill" and 12 blanks. The blanks overwrite the rest
    // of the former name, which would otherwise show behind the new one.
    EXPECT_EQ(CalName(), "Hill" + std::string(12, ' '));
    EXPECT_TRUE(form->State().Changed);
    // The caption takes the name from the padded field, so the 12 blanks belong to the expected
    // text.
    EXPECT_EQ(Caption(), "QyrPro - Firmware: V2.10 - " +
                             NameWithoutLastExtension(demo.calibration) + " - Cal name: Hill" +
                             std::string(12, ' '));
    EXPECT_TRUE(boxes.Texts().empty());
    // With SetCalName unset, the command changes the open image and leaves the saving to the user.
    EXPECT_TRUE(dialogs.empty()) << "no SetCalName: nothing saved";

    // A name longer than the field is refused, not cut to its first 16 characters.
    form->State().Changed = false;
    // "Hillclimb at Shelsley" has 9 + 1 + 2 + 1 + 8 = 21 characters against 16. Changed was reset
    // just before, so a refused name that still marked the calibration would be noticed.
    Answer("Hillclimb at Shelsley");
    form->File().CalNameClick();
    EXPECT_EQ(CalName(), "Hill" + std::string(12, ' '));
    EXPECT_FALSE(form->State().Changed);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("\"Hillclimb at Shelsley\" has 21 characters; the ECU holds "
                                    "at most 16"),
              std::string::npos)
        << boxes.Texts()[0];
}

// With SetCalName on, confirming a name also saves the calibration under a file name made from it.
// The three parts are a declined overwrite, an accepted one and a name whose file does not exist
// yet.
TEST_F(TMainFormCalName, SetCalNameSavesUnderTheNameAndAsksBeforeOverwriting)
{
    OpenDemo();
    Store().WriteValue(BaseKey + "\\Defaults", "SetCalName", qyr::os::RegistryValue::Integer(1));
    // The path comes from the same function the command's result is checked against. A file with
    // the content "old" is put there, so the question has to come up and an overwrite can be seen.
    const fs::path hill = form->State().CalibrationFileName("Hill");
    Touch(hill, "old");

    // No: Save As instead (cancelled here), the old file stays.
    Answer("Hill");
    boxes.Answer(MsgAnswer::No);
    form->File().CalNameClick();
    auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "File already exists -- overwrite?");
    EXPECT_EQ(shown[0].icon, MsgIcon::Warning);
    EXPECT_EQ(shown[0].buttons, MsgButtons::YesNo);
    // No leads to the ordinary Save As dialog. Nothing is queued for it, so it is cancelled and
    // "old" has to stay in the file.
    EXPECT_EQ(dialogs, std::vector<std::string>{"Save Calibration"});
    EXPECT_EQ(ReadFile(hill), "old");

    // Yes: saved over it, and it is the current file.
    boxes.Clear();
    boxes.Answer(MsgAnswer::Yes);
    form->File().CalNameClick();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"File already exists -- overwrite?"});
    // Changed content shows that the save reached this very file; the state then has to name it as
    // current and count as unchanged.
    EXPECT_NE(ReadFile(hill), "old");
    EXPECT_EQ(std::string(form->State().CurrentFileName.data()), hill.string());
    EXPECT_FALSE(form->State().Changed);
    EXPECT_EQ(Caption(),
              "QyrPro - Firmware: V2.10 - Hill.V2.10 - Cal name: Hill" + std::string(12, ' '));

    // A name without a file: saved without a question.
    boxes.Clear();
    Answer("Fresh");
    form->File().CalNameClick();
    EXPECT_TRUE(boxes.Texts().empty());
    // The name "Fresh" gives a path that does not exist, so the command writes without a box and
    // makes the new file current.
    EXPECT_TRUE(fs::exists(form->State().CalibrationFileName("Fresh")));
    EXPECT_EQ(std::string(form->State().CurrentFileName.data()),
              form->State().CalibrationFileName("Fresh"));
}

class TMainFormFileExtras : public MainFormCommands
{
};

// Takes Print and Compare from the empty program to the closed calibration, as both depend on one
// being open, and the compare windows go when it closes.
TEST_F(TMainFormFileExtras, PrintNeedsAFileAndCompareShowsTheDifferencesUntilTheClose)
{
    // Without a calibration the command stops at the message; the empty forms list shows that the
    // print dialog was not reached.
    form->File().PrintClick();
    auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "No file open to print");
    EXPECT_EQ(shown[0].buttons, MsgButtons::Ok);
    EXPECT_TRUE(forms.empty());

    OpenDemo();
    form->File().PrintClick();
    EXPECT_EQ(forms, std::vector<std::string>{"qyr::shell::TPrintForm"});
    EXPECT_TRUE(boxes.Texts().empty());

    // The same calibration: nothing differs, no window stays.
    fileAnswers.push_back(demo.calibration);
    // Comparing the open calibration with its own file still goes through the file dialog, but has
    // to end with the message and leave no form registered.
    form->File().CompareClick();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"No Differences"});
    EXPECT_TRUE(qyr::compare::DifferenceForms().empty());
    EXPECT_EQ(dialogs, std::vector<std::string>{"Compare calibration"});
    boxes.Clear();

    // The tuned one opens the compare window in the work area.
    fileAnswers.push_back(demo.tuned);
    form->File().CompareClick();
    ASSERT_EQ(qyr::compare::DifferenceForms().size(), 1u);
    // The list holds the forms under a wider type. The cast gives null for any other class, which
    // the next assertion catches before the pointer is used.
    auto* compare =
        qobject_cast<qyr::compare::TDifferenceForm*>(qyr::compare::DifferenceForms()[0]);
    ASSERT_NE(compare, nullptr);
    // The demo and the tuned calibration differ in four entries, so the sample files and this
    // count have to change together.
    EXPECT_EQ(compare->EntryCodes().size(), 4u);
    ASSERT_EQ(form->WorkArea()->subWindowList().size(), 1);
    // The form has to be the content of a sub-window in the work area, not a window standing on
    // its own.
    EXPECT_EQ(form->WorkArea()->subWindowList()[0]->widget(), compare);
    EXPECT_TRUE(boxes.Texts().empty());
    compare->grab().save("TDifferenceForm.png");

    // A file that is no calibration: the load says so, no window.
    const fs::path junk = folder / "junk.cal";
    // A failed load must not disturb the compare window already open, so the count is expected to
    // stay at one.
    Touch(junk, "no calibration");
    fileAnswers.push_back(junk.string());
    form->File().CompareClick();
    EXPECT_FALSE(boxes.Texts().empty());
    EXPECT_EQ(qyr::compare::DifferenceForms().size(), 1u);

    // A QPointer turns null when its object is destroyed, which lets the test tell a closed window
    // from a deleted one.
    QPointer<qyr::compare::TDifferenceForm> watched(compare);
    form->File().CloseFileClick();
    EXPECT_TRUE(qyr::compare::DifferenceForms().empty());
    // Outside an event loop Qt carries out deferred deletions only when this event type is asked
    // for, so without the line the closed form would still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
}

// Compare opened behind the Parameters list the user had in front, not active, its corner
// hidden: it opens in front of it, active, its corner in the work area.
TEST_F(TMainFormFileExtras, CompareOpensInFrontOfTheParametersWindowAndActive)
{
    // The sequence matters: the list has the focus, the main window loses and regains the
    // activation around the command, and then the posted events run. That last step is where a
    // focus given back could bring the list to the front.
    OpenDemo();
    form->Views().Open(qyr::shell::ViewWindow::Parameters, 0, "", CurrentIni());
    QMdiArea* area = form->WorkArea();
    ASSERT_EQ(area->subWindowList().size(), 1);
    QMdiSubWindow* parameters = area->subWindowList()[0];
    // Qt reports a focus widget only while a window of the program is active, so this comes before
    // the focus is set and checked.
    QApplication::setActiveWindow(form.get());
    area->setActiveSubWindow(parameters);
    parameters->widget()->setFocus();
    // A precondition: if the list did not hold the focus now, nothing would compete with the
    // compare window and the test would prove nothing.
    ASSERT_TRUE(parameters->isAncestorOf(QApplication::focusWidget()));

    // The file dialog takes the activation and gives it back to the main window when it closes;
    // the main window then gives the focus back to the window that had it.
    QApplication::setActiveWindow(nullptr);
    fileAnswers.push_back(demo.tuned);
    // The command runs while no window is active; the activation of the main window comes back
    // only after the compare window exists.
    form->File().CompareClick();
    QApplication::setActiveWindow(form.get());
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(qyr::compare::DifferenceForms().size(), 1u);
    QWidget* compare = qyr::compare::DifferenceForms()[0];
    QMdiSubWindow* frame = nullptr;
    // The area lists frames, not their contents, so the compare window's frame is found by the
    // widget it holds.
    for (QMdiSubWindow* sub : area->subWindowList())
        if (sub->widget() == compare)
            frame = sub;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(area->activeSubWindow(), frame);
    // The stacking order runs from the bottom to the top, so the last entry is the frontmost
    // window. Being active alone would not show that.
    EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).back(), frame);
    // The frame's corner has to lie inside the visible viewport, where the title bar can be
    // reached.
    EXPECT_TRUE(area->viewport()->rect().contains(frame->geometry().topLeft()));
    // The window the user had stays where it was, behind.
    EXPECT_TRUE(area->subWindowList().contains(parameters));
    EXPECT_TRUE(frame->isAncestorOf(QApplication::focusWidget()));

    // Chosen again, or in front when the main window comes back, the Parameters window still
    // puts the focus in its own controls.
    area->setActiveSubWindow(parameters);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(parameters->isAncestorOf(QApplication::focusWidget()));
    // A second round of losing and regaining the activation, now with the list in front: it must
    // keep the activation and the focus.
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(form.get());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(area->activeSubWindow(), parameters);
    EXPECT_TRUE(parameters->isAncestorOf(QApplication::focusWidget()));
    area->grab().save("CompareOverParameters.png");
}

// The same for every editor and option window: the main window's activation reaches each of
// them, and one that took the focus on it would come back over the compare window.
TEST_F(TMainFormFileExtras, CompareOpensInFrontOfEveryEditorWindowAndActive)
{
    using qyr::shell::ViewWindow;
    // One case per kind of window, each with index 0, so the demo calibration has to offer a first
    // table and a first map.
    const struct
    {
        ViewWindow kind;
        int index;
    } cases[] = {
        {ViewWindow::AllOptions, 0}, {ViewWindow::Table, 0},    {ViewWindow::TableGraph, 0},
        {ViewWindow::MapTable, 0},   {ViewWindow::MapGraph, 0}, {ViewWindow::YSlice, 0},
    };
    OpenDemo();
    QMdiArea* area = form->WorkArea();
    for (const auto& c : cases) {
        const char* name = qyr::shell::ViewWindowName(c.kind);
        // The windows of the case before, its compare window among them, are closed first, so that
        // the single sub-window found later is the new editor.
        for (QMdiSubWindow* sub : area->subWindowList())
            sub->close();
        // Two passes are needed: the first delivers ordinary posted events, the second the
        // deferred deletions, which the first leaves out when no event loop is running.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(area->subWindowList().isEmpty()) << name;
        form->Views().Open(c.kind, c.index, "", CurrentIni());
        // Work the new window has posted to itself is delivered before it is activated, so it
        // cannot arrive late and blur the result.
        QCoreApplication::sendPostedEvents();
        ASSERT_EQ(area->subWindowList().size(), 1) << name;
        QMdiSubWindow* editor = area->subWindowList()[0];
        QApplication::setActiveWindow(form.get());
        area->setActiveSubWindow(editor);
        editor->widget()->setFocus();
        QCoreApplication::sendPostedEvents();

        // From here the order of the Parameters test is repeated: activation away, command,
        // activation back, posted events.
        QApplication::setActiveWindow(nullptr);
        fileAnswers.push_back(demo.tuned);
        form->File().CompareClick();
        QApplication::setActiveWindow(form.get());
        QCoreApplication::sendPostedEvents();
        // A count of one also shows that closing the sub-windows took the compare form of the case
        // before off the list.
        ASSERT_EQ(qyr::compare::DifferenceForms().size(), 1u) << name;
        QWidget* compare = qyr::compare::DifferenceForms()[0];
        QMdiSubWindow* frame = nullptr;
        for (QMdiSubWindow* sub : area->subWindowList())
            if (sub->widget() == compare)
                frame = sub;
        ASSERT_NE(frame, nullptr) << name;
        EXPECT_EQ(area->activeSubWindow(), frame) << name;
        EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).back(), frame) << name;
        EXPECT_TRUE(frame->isAncestorOf(QApplication::focusWidget())) << name;
        // The editor has to stay open behind the compare window; closing it would also bring the
        // compare window to the front.
        EXPECT_TRUE(area->subWindowList().contains(editor)) << name;
        area->grab().save(QString("CompareOver%1.png").arg(name));
    }
}

// The converter works on files, so the open calibration has to be closed first. That is where the
// save question comes from, and Cancel there has to stop the whole command.
TEST_F(TMainFormFileExtras, ConvertClosesTheCalibrationThenWorksOffline)
{
    OpenDemo();
    // The calibration is marked as changed, since an unchanged one would close without asking and
    // leave the queued answers unused.
    form->CalibrationChanged();
    // Cancel at the save question: nothing happens.
    boxes.Answer(MsgAnswer::Cancel);
    form->File().ConvertClick();
    EXPECT_TRUE(forms.empty());
    ASSERT_TRUE(CurrentIni());

    // No gives up the changes and lets the command go on to the converter.
    boxes.Answer(MsgAnswer::No);
    form->File().ConvertClick();
    // The converter asks for the source first; cancelled, it shows no window.
    EXPECT_EQ(dialogs, std::vector<std::string>{"Open Calibration"});
    EXPECT_TRUE(forms.empty());
    // Working offline opens the last calibration again.
    ASSERT_TRUE(CurrentIni());
    // The file name and the cleared Changed flag show that the calibration was loaded again from
    // disk after the change was given up.
    EXPECT_EQ(std::string(form->State().CurrentFileName.data()), demo.calibration);
    EXPECT_FALSE(form->State().Changed);
}

// A PC logger that records what the Logging menu asks of it, in the program's logger's place.
class RecordingLogger : public qyr::logging::PcLogCommands
{
public:
    // Takes the logger's place in the hosts and remembers who had it. The destructor puts that one
    // back, so an instance local to a test is out again before TearDown closes the window.
    RecordingLogger() : previous(std::exchange(qyr::services::Hosts().pcLogCommands, this)) {}
    ~RecordingLogger() override { qyr::services::Hosts().pcLogCommands = previous; }
    int StartLog() override
    {
        calls.push_back("start");
        return 1;
    }
    int StopLog() override
    {
        calls.push_back("stop");
        return 1;
    }
    // Uses up one letter of saves per call: with "n" the first save fails and leaves the string
    // empty, and the second succeeds. The path is noted before the result is decided, so failed
    // attempts appear in the record too.
    bool SaveLogAs(const std::string& path) override
    {
        calls.push_back("save " + path);
        return saves.empty() || std::exchange(saves, saves.substr(1))[0] == 'y';
    }
    void DiscardLog() override { calls.push_back("discard"); }
    // Reports no recording, so the menu commands under test meet a logger with nothing left to
    // save.
    bool HoldsUnsavedRecording() const override { return false; }
    void InsertMarker() override { calls.push_back("marker"); }
    // One entry per command in the order of the calls, so a test can check the sequence as well as
    // the contents.
    std::vector<std::string> calls;
    // The results of the coming saves, 'y' or 'n'; saves succeed once it is empty.
    std::string saves;

private:
    qyr::logging::PcLogCommands* previous;
};

class TMainFormLogging : public MainFormCommands
{
protected:
    // Sets the three naming values in the store. Going by the option dialog's radio buttons, 1 is
    // a name from the date, 2 a custom name and 0 a name given by hand. The last value is the
    // automatic name used most recently, such as "Road_004".
    void Naming(int type, const std::string& custom, const std::string& last)
    {
        qyr::os::Registry registry(store);
        registry.WriteValue(LoggingKey, "LNType", qyr::os::RegistryValue::Integer(type));
        registry.WriteValue(LoggingKey, "CustomFName", qyr::os::RegistryValue::Text(custom));
        registry.WriteValue(LoggingKey, "LastAFN", qyr::os::RegistryValue::Text(last));
    }
};

// The numbers start again when the new type is 2 and either the type or the name differs from
// before. So 1 to 2 restarts even with two empty names, while a new name under type 0 does not.
TEST(LogNamingRestarts, OnlyACustomNameThatChangedRestartsTheNumbers)
{
    const struct
    {
        int oldType;
        const char* oldName;
        int newType;
        const char* newName;
        bool restarts;
    } cases[] = {
        {2, "Road", 2, "Track", true}, {2, "Road", 2, "Road", false},
        {0, "Road", 2, "Road", true},  {1, "", 2, "", true},
        {2, "Road", 1, "Road", false}, {2, "Road", 0, "Track", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogNamingRestarts(c.oldType, c.oldName, c.newType, c.newName), c.restarts)
            << c.oldType << c.oldName << " -> " << c.newType << c.newName;
}

// Runs the same rule through the dialog and the store, with the Cancel case added, in which none
// of the three values may change.
TEST_F(TMainFormLogging, OptionsStoreTheNamingAndClearTheLastNameWhenACustomNameChanges)
{
    const struct
    {
        int type;
        const char* name;
        bool ok;
        int newType;
        const char* newName;
        const char* last; // LastAFN afterwards
    } cases[] = {
        {2, "Road", true, 2, "Track", ""},          {2, "Road", true, 1, "Road", "Road_004"},
        {2, "Road", true, 2, "Road", "Road_004"},   {1, "", true, 2, "Road", ""},
        {2, "Road", false, 2, "Track", "Road_004"},
    };
    for (const auto& c : cases) {
        // Every case starts from the same last name, so a cleared or kept "Road_004" can come only
        // from this case.
        Naming(c.type, c.name, "Road_004");
        // The references to the case are good here because the dialog comes up within the click
        // below, in the same turn of the loop.
        onModal = [&](QDialog& dialog) {
            auto* options = qobject_cast<TLogOptForm*>(&dialog);
            EXPECT_NE(options, nullptr);
            if (!options)
                return int(qyr::ui::mrCancel);
            // The dialog has to open with the stored naming; this is checked before the test makes
            // its own choice.
            EXPECT_EQ(options->LogNameType(), c.type);
            EXPECT_EQ(options->CustomName(), c.name);
            options->grab().save("TLogOptForm.png");
            (c.newType == 1   ? options->DateRadio
             : c.newType == 2 ? options->CustomRadio
                              : options->ManualRadio)
                ->click();
            EXPECT_EQ(options->CustomNameEdit->isEnabled(), c.newType == 2);
            // setText also works on a disabled edit, so the name can be given in the case that
            // picks the date.
            options->CustomNameEdit->setText(c.newName);
            return int(c.ok ? qyr::ui::mrOk : qyr::ui::mrCancel);
        };
        form->Configure().LoggingOptions1Click();
        const std::string what =
            std::to_string(c.type) + c.name + " -> " + std::to_string(c.newType) + c.newName;
        // A restart leaves an empty text in the store, not a missing value: Text() would give
        // nothing for a missing one, and that does not equal "".
        EXPECT_EQ(Text(LoggingKey, "LastAFN"), c.last) << what;
        EXPECT_EQ(Store().ReadValue(LoggingKey, "LNType")->AsInteger(), c.ok ? c.newType : c.type)
            << what;
        EXPECT_EQ(Text(LoggingKey, "CustomFName"), c.ok ? c.newName : c.name) << what;
    }
}

// The naming may turn the chosen file into another one that the file dialog has not asked about,
// so the menu has to ask itself before an existing log is replaced.
TEST_F(TMainFormLogging, StopAndSaveAsksBeforeTheNamingReplacesAnExistingLog)
{
    RecordingLogger logger;
    const fs::path logs = folder / "logs";
    // Sits where the naming leads: "Track.stf" under the custom type becomes "Track_000.stf", as
    // Track is not the name of the last log.
    Touch(logs / "Track_000.stf", "older log");
    const struct
    {
        const char* chosen;
        bool exists; // the file the naming makes is there already
        MsgAnswer answer;
        std::string saved; // empty: nothing saved
    } cases[] = {
        {"Track.stf", true, MsgAnswer::No, ""},
        {"Track.stf", true, MsgAnswer::Yes, (logs / "Track_000.stf").string()},
        // The proposal itself: the dialog asked already, the path is kept.
        {"Road_005.stf", false, MsgAnswer::Yes, (logs / "Road_005.stf").string()},
        {"Lap.stf", false, MsgAnswer::Yes, (logs / "Lap_000.stf").string()},
    };
    for (const auto& c : cases) {
        // With "Road_004" as the last name, the proposal is "Road_005.stf". The naming is reset
        // each time, because a save in the case before may have moved the last name on.
        Naming(2, "Road", "Road_004");
        boxes.Clear();
        logger.calls.clear();
        fileAnswers.push_back((logs / c.chosen).string());
        boxes.Answer(c.answer);
        form->Logging().SaveLogClick();
        const auto shown = boxes.Boxes();
        if (c.exists) {
            ASSERT_EQ(shown.size(), 1u) << c.chosen;
            EXPECT_EQ(shown[0].text, "File already exists -- overwrite?");
            EXPECT_EQ(shown[0].icon, MsgIcon::Warning);
            EXPECT_EQ(shown[0].buttons, MsgButtons::YesNo);
        } else {
            EXPECT_TRUE(shown.empty()) << c.chosen;
        }
        // The record shows the path after the naming, and an empty record shows that No kept the
        // logger from being called at all.
        EXPECT_EQ(logger.calls, c.saved.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{"save " + c.saved})
            << c.chosen;
    }
    EXPECT_EQ(ReadFile(logs / "Track_000.stf"), "older log") << "the logger writes, not the menu";
    // The folder of the chosen file is remembered for the next dialog, stored with a slash at its
    // end.
    EXPECT_EQ(Text(BaseKey + "\\Dir", "Log"), logs.string() + "/");
}

// Yes means two attempts: A.stf fails, the question comes, the dialog gives B.stf and that save
// succeeds. No means one attempt and then a discard.
TEST_F(TMainFormLogging, AFailedSaveOffersAnotherNameOrDropsTheLog)
{
    RecordingLogger logger;
    const fs::path logs = folder / "logs";
    const struct
    {
        MsgAnswer answer;
        std::vector<std::string> calls;
    } cases[] = {
        {MsgAnswer::Yes,
         {"save " + (logs / "A.stf").string(), "save " + (logs / "B.stf").string()}},
        {MsgAnswer::No, {"save " + (logs / "A.stf").string(), "discard"}},
    };
    for (const auto& c : cases) {
        // Type 0 takes the file name as chosen, so A.stf and B.stf reach the logger without a
        // number.
        Naming(0, "", "");
        boxes.Clear();
        logger.calls.clear();
        // One failure is planned. Since saves succeed once the string is empty, the Yes case ends
        // after the second attempt and shows a single box.
        logger.saves = "n";
        fileAnswers.push_back((logs / "A.stf").string());
        if (c.answer == MsgAnswer::Yes)
            fileAnswers.push_back((logs / "B.stf").string());
        boxes.Answer(c.answer);
        form->Logging().SaveLogClick();
        EXPECT_EQ(logger.calls, c.calls);
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "The log could not be saved. Save it under another name?");
        EXPECT_EQ(shown[0].caption, "Qyr Pro");
        EXPECT_EQ(shown[0].icon, MsgIcon::Warning);
        EXPECT_EQ(shown[0].buttons, MsgButtons::YesNo);
    }
}

// The log program as the logging windows reach it, recording what it is asked to open.
class LogProgramStandIn : public qyr::logging::LoggingHost
{
public:
    void SetAutoMapping(bool) override {}
    void OpenInLogProgram(const std::string& file) override { opened.push_back(file); }
    std::vector<std::string> opened;

private:
    qyr::model::ViewRegistration<qyr::logging::LoggingHost> entry{
        qyr::services::Hosts().loggingHost, this};
};

// After a download: the save dialog (a cancelled one asks before the downloaded log goes), the
// conversion with the current definition and the notes, the logs folder and the log program.
TEST_F(TMainFormLogging, ADownloadedLogIsConvertedOpenedOrDiscardedOnlyWhenConfirmed)
{
    OpenDemo();
    const auto& definition = *CurrentIni();
    qyr::samples::DumpDescription d;
    d.blocks = 30;
    // Collects codes from the open definition, so that the conversion can find a parameter for
    // each. Parameters without a read command are skipped. The first two bytes form the code, high
    // byte first: 0x12 and 0x34 give 0x1234.
    for (int i = 0; d.codes.size() < 15 && i < definition.ParamCount(); ++i) {
        uint8_t frame[4] = {};
        if (const auto* param = definition.GetParam(i); param && param->ReadCommand(frame))
            d.codes.push_back(uint16_t(frame[0] << 8 | frame[1]));
    }
    // The loop also ends when the parameters run out, so the full 15 are checked here; the
    // converted file is later expected to have as many sources.
    ASSERT_EQ(d.codes.size(), 15u);
    const fs::path raw = folder / "QyrRawLog.bin";
    {
        // The block closes the stream before the dump is read, so no bytes are still waiting in
        // its buffer.
        const auto bytes = qyr::samples::InternalLogDumpBytes(d);
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    LogProgramStandIn logProgram;
    // The log program is called only because this setting is on; the later checks of the opened
    // list depend on it.
    Store().WriteValue(BaseKey + "\\Defaults", "OpenLogOnSave", qyr::os::RegistryValue::Integer(1));
    Naming(0, "", "");
    // Stands for a user who types a note and confirms. Other dialogs are confirmed as they are.
    onModal = [](QDialog& dialog) {
        if (auto* notes = qobject_cast<qyr::logging::TNotes*>(&dialog))
            notes->Notes->setPlainText("from the ECU");
        return int(qyr::ui::mrOk);
    };
    const fs::path logs = folder / "logs";
    fs::create_directories(logs);
    const std::string saved = (logs / "run.stf").string();

    // Cancelled, then No: the dialog again.
    fileAnswers = {CancelFileDialog, saved};
    // The answer belongs to the discard question, which comes after the first, cancelled file
    // dialog. No leads back to the save dialog, which then takes the second queued path.
    boxes.Answer(MsgAnswer::No);
    EXPECT_TRUE(form->Logging().ProcessDump(raw.string(), {}));
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Discard the downloaded log?");
    EXPECT_EQ(shown[0].caption, "Qyr Pro");
    EXPECT_EQ(shown[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(dialogs, (std::vector<std::string>{"Save Log File", "Save Log File"}));
    const auto file = qyr::samples::ReadLogFile(saved);
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_EQ(file.sources.size(), 15u);
    // The generated description comes first and the typed note follows after a line break, so the
    // two ends are checked and the text between them is left open.
    EXPECT_TRUE(file.notes.starts_with("Internal log of ECU type '")) << file.notes;
    EXPECT_TRUE(file.notes.ends_with("\r\nfrom the ECU")) << file.notes;
    EXPECT_EQ(logProgram.opened, std::vector<std::string>{saved});
    EXPECT_EQ(Text(BaseKey + "\\Dir", "Log"), logs.string() + "/");

    // Cancelled, then Yes: nothing is converted; the dump stays.
    boxes.Clear();
    fileAnswers = {CancelFileDialog};
    boxes.Answer(MsgAnswer::Yes);
    // A false result means that no log was written. The raw file is used again below, so
    // discarding must not delete it.
    EXPECT_FALSE(form->Logging().ProcessDump(raw.string(), {}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Discard the downloaded log?"});

    // A folder that cannot be written: the library says why, once; no file, the logs folder
    // and the log program untouched.
    boxes.Clear();
    // Nothing creates the folder "missing", so the writer cannot open its file there.
    const fs::path missing = folder / "missing" / "run.stf";
    fileAnswers = {missing.string()};
    EXPECT_FALSE(form->Logging().ProcessDump(raw.string(), {}));
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_FALSE(fs::exists(missing));
    // Still the folder of the first, successful save, as a failed one must not move the remembered
    // folder.
    EXPECT_EQ(Text(BaseKey + "\\Dir", "Log"), logs.string() + "/");
    EXPECT_EQ(logProgram.opened.size(), 1u);

    // A dump cut short: the reader's text, once, and no file.
    boxes.Clear();
    // 100 bytes are too few for the reader, which has to refuse the dump before any output file
    // appears.
    fs::resize_file(raw, 100);
    fileAnswers = {(logs / "short.stf").string()};
    EXPECT_FALSE(form->Logging().ProcessDump(raw.string(), {}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"File too small"});
    EXPECT_FALSE(fs::exists(logs / "short.stf"));
    // The downloaded dump outlives every failure, so the conversion can be tried again.
    EXPECT_TRUE(fs::exists(raw));
}

// No and Yes are given to the same question in turn. The record holds a single "stop", so the
// declined question did not reach the logger, while start and marker go there without asking.
TEST_F(TMainFormLogging, CancelAsksStartAndMarkerGoToTheLogger)
{
    RecordingLogger logger;
    boxes.Clear();
    boxes.Answer(MsgAnswer::No);
    form->Logging().CancelLogClick();
    boxes.Answer(MsgAnswer::Yes);
    form->Logging().CancelLogClick();
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Are you sure you wish to cancel logging?");
    EXPECT_EQ(shown[0].icon, MsgIcon::Question);
    EXPECT_EQ(shown[0].buttons, MsgButtons::YesNo);
    form->Logging().StartLogClick();
    form->Logging().InsertMarker1Click();
    EXPECT_EQ(logger.calls, (std::vector<std::string>{"stop", "start", "marker"}));
}

// Upper and lower case do not matter, and just the last part of the path counts: "/a.hex/b" has
// its dot in a folder name and "/a/hex" has no dot, so both give 0, the value for a refused type.
TEST(LegacyExport, ExtensionsDecideTheKind)
{
    const struct
    {
        const char* path;
        char kind;
    } cases[] = {{"/a/b.hex", 'H'}, {"/a/b.HEX", 'H'}, {"b.Zdf", 'Z'}, {"/a/b.txt", 0},
                 {"/a.hex/b", 0},   {"/a/hex", 0},     {"/a/b.cal", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ExportKindOf(c.path), c.kind) << c.path;
}

class TMainFormExport : public MainFormCommands
{
protected:
    // The identity of the open ECU as bytes, the head that the sample writer needs to build a file
    // for comparison.
    std::vector<uint8_t> Header() const
    {
        return std::vector<uint8_t>(form->State().EcuIdentity.begin(),
                                    form->State().EcuIdentity.end());
    }
    // Turns the characters into unsigned bytes, so values from 0x80 up compare equal to the
    // image's bytes whatever the sign of char.
    std::vector<uint8_t> Bytes(const fs::path& path) const
    {
        const std::string text = ReadFile(path);
        return std::vector<uint8_t>(text.begin(), text.end());
    }
};

// Compares the exported files with an independent writer and with the image itself, and covers a
// refused extension and a target that cannot be replaced.
TEST_F(TMainFormExport, HexAndZdfFilesHoldTheOldLayoutsAndOtherTypesAreRefused)
{
    OpenDemo();
    const fs::path out = folder / "out";
    fs::create_directories(out);

    fileAnswers.push_back((out / "cal.txt").string());
    form->File().ExportClick();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Can only save to HEX or ZDF file types"});
    EXPECT_FALSE(fs::exists(out / "cal.txt"));

    // ".ZDF": the identity, then what the legacy writer of the samples writes; it reads back.
    boxes.Clear();
    fileAnswers.push_back((out / "cal.zdf").string());
    form->File().ExportClick();
    EXPECT_TRUE(boxes.Texts().empty());
    // The pointer stays on the open image through the whole test, so the later comparisons also
    // see the notes being emptied.
    const auto* image = CurrentIniMap();
    ASSERT_GE(image->RegionBlockCount(), 1);
    EXPECT_EQ(Bytes(out / "cal.zdf"), qyr::samples::LegacyCalibrationBytes(*image, Header()));
    // A temporary load leaves the open calibration in place; definition and image are then taken
    // out separately for the comparison.
    ASSERT_TRUE(qyr::model::LoadCalibrationFile((out / "cal.zdf").string(),
                                                qyr::model::CalLoadFlags::Temporary));
    auto definition = qyr::model::TakeTemporaryDefinition();
    auto back = qyr::model::TakeTemporaryImage();
    ASSERT_TRUE(back);
    // Data and states are compared block by block, as equal data alone would not show that the
    // state bytes were read back.
    for (int r = 0; r < image->RegionBlockCount(); ++r) {
        EXPECT_TRUE(std::ranges::equal(back->RegionData(r), image->RegionData(r))) << r;
        EXPECT_TRUE(std::ranges::equal(back->RegionStates(r), image->RegionStates(r))) << r;
    }
    EXPECT_EQ(back->Notes(), image->Notes());
    // The image is released before the definition, since an image is made on a definition and
    // should not outlast it.
    back.reset();
    definition.reset();
    EXPECT_EQ(Text(BaseKey + "\\Dir", qyr::model::RegLayout::DirExport), out.string() + "/");

    // ".HEX" with empty notes: region 0's data and states, the marker, then the notes' NUL.
    CurrentIniMap()->SetNotes("");
    fileAnswers.push_back((out / "cal.HEX").string());
    form->File().ExportClick();
    const std::vector<uint8_t> hex = Bytes(out / "cal.HEX");
    const size_t n = image->RegionData(0).size();
    // n data bytes, n state bytes, 6 bytes of marker and 1 NUL for the empty notes give 2n + 7.
    ASSERT_EQ(hex.size(), 2 * n + 7);
    EXPECT_TRUE(std::equal(image->RegionData(0).begin(), image->RegionData(0).end(), hex.begin()));
    // The length 7 is given because the text ends in a NUL, which a plain literal would lose. The
    // escape \x07 ends before the Z, as Z is no hex digit.
    EXPECT_EQ(std::string(hex.end() - 7, hex.end()), std::string("\x07ZELK\x07\0", 7));

    // A file that cannot be replaced (here a folder of that name): said, and it stays.
    boxes.Clear();
    // The folder is not empty, so it can be neither opened as a file nor removed to make room for
    // one.
    fs::create_directories(out / "busy.hex" / "inside");
    fileAnswers.push_back((out / "busy.hex").string());
    form->File().ExportClick();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Cannot open file"});
    EXPECT_TRUE(fs::is_directory(out / "busy.hex" / "inside"));
}

// Builds an old file by hand whose notes go on behind a NUL, reads it, and then exports the same
// block in both old layouts.
TEST_F(TMainFormExport, NotesRunningOnPastTheirNulAreWrittenWhole)
{
    OpenDemo();
    const fs::path out = folder / "out";
    fs::create_directories(out);
    // An old ".ZDF" whose notes run on past their NUL: the reader keeps every byte and adds a
    // NUL of its own.
    CurrentIniMap()->SetNotes("");
    // With empty notes the sample file ends in exactly one NUL; taking that off leaves a body to
    // which any notes can be added.
    std::vector<uint8_t> old = qyr::samples::LegacyCalibrationBytes(*CurrentIniMap(), Header());
    old.pop_back(); // the empty notes' NUL
    const size_t body = old.size();
    // The length counts 9 characters of "Road tune", the NUL and 8 of "old tail", which makes 18.
    // Without it the string would stop at the NUL.
    const std::string block("Road tune\0old tail", 18);
    old.insert(old.end(), block.begin(), block.end());
    const std::string oldFile = (out / "old.zdf").string();
    std::ofstream(oldFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(old.data()), std::streamsize(old.size()));
    ASSERT_TRUE(qyr::model::LoadCalibrationFile(oldFile, qyr::model::CalLoadFlags::Temporary));
    auto definition = qyr::model::TakeTemporaryDefinition();
    auto back = qyr::model::TakeTemporaryImage();
    ASSERT_TRUE(back);
    // 19 bytes: the 18 from the file and the closing NUL that the reader adds.
    const std::string kept = block + '\0';
    // Notes() gives the text up to the first NUL, while NotesBlock() gives every byte that is
    // kept; an export built on the first would lose the tail.
    EXPECT_EQ(back->Notes(), "Road tune");
    EXPECT_EQ(std::string(back->NotesBlock().begin(), back->NotesBlock().end()), kept);

    // Both old layouts write that block whole, not the text up to its first NUL.
    CurrentIniMap()->SetNotesBlock(block);
    fileAnswers.push_back((out / "notes.zdf").string());
    form->File().ExportClick();
    const std::vector<uint8_t> zdf = Bytes(out / "notes.zdf");
    // Body and 19 bytes of notes, so the block set with 18 bytes has gained its closing NUL on
    // this way too.
    ASSERT_EQ(zdf.size(), body + kept.size());
    EXPECT_EQ(std::string(zdf.begin() + std::ptrdiff_t(body), zdf.end()), kept);
    fileAnswers.push_back((out / "notes.hex").string());
    form->File().ExportClick();
    const std::vector<uint8_t> hex = Bytes(out / "notes.hex");
    const size_t n = CurrentIniMap()->RegionData(0).size();
    // n data bytes, n states and the 6 bytes of marker come before the notes, so the notes begin
    // at 2n + 6.
    ASSERT_EQ(hex.size(), 2 * n + 6 + kept.size());
    EXPECT_EQ(std::string(hex.begin() + std::ptrdiff_t(2 * n + 6), hex.end()), kept);
    EXPECT_TRUE(boxes.Texts().empty());
}

// An image without notes and one with empty notes are different: the first has a notes block of
// size 0, the second a block of one NUL.
TEST_F(TMainFormExport, WritersLeaveNotesOutOfACalibrationThatNeverHadAny)
{
    OpenDemo();
    // Made straight from the definition and not loaded from a file, so no notes have ever been set
    // in it.
    const qyr::model::IniMap<qyr::model::Stdcom> fresh(CurrentIni());
    ASSERT_EQ(fresh.NotesSize(), 0);
    std::vector<uint8_t> hex;
    ASSERT_TRUE(WriteHexImage(fresh, hex));
    const size_t n = fresh.RegionData(0).size();
    // The marker ends the file here; one byte more would mean that empty notes had been written.
    ASSERT_EQ(hex.size(), 2 * n + 6);
    EXPECT_EQ(std::string(hex.end() - 6, hex.end()), std::string("\x07ZELK\x07", 6));
    // The old layout of the same image with empty notes is longer by their NUL alone.
    std::vector<uint8_t> none;
    ASSERT_TRUE(WriteZdfImage(fresh, none));
    qyr::model::IniMap<qyr::model::Stdcom> empty(CurrentIni());
    empty.SetNotes("");
    std::vector<uint8_t> withEmpty;
    ASSERT_TRUE(WriteZdfImage(empty, withEmpty));
    // The two images differ just in the call to SetNotes, so the extra byte can only be the NUL of
    // the notes.
    ASSERT_EQ(withEmpty.size(), none.size() + 1);
    EXPECT_EQ(withEmpty.back(), 0);
}

// A text image is a row of fields four characters wide. Reading ends at the first field that is no
// number, and the remaining bytes stay zero.
TEST(LegacyFiles, TextImagesStopAtTheFirstFieldThatIsNoNumber)
{
    // The length is given outright, so the marker is taken in full whatever bytes it holds.
    const std::string marker(TextImageMarker, 11);
    const struct
    {
        // In the first case 300 is cut to its low byte, 300 - 256 = 44, and -1 becomes 255. In the
        // second "  2x" stops the reading, so 3 and 4 are not taken. The third simply runs out of
        // text. In the last a blank field stops it, although numbers follow before the marker.
        std::string file;
        std::vector<uint8_t> data;
        std::string notes;
    } cases[] = {
        {"   1  20 300  -1" + marker + "hi", {1, 20, 300 & 0xFF, 0xFF}, "hi"},
        {"   1  2x   3   4", {1, 0, 0, 0}, ""},
        {"   1   2", {1, 2, 0, 0}, ""},
        {"   1    " + std::string("   4   5") + marker, {1, 0, 0, 0}, ""},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> file(c.file.begin(), c.file.end());
        const LegacyImage image = ReadTextImage(file, 4);
        EXPECT_EQ(image.data, c.data) << c.file;
        EXPECT_EQ(image.notes, c.notes) << c.file;
        // The text layout carries no states, so the list stays empty and is not filled with zeros.
        EXPECT_TRUE(image.states.empty());
    }
    // Notes are read in pieces of 128 bytes, each up to its first NUL.
    std::string hex = std::string(4, '\1') + std::string("\x07ZELK\x07", 6) + "ab";
    // "ab" and 126 NULs fill the first piece of 128 bytes, so "cd" starts the second. Each piece
    // is read up to its NUL and the results are joined to "abcd".
    hex += std::string(126 - 0, '\0').substr(0, 126) + "cd";
    hex.push_back('\0');
    const std::vector<uint8_t> bytes(hex.begin(), hex.end());
    // With n = 2 the four leading bytes are two of data and two of states, so the marker is looked
    // for at offset 4.
    ASSERT_TRUE(HexMarkerAt(bytes, 2));
    EXPECT_EQ(ReadHexImage(bytes, 2).notes, "abcd");
}

// Exports the demo, closes it and imports from several files. Each import makes a new calibration,
// so what is read back can come only from the file.
TEST_F(TMainFormExport, ImportTakesHexAndTextImagesIntoANewCalibrationOfThePickedEcu)
{
    OpenDemo();
    const fs::path out = folder / "out";
    fs::create_directories(out);
    fileAnswers.push_back((out / "demo.hex").string());
    form->File().ExportClick();
    // As exported: the export writes the checksums first.
    const std::vector<uint8_t> data(CurrentIniMap()->RegionData(0).begin(),
                                    CurrentIniMap()->RegionData(0).end());
    // Copies are taken, not views: the image they come from is gone once the calibration closes.
    const std::vector<uint8_t> states(CurrentIniMap()->RegionStates(0).begin(),
                                      CurrentIniMap()->RegionStates(0).end());
    const std::string notes = CurrentIniMap()->Notes();
    // Empty notes would make the later comparison succeed even if the import dropped them.
    ASSERT_FALSE(notes.empty());
    // Clears the flag so that the close goes through without the save question.
    form->State().Changed = false;
    form->File().CloseFileClick();
    // Plays the user in the ECU picker. The button's own handler is called as well, because the
    // dialog does not run and returning OK alone would not store the selection.
    onModal = [](QDialog& dialog) {
        auto* picker = qobject_cast<TNewFileForm*>(&dialog);
        if (!picker)
            return int(qyr::ui::mrCancel);
        picker->SelectEcu(qyr::samples::DemoEcuType, qyr::samples::DemoEcuVersion);
        picker->OkButtonClick();
        return int(qyr::ui::mrOk);
    };
    // Looks up the current image at each call, because every import replaces it and a pointer kept
    // from before would be stale.
    auto region = [] {
        return std::vector<uint8_t>(CurrentIniMap()->RegionData(0).begin(),
                                    CurrentIniMap()->RegionData(0).end());
    };
    auto regionStates = [] {
        return std::vector<uint8_t>(CurrentIniMap()->RegionStates(0).begin(),
                                    CurrentIniMap()->RegionStates(0).end());
    };

    // ".cal": only the hint.
    fileAnswers.push_back(demo.calibration);
    form->File().Import1Click();
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  "Use File | Convert to convert CAL files between versions and ECUs"});
    // The hint comes before the ECU picker has made anything, so no calibration is open
    // afterwards.
    EXPECT_EQ(CurrentIni(), nullptr);

    // The export read back; Save As is offered (and cancelled here).
    boxes.Clear();
    dialogs.clear();
    fileAnswers.push_back((out / "demo.hex").string());
    form->File().Import1Click();
    ASSERT_TRUE(CurrentIniMap());
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(region(), data);
    EXPECT_EQ(regionStates(), states);
    EXPECT_EQ(CurrentIniMap()->Notes(), notes);
    EXPECT_EQ(dialogs.size(), 2u) << "the import dialog, then Save As";
    // The identity comes from the picked ECU, type and version run together; the hex layout itself
    // starts straight with the data.
    EXPECT_EQ(form->State().EcuIdentityText(),
              std::string(qyr::samples::DemoEcuType) + qyr::samples::DemoEcuVersion);

    // Exactly 2n bytes and no marker: the length question.
    std::string bare(data.begin(), data.end());
    // Just data and states, without marker and notes, which is the shortest file that still holds
    // a full region.
    bare.append(states.begin(), states.end());
    std::ofstream(out / "bare.hex", std::ios::binary) << bare;
    for (MsgAnswer answer : {MsgAnswer::No, MsgAnswer::Yes}) {
        // Closes whatever the step before left open, so that after No a null definition can only
        // mean that the import was given up.
        form->File().CloseFileClick();
        boxes.Clear();
        boxes.Answer(answer);
        fileAnswers.push_back((out / "bare.hex").string());
        form->File().Import1Click();
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Incorrect file length for conversion -- continue?");
        EXPECT_EQ(shown[0].buttons, MsgButtons::YesNo);
        EXPECT_EQ(shown[0].icon, MsgIcon::None);
        if (answer == MsgAnswer::No) {
            EXPECT_EQ(CurrentIni(), nullptr);
            // Giving up also has to clear the identity that the picker had already set; its first
            // byte shows that.
            EXPECT_EQ(form->State().EcuIdentity[0], 0);
        } else {
            ASSERT_TRUE(CurrentIniMap());
            EXPECT_EQ(region(), data);
            EXPECT_EQ(regionStates(), states);
            // A file without a marker has no notes, and none may be left over from the calibration
            // open before.
            EXPECT_EQ(CurrentIniMap()->Notes(), "");
        }
    }

    // A decimal text whose third field is no number: two bytes, the rest zero.
    form->File().CloseFileClick();
    boxes.Clear();
    // The fields are "  12", "  34", " x56" and "  78". The third is no number, so 78 is not read
    // although it is one.
    std::ofstream(out / "cal.txt", std::ios::binary) << "  12  34 x56  78";
    boxes.Answer(MsgAnswer::Yes);
    fileAnswers.push_back((out / "cal.txt").string());
    form->File().Import1Click();
    ASSERT_TRUE(CurrentIniMap());
    // The whole region is compared, so a stray value anywhere behind the two numbers would be
    // found.
    std::vector<uint8_t> expected(data.size(), 0);
    expected[0] = 12;
    expected[1] = 34;
    EXPECT_EQ(region(), expected);
}

// An option-group window, as the user menus open them.
class StandInOptionGroup : public QWidget, public qyr::model::OptionGroupView
{
public:
    // Registers itself in its slot on construction, so a test only has to create it to have the
    // group count as open. It deletes itself on close, which is why the test keeps no owning
    // pointer.
    explicit StandInOptionGroup(int slot) : entry(qyr::model::CustGenOPWnd(), slot, this)
    {
        setAttribute(Qt::WA_DeleteOnClose);
    }
    void RefreshOption(int) override {}
    void RefreshAll() override {}
    qyr::model::ViewRegistration<qyr::model::OptionGroupView> entry;
};

class StandInTable : public QWidget, public qyr::model::TableView
{
public:
    // As with the option group, but in the slots of the table windows, which Close All treats
    // differently when no calibration is open.
    explicit StandInTable(int slot) : entry(qyr::model::TableForm(), slot, this)
    {
        setAttribute(Qt::WA_DeleteOnClose);
    }
    void InvalidateTableGrid() override {}
    void Refresh() override {}
    void Rebuild() override {}
    qyr::model::ViewRegistration<qyr::model::TableView> entry;
};

class TMainFormWindows : public MainFormCommands
{
};

// The same command runs twice. Without a calibration the option groups go and the table stays;
// with one open the table goes too.
TEST_F(TMainFormWindows, CloseAllClosesEveryOptionGroupAndWithACalibrationItsWindows)
{
    // The windows delete themselves, so weak pointers are the way to ask later whether they still
    // exist.
    std::vector<QPointer<QWidget>> groups;
    for (int slot = 0; slot < qyr::model::OptionGroupSlots; ++slot)
        groups.emplace_back(new StandInOptionGroup(slot));
    QPointer<QWidget> table = new StandInTable(3);

    // Without a calibration only the option groups go.
    form->Windows().CloseAll1Click();
    // Read before the deferred deletions run: a slot has to be empty once the command returns,
    // since other code takes a filled slot for an open window.
    for (int slot = 0; slot < qyr::model::OptionGroupSlots; ++slot)
        EXPECT_EQ(qyr::model::CustGenOPWnd()[size_t(slot)], nullptr) << slot;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& group : groups)
        EXPECT_TRUE(group.isNull());
    // Has to be a fatal check, as the second half needs this very table to be still open.
    ASSERT_FALSE(table.isNull());
    EXPECT_NE(qyr::model::TableForm()[3], nullptr);

    OpenDemo();
    form->Windows().CloseAll1Click();
    EXPECT_EQ(qyr::model::TableForm()[3], nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(table.isNull());
}

// The program's own help file is shown for this one request, after which the state has to name the
// link's file again for the help calls that follow.
TEST_F(TMainFormWindows, ContentsShowsTheProgramsHelpFileAndGoesBackToTheLinksFile)
{
    std::vector<std::string> requests;
    // Each request is noted as file and topic joined by a bar. The recorder refers to the local
    // list, so it has to be taken out before the test ends.
    auto previousRecorder = qyr::ui::SetHelpRecorder([&](const QString& file, const QString& r) {
        requests.push_back(file.toStdString() + "|" + r.toStdString());
    });
    // Reports success without opening anything, so no help viewer starts during the test.
    auto previousOpener = qyr::ui::SetHelpOpener([](const QUrl&) { return true; });
    form->Item("Contents")->trigger();
    // Both hooks are put back before the expectations, so a failing check cannot leave them behind
    // for other tests.
    qyr::ui::SetHelpOpener(std::move(previousOpener));
    qyr::ui::SetHelpRecorder(std::move(previousRecorder));
    EXPECT_EQ(requests, std::vector<std::string>{"QyrPro.hlp|contents"});
    EXPECT_EQ(form->State().HelpFile, "KzLink.hlp");
}

TEST_F(TMainFormWindows, TemplateImportAndKeyModeShortcutsShowTheirWindows)
{
    OpenDemo();
    // No onModal is set, so the dialogs are noted and cancelled at once; the list then shows which
    // window each command brings up.
    form->Templates().ImportTemplatesClick();
    form->Configure().KeymodeShortcutsClick();
    // Adds no entry to the expected list, which names only the windows of the two commands before
    // it.
    form->Configure().FoldersMenuClick();
    EXPECT_EQ(forms,
              (std::vector<std::string>{"qyr::compare::TImportTmpForm", "qyr::link::TKeySelForm"}));
    EXPECT_TRUE(boxes.Texts().empty());
}

} // namespace
