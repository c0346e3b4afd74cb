// Redraws of a graph paper of 1600 x 900 with 8 traces (three plots) of runs from 15 minutes to
// 4 hours (8 channels of 16-bit samples at 1 kHz, written with the samples library's writer and
// opened as the program opens them), on the offscreen platform, made as the window's paint makes
// them: DrawWindowPaper onto the paper and strip kept between redraws.
//
// A redraw of each whole run with nothing changed; then, on the 15-minute and the 4-hour run in
// turn, rounds of what a user waits for: the first redraw after a zoom step (the whole run to its
// middle half), after a scroll step (an eighth of the window on) and after the zoom back out to
// the whole run. The zoomed paper is 3,200 px wide with its scroll margins: the zoom steps change
// the paper's size, the scroll step keeps it. Right after each redraw, on the same paper, the
// peer: QPainter::drawPolyline of the very points the redraw drew. Prints processor time of the
// thread (best of the rounds), the ratio to the peer, the page faults of the redraws after the
// first round (fresh memory written) and the growth of each step from 15 minutes to 4 hours.
// Aims: each step's first redraw of the 4-hour run under 16 ms and at most 1.3 times the same
// step of the 15-minute run; at most 1.2 times the peer.
//
// Then the 4-hour run once more with a distance channel, whose 8 channels are waves that no
// column spans whole, its 8 traces against the distance: the first switch of a window from time
// to distance, the redraw of the whole run with nothing changed, and zoom, scroll and zoom-out
// steps onto ranges not drawn before; the peer of each the same redraw against time. Prints how
// often a redraw asked the library about the file and read kept distance columns again. Aims:
// each under 16 ms and at most 1.3 times the peer; the first switch at most the peer's first
// redraw.
#include "bench/BenchClock.h"
#include "bench/LongRuns.h"

#include "logprog/graphs/GraphDrawing.h"
#include "logprog/graphs/GraphRender.h"
#include "logprog/graphs/QtGraphCanvas.h"
#include "logprog/graphs/RecordingCanvas.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace qyr;
using namespace qyr::graphs;

namespace {

constexpr int32_t Width = 1600, Height = 900;
constexpr int Rounds = 7;

struct Figures
{
    double first = 0;      // the run's first redraw, which makes the summaries
    double redraw = 1e30;  // the redraw measured, best of the rounds
    double plain = 1e30;   // the peer
    double reading = 1e30; // the redraw onto a canvas that only records
    long faults = 0;       // the most page faults of a redraw after the first round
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

long PageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// The window's state and the images it keeps between redraws.
struct Window
{
    GraphState state;
    QImage paper, strip, memory;

