#pragma once

// The "Fine Adjust" box of the editors when a view is first shown.
namespace qyr::editors {

struct FineAdjustState
{
    bool ticked = false;
    bool shown = true;
};

// Byte cells already step in raw units, so the box is ticked and hidden; on word cells it
// shows, ticked as the table's other open view has it (unticked without one).
FineAdjustState FineAdjustAtShow(bool byteCells, bool otherViewTicked);

// Whether the table's open view of the other kind (the graph view for a table view, the table
// view for a graph view) has "Fine Adjust" ticked; false without one.
bool OtherTableViewFineAdjust(int tableIndex, bool fromGraphView);

} // namespace qyr::editors
