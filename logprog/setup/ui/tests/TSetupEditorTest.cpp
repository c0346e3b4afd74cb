/*
 * Drives the logger setup editor as a user would, with keys, clicks, focus changes and file saves,
 * then checks cell texts, focus, window state and the message boxes that were recorded. The shared
 * fixture loads the Velmora library, opens an editor on a new setup and remembers the sessions,
 * which must be closed after the editor is gone and before the library is freed. Save dialogs go
 * to a fake host and message boxes to a recorder, so no test waits for a person. A typical test
 * focuses a grid cell, calls GridNewSelection to put that cell's control in place, sends input,
 * drains posted events and reads the result from the cell model. Tests that write items straight
 * into the model must rebuild the editor's lists and grids before looking at a page.
 */
#include "logprog/setup/ui/TSetupEditor.h"

#include "common/components/ControlGrid.h"
#include "common/components/VEdit.h"
#include "common/components/tests/Screenshot.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/testsupport/KeyBurst.h"
#include "tools/samples/DemoLogFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace qyr::logsetup::test {
namespace {

using Editor = logsetup::TSetupEditor;

namespace vlm = logmodel::vlm;
using components::TControlGrid;

// Stands in for the application around the editor: it counts the save dialogs and answers them
// with saveAs. While saveAs is empty the answer is that of a cancelled dialog, and the remaining
// calls do nothing.
struct RecordingHost : SetupHost
{
    std::optional<std::string> SaveDialog(const SaveDialogRequest&) override
    {
        // Counted before answering, so a cancelled dialog shows up in the count just as a
        // completed one does.
        ++dialogs;
        return saveAs;
    }
    std::string SetupDir() const override { return {}; }
    void SetSetupDir(const std::string&) override {}
    void SetSetupFile(const std::string&) override {}
    void AddSetupMRU(const std::string&) override {}
    void SProgramExecute() override {}
    int dialogs = 0;
    std::optional<std::string> saveAs;
};

// Named after the window, so the suite is "TSetupEditor".
class TSetupEditor : public ::testing::Test
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without the
    // library loaded.
    void SetUp() override { ASSERT_TRUE(logmodel::LoadVelmora()); }
    void TearDown() override
    {
        // The order matters: the editor's model still refers to a session, so the editor goes
        // first, then the sessions close, and the library they came from is freed last.
        editor.reset();
        for (SessionHandle s : sessions)
            vlm::CloseSession(s);
        logmodel::FreeVelmora();
    }
    // A new setup of that logger type in a shown editor.
    Editor& Open(uint16_t type)
    {
        // Set before the editor is built, because the callback handed to it reads this member at
        // the time of the call, not a copy taken now.
        loggerType = type;
        // The new editor is built before the assignment destroys an earlier one, so a second Open
        // in a test leaves references from the first one dangling.
        editor = std::make_unique<Editor>([this] { return loggerType; }, host);
        editor->NewSetup();
        // Collected rather than closed here: a test that calls Open in a loop leaves several
        // sessions for TearDown.
        sessions.push_back(editor->Model().Session);
        editor->show();
        // Qt gives keyboard focus to a widget only in the active window, and many checks below
        // depend on hasFocus and focusWidget.
        QApplication::setActiveWindow(editor.get());
        return *editor;
    }
    // Delivers what has been posted so far, such as layout requests or a close that waits until
    // its key has been handled. It does not run the event loop, so nothing is waited for.
    void Drain() { QCoreApplication::sendPostedEvents(); }

    logmodel::test::LogTestStore store;
    os::MessageRecorder messages;
    // Declared before the editor and therefore destroyed after it, since the editor calls back
    // into this object. Tests change saveAs and read dialogs while the editor is alive.
    RecordingHost host;
    uint16_t loggerType = logger::Zoki;
    std::unique_ptr<Editor> editor;
    std::vector<SessionHandle> sessions;
};

TEST_F(TSetupEditor, ChannelPageTabsShowAndEveryPageIsReachable)
{
    auto& e = Open(logger::Zoki);
    std::vector<QString> visible;
    // Hidden tabs still have an index, so they have to be filtered out before the texts are
    // compared.
    for (int k = 0; k < e.SetupPC->count(); ++k)
        if (e.SetupPC->isTabVisible(k))
            visible.push_back(e.SetupPC->tabText(k));
    EXPECT_EQ(visible,
              (std::vector<QString>{"Inputs", "Scalars", "Functions", "Bitmask", "Integrators",
                                    "Outputs", "Lights", "Notes", "Groups", "Log"}));
    EXPECT_EQ(e.CurrentPage(), SetupPage::Inputs);
    EXPECT_EQ(e.windowTitle(), "New Setup");
    // Row 0 is the heading and is counted, so 155 means 154 input rows.
    EXPECT_EQ(e.InputsGrid->RowCount(), 155);
    // Goes by index through hidden tabs as well. The rule checked is that a SetupPage value equals
    // its tab index, which the casts in the other tests rely on.
    for (int k = 0; k < SetupPageCount; ++k) {
        e.SetupPC->setCurrentIndex(k);
        EXPECT_EQ(int(e.CurrentPage()), k);
    }
    // Ctrl+Tab walks the visible tabs only.
    e.SetupPC->setCurrentIndex(int(SetupPage::Lights));
    QTest::keyClick(e.SetupPC, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(e.CurrentPage(), SetupPage::Notes);
    QTest::keyClick(e.SetupPC, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(e.CurrentPage(), SetupPage::Groups);
    QTest::keyClick(e.SetupPC, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(e.CurrentPage(), SetupPage::Log);
    // Log is the last visible tab, so the walk wraps round to the first one.
    QTest::keyClick(e.SetupPC, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(e.CurrentPage(), SetupPage::Inputs);
    // The Notes page loads and stores the root's notes.
    e.Cells().StoreNotes("From the test");
    e.SetupPC->setCurrentIndex(int(SetupPage::Inputs));
    // The walk above already visited Notes while there were none, so the memo passes only if
    // entering the page loads the text again.
    e.SetupPC->setCurrentIndex(int(SetupPage::Notes));
    EXPECT_EQ(e.NotesMemo->toPlainText(), "From the test");
    // Back to the first page so that the picture shows the inputs.
    e.SetupPC->setCurrentIndex(int(SetupPage::Inputs));
    WriteScreenshot(e, "TSetupEditor_NewZoki");
}

// Every tab in sight without scroll arrows, and every column's heading whole (the Lights page's
// first column once read "_ight"), for each logger's own column widths.
TEST_F(TSetupEditor, EveryTabAndHeadingShowsWhole)
{
    for (const uint16_t type : {logger::Zoki, logger::ZokiL1}) {
        SCOPED_TRACE(type);
        auto& e = Open(type);
        // Lets the posted layout requests run first; tab rectangles read before that could be
        // those of an unfinished layout.
        Drain();
        const QTabBar* tabs = e.SetupPC->tabBar();
        // A tab that had been scrolled out of sight would have a rectangle reaching beyond the
        // bar's own.
        for (int k = 0; k < e.SetupPC->count(); ++k)
            if (e.SetupPC->isTabVisible(k))
                EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(k)))
                    << e.SetupPC->tabText(k).toStdString();
        for (const SetupPage page : {SetupPage::Inputs, SetupPage::Scalars, SetupPage::Outputs,
                                     SetupPage::Lights, SetupPage::Log}) {
            e.SetupPC->setCurrentIndex(int(page));
            Drain();
            // The grids are looked up by object name, so renaming one in the editor ends in the
            // null check below.
            TControlGrid* grid =
                e.findChild<TControlGrid*>(page == SetupPage::Lights    ? "LightsGrid"
                                           : page == SetupPage::Log     ? "LogGrid"
                                           : page == SetupPage::Inputs  ? "InputsGrid"
                                           : page == SetupPage::Scalars ? "SensorsGrid"
                                                                        : "OutputsGrid");
            ASSERT_NE(grid, nullptr);
            // Measured with a bold copy of the grid's font plus 4 pixels of room: a heading 60
            // pixels wide in bold needs a column of at least 64.
            QFont font = grid->font();
            font.setBold(true);
            const QFontMetrics metrics(font);
            const auto columns = e.Cells().Columns(page);
            for (int c = 0; c < int(columns.size()); ++c)
                EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(columns[size_t(c)])) + 4,
                          grid->ColWidth(c))
                    << int(page) << " " << columns[size_t(c)];
        }
        e.SetupPC->setCurrentIndex(int(SetupPage::Lights));
        Drain();
        WriteScreenshot(e,
                        type == logger::Zoki ? "TSetupEditor_ZokiLights" : "TSetupEditor_L1Lights");
        // Destroys this type's editor before the next Open, so the two never exist side by side.
        editor.reset();
    }
}

