/*
 * Checks the arithmetic that places live marks on a map's axis strips, the cross in the corner
 * target, and the split of a printed map into bands and pages. The mark tests hand a site index, a
 * fraction and a StripView to XMarkFor or YMarkFor and compare shape, colour and pixels;
 * MarkBounds is then fed marks made the same way. Expected values are worked out by hand from
 * small round measures, so a change in rounding or in an inclusive limit shows up as a failure.
 * The tests share no state and can run in any order.
 */
#include "calprog/editors/MapLiveCursor.h"

#include "calprog/model/AxisBreakpoints.h"

#include <gtest/gtest.h>

using qyr::editors::LiveMark;
using qyr::editors::MapPrintMeasures;
using qyr::editors::MapPrintPlan;
using qyr::editors::MarkBounds;
using qyr::editors::MarkColour;
using qyr::editors::PlanMapPrint;
using qyr::editors::ScaleColour;
using qyr::editors::StripView;
using qyr::editors::TargetLineX;
using qyr::editors::TargetLineY;
using qyr::editors::TargetPlace;
using qyr::editors::XMarkFor;
using qyr::editors::YMarkFor;

namespace {

constexpr auto Lime = MarkColour::Lime;
constexpr auto Yellow = MarkColour::Yellow;
constexpr auto Red = MarkColour::Red;
constexpr auto Black = MarkColour::Black;

} // namespace

TEST(MapLiveCursor, ScaleColourGoesByTheAbsoluteFraction)
{
    // The limits differ in kind: 0.125 and 0.25 still belong to the lower colour, while 0.375
    // already belongs to Black. All three are exact in binary floating point, so these rows test
    // the comparison itself and not rounding.
    const struct
    {
        float f;
        MarkColour colour;
    } cases[] = {{0, Lime},        {0.12f, Lime},   {0.125f, Lime},   {-0.125f, Lime},
                 {0.126f, Yellow}, {0.25f, Yellow}, {-0.25f, Yellow}, {0.26f, Red},
                 {-0.374f, Red},   {0.375f, Black}, {-0.4f, Black},   {0.5f, Black}};
    for (const auto& c : cases)
        EXPECT_EQ(ScaleColour(c.f), c.colour) << c.f;
}

