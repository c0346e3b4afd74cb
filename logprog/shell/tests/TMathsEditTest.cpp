/*
 * Drives two Qt dialogs through clicks, key presses and direct handler calls, then compares their
 * widgets and the data they give back. The equation tests start from Sample() or an empty
 * equation; where OK is tested, an accepted result is merged into a separate row with
 * TakeEditedEquation, so the checks cover what a caller ends up holding. The selector tests run on
 * a fixture that writes a small library file and opens a session on it; choices are loaded from
 * that session, saved to it and read back by Flags().
 */
#include "logprog/shell/TMathsEdit.h"
#include "logprog/shell/TMathsSelector.h"

#include "common/components/VEdit.h"
#include "common/components/tests/Screenshot.h"
#include "logprog/model/MathsEquation.h"
#include "platform/os/MessageRecorder.h"
#include "tools/samples/VelmoraTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace qyr::logshell {
namespace {

namespace fs = std::filesystem;
using logmodel::TMaths;
using logmodel::TMathsItems;
namespace token = logmodel::MathsToken;

// Five elements with indices 0 to 4, followed by the automatic range flag (0, so the range is
// fixed), the minimum 10 and the maximum 90. Many expectations below repeat these values, so a
// change here must be carried through to them.
TMaths Sample()
{
    return {"Wheel Slip",
            {TMathsItems::MakeToken(token::Filter), TMathsItems::MakeConstant(5),
             TMathsItems::MakeInput("Speed"), TMathsItems::MakeToken(token::Times),
             TMathsItems::MakeConstant(1.5)},
            0,
            10,
            90};
}

TEST(TMathsEdit, ShowsTheEquationAndItsRange)
{
    TMathsEdit edit(Sample(), {"Engine Speed", "Speed"});
    // The dialog has to be shown first, because isVisible() is false for children of a window that
    // is not on screen.
    edit.show();
    EXPECT_EQ(edit.windowTitle(), "Editing Wheel Slip");
    // The texts of the elements are joined without a separator: "FILTER " and "* " bring their own
    // trailing space, while constants and inputs have none, hence "5Speed".
    EXPECT_EQ(edit.EquDisp->toPlainText(), "FILTER 5Speed* 1.5");
    EXPECT_FALSE(edit.AutoCal->isChecked());
    EXPECT_TRUE(edit.GStart->isVisible());
    EXPECT_EQ(edit.GStart->text(), "10");
    EXPECT_EQ(edit.GEnd->text(), "90");
    EXPECT_TRUE(edit.OutputsBtn->isChecked());
    ASSERT_EQ(edit.ObjList->count(), 2);
    EXPECT_EQ(edit.ObjList->item(1)->text(), "Speed");

    // The functions with their descriptions; Outputs clears the description.
    edit.FunctionsBtn->setChecked(true);
    // setChecked() does not emit clicked(), so the handler is called by hand to refill the list.
    // The same goes for setCurrentRow() and ObjListClick() below.
    edit.ObjSelClick();
    ASSERT_EQ(edit.ObjList->count(), 19);
    EXPECT_EQ(edit.ObjList->item(7)->text(), "FILTER ");
    edit.ObjList->setCurrentRow(7);
    edit.ObjListClick();
    EXPECT_TRUE(edit.Description->text().startsWith("FILTER applies an averaging filter"));
    EXPECT_TRUE(edit.Description->text().endsWith("\nUsage: FILTER n X"));
    edit.OutputsBtn->setChecked(true);
    edit.ObjSelClick();
    edit.ObjListClick();
    EXPECT_TRUE(edit.Description->text().isEmpty());

    // A click in the display says where the cursor went.
    edit.EquDispClick(11); // right half of "Speed"
    EXPECT_EQ(edit.windowTitle().toStdString(), "Selected is Right of 2 NP=0");
    edit.EquDispClick(9); // its left half: the end of the constant before it
    EXPECT_EQ(edit.windowTitle().toStdString(), "Selected is Right of 1 NP=1");
    WriteScreenshot(edit, "TMathsEdit");
}

TEST(TMathsEdit, KeysBuildTheEquation)
{
    TMathsEdit edit({"X", {}, 1, 0, 0}, {"Speed"});
    edit.show();
    // Keyboard focus works only in an active window, so the window is activated before keys are
    // sent.
    QApplication::setActiveWindow(&edit);
    // Brackets arrive as the digit keys 9 and 0 with Shift, and the star and the 2 carry the
    // keypad modifier, so both ways of naming a key are covered.
    QTest::keyClick(edit.EquDisp, Qt::Key_9, Qt::ShiftModifier);
    QTest::keyClick(edit.EquDisp, Qt::Key_1);
    QTest::keyClick(edit.EquDisp, Qt::Key_Asterisk, Qt::KeypadModifier);
    QTest::keyClick(edit.EquDisp, Qt::Key_2, Qt::KeypadModifier);
    QTest::keyClick(edit.EquDisp, Qt::Key_0, Qt::ShiftModifier);
    EXPECT_EQ(edit.EquDisp->toPlainText(), "(1* 2) ");
    // "(1* 2) " has seven characters, so position 7 means that the cursor stands after the last
    // element, where the next key will insert.
    EXPECT_EQ(edit.EquDisp->textCursor().position(), 7);

    // Shift and "=" is plus; Backspace takes it again.
    QTest::keyClick(edit.EquDisp, Qt::Key_Equal, Qt::ShiftModifier);
    EXPECT_EQ(edit.EquDisp->toPlainText(), "(1* 2) + ");
    // One Backspace removes the whole "+ " element, its trailing space included, not a single
    // character.
    QTest::keyClick(edit.EquDisp, Qt::Key_Backspace);
    EXPECT_EQ(edit.EquDisp->toPlainText(), "(1* 2) ");

    // An output chosen in the list (Enter) becomes an input element.
    edit.ObjList->setCurrentRow(0);
    QTest::keyClick(edit.ObjList, Qt::Key_Return);
    EXPECT_EQ(edit.EquDisp->toPlainText(), "(1* 2) Speed");
    EXPECT_EQ(edit.Equation().Elements().back().Kind, TMathsItems::InputKind);

    // The keypad sends the same keys.
    edit.findChild<QPushButton*>("Keypd_-")->click();
    edit.findChild<QPushButton*>("Keypd_3")->click();
    EXPECT_EQ(edit.EquDisp->toPlainText(), "(1* 2) Speed- 3");
}

TEST(TMathsEdit, RangeFieldsKeepTheirKeys)
{
    TMathsEdit edit({"X", {}, 0, 0, 0}, {});
    edit.show();
    QApplication::setActiveWindow(&edit);
    edit.GStart->setFocus();
    edit.GStart->clear();
    QTest::keyClicks(edit.GStart, "12");
    EXPECT_EQ(edit.GStart->text(), "12");
    EXPECT_TRUE(edit.EquDisp->toPlainText().isEmpty());
    // Calling the form's handler directly while GStart has the focus must return false and leave
    // the equation alone; otherwise a digit typed for the range would also enter the equation.
    EXPECT_FALSE(edit.FormKeyUp(Qt::Key_5, {}));
    EXPECT_TRUE(edit.EquDisp->toPlainText().isEmpty());
}

TEST(TMathsEdit, AutoRangeReturnsTheFlagAndTheCallerKeepsItsLimits)
{
    TMathsEdit edit(Sample(), {});
    edit.show();
    // Sample() starts with a fixed range, so this click turns the automatic range on and hides the
    // limit fields.
    edit.AutoCal->click();
    EXPECT_FALSE(edit.GStart->isVisible());
    edit.OKBtn->click();
    EXPECT_EQ(edit.result(), QDialog::Accepted);
    TMaths row = Sample();
    // The row begins with 10 and 90 and must still have them afterwards: under an automatic range
    // only the flag is taken over, not the limits.
    logmodel::TakeEditedEquation(row, edit.Result());
    EXPECT_EQ(row.AutoRange, 1);
    EXPECT_EQ(row.Minimum, 10);
    EXPECT_EQ(row.Maximum, 90);
    EXPECT_DOUBLE_EQ(row.Elements[4].Value, 1.5);
}

// An equation under Auto Range (as the library's Add makes one) unticked: the fields show the
// range it holds, and OK takes that range, not the fields' own 0.
TEST(TMathsEdit, AutoRangeUntickedShowsTheRangeHeld)
{
    // Created before the dialog so that a message box raised by OK is recorded and can be checked
    // through Texts().
    os::MessageRecorder boxes;
    TMaths sample = Sample();
    sample.AutoRange = 1;
    TMathsEdit edit(sample, {});
    edit.show();
    EXPECT_FALSE(edit.GStart->isVisible());
    edit.AutoCal->click();
    ASSERT_TRUE(edit.GStart->isVisible());
    EXPECT_EQ(edit.GStart->text().toStdString(), "10");
    EXPECT_EQ(edit.GEnd->text().toStdString(), "90");
    edit.OKBtn->click();
    EXPECT_EQ(edit.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.Texts().empty());
    TMaths row = sample;
    logmodel::TakeEditedEquation(row, edit.Result());
    EXPECT_EQ(row.AutoRange, 0);
    EXPECT_EQ(row.Minimum, 10);
    EXPECT_EQ(row.Maximum, 90);
}

TEST(TMathsEdit, OK_ReportsAConstantThatIsNoNumberAndStaysOpen)
{
    os::MessageRecorder boxes;
    TMathsEdit edit({"X", {}, 1, 0, 0}, {});
    edit.show();
    // The second period is accepted while typing, so "1.2.3" stands as one constant; it is refused
    // only when OK is pressed.
    for (int key : {Qt::Key_1, Qt::Key_Period, Qt::Key_2, Qt::Key_Period, Qt::Key_3})
        edit.FormKeyUp(key, {});
    edit.FormKeyUp(Qt::Key_Plus, {});
    edit.FormKeyUp(Qt::Key_4, {});
    edit.OKBtn->click();
    // Comparing the whole list also proves that there was exactly one box, which makes the index 0
    // on the next line valid.
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"'1.2.3' is not a valid number"});
    EXPECT_EQ(boxes.Boxes()[0].icon, os::MsgIcon::Error);
    EXPECT_TRUE(edit.isVisible());
    EXPECT_NE(edit.result(), QDialog::Accepted);
    // The faulty constant is left selected in the display, so the user sees which element the
    // message means.
    EXPECT_EQ(edit.EquDisp->textCursor().selectedText(), "1.2.3");
    EXPECT_EQ(edit.EquDisp->toPlainText(), "1.2.3+ 4"); // nothing typed is lost
}

