#pragma once

// What the user is told when an open data file no longer holds the samples read from it (cut
// or rewritten on disk since, or unreadable from its disk): every graph window first shows
// what its files still hold, then one box says why and offers to reopen the file. The box is
// the dialog seam's; the reopening is the main window's (GraphHost::ReopenDataFile).
#include "logprog/model/DataFileLookup.h"

#include <cstdint>
#include <string>

namespace qyr::graphs {

// Named with its namespace below: a test's alias of that name does not hide it.
class GraphHost;

// The question under the reason in the box of a host that can reopen the file.
inline constexpr char ReopenQuestion[] =
    "Its windows no longer show its samples. Close them and open the file again?";

// text: the file's name and why (TDA::SampleError); fileName: the file as the open-file table
// names it. With a host, its graph windows follow the change first and Yes reopens the file
// (after the event under way); without one, or without a file name, the box only says why.
void TellChangedFile(graphs::GraphHost* host, const std::string& fileName, const std::string& text);
// The same after the event under way (a change is often found inside a paint). A box told in
// the meantime for that text, by TellChangedFile, is not told again.
void PostChangedFileTell(graphs::GraphHost* host, const std::string& fileName,
                         const std::string& text);

// For a command on session's file: false while the file holds its samples; else the user is
// told (as TellChangedFile) and the command does nothing.
bool RefuseChangedFile(graphs::GraphHost* host, logmodel::DataFileLookup& files, int32_t session);

} // namespace qyr::graphs
