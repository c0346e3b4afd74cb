/*
 * Converts raw 8- or 16-bit values to engineering values and texts, and typed texts back to raw
 * values. Going out, a raw value is cut or masked, run through a table, reciprocal or linear
 * formula, then through an enabled user scalar; ValueToRaw holds the value to the limits first and
 * then undoes those steps. The natural range is computed from the same fields, so Construct
 * settles scale and links before the limits. Attaching a scalar, list or table later resets both
 * limits, so limits that should last must be set afterwards.
 */
#include "calprog/model/ComType.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/model/FormatTwoDecimals.h"
#include "calprog/model/HexDigit.h"
#include "calprog/model/Stdcom.h"
#include "calprog/model/detail/RealToInt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

namespace qyr::model {

namespace {

// Longest name, units and format kept, in bytes; Cut drops the rest without reporting it.
const size_t NameLength = 19;
const size_t UnitsLength = 5;
const size_t FormatLength = 11;

// Structured definitions: the breakpoints of a lookup table are children of this type.
const uint16_t LookupPointType = 108;
const uint16_t LookupRawValueId = 1025;   // i16
const uint16_t LookupValueValueId = 1031; // f64
const int32_t DefaultSession = -1;

// An embedded NUL ends the text early. Without one, find gives npos and the minimum falls back to
// length.
std::string Cut(const std::string& text, size_t length)
{
    return text.substr(0, std::min(length, text.find('\0')));
}

int SignExtend(int64_t value, int bits)
{
    // With 8 bits the range is 256: 0xFF is at least 128 and becomes 255 - 256 = -1, while 0x7F
    // stays 127. Higher bits are masked off first, so an already negative input works too.
    const int64_t range = int64_t(1) << bits;
    value &= range - 1;
    return static_cast<int>(value >= range / 2 ? value - range : value);
}

// Typed text is read in the C locale whatever the user's locale, and never past its end.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

size_t SkipBlanks(std::string_view text, size_t i = 0)
{
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    return i;
}

size_t SkipDigits(std::string_view text, size_t i)
{
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    return i;
}

// The leading real of a text, as the standard string-to-double conversion reads it in the C
// locale: blanks, a sign, digits with one point, an exponent. 0 when there is none; a real
// beyond the double range becomes infinite (the item's limits then hold it), a tiny one 0.
double LeadingReal(std::string_view text, bool* found)
{
    size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    const size_t start = i;
    const size_t intEnd = SkipDigits(text, i);
    size_t end = intEnd;
    size_t fracEnd = intEnd;
    if (end < text.size() && text[end] == '.')
        end = fracEnd = SkipDigits(text, end + 1);
    // fracEnd - intEnd also counts the point, hence the -1: "1.25" gives 1 + 2 digits, and a lone
    // "." gives 0 and is not a number.
    const size_t mantissaDigits = (intEnd - start) + (fracEnd > intEnd ? fracEnd - intEnd - 1 : 0);
    *found = mantissaDigits > 0;
    if (!*found)
        return 0;
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        size_t j = end + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        // The exponent belongs to the number only when a digit follows it, so "2e" and "2e+" both
        // read as 2.
        if (SkipDigits(text, j) > j)
            end = SkipDigits(text, j);
    }
    double value = 0;
    // The range starts after the sign because from_chars does not accept a leading plus; the sign
    // is put back at the return. On a range error from_chars leaves value unchanged, so the code
    // below has to work out the result itself.
    const auto [ptr, ec] =
        std::from_chars(text.data() + start, text.data() + end, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: which one shows in the first significant digit's
        // place and the exponent.
        long long magnitude = 0;
        size_t k = start;
        while (k < fracEnd && (text[k] == '0' || text[k] == '.'))
            ++k;
        if (k == fracEnd)
            return negative ? -0.0 : 0.0;
        // Power of ten of the first significant digit: "123" gives 2 and "0.05" gives -2. The
        // point takes one place, which is why the fraction case needs no extra 1.
        magnitude = k < intEnd ? static_cast<long long>(intEnd - k) - 1
                               : -static_cast<long long>(k - intEnd);
        if (fracEnd < end) {
            size_t j = fracEnd + 1;
            const bool minus = text[j] == '-';
            if (text[j] == '+' || text[j] == '-')
                ++j;
            long long exponent = 0;
            // Stopping once the exponent reaches 100000 keeps a long run of digits from
            // overflowing it.
            for (; j < end && exponent < 100000; ++j)
                exponent = exponent * 10 + (text[j] - '0');
            magnitude += minus ? -exponent : exponent;
        }
        // "1e400" has magnitude 0 + 400 and becomes infinity; "1e-400" has -400 and becomes 0.
        value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        *found = false;
        return 0;
    }
    (void)ptr;
    return negative ? -value : value;
}

// The leading decimal integer of a text (blanks, a sign, digits), held to 32 bits.
int LeadingInteger(std::string_view text, bool* found)
{
    size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    const size_t start = i;
    // Capping at 2^32 on each round keeps the multiplication from overflowing however many digits
    // follow, and still leaves a value beyond 32 bits for the final clamp to hold: "99999999999"
    // gives 2147483647.
    for (; i < text.size() && IsDigit(text[i]); ++i)
        value = std::min(value * 10 + (text[i] - '0'), 1LL << 32);
    *found = i > start;
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Hexadecimal digits to the end of the text, at least one, at most 32 bits of value.
bool HexToEnd(std::string_view text, size_t i, long long* value)
{
    // Refuses a prefix with nothing after it, such as "$" or "0x".
    if (i >= text.size())
        return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0)
            return false;
        v = v * 16 + d;
        // Checked after each digit, so v is below 2^32 before the next multiplication and cannot
        // overflow. Leading zeros are harmless because the value is limited, not the digit count.
        if (v > 0xFFFFFFFFLL)
            return false;
    }
    *value = v;
    return true;
}

