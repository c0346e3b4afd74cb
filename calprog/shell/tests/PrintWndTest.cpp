// The print selection on a definition built here, with stand-in windows of every printable
// kind that record what they print, and on the demo calibration with the real editors, each
// job going to a PDF file of the test's own.
#include "calprog/shell/PrintWnd.h"
#include "calprog/shell/FileMenuCommands.h"

#include "calprog/shell/NotesWnd.h"
#include "calprog/shell/StartUp.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/ViewWindows.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/IniFixture.h"
#include "calprog/services/tests/TestServices.h"
#include "calprog/shell/tests/MainFormFixture.h"
#include "common/components/DrawGrid.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Printing.h"
#include "tools/samples/DemoFiles.h"

#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qyr::model::ViewRegistration;
using qyr::shell::PrintRow;

namespace {

// The box a job that went to a PDF file ends with.
std::string PrintedTo(const fs::path& pdf)
{
    // The wording comes from the ui layer's own function, so the tests pin down which path the box
    // names and leave its phrasing to that function.
    return qyr::ui::PrintedToFileText(QString::fromStdString(pdf.string())).toStdString();
}

// Qt writes one "/Type /Page" dictionary per page beside the "/Type /Pages" tree.
int PdfPages(const fs::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    // A file that cannot be opened gives -1, which no real page count can equal, so a job that
    // wrote nothing is not mistaken for a document without pages.
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = file.readAll();
    int pages = 0;
    // The search text is also the start of "/Type /Pages", so the page tree is hit as well. A
    // document of two pages with one tree gives three hits, of which the check below counts two.
    // Going on from at + 1 keeps the same hit from being found again.
    for (qsizetype at = bytes.indexOf("/Type /Page"); at >= 0;
         at = bytes.indexOf("/Type /Page", at + 1)) {
        // The tree's key is exactly 12 characters long. Cut short by the end of the file, the
        // piece is shorter and so counts as a page.
        if (bytes.mid(at, 12) != "/Type /Pages")
            ++pages;
    }
    return pages;
}

// What the stand-in windows printed, in order, with the job's title they saw.
struct PrintLog
{
    // One caption per PrintWindow call, however many pages the window fills.
    std::vector<std::string> printed;
    // Overwritten by each window that prints, so it holds what the last one saw.
    std::string jobTitle;
};

// A printable window of any kind: prints its caption on as many pages as it is given.
class Printable : public QWidget, public qyr::ui::PrintableWindow
{
public:
    // The log is kept by reference and has to outlive the window. In the tests it is a member of
    // the fixture, while the windows are locals of the test bodies.
    Printable(PrintLog& log, const std::string& caption, int pages) : log(log), pages(pages)
    {
        // The caption becomes the window title, which PrintWindow both logs and draws, so no
        // second copy is kept.
        setWindowTitle(QString::fromStdString(caption));
    }
    void PrintWindow(QPrinter& printer, QPainter& painter) override
    {
        log.printed.push_back(windowTitle().toStdString());
        log.jobTitle = printer.docName().toStdString();
        for (int page = 0; page < pages; ++page) {
            // A break is made only between the window's own pages: with pages = 2 there is one
            // newPage call. The first page is drawn where the caller left the painter, so starting
            // each window on a fresh page is the caller's task.
            if (page > 0)
                printer.newPage();
            painter.drawText(200, 200, windowTitle());
        }
    }

private:
    PrintLog& log;
    int pages;
};

// Enters itself in the program's list of option windows through its registration, which is how the
// print selection finds it. Region -1 is used for the window of all options. The registration is
// the last member, so it is destroyed first, before the rest of the window goes.
class OptionWindow : public Printable, public qyr::model::OptionView
{
public:
    // Members are set up in the order they are declared, so region already has its value when the
    // registration hands out this.
    OptionWindow(PrintLog& log, const std::string& caption, int region, int pages = 1)
        : Printable(log, caption, pages), region(region), entry(qyr::model::OptionForms(), this)
    {}
    void RefreshOption(int) override {}
    void RefreshUserScaled() override {}
    // The list test shows how this number enters a row's code: the low half is the region plus
    // one, so region 1 gives 2 and -1 gives 0.
    int RegionIndex() const override { return region; }

private:
    int region;
    ViewRegistration<qyr::model::OptionView> entry;
};

// Registered without an index, like the option windows, and its row's code ends in 0.
class ScalarWindow : public Printable, public qyr::model::ScalarView
{
public:
    ScalarWindow(PrintLog& log, const std::string& caption, int pages = 1)
        : Printable(log, caption, pages), entry(qyr::model::ScalarForms(), this)
    {}
    void RefreshScalar(int) override {}
    void RefreshUserScaled() override {}

private:
    ViewRegistration<qyr::model::ScalarView> entry;
};

// The slot is the position in the group window list and comes back as the low half of the row's
// code: slot 5 is listed as 128 * 65536 + 5.
class GroupWindow : public Printable, public qyr::model::OptionGroupView
{
public:
    GroupWindow(PrintLog& log, const std::string& caption, int slot, int pages = 1)
        : Printable(log, caption, pages), entry(qyr::model::CustGenOPWnd(), slot, this)
    {}
    void RefreshOption(int) override {}
    void RefreshAll() override {}

private:
    ViewRegistration<qyr::model::OptionGroupView> entry;
};

// Registered under its table's index. That index, not the caption, decides which table name the
// row shows.
class TableWindow : public Printable, public qyr::model::TableView
{
public:
    TableWindow(PrintLog& log, const std::string& caption, int table, int pages = 1)
        : Printable(log, caption, pages), entry(qyr::model::TableForm(), table, this)
    {}
    void InvalidateTableGrid() override {}
    void Refresh() override {}
    void Rebuild() override {}

private:
    ViewRegistration<qyr::model::TableView> entry;
};

// Table graphs have a list of their own, so one table can have a grid and a graph open at once and
// get a row for each.
class TableGraphWindow : public Printable, public qyr::model::TableGraphView
{
public:
    TableGraphWindow(PrintLog& log, const std::string& caption, int table, int pages = 1)
        : Printable(log, caption, pages), entry(qyr::model::TableGraphForm(), table, this)
    {}
    void Invalidate() override {}
    void Refresh() override {}
    void Rebuild() override {}

private:
    ViewRegistration<qyr::model::TableGraphView> entry;
};

// The same arrangement for map grids, entered under the map's index.
class MapWindow : public Printable, public qyr::model::MapView
{
public:
    MapWindow(PrintLog& log, const std::string& caption, int map, int pages = 1)
        : Printable(log, caption, pages), entry(qyr::model::MapForm(), map, this)
    {}
    void InvalidateMapGrid() override {}
    void InvalidateXGrid() override {}
    void InvalidateYGrid() override {}
    void Rebuild() override {}

private:
    ViewRegistration<qyr::model::MapView> entry;
};

// Kept in a list apart from the map grids, so a graph can be open for a map whose grid is not.
class MapGraphWindow : public Printable, public qyr::model::MapGraphView
{
public:
    MapGraphWindow(PrintLog& log, const std::string& caption, int map, int pages = 1)
        : Printable(log, caption, pages), entry(qyr::model::MapGraphForm(), map, this)
    {}
    void InvalidateGraph() override {}
    void Rebuild() override {}

private:
    ViewRegistration<qyr::model::MapGraphView> entry;
};

// Registers as a view but is no PrintableWindow, which lets a test show that a registered slice
// gets no row.
class SliceWindow : public QWidget, public qyr::model::MapSliceView
{
public:
    explicit SliceWindow(int map) : entry(qyr::model::MapSliceForm(), map, this) {}
    void Redraw() override {}
    void Rebuild() override {}

private:
    ViewRegistration<qyr::model::MapSliceView> entry;
};

std::unique_ptr<qyr::model::Region<qyr::model::Stdcom>> NamedRegion(const char* name, int page)
{
    // The name field is 20 bytes, filled with zeros first. "Engine" takes 6 and leaves 14 zeros; a
    // name of 20 characters or more would fill the field with no zero at its end.
    std::array<char, 20> bytes{};
    std::copy_n(name, std::min<std::size_t>(std::strlen(name), bytes.size()), bytes.begin());
    return std::make_unique<qyr::model::Region<qyr::model::Stdcom>>(
        uint16_t(0x100), fixture::Byte(page, 0), fixture::Byte(0, 0), bytes.data(), 0);
}

// A definition of two regions, ten tables and two maps, jobs to a PDF file in a folder of the
// test's own, and a recorder for the boxes.
class TPrintForm : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services{"Qyr Pro"};

