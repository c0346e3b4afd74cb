/*
 * Converts a block of numbers to tab-separated text and back. Writing formats cell by cell;
 * reading splits the text into lines and cells, rewrites each cell into the form std::from_chars
 * accepts and converts that, so the decimal separator comes from the caller and not from the C
 * locale. Both directions reverse the row order, because the text starts with the highest row.
 * Reading is all or nothing: the first bad cell or uneven line ends it without a grid.
 */
#include "calprog/editors/ClipboardText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qyr::editors {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Blanks and control characters, which spreadsheets and editors leave at line ends.
bool IsTrailingJunk(char c)
{
    // The cast matters where char is signed: a byte above 127 would be negative there and count as
    // junk.
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

std::string GeneralNumberText(double value, char decimalSeparator)
{
    // Zero and non-finite values leave here, so the digit work below always has a finite, nonzero
    // number. Negative zero gives "0" too.
    if (value == 0 || !std::isfinite(value))
        return value == 0 ? "0" : (std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF"));

    // Rounded to 15 significant digits first: d.dddddddddddddde[+-]x, whatever the C locale.
    // Near the largest double the rounding can overflow, and the text would not read back:
    // those few values keep 17 digits.
    char buffer[64];
    auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    // Only the error code of this read-back counts; the value itself is not used.
    double rounded = 0;
    if (std::from_chars(buffer, written.ptr, rounded).ec != std::errc())
        written =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 16);
    const std::string scientific(buffer, written.ptr);
    const std::size_t e = scientific.find('e');
    const bool negative = scientific[0] == '-';
    std::string digits;
    // Keeps the digits without sign and point: 1234.5 arrives as 1.23450000000000e+03 and ends up
    // as digits "12345" with exponent 3 once the trailing zeros are cut.
    for (std::size_t i = negative ? 1 : 0; i < e; ++i)
        if (IsDigit(scientific[i]))
            digits += scientific[i];
    const int exponent = std::atoi(scientific.c_str() + e + 1);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    std::string text = negative ? "-" : "";
    // Below 0.00001 (exponent under -5) or more than 15 integer digits: exponent form.
    if (exponent < -5 || exponent >= 15) {
        text += digits[0];
        if (digits.size() > 1) {
            text += decimalSeparator;
            text.append(digits, 1);
        }
        text += 'E';
        text += std::to_string(exponent);
        return text;
    }
    if (exponent < 0) {
        text += '0';
        text += decimalSeparator;
        // 0.00123 has digits "123" and exponent -3, so two zeros go between the separator and the
        // digits.
        text.append(std::size_t(-exponent - 1), '0');
        text += digits;
        return text;
    }
    // Exponent 3 means four integer digits: "12" is padded to 1200, while "12345" is split into
    // 1234 and 5.
    const std::size_t integerDigits = std::size_t(exponent) + 1;
    if (digits.size() <= integerDigits) {
        text += digits;
        text.append(integerDigits - digits.size(), '0');
        return text;
    }
    text.append(digits, 0, integerDigits);
    text += decimalSeparator;
    text.append(digits, integerDigits);
    return text;
}

std::optional<double> ParseGeneralNumber(std::string_view text, char decimalSeparator)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    // The form the conversion below reads: "." as separator and no "+" sign.
    std::string plain;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            plain += '-';
        ++i;
    }
    // Counts the digits on both sides of the separator, so ".5" and "5." pass while a lone sign or
    // separator does not.
    std::size_t mantissaDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++mantissaDigits)
        plain += text[i];
    if (i < text.size() && text[i] == decimalSeparator) {
        plain += '.';
        for (++i; i < text.size() && IsDigit(text[i]); ++i, ++mantissaDigits)
            plain += text[i];
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
        plain += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            plain += text[i++];
        std::size_t exponentDigits = 0;
        for (; i < text.size() && IsDigit(text[i]); ++i, ++exponentDigits)
            plain += text[i];
        if (exponentDigits == 0)
            return std::nullopt;
    }
    // Anything left over refuses the text, even a trailing blank; ReadGridText trims its cells
    // before calling.
    if (i != text.size())
        return std::nullopt;
    double value = 0;
    // Well-formed text can still fail here: 1E999 is outside the range of a double.
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || end != plain.data() + plain.size())
        return std::nullopt;
    return value;
}

std::string WriteGridText(const NumberGrid& grid, char decimalSeparator)
{
    std::string text;
    for (std::size_t line = 0; line < grid.rows; ++line) {
        if (line > 0)
            text += "\r\n";
        const std::size_t row = grid.rows - 1 - line;
        for (std::size_t column = 0; column < grid.columns; ++column) {
            if (column > 0)
                text += '\t';
            text += GeneralNumberText(grid.values[column + row * grid.columns], decimalSeparator);
        }
    }
    return text;
}

std::optional<NumberGrid> ReadGridText(std::string_view text, char decimalSeparator)
{
    if (text.empty() || text.size() >= MaxClipboardText)
        return std::nullopt;
    // A final line end closes the last line and adds no row.
    if (text.back() == '\n')
        text.remove_suffix(1);

    std::vector<std::vector<double>> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t lf = text.find('\n', start);
        std::string_view line = text.substr(start, lf == std::string_view::npos ? lf : lf - start);
        // When the text ended in CR LF, only the LF has gone so far; the last line's CR is dropped
        // here like the others.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::vector<double>& cells = lines.emplace_back();
        std::size_t cellStart = 0;
        // Runs at least once per line, so a blank line yields one empty cell, and a TAB at the end
        // of a line adds another; ParseGeneralNumber refuses both.
        while (true) {
            const std::size_t tab = line.find('\t', cellStart);
            std::string_view cell =
                line.substr(cellStart, tab == std::string_view::npos ? tab : tab - cellStart);
            while (!cell.empty() && IsTrailingJunk(cell.back()))
                cell.remove_suffix(1);
            const std::optional<double> value = ParseGeneralNumber(cell, decimalSeparator);
            if (!value)
                return std::nullopt;
            cells.push_back(*value);
            if (tab == std::string_view::npos)
                break;
            cellStart = tab + 1;
        }
        // The first line sets the width for the rest and is compared with itself.
        if (cells.size() != lines.front().size())
            return std::nullopt;
        if (lf == std::string_view::npos)
            break;
        start = lf + 1;
    }

    // At least one line with one cell has been read by now, so front() is valid and the grid is
    // not empty.
    NumberGrid grid;
    grid.columns = lines.front().size();
    grid.rows = lines.size();
    grid.values.resize(grid.columns * grid.rows);
    // The first text line is the highest row.
    for (std::size_t line = 0; line < grid.rows; ++line) {
        const std::size_t row = grid.rows - 1 - line;
        for (std::size_t column = 0; column < grid.columns; ++column)
            grid.values[column + row * grid.columns] = lines[line][column];
    }
    return grid;
}

} // namespace qyr::editors
