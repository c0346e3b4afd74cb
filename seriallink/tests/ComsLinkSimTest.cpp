// The link against the simulated ECU on a pseudo-terminal: the real port, the real worker
// thread and the real message queue. Every wait ends as soon as its condition holds; its
// ceiling (a minute) only ends a test that would otherwise hang. Reply time-outs are long
// wherever a time-out the test did not ask for would change what it counts, so a stalled,
// loaded machine never times out on its own.

#include "seriallink/ComsLink.h"
#include "seriallink/tests/TestWindow.h"
#include "tools/ecusim/EcuSimRunner.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::ecusim::Fault;
using qyr::ecusim::LoggedRequest;
using qyr::ecusim::SimRequest;
using Log = std::vector<LoggedRequest>;

namespace {

class ComsLinkSimTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(sim.Start()) << sim.Error(); }
    ~ComsLinkSimTest() override
    {
        link.CloseComs();
        sim.Stop();
    }

    qyr::ecusim::EcuSimulator& Ecu() { return sim.Ecu(); }

    // Opens the link and waits until it is online.
    void Open(int32_t baud = 38400, const uint8_t* header = nullptr, int32_t slots = 0)
    {
        ASSERT_EQ(
            link.InitComs(status, 0, sim.PortPath().c_str(), baud, 'N', 0, 8, header, slots, 1),
            COMS_OK);
        ASSERT_EQ(link.AddFlagData(status, 0xFFFF), COMS_OK);
        ASSERT_TRUE(status.WaitForCount(WM_LINKSTATUS, 1, LS_ONLINE));
    }

    // One good command: the link then knows its rate and stops searching.
    void EndSearch()
    {
        const uint8_t frame[4] = {0x81, 0xF0, 0, 1};
        TestWindow done;
        ASSERT_EQ(link.AddCommandParameter(done, frame, 0), COMS_OK);
        ASSERT_TRUE(done.WaitForCount(WM_COMMANDDONE, 1));
    }

    // Waits until the simulator has logged count requests that match.
    bool WaitForRequests(size_t count, const std::function<bool(const LoggedRequest&)>& match,
                         std::chrono::milliseconds timeout = 60s)
    {
        return Ecu().WaitFor(
            [&](const Log& log) {
                return static_cast<size_t>(std::count_if(log.begin(), log.end(), match)) >= count;
            },
            timeout);
    }

    qyr::ecusim::EcuSimRunner sim;
    ComsLink link;
    TestWindow status;
};

bool Is(const LoggedRequest& r, std::initializer_list<uint8_t> bytes)
{
    return r.bytes == std::vector<uint8_t>(bytes);
}

} // namespace

TEST_F(ComsLinkSimTest, CarriesOnlyIdlePollsWhileNothingIsAskedFor)
{
    // A stalled machine must not time out: every time-out counts towards a baud toggle, whose
    // status would spoil the count below.
    link.SetTimeOut(30000);
    Open();
    ASSERT_TRUE(WaitForRequests(20, [](const auto&) { return true; }));
    for (const auto& request : Ecu().Requests())
        EXPECT_EQ(request.kind, SimRequest::IdlePoll);
    status.Drain();
    EXPECT_EQ(status.Count(WM_LINKSTATUS, LS_ONLINE), 1u);
    EXPECT_EQ(status.Count(WM_LINKSTATUS), 1u);
}