// Columns 2 to 5 of 10 in view, 20 pixels wide; the strip 200 x 12.
TEST(MapLiveCursor, XMarkIsATriangleOutOfViewACircleNearASiteAndABarFarFromIt)
{
    // Sites 2 to 5 count as in view, and the lower and higher ones give triangles. The four
    // columns cover only 80 of the 200 pixels, so the strip's edge and the last column's edge are
    // different places.
    const StripView view{2, 5, 10, 20, 200, 12};
    const struct
    {
        int site;
        float f;
        LiveMark::Shape shape;
        MarkColour colour;
    } cases[] = {
        {3, 0.12f, LiveMark::Circle, Lime},
        {3, 0.25f, LiveMark::Circle, Yellow},
        {3, 0.26f, LiveMark::Bar, Red},
        {3, 0.375f, LiveMark::Bar, Black},
        {3, -0.4f, LiveMark::Bar, Black},
        {1, 0.1f, LiveMark::Triangle, Lime},
        {1, 0.3f, LiveMark::Triangle, Red},
        {0, -0.4f, LiveMark::Triangle, Lime},
        {0, 0.4f, LiveMark::Triangle, Black},
        {7, 0.3f, LiveMark::Triangle, Red},
        {9, 0.4f, LiveMark::Triangle, Lime},
        {9, -0.4f, LiveMark::Triangle, Black},
        {qyr::model::NoAxisPosition, 0, LiveMark::None, Lime},
        {10, 0, LiveMark::None, Lime},
        {-1, 0, LiveMark::None, Lime},
    };
    for (const auto& c : cases) {
        const LiveMark mark = XMarkFor(c.site, c.f, view);
        EXPECT_EQ(mark.shape, c.shape) << c.site << " " << c.f;
        // The Lime in the None rows is only a filler, since a mark that isn't drawn has no colour
        // to compare.
        if (mark.shape != LiveMark::None) {
            EXPECT_EQ(mark.colour, c.colour) << c.site << " " << c.f;
        }
    }

    // x = (site - first + 0.5 + f) x width, truncated; the circle h across around it.
    const LiveMark near = XMarkFor(3, 0.12f, view);
    EXPECT_EQ(near.from.x, 32);
    EXPECT_EQ(near.to.x, 32);
    EXPECT_EQ(near.from.y, 0);
    EXPECT_EQ(near.to.y, 12);
    EXPECT_EQ(near.circle.left, 26);
    EXPECT_EQ(near.circle.width, 12);
    EXPECT_EQ(near.circle.height, 11);
    const LiveMark left = XMarkFor(1, 0, view);
    EXPECT_EQ(left.corners[0].x, 0);
    EXPECT_EQ(left.corners[0].y, 6);
    EXPECT_EQ(left.corners[1].x, 6);
    EXPECT_EQ(left.corners[1].y, 3);
    EXPECT_EQ(left.corners[2].y, 9);
    // Site 6 is the first one past the view. The tip sits on the strip's last pixel, 200 - 1, and
    // the base 6 pixels inside it, mirroring the left triangle.
    const LiveMark right = XMarkFor(6, 0, view);
    EXPECT_EQ(right.corners[0].x, 199);
    EXPECT_EQ(right.corners[1].x, 193);

    // In view at the last breakpoint, a value beyond it is near however far.
    const StripView end{5, 9, 10, 20, 200, 12};
    // (9 - 5 + 0.5 + 0.5) x 20 = 100. Mid-axis a fraction of 0.5 would give a black bar, but past
    // the last breakpoint the mark stays a circle and its colour stops at Yellow.
    const LiveMark beyond = XMarkFor(9, 0.5f, end);
    EXPECT_EQ(beyond.shape, LiveMark::Circle);
    EXPECT_EQ(beyond.colour, Yellow);
    EXPECT_EQ(beyond.from.x, 100);
    EXPECT_EQ(XMarkFor(0, -0.45f, StripView{0, 4, 10, 20, 200, 12}).shape, LiveMark::Circle);
}

// Grid rows 1 to 4 of 8 in view, 10 pixels high; the strip 16 x 100. Grid row = 7 - site.
TEST(MapLiveCursor, YMarkCountsGridRowsFromTheHighestSiteAndPutsPositiveFractionsAbove)
{
    const StripView view{1, 4, 8, 10, 100, 16};
    const LiveMark near = YMarkFor(5, 0.125f, view); // grid row 2
    EXPECT_EQ(near.shape, LiveMark::Circle);
    EXPECT_EQ(near.colour, Lime);
    EXPECT_EQ(near.from.y, 13); // (2 - 1 + 0.5 - 0.125) x 10, truncated
    EXPECT_EQ(near.from.x, 0);
    EXPECT_EQ(near.to.x, 15);
    EXPECT_EQ(near.circle.top, 5);
    EXPECT_EQ(near.circle.height, 16);

    // (2 - 1 + 0.5 - 0.3125) x 10 = 11.875, truncated to 11. The bar spans only x 5 to 11, where
    // the circle's line runs across the whole strip from 0 to 15.
    const LiveMark far = YMarkFor(5, 0.3125f, view);
    EXPECT_EQ(far.shape, LiveMark::Bar);
    EXPECT_EQ(far.colour, Red);
    EXPECT_EQ(far.from.x, 5);
    EXPECT_EQ(far.to.x, 11);
    EXPECT_EQ(far.from.y, 11);

    // Site 7 is the highest of the 8, yet 0.4 gives Black here, whereas the X strip expects Lime
    // for its last site with the same fraction.
    const LiveMark up = YMarkFor(7, 0.4f, view); // grid row 0, above the view
    EXPECT_EQ(up.shape, LiveMark::Triangle);
    EXPECT_EQ(up.colour, Black);
    EXPECT_EQ(up.corners[0].x, 8);
    EXPECT_EQ(up.corners[0].y, 0);
    EXPECT_EQ(up.corners[1].x, 4);
    EXPECT_EQ(up.corners[1].y, 8);
    EXPECT_EQ(up.corners[2].x, 12);
    const LiveMark down = YMarkFor(0, 0.2f, view); // grid row 7, below it
    EXPECT_EQ(down.shape, LiveMark::Triangle);
    EXPECT_EQ(down.colour, Yellow);
    EXPECT_EQ(down.corners[0].y, 99);
    EXPECT_EQ(down.corners[1].y, 91);
    EXPECT_EQ(YMarkFor(qyr::model::NoAxisPosition, 0, view).shape, LiveMark::None);
    EXPECT_EQ(YMarkFor(8, 0, view).shape, LiveMark::None);
}

