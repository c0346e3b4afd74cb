/*
 * Works out in pixels where the parts of a log map window go and how its cells look, from sizes
 * and measuring functions the caller passes in. LayOutLogMap first fixes the zoom level and cell
 * size, then decides which grids overflow, and then places rectangles that build on earlier ones,
 * so the order of its steps matters. The other functions give the zoom button's window size,
 * scroll positions, the fit of slanted texts and cell colours. Nothing is remembered between
 * calls.
 */
#include "calprog/logging/LogMapLayout.h"

#include "calprog/model/CellStateColour.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qyr::logging {

int ClampZoom(int level)
{
    return std::max(level, MinLogZoom);
}

int NextZoomLevel(int level)
{
    const int next = level + 1;
    // Level 12 goes back to 8, and so does any higher level that a wide window has given.
    return next > MaxLogZoomButton ? MinLogZoom : ClampZoom(next);
}

int LogColumnWidth(int level)
{
    return 3 * ClampZoom(level) + 2;
}

LogMapGeometry LayOutLogMap(const LogLayoutInput& in, const LetterHeight& letterHeight)
{
    LogMapGeometry l;
    const int W = in.clientWidth;
    const int H = in.clientHeight;
    const int columns = std::max(in.columns, 1);
    const int rows = std::max(in.rows, 1);
    const int SX = in.vScrollWidth;
    const int SY = in.hScrollHeight;
    const int sw = LogStripThickness;
    const int sh = LogStripThickness;

    // The inverse of LogColumnWidth: 26 is the width at level 8 and each level adds 3. With 508
    // pixels for 16 columns, 508 / 16 = 31 and (31 - 26) / 3 = 1, so the level is 9 and a column
    // 29 wide.
    l.level = ClampZoom(((W - in.yGridWidth - SX - 10) / columns - 26) / 3 + MinLogZoom);
    const int C = LogColumnWidth(l.level);
    l.columnWidth = C;
    int R = (H - 24 - SY - in.xTitleHeight - 10) / (rows + 1);
    R = std::max(R, MinLogRowHeight);
    if (letterHeight)
        R = std::max(R, letterHeight(l.level) + 2);
    l.rowHeight = R;

    const int xh = LogXGridHeight;
    const int yw = C + 1;
    l.rowsOverflow = H - xh - sh - in.rowsFitMargin < rows * R;
    if (l.rowsOverflow) {
        l.columnsOverflow = W - yw - sw - SX - 18 < columns * C;
    } else {
        l.columnsOverflow = W - yw - sw - in.columnsFitMargin < columns * C;
        // The horizontal scroll bar takes height, so rows that fitted may no longer fit. The
        // columns need no second test, as a vertical scroll bar only narrows the room they already
        // overflow.
        if (l.columnsOverflow)
            l.rowsOverflow = H - xh - sh - SY - 48 < rows * R;
    }

    l.yGrid.top = 24;
    l.yGrid.width = yw;
    if (l.rowsOverflow) {
        l.yGrid.left = SX + 18;
        l.yGrid.height = H - xh - sh - SY - 48;
    } else {
        l.yGrid.left = 18;
        l.yGrid.height = rows * R;
    }
    l.yStrip = {l.yGrid.Right(), l.yGrid.top, sw, l.yGrid.height};
    l.xGrid.left = l.rowsOverflow ? l.yStrip.Right() : yw + sw + 18;
    l.xGrid.width = l.columnsOverflow ? W - l.xGrid.left : columns * C;
    l.xStrip = {l.xGrid.left, l.yGrid.Bottom(), l.xGrid.width, sh};
    l.xGrid.top = l.xStrip.Bottom();
    l.xGrid.height = xh;
    l.mapGrid = {l.xGrid.left, l.yGrid.top, l.xGrid.width, l.yGrid.height};
    if (l.rowsOverflow)
        l.vScroll = {18, l.yGrid.top, SX, l.yGrid.height};
    if (l.columnsOverflow)
        l.hScroll = {l.xGrid.left, l.xGrid.Bottom(), l.xGrid.width, SY};

    l.zoomButton = {l.mapGrid.Right() - in.zoomButtonWidth, 1, in.zoomButtonWidth, 22};
    l.followBox = {(W - in.followBoxWidth) / 2, 5, in.followBoxWidth, 17};
    l.mapUnits = {l.mapGrid.left, 5, 0, 0};
    l.xTitle = {(W - in.xTitleTextWidth) / 2, H - 22, in.xTitleTextWidth, in.xTitleHeight};
    l.yTitle = {0, l.yGrid.height / 2 - in.yTitleHeight / 2, 18, in.yTitleHeight};
    return l;
}

LogClientSize ZoomedClientSize(int columns, int rows, int columnWidth, int rowHeight,
                               int xGridHeight, int rowsFitMargin)
{
    // The y title's band of 18 pixels belongs to the width as well, or the columns would
    // overflow by that much and the next layout would take the zoom back.
    return {columns * columnWidth + columnWidth + 1 + LogStripThickness + 18,
            rows * rowHeight + xGridHeight + LogStripThickness + rowsFitMargin + 1};
}

ScrollSpan LogScrollSpan(int count, int visible, int first)
{
    ScrollSpan s;
    s.max = std::max(count - visible, 0);
    // A page is at most one cell less than the view, so a cell of the old view stays visible. With
    // 10 of 16 cells in view, first 9 is held to position 6.
    s.pageStep = std::max(std::min(s.max, visible - 1), 0);
    s.position = std::clamp(first, 0, s.max);
    return s;
}

int LogFirstKeepingEnd(int count, int extent, int cellSize, int first)
{
    if (cellSize <= 0)
        return first;
    const int fits = extent / cellSize;
    if (count - first >= fits)
        return first;
    // With 16 cells of 24 pixels in 260 pixels, 10 fit whole; from first 9 only 7 remain, so the
    // view moves back to 6.
    return std::max(count - fits, 0);
}

SlantedText FitSlantedText(int cellWidth, int cellHeight, int leastHeight,
                           const SlantMeasurer& measure)
{
    static const double c = std::cos(35.0 * std::numbers::pi / 180.0);
    static const double s = std::sin(35.0 * std::numbers::pi / 180.0);
    SlantedText t;
    TextSize size = measure(t.pixelHeight);
    auto extents = [&] {
        t.across = int(c * size.width + s * size.height);
        t.down = int(s * size.width + c * size.height);
    };
    extents();
    // At the least height the text may still be too large; if it is too wide, x below turns
    // negative and the text overhangs both sides equally.
    while ((t.across > cellWidth || t.down > cellHeight) && t.pixelHeight > leastHeight) {
        --t.pixelHeight;
        size = measure(t.pixelHeight);
        extents();
    }
    t.x = (cellWidth - t.across) / 2;
    // The start is lowered by the text's own rise, as it climbs to the right.
    t.y = int(s * size.width);
    return t;
}

LogCellLook StateCellLook(int state, bool inverted)
{
    LogCellLook look;
    // A negative state is drawn as state 0.
    const unsigned st = unsigned(std::max(state, 0));
    look.background = model::CellStateColour(st, inverted ? 6 : 2);
    look.text =
        model::ReadableTextColour(model::CellStateColour(st, inverted ? 5 : 1), look.background);
    return look;
}

LogCellLook PlainCellLook(bool highlighted, const PlainColours& colours)
{
    if (highlighted)
        return {colours.highlight, colours.highlightText};
    return {colours.paper, colours.text};
}

} // namespace qyr::logging
