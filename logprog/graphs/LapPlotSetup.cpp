/*
 * Holds the decisions of the lap plot setup: which laps are added beside the base lap, how they
 * look in the lap tree, and the graph state that follows from them. The editing functions keep the
 * base lap out of SelectedLaps, and the order of that list gives each added lap its number.
 * ApplyLapPlotState then fills offsets and stretch times parallel to the list, with the base's
 * stretch times in front at index 0. The tree functions only read the choice, so they can be asked
 * again after every edit.
 */
#include "logprog/graphs/LapPlotSetup.h"

#include "logprog/graphs/Rounding.h"

#include <algorithm>
#include <charconv>

namespace qyr::graphs {

std::string LapCaption(int32_t lapTime, bool fastest)
{
    // The time is in milliseconds: 83456 gives 1 minute and 23.456 seconds, shown as "1m23.46s".
    // to_chars writes a point whatever the locale.
    const int64_t minutes = lapTime / 60000;
    const double seconds = double(lapTime - minutes * 60000) / 1000;
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed, 2);
    std::string text = std::to_string(minutes) + "m" +
                       (error == std::errc() ? std::string(buffer, end) : std::string()) + "s";
    return fastest ? "**" + text + "**" : text;
}

bool LapRecordUsable(const logmodel::TLT& lap)
{
    // A negative start is refused as well, while a lap of zero length passes.
    return lap.StartTime >= 0 && lap.EndTime >= lap.StartTime;
}

namespace {

// Damaged splits (out of order, outside the lap) are held between their neighbours and the
// lap's end, so every segment has a length of at least 0.
void KeepInOrder(std::vector<int32_t>& times)
{
    // An end before the start is raised to the start, so the upper limit never lies below the
    // first point. Points 1000, 5000, 3000, 9000 become 1000, 5000, 5000, 9000.
    const int32_t end = std::max(times.front(), times.back());
    times.back() = end;
    for (size_t v = 1; v < times.size(); ++v)
        times[v] = std::max(times[v - 1], std::min(times[v], end));
}

} // namespace

std::vector<int32_t> BaseStretchTimes(const logmodel::TLT& base)
{
    std::vector<int32_t> times{base.StartTime};
    times.insert(times.end(), base.Splits.begin(), base.Splits.end());
    times.push_back(base.EndTime);
    KeepInOrder(times);
    return times;
}

std::vector<int32_t> LapStretchTimes(const logmodel::TLT& lap, size_t baseSplits)
{
    const size_t s = baseSplits;
    std::vector<int32_t> times(s + 2, 0);
    times[0] = lap.StartTime;
    times[s + 1] = lap.EndTime;
    const size_t n = lap.Splits.size();
    // Splits beyond the base's count are ignored, so that segment v means the same stretch in both
    // laps.
    if (n >= s) {
        std::copy_n(lap.Splits.begin(), s, times.begin() + 1);
    } else {
        std::copy(lap.Splits.begin(), lap.Splits.end(), times.begin() + 1);
        // times[n] is the last known point, the start when the lap has no splits. With start 0,
        // end 9000, one split at 3000 and three wanted, the step is 6000 / 2 = 3000 and the points
        // become 0, 3000, 6000, 9000, 9000.
        const double step = double(int64_t(lap.EndTime) - times[n]) / double(s - n);
        const int64_t rounded = RoundToWhole(step);
        // The rounded step added S - n times may pass the end by a little: held at the end.
        for (size_t j = n; j < s; ++j)
            times[j + 1] = int32_t(std::min<int64_t>(times[j] + rounded, lap.EndTime));
    }
    KeepInOrder(times);
    return times;
}

int32_t FindSelectedLap(const LapChoice& choice, const PlotLap& lap)
{
    const auto at = std::find(choice.SelectedLaps.begin(), choice.SelectedLaps.end(), lap);
    return at == choice.SelectedLaps.end() ? -1 : int32_t(at - choice.SelectedLaps.begin());
}

namespace {

bool IsBase(const LapChoice& choice, const PlotLap& lap)
{
    return lap.Session == choice.BaseSession && lap.Lap == choice.BaseLap;
}

} // namespace

bool IncludeLap(LapChoice& choice, const PlotLap& lap)
{
    if (IsBase(choice, lap))
        return false;
    choice.SelectedLaps.push_back(lap);
    return true;
}

ExcludeResult ExcludeLap(LapChoice& choice, const PlotLap& lap)
{
    if (IsBase(choice, lap))
        return ExcludeResult::IsBase;
    const int32_t at = FindSelectedLap(choice, lap);
    if (at < 0)
        return ExcludeResult::NotSelected;
    // Laps after the removed one move up, so their lap numbers, and the colours taken from them,
    // change too.
    choice.SelectedLaps.erase(choice.SelectedLaps.begin() + at);
    return ExcludeResult::Removed;
}

bool SetBaseLap(LapChoice& choice, int32_t lap)
{
    const PlotLap chosen{choice.BaseSession, lap};
    if (lap < 0 || IsBase(choice, chosen))
        return false;
    // This must come before BaseLap changes, because ExcludeLap refuses the base. With base 2 and
    // added laps 4 and 5, choosing 5 leaves 4 and 2 added.
    if (FindSelectedLap(choice, chosen) >= 0)
        ExcludeLap(choice, chosen);
    // The former base is still the base here, which IncludeLap refuses: appended directly.
    choice.SelectedLaps.push_back({choice.BaseSession, choice.BaseLap});
    choice.BaseLap = lap;
    return true;
}

