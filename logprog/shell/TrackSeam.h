#pragma once

// The Track menu's commands as the main window reaches them: the current track definition and
// the circuit map live with the graph windows (logprog/graphs), which the program installs
// here. Without them the Track entries do nothing.
#include <functional>
#include <string>

namespace qyr::logshell {

class Vorn99Frame;

struct TrackCommandSet
{
    // A track file read into the current track; on failure the current track stays as it was
    // but unloaded, and error says why.
    std::function<bool(Vorn99Frame&, const std::string& file, std::string& error)> load;
    std::function<void(Vorn99Frame&, bool shown)> show; // Track > Show, ticked or not
    // The shown map takes the current track again and fits it.
    std::function<void(Vorn99Frame&)> refresh;
    std::function<void(Vorn99Frame&)> print; // Track > Print
    // Track > Create: the track creator on the active graph; true when its track became the
    // current track (false when the wizard was cancelled).
    std::function<bool(Vorn99Frame&)> create;
};

// Returns the set replaced.
TrackCommandSet SetTrackCommands(TrackCommandSet commands);
const TrackCommandSet& InstalledTrackCommands();

} // namespace qyr::logshell
