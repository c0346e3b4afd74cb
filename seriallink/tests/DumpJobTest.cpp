// The dump job, driven through the core's scheduler and answered by the simulated ECU. The
// suite runs under the current build's rules, and once more under the legacy build's
// (Zelkcoms.DumpJob, seriallink/tests/CMakeLists.txt).

#include "platform/os/MemoryBlock.h"
#include "seriallink/tests/CoreHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::ecusim::Fault;
using qyr::ecusim::SimRequest;

namespace {

constexpr WindowHandle kDumpWindow = 30;

// The rules of the build under test: QYR_LINK_RULES=zelkcoms picks the legacy build's.
const LinkRules& Rules()
{
    const char* build = std::getenv("QYR_LINK_RULES");
    return build && std::string_view(build) == "zelkcoms" ? kLegacyRules : kCurrentRules;
}

bool Legacy()
{
    return &Rules() == &kLegacyRules;
}

// The bytes of blocks first..last-1 of data.
std::vector<uint8_t> Blocks(const std::vector<uint8_t>& data, size_t first, size_t last)
{
    return std::vector<uint8_t>(data.begin() + long(first * 256), data.begin() + long(last * 256));
}

// Runs rounds until the job is over, at most limit; returns the requests sent.
std::vector<std::vector<uint8_t>> RunDump(CoreHarness& h, int limit = 64)
{
    return h.RoundsWhile([&h] { return h.core.Dump().Active(); }, limit);
}

// The bytes of the block DP_DONE carried (the harness frees it).
std::vector<uint8_t> TakeDumpBlock(const CoreHarness& h)
{
    auto done = h.Messages(WM_DUMPPROGRESS, kDumpWindow);
    for (const auto& m : done) {
        if (m.wParam != DP_DONE || m.lParam == 0)
            continue;
        auto* block = reinterpret_cast<uint8_t*>(m.lParam);
        return std::vector<uint8_t>(block, block + qyr::os::MemBlockSize(block));
    }
    return {};
}

} // namespace

TEST(DumpJob, DumpsEveryBlockWithItsProgressAndRestoresThePort)
{
    CoreHarness h(Rules());
    const auto data = Pattern(600, 3); // three blocks, the last filled up with 0xFF
    h.ecu.SetDumpData(0x4F, data);
    h.Online();
    ASSERT_EQ(h.core.Dump().Check(0x4F), COMS_OK);
    h.core.Dump().Start(kDumpWindow, 0x4F, 115200, false, false, false, 38400, 'O');
    EXPECT_EQ(h.core.Dump().Check(0x4F), COMS_DUMP_RUNNING);
    h.Round(); // the idle poll on the wire
    auto sent = RunDump(h);
    // The current rules listen once before the end for an answer still on its way.
    const std::vector<std::vector<uint8_t>> legacySent{{0x4F}, {'G'}, {'G'}, {'G'}, {'Z'}};
    const std::vector<std::vector<uint8_t>> currentSent{{0x4F}, {'G'}, {'G'}, {'G'}, {}, {'Z'}};
    EXPECT_EQ(sent, Legacy() ? legacySent : currentSent);
    EXPECT_EQ(
        Progress(h, WM_DUMPPROGRESS, kDumpWindow),
        (std::vector<std::pair<long, long>>{{DP_BLOCK_COUNT, 3},
                                            {DP_BLOCK_RECEIVED, 1},
                                            {DP_BLOCK_RECEIVED, 2},
                                            {DP_BLOCK_RECEIVED, 3},
                                            {DP_DONE, h.Messages(WM_DUMPPROGRESS).back().lParam}}));
    auto expected = data;
    expected.resize(768, 0xFF);
    EXPECT_EQ(TakeDumpBlock(h), expected);
    // Transfer rate and no parity for the blocks, then the saved rate and parity again.
    EXPECT_EQ(h.host.bauds, (std::vector<uint32_t>{115200, 38400}));
    EXPECT_EQ(h.host.parities, (std::vector<char>{'N', 'O'}));
}

