/*
 * Drives a graph's cursor, zoom and status bar logic through free functions, with no window
 * involved. What is shown lives in a GraphState, while a GraphInteraction carries what lasts
 * between events: the key acceleration and a zoom still waiting for its clicks. Tests take a fresh
 * state from Graph(), set the fields that matter and compare the result. Zooms save the current
 * window or range on a stack before changing it, and zooming out or contracting takes it back.
 * Plot numbers passed to functions start at 1, but the arrays in the state start at 0.
 */
#include "logprog/graphs/CursorZoom.h"

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

using Window = std::pair<int32_t, int32_t>;

// A ready graph of a 10 s run drawn over columns 10 to 410, at a 20 ms resolution.
GraphState Graph()
{
    // 400 columns for 10000 ms make 25 ms a column, deliberately not a multiple of the 20 ms
    // resolution, so rounding shows up in the cursor tests.
    GraphState s;
    s.Ready = true;
    s.RunTimes = {10000};
    s.NumLines = 3;
    s.ZoomStart = s.DrawnStart = 0;
    s.ZoomEnd = s.DrawnEnd = 10000;
    // Stack entries count from 1 and a depth of 0 means nothing is stored. Entry 1 is filled
    // beforehand with the full range, which the Y stacks rely on because their first push writes
    // nothing.
    s.XStack[1] = {0, 10000};
    for (auto& stack : s.YStack)
        stack[1] = {0, 100};
    s.TimeResolution = 20;
    s.PlotLeft = 10;
    s.PlotRight = 410;
    s.PlotTop = 5;
    s.PlotBottom = 300;
    return s;
}

Window Zoom(const GraphState& s)
{
    return {s.ZoomStart, s.ZoomEnd};
}

TEST(CursorZoom, SixXZoomsDropTheFirstAndFiveZoomOutsWalkBack)
{
    GraphState s = Graph();
    const Window z[] = {{0, 10000},   {1000, 9000}, {2000, 8000}, {3000, 7000},
                        {4000, 6000}, {4500, 5500}, {4800, 5200}};
    for (int i = 1; i <= 6; ++i) {
        // The push must come before the new window is set, since it saves the window in force at
        // that moment.
        PushXStack(s);
        s.ZoomStart = z[i].first;
        s.ZoomEnd = z[i].second;
        EXPECT_EQ(s.XDepth, std::min(i, 5));
    }
    // Six pushes offer z[0] to z[5] to five entries. The sixth drops z[1] and not z[0], because
    // entry 1 keeps the whole run, so the walk back goes from (2000, 8000) straight to (0, 10000).
    for (const Window& expected : {z[5], z[4], z[3], z[2], z[0]}) {
        ASSERT_TRUE(ZoomOut(s));
        EXPECT_EQ(Zoom(s), expected);
    }
    EXPECT_EQ(s.XDepth, 0);
    EXPECT_FALSE(ZoomOut(s)); // nothing left: the window stays
    EXPECT_EQ(Zoom(s), z[0]);
}

TEST(CursorZoom, YStackStoresNothingAtDepthOneAndKeepsEntryOne)
{
    GraphState s = Graph();
    s.YStack[1][1] = {0, 100};
    s.YLow[1] = 40; // not stored: entry 1 stays (0, 100)
    PushYStack(s, 2);
    EXPECT_EQ(s.YDepth[1], 1);
    EXPECT_EQ(s.YStack[1][1], (std::pair<double, double>{0, 100}));
    // The pushes with 2 to 5 fill entries 2 to 5. Those with 6 and 7 each move these entries down
    // by one, leaving 4, 5, 6, 7, which is e + 2.
    for (int i = 2; i <= 7; ++i) {
        s.YLow[1] = i;
        PushYStack(s, 2);
    }
    EXPECT_EQ(s.YDepth[1], 5);
    EXPECT_EQ(s.YStack[1][1].first, 0);
    // Entries 2..5 hold the last four pushed.
    for (int e = 2; e <= 5; ++e)
        EXPECT_EQ(s.YStack[1][size_t(e)].first, e + 2) << e;
    // Other plots and out-of-range plots are untouched.
    PushYStack(s, 0);
    // With three plots, numbers 0 and 4 lie just outside the valid range and must be ignored, not
    // used as an index.
    PushYStack(s, 4);
    EXPECT_EQ(s.YDepth[0], 0);
    EXPECT_EQ(s.YDepth[2], 0);
    // Contracting walks back to entry 1.
    for (int e = 5; e >= 1; --e)
        ASSERT_TRUE(ContractLine(s, 2));
    // Five contractions use up the depth of 5, the last one restoring entry 1, so a sixth has
    // nothing to take and returns false.
    EXPECT_EQ(s.YLow[1], 0);
    EXPECT_EQ(s.YHigh[1], 100);
    EXPECT_FALSE(ContractLine(s, 2));
}