// The fixed range typed key by key and OK: the minimum and maximum typed, or one box saying why
// and the dialog open with the range it had: never the 67 before a comma, 0 for an emptied box
// or a minimum above the maximum.
TEST(TMathsEdit, OK_TakesTheRangeTypedOrSaysWhy)
{
    // Each case gives the two texts typed, the limits the row must hold afterwards and the start
    // of the expected message. A null message means that OK must accept.
    const struct
    {
        const char *min, *max;
        double taken[2]; // nothing taken: 10 and 90 kept
        const char* box;
    } cases[] = {
        {"67.5", "120", {67.5, 120}, nullptr},
        {"67,5",
         "120",
         {10, 90},
         "Minimum: \"67,5\" cannot be taken: A comma is not a decimal point"},
        {"", "120", {10, 90}, "Minimum: The box is empty"},
        {"5", "1.2.3", {10, 90}, "Maximum: \"1.2.3\" is not a number"},
        {"5", "0x1F", {10, 90}, "Maximum: \"0x1F\" cannot be taken: Decimal numbers only"},
        {"95", "90", {10, 90}, "The minimum (95) is above the maximum (90)"},
        {"-3.25", "90", {-3.25, 90}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.min) + " " + c.max);
        os::MessageRecorder boxes;
        TMathsEdit edit(Sample(), {});
        edit.show();
        QApplication::setActiveWindow(&edit);
        for (auto [box, typed] : {std::pair{edit.GStart, c.min}, std::pair{edit.GEnd, c.max}}) {
            box->setFocus();
            box->selectAll();
            // The fields open with 10 and 90, so the old text is deleted first. This matters for
            // the case with an empty minimum, where keyClicks() types nothing and the deletion
            // alone produces the empty box.
            QTest::keyClick(box, Qt::Key_Backspace);
            QTest::keyClicks(box, QString::fromLatin1(typed));
            QTest::keyClick(box, Qt::Key_Tab);
        }
        edit.OKBtn->click();
        EXPECT_EQ(edit.result() == QDialog::Accepted, c.box == nullptr);
        if (c.box) {
            ASSERT_EQ(boxes.Texts().size(), 1u);
            // rfind with start position 0 can match only at the beginning, so this is a prefix
            // test: the message may go on after the expected text.
            EXPECT_EQ(boxes.Texts()[0].rfind(c.box, 0), 0u) << boxes.Texts()[0];
        } else {
            EXPECT_TRUE(boxes.Texts().empty());
        }
        // The row starts at 10 and 90 and is overwritten only after acceptance. With "95" and "90"
        // the dialog refuses, so the row keeps 10 and 90; with "67.5" and "120" it takes both.
        TMaths row = Sample();
        if (edit.result() == QDialog::Accepted)
            logmodel::TakeEditedEquation(row, edit.Result());
        // Exact comparison works here because 67.5 and -3.25 have exact binary representations.
        EXPECT_EQ(row.Minimum, c.taken[0]);
        EXPECT_EQ(row.Maximum, c.taken[1]);
    }
}