TEST(DumpJob, AsksAgainForABlockWithABadSumOrAMissingReply)
{
    CoreHarness h(Rules());
    const auto data = Pattern(512, 9);
    h.ecu.SetDumpData(0x43, data);
    h.Online();
    h.core.Dump().Start(kDumpWindow, 0x43, 115200, false, false, true, 38400, 'N');
    h.ecu.InjectFault(Fault::BadSum, 1, SimRequest::DumpStep);
    h.Round();
    auto sent = RunDump(h);
    const std::vector<std::vector<uint8_t>> legacySent{{0x43}, {'G'}, {'f'}, {'G'}, {'Z'}};
    const std::vector<std::vector<uint8_t>> currentSent{{0x43}, {'G'}, {'f'}, {'G'}, {}, {'Z'}};
    EXPECT_EQ(sent, Legacy() ? legacySent : currentSent);
    auto progress = Progress(h, WM_DUMPPROGRESS, kDumpWindow);
    ASSERT_GE(progress.size(), 2u);
    uint8_t sum = 0;
    for (size_t i = 0; i < 256; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    EXPECT_EQ(progress[1], (std::pair<long, long>{DP_BLOCK_RETRY, (sum << 8) + uint8_t(sum + 1)}));
    EXPECT_EQ(TakeDumpBlock(h), data);
    EXPECT_TRUE(h.host.parities.empty() || h.host.parities == std::vector<char>{'N'})
        << "DumpWithParity keeps the parity";

    // A block whose answer never arrives: the request's failure, with a retry report and the
    // block asked for again; the legacy rules ask for the next block, which takes its place.
    CoreHarness t(Rules());
    t.ecu.SetDumpData(0x43, data);
    t.Online();
    t.core.Dump().Start(kDumpWindow, 0x43, 115200, false, false, false, 38400, 'N');
    t.Round();
    t.Rounds(2); // the size, the first block
    t.ecu.InjectFault(Fault::Silence, 1, SimRequest::DumpStep);
    auto rest = RunDump(t);
    // The current rules listen once more for the answer given up before the dump ends.
    const std::vector<std::vector<uint8_t>> legacyRest{{'G'}, {'G'}, {'Z'}};
    const std::vector<std::vector<uint8_t>> currentRest{{'G'}, {'f'}, {}, {'Z'}};
    EXPECT_EQ(rest, Legacy() ? legacyRest : currentRest);
    auto retried = Progress(t, WM_DUMPPROGRESS, kDumpWindow);
    EXPECT_EQ(std::count(retried.begin(), retried.end(), std::pair<long, long>{DP_BLOCK_RETRY, 0}),
              Legacy() ? 0 : 1);
    EXPECT_NE(
        std::find(retried.begin(), retried.end(), std::pair<long, long>{DP_ERROR, DE_BLOCK_FAILED}),
        retried.end());
    if (Legacy()) {
        auto dumped = Blocks(data, 0, 1);
        dumped.resize(512, 0xFF); // what the ECU sends past its data
        EXPECT_EQ(TakeDumpBlock(t), dumped);
    } else {
        EXPECT_EQ(TakeDumpBlock(t), data) << "the ECU's last block, sent again";
    }
}

TEST(DumpJob, EndsADumpAfterTwoErasedBlocksInARow)
{
    std::vector<uint8_t> data;
    for (bool blank : {false, true, false, true, true, false}) {
        auto block = blank ? std::vector<uint8_t>(256, 0xFF) : Pattern(256, 1);
        data.insert(data.end(), block.begin(), block.end());
    }
    CoreHarness h(Rules());
    h.ecu.SetDumpData(0x40, data);
    h.Online();
    h.core.Dump().Start(kDumpWindow, 0x40, 57600, false, false, false, 38400, 'N');
    h.Round();
    auto sent = RunDump(h);
    EXPECT_EQ(sent.back(), std::vector<uint8_t>{'Z'});
    // The legacy rules do not look at the blocks: every one is asked for.
    const size_t blocks = Rules().dumpEndsOnTwoBlankBlocks ? 5 : 6;
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::vector<uint8_t>{'G'}), long(blocks));
    EXPECT_EQ(TakeDumpBlock(h), Blocks(data, 0, blocks));
}

