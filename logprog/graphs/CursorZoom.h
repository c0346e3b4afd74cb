#pragma once

// How the user moves through a graph window, as plain decisions over GraphState: the cursor
// keys with their acceleration, the zoom stacks, the two-click x and y zooms, the jumps, the
// enabled state of the zoom actions, the status bar's texts and double-click targets and the
// marker hints. The window (TMainGraph) feeds them mouse and key events and draws what they
// decide.
#include "logprog/graphs/GraphState.h"

#include "logprog/model/DataFileLookup.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace qyr::graphs {

// The mouse and key state of a graph window between events.
struct GraphInteraction
{
    bool ZoomMode = false;   // a mouse zoom is in progress
    bool AwaitStart = false; // the next click gives the zoom's first edge
    int32_t YZoomPlot = 0;   // 0: x zoom or none; 4: y zoom, plot not chosen; 1..3: its plot
    int32_t XZoomFirst = 0;
    int32_t YZoomLine = 0;
    double YZoomStartPct = 0;
    bool ButtonDown = false;
    // Overlay drag; the window keeps the dragged picture itself.
    int32_t ShiftEntry = -1;
    int32_t ShiftStartX = 0;
    int32_t ShiftOffset = 0;
    // Cursor-key acceleration in tenths of a step.
    int32_t LeftStepFactor = 10;
    int32_t RightStepFactor = 10;
    int32_t StatusClickX = 0;
};

// ---- zoom stacks ----

// Pushes the current zoom window onto XStack; past 5 entries the oldest but entry 1 is dropped.
void PushXStack(GraphState& state);
// Pushes plot p's (1..3) current y range onto its YStack (nothing stored at new depth 1).
void PushYStack(GraphState& state, int32_t plot);

// ---- cursor ----

// The cursor time for paper column x in time mode: x held in [PlotLeft, PlotRight], the time
// in 64-bit arithmetic, truncated to a multiple of TimeResolution, held in the drawn range.
int32_t CursorTimeAtX(const GraphState& state, int32_t x);
// The same in either mode; distance mode searches the own distance channel.
int32_t CursorTimeAtX(GraphState& state, logmodel::DataFileLookup& files, int32_t x);
// A time truncated to the resolution and held within the drawn range.
int32_t HoldCursorTime(const GraphState& state, int64_t t);

// The keys the graph window acts on.
enum class GraphKey
{
    None,
    Escape,
    Space,
    Left,
    Right,
    Up,
    Down,
    KeypadPlus,
    KeypadMinus,
};
// Qt's key codes of the keys above, so the table needs no Qt (the window checks they match).
namespace qtkey {
inline constexpr int Escape = 0x01000000, Left = 0x01000012, Up = 0x01000013, Right = 0x01000014,
                     Down = 0x01000015, Space = 0x20, Plus = 0x2b, Minus = 0x2d;
}
// The key table: a Qt key code and whether it came from the numeric keypad. Plus and minus
// count only on the keypad.
GraphKey GraphKeyOf(int qtKey, bool keypad);

// What a key press asks of the window.
struct KeyResult
{
    bool CursorMoved = false; // CursorTime changed: redraw the line, refresh the values
    bool Scrolled = false;    // the paper's scroll position becomes ScrollTo
    int32_t ScrollTo = 0;
    bool CancelZoom = false; // Escape
    bool TapeStart = false;  // space: the tape measure's start at the cursor
    bool JumpLeft = false, JumpRight = false;
    enum class Action
    {
        None,
        ZoomIn,
        ZoomOut,
        Expand
    } Trigger = Action::None;
};

struct KeyContext
{
    bool Shift = false, Ctrl = false;
    int32_t ScrollPosition = 0; // the paper's scroll position and its limit (range less view)
    int32_t ScrollMax = 0;
    bool JumpLeftVisible = false, JumpRightVisible = false;
};

// A key press: moves CursorTime or decides a scroll, jump or action; the step factors follow
// the acceleration rules. Keys before the graph is ready change nothing.
KeyResult GraphKeyDown(GraphState& state, GraphInteraction& in, GraphKey key,
                       const KeyContext& context);
// Any key release: both step factors back to 10.
void GraphKeyUp(GraphInteraction& in);

