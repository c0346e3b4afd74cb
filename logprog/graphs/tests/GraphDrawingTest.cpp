#include "logprog/graphs/GraphDrawing.h"

#include "logprog/graphs/tests/GeneratedLogs.h"
#include "logprog/graphs/tests/GraphFixtures.h"

#include "logprog/graphs/GraphModel.h"
#include "logprog/graphs/RecordingCanvas.h"
#include "logprog/graphs/ValuesPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>

namespace qyr::graphs {
namespace {

using test::FakeDataFiles;
using Kind = RecordingCanvas::Kind;

// The points of a trace as drawn: every polyline's points, the repeated first point of each
// batch after the first left out.
std::vector<Point> TracePoints(const RecordingCanvas& canvas)
{
    std::vector<Point> points;
    bool first = true;
    for (const auto& call : canvas.Of(Kind::Polyline)) {
        points.insert(points.end(), call.points.begin() + (first ? 0 : 1), call.points.end());
        first = false;
    }
    return points;
}

// A graph of one file in memory with one 16-bit channel of the samples given, plotted alone.
struct OneTrace
{
    FakeDataFiles files;
    GraphState state;
    int32_t session = 0;

    OneTrace(int32_t runTime, uint8_t rateIndex, const std::vector<int32_t>& samples,
             double minimum = 0, double maximum = 65535)
    {
        session = files.AddInMemory(runTime, "trace");
        files.AddChannel(session,
                         test::Linear("T", rateIndex, false, false, 1, 0, minimum, maximum),
                         test::Bytes(samples, false));
        state.Session = session;
        state.RunTimes = {runTime};
        state.Plots[0] = {{session, 0}};
        state.TimeShifts[0] = {0};
        state.DrawnStart = state.ZoomStart = 0;
        state.DrawnEnd = state.ZoomEnd = runTime;
        state.XStack[1] = {0, runTime};
        state.ColourCycle = {0x0000FF, 0x008000};
    }
    // Draws the trace into a band of the width given; the canvas keeps the calls.
    RecordingCanvas Draw(int32_t width, int32_t plot = 1, int32_t entry = 0, int32_t shift = 0)
    {
        RecordingCanvas canvas(width + 10, 200);
        GraphPainter painter(state, files);
        painter.DrawTrace(canvas, {0, 10, width, 110}, plot, entry, shift, false);
        return canvas;
    }
};

std::vector<int32_t> Noise(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<int32_t> v(n);
    for (auto& x : v)
        x = int32_t(random() % 65536);
    return v;
}

TEST(GraphTrace, OneStrokePerColumnWhenSamplesOutnumberColumns)
{
    // 1 kHz over 60 s in 600 px.
    OneTrace graph(60000, 0, Noise(60000, 1));
    const auto points = TracePoints(graph.Draw(600));
    ASSERT_EQ(points.size(), 1200u);
    for (size_t i = 0; i < points.size(); ++i)
        EXPECT_EQ(points[i].x, int32_t(i / 2)) << i;
    // A stroke goes from the column's maximum (higher up, smaller y) to its minimum.
    for (size_t i = 0; i < points.size(); i += 2)
        EXPECT_LE(points[i].y, points[i + 1].y) << i;

    // 0.3 s of it: every sample.
    graph.state.DrawnStart = 1000;
    graph.state.DrawnEnd = 1300;
    EXPECT_EQ(TracePoints(graph.Draw(600)).size(), 300u);
}

TEST(GraphTrace, SamplesAgainstColumnsDecideTheRoad)
{
    // 600 samples of 10 ms in 600 px: strokes; 599: every sample.
    OneTrace strokes(6000, 3, Noise(600, 2));
    EXPECT_EQ(TracePoints(strokes.Draw(600)).size(), 1200u);
    OneTrace every(5990, 3, Noise(599, 3));
    const auto points = TracePoints(every.Draw(600));
    ASSERT_EQ(points.size(), 599u);
    EXPECT_EQ(points[1].x, 600 * 10 / 5990);
}

TEST(GraphTrace, LongTracesGoInBatchesThatJoin)
{
    OneTrace graph(25000, 0, Noise(25000, 4));
    const RecordingCanvas canvas = graph.Draw(30000);
    const auto lines = canvas.Of(Kind::Polyline);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].points.size(), 10000u);
    EXPECT_EQ(lines[1].points.size(), 10000u);
    EXPECT_EQ(lines[1].points.front(), lines[0].points.back());
    EXPECT_EQ(lines[2].points.front(), lines[1].points.back());
    EXPECT_EQ(TracePoints(canvas).size(), 25000u);
}

