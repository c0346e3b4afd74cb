#pragma once

// A graph window as the windows working on its insides see it (the lap plot setup, the values
// grid's popup, the analysis windows it owns): its state and files, its place in the work
// area, the windows it owns, the main window's actions and the redraws they ask for.
// TMainGraph implements it, so these windows need not include the graph window (which
// includes them).
#include "logprog/graphs/GraphState.h"
#include "logprog/graphs/GraphWindowLink.h"
#include "logprog/graphs/MainActions.h"

#include "logprog/model/DataFileLookup.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QMdiSubWindow;
class QMenu;
class QTableWidget;

namespace qyr::graphs {

// The windows a graph owns: at most one of each, closed with the graph.
enum class OwnedWindow
{
    Statistics,
    LapPlotSetup,
    LapTimes,
    TapeMeasure,
    Histogram,
    XYPlot,
    AlarmReport,
    CircuitMap,
};
inline constexpr int OwnedWindowCount = 8;

class GraphView;

// A window that lists laps (the lap times window, a lap plot setup): told when the lap
// markers of a graph's file changed and its laps were built again.
class LapListWindow
{
public:
    virtual ~LapListWindow() = default;
    virtual void LapsChanged(GraphView& changed) = 0;
};

// An owned window that follows the graph's zoom range and cursor (statistics, histogram, XY
// plot, tape measure, circuit map): the graph calls it after every zoom, jump and repaint.
class LinkedWindow
{
public:
    virtual ~LinkedWindow() = default;
    virtual void RefreshFromGraph(GraphView& graph) = 0;
};

class GraphView : public GraphWindowLink, public GraphNavigationLink
{
public:
    virtual GraphState& State() = 0;
    virtual logmodel::DataFileLookup& Files() = 0;
    // The graph's window in the work area; null while it is not in one.
    virtual QMdiSubWindow* SubWindow() const = 0;
    // Records an owned window (its creator shows it); the slot empties itself when the window
    // is destroyed.
    virtual void SetOwnedWindow(OwnedWindow kind, QWidget* window) = 0;
    virtual QWidget* OwnedWindowOf(OwnedWindow kind) const = 0;
    // The main window's action of that id, null when it offers none.
    virtual QAction* MainAction(MainActionId id) const = 0;
    // The header grid's lap rows shown or not.
    virtual void SetHeaderRows(bool hasLaps) = 0;
    // After the lap plot setup changed the state: the graph drawn and its windows told.
    virtual void LapPlotApplied() = 0;
    // The graph drawn again where its scroll bar stands.
    virtual void RepaintKeepScroll() = 0;
    virtual void UpdateZoomActions() = 0;
    virtual QTableWidget* ValuesGrid() const = 0;
    // The graph's popup and the values grid's popup.
    virtual QMenu* GraphPopup() const = 0;
    virtual QMenu* VGPopup() const = 0;
    // Moves the cursor to t; e the end of a range to show, or below -1 to centre on t.
    virtual void GotoTime(int32_t t, int32_t e = -2) = 0;
    // The main window's actions set for this graph (an owned window became active).
    virtual void EnableActions(bool enabled) = 0;
    // The paper must be drawn again at the next paint.
    virtual void InvalidatePaper() = 0;
    // After any change of the file's markers: laps built again, the windows listing laps
    // told, the header's rows set, the file marked changed.
    virtual void LapMarkersChanged() = 0;
    // In lap plot mode, the lap plot set up again from the current laps.
    virtual void RefreshLapPlot() = 0;
    // The open tape measure's reference line in not-xor on the paper: a second call erases it.
    virtual void DrawTapeLine() = 0;
};

// A graph held by a window that may outlive it: null once the graph's window is gone.
class GraphViewPointer
{
public:
    GraphViewPointer() = default;
    explicit GraphViewPointer(GraphView& graph) : graph_(&graph), window_(&graph.Widget()) {}
    GraphView* get() const { return window_ ? graph_ : nullptr; }
    GraphView* operator->() const { return get(); }
    GraphView& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    GraphView* graph_ = nullptr;
    QPointer<QWidget> window_;
};

} // namespace qyr::graphs
