#include "logprog/graphs/LapPlotDrawing.h"

#include "logprog/graphs/tests/GraphFixtures.h"

#include "logprog/graphs/RecordingCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace qyr::graphs {
namespace {

using test::FakeDataFiles;
using Kind = RecordingCanvas::Kind;

constexpr Colour Lap0 = 0x0000FF, Lap1 = 0x00FF00, Lap2 = 0xFF0000, Lap3 = 0x00FFFF;

// Files in memory sampled every 10 ms: channel 0 "Speed", channel 1 "Distance" in whole
// metres. The first file added is the graph's own; its one lap is the reference.
struct LapFiles
{
    FakeDataFiles files;
    GraphState state;

    int32_t Add(int32_t runTime, const std::function<int32_t(int32_t)>& metres,
                const std::function<int32_t(int32_t)>& speed = {})
    {
        const int32_t s = files.AddInMemory(runTime, "lap" + std::to_string(count++));
        std::vector<int32_t> distance, values;
        for (int32_t t = 0; t <= runTime; t += 10) {
            distance.push_back(std::max(0, metres(t)));
            values.push_back(speed ? speed(t) : t / 10 % 200);
        }
        files.AddChannel(s, test::Linear("Speed", 3, false, false, 1, 0, 0, 255),
                         test::Bytes(values, false));
        files.AddChannel(s, test::Linear("Distance", 3, false, false, 1, 0, 0, 65535),
                         test::Bytes(distance, false));
        files.Tda(s).DistanceChannel = 1;
        if (state.Session < 0) {
            state.Session = s;
            state.RunTimes = {runTime};
            state.RowDistanceChannels = {1};
            state.Plots[0] = {{s, 0}};
            state.NumLines = 1;
            state.ColourCycle = {Lap0, Lap1, Lap2, Lap3};
            state.LapPlot = true;
            state.ShowDifferenceBand = true;
            View(0, runTime);
        }
        return s;
    }
    // One lap in the file's lap list.
    void SetLap(int32_t session, int32_t start, int32_t end, std::vector<int32_t> splits = {})
    {
        logmodel::TLT lap;
        lap.StartTime = start;
        lap.EndTime = end;
        lap.LapTime = end - start;
        lap.Splits = std::move(splits);
        files.Tda(session).Laps = {lap};
    }
    void View(int32_t from, int32_t to)
    {
        state.XStack[1] = {from, to};
        state.ZoomStart = state.DrawnStart = from;
        state.ZoomEnd = state.DrawnEnd = to;
    }
    // Lap k of PlotLaps: lap 0 of session, with its offsets.
    void AddLap(int32_t session, int32_t timeOffset, int32_t distanceOffset)
    {
        state.PlotLaps.push_back({session, 0});
        state.LapTimeOffsets.push_back(timeOffset);
        state.LapDistanceOffsets.push_back(distanceOffset);
    }
    DifferenceBand Band()
    {
        GraphPainter painter(state, files);
        return LapPlotPainter(painter, state, files).ComputeDifferenceBand();
    }
    RecordingCanvas Draw(int32_t width = 700, int32_t height = 400)
    {
        RecordingCanvas canvas(width, height);
        RecordingCanvas labels(40, height);
        GraphPainter painter(state, files);
        LapPlotPainter::Attach(painter);
        painter.DrawLapPlots(canvas, &labels, 0, 5, false, height, width);
        return canvas;
    }

