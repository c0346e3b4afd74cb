// Arbitrary text into the clipboard grid's reader and the formula evaluator. An accepted text
// must be a whole grid: every line (LF-separated, a final line end adding none) holds the same
// number of TAB-separated cells, and the grid written back must read again with its size. The
// evaluator must return for any text, however deeply bracketed.
#include "calprog/editors/ClipboardText.h"
#include "calprog/editors/Formula.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace qyr::editors;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "clipboard_formula: %s\n", what);
        std::abort();
    }
}

void CheckGrid(std::string_view text, char separator)
{
    const std::optional<NumberGrid> grid = ReadGridText(text, separator);
    if (!grid)
        return;
    Check(grid->columns > 0 && grid->rows > 0, "an empty grid was accepted");
    Check(grid->values.size() == grid->columns * grid->rows, "grid size and values disagree");
    if (text.back() == '\n')
        text.remove_suffix(1);
    std::size_t lines = 1;
    std::size_t cells = 1;
    for (char c : text) {
        if (c == '\t') {
            ++cells;
        } else if (c == '\n') {
            Check(cells == grid->columns, "a line with another cell count was accepted");
            ++lines;
            cells = 1;
        }
    }
    Check(cells == grid->columns, "the last line has another cell count");
    Check(lines == grid->rows, "row count differs from the line count");

    const std::optional<NumberGrid> again =
        ReadGridText(WriteGridText(*grid, separator), separator);
    Check(again && again->columns == grid->columns && again->rows == grid->rows,
          "a written grid does not read back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckGrid(text, '.');
    CheckGrid(text, ',');
    EvaluateFormula(10.0f, text);
    return 0;
}