TEST_F(ComsLinkSimTest, GoesOfflineAtTheSixthTimeOutInARowOnly)
{
    Open();
    EndSearch();
    // Long enough that a busy machine never times out on its own; eleven of them stay short.
    link.SetTimeOut(1000);
    auto silent = [](const LoggedRequest& r) { return r.reply.empty(); };

    // Five silent requests, then answers: the link stays up.
    Ecu().InjectFault(Fault::Silence, 5);
    ASSERT_TRUE(Ecu().WaitFor(
        [&](const Log& log) {
            auto lastSilent = std::find_if(log.rbegin(), log.rend(), silent);
            return std::count_if(log.begin(), log.end(), silent) == 5 &&
                   lastSilent != log.rbegin() && std::distance(log.rbegin(), lastSilent) >= 3;
        },
        60s));
    status.Drain();
    EXPECT_EQ(status.Count(WM_LINKSTATUS, LS_OFFLINE), 0u);

    // Silence from now on: offline after the sixth time-out in a row, online when it answers.
    const size_t before = Ecu().RequestCount();
    Ecu().InjectFault(Fault::Silence, 0);
    ASSERT_TRUE(status.WaitForCount(WM_LINKSTATUS, 1, LS_OFFLINE));
    auto log = Ecu().Requests();
    EXPECT_GE(std::count_if(log.begin() + static_cast<long>(before), log.end(), silent), 6);
    Ecu().ClearFaults();
    EXPECT_TRUE(status.WaitForCount(WM_LINKSTATUS, 2, LS_ONLINE));
}

TEST_F(ComsLinkSimTest, ReadsAClassThreeParameterEveryEighthCycle)
{
    Open();
    link.SetTimeOut(30000); // no time-out may repeat a read on a slow machine
    TestWindow window;
    const uint8_t a[2] = {0xC0, 0x10}, b[2] = {0xC0, 0x20};
    ASSERT_EQ(link.AddReadParameter(window, a, 0, 1), COMS_OK);
    ASSERT_EQ(link.AddReadParameter(window, b, 3, 2), COMS_OK);
    ASSERT_TRUE(WaitForRequests(4, [](const auto& r) { return Is(r, {0xC0, 0x20}); }));

    std::vector<int> between;
    int count = -1;
    for (const auto& request : Ecu().Requests()) {
        if (Is(request, {0xC0, 0x20})) {
            if (count >= 0)
                between.push_back(count);
            count = 0;
        } else if (count >= 0) {
            EXPECT_TRUE(Is(request, {0xC0, 0x10})) << "only the two parameters are read";
            ++count;
        }
    }
    EXPECT_GE(between.size(), 3u);
    EXPECT_EQ(std::count(between.begin(), between.end(), 8), static_cast<long>(between.size()))
        << "eight reads of the class-0 parameter between two of the class-3 one";
    EXPECT_TRUE(window.WaitForCount(WM_LIVEVALUE, 1, 2));
}

TEST_F(ComsLinkSimTest, SplitsBlockReadsOfMixedSlots)
{
    const uint8_t header[2] = {0xC2, 0x00};
    Ecu().SetLogTable(0x200, 3);
    Ecu().PokeBytes(0x110, {0x11});
    Ecu().PokeBytes(0x120, {0x12, 0x34});
    Ecu().PokeBytes(0x130, {0x56});
    Open(38400, header, 3);
    link.SetTimeOut(30000);
    ASSERT_EQ(link.SetBigEndian(1), COMS_OK);
    TestWindow window;
    const uint8_t p0[2] = {0xC1, 0x10}, p1[2] = {0xE1, 0x20}, p2[2] = {0xC1, 0x30};
    ASSERT_EQ(link.AddReadParameter(window, p0, 0, 10), COMS_OK);
    ASSERT_EQ(link.AddReadParameter(window, p1, 0, 11), COMS_OK);
    ASSERT_EQ(link.AddReadParameter(window, p2, 0, 12), COMS_OK);
    for (WParam key : {10u, 11u, 12u})
        ASSERT_TRUE(window.WaitForCount(WM_LIVEVALUE, 2, key)) << key;

    // The ECU's log table names the three parameters, slot 2 first.
    EXPECT_EQ(Ecu().Memory()[0x200], 0xC1);
    EXPECT_EQ(Ecu().Memory()[0x201], 0x30);
    EXPECT_EQ(Ecu().Memory()[0x204], 0xC1);
    EXPECT_EQ(Ecu().Memory()[0x205], 0x10);
    for (const auto& m : window.Of(WM_LIVEVALUE)) {
        const LParam expected = m.wParam == 10 ? 0x11 : m.wParam == 11 ? 0x1234 : 0x56;
        EXPECT_EQ(m.lParam, expected) << m.wParam;
    }
    auto log = Ecu().Requests();
    auto block = std::find_if(log.begin(), log.end(), [](const auto& r) { return Is(r, {0x60}); });
    ASSERT_NE(block, log.end());
    EXPECT_EQ(block->reply, (std::vector<uint8_t>{0x60, 0x56, 0x12, 0x34, 0x11}));
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const auto& r) { return r.kind == SimRequest::Read; }),
              0)
        << "every read went through the block";
}

