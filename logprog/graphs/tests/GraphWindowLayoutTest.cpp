#include "logprog/graphs/GraphWindowLayout.h"

#include "logprog/graphs/tests/GraphFixtures.h"

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

TEST(GraphWindowLayout, PanelsFollowTheValuesWidthAndTheSplitter)
{
    const struct
    {
        int32_t width, height, values;
        bool moved;
        int32_t gWindow;
        PanelSizes expected;
    } cases[] = {
        // The graph panel takes what the values panel leaves; inside its border the paper is
        // 3 px shorter than the panel, the scroll box 35 px narrower.
        {800, 600, 110, false, 0, {687, 600, 595, 650, 594}},
        {800, 600, 200, false, 0, {597, 600, 595, 560, 594}},
        // Just after a splitter move the panel keeps the width the splitter gave it.
        {800, 600, 110, true, 500, {500, 600, 595, 463, 594}},
        // Never narrower than its minimum, nor lower.
        {300, 100, 110, false, 0, {220, 250, 245, 183, 244}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LayoutPanels(c.width, c.height, c.values, c.moved, c.gWindow), c.expected)
            << c.width << "x" << c.height << " values " << c.values;
    }
}

TEST(GraphWindowLayout, ValuesPanelRowsAndColumns)
{
    const ValuesLayout v = VWindowResize(150, 3, 150);
    EXPECT_EQ(v.ValuesRowHeight, 75 / 4 + 1);
    EXPECT_EQ(v.ValuesRowHeight, 19);
    EXPECT_EQ(v.ValuesColumn0, 100);
    EXPECT_EQ(v.ValuesColumn1, 50);
    EXPECT_EQ(v.HeaderRowHeight, 90 / 4);
    EXPECT_EQ(v.HeaderHeight, 3 * 22);
    EXPECT_EQ(v.HeaderColumnWidth, 150);
}

TEST(GraphWindowLayout, FirstPlaceFillsTheWorkAreaButForAMargin)
{
    EXPECT_EQ(FormShowPlace(1000, 700), (Place{2, 2, 990, 690}));
    EXPECT_EQ(FormShowPlace(1000, 700, {30, 20, 22, 25, 0}), (Place{2, 2, 965, 618}));
    // A tiny work area still gets a window of the graph's minimum size.
    EXPECT_EQ(FormShowPlace(100, 50), (Place{2, 2, GraphWindowMinWidth, GraphWindowMinHeight}));
}

TEST(GraphWindowLayout, FirstPlaceFollowsTheWorkAreaUntilTheUserMovesIt)
{
    const Place small = FormShowPlace(800, 400);
    struct Case
    {
        Place now;
        int32_t width, height;
        std::optional<Place> next;
    } cases[] = {
        {small, 1600, 1000, FormShowPlace(1600, 1000)}, // maximised after the graph was placed
        {small, 1600, 400, FormShowPlace(1600, 400)},   // wider only
        {small, 800, 400, std::nullopt},                // a resize to the same size
        {small, 600, 300, FormShowPlace(600, 300)},     // smaller: the window stays inside
        {Place{40, 2, small.Width, small.Height}, 1600, 1000, std::nullopt},     // moved
        {Place{2, 2, small.Width, small.Height - 50}, 1600, 1000, std::nullopt}, // sized
    };
    for (const Case& c : cases)
        EXPECT_EQ(FollowWorkArea(small, c.now, c.width, c.height), c.next)
            << c.now.Left << "," << c.now.Height << " in " << c.width << "x" << c.height;
}

TEST(GraphWindowLayout, HeaderRowsByDistanceLapsAndAbsoluteLapPlot)
{
    GraphState state;
    state.RowDistanceChannels = {-1};
    EXPECT_EQ(HeaderRowCount(state, false), 1);
    EXPECT_EQ(HeaderRowCount(state, true), 2);
    state.RowDistanceChannels = {0}; // channel 0 counts as a distance channel
    EXPECT_EQ(HeaderRowCount(state, true), 3);
    state.LapPlot = true;
    state.AbsTD = true;
    state.PlotLaps = {{1, 0}, {1, 1}};
    EXPECT_EQ(HeaderRowCount(state, true), 3 + 2 * 2 + 2);
}

TEST(GraphWindowLayout, DumpLineNamesPlotsRangesModesAndFiles)
{
    test::FakeDataFiles files;
    const int32_t own = files.AddInMemory(5000, "/data/run|1.stf");
    const int32_t rpm = test::AddConstant(files, own, "Engine Speed", 3, 10);
    const int32_t tps = test::AddConstant(files, own, "Throttle", 3, 10);
    GraphState state;
    state.Session = own;
    state.Ready = true;
    state.NumLines = 2;
    state.Plots[0] = {{own, rpm}, {own, tps}};
    state.Plots[1] = {{own, -1}};
    state.Plots[2] = {{own, tps}}; // not shown: NumLines is 2
    state.MissingChannels = {"Boost"};
    state.YLow[1] = 12.5;
    state.ZoomEnd = state.DrawnEnd = 5000;
    state.CursorTime = 250;
    state.DistPlot = true;
    state.XDepth = 2;
    state.YDepth[1] = 1;
    state.TimeResolution = 10;
    EXPECT_EQ(GraphDumpLine(state, files, "/data/run|1.stf", {{"/data/run|1.stf", 2}},
                            {"Plot vs. Distance", "Real Values", "Standard", "Show Plotted", "", "",
                             "Set x|Zoom"}),
              "graph|/data/run\\|1.stf|Ready=1|Modified=0|NumLines=2"
              "|plot1=Engine Speed,Throttle y=0..100|plot2=Boost(missing) y=12.5..100"
              "|zoom=0..5000|drawn=0..5000|cursor=250|mode=distance,real,standard"
              "|xdepth=2|ydepth=0,1,0|resolution=10"
              "|status=Plot vs. Distance;Real Values;Standard;Show Plotted;;;Set x\\|Zoom"
              "|files=/data/run\\|1.stf:2");
}

} // namespace
} // namespace qyr::graphs
