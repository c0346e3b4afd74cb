#include "logprog/graphs/GraphDrawing.h"

#include "logprog/graphs/GraphAxis.h"
#include "logprog/graphs/GraphModel.h"
#include "logprog/graphs/Rounding.h"

#include "logprog/model/Vorn99Procs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace qyr::graphs {

using logmodel::ChannelSamples;
using logmodel::TDA;
namespace vlm = logmodel::vlm;

namespace {

// Fixed-point text with the point whatever the locale.
std::string Fixed(double v, int decimals)
{
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    if (error != std::errc())
        return {};
    std::string text(buffer, end);
    if (text == "-0" || text == "-0.0" || text == "-0.00")
        text.erase(0, 1);
    return text;
}

int32_t Pixel(double v)
{
    return int32_t(std::clamp<int64_t>(RoundToWhole(v), -1000000, 1000000));
}

Colour MarkerColour(int32_t source)
{
    switch (source) {
    case 0:
        return 0x0000FF;
    case 1:
        return 0xFF0000;
    case 2:
        return 0x008000;
    case 3:
        return 0x800080;
    case 4:
        return 0x00FFFF;
    default:
        return 0xFFFF00;
    }
}

// Keeps the session's cursor where it stood on every way out.
class CursorKeeper
{
public:
    explicit CursorKeeper(int32_t session) { ok_ = vlm::AddBookMark(mark_, session); }
    ~CursorKeeper()
    {
        if (ok_) {
            vlm::GotoBookMark(mark_);
            vlm::RemoveBookMark(mark_);
        }
    }
    CursorKeeper(const CursorKeeper&) = delete;
    CursorKeeper& operator=(const CursorKeeper&) = delete;
    bool Ok() const { return ok_; }
    void Back() const { vlm::GotoBookMark(mark_); }

private:
    int32_t mark_ = 0;
    bool ok_ = false;
};

} // namespace

std::vector<MarkerItem> ReadLapMarkers(int32_t session)
{
    std::vector<MarkerItem> markers;
    if (!logmodel::VelmoraLoaded())
        return markers;
    CursorKeeper keeper(session);
    if (!keeper.Ok())
        return markers;
    const uint16_t count = vlm::GetItemCount(logmodel::dataitems::LapMarker, session);
    for (uint16_t i = 0; i < count; ++i) {
        keeper.Back();
        MarkerItem item;
        if (vlm::OpenItem(logmodel::dataitems::LapMarker, i, session)) {
            item.Readable = true;
            vlm::GetI32(logmodel::dataitems::Time, item.Time, session);
            vlm::GetU8(logmodel::dataitems::SourceCode, item.Source, session);
        }
        markers.push_back(item);
    }
    return markers;
}

bool ReadMarkerClock(int32_t session, int32_t index, std::array<int32_t, 7>& clock)
{
    clock.fill(0);
    if (!logmodel::VelmoraLoaded() || index < 0)
        return false;
    CursorKeeper keeper(session);
    if (!keeper.Ok() || !vlm::OpenItem(logmodel::dataitems::LapMarker, uint16_t(index), session))
        return false;
    const uint16_t first = logmodel::dataitems::DateFirst;
    uint16_t word = 0;
    if (vlm::GetU16(first, word, session))
        clock[0] = word;
    for (uint16_t k = 1; k < 6; ++k) {
        uint8_t byte = 0;
        if (vlm::GetU8(uint16_t(first + k), byte, session))
            clock[k] = byte;
    }
    if (vlm::GetU16(uint16_t(first + 6), word, session))
        clock[6] = word;
    return true;
}

GraphPainter::GraphPainter(GraphState& state, logmodel::DataFileLookup& files)
    : state_(state), files_(files)
{}

bool GraphPainter::TraceScale::Y(double v, int32_t& y) const
{
    if (!std::isfinite(v) || !(High != Low))
        return false;
    double o = (v - Low) * double(Bottom - Top) / (High - Low);
    if (std::isnan(o))
        return false;
    // A finite value far outside the band may overflow here; it is drawn beyond the band's
    // edge, where the clip hides it.
    o = std::min(o, double(Bottom));
    y = Bottom - Pixel(o);
    return true;
}

PaperExtent GraphPainter::ExtendPaper(int32_t scrollBoxWidth, int32_t scrollBoxHeight)
{
    PaperExtent extent;
    const int32_t wholeStart = state_.XStack[1].first;
    const int32_t wholeEnd = state_.XStack[1].second;
    const int32_t resolution = std::max(1, state_.TimeResolution);
    extent.Height = std::max(0, scrollBoxHeight - 18);
    extent.Width = std::max(0, scrollBoxWidth);
    const bool narrower = state_.ZoomStart > wholeStart || state_.ZoomEnd < wholeEnd;
    if (!narrower || scrollBoxWidth <= 0 || state_.ZoomEnd <= state_.ZoomStart) {
        state_.DrawnStart = state_.ZoomStart;
        state_.DrawnEnd = state_.ZoomEnd;
        return extent;
    }
    extent.Extended = true;
    if (ExtendPaperByDistance(extent, scrollBoxWidth))
        return extent;
    const double m = double(state_.ZoomEnd - state_.ZoomStart) / scrollBoxWidth;
    int64_t e = RoundToWhole((state_.ZoomStart - wholeStart) / m);
    if (e > MaxScrollExtension) {
        e = MaxScrollExtension;
        extent.JumpLeft = true;
    }
    int64_t start = state_.ZoomStart - RoundToWhole(e * m);
    start = start / resolution * resolution;
    state_.DrawnStart = int32_t(std::max<int64_t>(start, wholeStart));
    int64_t o = RoundToWhole((wholeEnd - state_.ZoomEnd) / m);
    if (o > MaxScrollExtension) {
        o = MaxScrollExtension;
        extent.JumpRight = true;
    }
    int64_t end = state_.ZoomEnd + RoundToWhole(o * m);
    end = end / resolution * resolution;
    state_.DrawnEnd = int32_t(std::min<int64_t>(end, wholeEnd));
    extent.Left = int32_t(e);
    extent.Right = int32_t(o);
    extent.Width = int32_t(e + scrollBoxWidth + o);
    extent.ScrollPosition = int32_t(e - 2);
    return extent;
}