TEST_F(TSetupEditor, NotesTypedOnTheirPageAreSavedAndReopened)
{
    auto& e = Open(logger::Zoki);
    QTabBar* tabs = e.SetupPC->tabBar();
    // Clicks the middle of the tab's own rectangle, which goes through the same mouse handling as
    // a person's click instead of setting the index.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(int(SetupPage::Notes)).center());
    ASSERT_EQ(e.CurrentPage(), SetupPage::Notes);
    ASSERT_TRUE(e.NotesMemo->isVisible());
    QTest::mouseClick(e.NotesMemo->viewport(), Qt::LeftButton);
    // QTest sends keys to the widget it is given whether or not that has the focus, so the focus
    // is checked separately.
    ASSERT_TRUE(e.NotesMemo->hasFocus());
    QTest::keyClicks(e.NotesMemo, "Track day 3");
    QTest::keyClick(e.NotesMemo, Qt::Key_Return);
    QTest::keyClicks(e.NotesMemo, "soft tyres");
    EXPECT_FALSE(e.Model().Saved);
    WriteScreenshot(e, "TSetupEditor_Notes");

    // "Save Setup" takes the focus from the memo, which writes the notes, then saves.
    QTemporaryDir dir;
    const std::string file = dir.filePath("notes.stu").toStdString();
    // From here the host answers the save dialog with this path instead of cancelling it.
    host.saveAs = file;
    // A real mouse click is needed: calling click() on the button would not move the focus out of
    // the memo, and that move is what writes the notes.
    QTest::mouseClick(e.BtnSave, Qt::LeftButton);
    ASSERT_EQ(host.dialogs, 1);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(file))) << messages.Texts().size();
    // The first editor is gone before the file is opened, so the text found below can come only
    // from the file.
    editor.reset();

    // A local editor, destroyed when the test body ends and therefore before TearDown closes the
    // session recorded for it.
    auto reopened = std::make_unique<Editor>([] { return logger::Zoki; }, host);
    ASSERT_TRUE(reopened->OpenSetup(file));
    sessions.push_back(reopened->Model().Session);
    reopened->show();
    reopened->SetupPC->setCurrentIndex(int(SetupPage::Notes));
    // The Return typed in the memo comes back from the file as a single newline.
    EXPECT_EQ(reopened->NotesMemo->toPlainText(), "Track day 3\nsoft tyres");
}

// The demo's logger setup as the editor shows it: every sensor's resolution and the function
// table's limits, and the card's run time summed from the recorded outputs.
TEST_F(TSetupEditor, TheDemoSetupShowsSoundValues)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(samples::DemoSetupName).toStdString();
    ASSERT_TRUE(samples::WriteVelmoraTree(samples::DemoSetupTree(), file));
    // Built by hand rather than with Open, which would start a new setup instead of loading this
    // file.
    editor = std::make_unique<Editor>([] { return logger::Zoki; }, host);
    ASSERT_TRUE(editor->OpenSetup(file));
    sessions.push_back(editor->Model().Session);
    editor->show();
    Editor& e = *editor;
    for (SetupPage page : {SetupPage::Scalars, SetupPage::Functions, SetupPage::Outputs}) {
        e.SetupPC->setCurrentIndex(int(page));
        const int rows = e.PageGrid(page)->RowCount();
        // More than 1 means at least one row under the heading, without which the loop below would
        // check nothing.
        EXPECT_GT(rows, 1) << int(page);
        const size_t columns = e.Cells().Columns(page).size();
        for (int row = 1; row < rows; ++row)
            for (size_t col = 0; col < columns; ++col)
                EXPECT_NE(e.Cells().CellText(page, row, int(col)), "ERROR")
                    << int(page) << " " << e.Cells().CellText(page, row, 0) << " "
                    << e.Cells().Columns(page)[col];
    }
    // Row 0 is the heading, so 0 serves as "not found" and stops the test at the assertion.
    // Looking the name up keeps the test independent of the row order.
    int water = 0;
    for (int row = 1; row < e.FuncTabGrid->RowCount(); ++row)
        if (e.Cells().CellText(SetupPage::Functions, row, 0) == "Water Temp")
            water = row;
    ASSERT_GT(water, 0);
    EXPECT_EQ(e.Cells().CellText(SetupPage::Functions, water, 1), "8x1");
    EXPECT_EQ(e.Cells().CellText(SetupPage::Functions, water, 2), "-20");
    EXPECT_EQ(e.Cells().CellText(SetupPage::Functions, water, 3), "130");
    e.SetupPC->setCurrentIndex(int(SetupPage::Functions));
    WriteScreenshot(e, "TSetupEditor_DemoFunctions");
    // 571 bytes a second (two bytes a sample on the 16-bit sensors) on a 256 kB card.
    EXPECT_EQ(e.MRTPanel0->text().toStdString(), "Maximum run time = 7m39s");
    // Opening the file and showing its pages must not have raised any message.
    EXPECT_TRUE(messages.Texts().empty());
}