    void SetUp() override
    {
        folder = FreshTestFolder("qyrprint");
        pdf = folder / "print.pdf";
        // The path is set before a print form exists, and any remembered printer choice is dropped
        // after it, so jobs go to this file and not to one picked in an earlier test.
        setenv("QYR_PRINT_PDF", pdf.c_str(), 1);
        qyr::ui::ForgetPrinterSetup();
        // Modal dialogs are answered with Cancel at once, because nobody is there to close them.
        // The old hook is kept for TearDown.
        previousModal = qyr::ui::SetModalHook([](QDialog&) { return int(qyr::ui::mrCancel); });

        CreateCurrentDefinition();
        Ini<Stdcom>& d = *CurrentIni();
        d.SetEcuType("RACEECU1");
        // Each count is set before the entries it makes room for. The same goes for the tables and
        // maps below.
        d.SetRegionCount(2);
        d.SetRegion(0, NamedRegion("Engine", 1));
        d.SetRegion(1, NamedRegion("Gearbox", 2));
        // Ten tables named T0 to T9 start 16 addresses apart on page 1, the last one at 144. The
        // maps go on page 2, away from them.
        d.SetTableCount(10);
        for (int t = 0; t < 10; ++t)
            d.SetTable(t, fixture::MakeTable("T" + std::to_string(t), fixture::Byte(1, 16 * t), 8));
        d.SetMapCount(2);
        d.SetMap(0, fixture::MakeMap("Fuel", fixture::Byte(2, 0), 4, 4));
        d.SetMap(1, fixture::MakeMap("Spark", fixture::Byte(2, 16), 4, 4));
        // The image is made only when the definition is complete. Boxes raised up to here are then
        // dropped, so a test counts just its own.
        CreateCurrentImage();
        boxes.Clear();
    }
    void TearDown() override
    {
        // The calibration is released first, and the folder is removed last, when neither the
        // environment nor a remembered printer setup points into it any more.
        ReleaseCurrentCalibration();
        qyr::ui::SetModalHook(std::move(previousModal));
        qyr::ui::ForgetPrinterSetup();
        unsetenv("QYR_PRINT_PDF");
        fs::remove_all(folder);
    }

