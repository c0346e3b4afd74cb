// Printing a logger setup: the layout on the recording page, the sections read from generated
// setups, the print setup dialog's cancel, and one job written as a PDF and rendered.
#include "logprog/setup/SetupPrint.h"

#include "calprog/editors/tests/TextPage.h"
#include "logprog/model/tests/LogTestStore.h"
#include "logprog/setup/SetupLights.h"
#include "logprog/setup/SetupPages.h"
#include "logprog/setup/ui/TSetupEditor.h"
#include "logprog/shell/PSetupU.h"
#include "logprog/shell/SetupPrintJob.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Printing.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace qyr::logsetup {
namespace {

using testsupport::TextPage;
namespace logger = logmodel::loggerkind;

// Every call answers empty or does nothing, so an editor built on this host gets no file name, no
// folder and no started program.
struct NoHost : SetupHost
{
    std::optional<std::string> SaveDialog(const SaveDialogRequest&) override { return {}; }
    std::string SetupDir() const override { return {}; }
    void SetSetupDir(const std::string&) override {}
    void SetSetupFile(const std::string&) override {}
    void AddSetupMRU(const std::string&) override {}
    void SProgramExecute() override {}
};

// The print of a source on a recording page of width by height pixels at 300 dpi.
struct Printed
{
    Printed(int width, int height) : page(width, height) {}
    // Paints one layout and returns the page count from LayoutSetupPrint. The painter and canvas
    // live only for this call, while page keeps the recorded texts and lines for the checks
    // afterwards. The printing callback goes on to the canvas; once it returns false the job
    // counts as cancelled.
    int Lay(const SetupPrintSource& source, const SetupPrintSections& sections,
            std::function<bool()> printing = {})
    {
        QPainter painter(&page);
        logshell::QtSetupPrintCanvas canvas(
            painter, 300, {}, [this] { return page.NewPage(); }, std::move(printing));
        // The line height is measured in the 12 point font before the layout starts, so the tests
        // can state distances in lines (6 * q) instead of pixels that depend on the installed
        // fonts.
        canvas.SetFont(12, false, false);
        q = canvas.TextHeight("X");
        return LayoutSetupPrint(source, sections, canvas);
    }
    // Compares the whole string, so "Scalar 1" does not also find "Scalar 10", and a title is
    // found only with its caption in front.
    std::vector<TextPage::Text> Find(const std::string& text) const
    {
        std::vector<TextPage::Text> found;
        for (const auto& t : page.texts)
            if (t.text == text)
                found.push_back(t);
        return found;
    }
    // Page numbers count from 0. A page enters the set only through a text on it; strokes alone do
    // not count.
    std::set<int> Pages() const
    {
        std::set<int> pages;
        for (const auto& t : page.texts)
            pages.insert(t.page);
        return pages;
    }
    TextPage page;
    int q = 0;
};

// Starts from all six sections off and switches on the one the member pointer names. A default
// SetupPrintSections{} is the opposite: it leaves the sections on, as the tests that print
// everything rely on.
SetupPrintSections Only(bool SetupPrintSections::*section)
{
    SetupPrintSections none{false, false, false, false, false, false};
    none.*section = true;
    return none;
}

// Row 0 is the header, so Scalars(30) holds 31 rows and "Scalar 1" sits at index 1.
PrintedColumns Scalars(int rows)
{
    PrintedColumns table;
    table.columns = 6;
    table.rows.push_back({"Name", "Gain", "Multiplier", "Offset", "Min", "Max"});
    for (int r = 1; r <= rows; ++r)
        table.rows.push_back({"Scalar " + std::to_string(r), "1", "1", "0", "0", "100"});
    return table;
}

// 210 mm / 25.4 * 300 gives 2480 and 297 mm / 25.4 * 300 gives 3508.
constexpr int A4Width = 2480, A4Height = 3508; // at 300 dpi

TEST(SetupPrint, OnlyNotesPrintsOnePageOfWrappedNotes)
{
    SetupPrintSource source;
    source.caption = "Club.stu";
    for (int i = 0; i < 40; ++i)
        source.notes += "The car ran well on the second set of tyres. ";
    source.notes += "\r\nLast line";
    // The scalars are filled in but switched off below, so their absence shows that the section
    // flags decide and not the data.
    source.scalars = Scalars(5);
    Printed printed(A4Width, A4Height);
    EXPECT_EQ(printed.Lay(source, Only(&SetupPrintSections::notes)), 1);
    EXPECT_EQ(printed.Pages(), std::set<int>{0});
    ASSERT_EQ(printed.Find("Club.stu - Notes").size(), 1u);
    EXPECT_TRUE(printed.Find("Scalar 1").empty());
    // Every note line lies within the margins, starting at W / 10.
    int lines = 0;
    for (const auto& t : printed.page.texts) {
        if (t.text.rfind("The car", 0) != 0)
            continue;
        ++lines;
        EXPECT_EQ(int(t.at.x()), A4Width / 10);
    }
    // Unwrapped notes would give a single long line beginning with "The car", so a count above 3
    // shows that the text was broken up.
    EXPECT_GT(lines, 3);
    EXPECT_EQ(printed.Find("Last line").size(), 1u);
}

TEST(SetupPrint, NotesWrapWithoutLoopingOnALongWord)
{
    // One character counts as one unit, so the limit of 10 below means ten characters and the
    // expected lines can be counted by hand.
    const auto width = [](const std::string& text) { return int(text.size()); };
    const std::string longWord(50, 'x');
    const auto lines = WrapNotes("ab cd " + longWord + " ef\rgh\nij", 10, width);
    // "ab cd " takes 6 units and the 50 letter word does not fit behind it, so it moves to a line
    // of its own and stays whole although it is too wide. The blank after a word stays with that
    // word. A lone CR and a lone LF each end a line.
    EXPECT_EQ(lines, (std::vector<std::string>{"ab cd ", longWord + " ", "ef", "gh", "ij"}));
    // A word too wide for the limit at the very start must not leave an empty line in front of it.
    EXPECT_EQ(WrapNotes(longWord, 10, width), std::vector<std::string>{longWord});
    // CR LF together is one break; counting both would put an empty line between "a" and "b".
    EXPECT_EQ(WrapNotes("a\r\nb", 10, width), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(WrapNotes("", 10, width).empty());
}

TEST(SetupPrint, FunctionTableBlocksFollowEachOther)
{
    SetupPrintSource source;
    source.caption = "FT";
    source.functionTables.push_back({"Empty", "1", "0", "10", {}});
    source.functionTables.push_back({"Second", "1", "0", "10", {}});
    PrintedFunctionTable points{"Points", "1", "0", "10", {}};
    // Inputs run 0, 100, ... 500 and outputs 0 to 5, so "500" occurs once and stands for the last
    // point.
    for (int p = 0; p < 6; ++p)
        points.points.push_back({std::to_string(p * 100), std::to_string(p)});
    source.functionTables.push_back(points);
    source.functionTables.push_back({"Last", "1", "0", "10", {}});
    Printed printed(A4Width, A4Height);
    printed.Lay(source, Only(&SetupPrintSections::functionTables));
    const auto first = printed.Find("Name: Empty"), second = printed.Find("Name: Second"),
               third = printed.Find("Name: Points"), last = printed.Find("Name: Last");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_EQ(third.size(), 1u);
    ASSERT_EQ(last.size(), 1u);
    // A table without points is a four-line block; the next starts six lines lower.
    EXPECT_NEAR(second[0].at.y() - first[0].at.y(), 6 * printed.q, 1);
    // The sum is 4 lines of block plus 2 lines of gap. For the six points below it is 1 header
    // line + 6 points + 2 lines of gap = 9.
    EXPECT_NEAR(third[0].at.y() - second[0].at.y(), 6 * printed.q, 1);
    // Six points make a block of seven lines.
    EXPECT_NEAR(last[0].at.y() - third[0].at.y(), 9 * printed.q, 1);
    EXPECT_EQ(printed.Find("Max: 10").size(), 4u);
    // The column headings appear for all four tables, including the three without points.
    EXPECT_EQ(printed.Find("Input").size(), 4u);
    EXPECT_EQ(printed.Find("500").size(), 1u);
    const auto input = printed.Find("Input")[0], output = printed.Find("Output")[0];
    // The name and limits leave the right half free for the points: Input begins beyond 1240
    // pixels and Output beyond 1860.
    EXPECT_GT(input.at.x(), A4Width / 2);
    EXPECT_GT(output.at.x(), A4Width * 3 / 4);
}

TEST(SetupPrint, ScalarsOverflowingAPageRepeatTheirHeaders)
{
    SetupPrintSource source;
    source.caption = "Many";
    source.scalars = Scalars(30);
    // A page with room for about 20 rows.
    Printed printed(A4Width, 1400);
    EXPECT_EQ(printed.Lay(source, Only(&SetupPrintSections::scalars)), 2);
    const auto titles = printed.Find("Many - Scalars");
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].page, 0);
    EXPECT_EQ(titles[1].page, 1);
    const auto headers = printed.Find("Multiplier");
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[1].page, 1);
    // On the second page the title is repeated too, and the column headers come below it.
    EXPECT_GT(headers[1].at.y(), titles[1].at.y());
    // Every row once; the first row of page 2 comes after its header row.
    for (int r = 1; r <= 30; ++r)
        EXPECT_EQ(printed.Find("Scalar " + std::to_string(r)).size(), 1u) << r;
    // Columns are centred in sixths of the page.
    const auto name = printed.Find("Scalar 1")[0];
    // Column 0 runs from 0 to 2480 / 6 = 413 pixels, and the centred text has to begin inside it.
    EXPECT_LT(name.at.x(), A4Width / 6);
    EXPECT_GT(printed.Find("Name")[0].at.x(), 0);
}

