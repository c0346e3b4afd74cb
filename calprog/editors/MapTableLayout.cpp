/*
 * Turns the client size, site counts and measured text sizes into a font size, cell sizes and the
 * rectangles of the map table, all in pixels. LayOutMap gives FitTests the window's share per
 * cell, lets it judge one or more font sizes, then places each rectangle from the edges of those
 * before it. The scroll, zoom, label and colour functions work on their arguments alone and can be
 * called in any order. The one input from an earlier layout is widthsFitBefore.
 */
#include "calprog/editors/MapTableLayout.h"

#include "calprog/model/CellStateColour.h"

#include <algorithm>
#include <cmath>

namespace qyr::editors {

namespace {

constexpr double Pi = 3.14159;

// The fit tests of one font size; the minimums record what did not fit.
struct FitTests
{
    const MapLayoutInput& in;
    const CellMeasurer& measure;
    // Room for one cell with and without a scroll bar: a vertical bar takes width from the
    // columns, a horizontal one takes height from the rows.
    int widthWith = 0, widthWithout = 0, heightWith = 0, heightWithout = 0;
    bool heightsFit = true;
    bool widthsFit = true;
    int minColWidth = 0;
    int minRowHeight = 0;

    // The order matters: the height test reads widthsFit from the run before, and the width test
    // then reads the heightsFit just found. A failed test sets its minimum, but a passed one
    // leaves an older minimum standing, hence ResetMinimums.
    void Run(int size)
    {
        // Heights are judged by the texts of column 0 alone, widths further down by those of grid
        // row 0.
        int tallest = 0;
        for (int row = 0; row < in.yCount; ++row)
            tallest = std::max(tallest, measure(size, 0, row).height + 2);
        heightsFit = tallest <= (widthsFit ? heightWithout : heightWith);
        if (!heightsFit)
            minRowHeight = tallest;
        int widest = 0;
        for (int col = 0; col < in.xCount; ++col)
            widest = std::max(widest, measure(size, col, 0).width + 8);
        widthsFit = widest <= (heightsFit ? widthWithout : widthWith);
        if (!widthsFit)
            minColWidth = widest;
    }
    bool BothFit() const { return heightsFit && widthsFit; }
    void ResetMinimums() { minColWidth = minRowHeight = 0; }
};

} // namespace

MapLayout LayOutMap(const MapLayoutInput& in, const CellMeasurer& measure, bool widthsFitBefore)
{
    // At least one of each, because the visible counts are clamped between 1 and these.
    const int xCount = std::max(in.xCount, 1);
    const int yCount = std::max(in.yCount, 1);
    FitTests t{in, measure};
    // The two extra shares are the y grid and y strip beside the map, and the x strip and x grid
    // below it. At 562 pixels with a 16-pixel bar, 10 columns get 528 / 12 = 44 each, or 544 / 12
    // = 45 without the bar.
    t.widthWith = (in.clientWidth - in.vScrollWidth - 18) / (xCount + 2);
    t.widthWithout = (in.clientWidth - 18) / (xCount + 2);
    t.heightWith = (in.clientHeight - in.hScrollHeight - 46) / (yCount + 2);
    t.heightWithout = (in.clientHeight - 46) / (yCount + 2);
    t.widthsFit = widthsFitBefore;

    MapLayout out;
    int size = std::clamp(in.fontSize, MinMapFontSize, MaxMapFontSize);
    if (in.fitToWindow) {
        size = MinMapFontSize;
        t.Run(size);
        // Grows until a size fails or the largest is reached; the next loop steps back from there.
        while (t.BothFit() && size < MaxMapFontSize)
            t.Run(++size);
        // The last size is tested again, as its outcome can change with the flags the run before
        // left. Clearing the minimums each time keeps those of a rejected larger size out of the
        // result. The smallest size is taken even if it does not fit.
        for (;; --size) {
            t.ResetMinimums();
            t.Run(size);
            if (t.BothFit() || size <= MinMapFontSize)
                break;
        }
    } else {
        t.ResetMinimums();
        t.Run(size);
    }
    out.fontSize = size;
    out.heightsFit = t.heightsFit;
    out.widthsFit = t.widthsFit;
    out.minColWidth = t.minColWidth;
    out.minRowHeight = t.minRowHeight;
    out.zoomInEnabled = size < MaxMapFontSize;
    out.zoomOutEnabled = size > MinMapFontSize && !t.BothFit();
    // The 1 keeps a tiny client area from giving a size of zero or less, by which the visible
    // counts would then divide.
    out.colWidth =
        std::max(std::max(t.heightsFit ? t.widthWithout : t.widthWith, t.minColWidth), 1);
    out.rowHeight =
        std::max(std::max(t.widthsFit ? t.heightWithout : t.heightWith, t.minRowHeight), 1);
    out.vScrollVisible = !t.heightsFit;
    out.hScrollVisible = !t.widthsFit;

    const int cw = out.colWidth;
    const int rh = out.rowHeight;
    out.yGrid.top = 24;
    out.yGrid.width = cw + 1;
    out.yGrid.left = 18 + (out.vScrollVisible ? in.vScrollWidth : 0);
    // Rows that fit are shown whole; otherwise the grid takes the height left after the two x rows
    // and the room for the horizontal bar.
    out.yGrid.height =
        t.heightsFit ? yCount * rh : std::max(in.clientHeight - 2 * rh - in.hScrollHeight - 48, 1);
    out.yStrip = {out.yGrid.Right(), out.yGrid.top, cw, out.yGrid.height};
    out.xStrip.left = out.yStrip.Right();
    out.xStrip.top = out.yGrid.Bottom();
    out.xStrip.height = rh;
    out.xStrip.width = t.widthsFit ? xCount * cw : std::max(in.clientWidth - out.xStrip.left, 1);
    out.xGrid = {out.xStrip.left, out.xStrip.Bottom(), out.xStrip.width, rh + 1};
    out.mapGrid = {out.xGrid.left, out.yGrid.top, out.xGrid.width, out.yGrid.height};
    out.hScroll = {out.xGrid.left, out.xGrid.Bottom(), out.xGrid.width, in.hScrollHeight};
    out.vScroll = {18, out.yGrid.top, in.vScrollWidth, out.yGrid.height};
    // Whole cells only: a map grid 300 wide with columns of 44 shows 6.
    out.visibleCols = std::clamp(out.mapGrid.width / cw, 1, xCount);
    out.visibleRows = std::clamp(out.mapGrid.height / rh, 1, yCount);
    return out;
}

ScrollRange MapScrollRange(int count, int visible, int first)
{
    ScrollRange r;
    // With 20 cells and 8 in view, the first cell can go up to 12 and a page moves 7, so one cell
    // stays in sight.
    r.max = count < visible ? 1 : count - visible;
    r.largeChange = std::max(std::min(r.max, visible - 1), 1);
    r.position = std::clamp(first, 0, std::max(r.max, 0));
    return r;
}

int FirstCellKeepingViewFull(int count, int extent, int cellSize, int first)
{
    if (cellSize <= 0)
        return first;
    // With 20 cells of 25 pixels in 200, 8 fit; a first cell of 15 would leave 5, so it goes back
    // to 12.
    const int fits = extent / cellSize;
    if (count - first >= fits)
        return first;
    return std::max(count - fits, 0);
}

int ZoomIn(int size)
{
    return std::min(size + 2, MaxMapFontSize);
}

int ZoomOut(int size)
{
    return std::max(size - 2, MinMapFontSize);
}

int XLabelAngle(int width, int height)
{
    if (height <= 0)
        return 0;
    // The narrower the cell for its height, the steeper the label. A limit itself falls to the
    // steeper side: 60 by 40 is exactly 1.5 and gives 30 degrees.
    const double r = double(width) / height;
    if (r > 1.5)
        return 0;
    if (r > 1.2)
        return 30;
    if (r > 0.9)
        return 45;
    if (r > 0.7)
        return 60;
    return 90;
}

namespace {

// The extent of a text of width w and height h turned by angle degrees.
void Rotated(const TextExtent& text, int angle, LabelFont& font)
{
    // The box around the turned text: 100 by 20 at 30 degrees takes 96 by 67 after truncation.
    const double a = angle * Pi / 180.0;
    font.extentWidth = int(std::cos(a) * text.width + std::sin(a) * text.height);
    font.extentHeight = int(std::sin(a) * text.width + std::cos(a) * text.height);
}

} // namespace

LabelFont FitXLabel(int cellWidth, int cellHeight, const LabelMeasurer& measure)
{
    LabelFont font;
    font.angle = XLabelAngle(cellWidth, cellHeight);
    font.height = 96;
    TextExtent text;
    for (;;) {
        // The angle stays as the cell's shape set it; only the height shrinks, 96, 86, 77 and so
        // on. Text that is still too large at 6 is kept, and x can then be negative.
        text = measure(font.height, font.angle);
        Rotated(text, font.angle, font);
        const bool outside = font.extentWidth > cellWidth || font.extentHeight > cellHeight;
        const bool crowded = font.angle == 0 && cellWidth - font.extentWidth < 5;
        if (!(outside || crowded) || font.height <= 6)
            break;
        font.height = std::max(int(font.height * 0.9), 6);
    }
    font.x = (cellWidth - font.extentWidth) / 2;
    // The start moves down by the rise of the turned text: 100 wide at 45 degrees starts at y 70.
    font.y = int(std::sin(font.angle * Pi / 180.0) * text.width);
    return font;
}

LabelFont FitYLabel(int cellWidth, int cellHeight, const LabelMeasurer& measure)
{
    LabelFont font;
    font.height = 36;
    TextExtent text;
    for (;;) {
        text = measure(font.height, 0);
        // The tilt serves only the size and the offsets; the font's angle stays 0.
        Rotated(text, 15, font);
        if (!(font.extentWidth > cellWidth || font.extentHeight > cellHeight) || font.height <= 6)
            break;
        --font.height;
    }
    font.x = (cellWidth - font.extentWidth) / 2;
    font.y = int(std::sin(15 * Pi / 180.0) * text.width);
    return font;
}

CellLook MapCellLook(int state, bool highlighted, bool sessionChanges, const ViewPalette& palette)
{
    const uint32_t stateColour = model::CellStateColour(unsigned(state), 0);
    if (highlighted)
        return {stateColour, model::ReadableTextColour(palette.paper, stateColour)};
    // Session changes put the state's colour on the palette's text colour instead of paper, and
    // the text is then matched to that background.
    const uint32_t background = sessionChanges ? palette.text : palette.paper;
    return {background, model::ReadableTextColour(stateColour, background)};
}

CellLook AxisCellLook(int state, bool editable, bool highlighted, const ViewPalette& palette)
{
    if (!editable)
        return {palette.paper, palette.text};
    const uint32_t stateColour = model::CellStateColour(unsigned(state), 0);
    if (highlighted)
        return {stateColour, model::ReadableTextColour(palette.paper, stateColour)};
    return {palette.paper, model::ReadableTextColour(stateColour, palette.paper)};
}

} // namespace qyr::editors