    // Ticks a row (1 for the first window) by a click on its tick cell.
    static void ClickCell(qyr::shell::TPrintForm& form, int col, int row)
    {
        // The header row's cells have no rectangle of their own: under the first row's.
        const QRect cell = form.PrintGrid->CellRect(col, std::max(row, 1));
        // In a helper this check ends the helper alone: the failure is recorded, no click is sent,
        // and the calling test runs on.
        ASSERT_FALSE(cell.isEmpty()) << col << "," << row;
        QPoint at = cell.center();
        // For the header only the column position is taken from the first row's cell; half a row
        // height from the top lies within the header.
        if (row == 0)
            at.setY(qyr::shell::TPrintForm::RowHeight / 2);
        QTest::mouseClick(form.PrintGrid->viewport(), Qt::LeftButton, {}, at);
    }
    // Shown, with the grid's scroll bars settled (they are shown or hidden by queued calls).
    static void Show(QWidget& form)
    {
        form.show();
        // Delivers the queued calls by hand, since no event loop runs in the test.
        QCoreApplication::sendPostedEvents();
    }
    static std::vector<bool> Ticks(const qyr::shell::TPrintForm& form)
    {
        // Index 0 is the first window, which is grid row 1, so a click on grid row 2 shows up at
        // index 1.
        std::vector<bool> ticks;
        for (std::size_t i = 0; i < form.Rows().size(); ++i)
            ticks.push_back(form.Ticked(int(i)));
        return ticks;
    }

    fs::path folder;
    fs::path pdf;
    qyr::os::MessageRecorder boxes;
    qyr::ui::ModalHook previousModal;
    PrintLog log;
};

