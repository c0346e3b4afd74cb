/*
 * Fixes the texts and colours of the panel that lists channel values at the cursor, and of its
 * header with time, distance and lap. The fixture puts ramp channels into in-memory files and
 * describes the plot in a GraphState; RebuildRows gives the number of rows, then ValuesCellText
 * and HeaderTexts work out their texts from state and files. A moved cursor or changed shift shows
 * at the next call, while the tests run Rebuild after changing the plotted channels. Expected
 * values follow from the cursor time divided by the sample period.
 */
#include "logprog/graphs/ValuesPanel.h"

#include "logprog/graphs/CursorZoom.h"

#include "logprog/graphs/tests/GraphFixtures.h"

#include "logprog/graphs/GraphDrawing.h"
#include "logprog/graphs/GraphModel.h"
#include "logprog/model/Vorn99Procs.h"

#include <gtest/gtest.h>

#include <functional>

namespace qyr::graphs {
namespace {

using test::Bytes;
using test::FakeDataFiles;
using test::Linear;

// Sample i holds start + i * step, so Ramp(100, 10) has 100 at sample 10.
std::vector<int32_t> Ramp(int n, int step, int start = 0)
{
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(start + i * step);
    return v;
}

// Channels at 100 ms. The own file: 10 s with "Engine Speed" (i * 10, gain 0.5), "Throttle"
// (i) and "Distance" (i * 10 m). The overlay: 3 s with "Throttle" (100 + i).
class ValuesPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 10000 ms at 100 ms a sample makes the 100 values of each ramp. The 6 given to Linear
        // goes with 100 ms; later tests use 5 for 50 ms and 3 for 10 ms.
        own = files.AddInMemory(10000, "/data/own.stf");
        files.AddChannel(own, Linear("Engine Speed", 6, false, false, 0.5),
                         Bytes(Ramp(100, 10), false));
        files.AddChannel(own, Linear("Throttle", 6, false, false), Bytes(Ramp(100, 1), false));
        distance =
            files.AddChannel(own, Linear("Distance", 6, false, false), Bytes(Ramp(100, 10), false));
        // The overlay gets no distance channel, and the distance mode test relies on that.
        files.Tda(own).DistanceChannel = distance;
        overlay = files.AddInMemory(3000, "/data/other run.stf");
        files.AddChannel(overlay, Linear("Throttle", 6, false, false),
                         Bytes(Ramp(30, 1, 100), false));

        state.Session = own;
        state.RunTimes = {10000};
        state.DrawnEnd = state.ZoomEnd = 10000;
        state.XStack[1] = {0, 10000};
        state.ColourCycle = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};
        state.TextColour = 0x123456;
        // The number in a PlotEntry is the channel's index within its own file: 0 is Engine Speed
        // in the first and Throttle in the overlay.
        state.Plots[0] = {PlotEntry{own, 0}, PlotEntry{overlay, 0}};
        Rebuild();
    }
    void Rebuild() { rows = RebuildRows(state, files); }
    std::string Text(int32_t row, int32_t column)
    {
        return ValuesCellText(state, files, row, column).Text;
    }

    FakeDataFiles files;
    GraphState state;
    int32_t own = 0, overlay = 0, distance = 0, rows = 0;
};

