#pragma once

// Data export for outside programs: chosen channels of a data file as a pair of files, an
// ".exi" that describes them (range, common period, each channel's own scaling, names, source
// and notes) and an ".exd" with their raw samples resampled at that period; and the export
// template files that keep a choice of channel names. Plain C++; the export window and the
// auto-export runner share it.
#include "logprog/model/DataAccess.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::logmodel {

// The 28 characters of the header and the end-of-file byte: 29 bytes.
inline constexpr std::string_view ExportTemplateHeader{"Vorn99 v1.00 Export Template\x1A", 29};
// The period an export starts from; every channel's own period can only lower it.
inline constexpr int32_t ExportStartPeriod = 300000;
// What the length fields hold: a byte for counts and names, 16 bits for the notes with NUL.
inline constexpr size_t ExportMaxCount = 255;
inline constexpr size_t ExportMaxName = 255;
inline constexpr size_t ExportMaxNotes = 65534;

inline constexpr char TemplateMissing[] = "Template does not exist";
inline constexpr char NotExportTemplate[] = "This is not an export template";

// The channels of names that the file has and can export, in the order of names: names not
// found, maths channels and channels whose own scaling is neither linear nor a table are left
// out.
std::vector<int32_t> ExportChannels(const TDA& tda, const std::vector<std::string>& names);
// The smallest rate period of the channels, starting from ExportStartPeriod.
int32_t ExportPeriod(const TDA& tda, const std::vector<int32_t>& channels);
// Values per column: one per period step while the step is below the duration, at least one.
// The ".exi" states exactly this count.
uint32_t ExportSampleCount(int32_t durationMs, int32_t periodMs);

// The time range in milliseconds; a whole-run export is 0 to the run time.
struct ExportRange
{
    int32_t startMs = 0;
    int32_t endMs = 0;
};

// What an export did. Not written: error says why and nothing of the pair was left behind.
struct ExportOutcome
{
    bool written = false;
    std::string error;
    std::string warning; // written, with something cut (the notes)
};

// Where the ".exi" notes come from: the short notes (1007), else the long ones (1135); or the
// short notes only (the auto-export runner's rule).
enum class ExportNotesFrom
{
    ShortOrLong,
    ShortOnly
};

// The ".exi" content for the channels (from ExportChannels) of session (its logger item
// current, left so) over range. False with error naming the field that cannot hold its value.
bool BuildExportInfo(const TDA& tda, SessionHandle session, const std::vector<int32_t>& channels,
                     ExportRange range, const std::string& sourceName, std::string& bytes,
                     std::string& error, std::string* warning = nullptr,
                     ExportNotesFrom notesFrom = ExportNotesFrom::ShortOrLong);

// The notes size and text: nothing gives size 0; a text longer than its 16-bit size field
// holds is cut to ExportMaxNotes bytes with a warning naming source.
std::string ExportNotesField(std::optional<std::string> notes, const std::string& source,
                             std::string* warning = nullptr);

// Writes basePath + ".exi" and basePath + ".exd" for the named channels of an open data
// session (logger item current). Both files are replaced only when both were written.
ExportOutcome ExportFile(const TDA& tda, SessionHandle session,
                         const std::vector<std::string>& names, ExportRange range,
                         const std::string& sourceName, const std::string& basePath,
                         ExportNotesFrom notesFrom = ExportNotesFrom::ShortOrLong);

// The output path without extension: folder + the chosen name's name part when exactly one
// file is exported, else the data file's name; the extension is dropped.
std::string ExportBasePath(const std::string& folder, const std::string& dataFile,
                           const std::string& chosenName, size_t fileCount);

// A run of the export over several data files, opened through the open-file table.
struct ExportJob
{
    std::vector<std::string> files;
    std::vector<std::string> channels;
    std::string folder;
    std::string chosenName;
    // The zoom range; used only with exactly one file.
    std::optional<ExportRange> zoom;
};

struct ExportReport
{
    int32_t written = 0;
    std::vector<std::string> unopened; // files that could not be opened
    std::vector<std::string> errors;   // "<file>: <why>" for files opened but not written
    std::vector<std::string> warnings;
};

ExportReport ExportDataFiles(const ExportJob& job);

// Export template files: header, one count byte, then each name as length byte and bytes.
// False with error naming what does not fit (more than 255 names, a name over 255 bytes) or
// the write failure; an existing file is then left as it was.
bool SaveExportTemplate(const std::string& fileName, const std::vector<std::string>& names,
                        std::string& error);
// The names of a template's bytes; nothing for another header or a file cut short.
std::optional<std::vector<std::string>> ParseExportTemplate(std::string_view bytes);
// False with error TemplateMissing or NotExportTemplate.
bool LoadExportTemplate(const std::string& fileName, std::vector<std::string>& names,
                        std::string& error);

} // namespace qyr::logmodel
