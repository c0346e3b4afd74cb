#pragma once

// What the map editor and the log map window share of their three grids: the x axis row, the
// y axis column and the map, each a grid without fixed cells, lines or scroll bars of its own
// (the window scrolls the three together), with range selection; and the view of the live
// strips beside the axis grids.
#include "calprog/editors/MapLiveCursor.h"
#include "common/components/DrawGrid.h"

class QWidget;

namespace qyr::editors {

class MapPartGrid : public components::TDrawGrid
{
    Q_OBJECT

public:
    enum Kind
    {
        XAxis = 0,
        YAxis = 1,
        Map = 2
    };
    MapPartGrid(Kind kind, QWidget* parent);
    Kind GridKind() const { return kind; }

private:
    Kind kind;
};

// The view of an axis's live strip of the given size: cells first to last visible of count,
// each cellSize long. vertical: the y axis's strip, whose length is its height.
StripView StripAlong(bool vertical, int first, int last, int count, int cellSize,
                     const QWidget& strip);

} // namespace qyr::editors
