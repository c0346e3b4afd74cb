/*
 * Checks the edit grid's row height and cell geometry by painting one cell red and reading pixels
 * back from a rendered image.
 */
#include "common/components/EditGrid.h"
#include "common/components/tests/Screenshot.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace qyr::components;

TEST(TEditGrid, RowsAre18HighAndCellsAreDrawnWhereTheGridSays)
{
    TEditGrid grid;
    EXPECT_EQ(grid.DefaultRowHeight(), 18);
    grid.SetRowCount(8);
    // The last row, added by SetRowCount, must have the default height too.
    EXPECT_EQ(grid.RowHeight(7), 18);
    grid.resize(300, 150);
    QObject::connect(&grid, &TDrawGrid::OnDrawCell,
                     [](QPainter* p, int col, int row, QRect rect, int) {
                         if (col == 2 && row == 3)
                             p->fillRect(rect, Qt::red);
                         else
                             p->drawText(rect, Qt::AlignCenter, QString("%1,%2").arg(col).arg(row));
                     });
    grid.show();
    QApplication::processEvents(); // the scroll bars appear through posted events
    const QRect cell = grid.CellRect(2, 3);
    // Works out to x 130, y 57.
    EXPECT_EQ(cell, QRect(2 * (64 + 1), 3 * (18 + 1), 64, 18)); // each cell then its line
    // The viewport is rendered, not the whole grid, so cell coordinates are image coordinates with
    // no frame to add.
    QImage image(grid.viewport()->size(), QImage::Format_RGB32);
    grid.viewport()->render(&image);
    EXPECT_EQ(image.pixelColor(cell.center()), QColor(Qt::red));
    EXPECT_NE(image.pixelColor(grid.CellRect(3, 3).center()), QColor(Qt::red));
    // Pixel (129, 56) is where the lines left of and above the cell cross, so red there would mean
    // the cell's rectangle spills over them.
    EXPECT_NE(image.pixelColor(cell.topLeft() - QPoint(1, 1)), QColor(Qt::red)); // the grid line
    WriteScreenshot(grid, "TEditGrid");
}
