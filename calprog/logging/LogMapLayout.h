#pragma once

// The log map window's layout and looks as plain code: the zoom level and cell sizes, which
// of the grids overflow, where every control goes, the scroll ranges, the fitting of the
// slanted x-axis texts and the colours of a cell. The window measures texts with its fonts
// and copies the results into its controls.
#include <cstdint>
#include <functional>

namespace qyr::logging {

constexpr int MinLogZoom = 8;
constexpr int MaxLogZoomButton = 12; // the zoom button cycles 8 .. 12
constexpr int MinLogRowHeight = 24;
// The x strip's height and the y strip's width.
constexpr int LogStripThickness = 24;
// The x-axis grid's height, as designed: one row of the first row height.
constexpr int LogXGridHeight = 24;
// The slanted x-axis font: its start height in pixels and its angles in tenths of a degree.
constexpr int SlantedStartHeight = 12;
constexpr int SlantEscapement = 380;
constexpr int SlantOrientation = -200;
// The fitting stops at 6 points, 8 pixels at the forms' 96 dots an inch.
constexpr int LeastSlantedHeight = 8;

// A zoom level as applied: below 8 becomes 8; no upper limit.
int ClampZoom(int level);
// The zoom button's next level: one up, back to 8 above 12.
int NextZoomLevel(int level);
// The column width of all three grids at a zoom level.
int LogColumnWidth(int level);

struct LogRect
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
};

struct LogLayoutInput
{
    int clientWidth = 561;
    int clientHeight = 356;
    int columns = 1;
    int rows = 1;
    int yGridWidth = 3 * MinLogZoom + 3; // the y-axis grid's width before this layout
    int vScrollWidth = 16;               // the system's scroll-bar sizes
    int hScrollHeight = 16;
    int xTitleHeight = 13;
    int xTitleTextWidth = 0; // the x title's caption width on the window's font
    int followBoxWidth = 80;
    int zoomButtonWidth = 41;
    int yTitleHeight = 0; // the rotated y title's extent down the window
    // What the first tests of whether all rows, then all columns fit leave aside: the log map
    // window's; the target grid window keeps 66 and nothing.
    int rowsFitMargin = 48;
    int columnsFitMargin = 18;
};

struct LogMapGeometry
{
    int level = MinLogZoom;
    int columnWidth = 26; // C
    int rowHeight = 24;   // R
    bool rowsOverflow = false;
    bool columnsOverflow = false;
    LogRect yGrid, yStrip, xStrip, xGrid, mapGrid, vScroll, hScroll;
    LogRect zoomButton, followBox, mapUnits, xTitle, yTitle;
};

// The height of the text "X" in the map grid's font at a zoom level.
using LetterHeight = std::function<int(int level)>;

// Chooses the zoom level from the width, the row height from the height and the layout of the
// grids and scroll bars.
LogMapGeometry LayOutLogMap(const LogLayoutInput& in, const LetterHeight& letterHeight);

// The client size the zoom button gives the window for the grids at the current layout, with
// room for the y title's band, so that nothing overflows.
struct LogClientSize
{
    int width = 0;
    int height = 0;
};
LogClientSize ZoomedClientSize(int columns, int rows, int columnWidth, int rowHeight,
                               int xGridHeight, int rowsFitMargin = 48);

struct ScrollSpan
{
    int max = 0;
    int pageStep = 0;
    int position = 0;
};
// A scroll bar over count cells of which visible are in view, first the first one shown.
ScrollSpan LogScrollSpan(int count, int visible, int first);
// The first cell to show so that the last one stays at the grid's end when the grid holds
// more cells than remain after first.
int LogFirstKeepingEnd(int count, int extent, int cellSize, int first);

struct TextSize
{
    int width = 0;
    int height = 0;
};
// The upright size of a text in the slanted font of the pixel height.
using SlantMeasurer = std::function<TextSize(int pixelHeight)>;

struct SlantedText
{
    int pixelHeight = SlantedStartHeight;
    int across = 0; // the slanted extents
    int down = 0;
    int x = 0; // where the text starts, from the cell's left and top
    int y = 0;
};
// Fits a text into a cell: from 12 pixels down one pixel at a time while either extent leaves
// the cell and the font is above its least height.
SlantedText FitSlantedText(int cellWidth, int cellHeight, int leastHeight,
                           const SlantMeasurer& measure);

// The colours of one cell, 0x00BBGGRR.
struct LogCellLook
{
    uint32_t background = 0xFFFFFF;
    uint32_t text = 0;
};

// What plain (not state-coloured) cells are drawn in.
struct PlainColours
{
    uint32_t paper = 0xFFFFFF;
    uint32_t text = 0;
    uint32_t highlight = 0x800000;
    uint32_t highlightText = 0xFFFFFF;
};

// A cell in its state's colours: a normal one on paper, an inverted one in the state's colour
// with paper-coloured text. Text that cannot be read on its background is made readable.
LogCellLook StateCellLook(int state, bool inverted);
// A cell in the plain colours, normal or highlighted.
LogCellLook PlainCellLook(bool highlighted, const PlainColours& colours);

} // namespace qyr::logging
