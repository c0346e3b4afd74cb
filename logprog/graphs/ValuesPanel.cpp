/*
 * Works out the texts, colours and fonts of the values panel at the cursor, without painting.
 * ValuesCellText takes the lap plot or the standard plot path: the row is resolved to a plot and
 * entry by walking down the entry counts, the cursor is turned into a time in that entry's file,
 * and ValueText reads the sample there. On a time axis that conversion is an offset, on a distance
 * axis a search for the equal distance. HeaderTexts maps laps the same way for its absolute rows.
 * A file that cannot be opened gives an empty or placeholder text, not an error.
 */
#include "logprog/graphs/ValuesPanel.h"

#include "logprog/graphs/GraphDrawing.h"
#include "logprog/graphs/GraphModel.h"
#include "logprog/graphs/Rounding.h"

#include "logprog/model/Vorn99Procs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

namespace qyr::graphs {

using logmodel::DataFileLookup;
using logmodel::TDA;

namespace {

// Where a values-grid row of the standard plot points.
struct StandardRow
{
    bool Entry = false; // a plot entry; else a channel of the own file
    int32_t Plot = 0;   // 0-based
    int32_t Index = 0;  // entry in the plot, or channel
};

int32_t ShownPlots(const GraphState& state)
{
    // At least one plot counts as shown and at most PlotCount, whatever NumLines holds, which
    // bounds the loops over Plots below.
    return std::clamp(state.NumLines, 1, PlotCount);
}

std::optional<StandardRow> StandardRowOf(const GraphState& state, int32_t row)
{
    if (row < 0)
        return std::nullopt;
    // r counts down by the rows of each plot passed. With three shown plots of 2, 0 and 3 entries,
    // row 3 becomes 1 after the first plot, stays 1 after the empty one, and is entry 1 of plot
    // index 2.
    int32_t r = row;
    for (int p = 0; p < ShownPlots(state); ++p) {
        const int32_t m = int32_t(state.Plots[size_t(p)].size());
        if (r < m)
            return StandardRow{true, p, r};
        r -= m;
    }
    // Rows below the entries list the own file's channels from 0, unless the grid is the simple
    // one. With 5 entries, row 7 is channel 2. The channel count is not known here; ValuesCellText
    // checks it.
    if (state.SimpleValuesGrid)
        return std::nullopt;
    return StandardRow{false, 0, r};
}

std::string EntryName(const GraphState& state, DataFileLookup& files, const PlotEntry& entry)
{
    if (entry.Missing()) {
        // A missing entry carries its place in MissingChannels as a negative number: -1 is index
        // 0, -3 is index 2. Negating in 64 bits keeps the lowest 32-bit value from overflowing.
        const size_t k = size_t(-int64_t(entry.Channel) - 1);
        return k < state.MissingChannels.size() ? state.MissingChannels[k] : std::string();
    }
    TDA* tda = nullptr;
    if (!files.GetDataAccess(entry.Session, tda) || !tda || entry.Channel >= tda->ChannelCount)
        return {};
    return tda->GetChannelName(entry.Channel);
}

bool ChannelOk(const TDA& tda, int32_t channel)
{
    return channel >= 0 && channel < tda.ChannelCount && channel < int32_t(tda.Outputs.size());
}

// A channel whose values can be shown: a file changed on disk since its samples were read
// would read as zeros (its offsets once scaled).
bool Readable(const TDA& tda, int32_t channel)
{
    return ChannelOk(tda, channel) && !SamplesLost(tda);
}

// The value of a channel at t as the grid shows it, or the no-value text.
std::string ValueText(const GraphState& state, const TDA& tda, int32_t channel,
                      std::optional<int32_t> t, int32_t runTime, double subtract = 0,
                      bool subtracting = false)
{
    // Time 0 and the run time itself are both valid. Callers may pass a negative or too late time
    // and rely on this check, made before any sample is read, to get the dashes.
    if (!t || *t < 0 || *t > runTime || !Readable(tda, channel))
        return NoValueText;
    if (!state.RealValues || state.PlotRealShowRaw) {
        // Raw values are shown whole, so the reference is rounded before it is subtracted: raw 120
        // against a reference of 150 gives -30.
        int64_t raw = tda.GetRawValue(channel, *t);
        if (subtracting)
            raw -= RoundToWhole(subtract);
        return std::to_string(raw);
    }
    double real = tda.GetRealValue(channel, *t);
    if (subtracting)
        real -= subtract;
    return logmodel::FormatReal(real);
}

// The value of the reference channel that a lap row subtracts, raw or real as shown.
double ShownValue(const GraphState& state, const TDA& tda, int32_t channel, int32_t t)
{
    // This has to stay the same test as in ValueText, or a raw reference would be subtracted from
    // a real value.
    if (!state.RealValues || state.PlotRealShowRaw)
        return tda.GetRawValue(channel, t);
    return tda.GetRealValue(channel, t);
}

double DistanceAt(const TDA& tda, int32_t channel, int32_t t)
{
    // An unreadable channel gives 0, which looks like a real distance. Callers that must tell the
    // two apart ask Readable first.
    return Readable(tda, channel) ? tda.GetRealValue(channel, t) : 0.0;
}

// The time in a file whose distance channel reaches distance a, up to its run time; none when
// the file never gets that far.
std::optional<int32_t> TimeAtDistanceIn(GraphPainter& painter, const TDA& tda,
                                        int32_t distanceChannel, int32_t runTime, double a)
{
    if (!Readable(tda, distanceChannel))
        return std::nullopt;
    // The distance at the run time is taken as the farthest the file gets, so anything beyond it
    // has no time.
    if (a > DistanceAt(tda, distanceChannel, runTime))
        return std::nullopt;
    return painter.TimeAtDistance(0, runTime, tda, a, distanceChannel);
}

// The own distance at the cursor mapped into lap L (1-based) of the lap plot.
double MappedDistance(const GraphState& state, const TDA& own, const TDA& lapFile, int32_t lap)
{
    const int32_t d = state.DistanceChannel();
    const double a = DistanceAt(own, d, state.CursorTime);
    if (lap < 1)
        return a;
    const size_t k = size_t(lap - 1);
    // Without stretching, one offset shifts the whole lap: distance 5200 with offset 5000 maps to
    // 200. A lap with no stored offset is not shifted.
    if (!state.StretchDist) {
        const double offset = k < state.LapDistanceOffsets.size() ? state.LapDistanceOffsets[k] : 0;
        return a - offset;
    }
    // StretchTimes[0] holds the reference's times and StretchTimes[lap] those of the lap. Without
    // two reference points there is no segment to map through, and the distance is returned
    // unchanged.
    if (state.StretchTimes.size() <= size_t(lap) || state.StretchTimes[0].size() < 2)
        return a;
    const auto& ref = state.StretchTimes[0];
    const auto& own_lap = state.StretchTimes[size_t(lap)];
    // The two lists may differ in length; only the points both have are used.
    const size_t last = std::min(ref.size(), own_lap.size()) - 1;
    if (last < 1)
        return a;
    size_t s = 1;
    // Finds the segment s-1 to s that holds a. The search stops at the first and last segments, so
    // a distance outside the points is extrapolated from the nearest one.
    while (s < last && !(DistanceAt(own, d, ref[s]) > a))
        ++s;
    const int32_t dl = lapFile.GetDistanceChannel();
    const double d0 = DistanceAt(own, d, ref[s - 1]);
    const double d1 = DistanceAt(own, d, ref[s]);
    const double l0 = DistanceAt(lapFile, dl, own_lap[s - 1]);
    const double l1 = DistanceAt(lapFile, dl, own_lap[s]);
    // A segment in which the reference does not move would divide by zero; the start of the lap's
    // segment stands for it.
    if (d1 == d0)
        return l0;
    // With reference points at 1000 and 1200 and lap points at 3000 and 3220, distance 1050 maps
    // to 3000 + 220 * 50 / 200 = 3055.
    return l0 + (l1 - l0) * (a - d0) / (d1 - d0);
}

ValueCell StandardCell(GraphState& state, DataFileLookup& files, const StandardRow& at, int32_t row,
                       int32_t column)
{
    GraphPainter painter(state, files);
    ValueCell cell;
    // Starts as a channel of the own file, where Index is the channel number; for a plot entry it
    // is replaced below.
    PlotEntry entry{state.Session, at.Index};
    int32_t shift = 0;
    if (at.Entry) {
        entry = state.Plots[size_t(at.Plot)][size_t(at.Index)];
        const auto& shifts = state.TimeShifts[size_t(at.Plot)];
        // The list of shifts may be shorter than the plot; an entry without one is not shifted.
        shift = size_t(at.Index) < shifts.size() ? shifts[size_t(at.Index)] : 0;
        // LineColour counts plots from 1, while at.Plot counts from 0.
        cell.TextColour = painter.LineColour(at.Plot + 1, at.Index);
    } else {
        cell.TextColour = state.TextColour;
    }
    TDA* tda = nullptr;
    if (!files.GetDataAccess(entry.Session, tda) || !tda)
        return cell;
    if (column == 0) {
        // The star marks an entry that comes from another file than the graph's own.
        cell.Text = (entry.Session != state.Session ? "*" : "") + EntryName(state, files, entry);
        return cell;
    }
    // A trace the graph cannot place has no value at the cursor either: the panel says why it
    // is not on the paper.
    if (at.Entry) {
        if (std::string why = NotDrawnReason(state, files, entry); !why.empty()) {
            cell.Text = std::move(why);
            cell.Reason = true;
            return cell;
        }
    }
    // A run time stored for the row comes before the one from the file lookup, so row must be the
    // grid's row and not the entry's index.
    const int32_t runTime = size_t(row) < state.RowRunTimes.size()
                                ? state.RowRunTimes[size_t(row)]
                                : files.GetRunTime(entry.Session);
    std::optional<int32_t> t;
    if (!state.DistPlot) {
        // The sum is tested in 64 bits and capped at the top. A negative result passes on: cursor
        // 5000 with shift -6000 gives -1000, which ValueText shows as dashes.
        t = int64_t(state.CursorTime) + shift > INT32_MAX ? INT32_MAX : state.CursorTime + shift;
    } else if (entry.Session == state.Session) {
        // The own file is at the time the header shows: mapped to its distance and back, a
        // cursor between two distance samples would land on the earlier one's time.
        t = state.CursorTime;
    } else {
        // Without a distance channel for the row, or with the own file not open, t stays empty and
        // the cell shows dashes.
        const int32_t rowDistance = size_t(row) < state.RowDistanceChannels.size()
                                        ? state.RowDistanceChannels[size_t(row)]
                                        : tda->GetDistanceChannel();
        TDA* own = nullptr;
        if (rowDistance >= 0 && files.GetDataAccess(state.Session, own) && own) {
            const double a = DistanceAt(*own, state.DistanceChannel(), state.CursorTime);
            t = TimeAtDistanceIn(painter, *tda, rowDistance, runTime, a);
        }
    }
    cell.Text = ValueText(state, *tda, entry.Channel, t, runTime);
    return cell;
}

ValueCell DifferenceCell(GraphState& state, DataFileLookup& files, int32_t lap, int32_t column)
{
    GraphPainter painter(state, files);
    ValueCell cell;
    // lap counts from 0 here, but colour index 0 belongs to the reference, hence the 1 added.
    cell.TextColour = painter.LineColour(1, lap + 1);
    if (column == 0) {
        cell.Text = state.DistPlot ? "Time Diff" : "Dist Diff";
        return cell;
    }
    TDA* own = nullptr;
    if (!files.GetDataAccess(state.Session, own) || !own)
        return cell;
    const int32_t d = state.DistanceChannel();
    // A readable distance channel is needed on both axes: for the distances themselves, and for
    // its sample period on a time axis.
    if (size_t(lap) >= state.DifferenceCurves.size() || !Readable(*own, d)) {
        cell.Text = NoValueText;
        return cell;
    }
    const auto& curve = state.DifferenceCurves[size_t(lap)];
    int64_t index = 0;
    // On a distance axis the curve has one entry per metre from the rounded start: cursor 1250.4
    // and start 1000.3 give index 250. On a time axis it has one per sample period of the distance
    // channel: cursor 2500, start 500 and period 100 give 20. The minimum of 1 avoids a division
    // by zero.
    if (state.DistPlot)
        index = RoundToWhole(DistanceAt(*own, d, state.CursorTime) -
                             double(RoundToWhole(DistanceAt(*own, d, state.DrawnStart))));
    else
        index = WholeDiv(int64_t(state.CursorTime) - state.DrawnStart,
                         std::max(1, own->GetRatePeriod(d)));
    // A cursor before the drawn range has no entry. An empty curve must leave here too, since the
    // lookup below takes its last element as the upper limit.
    if (curve.empty() || index < 0) {
        cell.Text = NoValueText;
        return cell;
    }
    // A cursor at the drawn range's end is one past the curve: it shows the last entry.
    const int32_t value = curve[size_t(std::min<int64_t>(index, int64_t(curve.size()) - 1))];
    // The curve holds milliseconds on a distance axis, so 1234 shows as 1.23s, and whole metres on
    // a time axis.
    if (state.DistPlot) {
        char text[48];
        std::snprintf(text, sizeof text, "%.2fs", double(value) / 1000.0);
        cell.Text = text;
    } else {
        cell.Text = std::to_string(value) + "m";
    }
    return cell;
}

ValueCell LapCell(GraphState& state, DataFileLookup& files, int32_t row, int32_t column)
{
    const int32_t laps = int32_t(state.PlotLaps.size());
    // Each entry takes one row for the reference and then one per lap. With 2 laps that is 3 rows,
    // so row 7 of a plot with 3 entries is entry 2, lap 1.
    const int32_t perEntry = laps + 1;
    int32_t r = row;
    int32_t plot = -1;
    for (int p = 0; p < ShownPlots(state); ++p) {
        const int32_t rows = int32_t(state.Plots[size_t(p)].size()) * perEntry;
        if (r < rows) {
            plot = p;
            break;
        }
        r -= rows;
    }
    // Below the entries comes one difference row per lap, if the band is shown; rows after that
    // are empty cells.
    if (plot < 0) {
        if (state.ShowDifferenceBand && r < laps)
            return DifferenceCell(state, files, r, column);
        return {};
    }
    const int32_t entryIndex = r / perEntry;
    const int32_t lap = r % perEntry;
    const PlotEntry& entry = state.Plots[size_t(plot)][size_t(entryIndex)];
    GraphPainter painter(state, files);
    ValueCell cell;
    cell.TextColour = painter.LineColour(1, lap);
    // Lap 0 is the reference in the own file; lap n is found at PlotLaps[n - 1].
    const int32_t session = lap == 0 ? state.Session : state.PlotLaps[size_t(lap - 1)].Session;
    TDA* lapFile = nullptr;
    if (!files.GetDataAccess(session, lapFile) || !lapFile)
        return cell;
    const std::string name = EntryName(state, files, entry);
    // The channel is looked up by name because the same channel can have another number in the
    // lap's file.
    const int32_t channel = name.empty() ? -1 : lapFile->FindChannel(name);
    if (column == 0) {
        cell.Text = ChannelOk(*lapFile, channel) ? name : "No Output";
        return cell;
    }
    if (!ChannelOk(*lapFile, channel)) {
        cell.Text = NoValueText;
        return cell;
    }
    const int32_t runTime = files.GetRunTime(session);
    std::optional<int32_t> t;
    if (!state.DistPlot) {
        // For lap 0 this wraps to a huge index, which is why lap >= 1 is tested before k is used.
        const size_t k = size_t(lap - 1);
        const int32_t offset =
            lap >= 1 && k < state.LapTimeOffsets.size() ? state.LapTimeOffsets[k] : 0;
        t = int32_t(std::clamp<int64_t>(int64_t(state.CursorTime) + offset, INT32_MIN, INT32_MAX));
    } else if (lap == 0) {
        // The reference is at the time the header shows (see the standard plot's rows).
        t = state.CursorTime;
    } else {
        // The own file is needed as well, because the cursor's distance is read from it before it
        // is mapped into the lap.
        TDA* own = nullptr;
        if (lapFile->GetDistanceChannel() >= 0 && files.GetDataAccess(state.Session, own) && own)
            t = TimeAtDistanceIn(painter, *lapFile, lapFile->GetDistanceChannel(), runTime,
                                 MappedDistance(state, *own, *lapFile, lap));
    }
    double reference = 0;
    bool subtracting = false;
    // Outside the simple grid a lap row shows its difference from the reference at the cursor: raw
    // 182 against 175 gives 7. If the reference channel cannot be read, the lap's plain value is
    // shown instead.
    if (!state.SimpleValuesGrid && lap >= 1) {
        TDA* own = nullptr;
        if (files.GetDataAccess(state.Session, own) && own) {
            const int32_t refChannel = own->FindChannel(name);
            if (Readable(*own, refChannel)) {
                reference = ShownValue(state, *own, refChannel, state.CursorTime);
                subtracting = true;
            }
        }
    }
    cell.Text = ValueText(state, *lapFile, channel, t, runTime, reference, subtracting);
    return cell;
}

} // namespace

ValueCell ValuesCellText(GraphState& state, DataFileLookup& files, int32_t row, int32_t column)
{
    if (row < 0 || column < 0 || column > 1)
        return {};
    if (state.LapPlot)
        return LapCell(state, files, row, column);
    const auto at = StandardRowOf(state, row);
    if (!at)
        return {};
    // The rows of own channels end at the channel count. If the file is not open the row passes
    // on, and StandardCell returns a cell with only its colour.
    if (!at->Entry) {
        TDA* tda = nullptr;
        if (files.GetDataAccess(state.Session, tda) && tda && at->Index >= tda->ChannelCount)
            return {};
    }
    return StandardCell(state, files, *at, row, column);
}

bool IsPlotLastRow(const GraphState& state, int32_t row)
{
    // Rows per entry must match the layout LapCell uses. Two plots of 2 and 3 entries end at rows
    // 1 and 4; in a lap plot with 2 laps they end at rows 5 and 14.
    const int32_t perEntry = state.LapPlot ? int32_t(state.PlotLaps.size()) + 1 : 1;
    int32_t end = 0;
    for (int p = 0; p < ShownPlots(state); ++p) {
        end += int32_t(state.Plots[size_t(p)].size()) * perEntry;
        if (row == end - 1)
            return true;
    }
    return false;
}

std::string LapRowText(const TDA& tda, int32_t t, bool* fastest)
{
    // Cleared first, so that each early return leaves it false.
    if (fastest)
        *fastest = false;
    if (tda.Laps.empty())
        return {};
    // This and the next test take the first and last elements as the earliest and latest laps, so
    // Laps has to be in time order.
    if (t < tda.Laps.front().StartTime)
        return "Out Lap";
    if (t > tda.Laps.back().EndTime)
        return "In Lap";
    // Both ends of a lap belong to it. At a time shared by two laps the earlier one is shown, as
    // the loop stops at the first match.
    for (size_t i = 0; i < tda.Laps.size(); ++i) {
        const logmodel::TLT& lap = tda.Laps[i];
        if (t >= lap.StartTime && t <= lap.EndTime) {
            // FastestLap is an index from 0, while the text counts laps from 1.
            if (fastest)
                *fastest = int32_t(i) == tda.FastestLap;
            return "Lap " + std::to_string(i + 1) + ": " +
                   logmodel::MsToLapTimeText(lap.LapTime, true);
        }
    }
    // Between two laps that do not touch: in none of them.
    return NotOpenText;
}

std::vector<HeaderCell> HeaderTexts(GraphState& state, DataFileLookup& files, bool lapRow)
{
    std::vector<HeaderCell> rows;
    TDA* own = nullptr;
    const bool open = files.GetDataAccess(state.Session, own) && own;
    const int32_t d = state.DistanceChannel();
    const bool hasDistance = d >= 0;
    const Colour text = state.TextColour;
    // In a lap plot the time and distance rows count from the lap's start: a cursor at 95000 with
    // the start at 90000 shows 5000 milliseconds.
    const int32_t lapStart = state.LapPlot ? state.XStack[1].first : 0;

    rows.push_back({"Time: " + logmodel::MsToLapTimeText(state.CursorTime - lapStart), text,
                    "Time: 00:00.000"});
    auto distanceText = [](double metres) { return std::to_string(RoundToWhole(metres)) + "m"; };
    if (hasDistance) {
        // open is tested first because own may be null without it.
        if (!open || SamplesLost(*own)) {
            rows.push_back({NotOpenText, text, {}});
        } else {
            double metres = DistanceAt(*own, d, state.CursorTime);
            if (state.LapPlot)
                metres -= DistanceAt(*own, d, lapStart);
            rows.push_back({"Dist: " + distanceText(metres), text, "Dist: 00000m"});
        }
    }
    // The row is kept with a placeholder, so the number of header rows still fits a header set up
    // with a lap row.
    if (lapRow && !open) {
        rows.push_back({NotOpenText, text, {}});
    } else if (lapRow) {
        bool fastest = false;
        const std::string lap = LapRowText(*own, state.CursorTime, &fastest);
        rows.push_back({lap, fastest ? FastestLapColour : text, {}});
    }
    if (!(state.LapPlot && state.AbsTD))
        return rows;

    GraphPainter painter(state, files);
    const char absT[] = "Abs t: 00:00.000";
    const char absD[] = "Abs t: 00:00.000   ";
    const Colour reference = painter.LineColour(1, 0);
    rows.push_back({"Abs t: " + logmodel::MsToLapTimeText(state.CursorTime), reference, absT});
    // Without a distance channel d is negative, which DistanceAt answers with 0, so this row is
    // there in either case.
    rows.push_back({"Abs d: " + distanceText(open ? DistanceAt(*own, d, state.CursorTime) : 0),
                    reference, absD});
    for (size_t k = 1; k <= state.PlotLaps.size(); ++k) {
        const Colour colour = painter.LineColour(1, int32_t(k));
        TDA* lapFile = nullptr;
        const int32_t session = state.PlotLaps[k - 1].Session;
        // A lap whose values cannot be had still gets its two rows, with bare labels, so the laps
        // after it keep their places.
        if (!open || !files.GetDataAccess(session, lapFile) || !lapFile) {
            rows.push_back({"Abs t: ", colour, absT});
            rows.push_back({"Abs d: ", colour, absD});
            continue;
        }
        const int32_t dl = lapFile->GetDistanceChannel();
        int32_t t = 0;
        double metres = 0;
        if (state.DistPlot) {
            metres = MappedDistance(state, *own, *lapFile, int32_t(k));
            const auto found =
                TimeAtDistanceIn(painter, *lapFile, dl, files.GetRunTime(session), metres);
            // If the lap's file does not reach the mapped distance, the time shown is its run
            // time, while the distance row still shows the mapped distance.
            t = found.value_or(files.GetRunTime(session));
        } else {
            const int32_t offset =
                k - 1 < state.LapTimeOffsets.size() ? state.LapTimeOffsets[k - 1] : 0;
            t = int32_t(
                std::clamp<int64_t>(int64_t(state.CursorTime) + offset, INT32_MIN, INT32_MAX));
            metres = DistanceAt(*lapFile, dl, t);
        }
        rows.push_back({"Abs t: " + logmodel::MsToLapTimeText(t), colour, absT});
        rows.push_back({"Abs d: " + distanceText(metres), colour, absD});
    }
    return rows;
}

GridFont ValuesGridFont(int32_t rowHeight)
{
    // The text is one pixel lower than its row, but at least 1. Row height 14 gives MS Sans Serif
    // at 13; heights 9 to 12 and those above 18 give Arial.
    const int32_t height = std::max(1, rowHeight - 1);
    if (rowHeight < 9)
        return {"Small Fonts", height};
    if (rowHeight >= 13 && rowHeight <= 18)
        return {"MS Sans Serif", height};
    return {"Arial", height};
}

// The text takes the full row height here. The limits are one lower than in ValuesGridFont, so
// both grids change face at the same text height: up to 7, and 12 to 17.
GridFont HeaderGridFont(int32_t rowHeight)
{
    const int32_t height = std::max(1, rowHeight);
    if (rowHeight <= 7)
        return {"Small Fonts", height};
    if (rowHeight >= 12 && rowHeight <= 17)
        return {"MS Sans Serif", height};
    return {"Arial", height};
}

std::string OverlayFileNameAt(const GraphState& state, DataFileLookup& files, int32_t row,
                              int32_t column)
{
    if (column != 0 || state.LapPlot)
        return {};
    const auto at = StandardRowOf(state, row);
    // Rows listing the own file's channels have no overlay file to name.
    if (!at || !at->Entry)
        return {};
    const PlotEntry& entry = state.Plots[size_t(at->Plot)][size_t(at->Index)];
    if (entry.Session == state.Session)
        return {};
    const std::string name = files.GetDataFileName(entry.Session);
    if (name.empty())
        return {};
    return std::filesystem::path(name).filename().string();
}

} // namespace qyr::graphs