// Against distance the paper's columns follow distance, not time: the zoom range fills the
// scroll box by its distances, or the view would open on columns of other distances and cut
// the labels kept whole at the range's edges. False where the run's distance cannot say.
bool GraphPainter::ExtendPaperByDistance(PaperExtent& extent, int32_t scrollBoxWidth)
{
    const TDA* own = nullptr;
    int32_t channel = -1;
    if (!state_.DistPlot || !OwnDistanceChannel(own, channel))
        return false;
    const int32_t wholeStart = state_.XStack[1].first;
    const int32_t wholeEnd = state_.XStack[1].second;
    const double ws = OwnDistance(wholeStart), we = OwnDistance(wholeEnd);
    const double zs = OwnDistance(state_.ZoomStart), ze = OwnDistance(state_.ZoomEnd);
    if (!std::isfinite(ws) || !std::isfinite(we) || !std::isfinite(zs) || !std::isfinite(ze) ||
        !(ws <= zs && zs < ze && ze <= we))
        return false;
    const int32_t resolution = std::max(1, state_.TimeResolution);
    const double m = (ze - zs) / scrollBoxWidth;
    int64_t e = RoundToWhole((zs - ws) / m);
    state_.DrawnStart = wholeStart;
    if (e > MaxScrollExtension) {
        e = MaxScrollExtension;
        extent.JumpLeft = true;
        const int32_t t = TimeAtDistance(wholeStart, state_.ZoomStart, *own, zs - e * m, channel);
        state_.DrawnStart = std::max(wholeStart, t / resolution * resolution);
    }
    int64_t o = RoundToWhole((we - ze) / m);
    state_.DrawnEnd = wholeEnd;
    if (o > MaxScrollExtension) {
        o = MaxScrollExtension;
        extent.JumpRight = true;
        const int32_t t = TimeAtDistance(state_.ZoomEnd, wholeEnd, *own, ze + o * m, channel);
        state_.DrawnEnd = std::min(wholeEnd, t / resolution * resolution);
    }
    // The drawn ends fall on samples: the columns as the paper will map them.
    const double d0 = OwnDistance(state_.DrawnStart), d1 = OwnDistance(state_.DrawnEnd);
    if (!(d1 > d0))
        return false;
    const double total = double(e + scrollBoxWidth + o);
    e = RoundToWhole((zs - d0) / (d1 - d0) * total);
    o = std::max<int64_t>(0, int64_t(total) - e - scrollBoxWidth);
    extent.Left = int32_t(e);
    extent.Right = int32_t(o);
    extent.Width = int32_t(total);
    extent.ScrollPosition = int32_t(e - 2);
    return true;
}

TraceSummaries& GraphPainter::Summaries()
{
    if (!state_.Summaries)
        state_.Summaries = std::make_shared<TraceSummaries>();
    return *state_.Summaries;
}

void GraphPainter::DrawGraph(GraphCanvas& paper, GraphCanvas& labels, const PaperExtent& extent)
{
    // Summaries of channels this redraw does not draw are dropped at its end.
    Summaries().BeginRedraw();
    const int32_t width = paper.Width();
    const int32_t height = paper.Height();
    DrawPaperAndXAxis(paper, &labels, 0, false, height, width, 5);
    if (state_.LapPlot) {
        if (DrawLapPlots)
            DrawLapPlots(paper, &labels, 0, 5, false, height, width);
    } else {
        DrawStandardPlots(paper, &labels, 0, 5, false, height, width);
    }
    if (extent.Extended)
        DrawZoomWindowMarks(paper);
    // The old cursor line went with the old paper: only the new one is drawn.
    state_.CursorX = CursorColumn();
    paper.ClearClip();
    paper.SetPen(0x000000);
    paper.SetRasterOp(RasterOp::NotXor);
    paper.Line({state_.CursorX, state_.PlotTop}, {state_.CursorX, state_.PlotBottom});
    paper.SetRasterOp(RasterOp::Copy);
    Summaries().EndRedraw();
}

bool GraphPainter::OwnDistanceChannel(const TDA*& own, int32_t& channel)
{
    TDA* tda = nullptr;
    own = nullptr;
    channel = state_.DistanceChannel();
    if (channel < 0 || !files_.GetDataAccess(state_.Session, tda) || !tda ||
        channel >= tda->ChannelCount)
        return false;
    own = tda;
    return true;
}

namespace {

double DistanceAt(const TDA& own, int32_t channel, int64_t t)
{
    const int32_t period = std::max(1, own.GetRatePeriod(channel));
    return own.GetRealValue(channel, int32_t(t - t % period));
}

// The first sample of each pixel column of a distance axis, for the samples of one period
// from a drawn range on: the traces of that period share them.
struct DistanceColumns
{
    const TDA* tda = nullptr;
    int32_t channel = -1; // the distance's
    int64_t period = 0;
    int64_t start = 0, end = 0;
    int32_t left = 0, right = 0;
    double d0 = 0, d1 = 0;
    std::array<double, 3> scale{}; // the distance's values at three raw values drawn
    std::vector<int64_t> first;    // index k of the sample at start + k x period
    uint64_t heldFor = 0;          // the summary of the distance they were found to hold with

    bool Same(const DistanceColumns& o) const
    {
        return tda == o.tda && channel == o.channel && period == o.period && start == o.start &&
               end == o.end && left == o.left && right == o.right && d0 == o.d0 && d1 == o.d1 &&
               scale == o.scale;
    }
};

// The columns of the last few redraws against distance, kept for the next redraw of the same
// range: finding them reads the distance's samples all along the drawn range. They are checked
// (that the distance never falls within them) once for the distance's summary they are used
// with: the window makes a new summary when the distance's samples move or are rebuilt (maths
// recalculated, distance repaired in place), and a distance scaled anew is another range. So a
// redraw with nothing changed does not read the distance again. UI thread only.
std::array<DistanceColumns, 4> gDistanceColumns;
size_t gNextDistanceColumns = 0;
uint64_t gKeptColumnChecks = 0;

// Where a distance that never falls over its whole run first reaches each raw distance: the
// column starts of any range are then looked up, not sought in its samples. Made in one pass
// over the distance the first time a range of it is drawn by columns, and kept as the columns
// are, for the distance's summary. UI thread only.
struct DistanceStarts
{
    const TDA* tda = nullptr;
    int32_t channel = -1;
    uint64_t summary = 0;
    int64_t count = 0;
    bool rises = false;      // never falls: at holds
    int32_t low = 0;         // the first sample's raw distance
    std::vector<int64_t> at; // at[r - low]: the first sample whose raw distance reaches r
};
std::array<DistanceStarts, 2> gDistanceStarts;
size_t gNextDistanceStarts = 0;

const DistanceStarts& StartsOf(const TDA& tda, int32_t channel, const ChannelSamples& distances,
                               uint64_t summary)
{
    for (const DistanceStarts& kept : gDistanceStarts)
        if (kept.tda == &tda && kept.channel == channel && kept.summary == summary &&
            kept.count == distances.Count())
            return kept;
    DistanceStarts& made = gDistanceStarts[gNextDistanceStarts++ % gDistanceStarts.size()];
    made = {&tda, channel, summary, distances.Count(), true, distances.Raw(0), {}};
    int32_t reached = made.low;
    made.at.push_back(0);
    const auto take = [&](int64_t n, int32_t raw) {
        made.rises = raw >= reached;
        for (; made.rises && reached < raw; ++reached)
            made.at.push_back(n);
    };
    const int64_t count = distances.Count();
    if (distances.Kind() == ChannelSamples::Layout::Word) {
        // A logged distance stays at one raw value for hundreds of samples: 32 samples (a
        // cache line) that all hold the value reached are passed over at once.
        constexpr int64_t Run = 32;
        const uint8_t* bytes = distances.Bytes();
        std::array<uint8_t, 2 * Run> same{};
        int32_t sameAs = reached + 1;
        for (int64_t n = 1; n < count && made.rises;) {
            if (sameAs != reached) {
                sameAs = reached;
                for (int64_t k = 0; k < Run; ++k) {
                    same[size_t(2 * k)] = uint8_t(uint32_t(reached) >> 8);
                    same[size_t(2 * k + 1)] = uint8_t(reached);
                }
            }
            if (n + Run <= count && std::memcmp(bytes + 2 * n, same.data(), same.size()) == 0) {
                n += Run;
                continue;
            }
            take(n, distances.Raw(n));
            ++n;
        }
    } else {
        for (int64_t n = 1; n < count && made.rises; ++n)
            take(n, distances.Raw(n));
    }
    if (!made.rises)
        made.at = {};
    return made;
}

} // namespace

