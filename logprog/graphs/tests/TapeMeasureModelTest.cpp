/*
 * Tests the tape measure, a table of how far each row's value has moved between a reference time
 * and the cursor time. The fixture builds two in-memory files and a graph state; StartMeasure then
 * takes the reference values into the tape, after which a test moves CurrentTime and reads the
 * cells again. The row count comes from RebuildRows, so a test that changes the plots or the laps
 * calls it again before it measures. The last test needs no graph state: it holds FirstReachSearch
 * against the plain FirstReachWalk.
 */
#include "logprog/graphs/TapeMeasureModel.h"

#include "logprog/graphs/tests/GraphFixtures.h"

#include "logprog/graphs/GraphModel.h"
#include "logprog/model/Vorn99Procs.h"

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

using test::Bytes;
using test::FakeDataFiles;
using test::Linear;

// Steps(100, 1, 100) gives 100, 101 ... 199. Spread over a file of 10000 ms, 100 values are 100 ms
// apart, so the value at 3000 ms is number 30.
std::vector<int32_t> Steps(int n, int step, int start = 0)
{
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(start + i * step);
    return v;
}

// Channels at 100 ms over 10 s. The own file: "Throttle" (i), "Distance" (i x 10 m). The
// other file: "Throttle" (100 + i) and a distance that stops at 200 m.
class TapeMeasureModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        own = files.AddInMemory(10000, "/data/own.stf");
        files.AddChannel(own, Linear("Throttle", 6, true, false, 0.5), Bytes(Steps(100, 1), true));
        const int32_t d = files.AddChannel(own, Linear("Distance", 6, false, false, 1, 0, 0, 2000),
                                           Bytes(Steps(100, 10), false));
        // Distance plots look up positions through this index, so it has to be set before a test
        // turns DistPlot on.
        files.Tda(own).DistanceChannel = d;
        other = files.AddInMemory(10000, "/data/other.stf");
        files.AddChannel(other, Linear("Throttle", 6, true, false),
                         Bytes(Steps(100, 1, 100), true));
        std::vector<int32_t> short_(100);
        for (int i = 0; i < 100; ++i)
            short_[size_t(i)] = std::min(i * 10, 200);
        const int32_t od = files.AddChannel(
            other, Linear("Distance", 6, false, false, 1, 0, 0, 2000), Bytes(short_, false));
        files.Tda(other).DistanceChannel = od;

        state.Session = own;
        state.RunTimes = {10000};
        state.DrawnEnd = state.ZoomEnd = 10000;
        state.ColourCycle = {0x0000FF, 0x00FF00};
        // The order here is the row order the tests rely on: row 0 is the own file's Throttle, row
        // 1 the other file's. Throttle is channel 0 because it was added first.
        state.Plots[0] = {PlotEntry{own, 0}, PlotEntry{other, 0}};
        rows = RebuildRows(state, files);
        state.TimeResolution = 10;
    }
    // Column 0 is the row's name and column 1 its difference. The tape is read at the call, so the
    // same cell can be asked again after CurrentTime has moved.
    std::string Cell(int32_t row, int32_t column)
    {
        return MeasureCellText(tape, state, files, row, column).Text;
    }

    FakeDataFiles files;
    GraphState state;
    TapeMeasureState tape;
    int32_t own = 0, other = 0, rows = 0;
};

TEST_F(TapeMeasureModel, DifferencesFromTheReferenceToTheCursor)
{
    StartMeasure(tape, state, files, rows, 3000);
    EXPECT_EQ(MeasureHeaderText(tape), logmodel::SecondsToLapTimeText(0));
    EXPECT_EQ(Cell(0, 0), "Throttle");
    EXPECT_EQ(Cell(0, 1), "0.0000");
    EXPECT_EQ(Cell(1, 0), "*Throttle");
    EXPECT_EQ(Cell(1, 1), "0.0000");

    tape.CurrentTime = 1500; // 1.5 s before the reference
    EXPECT_EQ(MeasureHeaderText(tape), "-" + logmodel::SecondsToLapTimeText(1.5));
    EXPECT_EQ(Cell(0, 1), "-7.500"); // (15 - 30) x 0.5
    EXPECT_EQ(Cell(1, 1), "-15.00");
    tape.CurrentTime = 9000;
    EXPECT_EQ(MeasureHeaderText(tape), logmodel::SecondsToLapTimeText(6));
    EXPECT_EQ(Cell(1, 1), "60.00");
    // The reference values were taken with RealValues on, so the measure is started again. Raw
    // samples then differ by 90 - 30 = 60, without the factor 0.5 and without decimals.
    state.RealValues = false;
    StartMeasure(tape, state, files, rows, 3000);
    tape.CurrentTime = 9000;
    EXPECT_EQ(Cell(0, 1), "60");
    // Beyond the rows, and a file no longer open: empty.
    EXPECT_EQ(Cell(2, 1), "");
    files.Close(other);
    EXPECT_EQ(Cell(1, 1), "");
}