    int count = 0;
};

std::vector<Point> PointsIn(const RecordingCanvas& canvas, Colour colour)
{
    std::vector<Point> points;
    for (const auto& call : canvas.Of(Kind::Polyline))
        if (call.colour == colour)
            points.insert(points.end(), call.points.begin(), call.points.end());
    return points;
}

// 10 m/s from the start of the run.
int32_t Steady(int32_t t)
{
    return t / 100;
}

TEST(LapBand, DistanceModeTimeDifferenceLapAheadPositive)
{
    const struct
    {
        int32_t lead;
        int32_t sign;
        int64_t minimum, maximum;
    } cases[] = {
        {500, 1, 0, 1000},    // the lap reaches each metre 0.5 s sooner
        {-500, -1, -1000, 0}, // and 0.5 s later
    };
    for (const auto& c : cases) {
        LapFiles f;
        f.state.DistPlot = true;
        const int32_t own = f.Add(60000, Steady);
        f.SetLap(own, 0, 50000);
        f.View(0, 40000);
        // The lap starts 20 s into its file; it is where the reference is `lead` ms later.
        const int32_t lap = f.Add(80000, [&](int32_t t) { return (t - 20000 + c.lead) / 100; });
        f.SetLap(lap, 20000, 70000);
        f.AddLap(lap, 20000, 0);
        const DifferenceBand band = f.Band();
        ASSERT_EQ(band.Curves.size(), 1u);
        ASSERT_EQ(band.Entries, 400); // 0 to 400 m
        EXPECT_EQ(band.Curves[0].size(), 500u);
        for (int32_t j = 10; j < 390; ++j)
            EXPECT_NEAR(band.Curves[0][size_t(j)], c.lead, 3) << c.lead << " at " << j;
        EXPECT_EQ(band.Minimum, c.minimum) << c.lead;
        EXPECT_EQ(band.Maximum, c.maximum) << c.lead;
        EXPECT_FALSE(band.Flat);
        // Seconds with one decimal.
        EXPECT_EQ(band.Labels[2], c.lead > 0 ? "0.5" : "-0.5");
        EXPECT_EQ(f.state.DifferenceCurves, band.Curves);
    }
}

TEST(LapBand, TimeModeDistanceDifference)
{
    LapFiles f;
    const int32_t own = f.Add(60000, Steady);
    f.SetLap(own, 0, 50000);
    // The lap runs at twice the speed for its first 1.2 s, then 12 m ahead at the same speed.
    const int32_t lap = f.Add(80000, [](int32_t t) {
        const int32_t in = t - 20000;
        return in < 1200 ? std::max(0, in / 50) : in / 100 + 12;
    });
    f.SetLap(lap, 20000, 70000);
    f.AddLap(lap, 20000, 0);
    f.state.XStack[1] = {0, 50000};
    f.state.DrawnStart = 2000;
    f.state.DrawnEnd = 12000;
    const DifferenceBand band = f.Band();
    ASSERT_EQ(band.Entries, 1000); // 10 s at 10 ms
    ASSERT_EQ(band.Curves[0].size(), 1000u);
    for (int32_t v : band.Curves[0])
        ASSERT_EQ(v, 12);
    EXPECT_EQ(band.Minimum, 10);
    EXPECT_EQ(band.Maximum, 15);
    EXPECT_EQ(band.Labels[0], "10.0");
    EXPECT_EQ(band.Labels[4], "15.0");

    // A lap file without a distance channel gives 0.
    f.files.Tda(lap).DistanceChannel = -1;
    const DifferenceBand none = f.Band();
    EXPECT_TRUE(std::all_of(none.Curves[0].begin(), none.Curves[0].end(),
                            [](int32_t v) { return v == 0; }));
}

TEST(LapBand, FlatCurvesDrawAMidBandLine)
{
    // The lap is the reference again: every difference 0, so the widened scale is still 0 .. 0.
    LapFiles f;
    f.state.DistPlot = true;
    const int32_t own = f.Add(60000, Steady);
    f.SetLap(own, 0, 50000);
    f.AddLap(own, 0, 0);
    const DifferenceBand band = f.Band();
    EXPECT_TRUE(band.Flat);
    EXPECT_EQ(band.Minimum, -1000);
    EXPECT_EQ(band.Maximum, 1000);
    EXPECT_EQ(band.Labels[0], "-1.0");
    EXPECT_EQ(band.Labels[4], "1.0");

    const RecordingCanvas canvas = f.Draw();
    const LapBandGeometry g = LapBandLayout(400 - 20, 1);
    const int32_t mid = (g.BandTop + g.BandBottom - 1) / 2;
    bool line = false;
    for (const auto& call : canvas.Of(Kind::Line))
        line = line || (call.colour == Lap1 && call.points[0].y == mid && call.points[1].y == mid);
    EXPECT_TRUE(line);
    EXPECT_TRUE(PointsIn(canvas, Lap1).size() > 0); // the lap's trace above the band
    for (const Point& p : PointsIn(canvas, Lap1))
        EXPECT_LT(p.y, g.PlotsBottom); // and nothing of it as a curve in the band
}

// The band's labels are as readable as the graph's y labels: not the 7 points at which a 9 reads
// as a 3, each clear of the next.
TEST(LapBand, LabelsAreLargeEnoughToRead)
{
    LapFiles f;
    f.state.DistPlot = true;
    const int32_t own = f.Add(60000, Steady);
    f.SetLap(own, 0, 50000);
    f.AddLap(own, 0, 0);
    RecordingCanvas canvas(700, 400);
    RecordingCanvas labels(40, 400);
    GraphPainter painter(f.state, f.files);
    LapPlotPainter::Attach(painter);
    painter.DrawLapPlots(canvas, &labels, 0, 5, false, 400, 700);
    const auto texts = labels.Of(Kind::Text);
    ASSERT_FALSE(texts.empty());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_GE(texts[i].fontPoints, 8) << texts[i].text;
        EXPECT_GE(texts[i].points[0].x, 0) << texts[i].text;
        if (i > 0 && texts[i].points[0].x == texts[i - 1].points[0].x) {
            EXPECT_GE(std::abs(texts[i].points[0].y - texts[i - 1].points[0].y), 10);
        }
    }
}

