// The 3-D map renderer against plain QPainter. For a 64 x 64 word map and a 128 x 64 byte map
// at 800 x 600, in each style and at two views (the window's first view, nearly from the side,
// and one from above, where the filled styles cover the most pixels):
//   chain   the whole chain: value range, axis positions, values, projection, grid, drawing
//   redraw  Draw alone, as after a change of style or colour
//   peer    plain QPainter drawing the same lines (styles 2 and 3) or filled polygons (styles 0
//           and 1) from points computed beforehand into one image with the same pens and brushes
//   load    the chain without its drawing
// and prints the times (processor time of the drawing thread, the best of five repetitions)
// and the ratio chain / peer per style. Aims: a style-2 redraw under one 60 Hz frame (16.7 ms),
// every chain under 100 ms (the rate of a held rotate button), the ratio at most 1.5.
// The word map in the filled style with cell states (style 0) is also drawn at full size,
// 1600 x 1200: there the chain aims at 16 ms (a 60 Hz frame) and at most 1.3x its peer.
#include "bench/BenchClock.h"
#include "calprog/editors/Map3d.h"
#include "calprog/editors/TMapInfo.h"

#include "calprog/model/CellStateColour.h"
#include "calprog/model/tests/WritesFixture.h"
#include "platform/ui/Colour.h"

#include <QGuiApplication>
#include <QImage>
#include <QLine>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using qyr::editors::Map3d;
using qyr::editors::TImage;