TEST(GraphTrace, ColumnExtremesMatchAReference)
{
    // Columns of a few samples read them; wider ones take the summary's blocks, from one level
    // (a column of 100 samples) to every level of a million samples (one column), with zooms
    // that start and end inside a block of 32 samples and inside larger ones.
    for (const auto& [samples, width, start, end] :
         {std::tuple{100003, 601, 0, 100003}, std::tuple{77777, 333, 1234, 70001},
          std::tuple{5000, 997, 17, 4999}, std::tuple{40000, 1, 0, 40000},
          std::tuple{1048613, 1, 0, 1048613}, std::tuple{1048613, 3, 45, 1048000},
          std::tuple{300007, 7, 31, 299969}, std::tuple{200000, 1597, 33, 199999},
          std::tuple{262144, 64, 65535, 196609}, std::tuple{90001, 45, 4095, 86017}}) {
        const auto values = Noise(size_t(samples), uint32_t(samples));
        OneTrace graph(samples, 0, values);
        graph.state.DrawnStart = start;
        graph.state.DrawnEnd = end;
        const auto points = TracePoints(graph.Draw(width));
        ASSERT_EQ(points.size(), size_t(2 * width)) << samples;
        // A summary serves every case whose columns hold 64 samples or more.
        EXPECT_EQ(graph.state.Summaries && graph.state.Summaries->Made() == 1,
                  (end - start) / width >= 64)
            << samples << " " << width;
        const GraphPainter::TraceScale scale =
            GraphPainter(graph.state, graph.files).ScaleOf(1, 0, {0, 10, width, 110});
        const int64_t m = start, e = end;
        for (int64_t c = 0; c < width; ++c) {
            const int64_t from = (m + c * (e - m) / width);
            const int64_t to = (m + (c + 1) * (e - m) / width);
            int32_t high = INT32_MIN, low = INT32_MAX;
            for (int64_t n = from; n <= std::min<int64_t>(to, samples - 1); ++n) {
                high = std::max(high, values[size_t(n)]);
                low = std::min(low, values[size_t(n)]);
            }
            int32_t yHigh = 0, yLow = 0;
            ASSERT_TRUE(scale.Y(high, yHigh));
            ASSERT_TRUE(scale.Y(low, yLow));
            EXPECT_EQ(points[size_t(2 * c)].y, yHigh) << samples << " column " << c;
            EXPECT_EQ(points[size_t(2 * c + 1)].y, yLow) << samples << " column " << c;
        }
    }
}

TEST(GraphTrace, RedrawsKeepTheSummariesOfTheChannelsTheyDraw)
{
    OneTrace graph(1000000, 0, Noise(1000000, 12));
    GraphState& state = graph.state;
    state.Ready = true;
    auto redraw = [&] {
        // Each paint of the window makes a painter of its own.
        GraphPainter painter(state, graph.files);
        const PaperExtent extent = painter.ExtendPaper(1600, 918);
        RecordingCanvas paper(extent.Width, extent.Height), strip(30, extent.Height);
        painter.DrawGraph(paper, strip, extent);
        return TracePoints(paper);
    };
    const auto whole = redraw();
    ASSERT_TRUE(state.Summaries);
    EXPECT_EQ(state.Summaries->Made(), 1);
    // A zoom step, a scroll step and a narrower window read the same summary.
    state.ZoomStart = 250000;
    state.ZoomEnd = 750000;
    redraw();
    state.ZoomStart = 300000;
    state.ZoomEnd = 800000;
    redraw();
    state.ZoomStart = 0;
    state.ZoomEnd = 1000000;
    {
        GraphPainter painter(state, graph.files);
        const PaperExtent extent = painter.ExtendPaper(700, 918);
        RecordingCanvas paper(extent.Width, extent.Height), strip(30, extent.Height);
        painter.DrawGraph(paper, strip, extent);
    }
    EXPECT_EQ(state.Summaries->Made(), 1);
    EXPECT_EQ(redraw(), whole);
    // Samples somewhere else (maths recalculated into a new block) get a summary of their own;
    // samples changed in place are seen once the window clears the summaries, as it does when
    // it rebuilds its channels.
    std::vector<uint8_t> other = test::Bytes(Noise(1000000, 13), false);
    logmodel::TOutput& output = graph.files.Tda(graph.session).Outputs[0];
    uint8_t* const own = output.Data;
    output.Data = other.data();
    const auto moved = redraw();
    EXPECT_EQ(state.Summaries->Made(), 2);
    EXPECT_NE(moved, whole);
    output.Data = own;
    std::copy(other.begin(), other.end(), own);
    state.Summaries->Clear();
    EXPECT_EQ(redraw(), moved);
    // The channel taken off the graph: its summary goes with the next redraw.
    state.Plots[0].clear();
    redraw();
    EXPECT_EQ(state.Summaries->Count(), 0u);
}

