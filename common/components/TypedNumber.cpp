/*
 * Turns typed text into a number, or into a sentence saying why there is none. The checks run in a
 * fixed order and the first to fail returns with only the reason set; the value is filled in at
 * the very end. ValidateText does the reading, on a copy of the settings with limits off, because
 * it would otherwise pull a value into range and hide that it lay outside.
 */
#include "common/components/TypedNumber.h"

#include <cmath>
#include <cstdio>

namespace qyr::components {

namespace {

std::string Quoted(std::string_view text)
{
    return "\"" + std::string(text) + "\"";
}

// Strips spaces and tabs; a text of blanks alone becomes empty. Hexadecimal reading accepts no
// blanks, so this must come first.
std::string Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// A limit as the box writes its values.
std::string LimitText(const VEditSettings& s, double limit)
{
    VEditSettings open = s;
    open.ImposeLimits = false;
    // With four digits a limit of 255 reads 0x00FF, prefixed even where the box shows no prefix.
    if (open.EditType == etHex)
        return HexText(limit, s.HexDigits, true);
    char text[64];
    // Ten significant digits drop floating-point noise before the box's own format is applied:
    // 0.30000000000000004 reads 0.3.
    std::snprintf(text, sizeof text, "%.10g", limit);
    return ValidateText(open, text).Text;
}

} // namespace

TypedNumber ReadTypedNumber(const VEditSettings& s, std::string_view text, std::string_view refused)
{
    TypedNumber r;
    const std::string typed = Trim(text);
    if (!refused.empty()) {
        // The box holds the digits around a refused character, not the number meant: the entry
        // as typed is named.
        r.why = (typed.empty() ? std::string() : Quoted(typed) + " cannot be taken: ") +
                std::string(refused) + " Nothing was taken.";
        return r;
    }
    if (typed.empty()) {
        r.why = "The box is empty: type a number. Nothing was taken.";
        return r;
    }
    VEditSettings open = s;
    open.ImposeLimits = false;
    const VEditResult read = ValidateText(open, typed);
    if (read.Code == veUnreadable) {
        const std::string why = UnreadableText(s, typed);
        // The general answer gives no cause, so a plainer sentence replaces it; a specific one is
        // passed on.
        r.why = why == "Invalid value"
                    ? Quoted(typed) + " is not a number. Nothing was taken."
                    : Quoted(typed) + " cannot be taken: " + why + " Nothing was taken.";
        return r;
    }
    if (s.EditType == etInteger) {
        // Validation rounds to a whole number: a fraction typed is not that number.
        VEditSettings real = open;
        real.EditType = etFloat;
        // Read again as a real, since the first reading has already rounded: "2.5" gave 2 there
        // but 2.5 here and is refused, while "2.0" passes.
        const VEditResult exact = ValidateText(real, typed);
        if (exact.Value != std::nearbyint(exact.Value)) {
            r.why = "Whole numbers only: " + Quoted(typed) + " is not one. Nothing was taken.";
            return r;
        }
    }
    if (!std::isfinite(read.Value)) {
        r.why = Quoted(typed) + " is too large. Nothing was taken.";
        return r;
    }
    // Both limits are themselves accepted: with 0 to 10, "10" passes and "11" is refused.
    if (s.ImposeLimits && (read.Value < s.Min || read.Value > s.Max)) {
        r.why = Quoted(typed) + " is out of range: the box takes " + LimitText(s, s.Min) + " to " +
                LimitText(s, s.Max) + ". Nothing was taken.";
        return r;
    }
    r.value = read.Value;
    return r;
}

} // namespace qyr::components
