#pragma once

namespace qyr::components {

// The decisions of the control grid, without the widget.

// Where a key pressed in the control grid goes.
enum class GridKeyRoute
{
    Move,  // the grid moves as a plain grid does, and a new selection is reported
    Focus, // handed to the hosted editor through OnFocusControl
    Drop,  // nobody gets it
};

// Navigation keys and every key with Ctrl held move the grid, or with Alt also held go to the
// hosted editor; other keys go to the editor, unless Alt is held.
GridKeyRoute RouteGridKey(bool navigationKey, bool ctrl, bool alt);

struct GridCell
{
    int Col = 0;
    int Row = 0;
    bool operator==(const GridCell&) const = default;
};

// The cell that becomes current after the grid scrolled: the selection's top-left held to the
// visible rows (down to the last fully visible one) and to the visible columns, where the
// right end is the column just after the last fully visible one.
GridCell CellAfterScroll(GridCell selection, int leftCol, int topRow, int visibleCols,
                         int visibleRows);

} // namespace qyr::components