TEST(GraphTrace, OverlaysShiftedAndEndingEarly)
{
    OneTrace graph(10000, 3, Noise(1000, 5));
    const int32_t other = graph.files.AddInMemory(8000, "overlay");
    graph.files.AddChannel(other, test::Linear("O", 6, false, false, 1, 0, 0, 65535),
                           test::Bytes(Noise(80, 6), false));
    graph.state.Plots[0].push_back({other, 0});
    const auto points = TracePoints(graph.Draw(600, 1, 1, -2000));
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(points.front().x, 2000 * 600 / 10000);

    // A file that ends inside the first pixel, or before the drawn range, draws nothing.
    const int32_t tiny = graph.files.AddInMemory(5, "tiny");
    graph.files.AddChannel(tiny, test::Linear("Z", 0, false, false), test::Bytes({1, 2, 3}, false));
    graph.state.Plots[0].push_back({tiny, 0});
    EXPECT_TRUE(graph.Draw(600, 1, 2).Of(Kind::Polyline).empty());
    graph.state.DrawnStart = 9000;
    EXPECT_TRUE(graph.Draw(600, 1, 1).Of(Kind::Polyline).empty());
    EXPECT_TRUE(graph.Draw(600, 1, 1, 3000).Of(Kind::Polyline).empty());
}

TEST(GraphTrace, EqualLimitsDrawAtMidBandAndNonFiniteValuesNotAtAll)
{
    OneTrace graph(1000, 3, std::vector<int32_t>(100, 50), 50, 50);
    const auto points = TracePoints(graph.Draw(600));
    ASSERT_EQ(points.size(), 100u);
    // Band 10 to 110: the trace's bottom is 109, the middle 109 - 99 / 2.
    for (const Point& p : points)
        EXPECT_EQ(p.y, 109 - 50) << p.x;

    // A maths channel holding NaN and infinities: only its finite values are drawn.
    FakeDataFiles files;
    const int32_t s = files.AddInMemory(1000, "maths");
    logmodel::TOutput maths;
    maths.Name = "M";
    maths.IsMaths = true;
    maths.RateIndex = 6;
    maths.Minimum = 0;
    maths.Maximum = 10;
    std::vector<uint8_t> bytes;
    for (double v : {1.0, std::nan(""), std::numeric_limits<double>::infinity(), 5.0, -1e308, 2.0,
                     3.0, 4.0, 5.0, 6.0}) {
        const auto bits = std::bit_cast<uint64_t>(v);
        for (int k = 0; k < 8; ++k)
            bytes.push_back(uint8_t(bits >> (8 * k)));
    }
    files.AddChannel(s, maths, bytes);
    graph.state.Plots[0] = {{s, 0}};
    GraphState state = graph.state;
    state.Session = s;
    RecordingCanvas canvas(700, 200);
    GraphPainter(state, files).DrawTrace(canvas, {0, 10, 600, 110}, 1, 0, 0, false);
    // The huge value is far below the band: drawn, and clipped.
    const auto drawn = TracePoints(canvas);
    ASSERT_EQ(drawn.size(), 8u);
    EXPECT_GT(drawn[2].y, 110);
}

