/*
 * Runs the maths library editor, the filter dialog and the data file windows on real files and
 * checks both what the user would see and what ends up stored. The fixture gives the tests a fresh
 * folder and answers file dialogs through a hook that notes what each dialog was asked to show.
 * Dialogs opened from inside a window are played by a modal hook the test installs itself. What
 * was saved is read back through a separate session, so a change that lives only in a grid does
 * not pass.
 */
#include "logprog/shell/TMathsLib.h"
#include "logprog/shell/DataFileWindows.h"
#include "logprog/shell/TFilterForm.h"
#include "logprog/shell/TMathsEdit.h"
#include "logprog/shell/TMathsSelector.h"

#include "common/components/VEdit.h"
#include "common/components/tests/Screenshot.h"
#include "logprog/model/MathsEquation.h"
#include "logprog/model/MathsLibrary.h"
#include "logprog/model/MathsSelection.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "tools/samples/DemoLogFiles.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qyr::logshell {
namespace {

namespace fs = std::filesystem;
using namespace logmodel;
using namespace samples;

// The demo files and a small setup with "Speed", in a fresh folder and settings store; file and
// modal dialogs answered by the test.
class MathsWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps two test processes apart, but the tests of one process share this
        // path. A folder left by an earlier test or a run that died is therefore removed before
        // the new one is made.
        folder = fs::path(::testing::TempDir()) / ("logshell_mathslib_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "program");
        ASSERT_TRUE(LoadVelmora());
        ASSERT_TRUE(WriteDemoLogFiles(folder.string(), demo));
        VlmNode logger = LoggerNode(3, 1000);
        AddInput(logger, "In", 3, false, std::nullopt);
        // Scaling and channel are added as a pair because the channel is given the scaling's name.
        // "Water Temp" goes in before "Speed", so a test that finds "Speed" first in a list knows
        // the list was sorted.
        for (const char* name : {"Water Temp", "Speed"}) {
            logger.Add(LinearScaling(name, 1, 0));
            logger.Add(Channel(name, 3, name, "input:In"));
        }
        // The logger node is moved into the root, so everything it holds has to be added before
        // this point.
        VlmNode root = Node(0, "root");
        root.Add(std::move(logger));
        speedSetup = (folder / "speed.stu").string();
        ASSERT_TRUE(WriteVelmoraTree(root, speedSetup));
        // The filter table is looked for in the program folder, and the save dialog for a new
        // library starts in the maths folder.
        settings.programDir = (folder / "program").string();
        settings.mathsDir = folder.string();
        // The hook captures the fixture, so it must not outlive it: the one installed before is
        // kept here and put back in TearDown. Title, filter, folder and file name are joined with
        // "|", which lets a test check a whole dialog with one string.
        previousFile = ui::SetFileDialogHook([this](ui::FileDialog& dialog, QFileDialog&) {
            fileDialogs.push_back(
                dialog.ShownTitle().toStdString() + "|" + dialog.Filter().toStdString() + "|" +
                dialog.Folder().toStdString() + "|" + dialog.FileName().toStdString());
            return answer;
        });
    }
    void TearDown() override
    {
        ui::SetFileDialogHook(std::move(previousFile));
        // Modal hooks hold references to locals of a test body that has ended by now, so none may
        // stay installed for the next test.
        ui::SetModalHook({});
        FreeVelmora();
        fs::remove_all(folder);
    }
    // Reads the rows through a session of its own and closes it before returning. A file that
    // cannot be opened gives an empty list, the same as a library without rows, so callers check
    // the size before they look at a row.
    std::vector<TMaths> ReadLibrary(const std::string& file)
    {
        SessionHandle s = -1;
        if (!vlm::OpenSession(file, s))
            return {};
        auto rows = ReadMathsLibrary(s);
        vlm::CloseSession(s);
        return rows;
    }

    fs::path folder;
    DemoLogPaths demo;
    std::string speedSetup;
    LogSettings settings;
    test::LogTestStore store;
    os::MessageRecorder boxes;
    std::vector<std::string> fileDialogs;
    // Empty means the user cancels. The value is not used up by a dialog; it answers each further
    // one until the test changes it.
    std::optional<QString> answer;
    ui::FileDialogHook previousFile;
};

