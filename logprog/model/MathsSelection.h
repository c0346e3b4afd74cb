#pragma once

// Which maths channels of a library are applied: the library's channel items 107 in item order
// with their selection flag 1082 (absent counts as selected).
#include "logprog/model/VelmoraImport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qyr::logmodel {

struct MathsSelection
{
    std::vector<std::string> names;
    std::vector<uint8_t> selected;
};

// From the session's current block; false when it has no channel item.
bool LoadMathsSelection(SessionHandle session, MathsSelection& selection);
// Writes each flag as 1082 (one byte) into the matching channel item; false when one could
// not be written.
bool SaveMathsSelection(SessionHandle session, const MathsSelection& selection);

} // namespace qyr::logmodel
