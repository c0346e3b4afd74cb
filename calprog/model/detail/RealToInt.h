#pragma once

#include <cmath>
#include <cstdint>

namespace qyr::model {

// How the data model turns reals into whole numbers, in one place so that every conversion,
// display and format agrees.

// Truncates toward zero. A real beyond the 32-bit range keeps the low 32 bits of its 64-bit
// truncation (2147483648.0 becomes -2147483648); an infinite value, one beyond the 64-bit
// range or one that is not a number gives 0.
inline int32_t TruncToInt(double x)
{
    if (!std::isfinite(x))
        return 0;
    const double t = std::trunc(x);
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0)
        return 0;
    return static_cast<int32_t>(
        static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(t))));
}

// Rounds a value for a display without decimals: 0.4999999 rather than 0.5, so that an exact
// n.5 goes toward zero.
inline int32_t RoundForDisplay(double x)
{
    return TruncToInt(x >= 0 ? x + 0.4999999 : x - 0.4999999);
}

// Rounds a typed value to its raw form: half away from zero.
inline int32_t RoundHalfAway(double x)
{
    return TruncToInt(x >= 0 ? x + 0.5 : x - 0.5);
}

} // namespace qyr::model