// Opened on a setup, the editor has the keys on its page's current cell, not on the tab bar:
// an arrow moves in the grid instead of turning the page. The function table's "(...)" button
// opens the table's editor when clicked as when pressed.
TEST_F(TSetupEditor, OpensWithTheKeysOnThePageGridAndItsEditButtonWired)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(samples::DemoSetupName).toStdString();
    ASSERT_TRUE(samples::WriteVelmoraTree(samples::DemoSetupTree(), file));
    editor = std::make_unique<Editor>([] { return logger::Zoki; }, host);
    ASSERT_TRUE(editor->OpenSetup(file));
    sessions.push_back(editor->Model().Session);
    editor->show();
    QApplication::setActiveWindow(editor.get());
    Editor& e = *editor;
    ASSERT_EQ(e.CurrentPage(), SetupPage::Inputs);
    QWidget* focus = QApplication::focusWidget();
    // The focus may sit on the grid, on a widget inside it or on the control placed in the current
    // cell; in all three cases the page has the keys. A failure prints the name of the widget that
    // had them.
    ASSERT_TRUE(focus && (focus == e.InputsGrid || e.InputsGrid->isAncestorOf(focus) ||
                          focus == e.InputsGrid->ActiveControl()))
        << (focus ? focus->objectName().toStdString() : "nothing");
    EXPECT_EQ(e.InputsGrid->Row(), 1);
    // Sent to whichever widget has the focus. On the tab bar the same key would have turned the
    // page, which the check after the drain would catch.
    QTest::keyClick(focus, Qt::Key_Right);
    Drain();
    EXPECT_EQ(e.CurrentPage(), SetupPage::Inputs);

    e.SetupPC->setCurrentIndex(int(SetupPage::Functions));
    e.FuncTabGrid->setFocus();
    // FocusCell takes the column first, then the row, while CellText takes the page, the row and
    // then the column. This is column 4 of the first table row.
    e.FuncTabGrid->FocusCell(4, 1);
    e.GridNewSelection();
    ASSERT_EQ(e.FuncTabGrid->ActiveControl(), e.EllipsisBtn);
    QStringList opened;
    // The hook runs in place of the modal dialog, so the click returns at once instead of waiting
    // for somebody to close the form. It notes the form's name and answers OK.
    auto previous = ui::SetModalHook([&opened](QDialog& form) {
        opened << form.objectName();
        return int(ui::mrOk);
    });
    QTest::mouseClick(e.EllipsisBtn, Qt::LeftButton);
    // Put back straight after the click, because the hook holds a reference to the local list and
    // must not outlive it.
    ui::SetModalHook(std::move(previous));
    // Comparing the whole list also proves that one click opens the form once, not twice.
    EXPECT_EQ(opened, QStringList{QStringLiteral("TFTEditor")});
}

TEST_F(TSetupEditor, DigitOnHexCellStartsTheEditWithIt)
{
    auto& e = Open(logger::Zoki);
    e.InputsGrid->setFocus();
    e.InputsGrid->FocusCell(1, 2);
    e.GridNewSelection();
    // The value box already stands in the cell although the grid has the focus; the key below goes
    // to the grid and has to be passed on.
    ASSERT_EQ(e.InputsGrid->ActiveControl(), e.VEdit);
    EXPECT_EQ(e.VEdit->text(), "FC02");
    QTest::keyClick(e.InputsGrid, Qt::Key_7, Qt::NoModifier);
    Drain();
    // The digit replaces the old FC02 instead of being added to it.
    EXPECT_EQ(e.VEdit->text(), "7");
    EXPECT_TRUE(e.VEdit->hasFocus());
    // Enter leaves the editor and writes the value.
    QTest::keyClick(e.VEdit, Qt::Key_Return);
    EXPECT_TRUE(e.InputsGrid->hasFocus());
    // Hexadecimal cells are shown with four digits, so 7 reads back as 0007.
    EXPECT_EQ(e.Cells().CellText(SetupPage::Inputs, 2, 1), "0007");
    // A name cell takes a NameEdit, a type cell the combo with its type selected.
    e.InputsGrid->FocusCell(0, 1);
    e.GridNewSelection();
    EXPECT_EQ(e.InputsGrid->ActiveControl(), e.NameEdit);
    EXPECT_EQ(e.NameEdit->text(), "Analogue 1");
    e.InputsGrid->FocusCell(2, 1);
    e.GridNewSelection();
    EXPECT_EQ(e.InputsGrid->ActiveControl(), e.Combo);
    EXPECT_EQ(e.Combo->currentText(), "Analogue");
}

TEST_F(TSetupEditor, KeysTypedInOneBurstAreWrittenAsTyped)
{
    // A hex cell and a name cell of the inputs page, each in a window just opened.
    const struct
    {
        // The column comes before the row here, in FocusCell's order.
        int col, row;
        const char* typed;
        // The cell's text afterwards. Hexadecimal input is padded to four digits and put in
        // capitals, so 7a becomes 007A, while a name stays as typed.
        const char* shown;
    } cases[] = {
        {1, 2, "12\r", "0012"},
        {1, 2, "7a\r", "007A"},
        {0, 1, "Oil\r", "Oil"},
    };
    for (const auto& c : cases) {
        // A new window for each case, so a value written by one cannot affect the next.
        auto& e = Open(logger::Zoki);
        e.InputsGrid->setFocus();
        e.InputsGrid->FocusCell(c.col, c.row);
        e.GridNewSelection();
        // The keys are given to the window, not to the cell's editor: the first one finds the grid
        // focused and opens the edit, the others must land in the same edit, and the final
        // carriage return acts as Enter.
        ui::test::TypeBurst(e, c.typed);
        Drain();
        EXPECT_EQ(e.Cells().CellText(SetupPage::Inputs, c.row, c.col), c.shown) << c.typed;
        EXPECT_TRUE(e.InputsGrid->hasFocus()) << c.typed;
    }
}