TEST(SetupPrint, ATinyPageStillProgressesOneRowAPage)
{
    SetupPrintSource source;
    source.caption = "Tiny";
    source.scalars = Scalars(12);
    // 100 x 50 points at 300 dpi: no room for a header and a row.
    Printed printed(100 * 300 / 72, 50 * 300 / 72);
    const int pages = printed.Lay(source, Only(&SetupPrintSections::scalars));
    EXPECT_GE(pages, 1);
    // At least one row must go on each page even when the space is too small. Without that rule
    // the layout would keep asking for new pages and never place a row; with it, 12 rows need at
    // most 12 pages.
    EXPECT_LE(pages, 12);
    for (int r = 1; r <= 12; ++r)
        EXPECT_EQ(printed.Find("Scalar " + std::to_string(r)).size(), 1u) << r;
}

TEST(SetupPrint, ACancelledJobStopsAtOnce)
{
    SetupPrintSource source;
    source.caption = "Cancelled";
    source.scalars = Scalars(30);
    source.notes = "Never printed";
    // The progress window's Cancel drops the job while the first page is laid out.
    Printed printed(A4Width, 1400);
    int asked = 0;
    // The callback says true nine times and false from the tenth call on. All sections are
    // switched on, so the missing notes show that the sections after the scalars are dropped as
    // well, not just the remaining rows.
    printed.Lay(source, SetupPrintSections{}, [&] { return ++asked < 10; });
    EXPECT_EQ(printed.Pages(), std::set<int>{0});
    EXPECT_TRUE(printed.Find("Never printed").empty());
    EXPECT_TRUE(printed.Find("Scalar 30").empty());
}

