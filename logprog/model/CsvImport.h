#pragma once

// The text import: a table with the time in seconds in its first column and one channel per
// further column, separated by commas or TABs, becomes a data file. Every column is resampled
// at one rate chosen from the smallest time step and stored as 16-bit raw samples, either
// scaled by the shared "Raw 16" unit scaling (whole numbers) or by a scaling fitted to each
// column's range (real numbers).
//
// The table is read line by line, never whole: the memory an import takes is the run data it
// makes and one line.
//
// Use: Load (or SetText), Parse, on an integer import ask about OutsideCount() and call
// ClampOutside, then Resample and Build. Numbers are read with the C locale, whatever the
// user's locale.
#include "logprog/model/VelmoraImport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::logmodel {

enum class ImportKind
{
    Integer = 0,
    Float = 1,
};

// The longest line a table can need: a label row of the most columns (10,000) with names of
// the longest a data file keeps. A longer line is refused with its number.
inline constexpr size_t CsvLineLimit = size_t(4) << 20;

struct CsvImportOptions
{
    // 1-based; 0 and 1 both start at the first line.
    int32_t startRow = 1;
    // The start row holds the channel names; else they are "Chan 1", "Chan 2" ...
    bool labelRow = true;
    ImportKind kind = ImportKind::Integer;
    // Row buffers grown by 1000 rows at a time, each time copied: the old way, kept for the
    // benchmark only. The result is the same.
    bool literalGrowth = false;
};

// The preview: up to limit lines of the file (without their line ends), ending before a line
// too long for a table. False when the file cannot be read, with the file and the reason in
// error when given.
bool ReadPreviewLines(const std::string& fileName, std::vector<std::string>& lines,
                      size_t limit = 10, std::string* error = nullptr);

// Fields are read as the common writers of tables put them: a field that starts with a quote
// ends at its closing quote, separators inside it are its text, and a doubled quote inside it
// is one quote.
//
// "," when the row holds a comma, else TAB (so too when its commas are all inside quoted
// fields between TABs).
char SeparatorOf(std::string_view row);
// The separators plus one when text follows the last one (a trailing separator adds no
// column); 0 for an empty row.
int32_t CountColumns(std::string_view row, char separator);
// The text of field n counted from 0 (a quoted one without its quotes); none for a row with
// fewer fields.
std::optional<std::string> GetField(std::string_view row, char separator, int32_t n);

// The scaling of one column of a float import.
struct ColumnScale
{
    double minimum = 0;
    double maximum = 0;
    double gain = 1;
};

class CsvImport
{
public:
    // Takes the file for Parse, which reads it. False, with Error() naming the file and the
    // system's reason, when it cannot be read.
    bool Load(const std::string& fileName);
    void SetText(std::string text);

    // Reads the rows. False with Error() saying why (the line and column of a field that is
    // not a number, quoted by its start; a time that goes backwards; a row with fewer fields
    // than columns; a column with no number in any row; a line too long; no data rows; no
    // channel columns; UTF-16 text, lines ending in CR alone, fields separated by ';').
    // An empty field takes the value before it in its column, or the first after it where the
    // column starts empty. The column under a label row's last separator, which the label row
    // leaves unnamed, is kept from the row that first holds a value there, the rows it leaves
    // empty filled so, and is left out when a value in it is not a number. The table's last
    // line, cut short, is left out. Notice() says what was filled or left out.
    bool Parse(const CsvImportOptions& options);
    // After a Parse: what the user is told of a table imported with its last line left out;
    // empty otherwise.
    const std::string& Notice() const { return notice_; }

    // Integer import: the values outside 0 ... 65535 and the columns holding them, and the
    // question to ask. Parse leaves them clamped to 0 or 65535.
    int64_t OutsideCount() const { return outsideCount_; }
    const std::vector<std::string>& OutsideColumns() const { return outsideColumns_; }
    std::string OutsideQuestion() const;

    // Chooses the rate and fills the samples. False when the samples would not fit a data
    // file (Error() says so).
    bool Resample();

    // Builds the data file in a new session and returns it in session (the caller saves and
    // closes it). False, with no session left open, when the library refuses; Error() then
    // holds the library's text.
    bool Build(SessionHandle& session);

    const std::string& Error() const { return error_; }
    char Separator() const { return separator_; }
    // With the time column.
    int32_t ColumnCount() const { return columnCount_; }
    const std::vector<std::string>& ChannelNames() const { return names_; }
    // Row times in whole ms.
    const std::vector<int64_t>& TimesMs() const { return times_; }
    size_t RowCount() const { return times_.size(); }
    // In ms; 300,000,000 (300,000 s) until two rows were read.
    int64_t SmallestStepMs() const { return smallestStep_; }
    int32_t RunTime() const { return runTime_; }
    int32_t RateIndex() const { return rateIndex_; }
    int64_t SampleCount() const { return sampleCount_; }
    // Per channel: the raw value of each row, and the resampled samples.
    const std::vector<uint16_t>& RowRaw(size_t channel) const { return raw_[channel]; }
    const std::vector<uint16_t>& Samples(size_t channel) const { return samples_[channel]; }
    // Float import only.
    const ColumnScale& Scale(size_t channel) const { return scales_[channel]; }
    ImportKind Kind() const { return options_.kind; }

private:
    bool Fail(std::string message);
    bool ParseRows(const CsvImportOptions& options);
    void ReadNames(std::string_view labels);
    void ScaleFloatColumns(std::vector<std::vector<double>>& values);

    // The table: a file read at each pass, or a text given whole.
    std::string fileName_;
    bool fromFile_ = false;
    std::string text_;
    CsvImportOptions options_;
    std::string error_;
    std::string notice_;
    char separator_ = ',';
    int32_t columnCount_ = 0;
    std::vector<std::string> names_;
    std::vector<int64_t> times_;
    std::vector<std::vector<uint16_t>> raw_;
    std::vector<std::vector<uint16_t>> samples_;
    std::vector<ColumnScale> scales_;
    int64_t smallestStep_ = 300000000;
    int32_t runTime_ = 0;
    int32_t rateIndex_ = 0;
    int64_t sampleCount_ = 0;
    int64_t outsideCount_ = 0;
    std::vector<std::string> outsideColumns_;
};

} // namespace qyr::logmodel
