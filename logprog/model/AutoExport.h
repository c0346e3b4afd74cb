#pragma once

// Auto-export templates (".aet"): everything one data export needs (channels, range, where the
// pair goes and under which name, a program to start on it) kept in a structured file, and the
// runner that applies one to an open data file.
#include "logprog/model/VelmoraImport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qyr::logmodel {

// The template's content as stored.
struct AutoExportTemplate
{
    bool entireRun = true;                     // else the caller's zoom range
    std::optional<std::string> program;        // started on the ".exd" after the export
    bool absolute = false;                     // folder is absolute, else below the data file's
    std::string folder;                        // absolute folder or "\sub" text
    std::optional<std::string> outputName;     // "Use" name, else the data file's
    std::optional<std::string> exportTemplate; // where the channel names came from
    std::vector<std::string> channels;         // none: every channel

    bool operator==(const AutoExportTemplate&) const = default;
};

// False when the file is not a structured file or has no template item; error, when given,
// then names the file and the reason.
bool ReadAutoExportTemplate(const std::string& fileName, AutoExportTemplate& content,
                            std::string* error = nullptr);
// Saved through the library (atomically); false with error naming the file and the reason.
bool WriteAutoExportTemplate(const std::string& fileName, const AutoExportTemplate& content,
                             std::string& error);

// The output path without extension for a data file, or nullopt with error: an off-source
// folder text may not climb out of the data file's folder, a "Use" name is not empty and has
// no folder part, the name used is not dots only, and an absolute folder must be given.
std::optional<std::string> AutoExportBasePath(const AutoExportTemplate& content,
                                              const std::string& dataFile, std::string& error);

// What an export template file the editor takes holds: its names, or why not.
enum class ExportTemplateCheck
{
    Ok,
    Missing,
    NotTemplate,
    ReadError
};
ExportTemplateCheck CheckExportTemplate(const std::string& fileName,
                                        std::vector<std::string>& names);

inline constexpr char AutoExportProgramsSection[] = "Settings\\AutoExportPrograms";

// Asks once per template and program whether the template may start it; a Yes is stored.
bool ConfirmAutoExportProgram(const std::string& templateFile, const std::string& program);

class TAutoExp
{
public:
    // The caller's zoom range, used unless the template says entire run time.
    int32_t StartTime = 0;
    int32_t EndTime = 0;

    // False with LoadError() naming the file and the reason.
    bool LoadTemplate(const std::string& fileName);
    const std::string& LoadError() const { return loadError_; }
    const AutoExportTemplate& Template() const { return content_; }
    bool RunProg() const { return content_.program.has_value(); }

    // Writes the ".exi"/".exd" pair of the session's data file; message says what happened.
    bool Export(SessionHandle session, std::string& message);
    // Starts the template's program on the ".exd" written by Export (after asking, once).
    bool RunProgram(std::string& message);
    // The ".exd" path after a successful Export.
    const std::string& OutputPath() const { return outputPath_; }

private:
    std::string templateFile_;
    AutoExportTemplate content_;
    std::string outputPath_;
    std::string loadError_;
};

} // namespace qyr::logmodel
