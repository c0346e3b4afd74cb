#include "logprog/setup/SagemParameterFile.h"

#include "platform/os/WholeFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qyr::logsetup {

namespace {

constexpr size_t FieldCount = 12;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1; // lower case included: the unit's tools write upper case only
}

// Upper-case hex of at most eight digits.
bool ParseAddress(std::string_view text, uint32_t& value)
{
    if (text.empty() || text.size() > 8)
        return false;
    value = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0)
            return false;
        value = value * 16 + uint32_t(d);
    }
    return true;
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool ParseInteger(std::string_view text, long long& value)
{
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Unreadable text and values that are not finite read as 0.
double ParseNumber(std::string_view text)
{
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return 0;
    return value;
}

uint8_t TypeCodeOf(std::string_view text)
{
    if (text == "bool")
        return sagemtype::Bool;
    if (text == "ub")
        return sagemtype::UnsignedByte;
    if (text == "sb")
        return sagemtype::SignedByte;
    if (text == "uw")
        return sagemtype::UnsignedWord;
    if (text == "sw")
        return sagemtype::SignedWord;
    return 0;
}

// The next line of text without its end; text moves past it.
std::string_view NextLine(std::string_view& text)
{
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// The fields of a line: the eleven first end at a tab, the alias name runs to the line's end.
using LineFields = std::array<std::string_view, FieldCount>;

// Reads the parameter of a line into p; false when the line is refused. Every member is set.
bool ParseLine(const LineFields& fields, TSagemInputs& p)
{
    uint32_t address = 0;
    if (!ParseAddress(fields[0], address))
        return false;
    uint8_t bit = NoBit;
    if (fields[1] != "n/a") {
        long long number = 0;
        if (!ParseInteger(fields[1], number))
            return false;
        bit = uint8_t(number);
    }
    long long function = 0;
    if (!ParseInteger(fields[6], function))
        function = 0;
    double multiplier = ParseNumber(fields[7]);
    if (multiplier == 0)
        multiplier = 1.0;
    p.AddressHigh = uint8_t(address >> 16);
    p.AddressLow = uint16_t(address);
    p.Bit = bit;
    p.Name = fields[2];
    p.TypeCode = TypeCodeOf(fields[3]);
    p.Units = fields[5];
    p.Function = uint8_t(function);
    p.Multiplier = multiplier;
    p.Offset = ParseNumber(fields[8]);
    p.Group = fields[9];
    p.AliasGroup = fields[10];
    p.AliasName = fields[11];
    return true;
}

// The number of lines in text (the last may lack its end).
size_t CountLines(std::string_view text)
{
    size_t lines = 1;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!p)
            break;
        ++p;
        ++lines;
    }
    return lines;
}

// Finds the tabs and line ends of a text in order. Fields are a few bytes long, so a
// search per field costs more than the field; sixteen bytes are compared at once instead and
// the positions taken from the mask.
class DelimiterScanner
{
public:
    explicit DelimiterScanner(std::string_view text)
        : next_(text.data()), end_(text.data() + text.size())
    {}

    // The next tab or LF, or the end of the text.
    const char* Next()
    {
#if defined(__SSE2__)
        while (mask_ == 0) {
            if (end_ - next_ < 16)
                return NextByByte();
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next_));
            const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')),
                                              _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
            base_ = next_;
            next_ += 16;
            mask_ = unsigned(_mm_movemask_epi8(hits));
        }
        const char* hit = base_ + __builtin_ctz(mask_);
        mask_ &= mask_ - 1;
        return hit;
#else
        return NextByByte();
#endif
    }

private:
    const char* NextByByte()
    {
        while (next_ != end_ && *next_ != '\t' && *next_ != '\n')
            ++next_;
        if (next_ == end_)
            return end_;
        return next_++;
    }

    const char* next_;
    const char* const end_;
    const char* base_ = nullptr;
    unsigned mask_ = 0;
};

} // namespace

bool ParseParameterFile(std::string_view text, SagemParamList& list)
{
    // Empty lines at the end carry nothing; one inside the list is a fault of the file.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    const std::string_view header = NextLine(text);
    if (header.substr(0, header.find('\t')) != "Address") {
        list.clear();
        return false;
    }
    list.reserve(CountLines(text));
    // One pass over the bytes finds both the tabs and the line ends; the fields stay views
    // into text until a value is kept. A list read before is written over in place (every
    // member is set), which spares emptying it first and keeps its texts' storage.
    DelimiterScanner scan(text);
    const char* const end = text.data() + text.size();
    const char* start = text.data();
    LineFields fields;
    size_t count = 0;
    while (start != end) {
        size_t k = 0;
        const char* p = scan.Next();
        // The eleven first fields end at a tab; a tab after them belongs to the alias name.
        for (; p != end && *p != '\n'; p = scan.Next()) {
            if (k + 1 < FieldCount) {
                fields[k++] = std::string_view(start, size_t(p - start));
                start = p + 1;
            }
        }
        std::string_view last(start, size_t(p - start));
        if (!last.empty() && last.back() == '\r')
            last.remove_suffix(1);
        fields[k] = last;
        start = p == end ? end : p + 1;
        TSagemInputs& parameter = count < list.size() ? list[count] : list.emplace_back();
        if (k + 1 < FieldCount || !ParseLine(fields, parameter)) {
            list.clear();
            return false;
        }
        ++count;
    }
    list.resize(count);
    return !list.empty();
}

bool ReadParameterFile(const std::string& fileName, SagemParamList& list, std::string* error)
{
    const os::FileBytes file = os::ReadWholeFile(fileName);
    if (!file.Ok()) {
        list.clear();
        if (error)
            *error = os::FileAndReason(fileName, file.Reason());
        return false;
    }
    if (ParseParameterFile(file.Text(), list))
        return true;
    if (error)
        *error = os::FileAndReason(fileName, "not a parameter export (no parameters, or a line "
                                             "without its fields)");
    return false;
}

std::string SagemAddressText(const TSagemInputs& p)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X:%04X", unsigned(p.AddressHigh), unsigned(p.AddressLow));
    return text;
}

std::string SagemBitText(uint8_t bit)
{
    return bit == NoBit ? "n/a" : std::to_string(bit);
}

std::string SagemTypeText(uint8_t typeCode)
{
    std::string text = (typeCode & 0x80) ? "s " : "u ";
    switch (typeCode & 0x7F) {
    case 0:
        return text + "bool";
    case 1:
        return text + "b";
    case 2:
        return text + "w";
    default:
        return text;
    }
}

std::string SagemFunctionText(uint8_t function)
{
    static const char* const texts[] = {"Raw", "Scalar", "Bitmask", "Inverse"};
    return function < std::size(texts) ? texts[function] : std::string();
}

std::string SagemNumberText(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.15G", value);
    // "1E-05" is written "1E-5", as the program's number format does.
    std::string s = text;
    const size_t e = s.find('E');
    if (e == std::string::npos)
        return s;
    std::string exponent = s.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        if (exponent[0] == '-')
            sign = "-";
        exponent.erase(0, 1);
    }
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return s.substr(0, e + 1) + sign + exponent;
}

} // namespace qyr::logsetup
