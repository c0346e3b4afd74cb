#include "logprog/graphs/GraphCommands.h"

#include "logprog/graphs/tests/GeneratedLogs.h"
#include "logprog/graphs/tests/GraphFixtures.h"

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

using test::Bytes;
using test::Linear;

class GraphCommandsTest : public test::GeneratedLogs
{
protected:
    // A channel of 10 ms samples in a file in memory; its index.
    int32_t Add(const std::string& name, const std::vector<int32_t>& raw)
    {
        if (session < 0)
            session = files->AddInMemory(10000, "run1.stf");
        return files->AddChannel(session, Linear(name, 3, false, false, 1, 0, 0, 65535),
                                 Bytes(raw, false));
    }
    logmodel::TDA& Tda() { return files->Tda(session); }
    // Drops the channels of these names from the file, as a recalculation would.
    void Remove(std::initializer_list<const char*> names)
    {
        auto& outputs = Tda().Outputs;
        for (const char* name : names)
            std::erase_if(outputs, [&](const logmodel::TOutput& o) { return o.Name == name; });
        Tda().ChannelCount = int32_t(outputs.size());
    }
    int32_t session = -1;
};

TEST(GraphCommands, ProposedSetupNames)
{
    EXPECT_EQ(ExtractedSetupName("run1.stf"), "Extracted from run1.stu");
    EXPECT_EQ(ExtractedSetupName("DemoRun"), "Extracted from DemoRun.stu");
    EXPECT_EQ(CurrentSetupFileOf("/setups", "run1.stf"), "/setups/Ex run1.stu");
    EXPECT_EQ(CurrentSetupFileOf("/setups/", "my.run.stf"), "/setups/Ex my.run.stu");
}

TEST(GraphCommands, RecalculationAfterASetupChange)
{
    const struct
    {
        size_t calculated, pending;
        RecalcChoice choice;
    } cases[] = {
        {0, 0, RecalcChoice::None},      {3, 0, RecalcChoice::Ask},
        {3, 1, RecalcChoice::Ask},       {0, 1, RecalcChoice::Ask},
        {0, 2, RecalcChoice::Calculate}, {5, 7, RecalcChoice::Calculate},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecalcAfterSetupChange(c.calculated, c.pending), c.choice)
            << c.calculated << " " << c.pending;
}

TEST_F(GraphCommandsTest, RemovedChannelsMoveEntriesByNameOrOntoTheLastChannel)
{
    for (const char* name : {"A", "B", "C", "D", "E"})
        Add(name, std::vector<int32_t>(100, 1));
    GraphState state;
    state.Session = session;
    state.NumLines = 2;
    // Plot 1: B, E (the last) and an overlay of another file at index 4; plot 2: D.
    state.Plots[0] = {{session, 1}, {session, 4}, {777, 4}};
    state.Plots[1] = {{session, 3}};
    const std::vector<std::string> names = OwnEntryNames(state, Tda());
    EXPECT_EQ(names, (std::vector<std::string>{"B", "E", "D"}));

    Remove({"A", "E"}); // B C D left
    RemapOwnEntries(state, Tda(), names);
    // B and D are found by name; E is gone and its index beyond the end: the last channel.
    EXPECT_EQ(state.Plots[0], (std::vector<PlotEntry>{{session, 0}, {session, 2}, {777, 4}}));
    EXPECT_EQ(state.Plots[1], (std::vector<PlotEntry>{{session, 2}}));
    EXPECT_TRUE(state.MissingChannels.empty());
}