TEST_F(ValuesPanel, OverlayRowsCarryAStarAndTheirShiftAndEndWithTheirFile)
{
    ASSERT_EQ(rows, 2);
    // One shift for each plotted entry, added to the cursor time: the overlay is read at 1000 +
    // 500 ms, sample 15, which holds 100 + 15. Values are written with four significant digits,
    // hence 50.00 but 115.0.
    state.TimeShifts[0] = {0, 500};
    state.CursorTime = 1000;
    EXPECT_EQ(Text(0, 0), "Engine Speed");
    EXPECT_EQ(Text(0, 1), "50.00"); // raw 100 at 1 s, gain 0.5
    EXPECT_EQ(Text(1, 0), "*Throttle");
    EXPECT_EQ(Text(1, 1), "115.0"); // the overlay at 1.5 s
    GraphPainter painter(state, files);
    EXPECT_EQ(ValuesCellText(state, files, 1, 0).TextColour, painter.LineColour(1, 1));

    // Beyond the overlay's run, and before its start with a negative shift.
    state.CursorTime = 2800;
    // 2800 + 500 = 3300 ms lies past the overlay's 3000. The own row has no shift and reads 280 *
    // 0.5. With the shift of -3000 the overlay's time becomes -200.
    EXPECT_EQ(Text(1, 1), NoValueText);
    EXPECT_EQ(Text(0, 1), "140.0");
    state.TimeShifts[0] = {0, -3000};
    EXPECT_EQ(Text(1, 1), NoValueText);

    // A file no longer open shows nothing at all.
    files.Close(overlay);
    // A closed file empties both texts instead of writing NoValueText, but the cell keeps its
    // line's colour.
    EXPECT_EQ(ValuesCellText(state, files, 1, 0), (ValueCell{"", painter.LineColour(1, 1)}));
    EXPECT_EQ(Text(1, 1), "");
    // Rows beyond the grid and a third column are empty.
    EXPECT_EQ(Text(5, 0), "");
    EXPECT_EQ(Text(0, 2), "");
}

TEST_F(ValuesPanel, RawModesShowWholeRawValues)
{
    state.CursorTime = 1000;
    // Raw values appear when RealValues is off or PlotRealShowRaw is on. Both the gain of 0.5 and
    // the decimals are then gone.
    const struct
    {
        bool real;
        bool showRaw;
        const char* value;
    } cases[] = {{true, false, "50.00"}, {false, false, "100"}, {true, true, "100"}};
    for (const auto& c : cases) {
        state.RealValues = c.real;
        state.PlotRealShowRaw = c.showRaw;
        EXPECT_EQ(Text(0, 1), c.value) << c.real << c.showRaw;
    }
}

TEST_F(ValuesPanel, MissingChannelIsNamedAndHasNoValue)
{
    state.MissingChannels = {"Oil Pressure"};
    // A negative channel stands for a name in MissingChannels; -1 picks the only one given here.
    state.Plots[0] = {PlotEntry{own, -1}};
    Rebuild();
    EXPECT_EQ(Text(0, 0), "Oil Pressure");
    EXPECT_EQ(Text(0, 1), NoValueText);
}

TEST_F(ValuesPanel, AllChannelsFollowThePlottedRowsInTheTextColour)
{
    const int32_t wide = files.AddInMemory(5000, "/data/wide.stf");
    for (int c = 0; c < 12; ++c)
        files.AddChannel(wide, Linear("Ch " + std::to_string(c), 6, false, false),
                         Bytes(Ramp(50, 1, c * 100), false));
    state.Session = wide;
    state.RunTimes = {5000};
    state.Plots[0] = {PlotEntry{wide, 3}};
    // The full grid lists the channels of the session's file after the plotted rows, 1 + 12 = 13.
    // Channel 3 therefore appears twice, at row 0 and at row 4.
    state.SimpleValuesGrid = false;
    Rebuild();
    ASSERT_EQ(rows, 13);
    state.CursorTime = 200;
    EXPECT_EQ(Text(0, 0), "Ch 3");
    for (int c = 0; c < 12; ++c) {
        const ValueCell name = ValuesCellText(state, files, 1 + c, 0);
        EXPECT_EQ(name.Text, "Ch " + std::to_string(c));
        EXPECT_EQ(name.TextColour, state.TextColour);
        // 200 ms is sample 2, so channel c holds c * 100 + 2.
        EXPECT_EQ(Text(1 + c, 1), logmodel::FormatReal(c * 100 + 2)) << c;
    }
    EXPECT_EQ(Text(13, 0), "");
}