TEST(DumpJob, ChecksTheSizeReplyAndHonoursTheDumpOptions)
{
    {
        CoreHarness h(Rules());
        h.Online();
        h.core.Dump().Start(kDumpWindow, 0x4F, 115200, false, false, false, 38400, 'N');
        h.Round();
        if (Rules().dumpSizeRangeCheck) {
            // Byte 1 above 32 is refused and the selector sent again.
            h.ecu.OverrideDumpSize(std::array<uint8_t, 4>{0, 33, 0, 0});
            EXPECT_EQ(h.Round(), std::vector<uint8_t>{0x4F});
            EXPECT_EQ(h.Statuses(), (std::vector<std::pair<int, int>>{{LS_VERIFY_FAILURE, 0}}));
        }
        h.ecu.OverrideDumpSize(std::array<uint8_t, 4>{0, 0, 0, 0});
        EXPECT_EQ(h.Round(), std::vector<uint8_t>{0x4F});
        // No blocks: the count, the abort request, and nothing handed over.
        EXPECT_EQ(RunDump(h), (std::vector<std::vector<uint8_t>>{{'Z'}}));
        EXPECT_EQ(Progress(h, WM_DUMPPROGRESS, kDumpWindow),
                  (std::vector<std::pair<long, long>>{{DP_BLOCK_COUNT, 0}, {DP_DONE, 0}}));
    }
    {
        // Option 1 ends right after the size, with the exit request.
        CoreHarness h(Rules());
        h.ecu.SetDumpData(0x4F, Pattern(300, 0));
        h.Online();
        h.core.Dump().Start(kDumpWindow, 0x4F, 115200, true, false, false, 38400, 'N');
        h.Round();
        EXPECT_EQ(RunDump(h), (std::vector<std::vector<uint8_t>>{{0x4F}, {'X'}}));
        EXPECT_EQ(Progress(h, WM_DUMPPROGRESS, kDumpWindow),
                  (std::vector<std::pair<long, long>>{{DP_BLOCK_COUNT, 2}, {DP_DONE, 0}}));
    }
    {
        // The caller's abort and exit requests, taken at the next step; none when idle.
        CoreHarness h(Rules());
        h.ecu.SetDumpData(0x4F, Pattern(2048, 0));
        h.Online();
        h.core.Dump().Abort();
        h.core.Dump().Start(kDumpWindow, 0x4F, 115200, false, true, false, 38400, 'N');
        h.Round();
        EXPECT_EQ(h.Round(), std::vector<uint8_t>{0x4F})
            << "an abort before the dump is no request";
        EXPECT_EQ(h.Round(), std::vector<uint8_t>{'G'});
        h.core.Dump().Exit();
        EXPECT_EQ(h.Round(), std::vector<uint8_t>{'G'}) << "already on the wire";
        if (Rules().exitDump) {
            // The exit clears the ECU's data: a download stopped short of its log leaves the
            // dump with the abort instead, and keeps what came.
            EXPECT_EQ(RunDump(h), (std::vector<std::vector<uint8_t>>{{'Z'}}));
            EXPECT_EQ(TakeDumpBlock(h).size(), 512u);
        } else {
            // The legacy build has no ExitDump: the dump runs to its end, closed by option 2.
            EXPECT_EQ(RunDump(h).back(), std::vector<uint8_t>{'X'});
            EXPECT_EQ(TakeDumpBlock(h).size(), 2048u);
        }
    }
}

TEST(DumpJob, EndsADumpWhoseBlockCannotBeStored)
{
    CoreHarness h(Rules());
    h.ecu.SetDumpData(0x4F, Pattern(1024, 5));
    h.Online();
    h.core.Dump().SetByteLimit(512);
    h.core.Dump().Start(kDumpWindow, 0x4F, 115200, false, false, false, 38400, 'E');
    h.Round();
    RunDump(h);
    EXPECT_EQ(Progress(h, WM_DUMPPROGRESS, kDumpWindow),
              (std::vector<std::pair<long, long>>{{DP_BLOCK_COUNT, 4},
                                                  {DP_BLOCK_RECEIVED, 1},
                                                  {DP_BLOCK_RECEIVED, 2},
                                                  {DP_ERROR, DE_BLOCK_NOT_STORED}}));
    EXPECT_EQ(h.host.boxes, (std::vector<std::string>{"Out of memory"}));
    EXPECT_EQ(h.host.bauds.back(), 38400u);
    EXPECT_EQ(h.host.parities.back(), 'E');
    EXPECT_EQ(h.core.Dump().Check(0x4F), COMS_OK) << "a new dump may start";
}

