#pragma once

// The keyboard of a map-shaped grid window (the log map window, the target grid window): what
// each key does by the active grid, and the writes behind the keys: the Alt+arrow copy run,
// stepping with plus and minus, and a value typed into the edit box, over the cell stores of
// SelectionOps.h and, for an axis computed from a start and a step held by options, through
// those options. Plain C++.
#include "calprog/logging/LogMapCells.h"
#include "calprog/logging/SelectionOps.h"

#include "calprog/model/CalibrationRef.h"

#include <functional>
#include <optional>

namespace qyr::editors {
class EditorHost;
}

namespace qyr::logging {

// The active part of the window: a grid, or the check box or the zoom button.
enum GridPart
{
    XPart = 0,
    YPart = 1,
    MapPart = 2,
    OtherPart = 3
};

enum class GridKeyAct
{
    Pass,         // nothing beyond the plan's flags; the grid handles the key
    ToggleFollow, // "Follow ECU"
    Zoom,
    PageBack, // axis grids: the current cell a page back
    PageForward,
    Copy,       // the current cell's value into the neighbour (dx, dy)
    StartEntry, // value entry in the edit box, the key posted to it
    Step,       // the selected cells by step
};

struct GridKeyPlan
{
    GridKeyAct act = GridKeyAct::Pass;
    bool endEditing = false;
    bool endCopyRun = false;
    // The grid does not see the key.
    bool consume = false;
    // Copy: the neighbour's offset in grid columns and rows (Up is the row above).
    int dx = 0;
    int dy = 0;
    // Step: +1, -1, +10 or -10.
    int step = 0;
};

// code: editors::EditorKeyCode of the key; part: the active part.
GridKeyPlan PlanGridKey(int code, bool alt, bool shift, bool ctrl, int part);

// The value an Alt+arrow copy run repeats.
struct CopyRun
{
    bool on = false;
    int raw = 0;
};

// One Alt+arrow copy from cell (x, y) into (nx, ny), store terms: the first of a run copies
// the stored value itself and remembers it as a whole raw value, the later ones write that.
// State Changed, a site weight 1.0. False when nothing was written.
bool CopyIntoNeighbour(CellStore& store, int x, int y, int nx, int ny, CopyRun& run);

// Every cell of the block stepped by n raw units (ComType::StepRaw: saturating, bit fields and
// option lists), state Changed; a site keeps its weight. drawn(x, y) runs after each write.
void StepCells(CellStore& store, const CellBlock& block, int n,
               const std::function<void(int, int)>& drawn = {});

// A typed value into cell (x, y): the raw value that shows as typed (editors::TypedRaw), state
// Changed, a site weight 1.0. False when nothing was written; a value the item cannot hold as
// typed is refused with the reason in a box.
bool EnterCellValue(CellStore& store, int x, int y, float value);

// An axis computed from a start and a step, either of which an option may hold.
struct OptionAxis
{
    int startOption = -1; // -1: the start is the map's own
    int stepOption = -1;
    // The start's engineering value; nothing when its option cannot be read.
    std::optional<double> start;
};

OptionAxis OptionAxisOf(model::CalibrationRef calibration, const LogMapSetup& setup, bool xAxis);

// Site 0 steps the start option, any other site the step option, each when held by one.
// Returns what the edit box shows afterwards (the start; the step x site + the start);
// nothing when no option was written.
std::optional<double> StepOptionAxis(model::CalibrationRef calibration, editors::EditorHost* host,
                                     const LogMapSetup& setup, bool xAxis, int site, int n);
// A typed value at site 0 becomes the start; at site s the step that puts site s at value:
// (value - start) / s. Nothing is written when the start cannot be read, or (with the reason in
// a box) when the option cannot hold that value as it is.
bool EnterOptionAxis(model::CalibrationRef calibration, editors::EditorHost* host,
                     const LogMapSetup& setup, bool xAxis, int site, float value);

// The edit box's sign keys: "+" and "=" drop a leading "-", "-" adds one. Nothing for another
// character.
std::optional<std::string> SignKeyText(const std::string& text, char key);

} // namespace qyr::logging
