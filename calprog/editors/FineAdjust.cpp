/*
 * Decides how the box starts, from the cell width and from the same table's other kind of view,
 * found by table index in the model's view lists.
 */
#include "calprog/editors/FineAdjust.h"

#include "calprog/model/Views.h"

#include <cstddef>

namespace qyr::editors {

FineAdjustState FineAdjustAtShow(bool byteCells, bool otherViewTicked)
{
    if (byteCells)
        return {true, false};
    return {otherViewTicked, true};
}

bool OtherTableViewFineAdjust(int tableIndex, bool fromGraphView)
{
    // This must come before the conversion below, which would turn -1 into a huge slot number.
    if (tableIndex < 0 || tableIndex >= model::TableViewSlots)
        return false;
    const std::size_t slot = std::size_t(tableIndex);
    if (fromGraphView) {
        const model::TableView* view = model::TableForm()[slot];
        return view && view->FineAdjustTicked();
    }
    const model::TableGraphView* graph = model::TableGraphForm()[slot];
    return graph && graph->FineAdjustTicked();
}

} // namespace qyr::editors