TEST(GraphTrace, PlaceholdersAndClosedFilesDrawNothing)
{
    OneTrace graph(1000, 3, Noise(100, 7));
    graph.state.Plots[0] = {{graph.session, -1}, {graph.session, 9}, {777, 0}};
    for (int entry = 0; entry < 3; ++entry)
        EXPECT_TRUE(graph.Draw(600, 1, entry).Of(Kind::Polyline).empty()) << entry;
}

TEST(GraphTrace, AgainstDistance)
{
    // Own file and an overlay, both 10 m every 100 ms; the value channel counts samples.
    FakeDataFiles files;
    std::vector<int32_t> metres, counts;
    for (int n = 0; n < 100; ++n) {
        metres.push_back(n * 10);
        counts.push_back(n);
    }
    GraphState state;
    int32_t sessions[2];
    for (int32_t& s : sessions) {
        s = files.AddInMemory(10000, "run");
        files.AddChannel(s, test::Linear("V", 6, false, false, 1, 0, 0, 100),
                         test::Bytes(counts, false));
        files.AddChannel(s, test::Linear("Distance", 6, false, false, 1, 0, 0, 1000),
                         test::Bytes(metres, false));
        files.Tda(s).DistanceChannel = 1;
    }
    state.Session = sessions[0];
    state.RunTimes = {10000};
    state.RowDistanceChannels = {1};
    state.DistPlot = true;
    state.DrawnEnd = state.ZoomEnd = 10000;
    state.XStack[1] = {0, 10000};
    state.Plots[0] = {{sessions[0], 0}, {sessions[1], 0}};
    state.TimeShifts[0] = {0, 100};
    GraphPainter painter(state, files);
    auto draw = [&](int32_t entry) {
        RecordingCanvas canvas(700, 200);
        painter.DrawTrace(canvas, {0, 10, 594, 110}, 1, entry, state.TimeShifts[0][size_t(entry)],
                          false);
        return TracePoints(canvas);
    };
    // Distances 0 to 990 over 594 px: 0.6 px a metre.
    const auto own = draw(0);
    ASSERT_EQ(own.size(), 100u);
    EXPECT_EQ(own[0].x, 0);
    EXPECT_EQ(own[50].x, 300);
    // The overlay moved on by 100 m: its sample at 400 m sits at 500 m.
    const auto moved = draw(1);
    ASSERT_EQ(moved.size(), 100u);
    EXPECT_EQ(moved[0].x, 60);
    EXPECT_EQ(moved[50].x, 300);
    int32_t y40 = 0;
    ASSERT_TRUE(painter.ScaleOf(1, 1, {0, 10, 594, 110}).Y(40, y40));
    EXPECT_EQ(moved[50].y, y40);

    // Without a distance channel in the overlay nothing is drawn against distance.
    files.Tda(sessions[1]).DistanceChannel = -1;
    EXPECT_TRUE(draw(1).empty());
}