// A row's code is its kind times 65536 plus an index, and the kinds are single bits. The order is
// not that of the codes: user scalars (256) and option groups (128) come before the notes (2).
// Within a kind that has an index, the lower index comes first.
TEST_F(TPrintForm, ListsTheOpenPrintableWindowsInPrintingOrder)
{
    // Opened in another order than the list's.
    MapGraphWindow spark3d(log, "Spark 3D", 1);
    MapWindow fuel(log, "Fuel", 0);
    TableGraphWindow t1graph(log, "T1 graph", 1);
    TableWindow t1(log, "T1", 1);
    TableWindow t0(log, "T0", 0);
    GroupWindow group(log, "Cold start", 5);
    ScalarWindow scalars(log, "User scalars");
    OptionWindow gearbox(log, "Gearbox options", 1);
    OptionWindow all(log, "All options", -1);
    // Made with new and no parent, so the test has to close and delete it itself, which it does
    // before the calibration is released.
    qyr::shell::TNotesForm* notes =
        new qyr::shell::TNotesForm(nullptr, qyr::model::CurrentCalibration());
    SliceWindow slice(0); // slices are not offered

    const std::vector<std::pair<std::string, int>> expected = {
        {"Options - Gearbox", 1 * 65536 + 2},
        {"Options", 1 * 65536 + 0},
        {"Options 'User scalars'", 256 * 65536 + 0},
        {"Options 'Cold start'", 128 * 65536 + 5},
        {"Notes", 2 * 65536 + 0},
        {"T0 - table view", 4 * 65536 + 0},
        {"T1 - table view", 4 * 65536 + 1},
        {"T1 - graphical view", 8 * 65536 + 1},
        {"Fuel - table view", 16 * 65536 + 0},
        {"Spark - graphical view", 32 * 65536 + 1},
    };
    qyr::shell::TPrintForm form(nullptr, qyr::model::CurrentCalibration(), "Qyr Pro");
    std::vector<std::pair<std::string, int>> rows;
    for (const PrintRow& row : form.Rows())
        rows.emplace_back(row.text, row.code);
    EXPECT_EQ(rows, expected);
    // One row more than the list holds, for the header.
    EXPECT_EQ(form.PrintGrid->RowCount(), int(expected.size()) + 1);
    EXPECT_EQ(Ticks(form), std::vector<bool>(expected.size(), false));
    EXPECT_EQ(form.windowTitle(), "Print Selection");
    EXPECT_EQ(qyr::shell::PrintForm(), &form);
    // Ten rows do not fit below the header: the names make room for the scroll bar.
    EXPECT_LT(form.PrintGrid->ColWidth(0), qyr::shell::TPrintForm::NameWidth);
    EXPECT_EQ(form.PrintGrid->ColWidth(1), qyr::shell::TPrintForm::TickWidth);
    Show(form);
    form.grab().save("TPrintForm.png");
    notes->close();
    delete notes;

    // Without a current definition there is nothing to list.
    ReleaseCurrentCalibration();
    EXPECT_TRUE(qyr::shell::PrintableWindows(qyr::model::CurrentIni()).empty());
}

// Tests both sides of the limit: as many rows as fit, then one more.
TEST_F(TPrintForm, RowsThatDoNotAllFitNarrowTheNamesForTheScrollBar)
{
    std::vector<std::unique_ptr<TableWindow>> tables;
    // One of the grid's rows goes to the header. The ten rows of the listing test do not fit, so
    // this is below ten and the index fit used further down still names an existing table.
    const int fit = qyr::shell::TPrintForm::GridRows - 1;
    for (int t = 0; t < fit; ++t)
        tables.push_back(std::make_unique<TableWindow>(log, "T", t));
    qyr::shell::TPrintForm form(nullptr, qyr::model::CurrentCalibration(), "Qyr Pro");
    EXPECT_EQ(form.PrintGrid->ColWidth(0), qyr::shell::TPrintForm::NameWidth);
    Show(form);
    EXPECT_EQ(form.PrintGrid->VisibleRowCount(), fit);
    EXPECT_EQ(form.PrintGrid->VisibleColCount(), 2);

    tables.push_back(std::make_unique<TableWindow>(log, "T", fit));
    // The rows are gathered when a form is made, so the added table needs a new form to be
    // counted.
    qyr::shell::TPrintForm longer(nullptr, qyr::model::CurrentCalibration(), "Qyr Pro");
    EXPECT_LT(longer.PrintGrid->ColWidth(0), qyr::shell::TPrintForm::NameWidth);
    Show(longer);
    EXPECT_TRUE(longer.PrintGrid->verticalScrollBar()->isVisible());
    EXPECT_EQ(longer.PrintGrid->VisibleColCount(), 2) << "the ticks stay in view";
}

