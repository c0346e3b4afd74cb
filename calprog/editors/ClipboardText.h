#pragma once

// The plain-text side of the clipboard grid, free of Qt: the text writer and reader of a grid
// of numbers and the number format both use.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::editors {

// A grid of numbers stored row after row: (column c, row r) at index c + r * columns. Row 0 is
// the lowest row of the block; the text shows the highest row first.
struct NumberGrid
{
    std::size_t columns = 0;
    std::size_t rows = 0;
    std::vector<double> values;

    bool operator==(const NumberGrid&) const = default;
};

// A text of this many characters or more is refused.
constexpr std::size_t MaxClipboardText = 8999;

// The general number form with 15 significant digits: no trailing zeros, a decimal separator
// only when needed, fixed notation unless the value needs more than 15 integer digits or is
// below 0.00001 in magnitude, then mantissa, "E" and exponent ("1E-6", "1.5E20").
std::string GeneralNumberText(double value, char decimalSeparator = '.');
// Reads a number written in that form (either exponent letter, an optional sign, leading
// blanks); nothing when the text is anything else.
std::optional<double> ParseGeneralNumber(std::string_view text, char decimalSeparator = '.');

// One line per row, highest row first, cells separated by TAB, lines by CR LF, no final line
// end.
std::string WriteGridText(const NumberGrid& grid, char decimalSeparator = '.');
// Reads a grid back. Only a whole grid is accepted: every line holds the same number of cells
// (a line ends at LF, a CR before it is dropped, a final line end adds no row) and every cell
// is a number once its trailing blanks and control characters are gone. An empty text, a text
// of MaxClipboardText characters or more, a stray word or a header line gives nothing, so a
// paste never writes made-up zeros into a calibration.
std::optional<NumberGrid> ReadGridText(std::string_view text, char decimalSeparator = '.');

} // namespace qyr::editors
