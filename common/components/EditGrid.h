#pragma once

#include "common/components/DrawGrid.h"

namespace qyr::components {

// A plain drawn grid with rows 18 high.
class TEditGrid : public TDrawGrid
{
    Q_OBJECT

public:
    explicit TEditGrid(QWidget* parent = nullptr);
};

} // namespace qyr::components