TEST(LapBand, ThreeLapsStackOnePixelApart)
{
    LapFiles f;
    f.state.DistPlot = true;
    const int32_t own = f.Add(60000, Steady);
    f.SetLap(own, 0, 50000);
    f.View(0, 40000);
    // Three equal laps that gain on the reference from their start: the first entry is the
    // band's minimum, 0.
    for (int k = 0; k < 3; ++k) {
        const int32_t lap =
            f.Add(80000, [](int32_t t) { return t < 20000 ? 0 : (t - 20000) / 90; });
        f.SetLap(lap, 20000, 70000);
        f.AddLap(lap, 20000, 0);
    }
    const RecordingCanvas canvas = f.Draw();
    const LapBandGeometry g = LapBandLayout(400 - 20, 1);
    EXPECT_EQ(f.Band().Minimum, 0);
    const Colour colours[] = {Lap1, Lap2, Lap3};
    for (int k = 0; k < 3; ++k) {
        std::vector<Point> band;
        for (const Point& p : PointsIn(canvas, colours[k]))
            if (p.y >= g.BandTop)
                band.push_back(p);
        ASSERT_FALSE(band.empty()) << k;
        EXPECT_EQ(band.front().x, 0) << k;
        EXPECT_EQ(band.front().y, g.BandBottom - k - 1) << k;
    }
}

TEST(LapBand, ReferenceStretchPointsAtOneDistanceLeaveEntriesZero)
{
    LapFiles f;
    f.state.DistPlot = true;
    f.state.StretchDist = true;
    const int32_t own = f.Add(60000, Steady);
    f.SetLap(own, 0, 50000);
    f.View(0, 40000);
    const int32_t lap = f.Add(80000, [](int32_t t) { return (t - 19500) / 100; });
    f.SetLap(lap, 20000, 70000);
    f.AddLap(lap, 20000, 0);
    // Every reference stretch point within the first metre.
    f.state.StretchTimes = {{0, 50, 90}, {20000, 40000, 70000}};
    const DifferenceBand band = f.Band();
    ASSERT_EQ(band.Curves.size(), 1u);
    for (int32_t v : band.Curves[0])
        ASSERT_EQ(v, 0);
    EXPECT_TRUE(band.Flat);

    // Usable stretch points, and a lap whose offset puts it 0.5 s ahead: the lead shows
    // inside the segments.
    LapFiles g;
    g.state.DistPlot = true;
    g.state.StretchDist = true;
    g.SetLap(g.Add(60000, Steady), 0, 50000);
    g.View(0, 40000);
    const int32_t ahead = g.Add(80000, [](int32_t t) { return (t - 20000) / 100; });
    g.SetLap(ahead, 20000, 70000);
    g.AddLap(ahead, 20500, 0);
    g.state.StretchTimes = {{0, 20000, 40000}, {20000, 40000, 60000}};
    const DifferenceBand stretched = g.Band();
    EXPECT_NEAR(stretched.Curves[0][100], 500, 3);
    EXPECT_NEAR(stretched.Curves[0][300], 500, 3);
    EXPECT_EQ(stretched.Curves[0][0], 0); // entries at the band's ends are not set
}

