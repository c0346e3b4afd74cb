// A whole redraw of a graph paper of 1600 x 900 with 8 traces (three plots) of runs from 15
// minutes to 4 hours (8 channels of 16-bit samples at 1 kHz, written with the samples library's
// writer and opened as the program opens them), on the offscreen platform; then a zoom step and
// a scroll step on the 15-minute and the 4-hour run. Each redraw makes its own painter, as each
// paint of the window does. The peer, in the same run on the same paper: QPainter::drawPolyline
// of the very points the redraw drew. Prints processor time of the thread (best of five), the
// ratio to the peer and the growth of each step from 15 minutes to 4 hours. Aims: each step of
// the 4-hour run at most 1.3 times the same step of the 15-minute one, at most 1.2 times the
// peer, under 16 ms.
#include "bench/BenchClock.h"
#include "bench/LongRuns.h"

#include "logprog/graphs/GraphDrawing.h"
#include "logprog/graphs/QtGraphCanvas.h"
#include "logprog/graphs/RecordingCanvas.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <array>
#include <cstdio>

using namespace qyr;
using namespace qyr::graphs;

namespace {

constexpr int32_t Width = 1600, Height = 900;

struct Figures
{
    double first = 0;   // the first redraw, which makes the summaries
    double redraw = 0;  // later redraws
    double plain = 0;   // the peer
    double reading = 0; // the redraw onto a canvas that only records
    size_t points = 0;
};

// A graph of the run's 8 channels in three plots, the whole run in view.
GraphState GraphOf(int32_t session, int32_t runTime)
{
    GraphState state;
    state.Session = session;
    state.RunTimes = {runTime};
    state.NumLines = 3;
    state.Plots[0] = {{session, 0}, {session, 1}, {session, 2}};
    state.Plots[1] = {{session, 3}, {session, 4}, {session, 5}};
    state.Plots[2] = {{session, 6}, {session, 7}};
    for (int p = 0; p < PlotCount; ++p)
        state.TimeShifts[size_t(p)].assign(state.Plots[size_t(p)].size(), 0);
    state.ZoomEnd = state.DrawnEnd = runTime;
    state.XStack[1] = {0, runTime};
    state.TimeResolution = 1;
    state.ColourCycle = {0x0000FF, 0xFF0000, 0x008000, 0x800080, 0x008080, 0x808000};
    state.Ready = true;
    return state;
}

// The redraw of the state's zoom window and its peer.
Figures Measure(GraphState& state)
{
    logmodel::DataFileLookup& files = logmodel::OpenDataFiles();
    QImage paper, strip;
    auto redraw = [&] {
        GraphPainter painter(state, files);
        const PaperExtent extent = painter.ExtendPaper(Width, Height + 18);
        if (paper.width() != extent.Width) {
            paper = QImage(extent.Width, Height, QImage::Format_RGB32);
            strip = QImage(30, Height, QImage::Format_RGB32);
        }
        QPainter p(&paper);
        QPainter s(&strip);
        QtGraphCanvas canvas(p, paper.width(), Height);
        QtGraphCanvas labels(s, 30, Height);
        painter.DrawGraph(canvas, labels, extent);
    };
    Figures f;
    double start = bench::ThreadMs();
    redraw();
    f.first = bench::ThreadMs() - start;
    f.redraw = bench::BestOf(redraw);

    // The points the redraw draws, per polyline with its pen.
    std::vector<std::vector<QPoint>> polylines;
    std::vector<QColor> colours;
    {
        GraphPainter painter(state, files);
        const PaperExtent extent = painter.ExtendPaper(Width, Height + 18);
        RecordingCanvas recorded(extent.Width, Height), strips(30, Height);
        painter.DrawGraph(recorded, strips, extent);
        for (const auto& line : recorded.Of(RecordingCanvas::Kind::Polyline)) {
            std::vector<QPoint> points;
            for (const Point& pt : line.points)
                points.emplace_back(pt.x, pt.y);
            f.points += points.size();
            polylines.push_back(std::move(points));
            colours.push_back(ToQColor(line.colour));
        }
        f.reading = bench::BestOf([&] {
            GraphPainter again(state, files);
            RecordingCanvas none(extent.Width, Height), noStrip(30, Height);
            again.DrawGraph(none, noStrip, again.ExtendPaper(Width, Height + 18));
        });
    }
    f.plain = bench::BestOf([&] {
        QPainter p(&paper);
        p.setRenderHint(QPainter::Antialiasing, false);
        // Clipped to the paper, as the canvas clips to each band: without a clip QPainter
        // takes a path about three times slower for the same pixels.
        p.setClipRect(0, 0, paper.width(), Height);
        for (size_t i = 0; i < polylines.size(); ++i) {
            // The canvas's pen: one pixel, flat ends.
            QPen pen(colours[i], 0);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.drawPolyline(polylines[i].data(), int(polylines[i].size()));
        }
    });
    return f;
}

void Print(const char* what, const Figures& f)
{
    std::printf("  %-22s %9.2f %9.2f %9.2f %7.2f %9.2f %8zu\n", what, f.first, f.redraw, f.plain,
                f.redraw / f.plain, f.reading, f.points);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!logmodel::LoadVelmora()) {
        std::fprintf(stderr, "cannot load the structured-file library\n");
        return 1;
    }
    std::printf("graph redraw of a %d x %d paper, 8 traces of 16-bit samples at 1 kHz, processor "
                "time of the thread in ms (best of five):\n",
                Width, Height);
    std::printf("  %-22s %9s %9s %9s %7s %9s %8s\n", "run", "first", "redraw", "polyline", "ratio",
                "reading", "points");
    // The whole redraw, the zoom step and the scroll step of the shortest run and the longest.
    std::array<Figures, 3> shortest, longest;
    for (const int32_t minutes : bench::LongRunMinutes) {
        const bench::LongRun run(minutes);
        if (run.Session() < 0)
            return 1;
        const int32_t runTime = int32_t(run.Samples());
        GraphState state = GraphOf(run.Session(), runTime);
        const Figures f = Measure(state);
        char what[64];
        std::snprintf(what, sizeof what, "%d min, whole run", minutes);
        Print(what, f);
        const bool first = minutes == bench::LongRunMinutes.front();
        if (!first && minutes != bench::LongRunMinutes.back())
            continue;
        std::array<Figures, 3>& steps = first ? shortest : longest;
        steps[0] = f;
        const char* length = first ? "15 min" : "4 h";
        // A zoom step to the middle half, then a scroll step of an eighth of the window.
        state.ZoomStart = runTime / 4;
        state.ZoomEnd = runTime / 4 * 3;
        steps[1] = Measure(state);
        std::snprintf(what, sizeof what, "%s, zoom step", length);
        Print(what, steps[1]);
        state.ZoomStart += runTime / 16;
        state.ZoomEnd += runTime / 16;
        steps[2] = Measure(state);
        std::snprintf(what, sizeof what, "%s, scroll step", length);
        Print(what, steps[2]);
    }
    std::printf("  growth 4 h / 15 min, each step against the same step: redraw %.2f, zoom step "
                "%.2f, scroll step %.2f (aim: at most 1.3)\n",
                longest[0].redraw / shortest[0].redraw, longest[1].redraw / shortest[1].redraw,
                longest[2].redraw / shortest[2].redraw);
    std::printf("  zoom and scroll steps against the 15-minute whole redraw: %.2f, %.2f\n",
                longest[1].redraw / shortest[0].redraw, longest[2].redraw / shortest[0].redraw);
    std::printf("  aims: ratio to the polyline at most 1.2, every redraw under 16 ms\n");
    logmodel::FreeVelmora();
    return 0;
}