TEST_F(ComsLinkSimTest, SendsCommandsBeforeTheNextRead)
{
    Open();
    link.SetTimeOut(30000);
    TestWindow window;
    const uint8_t a[2] = {0xC0, 0x10};
    ASSERT_EQ(link.AddReadParameter(window, a, 0, 1), COMS_OK);
    ASSERT_TRUE(window.WaitForCount(WM_LIVEVALUE, 3));

    // Each command goes out before any read the scheduler picks after it was added: at most
    // the read already on the wire is answered in between.
    std::vector<std::chrono::steady_clock::time_point> added;
    for (uint8_t i = 1; i <= 3; ++i) {
        const uint8_t frame[4] = {0x81, i, 0, i};
        ASSERT_EQ(link.AddCommandParameter(window, frame, 100 + i), COMS_OK);
        added.push_back(std::chrono::steady_clock::now());
    }
    ASSERT_TRUE(window.WaitForCount(WM_COMMANDDONE, 3));
    auto log = Ecu().Requests();
    for (uint8_t i = 1; i <= 3; ++i) {
        auto sent = std::find_if(log.begin(), log.end(), [&](const auto& r) {
            return Is(r, {0x81, i, 0, i});
        });
        ASSERT_NE(sent, log.end());
        auto readsBetween = std::count_if(log.begin(), sent, [&](const auto& r) {
            return r.kind == SimRequest::Read && r.time > added[i - 1];
        });
        EXPECT_LE(readsBetween, 1) << "command " << int(i);
    }
    auto done = window.Of(WM_COMMANDDONE);
    EXPECT_EQ(done[0].wParam, 101u) << "oldest first";
    EXPECT_EQ(done[2].wParam, 103u);
}

TEST_F(ComsLinkSimTest, RefusesTheTwentyFirstCommand)
{
    Open();
    link.SetTimeOut(30000);
    // Paused, nothing is sent, so the table fills exactly.
    ASSERT_EQ(link.PauseComs(), COMS_OK);
    TestWindow window;
    for (uint8_t i = 0; i < 20; ++i) {
        const uint8_t frame[4] = {0x81, i, 0, static_cast<uint8_t>(i + 1)};
        ASSERT_EQ(link.AddCommandParameter(window, frame, i), COMS_OK) << int(i);
    }
    const uint8_t more[4] = {0x81, 0x30, 0, 0x31};
    EXPECT_EQ(link.AddCommandParameter(window, more, 20), COMS_COMMANDS_FULL);
    EXPECT_EQ(link.GetCommandCount(), 20);
    ASSERT_EQ(link.RestartComs(), COMS_OK);
    ASSERT_TRUE(window.WaitForCount(WM_COMMANDDONE, 1));
    EXPECT_EQ(link.AddCommandParameter(window, more, 20), COMS_OK);
    ASSERT_TRUE(window.WaitForCount(WM_COMMANDDONE, 21));
    EXPECT_EQ(Ecu().Peek(0x130), 0x31);
    EXPECT_EQ(Ecu().Peek(0x113), 20);
}

TEST_F(ComsLinkSimTest, ReportsACommandTheEcuLeftUnansweredAsFailed)
{
    Open();
    Ecu().InjectFault(Fault::Silence, 1, SimRequest::Write);
    TestWindow window;
    const uint8_t frame[4] = {0x81, 0x40, 0, 7};
    ASSERT_EQ(link.AddCommandParameter(window, frame, 77), COMS_OK);
    ASSERT_TRUE(window.WaitForCount(WM_COMMANDFAILED, 1, 77));
    EXPECT_EQ(window.Of(WM_COMMANDFAILED)[0].lParam, 0);
    EXPECT_EQ(link.GetCommandCount(), 0);
}