TEST_F(MathsWindows, TMathsLib_OpensALibraryAgainstItsSetup)
{
    TMathsLib editor(settings);
    ASSERT_TRUE(editor.OpenLibrary(demo.maths, demo.setup));
    EXPECT_EQ(editor.windowTitle().toStdString(), "Maths Library - " + demo.maths);
    ASSERT_EQ(editor.EquationGrid->rowCount(), 2);
    EXPECT_EQ(editor.EquationGrid->item(0, 0)->text(), "Throttle Smooth");
    // The cell text is the equation's elements one after another: the filter token, the constant 9
    // and the input name, with no gap between the last two.
    EXPECT_EQ(editor.EquationGrid->item(0, 1)->text(), "FILTER 9Throttle");
    // Column 2 holds a widget set into the cell rather than item text, so it has to be asked for
    // through cellWidget.
    EXPECT_NE(editor.EquationGrid->cellWidget(1, 2), nullptr);
    EXPECT_TRUE(editor.DelEq->isEnabled());
    editor.show();
    // A child of a hidden window is never visible, so without the show() before it this check
    // would pass whatever the label's own state.
    EXPECT_FALSE(editor.NoEquations->isVisible());
    WriteScreenshot(editor, "TMathsLib");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(MathsWindows, TMathsLib_RefusesWhatIsNoLibraryOrNoSetup)
{
    // Each row breaks one thing: a setup given as the library, a setup that does not exist, a
    // library given as the setup, and a library that does not exist. The other argument is valid
    // in each, so the message can be traced to one cause.
    const struct
    {
        std::string library;
        std::string setup;
        std::string message;
    } cases[] = {
        {demo.setup, demo.setup, "This is not a maths library\n" + demo.setup},
        {demo.maths, (folder / "missing.stu").string(), "Unable to find logger setup file"},
        {demo.maths, demo.maths, "Logger setup is invalid"},
        {(folder / "missing.mth").string(), demo.setup,
         (folder / "missing.mth").string() + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        // The recorder belongs to the fixture and keeps its messages from one turn to the next.
        // Cleared here, it lets the comparison below demand exactly one message for each refusal.
        boxes.Clear();
        TMathsLib editor(settings);
        EXPECT_FALSE(editor.OpenLibrary(c.library, c.setup)) << c.library << " " << c.setup;
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.message});
    }
    TMathsLib fresh(settings);
    // The same window is used for the refusal and the success, which shows that a refused setup
    // does not spoil the editor for a valid one.
    EXPECT_FALSE(fresh.NewLibrary(demo.maths));
    EXPECT_TRUE(fresh.NewLibrary(demo.setup));
    EXPECT_EQ(fresh.windowTitle(), "Maths Library - New Maths Library");
    EXPECT_FALSE(fresh.DelEq->isEnabled());
    fresh.show();
    EXPECT_TRUE(fresh.NoEquations->isVisible());
    EXPECT_EQ(fresh.NoEquations->text(), "No Equations have been created");
}

