// The import window offscreen: the preview, the options, and Import... with its boxes and save
// dialog answered by the test, on a settings store of the test's own.
#include "logprog/shell/TImportForm.h"

#include "common/components/tests/Screenshot.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/DataAccess.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/ValidateSetup.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/testsupport/BadFiles.h"
#include "platform/ui/Dialogs.h"
#include "tools/samples/ImportSample.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qyr::logshell {
namespace {

namespace fs = std::filesystem;
using namespace logmodel;

// Each test gets its own folder, message recorder and file dialog hook, so no window waits for a
// person. A test sets answer before it presses Import, then reads asks and boxes to see what the
// form asked and said.
class TImportFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name together keep apart the tests of one run and runs going on at
        // the same time. The folder is created below and removed whole in TearDown.
        folder = fs::path(::testing::TempDir()) /
                 ("importform_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder / "data");
        // Source files go into folder itself and only saved files belong in data, so an empty data
        // folder proves that an import wrote nothing.
        settings.dataDir = (folder / "data").string();
        // The hook takes the place of the file dialog and hands back the chosen path. It captures
        // this, so it must be gone before the fixture is; the hook it replaces is kept for
        // TearDown.
        previous = ui::SetFileDialogHook(
            [this](ui::FileDialog& asked, QFileDialog&) -> std::optional<QString> {
                // One string for each dialog: title, filter, folder, file name and extension,
                // joined with bars. The filter has a bar of its own, so "Data Files (*.stf)|*.stf"
                // takes two of the six pieces.
                asks.push_back((asked.ShownTitle() + u'|' + asked.Filter() + u'|' + asked.Folder() +
                                u'|' + asked.FileName() + u'|' + asked.DefaultExtension())
                                   .toStdString());
                // An empty answer stands for Cancel, and it is what a test gets when it sets
                // nothing.
                if (answer.empty())
                    return std::nullopt;
                return QString::fromStdString(answer);
            });
    }
    void TearDown() override
    {
        ui::SetFileDialogHook(std::move(previous));
        fs::remove_all(folder);
    }

