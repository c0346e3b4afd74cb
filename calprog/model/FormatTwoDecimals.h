#pragma once

#include <string>

namespace qyr::model {

// The fixed two-decimal number text of the program's windows, always with a '.' whatever the
// user's locale. A negative value keeps its "-" even when it rounds to zero: -0.001 gives
// "-0.00".
std::string TwoDecimalText(float value);

// A whole value as an integer ("5"), anything else as the two-decimal text ("5.50").
std::string& FormatTwoDecimals(float value, std::string& out);
std::string FloatText(float value);

} // namespace qyr::model