// The class library's whole-text integer conversion: blanks, a sign, then decimal digits or
// hexadecimal ones after "$", "x", "X", "0x" or "0X". Numbers beyond 32 bits are refused.
bool WholeInteger(std::string_view text, long long* value)
{
    // Nothing may follow the digits, not even a blank. The sign comes before the prefix, so "-$10"
    // gives -16. On failure the caller's value is left untouched.
    size_t i = SkipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long v = 0;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        if (!HexToEnd(text, i + 1, &v))
            return false;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        if (!HexToEnd(text, i + 2, &v))
            return false;
    } else {
        if (i >= text.size())
            return false;
        for (; i < text.size(); ++i) {
            if (!IsDigit(text[i]))
                return false;
            v = v * 10 + (text[i] - '0');
            // The loop lets 2147483648 through because it is valid after a minus sign; the test
            // after the loop then refuses it when positive. Hexadecimal numbers skip both tests
            // and may reach 0xFFFFFFFF.
            if (v > 0x80000000LL)
                return false;
        }
        if (!negative && v > 0x7FFFFFFFLL)
            return false;
    }
    *value = negative ? -v : v;
    return true;
}

// Plain hexadecimal: an optional "0x", "0X" or "$", then hexadecimal digits only.
bool WholeHex(std::string_view text, long long* value)
{
    // Unlike WholeInteger, no sign is skipped and digits without a prefix are hexadecimal too, so
    // "10" gives 16.
    size_t i = SkipBlanks(text);
    if (i < text.size() && text[i] == '$')
        ++i;
    else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    return HexToEnd(text, i, value);
}

// Only the first three letters count and case is ignored, so text after "off" does not matter.
bool StartsWithOff(std::string_view text)
{
    return text.size() >= 3 && (text[0] == 'o' || text[0] == 'O') &&
           (text[1] == 'f' || text[1] == 'F') && (text[2] == 'f' || text[2] == 'F');
}

// "0b" and the bits after it from the most significant; every character but "1" is a zero.
uint32_t BinaryDigits(std::string_view text)
{
    // Starts at 2 to pass the prefix, which the caller has already checked. "0b101" gives 5;
    // beyond 32 digits the earliest ones are shifted out.
    uint32_t value = 0;
    for (size_t i = 2; i < text.size(); ++i)
        value = (value << 1) | (text[i] == '1' ? 1u : 0u);
    return value;
}

} // namespace