TEST_F(GraphCommandsTest, NoChannelLeftGivesPlaceholdersNamingTheLostChannels)
{
    Add("A", std::vector<int32_t>(100, 1));
    Add("B", std::vector<int32_t>(100, 1));
    GraphState state;
    state.Session = session;
    state.MissingChannels = {"From a template"};
    state.Plots[0] = {{session, 1}, {session, -1}};
    state.Plots[1] = {{session, 0}};
    const std::vector<std::string> names = OwnEntryNames(state, Tda());
    Remove({"A", "B"});
    RemapOwnEntries(state, Tda(), names);
    // Never index -1 read as the template's first missing name, never channel 0 of nothing.
    EXPECT_EQ(state.MissingChannels, (std::vector<std::string>{"From a template", "B", "A"}));
    EXPECT_EQ(state.Plots[0], (std::vector<PlotEntry>{{session, -2}, {session, -1}}));
    EXPECT_EQ(state.Plots[1], (std::vector<PlotEntry>{{session, -3}}));
    // A second pass keeps them as they are.
    RemapOwnEntries(state, Tda(), OwnEntryNames(state, Tda()));
    EXPECT_EQ(state.MissingChannels.size(), 3u);
    EXPECT_EQ(state.Plots[1], (std::vector<PlotEntry>{{session, -3}}));
}

TEST_F(GraphCommandsTest, GrownChannelListKeepsEntriesOnTheirChannels)
{
    Add("A", std::vector<int32_t>(100, 1));
    Add("B", std::vector<int32_t>(100, 1));
    GraphState state;
    state.Session = session;
    state.Plots[0] = {{session, 1}};
    const std::vector<std::string> names = OwnEntryNames(state, Tda());
    // A maths channel put in front of the others: B follows by name.
    auto& outputs = Tda().Outputs;
    outputs.insert(outputs.begin(), Linear("M", 3, false, false));
    Tda().ChannelCount = int32_t(outputs.size());
    RemapOwnEntries(state, Tda(), names);
    EXPECT_EQ(state.Plots[0], (std::vector<PlotEntry>{{session, 2}}));
}

TEST(GraphCommands, PrintLayout)
{
    // Landscape page 3300 x 2550, 12-point line 50, header 200, values column 400 wide.
    EXPECT_EQ(PrintLayoutOf(3300, 2550, 50, 200, 400, true),
              (GraphPrintLayout{3300 * 2 / 40, 300, 3300 - 400 - 66, 2500, 2900}));
    EXPECT_EQ(PrintLayoutOf(2550, 3300, 50, 200, 400, false).Left, 2550 * 2 / 38);
}

TEST_F(GraphCommandsTest, TrackPositionCountsFromTheStartOfTheLap)
{
    std::vector<int32_t> metres;
    for (int i = 0; i < 1000; ++i)
        metres.push_back(i * 3); // 3 m every 10 ms
    Add("Throttle", std::vector<int32_t>(1000, 1));
    const int32_t distance = Add("Distance", metres);
    Tda().Laps = {{1000, 0, 1000, {}}, {2000, 1000, 3000, {}}, {3000, 3000, 6000, {}}};
    GraphState state;
    state.Session = session;
    int32_t d = -1;
    EXPECT_FALSE(TrackPositionOf(state, *files, d)) << "no distance channel";
    state.RowDistanceChannels = {distance};
    const struct
    {
        int32_t cursor, expected;
    } cases[] = {
        {500, 150},         // lap 1 starts at 0 m
        {4000, 1200 - 900}, // lap 3 starts at 3000 ms, 900 m
        {3000, 0},          // its first moment
        {8000, 2400},       // after the last lap: the run's distance
    };
    for (const auto& c : cases) {
        state.CursorTime = c.cursor;
        ASSERT_TRUE(TrackPositionOf(state, *files, d));
        EXPECT_EQ(d, c.expected) << c.cursor;
    }
    files->Close(session);
    EXPECT_TRUE(TrackPositionOf(state, *files, d));
    EXPECT_EQ(d, 0) << "a file no longer open";
}

TEST(GraphCommands, StatusMarkerIcons)
{
    GraphState state;
    state.ShowMark[1] = false;
    state.ShowMark[4] = false;
    EXPECT_EQ(StatusMarkerIcons(state),
              (std::vector<MarkerIcon>{{0, 0}, {11, 6}, {22, 2}, {33, 3}, {44, 9}}));
}

} // namespace
} // namespace qyr::graphs
