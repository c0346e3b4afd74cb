/*
 * Tests the simulator by direct calls, without a socket, and the service by handing encoded
 * requests to Handle. Time moves only when a test calls Advance, so sample counts and times can be
 * worked out exactly. The helpers set channel periods, register channels and collect what one
 * ParamList call returns, while the read position carries over from call to call. The remaining
 * tests check scripted answers, read an exported setup back through the Velmora library, and check
 * injected faults and the call log.
 */
#include "tools/vo95sim/Vo95Simulator.h"
#include "tools/vo95sim/Vo95Service.h"

#include "logprog/model/VelmoraImport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

namespace qyr::vo95sim {
namespace {

using automation::AutomationChannels;
using automation::AutomationError;
using automation::AutomationMethod;
using automation::AutomationSamples;

// The result of one ParamList call. Entry i of the three arrays describes one sample, and only the
// first n entries count.
struct Batch
{
    int32_t n = 0;
    AutomationSamples channels{}, values{}, times{};
};

// ParamList moves readPos on through the reference, so passing the same variable again continues
// after the samples already read.
Batch Poll(Vo95Simulator& sim, int32_t& readPos)
{
    Batch b;
    b.n = sim.ParamList(readPos, b.channels, b.values, b.times);
    return b;
}

// Copies the channel numbers to the front of the fixed array without a bounds check, so the list
// must not be longer than that array. The simulator has to accept all of them.
void Register(Vo95Simulator& sim, std::vector<int32_t> channels)
{
    AutomationChannels list{};
    std::copy(channels.begin(), channels.end(), list.begin());
    int32_t count = int32_t(channels.size());
    EXPECT_EQ(sim.AddParameters(count, list), count);
}

// Sets the periods of the first channels in order and leaves the others at their defaults. There
// must not be more periods than channels.
SimOptions WithPeriods(std::vector<int> periods)
{
    SimOptions options;
    for (size_t k = 0; k < periods.size(); ++k)
        options.channels[k].periodMs = periods[k];
    return options;
}

TEST(Vo95Simulator, ChannelsSampleAtTheirPeriodsOverOneSecond)
{
    Vo95Simulator sim(WithPeriods({10, 20, 50}));
    Register(sim, {0, 1, 2});
    sim.Advance(1000);
    int32_t readPos = 0;
    std::map<int32_t, std::vector<int32_t>> times;
    // Polls until a call returns nothing. The 170 samples fit into one call, so the second poll
    // ends the loop.
    for (Batch b = Poll(sim, readPos); b.n > 0; b = Poll(sim, readPos))
        for (int32_t i = 0; i < b.n; ++i)
            times[b.channels[size_t(i)]].push_back(b.times[size_t(i)]);
    const struct
    {
        int32_t channel, period;
        size_t count;
    } expected[] = {{0, 10, 100}, {1, 20, 50}, {2, 50, 20}};
    for (const auto& e : expected) {
        ASSERT_EQ(times[e.channel].size(), e.count) << e.channel;
        // The first sample comes one period after registration, not at 0, and the one at 1000 ms
        // is included: channel 1 gives 20, 40 and so on up to 1000.
        for (size_t k = 0; k < e.count; ++k)
            EXPECT_EQ(times[e.channel][k], int32_t(k + 1) * e.period) << e.channel << " " << k;
    }
}

TEST(Vo95Simulator, ReadPositionHandsOutEverySampleOnce)
{
    Vo95Simulator sim(WithPeriods({10, 30}));
    Register(sim, {0, 1});
    int32_t readPos = 0;
    std::vector<std::pair<int32_t, int32_t>> seen;
    for (int step = 0; step < 5; ++step) {
        // 170 ms is no multiple of 30, so the remainder has to carry over between steps. Starting
        // afresh at each step would give channel 1 only 5 * 5 = 25 samples instead of 28.
        sim.Advance(170);
        const Batch b = Poll(sim, readPos);
        for (int32_t i = 0; i < b.n; ++i)
            seen.emplace_back(b.channels[size_t(i)], b.times[size_t(i)]);
    }
    // 850 ms: 85 + 28 samples, in time order, none twice.
    EXPECT_EQ(seen.size(), 85u + 28u);
    // unique finds only neighbouring duplicates, so it works on a sorted copy; seen keeps the
    // order of arrival for the check on time.
    auto sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(),
                               [](auto& a, auto& b) { return a.second < b.second; }));
    // The same position again gives nothing new.
    EXPECT_EQ(Poll(sim, readPos).n, 0);
}

