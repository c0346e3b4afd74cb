/*
 * Works out the tape measure's texts and line position from the graph's state and its files.
 * StartMeasure stores a value per row at the reference time, and MeasureCellText reads the same
 * row at the current time and subtracts the stored one. Both find the row's file and channel
 * through MeasureRowOf and its time in that file through MeasureRowTime. In a distance plot that
 * time comes from FirstReachSearch, whose remembered checks live in the tape state, so one
 * TapeMeasureState has to serve all these calls.
 */
#include "logprog/graphs/TapeMeasureModel.h"

#include "logprog/graphs/GraphDrawing.h"
#include "logprog/graphs/GraphModel.h"
#include "logprog/graphs/Rounding.h"

#include "logprog/model/ChannelSamples.h"
#include "logprog/model/Vorn99Procs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qyr::graphs {

using logmodel::DataFileLookup;
using logmodel::TDA;

namespace {

// A channel that can be measured: none of a file changed on disk since its samples were read,
// which would read as zeros.
bool ChannelOk(const TDA& tda, int32_t channel)
{
    return channel >= 0 && channel < tda.ChannelCount && channel < int32_t(tda.Outputs.size()) &&
           !SamplesLost(tda);
}

int32_t ShownPlots(const GraphState& state)
{
    // A NumLines of 0 or less still reads the first plot.
    return std::clamp(state.NumLines, 1, PlotCount);
}

double ValueAt(const GraphState& state, const TDA& tda, int32_t channel, int32_t t)
{
    // Raw samples are widened to double, so both kinds share the stored reference and the
    // subtraction.
    return state.RealValues ? tda.GetRealValue(channel, t) : double(tda.GetRawValue(channel, t));
}

// The distance channel of a file; -1 when it has none.
int32_t DistanceChannelOf(const TDA& tda)
{
    const int32_t d = tda.GetDistanceChannel();
    return ChannelOk(tda, d) ? d : -1;
}

} // namespace

// Walks the plots in order and takes each one's row count off until the row falls inside one. A
// negative row, or one past the end, comes back with Valid false.
MeasureRow MeasureRowOf(GraphState& state, DataFileLookup& files, int32_t row)
{
    MeasureRow r;
    if (row < 0)
        return r;
    GraphPainter painter(state, files);
    // Sets Valid only once file and channel are both readable; on failure the colour and slot
    // already set stay, but the row reads as invalid.
    auto fill = [&](const PlotEntry& entry) {
        TDA* tda = nullptr;
        if (entry.Missing() || !files.GetDataAccess(entry.Session, tda) || !tda ||
            !ChannelOk(*tda, entry.Channel))
            return false;
        r.Valid = true;
        r.Session = entry.Session;
        r.Channel = entry.Channel;
        r.Name = tda->GetChannelName(entry.Channel);
        return true;
    };
    if (state.LapPlot) {
        // Each plot entry takes n rows, the base lap and then the laps of PlotLaps. With two laps
        // n is 3, so row 4 of the first plot is entry 4 / 3 = 1 in slot 4 % 3 = 1, the lap
        // PlotLaps[0].
        const int32_t n = int32_t(state.PlotLaps.size()) + 1;
        int32_t before = 0;
        for (int32_t p = 0; p < ShownPlots(state); ++p) {
            const auto& plot = state.Plots[size_t(p)];
            const int32_t rows = n * int32_t(plot.size());
            if (row >= before + rows) {
                before += rows;
                continue;
            }
            const int32_t number = row - before;
            r.LapRow = true;
            r.Slot = number % n;
            r.TextColour = painter.LineColour(1, r.Slot);
            if (!fill(plot[size_t(number / n)]))
                return r;
            // Channel numbers may differ between files, so the lap's channel is looked up by the
            // base entry's name. When it is not found the row stays valid with Channel -1, from
            // which MeasureCellText makes its "No Output".
            if (r.Slot > 0) {
                r.Session = state.PlotLaps[size_t(r.Slot - 1)].Session;
                TDA* lap = nullptr;
                r.Channel =
                    files.GetDataAccess(r.Session, lap) && lap ? lap->FindChannel(r.Name) : -1;
            }
            return r;
        }
        return r; // the difference rows measure nothing
    }
    int32_t rest = row;
    for (int32_t p = 0; p < ShownPlots(state); ++p) {
        const auto& plot = state.Plots[size_t(p)];
        if (rest < int32_t(plot.size())) {
            const PlotEntry& entry = plot[size_t(rest)];
            r.TextColour = painter.LineColour(p + 1, rest);
            r.OtherFile = entry.Session != state.Session;
            fill(entry);
            return r;
        }
        rest -= int32_t(plot.size());
    }
    // Below the plot entries the full grid lists the graph's own channels, and rest is now the
    // channel number: with 3 entries in the plots, row 5 is channel 2. A number past the last
    // channel fails in fill.
    if (state.SimpleValuesGrid)
        return r;
    r.TextColour = 0x000000;
    fill(PlotEntry{state.Session, rest});
    return r;
}

