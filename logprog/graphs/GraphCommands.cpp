/*
 * Answers questions for the graph window from GraphState, the run data and plain numbers, without
 * drawing. Most functions stand alone, but OwnEntryNames and RemapOwnEntries are a pair around a
 * channel list change: both walk the plots in the same order and match names to entries by
 * position alone. The own file's entries must therefore not be added, removed or reordered between
 * the two calls.
 */
#include "logprog/graphs/GraphCommands.h"

#include "logprog/graphs/Rounding.h"

#include <algorithm>
#include <filesystem>

namespace qyr::graphs {

// Only the last extension is replaced: "run.2.stf" gives "Extracted from run.2.stu".
std::string ExtractedSetupName(const std::string& dataName)
{
    return std::filesystem::path("Extracted from " + dataName).replace_extension(".stu").string();
}

std::string CurrentSetupFileOf(const std::string& setupDir, const std::string& dataName)
{
    std::filesystem::path file = std::filesystem::path(setupDir) / ("Ex " + dataName);
    return file.replace_extension(".stu").string();
}

RecalcChoice RecalcAfterSetupChange(size_t calculated, size_t pending)
{
    if (calculated + pending == 0)
        return RecalcChoice::None;
    // One pending channel is not enough to start by itself: 5 calculated and 1 pending gives Ask,
    // 0 and 2 gives Calculate.
    return pending >= 2 ? RecalcChoice::Calculate : RecalcChoice::Ask;
}

std::vector<std::string> OwnEntryNames(const GraphState& state, const logmodel::TDA& tda)
{
    std::vector<std::string> names;
    for (const auto& plot : state.Plots) {
        for (const PlotEntry& entry : plot) {
            if (entry.Session != state.Session)
                continue;
            // The empty name holds the entry's place; leaving it out would shift the later names
            // onto the wrong entries.
            const bool channel = entry.Channel >= 0 && entry.Channel < tda.ChannelCount;
            names.push_back(channel ? tda.GetChannelName(entry.Channel) : std::string());
        }
    }
    return names;
}

void RemapOwnEntries(GraphState& state, const logmodel::TDA& tda,
                     const std::vector<std::string>& names)
{
    const int32_t last = tda.ChannelCount - 1;
    size_t k = 0;
    for (auto& plot : state.Plots) {
        for (PlotEntry& entry : plot) {
            if (entry.Session != state.Session)
                continue;
            const std::string name = k < names.size() ? names[k] : std::string();
            // Counted before the placeholder test, because OwnEntryNames stored a name for
            // placeholders too.
            ++k;
            if (entry.Missing())
                continue; // a template's placeholder stays one
            if (last < 0) {
                // Nothing is left to show: the entry names the channel it lost, so the values
                // panel can say which, and nothing reads channel 0 of an empty file.
                state.MissingChannels.push_back(name.empty() ? " " : name);
                // The size is read after the push, so the first lost name gives -1 and stands at
                // index 0.
                entry.Channel = -int32_t(state.MissingChannels.size());
                continue;
            }
            const int32_t found = name.empty() ? -1 : tda.FindChannel(name);
            entry.Channel = found >= 0 ? found : std::min(entry.Channel, last);
        }
    }
}

GraphPrintLayout PrintLayoutOf(int32_t pageWidth, int32_t pageHeight, int32_t h,
                               int32_t headerHeight, int32_t valuesWidth, bool landscape)
{
    GraphPrintLayout l;
    // DrawYLabels uses the same 40 and 38 to end its labels within this margin: a landscape page
    // 4000 wide has Left 200 and labels ending at 98.
    l.Left = pageWidth * 2 / (landscape ? 40 : 38);
    l.Top = headerHeight + 2 * h;
    l.Right = pageWidth - valuesWidth - pageWidth / 50;
    l.Bottom = pageHeight - h;
    l.ValuesLeft = pageWidth - valuesWidth;
    return l;
}

bool TrackPositionOf(const GraphState& state, logmodel::DataFileLookup& files, int32_t& distance)
{
    const int32_t d = state.DistanceChannel();
    if (d < 0)
        return false;
    logmodel::TDA* tda = nullptr;
    if (!files.GetDataAccess(state.Session, tda) || !tda || d >= tda->ChannelCount) {
        distance = 0; // the file is not open
        return true;
    }
    const int32_t t = state.CursorTime;
    // Each distance is rounded before the subtraction, not the difference after it.
    const int64_t at = RoundToWhole(tda->GetRealValue(d, t));
    int64_t start = 0;
    for (const auto& lap : tda->Laps) {
        // The end is exclusive, so a cursor on the line between two laps counts from the start of
        // the new one.
        if (lap.StartTime <= t && t < lap.EndTime) {
            start = RoundToWhole(tda->GetRealValue(d, lap.StartTime));
            break;
        }
    }
    distance = int32_t(std::clamp<int64_t>(at - start, INT32_MIN, INT32_MAX));
    return true;
}

std::vector<MarkerIcon> StatusMarkerIcons(const GraphState& state)
{
    std::vector<MarkerIcon> icons;
    // Kind 2 while hidden gives offset 22 and image 7.
    for (int32_t k = 0; k < 5; ++k)
        icons.push_back({11 * k, state.ShowMark[size_t(k)] ? k : k + 5});
    return icons;
}

} // namespace qyr::graphs
