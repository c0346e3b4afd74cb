// The live position's marks on a log map window's axis strips, as geometry.
#include "calprog/logging/LogIndicator.h"

#include <gtest/gtest.h>

using qyr::editors::LiveMark;
using qyr::editors::MarkColour;
using qyr::editors::StripView;
using qyr::logging::LogXMark;
using qyr::logging::LogYMark;

namespace {

// 8 sites, columns 2..5 in view, 20 pixels a cell, a strip 80 x 12.
StripView Strip()
{
    StripView v;
    v.first = 2;
    v.last = 5;
    v.count = 8;
    v.cellSize = 20;
    v.length = 80;
    v.breadth = 12;
    return v;
}

} // namespace

TEST(LogIndicator, TheFractionGivesTheMarksShapeAndColour)
{
    const struct
    {
        float fraction;
        LiveMark::Shape shape;
        MarkColour colour;
    } cases[] = {
        {0.125f, LiveMark::Circle, MarkColour::Lime},
        {-0.125f, LiveMark::Circle, MarkColour::Lime},
        {0.25f, LiveMark::Circle, MarkColour::Yellow},
        {0.3f, LiveMark::Bar, MarkColour::Red},
        {0.375f, LiveMark::Bar, MarkColour::Black},
        {-0.45f, LiveMark::Bar, MarkColour::Black},
    };
    for (const auto& c : cases) {
        const LiveMark x = LogXMark(3, c.fraction, Strip());
        const LiveMark y = LogYMark(3, c.fraction, Strip());
        EXPECT_EQ(x.shape, c.shape) << c.fraction;
        EXPECT_EQ(x.colour, c.colour) << c.fraction;
        EXPECT_EQ(y.shape, c.shape) << c.fraction;
        EXPECT_EQ(y.colour, c.colour) << c.fraction;
    }
    // Centred at (site - first + 0.5 + f) x width.
    EXPECT_EQ(LogXMark(3, 0.25f, Strip()).from.x, 35);
    // Rows: site 3 of 8 is grid row 4, the third visible; f > 0 lies above the centre.
    EXPECT_EQ(LogYMark(3, 0.25f, Strip()).from.y, 45);
}

TEST(LogIndicator, ValuesBeyondTheAxisEndsShowLimeTrianglesOnBothStrips)
{
    // x beyond the last site with the last column scrolled away: lime, pointing right.
    const LiveMark right = LogXMark(7, 0.4f, Strip());
    EXPECT_EQ(right.shape, LiveMark::Triangle);
    EXPECT_EQ(right.colour, MarkColour::Lime);
    EXPECT_EQ(right.corners[0].x, 79);
    // Not beyond the end: the fraction's colour.
    EXPECT_EQ(LogXMark(6, 0.4f, Strip()).colour, MarkColour::Black);
    EXPECT_EQ(LogXMark(0, -0.4f, Strip()).colour, MarkColour::Lime);

    // The y strip takes the same rule: the highest site (top row, above the view) with f > 0
    // and the lowest (bottom row, below it) with f < 0.
    const LiveMark up = LogYMark(7, 0.4f, Strip());
    EXPECT_EQ(up.shape, LiveMark::Triangle);
    EXPECT_EQ(up.corners[0].y, 0);
    EXPECT_EQ(up.colour, MarkColour::Lime);
    const LiveMark down = LogYMark(0, -0.4f, Strip());
    EXPECT_EQ(down.corners[0].y, 79);
    EXPECT_EQ(down.colour, MarkColour::Lime);
    EXPECT_EQ(LogYMark(0, 0.4f, Strip()).colour, MarkColour::Black);
    EXPECT_EQ(LogYMark(6, 0.3f, Strip()).colour, MarkColour::Red);
}

TEST(LogIndicator, AFarMarksLineCrossesTheWholeYStrip)
{
    const LiveMark bar = LogYMark(3, 0.4f, Strip());
    EXPECT_EQ(bar.shape, LiveMark::Bar);
    EXPECT_EQ(bar.from.x, 0);
    EXPECT_EQ(bar.to.x, 11);
    EXPECT_EQ(bar.from.y, bar.to.y);
}