// Print has to stop before a job is begun, otherwise an empty document would be left behind.
TEST_F(TPrintForm, WithNoPrintableWindowOnlyTheHeaderShowsAndPrintSaysNothingSelected)
{
    qyr::shell::TPrintForm form(nullptr, qyr::model::CurrentCalibration(), "Qyr Pro");
    EXPECT_TRUE(form.Rows().empty());
    EXPECT_EQ(form.PrintGrid->RowCount(), 1);
    form.Button1Click();
    // Stops the test here if no box came, as the lines below read the first one.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Nothing selected to print");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
    EXPECT_EQ(boxes.Boxes()[0].buttons, qyr::os::MsgButtons::Ok);
    EXPECT_EQ(form.result(), qyr::ui::mrCancel);
    EXPECT_FALSE(fs::exists(pdf)) << "no document is begun";
}

TEST_F(TPrintForm, OnlyTheTickCellOrTheSpaceBarTicksARow)
{
    TableWindow t0(log, "T0", 0);
    TableWindow t1(log, "T1", 1);
    qyr::shell::TPrintForm form(nullptr, qyr::model::CurrentCalibration(), "Qyr Pro");
    Show(form);
    // Both columns in full view.
    EXPECT_EQ(form.PrintGrid->LeftCol(), 0);
    EXPECT_EQ(form.PrintGrid->VisibleColCount(), 2);

    // Cells are given as column, then row. None of these three clicks lands on a tick cell, since
    // the last one hits the tick column's header.
    ClickCell(form, 0, 1); // the name
    ClickCell(form, 0, 0); // the header
    ClickCell(form, 1, 0);
    EXPECT_EQ(Ticks(form), (std::vector<bool>{false, false}));
    ClickCell(form, 1, 2);
    EXPECT_EQ(Ticks(form), (std::vector<bool>{false, true}));
    // A second click on the same cell takes the tick away again.
    ClickCell(form, 1, 2);
    EXPECT_EQ(Ticks(form), (std::vector<bool>{false, false}));

    // The key goes to the grid, and the grid applies it to the current cell, so both focus and
    // cell are set first.
    form.PrintGrid->setFocus();
    form.PrintGrid->FocusCell(1, 1);
    QTest::keyClick(form.PrintGrid, Qt::Key_Space);
    EXPECT_EQ(Ticks(form), (std::vector<bool>{true, false}));
    form.PrintGrid->FocusCell(0, 2);
    QTest::keyClick(form.PrintGrid, Qt::Key_Space);
    EXPECT_EQ(Ticks(form), (std::vector<bool>{true, false})) << "the name's cell is current";

    // Ticked row 1 shows a tick, row 2 a cross: both are dark at the tick's foot, only the
    // cross at the top left of the 17 x 20 glyph cell.
    const QImage picture = form.PrintGrid->viewport()->grab().toImage();
    // Measures from the glyph's corner, 4 pixels right and 2 down from the cell's. The point (6,
    // 15) is therefore 10 right and 17 down. Grey runs from 0 for black to 255 for white: below 96
    // counts as dark, above 160 as blank, and a grey in between fails either check.
    const auto grey = [&](int row, int dx, int dy) {
        const QRect cell = form.PrintGrid->CellRect(1, row);
        return qGray(picture.pixel(cell.left() + 4 + dx, cell.top() + 2 + dy));
    };
    EXPECT_LT(grey(1, 6, 15), 96) << "tick";
    EXPECT_GT(grey(1, 4, 5), 160) << "tick";
    EXPECT_LT(grey(2, 4, 5), 96) << "cross";
    // Near the middle of the glyph cell, where the two strokes of the cross meet.
    EXPECT_LT(grey(2, 8, 10), 96) << "cross";
    form.grab().save("TPrintForm_Ticked.png");
}