// An overlay of a run without a distance channel has no place against distance: the plot
// keeps the drawn trace's scale (not the percent scale of two traces) and the values panel says
// why the overlay is missing. Against time both are drawn, on the percent scale.
TEST(GraphTrace, OverlayWithoutDistanceKeepsTheScaleAndSaysWhy)
{
    FakeDataFiles files;
    std::vector<int32_t> metres, counts;
    for (int n = 0; n < 100; ++n) {
        metres.push_back(n * 10);
        counts.push_back(n);
    }
    const int32_t own = files.AddInMemory(10000, "own");
    files.AddChannel(own, test::Linear("V", 6, false, false, 1, 0, -20, 180),
                     test::Bytes(counts, false));
    files.AddChannel(own, test::Linear("Distance", 6, false, false, 1, 0, 0, 1000),
                     test::Bytes(metres, false));
    files.Tda(own).DistanceChannel = 1;
    const int32_t other = files.AddInMemory(10000, "other");
    files.AddChannel(other, test::Linear("V", 6, false, false, 1, 0, 0, 100),
                     test::Bytes(counts, false));
    GraphState state;
    state.Session = own;
    state.RunTimes = {10000};
    state.NumLines = 1;
    state.DrawnEnd = state.ZoomEnd = 10000;
    state.XStack[1] = {0, 10000};
    state.ColourCycle = {0x0000FF, 0xFF0000};
    const struct
    {
        const char* overlay; // the plot's second entry
        bool distance;
        std::vector<std::string> labels;
        bool overlayDrawn;
        const char* overlayValue; // "" for a number
    } cases[] = {
        {"other", true, {"-20.0", "30.0", "80.0", "130", "180"}, false, NoDistanceText},
        {"other", false, {"0.0%", "25.0%", "50.0%", "75.0%", "100.%"}, true, ""},
        {"own", true, {"0.0%", "25.0%", "50.0%", "75.0%", "100.%"}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.overlay) + (c.distance ? " against distance" : " against time"));
        const int32_t overlay = c.overlay == std::string("own") ? own : other;
        state.Plots[0] = {{own, 0}, {overlay, 0}};
        state.TimeShifts[0] = {0, 0};
        state.AxisEntry[0] = -1; // two entries
        state.DistPlot = c.distance;
        state.RowDistanceChannels = {1, overlay == own ? 1 : -1};
        state.RowRunTimes = {10000, 10000};
        RecordingCanvas paper(610, 230), strip(30, 230);
        GraphPainter painter(state, files);
        painter.DrawStandardPlots(paper, &strip, 5, 5, false, 230, 610);
        std::vector<std::string> labels;
        for (const auto& call : strip.Of(Kind::Text))
            labels.push_back(call.text);
        EXPECT_EQ(labels, c.labels);
        std::set<Colour> drawn;
        for (const auto& call : paper.Of(Kind::Polyline))
            drawn.insert(call.colour);
        EXPECT_TRUE(drawn.count(0x0000FF));
        EXPECT_EQ(drawn.count(0xFF0000) > 0, c.overlayDrawn);
        const std::string value = ValuesCellText(state, files, 1, 1).Text;
        if (*c.overlayValue)
            EXPECT_EQ(value, c.overlayValue);
        else
            EXPECT_NE(value, NoDistanceText);
        EXPECT_NE(ValuesCellText(state, files, 0, 1).Text, NoDistanceText);
    }
}

TEST(GraphColours, LineColourByChoiceOrCycle)
{
    OneTrace graph(1000, 3, Noise(100, 8));
    GraphState& s = graph.state;
    s.Plots[0] = {{graph.session, 0}, {graph.session, 0}};
    s.Plots[1] = {{graph.session, 0}};
    s.Plots[2] = {{777, 0}};
    s.ColourCycle = {0x000001, 0x000002, 0x000003};
    GraphPainter painter(s, graph.files);
    EXPECT_EQ(painter.LineColour(1, 0), 0x000001u);
    EXPECT_EQ(painter.LineColour(1, 1), 0x000002u);
    EXPECT_EQ(painter.LineColour(2, 0), 0x000003u);
    EXPECT_EQ(painter.LineColour(3, 0), 0x000001u); // 0 + 2 + 1, cycled
    EXPECT_EQ(painter.LineColour(4, 5), 0x000001u);
    s.ColourChoices = {{"T", graph.session, 13}};
    EXPECT_EQ(painter.LineColour(1, 1), 0x00FFFFu);
    EXPECT_EQ(painter.LineColour(3, 0), 0x000001u); // not open: no name to match
    s.ColourChoices.clear();
    s.ColourCycle.clear();
    EXPECT_EQ(painter.LineColour(2, 0), 0x000000u);
}

TEST(GraphLabels, PercentRealAndRawTexts)
{
    OneTrace graph(1000, 3, Noise(100, 9), -5, 995);
    GraphPainter painter(graph.state, graph.files);
    auto texts = [&](int32_t entry) {
        RecordingCanvas canvas(30, 300);
        painter.DrawYLabels(canvas, 10, 110, false, entry, 1);
        std::vector<std::string> out;
        for (const auto& call : canvas.Of(Kind::Text)) {
            out.push_back(call.text);
            EXPECT_EQ(call.points[0].x + int32_t(call.text.size()) * 6, YLabelRight);
        }
        return out;
    };
    EXPECT_EQ(texts(-1), (std::vector<std::string>{"0.0%", "25.0%", "50.0%", "75.0%", "100.%"}));
    EXPECT_EQ(texts(0), (std::vector<std::string>{"-5.00", "245", "495", "745", "995"}));
    graph.state.YLow[0] = 0.5;
    graph.state.YHigh[0] = 2;
    EXPECT_EQ(texts(0), (std::vector<std::string>{"0.00", "3.75", "7.50", "11.2", "15.0"}));
    graph.state.RealValues = false;
    graph.state.YLow[0] = 0;
    graph.state.YHigh[0] = 100;
    EXPECT_EQ(texts(0), (std::vector<std::string>{"0", "16384", "32768", "49151", "65535"}));
}