TEST(DumpJob, EndsADumpThePortCannotCarry)
{
    const struct
    {
        const char* name;
        int fill;           // user queries queued before the dump
        int32_t baudResult; // what switching to the transfer rate gives
        bool failWrite;
        long reason;
        size_t bauds; // rate changes made
    } cases[] = {
        {"query table full", 20, COMS_OK, false, DE_QUERIES_FULL, 1},
        {"transfer rate refused", 0, COMS_SET_STATE_FAILED, false, DE_BAUD_REFUSED, 1},
        {"request not written", 0, COMS_OK, true, DE_WRITE_FAILED, 1},
    };
    for (const auto& c : cases) {
        CoreHarness h(Rules());
        h.Online();
        const uint8_t read[2] = {0xC1, 0x10};
        for (int i = 0; i < c.fill; ++i)
            ASSERT_EQ(h.core.AddQuery(kDumpWindow, read, i, 2, 4), COMS_OK);
        h.core.Dump().Start(kDumpWindow, 0x4F, 115200, false, false, false, 38400, 'N');
        h.host.baudResult = c.baudResult;
        h.Round();
        if (c.failWrite) {
            auto request = h.core.NextWrite();
            ASSERT_TRUE(request);
            h.core.OnWritten(request->id, false);
        }
        RunDump(h, 4);
        auto progress = Progress(h, WM_DUMPPROGRESS, kDumpWindow);
        ASSERT_FALSE(progress.empty()) << c.name;
        EXPECT_EQ(progress.back(), (std::pair<long, long>{DP_ERROR, c.reason})) << c.name;
        EXPECT_EQ(h.core.Dump().State(), DumpState::Idle) << c.name;
        EXPECT_EQ(h.host.bauds.size(), c.bauds) << c.name;
    }
}