TEST(MapLiveCursor, MarkBoundsHoldEveryPixelTheMarkTouches)
{
    const StripView view{2, 5, 10, 20, 200, 12};
    // The four marks are a circle, a bar, a left triangle and a right triangle, so each drawn
    // shape is covered.
    for (const LiveMark& mark : {XMarkFor(3, 0.1f, view), XMarkFor(3, 0.4f, view),
                                 XMarkFor(1, 0, view), XMarkFor(8, 0, view)}) {
        const auto b = MarkBounds(mark);
        // Right() and Bottom() of the bounds are exclusive, so a pixel lying on either is outside.
        const auto inside = [&b](int x, int y) {
            return x >= b.left && x < b.Right() && y >= b.top && y < b.Bottom();
        };
        if (mark.shape == LiveMark::Triangle) {
            for (const auto& p : mark.corners)
                EXPECT_TRUE(inside(p.x, p.y));
        } else {
            // The line is 3 pixels wide.
            EXPECT_TRUE(inside(mark.from.x - 1, mark.from.y));
            EXPECT_TRUE(inside(mark.to.x + 1, mark.to.y));
        }
        if (mark.shape == LiveMark::Circle) {
            EXPECT_TRUE(inside(mark.circle.left, mark.circle.top));
            // The circle's own right and bottom edges must be inside too, so the bounds have to
            // reach at least one pixel further than the circle's rectangle.
            EXPECT_TRUE(inside(mark.circle.Right(), mark.circle.Bottom()));
        }
    }
    EXPECT_EQ(MarkBounds(LiveMark{}).width, 0);
}

TEST(MapLiveCursor, TargetSitsInTheCornerBelowTheYGridAndItsCrossFollowsTheFractions)
{
    // The side of 60 is centred in the 80 x 100 corner: (80 - 60) / 2 = 10 from the left and 300 +
    // (100 - 60) / 2 = 320 from the top. The width and height come out 4 larger than that side.
    const auto t = TargetPlace(80, 300, 400); // 100 below: side min(80, 100) - 20 = 60
    EXPECT_EQ(t.left, 10);
    EXPECT_EQ(t.top, 320);
    EXPECT_EQ(t.width, 64);
    EXPECT_EQ(t.height, 64);
    EXPECT_EQ(TargetPlace(20, 300, 400).width, 0); // no room
    // Only 10 pixels remain below the grid, so min(80, 10) - 20 is negative and must give an empty
    // place, not a negative width.
    EXPECT_EQ(TargetPlace(80, 390, 400).width, 0);

    EXPECT_EQ(TargetLineX(64, 0), 32);
    EXPECT_EQ(TargetLineX(64, -0.5f), 0);
    EXPECT_EQ(TargetLineX(64, 0.25f), 48);
    EXPECT_EQ(TargetLineY(64, 0.25f), 16); // a positive fraction lies above the centre
    EXPECT_EQ(TargetLineY(64, -0.25f), 48);
}