TEST_F(ValuesPanel, DistanceModeFindsTheTimeAtTheOwnDistance)
{
    const int32_t second = files.AddInMemory(5000, "/data/second.stf");
    files.AddChannel(second, Linear("Engine Speed", 6, false, false), Bytes(Ramp(50, 3), false));
    const int32_t d2 =
        files.AddChannel(second, Linear("Distance", 6, false, false), Bytes(Ramp(50, 20), false));
    files.Tda(second).DistanceChannel = d2;
    state.Plots[0] = {PlotEntry{own, 0}, PlotEntry{second, 0}, PlotEntry{overlay, 0}};
    state.DistPlot = true;
    state.TimeResolution = 100;
    Rebuild();
    state.CursorTime = 2000; // own distance 200 m: the second file is there at 1 s
    // Sample 10 of the second file has distance 10 * 20 = 200 m and speed 10 * 3 = 30. Reading it
    // at the cursor's own time would give sample 20 and a speed of 60.
    EXPECT_EQ(Text(1, 1), "30.00");
    EXPECT_EQ(Text(2, 1), NoDistanceText); // the overlay has no distance channel: not drawn
    state.CursorTime = 9900;               // 990 m: beyond the second file's 980 m
    EXPECT_EQ(Text(1, 1), NoValueText);
}

// A distance logged slower than the plotted channel: a cursor between two distance samples
// has the earlier sample's distance, and the panel must still show the values of its own time,
// however the cursor got there and whichever axis is shown.
TEST_F(ValuesPanel, DistanceModeShowsTheOwnValuesOfTheTimeInTheHeader)
{
    const int32_t run = files.AddInMemory(2000, "/data/fast.stf");
    // Engine Speed every 10 ms, distance every 50 ms.
    files.AddChannel(run, Linear("Engine Speed", 3, false, false),
                     Bytes(Ramp(200, 5, 5000), false));
    const int32_t d =
        files.AddChannel(run, Linear("Distance", 5, false, false), Bytes(Ramp(40, 10, 0), false));
    files.Tda(run).DistanceChannel = d;
    const int32_t other = files.AddInMemory(2000, "/data/other.stf");
    files.AddChannel(other, Linear("Engine Speed", 3, false, false), Bytes(Ramp(200, 1), false));
    const int32_t d2 =
        files.AddChannel(other, Linear("Distance", 5, false, false), Bytes(Ramp(40, 10, 0), false));
    files.Tda(other).DistanceChannel = d2;

    // Each case starts from a new state, so the cursor, zoom and laps of one do not reach the
    // next. 200 columns over 2000 ms put column 128 at 1280 ms.
    const auto fresh = [&] {
        GraphState s;
        s.Ready = true;
        s.Session = run;
        s.RunTimes = {2000};
        s.DrawnEnd = s.ZoomEnd = 2000;
        s.XStack[1] = {0, 2000};
        s.PlotLeft = 0;
        s.PlotRight = 200; // 10 ms a column
        s.ColourCycle = {0x0000FF, 0x00FF00};
        s.Plots[0] = {PlotEntry{run, 0}};
        return s;
    };
    const auto keys = [](GraphState& s, int n) {
        GraphInteraction in;
        for (int i = 0; i < n; ++i)
            GraphKeyDown(s, in, GraphKey::Right, {});
    };
    const struct
    {
        const char* road;
        bool clickInDistance; // else the cursor is placed in time mode and the axis switched
        std::function<void(GraphState&)> place;
        bool overlay, lapPlot;
    } cases[] = {
        {"keys", false,
         [&](GraphState& s) {
             s.CursorTime = 1270;
             keys(s, 4);
         },
         false, false},
        {"click in time", false,
         [&](GraphState& s) { s.CursorTime = CursorTimeAtX(s, files, 128); }, false, false},
        {"zoomed, keys", false,
         [&](GraphState& s) {
             s.ZoomStart = s.DrawnStart = 1000;
             s.ZoomEnd = s.DrawnEnd = 1500;
             s.CursorTime = 1200;
             keys(s, 2);
         },
         false, false},
        {"overlay, keys", false,
         [&](GraphState& s) {
             s.CursorTime = 560;
             keys(s, 1);
         },
         true, false},
        {"keys in distance", true,
         [&](GraphState& s) {
             s.CursorTime = 800;
             keys(s, 4);
         },
         false, false},
        {"lap plot, keys", false,
         [&](GraphState& s) {
             s.CursorTime = 300;
             keys(s, 3);
         },
         false, true},
    };
    for (const auto& c : cases) {
        state = fresh();
        if (c.overlay)
            state.Plots[0].push_back(PlotEntry{other, 0});
        if (c.lapPlot) {
            state.LapPlot = true;
            state.PlotLaps = {PlotLap{other, 0}};
            state.LapDistanceOffsets = {0};
        }
        Rebuild();
        state.TimeResolution = 10;
        // Set before place, so that the keys and clicks act on the axis the case asks for. The
        // time cases switch to distance only afterwards, with the cursor already in position.
        state.DistPlot = c.clickInDistance;
        c.place(state);
        state.DistPlot = true;
        // Exactly on a distance sample, the time found back from the distance is the cursor's own,
        // and the case would prove nothing.
        ASSERT_NE(state.CursorTime % 50, 0)
            << c.road << ": the cursor must sit between two distances";
        const auto header = HeaderTexts(state, files, false);
        ASSERT_FALSE(header.empty()) << c.road;
        EXPECT_EQ(header[0].Text, "Time: " + logmodel::MsToLapTimeText(state.CursorTime)) << c.road;
        // Read straight from the file at the cursor's time. At 1280 ms that is 5000 + 128 * 5 =
        // 5640. Going back from the distance, 250 m, would lead to its sample at 1250 ms and show
        // 5625.
        const double expected = files.Tda(run).GetRealValue(0, state.CursorTime);
        EXPECT_EQ(Text(0, 1), logmodel::FormatReal(expected))
            << c.road << " at " << state.CursorTime;
        if (c.overlay) // the other file is where the own distance is
            EXPECT_NE(Text(1, 1), NoValueText) << c.road;
    }
}