TEST(CursorZoom, CursorKeysAccelerateAsHeldAndResetOnRelease)
{
    GraphState s = Graph();
    GraphInteraction in;
    const KeyContext plain;
    // Right once after opening: one resolution step.
    EXPECT_TRUE(GraphKeyDown(s, in, GraphKey::Right, plain).CursorMoved);
    EXPECT_EQ(s.CursorTime, 20);
    // Held Right: the first ten presses move one step, the 11th two.
    s.CursorTime = 0;
    // The press above already raised the factor to 11. Without this release the tenth press of the
    // loop would reach 20 and move two steps.
    GraphKeyUp(in);
    for (int i = 1; i <= 11; ++i) {
        const int32_t before = s.CursorTime;
        GraphKeyDown(s, in, GraphKey::Right, plain);
        // The step is the factor divided by 10 in whole numbers, and the factor grows by one after
        // each press: 10 to 19 give one step, 20 on the 11th press gives two.
        EXPECT_EQ(s.CursorTime - before, i <= 10 ? 20 : 40) << i;
    }
    // Held Left: the 6th press moves two steps; Left resets Right's factor.
    GraphKeyUp(in);
    // The cursor starts mid-run so that the Left presses are not cut short at time 0.
    s.CursorTime = 5000;
    GraphKeyDown(s, in, GraphKey::Right, plain);
    EXPECT_EQ(in.RightStepFactor, 11);
    s.CursorTime = 5000;
    for (int i = 1; i <= 6; ++i) {
        const int32_t before = s.CursorTime;
        GraphKeyDown(s, in, GraphKey::Left, plain);
        // Left speeds up twice as fast: a rise of two a press gives 10, 12, 14, 16, 18 and then 20
        // on the sixth.
        EXPECT_EQ(before - s.CursorTime, i <= 5 ? 20 : 40) << i;
        EXPECT_EQ(in.RightStepFactor, 10);
    }
    GraphKeyUp(in);
    EXPECT_EQ(in.LeftStepFactor, 10);
    EXPECT_EQ(in.RightStepFactor, 10);
}

TEST(CursorZoom, ShiftAndCtrlKeys)
{
    // Shift moves the cursor ten resolution steps, 200 ms. Ctrl leaves the cursor alone and
    // scrolls by 5, or by 50 with Shift.
    const struct
    {
        GraphKey key;
        bool shift, ctrl;
        int32_t cursor; // after, from 5000
        int32_t scroll; // -1: no scroll
    } cases[] = {
        {GraphKey::Right, true, false, 5200, -1},  {GraphKey::Left, true, false, 4800, -1},
        {GraphKey::Right, false, true, 5000, 105}, {GraphKey::Right, true, true, 5000, 150},
        {GraphKey::Left, false, true, 5000, 95},   {GraphKey::Left, true, true, 5000, 50},
    };
    for (const auto& c : cases) {
        GraphState s = Graph();
        s.CursorTime = 5000;
        GraphInteraction in;
        KeyContext context;
        context.Shift = c.shift;
        context.Ctrl = c.ctrl;
        context.ScrollPosition = 100;
        context.ScrollMax = 1000;
        const KeyResult r = GraphKeyDown(s, in, c.key, context);
        EXPECT_EQ(s.CursorTime, c.cursor) << int(c.key) << c.shift << c.ctrl;
        EXPECT_EQ(r.Scrolled ? r.ScrollTo : -1, c.scroll) << int(c.key) << c.shift << c.ctrl;
    }
    // Scrolling stops at both ends; the cursor at the drawn range.
    GraphState s = Graph();
    GraphInteraction in;
    KeyContext ctrl;
    ctrl.Ctrl = true;
    ctrl.Shift = true;
    ctrl.ScrollPosition = 30;
    ctrl.ScrollMax = 60;
    // Both presses start from 30, as the handler only reports the new position: 30 - 50 is held at
    // 0 and 30 + 50 at 60.
    EXPECT_EQ(GraphKeyDown(s, in, GraphKey::Left, ctrl).ScrollTo, 0);
    EXPECT_EQ(GraphKeyDown(s, in, GraphKey::Right, ctrl).ScrollTo, 60);
    KeyContext shift;
    shift.Shift = true;
    GraphKeyDown(s, in, GraphKey::Left, shift);
    EXPECT_EQ(s.CursorTime, 0);
    s.CursorTime = 9990;
    GraphKeyDown(s, in, GraphKey::Right, shift);
    EXPECT_EQ(s.CursorTime, 10000);
}

