/*
 * Checks the starting state of the fine-adjust box and how one kind of table view learns whether
 * the other kind has it ticked. Two stub views are registered under different table numbers and
 * then looked up through OtherTableViewFineAdjust.
 */
#include "calprog/editors/FineAdjust.h"

#include "calprog/model/Views.h"

#include <gtest/gtest.h>

namespace qyr::editors {
namespace {

// With byte cells the other view's tick makes no difference: the box is ticked and hidden. With
// word cells it is shown and copies that tick.
TEST(FineAdjust, ByteCellsTickAndHideTheBoxWordCellsFollowTheOtherView)
{
    const struct
    {
        bool byteCells;
        bool otherTicked;
        bool ticked;
        bool shown;
    } cases[] = {
        {true, false, true, false},
        {true, true, true, false},
        {false, false, false, true},
        {false, true, true, true},
    };
    for (const auto& c : cases) {
        const FineAdjustState s = FineAdjustAtShow(c.byteCells, c.otherTicked);
        EXPECT_EQ(s.ticked, c.ticked) << c.byteCells << c.otherTicked;
        EXPECT_EQ(s.shown, c.shown) << c.byteCells << c.otherTicked;
    }
}

// Ticked at all times, so a false answer in the lookup test means that no view was found.
struct TickedTable : model::TableView
{
    void InvalidateTableGrid() override {}
    void Refresh() override {}
    void Rebuild() override {}
    bool FineAdjustTicked() const override { return true; }
};

struct TickedGraph : model::TableGraphView
{
    void Invalidate() override {}
    void Refresh() override {}
    void Rebuild() override {}
    bool FineAdjustTicked() const override { return true; }
};

TEST(FineAdjust, ReadsTheOtherKindOfViewOfTheSameTable)
{
    TickedTable table;
    TickedGraph graph;
    const model::ViewRegistration<model::TableView> tableEntry(model::TableForm(), 3, &table);
    const model::ViewRegistration<model::TableGraphView> graphEntry(model::TableGraphForm(), 5,
                                                                    &graph);
    EXPECT_TRUE(OtherTableViewFineAdjust(3, true));   // a graph view asks the table view
    EXPECT_FALSE(OtherTableViewFineAdjust(3, false)); // table 3 has no graph view
    EXPECT_TRUE(OtherTableViewFineAdjust(5, false));
    EXPECT_FALSE(OtherTableViewFineAdjust(5, true));
    // Numbers outside the slots, below zero or equal to TableViewSlots, must answer false just
    // like an empty slot.
    EXPECT_FALSE(OtherTableViewFineAdjust(-1, true));
    EXPECT_FALSE(OtherTableViewFineAdjust(model::TableViewSlots, false));
}

} // namespace
} // namespace qyr::editors
