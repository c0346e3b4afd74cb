// The function table editor offscreen: commits with clamping, insert and delete, the stable sort
// on close, and a typed text that is no number.
#include "logprog/setup/ui/TFTEditor.h"

#include "common/components/ControlGrid.h"
#include "common/components/VEdit.h"
#include "common/components/tests/Screenshot.h"
#include "logprog/setup/SetupHost.h"
#include "logprog/setup/SetupOperations.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/testsupport/KeyBurst.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qyr::logsetup::test {
namespace {

namespace vlm = logmodel::vlm;

// Runs the function table editor on a setup session made for each test: Open writes the points,
// the test types into cells or presses buttons, and Stored reads the points back from the session,
// so a check shows what was written and not just what the window displays. A typed text is
// committed by Enter or by closing the window, and the close also sorts the points by input. The
// editor has to go before its session is closed, and the session before the library is freed.
class TFTEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(logmodel::LoadVelmora());
        ASSERT_TRUE(ops.NewSetup());
    }
    void TearDown() override
    {
        editor.reset();
        vlm::CloseSession(model.Session);
        logmodel::FreeVelmora();
    }
    // A function table with these points (input, output), in an editor shown.
    logsetup::TFTEditor& Open(const std::vector<std::pair<int, double>>& points)
    {
        // The editor and Stored both work on table 0, so a test calls Open once; another call
        // would insert a further table.
        EXPECT_TRUE(vlm::InsertItemBlocks(item::FunctionTable, 1, -1));
        EXPECT_TRUE(vlm::OpenItem(item::FunctionTable, 0, -1));
        if (!points.empty()) {
            EXPECT_TRUE(vlm::InsertItemBlocks(item::TablePoint, uint16_t(points.size()), -1));
        }
        for (size_t k = 0; k < points.size(); ++k) {
            EXPECT_TRUE(vlm::OpenItem(item::TablePoint, int32_t(k), -1));
            // Value 1025 is the input, a 16-bit whole number, and 1031 the output, a double;
            // Stored reads the same two.
            vlm::PutU16(1025, uint16_t(points[k].first), -1);
            vlm::PutF64(1031, points[k].second, -1);
            vlm::CloseItem(-1);
        }
        vlm::CloseItem(-1);
        // Set after the points are written, so that a later false comes from the editor.
        model.Saved = true;
        editor = std::make_unique<logsetup::TFTEditor>(model, 0);
        editor->show();
        QApplication::setActiveWindow(editor.get());
        return *editor;
    }
    std::vector<std::pair<int, double>> Stored()
    {
        std::vector<std::pair<int, double>> points;
        EXPECT_TRUE(vlm::OpenItem(item::FunctionTable, 0, -1));
        for (int k = 0; k < vlm::GetItemCount(item::TablePoint, -1); ++k) {
            uint16_t in = 0;
            double out = 0;
            vlm::OpenItem(item::TablePoint, k, -1);
            vlm::GetU16(1025, in, -1);
            vlm::GetF64(1031, out, -1);
            vlm::CloseItem(-1);
            points.emplace_back(in, out);
        }
        vlm::CloseItem(-1);
        return points;
    }
    // Types text into the cell and leaves it with Enter.
    void Type(logsetup::TFTEditor& e, int col, int row, const QString& text)
    {
        e.FTGrid->setFocus();
        e.FTGrid->FocusCell(col, row);
        // Brings VEdit onto the focused cell, so it has to run before the text is set; otherwise
        // Enter would commit to the cell selected before.
        e.FTGridNewSelection();
        e.VEdit->setFocus();
        e.VEdit->setText(text);
        QTest::keyClick(e.VEdit, Qt::Key_Return);
    }

    os::MessageRecorder messages;
    struct : SetupHost
    {
        std::optional<std::string> SaveDialog(const SaveDialogRequest&) override { return {}; }
        std::string SetupDir() const override { return {}; }
        void SetSetupDir(const std::string&) override {}
        void SetSetupFile(const std::string&) override {}
        void AddSetupMRU(const std::string&) override {}
        void SProgramExecute() override {}
    } host;
    SetupModel model{[] { return logger::Sefa; }};
    SetupOperations ops{model, host};
    std::unique_ptr<logsetup::TFTEditor> editor;
};

