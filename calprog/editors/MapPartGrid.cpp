/*
 * A drawing grid that passes painting, selection, scrolling, focus and mouse presses to its
 * window, adding its own pointer so that one window can tell its grids apart. Selection, scrolling
 * and focus run the base class first; a mouse press tells the window first. StripAlong is separate
 * and only packs sizes.
 */
#include "calprog/editors/MapPartGrid.h"

#include <QPointer>
#include <QWidget>

namespace qyr::editors {

MapPartGrid::MapPartGrid(MapPartWindow* window, Kind kind, QWidget* parent)
    : TDrawGrid(parent), window(window), kind(kind)
{
    SetFixedCols(0);
    SetFixedRows(0);
    SetGridLineWidth(0);
    SetOptions(goRangeSelect | goThumbTracking);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
}

void MapPartGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect, int)
{
    window->DrawGridCell(this, painter, col, row, rect);
}

bool MapPartGrid::SelectCell(int col, int row)
{
    // The window hears only of moves the base class accepts, and its answer then decides the
    // result.
    if (!TDrawGrid::SelectCell(col, row))
        return false;
    return window->GridSelected(this, col, row);
}

void MapPartGrid::TopLeftChanged()
{
    TDrawGrid::TopLeftChanged();
    window->GridTopLeftChanged(this);
}

void MapPartGrid::focusInEvent(QFocusEvent* event)
{
    TDrawGrid::focusInEvent(event);
    window->GridFocused(this);
}

void MapPartGrid::mousePressEvent(QMouseEvent* event)
{
    // The window's work before the press (a minus held back steps) may wait for the link.
    const QPointer<MapPartGrid> self(this);
    window->GridMouseDown(this);
    // self goes null if this grid is destroyed during the call, and then neither the base handler
    // nor a member may be touched.
    if (!self)
        return;
    TDrawGrid::mousePressEvent(event);
}

StripView StripAlong(bool vertical, int first, int last, int count, int cellSize,
                     const QWidget& strip)
{
    StripView v;
    v.first = first;
    v.last = last;
    v.count = count;
    v.cellSize = cellSize;
    v.length = vertical ? strip.height() : strip.width();
    v.breadth = vertical ? strip.width() : strip.height();
    return v;
}

} // namespace qyr::editors