// Has to agree with the order MeasureRowOf walks. In a lap plot 2 entries and 3 laps give 2 * 4 =
// 8 rows, or 11 with the difference band.
int32_t ValuesGridRows(const GraphState& state, DataFileLookup& files)
{
    int32_t entries = 0;
    for (int32_t p = 0; p < ShownPlots(state); ++p)
        entries += int32_t(state.Plots[size_t(p)].size());
    if (state.LapPlot) {
        const int32_t laps = int32_t(state.PlotLaps.size());
        return entries * (1 + laps) + (state.ShowDifferenceBand ? laps : 0);
    }
    TDA* tda = nullptr;
    if (!state.SimpleValuesGrid && files.GetDataAccess(state.Session, tda) && tda)
        entries += tda->ChannelCount;
    return entries;
}

int32_t FirstReachWalk(const TDA& tda, int32_t channel, int32_t runTime, double target,
                       int32_t step)
{
    if (!ChannelOk(tda, channel) || tda.GetRealValue(channel, runTime) < target)
        return -1;
    // A step of 0 would never advance. The time is counted in 64 bits, so adding a step near
    // INT32_MAX cannot overflow.
    step = std::max(1, step);
    int64_t t = 0;
    // With runTime 1000, step 300 and the target first reached at 950, the walk reads 0, 300, 600
    // and 900 and ends at 1200. Callers must therefore compare the result with the run time.
    while (t <= runTime && tda.GetRealValue(channel, int32_t(t)) < target)
        t += step;
    return int32_t(std::min<int64_t>(t, INT32_MAX));
}

// The channel must have passed ChannelOk, as Outputs is indexed unchecked. Equal neighbours are
// allowed; one drop gives false.
bool FirstReachSearch::NeverDecreases(const TDA& tda, int32_t channel)
{
    tda.LoadSamples(channel); // the samples' address is the key
    const auto& output = tda.Outputs[size_t(channel)];
    const auto key =
        std::make_tuple(&tda, channel, static_cast<const void*>(output.Data), output.DataSize);
    if (auto it = checked_.find(key); it != checked_.end())
        return it->second;
    const logmodel::ChannelSamples samples(tda, channel);
    bool rising = true;
    if (samples.Kind() == logmodel::ChannelSamples::Layout::Real) {
        for (int64_t n = 1; n < samples.Count() && rising; ++n)
            rising = !(samples.Stored(n) < samples.Stored(n - 1));
    } else if (!samples.Empty()) {
        // Through the calibration table, so a falling calibration counts as well.
        const logmodel::RawToRealTable table(tda, channel);
        // Lets the first sample pass whatever its value.
        double last = -INFINITY;
        samples.ForEachPattern(0, samples.Count() - 1, [&](int64_t, uint32_t pattern) {
            const double v = table[pattern];
            rising = rising && !(v < last);
            last = v;
        });
    }
    checked_[key] = rising;
    return rising;
}