// Gives each test its own library file and session. The order is fixed: LoadVelmora() comes before
// any session call, and the session is closed before FreeVelmora() and before the folder is
// deleted.
class TMathsSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's folder.
        folder = fs::path(::testing::TempDir()) / ("logshell_selector_" + std::to_string(getpid()));
        fs::create_directories(folder);
        ASSERT_TRUE(logmodel::LoadVelmora());
    }
    void TearDown() override
    {
        // A session is closed only if one was opened; session stays at -1 until then.
        if (session >= 0)
            logmodel::vlm::CloseSession(session);
        logmodel::FreeVelmora();
        fs::remove_all(folder);
    }
    // A library root with channels of those names; none carries a selection flag.
    void Open(const std::vector<std::string>& channels)
    {
        // Channels are the 107 items under the root, each with its name in text 1002. Their order
        // in the list is the row order in the grid and the index order in Flags().
        samples::VlmNode root = samples::Node(0, "root");
        root.Add(samples::Node(130).Set(samples::Text(1002, "*EQ")));
        for (const auto& name : channels)
            root.Add(samples::Node(107).Set(samples::Text(1002, name)));
        const std::string file = (folder / "lib.mth").string();
        ASSERT_TRUE(samples::WriteVelmoraTree(root, file));
        ASSERT_TRUE(logmodel::vlm::OpenSession(file, session));
        logmodel::vlm::GotoRoot(session);
    }
    // Reads the stored flags back from the session itself, one per channel in library order,
    // independently of the dialog's own state.
    std::vector<int> Flags()
    {
        std::vector<int> flags;
        logmodel::vlm::GotoRoot(session);
        for (uint16_t i = 0; i < logmodel::vlm::GetItemCount(107, session); ++i) {
            logmodel::vlm::OpenItem(107, i, session);
            // Starts at a value that is neither 0 nor 1, so a flag the read leaves untouched
            // cannot pass for a real choice.
            uint8_t flag = 9;
            logmodel::vlm::GetU8(1082, flag, session);
            logmodel::vlm::CloseItem(session);
            flags.push_back(flag);
        }
        return flags;
    }

    fs::path folder;
    logmodel::SessionHandle session = -1;
};

