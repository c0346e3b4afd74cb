// The log map window's layout, zoom, slanted text fitting and cell colours as plain code, with
// fake text measurers.
#include "calprog/logging/LogMapLayout.h"

#include "calprog/model/CellStateColour.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/services/tests/TestServices.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qyr::logging;

namespace {

// "X" is 12 pixels high at level 8 and grows with the level.
int Letter(int level)
{
    // At level 8 this is 12, and a row of the text plus 2 needs only 14 pixels, so with this
    // measurer the row floor of 24 is what decides at low levels.
    return level + 4;
}

// The other input fields keep their defaults; a test that needs one, such as yGridWidth, sets it
// on the returned struct.
LogLayoutInput Window(int width, int height, int columns, int rows)
{
    LogLayoutInput in;
    in.clientWidth = width;
    in.clientHeight = height;
    in.columns = columns;
    in.rows = rows;
    return in;
}

} // namespace

TEST(LogMapLayout, ZoomClicksCycleFrom8To12AndSetTheColumnWidth)
{
    int level = MinLogZoom;
    const struct
    {
        int level, width;
    } steps[] = {{9, 29}, {10, 32}, {11, 35}, {12, 38}, {8, 26}};
    // The level carries over from one step to the next, so the order of the table matters. Each
    // width is 3 x level + 2: 9 gives 29, 12 gives 38, and the wrap to 8 gives 26.
    for (const auto& s : steps) {
        level = NextZoomLevel(level);
        EXPECT_EQ(level, s.level);
        EXPECT_EQ(LogColumnWidth(level), s.width);
    }
    // A level given below 8 (a template's 0) is 8.
    EXPECT_EQ(ClampZoom(0), 8);
    // A level the window width chose can lie above 12; the next click brings it back to 8 instead
    // of counting on.
    EXPECT_EQ(NextZoomLevel(20), 8);
}

TEST(LogMapLayout, TheWidthChoosesTheLevelWithAFloorOf8AndNoCeiling)
{
    const struct
    {
        int width, columns, level;
    } cases[] = {
        {300, 16, 8},   // narrow: the computed level is below 8
        {561, 16, 9},   // the designed size
        {561, 4, 41},   // few columns widen
        {1600, 16, 31}, // very wide: above the zoom button's 12
    };
    for (const auto& c : cases) {
        // Only width and column count vary here. With 4 columns, level 41 makes each 125 pixels
        // wide, so the map takes 500 of the 561.
        const LogMapGeometry l = LayOutLogMap(Window(c.width, 356, c.columns, 8), Letter);
        EXPECT_EQ(l.level, c.level) << c.width << " " << c.columns;
        EXPECT_EQ(l.columnWidth, 3 * c.level + 2);
    }
}

TEST(LogMapLayout, RowsGrowInATallWindowAndNeverFallBelow24OrTheText)
{
    // (H - 24 - 16 - 13 - 10) / (rows + 1)
    EXPECT_EQ(LayOutLogMap(Window(561, 600, 4, 4), Letter).rowHeight, (600 - 63) / 5);
    // 32 rows in 356 pixels would get (356 - 63) / 33 = 8 pixels each, so the floor of 24 applies
    // and the rows overflow instead of shrinking.
    EXPECT_EQ(LayOutLogMap(Window(561, 356, 32, 32), Letter).rowHeight, 24);
    // A large font: the text "X" plus 2.
    EXPECT_EQ(LayOutLogMap(Window(561, 356, 32, 32), [](int) { return 30; }).rowHeight, 32);
}

TEST(LogMapLayout, OverflowPicksTheScrollBarsAndPlacesTheGrids)
{
    const struct
    {
        const char* what;
        int width, height, columns, rows;
        bool rows_, columns_;
    } cases[] = {
        {"fits", 561, 500, 16, 8, false, false},
        {"rows", 561, 356, 16, 16, true, false},
        {"columns", 561, 356, 32, 4, false, true},
        {"both", 300, 260, 32, 32, true, true},
    };
    // In "rows", 16 rows at the floor of 24 need 384 pixels, more than the whole client height of
    // 356. In "columns", 32 columns at the least width of 26 need 832 of 561.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const LogMapGeometry l = LayOutLogMap(Window(c.width, c.height, c.columns, c.rows), Letter);
        EXPECT_EQ(l.rowsOverflow, c.rows_);
        EXPECT_EQ(l.columnsOverflow, c.columns_);
        const int C = l.columnWidth;
        const int R = l.rowHeight;
        EXPECT_EQ(l.yGrid.top, 24);
        EXPECT_EQ(l.yGrid.width, C + 1);
        // The vertical scroll bar stands at 18, left of the y grid, and pushes the grid and all
        // that is placed from its right edge 16 pixels further.
        EXPECT_EQ(l.yGrid.left, c.rows_ ? 16 + 18 : 18);
        EXPECT_EQ(l.yStrip.left, l.yGrid.Right());
        EXPECT_EQ(l.xGrid.left, l.yStrip.Right());
        // Overflowing columns fill the window up to its right edge; otherwise the grid is exactly
        // as wide as its columns.
        EXPECT_EQ(l.xGrid.width, c.columns_ ? c.width - l.xGrid.left : c.columns * C);
        // With too many rows the height comes from the window: at 356 it is 356 - 112 = 244.
        // Otherwise it is whole rows.
        EXPECT_EQ(l.yGrid.height, c.rows_ ? c.height - 24 - 24 - 16 - 48 : c.rows * R);
        EXPECT_EQ(l.mapGrid.left, l.xGrid.left);
        EXPECT_EQ(l.mapGrid.height, l.yGrid.height);
        EXPECT_EQ(l.xStrip.top, l.yGrid.Bottom());
        EXPECT_EQ(l.xGrid.top, l.xStrip.Bottom());
        EXPECT_EQ(l.zoomButton.Right(), l.mapGrid.Right());
        // The scroll bar positions are checked only where that direction overflows.
        if (c.columns_) {
            EXPECT_EQ(l.hScroll.top, l.xGrid.Bottom());
        }
        if (c.rows_) {
            EXPECT_EQ(l.vScroll.left, 18);
        }
    }
}

