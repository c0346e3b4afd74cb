/*
 * Draws the graph's own channels with the selected laps laid over them, and below them an optional
 * band showing how far each lap is ahead or behind. GraphPainter calls in through the callback
 * that Attach installs; DrawLapPlots then splits the height, draws the traces and hands the rest
 * to DrawDifferenceBand, which draws what ComputeDifferenceBand worked out. Lap number 0 means the
 * graph's own file, the reference, and lap number k + 1 means PlotLaps[k]; StretchTimes and the
 * line colours use this numbering, while the offsets and difference curves are indexed by k. The
 * results that outlast a call, the difference curves and the plot rectangle, are kept in the
 * shared GraphState.
 */
#include "logprog/graphs/LapPlotDrawing.h"

#include "logprog/graphs/GraphAxis.h"
#include "logprog/graphs/GraphModel.h"
#include "logprog/graphs/Rounding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace qyr::graphs {

using logmodel::TDA;

namespace {

// A band of more entries than this comes from damaged distances: it is left empty rather
// than allocated.
constexpr int64_t MaxBandEntries = 20'000'000;
constexpr int32_t DifferenceLabelPoints = 7;

// Uses to_chars so that the decimal sign does not depend on the locale. A small negative such as
// -0.04 comes out as "-0.0" and loses its sign.
std::string OneDecimal(double v)
{
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 1);
    if (error != std::errc())
        return {};
    std::string text(buffer, end);
    if (text == "-0.0")
        text.erase(0, 1);
    return text;
}

// The limit keeps far-off points within the range of int32_t, where an unchecked cast could turn
// them into coordinates on the wrong side.
int32_t Pixel(double v)
{
    return int32_t(std::clamp<int64_t>(RoundToWhole(v), -1000000, 1000000));
}

int32_t Clamp32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// A channel whose samples can be drawn: none of a file changed on disk since they were read.
bool ChannelOk(const TDA& tda, int32_t channel)
{
    return channel >= 0 && channel < tda.ChannelCount && !SamplesLost(tda);
}

// A channel's value at t as the traces read it: real or raw.
double ValueAt(const TDA& tda, int32_t channel, int32_t t, bool real)
{
    return real ? tda.GetRealValue(channel, t) : double(tda.GetRawValue(channel, t));
}

} // namespace

// Divides the height as if the difference band were one more plot, then takes a gap of 1/35 of the
// height out of its share. With bottom 700 and one plot, l is 350 - 20 = 330: the plots end at 370
// and the band runs from 390 to 700. The clamp keeps the divisor at 2 or more.
LapBandGeometry LapBandLayout(int32_t bottom, int32_t numLines)
{
    const int32_t lines = std::clamp(numLines, 1, PlotCount);
    const int32_t l = bottom / (lines + 1) - bottom / 35;
    return {bottom - l, bottom - l + bottom / 35, bottom};
}

// The common gate for using a lap: its entry exists, its file is open, its lap number is in that
// file's list, and its times are set and in order. Code that indexes PlotLaps or uses the lap's
// file relies on this check having passed.
bool LapDrawable(const GraphState& state, logmodel::DataFileLookup& files, size_t lap)
{
    if (lap >= state.PlotLaps.size())
        return false;
    const PlotLap& entry = state.PlotLaps[lap];
    TDA* tda = nullptr;
    if (!files.GetDataAccess(entry.Session, tda) || !tda)
        return false;
    if (entry.Lap < 0 || size_t(entry.Lap) >= tda->Laps.size())
        return false;
    const logmodel::TLT& record = tda->Laps[size_t(entry.Lap)];
    return record.StartTime >= 0 && record.EndTime >= record.StartTime;
}

namespace {

// Needs at least two points to form a segment, all within the run and none earlier than the one
// before. Equal neighbours pass, so callers must cope with segments of no length.
bool TimesUsable(const std::vector<int32_t>& times, int32_t runTime)
{
    if (times.size() < 2)
        return false;
    for (size_t v = 0; v < times.size(); ++v) {
        if (times[v] < 0 || times[v] > runTime)
            return false;
        if (v > 0 && times[v] < times[v - 1])
            return false;
    }
    return true;
}

} // namespace

