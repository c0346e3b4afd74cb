#pragma once

// The rounding rules of the graph windows and their analyses: a real goes to the nearest whole
// number with halves to even, and whole-number division truncates toward zero.
#include <cmath>
#include <cstdint>
#include <limits>

namespace qyr::graphs {

// Nearest whole number, halves to even; NaN gives 0 and values beyond the range are held at
// its ends, so no caller ever converts a non-finite value.
inline int64_t RoundToWhole(double x)
{
    if (std::isnan(x))
        return 0;
    constexpr double limit = 9.2e18;
    if (x >= limit)
        return std::numeric_limits<int64_t>::max();
    if (x <= -limit)
        return std::numeric_limits<int64_t>::min();
    return int64_t(std::nearbyint(x)); // the default rounding mode is to nearest, ties to even
}

// Whole-number division truncating toward zero; 0 for a zero divisor.
inline int64_t WholeDiv(int64_t a, int64_t b)
{
    return b == 0 ? 0 : a / b;
}

} // namespace qyr::graphs
