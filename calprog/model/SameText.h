#pragma once

#include <string_view>

namespace qyr::model {

// Whether two 8-bit (Windows-1252) texts are equal when letter case is ignored, as the
// user's locale compares names: accented capitals match their small letters too.
bool SameText(std::string_view a, std::string_view b);
// The order SameText agrees with: below 0, 0 or above 0 as a sorts before, with or after b
// when letter case is ignored.
int CompareText(std::string_view a, std::string_view b);

} // namespace qyr::model