TEST(SetupPrint, EachSectionStartsANewPage)
{
    SetupPrintSource source;
    source.caption = "All";
    source.inputs.columns = 2;
    source.inputs.rows = {{"Input Name", "ComCode"}, {"In 1", "FC01"}};
    source.scalars = Scalars(2);
    source.outputs.columns = 4;
    source.outputs.rows = {{"Name", "Input", "Sensor", "Rec Rate"}, {"Revs", "In 1", "RPM", "10"}};
    source.notes = "Notes";
    Printed printed(A4Width, A4Height);
    // Sections without rows (lights, function tables here) print nothing at all.
    EXPECT_EQ(printed.Lay(source, SetupPrintSections{}), 4);
    EXPECT_EQ(printed.Find("All - Inputs")[0].page, 0);
    EXPECT_EQ(printed.Find("All - Scalars")[0].page, 1);
    EXPECT_EQ(printed.Find("All - Outputs")[0].page, 2);
    EXPECT_EQ(printed.Find("All - Notes")[0].page, 3);
}

// Sections read from generated setups through a setup editor that is never shown.
class SetupPrintSetups : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(logmodel::LoadVelmora()); }
    // The session has to be closed while the model that holds its handle still exists and before
    // FreeVelmora. The test for >= 0 passes over a session that a test has already closed and
    // reset to NoSession.
    void TearDown() override
    {
        if (editor && editor->Model().Session >= 0)
            logmodel::vlm::CloseSession(editor->Model().Session);
        editor.reset();
        logmodel::FreeVelmora();
    }
    // The type is stored first because the editor asks for it through the lambda, which reads the
    // member at the time of the call. A second call replaces the editor without closing the
    // session of the first, so the caller does that beforehand.
    TSetupEditor& New(uint16_t type)
    {
        loggerType = type;
        editor = std::make_unique<TSetupEditor>([this] { return loggerType; }, host);
        editor->NewSetup();
        return *editor;
    }
    SetupPrintSource Source() { return CollectSetupPrint(editor->Model(), editor->Cells(), "S"); }

    logmodel::test::LogTestStore store;
    os::MessageRecorder boxes;
    NoHost host;
    uint16_t loggerType = logger::Zoki;
    std::unique_ptr<TSetupEditor> editor;
};

