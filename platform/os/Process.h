#pragma once

#include <string>
#include <vector>

namespace qyr::os {

// Starts program (a path, never looked up and never given to a shell) with arguments as its
// argv[1...], each passed as it is. The child gets standard input, output and error and no
// other descriptor of ours, the default signal handling and an empty signal mask. It is
// reaped in the background, so it never lingers as a zombie and the caller never waits.
// True when the program is running; a missing or non-executable file is false (errno tells
// why), not a child that fails later. A non-empty workingFolder is the child's current folder
// (a folder that cannot be entered is false as well); empty keeps ours.
bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingFolder = {});

// As StartProcess, for a caller that watches the program's end: ended receives a descriptor
// (close-on-exec, the caller's to close) that turns readable once the program has ended, or -1
// where the system gives none (the caller then cannot tell).
bool StartWatchedProcess(const std::string& program, const std::vector<std::string>& arguments,
                         int& ended);

// Whether the program behind such a descriptor has ended; false for -1.
bool WatchedProcessEnded(int ended);

} // namespace qyr::os