int32_t FirstReachSearch::Find(const TDA& tda, int32_t channel, int32_t runTime, double target,
                               int32_t step)
{
    if (!ChannelOk(tda, channel) || tda.GetRealValue(channel, runTime) < target)
        return -1;
    const logmodel::ChannelSamples samples(tda, channel);
    // A binary search is only right on samples that never fall; any other channel takes the plain
    // walk.
    if (samples.Empty() || !NeverDecreases(tda, channel))
        return FirstReachWalk(tda, channel, runTime, target, step);
    step = std::max(1, step);
    const int64_t period = samples.Period();
    // The first sample at or above the target: it exists, as the value at runTime is.
    int64_t low = 0, high = samples.IndexAt(runTime);
    auto value = [&](int64_t n) { return tda.GetRealValue(channel, int32_t(n * period)); };
    while (low < high) {
        const int64_t mid = low + (high - low) / 2;
        if (value(mid) < target)
            low = mid + 1;
        else
            high = mid;
    }
    // Every step before the sample ahead of it reads below the target; walk from there.
    int64_t t = low == 0 ? 0 : (low - 1) * period / step * step;
    // The start is rounded down to a multiple of step, so the same times are read as in the plain
    // walk. With period 100, step 30 and low 5 it starts at 400 / 30 * 30 = 390 and goes on to
    // 420, 450 and so on.
    while (t <= runTime && tda.GetRealValue(channel, int32_t(t)) < target)
        t += step;
    return int32_t(std::min<int64_t>(t, INT32_MAX));
}

int32_t MeasureRowTime(TapeMeasureState& tape, GraphState& state, DataFileLookup& files,
                       const MeasureRow& row, int32_t graphTime)
{
    // For slot 0 this wraps to a huge index, so it may only be used behind the Slot > 0 tests.
    const size_t lap = size_t(row.Slot - 1);
    if (!state.DistPlot) {
        int64_t t = graphTime;
        if (row.LapRow && row.Slot > 0 && lap < state.LapTimeOffsets.size())
            t += state.LapTimeOffsets[lap];
        // A time before the file's start becomes -1, the mark for none: 500 with an offset of -800
        // gives -300 and so -1. The upper end is not held to the run time; callers check that.
        return int32_t(std::clamp<int64_t>(t, -1, INT32_MAX));
    }
    TDA* own = nullptr;
    TDA* tda = nullptr;
    if (!files.GetDataAccess(state.Session, own) || !own ||
        !files.GetDataAccess(row.Session, tda) || !tda)
        return -1;
    const int32_t ownDistance = DistanceChannelOf(*own);
    const int32_t distance = DistanceChannelOf(*tda);
    if (ownDistance < 0 || distance < 0)
        return -1;
    double target = own->GetRealValue(ownDistance, graphTime);
    if (row.LapRow && row.Slot > 0 && lap < state.LapDistanceOffsets.size())
        target -= state.LapDistanceOffsets[lap];
    return tape.Search.Find(*tda, distance, files.GetRunTime(row.Session), target,
                            state.TimeResolution);
}

void StartMeasure(TapeMeasureState& tape, GraphState& state, DataFileLookup& files,
                  int32_t dataRows, int32_t referenceTime)
{
    // Resizing keeps the values already there and gives 0 only to added rows, which is how an
    // unreadable row keeps its old reference.
    tape.ReferenceValues.resize(size_t(std::max(0, dataRows)), 0.0);
    tape.ReferenceTime = referenceTime;
    tape.CurrentTime = referenceTime;
    for (int32_t r = 0; r < dataRows; ++r) {
        const MeasureRow row = MeasureRowOf(state, files, r);
        TDA* tda = nullptr;
        if (!row.Valid || !files.GetDataAccess(row.Session, tda) || !tda ||
            !ChannelOk(*tda, row.Channel))
            continue;
        const int32_t t = MeasureRowTime(tape, state, files, row, referenceTime);
        if (t >= 0 && t <= files.GetRunTime(row.Session))
            tape.ReferenceValues[size_t(r)] = ValueAt(state, *tda, row.Channel, t);
    }
}