TEST_F(SetupPrintSetups, ZokiInputsInFiveColumnsWithTicksAndCrosses)
{
    New(logger::Zoki);
    const SetupPrintSource source = Source();
    ASSERT_EQ(source.inputs.columns, 5);
    // One header row and 154 inputs.
    ASSERT_EQ(source.inputs.rows.size(), 155u);
    EXPECT_EQ(source.inputs.rows[0][4], "Pull Ups");
    for (size_t r = 1; r < source.inputs.rows.size(); ++r) {
        const bool marked = r >= 9 && r <= 16;
        // The marks run parallel to the rows. A value of 0 or more means a tick or cross is drawn,
        // which holds for rows 9 to 16; the other inputs carry a negative mark and show "-".
        EXPECT_EQ(source.inputs.marks[r] >= 0, marked) << r;
        if (!marked) {
            EXPECT_EQ(source.inputs.rows[r][4], "-") << r;
        }
    }
    // The marks are drawn as strokes in column 4's centre, one pair per marked row.
    Printed printed(A4Width, A4Height);
    printed.Lay(source, Only(&SetupPrintSections::inputs));
    // Column 4 runs from 4 * 2480 / 5 = 1984 to 2480, so its centre is 2232.
    const int centre = (4 * A4Width / 5 + A4Width) / 2;
    int strokes = 0;
    for (const auto& line : printed.page.lines)
        // Underlines of the header row are flat; the tick and cross strokes are a line high.
        if (std::abs(line.bounds.center().x() - centre) <= printed.q &&
            line.bounds.height() > printed.q / 3)
            ++strokes;
    // Eight marked rows with two strokes each.
    EXPECT_EQ(strokes, 16);
    int dashes = 0;
    for (const auto& t : printed.Find("-"))
        dashes += std::abs(t.at.x() - centre) < printed.q;
    EXPECT_EQ(dashes, 154 - 8);
}

TEST_F(SetupPrintSetups, ColumnsAndLightsByLoggerType)
{
    const struct
    {
        uint16_t type;
        int inputColumns;
        size_t lights;
    } cases[] = {
        {logger::Sefa, 2, 8},
        {logger::ZokiL2, 5, 8},
        {logger::ZokiL1, 2, 16}, // every light, not the first 8 only
        {logger::Xune, 2, 16},
    };
    for (const auto& c : cases) {
        New(c.type);
        const SetupPrintSource source = Source();
        EXPECT_EQ(source.inputs.columns, c.inputColumns) << c.type;
        // The extra row is the header, so 16 lights give 17 rows.
        EXPECT_EQ(source.lights.rows.size(), c.lights + 1) << c.type;
        EXPECT_EQ(source.lights.columns, 8);
        EXPECT_EQ(size_t(LightCount(c.type)), c.lights);
        // New does not close the session it replaces, so each round closes its own. Resetting the
        // handle keeps TearDown from closing the last one twice.
        logmodel::vlm::CloseSession(editor->Model().Session);
        editor->Model().Session = NoSession;
    }
}

TEST_F(SetupPrintSetups, FunctionTablesScalarsAndOutputsComeFromTheSetup)
{
    TSetupEditor& e = New(logger::Zoki);
    SetupPages pages(e.Model(), e.Cells().Rates());
    // Adding a page of each kind before the source is collected gives the function tables an entry
    // for back() to read.
    ASSERT_GT(pages.Add(SetupPage::Functions), 0);
    ASSERT_GT(pages.Add(SetupPage::Scalars), 0);
    e.Cells().StoreNotes("Written for the print");
    const SetupPrintSource source = Source();
    ASSERT_EQ(source.functionTables.size(), e.Model().FunctionList.size());
    // Cell row 0 is the header, so the row numbered like the list's size is the last function.
    // Function tables have no header entry in the source; scalars and outputs do, hence the + 1
    // below.
    EXPECT_EQ(source.functionTables.back().name,
              e.Cells().FunctionCellText(int(e.Model().FunctionList.size()), 0));
    EXPECT_EQ(source.scalars.rows.size(), e.Model().ScalarList.size() + 1);
    EXPECT_EQ(source.outputs.rows.size(), e.Model().OutputList.size() + 1);
    EXPECT_EQ(source.scalars.columns, 6);
    EXPECT_EQ(source.outputs.columns, 4);
    EXPECT_EQ(source.notes, "Written for the print");
}