// An input beyond the 16-bit raw range is refused with the reason naming it and the limits, and
// the point keeps its input; never clamped unseen ("-5" stored as 0, "70000" as 65535).
TEST_F(TFTEditor, InputsBeyondTheirLimitsAreRefusedWithTheReason)
{
    auto& e = Open({{10, 1.5}, {20, 2.5}});
    EXPECT_EQ(e.windowTitle(), "Function Table Editor");
    // Points().CellText takes the row first and the column second, the reverse of FocusCell and
    // Type. Row 0 is the header, so two points make three grid rows.
    EXPECT_EQ(e.Points().CellText(0, 0), "Input");
    EXPECT_EQ(e.Points().CellText(0, 2), "Invalid Col");
    EXPECT_EQ(e.FTGrid->RowCount(), 3);
    for (const char* typed : {"-5", "70000"}) {
        messages.Clear();
        Type(e, 0, 2, typed);
        EXPECT_EQ(Stored(), (std::vector<std::pair<int, double>>{{10, 1.5}, {20, 2.5}}));
        EXPECT_EQ(e.VEdit->text(), "20"); // the cell shows what it holds
        ASSERT_EQ(messages.Boxes().size(), 1u) << typed;
        EXPECT_EQ(messages.Boxes()[0].text, "\"" + std::string(typed) +
                                                "\" is out of range: the box takes 0 to 65535. "
                                                "Nothing was taken.");
    }
    messages.Clear();
    // Both ends of the range belong to it: 0 and 65535 go in without a box.
    Type(e, 0, 1, "0");
    Type(e, 0, 2, "65535");
    EXPECT_EQ(Stored(), (std::vector<std::pair<int, double>>{{0, 1.5}, {65535, 2.5}}));
    EXPECT_TRUE(messages.Boxes().empty());
    // The cell shows 15 significant digits, so the tail 345678 is rounded up to 346.
    Type(e, 1, 1, "0.123456789012345678");
    EXPECT_EQ(e.Points().CellText(1, 1), "0.123456789012346");
    EXPECT_FALSE(model.Saved);
    WriteScreenshot(e, "TFTEditor_Points");
}

// The \r in each burst commits the cell. The typed text must replace the old one: 300 in place of
// 10, not 10300.
TEST_F(TFTEditor, KeysTypedInOneBurstAreWrittenAsTyped)
{
    // The window opens on the first point's input; then the second point's output.
    auto& e = Open({{10, 1.5}, {20, 2.5}});
    ui::test::TypeBurst(e, "300\r");
    QApplication::processEvents();
    e.FTGrid->FocusCell(1, 2);
    e.FTGridNewSelection();
    ui::test::TypeBurst(e, "12.5\r");
    QApplication::processEvents();
    EXPECT_EQ(Stored(), (std::vector<std::pair<int, double>>{{300, 1.5}, {20, 12.5}}));
}

// The third point becomes 200 with 2.5, and the points are then ordered by input. The two with
// input 100 must keep their order, 1.0 before 1.1, which an unstable sort could swap.
TEST_F(TFTEditor, CloseSortsStablyByInput)
{
    auto& e = Open({{300, 3.0}, {100, 1.0}, {200, 2.0}, {100, 1.1}});
    // The edit in progress is committed by the close.
    e.FTGrid->FocusCell(1, 3);
    e.FTGridNewSelection();
    e.VEdit->setText("2.5");
    QTest::keyClick(e.FTGrid, Qt::Key_Escape);
    EXPECT_TRUE(e.isVisible()); // the close request runs after the key
    // Escape only posts the close, so the window stays up until the posted events are delivered
    // here.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(e.isVisible());
    EXPECT_EQ(Stored(), (std::vector<std::pair<int, double>>{
                            {100, 1.0}, {100, 1.1}, {200, 2.5}, {300, 3.0}}));
}

// Open has set Saved to true and nothing is edited, so it is the close alone that clears the mark.
TEST_F(TFTEditor, OpenAndCloseMarksTheSetupChanged)
{
    auto& e = Open({{5, 1.0}});
    e.close();
    EXPECT_FALSE(model.Saved);
    EXPECT_EQ(Stored(), (std::vector<std::pair<int, double>>{{5, 1.0}}));
}