// The reference times are checked for every lap number, since each lap is stretched onto them. A
// lap must also have as many points as the reference, because segment v of one is matched with
// segment v of the other.
bool StretchTimesUsable(const GraphState& state, logmodel::DataFileLookup& files, size_t lapNumber)
{
    if (state.StretchTimes.size() <= lapNumber || state.StretchTimes.empty())
        return false;
    if (!TimesUsable(state.StretchTimes[0], files.GetRunTime(state.Session)))
        return false;
    if (lapNumber == 0)
        return true;
    // Must come before the last check, which reads PlotLaps at this index.
    if (!LapDrawable(state, files, lapNumber - 1))
        return false;
    const auto& times = state.StretchTimes[lapNumber];
    return times.size() == state.StretchTimes[0].size() &&
           TimesUsable(times, files.GetRunTime(state.PlotLaps[lapNumber - 1].Session));
}

LapPlotPainter::LapPlotPainter(GraphPainter& painter, GraphState& state,
                               logmodel::DataFileLookup& files)
    : painter_(painter), state_(state), files_(files)
{}

// The callback builds a fresh LapPlotPainter for each drawing, so nothing is carried over except
// through the state. It captures painter by reference, so the painter must not be moved or
// destroyed while the callback can still be called.
void LapPlotPainter::Attach(GraphPainter& painter)
{
    painter.DrawLapPlots = [&painter](GraphCanvas& canvas, GraphCanvas* labels, int32_t left,
                                      int32_t top, bool printing, int32_t height, int32_t width) {
        LapPlotPainter(painter, painter.state_, painter.files_)
            .DrawLapPlots(canvas, labels, left, top, printing, height, width);
    };
}

void LapPlotPainter::DrawLapPlots(GraphCanvas& canvas, GraphCanvas* labels, int32_t left,
                                  int32_t top, bool printing, int32_t height, int32_t width)
{
    const int32_t right = width - 5;
    const int32_t bottom = height - 20;
    const bool landscape = width >= height;
    canvas.SetFont(AxisFont, XAxisPoints);
    canvas.SetTextColour(printing ? 0x000000 : state_.TextColour);
    const int32_t lines = std::clamp(state_.NumLines, 1, PlotCount);
    const LapBandGeometry geometry = LapBandLayout(bottom, lines);
    // The plots give up height only while the band is shown; otherwise they reach down to the
    // axis.
    const int32_t plotsBottom = state_.ShowDifferenceBand ? geometry.PlotsBottom : bottom;
    const auto bands = PlotBands(lines, left, top, right, plotsBottom);
    TDA* own = nullptr;
    const bool ownOpen = files_.GetDataAccess(state_.Session, own) && own;
    // If the own file is not open no plots are drawn, but the markers and the plot rectangle below
    // are still handled.
    for (int32_t p = 0; p < lines && ownOpen; ++p) {
        const Rect band = bands[size_t(p)];
        canvas.SetRasterOp(RasterOp::Copy);
        if (!painter_.OverlayDrag) {
            canvas.SetClip(band);
            for (int32_t k = 0; k <= 4; ++k) {
                // Multiplying before dividing spreads the rounding: a height of 102 gives lines at
                // 0, 25, 51, 76 and 102, so the last one meets the edge exactly.
                const int32_t y = band.top + k * (band.bottom - band.top) / 4;
                const bool edge = k == 0 || k == 4;
                // The edge lines take the plot colour with its bits inverted, so they stand out: a
                // white plot gets black edges.
                canvas.SetPen(edge       ? (state_.PlotColour ^ 0xFFFFFF)
                              : printing ? Colour(0x00FFFF)
                                         : state_.GridColour);
                canvas.Line({band.left, y}, {band.right, y});
            }
        }
        const auto& plot = state_.Plots[size_t(p)];
        for (int32_t i = 0; i < int32_t(plot.size()); ++i) {
            const PlotEntry entry = plot[size_t(i)];
            // Only the own file's channels: the laps stand in for the other files here.
            if (entry.Session != state_.Session || !ChannelOk(*own, entry.Channel))
                continue;
            // Taken once from the own channel and used for the laps too, so that equal values lie
            // at equal heights.
            const auto scale = painter_.ScaleOf(p + 1, i, band);
            // Laps are matched by channel name, because the same channel can have another number
            // in another file.
            const std::string name = own->GetChannelName(entry.Channel);
            auto draw = [&](int32_t lapNumber, const PlotEntry& e, int32_t timeOffset,
                            int32_t distanceOffset) {
                canvas.SetClip(band);
                canvas.SetPen(painter_.LineColour(1, lapNumber));
                // Stretching applies only to distance plots and takes no offset, as the stretch
                // points already line the lap up. The other two modes shift the lap by the offset
                // of their own axis.
                if (state_.DistPlot && state_.StretchDist)
                    DrawStretchedLapTrace(canvas, band, lapNumber, e, scale);
                else if (state_.DistPlot)
                    painter_.DrawTraceVsDistance(canvas, band, e, scale, distanceOffset);
                else
                    painter_.DrawTraceVsTime(canvas, band, e, scale, timeOffset);
                canvas.ClearClip();
            };
            draw(0, entry, 0, 0);
            for (size_t k = 0; k < state_.PlotLaps.size(); ++k) {
                if (!LapDrawable(state_, files_, k))
                    continue;
                const PlotLap& lap = state_.PlotLaps[k];
                TDA* tda = nullptr;
                // The result needs no check here: LapDrawable has just opened the same session.
                files_.GetDataAccess(lap.Session, tda);
                const int32_t channel = tda->FindChannel(name);
                if (channel < 0)
                    continue;
                // The offset lists may be shorter than PlotLaps; a lap without an entry is not
                // shifted.
                const int32_t timeOffset =
                    k < state_.LapTimeOffsets.size() ? state_.LapTimeOffsets[k] : 0;
                const int32_t distanceOffset =
                    k < state_.LapDistanceOffsets.size() ? state_.LapDistanceOffsets[k] : 0;
                draw(int32_t(k) + 1, {lap.Session, channel}, timeOffset, distanceOffset);
            }
        }
        GraphCanvas& target = printing || !labels ? canvas : *labels;
        painter_.DrawYLabels(target, band.top, band.bottom, printing, 0, p + 1, width, landscape);
    }
    // Passes the full bottom, not plotsBottom, so the markers are given the height of the
    // difference band as well.
    painter_.DrawLapMarkers(canvas, left, top, right, bottom, printing);
    if (state_.ShowDifferenceBand && ownOpen)
        DrawDifferenceBand(canvas, labels, left, geometry.BandTop, printing, geometry.BandBottom,
                           right, width, landscape);
    // Only a screen drawing records its rectangle. A printout has other dimensions and would spoil
    // the screen positions kept here.
    if (!printing) {
        state_.PlotLeft = left;
        state_.PlotRight = right;
        state_.PlotTop = top;
        state_.PlotBottom = bottom;
        state_.CursorX = left;
    }
}