uint64_t KeptDistanceColumnChecks()
{
    return gKeptColumnChecks;
}

bool GraphPainter::OwnDistances(double& d0, double& d1)
{
    const TDA* own = nullptr;
    int32_t d = -1;
    if (!OwnDistanceChannel(own, d))
        return false;
    d0 = DistanceAt(*own, d, state_.DrawnStart);
    d1 = DistanceAt(*own, d, state_.DrawnEnd);
    if (d0 == d1)
        d1 += 1;
    return std::isfinite(d0) && std::isfinite(d1);
}

double GraphPainter::OwnDistance(int32_t t)
{
    const TDA* own = nullptr;
    int32_t d = -1;
    return OwnDistanceChannel(own, d) ? DistanceAt(*own, d, t) : 0;
}

int32_t GraphPainter::CursorColumn()
{
    const int32_t span = state_.PlotRight - state_.PlotLeft;
    if (state_.DistPlot) {
        double d0 = 0, d1 = 0;
        if (OwnDistances(d0, d1))
            return Pixel(state_.PlotLeft +
                         (OwnDistance(state_.CursorTime) - d0) / (d1 - d0) * span);
    }
    if (state_.DrawnEnd == state_.DrawnStart)
        return state_.PlotLeft;
    return Pixel(state_.PlotLeft + double(state_.CursorTime - state_.DrawnStart) /
                                       double(state_.DrawnEnd - state_.DrawnStart) * span);
}

void GraphPainter::DrawPaperAndXAxis(GraphCanvas& canvas, GraphCanvas* labels, int32_t left,
                                     bool printing, int32_t height, int32_t width, int32_t top)
{
    const int32_t right = width - 5;
    const int32_t bottom = height - 20;
    canvas.SetRasterOp(RasterOp::Copy);
    canvas.ClearClip();
    const Rect plot{left - 1, top - 1, width - 3, bottom};
    // The paper around the plot, then the plot: each pixel filled once (a zoomed paper with its
    // scroll margins is megabytes).
    const Colour paper = printing ? 0xFFFFFF : state_.WindowColour;
    for (const Rect& part :
         {Rect{0, 0, width - 1, plot.top - 1}, Rect{0, plot.bottom + 1, width - 1, height - 1},
          Rect{0, plot.top, plot.left - 1, plot.bottom},
          Rect{plot.right + 1, plot.top, width - 1, plot.bottom}}) {
        const Rect inside{std::max(part.left, 0), std::max(part.top, 0),
                          std::min(part.right, width - 1), std::min(part.bottom, height - 1)};
        if (inside.left <= inside.right && inside.top <= inside.bottom)
            canvas.FillRect(inside, paper);
    }
    canvas.FillRect(plot, state_.PlotColour);
    canvas.FrameRect(plot, state_.WindowColour);
    if (labels && !printing)
        labels->FillRect({0, 0, labels->Width() - 1, labels->Height() - 1}, state_.WindowColour);
    const int32_t span = right - left;
    canvas.SetPen(state_.GridColour);
    canvas.SetFont(AxisFont, XAxisPoints);
    canvas.SetTextColour(printing ? 0x000000 : state_.TextColour);
    int32_t n = span / XAxisTickSpacing(printing, canvas.TextWidth(WidestAxisLabel));
    // A label that would run into the one before it is left out, so none overlap.
    int32_t labelsEnd = std::numeric_limits<int32_t>::min();
    const int32_t labelGap = canvas.TextWidth(" ");
    // A paper zoomed in is wider than the view, which opens on the zoom range: the edges of
    // that range cut labels as the paper's ends would. Columns of the range, when it has them.
    int32_t windowLeft = -1, windowRight = -1;
    auto label = [&](int32_t x, const std::string& text) {
        const int32_t width = canvas.Width();
        const int32_t textWidth = canvas.TextWidth(text);
        // Centred on its tick, but whole on the paper at either end, and on the side of a zoom
        // range's edge its tick is on.
        int32_t from = 0, to = width;
        if (windowLeft >= 0 && x < windowLeft)
            to = windowLeft;
        else if (windowLeft >= 0 && x > windowRight)
            from = windowRight + 1;
        else if (windowLeft >= 0)
            from = windowLeft, to = windowRight + 1;
        const int32_t at = std::max(from, std::min(x - textWidth / 2, to - textWidth));
        if (at < labelsEnd)
            return;
        canvas.Text(at, printing ? bottom + height / 75 : bottom + 5, text);
        labelsEnd = at + textWidth + labelGap;
    };
    const bool zoomed =
        !printing && (state_.DrawnStart < state_.ZoomStart || state_.DrawnEnd > state_.ZoomEnd);
    auto zoomWindow = [&](auto column) {
        if (!zoomed)
            return;
        windowLeft = std::max(0, column(state_.ZoomStart));
        windowRight = std::max(windowLeft, column(state_.ZoomEnd));
    };
    double d0 = 0, d1 = 0;
    if (state_.DistPlot && OwnDistances(d0, d1)) {
        double first = d0;
        const double step = DistanceAxisStep(first, n, d1);
        if (step <= 0)
            return;
        if (state_.LapPlot)
            first = d0;
        const double origin = state_.LapPlot ? OwnDistance(state_.XStack[1].first) : 0;
        zoomWindow(
            [&](int32_t t) { return Pixel(left + (OwnDistance(t) - d0) * span / (d1 - d0)); });
        for (int32_t k = 0; k <= n; ++k) {
            const double v = first + k * step;
            const int32_t x = std::max(0, Pixel(left + (v - d0) * span / (d1 - d0)));
            canvas.Line({x, top}, {x, bottom});
            label(x, Fixed(v - origin, 0));
        }
        return;
    }
    const double s = (state_.DrawnEnd - state_.DrawnStart) * 0.001;
    if (!(s > 0))
        return;
    double t0 = state_.DrawnStart * 0.001;
    if (state_.LapPlot)
        t0 = double(RoundToWhole(state_.XStack[1].first * 0.001));
    double first = t0;
    const double step = TimeAxisStep(first, n, t0 + s);
    if (step <= 0)
        return;
    zoomWindow([&](int32_t t) { return Pixel(left + (t * 0.001 - t0) * span / s); });
    for (int32_t k = 0; k <= n; ++k) {
        const double t = first + k * step;
        const int32_t x = std::max(0, Pixel(left + (t - t0) * span / s));
        canvas.Line({x, top}, {x, bottom});
        label(x, logmodel::SecondsToLapTimeText(state_.LapPlot ? t - t0 : t, true));
    }
}

