/*
 * Drives a control grid with simulated keys, clicks, wheel turns and scroll bar moves, and checks
 * the current cell, the view and the signals that tell a form about them. The cases that need a
 * window build their own GridForm, so a move in one cannot shift the starting cell (1, 1) of the
 * next. Signal spies count the reports: a move gives exactly one, a refused or ignored key none.
 * The hosting test wires the grid and editor together as a form would, with selection reports
 * placing the editor and typed keys passed on to it.
 */
#include "common/components/ControlGrid.h"
#include "common/components/VEdit.h"
#include "common/components/tests/Screenshot.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace qyr::components;

namespace {

// A form holding a control grid of 12 columns by 30 rows (one fixed of each) and a numeric
// edit that the grid hosts, as the forms that use the grid set it up.
struct GridForm
{
    // Members are initialised in the order they are declared, so the form must come before the two
    // widgets that take it as parent. It owns both and deletes them with itself.
    std::unique_ptr<QWidget> form = std::make_unique<QWidget>();
    TControlGrid* grid = new TControlGrid(form.get());
    TVEdit* edit = new TVEdit(form.get());

    GridForm()
    {
        form->resize(320, 200);
        // Far too small for the cells, so both directions scroll: the columns alone need 40 + 11 *
        // 64 = 744 pixels and the rows 30 * 18 = 540.
        grid->setGeometry(10, 10, 300, 180);
        grid->SetColCount(12);
        grid->SetRowCount(30);
        grid->SetColWidth(0, 40);
        QObject::connect(grid, &TDrawGrid::OnDrawCell,
                         [](QPainter* p, int col, int row, QRect rect, int state) {
                             // Row 0 shows column numbers and column 0 row numbers: cell (3, 0)
                             // reads "3", cell (0, 5) reads "5", and the plain cell (3, 5) reads
                             // "3.5".
                             const QString text = (state & TDrawGrid::gdFixed)
                                                      ? QString::number(row ? row : col)
                                                      : QString("%1.%2").arg(col).arg(row);
                             p->drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter, text);
                         });
        form->show();
        QApplication::processEvents(); // the scroll bars appear through posted events
    }

    // The editor's rectangle in the form: where the grid says the cell is.
    QRect CellInForm(int col, int row) const
    {
        // CellRect answers in the viewport's coordinates, while the editor, a child of the form,
        // has its geometry in the form's.
        const QRect cell = grid->CellRect(col, row);
        return QRect(grid->viewport()->mapTo(form.get(), cell.topLeft()), cell.size());
    }
};

} // namespace

TEST(TControlGrid, CtrlLetterMovesNothingAndReachesTheEditorOnlyWithAlt)
{
    const struct
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        // How often the key must be offered to the editor through OnFocusControl.
        int focusControl;
    } cases[] = {
        {Qt::Key_A, Qt::ControlModifier, 0}, {Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, 1},
        {Qt::Key_A, Qt::NoModifier, 1},      {Qt::Key_A, Qt::AltModifier, 0},
        {Qt::Key_Down, Qt::AltModifier, 1},
    };
    for (const auto& c : cases) {
        GridForm f;
        QSignalSpy focus(f.grid, &TControlGrid::OnFocusControl);
        QSignalSpy selection(f.grid, &TControlGrid::OnNewSelection);
        QTest::keyClick(f.grid, Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(focus.count(), c.focusControl) << c.key << " " << c.modifiers;
        // Holds for the keys sent to the editor too: Alt+Down must leave the row at 1 instead of
        // moving to 2.
        EXPECT_EQ(selection.count(), 0) << c.key << " " << c.modifiers;
        EXPECT_EQ(f.grid->Col(), 1);
        EXPECT_EQ(f.grid->Row(), 1);
    }
}

TEST(TControlGrid, NavigationKeysMoveAndReportOnce)
{
    GridForm probe;
    // Measured rather than written as a number, since the height left for rows depends on the
    // style's frame and scroll bar.
    const int rows = probe.grid->VisibleRowCount();
    const struct
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        int col, row;
    } cases[] = {
        {Qt::Key_Down, Qt::NoModifier, 1, 2},
        {Qt::Key_Right, Qt::NoModifier, 2, 1},
        {Qt::Key_PageDown, Qt::NoModifier, 1, 1 + rows}, // scrolls as well
        {Qt::Key_End, Qt::NoModifier, 11, 1},            // scrolls as well
        {Qt::Key_End, Qt::ControlModifier, 11, 29},
        {Qt::Key_PageDown, Qt::ControlModifier, 1, rows},
    };
    for (const auto& c : cases) {
        GridForm f;
        QSignalSpy selection(f.grid, &TControlGrid::OnNewSelection);
        QTest::keyClick(f.grid, Qt::Key(c.key), c.modifiers);
        EXPECT_EQ(f.grid->Col(), c.col) << c.key << " " << c.modifiers;
        EXPECT_EQ(f.grid->Row(), c.row) << c.key << " " << c.modifiers;
        EXPECT_EQ(selection.count(), 1) << c.key << " " << c.modifiers;
        const QRect cell = f.grid->CellRect(c.col, c.row);
        EXPECT_EQ(cell.size(), QSize(f.grid->ColWidth(c.col), 18)) << "in full view";
    }
}

TEST(TControlGrid, RefusedCellIsNotReported)
{
    GridForm f;
    QObject::connect(f.grid, &TDrawGrid::OnSelectCell,
                     [](int col, int, bool* canSelect) { *canSelect = col != 2; });
    QSignalSpy selection(f.grid, &TControlGrid::OnNewSelection);
    QTest::keyClick(f.grid, Qt::Key_Right);
    EXPECT_EQ(f.grid->Col(), 1);
    EXPECT_EQ(selection.count(), 0);
}

