#pragma once

// The table graph window's decisions as plain code: what it is built with (caption, axis
// title, labels, points, live parameter), what a key does, how Left and Right move the
// selection, the readouts of the current point, the value at a mouse height and where the
// live position lies on the curve. The window copies these and draws (TableGraphScale.h
// gives the scales).
#include "calprog/editors/TableGraphScale.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qyr::editors {

// The multi-timer number of a graph window's activation lock: this plus the table index.
constexpr int TableGraphActivateTimerId = 1024;

struct TableGraphSetup
{
    bool valid = false;
    std::string name;
    std::string caption;    // "<name> table (Graphical view)"
    std::string units;      // the table's units, written up the y axis
    std::string axisTitle;  // under the plot, and the first label at the top right
    std::string tableLabel; // the second label at the top right
    int points = 0;
    int axisIndex = -1; // the axis table, or the parameter of a computed axis
    int liveParam = -1; // subscribed while online; -1 for none
    bool axisFromTable = false;
    bool isAxisTable = false;
    bool readOnly = false;
    bool byteCells = false;
};

TableGraphSetup TableGraphSetupFor(const model::CalibrationRef& calibration, int tableIndex);

// The selected run first..last and the current (anchor) point.
struct GraphSelection
{
    int current = 0;
    int first = 0;
    int last = 0;
    bool operator==(const GraphSelection&) const = default;
};

// Left: without Shift the run shrinks to the point left of first; with Shift the end away
// from the anchor moves left. Right mirrors it within count points.
GraphSelection MoveGraphSelectionLeft(GraphSelection s, bool shift);
GraphSelection MoveGraphSelectionRight(GraphSelection s, bool shift, int count);

enum class GraphKeyAction
{
    None,
    Step, // + or - (Page Up and Page Down among them), by step
    Left,
    Right,
    TickFineAdjust,   // F
    UntickFineAdjust, // R
    ShowTable,        // S
};

struct GraphKey
{
    GraphKeyAction action = GraphKeyAction::None;
    int step = 0; // +-1, +-10 with Ctrl
};

// Codes of EditorKeys.h.
GraphKey TableGraphKeyFor(int code, bool ctrl);
// The keys whose release ends a held step.
bool IsGraphStepKey(int code);

// The axis readout of a point: the axis table's value, with decimals when that table shows
// them; on a computed axis start + step x point, with decimals when its start or step option
// shows them, else whole when it lies within 0.00001 of a whole number.
std::string GraphAxisText(const model::CalibrationRef& calibration, int tableIndex, int point);
// The value readout of a cell holding raw; empty beyond the table.
std::string GraphValueText(const model::CalibrationRef& calibration, int tableIndex, int cell,
                           int raw);
// The raw value of a cell in the image; nothing beyond the table or when it cannot be read.
std::optional<int> GraphCellRaw(const model::CalibrationRef& calibration, int tableIndex, int cell);

// The cell states of the points; beyond the table's end its last state repeats.
std::vector<int> GraphCellStates(const model::CalibrationRef& calibration, int tableIndex,
                                 int points);

// The engineering value at pixel row y, not clamped to the plot; ymin for a plot without
// height or a range without width.
double GraphValueAtY(const TableGraphScale& scale, const PlotRect& plot, int y);

// Where the live marker stands for a raw value of the live parameter: x on the axis and the
// curve's height there. Nothing without a scale, with xmin = xmax, on a computed axis with a
// step of 0, or when the position falls outside the points.
struct GraphLivePoint
{
    int x = 0;
    int y = 0;
};
std::optional<GraphLivePoint> GraphLiveMarker(const model::CalibrationRef& calibration,
                                              int tableIndex, const TableGraphSetup& setup,
                                              const TableGraphScale& scale, const PlotRect& plot,
                                              int32_t raw);

} // namespace qyr::editors