TEST(LapBand, DamagedLapRecordsDrawNothing)
{
    const struct
    {
        const char* what;
        std::vector<int32_t> times;
        int32_t start, end;
    } cases[] = {
        {"stretch times out of order", {20000, 50000, 40000, 70000}, 20000, 70000},
        {"stretch time beyond the run", {20000, 40000, 60000, 90000}, 20000, 70000},
        {"lap ending before it starts", {20000, 40000, 60000, 70000}, 70000, 20000},
    };
    for (const auto& c : cases) {
        LapFiles f;
        f.state.DistPlot = true;
        f.state.StretchDist = true;
        const int32_t own = f.Add(60000, Steady);
        f.SetLap(own, 0, 50000);
        f.View(0, 40000);
        const int32_t lap = f.Add(80000, [](int32_t t) { return (t - 19500) / 100; });
        f.SetLap(lap, c.start, c.end);
        f.AddLap(lap, 20000, 0);
        f.state.StretchTimes = {{0, 10000, 20000, 40000}, c.times};
        const RecordingCanvas canvas = f.Draw();
        EXPECT_TRUE(PointsIn(canvas, Lap1).empty()) << c.what;
        EXPECT_FALSE(PointsIn(canvas, Lap0).empty()) << c.what; // the reference still drawn
        const DifferenceBand band = f.Band();
        ASSERT_EQ(band.Curves.size(), 1u);
        EXPECT_TRUE(std::all_of(band.Curves[0].begin(), band.Curves[0].end(), [](int32_t v) {
            return v == 0;
        })) << c.what;
    }
}

TEST(LapPlotDrawing, StretchedLapLandsOnTheReferenceSegment)
{
    // Reference: 0 to 400 m in 40 s. The lap covers 440 m between its two stretch points.
    LapFiles f;
    f.state.DistPlot = true;
    f.state.StretchDist = true;
    const int32_t own = f.Add(60000, Steady);
    f.SetLap(own, 0, 40000);
    f.View(0, 40000);
    const int32_t lap = f.Add(60000, [](int32_t t) { return t * 11 / 1000; });
    f.SetLap(lap, 0, 40000);
    f.AddLap(lap, 0, 0);
    f.state.StretchTimes = {{0, 40000}, {0, 40000}};
    const RecordingCanvas canvas = f.Draw(700, 400);
    const std::vector<Point> reference = PointsIn(canvas, Lap0);
    const std::vector<Point> stretched = PointsIn(canvas, Lap1);
    ASSERT_FALSE(reference.empty());
    ASSERT_FALSE(stretched.empty());
    // From the segment's first column to (nearly) its last, as the reference.
    EXPECT_EQ(stretched.front().x, 0);
    EXPECT_EQ(reference.front().x, 0);
    EXPECT_NEAR(stretched.back().x, reference.back().x, 2);
    EXPECT_GE(stretched.back().x, 690 - 5 - 3);

    // Unstretched, the longer lap runs off the reference's range early.
    f.state.StretchDist = false;
    const RecordingCanvas plain = f.Draw(700, 400);
    ASSERT_FALSE(PointsIn(plain, Lap1).empty());
}

TEST(LapPlotDrawing, LapsAlignedByTimeOffset)
{
    // In time mode lap k's samples from its offset on lie over the reference's.
    LapFiles f;
    const int32_t own = f.Add(60000, Steady, [](int32_t) { return 10; });
    f.SetLap(own, 0, 20000);
    f.View(0, 20000);
    const int32_t lap =
        f.Add(60000, Steady, [](int32_t t) { return t >= 30000 && t < 50000 ? 100 : 10; });
    f.SetLap(lap, 30000, 50000);
    f.AddLap(lap, 30000, 0);
    f.state.ShowDifferenceBand = false;
    const RecordingCanvas canvas = f.Draw();
    const std::vector<Point> reference = PointsIn(canvas, Lap0);
    const std::vector<Point> added = PointsIn(canvas, Lap1);
    ASSERT_FALSE(added.empty());
    // The lap's high values fill the whole range, the reference's low ones too.
    EXPECT_EQ(added.front().x, reference.front().x);
    EXPECT_LT(added.front().y, reference.front().y);
    EXPECT_LT(added[added.size() / 2].y, reference[reference.size() / 2].y);
    // Without the band the plots take the whole height.
    EXPECT_EQ(f.state.PlotBottom, 380);
}

} // namespace
} // namespace qyr::graphs
