#pragma once

// The map table view's live cursor and printed table as plain code: which mark a live site and
// fraction give in a marker strip, where the target sits and where its cross lines go, and the
// band plan of the printed table. The window draws what these return.
#include "calprog/editors/MapTableLayout.h"

#include <cstdint>
#include <vector>

namespace qyr::editors {

// The four marker colours, in the order of the window's not-xor pens.
enum class MarkColour : uint8_t
{
    Red = 0,
    Yellow = 1,
    Lime = 2,
    Black = 3,
};

// 0x00BBGGRR of each marker colour, and the purple of a near mark's line.
uint32_t MarkRgb(MarkColour colour);
constexpr uint32_t MarkPurple = 0x800080;

// By the absolute fraction: lime up to 1/8, yellow up to 1/4, red below 3/8, black beyond.
MarkColour ScaleColour(float fraction);

struct MarkPoint
{
    int x = 0;
    int y = 0;
    friend bool operator==(const MarkPoint&, const MarkPoint&) = default;
};

// One mark in a strip, in the strip's pixels.
struct LiveMark
{
    enum Shape : uint8_t
    {
        None,
        Triangle, // the site is scrolled out of view: points to it, filled, no outline
        Circle,   // near the site: a filled circle and a purple line through its centre
        Bar,      // far from the site: a line in the scale's colour
    };
    Shape shape = None;
    MarkColour colour = MarkColour::Lime;
    MarkPoint corners[3]; // the triangle, tip first
    Rect circle;          // the circle's bounding box
    MarkPoint from, to;   // the line (circle and bar), 3 pixels wide
};
bool operator==(const LiveMark& a, const LiveMark& b);

// What an axis's strip shows: the first and last fully visible cell (for the Y axis grid
// rows), the cell count, the cell size along the strip and the strip's length and breadth.
struct StripView
{
    int first = 0;
    int last = 0;
    int count = 0;
    int cellSize = 1;
    int length = 0;
    int breadth = 0;
};

// The mark of a live X site and fraction in the X strip (length = width, breadth = height).
// A site outside 0 .. count - 1, NoAxisPosition included, gives no mark.
LiveMark XMarkFor(int32_t site, float fraction, const StripView& view);
// The same in the Y strip (length = height, breadth = width); grid row = count - 1 - site, and
// a positive fraction lies above the row's centre.
LiveMark YMarkFor(int32_t site, float fraction, const StripView& view);
// The pixels a mark touches, with room for the 3-pixel line; empty for no mark.
Rect MarkBounds(const LiveMark& mark);

// The target below the Y grid and left of the X grid: a square picture of side s + 4, with s
// the smaller of the X grid's left and the height below the Y grid, less 20. Empty when there
// is no room.
Rect TargetPlace(int xGridLeft, int yGridBottom, int clientHeight);
// The cross lines in a target picture of the given size.
int TargetLineX(int width, float xFraction);
int TargetLineY(int height, float yFraction);

// The printed table's measures in printer units, from the 12 pt printer font: r the height of
// "X", cw the width of "00000.000000" and of "OO", m the width of "00", col of "00000.00".
struct MapPrintMeasures
{
    int r = 1;
    int cw = 1;
    int m = 1;
    int col = 1;
};

// One band: a block of columns and grid rows with its own X-axis row.
struct MapPrintBand
{
    int page = 0;
    bool pageStart = false; // a page begins (its heading) before this band
    int y0 = 0;
    int firstCol = 0;
    int cols = 0;
    int firstRow = 0; // grid row: 0 is the map's highest row
    int rows = 0;
};

struct MapPrintPlan
{
    int nx = 1; // columns per band
    int ny = 1; // rows per band
    int nb = 1; // bands per page
    int hd = 0; // the heading's height
    int hh = 0; // the X-axis row's height
    int rowh = 1;
    std::vector<MapPrintBand> bands;
};

// Row band by row band, within each column band by column band; nb bands a page. Each of nx,
// ny and nb is at least 1, however small the page.
MapPrintPlan PlanMapPrint(const MapPrintMeasures& measures, int pageWidth, int pageHeight,
                          int xCount, int yCount);

} // namespace qyr::editors
