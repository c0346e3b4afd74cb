#pragma once

namespace velmora {

// Finds writes into files held open, so that a file whose bytes are still those read is told
// apart from one rewritten in place, whatever happened to its times. A write or a cut of the
// file raises a modification; a change of its mode, times, links, name or extended attributes
// (a chmod, a touch, a backup's hard link, a move, an indexer's tag) raises a change of its
// status. A write through another program's shared mapping raises neither: it only moves the
// modification time, which the caller compares where no change of status was seen.
//
// One watching instance serves the process (the system allows a user few of them) and one
// watch each file, shared by the sessions holding the same file.
namespace writewatch {

// Why a file is not watched, or no longer can be: its times stand in.
enum class Blind
{
    None,
    NotLocal, // a file system not known to be local: its writers may be other machines
    Limits,   // the system's limit of watching instances, watches or descriptors reached
    Lost,     // the watch's queue overflowed or the watch went away
    Unable,   // no watching on this system
};
// The reason as the texts of the library end it ("its file system is not known to be local").
const char* BlindReason(Blind blind);

// Starts watching the file open as fd; a handle, or -1 with why when the file cannot be
// watched here (a file system not known to be local, whose other writers the watch would never
// see, no watching on this system or its limits reached).
int Start(int fd, Blind* why = nullptr);

enum class Seen
{
    Nothing,
    // A change of status since the previous Look, and no write.
    Status,
    Written,
    // Events were lost or the watch went away: the watch can no longer tell.
    Unknown,
};
// What the watch has seen of the file: a write or a loss since Start, a change of status
// since the previous Look.
Seen Look(int handle);
void Stop(int handle);

} // namespace writewatch
} // namespace velmora
