#pragma once

// Playback: a graph registers the data files it shows with the automation server, which plays
// them back, and claims the server's change requests for its files. The labels and the order
// of registration, the ids a graph holds and the draining of requests, without a window.
#include "logprog/automation/AutomationServer.h"
#include "logprog/graphs/GraphState.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qyr::graphs {

struct PlaybackFile
{
    std::string path;
    std::string label;
};

// What a graph registers: in lap plot mode its base lap ("Lap <BaseLap + 1> of <name>") and
// each added lap; otherwise its own file, then every other file of its plots 1 .. NumLines
// once, in order of first appearance. fileName gives a session's full file name.
std::vector<PlaybackFile>
PlaybackRegistrations(const GraphState& state, const std::function<std::string(int32_t)>& fileName);

// The file ids the server gave one graph.
class PlaybackRegistration
{
public:
    // Closes every id in order, then holds none.
    void Disconnect(automation::AutomationServer& server);
    // Disconnect, then registers each file; negative ids are dropped.
    void Connect(automation::AutomationServer& server, const std::vector<PlaybackFile>& files);
    bool Claims(int32_t fileId) const;
    const std::vector<int32_t>& Ids() const { return ids_; }
    void Forget() { ids_.clear(); }

private:
    std::vector<int32_t> ids_;
};

// Drains the server's waiting requests: each is offered to the claimers in order (the asking
// graph first, then the others) and dropped when none claims it. Returns the requests claimed.
int ServePlaybackRequests(automation::AutomationServer& server,
                          const std::vector<std::function<bool(int32_t)>>& claimers);

} // namespace qyr::graphs