    std::string Write(const std::string& name, const std::string& text)
    {
        const fs::path file = folder / name;
        // Binary mode keeps "\r\n" and "\n" just as the test spells them. The stream is a
        // temporary, closed at the end of this statement, so the text is on disk before the path
        // is returned.
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

    test::LogTestStore store;
    os::MessageRecorder boxes;
    fs::path folder;
    LogSettings settings;
    std::vector<std::string> asks;
    std::string answer;
    ui::FileDialogHook previous;
};

TEST_F(TImportFormTest, PreviewShowsTheFirstTenLines)
{
    TImportForm form(settings);
    EXPECT_EQ(form.windowTitle(), "Import CSV Files");
    EXPECT_EQ(form.StartRow->value(), 1);
    EXPECT_TRUE(form.ChannelLabelCB->isChecked());
    EXPECT_EQ(form.ImportTypeIndex(), 0);

    // The first line ends in "\r\n" and the rest in "\n", yet the cell below must read "Time,A"
    // without the carriage return. Column 0 holds the line number counted from 1, column 1 the
    // line's text.
    ASSERT_TRUE(form.Preview(Write("five.csv", "Time,A\r\n0,1\n0.1,2\n0.2,3\n0.3,4\n")));
    EXPECT_EQ(form.PreviewGrid->rowCount(), 5);
    EXPECT_EQ(form.StartRow->maximum(), 5);
    EXPECT_EQ(form.PreviewGrid->item(0, 0)->text(), "1");
    EXPECT_EQ(form.PreviewGrid->item(0, 1)->text(), "Time,A");
    EXPECT_EQ(form.PreviewGrid->item(4, 1)->text(), "0.3,4");
    // The grid counts rows from 0 and the start row counts lines from 1, so a click on row 2 gives
    // 3.
    form.PreviewGridClick(2);
    EXPECT_EQ(form.StartRow->value(), 3);

    // Twenty-five lines, "0,1" to "24,1", of which ten may show. The tenth is "9,1" at row 9, and
    // the start row's maximum stops at 10 with the preview, not at the file's 25.
    std::string many;
    for (int i = 0; i < 25; ++i)
        many += std::to_string(i) + ",1\n";
    // A second form, because the first must keep five.csv in its grid for the screenshot at the
    // end.
    TImportForm longer(settings);
    ASSERT_TRUE(longer.Preview(Write("many.csv", many)));
    EXPECT_EQ(longer.PreviewGrid->rowCount(), 10);
    EXPECT_EQ(longer.StartRow->maximum(), 10);
    EXPECT_EQ(longer.PreviewGrid->item(9, 1)->text(), "9,1");

    EXPECT_FALSE(longer.Preview((folder / "missing.csv").string()));
    WriteScreenshot(form, "TImportForm");
}

// Each line on one line of text, whole: a wide file's first value ("0.00") once broke over two
// lines of which the row showed one.
TEST_F(TImportFormTest, PreviewShowsEachLineWholeOnOneLine)
{
    // Builds 61 columns, the values running from "0.00" and "0.25" up to "5959.25", far wider than
    // the window the form is given below.
    std::string wide = "Time";
    std::string values = "0.00";
    for (int c = 0; c < 60; ++c) {
        wide += ",Channel " + std::to_string(c);
        values += "," + std::to_string(c * 101) + ".25";
    }
    const struct
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"wide, commas", wide + "\n" + values + "\n" + values + "\n"},
        {"wide, tabs", "Time\tA\tB\n0.00\t1.5\t2.5\n"},
        {"narrow", "Time,A\n0.00,1\n"},
    };
    for (const auto& c : cases) {
        TImportForm form(settings);
        form.resize(420, 360);
        form.show();
        ASSERT_TRUE(form.Preview(Write("wide.csv", c.text))) << c.what;
        // Delivers the layout and resize events still queued by show() and Preview(), so the
        // column and viewport widths measured next are the settled ones.
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(form.PreviewGrid->wordWrap()) << c.what;
        const QFontMetrics metrics(form.PreviewGrid->font());
        for (int r = 0; r < form.PreviewGrid->rowCount(); ++r) {
            const QString text = form.PreviewGrid->item(r, 1)->text();
            // With wrapping off, a line is whole only if its width in the grid's own font fits the
            // column; a wide file therefore needs a column wider than the window.
            EXPECT_LE(metrics.horizontalAdvance(text), form.PreviewGrid->columnWidth(1))
                << c.what << " row " << r;
        }
        // A short line still fills the grid to its edge.
        EXPECT_GE(form.PreviewGrid->columnWidth(0) + form.PreviewGrid->columnWidth(1),
                  form.PreviewGrid->viewport()->width())
            << c.what;
        if (std::string(c.what) == "wide, commas")
            WriteScreenshot(form, "TImportForm_WideFile");
    }
}

TEST_F(TImportFormTest, ImportSavesWhereTheUserSays)
{
    // The blank in the name is there for the proposed file name: the extension goes and the rest
    // stays, giving "Imported from Engine run".
    const std::string source =
        Write("Engine run.csv", "Time,RPM,Temp\n0,1000,20.5\n0.02,2000,21\n");
    answer = (folder / "data" / "out.stf").string();
    TImportForm form(settings);
    ASSERT_TRUE(form.Preview(source));
    // Temp holds 20.5, which Integer Import would refuse, so Float Import has to be chosen before
    // the button is pressed.
    form.FloatImport->click();
    form.ImportBtnClick();
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(form.result(), ui::mrOk);
    ASSERT_TRUE(form.Result());
    EXPECT_EQ(form.SavedFile(), answer);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0], "Save Imported Data|Data Files (*.stf)|*.stf|" + settings.dataDir +
                           "|Imported from Engine run|stf");
    // A successful save also stores the folder of the saved file as the data folder. The last
    // argument false makes this call read the value into stored.
    std::string stored;
    ASSERT_TRUE(RegString(ProgramName, "Dir", "Data", stored, false));
    EXPECT_EQ(stored, (folder / "data").string());

    // The file opens as a data file with the float channel's scaling.
    SessionHandle session = DefaultSession;
    ASSERT_TRUE(vlm::OpenSession(answer, session));
    vlm::GotoRoot(session);
    ASSERT_NE(DataFileKind(session), 0);
    TDA tda(session);
    ASSERT_TRUE(tda.BuildConversionTables());
    // Times are in milliseconds, so the row at 0.02 s is read at 20. Temp runs from 20.5 to 21,
    // and that span of 0.5 divided into 65535 steps gives the tolerance of one step.
    EXPECT_NEAR(tda.GetRealValue(tda.FindChannel("Temp"), 20), 21, 0.5 / 65535);
    vlm::CloseSession(session);
}