void GraphPainter::DrawStandardPlots(GraphCanvas& canvas, GraphCanvas* labels, int32_t left,
                                     int32_t top, bool printing, int32_t height, int32_t width,
                                     bool landscape)
{
    const int32_t right = width - 5;
    const int32_t bottom = height - 20;
    canvas.SetFont(AxisFont, XAxisPoints);
    const int32_t lines = std::clamp(state_.NumLines, 1, PlotCount);
    const auto bands = PlotBands(lines, left, top, right, bottom);
    for (int32_t p = 0; p < lines; ++p) {
        const auto& plot = state_.Plots[size_t(p)];
        for (int32_t i = 0; i < int32_t(plot.size()); ++i) {
            const auto& shifts = state_.TimeShifts[size_t(p)];
            const int32_t shift = size_t(i) < shifts.size() ? shifts[size_t(i)] : 0;
            DrawTrace(canvas, bands[size_t(p)], p + 1, i, shift, printing);
        }
        GraphCanvas& target = printing || !labels ? canvas : *labels;
        DrawYLabels(target, bands[size_t(p)].top, bands[size_t(p)].bottom, printing,
                    ShownAxisEntry(state_, files_, p), p + 1, width, landscape);
    }
    DrawLapMarkers(canvas, left, top, right, bottom, printing);
    if (!printing) {
        state_.PlotLeft = left;
        state_.PlotRight = right;
        state_.PlotTop = top;
        state_.PlotBottom = bottom;
        state_.CursorX = left;
    }
}

std::string GraphPainter::ChannelName(const PlotEntry& entry) const
{
    TDA* tda = nullptr;
    if (!EntryReadable(files_, entry, &tda))
        return {};
    return tda->GetChannelName(entry.Channel);
}

const YLimit* GraphPainter::CustomLimits(const PlotEntry& entry) const
{
    const std::string name = ChannelName(entry);
    for (const auto& limit : state_.YLimits) {
        if (limit.Session == entry.Session && limit.ChannelName == name)
            return &limit;
    }
    return nullptr;
}

const BoundaryLine* GraphPainter::CustomBoundary(const PlotEntry& entry) const
{
    const std::string name = ChannelName(entry);
    for (const auto& line : state_.BoundaryLines) {
        if (line.Session == entry.Session && line.ChannelName == name)
            return &line;
    }
    return nullptr;
}

GraphPainter::TraceScale GraphPainter::ScaleOf(int32_t plot, int32_t entry, const Rect& band) const
{
    TraceScale scale;
    scale.Top = band.top;
    scale.Bottom = band.bottom - 1;
    const size_t p = size_t(std::clamp(plot, 1, PlotCount) - 1);
    const auto& list = state_.Plots[p];
    PlotEntry e;
    if (entry >= 0 && size_t(entry) < list.size())
        e = list[size_t(entry)];
    TDA* tda = nullptr;
    const bool readable = EntryReadable(files_, e, &tda);
    // An unreadable entry scales as the run-data model answers for a channel it lacks.
    const bool word = readable ? tda->IsWordChannel(e.Channel) : true;
    const double full = word ? 65535 : 255;
    if (state_.RealValues) {
        double lower = readable ? tda->GetMinimum(e.Channel) : 0;
        double upper = readable ? tda->GetMaximum(e.Channel) : 255;
        if (const YLimit* limit = readable ? CustomLimits(e) : nullptr) {
            lower = limit->Lower;
            upper = limit->Upper;
        }
        scale.Low = lower + (upper - lower) * state_.YLow[p] / 100;
        scale.High = lower + (upper - lower) * state_.YHigh[p] / 100;
    } else {
        scale.Low = full * state_.YLow[p] / 100;
        scale.High = full * state_.YHigh[p] / 100;
    }
    if (scale.Low == scale.High) {
        scale.Low -= 1;
        scale.High += 1;
    }
    return scale;
}

void GraphPainter::DrawTrace(GraphCanvas& canvas, const Rect& band, int32_t plot, int32_t entry,
                             int32_t shift, bool printing)
{
    const size_t p = size_t(std::clamp(plot, 1, PlotCount) - 1);
    const auto& list = state_.Plots[p];
    if (entry < 0 || size_t(entry) >= list.size())
        return;
    const PlotEntry e = list[size_t(entry)];
    const TraceScale scale = ScaleOf(plot, entry, band);
    canvas.SetRasterOp(RasterOp::Copy);
    if (entry == 0 && !OverlayDrag) {
        canvas.SetClip(band);
        for (int32_t k = 0; k <= 4; ++k) {
            const int32_t y = band.top + k * (band.bottom - band.top) / 4;
            const bool edge = k == 0 || k == 4;
            canvas.SetPen(edge       ? (state_.PlotColour ^ 0xFFFFFF)
                          : printing ? Colour(0x00FFFF)
                                     : state_.GridColour);
            canvas.Line({band.left, y}, {band.right, y});
        }
    }
    const Colour colour = LineColour(plot, entry);
    canvas.SetClip(band);
    DrawBoundaryLines(canvas, band, e, scale, colour);
    canvas.SetPen(colour);
    if (state_.DistPlot)
        DrawTraceVsDistance(canvas, band, e, scale, shift);
    else
        DrawTraceVsTime(canvas, band, e, scale, shift);
    canvas.ClearClip();
}

void GraphPainter::DrawBoundaryLines(GraphCanvas& canvas, const Rect& band, const PlotEntry& entry,
                                     const TraceScale& scale, Colour colour)
{
    if (!state_.RealValues)
        return;
    const BoundaryLine* lines = CustomBoundary(entry);
    if (!lines)
        return;
    canvas.SetPen(colour, 1, PenStyle::Dash);
    for (auto [on, value] :
         {std::pair{lines->Line1On, lines->Line1}, std::pair{lines->Line2On, lines->Line2}}) {
        int32_t y = 0;
        if (on && scale.Y(value, y))
            canvas.Line({band.left, y}, {band.right, y});
    }
    canvas.SetPen(colour, 1, PenStyle::Solid);
}