// Block 1's request is given up on a time-out. The current rules ask for the same block again
// ('f'): the answer to the first request may still come, ahead of the answer to the second, and
// every later answer would be read one block late. A copy of the block stored last is taken
// only once the line has been quiet, and then only when it is one byte throughout (equal
// neighbouring blocks are erased or cleared memory; any other copy is the 'f' of a request the
// ECU never heard); a block that comes after it is the answer to the request sent last. The
// legacy rules ask for the next block ('G'): whatever comes is the ECU's next block, a late
// answer too, and an answer lost loses its block.
TEST(DumpJob, TakesAGivenUpBlocksLateAnswerForThatBlockOnly)
{
    const auto distinct = Pattern(5 * 256, 11);
    auto cleared = distinct; // blocks 1 and 2 hold the same bytes: cleared memory
    std::fill(cleared.begin() + 256, cleared.begin() + 3 * 256, 0);
    auto clearedFirst = distinct; // blocks 0 and 1
    std::fill(clearedFirst.begin(), clearedFirst.begin() + 2 * 256, 0);
    // Under the legacy rules an answer lost loses its block, and the dump ends with what the
    // ECU sends past its data.
    const auto withoutBlock1 = [](const std::vector<uint8_t>& data) {
        auto dumped = Blocks(data, 0, 1);
        const auto rest = Blocks(data, 2, 5);
        dumped.insert(dumped.end(), rest.begin(), rest.end());
        dumped.resize(5 * 256, 0xFF);
        return dumped;
    };
    enum class First
    {
        LateAnswer, // the ECU takes the request; its answer arrives after the next went out
        LostAnswer, // the ECU takes the request; its answer never arrives
        Unheard,    // the request never reaches the ECU
    };
    struct Outcome
    {
        // The requests after the give-up: empty where the link waits without sending anything.
        std::vector<std::vector<uint8_t>> after;
        std::vector<uint8_t> dumped;
        int failures; // DE_BLOCK_FAILED posted: a quiet line is no failure
    };
    using Sent = std::vector<std::vector<uint8_t>>;
    const Sent legacyAfter{{'G'}, {'G'}, {'G'}, {'G'}, {'Z'}};
    const struct
    {
        const char* name;
        std::vector<uint8_t> data;
        First first;
        bool partOfABlock; // the first listen hears part of a block, then nothing
        Outcome current, legacy;
    } cases[] = {
        {"late answer",
         distinct,
         First::LateAnswer,
         false,
         {Sent{{'f'}, {'G'}, {}, {'G'}, {'G'}, {'Z'}}, distinct, 1},
         {legacyAfter, distinct, 1}},
        {"late answer, equal to the block before it",
         clearedFirst,
         First::LateAnswer,
         false,
         {Sent{{'f'}, {}, {}, {'G'}, {'G'}, {'G'}, {'Z'}}, clearedFirst, 1},
         {legacyAfter, clearedFirst, 1}},
        {"lost answer, equal blocks",
         cleared,
         First::LostAnswer,
         false,
         {Sent{{'f'}, {'G'}, {}, {'G'}, {'G'}, {'Z'}}, cleared, 1},
         {legacyAfter, withoutBlock1(cleared), 1}},
        {"a block cut short while listening",
         cleared,
         First::LostAnswer,
         true,
         {Sent{{'f'}, {'G'}, {}, {'f'}, {}, {'G'}, {'G'}, {'Z'}}, cleared, 2},
         {legacyAfter, withoutBlock1(cleared), 1}},
        {"lost answer",
         distinct,
         First::LostAnswer,
         false,
         {Sent{{'f'}, {'G'}, {'G'}, {'G'}, {'Z'}}, distinct, 1},
         {legacyAfter, withoutBlock1(distinct), 1}},
        {"request never heard",
         distinct,
         First::Unheard,
         false,
         {Sent{{'f'}, {}, {'G'}, {'G'}, {'G'}, {'G'}, {'Z'}}, distinct, 1},
         {legacyAfter, distinct, 1}},
    };
    for (const auto& c : cases) {
        const Outcome& expected = Legacy() ? c.legacy : c.current;
        CoreHarness h(Rules());
        h.ecu.SetDumpData(0x43, c.data);
        h.Online();
        h.core.Dump().Start(kDumpWindow, 0x43, 115200, false, false, false, 38400, 'N');
        h.Round();
        h.Rounds(2); // the size, block 0
        // Block 1's request, and no answer in time.
        ASSERT_EQ(h.Sent(), std::vector<uint8_t>{'G'}) << c.name;
        std::vector<uint8_t> late;
        if (c.first != First::Unheard)
            late = h.ecu.Handle({'G'}, 115200)->reply;
        h.core.OnTimeOut();
        std::vector<std::vector<uint8_t>> sent;
        // The line as the ECU fills it: answers in order, the late one first.
        std::vector<std::vector<uint8_t>> line;
        if (c.first == First::LateAnswer)
            line.push_back(late);
        bool cut = c.partOfABlock;
        for (int i = 0; i < 48 && h.core.Dump().Active(); ++i) {
            auto request = h.Sent();
            sent.push_back(request);
            if (!request.empty())
                line.push_back(h.ecu.Handle(request, h.core.Settings().baud)->reply);
            if (line.empty()) {
                h.core.OnTimeOut(std::exchange(cut, false) ? 100 : 0);
                continue;
            }
            h.Answer(line.front());
            line.erase(line.begin());
        }
        auto progress = Progress(h, WM_DUMPPROGRESS, kDumpWindow);
        const auto dumped = TakeDumpBlock(h);
        if (Legacy()) {
            EXPECT_EQ(sent, expected.after) << c.name;
            EXPECT_EQ(dumped, expected.dumped) << c.name;
        } else {
            // The same block asked again first, and the dump closed with the abort request.
            ASSERT_FALSE(sent.empty()) << c.name;
            EXPECT_EQ(sent.front(), std::vector<uint8_t>{'f'}) << c.name;
            EXPECT_EQ(sent.back(), std::vector<uint8_t>{'Z'}) << c.name;
            // Exact, or the block the line could not place named (a copy that answers the
            // request given up reads as that block with the bytes of the one before it).
            long first = -1;
            for (const auto& [code, detail] : progress)
                if ((code == DP_BLOCK_UNCERTAIN || code == DP_COPY_LEFT_OUT) && first < 0)
                    first = detail;
            if (dumped != expected.dumped) {
                ASSERT_GE(first, 0) << c.name << ": out of place with nothing said";
                const auto wrong = std::mismatch(dumped.begin(), dumped.end(),
                                                 expected.dumped.begin(), expected.dumped.end());
                EXPECT_LE(first, (wrong.first - dumped.begin()) / 256) << c.name;
            }
        }
        EXPECT_EQ(std::count(progress.begin(), progress.end(),
                             std::pair<long, long>{DP_ERROR, DE_BLOCK_FAILED}),
                  expected.failures)
            << c.name;
        // One time-out takes the legacy link down; a quiet line counts as none.
        EXPECT_EQ(h.CountStatus(LS_OFFLINE), Rules().timeOutsToOffline == 1 ? 1 : 0) << c.name;
    }
}