// Adds a lap from another file to the plot. Each plotted channel then has its own row followed by
// the lap's row, and a difference row closes the grid.
class ValuesPanelLaps : public ValuesPanel
{
protected:
    void SetUp() override
    {
        // The base has to run first: it opens the files and fills the state that the lines below
        // replace in part. The rows are then counted again.
        ValuesPanel::SetUp();
        // The lap's file lacks "Engine Speed".
        lapFile = files.AddInMemory(10000, "/data/laps.stf");
        files.AddChannel(lapFile, Linear("Throttle", 6, false, false), Bytes(Ramp(100, 2), false));
        state.LapPlot = true;
        state.Plots[0] = {PlotEntry{own, 0}, PlotEntry{own, 1}};
        state.PlotLaps = {PlotLap{lapFile, 0}};
        // Cursor time t reads the lap's file at t + 1000 ms.
        state.LapTimeOffsets = {1000};
        state.LapDistanceOffsets = {0};
        state.ShowDifferenceBand = true;
        state.DifferenceCurves = {{0, 1234, -560, 2000}};
        Rebuild();
    }
    int32_t lapFile = 0;
};

TEST_F(ValuesPanelLaps, RowsPerEntryAndLapWithNoOutputForAMissingChannel)
{
    ASSERT_EQ(rows, 2 * 2 + 1);
    state.CursorTime = 500;
    EXPECT_EQ(Text(0, 0), "Engine Speed");
    // The lap's channel is found by name, not by index: Throttle is channel 1 in the own file and
    // 0 in the lap's, while Engine Speed has no match there.
    EXPECT_EQ(Text(1, 0), "No Output");
    EXPECT_EQ(Text(1, 1), NoValueText);
    EXPECT_EQ(Text(2, 0), "Throttle");
    EXPECT_EQ(Text(2, 1), "5.000");
    EXPECT_EQ(Text(3, 0), "Throttle");
    EXPECT_EQ(Text(3, 1), "30.00"); // the lap at 0.5 s + 1 s
    GraphPainter painter(state, files);
    EXPECT_EQ(ValuesCellText(state, files, 3, 0).TextColour, painter.LineColour(1, 1));
    // Row 3 is the lap's row of the last channel; row 1 only ends the first channel, and the
    // difference row follows at 4.
    EXPECT_TRUE(IsPlotLastRow(state, 3));
    EXPECT_FALSE(IsPlotLastRow(state, 1));

    // With all values the lap shows its difference to the reference.
    state.SimpleValuesGrid = false;
    // 30 from the lap less 5 from the own file, both at this cursor.
    EXPECT_EQ(Text(3, 1), "25.00");
    state.RealValues = false;
    EXPECT_EQ(Text(3, 1), "25");
}