TEST_F(ComsLinkSimTest, FindsTheRateTheEcuAnswersAt)
{
    Ecu().AnswerOnlyAtBaud(115200);
    // Every time-out is a search error, also one a stalled machine makes at the right rate:
    // ten of those would move the rate on again. Silence at the wrong rate still takes only
    // ten of these to move it.
    link.SetTimeOut(400);
    ASSERT_EQ(link.InitComs(status, 0, sim.PortPath().c_str(), 38400, 'N', 0, 8, nullptr, 0, 0),
              COMS_OK)
        << "the search is on whatever the argument";
    ASSERT_EQ(link.AddFlagData(status, 0xFFFF), COMS_OK);
    ASSERT_TRUE(status.WaitForCount(WM_LINKSTATUS, 1, LS_ONLINE));
    auto changes = status.Of(WM_LINKSTATUS);
    auto change = std::find_if(changes.begin(), changes.end(),
                               [](const auto& m) { return m.wParam == LS_BAUD_CHANGED; });
    ASSERT_NE(change, changes.end());
    EXPECT_EQ(change->lParam, 115200);
    EXPECT_EQ(link.GetBaudRate(), 115200);
    auto log = Ecu().Requests();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().baud, 115200u) << "the line itself runs at the new rate";
}

TEST_F(ComsLinkSimTest, PostsEveryResultToTheWindowThatAskedForIt)
{
    Open();
    link.SetTimeOut(30000);
    Ecu().PokeBytes(0x110, {0x21, 0x22});
    TestWindow first, second;
    const uint8_t a[2] = {0xC1, 0x10}, b[2] = {0xC1, 0x11};
    ASSERT_EQ(link.AddReadParameter(first, a, 0, 1), COMS_OK);
    ASSERT_EQ(link.AddReadParameter(second, b, 1, 2), COMS_OK);
    const uint8_t x[4] = {0x81, 0x20, 0, 5}, y[4] = {0xC1, 0x10, 0, 0};
    ASSERT_EQ(link.AddCommandParameter(first, x, 3), COMS_OK);
    ASSERT_EQ(link.AddCommandParameter(second, y, 4), COMS_OK);
    const uint8_t query[2] = {0xC1, 0x11};
    ASSERT_EQ(link.AddQuery(second, query, 5, 2, 4), COMS_OK);

    ASSERT_TRUE(first.WaitForCount(WM_LIVEVALUE, 2) && first.WaitForCount(WM_COMMANDDONE, 1));
    ASSERT_TRUE(second.WaitForCount(WM_LIVEVALUE, 2) && second.WaitForCount(WM_COMMANDDONE, 1) &&
                second.WaitForCount(WM_QUERYDONE, 1));
    for (const auto& m : first.log) {
        EXPECT_TRUE((m.message == WM_LIVEVALUE && m.wParam == 1 && m.lParam == 0x21) ||
                    (m.message == WM_COMMANDDONE && m.wParam == 3 && m.lParam == 5))
            << m.message << " " << m.wParam;
    }
    for (const auto& m : second.log) {
        EXPECT_TRUE((m.message == WM_LIVEVALUE && m.wParam == 2 && m.lParam == 0x22) ||
                    (m.message == WM_COMMANDDONE && m.wParam == 4 && m.lParam == 0x21) ||
                    (m.message == WM_QUERYDONE && m.wParam == 5))
            << m.message << " " << m.wParam;
    }
    auto* block = reinterpret_cast<uint8_t*>(second.Of(WM_QUERYDONE)[0].lParam);
    ASSERT_EQ(qyr::os::MemBlockSize(block), 4u);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 4), (std::vector<uint8_t>{0xC1, 0x11, 0, 0x22}));
    qyr::os::MemBlockFree(block);
    for (const auto& m : status.log)
        EXPECT_EQ(m.message, WM_LINKSTATUS);
}

