#pragma once

// The one table of open data files of the process. A data file is opened once: the first
// opener reads it into a session, checks it, applies the maths libraries, calculates and
// builds its run-data model; every further opener of the same name shares the entry. Every
// window reaches a data file's session, model and name only through this table.
//
// UI thread only. The dialogs the open road shows (the maths selector, the maths evaluator,
// the save dialog) are the program's, installed as DataFileViews; message boxes go through
// the dialog seam.
#include "logprog/model/DataAccess.h"
#include "logprog/model/DataFileLookup.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qyr::logmodel {

// One open data file.
struct TDMS
{
    std::string FileName; // as the first opener gave it
    SessionHandle Session = -1;
    int32_t UseCount = 1;
    std::unique_ptr<TDA> DataAccess;
    bool Modified = false;
    // The window operation (DataFileOperation) in which the library last found the file
    // holding the samples read; 0 for none.
    uint64_t CheckedIn = 0;
};

// The windows of the open road. Without views installed nothing is shown: no selection is
// asked, the maths are calculated without a window and nothing is saved.
class DataFileViews
{
public:
    virtual ~DataFileViews() = default;
    // Offers the library's maths channels (its root the current block) for selection and
    // writes the choices into the library session; false when there was nothing to show.
    virtual bool SelectMaths(SessionHandle library) = 0;
    // Calculates the pending maths channels of a data session (its logger item current).
    virtual void CalculateMaths(SessionHandle session, const std::vector<int32_t>& pending) = 0;
    // The save dialog, starting in the file's folder with its name; empty for a cancel.
    virtual std::string SaveDataFileAs(const std::string& title, const std::string& fileName) = 0;
};

// Installs the program's views (null: none) and returns the ones replaced.
DataFileViews* SetDataFileViews(DataFileViews* views);
// The program folder, where the filter table "QyrFilter.mth" lives.
void SetDataFileProgramDir(const std::string& programDir);
const std::string& DataFileProgramDir();

// The table itself, in opening order (tests and the program's end look at it).
const std::vector<TDMS>& DataFileTable();

// Said as a file opens whose channels include more than one named "Distance".
inline constexpr char DistanceNameSharedText[] =
    "More than one channel of this file is named \"Distance\": which is the run's distance "
    "cannot be told, so none is used as the distance and none is repaired.";

bool OpenDataFile(const std::string& fileName, SessionHandle& session,
                  const std::string& mathsLibrary, bool calculate);
// Releases one use; the last saves on request and closes. False when the session is not open.
bool CloseDataFile(SessionHandle session);
// At program end: the save question for each modified file, then every session closed.
void CloseAllDataFiles();

int32_t IndexOfSession(SessionHandle session);
// Exact, case-sensitive.
int32_t IndexOfDataFile(const std::string& fileName);
// Value 1018 of the session's current block (run time in ms), 0 when absent.
int32_t GetRunTime(SessionHandle session);
// The run-data object; before handing it out, the library is asked whether the file still
// holds the samples read (TDA::CheckSamples): once a window operation while one is under way,
// otherwise at every call.
bool GetDataAccess(SessionHandle session, TDA*& tda);
// One window operation (a redraw, a computation over the runs shown): while one lives, each
// open file is checked at its first access only, however often the operation reaches it.
// Operations may nest; the outermost one counts.
class DataFileOperation
{
public:
    DataFileOperation();
    ~DataFileOperation();
    DataFileOperation(const DataFileOperation&) = delete;
    DataFileOperation& operator=(const DataFileOperation&) = delete;
};
// How often GetDataAccess has asked the library about a file so far (tests count them).
uint64_t DataFileChecks();
std::string GetDataFileName(SessionHandle session);
// The table as the window models reach it (their tests hand them a fake instead).
DataFileLookup& OpenDataFiles();
int32_t DataFileCount();
SessionHandle SessionAtIndex(int32_t index);
// The open files' sessions in table order.
std::vector<SessionHandle> OpenSessionList();
void SetDataFileModified(SessionHandle session, bool modified);
// After a save under a new name: the entry is known by that name from now on, so a later open
// of it shares the session. False when the session is not open.
bool RenameDataFile(SessionHandle session, const std::string& fileName);

void SaveDataFilePrompt(int32_t index, SessionHandle session);
// Calculates the maths channels still to calculate.
void CalculateMaths(TDA& tda, SessionHandle session);
// What a maths library did to a run: each channel not added as "channel \"<name>\": <why>".
struct MathsApplied
{
    int32_t added = 0; // channels added for calculation
    // Channels the run cannot calculate, whose results the file holds: kept as saved.
    std::vector<std::string> kept;
    // Channels the run cannot calculate and does not hold: left out.
    std::vector<std::string> notAdded;
};
// Said of the kept channels, each on a line of its own after it.
inline constexpr char MathsKeptAsSavedText[] =
    "Some maths channels of this file cannot be calculated from its channels and keep the "
    "values saved in it; they are not recalculated.";
// Said of the channels left out, each on a line of its own after it.
inline constexpr char MathsNotAddedText[] =
    "Some maths channels cannot be calculated from the channels of this file and are not added.";

// Copies a maths library's (selected) channels and their equations into the data session,
// whose current block is the logger item. select: offer the library's channels for selection
// first. A channel is added only where its inputs are channels of the run, or channels of the
// library added with it; the others are left out, and a result of that name the file holds
// stays as it was saved. Nothing is added, and the session is not touched, where no channel is.
MathsApplied ApplyMathsLibrary(TDA& tda, SessionHandle session, const std::string& library,
                               bool select);
// Once the maths were calculated: the channels a library brought (OptionalMaths) that are still
// not calculated because an input they read is no channel of this run, taken out of the
// session, whose current block is the logger item, so that no save writes a channel without
// samples that every later open would have to leave out. A channel that reads one taken out
// goes too. Each as "channel \"<name>\": <why>", in the order they went.
std::vector<std::string> DropUncalculableMaths(TDA& tda, SessionHandle session);

} // namespace qyr::logmodel
