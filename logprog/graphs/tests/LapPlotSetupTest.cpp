/*
 * Tests how a choice of one base lap and some added laps becomes the graph's plotting state. The
 * functions that need no files come first: stretch times, captions, changes to the choice, and the
 * lap tree's images, buttons and colours. The last test builds files in memory with SetupFiles and
 * runs ApplyLapPlotState, which writes laps, range, offsets and stretch times into a GraphState.
 * The added laps keep the order of the choice, so one index finds a lap and its offsets.
 */
#include "logprog/graphs/LapPlotSetup.h"

#include "logprog/graphs/tests/GraphFixtures.h"

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

using test::FakeDataFiles;

// Splits are times in the file like start and end, not times since the lap's start. LapTime is
// derived, so it is negative for the damaged laps that end before they start.
logmodel::TLT Lap(int32_t start, int32_t end, std::vector<int32_t> splits = {})
{
    logmodel::TLT lap;
    lap.StartTime = start;
    lap.EndTime = end;
    lap.LapTime = end - start;
    lap.Splits = std::move(splits);
    return lap;
}

// The result has baseSplits + 2 entries, the lap's start and end included, so that each entry
// pairs with one of the base lap. Missing splits are spread evenly from the last known time to the
// end: with one split of three, (80000 - 20000) / 2 = 30000 gives 50000 and 80000, and the end
// follows as a second 80000. Surplus splits are dropped. Damaged ones are held between the time
// before them and the end: 20000 after 30000 becomes 30000, and 60000 becomes 50000.
TEST(LapPlotSetup, StretchTimesOfAnAddedLap)
{
    const struct
    {
        const char* what;
        logmodel::TLT lap;
        size_t baseSplits;
        std::vector<int32_t> times;
    } cases[] = {
        {"one split of three", Lap(0, 80000, {20000}), 3, {0, 20000, 50000, 80000, 80000}},
        {"no split of two", Lap(10000, 70000), 2, {10000, 40000, 70000, 70000}},
        // The rounded step 6667 three times would pass the end by 1: held at the end.
        {"spread past the end", Lap(0, 40000, {20000}), 4, {0, 20000, 26667, 33334, 40000, 40000}},
        {"more splits than the base",
         Lap(0, 90000, {10000, 20000, 30000}),
         2,
         {0, 10000, 20000, 90000}},
        {"damaged splits",
         Lap(0, 50000, {30000, 20000, 60000}),
         3,
         {0, 30000, 30000, 50000, 50000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LapStretchTimes(c.lap, c.baseSplits), c.times) << c.what;
    // The base lap sets the number of segments, so its own splits go in unchanged between its
    // start and end.
    EXPECT_EQ(BaseStretchTimes(Lap(5000, 90000, {30000, 60000})),
              (std::vector<int32_t>{5000, 30000, 60000, 90000}));
}

TEST(LapPlotSetup, CaptionsAndChoices)
{
    // Captions round to hundredths, 23.456 s to 23.46, and the flag puts the text between
    // asterisks.
    EXPECT_EQ(LapCaption(83456, false), "1m23.46s");
    EXPECT_EQ(LapCaption(81230, true), "**1m21.23s**");
    EXPECT_EQ(LapCaption(5000, false), "0m5.00s");

    LapChoice choice{7, 2, {}};
    EXPECT_FALSE(IncludeLap(choice, {7, 2})); // the base
    EXPECT_TRUE(IncludeLap(choice, {7, 0}));
    EXPECT_TRUE(IncludeLap(choice, {9, 1}));
    // The result is the position among the added laps: lap 0 of file 7 went in first, so this one
    // is at 1.
    EXPECT_EQ(FindSelectedLap(choice, {9, 1}), 1);
    // Refusing the base and not finding the lap are separate results, and neither changes the
    // choice.
    EXPECT_EQ(ExcludeLap(choice, {7, 2}), ExcludeResult::IsBase);
    EXPECT_EQ(ExcludeLap(choice, {9, 4}), ExcludeResult::NotSelected);

    // A new base: taken out of the added laps, the former base added at the end.
    EXPECT_TRUE(SetBaseLap(choice, 0));
    EXPECT_EQ(choice.BaseLap, 0);
    EXPECT_EQ(choice.SelectedLaps, (std::vector<PlotLap>{{9, 1}, {7, 2}}));
    EXPECT_EQ(ExcludeLap(choice, {9, 1}), ExcludeResult::Removed);
    EXPECT_EQ(choice.SelectedLaps, (std::vector<PlotLap>{{7, 2}}));
}

TEST(LapPlotSetup, TreeImagesButtonsAndColours)
{
    // File 7 is the graph's own with lap 1 as its base; one lap of it and one of file 9 are added.
    const LapChoice choice{7, 1, {{7, 0}, {9, 3}}};
    const struct
    {
        LapNode node;
        int32_t image;
        bool setBase, add, del;
    } cases[] = {
        {{true, 7, -1, true, true}, 1, false, false, false},   // open folder
        {{true, 9, -1, true, false}, 0, false, false, false},  // closed folder
        {{true, 8, -1, false, false}, 3, false, false, false}, // file without laps
        {{false, 7, 1}, 2, false, false, false},               // the base
        {{false, 7, 0}, 5, true, false, true},                 // added, of the own file
        {{false, 9, 3}, 5, false, false, true},                // added, of another file
        {{false, 7, 2}, 6, true, true, false},
        {{false, 9, 0}, 6, false, true, false},
    };
    // Only a lap of the own file can become the base, so both laps of file 9 have SetBase off. Add
    // and Delete exclude each other, and the base lap has neither.
    for (const auto& c : cases) {
        EXPECT_EQ(LapTreeImage(choice, c.node), c.image) << c.node.Session << "/" << c.node.Lap;
        const LapButtons b = LapButtonStates(choice, &c.node);
        EXPECT_EQ(b.SetBase, c.setBase) << c.node.Session << "/" << c.node.Lap;
        EXPECT_EQ(b.Add, c.add) << c.node.Session << "/" << c.node.Lap;
        EXPECT_EQ(b.Delete, c.del) << c.node.Session << "/" << c.node.Lap;
    }
    // With no node selected there is no lap to act on, so every button is off.
    const LapButtons none = LapButtonStates(choice, nullptr);
    EXPECT_FALSE(none.SetBase || none.Add || none.Delete);

    auto line = [](int32_t n) { return Colour(0x10 + n); };
    const LapNodeColours base = LapNodeColour(choice, {false, 7, 1}, false, line);
    EXPECT_EQ(base.Text, 0x10u);
    EXPECT_EQ(base.Background, 0xFFFFFFu);
    const LapNodeColours added = LapNodeColour(choice, {false, 9, 3}, true, line);
    EXPECT_EQ(added.Text, 0xFFFFFFu);
    EXPECT_EQ(added.Background, 0x12u);
    const LapNodeColours other = LapNodeColour(choice, {false, 9, 0}, true, line);
    EXPECT_EQ(other.Background, 0x800000u); // navy
    EXPECT_EQ(LapNodeColour(choice, {true, 9}, false, line).Text, 0u);
}

// Files in memory with a distance channel (or none) at 10 ms and their laps.
struct SetupFiles
{
    FakeDataFiles files;
    GraphState state;

    // The first file added becomes the graph's own. Speed goes in before Distance, so the distance
    // channel is always number 1.
    int32_t Add(bool distance, int32_t metresPerSecond, std::vector<logmodel::TLT> laps)
    {
        const int32_t s = files.AddInMemory(100000, "f");
        std::vector<int32_t> metres;
        for (int32_t t = 0; t <= 100000; t += 10)
            metres.push_back(t * metresPerSecond / 1000);
        // 10001 samples, as many as the distance loop makes from 0 to 100000 ms with both ends
        // included.
        test::AddConstant(files, s, "Speed", 3, 10001, 5);
        if (distance) {
            files.AddChannel(s, test::Linear("Distance", 3, false, false, 1, 0, 0, 65535),
                             test::Bytes(metres, false));
            files.Tda(s).DistanceChannel = 1;
        }
        files.Tda(s).Laps = std::move(laps);
        if (state.Session < 0)
            state.Session = s;
        return s;
    }
};

TEST(LapPlotSetup, ApplyWritesOffsetsAndStretchTimes)
{
    SetupFiles f;
    const int32_t own = f.Add(true, 10, {Lap(1000, 61000, {21000, 41000}), Lap(61000, 120000)});
    const int32_t other = f.Add(true, 7, {Lap(3000, 63000, {30000}), Lap(63000, 20000)});
    // Laps of both files are mixed on purpose: the offsets must be looked up in each lap's own
    // file.
    const LapChoice choice{own, 0, {{other, 0}, {own, 1}, {other, 1}}};
    ASSERT_TRUE(ApplyLapPlotState(f.state, f.files, choice, true, true));
    const GraphState& s = f.state;
    EXPECT_TRUE(s.LapPlot);
    EXPECT_TRUE(s.ShowDifferenceBand);
    EXPECT_EQ(s.PlotLaps, choice.SelectedLaps);
    // The range and zoom become those of the base lap, with the cursor at its start.
    EXPECT_EQ(s.XStack[1], (std::pair<int32_t, int32_t>{1000, 61000}));
    EXPECT_EQ(s.ZoomStart, 1000);
    EXPECT_EQ(s.ZoomEnd, 61000);
    EXPECT_EQ(s.CursorTime, 1000);
    EXPECT_EQ(s.BaseLap, 0);
    // Each offset is the lap's start less the base lap's: 3000 - 1000, 61000 - 1000 and 63000 -
    // 1000.
    EXPECT_EQ(s.LapTimeOffsets, (std::vector<int32_t>{2000, 60000, 62000}));
    // D0 = 10 m; the other file is at 21 m at 3 s, at 441 m at 63 s.
    EXPECT_EQ(s.LapDistanceOffsets, (std::vector<int32_t>{10 - 21, 10 - 610, 10 - 441}));
    // The base lap's stretch times come first, so those of added lap k are at k + 1.
    ASSERT_EQ(s.StretchTimes.size(), 4u);
    EXPECT_EQ(s.StretchTimes[0], (std::vector<int32_t>{1000, 21000, 41000, 61000}));
    // The base has two splits and this lap one, so the second is filled in at the lap's end.
    EXPECT_EQ(s.StretchTimes[1], (std::vector<int32_t>{3000, 30000, 63000, 63000}));
    // The damaged lap (ending before it starts) gets no stretch times.
    EXPECT_TRUE(s.StretchTimes[3].empty());

    // Without a distance channel in the own file no distance offsets.
    SetupFiles g;
    const int32_t plain = g.Add(false, 10, {Lap(0, 50000)});
    const int32_t third = g.Add(true, 10, {Lap(5000, 55000)});
    ASSERT_TRUE(ApplyLapPlotState(g.state, g.files, {plain, 0, {{third, 0}}}, false, false));
    EXPECT_EQ(g.state.LapDistanceOffsets, (std::vector<int32_t>{0}));
    // Time offsets need no distance channel and are still written.
    EXPECT_EQ(g.state.LapTimeOffsets, (std::vector<int32_t>{5000}));
    EXPECT_EQ(g.state.XStack[1], (std::pair<int32_t, int32_t>{0, 0})); // range left alone

    // A base lap the file does not have changes nothing.
    EXPECT_FALSE(ApplyLapPlotState(g.state, g.files, {plain, 4, {}}, true, false));
    // The failed call asked for no added laps, so the one still here shows that the state was not
    // touched.
    EXPECT_EQ(g.state.PlotLaps.size(), 1u);
}

} // namespace
} // namespace qyr::graphs