TEST_F(ValuesPanelLaps, DifferenceRowsByModeAndTheLastEntryAtTheEnd)
{
    GraphPainter painter(state, files);
    // The label names the quantity that is not on the axis: a distance difference over time, a
    // time difference over distance.
    EXPECT_EQ(ValuesCellText(state, files, 4, 0),
              (ValueCell{"Dist Diff", painter.LineColour(1, 1)}));
    state.CursorTime = 100; // time mode: index 100 ms / 100 ms
    EXPECT_EQ(Text(4, 1), "1234m");
    // The drawn range's end is one past the curve: its last entry, no read beyond.
    state.DrawnEnd = 400;
    state.CursorTime = 400;
    EXPECT_EQ(Text(4, 1), "2000m");
    state.CursorTime = 9000;
    EXPECT_EQ(Text(4, 1), "2000m");

    state.DistPlot = true;
    EXPECT_EQ(Text(4, 0), "Time Diff");
    state.CursorTime = 100; // 10 m from the drawn start's 0 m
    state.DifferenceCurves = {std::vector<int32_t>(20, 0)};
    // In distance mode the curve is indexed by metre and holds milliseconds: 10 m picks entry 10,
    // and 1234 ms is written as 1.23s.
    state.DifferenceCurves[0][10] = 1234;
    EXPECT_EQ(Text(4, 1), "1.23s");
    state.DifferenceCurves[0][10] = -560;
    EXPECT_EQ(Text(4, 1), "-0.56s");
    // An empty curve has no last entry to fall back on.
    state.DifferenceCurves = {{}};
    EXPECT_EQ(Text(4, 1), NoValueText);
}

TEST_F(ValuesPanel, HeaderRowsTimeDistanceAndLap)
{
    logmodel::TDA& tda = files.Tda(own);
    // Each lap gives its time, start and end in ms. The laps leave gaps before 1000, from 6500 to
    // 7000 and after 9000, which give "Out Lap", "---" and "In Lap". FastestLap counts from 0, so
    // 2 colours the text of Lap 3.
    tda.Laps = {{3000, 1000, 4000, {}}, {2500, 4000, 6500, {}}, {2000, 7000, 9000, {}}};
    tda.FastestLap = 2;
    state.TextColour = 0x000000;
    const struct
    {
        int32_t cursor;
        const char* lap;
        Colour colour;
    } cases[] = {{500, "Out Lap", 0},
                 {1500, "Lap 1: 0:03", 0},
                 {6000, "Lap 2: 0:02.5", 0},
                 {6800, "---", 0},
                 {8000, "Lap 3: 0:02", FastestLapColour},
                 {9500, "In Lap", 0}};
    for (const auto& c : cases) {
        state.CursorTime = c.cursor;
        const auto header = HeaderTexts(state, files, true);
        ASSERT_EQ(header.size(), 3u);
        EXPECT_EQ(header[2], (HeaderCell{c.lap, c.colour, ""})) << c.cursor;
    }
    state.CursorTime = 1234;
    const auto header = HeaderTexts(state, files, true);
    // The distance is not interpolated: 1234 ms falls in sample 12, which gives 120 m and not
    // 123.4. Times in this row keep three decimals, while lap times drop their trailing zeros.
    EXPECT_EQ(header[0], (HeaderCell{"Time: 0:01.234", 0, "Time: 00:00.000"}));
    EXPECT_EQ(header[1], (HeaderCell{"Dist: 120m", 0, "Dist: 00000m"}));

    // A file not open keeps its rows, with "---" for distance and lap.
    files.Close(own);
    const auto closed = HeaderTexts(state, files, true);
    ASSERT_EQ(closed.size(), 3u);
    EXPECT_EQ(closed[1].Text, NotOpenText);
    EXPECT_EQ(closed[2].Text, NotOpenText);
}