TEST_F(TImportFormTest, CancellingTheSaveImportsNothing)
{
    TImportForm form(settings);
    ASSERT_TRUE(form.Preview(Write("in.csv", "Time,A\n0,1\n")));
    form.ImportBtnClick();
    EXPECT_EQ(asks.size(), 1u);
    // A cancelled save still ends the form with mrOk, so the dialog's result does not tell whether
    // anything was imported. Result() and SavedFile() do.
    EXPECT_EQ(form.result(), ui::mrOk);
    EXPECT_FALSE(form.Result());
    EXPECT_TRUE(form.SavedFile().empty());
    EXPECT_TRUE(fs::is_empty(folder / "data"));
}

TEST_F(TImportFormTest, AFailedImportSaysWhyAndStaysOpen)
{
    // A usable answer is set although no dialog should come: if a failed import did ask, the file
    // would be written and the last two checks would catch it.
    answer = (folder / "data" / "out.stf").string();
    const struct
    {
        std::string text;
        const char* box;
    } cases[] = {
        {"Time,A\n0,1\n0.1,2\n0.2,3\n0.3,1.2.3\n", "Line 5, column 2: '1.2.3' is not a number"},
        {"0,1\n0.02,1\n0.01,1\n", "Line 3: time goes backwards"},
        {"Time,A\n", "No data rows to import"},
        {"Time,A,B\n0,1,2\n0.1,3\n0.2,1,2\n", "Line 3: 2 fields where the table has 3 columns"},
    };
    for (const auto& c : cases) {
        boxes.Clear();
        TImportForm form(settings);
        ASSERT_TRUE(form.Preview(Write("bad.csv", c.text)));
        // The case without a header starts with a digit. Unticking the box makes its first line
        // data; the other cases keep the default of a label row.
        if (c.text[0] != 'T')
            form.ChannelLabelCB->setChecked(false);
        form.ImportBtnClick();
        EXPECT_EQ(boxes.Texts(),
                  std::vector<std::string>{(folder / "bad.csv").string() + ": " + c.box});
        // Zero is the result of a dialog that has not been closed, so the user can correct the
        // options and try again.
        EXPECT_EQ(form.result(), 0);
        EXPECT_FALSE(form.Result());
    }
    EXPECT_TRUE(asks.empty());
    EXPECT_FALSE(fs::exists(answer));
}