// Leaves one window in the middle unticked, so that printing has to pass over a row and still keep
// the order.
TEST_F(TPrintForm, PrintsTheTickedWindowsInOrderEachFromANewPage)
{
    OptionWindow all(log, "All options", -1);
    ScalarWindow scalars(log, "Scalars");
    TableWindow t0(log, "T0", 0, 2); // two pages of its own
    MapWindow fuel(log, "Fuel", 0);
    qyr::shell::TPrintForm form(nullptr, qyr::model::CurrentCalibration(), "Qyr Pro");
    ASSERT_EQ(form.Rows().size(), 4u);
    Show(form);
    // Grid rows 1, 3 and 4 are the options, T0 and Fuel; row 2, the scalars, stays unticked.
    for (int row : {1, 3, 4})
        ClickCell(form, 1, row);
    form.Button1Click();

    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{PrintedTo(pdf)});
    EXPECT_EQ(form.result(), qyr::ui::mrOk);
    EXPECT_EQ(log.printed, (std::vector<std::string>{"All options", "T0", "Fuel"}));
    EXPECT_EQ(log.jobTitle, "Qyr Pro Print Session");
    // 1 + 2 + 1: the first window starts on the first page, every other on a new one.
    EXPECT_EQ(PdfPages(pdf), 4);
}

TEST_F(TPrintForm, AWindowClosedSinceTheListWasMadeIsSkipped)
{
    // Held by pointer so that it can be destroyed in the middle of the test, after its row is
    // listed and ticked.
    auto t0 = std::make_unique<TableWindow>(log, "T0", 0);
    TableWindow t1(log, "T1", 1);
    qyr::shell::TPrintForm form(nullptr, qyr::model::CurrentCalibration(), "Qyr Pro");
    Show(form);
    ClickCell(form, 1, 1);
    ClickCell(form, 1, 2);
    // The row and its tick remain, but the window has left the table list. Printing looks windows
    // up by code at that moment and has to cope with finding none.
    t0.reset();
    form.Button1Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{PrintedTo(pdf)});
    EXPECT_EQ(log.printed, std::vector<std::string>{"T1"});
    EXPECT_EQ(PdfPages(pdf), 1) << "no page break before the first window printed";
}

// Both Gearbox windows get the code 65536 + 2, so a lookup by code cannot tell them apart: ticking
// the third row prints window A, not B. The rows themselves follow the order in which the option
// windows were opened.
TEST_F(TPrintForm, OptionRowsPrintTheFirstOpenWindowOfTheirRegion)
{
    OptionWindow gearbox(log, "Gearbox A", 1);
    OptionWindow all(log, "All", -1);
    OptionWindow gearboxToo(log, "Gearbox B", 1);
    const std::vector<PrintRow> rows = qyr::shell::PrintableWindows(qyr::model::CurrentIni());
    ASSERT_EQ(rows.size(), 3u);
    const struct
    {
        std::size_t row;
        const char* printed;
    } cases[] = {{0, "Gearbox A"}, {1, "All"}, {2, "Gearbox A"}};
    for (const auto& c : cases) {
        log.printed.clear();
        // One flag per row, with a single one set in each pass.
        std::vector<uint8_t> ticked(rows.size(), 0);
        ticked[c.row] = 1;
        // Each pass has its own job, begun and ended here, because PrintTicked prints into a job
        // it is given and returns how many windows it printed.
        qyr::ui::PrintJob job("Options");
        ASSERT_TRUE(job.Begun());
        EXPECT_EQ(qyr::shell::PrintTicked(rows, ticked, job), 1);
        EXPECT_TRUE(job.End());
        EXPECT_EQ(log.printed, std::vector<std::string>{c.printed}) << c.row;
    }
    // The low half is the region plus one, so 1 means region 0, Engine.
    EXPECT_FALSE(qyr::shell::FindPrintWindow(1 * 65536 + 1)) << "no Engine options window";
    EXPECT_FALSE(qyr::shell::FindPrintWindow(64 * 65536 + 0)) << "no such kind";
}