// A key the cell's editor refuses (a G in a hexadecimal cell) refuses the whole entry with the
// reason: the cell keeps its value, never the digits typed around the refused key.
TEST_F(TSetupEditor, AValueTypedWithARefusedKeyWritesNothingAndSaysWhy)
{
    auto& e = Open(logger::Zoki);
    e.InputsGrid->setFocus();
    e.InputsGrid->FocusCell(1, 2);
    e.GridNewSelection();
    // Drops earlier messages so that the count below belongs to this entry alone.
    messages.Clear();
    ui::test::TypeBurst(e, "1g2\r");
    Drain();
    EXPECT_EQ(e.Cells().CellText(SetupPage::Inputs, 2, 1), "FC02");
    ASSERT_EQ(messages.Boxes().size(), 1u);
    // rfind with position 0 yields 0 only when the message starts with this text, so whatever
    // follows the reason is left open.
    EXPECT_EQ(messages.Boxes()[0].text.rfind("\"1g2\" cannot be taken: Hexadecimal digits only", 0),
              0u)
        << messages.Boxes()[0].text;
    // Typed again without the refused key, it is written.
    messages.Clear();
    // Sent to the window without focusing the cell again, so the refusal must have left it ready
    // for a new entry.
    ui::test::TypeBurst(e, "12\r");
    Drain();
    EXPECT_EQ(e.Cells().CellText(SetupPage::Inputs, 2, 1), "0012");
    EXPECT_TRUE(messages.Boxes().empty());
}

// A value a cell cannot hold is refused with the reason naming what was typed and the limit,
// and the cell keeps its value: never a fifth hex digit dropped by the box ("FFFF0" written as
// FFFF) nor a mask clamped by the write ("-1001" written as 0).
TEST_F(TSetupEditor, AValueBeyondWhatTheCellHoldsIsRefusedWithTheLimit)
{
    const struct
    {
        SetupPage page;
        // The row comes before the column here, in CellText's order, so the FocusCell call below
        // swaps the two.
        int row, col;
        const char* typed;
        // Null means the cell must keep whatever it held before. For the fraction rows, 0.5 is 128
        // of 256 parts and shows as 0.500, while 1 would need 256, one more than a byte holds.
        const char* shown; // the cell afterwards
        const char* said;  // the start of the refusal, none when written
    } cases[] = {
        {SetupPage::Inputs, 2, 1, "FFFF0\r", "FC02",
         "\"FFFF0\" cannot be taken: At most 4 hexadecimal digits can be typed here."},
        {SetupPage::Inputs, 2, 1, "ABCDE1\r", "FC02", "\"ABCDE1\" cannot be taken: At most 4"},
        {SetupPage::Inputs, 2, 1, "FFFF\r", "FFFF", nullptr},
        {SetupPage::Bitmask, 1, 1, "-1001\r", "1",
         "\"-1001\" is out of range: the box takes 0 to 65535."},
        {SetupPage::Bitmask, 1, 1, "65536\r", "1",
         "\"65536\" is out of range: the box takes 0 to 65535."},
        {SetupPage::Bitmask, 1, 1, "65535\r", "65535", nullptr},
        {SetupPage::Bitmask, 1, 1, "0\r", "0", nullptr},
        // A fraction row holds 256ths in one byte: 1 and more, or below 0, never fit.
        {SetupPage::Inputs, 33, 3, "1\r", nullptr, "\"1\" is out of range: the box takes 0 to"},
        {SetupPage::Inputs, 33, 3, "-0.5\r", nullptr, "\"-0.5\" is out of range"},
        {SetupPage::Inputs, 33, 3, "0.5\r", "0.500", nullptr},
    };
    for (const auto& c : cases) {
        auto& e = Open(logger::Zoki);
        TControlGrid* grid = e.InputsGrid;
        // The bitmask page starts without rows, so its insert button first has to make the row
        // that the case types into.
        if (c.page == SetupPage::Bitmask) {
            e.SetupPC->setCurrentIndex(int(SetupPage::Bitmask));
            e.BitmaskIns->click();
            grid = e.BitmaskGrid;
        }
        if (c.page == SetupPage::Inputs) {
            // Guards the table's column numbers: were the columns to move, the case would stop
            // here instead of testing another cell.
            ASSERT_EQ(e.Cells().Columns(c.page)[size_t(c.col)], c.col == 1 ? "ComCode" : "ID Code");
        }
        // Read before typing, for the cases that expect an unchanged cell without naming its
        // value.
        const std::string before = e.Cells().CellText(c.page, c.row, c.col);
        grid->setFocus();
        grid->FocusCell(c.col, c.row);
        e.GridNewSelection();
        ASSERT_EQ(grid->ActiveControl(), e.VEdit) << c.typed;
        // A fraction cell takes no key from the grid: its editor is entered first.
        if (!e.Cells().TakesTypedKey(c.page, c.row, c.col)) {
            // Focus is given by hand and the old text removed, so that the typed characters are
            // the whole entry, as they are in cells that open on the first key.
            e.VEdit->setFocus();
            e.VEdit->clear();
        }
        // Cleared after the cell has been entered, so that only what the entry itself causes is
        // counted.
        messages.Clear();
        ui::test::TypeBurst(e, c.typed);
        Drain();
        EXPECT_EQ(e.Cells().CellText(c.page, c.row, c.col), c.shown ? c.shown : before) << c.typed;
        if (!c.said) {
            EXPECT_TRUE(messages.Boxes().empty()) << c.typed;
            continue;
        }
        EXPECT_EQ(messages.Boxes().size(), 1u) << c.typed;
        // The count above is a non-fatal check, which lets the remaining cases run, so the list
        // must be tested again before its first element is read.
        if (!messages.Boxes().empty()) {
            EXPECT_EQ(messages.Boxes()[0].text.rfind(c.said, 0), 0u) << messages.Boxes()[0].text;
        }
    }
}

