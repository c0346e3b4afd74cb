/*
 * Tests the display choices kept in GraphState: channel colours, y limits, boundary lines and the
 * expanded y band of each plot. A grid row is first turned into a plot and an entry number, and
 * the same pair then addresses the colour, limits and boundary functions, which keep their records
 * by channel name and session. GraphPainter reads the same state, so a choice shows in the line
 * colour or scale it returns. The number checks and texts of the dialogs and the colour cycle are
 * tested apart from any graph.
 */
#include "logprog/graphs/PlotDisplaySettings.h"

#include "logprog/graphs/tests/GraphFixtures.h"

#include "logprog/graphs/CursorZoom.h"
#include "logprog/graphs/GraphDrawing.h"
#include "logprog/graphs/GraphModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qyr::graphs {
namespace {

using test::Bytes;
using test::FakeDataFiles;
using test::Linear;

// Spreads n whole numbers evenly from the first to the last value, both included. It multiplies
// before dividing so that the steps don't collapse: for 100 values from 51 to 153, i = 50 gives 51
// + 5100 / 99 = 102. n must be at least 2, as the divisor is n - 1.
std::vector<int32_t> Between(int n, int from, int to)
{
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(from + (to - from) * i / (n - 1));
    return v;
}

// Two files at 100 ms over 10 s, both with "Throttle" (8-bit, raw 51..153, limits 0..255) and
// "Speed" (8-bit, gain 2, limits 0..100); the own file also "Flat" (always 5, limits 5..5).
class PlotDisplaySettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order of adding fixes the channel numbers used in the entries: Throttle is 0 and
        // Speed is 1 in both files.
        own = AddFile("/data/own.stf");
        flat = files.AddChannel(own, Linear("Flat", 6, true, false, 1, 0, 5, 5),
                                Bytes(std::vector<int32_t>(100, 5), true));
        other = AddFile("/data/other.stf");
        state.Session = own;
        state.RunTimes = {10000};
        state.DrawnEnd = state.ZoomEnd = 10000;
        state.XStack[1] = {0, 10000};
        state.ColourCycle = {0x0000FF, 0x00FF00, 0xFF0000};
        state.Plots[0] = {PlotEntry{own, 0}, PlotEntry{own, 1}};
        state.Plots[1] = {PlotEntry{other, 0}};
        state.NumLines = 2;
        // Builds the rows from the plots and NumLines, so both must be set by now.
        RebuildRows(state, files);
    }
    int32_t AddFile(const std::string& name)
    {
        const int32_t s = files.AddInMemory(10000, name);
        files.AddChannel(s, Linear("Throttle", 6, true, false, 1, 0, 0, 255),
                         Bytes(Between(100, 51, 153), true));
        files.AddChannel(s, Linear("Speed", 6, true, false, 2, 0, 0, 100),
                         Bytes(Between(100, 51, 153), true));
        return s;
    }

    FakeDataFiles files;
    GraphState state;
    int32_t own = 0, other = 0, flat = 0;
};