TEST(GraphPaper, ScrollExtensionIsCappedAndTruncated)
{
    OneTrace graph(100000, 3, Noise(10000, 10));
    GraphState& s = graph.state;
    s.TimeResolution = 20;
    GraphPainter painter(s, graph.files);
    // Whole run: no extension.
    PaperExtent whole = painter.ExtendPaper(500, 300);
    EXPECT_FALSE(whole.Extended);
    EXPECT_EQ(whole.Width, 500);
    EXPECT_EQ(whole.Height, 282);
    // 10 s zoom window at 40 s in 500 px: 20 ms a pixel, 2000 px of run either side, cut to 1000.
    s.ZoomStart = 40000;
    s.ZoomEnd = 50000;
    PaperExtent zoomed = painter.ExtendPaper(500, 300);
    EXPECT_TRUE(zoomed.Extended);
    EXPECT_EQ(zoomed.Left, 1000);
    EXPECT_EQ(zoomed.Right, 1000);
    EXPECT_TRUE(zoomed.JumpLeft);
    EXPECT_TRUE(zoomed.JumpRight);
    EXPECT_EQ(zoomed.Width, 2500);
    EXPECT_EQ(zoomed.ScrollPosition, 998);
    EXPECT_EQ(s.DrawnStart, 20000);
    EXPECT_EQ(s.DrawnEnd, 70000);
    // The zoom window is marked in red on the wider paper.
    RecordingCanvas marks(zoomed.Width, 282);
    painter.DrawZoomWindowMarks(marks);
    const auto red = marks.Of(Kind::Line);
    ASSERT_EQ(red.size(), 2u);
    EXPECT_EQ(red[0].points[0], (Point{1000, 5}));
    EXPECT_EQ(red[1].points[1], (Point{1500, 262}));
    EXPECT_EQ(red[0].colour, 0x0000FFu);
    // Near the start: the left extension is what is there, truncated to the resolution.
    s.ZoomStart = 1010;
    s.ZoomEnd = 11010;
    PaperExtent near = painter.ExtendPaper(500, 300);
    EXPECT_EQ(near.Left, 50); // 50.5 px, half to even
    EXPECT_FALSE(near.JumpLeft);
    EXPECT_EQ(s.DrawnStart, 0);
    EXPECT_EQ(s.DrawnEnd % 20, 0);
}

TEST(GraphPaper, TimeAxisTicksAndLabels)
{
    OneTrace graph(90000, 3, Noise(9000, 11));
    RecordingCanvas canvas(500, 300);
    GraphPainter(graph.state, graph.files)
        .DrawPaperAndXAxis(canvas, nullptr, 0, false, 300, 500, 5);
    std::vector<std::string> labels;
    for (const auto& call : canvas.Of(Kind::Text))
        labels.push_back(call.text);
    EXPECT_EQ(labels, (std::vector<std::string>{"0:00", "0:10", "0:20", "0:30", "0:40", "0:50",
                                                "1:00", "1:10", "1:20", "1:30"}));
    const auto lines = canvas.Of(Kind::Line);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[1].points[0].x, 55); // 10 s of 90 over 495 px
    EXPECT_EQ(lines.back().points[0].x, 495);
}

// The labels of the ticks at the paper's ends are whole on it, against time and distance.
TEST(GraphPaper, EndLabelsStayWholeOnThePaper)
{
    for (bool distance : {false, true}) {
        OneTrace graph(90000, 3, Noise(9000, 11));
        graph.state.DistPlot = distance;
        RecordingCanvas canvas(500, 300);
        GraphPainter(graph.state, graph.files)
            .DrawPaperAndXAxis(canvas, nullptr, 0, false, 300, 500, 5);
        const auto texts = canvas.Of(Kind::Text);
        ASSERT_GE(texts.size(), 2u) << distance;
        for (const auto& call : texts) {
            EXPECT_GE(call.points[0].x, 0) << distance << " " << call.text;
            EXPECT_LE(call.points[0].x + canvas.TextWidth(call.text), canvas.Width())
                << distance << " " << call.text;
        }
    }
}

