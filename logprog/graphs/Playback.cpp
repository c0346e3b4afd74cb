/*
 * Lists the files and labels a graph plays back, hands them to the automation server and offers
 * the server's change requests to the graphs. PlaybackRegistrations builds the list, Connect
 * trades it for ids kept in ids_, and ServePlaybackRequests passes each request's file id to
 * claimers, a question that Claims answers from those ids.
 */
#include "logprog/graphs/Playback.h"

#include <algorithm>
#include <filesystem>

namespace qyr::graphs {

namespace {

std::string WithoutFolder(const std::string& path)
{
    // Written by either kind of program: both separators end a folder.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::vector<PlaybackFile> PlaybackRegistrations(const GraphState& state,
                                                const std::function<std::string(int32_t)>& fileName)
{
    std::vector<PlaybackFile> files;
    const std::string own = fileName(state.Session);
    if (state.LapPlot) {
        // Laps count from 0 in the state and from 1 in the label: BaseLap 2 of "/data/run.dat"
        // becomes "Lap 3 of run.dat".
        files.push_back(
            {own, "Lap " + std::to_string(state.BaseLap + 1) + " of " + WithoutFolder(own)});
        // Two laps of one file give two registrations, unlike the plots below, where a file is
        // listed once.
        for (const PlotLap& lap : state.PlotLaps) {
            const std::string path = fileName(lap.Session);
            files.push_back(
                {path, "Lap " + std::to_string(lap.Lap + 1) + " of " + WithoutFolder(path)});
        }
        return files;
    }
    files.push_back({own, WithoutFolder(own)});
    std::vector<int32_t> seen;
    const int lines = std::clamp(state.NumLines, 1, PlotCount);
    for (int p = 0; p < lines; ++p)
        for (const PlotEntry& entry : state.Plots[size_t(p)]) {
            if (entry.Session == state.Session ||
                std::find(seen.begin(), seen.end(), entry.Session) != seen.end())
                continue;
            seen.push_back(entry.Session);
            const std::string path = fileName(entry.Session);
            files.push_back({path, WithoutFolder(path)});
        }
    return files;
}

void PlaybackRegistration::Disconnect(automation::AutomationServer& server)
{
    // Forgotten first: a failing close leaves no id to close twice.
    std::vector<int32_t> ids;
    ids.swap(ids_);
    for (int32_t id : ids)
        server.CloseFile(id);
}

void PlaybackRegistration::Connect(automation::AutomationServer& server,
                                   const std::vector<PlaybackFile>& files)
{
    Disconnect(server);
    for (const PlaybackFile& file : files) {
        std::string path = file.path, label = file.label;
        const int32_t id = server.ConnectToFile(path, label);
        // A negative id is not kept, so Disconnect has no such id to close.
        if (id >= 0)
            ids_.push_back(id);
    }
}

bool PlaybackRegistration::Claims(int32_t fileId) const
{
    return std::find(ids_.begin(), ids_.end(), fileId) != ids_.end();
}

int ServePlaybackRequests(automation::AutomationServer& server,
                          const std::vector<std::function<bool(int32_t)>>& claimers)
{
    if (server.DataChange(-1, 0) == 0)
        return 0;
    int claimed = 0;
    int32_t more = 0;
    // The request fetched by the call that returns 0 is still offered before the loop ends.
    do {
        int32_t a = 0, fileId = 0, c = 0, d = 0;
        more = server.RequestChange(a, fileId, c, d);
        for (const auto& claims : claimers)
            if (claims(fileId)) {
                // The first claimer to accept ends the search, so a request counts once even when
                // several graphs show the file.
                ++claimed;
                break;
            }
    } while (more != 0);
    return claimed;
}

} // namespace qyr::graphs
