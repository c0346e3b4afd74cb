#pragma once

// The simulated engine's layout from an ECU definition: the live parameters it knows by name,
// and the "Fuel", "Lambda Target" and "Ignition" maps over their axes.

#include "calprog/model/Ini.h"
#include "tools/ecusim/EngineModel.h"

#include <memory>
#include <string>
#include <vector>

namespace qyr::ecusim {

// The layout keeps the definition alive through its conversions. missing receives the names
// of "Engine Speed" and "Manifold Pressure" when the definition lacks them: the engine runs
// on without them.
EngineLayout EngineLayoutOf(std::shared_ptr<const model::Ini<model::Stdcom>> definition,
                            std::vector<std::string>& missing);

} // namespace qyr::ecusim
