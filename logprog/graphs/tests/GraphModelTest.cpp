#include "logprog/graphs/GraphModel.h"

#include "logprog/graphs/tests/GraphFixtures.h"

#include "logprog/model/RegFunc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace qyr::graphs {
namespace {

using logmodel::ProgramName;
using test::AddConstant;
using test::FakeDataFiles;

// A graph as the main window makes one: settings read, session and run time set, prepared
// for its file.
GraphState NewGraph(FakeDataFiles& files, int32_t session, std::string* caption = nullptr)
{
    GraphState state;
    ReadGraphSettings(state);
    state.Session = session;
    state.RunTimes = {files.GetRunTime(session)};
    GraphHooks hooks;
    hooks.SetCaption = [&](const std::string& text) {
        if (caption)
            *caption = text;
    };
    InitForFile(state, files, hooks);
    return state;
}

void StoreText(const char* name, std::string value)
{
    logmodel::RegString(ProgramName, GraphSection, name, value, true);
}

class GraphModel : public ::testing::Test
{
protected:
    logmodel::test::LogTestStore store;
    FakeDataFiles files;
};

TEST_F(GraphModel, SettingsHaveTheirDefaultsAndAreReadBack)
{
    GraphState fresh;
    ReadGraphSettings(fresh);
    EXPECT_EQ(fresh.NumLines, 1);
    EXPECT_EQ(fresh.ValuesWidth, 110);
    EXPECT_FALSE(fresh.DistPlot);
    EXPECT_TRUE(fresh.SimpleValuesGrid);
    EXPECT_TRUE(fresh.RealValues);
    for (bool show : fresh.ShowMark)
        EXPECT_TRUE(show);

    int32_t lines = 3, width = 200;
    bool dist = true, simple = false, mark2 = false;
    logmodel::RegInteger(ProgramName, GraphSection, "NumLines", lines, true);
    logmodel::RegInteger(ProgramName, WindowsSection, "VWinSize", width, true);
    logmodel::RegBool(ProgramName, GraphSection, "DistPlot", dist, true);
    logmodel::RegBool(ProgramName, GraphSection, "SimpleValuesGrid", simple, true);
    logmodel::RegBool(ProgramName, GraphSection, "Mark2", mark2, true);
    GraphState stored;
    ReadGraphSettings(stored);
    EXPECT_EQ(stored.NumLines, 3);
    EXPECT_EQ(stored.ValuesWidth, 200);
    EXPECT_TRUE(stored.DistPlot);
    EXPECT_FALSE(stored.SimpleValuesGrid);
    EXPECT_FALSE(stored.ShowMark[2]);
    EXPECT_TRUE(stored.ShowMark[3]);

    // A number of plots the window cannot show is not taken.
    lines = 7;
    logmodel::RegInteger(ProgramName, GraphSection, "NumLines", lines, true);
    GraphState bad;
    ReadGraphSettings(bad);
    EXPECT_EQ(bad.NumLines, 1);
}

TEST_F(GraphModel, InitForFileSetsRangesAndTimeResolution)
{
    const int32_t own = files.AddInMemory(9000, "/logs/run.stf");
    AddConstant(files, own, "Fast", 4, 450); // 20 ms
    AddConstant(files, own, "Slow", 5, 180); // 50 ms
    std::string caption;
    GraphState state = NewGraph(files, own, &caption);
    EXPECT_EQ(caption, "/logs/run.stf");
    EXPECT_EQ(state.ZoomStart, 0);
    EXPECT_EQ(state.ZoomEnd, 9000);
    EXPECT_EQ(state.DrawnStart, 0);
    EXPECT_EQ(state.DrawnEnd, 9000);
    EXPECT_EQ(state.XStack[1], std::make_pair(0, 9000));
    // Nothing stored: the plots start on the file's channels in turn, over again past its last.
    const int32_t channels[PlotCount] = {0, 1, 0};
    for (int p = 0; p < PlotCount; ++p) {
        EXPECT_EQ(state.Plots[size_t(p)], (std::vector<PlotEntry>{{own, channels[p]}}));
        EXPECT_EQ(state.YStack[size_t(p)][1], std::make_pair(0.0, 100.0));
    }
    RebuildRows(state, files);
    EXPECT_EQ(state.TimeResolution, 20);

    // A plotted 10 ms channel of another open file lowers it.
    const int32_t other = files.AddInMemory(5000, "/logs/other.stf");
    const int32_t ten = AddConstant(files, other, "Ten", 3, 500);
    state.Plots[1].push_back({other, ten});
    RebuildRows(state, files);
    EXPECT_EQ(state.TimeResolution, 10);

    // ... but not a placeholder or a channel beyond the file's, which are never asked for.
    state.Plots[1].back() = {other, -1};
    state.Plots[2].push_back({other, 99});
    RebuildRows(state, files);
    EXPECT_EQ(state.TimeResolution, 20);
}

// Line colours go by running number. A fresh graph counts its entries over plots 1 to 3; from
// then on an entry keeps its number while it stays in its plot, whatever is laid over or taken
// from the plots, and a new entry takes the lowest number none holds. The labels of a plot stay
// on the trace they showed through a setup that keeps it, and follow the rows where it went.
TEST_F(GraphModel, EntriesKeepTheirLineNumbersAndLabelsAcrossEdits)
{
    const int32_t own = files.AddInMemory(9000, "/logs/run.stf");
    for (const char* name : {"A", "B", "C", "D"})
        AddConstant(files, own, name, 3, 900);
    const int32_t other = files.AddInMemory(9000, "/logs/other.stf");
    AddConstant(files, other, "A", 3, 900);
    GraphState state = NewGraph(files, own);
    const auto numbers = [&] {
        std::vector<std::vector<int32_t>> out(PlotCount);
        for (size_t p = 0; p < size_t(PlotCount); ++p) {
            for (const PlotEntry& entry : state.Plots[p]) {
                const auto line = std::find_if(state.LineNumbers.begin(), state.LineNumbers.end(),
                                               [&](const GraphState::LineNumber& l) {
                                                   return l.Plot == int32_t(p) && l.Entry == entry;
                                               });
                out[p].push_back(line == state.LineNumbers.end() ? -1 : line->Number);
            }
        }
        return out;
    };
    using Numbers = std::vector<std::vector<int32_t>>;
    const std::array<std::vector<PlotEntry>, PlotCount> setup = {
        std::vector<PlotEntry>{{own, 0}, {own, 3}}, {{own, 1}}, {{own, 2}}};
    ApplyGraphSetup(state, files, 3, setup);
    EXPECT_EQ(numbers(), (Numbers{{0, 1}, {2}, {3}}));
    EXPECT_EQ(state.AxisEntry, (std::array<int32_t, PlotCount>{-1, 0, 0}));
    state.Ready = true;

    // Another run laid over plots 1 and 2: the drawn traces keep their numbers and labels.
    auto plots = state.Plots;
    plots[0].push_back({other, 0});
    plots[1].push_back({other, 0});
    ApplyGraphSetup(state, files, 3, plots);
    EXPECT_EQ(numbers(), (Numbers{{0, 1, 4}, {2, 5}, {3}}));
    EXPECT_EQ(state.AxisEntry, (std::array<int32_t, PlotCount>{-1, 0, 0}));

    // Taken away, an overlay's number is free for the next; plot 2's base is changed.
    plots = state.Plots;
    plots[0].erase(plots[0].begin() + 1);
    plots[1][0] = {own, 3};
    ApplyGraphSetup(state, files, 3, plots);
    EXPECT_EQ(numbers(), (Numbers{{0, 4}, {1, 5}, {3}}));
    EXPECT_EQ(state.AxisEntry, (std::array<int32_t, PlotCount>{-1, -1, 0}));
    EXPECT_EQ(ShownAxisEntry(state, files, 2), 0);
}

TEST_F(GraphModel, OwnFileNotOpenSetsTheCaptionOnly)
{
    const int32_t own = files.AddInMemory(4000, "/logs/gone.stf");
    AddConstant(files, own, "A", 3, 400);
    files.Close(own);
    std::string caption = "unset";
    GraphState state;
    ReadGraphSettings(state);
    state.Session = own;
    state.RunTimes = {4000};
    GraphHooks hooks;
    hooks.SetCaption = [&](const std::string& text) { caption = text; };
    bool header = false;
    hooks.SetHeaderRows = [&](bool, bool) { header = true; };
    EXPECT_FALSE(InitForFile(state, files, hooks));
    EXPECT_EQ(caption, "");
    EXPECT_FALSE(header);
    for (const auto& plot : state.Plots)
        EXPECT_TRUE(plot.empty());
    ComputeTimeResolution(state, files);
    EXPECT_EQ(state.TimeResolution, 1);
}

// A file that no longer gives its samples is marked in every caption over it with what its
// reason says: a disk that stopped reading is no change on disk.
TEST_F(GraphModel, FileCaption_MarksALostFileWithWhatItsReasonSays)
{
    const int32_t session = files.AddInMemory(1000, "/d/run.stf");
    const std::string access = "Error code 1: Error accessing file (/d/run.stf: ";
    const struct
    {
        std::string error;
        std::string caption;
    } cases[] = {
        {"", "Alarms for run.stf"},
        {access + "changed on disk since it was opened (cut short))",
         "Alarms for run.stf (changed on disk)"},
        {access + "changed on disk since it was opened (rewritten))",
         "Alarms for run.stf (changed on disk)"},
        {access + "could not be read from its disk)",
         "Alarms for run.stf (could not be read from its disk)"},
        {access + "cannot be read any more)", "Alarms for run.stf (could not be read)"},
        {"/d/run.stf: Input/output error", "Alarms for run.stf (could not be read)"},
    };
    for (const auto& c : cases) {
        files.Tda(session).SampleError = c.error;
        EXPECT_EQ(FileCaption("Alarms for run.stf", files, session), c.caption) << c.error;
    }
    // A file no longer open is named as it was.
    files.Close(session);
    EXPECT_EQ(FileCaption("Alarms for run.stf", files, session), "Alarms for run.stf");
}

TEST_F(GraphModel, PlotsStartWithTheStoredChannelNames)
{
    const int32_t own = files.AddInMemory(1000, "f");
    for (const char* name : {"A", "B", "C"})
        AddConstant(files, own, name, 3, 100);
    StoreText("PN1", "C");
    StoreText("PN2", "Oil Pressure"); // not in the file
    int32_t lines = 1;
    logmodel::RegInteger(ProgramName, GraphSection, "NumLines", lines, true);
    StoreText("PN3", "B");
    GraphState state = NewGraph(files, own);
    EXPECT_EQ(state.Plots[0][0].Channel, 2);
    EXPECT_EQ(state.Plots[1][0].Channel, 0);
    EXPECT_EQ(state.Plots[2][0].Channel, 1);

    // With one plot, plots 2 and 3 keep their entries but have no rows.
    EXPECT_EQ(RebuildRows(state, files), 1);
    EXPECT_EQ(state.Plots[2][0].Channel, 1);
    EXPECT_EQ(state.RowRunTimes.size(), 1u);
    EXPECT_EQ(state.TimeShifts[2], std::vector<int32_t>{0});
}

// A file that lacks the stored names (a log of another program, say) does not show one
// channel three times: each such plot takes the first channel that no plot shows.
TEST_F(GraphModel, PlotsWithoutTheirStoredChannelStartOnChannelsNoOtherPlotShows)
{
    const struct
    {
        std::vector<const char*> channels;
        std::array<const char*, PlotCount> stored; // "" for none
        std::array<int32_t, PlotCount> plots;
    } cases[] = {
        {{"Engine Speed", "Throttle", "Lambda", "Gear"}, {"", "", ""}, {0, 1, 2}},
        {{"Engine Speed", "Throttle", "Lambda", "Gear"}, {"Speed", "Distance", "Oil"}, {0, 1, 2}},
        // A stored channel that is found keeps its plot and is not given to another.
        {{"Engine Speed", "Throttle", "Lambda", "Gear"}, {"Lambda", "Speed", "Oil"}, {2, 0, 1}},
        {{"Engine Speed", "Throttle", "Lambda"}, {"", "Engine Speed", ""}, {1, 0, 2}},
        {{"Engine Speed", "Throttle", "Lambda"}, {"Lambda", "Throttle", "Engine Speed"}, {2, 1, 0}},
        // A channel stored for two plots is taken once: the other starts on one of its own.
        {{"A", "B", "C"}, {"B", "B", ""}, {1, 0, 2}},
        // Fewer channels than plots: the rest start again from the first.
        {{"A", "B"}, {"", "", ""}, {0, 1, 0}},
        {{"A"}, {"", "", ""}, {0, 0, 0}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const int32_t own = files.AddInMemory(1000, "run" + std::to_string(n++));
        for (const char* name : c.channels)
            AddConstant(files, own, name, 3, 100);
        for (int p = 0; p < PlotCount; ++p)
            StoreText(("PN" + std::to_string(p + 1)).c_str(), c.stored[size_t(p)]);
        const GraphState state = NewGraph(files, own);
        for (int p = 0; p < PlotCount; ++p)
            EXPECT_EQ(state.Plots[size_t(p)], (std::vector<PlotEntry>{{own, c.plots[size_t(p)]}}))
                << "case " << n << ", plot " << p + 1;
    }
}

TEST_F(GraphModel, RowsPerPlotAndMode)
{
    const int32_t own = files.AddInMemory(2000, "own");
    for (int c = 0; c < 12; ++c)
        AddConstant(files, own, "C" + std::to_string(c), 3, 200);
    files.Tda(own).DistanceChannel = 4;
    const int32_t other = files.AddInMemory(1500, "other");
    AddConstant(files, other, "X", 3, 150);

    GraphState state = NewGraph(files, own);
    state.NumLines = 2;
    state.Plots[0] = {{own, 0}};
    state.Plots[1] = {{own, 1}, {other, 0}};
    state.TimeShifts[1] = {0, 500};
    EXPECT_EQ(RebuildRows(state, files), 3);
    EXPECT_EQ(state.AxisEntry[0], 0);
    EXPECT_EQ(state.AxisEntry[1], -1);
    EXPECT_EQ(state.RowRunTimes, (std::vector<int32_t>{2000, 2000, 1500}));
    EXPECT_EQ(state.RowDistanceChannels, (std::vector<int32_t>{4, 4, -1}));
    EXPECT_EQ(state.TimeShifts[1], (std::vector<int32_t>{0, 0}));

    // All channels listed: one more row per channel of the own file, repeating element 0.
    state.SimpleValuesGrid = false;
    EXPECT_EQ(RebuildRows(state, files), 3 + 12);
    ASSERT_EQ(state.RowRunTimes.size(), 15u);
    EXPECT_EQ(state.RowRunTimes.back(), 2000);
    EXPECT_EQ(state.RowDistanceChannels.back(), 4);

    // Lap plot: every entry per lap plus the reference, and the band's rows.
    state.NumLines = 1;
    state.Plots[0] = {{own, 0}, {own, 1}, {other, 0}};
    state.LapPlot = true;
    state.PlotLaps = {{own, 0}, {own, 1}};
    state.ShowDifferenceBand = true;
    EXPECT_EQ(RebuildRows(state, files), 3 * 3 + 2);
    state.ShowDifferenceBand = false;
    EXPECT_EQ(RebuildRows(state, files), 3 * 3);
}

TEST_F(GraphModel, DistanceActionFollowsTheDistanceChannel)
{
    bool dist = true;
    logmodel::RegBool(ProgramName, GraphSection, "DistPlot", dist, true);
    const int32_t own = files.AddInMemory(1000, "own");
    AddConstant(files, own, "Distance", 3, 100);
    GraphState state = NewGraph(files, own);
    EXPECT_FALSE(state.DistPlot); // stored, but the file has nothing to plot against
    EXPECT_FALSE(EnableActions(state, files, true).Distance);
    files.Tda(own).DistanceChannel = 0; // index 0 counts as present
    EXPECT_TRUE(NewGraph(files, own).DistPlot);
    const GraphActions on = EnableActions(state, files, true);
    EXPECT_TRUE(on.Distance);
    EXPECT_TRUE(on.GraphSetup && on.Print && on.InsertMarker && on.TemplateButtons);
    EXPECT_FALSE(on.ShowAbsoluteTD || on.StretchDistance || on.UpdateLogFile);
    EXPECT_FALSE(on.MathsRecalculate || on.AlarmShowForCurrent);
    EXPECT_EQ(EnableActions(state, files, false), GraphActions{});

    state.LapPlot = true;
    state.DistPlot = true;
    state.Modified = true;
    const GraphActions lap = EnableActions(state, files, true, {true, true});
    EXPECT_TRUE(lap.ShowAbsoluteTD && lap.StretchDistance && lap.UpdateLogFile);
    EXPECT_TRUE(lap.MathsRecalculate && lap.AlarmShowForCurrent);
    EXPECT_FALSE(lap.InsertMarker);
    state.DistPlot = false;
    EXPECT_FALSE(EnableActions(state, files, true).StretchDistance);
}

TEST_F(GraphModel, CheckModeActionsForEveryMode)
{
    for (int bits = 0; bits < 64; ++bits) {
        GraphState s;
        s.DistPlot = bits & 1;
        s.RealValues = bits & 2;
        s.PlotRealShowRaw = bits & 4;
        s.LapPlot = bits & 8;
        s.AbsTD = bits & 16;
        s.StretchDist = bits & 32;
        const ModeChecks m = CheckModeActions(s);
        EXPECT_EQ(m.Time, !s.DistPlot) << bits;
        EXPECT_EQ(m.Distance, s.DistPlot) << bits;
        EXPECT_EQ(m.Real, s.RealValues) << bits;
        EXPECT_EQ(m.AD, !s.RealValues) << bits;
        EXPECT_EQ(m.PlotRealShowRaw, s.PlotRealShowRaw) << bits;
        EXPECT_EQ(m.StandardPlot, !s.LapPlot) << bits;
        EXPECT_EQ(m.LapPlot, s.LapPlot) << bits;
        EXPECT_EQ(m.ShowAbsoluteTD, s.AbsTD) << bits;
        EXPECT_EQ(m.StretchDistance, s.StretchDist) << bits;
    }
}

TEST_F(GraphModel, AcceptedSetupStoresPlotsAndNames)
{
    const int32_t own = files.AddInMemory(1000, "own");
    for (const char* name : {"A", "B", "C"})
        AddConstant(files, own, name, 3, 100);
    GraphState state = NewGraph(files, own);
    ApplyGraphSetup(state, files, 2, {{{{own, 2}}, {{own, 1}, {own, 0}}, {{own, 0}}}});
    EXPECT_TRUE(state.Ready);
    EXPECT_EQ(state.NumLines, 2);
    EXPECT_EQ(state.AxisEntry[1], -1);
    int32_t lines = 0;
    std::string pn1, pn2, pn3 = "untouched";
    logmodel::RegInteger(ProgramName, GraphSection, "NumLines", lines, false);
    logmodel::RegString(ProgramName, GraphSection, "PN1", pn1, false);
    logmodel::RegString(ProgramName, GraphSection, "PN2", pn2, false);
    logmodel::RegString(ProgramName, GraphSection, "PN3", pn3, false);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(pn1, "C");
    EXPECT_EQ(pn2, "B");
    EXPECT_EQ(pn3, "untouched");

    // The next graph starts from them.
    GraphState next = NewGraph(files, own);
    EXPECT_EQ(next.NumLines, 2);
    EXPECT_EQ(next.Plots[0][0].Channel, 2);
    EXPECT_EQ(next.Plots[1][0].Channel, 1);
}

} // namespace
} // namespace qyr::graphs