TEST_F(ValuesPanel, HeaderWithoutDistanceChannelHasOneRow)
{
    state.Session = overlay;
    state.RowDistanceChannels = {-1};
    // Far past the overlay's 3000 ms, yet the time is still written, as it comes from the cursor
    // and is not held to the run.
    state.CursorTime = 61500;
    const auto header = HeaderTexts(state, files, false);
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0].Text, "Time: 1:01.500");
}

TEST_F(ValuesPanelLaps, HeaderAbsoluteRowsPerLap)
{
    state.AbsTD = true;
    state.XStack[1] = {1000, 9000};
    state.CursorTime = 3000;
    const auto header = HeaderTexts(state, files, false);
    // Two rows measured from the zoom's start, then an absolute pair for the own file and one for
    // the lap. The first pair is 3000 - 1000 ms, and 300 m at 3 s less 100 m at 1 s.
    ASSERT_EQ(header.size(), 2u + 2u + 2u);
    EXPECT_EQ(header[0].Text, "Time: 0:02.000");
    EXPECT_EQ(header[1].Text, "Dist: 200m"); // from the zoom's start
    EXPECT_EQ(header[2].Text, "Abs t: 0:03.000");
    EXPECT_EQ(header[3].Text, "Abs d: 300m");
    EXPECT_EQ(header[4].Text, "Abs t: 0:04.000"); // the lap's offset of 1 s
    EXPECT_EQ(header[5].Text, "Abs d: 0m");       // the lap's file has no distance
    GraphPainter painter(state, files);
    EXPECT_EQ(header[4].TextColour, painter.LineColour(1, 1));
}

TEST(ValuesPanelFonts, FacesByRowHeight)
{
    // The values font is one smaller than the row height, and its face suits that smaller size: at
    // height 8 the values take the face that the header has at 7.
    const struct
    {
        int32_t height;
        const char* header;
        const char* values;
    } cases[] = {{7, "Small Fonts", "Small Fonts"},
                 {8, "Arial", "Small Fonts"},
                 {10, "Arial", "Arial"},
                 {12, "MS Sans Serif", "Arial"},
                 {15, "MS Sans Serif", "MS Sans Serif"},
                 {18, "Arial", "MS Sans Serif"},
                 {20, "Arial", "Arial"}};
    for (const auto& c : cases) {
        EXPECT_EQ(HeaderGridFont(c.height), (GridFont{c.header, c.height})) << c.height;
        EXPECT_EQ(ValuesGridFont(c.height), (GridFont{c.values, c.height - 1})) << c.height;
    }
}

TEST_F(ValuesPanel, OverlayFileNameOnlyOverAnOverlaysName)
{
    // The folder is cut off the name. Only column 0 of an overlay's row answers; a row past the
    // grid gives an empty text, and so does the same cell once laps are plotted.
    EXPECT_EQ(OverlayFileNameAt(state, files, 1, 0), "other run.stf");
    EXPECT_EQ(OverlayFileNameAt(state, files, 1, 1), "");
    EXPECT_EQ(OverlayFileNameAt(state, files, 0, 0), "");
    EXPECT_EQ(OverlayFileNameAt(state, files, 7, 0), "");
    state.LapPlot = true;
    EXPECT_EQ(OverlayFileNameAt(state, files, 1, 0), "");
}

} // namespace
} // namespace qyr::graphs