void GraphPainter::DrawTraceVsTime(GraphCanvas& canvas, const Rect& band, const PlotEntry& entry,
                                   const TraceScale& scale, int32_t shift)
{
    TDA* tda = nullptr;
    if (!EntryReadable(files_, entry, &tda))
        return;
    int64_t m = int64_t(state_.DrawnStart) + shift;
    int64_t e = int64_t(state_.DrawnEnd) + shift;
    const int64_t r = files_.GetRunTime(entry.Session);
    int64_t left = band.left;
    int64_t right = band.right;
    if (e <= m)
        return;
    const int64_t L = band.left, R = band.right;
    if (m < 0)
        left = L + (-m) * (R - L) / (e - m);
    if (r < e) {
        right = L + (R - L) * (r - m) / (e - m);
        e = r;
    }
    m = std::max<int64_t>(m, 0);
    // A file that ends before the range, or a trace squeezed into no column, draws nothing.
    if (e <= m || right <= left)
        return;
    const ChannelSamples samples(*tda, entry.Channel);
    if (samples.Empty())
        return;
    const int64_t period = samples.Period();
    const bool real = state_.RealValues;
    const bool maths = samples.Kind() == ChannelSamples::Layout::Real;
    // Two conversions a column at most: through the chain, as the raw-to-real table holds it.
    auto convert = [&](int32_t raw) { return real ? tda->RawToReal(entry.Channel, raw) : raw; };
    auto value = [&](int64_t n) -> double {
        if (maths)
            return real ? samples.Stored(n) : 0.0;
        return convert(samples.Raw(n));
    };
    auto x = [&](int64_t t) { return int32_t(left + (right - left) * (t - m) / (e - m)); };
    PolylineBatcher batch(canvas);
    if ((e - m) / period / (right - left) <= 0) {
        for (int64_t t = m - m % period; t < e; t += period) {
            int32_t y = 0;
            if (scale.Y(value(samples.IndexAt(t)), y))
                batch.Add({x(t), y});
        }
        return;
    }
    const int64_t width = right - left;
    const int64_t last = samples.Count() - 1;
    // Columns of many samples take their extremes from the summary, made on first use and
    // kept between redraws; narrower ones read their few samples.
    TraceSummaries& summaries = Summaries();
    summaries.Touch(*tda, entry.Channel, samples);
    const TraceSummary* summary = nullptr;
    if ((e - m) / period / width >= 2 * TraceSummary::BaseBlock && (real || !maths))
        summary = &summaries.Get(*tda, entry.Channel, samples);
    // A logged channel's raw extremes of every column at once: the summary reads the columns'
    // blocks in the order of memory and each shared edge block once.
    std::vector<int32_t> rawLows, rawHighs;
    const bool together = summary && !maths;
    if (together) {
        std::vector<int64_t> edges(size_t(width) + 1);
        for (int64_t c = 0; c <= width; ++c)
            edges[size_t(c)] = std::min((m + c * (e - m) / width) / period, last);
        rawLows.resize(size_t(width));
        rawHighs.resize(size_t(width));
        summary->ColumnExtremes(samples, edges, rawLows, rawHighs);
    }
    for (int64_t c = 0; c < width; ++c) {
        const int64_t from = m + c * (e - m) / width;
        const int64_t to = m + (c + 1) * (e - m) / width;
        const int64_t first = std::min(from / period, last);
        const int64_t final = std::min(to / period, last);
        double high, low;
        if (maths) {
            // Every value of a maths channel shown raw is 0.
            high = low = 0.0;
            if (real) {
                high = -1e300;
                low = 1e300;
                if (summary) {
                    summary->StoredExtremes(samples, first, final, low, high);
                } else {
                    for (int64_t n = first; n <= final; ++n) {
                        const double v = samples.Stored(n);
                        high = std::max(high, v);
                        low = std::min(low, v);
                    }
                }
            }
        } else {
            const int32_t full = samples.ByteWide() ? 255 : 65535;
            int32_t rawHigh = -full, rawLow = full;
            if (together) {
                rawLow = rawLows[size_t(c)];
                rawHigh = rawHighs[size_t(c)];
            } else {
                samples.RawExtremes(first, final, rawLow, rawHigh);
            }
            high = convert(rawHigh);
            low = convert(rawLow);
        }
        const int32_t column = int32_t(left + c);
        int32_t y = 0;
        if (scale.Y(high, y))
            batch.Add({column, y});
        if (scale.Y(low, y))
            batch.Add({column, y});
    }
}

void GraphPainter::DrawTraceVsDistance(GraphCanvas& canvas, const Rect& band,
                                       const PlotEntry& entry, const TraceScale& scale,
                                       int32_t offset)
{
    TDA* tda = nullptr;
    TDA* own = nullptr;
    if (!EntryReadable(files_, entry, &tda) || !files_.GetDataAccess(state_.Session, own) || !own)
        return;
    const int32_t distanceF = tda->GetDistanceChannel();
    double d0 = 0, d1 = 0;
    if (distanceF < 0 || distanceF >= tda->ChannelCount || !OwnDistances(d0, d1))
        return;
    const ChannelSamples samples(*tda, entry.Channel);
    if (samples.Empty())
        return;
    const bool sameFile = entry.Session == state_.Session && !state_.LapPlot;
    if (sameFile) {
        PolylineBatcher columns(canvas);
        if (DrawOwnTraceByColumns(columns, band, *tda, entry.Channel, scale, d0, d1))
            return;
    }
    const bool real = state_.RealValues;
    const bool maths = samples.Kind() == ChannelSamples::Layout::Real;
    const logmodel::RawToRealTable* table =
        real && !maths ? &tables_.Get(*tda, entry.Channel) : nullptr;
    if (real && !maths && table->Empty())
        return;
    const uint32_t patternMask = samples.ByteWide() ? 0xFF : 0xFFFF;
    auto valueAt = [&](int64_t t) -> double {
        const int64_t n = samples.IndexAt(t);
        if (maths)
            return real ? samples.Stored(n) : 0.0;
        const int32_t raw = samples.Raw(n);
        return real ? (*table)[uint32_t(raw) & patternMask] : double(raw);
    };
    const ChannelSamples distances(*tda, distanceF);
    const logmodel::RawToRealTable& distanceTable = tables_.Get(*tda, distanceF);
    auto distanceF_at = [&](int64_t t) -> double {
        if (distances.Empty())
            return 0;
        const int64_t n = distances.IndexAt(t);
        if (distances.Kind() == ChannelSamples::Layout::Real)
            return distances.Stored(n);
        if (distanceTable.Empty())
            return 0;
        return distanceTable[uint32_t(distances.Raw(n)) & (distances.ByteWide() ? 0xFF : 0xFFFF)];
    };
    const int64_t period = samples.Period();
    const int64_t runF = files_.GetRunTime(entry.Session);
    const double span = double(band.right - band.left);
    int64_t tF = state_.LapPlot ? 0 : state_.DrawnStart;
    PolylineBatcher batch(canvas);
    const int32_t ownDistance = state_.DistanceChannel();
    for (int64_t t = state_.DrawnStart; t <= runF && t < state_.DrawnEnd; t += period) {
        const double d = DistanceAt(*own, ownDistance, t);
        double at = d;
        double v;
        if (sameFile) {
            v = valueAt(t);
        } else {
            while (distanceF_at(tF) + offset < d && tF < runF)
                tF += period;
            at = distanceF_at(tF) + offset;
            v = valueAt(tF);
        }
        const double x = band.left + (at - d0) * span / (d1 - d0);
        int32_t y = 0;
        if (std::isfinite(x) && scale.Y(v, y))
            batch.Add({Pixel(x), y});
    }
}