TEST_F(TPrintForm, NotesAndAnOptionGroupPrintOneJobOfTwoPages)
{
    // The text is set before the window is made, so the window opens with it.
    CurrentIniMap()->SetNotes("Track day\r\nsoft springs");
    qyr::shell::TNotesForm* notes =
        new qyr::shell::TNotesForm(nullptr, qyr::model::CurrentCalibration());
    GroupWindow group(log, "Cold start", 0);
    qyr::shell::TPrintForm form(nullptr, qyr::model::CurrentCalibration(), "Qyr Pro");
    ASSERT_EQ(form.Rows().size(), 2u);
    EXPECT_EQ(form.Rows()[1].text, "Notes");
    Show(form);
    ClickCell(form, 1, 1);
    ClickCell(form, 1, 2);
    form.Button1Click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{PrintedTo(pdf)});
    EXPECT_EQ(form.result(), qyr::ui::mrOk);
    // The real notes window does not write to the log. Its share of the job shows in the page
    // count alone.
    EXPECT_EQ(log.printed, std::vector<std::string>{"Cold start"});
    EXPECT_EQ(PdfPages(pdf), 2);
    notes->close();
    delete notes;
}

TEST_F(TPrintForm, ThePrinterLabelNamesTheDestinationAndTheSetUpsChoiceAtOnce)
{
    TableWindow t0(log, "T0", 0);
    {
        qyr::shell::TPrintForm form(nullptr, qyr::model::CurrentCalibration(), "Qyr Pro");
        EXPECT_EQ(form.PrinterLabel->text().toStdString(), "Current printer: " + pdf.string());

        const fs::path chosen = folder / "chosen.pdf";
        // Plays the user in the printer set-up: it writes another file name into the dialog's own
        // printer and accepts. Any other dialog is cancelled.
        qyr::ui::SetModalHook([&chosen](QDialog& dialog) {
            auto* setup = qobject_cast<QPrintDialog*>(&dialog);
            if (!setup)
                return int(qyr::ui::mrCancel);
            setup->printer()->setOutputFileName(QString::fromStdString(chosen.string()));
            return int(qyr::ui::mrOk);
        });
        form.SetupButton->click();
        EXPECT_EQ(form.PrinterLabel->text().toStdString(), "Current printer: " + chosen.string());
        Show(form);
        ClickCell(form, 1, 1);
        form.Button1Click();
        // The job follows the choice made in the dialog, and the file named by the environment is
        // not even created.
        EXPECT_EQ(PdfPages(chosen), 1);
        EXPECT_FALSE(fs::exists(pdf));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{PrintedTo(chosen)});
        boxes.Clear();
    }

    qyr::ui::ForgetPrinterSetup();
    unsetenv("QYR_PRINT_PDF");
    log.printed.clear();
    // With a default printer the form would have a destination after all, and the job below would
    // go to paper.
    if (!QPrinterInfo::defaultPrinterName().isEmpty())
        GTEST_SKIP() << "this machine has a printer";
    qyr::shell::TPrintForm form(nullptr, qyr::model::CurrentCalibration(), "Qyr Pro");
    EXPECT_EQ(form.PrinterLabel->text(), "No printer selected");
    Show(form);
    ClickCell(form, 1, 1);
    form.Button1Click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "No printer selected");
    EXPECT_EQ(form.result(), qyr::ui::mrCancel);
    // The refusal has to come before a window is asked to print, not just before the file is
    // written.
    EXPECT_TRUE(log.printed.empty());
}

// The real windows of the demo calibration in the main window, all printed in one job.
class TPrintFormOnTheDemo : public MainFormFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the PDF path is built from the folder it provides.
        MainFormFixture::SetUp();
        pdf = folder / "demo.pdf";
        setenv("QYR_PRINT_PDF", pdf.c_str(), 1);
        qyr::ui::ForgetPrinterSetup();
    }
    void TearDown() override
    {
        qyr::ui::SetFileDialogHook(std::move(previousFiles));
        if (form) {
            // The change mark is cleared before the calibration is closed, so that it closes as an
            // unchanged one.
            form->State().Changed = false;
            form->File().CloseCalibration(false);
        }
        MainFormFixture::TearDown();
        qyr::model::ReleaseCurrentCalibration();
        unsetenv("QYR_PRINT_PDF");
    }

    fs::path pdf;
    qyr::ui::FileDialogHook previousFiles;
};

