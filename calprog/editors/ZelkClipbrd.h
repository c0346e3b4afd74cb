#pragma once

#include "calprog/editors/ClipboardText.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qyr::editors {

// The system clipboard as the grid sees it: plain text and the user's decimal separator. The
// program's adapter reaches QClipboard (QtClipboardText.h); tests hold the text themselves.
class ClipboardTextPort
{
public:
    virtual ~ClipboardTextPort() = default;
    // The clipboard's content becomes this plain text.
    virtual void SetText(const std::string& text) = 0;
    // Nothing when the clipboard holds no text.
    virtual std::optional<std::string> Text() const = 0;
    virtual char DecimalSeparator() const = 0;
};

// The grid of numbers that every Copy and Paste of the editors exchanges with the system
// clipboard as text, and the resampler that fits a grid to a selection of another size.
class ZelkClipbrd
{
public:
    // Without a port the grid only resamples, as the interpolating commands use it.
    explicit ZelkClipbrd(std::unique_ptr<ClipboardTextPort> clipboard = nullptr);
    ~ZelkClipbrd();
    ZelkClipbrd(const ZelkClipbrd&) = delete;
    ZelkClipbrd& operator=(const ZelkClipbrd&) = delete;

    // The source grid becomes a copy of columns x rows values, row 0 the lowest row.
    bool SetData(const double* values, uint32_t columns, uint32_t rows);
    // Bilinear resampling of the source grid to columns x rows, its corners kept; false, and
    // nothing changed, without a source grid.
    bool Resample(uint32_t columns, uint32_t rows);
    // False without a source grid or a clipboard.
    bool CopyToClipboard();
    // False when the clipboard holds no text or no grid of numbers (see ReadGridText); the
    // source grid is then gone.
    bool ReadClipboard();

    // 0 outside the grid or without one.
    double GetResampled(uint32_t column, uint32_t row) const;
    double GetSource(uint32_t column, uint32_t row) const;
    // Nothing outside the grid.
    void SetSource(uint32_t column, uint32_t row, double value);
    void SetResampled(uint32_t column, uint32_t row, double value);

    bool HasSource() const { return source.has_value(); }
    uint32_t SourceColumns() const { return source ? uint32_t(source->columns) : 0; }
    uint32_t SourceRows() const { return source ? uint32_t(source->rows) : 0; }
    uint32_t ResampledColumns() const { return resampled ? uint32_t(resampled->columns) : 0; }
    uint32_t ResampledRows() const { return resampled ? uint32_t(resampled->rows) : 0; }

private:
    std::unique_ptr<ClipboardTextPort> clipboard;
    std::optional<NumberGrid> source;
    std::optional<NumberGrid> resampled;
};

// Bilinear resampling of a grid to columns x rows (see ZelkClipbrd::Resample).
NumberGrid ResampleGrid(const NumberGrid& source, std::size_t columns, std::size_t rows);

} // namespace qyr::editors