// Maps each segment between two stretch points linearly onto the reference's segment. If the
// reference goes from 1000 to 2000 while the lap goes from 5000 to 5800, ratio is 1.25, and a
// sample at 5400 is drawn at 1000 + 400 * 1.25 = 1500.
void LapPlotPainter::DrawStretchedLapTrace(GraphCanvas& canvas, const Rect& band, int32_t lapNumber,
                                           const PlotEntry& entry,
                                           const GraphPainter::TraceScale& scale)
{
    // This also guarantees that PlotLaps[lapNumber - 1] exists for the lookup below.
    if (lapNumber < 0 || !StretchTimesUsable(state_, files_, size_t(lapNumber)))
        return;
    TDA* own = nullptr;
    TDA* tda = nullptr;
    const int32_t session =
        lapNumber == 0 ? state_.Session : state_.PlotLaps[size_t(lapNumber - 1)].Session;
    if (!files_.GetDataAccess(state_.Session, own) || !own || !files_.GetDataAccess(session, tda) ||
        !tda)
        return;
    const int32_t d = state_.DistanceChannel();
    const int32_t dk = tda->GetDistanceChannel();
    double d0 = 0, d1 = 0;
    if (!ChannelOk(*own, d) || !ChannelOk(*tda, dk) || !ChannelOk(*tda, entry.Channel) ||
        !painter_.OwnDistances(d0, d1))
        return;
    const auto& reference = state_.StretchTimes[0];
    const auto& times = state_.StretchTimes[size_t(lapNumber)];
    const int64_t run = files_.GetRunTime(session);
    // At least 1, or the sample loop would never advance.
    const int64_t period = std::max(1, tda->GetRatePeriod(entry.Channel));
    const double span = double(band.right - band.left);
    const bool real = state_.RealValues;
    PolylineBatcher batch(canvas);
    for (size_t v = 0; v + 1 < times.size(); ++v) {
        const double refFrom = own->GetRealValue(d, reference[v]);
        const double refTo = own->GetRealValue(d, reference[v + 1]);
        const double lapFrom = tda->GetRealValue(dk, times[v]);
        const double lapTo = tda->GetRealValue(dk, times[v + 1]);
        // A segment over which the lap did not move gives no ratio: it draws nothing.
        if (lapTo == lapFrom)
            continue;
        const double ratio = (refTo - refFrom) / (lapTo - lapFrom);
        // The end time is left to the next segment, which starts with it, so a shared stretch
        // point is not drawn twice.
        for (int64_t w = times[v]; w < times[v + 1] && w <= run; w += period) {
            const double dm = refFrom + (tda->GetRealValue(dk, int32_t(w)) - lapFrom) * ratio;
            // Written as a negated range test so that a NaN distance is skipped too.
            if (!(dm >= d0 && dm <= d1))
                continue;
            int32_t y = 0;
            if (scale.Y(ValueAt(*tda, entry.Channel, int32_t(w), real), y))
                batch.Add({Pixel(band.left + (dm - d0) * span / (d1 - d0)), y});
        }
    }
}