// Delegates to the long constructor, so items built from a file record go through the same
// corrections in Construct.
template <class AddressT>
ComType<AddressT>::ComType(const ComConst<AddressT>& r)
    : ComType(r.Name, r.Units, r.Address, r.Scale, r.Offset, r.ReadOnly, r.BitField, r.Signed,
              r.Decimals, r.DisplayBase, r.Mask, r.Word, r.UsesFuncTable, r.Min, r.Max, r.UserIndex,
              r.Reciprocal, r.OptionListIndex, r.Format, r.ParamCode)
{}

template <class AddressT>
ComType<AddressT>::ComType(const std::string& name, const std::string& units,
                           const AddressT& address, float scale, float offset, uint8_t readOnly,
                           uint8_t bitField, uint8_t isSigned, uint8_t decimals,
                           int16_t displayBase, uint32_t mask, uint32_t /*word*/,
                           uint8_t usesFuncTable, double min, double max, int16_t userIndex,
                           uint8_t reciprocal, int16_t optionListIndex, const std::string& format,
                           uint8_t paramCode)
    : address(address), scale(scale), offset(offset), readOnly(readOnly), bitField(bitField),
      isSigned(isSigned), decimals(decimals), displayBase(displayBase), mask(mask),
      usesFuncTable(usesFuncTable), max(max), min(min), reciprocal(reciprocal), paramCode(paramCode)
{
    // The members hold the values as given at this point; Construct corrects them and derives the
    // rest.
    Construct(name, units, userIndex, optionListIndex, format);
}

template <class AddressT>
void ComType<AddressT>::Construct(const std::string& givenName, const std::string& givenUnits,
                                  int16_t givenUserIndex, int16_t givenOptionListIndex,
                                  const std::string& givenFormat)
{
    // ValueToRaw divides by the scale, and the natural range is computed from it, so a zero or NaN
    // must be replaced before anything below runs.
    if (scale == 0 || std::isnan(scale))
        scale = 1.0f;
    name = Cut(givenName, NameLength);
    units = Cut(givenUnits, UnitsLength);
    if (displayBase < 0 || displayBase > 3)
        displayBase = 0;
    // The order decides which link wins: an option list index of 0 or more clears the user index
    // just set, so an item given both keeps the list.
    SetUserIndex(givenUserIndex);
    SetOptionListIndex(givenOptionListIndex);
    // The fields hold the natural range by now unless a user scalar index was given.
    SetMax(max);
    SetMin(min);
    format = Cut(givenFormat, FormatLength);
    // With an empty format no formatter is made, and ValueText goes on to decimals, single bit and
    // display base.
    if (!format.empty()) {
        formatter = std::make_unique<Formatter>(format);
        hasFormat = 1;
    }
}

template <class AddressT> bool ComType<AddressT>::IsSingleBit() const
{
    if (!bitField)
        return false;
    // mask & (mask - 1) clears the lowest set bit, so it is 0 only when there was a single one:
    // 0x10 passes, 0x18 leaves 0x10 and fails.
    return mask != 0 && mask <= 0x8000 && (mask & (mask - 1)) == 0;
}

template <class AddressT> const User* ComType<AddressT>::EnabledUser() const
{
    // The index can be set before SetUser supplies the scalar, so flag, pointer and enabled state
    // are all checked. Callers take null to mean that values pass through unchanged.
    return hasUser && user && user->IsEnabled() ? user : nullptr;
}

template <class AddressT> bool ComType<AddressT>::ShowsDecimals() const
{
    // The order matches the conversions: list values are whole numbers, and an enabled scalar
    // overrides the item's own decimals.
    if (hasOptionList)
        return false;
    if (const User* u = EnabledUser())
        return u->ShowsDecimals();
    return decimals != 0;
}

template <class AddressT> int ComType<AddressT>::RawLow() const
{
    if (!isSigned)
        return 0;
    return IsWord() ? -32768 : -128;
}

template <class AddressT> int ComType<AddressT>::RawHigh() const
{
    if (IsWord())
        return isSigned ? 32767 : 65535;
    return isSigned ? 127 : 255;
}

