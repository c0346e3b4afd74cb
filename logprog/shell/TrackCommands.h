#pragma once

// The Track menu's commands on the main window's side: the track file chosen and read
// (LoadTrackFile), the track creator's result taken, the map window opened or updated, and the
// last track file read again at start. The current track and the map live with the graph
// windows behind the track seam.
#include "logprog/shell/Vorn99Commands.h"

#include <string>

namespace qyr::logshell {

// Reads file into the current track; Track > Show is enabled by the outcome, which is returned.
// A file that is missing or no sound track file leaves the track unloaded; error (when given)
// says why.
bool LoadTrackFile(Vorn99Frame& frame, const std::string& file, std::string* error = nullptr);
// Track > Open.
void OpenTrackCommand(Vorn99Frame& frame);
// Track > Create.
void CreateTrackCommand(Vorn99Frame& frame);
// Track > Show, ticked or not; Track > Print follows it.
void ShowTrackCommand(Vorn99Frame& frame, bool shown);
// The last track file of the settings, read at start.
void LoadLastTrack(Vorn99Frame& frame);

} // namespace qyr::logshell