// For each whole distance from a0 to a1, finds when the reference and when the lap reached it, and
// stores the time gained by the lap. With a time offset of 20000, a reference time of 50000 and a
// lap time of 70400, the entry is -400: the lap got there later. An early return leaves the zeros
// that ComputeDifferenceBand filled in.
void LapPlotPainter::DistanceCurve(size_t k, int32_t a0, int32_t a1, std::vector<int32_t>& curve)
{
    TDA* own = nullptr;
    TDA* tda = nullptr;
    const PlotLap& lap = state_.PlotLaps[k];
    if (!files_.GetDataAccess(state_.Session, own) || !own ||
        !files_.GetDataAccess(lap.Session, tda) || !tda)
        return;
    const int32_t d = state_.DistanceChannel();
    const int32_t dk = tda->GetDistanceChannel();
    if (!ChannelOk(*own, d) || !ChannelOk(*tda, dk))
        return;
    const int32_t runOwn = files_.GetRunTime(state_.Session);
    const int32_t runLap = files_.GetRunTime(lap.Session);
    const int32_t timeOffset = k < state_.LapTimeOffsets.size() ? state_.LapTimeOffsets[k] : 0;
    const int32_t distanceOffset =
        k < state_.LapDistanceOffsets.size() ? state_.LapDistanceOffsets[k] : 0;
    // The binary search from the previous result, over a window that doubles until it holds
    // the distance: the next whole distance unit is near, so a search costs a few reads
    // instead of a halving of the rest of the run.
    const int32_t resolution = std::max(1, state_.TimeResolution);
    // With a resolution of 1 and a start at 100, the window ends at 102, then 106, then 114, and
    // so on up to the run time. It never reaches back before from, so callers must ask for rising
    // distances.
    auto search = [&](int32_t from, int32_t run, const TDA& in, double x, int32_t channel) {
        // std::clamp needs its lower bound not to exceed its upper one, which a negative run time
        // would break.
        run = std::max(0, run);
        int64_t low = std::clamp(from, 0, run);
        int64_t step = 2 * int64_t(resolution);
        int64_t high = std::min<int64_t>(low + step, run);
        const double target = std::max(x, 1.0);
        while (high < run && in.GetRealValue(channel, int32_t(high)) < target) {
            low = high;
            step *= 2;
            high = std::min<int64_t>(low + step, run);
        }
        return painter_.TimeAtDistance(int32_t(low), int32_t(high), in, x, channel);
    };
    // The sum is formed in 64 bits and then limited. Entry 0 belongs to distance a0, so j must not
    // be below it.
    auto set = [&](int64_t j, int32_t tO, int32_t tL) {
        curve[size_t(j - a0)] = Clamp32(int64_t(timeOffset) + tO - tL);
    };
    if (!state_.StretchDist) {
        // Both searches start at the left edge of the drawn range, the lap's moved by its time
        // offset.
        int32_t tO = state_.DrawnStart;
        int32_t tL = Clamp32(int64_t(state_.DrawnStart) + timeOffset);
        for (int64_t j = a0; j <= a1; ++j) {
            tO = search(tO, runOwn, *own, double(j), d);
            tL = search(tL, runLap, *tda, double(j - distanceOffset), dk);
            set(j, tO, tL);
        }
        return;
    }
    if (!StretchTimesUsable(state_, files_, 0) || !StretchTimesUsable(state_, files_, k + 1))
        return;
    const auto& reference = state_.StretchTimes[0];
    const auto& times = state_.StretchTimes[k + 1];
    for (size_t v = 0; v + 1 < times.size(); ++v) {
        // The ends are rounded to whole units so that neighbouring segments meet at the same
        // entry, which the later one overwrites.
        const int64_t refFrom = RoundToWhole(own->GetRealValue(d, reference[v]));
        const int64_t refTo = RoundToWhole(own->GetRealValue(d, reference[v + 1]));
        const int64_t lapFrom = RoundToWhole(tda->GetRealValue(dk, times[v]));
        const int64_t lapTo = RoundToWhole(tda->GetRealValue(dk, times[v + 1]));
        // Two reference stretch points at one distance: no span to stretch over.
        if (refTo == refFrom)
            continue;
        // The inverse of the ratio in DrawStretchedLapTrace, lap distance per reference distance.
        // For 1000 to 2000 against 5000 to 5800 it is 0.8, so entry 1500 looks for the lap at
        // 5400.
        const double ratio = double(lapTo - lapFrom) / double(refTo - refFrom);
        // Each segment starts its searches from its own stretch points, so a skipped segment does
        // not disturb the next.
        int32_t tO = reference[v];
        int32_t tL = times[v];
        // Only the entries strictly inside the band are kept, so only they are searched.
        for (int64_t j = std::max<int64_t>(refFrom, int64_t(a0) + 1);
             j <= std::min<int64_t>(refTo, int64_t(a1) - 1); ++j) {
            tO = search(tO, runOwn, *own, double(j), d);
            const int64_t lapDistance = RoundToWhole(double(j - refFrom) * ratio) + lapFrom;
            tL = search(tL, runLap, *tda, double(lapDistance), dk);
            set(j, tO, tL);
        }
    }
}