TEST(CursorZoom, KeyTableAndKeysThatAskTheWindow)
{
    // The second argument tells whether the key is on the keypad. Plus counts only there, while
    // the arrow needs no keypad.
    EXPECT_EQ(GraphKeyOf(qtkey::Plus, true), GraphKey::KeypadPlus);
    EXPECT_EQ(GraphKeyOf(qtkey::Plus, false), GraphKey::None);
    EXPECT_EQ(GraphKeyOf(qtkey::Minus, true), GraphKey::KeypadMinus);
    EXPECT_EQ(GraphKeyOf(qtkey::Up, false), GraphKey::Up);
    EXPECT_EQ(GraphKeyOf('A', false), GraphKey::None);

    GraphState s = Graph();
    GraphInteraction in;
    KeyContext context;
    // Zoom keys are not carried out here; the result names the action that the caller has to
    // start. Ctrl turns the keypad plus from ZoomIn into Expand.
    EXPECT_EQ(GraphKeyDown(s, in, GraphKey::KeypadPlus, context).Trigger,
              KeyResult::Action::ZoomIn);
    EXPECT_EQ(GraphKeyDown(s, in, GraphKey::KeypadMinus, context).Trigger,
              KeyResult::Action::ZoomOut);
    context.Ctrl = true;
    EXPECT_EQ(GraphKeyDown(s, in, GraphKey::KeypadPlus, context).Trigger,
              KeyResult::Action::Expand);
    // Up and Down jump only when the button is there.
    EXPECT_FALSE(GraphKeyDown(s, in, GraphKey::Up, context).JumpRight);
    context.JumpRightVisible = context.JumpLeftVisible = true;
    EXPECT_TRUE(GraphKeyDown(s, in, GraphKey::Up, context).JumpRight);
    EXPECT_TRUE(GraphKeyDown(s, in, GraphKey::Down, context).JumpLeft);
    // Esc leaves a waiting zoom.
    StartYZoom(in);
    EXPECT_TRUE(GraphKeyDown(s, in, GraphKey::Escape, context).CancelZoom);
    EXPECT_FALSE(in.ZoomMode || in.AwaitStart);
    EXPECT_EQ(in.YZoomPlot, 0);
    // Before the graph is set up keys change nothing.
    s.Ready = false;
    const KeyResult r = GraphKeyDown(s, in, GraphKey::Right, {});
    EXPECT_FALSE(r.CursorMoved);
    EXPECT_EQ(s.CursorTime, 0);
    // The factor must stay at 10 too, or keys pressed before the graph is ready would make the
    // first real move too long.
    EXPECT_EQ(in.RightStepFactor, 10);
}

TEST(CursorZoom, CursorTimeAtAColumnIsTruncatedAndHeldInTheDrawnRange)
{
    GraphState s = Graph();
    s.DrawnEnd = 10010; // not a multiple of the resolution
    // Column 410 is the right edge, 10010 ms, which is cut down to the 20 ms grid.
    EXPECT_EQ(CursorTimeAtX(s, 410), 10000);
    EXPECT_EQ(CursorTimeAtX(s, 5000), 10000); // outside the paper: held at the edge
    EXPECT_EQ(CursorTimeAtX(s, -3), 0);
    EXPECT_EQ(CursorTimeAtX(s, 11), 20); // 25.025 ms truncated
    // 64-bit: a long run on a wide paper does not overflow.
    s.DrawnEnd = 2000000000;
    s.PlotRight = 10010;
    // 10000 columns times 2000000000 ms is 2 x 10^13, far beyond 32 bits, although the resulting
    // time still fits.
    EXPECT_EQ(CursorTimeAtX(s, 10010), 2000000000);
}

