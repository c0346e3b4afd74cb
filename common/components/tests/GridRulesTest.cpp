#include "common/components/GridRules.h"

#include <gtest/gtest.h>

using namespace qyr::components;

TEST(GridRules, KeysGoToTheGridOrTheEditor)
{
    const struct
    {
        bool navigation, ctrl, alt;
        GridKeyRoute route;
    } cases[] = {
        {true, false, false, GridKeyRoute::Move},
        {true, true, false, GridKeyRoute::Move},
        {true, false, true, GridKeyRoute::Focus},
        {false, true, false, GridKeyRoute::Move}, // Ctrl+letter: the grid, which ignores it
        {false, true, true, GridKeyRoute::Focus},
        {false, false, false, GridKeyRoute::Focus},
        {false, false, true, GridKeyRoute::Drop},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RouteGridKey(c.navigation, c.ctrl, c.alt), c.route)
            << c.navigation << c.ctrl << c.alt;
}

TEST(GridRules, CellAfterScrollStaysInView)
{
    // View: columns 3..6 fully visible (4), rows 10..14 (5).
    const struct
    {
        GridCell selection, want;
    } cases[] = {
        {{4, 12}, {4, 12}}, // in view: unchanged
        {{9, 12}, {7, 12}}, // right of the view: the column just after the last fully visible
        {{1, 12}, {3, 12}}, // left: the left column
        {{4, 20}, {4, 14}}, // below: the last fully visible row
        {{4, 2}, {4, 10}},  // above: the top row
    };
    for (const auto& c : cases)
        EXPECT_EQ(CellAfterScroll(c.selection, 3, 10, 4, 5), c.want)
            << c.selection.Col << "," << c.selection.Row;
}
