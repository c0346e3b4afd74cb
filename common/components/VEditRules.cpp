#include "common/components/VEditRules.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace qyr::components {

namespace {

constexpr double HexLimit = 4294967295.0;
constexpr int MaxHexDigits = 16;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool HasHexPrefix(std::string_view text)
{
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// The whole text as a real: a sign, digits with one point, an exponent; blanks around it.
std::optional<double> ReadReal(std::string_view text)
{
    text = Trimmed(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Only digits or a point may start the number: no "inf", "nan" or hexadecimal reals.
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.'))
        return std::nullopt;
    double value = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (end != text.data() + text.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Beyond the double range: a negative exponent or no whole part means tiny.
        const size_t e = text.find_first_of("eE");
        const bool tiny = e != std::string_view::npos
                              ? (e + 1 < text.size() && text[e + 1] == '-')
                              : text.find_first_not_of('0') == text.find('.');
        value = tiny ? 0.0 : std::numeric_limits<double>::max();
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Hexadecimal digits only, at least one; the sum saturates at 32 bits.
std::optional<double> ReadHex(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    double value = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = std::min(value * 16 + d, HexLimit + 1);
    }
    return std::min(value, HexLimit);
}

// The user's decimal comma read as the point; a second separator leaves the text unreadable.
std::optional<double> ReadDecimal(const VEditSettings& s, std::string_view text)
{
    if (s.DecimalSeparator != ',' || text.find(',') == std::string_view::npos)
        return ReadReal(text);
    std::string pointed(text);
    std::replace(pointed.begin(), pointed.end(), ',', '.');
    return ReadReal(pointed);
}

std::optional<double> ReadText(const VEditSettings& s, std::string_view text)
{
    if (s.EditType != etHex)
        return ReadDecimal(s, text);
    if (!s.HexPrefix)
        return ReadHex(text);
    if (HasHexPrefix(text))
        return ReadHex(text.substr(2));
    return ReadDecimal(s, text);
}

// Rounded to the nearest integer, halves to even, and held to a signed 32-bit integer.
double ToInteger(double value)
{
    const double held = std::clamp(value, double(std::numeric_limits<int32_t>::min()),
                                   double(std::numeric_limits<int32_t>::max()));
    return std::nearbyint(held);
}

std::string IntegerText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
    return text;
}

std::string RealText(double value)
{
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::string("0");
}

void HoldToLimits(const VEditSettings& s, double* value, TVEError* code)
{
    if (!s.ImposeLimits)
        return;
    if (*value < s.Min) {
        *value = s.Min;
        *code = veRaisedToMin;
    } else if (*value > s.Max) {
        *value = s.Max;
        *code = veLoweredToMax;
    }
}

} // namespace

const char* const HexRefusalText =
    "Decimal numbers only: a hexadecimal number cannot be typed here; type it in decimal.";
const char* const LetterRefusalText = "Decimal numbers only: a letter cannot be typed here.";

char UserDecimalSeparator()
{
    const std::lconv* conv = std::localeconv();
    return conv && conv->decimal_point && conv->decimal_point[0] == ',' ? ',' : '.';
}

VEditResult ValidateText(const VEditSettings& s, std::string_view text)
{
    VEditResult r;
    const auto read = ReadText(s, text);
    r.Value = read ? *read : s.Min;
    r.Code = read ? veAccepted : veUnreadable;

    switch (s.EditType) {
    case etInteger: {
        r.Value = ToInteger(r.Value);
        if (s.ImposeLimits) {
            const double low = ToInteger(s.Min);
            const double high = ToInteger(s.Max);
            if (low > r.Value) {
                r.Value = low;
                r.Code = veRaisedToMin;
            } else if (high < r.Value) {
                r.Value = high;
                r.Code = veLoweredToMax;
            }
        }
        r.Text = IntegerText(r.Value);
        break;
    }
    case etFloat:
        HoldToLimits(s, &r.Value, &r.Code);
        r.Text = RealText(r.Value);
        break;
    case etHex:
        HoldToLimits(s, &r.Value, &r.Code);
        // A hexadecimal box holds whole, non-negative values of at most 32 bits; a fractional
        // limit reached by clamping is rounded like an integer box rounds.
        r.Value = std::nearbyint(std::clamp(r.Value, 0.0, HexLimit));
        r.Text = HexText(r.Value, s.HexDigits, s.HexPrefix);
        break;
    }
    return r;
}

bool CharAllowed(const VEditSettings& s, char32_t c)
{
    if (c >= '0' && c <= '9')
        return true;
    switch (s.EditType) {
    case etInteger:
        return c == '-';
    case etFloat:
        return c == '-' || c == '.' || (c == ',' && s.DecimalSeparator == ',');
    case etHex:
        return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
               (s.HexPrefix && (c == 'x' || c == 'X'));
    }
    return false;
}

std::string RefusalText(const VEditSettings& s, char32_t c)
{
    if (s.EditType == etInteger && (c == '.' || c == ','))
        return "Whole numbers only: a decimal point cannot be typed here.";
    if (s.EditType == etHex && (c == '.' || c == ','))
        return "Whole hexadecimal numbers only: a point cannot be typed here.";
    if (s.EditType == etFloat && c == ',' && s.DecimalSeparator != ',')
        return "A comma is not a decimal point here: type a point (.) before the decimals.";
    // Dropped without a word, the x of "0x10" would leave 010, read as ten, and the digits of
    // "1F" would lose their letter.
    if (s.EditType != etHex && (c == 'x' || c == 'X'))
        return HexRefusalText;
    // Here the box reads hexadecimal digits alone: "0x10" would leave 010, or 01 where two
    // digits fill the box.
    if (s.EditType == etHex && !s.HexPrefix && (c == 'x' || c == 'X'))
        return "Hexadecimal digits only: type them without 0x.";
    if (s.EditType != etHex && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
        return LetterRefusalText;
    // Any other character dropped unseen would join the digits around it: "-1" in a hexadecimal
    // box would be written as 1, "0xG1" as 0x01, "5+3" as 53.
    if (s.EditType == etHex && c == '-')
        return "Hexadecimal numbers are never negative: a minus cannot be typed here.";
    const std::string shown = c == ' '                ? "a space"
                              : c >= 0x21 && c < 0x7F ? "\"" + std::string(1, char(c)) + "\""
                                                      : "this character";
    if (s.EditType == etHex)
        return "Hexadecimal digits only (0-9 and A-F): " + shown + " cannot be typed here.";
    return "Numbers only: " + shown + " cannot be typed here.";
}

char32_t CharTyped(const VEditSettings& s, char32_t c)
{
    return s.EditType == etFloat && c == ',' && s.DecimalSeparator == ',' ? U'.' : c;
}

std::string UnreadableText(const VEditSettings& s, std::string_view text)
{
    std::string_view number = Trimmed(text);
    if (!number.empty() && (number[0] == '-' || number[0] == '+'))
        number.remove_prefix(1);
    if (s.EditType != etHex && HasHexPrefix(number))
        return HexRefusalText;
    if (s.EditType != etHex && s.DecimalSeparator != ',' &&
        text.find(',') != std::string_view::npos)
        return "A comma is not a decimal point here: type a point (.) before the decimals.";
    return "Invalid value";
}

int MaxTextLength(const VEditSettings& s)
{
    return s.EditType == etHex && !s.HexPrefix ? std::max(s.HexDigits, 1) : 0;
}

std::string LengthRefusalText(const VEditSettings& s)
{
    const int limit = MaxTextLength(s);
    return "At most " + std::to_string(limit) +
           (s.EditType == etHex ? (limit == 1 ? " hexadecimal digit" : " hexadecimal digits")
                                : (limit == 1 ? " character" : " characters")) +
           " can be typed here.";
}

std::string HexText(double value, int digits, bool prefix)
{
    const double whole = std::nearbyint(std::clamp(value, 0.0, HexLimit));
    char text[40];
    std::snprintf(text, sizeof text, "%s%.*llX", prefix ? "0x" : "",
                  std::clamp(digits, 1, MaxHexDigits), static_cast<unsigned long long>(whole));
    return text;
}

std::string TextForNewType(const VEditSettings& before, TEditType to, std::string_view text,
                           double value)
{
    if (before.EditType == to)
        return std::string(text);
    if (to == etHex)
        return HexText(value, before.HexDigits, before.HexPrefix);
    if (before.EditType != etHex)
        return std::string(text);
    // The digits of a prefixed text count too; anything else stays for the validation to refuse.
    const std::string_view trimmed = Trimmed(text);
    const auto hex = ReadHex(HasHexPrefix(trimmed) ? trimmed.substr(2) : trimmed);
    return hex ? IntegerText(*hex) : std::string(text);
}

std::string TextForHexPrefix(const VEditSettings& before, bool prefix, std::string_view text,
                             double value)
{
    if (before.EditType != etHex || before.HexPrefix == prefix)
        return std::string(text);
    if (prefix)
        return "0x" + std::string(text);
    return HexText(value, before.HexDigits, false);
}

} // namespace qyr::components
