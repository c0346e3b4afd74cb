/*
 * Turns numbers, lap times, paths and maths token codes into text and hands out the next run file
 * name. FormatReal works on decimal digits as characters: ExactDigits spells the value out,
 * RoundTo shortens it twice, and the digits are then laid out around the point. NextRunFileName
 * joins the local date to a counter that it reads from the LastRFN setting and writes back. The
 * clock and the beep are replaceable functions kept in shared statics without locking.
 */
#include "logprog/model/Vorn99Procs.h"

#include "logprog/model/RegFunc.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>

namespace qyr::logmodel {

namespace {

// Returned by reference so that SetRunFileClock can assign it. While it is empty, DateText uses
// the system clock.
std::function<std::chrono::system_clock::time_point()>& RunFileClock()
{
    static std::function<std::chrono::system_clock::time_point()> clock;
    return clock;
}

std::function<void()>& Beeper()
{
    static std::function<void()> beep;
    return beep;
}

// Decimal digits of |value| and the power of ten of the first one: value = 0.d1d2... x 10^point.
struct Digits
{
    std::string digits;
    int point = 0;
};

// 12.5 is written as 1.2500...e+01, which gives the digits 12500... and point 2. The sign is
// dropped, and the value must be finite, since the text of an infinity has no exponent to find.
Digits ExactDigits(double value)
{
    char buffer[64];
    // Enough digits that rounding them again is exact rounding of the binary value.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                std::chars_format::scientific, 30);
    std::string text(buffer, result.ptr);
    const size_t e = text.find('e');
    Digits d;
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.')
            d.digits += text[i];
    int exponent = 0;
    // from_chars does not accept a leading plus, so it is stepped over; a minus is left for it to
    // read.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(),
                    exponent);
    d.point = exponent + 1;
    return d;
}

// Keeps count digits, rounding half away from zero; a carry adds a leading 1.
void RoundTo(Digits& d, int count)
{
    // Happens for tiny values: 0.000001 has point -5, so with 4 decimals count is -1 and nothing
    // remains.
    if (count < 0) {
        d.digits.clear();
        return;
    }
    if (static_cast<size_t>(count) >= d.digits.size())
        return;
    const bool up = d.digits[size_t(count)] >= '5';
    d.digits.resize(size_t(count));
    if (!up)
        return;
    // The carry runs left through the nines. 9.9996 kept to 4 digits becomes 0000 with a 1 put in
    // front and point 2, shown as 10.000. With count 0 the loop is skipped and only the 1 remains,
    // so 0.00005 becomes 0.0001.
    int i = count - 1;
    while (i >= 0 && d.digits[size_t(i)] == '9')
        d.digits[size_t(i--)] = '0';
    if (i >= 0) {
        ++d.digits[size_t(i)];
    } else {
        d.digits.insert(d.digits.begin(), '1');
        ++d.point;
    }
}

std::string TwoDigits(int value)
{
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

std::string DateText()
{
    auto& clock = RunFileClock();
    const auto now = clock ? clock() : std::chrono::system_clock::now();
    const std::time_t time = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&time, &local);
    // tm_mon counts from 0 and tm_year from 1900, so month 2 gives 03 and year 124 gives 24.
    return TwoDigits(local.tm_mday) + TwoDigits(local.tm_mon + 1) + TwoDigits(local.tm_year % 100);
}

// Three digits are a minimum, not a limit: 7 gives _007 and 1000 gives _1000.
std::string Counter(int64_t n)
{
    std::string text = std::to_string(n);
    while (text.size() < 3)
        text.insert(text.begin(), '0');
    return "_" + text;
}

} // namespace

std::string FileTitle(std::string_view path)
{
    const size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Searched only after the last slash, so a dot in a folder name does not count. Only the last
    // extension goes: a.b.stf gives a.b.
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    return std::string(name);
}

std::string WordToHex(int32_t value)
{
    static const char hex[] = "0123456789ABCDEF";
    // The cast keeps the low 16 bits, so -1 gives FFFF and 70000 gives 1170.
    const auto word = static_cast<uint16_t>(value);
    std::string text(4, '0');
    for (int i = 0; i < 4; ++i)
        text[size_t(3 - i)] = hex[(word >> (4 * i)) & 0xF];
    return text;
}

std::string FormatReal(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    const double size = std::fabs(value);
    // Chosen before rounding, so a value that rounds up to the next power of ten keeps the
    // decimals of its old range.
    const int decimals = size < 1 ? 4 : size < 10 ? 3 : size < 100 ? 2 : size < 1000 ? 1 : 0;
    std::string text;
    Digits d;
    if (value != 0) {
        d = ExactDigits(value);
        // Ten significant digits first, then the decimals: the platform's fixed format rounds
        // twice that way.
        RoundTo(d, 10);
        // The count covers the digits before the point too: 123.456 has point 3 and 1 decimal, so
        // 4 digits remain and the text is 123.5.
        RoundTo(d, d.point + decimals);
    }
    // Positions outside the digits read as 0, which fills both ends. 0.05 has point -1, so its
    // first decimal asks for index -1 and gets 0.
    auto digitAt = [&](int position) { // position 0 = the first digit after the point is 1
        const int index = position;
        return index >= 0 && size_t(index) < d.digits.size() ? d.digits[size_t(index)] : '0';
    };
    // Tested after rounding, so -0.00001 is shown as 0.0000 without a minus sign.
    const bool zero = d.digits.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !zero)
        text += '-';
    if (d.point <= 0) {
        text += '0';
    } else {
        for (int i = 0; i < d.point; ++i)
            text += digitAt(i);
    }
    if (decimals > 0) {
        text += '.';
        for (int i = 0; i < decimals; ++i)
            text += digitAt(d.point + i);
    }
    return text;
}