template <class AddressT> int ComType<AddressT>::EffectiveRaw(int raw) const
{
    // A bit field is neither sign-extended nor shifted down: mask 0x30 and raw 0x25 give 0x20, so
    // the scale is applied to 32 and not to 2.
    if (bitField)
        return (raw & 0xFF) & static_cast<int>(mask & 0xFF);
    const int bits = IsWord() ? 16 : 8;
    if (isSigned)
        return SignExtend(raw, bits);
    return raw & ((1 << bits) - 1);
}

template <class AddressT> int ComType<AddressT>::NormaliseRaw(int raw) const
{
    // The bit field mask is not applied here, unlike in EffectiveRaw. A signed word of 0xFFFE
    // becomes -2.
    if (HasFuncTable())
        return raw;
    const int bits = IsWord() ? 16 : 8;
    if (isSigned)
        return SignExtend(raw, bits);
    return raw & ((1 << bits) - 1);
}

template <class AddressT> float ComType<AddressT>::RawToValue(int raw) const
{
    const int effective = EffectiveRaw(raw);
    float result;
    // A table takes precedence over the reciprocal flag, and both over the linear formula.
    // ValueToRaw must choose in the same order or a value would not convert back.
    if (HasFuncTable()) {
        result = funcTable->ToValue(effective);
    } else if (reciprocal) {
        const double divisor = effective + double(offset);
        // With scale 1000 and offset 0, raw 50 gives 20.
        result = divisor == 0 ? ErrorValue : static_cast<float>(scale / divisor);
    } else {
        // With scale 0.5 and offset -40, raw 100 gives 10; ValueToRaw gets back (10 + 40) / 0.5 =
        // 100.
        result = static_cast<float>(effective * double(scale) + offset);
    }
    if (const User* u = EnabledUser())
        result = u->ToUser(result);
    return result;
}

template <class AddressT> float ComType<AddressT>::RawToDisplayValue(int raw) const
{
    const float value = RawToValue(raw);
    // ErrorValue is 2^31, one more than a 32-bit int can hold, so it is passed on unrounded and
    // callers can still compare against it.
    if (ShowsDecimals() || value == ErrorValue)
        return value;
    return static_cast<float>(RoundForDisplay(value));
}

template <class AddressT> float ComType<AddressT>::DifferenceToValue(int rawDifference) const
{
    // The difference is a magnitude (its sign is given apart), so it is never sign-extended.
    int difference = bitField ? (rawDifference & 0xFF) & static_cast<int>(mask & 0xFF)
                              : rawDifference & (IsWord() ? 0xFFFF : 0xFF);
    float result;
    if (HasFuncTable())
        result = funcTable->ToValue(difference);
    else if (reciprocal)
        result = difference == 0 ? ErrorValue : static_cast<float>(scale / double(difference));
    else
        result = static_cast<float>(difference * double(scale));
    // Returned before the user scalar, which could otherwise turn the marker into an
    // ordinary-looking number.
    if (result == ErrorValue)
        return result;
    if (const User* u = EnabledUser())
        result = u->ToUser(result);
    return result;
}

template <class AddressT> float ComType<AddressT>::DifferenceToDisplayValue(int rawDifference) const
{
    const float value = DifferenceToValue(rawDifference);
    if (ShowsDecimals() || value == ErrorValue)
        return value;
    return static_cast<float>(RoundForDisplay(value));
}

template <class AddressT> int ComType<AddressT>::ValueToRaw(float given) const
{
    // Compared as double because the limits are doubles; the value goes back to float just before
    // the scalar's inverse.
    double value = given;
    if (hasOptionList && optionList)
        value = TruncToInt(value);
    if (value > max)
        value = max;
    // NaN fails every ordinary comparison, so it needs its own test, and it ends up as the
    // minimum.
    if (value < min || std::isnan(value))
        value = min;
    // Limits are in the units the user sees, so they apply before the scalar's inverse.
    float v = static_cast<float>(value);
    if (const User* u = EnabledUser())
        v = u->FromUser(v);
    if (HasFuncTable())
        return funcTable->ToRaw(v);
    double e;
    // A value of 0 has no reciprocal, so ErrorValue stands in and the division by zero is avoided.
    if (reciprocal)
        e = v == 0 ? double(ErrorValue) : scale / double(v) - offset;
    else
        e = (double(v) - offset) / scale;
    // The result is not cut to the width: a signed item at -1 with scale 1 and offset 0 gives -1,
    // not 0xFF.
    return RoundHalfAway(e);
}