bool GraphPainter::DrawOwnTraceByColumns(PolylineBatcher& batch, const Rect& band, const TDA& tda,
                                         int32_t channel, const TraceScale& scale, double d0,
                                         double d1)
{
    const int32_t d = state_.DistanceChannel();
    const ChannelSamples samples(tda, channel);
    const ChannelSamples distances(tda, d);
    const bool real = state_.RealValues;
    const bool maths = samples.Kind() == ChannelSamples::Layout::Real;
    // The distance as the open repairs it: logged, never falling.
    if (samples.Empty() || distances.Empty() || tda.IsMathsChannel(d) || (maths && !real) ||
        !(d1 > d0))
        return false;
    const int64_t period = samples.Period();
    const int64_t start = state_.DrawnStart;
    const int64_t end = std::min<int64_t>(int64_t(files_.GetRunTime(state_.Session)) + 1,
                                          state_.DrawnEnd); // the samples drawn lie before
    const int64_t width = int64_t(band.right) - band.left + 1;
    if (end <= start || width <= 0)
        return false;
    const int64_t count = (end - start + period - 1) / period; // sample k at start + k x period
    if (count / width < 2 * TraceSummary::BaseBlock)
        return false;
    const double span = double(band.right - band.left);
    // The column a raw distance is drawn in, as drawing a sample of it alone would place it
    // (TDA::GetRealValue converts as RawToReal does); the distance changes slowly from one
    // sample to the next, so the last one is kept.
    int32_t lastRaw = 0;
    int64_t lastColumn = -1;
    auto columnOfRaw = [&](int32_t raw) {
        if (lastColumn < 0 || raw != lastRaw) {
            const double x = band.left + (tda.RawToReal(d, raw) - d0) * span / (d1 - d0);
            lastRaw = raw;
            lastColumn = std::isfinite(x) ? std::max<int64_t>(Pixel(x), 0) : 0;
        }
        return lastColumn;
    };
    // The raw distance of sample k, at start + k x period, and its column.
    auto distanceIndex = [&](int64_t k) { return distances.IndexAt(start + k * period); };
    auto rawAt = [&](int64_t k) { return distances.Raw(distanceIndex(k)); };
    auto columnOf = [&](int64_t k) { return columnOfRaw(rawAt(k)); };
    TraceSummaries& summaries = Summaries();
    const TraceSummary& distanceSummary = summaries.Get(tda, d, distances);
    // Whether columns hold: the extremes of each column's distance samples (up to the next
    // column's first) lie in that column and the next one drawn. A distance that falls
    // somewhere is drawn sample by sample.
    auto holds = [&](const std::vector<int64_t>& first) {
        std::vector<int64_t> at(size_t(width) + 1);
        for (int64_t c = 0; c <= width; ++c)
            at[size_t(c)] = distanceIndex(std::min(first[size_t(c)], count - 1));
        const size_t columnCount = size_t(width);
        std::vector<int32_t> lows(columnCount), highs(columnCount);
        distanceSummary.ColumnExtremes(distances, at, lows, highs);
        for (int64_t c = 0; c < width; ++c) {
            const int64_t next = first[size_t(c) + 1];
            if (first[size_t(c)] == next)
                continue;
            if (columnOfRaw(lows[size_t(c)]) != band.left + c ||
                columnOfRaw(highs[size_t(c)]) != (next < count ? columnOf(next) : band.left + c))
                return false;
        }
        return true;
    };
    const int32_t rawFirst = rawAt(0), rawLast = rawAt(count - 1);
    DistanceColumns sought{&tda, d, period, start, end, band.left, band.right, d0, d1, {}, {}};
    for (size_t k = 0; k < sought.scale.size(); ++k)
        sought.scale[k] = tda.RawToReal(
            d, int32_t(rawFirst + (int64_t(rawLast) - rawFirst) * int64_t(k + 1) / 4));
    const uint64_t held = distanceSummary.Serial();
    const DistanceColumns* found = nullptr;
    for (DistanceColumns& kept : gDistanceColumns) {
        if (kept.Same(sought) && kept.first.size() == size_t(width) + 1 &&
            (kept.heldFor == held || (++gKeptColumnChecks, holds(kept.first)))) {
            kept.heldFor = held;
            found = &kept;
            break;
        }
    }
    if (!found) {
        std::vector<int64_t>& first = sought.first;
        first.resize(size_t(width) + 1);
        // The first sample of each column. The distance never falls, so neither does its
        // column: a column starts at the first sample whose raw distance reaches the least
        // raw distance drawn in it, at or after the previous column's start. Looked up where
        // the distance never falls over the whole run; else, where it never falls over the
        // range drawn, sought from the previous start by steps doubled from the previous
        // column's span, then narrowed by
        // guesses where the distance's pace puts it, each checked a little way on the other
        // side: a car's distance changes pace slowly, so a column costs a few cache lines and
        // not a search over the whole run.
        const DistanceStarts& starts = StartsOf(tda, d, distances, held);
        // The first sample whose raw distance reaches r, from the table.
        const int64_t distancePeriod = distances.Period();
        auto startOf = [&](int32_t r) -> int64_t {
            const int64_t i = int64_t(r) - starts.low;
            if (i >= int64_t(starts.at.size()))
                return count;
            // The first k whose distance sample, at start + k x period, is at or past it.
            const int64_t t = (i <= 0 ? 0 : starts.at[size_t(i)]) * distancePeriod - start;
            return std::min(count, t <= 0 ? 0 : (t + period - 1) / period);
        };
        const int32_t lastRawDrawn = rawLast;
        int32_t least = rawFirst; // of the column sought
        int32_t rawGap = 1;       // between the last two columns' least raw distances
        int64_t below = -1;       // a sample before the column sought (raw below least)
        int32_t rawBelow = INT32_MIN;
        int64_t span = std::max<int64_t>(1, count / width); // samples of the column before
        // The first sample in (below, above] whose raw distance reaches least; rawAbove is
        // the raw distance at above, which is count when none is.
        auto narrow = [&](int64_t above, int32_t rawAbove) {
            while (above - below > 1) {
                // A guess by pace needs raw distances apart at both ends; between neighbours
                // (the start is where one turns into the next) halving finds it.
                const bool pace = above < count && below >= 0 && rawAbove - rawBelow > 1;
                int64_t guess = below + (above - below) / 2;
                if (pace) {
                    guess = below + int64_t(double(least - rawBelow) / (rawAbove - rawBelow) *
                                            double(above - below));
                    guess = std::clamp(guess, below + 1, above - 1);
                }
                const int32_t raw = rawAt(guess);
                const bool reached = raw >= least;
                (reached ? above : below) = guess;
                (reached ? rawAbove : rawBelow) = raw;
                if (!pace)
                    continue;
                // The start lies near a guess by pace, as a rule: look a little way past it.
                const int64_t past =
                    reached ? std::max(below + 1, guess - 64) : std::min(above - 1, guess + 64);
                if (past == guess)
                    continue;
                const int32_t r = rawAt(past);
                const bool there = r >= least;
                (there ? above : below) = past;
                (there ? rawAbove : rawBelow) = r;
            }
            return above;
        };
        for (int64_t c = 0; c < width; ++c) {
            const int64_t column = band.left + c;
            if (columnOfRaw(least) < column) {
                if (columnOfRaw(lastRawDrawn) < column) {
                    std::fill(first.begin() + c, first.end() - 1, count);
                    break;
                }
                // Steps from the last least raw distance, doubled until past, then halved.
                int64_t lowRaw = least, highRaw = lastRawDrawn, step = rawGap;
                while (lowRaw + step < lastRawDrawn) {
                    if (columnOfRaw(int32_t(lowRaw + step)) >= column) {
                        highRaw = lowRaw + step;
                        break;
                    }
                    lowRaw += step;
                    step *= 2;
                }
                while (highRaw - lowRaw > 1) {
                    const int64_t mid = lowRaw + (highRaw - lowRaw) / 2;
                    if (columnOfRaw(int32_t(mid)) >= column)
                        highRaw = mid;
                    else
                        lowRaw = mid;
                }
                rawGap = std::max<int32_t>(1, int32_t(highRaw) - least);
                least = int32_t(highRaw);
            }
            if (starts.rises) {
                first[size_t(c)] = startOf(least);
                continue;
            }
            const int64_t previous = below + 1; // the previous column's start
            int64_t above = count;
            int32_t rawAbove = INT32_MAX;
            // Steps on from the previous start, doubled from its span until past.
            for (int64_t step = span;;) {
                const int64_t at = below + step;
                if (at >= count)
                    break;
                const int32_t raw = rawAt(at);
                if (raw >= least) {
                    above = at;
                    rawAbove = raw;
                    break;
                }
                below = at;
                rawBelow = raw;
                step *= 2;
            }
            // narrow leaves below just before the start, with its raw distance.
            first[size_t(c)] = narrow(above, rawAbove);
            span = std::max<int64_t>(1, first[size_t(c)] - previous);
        }
        first[size_t(width)] = count;
        if (!holds(first))
            return false;
        sought.heldFor = held;
        DistanceColumns& slot = gDistanceColumns[gNextDistanceColumns++ % gDistanceColumns.size()];
        slot = std::move(sought);
        found = &slot;
    }
    const std::vector<int64_t>& first = found->first;
    const int64_t last = samples.Count() - 1;
    const int64_t n0 = samples.IndexAt(start);
    std::vector<int64_t> edges(size_t(width) + 1);
    for (int64_t c = 0; c <= width; ++c)
        edges[size_t(c)] = std::min(n0 + std::min(first[size_t(c)], count - 1), last);
    summaries.Touch(tda, channel, samples);
    const TraceSummary& summary = summaries.Get(tda, channel, samples);
    std::vector<int32_t> rawLows, rawHighs;
    if (!maths) {
        rawLows.resize(size_t(width));
        rawHighs.resize(size_t(width));
        summary.ColumnExtremes(samples, edges, rawLows, rawHighs);
    }
    for (int64_t c = 0; c < width; ++c) {
        if (first[size_t(c)] == first[size_t(c) + 1])
            continue; // no sample here: the line passes over it
        double high, low;
        if (maths) {
            high = -1e300;
            low = 1e300;
            summary.StoredExtremes(samples, edges[size_t(c)], edges[size_t(c) + 1], low, high);
        } else {
            high = real ? tda.RawToReal(channel, rawHighs[size_t(c)]) : rawHighs[size_t(c)];
            low = real ? tda.RawToReal(channel, rawLows[size_t(c)]) : rawLows[size_t(c)];
        }
        const int32_t column = int32_t(band.left + c);
        int32_t y = 0;
        if (scale.Y(high, y))
            batch.Add({column, y});
        if (scale.Y(low, y))
            batch.Add({column, y});
    }
    return true;
}