// The start row typed key by key into its box, then Import: a row beyond the preview, a fraction
// with a point or a comma, an emptied box or hexadecimal is refused with one box and nothing is
// imported (the box keeps what was typed), never the row shown before the key it could not take.
TEST_F(TImportFormTest, StartRowTypedIsTakenOrRefusedWithTheReason)
{
    const std::string source = Write("in.csv", "Time,A\n0,1\n0.1,2\n0.2,3\n0.3,4\n");
    // The file has five lines, which is where the upper limit in "0 to 5" comes from. Each refusal
    // has its own wording, and the last case shows that a plain 2 still passes.
    const struct
    {
        const char* typed;
        const char* box; // nullptr: taken
    } cases[] = {
        {"25", "Start Row: \"25\" is out of range: the box takes 0 to 5."},
        {"2.5", "Start Row: Whole numbers only: \"2.5\" is not one."},
        {"2,5", "Start Row: \"2,5\" cannot be taken: A comma is not a decimal point here"},
        {"", "Start Row: The box is empty"},
        {"0x2", "Start Row: \"0x2\" cannot be taken: Decimal numbers only"},
        {"2", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        boxes.Clear();
        asks.clear();
        TImportForm form(settings);
        ASSERT_TRUE(form.Preview(source));
        form.show();
        form.StartRow->setFocus();
        // Selecting all and pressing Backspace empties the box first; otherwise the keys would be
        // added to the 1 already there. For the empty case nothing more is typed.
        form.StartRow->selectAll();
        QTest::keyClick(form.StartRow, Qt::Key_Backspace);
        QTest::keyClicks(form.StartRow, QString::fromLatin1(c.typed));
        // Leaving the box is the moment a spin box normally puts an unacceptable text back to its
        // last value. The text must survive that, or Import would silently use another row.
        QTest::keyClick(form.StartRow, Qt::Key_Tab);
        EXPECT_EQ(form.StartRow->text(), QString::fromLatin1(c.typed));
        form.ImportBtnClick();
        if (!c.box) {
            EXPECT_TRUE(boxes.Texts().empty());
            EXPECT_EQ(form.Options().startRow, 2);
            // An accepted row gets as far as the save dialog, which is then cancelled because
            // answer is empty.
            EXPECT_EQ(asks.size(), 1u);
            continue;
        }
        ASSERT_EQ(boxes.Texts().size(), 1u);
        // Compares only the start of the box, as the message may go on after the reason.
        EXPECT_EQ(boxes.Texts()[0].rfind(c.box, 0), 0u) << boxes.Texts()[0];
        EXPECT_TRUE(asks.empty());
        EXPECT_EQ(form.result(), 0);
        EXPECT_EQ(form.StartRow->text(), QString::fromLatin1(c.typed));
    }
}

// The demo's own table holds a real-valued column: the default Integer Import names it as a
// number it does not read and names the choice that does, which then imports it.
TEST_F(TImportFormTest, TheDemoTableNamesFloatImportForItsRealColumn)
{
    const std::string source = Write("DemoImport.csv", qyr::samples::DemoImportText());
    answer = (folder / "data" / "demo.stf").string();
    TImportForm form(settings);
    ASSERT_TRUE(form.Preview(source));
    form.ImportBtnClick();
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  source + ": Line 2, column 5: '1.0000' is a number with a point or an "
                           "exponent, and Integer Import reads whole numbers only: choose Float "
                           "Import to import this table"});
    EXPECT_FALSE(form.Result());
    boxes.Clear();
    // The same form is used again without a new Preview: after the refusal it still holds the
    // file, and only the kind of import changes.
    form.FloatImport->click();
    form.ImportBtnClick();
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_TRUE(form.Result());
    EXPECT_TRUE(fs::exists(answer));
}

// A table whose copy was cut in its last line is imported without it, and the user is told
// which line was left out before the file is saved; nothing of the cut line is in the file.
TEST_F(TImportFormTest, ALastLineCutShortIsLeftOutWithAWord)
{
    // The last line has two of three fields and no line end. A short line with more rows after it
    // stops the import instead, as AFailedImportSaysWhyAndStaysOpen shows.
    const std::string source =
        Write("cut.csv", "Time,RPM,Gear\r\n0,1000,1\r\n0.02,1500,2\r\n0.04,392");
    answer = (folder / "data" / "out.stf").string();
    TImportForm form(settings);
    ASSERT_TRUE(form.Preview(source));
    form.ImportBtnClick();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, source + ": Line 4: 2 fields where the table has 3 columns: "
                                              "the last line, cut short, is left out");
    EXPECT_EQ(boxes.Boxes()[0].icon, os::MsgIcon::Warning);
    ASSERT_TRUE(form.Result());
    SessionHandle session = DefaultSession;
    ASSERT_TRUE(vlm::OpenSession(answer, session));
    vlm::GotoRoot(session);
    ASSERT_NE(DataFileKind(session), 0);
    TDA tda(session);
    ASSERT_TRUE(tda.BuildConversionTables());
    const int32_t gear = tda.FindChannel("Gear");
    EXPECT_EQ(tda.GetRealValue(gear, 20), 2);
    // 40 ms is the time of the line left out. Gear still reads 2, the value of the row at 20 ms,
    // and the run time below ends at 20, so neither the line's time nor its 392 was kept.
    EXPECT_EQ(tda.GetRealValue(gear, 40), 2);
    EXPECT_EQ(GetRunTime(session), 20);
    vlm::CloseSession(session);
}

