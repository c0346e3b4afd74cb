/*
 * Checks the arithmetic and state behind a one-dimensional view of a map: hit testing, keyboard
 * selection, key actions, held adjustments, point drags and the live marker. Most checks call free
 * functions, so their cases stand alone. The held adjustment and the drag keep state, so their
 * lines form one sequence of begin, change, and take or finish, and reordering them changes the
 * expected values.
 */
#include "calprog/editors/MapSlice.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qyr::editors;

// The flag decides ties: 150 is 50 away from both 100 and 200, so it gives site 0 or 1. 149 and
// 151 carry the flag that favours the farther site and still go to the nearer one.
TEST(MapSlice, NearestSiteTakesTheEarlierOnAPressAndTheLaterOnADragMove)
{
    const std::vector<int> xs{100, 200, 300};
    const struct
    {
        int x;
        bool later;
        int site;
    } cases[] = {
        {150, false, 0}, {150, true, 1}, // equal distance
        {149, true, 0},  {151, false, 1}, {20, false, 0},  {999, true, 2},
        {250, false, 1}, {250, true, 2},  {300, false, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NearestSite(xs, c.x, c.later), c.site) << c.x << " " << c.later;
    EXPECT_EQ(NearestSite({332}, 10, false), 0);
    EXPECT_EQ(NearestSite({}, 10, false), -1);
}

// Without growing, the selection collapses to one site and stops at 0 or at count - 1 = 3. When
// growing, the anchor stays and the edge away from it moves, so {2, 2, 4} going left shrinks to
// {2, 2, 3} and does not take in site 1.
TEST(MapSlice, LeftAndRightMoveOrGrowTheSelection)
{
    using S = SliceSelection;
    const auto same = [](S a, S b) {
        return a.anchor == b.anchor && a.start == b.start && a.end == b.end;
    };
    EXPECT_TRUE(same(MoveSelectionLeft({2, 2, 4}, false), {1, 1, 1}));
    EXPECT_TRUE(same(MoveSelectionLeft({0, 0, 0}, false), {0, 0, 0}));
    EXPECT_TRUE(same(MoveSelectionLeft({2, 2, 2}, true), {2, 1, 2})); // grows left
    EXPECT_TRUE(same(MoveSelectionLeft({2, 2, 4}, true), {2, 2, 3})); // the end comes back
    EXPECT_TRUE(same(MoveSelectionRight({2, 1, 2}, false, 4), {3, 3, 3}));
    EXPECT_TRUE(same(MoveSelectionRight({3, 3, 3}, false, 4), {3, 3, 3}));
    EXPECT_TRUE(same(MoveSelectionRight({2, 2, 2}, true, 4), {2, 2, 3})); // grows right
    EXPECT_TRUE(same(MoveSelectionRight({2, 0, 2}, true, 4), {2, 1, 2})); // the start comes on
}

// The key gives the sign of a step and ctrl its size, 10 for 1; actions other than Step must leave
// it 0. Code 70 toggles following when online and gives None offline.
TEST(MapSlice, KeysByVirtualKeyCode)
{
    const struct
    {
        int vk;
        bool ctrl;
        bool online;
        SliceKeyAction action;
        int step;
    } cases[] = {
        {37, false, false, SliceKeyAction::Left, 0},
        {39, false, false, SliceKeyAction::Right, 0},
        {38, false, false, SliceKeyAction::Up, 0},
        {40, false, false, SliceKeyAction::Down, 0},
        {70, false, true, SliceKeyAction::ToggleFollow, 0},
        {102, false, true, SliceKeyAction::ToggleFollow, 0},
        {70, false, false, SliceKeyAction::None, 0},
        {83, false, false, SliceKeyAction::Turn, 0},
        {115, false, false, SliceKeyAction::Turn, 0},
        {107, false, false, SliceKeyAction::Step, 1},
        {187, true, false, SliceKeyAction::Step, 10},
        {109, false, false, SliceKeyAction::Step, -1},
        {189, true, false, SliceKeyAction::Step, -10},
        {65, false, false, SliceKeyAction::None, 0},
    };
    for (const auto& c : cases) {
        const SliceKey key = SliceKeyOf(c.vk, c.ctrl, c.online);
        EXPECT_EQ(key.action, c.action) << c.vk;
        EXPECT_EQ(key.step, c.step) << c.vk;
    }
}

TEST(MapSlice, HeldAdjustmentStepsTheSelectedSitesOnlyAndIsTakenOnce)
{
    HeldAdjustment held;
    EXPECT_FALSE(held.Active());
    held.Begin({1, 1, 2}, {10, 20, 30, 40});
    for (int repeat = 0; repeat < 3; ++repeat)
        held.Apply([](int raw) { return raw + 1; });
    // Three applies took the selected 20 and 30 to 23 and 33; the sites outside the selection keep
    // their values, and Take returns the selected ones alone.
    EXPECT_EQ(held.Value(0), 10);
    EXPECT_EQ(held.Value(3), 40);
    EXPECT_EQ(held.Take(), (std::vector<int>{23, 33}));
    EXPECT_FALSE(held.Active());
    // A selection beyond the slice is cut to it.
    held.Begin({0, 0, 9}, {5, 6});
    EXPECT_EQ(held.Take(), (std::vector<int>{5, 6}));
}

TEST(MapSlice, DragHandsBackThePointItLeaves)
{
    SliceDrag drag;
    drag.Start(1, 120);
    EXPECT_TRUE(drag.Active());
    // Staying on point 1 leaves no point, so the result is empty, yet the band height still
    // follows to 90.
    EXPECT_FALSE(drag.Move(1, 90));
    EXPECT_EQ(drag.BandHeight(), 90);
    EXPECT_EQ(drag.Move(2, 80), 1);
    EXPECT_EQ(drag.Point(), 2);
    EXPECT_EQ(drag.Finish(), 2);
    EXPECT_FALSE(drag.Active());
    EXPECT_FALSE(drag.Move(0, 10));
}

TEST(MapSlice, LiveMarkerFollowsTheCurveAndStaysWithinTheAxis)
{
    const PlotRect plot{100, 20, 400, 320};
    SliceAxis table;
    table.fromTable = true;
    table.values = {10, 20, 40};
    const std::vector<double> values{5, 15, 35};
    // A table axis is placed by value: 10 to 40 spans x 100 to 400, so 30 lies at 300, and its
    // value is halfway between 15 and 35.
    const struct
    {
        double v;
        int x;
        double value;
    } cases[] = {
        {50, 400, 35}, // above the last breakpoint: the last site's value
        {0, 100, 5},   // below the first: the first site's
        {30, 300, 25}, {15, 150, 10}, {20, 200, 15},
    };
    for (const auto& c : cases) {
        const auto place = LiveMarkerPlace(table, values, plot, c.v);
        ASSERT_TRUE(place) << c.v;
        EXPECT_EQ(place->x, c.x) << c.v;
        EXPECT_DOUBLE_EQ(place->value, c.value) << c.v;
    }

    SliceAxis even;
    even.start = 1000;
    even.step = 500;
    even.values = {1000, 1500, 2000};
    // 1750 is (1750 - 1000) / 500 = 1.5 sites in; sites are 150 pixels apart, so x is 100 + 225 =
    // 325.
    const auto place = LiveMarkerPlace(even, values, plot, 1750);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->x, 325);
    EXPECT_DOUBLE_EQ(place->value, 25);
    // A falling axis puts the marker over its own sites.
    SliceAxis falling = even;
    falling.start = 2000;
    falling.step = -500;
    falling.values = {2000, 1500, 1000};
    // (1900 - 2000) / -500 = 0.2 of a site, which is 30 pixels right of 100.
    EXPECT_EQ(LiveMarkerPlace(falling, values, plot, 1900)->x, 130);

    even.step = 0;
    EXPECT_FALSE(LiveMarkerPlace(even, values, plot, 1000));
    SliceAxis one;
    one.fromTable = true;
    one.values = {7};
    // A single site sits in the middle, (100 + 400) / 2, however far the live value is from its
    // breakpoint.
    const auto middle = LiveMarkerPlace(one, {3}, plot, 100);
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->x, 250);
    EXPECT_EQ(middle->value, 3);
}