std::string MathsTokenText(uint32_t code, bool shortForm)
{
    static const char* const operators[] = {"+ ", "- ", "* ", "/ "};
    static const char* const functions[] = {"ARCCOS ", "ARCSIN ", "ARCTAN ", "COS ", "EXP ",
                                            "LN ",     "LOG ",    "PI ",     "PWR ", "SIN ",
                                            "SQR ",    "SQRT ",   "TAN ",    "ABS ", "HYP "};
    static const char* const specials[] = {"DIFFERENTIATE ", "INTEGRATE ", "LAP INTEGRATE ",
                                           "FILTER "};
    if (code == 0)
        return shortForm ? "&" : "Input ";
    if (code >= 1 && code <= 4)
        return operators[code - 1];
    if (code == 5)
        return "(";
    if (code == 6)
        return ") ";
    if (code >= 10 && code <= 24)
        return functions[code - 10];
    if (code >= 40 && code <= 43)
        return specials[code - 40];
    // Reached by the gaps between the ranges as well: 7 to 9, 25 to 39 and from 44 on.
    return "!ERROR!";
}

std::string MsToLapTimeText(int32_t ms, bool trim)
{
    const int32_t m = ms % 1000;
    std::string text = std::to_string(ms / 60000) + ":" + TwoDigits((ms % 60000) / 1000);
    auto fraction = [](int32_t value, int width) {
        std::string digits = std::to_string(value);
        while (int(digits.size()) < width)
            digits.insert(digits.begin(), '0');
        return "." + digits;
    };
    if (!trim)
        return text + fraction(m, 3);
    // The tests go from the last digit up to find the shortest exact fraction. 83450 ms has m =
    // 450 and gives 1:23.45; m = 50 becomes 5 padded to two digits, .05.
    if (m % 10 > 0)
        return text + fraction(m, 3);
    if ((m % 100) / 10 > 0)
        return text + fraction(m / 10, 2);
    if (m / 100 > 0)
        return text + fraction(m / 100, 1);
    return text;
}

std::string SecondsToLapTimeText(double seconds, bool trim)
{
    // nearbyint rounds halves to even in the default rounding mode.
    const double ms = std::nearbyint(seconds * 1000.0);
    // Converting a double outside the int32 range is undefined, so the value is limited to that
    // range first.
    const double clamped = std::fmax(std::fmin(ms, 2147483647.0), -2147483648.0);
    return MsToLapTimeText(static_cast<int32_t>(std::isnan(clamped) ? 0 : clamped), trim);
}

std::string NextRunFileName(const std::string& dataDir)
{
    const std::string date = DateText();
    std::string last;
    int64_t n = 0;
    // With no entry, or one from another day, n stays 0 and the day's first name ends in _000.
    if (RegString(ProgramName, "Settings", "LastRFN", last, false) && last.size() >= 6 &&
        last.compare(0, 6, date) == 0) {
        // Every digit after "ddmmyy_": the counter keeps going past 999.
        int64_t counter = 0;
        const size_t start = 7;
        size_t end = start;
        // Stopping after 12 digits keeps the counter far from overflowing 64 bits.
        while (end < last.size() && end - start < 12 && last[end] >= '0' && last[end] <= '9')
            counter = counter * 10 + (last[end++] - '0');
        // No digits after the date, or anything else behind them, counts as damage: it beeps and
        // goes on with 1.
        if (last.size() <= start || end != last.size()) {
            if (auto& beep = Beeper())
                beep();
            counter = 0;
        }
        n = counter + 1;
    }
    // A name is never handed out twice, even when the counter was reset or edited.
    std::error_code error;
    // Limits the search. An empty dataDir skips it, and the error_code form of exists answers
    // false on a failure instead of throwing.
    constexpr int64_t maxSkips = 100000;
    std::string name = date + Counter(n);
    for (int64_t skips = 0; skips < maxSkips && !dataDir.empty() &&
                            std::filesystem::exists(dataDir + "/" + name + ".stf", error);
         ++skips)
        name = date + Counter(++n);
    // Stored before any file of that name exists, so two calls in a row on one day still give
    // different names.
    RegString(ProgramName, "Settings", "LastRFN", name, true);
    return name;
}

void SetRunFileClock(std::function<std::chrono::system_clock::time_point()> clock)
{
    RunFileClock() = std::move(clock);
}

void SetBeepHandler(std::function<void()> beep)
{
    Beeper() = std::move(beep);
}

} // namespace qyr::logmodel
