/*
 * Maps a row of the values grid to a channel, keeps that channel's colour, y limits and boundary
 * lines in GraphState, and fits a plot's y range to its data. ValuesGridTarget turns a row into a
 * plot and number, and EntryChannel turns those into the channel name and session by which the
 * records are found; the getters and setters for the records all go through it. AutoExpand works
 * on entry 0 of a plot: DrawnLimits gives the full range, and the fitted range is stored in YLow
 * and YHigh as percentages of it.
 */
#include "logprog/graphs/PlotDisplaySettings.h"

#include "logprog/graphs/CursorZoom.h"
#include "logprog/graphs/GraphModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace qyr::graphs {

using logmodel::TDA;

namespace {

// The entries of the plots shown: a hidden plot has no rows in the grid.
int32_t ShownEntries(const GraphState& state, int32_t p)
{
    return p < std::clamp(state.NumLines, 1, PlotCount) ? int32_t(state.Plots[size_t(p)].size())
                                                        : 0;
}

// One row for the base lap and one for each added lap. The result is at least 1, so EntryChannel
// can divide by it.
int32_t LapRowsPerEntry(const GraphState& state)
{
    return state.LapPlot ? int32_t(state.PlotLaps.size()) + 1 : 1;
}

// This overload returns an iterator, so that setters can change, erase or append; the const one
// below returns a pointer, null when there is no record.
template <typename Record>
auto FindRecord(std::vector<Record>& records, const EntryChannelInfo& info)
{
    return std::find_if(records.begin(), records.end(), [&](const Record& r) {
        return r.Session == info.Session && r.ChannelName == info.Name;
    });
}

template <typename Record>
const Record* FindRecord(const std::vector<Record>& records, const EntryChannelInfo& info)
{
    for (const Record& r : records) {
        if (r.Session == info.Session && r.ChannelName == info.Name)
            return &r;
    }
    return nullptr;
}

} // namespace

// Walks the plots while adding up their rows until the row falls inside one. With two added laps
// each entry has 3 rows; if plot 1 has two entries and plot 2 has one, rows 0 to 5 belong to plot
// 1, and row 7 gives plot 2, number 1.
PopupTarget ValuesGridTarget(const GraphState& state, int32_t row)
{
    if (row < 0)
        return {};
    const int32_t n = LapRowsPerEntry(state);
    int32_t before = 0;
    for (int32_t p = 0; p < PlotCount; ++p) {
        const int32_t rows = n * ShownEntries(state, p);
        if (row < before + rows) {
            // Standard plot: the entry. Lap plot: the row within the plot, decoded alike by
            // every item through EntryChannel.
            return {p + 1, row - before};
        }
        before += rows;
    }
    return {};
}

// Splits number into entry and lap slot: with 3 rows per entry, number 4 is entry 1, slot 1, which
// reads PlotLaps[0]. Outside lap plot mode the slot is 0 and number is the entry itself.
EntryChannelInfo EntryChannel(const GraphState& state, logmodel::DataFileLookup& files,
                              int32_t plot, int32_t number)
{
    EntryChannelInfo info;
    if (plot < 1 || plot > PlotCount || number < 0)
        return info;
    const auto& list = state.Plots[size_t(plot - 1)];
    const int32_t n = LapRowsPerEntry(state);
    const int32_t entry = number / n;
    const int32_t slot = number % n;
    if (size_t(entry) >= list.size())
        return info;
    TDA* tda = nullptr;
    if (!EntryReadable(files, list[size_t(entry)], &tda))
        return info;
    info.Name = tda->GetChannelName(list[size_t(entry)].Channel);
    info.Session = list[size_t(entry)].Session;
    info.Channel = list[size_t(entry)].Channel;
    // Slot 0 is the base lap in the entry's own file. For an added lap the channel is looked up by
    // name, because its index may differ in that lap's file.
    if (slot > 0) {
        if (size_t(slot - 1) >= state.PlotLaps.size())
            return {};
        info.Session = state.PlotLaps[size_t(slot - 1)].Session;
        TDA* lap = nullptr;
        if (!files.GetDataAccess(info.Session, lap) || !lap)
            return {};
        info.Channel = lap->FindChannel(info.Name);
    }
    // Open is set even when the lap's file lacks the channel, so callers must check Channel before
    // they use it as an index.
    info.Open = true;
    return info;
}

std::string EntryCaption(const GraphState& state, logmodel::DataFileLookup& files, int32_t plot,
                         int32_t number)
{
    const EntryChannelInfo info = EntryChannel(state, files, plot, number);
    if (!info.Open)
        return {};
    const std::string file =
        std::filesystem::path(files.GetDataFileName(info.Session)).filename().string();
    return info.Name + " in " + file;
}

int32_t ChannelColour(const GraphState& state, logmodel::DataFileLookup& files, int32_t plot,
                      int32_t number)
{
    const EntryChannelInfo info = EntryChannel(state, files, plot, number);
    if (!info.Open)
        return -1;
    const ColourChoice* choice = FindRecord(state.ColourChoices, info);
    return choice ? choice->ColourIndex : -1;
}

