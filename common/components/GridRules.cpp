/*
 * Decides, from plain values alone, where a key goes and which cell a scroll leaves current.
 */
#include "common/components/GridRules.h"

#include <algorithm>

namespace qyr::components {

GridKeyRoute RouteGridKey(bool navigationKey, bool ctrl, bool alt)
{
    if (navigationKey || ctrl)
        return alt ? GridKeyRoute::Focus : GridKeyRoute::Move;
    return alt ? GridKeyRoute::Drop : GridKeyRoute::Focus;
}

GridCell CellAfterScroll(GridCell selection, int leftCol, int topRow, int visibleCols,
                         int visibleRows)
{
    GridCell cell = selection;
    cell.Row = std::min(std::max(cell.Row, topRow), topRow + visibleRows - 1);
    // No -1 here, unlike the rows: leftCol 2 with 3 visible columns turns column 9 into 5.
    cell.Col = std::min(std::max(cell.Col, leftCol), leftCol + visibleCols);
    return cell;
}

} // namespace qyr::components