// ---- zooms ----

// Starts the two-click x zoom (ZoomIn) or y zoom (ExpandY).
void StartXZoom(GraphInteraction& in);
void StartYZoom(GraphInteraction& in);
// Esc: leaves a waiting zoom.
void CancelZoom(GraphInteraction& in);

// The x zoom's second edge at the cursor: pushes the zoom window and zooms to the two edges;
// equal edges restore the pushed entry. Ends the zoom mode.
void CompleteXZoom(GraphState& state, GraphInteraction& in);

// The plot a y zoom line at y falls in, by the thirds (or halves) of [top, bottom].
int32_t YZoomPlotAt(int32_t plots, int32_t top, int32_t bottom, int32_t y);
// The percentage of a band (from its bottom) at line y.
double BandPercent(int32_t bandTop, int32_t bandBottom, int32_t y);
// The y zoom's second edge at endPct of plot p: pushes its range and takes the new one from
// the entry at the new depth; never an empty range. Ends the zoom mode.
void CompleteYZoom(GraphState& state, GraphInteraction& in, int32_t plot, double endPct);

// "Zoom Out", "Contract Line n", "Reset": false when there is nothing to undo.
bool ZoomOut(GraphState& state);
bool ContractLine(GraphState& state, int32_t plot);
void ResetZoom(GraphState& state);
// The jump buttons: the zoom window keeps its width and moves to the drawn range's edge.
void JumpLeft(GraphState& state);
void JumpRight(GraphState& state);

// GotoTime's zoom (before the repaint): e below -1 is centre mode. True when the zoom window
// changed (pushed or reset) and the graph must be repainted.
bool GotoTimeZoom(GraphState& state, int32_t t, int32_t e);

// "&Graph Setup...", "&Lap Plot...", the zoom actions and the popup's Auto Expand items.
struct ZoomActions
{
    bool GraphSetup = false, LapPlot = false, ZoomIn = false, ZoomOut = false, Reset = false,
         Expand = false;
    std::array<bool, PlotCount> Contract{false, false, false};
    std::array<bool, PlotCount> AutoExpand{false, false, false};
    bool AutoExpandAll = false;
    bool operator==(const ZoomActions&) const = default;
};
ZoomActions UpdateZoomActions(const GraphState& state, const GraphInteraction& in);

// The plot's y-label axis entry after a click on its labels: the next entry, past the last
// 0 (fewer than 2 entries) or -1 (the percent scale).
void CycleYAxisEntry(GraphState& state, int32_t plot);

// ---- status bar ----

inline constexpr std::array<int32_t, 7> StatusPanelWidths{90, 70, 60, 100, 60, 70, 50};

// Panels 0 to 3 and 5 as UpdateStatusPanels and ShowStretchState write them.
std::array<std::string, 7> StatusPanelTexts(const GraphState& state);
// The panel first written before a graph is set up.
std::array<std::string, 7> InitialStatusPanelTexts();

// What a double click at x on the status bar switches.
struct StatusTarget
{
    int32_t Panel = -1;    // -1 nothing
    int32_t MarkKind = -1; // panel 4: the kind toggled, -1 none
};
StatusTarget StatusTargetAt(int32_t x);
// Panel 1's switch: real -> real with raw shown -> raw -> real.
void StepValueMode(GraphState& state);

// ---- marker hints ----

// The marker whose bitmap lies under the mouse (the band above the plot bottom, the bitmap's
// 10 columns); -1 for none.
int32_t MarkerAt(const GraphState& state, int32_t x, int32_t y);
// "h:mm:ss.hh" from the marker's hours, minutes, seconds and milliseconds.
std::string LMTimeText(int32_t hours, int32_t minutes, int32_t seconds, int32_t millis);
// "d Mon yyyy": month 1..12 as "Jan ".."Dec ", else nothing; a year of 9 or less with "0".
std::string LMDateText(int32_t day, int32_t month, int32_t year);

// ---- linked windows ----

// The zoom window's distances for the circuit map, counted from the start of the lap holding
// ZoomStart (as they stand outside every lap); false without a distance channel.
bool CircuitMapRange(GraphState& state, logmodel::DataFileLookup& files, double& from, double& to);

} // namespace qyr::graphs
