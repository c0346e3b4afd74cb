#pragma once

// Where the simulated ECU finds its internal-log options: by their names in its definition.

#include "calprog/model/Ini.h"
#include "tools/ecusim/InternalLog.h"

#include <optional>

namespace qyr::ecusim {

// None when the definition has no "Log Rate": that ECU keeps no log of its own.
std::optional<InternalLogLayout> InternalLogLayoutOf(const model::Ini<model::Stdcom>& definition);

} // namespace qyr::ecusim