// Block 1's request meets one of eight faults; the blocks around it differ, or are equal
// (mixed bytes, or one byte throughout). The link follows every reading of the answers against
// the requests and takes the one with the fewest faults. A late answer and a spoilt one tell
// where every block goes: the dump is exact, with nothing named. Elsewhere, where readings
// with as few faults place a block differently (a request or an answer lost where the blocks
// are equal; an answer heard twice, which an ECU that took noise for 'G' would also send), the
// dump names the block and ends with the abort request so that the ECU keeps its data for a
// second dump. It is never shifted without a word.
TEST(DumpJob, PlacesABlockAfterAGiveUpExactlyOrNamesItAsUncertain)
{
    if (Legacy())
        GTEST_SKIP() << "the legacy rules ask for the next block after a time-out "
                        "(TakesAGivenUpBlocksLateAnswerForThatBlockOnly)";
    const auto distinct = Pattern(5 * 256, 11);
    const auto copied = [&](size_t from, size_t to) {
        auto data = distinct;
        std::copy_n(distinct.begin() + long(from * 256), 256, data.begin() + long(to * 256));
        return data;
    };
    const auto filled = [&](size_t first, uint8_t byte) {
        auto data = distinct;
        std::fill_n(data.begin() + long(first * 256), 2 * 256, byte);
        return data;
    };
    const struct
    {
        const char* name;
        std::vector<uint8_t> data;
        long equalFrom; // the first of two equal blocks; -1 when none
    } neighbours[] = {
        {"neighbours that differ", distinct, -1},
        {"block 1 equal to block 0", copied(0, 1), 0},
        {"blocks 0 and 1 one byte throughout", filled(0, 0x00), 0},
        {"block 2 equal to block 1", copied(1, 2), 1},
        {"blocks 1 and 2 one byte throughout", filled(1, 0x55), 1},
    };
    enum class Fault
    {
        LostRequest,   // 'G' never reaches the ECU
        LostAnswer,    // the ECU takes it; its answer never arrives
        SpoiltAnswer,  // its answer arrives in time with a bad sum
        LateAnswer,    // its answer arrives after the time-out, ahead of the resend's
        DoubledAnswer, // its answer arrives after the time-out, and twice
        NoiseAfter,    // the ECU takes a noise byte after it for 'f': its answer comes twice
        NoiseBefore,   // the ECU takes a noise byte before it for 'f': block 0 comes again
        LostThenTwice, // 'G' never reaches the ECU, and the resend's answer comes twice
    };
    const struct
    {
        const char* name;
        Fault fault;
    } faults[] = {
        {"lost request", Fault::LostRequest},     {"lost answer", Fault::LostAnswer},
        {"spoilt answer", Fault::SpoiltAnswer},   {"late answer", Fault::LateAnswer},
        {"doubled answer", Fault::DoubledAnswer}, {"noise after", Fault::NoiseAfter},
        {"noise before", Fault::NoiseBefore},     {"lost, then twice", Fault::LostThenTwice},
    };
    for (const auto& f : faults) {
        for (const auto& n : neighbours) {
            SCOPED_TRACE(std::string(f.name) + ", " + n.name);
            CoreHarness h(Rules());
            h.ecu.SetDumpData(0x43, n.data);
            h.Online();
            h.core.Dump().Start(kDumpWindow, 0x43, 115200, false, true, false, 38400, 'N');
            h.Round();
            h.Rounds(2); // the size, block 0
            ASSERT_EQ(h.Sent(), std::vector<uint8_t>{'G'});
            // The line as the ECU fills it: answers in order, late ones first.
            std::vector<std::vector<uint8_t>> line;
            // What the ECU sends goes on the line as the answers it holds, 257 bytes each.
            const auto send = [&line](const std::vector<uint8_t>& reply) {
                for (size_t at = 0; at < reply.size(); at += 257)
                    line.emplace_back(reply.begin() + long(at),
                                      reply.begin() + long(std::min(reply.size(), at + 257)));
            };
            if (f.fault == Fault::NoiseAfter) {
                h.ecu.InjectFault(qyr::ecusim::Fault::NoiseResend, 1, SimRequest::DumpStep);
                send(h.ecu.Handle({'G'}, 115200)->reply);
            } else if (f.fault == Fault::NoiseBefore) {
                send(h.ecu.Handle({'f'}, 115200)->reply);
                send(h.ecu.Handle({'G'}, 115200)->reply);
            } else if (f.fault == Fault::LostThenTwice) {
                h.core.OnTimeOut();
                h.ecu.InjectFault(qyr::ecusim::Fault::NoiseResend, 1, SimRequest::DumpStep);
            } else if (f.fault != Fault::LostRequest) {
                auto answer = h.ecu.Handle({'G'}, 115200)->reply;
                if (f.fault == Fault::SpoiltAnswer) {
                    answer.back() = uint8_t(answer.back() + 1);
                    h.Answer(answer);
                } else {
                    if (f.fault != Fault::LostAnswer)
                        line.push_back(answer);
                    if (f.fault == Fault::DoubledAnswer)
                        line.push_back(answer);
                    h.core.OnTimeOut();
                }
            } else {
                h.core.OnTimeOut();
            }
            std::vector<uint8_t> last;
            for (int i = 0; i < 64 && h.core.Dump().Active(); ++i) {
                auto request = h.Sent();
                if (!request.empty()) {
                    last = request;
                    send(h.ecu.Handle(request, h.core.Settings().baud)->reply);
                }
                if (line.empty()) {
                    h.core.OnTimeOut();
                    continue;
                }
                h.Answer(line.front());
                line.erase(line.begin());
            }
            ASSERT_FALSE(h.core.Dump().Active());
            const auto dumped = TakeDumpBlock(h);
            std::vector<long> named;
            for (const auto& [code, detail] : Progress(h, WM_DUMPPROGRESS, kDumpWindow))
                if (code == DP_BLOCK_UNCERTAIN || code == DP_COPY_LEFT_OUT)
                    named.push_back(detail);
            // A line that was only slow, or an answer spoilt (the ECU heard the request), tells
            // where every block goes: the dump is exact and names nothing. Elsewhere the dump is
            // exact or names the block it placed on a guess.
            if (f.fault == Fault::LateAnswer || f.fault == Fault::SpoiltAnswer) {
                EXPECT_EQ(dumped, n.data) << "exact where the line tells";
                EXPECT_TRUE(named.empty()) << "named where the line tells";
            }
            // Never shifted without a word: the first block out of place is at or after the
            // one named. (A request lost and its resend's answer heard twice read as the late
            // answer to that request, with the bytes of the block before it, and the resend's
            // answer: a line with no fault, which the protocol cannot tell from it.)
            const auto wrong =
                std::mismatch(dumped.begin(), dumped.end(), n.data.begin(), n.data.end());
            if (dumped != n.data && f.fault != Fault::LostThenTwice) {
                EXPECT_FALSE(named.empty()) << "shifted without a word";
                if (!named.empty()) {
                    EXPECT_GE((wrong.first - dumped.begin()) / 256, named.front());
                }
            }
            // The ECU keeps data that may have to be dumped again.
            EXPECT_EQ(last, std::vector<uint8_t>{uint8_t(named.empty() ? 'X' : 'Z')});
        }
    }
}