// Zoomed in, the paper is wider than the view, which opens on the zoom range: a label at the
// range's edge was cut there (":00", "2:(", "00" against distance). Each label lies whole on one
// side of each edge, against time and distance.
void ZoomRangeEdgesCutNoLabelOn(bool distance)
{
    const struct
    {
        int32_t zoomStart, zoomEnd, view;
    } cases[] = {{60000, 120000, 600},
                 {60000, 120000, 517},
                 {30000, 150000, 800},
                 {0, 90000, 640},
                 {90000, 180000, 640}};
    for (const auto& c : cases) {
        OneTrace graph(180000, 3, Noise(18000, 5));
        if (distance) {
            // A run of 32 km that starts slowly and speeds up: its distance is not in step
            // with its time, so a zoom range's columns by distance are not those by time.
            std::vector<int32_t> metres(18000);
            for (size_t n = 0; n < metres.size(); ++n)
                metres[n] = int32_t(n * n / 10000);
            graph.files.AddChannel(graph.session,
                                   test::Linear("Distance", 3, false, false, 1, 0, 0, 65535),
                                   test::Bytes(metres, false));
            graph.files.Tda(graph.session).DistanceChannel = 1;
            graph.state.RowDistanceChannels = {1};
            graph.state.DistPlot = true;
        }
        graph.state.ZoomStart = c.zoomStart;
        graph.state.ZoomEnd = c.zoomEnd;
        GraphPainter painter(graph.state, graph.files);
        const PaperExtent extent = painter.ExtendPaper(c.view, 300);
        ASSERT_TRUE(extent.Extended) << c.zoomStart;
        RecordingCanvas canvas(extent.Width, 300);
        painter.DrawPaperAndXAxis(canvas, nullptr, 0, false, 300, extent.Width, 5);
        // The view's columns as the window's scroll bar takes it to the zoom range.
        const int32_t from = std::clamp(extent.ScrollPosition, 0, extent.Width - c.view);
        const int32_t to = from + c.view;
        const auto texts = canvas.Of(Kind::Text);
        ASSERT_GE(texts.size(), 4u) << c.zoomStart;
        int inView = 0;
        for (const auto& call : texts) {
            const int32_t left = call.points[0].x;
            const int32_t right = left + canvas.TextWidth(call.text);
            EXPECT_EQ(call.text.find(':') == std::string::npos, distance) << call.text;
            for (int32_t edge : {from, to})
                EXPECT_FALSE(left < edge && right > edge)
                    << (distance ? "distance " : "time ") << c.zoomStart << "-" << c.zoomEnd
                    << " in " << c.view << ": \"" << call.text << "\" at " << left << ".." << right
                    << " across " << edge;
            inView += left >= from && right <= to;
        }
        EXPECT_GE(inView, 2) << c.zoomStart;
    }
}

TEST(GraphPaper, ZoomRangeEdgesCutNoLabel)
{
    for (bool distance : {false, true})
        ZoomRangeEdgesCutNoLabelOn(distance);
}

// A printer's pixels are small and its text wide in them: the ticks follow the labels' width
// and no label runs into the one before it, on paper or on the printed page.
TEST(GraphPaper, AxisLabelsNeverOverlap)
{
    // Text as wide as at 1200 dots per inch: 40 pixels a character.
    class PrinterCanvas : public RecordingCanvas
    {
    public:
        using RecordingCanvas::RecordingCanvas;
        int32_t TextWidth(const std::string& text) override { return int32_t(text.size()) * 40; }
    };
    EXPECT_EQ(XAxisTickSpacing(false, 1000), 50);
    EXPECT_EQ(XAxisTickSpacing(true, 40), 100);
    EXPECT_EQ(XAxisTickSpacing(true, 320), 480);
    OneTrace graph(240000, 3, Noise(24000, 11));
    struct Case
    {
        bool printing;
        int32_t width;
    } cases[] = {{true, 12000}, {false, 2000}};
    for (const Case& c : cases) {
        PrinterCanvas canvas(c.width, 8000);
        GraphPainter(graph.state, graph.files)
            .DrawPaperAndXAxis(canvas, nullptr, 600, c.printing, 8000, c.width, 200);
        const auto texts = canvas.Of(Kind::Text);
        ASSERT_GE(texts.size(), 3u) << c.printing;
        for (size_t i = 1; i < texts.size(); ++i) {
            const auto& before = texts[i - 1];
            EXPECT_LE(before.points[0].x + canvas.TextWidth(before.text), texts[i].points[0].x)
                << c.printing << " " << before.text << " " << texts[i].text;
        }
    }
}

