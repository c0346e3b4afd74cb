/*
 * Checks the sums behind a track map's window and printout, each a call that takes plain numbers
 * and returns a result, so no window is opened. The first half deals with shape: an aspect is
 * client width over client height, and borders are set aside before it is applied. The second half
 * works on a small track from Numbered, turning distances into point numbers, and ends with
 * fitting a picture on a page.
 */
#include "logprog/graphs/CircuitMap.h"

#include <gtest/gtest.h>

#include <limits>

namespace qyr::graphs {
namespace {

TEST(CircuitMap, FitToTrackSizeKeepsTheProportions)
{
    const struct
    {
        double aspect;
        int32_t clientHeight, borderWidth, borderHeight;
        int32_t width, height;
    } cases[] = {
        {0.5, 300, 0, 0, 150, 300},  // client 150 by 300
        {0.5, 300, 8, 30, 158, 330}, // the borders stay as they were
        {2.0, 150, 0, 0, 300, 150},
        {0.1, 300, 0, 0, 100, 100},  // never narrower than 100, then a square client
        {0.1, 300, 8, 30, 100, 122}, // a square client of 92
    };
    for (const auto& c : cases) {
        // The outer size goes in first and the client size after it, so the borders are their
        // difference: 158 by 330 outside and 150 by 300 inside leave 8 and 30.
        const auto [width, height] = FitToTrackSize(
            c.borderWidth + 150, c.borderHeight + c.clientHeight, 150, c.clientHeight, c.aspect);
        EXPECT_EQ(width, c.width) << c.aspect << " " << c.borderWidth;
        EXPECT_EQ(height, c.height) << c.aspect << " " << c.borderWidth;
    }
}

TEST(CircuitMap, BadAspectIsTakenAsOne)
{
    // NaN and infinity are listed because a plain "not above zero" test would let both through.
    for (float aspect : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()}) {
        TTrackDef track;
        track.Aspect = aspect;
        EXPECT_EQ(MapAspect(track), 1.0) << aspect;
    }
    TTrackDef track;
    // 0.25 is exact in binary, so the float widens to an equal double; 0.1f would not equal 0.1.
    track.Aspect = 0.25f;
    EXPECT_EQ(MapAspect(track), 0.25);
}

TEST(CircuitMap, LockAspectForEachEdgeAndCorner)
{
    // A window at (100, 50) of 208 by 330 (borders 8 and 30), aspect 0.5, proposed 300 by 250.
    const WindowRect proposed{100, 50, 400, 300};
    // Only Left and Right derive the height from the width. The other edges derive the width, and
    // the side being dragged moves: Top and the left corners keep 400 and shift the left side, the
    // rest keep 100 and end at 100 + 118 = 218.
    const struct
    {
        SizingEdge edge;
        WindowRect kept;
    } cases[] = {
        {SizingEdge::Left, {100, 50, 400, 50 + 584 + 30}}, // height from (300 - 8) / 0.5
        {SizingEdge::Right, {100, 50, 400, 664}},
        {SizingEdge::Top, {400 - (110 + 8), 50, 400, 300}}, // width from (250 - 30) x 0.5
        {SizingEdge::TopLeft, {282, 50, 400, 300}},
        {SizingEdge::BottomLeft, {282, 50, 400, 300}},
        {SizingEdge::TopRight, {100, 50, 218, 300}},
        {SizingEdge::Bottom, {100, 50, 218, 300}},
        {SizingEdge::BottomRight, {100, 50, 218, 300}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LockAspect(c.edge, proposed, 8, 30, 0.5), c.kept) << int(c.edge);

    // Too narrow: 100 wide with a square client.
    EXPECT_EQ(LockAspect(SizingEdge::Bottom, {0, 0, 50, 120}, 8, 30, 0.2),
              (WindowRect{0, 0, 100, 122}));
}

// Points are numbered from 1. Entry 0 of both lists is filler that PointCount leaves out, so point
// 2 of the track below has distance 10.
TTrackDef Numbered(std::vector<int32_t> distances)
{
    TTrackDef track;
    track.PointCount = int32_t(distances.size());
    track.Distances = {0};
    track.Distances.insert(track.Distances.end(), distances.begin(), distances.end());
    track.Points.assign(distances.size() + 1, TTrackPoint{});
    return track;
}

TEST(CircuitMap, RangeAndMarkedPoint)
{
    const TTrackDef track = Numbered({0, 10, 20, 30, 40, 50});
    // Both ends take the first point at or beyond the distance: 15 gives point 3 (20) and 35 gives
    // point 5 (40).
    EXPECT_EQ(RangeForDistances(track, 15, 35, -1), std::make_pair(3, 5));
    EXPECT_EQ(RangeForDistances(track, 15, 999, -1), std::make_pair(3, 6)); // to the last point
    EXPECT_EQ(RangeForDistances(track, 999, 999, 2), std::make_pair(2, 6)); // start unchanged
    EXPECT_EQ(RangeForDistances(track, 999, 999, -1), std::make_pair(-1, 6));

    EXPECT_EQ(MarkedPoint(track, -1, -1, 25), 4);
    // Distance 45 alone would give point 6, which is then held to the range's end, 4.
    EXPECT_EQ(MarkedPoint(track, 2, 4, 45), 4);    // beyond the range: its end
    EXPECT_EQ(MarkedPoint(track, 3, 5, 0), 3);     // before the range: its start
    EXPECT_EQ(MarkedPoint(track, -1, -1, -1), -1); // outside the track
    EXPECT_EQ(MarkedPoint(track, -1, -1, 51), -1);
    EXPECT_EQ(MarkedPoint(track, 7, -1, 10), -1); // an empty range
    EXPECT_EQ(MarkedPoint(TTrackDef{}, -1, -1, 0), -1);
}

TEST(CircuitMap, FitToPageByTheWindowsProportions)
{
    // The full page height is tried first: 1400 x 100 / 200 = 700 fits. In the last case 1400 x 60
    // / 100 = 840 exceeds 500, so the width rules and the height is 500 x 100 / 60 = 833, fraction
    // dropped.
    EXPECT_EQ(FitToPage(100, 200, 1000, 1400), std::make_pair(700, 1400));
    EXPECT_EQ(FitToPage(100, 120, 1000, 1000), std::make_pair(833, 1000));
    EXPECT_EQ(FitToPage(300, 100, 1000, 1400), std::make_pair(1000, 333));
    EXPECT_EQ(FitToPage(100, 100, 1000, 800), std::make_pair(800, 800));
    EXPECT_EQ(FitToPage(60, 100, 500, 1400),
              std::make_pair(500, 833)); // narrower than high, wide page exceeded
}

} // namespace
} // namespace qyr::graphs
