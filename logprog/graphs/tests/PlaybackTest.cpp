/*
 * Covers how a graph registers its files with the playback server and answers the server's
 * requests. PlaybackRegistrations turns the plots, or the laps of a lap plot, into path and label
 * pairs; PlaybackRegistration connects these and keeps the ids it gets; ServePlaybackRequests then
 * offers waiting requests to the graphs by id. A simulator subclass that counts and refuses calls
 * takes the server's place, so the ids follow from the order of the Connect calls.
 */
#include "logprog/graphs/Playback.h"

#include "tools/vo95sim/Vo95Simulator.h"

#include <gtest/gtest.h>

#include <map>

namespace qyr::graphs {
namespace {

// The stand-in's simulator, with the calls playback makes recorded in order.
class RecordingServer : public vo95sim::Vo95Simulator
{
public:
    using Vo95Simulator::Vo95Simulator;
    int32_t ConnectToFile(std::string& path, std::string& label) override
    {
        // The count runs only while failConnectAt is set, since && stops at its left side. With 2,
        // the first call goes through and the second throws before anything is recorded or passed
        // on.
        if (failConnectAt != 0 && ++connects == failConnectAt)
            throw automation::AutomationError("refused");
        registered.emplace_back(path, label);
        return Vo95Simulator::ConnectToFile(path, label);
    }
    int32_t RequestChange(int32_t& a, int32_t& id, int32_t& c, int32_t& d) override
    {
        ++requestCalls;
        return Vo95Simulator::RequestChange(a, id, c, d);
    }
    std::vector<std::pair<std::string, std::string>> registered;
    int requestCalls = 0;
    int failConnectAt = 0;
    int connects = 0;
};

std::string FileOf(int32_t session)
{
    static const std::map<int32_t, std::string> files = {
        {1, "/data/run.stf"}, {2, "/data/b.stf"}, {3, "/other/c.stf"}};
    // A session outside the map makes at() throw std::out_of_range, so a wrong session can't pass
    // as an empty path.
    return files.at(session);
}

TEST(Playback, StandardPlotRegistersEachFileOnce)
{
    GraphState state;
    state.Session = 1;
    state.NumLines = 2;
    // Session 2 stands here twice and session 1 comes again in plot 2, yet three files result, in
    // order of first appearance.
    state.Plots[0] = {{1, 0}, {2, 3}, {2, 4}};
    state.Plots[1] = {{3, 1}, {1, 2}};
    state.Plots[2] = {{2, 0}}; // plot 3 is not shown
    const auto files = PlaybackRegistrations(state, FileOf);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].path, "/data/run.stf");
    EXPECT_EQ(files[0].label, "run.stf");
    EXPECT_EQ(files[1].label, "b.stf");
    EXPECT_EQ(files[2].path, "/other/c.stf");
    EXPECT_EQ(files[2].label, "c.stf");
}

TEST(Playback, LapPlotLabelsCountLapsFromOne)
{
    GraphState state;
    state.Session = 1;
    state.LapPlot = true;
    // Laps are stored from 0: base lap 2 is labelled "Lap 3", and lap 0 of session 2 "Lap 1".
    state.BaseLap = 2;
    state.PlotLaps = {{2, 0}};
    const auto files = PlaybackRegistrations(state, FileOf);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].label, "Lap 3 of run.stf");
    EXPECT_EQ(files[1].path, "/data/b.stf");
    EXPECT_EQ(files[1].label, "Lap 1 of b.stf");
}

TEST(Playback, RegistersDropsRefusedIdsAndClosesInOrder)
{
    RecordingServer server(vo95sim::SimOptions{});
    PlaybackRegistration graph;
    graph.Connect(server, {{"/a.stf", "a.stf"}, {"/b.stf", "b.stf"}});
    EXPECT_EQ(graph.Ids(), (std::vector<int32_t>{0, 1}));
    // Connecting again closes the old ids first.
    graph.Connect(server, {{"/a.stf", "a.stf"}});
    EXPECT_EQ(server.ClosedFiles(), (std::vector<int32_t>{0, 1}));
    // The simulator goes on counting after a close, so the new id is 2 and not 0 again.
    EXPECT_EQ(graph.Ids(), (std::vector<int32_t>{2}));
    graph.Disconnect(server);
    EXPECT_EQ(server.ClosedFiles(), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(graph.Ids().empty());

    vo95sim::SimOptions refusing;
    refusing.negativeFileIds = true;
    RecordingServer negative(refusing);
    graph.Connect(negative, {{"/a.stf", "a.stf"}});
    // A negative id counts as a refusal and is not kept; otherwise Claims(-1) would match it.
    EXPECT_TRUE(graph.Ids().empty());
    EXPECT_FALSE(graph.Claims(-1));
}

TEST(Playback, RequestsGoToTheGraphThatClaimsThem)
{
    vo95sim::SimOptions options;
    // The second number of a request is the file id.
    options.requests = {{0, 5, 0, 0}, {0, 1, 0, 0}, {0, 42, 0, 0}};
    RecordingServer server(options);
    PlaybackRegistration mine, other;
    mine.Connect(server, {{"/a.stf", "a"}, {"/b.stf", "b"}}); // ids 0, 1
    // The ids run on from mine, so other holds 2 to 5 and request 5 is for its last file.
    other.Connect(server, {{"/c.stf", "c"}, {"/d.stf", "d"}, {"/e.stf", "e"}, {"/f.stf", "f"}});
    std::vector<int32_t> claimedByMine, claimedByOther;
    auto claimer = [](PlaybackRegistration& graph, std::vector<int32_t>& claimed) {
        return [&graph, &claimed](int32_t id) {
            if (!graph.Claims(id))
                return false;
            claimed.push_back(id);
            return true;
        };
    };
    // Id 5 goes to other, 1 to mine and 42 to neither, so two of the three requests count as
    // served.
    EXPECT_EQ(ServePlaybackRequests(server,
                                    {claimer(mine, claimedByMine), claimer(other, claimedByOther)}),
              2);
    EXPECT_EQ(claimedByMine, (std::vector<int32_t>{1}));
    EXPECT_EQ(claimedByOther, (std::vector<int32_t>{5}));
    EXPECT_EQ(server.requestCalls, 3) << "the unknown id 42 is dropped at the end";

    // Nothing waiting: no RequestChange at all.
    RecordingServer idle(vo95sim::SimOptions{});
    EXPECT_EQ(ServePlaybackRequests(idle, {claimer(mine, claimedByMine)}), 0);
    EXPECT_EQ(idle.requestCalls, 0);
}

TEST(Playback, FailingRegistrationReachesTheCaller)
{
    RecordingServer server(vo95sim::SimOptions{});
    server.failConnectAt = 2;
    PlaybackRegistration graph;
    EXPECT_THROW(graph.Connect(server, {{"/a.stf", "a"}, {"/b.stf", "b"}}),
                 automation::AutomationError);
    // The id gained before the throw stays in the list, from which Disconnect and the next Connect
    // close files.
    EXPECT_EQ(graph.Ids(), (std::vector<int32_t>{0}));
}

} // namespace
} // namespace qyr::graphs