void GraphPainter::DrawYLabels(GraphCanvas& canvas, int32_t top, int32_t bottom, bool printing,
                               int32_t entry, int32_t plot, int32_t pageWidth, bool landscape)
{
    const size_t p = size_t(std::clamp(plot, 1, PlotCount) - 1);
    canvas.SetRasterOp(RasterOp::Copy);
    canvas.ClearClip();
    if (!printing)
        canvas.FillRect({0, top - 5, canvas.Width() - 1, bottom + 5}, state_.WindowColour);
    const int32_t right = printing ? pageWidth / (landscape ? 40 : 38) - 2 : YLabelRight;
    double low = 0, high = 0;
    bool percent = entry < 0;
    bool real = state_.RealValues;
    if (!percent) {
        const TraceScale scale = ScaleOf(plot, entry, {0, top, 0, bottom});
        low = scale.Low;
        high = scale.High;
        canvas.SetTextColour(LineColour(plot, entry));
    } else {
        canvas.SetTextColour(0x000000);
    }
    std::array<std::string, 5> texts;
    for (int32_t k = 0; k <= 4; ++k) {
        std::string& text = texts[size_t(k)];
        if (percent) {
            text = Fixed(state_.YLow[p] + (state_.YHigh[p] - state_.YLow[p]) * k / 4, 1) + "%";
            if (text == "100.0%")
                text = "100.%";
        } else {
            const double v = low + (high - low) * k / 4;
            if (!real)
                text = Fixed(v, 0);
            else if (v > -10 && v < 10)
                text = Fixed(v, 2);
            else if (v >= 100 || v <= -100)
                text = Fixed(v, 0);
            else
                text = Fixed(v, 1);
        }
    }
    const YLabelFit fit =
        printing ? YLabelFit{YLabelPoints, 1} : FitYLabels(canvas, texts, bottom - top);
    canvas.SetFont(AxisFont, fit.points);
    for (int32_t k = 0; k <= 4; k += fit.step) {
        const std::string& text = texts[size_t(k)];
        const int32_t y = printing ? bottom - k * (bottom - top - 5) / 4 - 10
                                   : bottom - k * (bottom - top) / 4 - 5;
        canvas.Text(right - canvas.TextWidth(text), y, text);
    }
}

YLabelFit FitYLabels(GraphCanvas& canvas, const std::array<std::string, 5>& texts, int32_t height)
{
    // A plot too short for five readable labels shows every second, or its ends only.
    YLabelFit fit{YLabelPointsFor(canvas, texts, height / 4), 1};
    for (int32_t fewer = 2; fit.points == YLabelPoints && fewer <= 4; fewer *= 2) {
        const int32_t larger = YLabelPointsFor(canvas, texts, height * fewer / 4);
        if (larger > YLabelPoints)
            fit = {larger, fewer};
    }
    return fit;
}

