#pragma once

// The graph window's operations that need no window: its settings, the preparation for its
// file, the rows of the values grid, the time resolution, and the enabled and checked state of
// the main window's actions. The window (and its tests) calls them and copies what they decide
// into its controls; what other windows must do on the way goes through GraphHooks.
#include "logprog/graphs/GraphState.h"

#include "logprog/model/DataFileLookup.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace qyr::graphs {

// Settings sections of the graph window under the log program's key.
inline constexpr char GraphSection[] = "Settings\\Graph";
inline constexpr char WindowsSection[] = "Windows";

// What the operations ask of the window around the state; an empty hook is skipped.
struct GraphHooks
{
    std::function<void(const std::string&)> SetCaption;
    // The header grid's rows, by whether the file has a distance channel and laps.
    std::function<void(bool hasDistance, bool hasLaps)> SetHeaderRows;
    // The end of a rebuild of the rows: header rows, values panel, overlay-shift menus, tape
    // measure.
    std::function<void()> RowsRebuilt;
};

// Reads the window's stored settings with their defaults into a state just made: the values
// panel's width, the number of plots, the modes and the marker kinds. A stored number of plots
// outside 1 to 3 is taken as 1.
void ReadGraphSettings(GraphState& state);

// Prepares a new graph for its own file (Session and RunTimes set): the zoom window and drawn
// range, the caption, the distance channel, the laps and one entry per plot from the stored
// "PN1".."PN3" names; time mode when the file has no distance channel. False when the file
// is not open (only the caption and ranges are set).
bool InitForFile(GraphState& state, logmodel::DataFileLookup& files, const GraphHooks& hooks = {});

// The values-grid rows after the plots or the lap selection changed; clears every time shift.
// Returns the number of rows.
int32_t RebuildRows(GraphState& state, logmodel::DataFileLookup& files,
                    const GraphHooks& hooks = {});

void ComputeTimeResolution(GraphState& state, logmodel::DataFileLookup& files);

// Gives every plot entry its line colour's running number: an entry already numbered in its
// plot keeps its number, a new one takes the lowest number no entry holds (on a first build
// the running count over plots 1 to 3). RebuildRows calls it.
void KeepLineNumbers(GraphState& state);

// The entry each plot's y labels show (AxisEntry), remembered across an edit of the plot
// lists: an overlay laid over a plot leaves its labels on the trace they showed, where the
// rebuilt rows would turn them to a percent scale. Plots on a percent scale, and entries the
// edit removed, follow the rebuilt rows.
using AxisEntries = std::array<std::optional<PlotEntry>, PlotCount>;
AxisEntries RememberAxisEntries(const GraphState& state);
void RestoreAxisEntries(GraphState& state, const AxisEntries& remembered);

// The end of an accepted graph setup: the number of plots and the plot lists taken, the rows
// rebuilt (on a drawn graph a plot's labels stay on the trace they showed while it is still
// there), and
// "NumLines" and the plots' "PN" names stored. Returns the number of rows.
int32_t ApplyGraphSetup(GraphState& state, logmodel::DataFileLookup& files, int32_t numLines,
                        const std::array<std::vector<PlotEntry>, PlotCount>& plots,
                        const GraphHooks& hooks = {});

// Whether a plot entry names a channel of an open file that can be read: never a placeholder,
// an index beyond the file's channels, or a file that no longer holds the samples read from it.
bool EntryReadable(logmodel::DataFileLookup& files, const PlotEntry& entry,
                   logmodel::TDA** tda = nullptr);

// What the values panel says of an entry whose trace the graph's mode cannot place.
inline constexpr char NoDistanceText[] = "No distance";
// Why a readable entry's trace is not drawn as the graph stands: against distance, a run
// without a distance channel has no place on the axis (its times say nothing of where the own
// run was then). Empty when it is drawn, or when it cannot be read at all (its caption says so).
std::string NotDrawnReason(const GraphState& state, logmodel::DataFileLookup& files,
                           const PlotEntry& entry);
// The entry of a plot whose y scale its labels show: the one chosen (AxisEntry), or where the
// plot is on a percent scale for its several traces but the mode draws only one of them, that
// one's. -1: a percent scale.
int32_t ShownAxisEntry(const GraphState& state, logmodel::DataFileLookup& files, int32_t plot);

// A file cut or rewritten on disk since its samples were read (or unreadable from its disk)
// reads as zeros from then on: no window shows a number of it, and the captions say why.
inline constexpr char ChangedOnDiskCaption[] = " (changed on disk)";
// ... of a file whose disk failed to give its samples, which may not have changed at all.
inline constexpr char UnreadableCaption[] = " (could not be read from its disk)";
// ... of a file that no longer gives its samples for another reason the library gave.
inline constexpr char SamplesLostCaption[] = " (could not be read)";
// Whether the run-data object no longer holds the samples of its file (TDA::SampleError set).
inline bool SamplesLost(const logmodel::TDA& tda)
{
    return !tda.SampleError.empty();
}
// Why session's file no longer holds the samples read from it (TDA::SampleError, which names
// the file); empty while it holds them or when it is not open. Asks the library again
// (TDA::CheckSamples): once for a window's operation, never per sample.
std::string ChangedFileReason(logmodel::DataFileLookup& files, int32_t session);
// The mark of a file that no longer holds its samples, as its reason (TDA::SampleError) says
// why; empty while it holds them.
std::string SamplesLostMark(const logmodel::TDA& tda);
// A window's caption over session's file, with that mark once it no longer holds them.
std::string FileCaption(const std::string& caption, logmodel::DataFileLookup& files,
                        int32_t session);

// The main window's actions that need a graph, enabled or not.
struct GraphActions
{
    bool GraphSetup = false, Statistics = false, LapTimes = false, Overlays = false;
    bool Time = false, Distance = false, Real = false, AD = false;
    bool StandardPlot = false, PlotRealShowRaw = false, LapPlot = false;
    bool TapeMeasure = false, Histogram = false, XYPlot = false, Notes = false;
    bool TemplateButtons = false; // template "Save" and "Run", actions and buttons
    bool SetupEdit = false, SetupExtract = false, ExportText = false, Abstract = false;
    bool TrackCreate = false, FileSave = false, FileSaveAs = false, AutoExportRun = false;
    bool Print = false, ShowAbsoluteTD = false, StretchDistance = false, InsertMarker = false;
    bool UpdateLogFile = false, MathsRecalculate = false, AlarmShowForCurrent = false;

    bool operator==(const GraphActions&) const = default;
};

// What EnableActions reads of the main window beside the graph.
struct MainWindowItems
{
    bool MathsEditEnabled = false;
    bool AlarmEditEnabled = false;
};

GraphActions EnableActions(const GraphState& state, logmodel::DataFileLookup& files, bool enabled,
                           const MainWindowItems& items = {});

// The check marks of the mode actions.
struct ModeChecks
{
    bool Time = false, Distance = false, Real = false, AD = false, PlotRealShowRaw = false;
    bool StandardPlot = false, LapPlot = false, ShowAbsoluteTD = false, StretchDistance = false;

    bool operator==(const ModeChecks&) const = default;
};

ModeChecks CheckModeActions(const GraphState& state);

} // namespace qyr::graphs
