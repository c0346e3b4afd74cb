#pragma once

// The map table view's layout and looks as plain code: cell sizes, the "Fit to Window" font
// search, zoom, the scroll ranges, the axis-label fonts and the colours of each cell. The
// window measures texts with its fonts and copies the results into its controls.
#include "calprog/editors/EditorPalette.h"

#include <cstdint>
#include <functional>

namespace qyr::editors {

constexpr int MinMapFontSize = 8;
constexpr int MaxMapFontSize = 36;

struct TextExtent
{
    int width = 0;
    int height = 0;
};

// The size of the text of map cell (column, grid row) in the map font of the given point size.
using CellMeasurer = std::function<TextExtent(int fontSize, int column, int row)>;

struct MapLayoutInput
{
    int clientWidth = 562;
    int clientHeight = 343;
    int vScrollWidth = 16; // the system's scroll-bar sizes
    int hScrollHeight = 16;
    int xCount = 1;
    int yCount = 1;
    bool fitToWindow = true;
    int fontSize = MinMapFontSize;
};

struct Rect
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
};

struct MapLayout
{
    int fontSize = MinMapFontSize;
    bool heightsFit = true;
    bool widthsFit = true;
    int minColWidth = 0;
    int minRowHeight = 0;
    int colWidth = 1;
    int rowHeight = 1;
    bool zoomInEnabled = true;
    bool zoomOutEnabled = false;
    bool vScrollVisible = false;
    bool hScrollVisible = false;
    Rect yGrid, yStrip, xStrip, xGrid, mapGrid, hScroll, vScroll;
    int visibleCols = 1;
    int visibleRows = 1;
};

// Runs the two fit tests (and, with fit to window, the font search) and places the grids.
// widthsFitBefore is the outcome of the width test of the previous layout, which picks the
// row height the first height test compares with.
MapLayout LayOutMap(const MapLayoutInput& in, const CellMeasurer& measure, bool widthsFitBefore);

struct ScrollRange
{
    int max = 0;
    int largeChange = 1;
    int position = 0;
};

// A scroll bar over count cells of which visible are in view, first the first one shown.
ScrollRange MapScrollRange(int count, int visible, int first);
// The first cell in view when fewer than fit are shown (the table scrolled past its end).
int FirstCellKeepingViewFull(int count, int extent, int cellSize, int first);

// "Zoom +" and "Zoom -": the next font size.
int ZoomIn(int size);
int ZoomOut(int size);

// The angle of the X-axis labels for a cell of that width and height.
int XLabelAngle(int width, int height);

// The text extent of a label font of the given pixel height and angle.
using LabelMeasurer = std::function<TextExtent(int height, int angle)>;

struct LabelFont
{
    int height = 0;
    int angle = 0;
    int extentWidth = 0;
    int extentHeight = 0;
    int x = 0; // the text's start, relative to the cell's left and top
    int y = 0;
};

// The X label: starts at 96 pixels and shrinks by a tenth while the rotated text leaves the
// cell (at 0 degrees also while fewer than 5 pixels stay free across it), down to 6.
LabelFont FitXLabel(int cellWidth, int cellHeight, const LabelMeasurer& measure);
// The Y label: upright, from 36 pixels down by one while its extent (measured as if tilted by
// 15 degrees) leaves the cell, down to 6.
LabelFont FitYLabel(int cellWidth, int cellHeight, const LabelMeasurer& measure);

// The colours of one cell, 0x00BBGGRR.
struct CellLook
{
    uint32_t background = 0xFFFFFF;
    uint32_t text = 0;
};

// A map cell: highlighted (selected while the grid has the focus or is active, or current)
// swaps paper and its state's colour; plain cells show session changes on the text colour.
CellLook MapCellLook(int state, bool highlighted, bool sessionChanges, const ViewPalette& palette);
// An axis cell; one that cannot be edited is never highlighted and shows the text colour.
CellLook AxisCellLook(int state, bool editable, bool highlighted, const ViewPalette& palette);

} // namespace qyr::editors