TEST(TControlGrid, ScrollingPastTheCurrentCellMovesIt)
{
    GridForm f;
    // Moves the view away from the start both ways. The spy is created afterwards so that this
    // move is not counted.
    f.grid->FocusCell(10, 25);
    // A scroll bar already at 1 would send no change when set to 1, and the steps below would test
    // nothing.
    ASSERT_GT(f.grid->LeftCol(), 1);
    ASSERT_GT(f.grid->TopRow(), 1);
    QSignalSpy selection(f.grid, &TControlGrid::OnNewSelection);

    f.grid->horizontalScrollBar()->setValue(1);
    // The scroll bar's value is the number of the first scrolling column, not a pixel offset.
    EXPECT_EQ(f.grid->LeftCol(), 1);
    // The column just after the last fully visible one, not the last fully visible one.
    EXPECT_EQ(f.grid->Col(), 1 + f.grid->VisibleColCount());
    EXPECT_EQ(f.grid->Row(), 25);
    EXPECT_EQ(f.grid->LeftCol(), 1) << "the view stays where it was scrolled";
    EXPECT_EQ(selection.count(), 1);

    f.grid->verticalScrollBar()->setValue(1);
    // Row 25 lies below the new view. With 7 rows showing from row 1, the cell goes to row 7, and
    // column and row thus follow different rules.
    EXPECT_EQ(f.grid->Row(), f.grid->VisibleRowCount()); // the last fully visible row
    f.grid->verticalScrollBar()->setValue(20);
    EXPECT_EQ(f.grid->Row(), 20); // the top row
    // One report for each of the three scrolls, as each left the current cell outside the view.
    EXPECT_EQ(selection.count(), 3);
}

TEST(TControlGrid, HostedEditorCoversTheCurrentCell)
{
    GridForm f;
    // Forms move the editor to each newly selected cell.
    QObject::connect(f.grid, &TControlGrid::OnNewSelection,
                     [&] { f.grid->SetActiveControl(f.edit); });
    // Needed once by hand, because no selection has been reported yet to place the editor on the
    // first cell.
    f.grid->SetActiveControl(f.edit);
    EXPECT_EQ(f.grid->ActiveControl(), f.edit);
    EXPECT_TRUE(f.edit->isVisible());
    EXPECT_EQ(f.edit->geometry(), f.CellInForm(1, 1));

    QTest::keyClick(f.grid, Qt::Key_Down);
    QTest::keyClick(f.grid, Qt::Key_Right);
    EXPECT_EQ(f.edit->geometry(), f.CellInForm(2, 2));

    // Typed keys go to the form, which hands them to the editor.
    QObject::connect(f.grid, &TControlGrid::OnFocusControl, [&](QKeyEvent* key) {
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text());
        QApplication::sendEvent(f.edit, &copy);
    });
    // Emptied first, so the text afterwards is exactly what the key typed.
    f.edit->clear();
    QTest::keyClick(f.grid, Qt::Key_7);
    EXPECT_EQ(f.edit->text(), "7");
    WriteScreenshot(*f.form, "TControlGrid");

    // Passing the grid itself hides the editor but keeps it as the active control.
    f.grid->SetActiveControl(f.grid);
    EXPECT_FALSE(f.edit->isVisible());
    EXPECT_EQ(f.grid->ActiveControl(), f.edit);

    TVEdit orphan; // no parent: it would open as a window of its own
    f.grid->SetActiveControl(&orphan);
    EXPECT_EQ(f.grid->ActiveControl(), nullptr);
    EXPECT_FALSE(orphan.isVisible());

    auto* doomed = new TVEdit(f.form.get());
    f.grid->SetActiveControl(doomed);
    // The grid must forget a control destroyed while active, or it would hold a dangling pointer.
    delete doomed;
    EXPECT_EQ(f.grid->ActiveControl(), nullptr);
}

TEST(TControlGrid, MouseAndWheelMoveAndReportOnce)
{
    GridForm f;
    QSignalSpy selection(f.grid, &TControlGrid::OnNewSelection);
    QTest::mouseClick(f.grid->viewport(), Qt::LeftButton, {}, f.grid->CellRect(3, 2).center());
    EXPECT_EQ(f.grid->Col(), 3);
    EXPECT_EQ(f.grid->Row(), 2);
    EXPECT_EQ(selection.count(), 1);

    const QPointF at = f.grid->CellRect(3, 2).center();
    // An angle of -120 is one wheel notch towards the user, which moves the cell down one row.
    QWheelEvent down(at, f.grid->viewport()->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.grid->viewport(), &down);
    EXPECT_EQ(f.grid->Row(), 3);
    EXPECT_EQ(selection.count(), 2);
}

TEST(TControlGrid, DoAutoSizeShowsEveryCell)
{
    GridForm f;
    f.grid->SetColCount(4);
    f.grid->SetRowCount(5);
    f.grid->DoAutoSize();
    QApplication::processEvents();
    EXPECT_FALSE(f.grid->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(f.grid->verticalScrollBar()->isVisible());
    // Four columns have five lines, one before each and one after the last: 40 + 192 + 5 = 237
    // pixels. Five rows likewise give 90 + 6 = 96.
    EXPECT_EQ(f.grid->viewport()->width(), 40 + 3 * 64 + 5 * 1);
    EXPECT_EQ(f.grid->viewport()->height(), 5 * 18 + 6 * 1);
    // The visible counts leave out the fixed column and row, hence 3 of 4 and 4 of 5.
    EXPECT_EQ(f.grid->VisibleColCount(), 3);
    EXPECT_EQ(f.grid->VisibleRowCount(), 4);
}
