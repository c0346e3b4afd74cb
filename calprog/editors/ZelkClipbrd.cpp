/*
 * Holds a grid of numbers that is set from memory or read from clipboard text, and fits it to
 * another size by bilinear interpolation. The source and the resampled grid are separate: copying
 * writes the source, while resampling reads it and replaces only the other. A new source therefore
 * leaves the earlier resampled grid standing until Resample is called again. Values lie row by
 * row, a cell's index being column + row * columns.
 */
#include "calprog/editors/ZelkClipbrd.h"

#include <cmath>

namespace qyr::editors {

namespace {

double Cell(const NumberGrid& grid, std::size_t column, std::size_t row)
{
    if (column >= grid.columns || row >= grid.rows)
        return 0;
    return grid.values[column + row * grid.columns];
}

// The pointer holds only until the grid is replaced or reset; null stands for no grid or a
// position outside it.
double* CellPointer(std::optional<NumberGrid>& grid, uint32_t column, uint32_t row)
{
    if (!grid || column >= grid->columns || row >= grid->rows)
        return nullptr;
    return &grid->values[column + std::size_t(row) * grid->columns];
}

// The source cell at or below the position, and how far the position lies beyond it. The
// last source line is taken with fraction 0, so rounding in the step never blends in a cell
// outside the grid and the corners come out exact.
void Locate(double position, std::size_t sourceCount, std::size_t& index, double& fraction)
{
    const double cell = std::floor(position);
    // The count is tested for 0 first, as 0 - 1 would wrap round to a huge unsigned number.
    if (sourceCount == 0 || cell >= double(sourceCount - 1)) {
        index = sourceCount == 0 ? 0 : sourceCount - 1;
        fraction = 0;
        return;
    }
    index = std::size_t(cell);
    fraction = position - cell;
}

} // namespace

NumberGrid ResampleGrid(const NumberGrid& source, std::size_t columns, std::size_t rows)
{
    NumberGrid grid;
    grid.columns = columns;
    grid.rows = rows;
    grid.values.assign(columns * rows, 0.0);
    if (columns == 0 || rows == 0)
        return grid;
    // The step maps the first and last target columns onto the first and last source columns: 3
    // columns taken to 5 give 2 / 4 = 0.5, so target column 3 lies at 1.5, halfway between source
    // columns 1 and 2. A single target column has no span to divide by and takes source column 0.
    const double across = columns == 1 ? 0.0 : double(source.columns - 1) / double(columns - 1);
    const double up = rows == 1 ? 0.0 : double(source.rows - 1) / double(rows - 1);
    for (std::size_t i = 0; i < rows; ++i) {
        std::size_t r;
        double fy;
        Locate(double(i) * up, source.rows, r, fy);
        for (std::size_t j = 0; j < columns; ++j) {
            std::size_t c;
            double fx;
            Locate(double(j) * across, source.columns, c, fx);
            // On the last source line c + 1 or r + 1 lies outside the grid; Cell then gives 0, and
            // its weight is 0 as well.
            grid.values[j + i * columns] =
                Cell(source, c, r) * (1 - fx) * (1 - fy) + Cell(source, c, r + 1) * (1 - fx) * fy +
                Cell(source, c + 1, r) * fx * (1 - fy) + Cell(source, c + 1, r + 1) * fx * fy;
        }
    }
    return grid;
}

ZelkClipbrd::ZelkClipbrd(std::unique_ptr<ClipboardTextPort> clipboard)
    : clipboard(std::move(clipboard))
{}

ZelkClipbrd::~ZelkClipbrd() = default;

bool ZelkClipbrd::SetData(const double* values, uint32_t columns, uint32_t rows)
{
    NumberGrid grid;
    grid.columns = columns;
    grid.rows = rows;
    // Widened before multiplying, so that a 64-bit size_t keeps a product beyond 32 bits; values
    // must point to at least this many numbers.
    const std::size_t count = std::size_t(columns) * rows;
    grid.values.assign(values, values + count);
    source = std::move(grid);
    return true;
}

bool ZelkClipbrd::Resample(uint32_t columns, uint32_t rows)
{
    if (!source)
        return false;
    resampled = ResampleGrid(*source, columns, rows);
    return true;
}

bool ZelkClipbrd::CopyToClipboard()
{
    if (!source || !clipboard)
        return false;
    clipboard->SetText(WriteGridText(*source, clipboard->DecimalSeparator()));
    return true;
}

bool ZelkClipbrd::ReadClipboard()
{
    // Dropped before anything can fail, so a failed read never leaves the former grid to be taken
    // for the clipboard's.
    source.reset();
    if (!clipboard)
        return false;
    const std::optional<std::string> text = clipboard->Text();
    if (!text)
        return false;
    source = ReadGridText(*text, clipboard->DecimalSeparator());
    return source.has_value();
}

double ZelkClipbrd::GetResampled(uint32_t column, uint32_t row) const
{
    return resampled ? Cell(*resampled, column, row) : 0.0;
}

double ZelkClipbrd::GetSource(uint32_t column, uint32_t row) const
{
    return source ? Cell(*source, column, row) : 0.0;
}

void ZelkClipbrd::SetSource(uint32_t column, uint32_t row, double value)
{
    if (double* cell = CellPointer(source, column, row))
        *cell = value;
}

void ZelkClipbrd::SetResampled(uint32_t column, uint32_t row, double value)
{
    if (double* cell = CellPointer(resampled, column, row))
        *cell = value;
}

} // namespace qyr::editors
