#pragma once

// What a key does in the table view's grid, as plain code: the window asks TableKeyFor and
// carries the answer out. Codes are those of EditorKeys.h.
namespace qyr::editors {

// What the decision needs to know of the window.
struct TableKeyFacts
{
    int row = 0;    // the current row: 0 values, 2 axis
    int column = 0; // the current column
    int columns = 0;
    bool axisFromTable = false;
    bool startFromOption = false;
    bool stepFromOption = false;
};

enum class TableKeyAction
{
    Pass,             // not the table's: the grid handles the key as usual
    Consume,          // swallowed, nothing else happens
    ToggleNarrow,     // Z
    ToggleFollow,     // Space
    TickFineAdjust,   // F
    UntickFineAdjust, // R
    ShowGraph,        // S
    AltCopy,          // an Alt-copy step towards step; then the grid moves
    Move,             // Left or Right: the copy run ends; then the grid moves
    ToValuesRow,
    ToAxisRow,
    OpenEditor, // the in-place editor starts with the key
    StepValues, // + and - on the values row, by step
    StepAxis,   // + and - on the axis row, by step
};

struct TableKeyDecision
{
    TableKeyAction action = TableKeyAction::Pass;
    // AltCopy: -1 left, +1 right; StepValues, StepAxis: +-1, +-10 with Ctrl.
    int step = 0;
    // Left on the axis row also unticks "Follow ECU".
    bool untickFollow = false;
};

TableKeyDecision TableKeyFor(int code, bool shift, bool ctrl, bool alt, const TableKeyFacts& at);

} // namespace qyr::editors