TEST_F(PlotDisplaySettings, ValuesGridRowsTargetTheirPlotAndEntry)
{
    const struct
    {
        int32_t row;
        // Rows count on through the plots: plot 1 takes rows 0 and 1, so row 2 is plot 2's entry
        // 0. Rows before the first or after the last give an empty target.
        PopupTarget target;
    } cases[] = {
        {-1, {}}, {0, {1, 0}}, {1, {1, 1}}, {2, {2, 0}}, {3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValuesGridTarget(state, c.row), c.target) << c.row;
    // Rows of all channels after a single shown plot address no entry of the hidden plot.
    state.NumLines = 1;
    EXPECT_EQ(ValuesGridTarget(state, 2), PopupTarget{});
    EXPECT_EQ(EntryCaption(state, files, 1, 1), "Speed in own.stf");
}

TEST_F(PlotDisplaySettings, ColourRecordsOnePerNameAndSession)
{
    GraphPainter painter(state, files);
    // Taken before a choice exists, to show later that "Auto" brings this very colour back.
    const Colour cycle = painter.LineColour(1, 1);
    SetChannelColour(state, files, 1, 1, 11);
    SetChannelColour(state, files, 1, 1, 11);
    ASSERT_EQ(state.ColourChoices.size(), 1u);
    EXPECT_EQ(state.ColourChoices[0].ChannelName, "Speed");
    EXPECT_EQ(ChannelColour(state, files, 1, 1), 11);
    // The painter was made before the choice and still returns it, because it looks the colour up
    // when asked.
    EXPECT_EQ(painter.LineColour(1, 1), ColourTable[11]);

    // "Throttle" of both files: two records, each drawn in its own colour.
    SetChannelColour(state, files, 1, 0, 2);
    SetChannelColour(state, files, 2, 0, 4);
    EXPECT_EQ(state.ColourChoices.size(), 3u);
    EXPECT_EQ(ChannelColour(state, files, 1, 0), 2);
    EXPECT_EQ(ChannelColour(state, files, 2, 0), 4);

    // -1 removes the record instead of storing it, so three records become two.
    SetChannelColour(state, files, 1, 1, -1); // "Auto"
    EXPECT_EQ(state.ColourChoices.size(), 2u);
    EXPECT_EQ(ChannelColour(state, files, 1, 1), -1);
    EXPECT_EQ(painter.LineColour(1, 1), cycle);

    // A record is kept per name, case included; a closed file gives none and takes none.
    state.ColourChoices.push_back({"speed", own, 5});
    // The record for "speed" doesn't answer for "Speed". It still counts as the third record, and
    // the call for the closed file below must not add a fourth.
    EXPECT_EQ(ChannelColour(state, files, 1, 1), -1);
    files.Close(other);
    EXPECT_EQ(ChannelColour(state, files, 2, 0), -1);
    SetChannelColour(state, files, 2, 0, 7);
    EXPECT_EQ(state.ColourChoices.size(), 3u);
}

TEST_F(PlotDisplaySettings, LapPlotRowsDecodeEntryAndLapSlotAlike)
{
    // Two laps of the other file: three rows per entry (base lap, lap 1, lap 2).
    state.LapPlot = true;
    state.PlotLaps = {PlotLap{own, 1}, PlotLap{other, 2}};
    // Plot 1 entry 1 (Speed), lap slot 2: row 1 x 3 + 2.
    const PopupTarget target = ValuesGridTarget(state, 5);
    EXPECT_EQ(target, (PopupTarget{1, 5}));
    EXPECT_EQ(ValuesGridTarget(state, 6), (PopupTarget{2, 0}));
    // The number is entry times rows per entry plus lap slot, 1 * 3 + 2 = 5. Slot 2 is the second
    // lap in PlotLaps, which is the other file's, so the record goes to that session and not to
    // the entry's own.
    SetChannelColour(state, files, target.Plot, target.Number, 11);
    ASSERT_EQ(state.ColourChoices.size(), 1u);
    EXPECT_EQ(state.ColourChoices[0].ChannelName, "Speed");
    EXPECT_EQ(state.ColourChoices[0].Session, other);
    EXPECT_EQ(ChannelColour(state, files, 1, 5), 11);
    EXPECT_EQ(ChannelColour(state, files, 1, 3), -1); // the base lap of the same entry
    EXPECT_EQ(EntryCaption(state, files, 1, 5), "Speed in other.stf");
    SetCustomLimits(state, files, 1, 5, 10, 20);
    ASSERT_EQ(state.YLimits.size(), 1u);
    EXPECT_EQ(state.YLimits[0].Session, other);
    EXPECT_EQ(LimitsDialogFor(state, files, 1, 5).Lower, 10);
}

TEST_F(PlotDisplaySettings, LimitsAndBoundaryRecordsUpdateInPlace)
{
    LimitsDialogState d = LimitsDialogFor(state, files, 1, 1);
    EXPECT_TRUE(d.Open);
    EXPECT_EQ(d.Lower, 0);
    EXPECT_EQ(d.Upper, 100);
    EXPECT_EQ(d.Info, "Speed in own.stf");
    SetCustomLimits(state, files, 1, 1, 20, 80);
    SetCustomLimits(state, files, 1, 1, 30, 90);
    ASSERT_EQ(state.YLimits.size(), 1u);
    d = LimitsDialogFor(state, files, 1, 1);
    EXPECT_EQ(d.Lower, 30);
    EXPECT_EQ(d.Upper, 90);

    // With no record yet, both lines start at the dialog's limits, 30 and 90, and unticked.
    BoundaryLine lines = BoundaryDialogLines(state, files, 1, 1, d);
    EXPECT_FALSE(lines.Line1On || lines.Line2On);
    EXPECT_EQ(lines.Line1, 30);
    EXPECT_EQ(lines.Line2, 90);
    SetCustomBoundary(state, files, 1, 1, true, false, 40, 50);
    SetCustomBoundary(state, files, 1, 1, true, true, 45, 55);
    ASSERT_EQ(state.BoundaryLines.size(), 1u);
    lines = BoundaryDialogLines(state, files, 1, 1, d);
    EXPECT_TRUE(lines.Line1On && lines.Line2On);
    EXPECT_EQ(lines.Line2, 55);
}

TEST_F(PlotDisplaySettings, DialogChecksRefuseEmptyRangesAndUntickStrayLines)
{
    EXPECT_EQ(YLimitsError(0, 1), "");
    EXPECT_EQ(YLimitsError(1, 1), YLimitsOrderText);
    EXPECT_EQ(YLimitsError(2, 1), YLimitsOrderText);
    // A comparison with NaN is false, and 0 is less than infinity, so a test of the order alone
    // would let both through.
    EXPECT_EQ(YLimitsError(NAN, 1), NotANumberText);
    EXPECT_EQ(YLimitsError(0, INFINITY), NotANumberText);

    const struct
    {
        double line1, line2;
        bool on1, on2;
    } cases[] = {
        {-1, 50, false, true},
        {0, 100, true, true},
        {10, 101, true, false},
        {-5, 200, false, false},
    };
    for (const auto& c : cases) {
        BoundaryLine lines{"x", 0, true, c.line1, true, c.line2};
        UntickOutside(lines, 0, 100);
        EXPECT_EQ(lines.Line1On, c.on1) << c.line1;
        EXPECT_EQ(lines.Line2On, c.on2) << c.line2;
    }
    EXPECT_EQ(GeneralNumberText(1234.5678), "1234.57");
    EXPECT_EQ(GeneralNumberText(0.1), "0.1");
    // Six significant digits, with an exponent of at least three digits.
    EXPECT_EQ(GeneralNumberText(12345678), "1.23457E+007");
    EXPECT_EQ(GeneralNumberText(-0.00001), "-1E-005");
    EXPECT_EQ(ShortestNumberText(0.1), "0.1");
    EXPECT_EQ(ShortestNumberText(-250), "-250");
}

TEST(PlotDisplayColourCycle, UnusedSlotsAreSkippedInSlotOrder)
{
    std::array<logmodel::LineSlot, logmodel::LineSlotCount> slots{};
    for (size_t i = 0; i < slots.size(); ++i)
        slots[i] = {Colour(i + 1), i != 2 && i != 6}; // slots 3 and 7 unticked
    const std::vector<Colour> cycle = ColourCycleOf(slots);
    const std::vector<Colour> expected{1, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(cycle, expected);
}

TEST_F(PlotDisplaySettings, AutoExpandFitsTheBandToTheTraceAsDrawn)
{
    // Throttle: raw 51..153 of limits 0..255.
    ASSERT_TRUE(AutoExpand(state, files, 1));
    // In percent of the limits: 51 / 255 = 20 and 153 / 255 = 60. The band before, 0 to 100, goes
    // into slot 1 of the stack.
    EXPECT_DOUBLE_EQ(state.YLow[0], 20);
    EXPECT_DOUBLE_EQ(state.YHigh[0], 60);
    EXPECT_EQ(state.YDepth[0], 1);
    EXPECT_EQ(state.YStack[0][1], (std::pair<double, double>{0, 100}));

    // Speed is 102..306 in real values against 0..100; raw it is 51..153 of 0..255.
    state.Plots[0] = {PlotEntry{own, 1}};
    state.YLow[0] = 0, state.YHigh[0] = 100, state.YDepth[0] = 0;
    // With real values off, the raw bytes are measured against 0 to 255. Measured in real values
    // against 0 to 100, the trace would lie at 102 to 306 %, outside the plot.
    state.RealValues = false;
    ASSERT_TRUE(AutoExpand(state, files, 1));
    EXPECT_DOUBLE_EQ(state.YLow[0], 20);
    EXPECT_DOUBLE_EQ(state.YHigh[0], 60);

    // Real mode with a y-limits record of 0..510: percentages of that range.
    state.RealValues = true;
    // Speed is the plot's single entry now, hence number 0. 102 / 510 = 20 % and 306 / 510 = 60 %.
    SetCustomLimits(state, files, 1, 0, 0, 510);
    ASSERT_TRUE(AutoExpand(state, files, 1));
    EXPECT_DOUBLE_EQ(state.YLow[0], 20);
    EXPECT_DOUBLE_EQ(state.YHigh[0], 60);

    // The drawing then shows the trace filling the band.
    GraphPainter painter(state, files);
    const auto scale = painter.ScaleOf(1, 0, Rect{0, 0, 100, 100});
    // The percentages turned back into values: 20 % of 510 is 102 and 60 % is 306, the ends of the
    // trace.
    EXPECT_DOUBLE_EQ(scale.Low, 102);
    EXPECT_DOUBLE_EQ(scale.High, 306);
}

TEST_F(PlotDisplaySettings, AutoExpandOnAFlatChannelWithEqualLimitsKeepsARange)
{
    state.Plots[0] = {PlotEntry{own, flat}};
    // Limits of 5 to 5 span nothing, so a percentage of them would divide by zero.
    ASSERT_TRUE(AutoExpand(state, files, 1));
    EXPECT_TRUE(std::isfinite(state.YLow[0]) && std::isfinite(state.YHigh[0]));
    EXPECT_LT(state.YLow[0], state.YHigh[0]);
    // The limits widen to 4..6: the trace at 50 %, the lower edge back to the stack top's.
    EXPECT_DOUBLE_EQ(state.YLow[0], 0);
    EXPECT_DOUBLE_EQ(state.YHigh[0], 50);
}

TEST_F(PlotDisplaySettings, SixAutoExpandsKeepTheFirstRangeAndTheLastFour)
{
    // Each expansion over another window of the ramp gives another range.
    std::vector<std::pair<double, double>> before;
    for (int i = 0; i < 6; ++i) {
        // before[i] is the band as it was ahead of expansion i, the one that expansion pushes;
        // before[0] is the full 0 to 100.
        before.emplace_back(state.YLow[0], state.YHigh[0]);
        state.ZoomStart = i * 1000;
        state.ZoomEnd = i * 1000 + 3000;
        ASSERT_TRUE(AutoExpand(state, files, 1));
    }
    EXPECT_EQ(state.YDepth[0], ZoomStackSize);
    // Six pushes go into five slots. Slot 1 keeps the first band, so the way back to the full
    // range isn't lost, and before[1] is the one dropped: slots 2 to 5 hold before[2] to
    // before[5].
    EXPECT_EQ(state.YStack[0][1], before[0]);
    for (int k = 2; k <= 5; ++k)
        EXPECT_EQ(state.YStack[0][size_t(k)], before[size_t(k)]) << k;
    // "Auto Expand All" acts on both shown plots.
    const double low2 = state.YLow[1];
    EXPECT_TRUE(AutoExpandAll(state, files));
    EXPECT_NE(state.YLow[1], low2);
    EXPECT_EQ(state.YDepth[1], 1);
}

} // namespace
} // namespace qyr::graphs
