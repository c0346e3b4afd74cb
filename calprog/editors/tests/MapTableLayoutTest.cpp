#include "calprog/editors/MapTableLayout.h"
#include "calprog/model/CellStateColour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

using namespace qyr::editors;
namespace model = qyr::model;

namespace {

// Texts that grow with the font: width 3 and height 1.5 pixels per point.
TextExtent Proportional(int size, int, int)
{
    return {3 * size, size * 3 / 2};
}

MapLayoutInput Window(int width, int height, int x, int y)
{
    MapLayoutInput in;
    in.clientWidth = width;
    in.clientHeight = height;
    in.xCount = x;
    in.yCount = y;
    return in;
}

TEST(MapTableLayout, FitToWindowStopsAtTheLargestSize)
{
    const MapLayout big = LayOutMap(Window(4000, 3000, 4, 4), Proportional, true);
    EXPECT_EQ(big.fontSize, MaxMapFontSize);
    EXPECT_TRUE(big.heightsFit && big.widthsFit);
    EXPECT_FALSE(big.zoomInEnabled);
    EXPECT_FALSE(big.vScrollVisible || big.hScrollVisible);

    // 562 x 343 with 16 x 12 cells: columns of (562 - 18) / 18 = 30, rows of (343 - 46) / 14
    // = 21; 3 x size + 8 <= 30 holds up to size 7, so nothing fits and size 8 stays.
    const MapLayout small = LayOutMap(Window(562, 343, 16, 12), Proportional, true);
    EXPECT_EQ(small.fontSize, MinMapFontSize);
    EXPECT_FALSE(small.widthsFit);
    EXPECT_TRUE(small.hScrollVisible);
    EXPECT_EQ(small.minColWidth, 3 * 8 + 8);
    EXPECT_EQ(small.colWidth, 32);

    // Medium: rows of (400 - 46) / 6 = 59, columns of (800 - 18) / 6 = 130: the width
    // test (3 x size + 8 <= 130) holds to 36, the height test (1.5 x size + 2 <= 59) too.
    const MapLayout medium = LayOutMap(Window(800, 400, 4, 4), Proportional, true);
    EXPECT_EQ(medium.fontSize, 36);
    // Narrower: (300 - 18) / 6 = 47 columns: 3 x size + 8 <= 47 up to 13.
    const MapLayout narrow = LayOutMap(Window(300, 400, 4, 4), Proportional, true);
    EXPECT_EQ(narrow.fontSize, 13);
    EXPECT_TRUE(narrow.widthsFit && narrow.heightsFit);
    EXPECT_FALSE(narrow.zoomOutEnabled); // both fit
}

TEST(MapTableLayout, NothingFittingAtEightShowsBothScrollBars)
{
    const auto wide = [](int, int, int) { return TextExtent{200, 100}; };
    const MapLayout l = LayOutMap(Window(215, 230, 16, 12), wide, true);
    EXPECT_EQ(l.fontSize, MinMapFontSize);
    EXPECT_TRUE(l.vScrollVisible);
    EXPECT_TRUE(l.hScrollVisible);
    EXPECT_EQ(l.colWidth, 208);
    EXPECT_EQ(l.rowHeight, 102);
    EXPECT_FALSE(l.zoomOutEnabled); // at 8
    // The grids leave room for the scroll bar and a full view stays in the client.
    EXPECT_EQ(l.yGrid.left, 18 + 16);
    EXPECT_EQ(l.vScroll.left, 18);
    EXPECT_EQ(l.xGrid.left, l.yGrid.Right() + l.colWidth);
    EXPECT_EQ(l.mapGrid.width, std::max(215 - l.xGrid.left, 1));
}

TEST(MapTableLayout, ZoomStaysWithinItsSizes)
{
    EXPECT_EQ(ZoomIn(36), 36);
    EXPECT_EQ(ZoomIn(35), 36);
    EXPECT_EQ(ZoomIn(8), 10);
    EXPECT_EQ(ZoomOut(8), 8);
    EXPECT_EQ(ZoomOut(9), 8);
    EXPECT_EQ(ZoomOut(20), 18);
}

TEST(MapTableLayout, XLabelAngleFollowsTheCellShape)
{
    const struct
    {
        int width;
        int angle;
    } cases[] = {{160, 0}, {150, 30}, {120, 45}, {90, 60}, {70, 90}, {50, 90}};
    for (const auto& c : cases)
        EXPECT_EQ(XLabelAngle(c.width, 100), c.angle) << c.width;
}

TEST(MapTableLayout, MeasuresOneCellPerRowAndColumnInsideTheMap)
{
    for (const auto& size : {std::pair{3, 20}, std::pair{20, 3}}) {
        // Plain names: clang 14 cannot capture structured bindings in the lambda below.
        const int x = size.first, y = size.second;
        std::multiset<std::pair<int, int>> asked;
        const auto record = [&](int size, int col, int row) {
            EXPECT_TRUE(col >= 0 && col < x && row >= 0 && row < y) << col << "," << row;
            asked.insert({col, row});
            return Proportional(size, col, row);
        };
        MapLayoutInput in = Window(562, 343, x, y);
        in.fitToWindow = false;
        LayOutMap(in, record, true);
        std::multiset<std::pair<int, int>> expected;
        for (int row = 0; row < y; ++row)
            expected.insert({0, row});
        for (int col = 0; col < x; ++col)
            expected.insert({col, 0});
        EXPECT_EQ(asked, expected) << x << " x " << y;
    }
}

TEST(MapTableLayout, ScrollRangesFollowTheVisibleCells)
{
    const struct
    {
        int count, visible, first, max, largeChange, position;
    } cases[] = {
        {16, 10, 3, 6, 6, 3}, {16, 4, -1, 12, 3, 0}, {3, 5, 0, 1, 1, 0}, {12, 12, 0, 0, 1, 0}};
    for (const auto& c : cases) {
        const ScrollRange r = MapScrollRange(c.count, c.visible, c.first);
        EXPECT_EQ(r.max, c.max) << c.count << "/" << c.visible;
        EXPECT_EQ(r.largeChange, c.largeChange) << c.count << "/" << c.visible;
        EXPECT_EQ(r.position, c.position) << c.count << "/" << c.visible;
    }
    // 16 rows of 20 in 200 pixels: 10 fit, so row 8 comes back to 6.
    EXPECT_EQ(FirstCellKeepingViewFull(16, 200, 20, 8), 6);
    EXPECT_EQ(FirstCellKeepingViewFull(16, 200, 20, 4), 4);
    EXPECT_EQ(FirstCellKeepingViewFull(4, 200, 20, 2), 0);
}

TEST(MapTableLayout, LabelFontsShrinkUntilTheTextFits)
{
    // A text half as wide again as the font is high.
    const auto measure = [](int height, int) { return TextExtent{height * 3 / 2, height}; };
    // 0 degrees in a 60 x 20 cell: 96 shrinks by tenths until the width leaves 5 pixels and
    // the height fits: 96 86 77 69 62 55 49 44 39 35 31 27 24 21 18.
    const LabelFont flat = FitXLabel(60, 20, measure);
    EXPECT_EQ(flat.angle, 0);
    EXPECT_EQ(flat.height, 18);
    EXPECT_EQ(flat.x, (60 - 27) / 2);
    // 90 degrees in a 20 x 60 cell: the extent is the text turned on its side.
    const LabelFont upright = FitXLabel(20, 60, measure);
    EXPECT_EQ(upright.angle, 90);
    EXPECT_LE(upright.extentWidth, 20);
    EXPECT_LE(upright.extentHeight, 60);
    // Never below 6, even when nothing fits.
    EXPECT_EQ(FitXLabel(2, 2, measure).height, 6);
    EXPECT_EQ(FitYLabel(2, 2, measure).height, 6);
    // Y: down by one pixel from 36 while the 15-degree extent leaves the cell.
    const LabelFont y = FitYLabel(60, 40, measure);
    EXPECT_LE(y.extentWidth, 60);
    EXPECT_LE(y.extentHeight, 40);
    const LabelFont bigger = FitYLabel(60, 40, [](int height, int) {
        return TextExtent{(height + 1) * 3 / 2, height + 1};
    });
    EXPECT_LT(bigger.height, y.height + 1);
}

TEST(MapTableLayout, CellColoursFollowStateSelectionAndSessionView)
{
    const ViewPalette p{0xFFFFFF, 0x000000, 0x00FFFF};
    const uint32_t changed = 0xBFBF00; // teal
    // Teal and white are too alike to read on each other: the text moves just far enough.
    const uint32_t changedOnWhite = model::ReadableTextColour(changed, 0xFFFFFF);
    const uint32_t whiteOnChanged = model::ReadableTextColour(0xFFFFFF, changed);
    const struct
    {
        int state;
        bool highlighted, session;
        uint32_t background, text;
    } cases[] = {{2, false, false, 0xFFFFFF, changedOnWhite},
                 {2, true, false, changed, whiteOnChanged},
                 {2, false, true, 0x000000, changed},
                 {0, false, false, 0xFFFFFF, 0x0000FF}};
    for (const auto& c : cases) {
        const CellLook look = MapCellLook(c.state, c.highlighted, c.session, p);
        EXPECT_EQ(look.background, c.background) << c.state << c.highlighted << c.session;
        EXPECT_EQ(look.text, c.text) << c.state << c.highlighted << c.session;
    }
    EXPECT_EQ(AxisCellLook(2, false, true, p).text, 0x000000u);
    EXPECT_EQ(AxisCellLook(2, false, true, p).background, 0xFFFFFFu);
    EXPECT_EQ(AxisCellLook(2, true, false, p).text, changedOnWhite);
    EXPECT_EQ(AxisCellLook(2, true, true, p).background, changed);
    EXPECT_EQ(AxisCellLook(2, true, true, p).text, whiteOnChanged);
}

// Every state colour, on the paper and as the current cell under the paper colour, can be read.
TEST(MapTableLayout, EveryStateReadsOnPaperAndAsTheCurrentCell)
{
    const ViewPalette p{0xFFFFFF, 0x000000, 0x00FFFF};
    for (int state = 0; state <= 6; ++state) {
        for (bool highlighted : {false, true}) {
            const CellLook look = MapCellLook(state, highlighted, false, p);
            EXPECT_GE(model::ContrastRatio(look.text, look.background), 3.0)
                << state << " " << highlighted;
            const CellLook axis = AxisCellLook(state, true, highlighted, p);
            EXPECT_GE(model::ContrastRatio(axis.text, axis.background), 3.0)
                << state << " " << highlighted;
        }
    }
}

} // namespace
