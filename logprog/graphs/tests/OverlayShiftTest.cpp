/*
 * Checks how a drag slides one overlaid file against the graph's own file, and which vertical band
 * each plot gets. The fixture fills a GraphState by hand, with TimeShifts running parallel to the
 * entries in Plots, and the tests change the shifts through the free functions and read them back.
 * A shift goes with a session, so one drag moves that file's entries in all shown plots together.
 * When rows are rebuilt, shifts have to be remembered before and restored after, because the
 * rebuild leaves them at 0.
 */
#include "logprog/graphs/OverlayShift.h"

#include "logprog/graphs/tests/GraphFixtures.h"

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

using test::Bytes;
using test::FakeDataFiles;
using test::Linear;

// The own file with a distance channel (12 m per 100 ms sample), two other files; plot 1 and
// plot 2 both show b, plot 3 shows c.
class OverlayShift : public ::testing::Test
{
protected:
    void SetUp() override
    {
        own = files.AddInMemory(10000, "/data/own.stf");
        std::vector<int32_t> metres;
        // 101 samples and not 100, so that the end of the file at 10000 ms has a sample of its
        // own: 1200 m.
        for (int i = 0; i < 101; ++i)
            metres.push_back(i * 12);
        const int32_t d =
            files.AddChannel(own, Linear("Distance", 6, false, false), Bytes(metres, false));
        files.Tda(own).DistanceChannel = d;
        b = files.AddInMemory(10000, "/data/b.stf");
        c = files.AddInMemory(10000, "/data/c.stf");
        state.Session = own;
        state.NumLines = 3;
        state.RowDistanceChannels = {d};
        // The own file is entry 0 in each plot, and b stands at index 1, 1 and 2, which is where
        // the expected vectors hold its shift.
        state.Plots[0] = {PlotEntry{own, 0}, PlotEntry{b, 0}, PlotEntry{c, 0}};
        state.Plots[1] = {PlotEntry{own, 0}, PlotEntry{b, 1}};
        state.Plots[2] = {PlotEntry{own, 0}, PlotEntry{c, 0}, PlotEntry{b, 0}};
        // One shift per entry: the tests index both lists alike.
        for (int p = 0; p < PlotCount; ++p)
            state.TimeShifts[size_t(p)].assign(state.Plots[size_t(p)].size(), 0);
        // A plot 500 px wide over 10000 ms makes one pixel 20 ms.
        state.PlotLeft = 30;
        state.PlotRight = 530;
        state.DrawnStart = 0;
        state.DrawnEnd = 10000;
    }
    FakeDataFiles files;
    GraphState state;
    int32_t own = 0, b = 0, c = 0;
};

TEST_F(OverlayShift, DragLowersEveryShiftOfTheFileInAllPlots)
{
    ASSERT_TRUE(ApplyOverlayShift(state, files, b, 50)); // 50 px of 500 over 10 s
    EXPECT_EQ(state.TimeShifts[0], (std::vector<int32_t>{0, -1000, 0}));
    EXPECT_EQ(state.TimeShifts[1], (std::vector<int32_t>{0, -1000}));
    EXPECT_EQ(state.TimeShifts[2], (std::vector<int32_t>{0, 0, -1000}));
    // A plot not shown keeps its shifts.
    state.NumLines = 2;
    // The second drag adds to the first, -1000 - 1000 = -2000, in the two plots still shown.
    ASSERT_TRUE(ApplyOverlayShift(state, files, b, 50));
    EXPECT_EQ(state.TimeShifts[2], (std::vector<int32_t>{0, 0, -1000}));
    EXPECT_EQ(state.TimeShifts[1], (std::vector<int32_t>{0, -2000}));
}