TEST_F(MathsWindows, TMathsLib_EditingAnExistingLibrarySavesItOnCloseWithoutAQuestion)
{
    std::vector<std::string> outputs;
    // Plays the equation editor in place of the user. Any other dialog is cancelled, so an
    // unexpected one cannot leave the test waiting. Both returns are int, as a lambda without a
    // stated return type needs them to agree.
    ui::SetModalHook([&](QDialog& dialog) {
        auto* edit = dynamic_cast<TMathsEdit*>(&dialog);
        if (!edit)
            return int(ui::mrCancel);
        edit->show();
        // Read before any key is pressed. The names expected further down include "Throttle Load"
        // but not "Throttle Smooth", the row being edited.
        for (int i = 0; i < edit->ObjList->count(); ++i)
            outputs.push_back(edit->ObjList->item(i)->text().toStdString());
        // End comes first so that the plus and the 2 land behind the existing elements: "FILTER
        // 9Throttle" becomes "FILTER 9Throttle+ 2".
        edit->FormKeyUp(Qt::Key_End, {});
        edit->FormKeyUp(Qt::Key_Plus, {});
        edit->FormKeyUp(Qt::Key_2, {});
        edit->OKBtnClick();
        return edit->result();
    });
    {
        TMathsLib editor(settings);
        ASSERT_TRUE(editor.OpenLibrary(demo.maths, demo.setup));
        editor.EllipsisBtnClick(0);
        // Accepting the equation changes the row in the editor only; the library counts as unsaved
        // until the close button writes it.
        EXPECT_TRUE(editor.Changed());
        EXPECT_FALSE(editor.Saved());
        EXPECT_EQ(editor.EquationGrid->item(0, 1)->text(), "FILTER 9Throttle+ 2");
        editor.CloseBtnClick();
        EXPECT_EQ(editor.result(), ui::mrOk);
    }
    // The library was opened from a file, so closing has a path to write to and asks for none.
    EXPECT_TRUE(fileDialogs.empty());
    // The setup's channels and the other row's name, sorted.
    EXPECT_EQ(outputs,
              (std::vector<std::string>{"Boost", "Distance", "Engine Speed", "Gear", "Lateral G",
                                        "Manifold Pressure", "Speed", "Throttle", "Throttle Load",
                                        "Water Temp", "Yaw Rate"}));
    const auto rows = ReadLibrary(demo.maths);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(EquationCellText(rows[0].Elements), "FILTER 9Throttle+ 2");
}

TEST_F(MathsWindows, TMathsLib_ANewLibraryAsksWhereToSaveAndStoresIt)
{
    const std::string target = (folder / "mine.mth").string();
    {
        // Cancelled: nothing written, the editor closes.
        TMathsLib editor(settings);
        // No answer has been set yet, so the save dialog that closing brings up is cancelled.
        ASSERT_TRUE(editor.NewLibrary(demo.setup));
        editor.AddEqClick();
        editor.EditBoxExit(0, "Slip");
        editor.show();
        editor.CloseBtnClick();
        EXPECT_FALSE(editor.isVisible());
        ASSERT_EQ(fileDialogs.size(), 1u);
        // The folder comes from the settings, and the part after the last bar is empty because a
        // new library has no file name to suggest.
        EXPECT_EQ(fileDialogs[0],
                  "Save maths library|Maths Libraries|*.mth|" + folder.string() + "|");
        EXPECT_FALSE(fs::exists(target));
    }
    answer = QString::fromStdString(target);
    TMathsLib editor(settings);
    ASSERT_TRUE(editor.NewLibrary(demo.setup));
    editor.AddEqClick();
    editor.EquationGrid->item(0, 0)->setText("Slip"); // as the in-place edit leaves it
    EXPECT_EQ(editor.Rows()[0].Name, "Slip");
    ASSERT_TRUE(editor.SaveBtnClick());
    EXPECT_EQ(editor.windowTitle().toStdString(), "Maths Library - " + target);
    // A successful save is remembered twice: in the settings object the editor was given and, as
    // the reads below show, in the settings store. The false at the end of RegString makes it read
    // rather than write.
    EXPECT_EQ(settings.mathsLibrary, target);
    EXPECT_EQ(settings.mathsDir, folder.string());
    std::string dir, library;
    EXPECT_TRUE(RegString(ProgramName, "Dir", "Maths", dir, false));
    EXPECT_TRUE(RegString(ProgramName, "Maths", "Library", library, false));
    EXPECT_EQ(dir, folder.string());
    EXPECT_EQ(library, target);
    ASSERT_EQ(ReadLibrary(target).size(), 1u);
    EXPECT_EQ(ReadLibrary(target)[0].Name, "Slip");
}

