#include "logprog/graphs/GraphDrawing.h"

#include "logprog/graphs/RecordingCanvas.h"
#include "logprog/graphs/Rounding.h"
#include "logprog/graphs/tests/GeneratedLogs.h"
#include "logprog/graphs/tests/GraphFixtures.h"

#include "logprog/model/DFMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace qyr::graphs {
namespace {

using test::FakeDataFiles;

std::vector<Point> TracePoints(const RecordingCanvas& canvas)
{
    std::vector<Point> points;
    bool first = true;
    for (const auto& call : canvas.Of(RecordingCanvas::Kind::Polyline)) {
        points.insert(points.end(), call.points.begin() + (first ? 0 : 1), call.points.end());
        first = false;
    }
    return points;
}

// A run in memory of samples at 1 ms: a value channel and a distance channel (1 m a step).
struct DistanceRun
{
    FakeDataFiles files;
    GraphState state;
    int32_t session = 0;
    std::vector<int32_t> values, metres;

    explicit DistanceRun(int32_t n)
    {
        // A car that speeds up and slows down, stops twice and whose sensor jumps once.
        double at = 0;
        for (int32_t i = 0; i < n; ++i) {
            const bool stopped = (i > n / 5 && i < n / 4) || (i > n / 2 && i < n / 2 + n / 20);
            at += stopped ? 0 : 0.2 + 0.15 * std::sin(i * 0.0001);
            if (i == 3 * n / 4)
                at += 3000;
            metres.push_back(int32_t(at));
            values.push_back(int32_t(30000 + 20000 * std::sin(i * 0.003) + (i * 7919) % 5000));
        }
        session = files.AddInMemory(n - 1, "run");
        files.AddChannel(session, test::Linear("V", 0, false, false, 0.5, 10, 0, 40000),
                         test::Bytes(values, false));
        Reload();
        state.Session = session;
        state.RunTimes = {n - 1};
        state.RowDistanceChannels = {1};
        state.DistPlot = true;
        state.DrawnEnd = state.ZoomEnd = n - 1;
        state.XStack[1] = {0, n - 1};
        state.Plots[0] = {{session, 0}};
        state.TimeShifts[0] = {0};
        state.RealValues = true;
    }
    // The distance channel from metres as they are now.
    void Reload()
    {
        logmodel::TDA& tda = files.Tda(session);
        if (tda.ChannelCount > 1) {
            const std::vector<uint8_t> bytes = test::Bytes(metres, false);
            std::copy(bytes.begin(), bytes.end(), tda.Outputs[1].Data);
            return;
        }
        files.AddChannel(session, test::Linear("Distance", 0, false, false, 1, 0, 0, 65535),
                         test::Bytes(metres, false));
        tda.DistanceChannel = 1;
    }

    std::vector<Point> Draw(const Rect& band)
    {
        RecordingCanvas canvas(band.right + 10, band.bottom + 10);
        GraphPainter painter(state, files);
        painter.DrawTrace(canvas, band, 1, 0, 0, false);
        return TracePoints(canvas);
    }

    // Each sample drawn alone: its column and value, as the painter places them.
    std::vector<std::pair<int32_t, double>> Placed(const Rect& band) const
    {
        const int32_t last = int32_t(metres.size()) - 1;
        const double d0 = metres[size_t(std::min(state.DrawnStart, last))];
        double d1 = metres[size_t(std::min(state.DrawnEnd, last))];
        if (d1 == d0)
            d1 += 1;
        std::vector<std::pair<int32_t, double>> placed;
        for (int64_t t = state.DrawnStart; t < state.DrawnEnd && t <= last; ++t) {
            const double x =
                band.left + (metres[size_t(t)] - d0) * double(band.right - band.left) / (d1 - d0);
            placed.emplace_back(int32_t(RoundToWhole(x)), values[size_t(t)] * 0.5 + 10);
        }
        return placed;
    }

