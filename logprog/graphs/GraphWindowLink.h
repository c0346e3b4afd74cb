#pragma once

// A graph window as the main window drives it: the colours handed to every open graph window,
// the window's commands, and the windows a graph owns. The graph window implements the links;
// the main window finds the open ones among its child windows.
#include "logprog/model/LogSettings.h"
#include "logprog/model/VelmoraImport.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QMdiArea;
class QWidget;

namespace qyr::graphs {

struct GraphColours
{
    uint32_t paper = 0xFFFFFF;
    uint32_t grid = 0xC0C0C0;
    uint32_t axis = 0xC0C0C0;
    uint32_t axisLabel = 0;
    std::array<logmodel::LineSlot, logmodel::LineSlotCount> lines = logmodel::DefaultLineColours();
    bool operator==(const GraphColours&) const = default;
};

inline GraphColours GraphColoursOf(const logmodel::LogSettings& s)
{
    return {s.paperColour, s.gridColour, s.axisColour, s.axisLabelColour, s.lines};
}

class GraphColourReceiver
{
public:
    virtual ~GraphColourReceiver() = default;
    // Takes the colours; the caller repaints the window afterwards.
    virtual void SetLineColours(const GraphColours& colours) = 0;
};

// What a graph's question about its own changes came to.
enum class SaveAnswer
{
    NothingToSave,
    Saved,
    // Answered No: the changes go with the window.
    NotSaved,
    // The save dialog cancelled, or the save failed: the window and its changes stay.
    Cancelled,
};

// A graph window as the main window's commands drive it. The window itself is a QWidget shown
// in the work area; it holds one use of its data file from SetSession on and releases it
// (CloseDataFile) when it closes.
class GraphWindowLink : public GraphColourReceiver
{
public:
    // The window that goes into the work area (it deletes itself when closed).
    virtual QWidget& Widget() = 0;
    // The data file's session and the run time of each run shown (the own file's first).
    virtual void SetSession(logmodel::SessionHandle session, std::vector<int32_t> runTimes) = 0;
    virtual logmodel::SessionHandle Session() const = 0;
    // Prepares the window for its file once the session and colours are set.
    virtual void InitForFile() = 0;
    // The graph setup dialog; false for a cancel.
    virtual bool EditGraphSetup() = 0;
    // Marks the graph set up and repaints it (after EditGraphSetup or a template).
    virtual void SetReady() = 0;
    virtual bool ApplyTemplate(const std::string& templateFile) = 0;
    virtual void ExtractCurrentSetup() = 0;
    // The notes window on the graph's data file.
    virtual void ShowNotes() = 0;
    // Applies a maths library to the data file again and redraws.
    virtual void RecalculateMaths(const std::string& library, bool select) = 0;
    virtual bool Modified() const = 0;
    virtual void SetModified(bool modified) = 0;
    // The question its close asks about its own changes, and the save if answered Yes; the
    // program's quit asks it of each graph too.
    virtual SaveAnswer AskToSaveChanges() { return SaveAnswer::NothingToSave; }
    // The zoom window shown, start and end in milliseconds (the data export offers it).
    virtual std::pair<int32_t, int32_t> ZoomRange() const { return {0, 0}; }
    // A file of the window changed on disk since its samples were read: the window and those it
    // owns show nothing of it, and their captions say so.
    virtual void FollowChangedFiles() {}
};

// The Graph and Analysis menus' commands as the active graph window takes them. The entries
// whose windows or modes a graph does not offer yet do nothing.
class GraphNavigationLink
{
public:
    virtual ~GraphNavigationLink() = default;
    virtual void ZoomIn() = 0;
    virtual void ZoomOut() = 0;
    virtual void ExpandY() = 0;
    // plot 1 to 3
    virtual void ContractLine(int plot) = 0;
    virtual void ResetZoom() = 0;
    // "&Time" or "&Distance"; a file without a distance channel stays against time.
    virtual void SetPlotVsDistance(bool distance) = 0;
    // "&Insert Marker": a custom lap marker at the cursor.
    virtual void InsertMarker() {}
    // "&Reset Overlays" > "&All": every overlay file's shift back to 0.
    virtual void ResetAllClick() {}
    // "&Overlays": the overlay editor on the graph's plots.
    virtual void EditOverlays() {}
    // "&Real", "&A-D" and "&Plot Real, Show Raw": plotted values real or raw, raw values shown
    // beside real ones.
    virtual void SetValueDisplay(bool realValues, bool showRaw) { (void)realValues, (void)showRaw; }
    // "&Standard Plot" and "&Lap Plot...": SetLapPlot is whether lap plot mode is on afterwards.
    virtual void SetStandardPlot() {}
    virtual bool SetLapPlot() { return false; }
    // "Show Absolute t/D" and "Stretch Distance": the graph flips, ticks and stores them.
    virtual void ToggleAbsoluteTD() {}
    virtual void ToggleStretchDistance() {}
    // Status panel 5's stretch state, the values panel and the windows following the graph,
    // after a change of mode.
    virtual void ShowStretchState() {}
    virtual void RefreshValues() {}
    virtual void UpdateLinkedWindows() {}
    // While in lap plot mode, its setup lists the laps of every open file again.
    virtual void RefreshLapPlotSetup() {}
    // The analysis windows the graph owns.
    virtual void ShowLapTimes() {}
    virtual void ShowStatistics() {}
    virtual void ShowHistogram() {}
    virtual void ShowXYPlot() {}
    virtual void ShowTapeMeasure() {}
    // Templates > Save: the graph's settings written as a graph template file.
    virtual void SaveTemplate(const std::string& templateFile) { (void)templateFile; }
    // Graph > Setup: the data file's logger setup edited, and the file saved with it.
    virtual void EditLoggerSetup() {}
    virtual void SaveDataFileAs() {}
    // Setup > Extract: the data file's logger setup saved as a setup file, which becomes the
    // current one.
    virtual void ExtractSetup() {}
    // The main window's actions the graph needs set again: some follow main window items
    // (maths and alarm "Edit..."), which change without the graph being activated.
    virtual void EnableActions(bool enabled) { (void)enabled; }
};

// A window a graph window owns (its alarm report, statistics, lap times ...): while it is the
// active child, the commands act on its graph.
class OwnedByGraph
{
public:
    virtual ~OwnedByGraph() = default;
    virtual GraphWindowLink* OwningGraph() const = 0;
};

// The graph windows in the work area, in its order, and the one the commands act on (the
// active child when it is a graph window, or the graph that owns the active child), or nullptr.
std::vector<GraphWindowLink*> GraphWindows(QMdiArea& area);
GraphWindowLink* ActiveGraph(QMdiArea& area);
// The same graph, left where it is (ActiveGraph brings an owner to the front).
GraphWindowLink* CurrentGraph(QMdiArea& area);
// The active child only when it is itself a graph window (zoom acts on nothing else).
GraphWindowLink* ActiveGraphWindow(QMdiArea& area);
// The graph window's commands, nullptr for a graph that takes none.
GraphNavigationLink* Navigation(GraphWindowLink* graph);

} // namespace qyr::graphs