TEST_F(MathsWindows, TMathsLib_AFailedSaveKeepsTheRowsAndTheEditor)
{
    TMathsLib editor(settings);
    ASSERT_TRUE(editor.OpenLibrary(demo.maths, demo.setup));
    editor.show();
    // The library's file goes away behind a folder of the same name.
    fs::remove(demo.maths);
    // A folder at the library's path cannot be opened for writing as a file, and the subfolder
    // keeps a plain delete from clearing it away.
    fs::create_directories(fs::path(demo.maths) / "blocked");
    editor.DelEqClick(); // no current row: nothing
    // Row 1 is made current so that the delete has something to act on; one row is left.
    editor.EquationGrid->setCurrentCell(1, 0);
    editor.DelEqClick();
    ASSERT_EQ(editor.Rows().size(), 1u);
    // Closing tries to save first. As that fails, the window stays open, the library still counts
    // as unsaved and the remaining row is kept for another try.
    editor.CloseBtnClick();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_FALSE(editor.Saved());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].helpContext, 8);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
    EXPECT_EQ(editor.Rows().size(), 1u);

    // Room again: the next close saves.
    fs::remove_all(demo.maths);
    editor.CloseBtnClick();
    EXPECT_FALSE(editor.isVisible());
    // The file was gone before this close, so the row read here can only have come from the
    // editor's own rows.
    EXPECT_EQ(ReadLibrary(demo.maths).size(), 1u);
}

TEST_F(MathsWindows, TFilterForm_AddsAFilterForTheChosenChannel)
{
    const std::string file = FilterTableFile(settings.programDir);
    {
        TFilterForm form(settings.programDir);
        // The channels come from the setup, not from the filter table, which does not exist yet at
        // this point.
        ASSERT_TRUE(form.LoadChannelNames(speedSetup));
        ASSERT_EQ(form.ComboBox->count(), 2);
        EXPECT_EQ(form.ComboBox->itemText(0), "Speed");
        form.show();
        EXPECT_TRUE(form.NoFilters->isVisible());
        EXPECT_FALSE(form.DelBtn->isEnabled());
        form.InsBtnClick();
        ASSERT_EQ(form.EquationGrid->rowCount(), 1);
        // A row just inserted starts with a width of 5.
        EXPECT_EQ(form.EquationGrid->item(0, 1)->text(), "5");
        // One editor serves each column: selecting column 0 brings up the channel combo box,
        // column 1 the edit box for the width. The handlers are called directly because the test
        // moves no keyboard focus.
        form.EquationGridNewSelection(0, 0);
        EXPECT_TRUE(form.ComboBox->isVisible());
        form.ComboBoxChange("Speed");
        EXPECT_EQ(form.EquationGrid->item(0, 0)->text(), "Speed");
        form.EquationGridNewSelection(0, 1);
        EXPECT_TRUE(form.VEditBox->isVisible());
        form.VEditBox->setText("7");
        // Leaving the edit box is what carries its text into the cell, so this has to come before
        // the cell is checked and the dialog is accepted.
        form.VEditBoxExit();
        EXPECT_EQ(form.EquationGrid->item(0, 1)->text(), "7");
        WriteScreenshot(form, "TFilterForm");
        form.OKBtnClick();
        EXPECT_EQ(form.result(), ui::mrOk);
        EXPECT_TRUE(form.Changed());
    }
    const auto rows = ReadLibrary(file);
    ASSERT_EQ(rows.size(), 1u);
    // A filter is stored as an ordinary maths row named after its channel with "_F" added. Channel
    // "Speed" with width 7 becomes "Speed_F", made of the filter token, the constant 7 and the
    // input "Speed", in that order.
    EXPECT_EQ(rows[0].Name, "Speed_F");
    EXPECT_EQ(rows[0].AutoRange, 1);
    EXPECT_EQ(
        rows[0].Elements,
        (std::vector<TMathsItems>{TMathsItems::MakeToken(MathsToken::Filter),
                                  TMathsItems::MakeConstant(7), TMathsItems::MakeInput("Speed")}));
    // Looks at the raw item as well, because the stored text has "*EQ" in front of the name and
    // ReadMathsLibrary returns the name without it.
    SessionHandle s = -1;
    ASSERT_TRUE(vlm::OpenSession(file, s));
    vlm::GotoRoot(s);
    vlm::OpenItem(130, 0, s);
    std::string name;
    vlm::GetText(1002, name, s);
    EXPECT_EQ(name, "*EQSpeed_F");
    vlm::CloseSession(s);

    // Opened again, the only row deleted: "No Filters Added".
    TFilterForm again(settings.programDir);
    ASSERT_EQ(again.EquationGrid->rowCount(), 1);
    // No channel names were loaded into this form: channel and width are recovered from the
    // elements of the stored row alone.
    EXPECT_EQ(again.ChannelOf(0), "Speed");
    EXPECT_EQ(again.WidthOf(0), 7);
    again.show();
    again.EquationGrid->setCurrentCell(0, 0);
    again.DelBtnClick();
    EXPECT_TRUE(again.NoFilters->isVisible());
    EXPECT_EQ(again.NoFilters->text(), "No Filters Added");
    EXPECT_FALSE(again.DelBtn->isEnabled());
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(MathsWindows, TFilterForm_AFailedSaveIsSaidAndTheDialogStays)
{
    // A folder where the table file belongs makes the save fail. The form still opens on it
    // without a message, as the single box counted later shows.
    fs::create_directories(fs::path(FilterTableFile(settings.programDir)) / "blocked");
    TFilterForm form(settings.programDir);
    form.show();
    form.InsBtnClick();
    form.OKBtnClick();
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].icon, os::MsgIcon::Error);
    EXPECT_FALSE(boxes.Boxes()[0].text.empty());
    // A row was inserted, yet the form reports no change, because nothing reached the file.
    EXPECT_FALSE(form.Changed());
    // Closing again closes without saving.
    form.OKBtnClick();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(MathsWindows, TFilterForm_LoadChannelNamesNeedsASetupWithChannels)
{
    // A valid setup whose logger has no channels. It differs from the missing file and the maths
    // library tried below in that it can be read and still offers nothing to filter.
    VlmNode root = Node(0, "root");
    root.Add(LoggerNode(3, 1000));
    const std::string empty = (folder / "empty.stu").string();
    ASSERT_TRUE(WriteVelmoraTree(root, empty));
    TFilterForm form(settings.programDir);
    EXPECT_FALSE(form.LoadChannelNames((folder / "missing.stu").string()));
    EXPECT_FALSE(form.LoadChannelNames(demo.maths));
    EXPECT_FALSE(form.LoadChannelNames(empty));
    EXPECT_TRUE(form.LoadChannelNames(demo.setup));
}

} // namespace
} // namespace qyr::logshell