int32_t YLabelPointsFor(GraphCanvas& canvas, const std::array<std::string, 5>& texts,
                        int32_t spacing)
{
    for (int32_t points = YLabelMostPoints; points > YLabelPoints; --points) {
        canvas.SetFont(AxisFont, points);
        const bool fits = std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
            return canvas.TextWidth(text) <= YLabelRight && canvas.TextHeight(text) <= spacing;
        });
        if (fits)
            return points;
    }
    return YLabelPoints;
}

void GraphPainter::DrawLapMarkers(GraphCanvas& canvas, int32_t left, int32_t top, int32_t right,
                                  int32_t bottom, bool printing)
{
    state_.MarkerX.clear();
    TDA* own = nullptr;
    if (!files_.GetDataAccess(state_.Session, own) || !own)
        return;
    const std::vector<MarkerItem> markers = ReadLapMarkers(own->Session);
    if (markers.empty())
        return;
    canvas.SetRasterOp(RasterOp::Copy);
    canvas.ClearClip();
    const PenStyle style = printing ? PenStyle::Dash : PenStyle::Dot;
    canvas.SetPen(0x000000, 1, style);
    double d0 = 0, d1 = 0;
    const bool distance = state_.DistPlot && OwnDistances(d0, d1);
    for (const MarkerItem& marker : markers) {
        state_.MarkerX.push_back(MarkerNotDrawn);
        if (!marker.Readable)
            continue;
        int32_t s = marker.Source;
        if (!printing) {
            if (s > 5)
                s = 5;
            canvas.SetPen(MarkerColour(marker.Source), 1, style);
        } else if (s > 5) {
            s = 5;
        }
        const int32_t kind = s == 4 ? 10 : s == 5 ? 4 : s;
        if (marker.Time < state_.DrawnStart || marker.Time > state_.DrawnEnd)
            continue;
        if (kind != 10 && !state_.ShowMark[size_t(kind)])
            continue;
        int32_t x;
        if (distance) {
            x = Pixel(left + (OwnDistance(marker.Time) - d0) / (d1 - d0) * (right - left));
        } else {
            const int64_t range = int64_t(state_.DrawnEnd) - state_.DrawnStart;
            if (range <= 0)
                continue;
            x = Pixel(left + double(marker.Time - state_.DrawnStart) * (right - left) / range);
        }
        if (printing && !distance)
            canvas.MarkerBitmap(
                kind, Rect{x, bottom - (bottom - top) / 50, x + (right - left) / 50, bottom});
        else
            canvas.MarkerBitmap(kind, Point{x, bottom - 15});
        canvas.Line({x, bottom - 2}, {x, top});
        state_.MarkerX.back() = x;
    }
    canvas.SetPen(0x000000);
}

void GraphPainter::DrawZoomWindowMarks(GraphCanvas& canvas)
{
    const int32_t width = canvas.Width();
    const int32_t top = 5;
    const int32_t bottom = canvas.Height() - 20;
    canvas.SetRasterOp(RasterOp::Copy);
    canvas.ClearClip();
    canvas.SetPen(0x0000FF);
    double d0 = 0, d1 = 0;
    const bool distance = state_.DistPlot && OwnDistances(d0, d1);
    const int64_t range = int64_t(state_.DrawnEnd) - state_.DrawnStart;
    for (int32_t t : {state_.ZoomStart, state_.ZoomEnd}) {
        double f;
        if (distance)
            f = (OwnDistance(t) - d0) / (d1 - d0);
        else if (range > 0)
            f = double(t - state_.DrawnStart) / double(range);
        else
            continue;
        const int32_t x = Pixel(f * width);
        canvas.Line({x, top}, {x, bottom});
    }
}

void GraphPainter::DrawCursorLine(GraphCanvas& canvas, int32_t x)
{
    canvas.ClearClip();
    canvas.SetPen(0x000000);
    canvas.SetRasterOp(RasterOp::NotXor);
    canvas.Line({state_.CursorX, state_.PlotTop}, {state_.CursorX, state_.PlotBottom});
    if (x >= 0) {
        state_.CursorX = x;
        canvas.Line({x, state_.PlotTop}, {x, state_.PlotBottom});
    }
    canvas.SetRasterOp(RasterOp::Copy);
}

Colour GraphPainter::LineColour(int32_t plot, int32_t index) const
{
    if (plot >= 1 && plot <= PlotCount) {
        const auto& list = state_.Plots[size_t(plot - 1)];
        if (index >= 0 && size_t(index) < list.size()) {
            const PlotEntry& entry = list[size_t(index)];
            const std::string name = ChannelName(entry);
            for (const auto& choice : state_.ColourChoices) {
                if (choice.Session == entry.Session && choice.ChannelName == name &&
                    choice.ColourIndex >= 0 && size_t(choice.ColourIndex) < ColourTable.size())
                    return ColourTable[size_t(choice.ColourIndex)];
            }
        }
    }
    int64_t r = 0;
    // A numbered entry keeps its number as others are laid over it or taken away (in lap plot
    // mode the index is the lap's, which keeps its number of itself).
    const auto numbered =
        state_.LapPlot || plot < 1 || plot > PlotCount || index < 0 ||
                size_t(index) >= state_.Plots[size_t(plot - 1)].size()
            ? state_.LineNumbers.end()
            : std::find_if(state_.LineNumbers.begin(), state_.LineNumbers.end(),
                           [&](const GraphState::LineNumber& line) {
                               return line.Plot == plot - 1 &&
                                      line.Entry == state_.Plots[size_t(plot - 1)][size_t(index)];
                           });
    if (numbered != state_.LineNumbers.end())
        r = numbered->Number;
    else if (plot == 1)
        r = index;
    else if (plot == 2)
        r = int64_t(index) + int64_t(state_.Plots[0].size());
    else if (plot == 3)
        r = int64_t(index) + int64_t(state_.Plots[0].size()) + int64_t(state_.Plots[1].size());
    const int64_t n = int64_t(state_.ColourCycle.size());
    if (n == 0)
        return 0x000000;
    r %= n;
    if (r < 0)
        r += n;
    return state_.ColourCycle[size_t(r)];
}

int32_t GraphPainter::TimeAtDistance(int32_t a, int32_t b, const TDA& tda, double x,
                                     int32_t channel) const
{
    if (x < 1)
        x = 1;
    const int32_t resolution = std::max(1, state_.TimeResolution);
    auto v = [&](int32_t t) { return tda.GetRealValue(channel, t); };
    int32_t half = (b - a) / 2;
    while (half > resolution) {
        const int32_t mid = a + half;
        if (v(mid) >= x)
            b = mid;
        else
            a = mid;
        half = (b - a) / 2;
    }
    const int32_t mid = a + half;
    if (std::abs(x - v(a)) < std::abs(x - v(b)))
        return std::abs(x - v(a)) < std::abs(x - v(mid)) ? a : mid;
    return std::abs(x - v(b)) < std::abs(x - v(mid)) ? b : mid;
}

} // namespace qyr::graphs
