#pragma once

// What the map editor and the log map window share of their three grids: the x axis row, the
// y axis column and the map, each a grid without fixed cells, lines or scroll bars of its own
// (the window scrolls the three together), with range selection, whose cells the window draws
// and whose moves it hears; and the view of the live strips beside the axis grids.
#include "calprog/editors/MapLiveCursor.h"
#include "common/components/DrawGrid.h"

class QWidget;

namespace qyr::editors {

class MapPartGrid;

// What a window does for its grids.
class MapPartWindow
{
public:
    virtual void DrawGridCell(MapPartGrid* grid, QPainter& painter, int col, int row,
                              const QRect& rect) = 0;
    // The grid has moved its current cell there: false takes the move back.
    virtual bool GridSelected(MapPartGrid* grid, int col, int row) = 0;
    // The grid scrolled: the other two follow it.
    virtual void GridTopLeftChanged(MapPartGrid* grid) = 0;
    virtual void GridFocused(MapPartGrid* grid) = 0;
    // Before the grid handles the press.
    virtual void GridMouseDown(MapPartGrid* grid) = 0;

protected:
    ~MapPartWindow() = default;
};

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
    MapPartGrid(MapPartWindow* window, Kind kind, QWidget* parent);
    Kind GridKind() const { return kind; }

protected:
    void DrawCell(QPainter& painter, int col, int row, const QRect& rect, int state) override;
    bool SelectCell(int col, int row) override;
    void TopLeftChanged() override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    MapPartWindow* window;
    Kind kind;
};

// The view of an axis's live strip of the given size: cells first to last visible of count,
// each cellSize long. vertical: the y axis's strip, whose length is its height.
StripView StripAlong(bool vertical, int first, int last, int count, int cellSize,
                     const QWidget& strip);

} // namespace qyr::editors