template <class AddressT> int ComType<AddressT>::StepRaw(int raw, int n) const
{
    // List items step from one option to another, so the raw value is turned into a list value,
    // moved by the list and converted back.
    if (hasOptionList && optionList) {
        const int value = TruncToInt(RawToDisplayValue(raw));
        return ValueToRaw(static_cast<float>(optionList->Step(value, n)));
    }
    // A single bit toggles on each call, whatever the sign or size of n, and the result carries no
    // other bits.
    if (IsSingleBit())
        return (raw & static_cast<int>(mask)) ? 0 : static_cast<int>(mask);
    if (bitField)
        return StepBitField(raw, n);
    return StepPlain(raw, n);
}

template <class AddressT> int ComType<AddressT>::StepBitField(int raw, int n) const
{
    const int64_t m = mask & 0xFF;
    const int64_t r = raw & m;
    // Steps move by the field's lowest bit, so the field's value changes by one unit.
    const int64_t unit = (m == 0 || (m & 1)) ? 1 : (m & -m);
    const int64_t step = int64_t(n) * unit;
    // For mask 0x30 the unit is 0x10: raw 0x25 counts as 0x20 and one step up gives 0x30. Another
    // step reaches 0x40, which the mask turns into 0. Coming out lower after a step up is how a
    // wrap is noticed, and the full mask is returned instead.
    const int64_t moved = ((r + step) & m) & 0xFF;
    if (n > 0 && moved < r)
        return static_cast<int>(mask);
    // The mirror case: one step down from 0 wraps to the top of the field, so the result is held
    // at 0.
    if (n <= 0 && moved > r)
        return 0;
    return static_cast<int>(((int64_t(raw) & mask) + step) & mask);
}

template <class AddressT> int ComType<AddressT>::StepPlain(int raw, int n) const
{
    const int bits = IsWord() ? 16 : 8;
    // Both sides of the comparisons below go through this, so they are compared as the item's own
    // signed or unsigned values.
    const auto cut = [&](int64_t x) -> int64_t {
        return isSigned ? SignExtend(x, bits) : (x & ((int64_t(1) << bits) - 1));
    };
    const int64_t sum = int64_t(raw) + n;
    // A step up that ends lower has wrapped: an unsigned byte at 255 plus 1 cuts to 0, so 255 is
    // returned.
    if (n > 0 && cut(sum) < cut(raw))
        return RawHigh();
    // The signed low end is returned as its bit pattern, 128 or 0x8000, and not as a negative
    // number; the stored byte or word is the same. A signed byte at -128 minus 1 cuts to 127,
    // which triggers this.
    if (n <= 0 && cut(sum) > cut(raw))
        return isSigned ? (IsWord() ? 0x8000 : 128) : 0;
    // Not cut to the width: callers store the low byte or word.
    return static_cast<int>(sum);
}