bool ApplyLapPlotState(GraphState& state, logmodel::DataFileLookup& files, const LapChoice& choice,
                       bool setRange, bool showDifferenceBand)
{
    logmodel::TDA* own = nullptr;
    // Every test that can fail stands before the first write to the state.
    if (!files.GetDataAccess(state.Session, own) || !own || choice.BaseLap < 0 ||
        size_t(choice.BaseLap) >= own->Laps.size())
        return false;
    const logmodel::TLT& base = own->Laps[size_t(choice.BaseLap)];
    const int32_t d = own->GetDistanceChannel();
    const bool hasDistance = d >= 0 && d < own->ChannelCount;
    // -1 marks a missing distance, and the test on d0 below then leaves all distance offsets at 0.
    const double d0 = hasDistance ? own->GetRealValue(d, base.StartTime) : -1;
    if (setRange) {
        state.XStack[1] = {base.StartTime, std::max(base.StartTime, base.EndTime)};
        state.ZoomStart = state.XStack[1].first;
        state.ZoomEnd = state.XStack[1].second;
        state.XDepth = 0;
        state.CursorTime = base.StartTime;
        state.BaseLap = choice.BaseLap;
    }
    state.LapPlot = true;
    state.PlotLaps = choice.SelectedLaps;
    const size_t laps = choice.SelectedLaps.size();
    state.LapTimeOffsets.assign(laps, 0);
    state.LapDistanceOffsets.assign(laps, 0);
    state.StretchTimes.assign(laps + 1, {});
    state.StretchTimes[0] = BaseStretchTimes(base);
    // There are always a start and an end point, so the subtraction cannot wrap below 0.
    const size_t splits = state.StretchTimes[0].size() - 2;
    for (size_t k = 0; k < laps; ++k) {
        const PlotLap& lap = choice.SelectedLaps[k];
        logmodel::TDA* tda = nullptr;
        // A lap that cannot be reached keeps no stretch times, so it is not drawn.
        if (!files.GetDataAccess(lap.Session, tda) || !tda || lap.Lap < 0 ||
            size_t(lap.Lap) >= tda->Laps.size())
            continue;
        const logmodel::TLT& record = tda->Laps[size_t(lap.Lap)];
        // The two offsets have opposite signs: time is lap minus base, distance is base minus lap.
        // Starts at 60000 and 150000 give 90000; distances of 1200 and 3200 give -2000.
        state.LapTimeOffsets[k] = record.StartTime - base.StartTime;
        if (d0 > -1) {
            const int32_t dk = tda->GetDistanceChannel();
            if (dk >= 0 && dk < tda->ChannelCount)
                state.LapDistanceOffsets[k] =
                    int32_t(RoundToWhole(d0 - tda->GetRealValue(dk, record.StartTime)));
        }
        if (LapRecordUsable(record))
            state.StretchTimes[k + 1] = LapStretchTimes(record, splits);
    }
    state.ShowDifferenceBand = showDifferenceBand;
    return true;
}

int32_t LapTreeImage(const LapChoice& choice, const LapNode& node)
{
    // Tested before IsFile, so a file with laps gets a folder image and only a childless one gets
    // 3.
    if (node.HasChildren)
        return node.Expanded ? 1 : 0;
    if (node.IsFile)
        return 3;
    const PlotLap lap{node.Session, node.Lap};
    if (IsBase(choice, lap))
        return 2;
    return FindSelectedLap(choice, lap) >= 0 ? 5 : 6;
}

LapButtons LapButtonStates(const LapChoice& choice, const LapNode* selected)
{
    LapButtons buttons;
    if (!selected || selected->IsFile)
        return buttons;
    const PlotLap lap{selected->Session, selected->Lap};
    const bool base = IsBase(choice, lap);
    // An added lap of the base session can offer SetBase and Delete together, since SetBaseLap
    // takes it out of the list itself.
    buttons.SetBase = selected->Session == choice.BaseSession && !base;
    if (FindSelectedLap(choice, lap) >= 0) {
        buttons.Delete = true;
    } else {
        buttons.Add = !base;
    }
    return buttons;
}

LapNodeColours LapNodeColour(const LapChoice& choice, const LapNode& node, bool selected,
                             const std::function<Colour(int32_t)>& lineColour)
{
    int32_t lapNumber = -1;
    if (!node.IsFile) {
        const PlotLap lap{node.Session, node.Lap};
        if (IsBase(choice, lap))
            lapNumber = 0;
        else if (const int32_t at = FindSelectedLap(choice, lap); at >= 0)
            lapNumber = at + 1;
    }
    if (lapNumber < 0)
        return selected ? LapNodeColours{0xFFFFFF, 0x800000} : LapNodeColours{};
    // An empty lineColour falls back to black.
    const Colour line = lineColour ? lineColour(lapNumber) : 0x000000;
    return selected ? LapNodeColours{0xFFFFFF, line} : LapNodeColours{line, 0xFFFFFF};
}

} // namespace qyr::graphs
