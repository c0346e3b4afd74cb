/*
 * Parses a format text into widths and factors, then prints numbers with them. Parse builds up
 * multiplier, the display steps per unit; Format rounds the value to whole steps and splits them
 * into integer and fraction. Parse adds to the fields without resetting them, so each text needs a
 * fresh Formatter.
 */
#include "calprog/model/Formatter.h"

#include "calprog/model/detail/RealToInt.h"

#include <cmath>
#include <cstdio>

namespace qyr::model {

Formatter::Formatter(const std::string& text)
{
    Parse(text);
}

bool Formatter::Parse(const std::string& text)
{
    bool five = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case 'x':
        case 'X':
            if (i != 0)
                return false;
            kind = Hexadecimal;
            return true;
        case 'b':
        case 'B':
            if (i != 0)
                return false;
            kind = Binary;
            return true;
        case '-':
            if (i != 0)
                return false;
            sign = true;
            break;
        case '.':
            if (point || five)
                return false;
            point = true;
            break;
        case '#':
        case '9':
            if (point) {
                if (five)
                    return false;
                ++fractionDigits;
                multiplier *= 10;
                break;
            }
            // A "#" widens the padding only after a "9" has started it: "##" gives width 0, "#9#"
            // gives 2.
            if (c == '9' || integerWidth > 0)
                ++integerWidth;
            // A position after the 5 makes the step ten times larger: "5#" gives 0.2 * 0.1 = 0.02,
            // steps of 50.
            if (five)
                multiplier *= 0.1;
            break;
        case '0':
            if (five || point)
                return false;
            if (integerWidth > 0)
                ++integerWidth;
            multiplier *= 0.1;
            break;
        case '5':
            if (five)
                return false;
            five = true;
            if (point) {
                ++fractionDigits;
                multiplier *= 2;
                fiveFactor *= 5;
                break;
            }
            if (integerWidth > 0)
                ++integerWidth;
            multiplier *= 0.2;
            break;
        default:
            break;
        }
    }
    return true;
}

std::string Formatter::Format(double value) const
{
    char text[64];
    if (kind == Hexadecimal) {
        std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(TruncToInt(value)));
        return text;
    }
    if (kind == Binary)
        return "BINARY";
    if (multiplier < 0.0000001)
        return "+inf";
    const bool negative = value < 0;
    // Rounds the magnitude, so halves go away from zero. With "#.#5" the multiplier is 20: 1.23
    // gives 25 steps, integer 1, and the remaining 5 steps times fiveFactor 5 print as "1.25".
    const int32_t steps = TruncToInt(multiplier * std::fabs(value) + 0.5);
    const char* signText = negative ? "-" : (sign ? "+" : "");
    // The small addend keeps a quotient that lands just under a whole number from losing a unit.
    const int32_t integer = TruncToInt(steps / multiplier + 0.00001);
    if (!point) {
        std::snprintf(text, sizeof text, "%s%0*d", signText, integerWidth, integer);
        return text;
    }
    // With more rounding positions before the point than digits after it the whole steps
    // per unit fall below 1 and no fraction is left to show.
    const int32_t whole = TruncToInt(multiplier);
    const int32_t fraction =
        whole < 1 ? 0 : TruncToInt(double(steps % whole) * fiveFactor + 0.00001);
    std::snprintf(text, sizeof text, "%s%0*d.%0*d", signText, integerWidth, integer, fractionDigits,
                  fraction);
    return text;
}

} // namespace qyr::model