TEST_F(ComsLinkSimTest, DumpsTheEcusBytesAtTheTransferRateAndComesBack)
{
    std::vector<uint8_t> data(5 * 256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i ^ (i >> 8));
    Ecu().SetDumpData(0x43, data);
    Open(38400);
    TestWindow window;
    ASSERT_EQ(link.Dump(window, 0x43, 115200, 0, 0, false), COMS_OK);
    ASSERT_TRUE(window.WaitForCount(WM_DUMPPROGRESS, 1, DP_DONE));
    std::vector<std::pair<long, long>> progress;
    for (const auto& m : window.Of(WM_DUMPPROGRESS))
        progress.emplace_back(long(m.wParam), m.wParam == DP_DONE ? 0L : long(m.lParam));
    EXPECT_EQ(progress, (std::vector<std::pair<long, long>>{{DP_BLOCK_COUNT, 5},
                                                            {DP_BLOCK_RECEIVED, 1},
                                                            {DP_BLOCK_RECEIVED, 2},
                                                            {DP_BLOCK_RECEIVED, 3},
                                                            {DP_BLOCK_RECEIVED, 4},
                                                            {DP_BLOCK_RECEIVED, 5},
                                                            {DP_DONE, 0}}));
    auto* block = reinterpret_cast<uint8_t*>(window.Of(WM_DUMPPROGRESS).back().lParam);
    ASSERT_EQ(qyr::os::MemBlockSize(block), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), block));
    qyr::os::MemBlockFree(block);

    for (const auto& request : Ecu().Requests()) {
        if (request.kind == SimRequest::DumpStep) {
            EXPECT_EQ(request.baud, 115200u) << "blocks travel at the transfer rate";
        } else if (request.kind == SimRequest::DumpSelector) {
            EXPECT_EQ(request.baud, 38400u);
        }
    }
    EXPECT_EQ(link.GetBaudRate(), 38400);
    const size_t before = Ecu().RequestCount();
    ASSERT_TRUE(Ecu().WaitFor([&](const Log& log) { return log.size() > before + 2; }, 60s));
    EXPECT_EQ(Ecu().Requests().back().baud, 38400u) << "and polling goes on at the old rate";
}

TEST_F(ComsLinkSimTest, ProgramsAnImageAndReportsAnAbortedRun)
{
    Ecu().SetIspBlockSize(64);
    Open(38400);
    // A 100-byte image, padded by the caller to two blocks of 64 with its last byte.
    std::vector<uint8_t> image(100);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(0xA0 + i);
    image.resize(128, image.back());
    TestWindow window;
    ASSERT_EQ(link.ISP(window, 0x55, 2, 115200, 64, image.data()), COMS_OK);
    EXPECT_EQ(link.ISP(window, 0x55, 2, 115200, 64, image.data()), COMS_ISP_RUNNING);
    ASSERT_TRUE(window.WaitForCount(WM_ISPPROGRESS, 1, IP_OUTCOME));
    EXPECT_EQ(window.Of(WM_ISPPROGRESS).back().lParam, IO_FINISHED);
    EXPECT_EQ(Ecu().IspImage(), image);
    EXPECT_EQ(link.GetBaudRate(), 38400);

    window.log.clear();
    Ecu().SetIspAnswer(1, 'X');
    ASSERT_EQ(link.ISP(window, 0x55, 2, 115200, 64, image.data()), COMS_OK);
    ASSERT_TRUE(window.WaitForCount(WM_ISPPROGRESS, 1, IP_OUTCOME));
    EXPECT_EQ(window.Of(WM_ISPPROGRESS).back().lParam, IO_ECU_ABORTED);
    EXPECT_EQ(link.GetBaudRate(), 38400);
    EXPECT_EQ(link.ISP(window, 0x45, 2, 115200, 64, image.data()), COMS_BAD_ISP_SELECTOR);
}