TEST(CursorZoom, XZoomInEitherOrderAndOnOneColumn)
{
    for (bool reversed : {false, true}) {
        GraphState s = Graph();
        GraphInteraction in;
        StartXZoom(in);
        // Set by hand to act as the first click, whose time goes in XZoomFirst. The second click's
        // time is read from the cursor, and the two are put in order.
        in.AwaitStart = false;
        in.XZoomFirst = reversed ? 7000 : 2000;
        s.CursorTime = reversed ? 2000 : 7000;
        CompleteXZoom(s, in);
        EXPECT_EQ(Zoom(s), Window(2000, 7000)) << reversed;
        EXPECT_EQ(s.XDepth, 1);
        EXPECT_FALSE(in.ZoomMode);
    }
    // Two clicks on one column: the window stays as it was, one entry deeper.
    GraphState s = Graph();
    s.ZoomStart = 1000;
    s.ZoomEnd = 4000;
    GraphInteraction in;
    in.XZoomFirst = s.CursorTime = 3000;
    CompleteXZoom(s, in);
    EXPECT_EQ(Zoom(s), Window(1000, 4000));
    // The push happens even when the window does not change, so one later zoom out returns to the
    // same window.
    EXPECT_EQ(s.XDepth, 1);
}

TEST(CursorZoom, YZoomOnPlotTwoAndWithEqualEdges)
{
    GraphState s = Graph();
    GraphInteraction in;
    StartYZoom(in);
    // Rows grow downwards but percentages upwards: (200 - 120) / 100 is 80 %.
    in.YZoomStartPct = BandPercent(100, 200, 120); // 80 %
    EXPECT_DOUBLE_EQ(in.YZoomStartPct, 80);
    CompleteYZoom(s, in, 2, BandPercent(100, 200, 180)); // to 20 %: swapped
    EXPECT_DOUBLE_EQ(s.YLow[1], 20);
    EXPECT_DOUBLE_EQ(s.YHigh[1], 80);
    EXPECT_EQ(s.YLow[0], 0);
    EXPECT_EQ(s.YHigh[2], 100);
    EXPECT_FALSE(in.ZoomMode);
    EXPECT_EQ(in.YZoomPlot, 0);
    // A second zoom works inside the first: 50 % to 100 % of (20, 80).
    in.YZoomStartPct = 50;
    CompleteYZoom(s, in, 2, 100);
    // Percentages refer to the visible range, not the full axis: 20 + 50 % of 60 is 50.
    EXPECT_DOUBLE_EQ(s.YLow[1], 50);
    EXPECT_DOUBLE_EQ(s.YHigh[1], 80);
    EXPECT_EQ(s.YDepth[1], 2);

    // Equal edges: the low edge goes back to the entry's, or the high one when already there.
    const struct
    {
        double pct;
        double low, high;
    } equal[] = {{30, 0, 30}, {0, 0, 100}};
    for (const auto& c : equal) {
        GraphState t = Graph();
        GraphInteraction i;
        i.YZoomStartPct = c.pct;
        // Equal clicks would leave a range without height. At 30 the low edge returns to 0, giving
        // (0, 30); at 0 it is there already, so the high edge returns to 100.
        CompleteYZoom(t, i, 1, c.pct);
        EXPECT_DOUBLE_EQ(t.YLow[0], c.low) << c.pct;
        EXPECT_DOUBLE_EQ(t.YHigh[0], c.high) << c.pct;
    }
}