// r 10, so the heading takes 20, the X-axis row 30 and a row 15; cw 100, m 10, a column 50.
TEST(MapLiveCursor, PrintPlanBandsColumnsAndRowsAndStartsPagesEveryNbBands)
{
    const MapPrintMeasures m{10, 100, 10, 50};

    // A map wider and longer than the page: 400 wide takes 5 columns, 300 high 16 rows and
    // one band a page; rows 0-15 in three column bands, then rows 16-29 likewise.
    MapPrintPlan plan = PlanMapPrint(m, 400, 300, 12, 30);
    EXPECT_EQ(plan.nx, 5);
    EXPECT_EQ(plan.ny, 16);
    EXPECT_EQ(plan.nb, 1);
    EXPECT_EQ(plan.hd, 20);
    EXPECT_EQ(plan.hh, 30);
    EXPECT_EQ(plan.rowh, 15);
    // Column bands advance first, then row bands. 12 columns split as 5 + 5 + 2 and 30 rows as 16
    // + 14, and the last band in each direction holds just the remainder.
    const struct
    {
        int firstCol, cols, firstRow, rows;
    } expected[] = {{0, 5, 0, 16},  {5, 5, 0, 16},  {10, 2, 0, 16},
                    {0, 5, 16, 14}, {5, 5, 16, 14}, {10, 2, 16, 14}};
    // Stops the test on a wrong count, since the loop below indexes expected by the plan's own
    // size.
    ASSERT_EQ(plan.bands.size(), std::size(expected));
    for (std::size_t i = 0; i < plan.bands.size(); ++i) {
        const auto& b = plan.bands[i];
        EXPECT_EQ(b.firstCol, expected[i].firstCol) << i;
        EXPECT_EQ(b.cols, expected[i].cols) << i;
        EXPECT_EQ(b.firstRow, expected[i].firstRow) << i;
        EXPECT_EQ(b.rows, expected[i].rows) << i;
        EXPECT_EQ(b.page, int(i)) << i;
        EXPECT_TRUE(b.pageStart) << i;
        EXPECT_EQ(b.y0, 40) << i;
    }

    // A taller page holds three bands of 8 rows: 40, 200, 360; the fourth starts page 2.
    plan = PlanMapPrint(m, 400, 600, 20, 8);
    // The map has only 8 rows, so ny is limited by the map and not by the page.
    EXPECT_EQ(plan.ny, 8);
    EXPECT_EQ(plan.nb, 3);
    ASSERT_EQ(plan.bands.size(), 4u);
    // Bands lie 160 apart: 8 rows of 15 make 120, the X-axis row adds 30, and 10 are left over.
    // Pages count from 0, so the fourth band has page 1 and its y0 returns to 40.
    const int y0s[] = {40, 200, 360, 40};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(plan.bands[i].y0, y0s[i]) << i;
        EXPECT_EQ(plan.bands[i].page, i < 3 ? 0 : 1) << i;
        EXPECT_EQ(plan.bands[i].pageStart, i == 0 || i == 3) << i;
    }

    // No room on the page, or a font larger than it: one column, one row, one band a page.
    for (const auto& measures : {m, MapPrintMeasures{400, 1000, 100, 800}}) {
        // With each count held at 1, the 3 x 2 map gives six bands on pages 0 to 5, ending at
        // column 2, row 1.
        plan = PlanMapPrint(measures, 50, 50, 3, 2);
        EXPECT_EQ(plan.nx, 1);
        EXPECT_EQ(plan.ny, 1);
        EXPECT_EQ(plan.nb, 1);
        ASSERT_EQ(plan.bands.size(), 6u);
        EXPECT_EQ(plan.bands.back().page, 5);
        EXPECT_EQ(plan.bands.back().firstCol, 2);
        EXPECT_EQ(plan.bands.back().firstRow, 1);
    }
}
