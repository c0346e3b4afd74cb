/*
 * Builds on the drawn grid and changes a single default, the row height.
 */
#include "common/components/EditGrid.h"

namespace qyr::components {

TEditGrid::TEditGrid(QWidget* parent) : TDrawGrid(parent)
{
    SetDefaultRowHeight(18);
}

} // namespace qyr::components
