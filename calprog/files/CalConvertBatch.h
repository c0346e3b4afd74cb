#pragma once

// The conversion of old ".zdf" calibrations into ".cal" files, without windows: the file search,
// the flags of one file, the conversion of one file with its questions behind an answer
// interface, the converted name, the repointing of the recent-file entries and the batch over a
// folder. The wizard (CalConvert.h) is a thin window over it. Folder texts end with "/".
#include "calprog/model/CalibrationRef.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace qyr::files {

// Why one file was not converted; the numbers are those the error list has always used.
enum class ConvertFailure : uint8_t
{
    FoldersMissing = 1, // Dir "ZDF_Files" or "Cal" is missing
    Skipped = 2,        // Skip at an existing-file question
    AllCanceled = 3,    // Cancel at an existing-file question: the batch ends
    MoveFailed = 4,     // the old file could not be moved
    LoadFailed = 5,     // the old file could not be read, or its identity names no file
    SaveFailed = 6,     // the ".cal" could not be written
};

// One failed conversion: the message the error list shows and the failure.
class TCalConvertError : public std::runtime_error
{
public:
    TCalConvertError(ConvertFailure failure, const std::string& message)
        : std::runtime_error(message), Failure(failure)
    {}
    ConvertFailure Failure;
};

// The flag word of one file.
namespace ConvertFlags {
inline constexpr uint16_t RaiseErrors = 0x001;     // always set
inline constexpr uint16_t CalCurrent = 0x002;      // ".cal" beside the old file
inline constexpr uint16_t CalCalibrations = 0x004; // ".cal" in the calibrations folder
inline constexpr uint16_t CalUser = 0x008;         // ".cal" in the Dir "Cal" folder
inline constexpr uint16_t BackupCurrent = 0x010;   // the old file is not moved
inline constexpr uint16_t BackupOld = 0x020;       // old file into the Dir "ZDF_Files" folder
inline constexpr uint16_t BackupUser = 0x040;      // the same, a folder the user chose
inline constexpr uint16_t InRecentList = 0x080;    // the old path is in the recent-file list
inline constexpr uint16_t IsLastZdf = 0x100;       // ... as its first entry, from "LastZDF"
} // namespace ConvertFlags

// The answer to "The ... File "<path>" already exists".
enum class OverwriteAnswer : uint8_t
{
    SaveOver = 0,
    SaveOverAll = 1,
    Rename = 2, // path holds the name chosen
    Skip = 3,
    Cancel = 4,
};

// What the conversion asks its user and tells its window.
class ConvertHost
{
public:
    virtual ~ConvertHost() = default;
    // Whether an existing file may be replaced: oldFileMode for the moved ".zdf", otherwise the
    // ".cal". Rename changes path.
    virtual OverwriteAnswer AskOverwrite(bool oldFileMode, std::string& path) = 0;
    // The program's calibrations folder, ending with "/", for ConvertFlags::CalCalibrations.
    virtual std::string CalibrationsFolder() = 0;
    // File index (from 0) is done; with processMessages the window repaints now.
    virtual void FileDone(size_t /*index*/, bool /*processMessages*/) {}
};

// The texts of the failures.
std::string FoldersMissingText();
std::string SkippedText();
std::string AllCanceledText();
std::string MoveFailedText(const std::string& from, const std::string& to);
std::string LoadFailedText(const std::string& oldPath);
std::string SaveFailedText(const std::string& oldPath);
// The error list's line for a file: its name, " :- " and the message.
std::string ErrorLine(const std::string& path, const std::string& message);
// "No *.zdf files found in folder "<folder>"".
std::string NoFilesText(const std::string& folder);
// The wizard's help text for a program of that short name.
std::string CalConvertHelpText(const std::string& programName);

// The file name of a path (after its last "/"), and its folder with the "/".
std::string FileNameOf(const std::string& path);
std::string FolderOf(const std::string& path);
// Case-insensitive equality of ASCII letters, as the recent-file list compares paths.
bool SamePathText(const std::string& a, const std::string& b);

// Appends the ".zdf" files of folder (any case of the extension), ordered by name, and with
// recurse those of its sub-folders after them, depth first. Walks without recursion, never
// follows a link to a folder and takes only files. Folders that cannot be read go to
// unreadable (once each) when it is given.
void FindOldCalibrations(std::vector<std::string>& list, const std::string& folder, bool recurse,
                         std::vector<std::string>* unreadable = nullptr);

// The recent-file list as the batch reads it: Defaults "LastZDF" first when it exists
// (lastFound set), then the Reopen values 1 to 10 that exist, in number order.
std::vector<std::string> ReadRecentFileList(bool& lastFound);

// The flag word of one file: RaiseErrors, the two choices (one .cal and one old-file flag), and
// InRecentList / IsLastZdf from the first entry of recentList equal to path.
uint16_t ConversionFlags(const std::string& path, const std::vector<std::string>& recentList,
                         bool lastFound, uint16_t choices);

// The ".cal" path for an old file that was just loaded: the old file's folder, its name without
// every extension, ".", the ECU type, ".", the version and ".cal", both read from the header of
// the calibration it was loaded into. An identity that could not name a file throws LoadFailed.
std::string MakeConvertedName(const std::string& oldPath, const model::CalibrationRef& calibration);

// Repoints the first Reopen value equal to oldPath (any case) to newPath and, with IsLastZdf,
// "LastZDF"; keys and values that are absent stay absent.
void UpdateRecentFileNames(const std::string& oldPath, const std::string& newPath, uint16_t flags);

// Moves a file; across file systems it is copied and the original removed. Without replace an
// existing target is never touched and the move fails. False when the file was not moved.
bool MoveOldFile(const std::string& from, const std::string& to, bool replace);

// Converts one file: loads it into the current slots silently, applies the user's scalar
// settings, saves the ".cal" where the flags say, repoints the recent-file entries and only
// then moves the old file; the slots are empty again afterwards. Every failure throws
// TCalConvertError. firstOfBatch forgets the "Save Over All" answers of the batch before.
// calibration: the current calibration, the one the loads go into.
void ConvertOldCalibration(ConvertHost& host, const model::CalibrationRef& calibration,
                           const std::string& oldPath, uint16_t flags, bool firstOfBatch);

// The settings of one batch, from the wizard's controls.
struct ConvertBatchSettings
{
    std::string folder; // the conversion folder, ending with "/"
    bool recurse = false;
    uint16_t choices = ConvertFlags::CalCalibrations | ConvertFlags::BackupOld;
    std::string calFolderText;    // stored as Dir "Cal"
    std::string backupFolderText; // stored as Dir "ZDF_Files"
};

// One batch over a folder: made, it stores the two Dir values, reads the recent-file list and
// finds the files; Run converts them in turn until the end or a Cancel.
class ConvertBatch
{
public:
    struct Error
    {
        std::string path;
        std::string message;
    };

    explicit ConvertBatch(const ConvertBatchSettings& settings);

    const std::vector<std::string>& Files() const { return files_; }
    // Lines for the folders that could not be read, then for the files that failed.
    const std::vector<Error>& Errors() const { return errors_; }
    bool Canceled() const { return canceled_; }

    // calibration: the current calibration, the one the loads go into.
    void Run(ConvertHost& host, const model::CalibrationRef& calibration);

private:
    ConvertBatchSettings settings_;
    std::vector<std::string> files_;
    std::vector<std::string> recent_;
    bool lastFound_ = false;
    std::vector<Error> errors_;
    bool canceled_ = false;
};

} // namespace qyr::files
