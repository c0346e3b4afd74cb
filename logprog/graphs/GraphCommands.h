#pragma once

// The decisions behind the graph window's commands that need no window: the names proposed
// for an extracted setup, whether a changed setup recalculates its maths channels, how plot
// entries follow a changed channel list, where a printed graph goes on its page and which
// marker icons the status bar shows.
#include "logprog/graphs/GraphState.h"

#include "logprog/model/DataFileLookup.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qyr::graphs {

// The file name the extract dialog proposes for a data file named dataName (no folder):
// "Extracted from run1.stu" for run1.stf.
std::string ExtractedSetupName(const std::string& dataName);
// The setup file a just-opened data file's setup is extracted into: "Ex run1.stu" in the setup
// folder.
std::string CurrentSetupFileOf(const std::string& setupDir, const std::string& dataName);

// After the logger setup changed: what happens to the file's maths channels.
enum class RecalcChoice
{
    None,      // the file has no maths channels
    Calculate, // two or more still to calculate: at once
    Ask,       // else the user is asked
};
RecalcChoice RecalcAfterSetupChange(size_t calculated, size_t pending);

// The own file's channel names used by the plots, in plot and entry order, taken before the
// channel list changes ("" for an entry that is not a channel of the file).
std::vector<std::string> OwnEntryNames(const GraphState& state, const logmodel::TDA& tda);
// After the channel list changed (a recalculation, a changed setup): each entry of the own
// file follows its channel by name; one whose name is gone keeps its index, moved onto the
// last channel when beyond it; with no channel left at all the entry becomes a placeholder
// that names the lost channel (MissingChannels). names: OwnEntryNames before the change.
void RemapOwnEntries(GraphState& state, const logmodel::TDA& tda,
                     const std::vector<std::string>& names);

// Where a printed graph goes on a page pageWidth x pageHeight (printer pixels): h is the
// height of a 12-point line, headerHeight the page header's, valuesWidth the widest values
// row text.
struct GraphPrintLayout
{
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t ValuesLeft = 0; // the values rows' column
    bool operator==(const GraphPrintLayout&) const = default;
};
GraphPrintLayout PrintLayoutOf(int32_t pageWidth, int32_t pageHeight, int32_t h,
                               int32_t headerHeight, int32_t valuesWidth, bool landscape);

// The circuit map's cursor position: the distance at the cursor less the distance at the start
// of the lap holding it (the run's distance outside every lap), 0 when the file is not open.
// False when the own file has no distance channel (nothing is marked).
bool TrackPositionOf(const GraphState& state, logmodel::DataFileLookup& files, int32_t& distance);

// Status panel 4's marker icons: for kind 0 to 4 the x offset from the panel's left and the
// image of the marker bitmaps shown (k while the kind is shown, k + 5 while hidden).
struct MarkerIcon
{
    int32_t X = 0;
    int32_t Image = 0;
    bool operator==(const MarkerIcon&) const = default;
};
std::vector<MarkerIcon> StatusMarkerIcons(const GraphState& state);

} // namespace qyr::graphs
