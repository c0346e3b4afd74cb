/*
 * Checks what surrounds the curve of a table graph: key handling, selection moves, axis title and
 * readout, and the marker for a live value. The key and selection functions work on plain
 * arguments and need no calibration. The other tests use a fixture whose tables cover each source
 * of x values: a computed axis, options, another table, and no axis parameter. For the marker, the
 * setup names the live parameter and the scale gives the ranges, and both are taken from the
 * current calibration before GraphLiveMarker is called.
 */
#include "calprog/editors/TableGraphState.h"
#include "calprog/editors/EditorKeys.h"

#include "calprog/model/tests/WritesFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using qyr::editors::GraphAxisText;
using qyr::editors::GraphKeyAction;
using qyr::editors::GraphLiveMarker;
using qyr::editors::GraphSelection;
using qyr::editors::MoveGraphSelectionLeft;
using qyr::editors::MoveGraphSelectionRight;
using qyr::editors::PlotRect;
using qyr::editors::TableGraphKeyFor;
using qyr::editors::TableGraphScaleFor;
using qyr::editors::TableGraphSetupFor;
using writes::Byte;

namespace {

// Parameters, tables and options are numbered separately, so Rpm, Plain and StartOption can all be
// 0.
constexpr int Rpm = 0;
constexpr int Plain = 0;    // 4 bytes, axis 0, 10 .. from Rpm
constexpr int Options = 1;  // 4 bytes, start and step from the options
constexpr int Breaks = 2;   // 4 bytes 0, 10, 20, 30: an axis table positioned by Rpm
constexpr int OnBreaks = 3; // 4 bytes on Breaks
constexpr int NoAxis = 4;   // 3 bytes without an axis parameter
constexpr int StartOption = 0;
constexpr int StepOption = 1;

// The meaning of axisIndex, start and step depends on axisKind. For kinds 0 and 1 axisIndex is a
// parameter, or -1 for none; for kind 2 it is a table. Kind 1 takes start and step as option
// numbers, not as axis values.
std::unique_ptr<Table<Stdcom>> MakeTable(const std::string& name, int low, int axisKind,
                                         int axisIndex, float start = 0, float step = 10)
{
    TableConst<Stdcom> t;
    t.Com = fixture::Item(name, Byte(0, low));
    t.Count = 4;
    t.AxisKind = int16_t(axisKind);
    t.AxisIndex = int16_t(axisIndex);
    t.AxisStart = start;
    t.AxisStep = step;
    return std::make_unique<Table<Stdcom>>(t);
}

class TableGraphState : public ::testing::Test
{
protected:
    TableGraphState()
    {
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 256));
        cal.AddParam("Rpm");
        cal.AddOption("Start", Byte(0, 0x00));
        ComConst<Stdcom> step = fixture::Item("Step", Byte(0, 0x01));
        // Half a unit per raw count, so the raw 5 written below reads as a step of 2.5.
        step.Scale = 0.5f;
        step.Decimals = 1;
        cal.AddOption(std::make_unique<Option<Stdcom>>(step));
        cal.AddTable(MakeTable("Plain", 0x10, 0, Rpm));
        cal.AddTable(MakeTable("Options", 0x18, 1, Rpm, StartOption, StepOption));
        cal.AddTable(MakeTable("Breaks", 0x20, 0, Rpm));
        cal.AddTable(MakeTable("OnBreaks", 0x28, 2, Breaks));
        cal.AddTable(MakeTable("NoAxis", 0x30, 0, -1));
        cal.Image();
        // Plain holds twice its axis value at each point: 0, 20, 40, 60 at 0, 10, 20, 30. The
        // marker test relies on this.
        for (int n = 0; n < 4; ++n) {
            Set(Breaks, n, 10 * n);
            Set(Plain, n, 20 * n);
        }
        cal.Image().WriteOption(*cal.d->GetOption(StartOption), 5, StartOption);
        cal.Image().WriteOption(*cal.d->GetOption(StepOption), 5, StepOption);
    }
    void Set(int table, int cell, int raw)
    {
        ASSERT_TRUE(cal.Image().WriteTableCell(*cal.d->GetTable(table), unsigned(cell), raw,
                                               CellState::Unchanged, -1));
    }

    writes::Calibration cal;
};

// Four points over 300 pixels stand 100 pixels apart, at x = 50, 150, 250 and 350.
const PlotRect plot{50, 20, 350, 220};

} // namespace