TEST(Vo95Simulator, ParamListFillsAtMostTheArraysPerCall)
{
    struct Case
    {
        int batch;
        std::vector<int32_t> counts;
    };
    // 5000 ms at a 2 ms period is 2500 samples. They come out as 1025 + 1025 + 450 with full
    // arrays and as 1000 + 1000 + 500 with the smaller batch, and then a call returns 0.
    const Case cases[] = {{1025, {1025, 1025, 450, 0}}, {1000, {1000, 1000, 500, 0}}};
    for (const Case& c : cases) {
        SimOptions options = WithPeriods({2});
        options.batch = c.batch;
        Vo95Simulator sim(options);
        Register(sim, {0});
        sim.Advance(5000);
        // Waiting counts the samples that have built up before the first poll, not limited by the
        // batch.
        EXPECT_EQ(sim.Waiting(), 2500u);
        int32_t readPos = 0;
        for (int32_t expected : c.counts)
            EXPECT_EQ(Poll(sim, readPos).n, expected) << c.batch;
    }
}

TEST(Vo95Simulator, AnswersFromItsScript)
{
    SimOptions options;
    options.connectAnswers = {0, 1};
    options.requests = {{1, 0, 5, 6}, {2, 1, 7, 8}};
    Vo95Simulator sim(options);
    EXPECT_EQ(sim.ConnectToECU("COM1", "9600"), 0);
    // A refused connection leaves the status without any flag.
    EXPECT_EQ(sim.GetStatus(), 0);
    EXPECT_EQ(sim.ConnectToECU("COM1", "9600"), 1);
    EXPECT_EQ(sim.ConnectToECU("COM1", "9600"), 1) << "the last answer repeats";
    EXPECT_EQ(sim.StartLogging(), 1);
    EXPECT_EQ(sim.GetStatus(), automation::AutomationConnected | automation::AutomationLogging);

    std::string path = "a.stf", label = "a.stf";
    EXPECT_EQ(sim.ConnectToFile(path, label), 0);
    EXPECT_EQ(sim.ConnectToFile(path, label), 1);
    // A second simulator is built for this setting, so the checks after it still run on the first
    // one with its logging state and both requests.
    options.negativeFileIds = true;
    Vo95Simulator refusing(options);
    EXPECT_LT(refusing.ConnectToFile(path, label), 0);

    // DataChange reports nonzero while requests wait and 0 once the last has been taken.
    // RequestChange returns 0 already with the last request.
    EXPECT_NE(sim.DataChange(-1, 0), 0);
    int32_t a = 0, id = 0, c = 0, d = 0;
    EXPECT_NE(sim.RequestChange(a, id, c, d), 0) << "more follow";
    // id receives the second number of each request, here 0 and then 1.
    EXPECT_EQ(id, 0);
    EXPECT_EQ(sim.RequestChange(a, id, c, d), 0) << "the last one";
    EXPECT_EQ(id, 1);
    EXPECT_EQ(sim.DataChange(-1, 0), 0);
}

