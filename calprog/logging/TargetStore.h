#pragma once

// The targets of a log map: one signed 16-bit raw value per site of the map, in the units of
// the log's logged parameter, kept in the image beside the logged values. Auto-mapping drives
// each site toward its target. They carry no state, no undo record and never go to the ECU;
// every change marks the calibration changed, so they are saved with it.
#include "calprog/logging/LogCellStores.h"
#include "calprog/logging/LogMapCells.h"

#include "calprog/model/CalibrationRef.h"

#include <functional>
#include <optional>

namespace qyr::logging {

// Whether the View menu and the window templates offer a target grid for the log: an extended
// log (the only kind with a target block) whose map can be shown.
bool TargetOffered(const Definition& definition, int logIndex);

// The site's raw target; nothing without a target block or outside the map.
std::optional<int> ReadTarget(const Image& image, const LogMapSetup& setup, int x, int y);

// Map cell (column, grid row) of the target grid: the logged parameter's text of the target,
// "-" for a site whose target cannot be read (edited as 0). Always state 0.
LogCell TargetCell(const Definition& definition, const Image& image, const LogMapSetup& setup,
                   int column, int gridRow);

class TargetStore : public SiteStore
{
public:
    using SiteStore::SiteStore;

    // A site that cannot be read counts as 0 for the operations; its writes are ignored.
    std::optional<int> ReadRaw(int x, int y) const override;
    // The raw value cut to 16 bits; the state is not kept.
    bool Write(int x, int y, int raw, int state) override;
};

} // namespace qyr::logging