// The request that ends a dump is answered by any reply: an ECU that answered heard a byte and
// is out of its dump, where the request sent again would be the start of another request (four
// 'Z's are a programming handshake). Only where no reply comes is it sent again, a few times at
// most, never four: the request itself may have been lost, and the ECU left in its dump. The
// dump is handed over once, whole.
TEST(DumpJob, EndsTheDumpAtAnyReplyAndSendsTheEndAgainOnlyWhereNoneCame)
{
    if (Legacy())
        GTEST_SKIP() << "the legacy rules end at any reply and at the first time-out alike";
    const auto data = Pattern(512, 4);
    // What becomes of each end request, in turn: answered with these bytes, or (empty) lost on
    // its way, the ECU still in its dump.
    const struct
    {
        const char* name;
        std::vector<std::vector<uint8_t>> answers;
        size_t requests; // end requests sent
    } cases[] = {
        {"the echo", {{'Z'}}, 1},
        {"echoed 0x00", {{0x00}}, 1},
        {"a stray byte", {{0x11}}, 1},
        {"the end request lost, then the echo", {{}, {'Z'}}, 2},
        {"two lost, then the echo", {{}, {}, {'Z'}}, 3},
        {"never answered", {{}, {}, {}, {}, {}, {}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreHarness h(Rules());
        h.ecu.SetDumpData(0x43, data);
        h.Online();
        h.core.Dump().Start(kDumpWindow, 0x43, 115200, false, false, false, 38400, 'N');
        h.Round();
        size_t ends = 0;
        for (int i = 0; i < 32 && h.core.Dump().Active(); ++i) {
            const auto request = h.Sent();
            if (request == std::vector<uint8_t>{'Z'}) {
                const auto& answer = c.answers[std::min(ends, c.answers.size() - 1)];
                ++ends;
                if (answer.empty()) {
                    h.core.OnTimeOut();
                    continue;
                }
                // The ECU heard it (its reply may have been spoilt on the way).
                h.ecu.Handle(request, h.core.Settings().baud);
                h.Answer(answer);
            } else if (request.empty()) {
                h.core.OnTimeOut();
            } else {
                h.Answer(h.ecu.Handle(request, h.core.Settings().baud)->reply);
            }
        }
        EXPECT_FALSE(h.core.Dump().Active());
        EXPECT_EQ(ends, c.requests);
        EXPECT_EQ(TakeDumpBlock(h), data);
        const auto progress = Progress(h, WM_DUMPPROGRESS, kDumpWindow);
        EXPECT_EQ(std::count_if(progress.begin(), progress.end(),
                                [](const auto& p) { return p.first == DP_DONE; }),
                  1);
        // Out of its dump wherever a request reached it: a 'G' is a selector there.
        const bool reached = c.answers.size() <= c.requests;
        EXPECT_EQ(h.ecu.Handle({'G'}, 115200)->kind == SimRequest::DumpStep, !reached);
    }
}

// An answer's time against its transfer (257 bytes at 115200 baud: 22.3 ms) on a line that paces
// its bytes: one a little sooner than its transfer (the clock's and the port's turns) is no
// early answer, and the log is read once with nothing named; one that came clearly too soon was
// on its way before its request, and the blocks it placed are read again.
TEST(DumpJob, TakesAnAnswerAsEarlyOnlyByAClearMargin)
{
    if (Legacy())
        GTEST_SKIP() << "the legacy rules take every good block as the next";
    const auto data = Pattern(12 * 256, 9);
    const struct
    {
        const char* name;
        int64_t soonUs; // the time of the answers to block requests 4 and 9
        bool readAgain;
    } cases[] = {
        {"a little sooner than the transfer", 20'000, false},
        {"clearly too soon", 4'000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreHarness h(Rules());
        h.ecu.SetDumpData(0x43, data);
        h.Online();
        h.core.Dump().Start(kDumpWindow, 0x43, 115200, false, false, false, 38400, 'N');
        int blockRequests = 0, selections = 0;
        for (int i = 0; i < 200 && h.core.Dump().Active(); ++i) {
            const auto request = h.Sent();
            const auto handled = h.ecu.Handle(request, h.core.Settings().baud);
            if (request.empty() || !handled || handled->reply.empty()) {
                h.core.OnTimeOut();
                continue;
            }
            selections += handled->kind == SimRequest::DumpSelector ? 1 : 0;
            const bool block = request[0] == 'G' || request[0] == 'f';
            blockRequests += block ? 1 : 0;
            const int64_t us = !block                                     ? -1
                               : blockRequests == 4 || blockRequests == 9 ? c.soonUs
                                                                          : 25'000;
            h.core.OnReply(handled->reply.data(), handled->reply.size(), us);
        }
        EXPECT_FALSE(h.core.Dump().Active());
        EXPECT_EQ(TakeDumpBlock(h), data);
        EXPECT_EQ(selections > 1, c.readAgain);
        const auto progress = Progress(h, WM_DUMPPROGRESS, kDumpWindow);
        EXPECT_FALSE(std::any_of(progress.begin(), progress.end(), [](const auto& p) {
            return p.first == DP_BLOCK_UNCERTAIN || p.first == DP_COPY_LEFT_OUT;
        }));
    }
}
