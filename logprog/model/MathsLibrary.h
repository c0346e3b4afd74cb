#pragma once

// Maths libraries (".mth"): named equations and the maths channels that use them, kept apart
// from any data file. The root holds one equation item 130 per equation ("*EQ" + the channel
// name, auto range, limits, one token item per element), then one channel item 107 per
// equation in the same order, whose reference 65 names the equation and whose references 1..n
// name the input channels in order of appearance.
#include "logprog/model/EquationText.h"
#include "logprog/model/VelmoraImport.h"

#include <string>
#include <vector>

namespace qyr::logmodel {

// The equation name of a maths channel.
std::string EquationNameOf(const std::string& channel);

// Whether the session's root holds an equation item.
bool IsMathsLibrary(SessionHandle session);

// The library's rows in channel order. A channel without an equation is a row with its name
// only; a token item of no known kind, or an input whose reference is missing, is left out.
// Auto range gives the limits 0 and 65535.
std::vector<TMaths> ReadMathsLibrary(SessionHandle session);

// A new session holding exactly the library layout of the rows, in table order; false (no
// session) when the library refuses an item. Names are cut to what a name value holds.
bool BuildLibrary(const std::vector<TMaths>& rows, SessionHandle& session);

// The names of a logger setup's channel items, from the session's current block (the logger
// item), in item order.
std::vector<std::string> SetupChannelNames(SessionHandle session);

} // namespace qyr::logmodel