// Real differences get four decimals below 1 and one fewer for each further power of ten, down to
// none from 1000. The sign plays no part, and raw differences have no decimals.
TEST(TapeMeasureDifference, DecimalsFollowTheSizeOfTheDifference)
{
    const struct
    {
        double d;
        bool real;
        const char* text;
    } cases[] = {
        {0.01234, true, "0.0123"}, {-0.5, true, "-0.5000"}, {5.5, true, "5.500"},
        {12.5, true, "12.50"},     {123.4, true, "123.4"},  {5000, true, "5000"},
        {-1000, true, "-1000"},    {42, false, "42"},       {-7, false, "-7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DifferenceText(c.d, c.real), c.text) << c.d;
}

TEST_F(TapeMeasureModel, DistancePlotRowOfAFileThatNeverGetsThereShowsHyphens)
{
    state.DistPlot = true;
    StartMeasure(tape, state, files, rows, 1000); // 100 m: both files get there
    EXPECT_EQ(Cell(1, 1), "0.0000");
    // The own file gives the distance, 500 m at 5 s, and its Throttle moved by (50 - 10) x 0.5.
    // The other file has no time for 500 m, so its cell holds hyphens rather than a stale number.
    tape.CurrentTime = 5000; // 500 m: the other file stops at 200 m
    EXPECT_EQ(Cell(0, 1), "20.00");
    EXPECT_EQ(Cell(1, 1), NoValueText);
}

TEST_F(TapeMeasureModel, LapRowsOfAMissingChannelShowNoOutput)
{
    const int32_t bare = files.AddInMemory(10000, "/data/bare.stf");
    files.AddChannel(bare, Linear("Speed", 6, true, false), Bytes(Steps(100, 1), true));
    state.Plots[0] = {PlotEntry{own, 0}};
    state.LapPlot = true;
    state.PlotLaps = {PlotLap{other, 0}, PlotLap{bare, 0}};
    state.LapTimeOffsets = {1000, 0};
    rows = RebuildRows(state, files);
    ASSERT_EQ(rows, 3);
    EXPECT_EQ(ValuesGridRows(state, files), rows);
    StartMeasure(tape, state, files, rows, 3000);
    tape.CurrentTime = 4000;
    EXPECT_EQ(Cell(0, 1), "5.000");
    // A lap row carries no star, although its file is not the session's own.
    EXPECT_EQ(Cell(1, 0), "Throttle");
    EXPECT_EQ(Cell(1, 1), "10.00"); // the lap is read 1 s later, at both times
    EXPECT_EQ(Cell(2, 0), NoOutputText);
    EXPECT_EQ(Cell(2, 1), NoValueText);
}

TEST_F(TapeMeasureModel, RowCountsAndLayoutFollowTheValuesGrid)
{
    state.SimpleValuesGrid = false;
    const int32_t all = RebuildRows(state, files);
    EXPECT_EQ(ValuesGridRows(state, files), all);
    // Both channels of both files now have a row, so row 3 is the other file's Distance, which is
    // in no plot.
    EXPECT_EQ(all, 4);
    StartMeasure(tape, state, files, all, 0);
    EXPECT_EQ(tape.ReferenceValues.size(), 4u);
    EXPECT_EQ(MeasureRowOf(state, files, 3).Name, "Distance");
    EXPECT_EQ(MeasureRowOf(state, files, 3).TextColour, 0u);
    EXPECT_EQ(MeasureGridLayout(200), (MeasureLayout{21, 120, 80}));
    // 60.6 and 40.4 are both cut down, so the two widths add up to 100 and not 101.
    EXPECT_EQ(MeasureGridLayout(101), (MeasureLayout{11, 60, 40}));
}

TEST_F(TapeMeasureModel, ReferenceColumnInTimeAndDistancePlots)
{
    tape.ReferenceTime = 2500;
    // 2500 of 10000 ms is a quarter of the 1010 - 10 = 1000 pixels, plus the margin of 10: 260.
    // The ranges below are chosen so that the reference stays at a quarter.
    EXPECT_EQ(MeasureReferenceX(tape, state, files, 1010, 10), 260);
    state.DrawnStart = 2000;
    state.DrawnEnd = 4000;
    EXPECT_EQ(MeasureReferenceX(tape, state, files, 1010, 10), 260);
    state.DistPlot = true; // distances of 2.5 s rounded down to its period: 250 m of 200..400
    EXPECT_EQ(MeasureReferenceX(tape, state, files, 1010, 10), 260);
}

// The search's answers are the walk's, for every target, on traces with flat stretches, on
// one whose samples dip (the walk decides there) and on steps that do not divide the period.
TEST(TapeMeasureSearch, FindsTheWalksFirstReachTimes)
{
    FakeDataFiles files;
    const int32_t s = files.AddInMemory(20000, "/data/run.stf");
    std::vector<int32_t> flat, dips;
    for (int i = 0; i < 200; ++i) {
        // Rises to 196, rests at 200 for 70 samples, then climbs to 437. On the flat stretch the
        // first time must win, not just one that matches.
        flat.push_back(i < 50 ? i * 4 : i < 120 ? 200 : 200 + (i - 120) * 3);
        // Sample 16 is 88 and sample 17 only 51, so a search by halves could not be relied on
        // here.
        dips.push_back(i * 3 - (i % 17 == 0 ? 40 : 0) + 40);
    }
    const int32_t a = files.AddChannel(s, Linear("Flat", 6, false, false), Bytes(flat, false));
    const int32_t b = files.AddChannel(s, Linear("Dips", 6, false, false), Bytes(dips, false));
    const logmodel::TDA& tda = files.Tda(s);
    FirstReachSearch search;
    EXPECT_TRUE(search.NeverDecreases(tda, a));
    EXPECT_FALSE(search.NeverDecreases(tda, b));
    for (int32_t channel : {a, b}) {
        for (int32_t step : {1, 7, 10, 100, 250}) {
            // The targets start below the lowest sample and end above the highest, 637, so reached
            // at once and never reached are both covered.
            for (double target = -5; target <= 700; target += 3.5) {
                for (int32_t runTime : {19999, 15050}) {
                    EXPECT_EQ(search.Find(tda, channel, runTime, target, step),
                              FirstReachWalk(tda, channel, runTime, target, step))
                        << channel << " " << step << " " << target << " " << runTime;
                }
            }
        }
    }
}

} // namespace
} // namespace qyr::graphs