namespace qyr::logshell {
namespace {

TEST_F(MathsWindows, DataFileWindows_ShowTheSelectorAndTheSaveDialog)
{
    // The selector runs modally over the library and its choices go into the session.
    SessionHandle library = -1;
    ASSERT_TRUE(vlm::OpenSession(demo.maths, library));
    vlm::GotoRoot(library);
    std::vector<std::string> shown;
    ui::SetModalHook([&](QDialog& dialog) {
        auto* selector = dynamic_cast<TMathsSelector*>(&dialog);
        if (!selector)
            return int(ui::mrCancel);
        // The names are collected before the double click so that they show the grid as it was
        // opened.
        for (int r = 0; r < selector->MSGrid->rowCount(); ++r)
            shown.push_back(selector->MSGrid->item(r, 0)->text().toStdString());
        // Acts on row 0 only; after OK the stored flags are 0 for that row and 1 for the other.
        selector->MSGridDblClick(0);
        selector->OKBtnClick();
        return selector->result();
    });
    DataFileWindows windows;
    EXPECT_TRUE(windows.SelectMaths(library));
    EXPECT_EQ(shown, (std::vector<std::string>{"Throttle Smooth", "Throttle Load"}));
    MathsSelection selection;
    // The selector worked in this same session, so the position is taken back to the root before
    // the selection is loaded.
    vlm::GotoRoot(library);
    ASSERT_TRUE(LoadMathsSelection(library, selection));
    EXPECT_EQ(selection.selected, (std::vector<uint8_t>{0, 1}));
    vlm::CloseSession(library);

    // The save dialog starts in the file's folder with its name.
    answer = QString::fromStdString((folder / "saved").string());
    // The answer has no extension, so "saved" comes back as "saved.stf".
    EXPECT_EQ(windows.SaveDataFileAs("Save data file", demo.run), (folder / "saved.stf").string());
    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_EQ(fileDialogs[0],
              "Save data file|Data Files|*.stf|All Files|*|" + folder.string() + "|DemoRun.stf");
    answer.reset();
    // A cancelled dialog gives an empty path, which is how a caller tells it from a chosen file.
    EXPECT_EQ(windows.SaveDataFileAs("Save data file", demo.run), "");
}

} // namespace
} // namespace qyr::logshell