TEST(LogMapLayout, TheZoomedWindowHoldsTheGridAndKeepsItsLevel)
{
    for (int level = 8; level <= 12; ++level) {
        const int C = LogColumnWidth(level);
        // A round trip: the client size computed for a zoom level is fed back to the layout, which
        // must choose the same level again. If it did not, a zoom click would be undone by the
        // layout that follows it.
        const LogClientSize size = ZoomedClientSize(16, 12, C, 24, 24);
        LogLayoutInput in = Window(size.width, size.height, 16, 12);
        // The y grid's width must match the level's column width, C + 1, as the layout itself
        // makes it.
        in.yGridWidth = C + 1;
        const LogMapGeometry l = LayOutLogMap(in, Letter);
        EXPECT_EQ(l.level, level);
        EXPECT_FALSE(l.rowsOverflow) << level;
        EXPECT_FALSE(l.columnsOverflow) << level;
    }
}

TEST(LogMapLayout, ScrollRangesAndTheEndKeptWhenAGridGrows)
{
    // 32 entries with 10 in view leave 22 as the last first entry, so the 25 asked for is cut to
    // 22. A page is one less than the view, 9, which keeps one entry visible across a page step.
    const ScrollSpan s = LogScrollSpan(32, 10, 25);
    EXPECT_EQ(s.max, 22);
    EXPECT_EQ(s.pageStep, 9);
    EXPECT_EQ(s.position, 22);
    // Scrolled to the end (first 22 of 32, 10 in view), then room for 14: first becomes 18.
    EXPECT_EQ(LogFirstKeepingEnd(32, 14 * 26, 26, 22), 18);
    // From 5, a view of 14 ends at 19, short of 32, so the position stays. When all 8 entries fit,
    // it goes back to 0.
    EXPECT_EQ(LogFirstKeepingEnd(32, 14 * 26, 26, 5), 5);
    EXPECT_EQ(LogFirstKeepingEnd(8, 14 * 26, 26, 3), 0);
}

TEST(LogMapLayout, SlantedTextShrinksUntilItFitsOrReachesItsLeastHeight)
{
    // Width 3 pixels a pixel of height per character of "1250", height as the font.
    const auto measure = [](int height) { return TextSize{4 * height * 3 / 5, height}; };
    const SlantedText roomy = FitSlantedText(200, 200, LeastSlantedHeight, measure);
    EXPECT_EQ(roomy.pixelHeight, 12);
    const SlantedText tight = FitSlantedText(26, 24, LeastSlantedHeight, measure);
    EXPECT_LT(tight.pixelHeight, 12);
    // Either outcome ends the shrinking: the text fits both ways, or the least height was reached,
    // fitting or not.
    EXPECT_TRUE((tight.across <= 26 && tight.down <= 24) ||
                tight.pixelHeight == LeastSlantedHeight);
    const SlantedText tiny = FitSlantedText(5, 5, LeastSlantedHeight, measure);
    EXPECT_EQ(tiny.pixelHeight, LeastSlantedHeight);
    // Centred across; started low enough for the rise of the text.
    EXPECT_EQ(roomy.x, (200 - roomy.across) / 2);
    // The text at height 12 is about 28 pixels long, and its rise at 35 degrees is 0.574 x 28.8 =
    // 16.5, cut to 16. The measurer's whole 28 gives 16.06 and so the same pixel.
    EXPECT_EQ(roomy.y, int(std::sin(35.0 * 3.14159265358979 / 180.0) * 4 * 12 * 3 / 5));
}

TEST(LogMapLayout, CellsTakeTheirStatesColoursNormalOrInverted)
{
    // StateCellLook is passed no colours, so the services whose model supplies the expected ones
    // must exist before the first call.
    qyr::services::TestServices services;
    const auto& colours = services.Model().cellColours;
    for (int state = 0; state <= 6; ++state) {
        // Normal cells put the state's colour in the text on paper; inverted cells use it as the
        // background. The text goes through ReadableTextColour, so it need not equal the state's
        // colour.
        const LogCellLook normal = StateCellLook(state, false);
        EXPECT_EQ(normal.background, colours.paper) << state;
        EXPECT_EQ(normal.text,
                  qyr::model::ReadableTextColour(colours.state[std::size_t(state)], colours.paper));
        const LogCellLook inverted = StateCellLook(state, true);
        EXPECT_EQ(inverted.background, colours.state[std::size_t(state)]) << state;
    }
    // A state above 6 reads as 7, which has no colour of its own.
    EXPECT_EQ(StateCellLook(7, true).background, 0u);
    // The first two colours are the background and text for false, the third is the background for
    // true.
    const PlainColours plain{0xFFFFFF, 0x123456, 0x800000, 0xFFFFFF};
    EXPECT_EQ(PlainCellLook(false, plain).background, 0xFFFFFFu);
    EXPECT_EQ(PlainCellLook(false, plain).text, 0x123456u);
    EXPECT_EQ(PlainCellLook(true, plain).background, 0x800000u);
}
