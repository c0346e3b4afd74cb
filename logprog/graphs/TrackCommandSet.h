#pragma once

// The Track menu's commands as the main window reaches them: the current track definition and
// the circuit map live with the graph windows, which the program installs in the main window's
// track seam.
#include <functional>
#include <string>

namespace qyr::graphs {

class GraphHost;

struct TrackCommandSet
{
    // A track file read into the current track; on failure the current track stays as it was
    // but unloaded, and error says why.
    std::function<bool(GraphHost&, const std::string& file, std::string& error)> load;
    std::function<void(GraphHost&, bool shown)> show; // Track > Show, ticked or not
    // The shown map takes the current track again and fits it.
    std::function<void(GraphHost&)> refresh;
    std::function<void(GraphHost&)> print; // Track > Print
    // Track > Create: the track creator on the active graph; true when its track became the
    // current track (false when the wizard was cancelled).
    std::function<bool(GraphHost&)> create;
};

} // namespace qyr::graphs