// Escape in a cell being edited gives up that edit only: the cell keeps its value, the grid
// takes the keys back, and the window neither asks about saving nor closes. Return in the same
// edit writes it.
TEST_F(TSetupEditor, EscapeInACellCancelsThatEditOnly)
{
    const struct
    {
        int col, row;
        const char* typed;
        const char* kept;    // after Escape
        const char* written; // after the same keys and Return
    } cases[] = {
        {1, 2, "12", "FC02", "0012"},
        {0, 1, "Oil", "Analogue 1", "Oil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto& e = Open(logger::Zoki);
        e.InputsGrid->setFocus();
        e.InputsGrid->FocusCell(c.col, c.row);
        e.GridNewSelection();
        // Remembered before typing, so the checks below can tell that the same control held the
        // edit and is still in the cell after Escape.
        QWidget* cellEditor = e.InputsGrid->ActiveControl();
        ui::test::TypeBurst(e, c.typed);
        // The first key must have moved the focus from the grid into the cell's control; otherwise
        // the Escape below would not test a cell edit.
        ASSERT_EQ(QApplication::focusWidget(), cellEditor);
        QTest::keyClick(cellEditor, Qt::Key_Escape);
        Drain();
        EXPECT_EQ(e.Cells().CellText(SetupPage::Inputs, c.row, c.col), c.kept);
        EXPECT_TRUE(e.InputsGrid->hasFocus());
        EXPECT_TRUE(e.isVisible());
        EXPECT_TRUE(messages.Boxes().empty());
        ASSERT_EQ(e.InputsGrid->ActiveControl(), cellEditor);
        const auto* line = qobject_cast<QLineEdit*>(cellEditor);
        ASSERT_TRUE(line);
        // The control itself must also go back to the cell's value; if it kept the typed text, a
        // later loss of focus could still write it.
        EXPECT_EQ(line->text().toStdString(), c.kept);

        // The same keys once more, now ended with Return: the cancelled edit must not stop the
        // next one from being written.
        ui::test::TypeBurst(e, QString(c.typed) + "\r");
        Drain();
        EXPECT_EQ(e.Cells().CellText(SetupPage::Inputs, c.row, c.col), c.written);
        EXPECT_TRUE(e.isVisible());
        messages.Clear();
    }
}

TEST_F(TSetupEditor, EscapeAsksBeforeThrowingChangesAway)
{
    auto& e = Open(logger::Zoki);
    e.InputsGrid->setFocus();
    e.InputsGrid->FocusCell(0, 1);
    e.GridNewSelection();
    e.NameEdit->setFocus();
    e.NameEdit->setText("Oil Pressure");
    // Return writes the name, so the Escape keys further down meet no open edit and are about
    // closing the window.
    QTest::keyClick(e.NameEdit, Qt::Key_Return);
    EXPECT_EQ(e.Cells().CellText(SetupPage::Inputs, 1, 0), "Oil Pressure");
    EXPECT_FALSE(e.Model().Saved);

    // Sets the answer for the boxes to come; the box itself appears only once the posted close has
    // run.
    messages.Answer(os::MsgAnswer::Cancel);
    QTest::keyClick(e.InputsGrid, Qt::Key_Escape);
    QTest::keyClick(e.InputsGrid, Qt::Key_Escape); // one close request for both
    EXPECT_TRUE(messages.Boxes().empty());         // it runs after the key
    Drain();
    // The answer was Cancel, so the window stays open and the change is still unsaved when the
    // next Escape asks again.
    EXPECT_TRUE(e.isVisible());
    ASSERT_EQ(messages.Boxes().size(), 1u);
    messages.Answer(os::MsgAnswer::No);
    QTest::keyClick(e.InputsGrid, Qt::Key_Escape);
    Drain();
    EXPECT_FALSE(e.isVisible());
    // The recorder was not cleared in between, so this counts both questions: the one answered
    // Cancel and the one answered No.
    ASSERT_EQ(messages.Boxes().size(), 2u);
    EXPECT_EQ(messages.Boxes()[0].text, "Save changes to this setup?");
    EXPECT_EQ(messages.Boxes()[0].caption, "QyrLog");
    EXPECT_EQ(messages.Boxes()[0].buttons, os::MsgButtons::YesNoCancel);
    EXPECT_EQ(host.dialogs, 0); // nothing saved
}

// A tab clicked while a cell's editor has the focus takes the focus from the editor, which writes
// what it holds only where that differs from the cell: an opened setup whose pages were only
// looked at closes without asking, one whose cell was typed over asks.
TEST_F(TSetupEditor, AClickedTabIsNoChange)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(samples::DemoSetupName).toStdString();
    ASSERT_TRUE(samples::WriteVelmoraTree(samples::DemoSetupTree(), file));
    const struct
    {
        const char* what;
        // A function rather than a pointer, because each case builds a new editor and the control
        // has to be taken from that one.
        QWidget* (*editor)(Editor&);
        const char* typed; // null: nothing typed
    } cases[] = {
        {"a name cell", [](Editor& e) -> QWidget* { return e.NameEdit; }, nullptr},
        {"a value cell", [](Editor& e) -> QWidget* { return e.VEdit; }, nullptr},
        {"a name cell typed over", [](Editor& e) -> QWidget* { return e.NameEdit; }, "Oil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.Clear();
        editor = std::make_unique<Editor>([] { return logger::Zoki; }, host);
        ASSERT_TRUE(editor->OpenSetup(file));
        sessions.push_back(editor->Model().Session);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        Editor& e = *editor;
        // An opened setup starts out as saved, unlike a new one, so a later question can come only
        // from a change made here.
        ASSERT_TRUE(e.Model().Saved);
        e.InputsGrid->setFocus();
        // The first input's name, or its ComCode (a value).
        e.InputsGrid->FocusCell(c.editor(e) == e.NameEdit ? 0 : 1, 1);
        e.GridNewSelection();
        QWidget* cell = c.editor(e);
        ASSERT_TRUE(cell->isVisible());
        cell->setFocus();
        if (c.typed)
            static_cast<QLineEdit*>(cell)->setText(QString::fromLatin1(c.typed));
        QTabBar* tabs = e.SetupPC->tabBar();
        // A mouse click rather than setCurrentIndex, because the point is what the editor writes
        // when a click on the tab takes its focus.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(int(SetupPage::Lights)).center());
        ASSERT_EQ(e.SetupPC->currentIndex(), int(SetupPage::Lights));
        // Set for the untouched cases too, so that an unexpected question is recorded and fails
        // the comparison below.
        messages.Answer(os::MsgAnswer::No);
        e.BtnClose->click();
        Drain();
        EXPECT_FALSE(e.isVisible());
        EXPECT_EQ(messages.Texts(), c.typed
                                        ? std::vector<std::string>{"Save changes to this setup?"}
                                        : std::vector<std::string>{});
    }
}

TEST_F(TSetupEditor, ANewSetupLeftUntouchedClosesWithoutAsking)
{
    {
        // A cancelled save dialog changes nothing in it either.
        auto& e = Open(logger::Zoki);
        // A new setup is unsaved from the start and still closes silently below, so the question
        // depends on more than this flag.
        EXPECT_FALSE(e.Model().Saved);
        // The host has no saveAs here, so the dialog is opened, counted and cancelled.
        e.BtnSave->click();
        EXPECT_EQ(host.dialogs, 1);
        e.BtnClose->click();
        Drain();
        EXPECT_FALSE(e.isVisible());
        EXPECT_TRUE(messages.Boxes().empty());
    }
    // A row added is a change worth asking about.
    auto& e = Open(logger::Zoki);
    e.SetupPC->setCurrentIndex(int(SetupPage::Scalars));
    e.SensorsGrid->setFocus();
    // With the grid focused, Insert adds a row and puts the name editor in it.
    QTest::keyClick(e.SensorsGrid, Qt::Key_Insert);
    // Ends the name edit without typing anything, so the added row is the one change the question
    // can be about.
    QTest::keyClick(e.NameEdit, Qt::Key_Escape);
    messages.Answer(os::MsgAnswer::Cancel);
    e.BtnClose->click();
    Drain();
    EXPECT_TRUE(e.isVisible());
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Save changes to this setup?"});
}

// A page without rows shows its empty label in place of its grid: a right click there pops the
// page's Insert too, or the page could never get its first row.
TEST_F(TSetupEditor, AnEmptyPageTakesItsFirstRowFromItsPopup)
{
    auto& e = Open(logger::Zoki);
    int pages = 0;
    for (const SetupPage page : {SetupPage::Inputs, SetupPage::Scalars, SetupPage::Functions,
                                 SetupPage::Bitmask, SetupPage::Integrators}) {
        SCOPED_TRACE(int(page));
        e.SetupPC->setCurrentIndex(int(page));
        QLabel* empty = e.EmptyLabels[size_t(page)];
        // Pages that are hidden or already have rows are passed over; a label's visibility tells
        // something only once its page is the current one.
        if (!e.SetupPC->isTabVisible(int(page)) || !empty->isVisible())
            continue;
        ++pages;
        ASSERT_EQ(e.Cells().ItemCount(page), 0);
        // The event is built and sent to the label itself, since an empty page shows no grid that
        // could receive the right click.
        QContextMenuEvent click(QContextMenuEvent::Mouse, empty->rect().center(),
                                empty->mapToGlobal(empty->rect().center()));
        QApplication::sendEvent(empty, &click);
        ASSERT_TRUE(e.InsDelPopup->isVisible());
        // Clicks the Insert entry at its place in the open menu, so the popup's own mouse handling
        // is tested and not just the action.
        QTest::mouseClick(e.InsDelPopup, Qt::LeftButton, {},
                          e.InsDelPopup->actionGeometry(e.Insert1).center());
        EXPECT_FALSE(e.InsDelPopup->isVisible());
        EXPECT_EQ(e.Cells().ItemCount(page), 1);
        // With its first row the page swaps the label for the grid.
        EXPECT_TRUE(e.PageGrid(page)->isVisible());
        EXPECT_FALSE(empty->isVisible());
    }
    // Makes sure the test did its work: if the pages were skipped above, it would otherwise pass
    // without checking one.
    EXPECT_GE(pages, 3);
}

TEST_F(TSetupEditor, YesSavesAndACancelledSaveKeepsTheWindow)
{
    auto& e = Open(logger::Zoki);
    // Reports a cell edit straight to the model, so that closing asks without a cell having to be
    // typed in.
    e.Model().Note(SetupEvent::CellEdited);
    messages.Answer(os::MsgAnswer::Yes);
    e.BtnClose->click();
    // Yes starts a save, and the host, having no saveAs, cancels it. The window must then stay, or
    // the changes would be lost.
    EXPECT_EQ(host.dialogs, 1);
    EXPECT_TRUE(e.isVisible());
}

TEST_F(TSetupEditor, ViewModeClosesWithoutAQuestion)
{
    loggerType = logger::Zoki;
    SessionHandle data = 0;
    ASSERT_TRUE(vlm::NewSession(data));
    // This session is made by the test, not by the editor, but TearDown closes it like the others,
    // after the editor is gone.
    sessions.push_back(data);
    editor = std::make_unique<Editor>([this] { return loggerType; }, host);
    ASSERT_TRUE(vlm::SetDefaultSession(data));
    ASSERT_TRUE(editor->Model().DefaultZokiSetup(data));
    editor->ViewSetup(data, "run.stf");
    editor->show();
    QApplication::setActiveWindow(editor.get());
    EXPECT_EQ(editor->windowTitle(), "run.stf");
    EXPECT_TRUE(editor->BtnSave->isHidden());
    EXPECT_TRUE(editor->BtnProg->isHidden());
    EXPECT_TRUE(editor->CardSize->isHidden());
    EXPECT_TRUE(editor->Model().Saved);
    // Set by hand so that the close meets an unsaved model; in View mode it must still not ask.
    editor->Model().Saved = false; // a sensor edited in View mode
    QTest::keyClick(editor->InputsGrid, Qt::Key_Escape);
    Drain();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(TSetupEditor, ComboShowsQuestionMarkForAnUnknownText)
{
    auto& e = Open(logger::Zoki);
    e.FillCombo(6);
    e.SelectComboText("XOR");
    // A text that is not among the entries selects nothing, instead of leaving some other entry
    // looking chosen.
    EXPECT_EQ(e.Combo->currentIndex(), -1);
    e.SelectComboText("AND");
    EXPECT_EQ(e.Combo->currentText(), "AND");
    EXPECT_TRUE(e.Model().Saved == false);
}

TEST_F(TSetupEditor, RenamedScalarRowStaysSelected)
{
    auto& e = Open(logger::Zoki);
    for (const char* name : {"Beta", "Delta"}) {
        ASSERT_TRUE(vlm::InsertItemBlocks(item::Scalar, 1, -1));
        ASSERT_TRUE(vlm::OpenItem(item::Scalar, 65535, -1));
        vlm::PutText(value::Name, name, -1);
        vlm::CloseItem(-1);
    }
    // The items were written to the model without the editor knowing, so its lists and then its
    // grids are brought up to date before the page is used.
    e.Operations().RebuildLists();
    e.ShowPageGrids();
    e.SetupPC->setCurrentIndex(int(SetupPage::Scalars));
    e.SensorsGrid->setFocus();
    e.SensorsGrid->FocusCell(0, 1);
    e.GridNewSelection();
    ASSERT_EQ(e.SensorsGrid->ActiveControl(), e.NameEdit);
    e.NameEdit->setFocus();
    e.NameEdit->setText("Zeta");
    QTest::keyClick(e.NameEdit, Qt::Key_Return);
    // The rows are kept in name order: Beta was row 1, but as Zeta it sorts behind Delta and moves
    // to row 2.
    EXPECT_EQ(e.Cells().CellText(SetupPage::Scalars, 2, 0), "Zeta");
    // The selection has to move with the renamed row; staying on row 1 would leave Delta selected.
    EXPECT_EQ(e.SensorsGrid->Row(), 2);
}

// Appends a named item with references (number, target type, name) to the logger item.
void AppendItem(uint16_t type, const std::string& name,
                std::vector<std::tuple<uint16_t, uint16_t, std::string>> refs = {},
                std::optional<uint8_t> resolution = {})
{
    // A fatal assertion ends this helper only, not the test that called it; the test goes on with
    // the failure recorded.
    ASSERT_TRUE(vlm::InsertItemBlocks(type, 1, -1));
    ASSERT_TRUE(vlm::OpenItem(type, 65535, -1));
    vlm::PutText(value::Name, name, -1);
    // Written only when given, since 0 is a real resolution here and not the same as none.
    if (resolution)
        vlm::PutU8(value::Resolution, *resolution, -1);
    for (const auto& [number, target, targetName] : refs) {
        // Inserted while the item above is still open, which is what puts the reference inside it.
        ASSERT_TRUE(vlm::InsertItemBlocks(item::Reference, 1, -1));
        ASSERT_TRUE(vlm::OpenItem(item::Reference, 65535, -1));
        vlm::PutU16(value::ReferenceNo, number, -1);
        vlm::PutU16(value::TargetType, target, -1);
        vlm::PutText(value::Name, targetName, -1);
        // Closes the reference before the next one is inserted, so that references end up side by
        // side and not nested; the item itself is closed after the loop.
        vlm::CloseItem(-1);
    }
    vlm::CloseItem(-1);
}

TEST_F(TSetupEditor, InsertAndDeleteKeysAddAndDeleteRows)
{
    auto& e = Open(logger::Zoki);
    // The output added next refers to this scalar by its name, and that reference is what makes
    // deleting it fail below.
    AppendItem(item::Scalar, "Temp", {}, 0);
    AppendItem(item::Output, "Water",
               {{SensorRef, item::Scalar, "Temp"}, {SourceRef, item::Input, "Analogue 1"}});
    e.Operations().RebuildLists();
    e.ShowPageGrids();
    e.SetupPC->setCurrentIndex(int(SetupPage::Scalars));
    e.SensorsGrid->setFocus();
    e.SensorsGrid->FocusCell(0, 1);
    e.GridNewSelection();
    // The referenced scalar stays.
    QTest::keyClick(e.SensorsGrid, Qt::Key_Delete);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], "This sensor is currently in use and cannot be deleted");
    // Still the heading and Temp: the refusal removed nothing.
    EXPECT_EQ(e.SensorsGrid->RowCount(), 2);
    // Insert: a new, unnamed last row with its name editor.
    QTest::keyClick(e.SensorsGrid, Qt::Key_Insert);
    EXPECT_EQ(e.SensorsGrid->RowCount(), 3);
    EXPECT_EQ(e.SensorsGrid->Row(), 2);
    EXPECT_EQ(e.SensorsGrid->ActiveControl(), e.NameEdit);
    EXPECT_EQ(e.Cells().CellText(SetupPage::Scalars, 2, 2), "1");
    // The pop-up menu's Delete removes it again.
    e.Delete1->trigger();
    EXPECT_EQ(e.SensorsGrid->RowCount(), 2);
    EXPECT_EQ(e.Model().ScalarList.size(), 1u);

    // Outputs: the output Water is deletable; the empty page then says so.
    e.SetupPC->setCurrentIndex(int(SetupPage::Outputs));
    // The count is taken first and compared relatively, so the test does not depend on the outputs
    // a new setup already has.
    const int outputs = e.OutputsGrid->RowCount();
    e.OutputsGrid->setFocus();
    int row = 0;
    for (int r = 1; r < outputs; ++r)
        if (e.Cells().CellText(SetupPage::Outputs, r, 0) == "Water")
            row = r;
    ASSERT_GT(row, 0);
    e.OutputsGrid->FocusCell(0, row);
    e.GridNewSelection();
    e.OutDel->click();
    EXPECT_EQ(e.OutputsGrid->RowCount(), outputs - 1);
    // Still the single refusal from the scalar page: Water refers to others, but nothing refers to
    // it.
    EXPECT_EQ(messages.Texts().size(), 1u);
}

