#pragma once

// The Track menu's commands as the main window reaches them: the current track definition and
// the circuit map live with the graph windows (logprog/graphs), which the program installs
// here. Without them the Track entries do nothing.
#include <functional>

namespace qyr::logshell {

class Vorn99Frame;

struct TrackCommandSet
{
    std::function<void(Vorn99Frame&)> open;             // Track > Open
    std::function<void(Vorn99Frame&, bool shown)> show; // Track > Show, ticked or not
    std::function<void(Vorn99Frame&)> print;            // Track > Print
    // Track > Create: the creation window on the active graph's file, its track made current.
    std::function<void(Vorn99Frame&)> create;
};

// Returns the set replaced.
TrackCommandSet SetTrackCommands(TrackCommandSet commands);
const TrackCommandSet& InstalledTrackCommands();

} // namespace qyr::logshell
