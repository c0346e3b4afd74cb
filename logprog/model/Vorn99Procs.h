#pragma once

// Small text utilities shared by the log program's windows: file titles, number and lap-time
// texts, the display texts of maths tokens and the automatic name of a new run file. Numbers
// always use the point as decimal separator, whatever the locale.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qyr::logmodel {

// Sample period in ms by rate index.
inline constexpr std::array<int32_t, 17> RatePeriods = {
    1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 30000, 60000, 120000, 300000};

// The file name without folder and without extension ("C:/a/run1.stf" -> "run1").
std::string FileTitle(std::string_view path);
// The low 16 bits as four upper-case hexadecimal digits.
std::string WordToHex(int32_t value);
// Fixed point with decimals by magnitude: 4 below 1, 3 below 10, 2 below 100, 1 below 1000,
// else none; ten significant digits, halves rounded away from zero.
std::string FormatReal(double value);
// The display text of a maths token code ("!ERROR!" for a code that is no token).
std::string MathsTokenText(uint32_t code, bool shortForm = false);
// "m:ss.fff"; with trim the fraction loses its trailing zeros (and its point when all go).
std::string MsToLapTimeText(int32_t ms, bool trim = false);
// The same for seconds, rounded to whole ms with halves to even.
std::string SecondsToLapTimeText(double seconds, bool trim = false);

// The next automatic run file name "ddmmyy_nnn" (no extension) from the store's Settings
// "LastRFN", which it updates. A name whose "<name>.stf" exists in dataDir is passed over.
std::string NextRunFileName(const std::string& dataDir);

// The clock NextRunFileName reads the local date from; tests set a fixed one (an empty
// function restores the system clock).
void SetRunFileClock(std::function<std::chrono::system_clock::time_point()> clock);
// The beep for a damaged counter; the program installs the platform's, tests count calls.
void SetBeepHandler(std::function<void()> beep);

} // namespace qyr::logmodel