TEST_F(TPrintFormOnTheDemo, PrintsEveryKindOfRealWindowIntoOneJob)
{
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(qyr::samples::WriteDemoFiles((folder / "demo").string(),
                                             (folder / "registry.db").string(), demo));
    // Answers the file dialog with the demo calibration, so opening takes the same way as a user's
    // click on the menu.
    previousFiles = qyr::ui::SetFileDialogHook(
        [&demo](qyr::ui::FileDialog&, QFileDialog&) -> std::optional<QString> {
            return QString::fromStdString(demo.calibration);
        });
    form->File().OpenClick();
    ASSERT_TRUE(CurrentIni());
    const Ini<Stdcom>& d = *CurrentIni();
    // The map is looked up by name, since its position is up to the demo definition. If it stays
    // -1, the check below ends the test before it is used as an index.
    int fuel = -1;
    for (int m = 0; m < d.MapCount(); ++m) {
        if (d.GetMap(m)->Name() == "Fuel")
            fuel = m;
    }
    ASSERT_GE(fuel, 0);
    ASSERT_GT(d.TableCount(), 0);
    auto windows = qyr::shell::MakeShellViewWindows(form->State());
    windows->Open(qyr::shell::ViewWindow::MapTable, fuel, "", CurrentIni());
    windows->Open(qyr::shell::ViewWindow::MapGraph, fuel, "", CurrentIni());
    windows->Open(qyr::shell::ViewWindow::Table, 0, "", CurrentIni());
    form->ShowTableGraph(0);
    new qyr::shell::TNotesForm(form.get(), qyr::model::CurrentCalibration());
    // An option group of the demo's first two options.
    const std::string group = std::string(qyr::model::BaseKey) + "\\Menus3\\Print\\Pair";
    {
        // The block ends the test's hold on the store before the main window reads the group from
        // it. The values are OPTION_0000 and OPTION_0001, each holding an option's name.
        qyr::os::Registry store(qyr::os::Registry::DefaultPath());
        for (int n = 0; n < 2; ++n)
            store.WriteValue(group, "OPTION_000" + std::to_string(n),
                             qyr::os::RegistryValue::Text(d.GetOption(n)->Name()));
    }
    ASSERT_GE(form->OpenOptionGroupWindow(group), 0);
    ASSERT_TRUE(qyr::model::MapForm()[std::size_t(fuel)]);
    ASSERT_TRUE(qyr::model::MapGraphForm()[std::size_t(fuel)]);
    ASSERT_TRUE(qyr::model::TableForm()[0]);
    boxes.Clear();

    std::vector<std::string> listed;
    // Runs in place of the dialog's own modal loop: it shows the form, ticks each row, presses
    // Print and hands back the form's result. Grid row 0 is the header, hence the + 1.
    qyr::ui::SetModalHook([&listed](QDialog& dialog) {
        auto* print = qobject_cast<qyr::shell::TPrintForm*>(&dialog);
        if (!print)
            return int(qyr::ui::mrCancel);
        dialog.show();
        for (std::size_t row = 0; row < print->Rows().size(); ++row) {
            listed.push_back(print->Rows()[row].text);
            print->PrintGridMouseDown(print->PrintGrid->CellRect(1, int(row) + 1).center());
        }
        print->Button1Click();
        return print->result();
    });
    form->File().PrintClick();

    const std::string table = d.GetTable(0)->Name();
    EXPECT_EQ(listed, (std::vector<std::string>{"Options 'Pair'", "Notes", table + " - table view",
                                                table + " - graphical view", "Fuel - table view",
                                                "Fuel - graphical view"}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{PrintedTo(pdf)});
    // Six windows each begin a page, but a real editor may need more than one, so only the lower
    // limit is fixed.
    EXPECT_GE(PdfPages(pdf), 6);
    EXPECT_EQ(qyr::shell::PrintForm(), nullptr);
}

} // namespace