TEST_F(OverlayShift, DeltasTruncateTowardZero)
{
    const struct
    {
        bool distance;
        int32_t drawnEnd;
        int32_t pixels;
        // Time: -7 * 1650 / 500 = -23.1 gives -23. Distance has the opposite sign and counts
        // metres: 10 s span 1200 m, so 50 px are 120 m and give -120, and -1 px is 2.4 m and gives
        // 2. Over 5 s, 3 px of 600 m are 3.6 m and give -3.
        int32_t delta;
    } cases[] = {{false, 10000, 50, 1000}, {false, 1650, -7, -23},  {false, 1650, 7, 23},
                 {false, 10000, 0, 0},     {true, 10000, 50, -120}, {true, 10000, -1, 2},
                 {true, 5000, 3, -3}};
    for (const auto& c : cases) {
        state.DistPlot = c.distance;
        state.DrawnEnd = c.drawnEnd;
        EXPECT_EQ(OverlayShiftDelta(state, files, c.pixels), c.delta)
            << c.distance << " " << c.drawnEnd << " " << c.pixels;
    }
    // -7 px where one pixel is 3.3 ms: the shift goes up by 23.
    state.DistPlot = false;
    state.DrawnEnd = 1650;
    ASSERT_TRUE(ApplyOverlayShift(state, files, c, -7));
    EXPECT_EQ(state.TimeShifts[0][2], 23);
    // No drag and no plot width shift nothing.
    EXPECT_FALSE(ApplyOverlayShift(state, files, c, 0));
    // Equal edges leave a width of 0, by which pixels can't be scaled, so the call reports false
    // and the 23 from before stays.
    state.PlotRight = state.PlotLeft;
    EXPECT_FALSE(ApplyOverlayShift(state, files, c, 40));
    EXPECT_EQ(state.TimeShifts[0][2], 23);
}

TEST_F(OverlayShift, ResetsMenusAndShiftsCarriedAcrossAnEdit)
{
    // Sessions come once each in order of first appearance, without the graph's own: plot 3 lists
    // c before b, but plot 1 has already settled the order.
    EXPECT_EQ(OverlaySessions(state), (std::vector<int32_t>{b, c}));
    state.NumLines = 1;
    state.Plots[0] = {PlotEntry{own, 0}, PlotEntry{c, 0}, PlotEntry{c, 1}, PlotEntry{b, 0}};
    state.TimeShifts[0] = {0, 0, 0, 0};
    EXPECT_EQ(OverlaySessions(state), (std::vector<int32_t>{c, b}));
    state.NumLines = 3;

    ApplyOverlayShift(state, files, b, 50);
    ApplyOverlayShift(state, files, c, 25);
    const auto remembered = RememberShifts(state);
    EXPECT_EQ(remembered,
              (std::vector<std::pair<int32_t, int32_t>>{{own, 0}, {c, -500}, {b, -1000}}));
    // An edit adds another entry of b; the rows are rebuilt with every shift 0.
    state.Plots[1].push_back(PlotEntry{b, 2});
    // Plots[1] now has three entries while TimeShifts[1] still holds two, so the three values
    // expected below show that RestoreShifts also fits the list's length to the entries.
    for (auto& shifts : state.TimeShifts)
        std::fill(shifts.begin(), shifts.end(), 0);
    RestoreShifts(state, remembered);
    EXPECT_EQ(state.TimeShifts[1], (std::vector<int32_t>{0, -1000, -1000}));
    EXPECT_EQ(state.TimeShifts[0], (std::vector<int32_t>{0, -500, -500, -1000}));

    // Both entries of c in plot 1 go back to 0, while b keeps its -1000.
    ResetOverlayShifts(state, c);
    EXPECT_EQ(state.TimeShifts[0], (std::vector<int32_t>{0, 0, 0, -1000}));
    EXPECT_EQ(state.TimeShifts[2], (std::vector<int32_t>{0, 0, -1000}));
    for (int32_t session : OverlaySessions(state))
        ResetOverlayShifts(state, session);
    for (const auto& shifts : state.TimeShifts)
        for (int32_t s : shifts)
            EXPECT_EQ(s, 0);
}

TEST(OverlayPlotBand, BandsOfOneTwoAndThreePlots)
{
    const struct
    {
        int32_t plot, plots;
        // The second and fourth numbers are the band's top and bottom. Two plots split at (5 +
        // 380) / 2 = 192, three at steps of 375 / 3 = 125; the gap at a split takes 10 px from an
        // outer plot and 9 from the middle one.
        Rect band;
    } cases[] = {{1, 1, {0, 5, 0, 380}},
                 {1, 2, {0, 5, 0, 192 - 10}},
                 {2, 2, {0, 192 + 10, 0, 380}},
                 {1, 3, {0, 5, 0, 5 + 125 - 10}},
                 {2, 3, {0, 5 + 125 + 9, 0, 5 + 250 - 9}},
                 {3, 3, {0, 5 + 250 + 10, 0, 380}}};
    for (const auto& c : cases)
        EXPECT_EQ(PlotBand(c.plot, c.plots, 5, 380), c.band) << c.plot << "/" << c.plots;
}

} // namespace
} // namespace qyr::graphs
