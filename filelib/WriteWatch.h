#pragma once

namespace velmora {

// Finds writes into files held open, so that a file whose bytes are still those read is told
// apart from one rewritten in place, whatever happened to its times. A write or a cut of the
// file raises a modification; a change of its mode, times, links, name or extended attributes
// (a chmod, a touch, a backup's hard link, a move, an indexer's tag) does not.
//
// One watching instance serves the process (the system allows a user few of them) and one
// watch each file, shared by the sessions holding the same file.
namespace writewatch {

// Starts watching the file open as fd; a handle, or -1 when the file cannot be watched here
// (no watching on this system, its limits reached, or a file system whose writers may be
// other machines, which the watch would never see).
int Start(int fd);

enum class Seen
{
    Nothing,
    Written,
    // Events were lost or the watch went away: the watch can no longer tell.
    Unknown,
};
// What the watch has seen of the file since Start.
Seen Look(int handle);
void Stop(int handle);

} // namespace writewatch
} // namespace velmora