TEST_F(TSetupEditor, OutputRateShowsTheRunTime)
{
    auto& e = Open(logger::Zoki);
    AppendItem(item::Scalar, "Temp", {}, 0);
    e.Operations().RebuildLists();
    e.ShowPageGrids();
    EXPECT_EQ(e.MRTPanel0->text(), "Maximum run time = N/A");
    e.SetupPC->setCurrentIndex(int(SetupPage::Outputs));
    e.OutputsGrid->setFocus();
    QTest::keyClick(e.OutputsGrid, Qt::Key_Insert);
    // The inserted row is kept in a variable because the following steps go back to it for the
    // sensor and the rate.
    const int row = e.OutputsGrid->Row();
    EXPECT_EQ(row, e.OutputsGrid->RowCount() - 1);
    ASSERT_EQ(e.OutputsGrid->ActiveControl(), e.NameEdit);
    e.NameEdit->setFocus();
    e.NameEdit->setText("Water");
    QTest::keyClick(e.NameEdit, Qt::Key_Return);
    // Sensor, then rate: picked in the combo as a person would.
    e.OutputsGrid->FocusCell(2, row);
    e.GridNewSelection();
    ASSERT_EQ(e.OutputsGrid->ActiveControl(), e.Combo);
    e.Combo->setCurrentIndex(e.Combo->findText("Temp"));
    e.OutputsGrid->FocusCell(3, row);
    e.GridNewSelection();
    e.Combo->setCurrentIndex(e.Combo->findText("100Hz"));
    // Read straight after the choice: picking an entry writes it, without Return or leaving the
    // cell.
    EXPECT_EQ(e.Cells().CellText(SetupPage::Outputs, row, 3), "100Hz");
    // 256 kB at 100 samples of two bytes a second is 262144 / 200 = 1310.72 seconds, cut to 1310,
    // which is 21 minutes and 50 seconds.
    EXPECT_EQ(e.MRTPanel0->text(), "Maximum run time = 21m50s");
    // A bigger card: written to the settings, shown at once.
    e.CardSize->setCurrentIndex(2);
    // The handler is called directly, so the check does not depend on which signal of the combo
    // leads to it.
    e.CardSizeChange();
    // 5242 seconds: four times 1310.72 is 5242.88, cut to whole seconds, so this card holds four
    // times as much as the one before.
    EXPECT_EQ(e.MRTPanel0->text(), "Maximum run time = 1h27m22s");
    // Starts at a value that is no card index, so a setting that was not read cannot pass for 2.
    int32_t size = -1;
    logmodel::RegInteger(logmodel::ProgramName, "Card", "Card Size", size, false);
    EXPECT_EQ(size, 2);
    WriteScreenshot(e, "TSetupEditor_Outputs");
}

