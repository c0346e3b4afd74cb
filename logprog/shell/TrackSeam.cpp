/*
 * Holds the one process-wide set of track commands, default-made on first use; installing a new
 * set hands the old one back to the caller.
 */
#include "logprog/shell/TrackSeam.h"

#include <utility>

namespace qyr::logshell {

namespace {

TrackCommandSet& Installed()
{
    static TrackCommandSet commands;
    return commands;
}

} // namespace

TrackCommandSet SetTrackCommands(TrackCommandSet commands)
{
    TrackCommandSet previous = std::move(Installed());
    Installed() = std::move(commands);
    return previous;
}

const TrackCommandSet& InstalledTrackCommands()
{
    return Installed();
}

} // namespace qyr::logshell