    // The trace a column at a time: each column the samples drawn in it have, its highest then
    // lowest value with the first sample of the next column drawn, as the time axis draws
    // columns.
    std::vector<Point> ByColumns(const Rect& band)
    {
        const auto placed = Placed(band);
        const auto scale = GraphPainter(state, files).ScaleOf(1, 0, band);
        std::vector<Point> points;
        for (size_t k = 0; k < placed.size();) {
            size_t next = k;
            double low = placed[k].second, high = low;
            while (next < placed.size() && placed[next].first == placed[k].first) {
                low = std::min(low, placed[next].second);
                high = std::max(high, placed[next].second);
                ++next;
            }
            if (next < placed.size()) {
                low = std::min(low, placed[next].second);
                high = std::max(high, placed[next].second);
            }
            int32_t y = 0;
            if (scale.Y(high, y))
                points.push_back({placed[k].first, y});
            if (scale.Y(low, y))
                points.push_back({placed[k].first, y});
            k = next;
        }
        return points;
    }
};

// A long trace against the distance is drawn a pixel column at a time from its summary, as
// against time, not a point for each of its samples: each column the extremes of the samples
// the distance places in it (with the next column's first, which the line to it passes), none
// where the distance jumps over a column, a column on its own where the car stands. The
// whole run, part of it, and the run again after its distance changed in place with the same
// ends and the window rebuilt its channels (columns kept from an earlier redraw are not those
// of the changed distance), and a range after a fall of the distance. Columns kept are checked
// once for the distance's summary: a redraw with nothing changed does not read the distance
// again, a rebuild has them checked anew.
TEST(GraphPainter, ALongTraceAgainstDistanceIsDrawnAColumnAtATime)
{
    DistanceRun run(200000);
    const Rect band{0, 10, 399, 190};
    const struct
    {
        const char* what;
        int32_t start, end;
        std::function<void()> change;
        uint64_t checks; // of kept columns in the redraw
    } cases[] = {
        {"the whole run", 0, 199999, [] {}, 0},
        {"its middle", 60000, 150000, [] {}, 0},
        {"the whole run again", 0, 199999, [] {}, 0},
        {"the whole run with nothing changed", 0, 199999, [] {}, 0},
        {"the channels rebuilt, nothing changed", 0, 199999, [&] { run.state.Summaries->Clear(); },
         1},
        {"its distance changed in place, the same at both ends", 0, 199999,
         [&] {
             for (size_t i = 1000; i < 60000; ++i)
                 run.metres[i] = run.metres[1000];
             run.Reload();
             run.state.Summaries->Clear();
         },
         1},
        // Columns are then sought in the samples of the range, not looked up for the run.
        {"its distance falls once before the range drawn", 61000, 149000,
         [&] {
             run.metres[500] = run.metres[499] - 1;
             run.Reload();
             run.state.Summaries->Clear();
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        run.state.DrawnStart = c.start;
        run.state.DrawnEnd = c.end;
        const uint64_t checks = KeptDistanceColumnChecks();
        const std::vector<Point> drawn = run.Draw(band);
        EXPECT_EQ(KeptDistanceColumnChecks() - checks, c.checks);
        const std::vector<Point> expected = run.ByColumns(band);
        EXPECT_LE(drawn.size(), 2u * 400u);
        ASSERT_EQ(drawn.size(), expected.size());
        EXPECT_TRUE(drawn == expected);
    }
}

// A distance that falls somewhere (not repaired, or scaled the wrong way round) is drawn sample
// by sample, as a short trace is: every sample where the distance puts it.
TEST(GraphPainter, ATraceAgainstADistanceThatFallsIsDrawnSampleBySample)
{
    DistanceRun run(100000);
    run.metres[70000] = run.metres[60000] - 1;
    run.Reload();
    const Rect band{0, 10, 399, 190};
    const std::vector<Point> drawn = run.Draw(band);
    const auto placed = run.Placed(band);
    ASSERT_EQ(drawn.size(), placed.size());
    const auto scale = GraphPainter(run.state, run.files).ScaleOf(1, 0, band);
    for (size_t k = 0; k < placed.size(); k += 997) {
        int32_t y = 0;
        ASSERT_TRUE(scale.Y(placed[k].second, y));
        EXPECT_TRUE(drawn[k] == (Point{placed[k].first, y})) << k;
    }
}

using GraphPainterFiles = test::GeneratedLogs;

// A redraw is one window operation: it asks the library about the file it draws once, not for
// each sample the distance places (the traces against distance asked once a sample) nor at
// every one of its other accesses.
TEST_F(GraphPainterFiles, ARedrawChecksItsFileOnce)
{
    samples::TestLogContents contents;
    contents.runTime = 200000;
    for (const char* name : {"Engine Speed", "Throttle", "Boost", "Distance"}) {
        samples::TestChannel channel;
        channel.name = name;
        channel.rateIndex = 3; // 10 ms
        for (int32_t i = 0; i < 20000; ++i)
            channel.raw.push_back(name == std::string("Distance") ? i / 3 : (i * 37) % 4000);
        contents.channels.push_back(channel);
    }
    const std::string path = (folder / "run.stf").string();
    ASSERT_TRUE(samples::WriteTestLog(path, contents));
    logmodel::SessionHandle session = -1;
    ASSERT_TRUE(logmodel::OpenDataFile(path, session, "", false));
    logmodel::DataFileLookup& lookup = logmodel::OpenDataFiles();
    logmodel::TDA* tda = nullptr;
    ASSERT_TRUE(lookup.GetDataAccess(session, tda));
    ASSERT_EQ(tda->GetDistanceChannel(), 3);
    GraphState state;
    state.Session = session;
    state.RunTimes = {contents.runTime};
    state.NumLines = 1;
    state.Plots[0] = {{session, 0}, {session, 1}, {session, 2}};
    state.TimeShifts[0] = {0, 0, 0};
    state.RowDistanceChannels = {3};
    state.ZoomEnd = state.DrawnEnd = contents.runTime;
    state.XStack[1] = {0, contents.runTime};
    state.ColourCycle = {0x0000FF, 0xFF0000, 0x008000};
    state.Ready = true;
    for (const bool distance : {true, false}) {
        SCOPED_TRACE(distance ? "against distance" : "against time");
        state.DistPlot = distance;
        const uint64_t before = logmodel::DataFileChecks();
        {
            GraphPainter painter(state, lookup);
            const PaperExtent extent = painter.ExtendPaper(800, 418);
            RecordingCanvas paper(extent.Width, extent.Height), strip(30, extent.Height);
            painter.DrawGraph(paper, strip, extent);
            EXPECT_GE(TracePoints(paper).size(), 3u * 700u) << "three traces drawn";
        }
        EXPECT_EQ(logmodel::DataFileChecks() - before, 1u);
    }
    // Outside a window operation every access asks.
    const uint64_t before = logmodel::DataFileChecks();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(lookup.GetDataAccess(session, tda));
    EXPECT_EQ(logmodel::DataFileChecks() - before, 3u);
    EXPECT_TRUE(logmodel::CloseDataFile(session));
}

} // namespace
} // namespace qyr::graphs
