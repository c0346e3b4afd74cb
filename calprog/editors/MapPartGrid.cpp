#include "calprog/editors/MapPartGrid.h"

#include <QWidget>

namespace qyr::editors {

MapPartGrid::MapPartGrid(Kind kind, QWidget* parent) : TDrawGrid(parent), kind(kind)
{
    SetFixedCols(0);
    SetFixedRows(0);
    SetGridLineWidth(0);
    SetOptions(goRangeSelect | goThumbTracking);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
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
