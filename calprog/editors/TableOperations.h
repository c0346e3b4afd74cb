#pragma once

// The editing operations of the two windows of a table of the current definition, the table
// view and the graph view: Copy, Paste, Calculate, Change, Function, Set value, Percent
// change, the two resets of cell states and the + and - keys. One implementation for both;
// what differs between the windows comes in as parameters: the table view's axis row, its
// own clean-up before an edit, and the graph view's pending steps (PendingTableSteps).
//
// Every operation that changes values writes through the write services only, as one batch
// (EditBatch.h), and ends with one CalibrationChanged and one refresh of the target's views:
// one undo step per operation and per key-down. Online the image, and so every view, shows a
// value only once the ECU has answered it. Prompts go through EditorPrompts.h, messages
// through the message seam. Plain logic over the model, free of Qt.

#include "calprog/editors/EditorContext.h"
#include "calprog/model/CalibrationRef.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qyr::editors {

// A run of cells of one row of a table window, first .. last (in either order). Cells beyond
// the end of the target table (the table view shows as many columns as the longer of a table
// and its axis table) are not part of it: nothing is read from or written to them.
struct TableSelection
{
    int first = 0;
    int last = 0;
    // The table view's axis row is the active row: the target is the axis table when the
    // axis comes from one; on an axis computed from a start and a step nothing but the + and
    // - keys (StepAxisCells) acts.
    bool axisRow = false;
};

extern const char* const TableReadOnlyText;

class TableOperations
{
public:
    // tableIndex: the table the window shows. beforeEdit: the table view ends its Alt-copy
    // run and its in-place edit mark and, online, unticks "Follow ECU", so the live position
    // no longer moves the cursor; it runs before every value-changing operation and Copy
    // once the read-only test has passed. The graph view has none. context: the window's
    // host (CalibrationChanged) and clipboard grid.
    TableOperations(model::CalibrationRef calibration, const EditorContext& context, int tableIndex,
                    std::function<void()> beforeEdit = {});

    int TableIndex() const { return tableIndex; }

    // The selected values as one line onto the clipboard grid and the clipboard. Works on a
    // read-only table.
    void Copy(const TableSelection& selection) const;
    // The clipboard's lowest row (its last line) stretched or squeezed onto the run, state
    // Pasted.
    void Paste(const TableSelection& selection);
    // A straight line between the run's end cells, which keep value and state; the inner
    // cells Calculated.
    void Calculate(const TableSelection& selection);
    // Typed value added; a typed formula of each value; a typed value; a typed percentage of
    // each value. State Changed.
    void Change(const TableSelection& selection);
    void ApplyFunction(const TableSelection& selection);
    void SetValue(const TableSelection& selection);
    void PercentChange(const TableSelection& selection);
    // Cell states back to Unchanged in the image (no undo record, nothing for the ECU), the
    // run's or the whole target's, then CalibrationChanged and the refresh. Not refused on a
    // read-only table.
    void ResetSelectedStates(const TableSelection& selection);
    void ResetAllStates(const TableSelection& selection);

    // The table view's + and - keys on its values row, at every key-down: each selected cell
    // stepped by KeyStepRaw, state Changed. n is +-1, or +-10 with Ctrl.
    void StepCells(const TableSelection& selection, int n, bool fineAdjust);
    // The same keys on the axis row: the axis table's selected cells step by exactly n raw
    // units; on an axis computed from options, column 0 (the current column) steps the start
    // option and any other column the step option. Returns the stepped option's text as the
    // image now holds it, for the in-place editor; nothing when no option was stepped.
    std::optional<std::string> StepAxisCells(const TableSelection& selection, int n, int column);

    // False, with the read-only message shown, when the shown table (or the table or option
    // the selection's row would write) may not be changed.
    bool CanModify(bool axisRow) const;

    // The table view's in-place editor took value for column. The values row, and the axis
    // row of an axis table, write the cell (state Changed) and refresh its views. On an axis
    // computed from options, column 0 writes the start option and column c > 0 the step
    // that puts column c at value: (value - start) / c. One undo step.
    enum class EntryResult
    {
        Refused,     // read-only: the message was shown, nothing written
        NothingToDo, // no cell or option there, or a value it cannot hold
        Written,
        NoCalibration, // written, but no calibration is open any more
        OutOfRange,    // not a value the item holds as typed: the reason was shown, nothing written
    };
    EntryResult EnterValue(bool axisRow, int column, double value);

    // One Alt-copy step: the run's value (or, starting a run, the raw value at column from)
    // into column to of the row's table, state Changed, and the views refreshed; a column
    // beyond the table takes nothing. Returns the value the run carries on; nothing when
    // refused or when the row has no table.
    std::optional<int> AltCopy(bool axisRow, int from, int to, std::optional<int> runValue);

private:
    // Whether a value-changing operation goes ahead: the row has cells to change, the table
    // may be changed, and the table view's clean-up is done.
    bool Begin(const TableSelection& selection) const;

    model::CalibrationRef calibration;
    EditorHost* host;
    ZelkClipbrd* clipboard;
    int tableIndex;
    std::function<void()> beforeEdit;
};

// The graph view's + and - keys (Page Up and Page Down among them): while a key is held its
// steps gather in one slot per cell of the table and are written when it is released, so a
// whole hold is one undo step. Left, Right or a mouse press drop them unwritten.
class PendingTableSteps
{
public:
    PendingTableSteps(model::CalibrationRef calibration, EditorHost* host, int tableIndex)
        : calibration(calibration), host(host), tableIndex(tableIndex)
    {}

    // Key-down: the first one reads the run's cells from the image into their slots (sized
    // to the table's cells); each steps the held values by KeyStepRaw. A run other than the
    // one held starts afresh.
    void KeyDown(const TableSelection& selection, int n, bool fineAdjust);
    // Key-up: on a read-only table the read-only message, nothing written; otherwise each
    // held cell written from its slot, state Changed, as one batch. The refresh follows either
    // way. Nothing without a pending step.
    void KeyUp();
    // Left, Right or a mouse press: the held values are dropped.
    void Drop();

    bool Pending() const { return pending; }
    // A held cell's pending raw value; nothing outside the held run or with nothing pending.
    std::optional<int> Value(int cell) const;
    // The slots, one per cell of the table when the hold began.
    std::size_t Slots() const { return values.size(); }
    int First() const { return first; }
    int Last() const { return last; }

private:
    model::CalibrationRef calibration;
    EditorHost* host;
    int tableIndex;
    bool pending = false;
    int first = 0;
    int last = -1;
    std::vector<int> values;
};

} // namespace qyr::editors