// Every bad file is named with the reason in one box, by the preview (File > Import's "Error
// accessing import file") or by the import; nothing is saved.
TEST_F(TImportFormTest, ABadFileIsNamedWithTheReason)
{
    answer = (folder / "data" / "out.stf").string();
    // Cut in its second row.
    for (const auto& bad :
         badfiles::MakeBadFiles(folder / "bad", "table", ".csv", "Time,A,B\n0,1,2\n0.1,3,4\n")) {
        SCOPED_TRACE(bad.what);
        boxes.Clear();
        TImportForm form(settings);
        std::string box;
        // A folder or an unreadable file fails here and leaves its reason in PreviewError(). Other
        // damage passes the preview and is found by the import, which shows the reason in a box.
        const bool previewed = form.Preview(bad.path);
        // The system's refusals come from the preview.
        EXPECT_EQ(previewed, bad.what != "folder" && bad.what != "unreadable");
        if (!previewed) {
            box = form.PreviewError();
        } else {
            form.ImportBtnClick();
            ASSERT_EQ(boxes.Texts().size(), 1u);
            box = boxes.Texts()[0];
            EXPECT_FALSE(form.Result());
        }
        EXPECT_EQ(box.rfind(bad.path + ": ", 0), 0u) << box;
        EXPECT_TRUE(badfiles::NamesFileAndReason(box, bad.path));
    }
    EXPECT_TRUE(asks.empty());
    EXPECT_TRUE(fs::is_empty(folder / "data"));
}

TEST_F(TImportFormTest, IntegersOutsideTheRangeAreAskedAbout)
{
    answer = (folder / "data" / "out.stf").string();
    const std::string source = Write("wide.csv", "Time,A,B\n0,70000,1\n0.01,-1,2\n");
    {
        TImportForm form(settings);
        ASSERT_TRUE(form.Preview(source));
        // The answer is queued before the click, because the box is asked and answered inside
        // ImportBtnClick().
        boxes.Answer(os::MsgAnswer::Cancel);
        form.ImportBtnClick();
        // 70000 and -1 both lie outside 0 to 65535 and both are in A, so one question counts two
        // values; B, with 1 and 2, is not named.
        ASSERT_EQ(boxes.Texts(),
                  std::vector<std::string>{"2 values in A are outside 0 to 65535. Import them "
                                           "clamped, or cancel and use Float Import?"});
        EXPECT_EQ(boxes.Boxes()[0].buttons, os::MsgButtons::OkCancel);
        EXPECT_TRUE(asks.empty());
        EXPECT_EQ(form.result(), 0);
    }
    boxes.Clear();
    boxes.Answer(os::MsgAnswer::Ok);
    TImportForm form(settings);
    ASSERT_TRUE(form.Preview(source));
    form.ImportBtnClick();
    ASSERT_TRUE(form.Result());
    SessionHandle session = DefaultSession;
    ASSERT_TRUE(vlm::OpenSession(answer, session));
    vlm::GotoRoot(session);
    ASSERT_NE(DataFileKind(session), 0);
    TDA tda(session);
    ASSERT_TRUE(tda.BuildConversionTables());
    // OK clamps each value to the nearer end: 70000 becomes 65535 at time 0, and -1 becomes 0 at
    // 10 ms.
    EXPECT_EQ(tda.GetRawValue(tda.FindChannel("A"), 0), 65535);
    EXPECT_EQ(tda.GetRawValue(tda.FindChannel("A"), 10), 0);
    vlm::CloseSession(session);
}

} // namespace
} // namespace qyr::logshell