TEST(TableGraphKeys, KeysAndSelectionMoves)
{
    using qyr::editors::VkMinus;
    using qyr::editors::VkPageDown;
    using qyr::editors::VkPlus;
    // Ctrl makes a step ten times larger, and keys that do not step report a step of 0.
    const struct
    {
        int code;
        bool ctrl;
        GraphKeyAction action;
        int step;
    } keys[] = {
        {VkPlus, false, GraphKeyAction::Step, 1},
        {VkPlus, true, GraphKeyAction::Step, 10},
        {VkPageDown, false, GraphKeyAction::Step, -1},
        {VkMinus, true, GraphKeyAction::Step, -10},
        {'F', false, GraphKeyAction::TickFineAdjust, 0},
        {'R', false, GraphKeyAction::UntickFineAdjust, 0},
        {'S', false, GraphKeyAction::ShowTable, 0},
        {'M', false, GraphKeyAction::None, 0},
    };
    for (const auto& k : keys) {
        const auto key = TableGraphKeyFor(k.code, k.ctrl);
        EXPECT_EQ(key.action, k.action) << k.code;
        EXPECT_EQ(key.step, k.step) << k.code;
    }
    EXPECT_TRUE(qyr::editors::IsGraphStepKey(VkPageDown));
    EXPECT_FALSE(qyr::editors::IsGraphStepKey('S'));

    // Shift moves the end away from the anchor; the ends stay within the points.
    EXPECT_EQ(MoveGraphSelectionRight({2, 2, 4}, true, 6), (GraphSelection{2, 2, 5}));
    // The first number is the anchor, followed by the two ends. Here the anchor is the right end,
    // so moving right shrinks the range from the left.
    EXPECT_EQ(MoveGraphSelectionRight({4, 2, 4}, true, 6), (GraphSelection{4, 3, 4}));
    // Without Shift the range collapses to one point, here the last of six, index 5.
    EXPECT_EQ(MoveGraphSelectionRight({2, 2, 5}, false, 6), (GraphSelection{5, 5, 5}));
    EXPECT_EQ(MoveGraphSelectionLeft({4, 2, 4}, true), (GraphSelection{4, 1, 4}));
    EXPECT_EQ(MoveGraphSelectionLeft({2, 2, 4}, true), (GraphSelection{2, 2, 3}));
    EXPECT_EQ(MoveGraphSelectionLeft({0, 0, 3}, false), (GraphSelection{0, 0, 0}));
}

TEST_F(TableGraphState, AxisTitleAndReadoutText)
{
    EXPECT_EQ(TableGraphSetupFor(CurrentCalibration(), Plain).axisTitle, "Rpm");
    EXPECT_EQ(TableGraphSetupFor(CurrentCalibration(), Plain).liveParam, Rpm);
    EXPECT_EQ(TableGraphSetupFor(CurrentCalibration(), NoAxis).axisTitle, "Site");
    EXPECT_EQ(TableGraphSetupFor(CurrentCalibration(), NoAxis).liveParam, -1);
    // The title is the name of the axis table, while the live parameter is the one that positions
    // that axis table in turn.
    EXPECT_EQ(TableGraphSetupFor(CurrentCalibration(), OnBreaks).axisTitle, "Breaks");
    EXPECT_EQ(TableGraphSetupFor(CurrentCalibration(), OnBreaks).liveParam, Rpm);
    EXPECT_TRUE(TableGraphSetupFor(CurrentCalibration(), Breaks).isAxisTable);

    // Plain gives 0 + 3 * 10 = 30, OnBreaks reads cell 2 of Breaks, and Options gives 5 + 3 * 2.5
    // = 12.5. Point 4 is past the last of four points, so its text is empty.
    const struct
    {
        int table;
        int point;
        const char* text;
    } cases[] = {
        {Plain, 3, "30"},
        {OnBreaks, 2, "20"},
        // Start 5, step 2.5 from an option that shows decimals.
        {Options, 0, "5"},
        {Options, 3, "12.50"},
        {Plain, 4, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GraphAxisText(CurrentCalibration(), c.table, c.point), c.text)
            << c.table << " " << c.point;
}

TEST_F(TableGraphState, LiveMarkerOnlyWhereTheAxisPlacesIt)
{
    // Setup and scale are taken anew on each call, so the option written at the end of this test
    // takes effect.
    const auto marker = [&](int table, int raw) {
        return GraphLiveMarker(CurrentCalibration(), table,
                               TableGraphSetupFor(CurrentCalibration(), table),
                               TableGraphScaleFor(CurrentCalibration(), table), plot, raw);
    };
    // On a breakpoint: the point itself; between two: on the line joining them.
    const auto on = marker(Plain, 20);
    // The marker may be empty, so the test has to stop here before reading through it.
    ASSERT_TRUE(on);
    EXPECT_EQ(on->x, 50 + 2 * 300 / 3);
    EXPECT_EQ(on->y,
              qyr::editors::GraphValueY(TableGraphScaleFor(CurrentCalibration(), Plain), plot, 40));
    // 15 is halfway between points 1 and 2, so x is halfway between 150 and 250 and the value
    // halfway between 20 and 40.
    const auto between = marker(Plain, 15);
    ASSERT_TRUE(between);
    EXPECT_EQ(between->x, 50 + 150);
    // One pixel of tolerance leaves room for rounding between a place on the joining line and the
    // y of 30 worked out directly.
    EXPECT_NEAR(
        between->y,
        qyr::editors::GraphValueY(TableGraphScaleFor(CurrentCalibration(), Plain), plot, 30), 1);
    // An axis table: the curve there is the live value itself.
    const auto axis = marker(Breaks, 15);
    ASSERT_TRUE(axis);
    EXPECT_EQ(axis->y, qyr::editors::GraphValueY(TableGraphScaleFor(CurrentCalibration(), Breaks),
                                                 plot, 15));
    // No live parameter, or a step of 0: no marker.
    EXPECT_FALSE(marker(NoAxis, 10));
    // With a step of 0 all points of Options share the axis value 5, which leaves no place for 10.
    cal.Image().WriteOption(*cal.d->GetOption(StepOption), 0, StepOption);
    EXPECT_FALSE(marker(Options, 10));
}