TEST(CursorZoom, YZoomPlotByLine)
{
    // The height is split evenly, and a row on a boundary belongs to the plot above: with three
    // plots in 300 rows, 200 is plot 2 and 201 is plot 3.
    const struct
    {
        int32_t plots, y, plot;
    } cases[] = {
        {1, 290, 1}, {2, 150, 1}, {2, 151, 2}, {3, 100, 1}, {3, 101, 2}, {3, 201, 3}, {3, 200, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(YZoomPlotAt(c.plots, 0, 300, c.y), c.plot) << c.plots << " " << c.y;
}

TEST(CursorZoom, GotoTimeZoomsOnlyOverAHundredMilliseconds)
{
    GraphState s = Graph();
    // A span of exactly 100 ms only moves the cursor; 101 ms is the shortest that zooms.
    EXPECT_FALSE(GotoTimeZoom(s, 3000, 3100));
    EXPECT_EQ(s.CursorTime, 3000);
    EXPECT_EQ(Zoom(s), Window(0, 10000));
    EXPECT_TRUE(GotoTimeZoom(s, 3000, 3101));
    EXPECT_EQ(Zoom(s), Window(3000, 3101));
    EXPECT_EQ(s.XDepth, 1);
    // Beyond the run: no range, only the cursor.
    EXPECT_FALSE(GotoTimeZoom(s, 4000, 12000));
    EXPECT_EQ(Zoom(s), Window(3000, 3101));

    // Centre mode outside the zoom: back to the whole run first, then +-1/5 around t.
    GraphState c = Graph();
    c.ZoomStart = 1000;
    c.ZoomEnd = 2000;
    c.XDepth = 3;
    // An end of -2 selects centre mode. 8000 is outside (1000, 2000), so the stack is emptied and
    // the whole run restored, then one push follows: 10000 / 5 gives 2000 on either side, and the
    // depth falls from 3 to 1.
    EXPECT_TRUE(GotoTimeZoom(c, 8000, -2));
    EXPECT_EQ(Zoom(c), Window(6000, 10000));
    EXPECT_EQ(c.XDepth, 1);
    EXPECT_EQ(c.XStack[1], Window(0, 10000));
    EXPECT_EQ(c.CursorTime, 8000);
    // Centre mode inside: the window shrinks around t, held at its edges.
    EXPECT_TRUE(GotoTimeZoom(c, 6100, -2));
    // A fifth of the 4000 ms window is 800: 6100 - 800 = 5300 is held at 6000, and 6100 + 800 =
    // 6900 stands.
    EXPECT_EQ(Zoom(c), Window(6000, 6900));
}

TEST(CursorZoom, ResetAndJumps)
{
    GraphState s = Graph();
    PushXStack(s);
    s.ZoomStart = 2000;
    s.ZoomEnd = 3000;
    s.YLow[2] = 50;
    PushYStack(s, 3);
    ResetZoom(s);
    EXPECT_EQ(Zoom(s), Window(0, 10000));
    EXPECT_EQ(s.XDepth, 0);
    EXPECT_EQ(s.YDepth[2], 0);
    EXPECT_EQ(s.YLow[2], 0);

    // Jumps keep the width, moved to the drawn range's edge, inside the run.
    s.ZoomStart = 4000;
    s.ZoomEnd = 5000;
    s.DrawnStart = 3500;
    s.DrawnEnd = 9600;
    JumpLeft(s);
    EXPECT_EQ(Zoom(s), Window(3500, 4500));
    JumpRight(s);
    EXPECT_EQ(Zoom(s), Window(8600, 9600));
    // A drawn range may start before time 0, and the jump follows it there without raising the
    // start to 0.
    s.DrawnStart = -200;
    JumpLeft(s);
    EXPECT_EQ(Zoom(s), Window(-200, 800));
    s.ZoomStart = 0;
    s.ZoomEnd = 10000;
    s.DrawnEnd = 10000;
    s.DrawnStart = 0;
    // A window as wide as the drawn range has nowhere to go and stays put.
    JumpRight(s);
    EXPECT_EQ(Zoom(s), Window(0, 10000));
}

TEST(CursorZoom, ZoomActionsFollowTheModeAndTheStacks)
{
    GraphState s = Graph();
    s.NumLines = 2;
    GraphInteraction in;
    ZoomActions idle;
    idle.GraphSetup = idle.LapPlot = idle.ZoomIn = idle.Expand = idle.AutoExpandAll = true;
    // One flag per plot; the third is off because only two plots are shown.
    idle.AutoExpand = {true, true, false};
    EXPECT_EQ(UpdateZoomActions(s, in), idle);
    StartXZoom(in);
    // While a zoom waits for its clicks no action is offered, so nothing else can change the
    // window midway.
    EXPECT_EQ(UpdateZoomActions(s, in), ZoomActions{});
    CancelZoom(in);
    // The depths alone decide: a stored Y range enables Contract for that plot, a stored X window
    // enables ZoomOut, and either one enables Reset.
    s.YDepth[1] = 1;
    ZoomActions contracted = idle;
    contracted.Contract = {false, true, false};
    contracted.Reset = true;
    EXPECT_EQ(UpdateZoomActions(s, in), contracted);
    s.YDepth[1] = 0;
    s.XDepth = 2;
    ZoomActions zoomed = idle;
    zoomed.ZoomOut = zoomed.Reset = true;
    EXPECT_EQ(UpdateZoomActions(s, in), zoomed);
}

TEST(CursorZoom, CycleYAxisEntry)
{
    GraphState s = Graph();
    s.Plots[0] = {{0, 1}};
    s.Plots[1] = {{0, 1}, {0, 2}};
    CycleYAxisEntry(s, 1);
    EXPECT_EQ(s.AxisEntry[0], 0);
    // After the last entry comes -1 and then 0 again, so two entries make a cycle of three. Plot
    // 1, with a single entry, stays at 0.
    const int32_t walk[] = {1, -1, 0, 1};
    for (int32_t expected : walk) {
        CycleYAxisEntry(s, 2);
        EXPECT_EQ(s.AxisEntry[1], expected);
    }
}

TEST(CursorZoom, StatusBarTextsAndDoubleClickTargets)
{
    GraphState s = Graph();
    s.SimpleValuesGrid = false;
    auto t = StatusPanelTexts(s);
    EXPECT_EQ(t[0], "Plot vs. Time");
    EXPECT_EQ(t[1], "Real Values");
    EXPECT_EQ(t[2], "Standard");
    EXPECT_EQ(t[3], "Show All");
    EXPECT_EQ(t[5], "");
    s.DistPlot = s.LapPlot = s.SimpleValuesGrid = true;
    t = StatusPanelTexts(s);
    EXPECT_EQ(t[0], "Plot vs. Distance");
    EXPECT_EQ(t[2], "Lap Plot");
    EXPECT_EQ(t[3], "Show Values");
    EXPECT_EQ(t[5], "UnStretched");
    s.SimpleValuesGrid = false;
    // The fourth text depends on two flags: the same cleared SimpleValuesGrid read "Show All"
    // before LapPlot was set.
    EXPECT_EQ(StatusPanelTexts(s)[3], "Show Differences");

    // The value mode steps round.
    const char* modes[] = {"RealP RawV", "Raw Values", "Real Values", "RealP RawV"};
    for (const char* mode : modes) {
        StepValueMode(s);
        EXPECT_EQ(StatusPanelTexts(s)[1], mode);
    }

    // Panel 4 starts at 320; kinds by the offset in it.
    const struct
    {
        int32_t x, panel, kind;
    } clicks[] = {
        {0, 0, -1},   {90, 0, -1},  {91, 1, -1},  {160, 1, -1}, {161, 2, -1},
        {320, 3, -1}, {321, 4, 0},  {331, 4, 0},  {332, 4, 1},  {335, 4, 1},
        {343, 4, 2},  {355, 4, 3},  {366, 4, 3},  {367, 4, 4},  {378, 4, 4},
        {379, 4, -1}, {380, 4, -1}, {381, 5, -1}, {450, 5, -1}, {451, -1, -1},
    };
    for (const auto& c : clicks) {
        // A boundary column belongs to the panel on its left, so 90 is still panel 0 and 450 is
        // the last column with a panel. Column 379 lies in panel 4 but past its last mark, so it
        // has a panel and no kind.
        const StatusTarget target = StatusTargetAt(c.x);
        EXPECT_EQ(target.Panel, c.panel) << c.x;
        EXPECT_EQ(target.MarkKind, c.kind) << c.x;
    }
}

TEST(CursorZoom, MarkerHints)
{
    GraphState s = Graph();
    s.MarkerX = {-11, 100, 105};
    // A marker at 100 answers for columns 101 to 109. The one at 105 overlaps it, and the lower
    // index wins, so marker 2 is first found at 110.
    EXPECT_EQ(MarkerAt(s, 101, 290), 1);
    EXPECT_EQ(MarkerAt(s, 109, 290), 1);
    EXPECT_EQ(MarkerAt(s, 110, 290), 2);
    EXPECT_EQ(MarkerAt(s, 100, 290), -1);
    EXPECT_EQ(MarkerAt(s, 101, 285), -1); // the band is strictly inside
    EXPECT_EQ(MarkerAt(s, 101, 295), -1);
    EXPECT_EQ(MarkerAt(s, -5, 290), -1); // an undrawn marker has no bitmap

    // The last argument is in thousandths and is cut to hundredths, not rounded: 93 gives 09 and
    // 999 gives 99. Hours are not padded.
    EXPECT_EQ(LMTimeText(14, 5, 7, 93), "14:05:07.09");
    EXPECT_EQ(LMTimeText(0, 59, 10, 999), "0:59:10.99");
    EXPECT_EQ(LMDateText(3, 1, 2026), "3 Jan 2026");
    EXPECT_EQ(LMDateText(25, 12, 7), "25 Dec 07");
    // A month outside 1 to 12 drops out of the text instead of indexing past the names.
    EXPECT_EQ(LMDateText(1, 13, 2026), "1 2026");
    EXPECT_EQ(LMDateText(0, 0, 0), "0 00");
}

} // namespace
} // namespace qyr::graphs
