#pragma once

// The Track menu's commands as the main window reaches them: the program installs the graph
// windows' set here. Without them the Track entries do nothing.
#include "logprog/graphs/TrackCommandSet.h"

namespace qyr::logshell {

using graphs::TrackCommandSet;

// Returns the set replaced.
TrackCommandSet SetTrackCommands(TrackCommandSet commands);
const TrackCommandSet& InstalledTrackCommands();

} // namespace qyr::logshell