template <class AddressT> std::string ComType<AddressT>::ValueText(int raw) const
{
    // The first rule that applies decides the text, and a list comes before everything else. It
    // looks up the unrounded value cut to a whole number.
    if (hasOptionList && optionList)
        return optionList->TextOfValue(TruncToInt(RawToValue(raw)));
    const float d = RawToDisplayValue(raw);
    if (d == ErrorValue)
        return "Error";
    char text[40];
    // An enabled scalar settles the text completely: the item's own format, decimals, ON/OFF and
    // display base are not consulted after this.
    if (const User* u = EnabledUser()) {
        if (u->HasFormat())
            return u->Format(d);
        if (u->ShowsDecimals())
            return TwoDecimalText(d);
        std::snprintf(text, sizeof text, "%d", RoundForDisplay(d));
        return text;
    }
    if (hasFormat && formatter)
        return formatter->Format(d);
    if (decimals)
        return TwoDecimalText(d);
    // Decided by the raw bit and not by the converted value, so scale and offset have no
    // influence.
    if (IsSingleBit())
        return (raw & static_cast<int>(mask)) ? "ON" : "OFF";
    const auto whole = static_cast<unsigned>(TruncToInt(d));
    switch (displayBase) {
    case 1:
        // The precision is a minimum digit count: 10 shows as 0x0A for a byte and 0x000A for a
        // word.
        std::snprintf(text, sizeof text, IsWord() ? "0x%.4X" : "0x%.2X", whole);
        return text;
    case 2: {
        std::string bits = "0b";
        // Shows the low eight bits, leading zeros included: 5 gives 0b00000101.
        for (int bit = 7; bit >= 0; --bit)
            bits += (whole >> bit) & 1 ? '1' : '0';
        return bits;
    }
    case 3:
        std::snprintf(text, sizeof text, "0x%X", whole);
        return text;
    default:
        std::snprintf(text, sizeof text, "%d", RoundForDisplay(d));
        return text;
    }
}

template <class AddressT> const std::string& ComType<AddressT>::GetUnits() const
{
    // Uses the same test as RawToValue, so the units change together with the numbers they
    // describe.
    if (const User* u = EnabledUser())
        return u->Units();
    return units;
}

template <class AddressT>
int ComType<AddressT>::TextToRaw(const std::string& givenText, bool* readable) const
{
    const std::string_view text(givenText);
    bool ok = false;
    // ok is captured by reference and read inside the body. The argument is evaluated first, so a
    // call such as LeadingReal(text, &ok) within it has already set ok by then.
    const auto result = [&](int raw) {
        if (readable)
            *readable = ok;
        return raw;
    };
    if (hasOptionList && optionList) {
        ok = optionList->IndexOfText(givenText) >= 0;
        return result(ValueToRaw(static_cast<float>(optionList->ValueOfText(givenText))));
    }
    // Typed numbers are in the scalar's units; ValueToRaw applies the limits and then the inverse.
    if (EnabledUser())
        return result(ValueToRaw(static_cast<float>(LeadingReal(text, &ok))));
    if (IsSingleBit()) {
        ok = !text.empty();
        // "OFF" is what such an item shows, so reading it back must not turn the bit on.
        const bool off = !text.empty() && (text[0] == '0' || text[0] == 'N' || text[0] == 'n' ||
                                           StartsWithOff(text));
        // The mask's own bit, so that "on" survives the write service's mask.
        return result(off ? 0 : static_cast<int>(mask));
    }
    if (decimals)
        return result(ValueToRaw(static_cast<float>(LeadingReal(text, &ok))));
    long long number = 0;
    switch (displayBase) {
    case 0:
        // Reads just the leading number, so "12 rpm" is accepted as 12, while the hexadecimal
        // rules below need the whole text to fit.
        return result(ValueToRaw(static_cast<float>(LeadingInteger(text, &ok))));
    case 2:
        if (text.size() >= 2 && text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
            ok = text.size() > 2;
            return result(static_cast<int>(BinaryDigits(text)));
        }
        // Without the "0b" prefix, a binary item accepts the same decimal and hexadecimal texts as
        // base 1.
        [[fallthrough]];
    case 1:
        ok = WholeInteger(text, &number);
        return result(ok ? ValueToRaw(static_cast<float>(number)) : 0);
    case 3:
        ok = WholeHex(text, &number);
        return result(ok ? ValueToRaw(static_cast<float>(number)) : 0);
    // Not reached in practice, because Construct replaces a base outside 0 to 3 with 0.
    default:
        return result(0);
    }
}

template <class AddressT> bool ComType<AddressT>::IsIncreasing() const
{
    const bool increasing = scale >= 0;
    // A disabled scalar passes values through unchanged, so only an enabled one can turn the
    // direction over.
    if (const User* u = EnabledUser())
        return u->IsIncreasing() ? increasing : !increasing;
    return increasing;
}