// The print setup dialog and the job on the PDF printer.
class SetupPrintJob : public SetupPrintSetups
{
protected:
    void SetUp() override
    {
        SetupPrintSetups::SetUp();
        ASSERT_TRUE(folder.isValid());
        pdf = folder.filePath("setup.pdf");
        // The job writes to the file this variable names. The remembered printer setup is dropped
        // after it is set, so that nothing kept from an earlier test decides where this one
        // prints.
        setenv("QYR_PRINT_PDF", pdf.toLocal8Bit().constData(), 1);
        ui::ForgetPrinterSetup();
    }
    void TearDown() override
    {
        unsetenv("QYR_PRINT_PDF");
        SetupPrintSetups::TearDown();
    }
    // Runs the whole print with each modal dialog answered by the hook; choose gets to change the
    // print setup dialog before that answer is given. The hook refers to this call's locals, so
    // the earlier hook must be back in place before returning.
    bool Print(int answer, const std::function<void(logshell::TPSetup&)>& choose = {})
    {
        auto previous = ui::SetModalHook([&](QDialog& dialog) {
            if (auto* setup = dynamic_cast<logshell::TPSetup*>(&dialog); setup && choose)
                choose(*setup);
            return answer;
        });
        std::string error;
        const bool done = logshell::PrintSetupFile(nullptr, editor->Model(), editor->Cells(),
                                                   "Zoki setup", {}, error);
        ui::SetModalHook(std::move(previous));
        EXPECT_TRUE(error.empty()) << error;
        return done;
    }
    QTemporaryDir folder;
    QString pdf;
};

TEST_F(SetupPrintJob, ACancelledDialogPrintsNothing)
{
    New(logger::Zoki);
    // Cancelling is not a failure: the call returns true with an empty error, and only the missing
    // file tells it from a finished job.
    EXPECT_TRUE(Print(QDialog::Rejected));
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(SetupPrintJob, ZokiSetupToPdfRendersItsPages)
{
    New(logger::Zoki);
    editor->Cells().StoreNotes("Printed to a file and rendered.");
    ASSERT_TRUE(Print(QDialog::Accepted, [](logshell::TPSetup& setup) {
        // Without scalars and function tables, the pages left are inputs, outputs, lights and
        // notes.
        setup.PrintScalars->setChecked(false);
        setup.PrintFT->setChecked(false);
    }));
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess render;
    // The pdftoppm program must be installed: if it cannot be started, the wait below returns
    // false and the test fails.
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"), pdf,
                  folder.filePath("page")});
    ASSERT_TRUE(render.waitForFinished(60000)) << "pdftoppm did not finish";
    ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const QStringList pages = QDir(folder.path()).entryList({QStringLiteral("page*.png")});
    // 154 inputs take more than one page, then outputs, lights and notes on pages of their own.
    EXPECT_GE(pages.size(), 5) << pages.join(',').toStdString();
    // The entries come sorted by name and pdftoppm pads its page numbers with zeros, so the first
    // entry is page 1.
    const QImage first(folder.filePath(pages.value(0)));
    ASSERT_FALSE(first.isNull());
    EXPECT_LT(first.width(), first.height()); // portrait
    int dark = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x)
            dark += qGray(first.pixel(x, y)) < 128;
    // Guards against a blank page: the right number of pages would also come from a job that drew
    // nothing.
    EXPECT_GT(dark, 500);
    // QFile::copy refuses to overwrite, so the picture of an earlier run has to go first. The copy
    // outlives the temporary folder and can be looked at after the test.
    QFile::remove(QDir::current().filePath("SetupPrint_FirstPage.png"));
    QFile::copy(folder.filePath(pages.value(0)),
                QDir::current().filePath("SetupPrint_FirstPage.png"));
}

} // namespace
} // namespace qyr::logsetup