void SetChannelColour(GraphState& state, logmodel::DataFileLookup& files, int32_t plot,
                      int32_t number, int32_t colour)
{
    const EntryChannelInfo info = EntryChannel(state, files, plot, number);
    if (!info.Open)
        return;
    auto& records = state.ColourChoices;
    auto it = FindRecord(records, info);
    // Removing a colour that was never chosen does nothing.
    if (colour < 0) {
        if (it != records.end())
            records.erase(it);
        return;
    }
    if (it != records.end())
        it->ColourIndex = colour;
    else
        records.push_back({info.Name, info.Session, colour});
}

std::optional<YLimit> CustomLimits(const GraphState& state, logmodel::DataFileLookup& files,
                                   int32_t plot, int32_t number)
{
    const EntryChannelInfo info = EntryChannel(state, files, plot, number);
    if (!info.Open)
        return std::nullopt;
    const YLimit* limit = FindRecord(state.YLimits, info);
    return limit ? std::optional<YLimit>(*limit) : std::nullopt;
}

void SetCustomLimits(GraphState& state, logmodel::DataFileLookup& files, int32_t plot,
                     int32_t number, double lower, double upper)
{
    const EntryChannelInfo info = EntryChannel(state, files, plot, number);
    if (!info.Open)
        return;
    // Updating in place keeps one record per name and session, which the lookups rely on, as they
    // stop at the first match.
    auto it = FindRecord(state.YLimits, info);
    if (it == state.YLimits.end())
        state.YLimits.push_back({info.Name, info.Session, lower, upper});
    else
        it->Lower = lower, it->Upper = upper;
}

std::optional<BoundaryLine> CustomBoundary(const GraphState& state, logmodel::DataFileLookup& files,
                                           int32_t plot, int32_t number)
{
    const EntryChannelInfo info = EntryChannel(state, files, plot, number);
    if (!info.Open)
        return std::nullopt;
    const BoundaryLine* lines = FindRecord(state.BoundaryLines, info);
    return lines ? std::optional<BoundaryLine>(*lines) : std::nullopt;
}

void SetCustomBoundary(GraphState& state, logmodel::DataFileLookup& files, int32_t plot,
                       int32_t number, bool line1On, bool line2On, double line1, double line2)
{
    const EntryChannelInfo info = EntryChannel(state, files, plot, number);
    if (!info.Open)
        return;
    // The whole record is replaced, so the caller passes both lines even when only one has
    // changed.
    const BoundaryLine record{info.Name, info.Session, line1On, line1, line2On, line2};
    auto it = FindRecord(state.BoundaryLines, info);
    if (it == state.BoundaryLines.end())
        state.BoundaryLines.push_back(record);
    else
        *it = record;
}

LimitsDialogState LimitsDialogFor(const GraphState& state, logmodel::DataFileLookup& files,
                                  int32_t plot, int32_t number)
{
    LimitsDialogState d;
    const EntryChannelInfo info = EntryChannel(state, files, plot, number);
    TDA* tda = nullptr;
    if (!info.Open || !files.GetDataAccess(info.Session, tda) || !tda)
        return d;
    d.Open = true;
    if (const auto limit = CustomLimits(state, files, plot, number)) {
        d.Lower = limit->Lower;
        // The index test matters in lap plot mode, where the lap's file may lack the channel;
        // without a record both limits then stay 0.
        d.Upper = limit->Upper;
    } else if (info.Channel >= 0 && info.Channel < tda->ChannelCount) {
        d.Lower = tda->GetMinimum(info.Channel);
        d.Upper = tda->GetMaximum(info.Channel);
    }
    d.Info = EntryCaption(state, files, plot, number);
    return d;
}

BoundaryLine BoundaryDialogLines(const GraphState& state, logmodel::DataFileLookup& files,
                                 int32_t plot, int32_t number, const LimitsDialogState& limits)
{
    if (const auto lines = CustomBoundary(state, files, plot, number))
        return *lines;
    BoundaryLine lines;
    lines.Line1 = limits.Lower;
    lines.Line2 = limits.Upper;
    return lines;
}

std::string YLimitsError(double lower, double upper)
{
    // Tested before the order, because a comparison with NaN is false and would let it pass as a
    // valid limit.
    if (!std::isfinite(lower) || !std::isfinite(upper))
        return NotANumberText;
    if (lower >= upper)
        return YLimitsOrderText;
    return {};
}

void UntickOutside(BoundaryLine& lines, double lower, double upper)
{
    // Written as a negation so that NaN counts as outside; a value equal to a limit stays ticked.
    auto outside = [&](double v) { return !(v >= lower && v <= upper); };
    if (lines.Line1On && outside(lines.Line1))
        lines.Line1On = false;
    if (lines.Line2On && outside(lines.Line2))
        lines.Line2On = false;
}