std::string MeasureHeaderText(const TapeMeasureState& tape)
{
    // Subtracted in 64 bits, as two int32 times can lie further apart than an int32 holds. From
    // 5000 to 3500 is -1500, written as "-" and the text of 1.5 seconds.
    const int64_t d = int64_t(tape.CurrentTime) - tape.ReferenceTime;
    return (d < 0 ? "-" : "") + logmodel::SecondsToLapTimeText(double(std::llabs(d)) / 1000);
}

std::string DifferenceText(double difference, bool realValues)
{
    char buffer[64];
    if (!realValues) {
        std::snprintf(buffer, sizeof buffer, "%.0f", difference);
        return buffer;
    }
    const double size = std::fabs(difference);
    // The size is taken without sign and before rounding: 0.5 gives "0.5000", -12.5 gives "-12.50"
    // and 1234.6 gives "1235".
    const int decimals = size < 1 ? 4 : size < 10 ? 3 : size < 100 ? 2 : size < 1000 ? 1 : 0;
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, difference);
    return buffer;
}

ValueCell MeasureCellText(TapeMeasureState& tape, GraphState& state, DataFileLookup& files,
                          int32_t dataRow, int32_t column)
{
    const MeasureRow row = MeasureRowOf(state, files, dataRow);
    ValueCell cell;
    cell.TextColour = row.TextColour;
    TDA* tda = nullptr;
    // Rows that measure nothing, such as the difference rows, give an empty text.
    if (!row.Valid || !files.GetDataAccess(row.Session, tda) || !tda)
        return cell;
    const bool missing = !ChannelOk(*tda, row.Channel);
    if (column == 0) {
        cell.Text = row.LapRow && missing ? NoOutputText : (row.OtherFile ? "*" : "") + row.Name;
        return cell;
    }
    if (missing) {
        cell.Text = NoValueText;
        return cell;
    }
    const int32_t t = MeasureRowTime(tape, state, files, row, tape.CurrentTime);
    if (t < 0 || t > files.GetRunTime(row.Session)) {
        cell.Text = NoValueText;
        return cell;
    }
    // A row added after the last StartMeasure has no reference and shows its whole value.
    const double reference =
        size_t(dataRow) < tape.ReferenceValues.size() ? tape.ReferenceValues[size_t(dataRow)] : 0;
    cell.Text = DifferenceText(ValueAt(state, *tda, row.Channel, t) - reference, state.RealValues);
    return cell;
}

int32_t MeasureReferenceX(const TapeMeasureState& tape, GraphState& state, DataFileLookup& files,
                          int32_t right, int32_t left)
{
    // Stays 0 when the drawn span is empty or no distance can be read, which puts the line at
    // left.
    double fraction = 0;
    if (!state.DistPlot) {
        const double span = double(state.DrawnEnd) - state.DrawnStart;
        if (span != 0)
            fraction = (double(tape.ReferenceTime) - state.DrawnStart) / span;
    } else {
        TDA* own = nullptr;
        const int32_t d =
            files.GetDataAccess(state.Session, own) && own ? DistanceChannelOf(*own) : -1;
        if (d >= 0) {
            const int32_t period = std::max(1, own->GetRatePeriod(d));
            // Times are taken back to the start of their sample: with period 100, time 250 reads
            // at 200.
            auto at = [&](int32_t t) { return own->GetRealValue(d, t - t % period); };
            const double span = at(state.DrawnEnd) - at(state.DrawnStart);
            if (span != 0)
                fraction = (at(tape.ReferenceTime) - at(state.DrawnStart)) / span;
        }
    }
    // Drawn from 1000 to 5000, a reference at 2000 is a quarter along: between 100 and 900 it
    // stands at 300. One outside the drawn range gives a column outside left and right.
    return int32_t(std::clamp<int64_t>(RoundToWhole(fraction * (double(right) - left) + left),
                                       INT32_MIN, INT32_MAX));
}

MeasureLayout MeasureGridLayout(int32_t clientWidth)
{
    // Width 200 gives rows of 21 and columns of 120 and 80; the added 1 keeps the row height above
    // zero at width 0.
    const int32_t w = std::max(0, clientWidth);
    return {(w / 2) / 5 + 1, w * 3 / 5, w * 2 / 5};
}

} // namespace qyr::graphs