namespace {

struct Size
{
    int width;
    int height;
};
const Size Sizes[] = {{800, 600}, {1600, 1200}};

enum MapKind
{
    WordMap = 0, // 64 x 64 16-bit cells
    ByteMap = 1, // 128 x 64 8-bit cells
};
const char* const MapNames[] = {"64x64 word", "128x64 byte"};

struct View
{
    int azimuth;
    int elevation;
    const char* name;
};
const View Views[] = {{190, 100, "first view"}, {30, 50, "from above"}};

// The whole 13-bit address space as one region, holding one map: a hill on a ripple, with the
// states of an edited calibration scattered over it.
class Scene
{
public:
    explicit Scene(MapKind kind)
    {
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 8192));
        AddParam("RPM");
        AddParam("MAP");
        const int xCount = kind == WordMap ? 64 : 128;
        const int yCount = 64;
        MapConst<Stdcom> m;
        m.Com = fixture::Item("Bench", kind == WordMap ? writes::Word(0, 0) : writes::Byte(0, 0));
        m.XCount = xCount;
        m.YCount = yCount;
        m.XAxisStart = 500;
        m.XAxisStep = 100;
        m.XAxisIndex = 0;
        m.YAxisStart = 10;
        m.YAxisStep = 5;
        m.YAxisIndex = 1;
        cal.AddMap(std::make_unique<Map<Stdcom>>(m));
        const auto data = cal.Image().RegionData(0);
        const auto states = cal.Image().RegionStates(0);
        const int bytes = kind == WordMap ? 2 : 1;
        for (int x = 0; x < xCount; ++x)
            for (int y = 0; y < yCount; ++y) {
                const double u = double(x) / xCount;
                const double v = double(y) / yCount;
                const double height =
                    0.2 + 0.6 * std::exp(-((u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4)) * 12) +
                    0.1 * std::sin(u * 20) * std::cos(v * 14);
                const int at = (x * yCount + y) * bytes;
                const int raw = int(height * (kind == WordMap ? 50000 : 200));
                if (bytes == 2) {
                    data[std::size_t(at)] = uint8_t(raw >> 8);
                    data[std::size_t(at + 1)] = uint8_t(raw);
                } else {
                    data[std::size_t(at)] = uint8_t(raw);
                }
                const uint8_t state = uint8_t((x / 5 + y / 7) % 7);
                for (int b = 0; b < bytes; ++b)
                    states[std::size_t(at + b)] = state;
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

// The graph window's image: it takes each picture.
class Sink : public TImage
{
};

std::unique_ptr<Map3d> Renderer(Sink& sink, int style, const View& view, const Size& size)
{
    auto m = std::make_unique<Map3d>(0, &sink, CurrentCalibration(), qyr::editors::EditorContext{});
    m->SetColours(qyr::editors::Map3dColours{});
    m->SetSize(size.width, size.height);
    m->SetStyle(style);
    m->RotateLeft(m->Azimuth() - view.azimuth);
    m->TiltDown(view.elevation - m->Elevation());
    return m;
}

bool Chain(Map3d& m)
{
    return m.LoadValueRange() && m.ComputeXPositions() && m.ComputeYPositions() && m.LoadValues() &&
           m.ComputeProjection() && m.BuildGrid() && m.Draw();
}

// The primitives one style draws, taken from a renderer's grid.
struct Primitives
{
    struct Polygon
    {
        QPoint points[4];
        int count;
        int brush; // 0..7 a state, 8 black, 9 the 3D fill
    };
    struct Line
    {
        QLine line;
        int pen; // 0..7 a state, 9 the 3D grid
    };
    std::vector<Polygon> polygons;
    std::vector<Line> lines;
};

Primitives Collect(const Map3d& m, int style)
{
    Primitives p;
    const int xCount = m.XCount();
    const int yCount = m.YCount();
    const qyr::editors::Map3dAngles view{m.Elevation(), m.Azimuth(), m.Mirrored()};
    auto P = [&](int a, int b) { return m.GridPoint(a, b); };
    auto state = [&](int i, int j) { return int(m.States()[std::size_t(i * yCount + j)] & 7); };
    if (style == 0 || style == 1) {
        for (const QPoint& s : qyr::editors::MeshSquareOrder(xCount, yCount, view)) {
            const int c = s.x();
            const int r = s.y();
            const int a = 2 * c;
            const int b = 2 * r;
            if (style == 1) {
                p.polygons.push_back({{P(a, b), P(a + 2, b), P(a + 2, b + 2), P(a, b + 2)}, 4, 9});
                continue;
            }
            p.polygons.push_back({{P(a, b), P(a + 1, b), P(a, b + 1)}, 3, state(c, r)});
            p.polygons.push_back({{P(a + 1, b), P(a + 2, b), P(a + 2, b + 1)}, 3, state(c + 1, r)});
            p.polygons.push_back(
                {{P(a + 1, b), P(a, b + 1), P(a + 1, b + 2), P(a + 2, b + 1)}, 4, 8});
            p.polygons.push_back(
                {{P(a + 2, b + 1), P(a + 2, b + 2), P(a + 1, b + 2)}, 3, state(c + 1, r + 1)});
            p.polygons.push_back({{P(a + 1, b + 2), P(a, b + 2), P(a, b + 1)}, 3, state(c, r + 1)});
        }
    } else if (style == 2) {
        for (int i = 0; i < xCount; ++i)
            for (int j = 0; j + 1 < yCount; ++j)
                p.lines.push_back({QLine(P(2 * i, 2 * j), P(2 * i, 2 * j + 2)), 9});
        for (int j = 0; j < yCount; ++j)
            for (int i = 0; i + 1 < xCount; ++i)
                p.lines.push_back({QLine(P(2 * i, 2 * j), P(2 * i + 2, 2 * j)), 9});
    } else {
        for (const auto& l : qyr::editors::StateLineOrder(xCount, yCount, view)) {
            const QPoint mid = P(l.from.x() + l.to.x(), l.from.y() + l.to.y());
            p.lines.push_back(
                {QLine(P(2 * l.from.x(), 2 * l.from.y()), mid), state(l.from.x(), l.from.y())});
            p.lines.push_back(
                {QLine(mid, P(2 * l.to.x(), 2 * l.to.y())), state(l.to.x(), l.to.y())});
        }
    }
    return p;
}

void DrawPeer(QImage& image, const Primitives& p, const QBrush* brushes, const QPen* pens,
              const QPen& black)
{
    QPainter canvas(&image);
    canvas.fillRect(image.rect(), Qt::white);
    if (!p.polygons.empty()) {
        canvas.setPen(p.polygons.front().brush == 9 ? pens[9] : black);
        for (const auto& poly : p.polygons) {
            canvas.setBrush(brushes[poly.brush]);
            canvas.drawPolygon(poly.points, poly.count);
        }
    }
    for (const auto& l : p.lines) {
        canvas.setPen(pens[l.pen]);
        canvas.drawLine(l.line);
    }
}

// Milliseconds of this thread's processor time per iteration by map, style, view, size and kind
// of run: the machine may be busy with other work, which wall time would count.
std::map<std::tuple<int, int, int, int, std::string>, double> results;

using qyr::bench::ThreadMs;

// The best of the repetitions: what the work costs when nothing else gets in the way.
void Record(benchmark::State& state, int map, int style, int view, const char* kind, double start)
{
    const double ms = (ThreadMs() - start) / double(state.iterations());
    const int size = int(state.range(3));
    const auto key = std::make_tuple(map, style, view, size, std::string(kind));
    const auto found = results.find(key);
    results[key] = found == results.end() ? ms : std::min(found->second, ms);
}

void BM_Chain(benchmark::State& state)
{
    const int map = int(state.range(0));
    const int style = int(state.range(1));
    const int view = int(state.range(2));
    Scene scene{MapKind(map)};
    Sink sink;
    auto m = Renderer(sink, style, Views[view], Sizes[state.range(3)]);
    const double start = ThreadMs();
    for (auto _ : state)
        if (!Chain(*m))
            state.SkipWithError("the chain refused");
    Record(state, map, style, view, "chain", start);
}

// The chain without its drawing: what a change of data costs before the first pixel.
void BM_Load(benchmark::State& state)
{
    const int map = int(state.range(0));
    const int style = int(state.range(1));
    const int view = int(state.range(2));
    Scene scene{MapKind(map)};
    Sink sink;
    auto m = Renderer(sink, style, Views[view], Sizes[state.range(3)]);
    const double start = ThreadMs();
    for (auto _ : state)
        if (!(m->LoadValueRange() && m->ComputeXPositions() && m->ComputeYPositions() &&
              m->LoadValues() && m->ComputeProjection() && m->BuildGrid()))
            state.SkipWithError("the chain refused");
    Record(state, map, style, view, "load", start);
}

void BM_Redraw(benchmark::State& state)
{
    const int map = int(state.range(0));
    const int style = int(state.range(1));
    const int view = int(state.range(2));
    Scene scene{MapKind(map)};
    Sink sink;
    auto m = Renderer(sink, style, Views[view], Sizes[state.range(3)]);
    if (!Chain(*m)) {
        state.SkipWithError("the chain refused");
        return;
    }
    const long projected = m->ProjectedPoints();
    const double start = ThreadMs();
    for (auto _ : state)
        m->Draw();
    Record(state, map, style, view, "redraw", start);
    if (m->ProjectedPoints() != projected)
        state.SkipWithError("a redraw projected points");
}

void BM_Peer(benchmark::State& state)
{
    const int map = int(state.range(0));
    const int style = int(state.range(1));
    const int view = int(state.range(2));
    Scene scene{MapKind(map)};
    Sink sink;
    auto m = Renderer(sink, style, Views[view], Sizes[state.range(3)]);
    if (!Chain(*m)) {
        state.SkipWithError("the chain refused");
        return;
    }
    const Primitives p = Collect(*m, style);
    const qyr::editors::Map3dColours colours;
    QBrush brushes[10];
    QPen pens[10];
    for (unsigned s = 0; s < 8; ++s) {
        brushes[s] = QBrush(qyr::ui::BgrColour(qyr::model::CellStateColour(s, 0)));
        pens[s] = QPen(qyr::ui::BgrColour(qyr::model::CellStateColour(s, 0)), 1);
    }
    brushes[8] = QBrush(Qt::black);
    brushes[9] = QBrush(qyr::ui::BgrColour(colours.fill3D));
    pens[9] = QPen(qyr::ui::BgrColour(colours.grid3D), 1);
    const QPen black(Qt::black, 1);
    QImage image(Sizes[state.range(3)].width, Sizes[state.range(3)].height, QImage::Format_RGB32);
    const double start = ThreadMs();
    for (auto _ : state)
        DrawPeer(image, p, brushes, pens, black);
    Record(state, map, style, view, "peer", start);
    state.counters["primitives"] = double(p.polygons.size() + p.lines.size());
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int map = 0; map < 2; ++map)
        for (int style = 0; style < 4; ++style)
            for (int view = 0; view < 2; ++view)
                b->Args({map, style, view, 0});
    for (int view = 0; view < 2; ++view)
        b->Args({0, 0, view, 1});
    b->ArgNames({"map", "style", "view", "size"})
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.1)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Chain)->Apply(Arguments);
BENCHMARK(BM_Load)
    ->Args({0, 2, 0, 0})
    ->Args({1, 2, 0, 0})
    ->Args({0, 0, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.1);
BENCHMARK(BM_Redraw)->Apply(Arguments);
BENCHMARK(BM_Peer)->Apply(Arguments);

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

    std::printf("\n%-12s %-11s %-9s %5s %10s %10s %10s %7s\n", "map", "view", "size", "style",
                "chain ms", "redraw ms", "peer ms", "ratio");
    bool chainsUnder100 = true;
    bool wireUnderFrame = true;
    double worstRatio = 0;
    double fullChain = 0;
    double fullRatio = 0;
    for (int size = 0; size < 2; ++size)
        for (int map = 0; map < 2; ++map)
            for (int view = 0; view < 2; ++view)
                for (int style = 0; style < 4; ++style) {
                    const auto chain = results.find({map, style, view, size, "chain"});
                    const auto redraw = results.find({map, style, view, size, "redraw"});
                    const auto peer = results.find({map, style, view, size, "peer"});
                    if (chain == results.end() || redraw == results.end() || peer == results.end())
                        continue;
                    const double ratio = chain->second / peer->second;
                    const std::string dimensions = std::to_string(Sizes[size].width) + "x" +
                                                   std::to_string(Sizes[size].height);
                    std::printf("%-12s %-11s %-9s %5d %10.2f %10.2f %10.2f %7.2f\n", MapNames[map],
                                Views[view].name, dimensions.c_str(), style, chain->second,
                                redraw->second, peer->second, ratio);
                    if (size == 1) {
                        fullChain = std::max(fullChain, chain->second);
                        fullRatio = std::max(fullRatio, ratio);
                        continue;
                    }
                    chainsUnder100 = chainsUnder100 && chain->second < 100;
                    if (style == 2)
                        wireUnderFrame = wireUnderFrame && redraw->second < 16.7;
                    worstRatio = std::max(worstRatio, ratio);
                }
    std::printf("style-2 redraw under 16.7 ms: %s; every chain under 100 ms: %s; "
                "worst ratio chain / peer %.2f (aim at most 1.5)\n",
                wireUnderFrame ? "yes" : "no", chainsUnder100 ? "yes" : "no", worstRatio);
    std::printf("full size (64x64 word map, style 0, 1600x1200): slowest chain %.2f ms (aim "
                "within 16 ms: %s), worst ratio chain / peer %.2f (aim at most 1.3: %s)\n",
                fullChain, fullChain <= 16 ? "yes" : "no", fullRatio,
                fullRatio <= 1.3 ? "yes" : "no");
    return 0;
}