TEST_F(TSetupEditor, RefusedRateShowsTheOldRate)
{
    auto& e = Open(logger::Zoki);
    AppendItem(item::Output, "A", {{SourceRef, item::Input, "Analogue 1"}});
    // B takes its source from output A, so A cannot stop being recorded while B still is.
    AppendItem(item::Output, "B", {{SourceRef, item::Output, "A"}});
    // Gives both outputs the rate that the combo shows as 100Hz further down.
    for (const auto& [name, rate] : {std::pair{"A", 3}, std::pair{"B", 3}}) {
        const int count = vlm::GetItemCount(item::Output, -1);
        for (int k = 0; k < count; ++k) {
            ASSERT_TRUE(vlm::OpenItem(item::Output, k, -1));
            std::string text;
            vlm::GetText(value::Name, text, -1);
            // The outputs are matched by name, because a new setup may hold others besides these
            // two.
            if (text == name)
                vlm::PutU8(value::Rate, uint8_t(rate), -1);
            vlm::CloseItem(-1);
        }
    }
    e.Operations().RebuildLists();
    e.ShowPageGrids();
    e.SetupPC->setCurrentIndex(int(SetupPage::Outputs));
    e.OutputsGrid->FocusCell(3, 1); // "A" sorts first
    e.GridNewSelection();
    ASSERT_EQ(e.Combo->currentText(), "100Hz");
    // Asks for the forbidden step: A is to stop recording while B, which is fed by it, goes on.
    e.Combo->setCurrentIndex(e.Combo->findText("No Record"));
    ASSERT_EQ(messages.Texts().size(), 1u);
    // Searched for anywhere in the message, so the words before it are left open; naming B tells
    // the user which output to change first.
    EXPECT_NE(messages.Texts()[0].find("the following outputs must be set to NO RECORD first: B"),
              std::string::npos);
    // The combo had already moved to the new entry, so after the refusal it must be set back to
    // the rate still stored.
    EXPECT_EQ(e.Combo->currentText(), "100Hz");
}