    struct Redrawn
    {
        double ms;
        long faults;
    };
    // A redraw as the window's paint makes it.
    Redrawn Redraw()
    {
        const long faults = PageFaults();
        const double start = bench::ThreadMs();
        DrawWindowPaper(state, logmodel::OpenDataFiles(), Width, Height + 18, paper, strip,
                        &memory);
        return {bench::ThreadMs() - start, PageFaults() - faults};
    }
};

// Right after a redraw of the window's state: the peer on the same paper and the reading alone,
// each folded into f as its best.
void MeasurePeer(Window& w, Figures& f)
{
    // The points the redraw drew, per polyline with its pen.
    std::vector<std::vector<QPoint>> polylines;
    std::vector<QColor> colours;
    {
        GraphPainter painter(w.state, logmodel::OpenDataFiles());
        const PaperExtent extent = painter.ExtendPaper(Width, Height + 18);
        RecordingCanvas recorded(extent.Width, Height), strips(30, Height);
        const double start = bench::ThreadMs();
        painter.DrawGraph(recorded, strips, extent);
        f.reading = std::min(f.reading, bench::ThreadMs() - start);
        f.points = 0;
        for (const auto& line : recorded.Of(RecordingCanvas::Kind::Polyline)) {
            std::vector<QPoint> points;
            for (const Point& pt : line.points)
                points.emplace_back(pt.x, pt.y);
            f.points += points.size();
            polylines.push_back(std::move(points));
            colours.push_back(ToQColor(line.colour));
        }
    }
    const double start = bench::ThreadMs();
    QPainter p(&w.paper);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Clipped to the paper, as the canvas clips to each band: without a clip QPainter takes a
    // path about three times slower for the same pixels.
    p.setClipRect(0, 0, w.paper.width(), Height);
    for (size_t i = 0; i < polylines.size(); ++i) {
        // The canvas's pen: one pixel, flat ends.
        QPen pen(colours[i], 0);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawPolyline(polylines[i].data(), int(polylines[i].size()));
    }
    p.end();
    f.plain = std::min(f.plain, bench::ThreadMs() - start);
}

void Print(const char* what, const Figures& f)
{
    char first[16] = "";
    if (f.first > 0)
        std::snprintf(first, sizeof first, "%.2f", f.first);
    std::printf("  %-22s %8s %8.2f %8.2f %6.2f %8.2f %7ld %7zu\n", what, first, f.redraw, f.plain,
                f.redraw / f.plain, f.reading, f.faults, f.points);
}

// What a user waits for: a zoom step, a scroll step, the zoom back out.
enum Step
{
    Zoom,
    Scroll,
    ZoomOut,
    StepCount
};
constexpr const char* StepNames[StepCount] = {"zoom step", "scroll step", "zoom out"};

// One round of the three steps from the whole run: each step's first redraw, then its peer.
void Round(Window& w, int32_t runTime, bool first, std::array<Figures, StepCount>& steps)
{
    for (int step = 0; step < StepCount; ++step) {
        GraphState& s = w.state;
        if (step == Zoom) {
            s.ZoomStart = runTime / 4;
            s.ZoomEnd = runTime / 4 * 3;
        } else if (step == Scroll) {
            s.ZoomStart += runTime / 16;
            s.ZoomEnd += runTime / 16;
        } else {
            s.ZoomStart = 0;
            s.ZoomEnd = runTime;
        }
        Figures& f = steps[size_t(step)];
        const Window::Redrawn r = w.Redraw();
        f.redraw = std::min(f.redraw, r.ms);
        if (!first)
            f.faults = std::max(f.faults, r.faults);
        MeasurePeer(w, f);
    }
}

// The samples of a distance channel, 10 m a step: a car at 60 to 120 km/h that stops for a
// minute every 20.
std::vector<uint8_t> DistanceSamples(int64_t n)
{
    std::vector<uint8_t> bytes(size_t(n) * 2);
    double metres = 0;
    for (int64_t i = 0; i < n; ++i) {
        const bool stopped = i / 1000 % 1200 >= 1140;
        metres += stopped ? 0 : (25 + 8 * std::sin(double(i) * 1e-5)) / 1000;
        const auto v = uint16_t(std::min(65535.0, metres / 10));
        bytes[size_t(2 * i)] = uint8_t(v >> 8);
        bytes[size_t(2 * i + 1)] = uint8_t(v);
    }
    return bytes;
}

// The distance run's 8 channels: two waves each (about 23 s and 2.3 s, a little apart from one
// channel to the next) and noise, so that no column of either axis holds a whole number of
// periods. The long runs' single 9 s wave spans about one time-axis column of the 4-hour run,
// which leaves every such column the same extremes and flatters the time axis as the peer.
std::vector<uint8_t> DriveSamples(int32_t c, int64_t n)
{
    std::vector<uint8_t> bytes(size_t(n) * 2);
    uint32_t state = uint32_t(c + 11);
    const double slow = 2 * std::numbers::pi / (23000.0 + 1700.0 * c),
                 fast = 2 * std::numbers::pi / (2300.0 + 310.0 * c);
    for (int64_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const double wave = 0.5 + 0.3 * std::sin(double(i) * slow + c) +
                            0.12 * std::sin(double(i) * fast) + 0.06 * (state >> 24) / 256.0;
        const auto v = uint32_t(std::clamp(wave, 0.0, 1.0) * 65535);
        bytes[size_t(2 * i)] = uint8_t(v >> 8);
        bytes[size_t(2 * i + 1)] = uint8_t(v);
    }
    return bytes;
}

// A run of the given minutes with the 8 channels of bench::LongRun and a distance channel
// after them, written and opened as the program opens it (the open repairs the distance).
bench::ExtraChannel DistanceChannel()
{
    bench::ExtraChannel extra;
    extra.channel.name = "Distance";
    extra.channel.rateIndex = 0;
    extra.channel.gain = 10;
    extra.channel.minimum = 0;
    extra.channel.maximum = 655350;
    extra.samples = DistanceSamples;
    extra.channelSamples = DriveSamples;
    return extra;
}

// One window against distance and its peer against time, redrawn in turn.
struct AxisPair
{
    Figures against, peer;
    uint64_t checks = 0; // of the library about the file, most in one redraw of the distance
    uint64_t kept = 0;   // reads of kept distance columns, most in one redraw
};

void PrintPair(const char* what, const AxisPair& p)
{
    char first[16] = "", peerFirst[16] = "";
    if (p.against.first > 0)
        std::snprintf(first, sizeof first, "%.2f", p.against.first);
    if (p.peer.first > 0)
        std::snprintf(peerFirst, sizeof peerFirst, "%.2f", p.peer.first);
    std::printf("  %-26s %8s %8.2f %10s %8.2f %6.2f %7ld %7llu %5llu\n", what, first,
                p.against.redraw, peerFirst, p.peer.redraw, p.against.redraw / p.peer.redraw,
                p.against.faults, static_cast<unsigned long long>(p.checks),
                static_cast<unsigned long long>(p.kept));
}

// The 4-hour run's 8 traces against its distance, and against time as the peer, the two in
// turn: the first switch of a window to distance, the redraw with nothing changed, and zoom,
// scroll and zoom-out steps onto ranges not drawn before; false when the run cannot be made.
bool MeasureDistanceAxis()
{
    const bench::LongRun run(bench::LongRunMinutes.back(), DistanceChannel());
    logmodel::TDA* tda = nullptr;
    if (run.Session() < 0 || !logmodel::GetDataAccess(run.Session(), tda) || !tda ||
        tda->GetDistanceChannel() != bench::LongRunChannels) {
        std::fprintf(stderr, "the distance run has no distance channel\n");
        return false;
    }
    const int32_t runTime = int32_t(run.Samples());
    Window time{GraphOf(run.Session(), runTime), {}, {}, {}};
    Window distance{GraphOf(run.Session(), runTime), {}, {}, {}};
    for (Window* w : {&time, &distance})
        w->state.RowDistanceChannels = {tda->GetDistanceChannel()};
    // Both drawn against time first; then one switched to distance, as a user switches.
    AxisPair whole;
    whole.peer.first = time.Redraw().ms;
    distance.Redraw();
    distance.state.DistPlot = true;
    whole.against.first = distance.Redraw().ms;
    const auto measure = [](Window& against, Window& peer, AxisPair& pair, bool first) {
        const uint64_t before = logmodel::DataFileChecks();
        const uint64_t keptBefore = graphs::KeptDistanceColumnChecks();
        const Window::Redrawn r = against.Redraw();
        pair.against.redraw = std::min(pair.against.redraw, r.ms);
        if (!first)
            pair.against.faults = std::max(pair.against.faults, r.faults);
        pair.checks = std::max(pair.checks, logmodel::DataFileChecks() - before);
        pair.kept = std::max(pair.kept, graphs::KeptDistanceColumnChecks() - keptBefore);
        pair.peer.redraw = std::min(pair.peer.redraw, peer.Redraw().ms);
    };
    // The two windows in turn, so that a change in the machine's load hits both alike.
    for (int round = 0; round < Rounds; ++round)
        measure(distance, time, whole, round == 0);
    // Each round zooms onto a range of its own, scrolls on and zooms out to twice the range.
    std::array<AxisPair, StepCount> steps;
    for (int round = 0; round < Rounds; ++round) {
        for (int step = 0; step < StepCount; ++step) {
            for (Window* w : {&time, &distance}) {
                GraphState& g = w->state;
                if (step == Zoom) {
                    g.ZoomStart = runTime / 8 + round * (runTime / 64);
                    g.ZoomEnd = g.ZoomStart + runTime / 2;
                } else if (step == Scroll) {
                    g.ZoomStart += runTime / 16;
                    g.ZoomEnd += runTime / 16;
                } else {
                    const int32_t span = g.ZoomEnd - g.ZoomStart;
                    g.ZoomStart = std::max(0, g.ZoomStart - span / 2);
                    g.ZoomEnd = std::min(runTime, g.ZoomEnd + span / 2);
                }
            }
            measure(distance, time, steps[size_t(step)], round == 0);
        }
    }
    std::printf("the 4-hour run with a distance channel (its 8 channels waves that no column "
                "spans whole), its 8 traces against distance; the peer the same redraw against "
                "time; processor time in ms, best of %d rounds:\n",
                Rounds);
    std::printf("  %-26s %8s %8s %10s %8s %6s %7s %7s %5s\n", "run", "first", "redraw",
                "peer first", "peer", "ratio", "faults", "checks", "kept");
    PrintPair("4 h, distance axis", whole);
    for (int step = 0; step < StepCount; ++step) {
        char what[64];
        std::snprintf(what, sizeof what, "4 h, distance, %s", StepNames[step]);
        PrintPair(what, steps[size_t(step)]);
    }
    std::printf("  first: the first redraw after the switch to distance, its peer the window's "
                "first redraw against time; checks: the library asked about the file in one "
                "redraw; kept: kept distance columns read again in one redraw\n");
    std::printf("  aims: each redraw and step under 16 ms and at most 1.3 times the time axis; "
                "the first switch at most the time axis's first redraw; no fresh memory written "
                "after the first round (faults 0); kept 0\n");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Blocks of a megabyte and more mapped afresh and given back when freed, as the allocator
    // does until its threshold adapts: otherwise this process's alternating two windows would
    // hand each fresh paper the pixels of the one freed before it, which the window's paint
    // did not get (its first redraw after a zoom or a scroll wrote a fresh paper's pages).
    // Smaller blocks stay with the process, as they do by default.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (!logmodel::LoadVelmora()) {
        std::fprintf(stderr, "cannot load the structured-file library\n");
        return 1;
    }
    std::printf("graph redraw of a %d x %d paper, 8 traces of 16-bit samples at 1 kHz, as the "
                "window's paint makes it; processor time of the thread in ms, best of %d rounds:\n",
                Width, Height, Rounds);
    std::printf("  %-22s %8s %8s %8s %6s %8s %7s %7s\n", "run", "first", "redraw", "polyline",
                "ratio", "reading", "faults", "points");
    // The shortest and the longest run stay open for the steps.
    struct Open
    {
        std::unique_ptr<bench::LongRun> run;
        std::unique_ptr<Window> window;
        std::array<Figures, StepCount> steps;
    };
    std::array<Open, 2> open;
    for (const int32_t minutes : bench::LongRunMinutes) {
        auto run = std::make_unique<bench::LongRun>(minutes);
        if (run->Session() < 0)
            return 1;
        const int32_t runTime = int32_t(run->Samples());
        auto w = std::make_unique<Window>(Window{GraphOf(run->Session(), runTime), {}, {}, {}});
        // The whole run: its first redraw, then redraws with nothing changed.
        Figures whole;
        whole.first = w->Redraw().ms;
        for (int round = 0; round < Rounds; ++round) {
            const Window::Redrawn r = w->Redraw();
            whole.redraw = std::min(whole.redraw, r.ms);
            whole.faults = std::max(whole.faults, r.faults);
            MeasurePeer(*w, whole);
        }
        char what[64];
        std::snprintf(what, sizeof what, "%d min, whole run", minutes);
        Print(what, whole);
        if (minutes == bench::LongRunMinutes.front())
            open[0] = {std::move(run), std::move(w), {}};
        else if (minutes == bench::LongRunMinutes.back())
            open[1] = {std::move(run), std::move(w), {}};
    }
    // The two runs' rounds in turn, so a change in the machine's load hits both alike.
    for (int round = 0; round < Rounds; ++round)
        for (Open& o : open)
            Round(*o.window, int32_t(o.run->Samples()), round == 0, o.steps);
    for (size_t k = 0; k < open.size(); ++k) {
        for (int step = 0; step < StepCount; ++step) {
            char what[64];
            std::snprintf(what, sizeof what, "%s, %s", k == 0 ? "15 min" : "4 h", StepNames[step]);
            Print(what, open[k].steps[size_t(step)]);
        }
    }
    const std::array<Figures, StepCount>& shortest = open[0].steps;
    const std::array<Figures, StepCount>& longest = open[1].steps;
    std::printf("  growth 4 h / 15 min, each step against the same step: zoom step %.2f, scroll "
                "step %.2f, zoom out %.2f (aim: at most 1.3)\n",
                longest[Zoom].redraw / shortest[Zoom].redraw,
                longest[Scroll].redraw / shortest[Scroll].redraw,
                longest[ZoomOut].redraw / shortest[ZoomOut].redraw);
    std::printf("  aims: each step's first redraw under 16 ms, at most 1.2 times the polyline, no "
                "fresh memory written after the first round (faults 0)\n");
    for (Open& o : open)
        o = {};
    const bool measured = MeasureDistanceAxis();
    logmodel::FreeVelmora();
    return measured ? 0 : 1;
}