namespace {

// An ECU slow to program its memory: every write is answered 60 ms after it came.
class ComsLinkSimSlowWritesTest : public ComsLinkSimTest
{
protected:
    void SetUp() override
    {
        sim.SetWriteDelay(60ms);
        ComsLinkSimTest::SetUp();
    }
};

std::array<uint8_t, 4> SlowWriteFrame(WParam key)
{
    return {0x81, static_cast<uint8_t>(0x20 + key), 0, static_cast<uint8_t>(0x40 + key)};
}

} // namespace

TEST_F(ComsLinkSimSlowWritesTest, StaysInStepAfterAnAnswerLaterThanTheTimeOut)
{
    // One write's answer comes 130 ms after it left (a scheduler's hiccup): after the link
    // gave it up at 100 ms and after the moment's silence that follows a silent time-out.
    std::atomic<bool> held{false};
    Ecu().SetAnswerHook(
        [&](SimRequest kind, const std::vector<uint8_t>& request, std::vector<uint8_t>&) {
            const bool late = kind == SimRequest::Write && request.size() > 1 &&
                              request[1] == SlowWriteFrame(3)[1] && !held.exchange(true);
            return late ? 70ms : 0ms;
        });
    Open();
    EndSearch();
    link.SetTimeOut(100);
    Ecu().PokeBytes(0x150, {0x5A});

    // Typed faster than the ECU answers: all queued at once. A failed one is sent again once,
    // as the program does.
    constexpr WParam kCommands = 10;
    TestWindow window;
    for (WParam key = 0; key < kCommands; ++key)
        ASSERT_EQ(link.AddCommandParameter(window, SlowWriteFrame(key).data(), int32_t(key)),
                  COMS_OK);
    std::map<WParam, int> failures;
    size_t seen = 0;
    auto settled = [&] {
        for (WParam key = 0; key < kCommands; ++key) {
            if (window.Count(WM_COMMANDDONE, key) == 0 && failures[key] < 2)
                return false;
        }
        return true;
    };
    while (!settled()) {
        ASSERT_TRUE(window.WaitUntil([&](const auto& log) { return log.size() > seen; }));
        for (; seen < window.log.size(); ++seen) {
            const auto m = window.log[seen];
            if (m.message == WM_COMMANDFAILED && ++failures[m.wParam] == 1) {
                ASSERT_EQ(link.AddCommandParameter(window, SlowWriteFrame(m.wParam).data(),
                                                   int32_t(m.wParam)),
                          COMS_OK);
            }
        }
    }
    ASSERT_TRUE(held) << "the late answer was sent";

    // Then reads: every value is the one asked for.
    const uint8_t read[2] = {0xC1, 0x50};
    ASSERT_EQ(link.AddReadParameter(window, read, 0, 100), COMS_OK);
    ASSERT_TRUE(window.WaitForCount(WM_LIVEVALUE, 10, 100));

    for (WParam key = 0; key < kCommands; ++key) {
        EXPECT_LE(failures[key], 1) << "command " << key << " failed again when sent again";
        EXPECT_EQ(window.Count(WM_COMMANDDONE, key), 1u) << key;
        EXPECT_EQ(Ecu().Peek(0x120 + key), 0x40 + key) << key;
    }
    for (const auto& m : window.Of(WM_COMMANDDONE))
        EXPECT_EQ(m.lParam, LParam(0x40 + m.wParam)) << m.wParam;
    for (const auto& m : window.Of(WM_LIVEVALUE))
        EXPECT_EQ(m.lParam, 0x5A);
    const auto log = Ecu().Requests();
    for (WParam key = 0; key < kCommands; ++key) {
        const auto frame = SlowWriteFrame(key);
        const auto heard = std::count_if(log.begin(), log.end(), [&](const auto& r) {
            return r.bytes == std::vector<uint8_t>(frame.begin(), frame.end());
        });
        EXPECT_LE(heard, 2) << "command " << key;
    }
    status.Drain();
    EXPECT_EQ(status.Count(WM_LINKSTATUS, LS_OFFLINE), 0u);
}