TEST_F(TSetupEditor, DoubleClickTogglesThePullUpFlag)
{
    auto& e = Open(logger::Zoki);
    e.InputsGrid->FocusCell(4, 9);
    e.GridNewSelection();
    EXPECT_EQ(e.Cells().LookOf(SetupPage::Inputs, 9, 4).mark, CellMark::Cross);
    // The rectangle is used as viewport coordinates, so the click below goes to the viewport and
    // not to the grid.
    const QPoint at = e.InputsGrid->CellRect(4, 9).center();
    QTest::mouseDClick(e.InputsGrid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The mark turns from cross to tick without a cell editor being opened or Return pressed.
    EXPECT_EQ(e.Cells().LookOf(SetupPage::Inputs, 9, 4).mark, CellMark::Tick);
    EXPECT_FALSE(e.Model().Saved);
}

TEST_F(TSetupEditor, ChannelPagesOfAGeneratedZokiSetup)
{
    auto& e = Open(logger::Zoki);
    AppendItem(item::Scalar, "Oil Press", {}, 0);
    AppendItem(item::Scalar, "Throttle", {}, 1);
    // Gives the Functions page a row; without one it would show its empty label, and the grid
    // check below would fail.
    AppendItem(item::FunctionTable, "Water Curve", {}, 1);
    AppendItem(item::Output, "Oil Pressure",
               {{SensorRef, item::Scalar, "Oil Press"}, {SourceRef, item::Input, "Analogue 1"}});
    AppendItem(item::Output, "TPS",
               {{SensorRef, item::Scalar, "Throttle"}, {SourceRef, item::Input, "Analogue 2"}});
    e.Operations().RebuildLists();
    e.ShowPageGrids();
    // The items went straight into the model, so the run time is recalculated by hand before the
    // pictures are taken.
    e.RefreshRunTime();
    const std::pair<SetupPage, const char*> shots[] = {
        {SetupPage::Inputs, "TSetupEditor_Inputs"},
        {SetupPage::Scalars, "TSetupEditor_Scalars"},
        {SetupPage::Functions, "TSetupEditor_Functions"},
        {SetupPage::Outputs, "TSetupEditor_OutputsPage"},
    };
    for (const auto& [page, name] : shots) {
        e.SetupPC->setCurrentIndex(int(page));
        // Asks whether the grid is hidden in relation to the editor, so the result does not depend
        // on the window itself being on screen.
        EXPECT_TRUE(e.PageGrid(page)->isVisibleTo(&e)) << name;
        WriteScreenshot(e, name);
    }
}

} // namespace
} // namespace qyr::logsetup::test
