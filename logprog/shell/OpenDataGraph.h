#pragma once

// The open road of a data file: File > Open, the files handed over by other programs or a
// second instance, and the command line all end in OpenDataGraph.
#include "logprog/shell/GraphWindowSeam.h"
#include "logprog/shell/Vorn99Commands.h"

#include <string>

namespace qyr::logshell {

inline constexpr char DataFilesFilter[] = "Data Files (*.stf)|*.stf";

// Opens the file in the open data-file table (with the current maths library; calculate: run
// the maths channels) and shows it in a new graph window, then runs the graph setup (or the
// auto-run template). nullptr when the file could not be opened or the setup was cancelled
// (the new window is closed and the file released).
GraphWindowLink* OpenDataGraph(Vorn99Frame& frame, const std::string& fileName, bool calculate);

// A file named by another program, a second instance or the command line: opened with
// "Calculate On Open". checkExists: a missing file is said ("File <name> does not exist")
// instead of being left to the open road.
void OpenNamedDataFile(Vorn99Frame& frame, const std::string& fileName, bool checkExists);

// A data file changed on disk since its samples were read, opened afresh: every graph window
// of it closed (each asking about its unsaved changes; one kept open keeps the file as it is
// and ends the reopening, false), then the file opened as a named file is. A file still shown
// by other windows (an overlay, a lap of another graph) stays with them under its name with
// " (changed on disk)", so the open reads the file again instead of sharing it.
bool ReopenDataFile(Vorn99Frame& frame, const std::string& fileName);

// The run-data model's notifier of a changed file (text: TDA::SampleError, its name and why):
// told after the event under way, once, with the offer to reopen the file.
void TellChangedDataFile(Vorn99Frame& frame, const std::string& text);

} // namespace qyr::logshell