TEST(Vo95Simulator, GetConfigurationWritesASetupTheLibraryOpens)
{
    // The process id in the name keeps test runs at the same time out of each other's folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("vo95sim-config-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    SimOptions options;
    options.configurationFile = (folder / "setup.stu").string();
    Vo95Simulator sim(options);
    std::string file;
    ASSERT_EQ(sim.GetConfiguration(file), 1);
    EXPECT_EQ(file, options.configurationFile);

    ASSERT_TRUE(logmodel::LoadVelmora());
    logmodel::SessionHandle session = 0;
    ASSERT_TRUE(logmodel::vlm::OpenSession(file, session));
    ASSERT_TRUE(logmodel::vlm::GotoRoot(session));
    // Item counts and OpenItem work from the session's current place, so the test goes to the root
    // and then one level down before it counts.
    ASSERT_TRUE(logmodel::vlm::OpenItem(3, 0, session));
    // The setup holds one item of this kind for each simulated channel.
    EXPECT_EQ(logmodel::vlm::GetItemCount(107, session), options.channels.size());
    EXPECT_EQ(logmodel::vlm::GetItemCount(101, session), 6u);
    EXPECT_EQ(logmodel::vlm::GetItemCount(102, session), 1u);
    EXPECT_EQ(logmodel::vlm::GetItemCount(126, session), 1u);
    // Positions start at 0 and follow the channel order, so position 1 is compared with
    // channels[1].
    ASSERT_TRUE(logmodel::vlm::OpenItem(107, 1, session));
    char name[64] = {};
    ASSERT_TRUE(logmodel::vlm::GetValue(1002, name, session));
    EXPECT_STREQ(name, options.channels[1].name.c_str());
    // The scaling it refers to carries the range.
    ASSERT_TRUE(logmodel::vlm::GotoReference(65, session));
    double maximum = 0;
    ASSERT_TRUE(logmodel::vlm::GetValue(1006, &maximum, session));
    EXPECT_EQ(maximum, options.channels[1].maximum);
    // The session is closed while the library that made it is still loaded.
    logmodel::vlm::CloseSession(session);
    logmodel::FreeVelmora();
    std::filesystem::remove_all(folder);
}

TEST(Vo95Service, FaultsHitOnlyTheirCallAndEveryCallIsLogged)
{
    Vo95Simulator sim({});
    Fault failSecond, hangStart;
    ASSERT_TRUE(ParseFault("GetStatus:2", false, failSecond));
    ASSERT_TRUE(ParseFault("StartLogging", true, hangStart));
    // Both failed parses write to hangStart, which is handed to the service afterwards. The hang
    // expected below therefore also shows that a failed ParseFault leaves the earlier fault
    // working.
    EXPECT_FALSE(ParseFault("NoSuchCall:1", false, hangStart));
    EXPECT_FALSE(ParseFault("GetStatus:x", false, hangStart));
    Vo95Service service(sim, {failSecond, hangStart}, "");

    // Handle takes a request without the four bytes that EncodeRequest puts in front, so they are
    // cut off here. No Listen is needed for this.
    auto call = [&](automation::AutomationRequest request) {
        const std::vector<uint8_t> message = automation::EncodeRequest(request);
        return service.Handle(std::vector<uint8_t>(message.begin() + 4, message.end()));
    };
    // Replies carry four leading bytes as well, which are skipped before decoding. The result
    // tells whether the call itself succeeded.
    auto ok = [](const std::optional<std::vector<uint8_t>>& reply) {
        automation::AutomationReply decoded;
        std::string error;
        EXPECT_TRUE(reply.has_value());
        EXPECT_TRUE(automation::DecodeReply(reply->data() + 4, reply->size() - 4, decoded, error));
        return decoded.ok;
    };
    EXPECT_TRUE(ok(call({AutomationMethod::GetStatus, {}})));
    // The fault names call 2 of GetStatus, so the calls before and after it succeed.
    EXPECT_FALSE(ok(call({AutomationMethod::GetStatus, {}})));
    EXPECT_TRUE(ok(call({AutomationMethod::GetStatus, {}})));
    // An empty optional means that no reply is to be sent, unlike a failed reply, which tells the
    // client about the error.
    EXPECT_FALSE(call({AutomationMethod::StartLogging, {}}).has_value()) << "never answered";
    // A malformed request gets a failed reply, not a crash.
    EXPECT_FALSE(ok(service.Handle({'Q', 8, 3})));
    EXPECT_TRUE(ok(call({AutomationMethod::Tile, {4, 30, 0}})));
    // Failed, hanging and malformed requests leave an entry too, in the order they came in.
    const std::vector<std::string> expected = {"GetStatus",
                                               "GetStatus",
                                               "GetStatus",
                                               "StartLogging",
                                               "malformed request: wrong number of fields",
                                               "Tile 4 30 0"};
    EXPECT_EQ(service.Calls(), expected);
    // Tile came after all the faults, so this also shows that the service still passes calls on to
    // the simulator.
    EXPECT_EQ(sim.Tiles().size(), 1u);
}

} // namespace
} // namespace qyr::vo95sim