// For each sample time, compares the distance covered since a common start. If the lap went from
// 3000 to 3450 while the reference went from 1000 to 1400, the entry is 450 - 400 = 50.
void LapPlotPainter::TimeCurve(size_t k, int32_t n, int32_t period, std::vector<int32_t>& curve)
{
    TDA* own = nullptr;
    TDA* tda = nullptr;
    const PlotLap& lap = state_.PlotLaps[k];
    if (!files_.GetDataAccess(state_.Session, own) || !own ||
        !files_.GetDataAccess(lap.Session, tda) || !tda)
        return;
    const int32_t d = state_.DistanceChannel();
    const int32_t dk = tda->GetDistanceChannel();
    if (!ChannelOk(*own, d) || !ChannelOk(*tda, dk))
        return;
    const int64_t timeOffset = k < state_.LapTimeOffsets.size() ? state_.LapTimeOffsets[k] : 0;
    const int64_t start = state_.XStack[1].first;
    // A negative offset can place the lap's time before the start of its file; such times read the
    // value at 0.
    auto at = [](const TDA& in, int32_t channel, int64_t t) {
        return in.GetRealValue(channel, Clamp32(std::max<int64_t>(t, 0)));
    };
    // The base lies at the start held in XStack[1], not at DrawnStart, so the first entry need not
    // be zero when the two differ. Taking off the remainder moves the time back to a multiple of
    // the period.
    const double baseOwn = at(*own, d, start - start % period);
    const int64_t lapStart = timeOffset + start;
    const double baseLap = at(*tda, dk, lapStart - lapStart % period);
    for (int32_t j = 0; j < n; ++j) {
        const int64_t t = int64_t(state_.DrawnStart) + int64_t(j) * period;
        // The lap's progress less the reference's: a lap ahead is positive, as in distance
        // mode.
        const double difference =
            (at(*tda, dk, timeOffset + t) - baseLap) - (at(*own, d, t) - baseOwn);
        curve[size_t(j)] = Clamp32(RoundToWhole(difference));
    }
}

