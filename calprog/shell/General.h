#pragma once

// The folder of each kind of file the calibration program reads or writes, kept in the
// settings store and made on first use, and the names proposed for PC log files.
#include "calprog/model/RegFunc.h"

#include <chrono>
#include <memory>
#include <string>

namespace qyr::shell {

// The kinds of GetFolder. Any other number is the program folder.
namespace FolderKind {
inline constexpr int Templates = 0;
inline constexpr int Dashboards = 1;
inline constexpr int Firmware = 2;
inline constexpr int Definitions = 3;
inline constexpr int Calibrations = 4;
inline constexpr int Logs = 5;
inline constexpr int ImportExport = 6;
} // namespace FolderKind

class General
{
public:
    // The program folder is the one the program treats as its own (QYR_PROGRAM_DIR, else the
    // executable's folder).
    General();
    explicit General(std::string programDirectory);
    General(const General&) = delete;
    General& operator=(const General&) = delete;

    // The folder of a kind, ending with "/"; it exists when this returns. An unset kind gets
    // its default sub folder, which is stored. A folder that cannot be made gives the program
    // folder, as does a kind without a folder of its own.
    std::string GetFolder(int kind);
    // Stores the folder of a kind with a trailing "/"; false for a kind without a folder.
    // A write the store refuses throws ERegistryException.
    bool SetFolder(int kind, const std::string& path);

    // The name proposed for the next PC log, without folder and extension, by "LNType": date
    // names "ddmmyy_nnn", custom names "<CustomFName>_nnn", or nothing. The name given out is
    // stored as "LastAFN" and kept in LogNameProposal.
    std::string ProposeLogFileName();
    std::string ProposeLogFileName(std::chrono::year_month_day today);
    // The path a log is saved under when the user changed the proposed name: in custom-name
    // mode a new name starts a new series "<name>_000" and becomes the custom name; the custom
    // name itself, and every other mode, keep the path chosen.
    std::string ResolveLogFileName(const std::string& chosenPath);

    const std::string& ProgramDirectory() const { return programDirectory_; }
    // The program folder followed by "/".
    std::string ProgramFolder() const;

    std::string LogNameProposal;

private:
    // Where the default sub folders lie: the program folder when it can be written, else the
    // user's data folder for the program.
    const std::string& DefaultBase();

    qyr::model::RegFunc registry_;
    std::string programDirectory_;
    std::string defaultBase_;
};

// A standard folder and its change through the program's folders, or a General of their own
// when there are none (before the main window makes them).
std::string FolderOfKind(General* folders, int kind);
// The folder of a file the user chose becomes the standard folder of that kind.
void StoreFolderOfFile(General* folders, int kind, const std::string& file);

// Texts for ProposeLogFileName, pure so that they are checked without a store.
// "ddmmyy".
std::string DateBaseName(std::chrono::year_month_day day);
// "_00n", "_0nn" or "_nnn..." for n of 0 or more.
std::string SeriesSuffix(int n);
// The number after the one a three-digit text counts, or 0 when the text is not all digits
// (so the series starts again at 000).
int NextInSeries(const std::string& digits);

} // namespace qyr::shell
