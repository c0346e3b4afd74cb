#pragma once

// The lap plot setup's decisions without a window: which laps are chosen, the captions,
// images, colours and button states of the lap tree, and the graph's lap plot state computed
// from the choice (offsets and stretch times).
#include "logprog/graphs/GraphState.h"

#include "logprog/model/DataAccess.h"
#include "logprog/model/DataFileLookup.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qyr::graphs {

// The user's choice: the base lap of the graph's own file and the laps added, in the order
// added (never the base lap).
struct LapChoice
{
    int32_t BaseSession = -1;
    int32_t BaseLap = 0;
    std::vector<PlotLap> SelectedLaps;
};

// "1m23.46s"; the file's fastest lap as "**1m23.46s**".
std::string LapCaption(int32_t lapTime, bool fastest);

// A lap whose record can be added: it ends no earlier than it starts.
bool LapRecordUsable(const logmodel::TLT& lap);

// The base lap's stretch points: start, splits, end (kept in order, within the lap).
std::vector<int32_t> BaseStretchTimes(const logmodel::TLT& base);
// An added lap's points matching a base of baseSplits splits: start, its first splits, the
// missing ones spread evenly up to its end, end; never out of order nor past its end.
std::vector<int32_t> LapStretchTimes(const logmodel::TLT& lap, size_t baseSplits);

// Position of the pair in SelectedLaps, -1 when absent.
int32_t FindSelectedLap(const LapChoice& choice, const PlotLap& lap);
// False (nothing changed) for the base lap.
bool IncludeLap(LapChoice& choice, const PlotLap& lap);
enum class ExcludeResult
{
    Removed,
    NotSelected,
    IsBase
};
ExcludeResult ExcludeLap(LapChoice& choice, const PlotLap& lap);
// The lap becomes the base: taken out of the added laps, the former base added in its place
// at the end. False when the lap is not of the base session.
bool SetBaseLap(LapChoice& choice, int32_t lap);

// Writes the graph's lap plot state from the choice; with setRange the view goes to the base
// lap with the cursor at its start. False (state unchanged) when the own file or its base lap
// cannot be reached.
bool ApplyLapPlotState(GraphState& state, logmodel::DataFileLookup& files, const LapChoice& choice,
                       bool setRange, bool showDifferenceBand);

// One node of the lap tree: a file's root or one of its laps.
struct LapNode
{
    bool IsFile = true;
    int32_t Session = -1;
    int32_t Lap = -1; // for a lap node
    bool HasChildren = false;
    bool Expanded = false;
};

// Image index: 0 closed folder, 1 open folder, 2 base lap, 3 file without laps, 5 added lap,
// 6 lap not added.
int32_t LapTreeImage(const LapChoice& choice, const LapNode& node);

struct LapButtons
{
    bool SetBase = false;
    bool Add = false;
    bool Delete = false;
};
LapButtons LapButtonStates(const LapChoice& choice, const LapNode* selected);

struct LapNodeColours
{
    Colour Text = 0x000000;
    Colour Background = 0xFFFFFF;
};
// lineColour(n): the graph's line colour of lap number n (0 the base, k + 1 added lap k).
LapNodeColours LapNodeColour(const LapChoice& choice, const LapNode& node, bool selected,
                             const std::function<Colour(int32_t)>& lineColour);

} // namespace qyr::graphs