template <class AddressT> float ComType<AddressT>::ReciprocalMax() const
{
    // The divisor is raw + offset, so it crosses zero at raw = -offset. For a positive scale the
    // largest value lies at the first whole raw above that point: offset 0 gives raw 1, and offset
    // -10.5 gives raw 11 with divisor 0.5.
    const double negated = -double(offset);
    double r;
    if (scale > 0) {
        r = std::floor(negated) + 1;
        if (r < RawLow() || r > RawHigh())
            r = 1;
    } else {
        // A negative scale needs a negative divisor for a positive result, so the search goes to
        // the first whole raw below the crossing.
        r = std::ceil(negated) - 1;
        if (r < RawLow() || r > RawHigh())
            r = RawHigh();
    }
    return RawToDisplayValue(static_cast<int>(r));
}

template <class AddressT> float ComType<AddressT>::ReciprocalMin() const
{
    // Mirrors ReciprocalMax: with a positive scale, the lowest value lies just below the crossing.
    // An unsigned byte with offset 0 has no raw there, since -1 is out of range, so the largest
    // divisor is used: scale 1000 gives 1000 / 255, about 3.92 before display rounding.
    const double negated = -double(offset);
    double r;
    if (scale < 0) {
        r = std::floor(negated) + 1;
        if (r < RawLow() || r > RawHigh())
            r = isSigned ? -1 : RawHigh();
    } else {
        r = std::ceil(negated) - 1;
        if (r < RawLow() || r > RawHigh())
            r = RawHigh();
    }
    return RawToDisplayValue(static_cast<int>(r));
}

template <class AddressT> float ComType<AddressT>::MaxValue() const
{
    if (hasOptionList && optionList)
        return static_cast<float>(optionList->MaxValue());
    // Tests the flag and not HasFuncTable, because the limits are first set before any table is
    // read. Until then the range is unknown and a very wide bound stands in; TakeTable replaces
    // it.
    if (usesFuncTable) {
        if (!funcTable)
            return 2147483648.0f;
        const User* u = EnabledUser();
        return u ? u->ToUser(funcTable->MaxValue()) : funcTable->MaxValue();
    }
    // The field is at its top with all mask bits set and, in MinValue, at its bottom with none.
    if (bitField)
        return RawToDisplayValue(static_cast<int>(mask));
    if (reciprocal)
        return ReciprocalMax();
    // A falling conversion has its highest value at the lowest raw: an unsigned byte with scale -1
    // and offset 0 runs from -255 to 0, with the maximum at raw 0.
    return RawToValue(IsIncreasing() ? RawHigh() : RawLow());
}

template <class AddressT> float ComType<AddressT>::MinValue() const
{
    if (hasOptionList && optionList)
        return static_cast<float>(optionList->MinValue());
    if (usesFuncTable) {
        if (!funcTable)
            return -2147483648.0f;
        const User* u = EnabledUser();
        return u ? u->ToUser(funcTable->MinValue()) : funcTable->MinValue();
    }
    if (bitField)
        return RawToDisplayValue(0);
    if (reciprocal)
        return ReciprocalMin();
    return RawToValue(IsIncreasing() ? RawLow() : RawHigh());
}

template <class AddressT> bool ComType<AddressT>::SetMax(double value)
{
    const double hi = MaxValue();
    const double lo = MinValue();
    if (std::isnan(value))
        return false;
    // Too high a value is held to the top of the range, whereas one below the range or NaN changes
    // nothing. All three return false.
    if (value > hi) {
        max = hi;
        return false;
    }
    if (value < lo)
        return false;
    max = value;
    // Keeps min from exceeding max by moving the other limit: with min 50, SetMax(20) leaves both
    // at 20 and returns false.
    if (min > max) {
        min = max;
        return false;
    }
    return true;
}

template <class AddressT> bool ComType<AddressT>::SetMin(double value)
{
    const double lo = MinValue();
    const double hi = MaxValue();
    if (std::isnan(value))
        return false;
    // Mirrors SetMax: too low a value is held to the bottom of the range, and one above the range
    // is ignored.
    if (value < lo) {
        min = lo;
        return false;
    }
    if (value > hi)
        return false;
    min = value;
    // Here max gives way: with max 20, SetMin(50) leaves both at 50, provided the range reaches
    // that far.
    if (max < min) {
        max = min;
        return false;
    }
    return true;
}