TEST_F(TMathsSelectorTest, ChoicesGoIntoTheLibrary)
{
    Open({"Slip", "Power", "Boost"});
    TMathsSelector selector;
    ASSERT_TRUE(selector.LoadSelection(session));
    ASSERT_EQ(selector.MSGrid->rowCount(), 3);
    EXPECT_EQ(selector.MSGrid->item(1, 0)->text(), "Power");
    // Channels without a stored flag count as selected, so a fresh library begins with everything
    // ticked.
    EXPECT_EQ(selector.Selection().selected, (std::vector<uint8_t>{1, 1, 1}));
    EXPECT_EQ(selector.windowTitle(), "Select maths to calculate");

    // None clears all three rows and the double click toggles row 1 back on, which gives 0, 1, 0.
    selector.NoneBtn->click();
    selector.MSGridDblClick(1);
    selector.OKBtn->click();
    EXPECT_EQ(selector.result(), QDialog::Accepted);
    ASSERT_TRUE(selector.SaveSelection(session));
    EXPECT_EQ(Flags(), (std::vector<int>{0, 1, 0}));

    // Saved flags come back; All sets every one.
    TMathsSelector again;
    // Returns the session to the root, the same starting point that Open() leaves for the first
    // load.
    logmodel::vlm::GotoRoot(session);
    ASSERT_TRUE(again.LoadSelection(session));
    EXPECT_EQ(again.Selection().selected, (std::vector<uint8_t>{0, 1, 0}));
    again.AllBtn->click();
    EXPECT_EQ(again.Selection().selected, (std::vector<uint8_t>{1, 1, 1}));

    // The tick and the cross are drawn 20 pixels into the Select cell.
    selector.show();
    // The highlight of a selected cell would change the colours that are tested below.
    selector.MSGrid->clearSelection();
    // The viewport is grabbed, not the whole table, because visualRect() gives viewport
    // coordinates; headers would shift the cells.
    const QImage image = selector.MSGrid->viewport()->grab().toImage();
    const QRect ticked = selector.MSGrid->visualRect(selector.MSGrid->model()->index(1, 1));
    const QRect crossed = selector.MSGrid->visualRect(selector.MSGrid->model()->index(0, 1));
    // Searches a strip 16 pixels wide, from 18 to 33 pixels into the cell and over its full
    // height, for one matching pixel. The thresholds below are loose so that the exact shade does
    // not matter.
    auto has = [&](const QRect& cell, auto test) {
        for (int x = cell.left() + 18; x < cell.left() + 34; ++x)
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                if (test(image.pixelColor(x, y)))
                    return true;
        return false;
    };
    auto green = [](QColor c) { return c.green() > 90 && c.red() < 80 && c.blue() < 80; };
    auto red = [](QColor c) { return c.red() > 180 && c.green() < 90 && c.blue() < 90; };
    EXPECT_TRUE(has(ticked, green));
    EXPECT_FALSE(has(ticked, red));
    EXPECT_TRUE(has(crossed, red));
    WriteScreenshot(selector, "TMathsSelector");
}

TEST_F(TMathsSelectorTest, ALibraryWithoutChannelsGivesFalse)
{
    // The file still has its root and the "*EQ" node, so it is the lack of channels, not a failed
    // open, that makes LoadSelection() return false.
    Open({});
    TMathsSelector selector;
    EXPECT_FALSE(selector.LoadSelection(session));
    EXPECT_EQ(selector.MSGrid->rowCount(), 0);
}

} // namespace
} // namespace qyr::logshell