// Fills one curve per lap, takes the extremes over the drawable laps, rounds them outwards to a
// scale and makes the five labels. The curves are stored in the state and also copied into the
// result. Laps that cannot be drawn keep their place in the lists, so index k means the same lap
// everywhere.
DifferenceBand LapPlotPainter::ComputeDifferenceBand()
{
    DifferenceBand band;
    const size_t laps = state_.PlotLaps.size();
    state_.DifferenceCurves.assign(laps, {});
    TDA* own = nullptr;
    const int32_t d = state_.DistanceChannel();
    const bool distances = files_.GetDataAccess(state_.Session, own) && own && ChannelOk(*own, d);
    const int32_t period = distances ? std::max(1, own->GetRatePeriod(d)) : 1;
    int64_t computed = 0; // entries computed of each curve
    band.Drawn.assign(laps, false);
    for (size_t k = 0; k < laps; ++k)
        band.Drawn[k] = LapDrawable(state_, files_, k);
    if (distances && state_.DistPlot) {
        // Moves the time back to a multiple of the period before reading: with a period of 50,
        // time 1234 is read at 1200.
        auto whole = [&](int32_t t) { return RoundToWhole(own->GetRealValue(d, t - t % period)); };
        const int64_t a0 = whole(state_.DrawnStart);
        const int64_t a1 = std::max(a0, whole(state_.DrawnEnd));
        // Tested in 64 bits before anything is allocated or narrowed to int32_t.
        if (a1 - a0 + 100 <= MaxBandEntries) {
            band.Entries = int32_t(a1 - a0);
            // One more than Entries, since both ends are computed. For distances 1000 to 1500,
            // Entries is 500, computed is 501 and each curve holds 600 values, the spare ones
            // staying zero and out of the extremes.
            computed = a1 - a0 + 1;
            for (size_t k = 0; k < laps; ++k) {
                auto& curve = state_.DifferenceCurves[k];
                curve.assign(size_t(a1 - a0 + 100), 0);
                if (band.Drawn[k])
                    DistanceCurve(k, int32_t(a0), int32_t(a1), curve);
            }
        }
    } else if (distances) {
        const int64_t n =
            std::max<int64_t>(0, (int64_t(state_.DrawnEnd) - state_.DrawnStart) / period);
        if (n <= MaxBandEntries) {
            band.Entries = int32_t(n);
            computed = n;
            for (size_t k = 0; k < laps; ++k) {
                auto& curve = state_.DifferenceCurves[k];
                curve.assign(size_t(n), 0);
                if (band.Drawn[k])
                    TimeCurve(k, int32_t(n), period, curve);
            }
        }
    }
    // The true extremes: a curve that only falls must still get its top.
    int64_t minimum = 1'000'000'000, maximum = -1'000'000'000;
    for (size_t k = 0; k < laps; ++k) {
        const auto& curve = state_.DifferenceCurves[k];
        // The zeros of an undrawn lap would otherwise pull the scale towards zero.
        if (!band.Drawn[k])
            continue;
        for (int64_t j = 0; j < computed && j < int64_t(curve.size()); ++j) {
            minimum = std::min<int64_t>(minimum, curve[size_t(j)]);
            maximum = std::max<int64_t>(maximum, curve[size_t(j)]);
        }
    }
    const bool distanceMode = state_.DistPlot;
    // The starting values are still crossed when no entry was looked at.
    if (minimum > maximum)
        minimum = maximum = 0;
    if (distanceMode) {
        // Rounds outwards to whole thousands: 1200 becomes 1699 / 1000, rounded to 2, so 2000, and
        // -1200 becomes -2000.
        maximum = RoundToWhole(double(maximum + 499) / 1000) * 1000;
        minimum = RoundToWhole(double(minimum - 499) / 1000) * 1000;
    } else {
        // The same in steps of 5: 7 becomes 11 / 5, rounded to 2, so 10, and -7 becomes -10.
        maximum = RoundToWhole(double(maximum + 4) / 5) * 5;
        minimum = RoundToWhole(double(minimum - 4) / 5) * 5;
    }
    // No scale to draw on: a flat line at mid-band, one label unit either side.
    band.Flat = maximum == minimum || band.Entries < 2 || laps == 0;
    // Opens up the scale so that the range is not zero. In distance mode, two zeros become -1000
    // and 1000, labelled -1.0, -0.5, 0.0, 0.5 and 1.0.
    if (maximum == minimum) {
        const int64_t unit = distanceMode ? 1000 : 1;
        minimum -= unit;
        maximum += unit;
    }
    band.Minimum = minimum;
    band.Maximum = maximum;
    band.Curves = state_.DifferenceCurves;
    for (int k = 0; k <= 4; ++k) {
        // Label 0 is the minimum and label 4 the maximum, so they run from the bottom up.
        const double v = double(minimum) + k * double(maximum - minimum) / 4;
        band.Labels[size_t(k)] = OneDecimal(distanceMode ? v / 1000 : v);
    }
    return band;
}