template <class AddressT> void ComType<AddressT>::ResetLimits()
{
    // Discards limits set earlier. They are in displayed units, so they lose their meaning when
    // the conversion changes.
    max = MaxValue();
    min = MinValue();
}

template <class AddressT> bool ComType<AddressT>::SetUserIndex(int16_t index)
{
    if (index < 0) {
        hasUser = 0;
        userIndex = -1;
        user = nullptr;
        ResetLimits();
        return true;
    }
    // Only the index is noted here; the limits are left alone until SetUser supplies the scalar.
    hasUser = 1;
    userIndex = index;
    return true;
}

template <class AddressT> void ComType<AddressT>::SetUser(User* scalar)
{
    if (!hasUser)
        return;
    // Null is accepted and leaves the item converting by its own rules.
    user = scalar;
    ResetLimits();
}

template <class AddressT> bool ComType<AddressT>::SetOptionListIndex(int16_t index)
{
    if (index < 0) {
        hasOptionList = 0;
        optionListIndex = -1;
        optionList = nullptr;
        return true;
    }
    hasOptionList = 1;
    optionListIndex = index;
    // A list replaces a user scalar; clearing the scalar's index also resets the limits.
    SetUserIndex(-1);
    return true;
}

template <class AddressT> void ComType<AddressT>::SetOptionList(OptionList* list)
{
    if (!hasOptionList)
        return;
    // The list has to be in place before the reset, because MaxValue and MinValue take the limits
    // from it.
    optionList = list;
    ResetLimits();
}

template <class AddressT> void ComType<AddressT>::TakeTable(std::unique_ptr<FuncTable> table)
{
    funcTable = std::move(table);
    // Without breakpoints there is nothing to convert through: the item converts by its
    // scale and offset, and no conversion ever reaches a missing table.
    usesFuncTable = funcTable != nullptr;
    // Has to come last, since the range depends on both the table and the flag set above.
    ResetLimits();
}

template <class AddressT> bool ComType<AddressT>::ReadFuncTable(std::istream& in)
{
    // Nothing is read from the stream for an item without a table, so its position does not move.
    if (!usesFuncTable)
        return true;
    std::unique_ptr<FuncTable> table;
    const bool ok = FuncTable::Read(in, &table);
    // Done even after a failed read, so the flag and the limits agree with whatever table is
    // there.
    TakeTable(std::move(table));
    return ok;
}

template <class AddressT> bool ComType<AddressT>::ReadFuncTable(DLLInterface& dll)
{
    uint16_t count = 0;
    // A failed count and an empty table both leave the item without one, but only the failure is
    // reported as false.
    if (!dll.GetItemCount(LookupPointType, &count, DefaultSession)) {
        TakeTable(nullptr);
        return false;
    }
    if (count == 0) {
        TakeTable(nullptr);
        return true;
    }
    std::vector<int32_t> raws(count);
    std::vector<float> values(count);
    // The binding works on a current item: open the first child, read both values, then move on.
    // Once ok turns false, no further calls are made.
    bool ok = dll.OpenItem(LookupPointType, 0, DefaultSession);
    for (uint16_t i = 0; ok && i < count; ++i) {
        int16_t raw = 0;
        double value = 0;
        ok = dll.GetValue(LookupRawValueId, &raw, DefaultSession) &&
             dll.GetValue(LookupValueValueId, &value, DefaultSession);
        raws[i] = raw;
        values[i] = static_cast<float>(value);
        // No move after the last breakpoint, since a failure there would reject a table that was
        // read completely.
        if (ok && i + 1 < count)
            ok = dll.NextItem(DefaultSession);
    }
    // A partly read table is dropped as a whole, and the item then converts by scale and offset.
    TakeTable(ok ? FuncTable::FromBreakpoints(raws, values) : nullptr);
    return ok;
}

// The member bodies are in this source file, so other sources can link only against the
// instantiation made here; another address type needs its own line.
template class ComType<Stdcom>;

} // namespace qyr::model
