// One value-drag move on the 3-D map picture against one full drawing of the same picture. For
// a 64 x 64 word map at 800 x 600 with every cell selected, in the wire-grid style at the graph
// window's first view:
//   drag  the shown preview taken away, the value under the mouse worked out, the preview of the
//         whole block computed and the picture painted with its marks onto an image the size of
//         the window's, as the window's paint does
//   draw  Map3d::Draw, the peer: what a move would cost if it drew a new picture
//   plain the plain peer: the value worked out as the drag does, then plain QPainter drawing the
//         picture's wire grid (its lines between the projected grid points) onto the image
// and prints the times (processor time of the running thread, the best of five repetitions) and
// the ratios drag / draw and drag / plain. Aims: a drag move within one 60 Hz frame (16.7 ms)
// and at most 0.5 of a full drawing.
#include "bench/BenchClock.h"
#include "calprog/editors/Map3d.h"
#include "calprog/editors/TMapInfo.h"

#include "calprog/model/tests/WritesFixture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

using qyr::editors::Map3d;
using qyr::editors::TImage;

namespace {

constexpr int Width = 800;
constexpr int Height = 600;
constexpr int Sites = 64;

// The 13-bit address space as one region holding one 64 x 64 word map: a hill on a ripple.
class Scene
{
public:
    Scene()
    {
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 8192));
        AddParam("RPM");
        AddParam("MAP");
        MapConst<Stdcom> m;
        m.Com = fixture::Item("Bench", writes::Word(0, 0));
        m.XCount = Sites;
        m.YCount = Sites;
        m.XAxisStart = 500;
        m.XAxisStep = 100;
        m.XAxisIndex = 0;
        m.YAxisStart = 10;
        m.YAxisStep = 5;
        m.YAxisIndex = 1;
        cal.AddMap(std::make_unique<Map<Stdcom>>(m));
        const auto data = cal.Image().RegionData(0);
        for (int x = 0; x < Sites; ++x)
            for (int y = 0; y < Sites; ++y) {
                const double u = double(x) / Sites;
                const double v = double(y) / Sites;
                const double height =
                    0.2 + 0.6 * std::exp(-((u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4)) * 12) +
                    0.1 * std::sin(u * 20) * std::cos(v * 14);
                const int raw = int(height * 50000);
                const int at = (x * Sites + y) * 2;
                data[std::size_t(at)] = uint8_t(raw >> 8);
                data[std::size_t(at + 1)] = uint8_t(raw);
            }
    }

    writes::Calibration cal;

private:
    void AddParam(const std::string& name)
    {
        ParamConst<Stdcom> p;
        p.Com = fixture::Item(name, writes::Byte(0, 0));
        const int n = cal.d->ParamCount();
        cal.d->SetParamCount(n + 1);
        cal.d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
    }
};

class Sink : public TImage
{
};

// The window's first view, projected, drawn, every cell selected and the drag begun at the
// anchor's point.
std::unique_ptr<Map3d> Ready(Sink& sink, QPoint& anchor)
{
    auto m = std::make_unique<Map3d>(0, &sink, CurrentCalibration(), qyr::editors::EditorContext{});
    m->SetColours(qyr::editors::Map3dColours{});
    m->SetSize(Width, Height);
    m->SetStyle(qyr::editors::WireGrid);
    m->SetMirror(true);
    m->ComputeProjection();
    m->BuildGrid();
    m->Draw();
    m->SetSelection(0, 0, Sites - 1, Sites - 1);
    anchor = m->GridPoint(0, 2 * (Sites - 1));
    m->BeginDrag(anchor.x(), anchor.y());
    return m;
}

using qyr::bench::ThreadMs;

std::map<std::string, double> results;

void Record(benchmark::State& state, const char* kind, double start)
{
    const double ms = (ThreadMs() - start) / double(state.iterations());
    const auto found = results.find(kind);
    results[kind] = found == results.end() ? ms : std::min(found->second, ms);
}

void BM_DragMove(benchmark::State& state)
{
    Scene scene;
    Sink sink;
    QPoint anchor;
    auto m = Ready(sink, anchor);
    // The window's backing store.
    QImage screen(Width, Height, QImage::Format_RGB32);
    int step = 0;
    const double start = ThreadMs();
    for (auto _ : state) {
        // The mouse goes up and down by a few pixels, so every move gives a new value.
        m->DragValue(anchor.x(), anchor.y() - 10 - (step++ % 2) * 5);
        QPainter canvas(&screen);
        m->PaintShown(canvas);
    }
    Record(state, "drag", start);
    if (!m->PreviewShown())
        state.SkipWithError("no preview");
}

void BM_Draw(benchmark::State& state)
{
    Scene scene;
    Sink sink;
    QPoint anchor;
    auto m = Ready(sink, anchor);
    const double start = ThreadMs();
    for (auto _ : state)
        m->Draw();
    Record(state, "draw", start);
}

void BM_Plain(benchmark::State& state)
{
    Scene scene;
    Sink sink;
    QPoint anchor;
    auto m = Ready(sink, anchor);
    QImage screen(Width, Height, QImage::Format_RGB32);
    std::vector<QLine> lines;
    int step = 0;
    const double start = ThreadMs();
    for (auto _ : state) {
        m->DragValue(anchor.x(), anchor.y() - 10 - (step++ % 2) * 5);
        lines.clear();
        for (int i = 0; i < Sites; ++i)
            for (int j = 0; j + 1 < Sites; ++j) {
                lines.emplace_back(m->GridPoint(2 * i, 2 * j), m->GridPoint(2 * i, 2 * j + 2));
                lines.emplace_back(m->GridPoint(2 * j, 2 * i), m->GridPoint(2 * j + 2, 2 * i));
            }
        QPainter canvas(&screen);
        canvas.fillRect(screen.rect(), Qt::white);
        canvas.setPen(Qt::black);
        canvas.drawLines(lines.data(), int(lines.size()));
    }
    Record(state, "plain", start);
}

BENCHMARK(BM_DragMove)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Draw)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Plain)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qyr::model::SetUiThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double drag = results["drag"];
    const double draw = results["draw"];
    std::printf("\ndrag move %.3f ms, full drawing %.3f ms, ratio drag / draw %.2f\n", drag, draw,
                draw > 0 ? drag / draw : 0.0);
    const double plain = results["plain"];
    std::printf("plain QPainter wire grid after the same move %.3f ms, ratio drag / plain %.2f\n",
                plain, plain > 0 ? drag / plain : 0.0);
    std::printf("drag move within one 60 Hz frame (16.7 ms): %s; at most 0.5 of a drawing: %s\n",
                drag < 16.7 ? "yes" : "no", draw > 0 && drag / draw <= 0.5 ? "yes" : "no");
    return 0;
}