TEST(GraphTimeAtDistance, FindsTheNearestTime)
{
    FakeDataFiles files;
    const int32_t s = files.AddInMemory(10000, "d");
    std::vector<int32_t> metres;
    for (int i = 0; i < 1000; ++i)
        metres.push_back(i * 3); // 3 m every 10 ms
    files.AddChannel(s, test::Linear("Distance", 3, false, false, 1, 0, 0, 65535),
                     test::Bytes(metres, false));
    GraphState state;
    state.TimeResolution = 10;
    GraphPainter painter(state, files);
    const logmodel::TDA& tda = files.Tda(s);
    // Within the resolution of the time the channel reaches it.
    const int32_t t = painter.TimeAtDistance(0, 9990, tda, 1500, 0);
    EXPECT_NEAR(t, 5000, 10);
    EXPECT_EQ(tda.GetRealValue(0, t), 1500);
    EXPECT_NEAR(painter.TimeAtDistance(0, 9990, tda, 1501, 0), 5000, 10);
    EXPECT_LE(painter.TimeAtDistance(0, 9990, tda, -4, 0), 10); // below 1 counts as 1
}

class GraphMarkers : public test::GeneratedLogs
{
};

TEST_F(GraphMarkers, HiddenKindsAndTheBeacon)
{
    samples::TestLogContents contents;
    contents.runTime = 10000;
    samples::TestChannel c;
    c.name = "A";
    c.raw.assign(1000, 100);
    contents.channels.push_back(c);
    contents.markers = {{1000, 0, {}}, {2000, 2, {}}, {3000, 4, {}}, {4000, 9, {}}, {20000, 1, {}}};
    const int32_t session = Open(contents);
    GraphState state;
    state.Session = session;
    state.RunTimes = {10000};
    state.DrawnEnd = state.ZoomEnd = 10000;
    state.XStack[1] = {0, 10000};
    state.ShowMark[2] = false;
    GraphPainter painter(state, *files);
    RecordingCanvas canvas(510, 300);
    painter.DrawLapMarkers(canvas, 0, 5, 500, 280, false);
    EXPECT_EQ(state.MarkerX, (std::vector<int32_t>{50, MarkerNotDrawn, 150, 200, MarkerNotDrawn}));
    const auto bitmaps = canvas.Of(Kind::Bitmap);
    ASSERT_EQ(bitmaps.size(), 3u);
    EXPECT_EQ(bitmaps[0].bitmapKind, 0);
    EXPECT_EQ(bitmaps[0].points[0], (Point{50, 265}));
    EXPECT_EQ(bitmaps[1].bitmapKind, 10);
    EXPECT_EQ(bitmaps[2].bitmapKind, 4);
    const auto lines = canvas.Of(Kind::Line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].colour, 0x0000FFu);
    EXPECT_EQ(lines[0].style, PenStyle::Dot);
    EXPECT_EQ(lines[1].colour, 0x00FFFFu);
    EXPECT_EQ(lines[2].colour, 0xFFFF00u);

    // Every kind off: the beacon still shows.
    state.ShowMark.fill(false);
    RecordingCanvas none(510, 300);
    painter.DrawLapMarkers(none, 0, 5, 500, 280, true);
    ASSERT_EQ(none.Of(Kind::Bitmap).size(), 1u);
    EXPECT_EQ(none.Of(Kind::Bitmap)[0].bitmapKind, 10);
    EXPECT_EQ(none.Of(Kind::Line)[0].style, PenStyle::Dash);
}

} // namespace
} // namespace qyr::graphs