// With no points left the grid gives way to the label, and the close has to cope with an empty
// table. A second editor on that table must start with the label, and Insert must bring the grid
// back with one point of 0 and 0.
TEST_F(TFTEditor, DeletingTheLastPointShowsTheLabel)
{
    auto& e = Open({{5, 1.0}});
    e.FTGrid->FocusCell(0, 1);
    e.Delete->click();
    EXPECT_TRUE(Stored().empty());
    EXPECT_FALSE(e.FTGrid->isVisible());
    EXPECT_TRUE(e.NoFTLab->isVisible());
    EXPECT_EQ(e.NoFTLab->text(), "No Function Table Entries");
    e.close(); // nothing to commit or sort
    EXPECT_TRUE(Stored().empty());
    editor.reset();

    // Built here and not through Open, which would insert another table; this one is to find table
    // 0 empty.
    auto& empty = *(editor = std::make_unique<logsetup::TFTEditor>(model, 0));
    empty.show();
    EXPECT_TRUE(empty.NoFTLab->isVisible());
    empty.Insert->click();
    EXPECT_TRUE(empty.FTGrid->isVisible());
    EXPECT_FALSE(empty.NoFTLab->isVisible());
    EXPECT_EQ(empty.FTGrid->RowCount(), 2);
    EXPECT_EQ(empty.Points().CellText(1, 0), "0");
    EXPECT_EQ(empty.Points().CellText(1, 1), "0");
    EXPECT_EQ(Stored().size(), 1u);
}

// The refused text does not stay in the edit either, which shows the stored 1 again.
TEST_F(TFTEditor, TextThatIsNoNumberWritesNothing)
{
    auto& e = Open({{5, 1.0}});
    Type(e, 1, 1, "abc");
    ASSERT_EQ(messages.Boxes().size(), 1u);
    EXPECT_EQ(messages.Boxes()[0].text, "\"abc\" is not a number. Nothing was taken.");
    EXPECT_EQ(messages.Boxes()[0].caption, "QyrLog");
    EXPECT_EQ(Stored(), (std::vector<std::pair<int, double>>{{5, 1.0}}));
    EXPECT_EQ(e.VEdit->text(), "1");
}

// Typed key by key, a value with a comma or a fraction in the whole-number input is refused with
// the reason, never written as the digits before the refused key; a point is taken.
TEST_F(TFTEditor, AValueTypedWithARefusedKeyWritesNothing)
{
    auto& e = Open({{5, 1.0}});
    e.show();
    // The cases build on each other, since they share one point: once 67.5 is written, the refused
    // ones after it expect it to be kept. Column 0 is the input, column 1 the output. If the comma
    // in "67,5" were just skipped, 675 would be stored.
    const struct
    {
        int col;
        const char* typed;
        const char* box; // nullptr: written
        std::pair<int, double> stored;
    } cases[] = {
        {1, "67,5", "\"67,5\" cannot be taken: A comma is not a decimal point", {5, 1.0}},
        {1, "67.5", nullptr, {5, 67.5}},
        {0, "6.5", "\"6.5\" cannot be taken: Whole numbers only", {5, 67.5}},
        {1, "1.2.3", "\"1.2.3\" is not a number", {5, 67.5}},
        {0, "7", nullptr, {7, 67.5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        messages.Clear();
        e.FTGrid->setFocus();
        e.FTGrid->FocusCell(c.col, 1);
        e.FTGridNewSelection();
        e.VEdit->setFocus();
        e.VEdit->selectAll();
        // The old text is removed and the new one typed by single keys, so that each key meets the
        // edit's own checks, which a setText with the whole text would not show.
        QTest::keyClick(e.VEdit, Qt::Key_Backspace);
        QTest::keyClicks(e.VEdit, QString::fromLatin1(c.typed));
        QTest::keyClick(e.VEdit, Qt::Key_Return);
        if (c.box) {
            ASSERT_EQ(messages.Boxes().size(), 1u);
            // rfind from position 0 can match only at the start, so box is a prefix and the rest
            // of the message is left open.
            EXPECT_EQ(messages.Boxes()[0].text.rfind(c.box, 0), 0u) << messages.Boxes()[0].text;
        } else {
            EXPECT_TRUE(messages.Boxes().empty());
        }
        EXPECT_EQ(Stored(), (std::vector<std::pair<int, double>>{c.stored}));
    }
}

} // namespace
} // namespace qyr::logsetup::test