std::string GeneralNumberText(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6G", value);
    std::string text = buffer;
    // An exponent is written with at least three digits ("1E+007").
    if (const size_t e = text.find('E'); e != std::string::npos && e + 2 < text.size()) {
        // The exponent digits start two places after the E, past its sign: 12345678 prints as
        // "1.23457E+07", and "07" is padded to give "1.23457E+007".
        std::string digits = text.substr(e + 2);
        while (digits.size() < 3)
            digits.insert(0, "0");
        text = text.substr(0, e + 2) + digits;
    }
    return text;
}

std::string ShortestNumberText(double value)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating zero, so the text ends at r.ptr.
    return std::string(buffer, r.ptr);
}

std::vector<Colour>
ColourCycleOf(const std::array<logmodel::LineSlot, logmodel::LineSlotCount>& slots)
{
    std::vector<Colour> cycle;
    for (const auto& slot : slots) {
        if (slot.used)
            cycle.push_back(slot.colour);
    }
    return cycle;
}

// The outputs are written only on success. In raw mode the y-limits record is ignored and the
// range follows the width of the channel's values.
bool DrawnLimits(const GraphState& state, logmodel::DataFileLookup& files, int32_t plot,
                 double& lower, double& upper)
{
    if (plot < 1 || plot > PlotCount || state.Plots[size_t(plot - 1)].empty())
        return false;
    const PlotEntry entry = state.Plots[size_t(plot - 1)][0];
    TDA* tda = nullptr;
    if (!EntryReadable(files, entry, &tda))
        return false;
    if (!state.RealValues) {
        lower = 0;
        upper = tda->IsWordChannel(entry.Channel) ? 65535 : 255;
    } else if (const auto limit = CustomLimits(state, files, plot, 0)) {
        lower = limit->Lower;
        upper = limit->Upper;
    } else {
        lower = tda->GetMinimum(entry.Channel);
        upper = tda->GetMaximum(entry.Channel);
    }
    // Besides matching the drawing, this keeps AutoExpand from dividing by zero: limits 5 and 5
    // become 4 and 6.
    if (lower == upper) {
        lower -= 1;
        upper += 1;
    }
    return true;
}

bool AutoExpand(GraphState& state, logmodel::DataFileLookup& files, int32_t plot)
{
    double lower = 0, upper = 0;
    if (!DrawnLimits(state, files, plot, lower, upper))
        return false;
    const size_t p = size_t(plot - 1);
    const PlotEntry c = state.Plots[p][0];
    TDA* tda = nullptr;
    // The result needs no check here, since DrawnLimits has just read the same entry.
    EntryReadable(files, c, &tda);
    // A period of at least 1 makes the loop below advance, and 64 bits keep t from overflowing
    // when ZoomEnd is near the int32_t maximum.
    const int64_t period = std::max(1, tda->GetRatePeriod(c.Channel));
    double smallest = 0, largest = 0;
    bool first = true;
    for (int64_t t = state.ZoomStart; t <= state.ZoomEnd; t += period) {
        const double v = state.RealValues ? tda->GetRealValue(c.Channel, int32_t(t))
                                          : double(tda->GetRawValue(c.Channel, int32_t(t)));
        // An infinity or NaN would spoil the smallest and largest values, so such samples are
        // skipped.
        if (!std::isfinite(v))
            continue;
        if (first)
            smallest = largest = v, first = false;
        smallest = std::min(smallest, v);
        largest = std::max(largest, v);
    }

    // Saved before the push because it serves twice: as entry 1 of a new stack, and as the result
    // when the window holds no value.
    const std::pair<double, double> before{state.YLow[p], state.YHigh[p]};
    PushYStack(state, plot);
    // The first push keeps the range before it as entry 1, so "Zoom Out" can return to it.
    if (state.YDepth[p] == 1)
        state.YStack[p][1] = before;
    const auto top = state.YStack[p][size_t(std::clamp(state.YDepth[p], 1, ZoomStackSize))];

    // Turns values into percentages of the drawn range: with limits 0 to 200 and data from 50 to
    // 150, the new range is 25 to 75.
    double low = (smallest - lower) / (upper - lower) * 100;
    double high = (largest - lower) / (upper - lower) * 100;
    if (first) // no value in the zoom window: the range stays as it was
        low = before.first, high = before.second;
    // A flat trace keeps a range: one edge goes back to the stack top's.
    if (low == high) {
        // A flat trace at 40 under a stack top of 0 to 100 gets the range 0 to 40. When it lies on
        // or below the lower edge, the upper edge is taken from the stack top instead.
        if (low > top.first)
            low = top.first;
        else
            high = top.second;
    }
    state.YLow[p] = low;
    state.YHigh[p] = high;
    return true;
}

bool AutoExpandAll(GraphState& state, logmodel::DataFileLookup& files)
{
    bool any = false;
    // AutoExpand stands before the "||" so that it runs for each shown plot; the other way round,
    // the first success would skip the rest.
    for (int32_t plot = 1; plot <= std::clamp(state.NumLines, 1, PlotCount); ++plot)
        any = AutoExpand(state, files, plot) || any;
    return any;
}

} // namespace qyr::graphs