void LapPlotPainter::DrawDifferenceBand(GraphCanvas& canvas, GraphCanvas* labels, int32_t left,
                                        int32_t top, bool printing, int32_t bottom, int32_t right,
                                        int32_t pageWidth, bool landscape)
{
    const DifferenceBand band = ComputeDifferenceBand();
    canvas.SetRasterOp(RasterOp::Copy);
    canvas.ClearClip();
    GraphCanvas& target = printing || !labels ? canvas : *labels;
    // A separate label canvas keeps its old text, so the strip beside the band is cleared first,
    // with 5 pixels to spare above and below for text that sticks out.
    if (!printing && labels)
        labels->FillRect({0, top - 5, labels->Width() - 1, bottom + 5}, state_.WindowColour);
    // Print uses one fixed size and every label. On screen the fit depends on the band's height
    // and may skip labels through its step.
    const YLabelFit fit = printing ? YLabelFit{DifferenceLabelPoints, 1}
                                   : FitYLabels(target, band.Labels, bottom - top);
    target.SetFont(AxisFont, fit.points);
    target.SetTextColour(printing ? 0x000000 : state_.TextColour);
    // On paper the right edge of the labels follows the page width: a landscape page 1900 wide
    // gives 1900 / 38 - 2 = 48.
    const int32_t labelRight = printing ? pageWidth / (landscape ? 38 : 36) - 2 : YLabelRight;
    for (int32_t k = 0; k <= 4; k += fit.step) {
        const std::string& text = band.Labels[size_t(k)];
        const int32_t y = printing ? bottom - k * (bottom - top - 5) / 4 - 10
                                   : bottom - k * (bottom - top) / 4 - 5;
        target.Text(labelRight - target.TextWidth(text), y, text);
    }
    const Rect area{left, top, right, bottom};
    canvas.SetClip(area);
    for (int32_t k = 0; k <= 4; ++k) {
        const int32_t y = top + k * (bottom - top) / 4;
        // Unlike in the plots above, only the top line gets the edge colour.
        canvas.SetPen(k == 0     ? (state_.PlotColour ^ 0xFFFFFF)
                      : printing ? Colour(0x00FFFF)
                                 : state_.GridColour);
        canvas.Line({left, y}, {right, y});
    }
    for (size_t k = 0; k < band.Curves.size(); ++k) {
        if (!band.Drawn[k])
            continue;
        // The same lap number as in DrawLapPlots, so a lap's curve has the colour of its traces.
        canvas.SetPen(painter_.LineColour(1, int32_t(k) + 1));
        // Each lap one pixel higher, so equal curves stay apart.
        const int32_t lapBottom = bottom - int32_t(k) - 1;
        if (band.Flat) {
            if (band.Entries >= 1) {
                const int32_t y = (top + lapBottom) / 2;
                canvas.Line({left, y}, {right, y});
            }
            continue;
        }
        const auto& curve = band.Curves[k];
        const int32_t n = std::min<int32_t>(band.Entries, int32_t(curve.size()));
        const double range = double(band.Maximum - band.Minimum);
        PolylineBatcher batch(canvas);
        for (int32_t j = 0; j < n; ++j) {
            // Flat has ruled out fewer than two entries, so the divisor is at least 1 and the last
            // entry lands on the right edge. The product needs 64 bits, as j can run into the
            // millions.
            const int64_t x = left + int64_t(j) * (right - left) / (band.Entries - 1);
            // The height above the lap's base line: on a scale from -1000 to 1000 over 100 pixels,
            // the value 500 gives 1500 * 100 / 2000 = 75.
            int64_t offset =
                RoundToWhole(double(curve[size_t(j)] - band.Minimum) * (lapBottom - top) / range);
            // Keeps y from going above the top of the canvas; the clip takes care of the rest.
            offset = std::min<int64_t>(offset, lapBottom);
            batch.Add({int32_t(x), Pixel(double(lapBottom - offset))});
        }
    }
    // Whatever is drawn next on this canvas must not be cut to the band.
    canvas.ClearClip();
}

} // namespace qyr::graphs
