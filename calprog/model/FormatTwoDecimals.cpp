/*
 * Turns floats into display text, as a whole number or with two decimals.
 */
#include "calprog/model/FormatTwoDecimals.h"

#include "calprog/model/detail/RealToInt.h"

#include <charconv>
#include <cmath>

namespace qyr::model {

std::string TwoDecimalText(float value)
{
    // to_chars ignores the locale and rounds the exact binary value, like "%.2f" in C.
    char digits[64];
    const double magnitude = std::fabs(static_cast<double>(value));
    // The largest float has 39 digits before the point, so 42 characters fit the buffer.
    const auto result =
        std::to_chars(digits, digits + sizeof digits, magnitude, std::chars_format::fixed, 2);
    // Negative zero is not below 0 and gets no "-".
    std::string text = value < 0 ? "-" : "";
    text.append(digits, result.ptr);
    return text;
}

std::string& FormatTwoDecimals(float value, std::string& out)
{
    if (value == std::trunc(value))
        out = std::to_string(TruncToInt(value));
    else
        out = TwoDecimalText(value);
    return out;
}

std::string FloatText(float value)
{
    std::string text;
    return FormatTwoDecimals(value, text);
}

} // namespace qyr::model
