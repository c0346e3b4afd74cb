// A whole redraw of a graph paper of 1600 x 900 with 8 traces of 1,000,000 16-bit samples at
// 1 kHz (three plots), on the offscreen platform, against, in the same run, two peers drawn
// on the same paper: QPainter::drawPolyline of the very points the redraw drew (the cost of
// drawing alone) and one undecimated polyline of every sample per trace. Prints the three
// times (best of five; the undecimated peer best of two) and both ratios. Aim: the redraw
// under 16 ms and at most 1.5 times the plain polyline of the decimated points.
#include "GraphBenchSupport.h"

#include "logprog/graphs/GraphDrawing.h"
#include "logprog/graphs/QtGraphCanvas.h"
#include "logprog/graphs/RecordingCanvas.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace qyr;
using namespace qyr::graphs;

namespace {

constexpr int32_t Samples = 1000000;
constexpr int32_t Width = 1600, Height = 900;

double Millis(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    bench::MemoryRuns runs;
    const int32_t session = runs.Add(Samples);
    for (int c = 0; c < 8; ++c)
        runs.AddChannel(session, "C" + std::to_string(c), 0, false, c % 2 == 1, Samples,
                        uint32_t(c + 1));
    GraphState state;
    state.Session = session;
    state.RunTimes = {Samples};
    state.NumLines = 3;
    state.Plots[0] = {{session, 0}, {session, 1}, {session, 2}};
    state.Plots[1] = {{session, 3}, {session, 4}, {session, 5}};
    state.Plots[2] = {{session, 6}, {session, 7}};
    for (int p = 0; p < PlotCount; ++p)
        state.TimeShifts[size_t(p)].assign(state.Plots[size_t(p)].size(), 0);
    state.ZoomEnd = state.DrawnEnd = Samples;
    state.XStack[1] = {0, Samples};
    state.TimeResolution = 1;
    state.ColourCycle = {0x0000FF, 0xFF0000, 0x008000, 0x800080, 0x008080, 0x808000};
    state.Ready = true;

    QImage paper(Width, Height, QImage::Format_RGB32);
    QImage strip(30, Height, QImage::Format_RGB32);
    GraphPainter painter(state, runs);
    const PaperExtent extent = painter.ExtendPaper(Width, Height + 18);
    auto redraw = [&] {
        QPainter p(&paper);
        QPainter s(&strip);
        QtGraphCanvas canvas(p, Width, Height);
        QtGraphCanvas labels(s, 30, Height);
        painter.DrawGraph(canvas, labels, extent);
    };
    redraw(); // the raw-to-real tables are built once, as in the window

    // The points the redraw draws, per polyline with its pen.
    RecordingCanvas recorded(Width, Height);
    RecordingCanvas strips(30, Height);
    painter.DrawGraph(recorded, strips, extent);
    const auto lines = recorded.Of(RecordingCanvas::Kind::Polyline);
    size_t decimatedPoints = 0;
    std::vector<std::vector<QPoint>> polylines;
    std::vector<QColor> colours;
    for (const auto& line : lines) {
        std::vector<QPoint> points;
        for (const Point& pt : line.points)
            points.emplace_back(pt.x, pt.y);
        decimatedPoints += points.size();
        polylines.push_back(std::move(points));
        colours.push_back(ToQColor(line.colour));
    }

    double whole = 1e300, plain = 1e300, undecimated = 1e300, reading = 1e300;
    for (int round = 0; round < 5; ++round) {
        {
            RecordingCanvas none(Width, Height), noStrip(30, Height);
            const auto start = std::chrono::steady_clock::now();
            painter.DrawGraph(none, noStrip, extent);
            reading = std::min(reading, Millis(start));
        }
        auto start = std::chrono::steady_clock::now();
        redraw();
        whole = std::min(whole, Millis(start));

        start = std::chrono::steady_clock::now();
        {
            QPainter p(&paper);
            p.setRenderHint(QPainter::Antialiasing, false);
            for (size_t i = 0; i < polylines.size(); ++i) {
                p.setPen(QPen(colours[i], 0));
                p.drawPolyline(polylines[i].data(), int(polylines[i].size()));
            }
        }
        plain = std::min(plain, Millis(start));
    }
    std::vector<QPoint> all(Samples);
    for (int round = 0; round < 2; ++round) {
        const auto start = std::chrono::steady_clock::now();
        QPainter p(&paper);
        p.setRenderHint(QPainter::Antialiasing, false);
        const auto bands = [&] {
            std::array<int32_t, 8> plotOf{0, 0, 0, 1, 1, 1, 2, 2};
            return plotOf;
        }();
        for (int32_t c = 0; c < 8; ++c) {
            const logmodel::TDA& tda = runs.Tda(session);
            const double top = 5 + bands[size_t(c)] * 290, bottom = top + 280;
            const double low = tda.GetMinimum(c), high = tda.GetMaximum(c);
            for (int32_t n = 0; n < Samples; ++n) {
                const double v = tda.GetRealValue(c, n);
                all[size_t(n)] = QPoint(int(int64_t(n) * (Width - 5) / Samples),
                                        int(bottom - (v - low) * (bottom - top) / (high - low)));
            }
            p.setPen(QPen(ToQColor(state.ColourCycle[size_t(c) % 6]), 0));
            p.drawPolyline(all.data(), Samples);
        }
        undecimated = std::min(undecimated, Millis(start));
    }

    std::printf("redraw of a %d x %d paper, 8 traces x %d samples (16-bit, 1 kHz):\n", Width,
                Height, Samples);
    std::printf("  whole redraw                    %9.3f ms (%zu points in %zu polylines)\n", whole,
                decimatedPoints, polylines.size());
    std::printf("  plain polyline of those points  %9.3f ms\n", plain);
    std::printf("  the redraw's reading alone      %9.3f ms (onto a recording canvas)\n", reading);
    std::printf("  undecimated polyline, all       %9.3f ms\n", undecimated);
    std::printf("  ratio redraw / plain polyline   %9.2f (aim: at most 1.5; redraw under 16 ms)\n",
                whole / plain);
    std::printf("  ratio undecimated / redraw      %9.1f\n", undecimated / whole);
    return 0;
}
