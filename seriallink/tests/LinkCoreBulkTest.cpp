// Dumps, programming and pot-box lines in the core, answered by the simulated ECU's protocol.

#include "CoreHarness.h"
#include "os/MemoryBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::ecusim::Fault;
using qyr::ecusim::SimRequest;

namespace {

constexpr WindowHandle kDumpWindow = 30;
constexpr WindowHandle kIspWindow = 31;

// The i * 7 term alone would repeat every 256 bytes, so i >> 8 is added to make successive
// 256-byte blocks differ. With seed 3, byte 0 is 3 and byte 256 is 4 (3 + 1792 + 1, modulo 256). A
// block stored twice or in the wrong place therefore shows up in a comparison.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// (code, detail) of every dump or programming message.
std::vector<std::pair<long, long>> Progress(const CoreHarness& h, uint32_t message,
                                            WindowHandle window)
{
    // Keeps the order in which the messages were recorded, so comparing the whole list checks the
    // sequence of reports as well as their contents.
    std::vector<std::pair<long, long>> found;
    for (const auto& m : h.Messages(message, window))
        found.emplace_back(static_cast<long>(m.wParam), static_cast<long>(m.lParam));
    return found;
}

// Runs rounds until the dump is over, at most limit; returns the requests sent.
std::vector<std::vector<uint8_t>> RunDump(CoreHarness& h, int limit = 64)
{
    std::vector<std::vector<uint8_t>> sent;
    // The state is read before each round, so the round that ends the dump is still in the list,
    // and a dump that is already over gives an empty one. The limit stops a dump that never ends
    // from hanging the test; the comparison that follows then fails instead.
    for (int i = 0; i < limit && h.core.Dumping() != DumpState::Idle; ++i)
        sent.push_back(h.Round());
    return sent;
}

std::vector<std::vector<uint8_t>> RunIsp(CoreHarness& h, int limit = 64)
{
    std::vector<std::vector<uint8_t>> sent;
    // Same loop as RunDump, but watching the programming state, so StartIsp must have been called
    // before or nothing is run.
    for (int i = 0; i < limit && h.core.Programming() != IspState::Idle; ++i)
        sent.push_back(h.Round());
    return sent;
}

// The bytes of the block DP_DONE carried (the harness frees it).
std::vector<uint8_t> TakeDumpBlock(const CoreHarness& h)
{
    auto done = h.Messages(WM_DUMPPROGRESS, kDumpWindow);
    for (const auto& m : done) {
        // A DP_DONE with lParam 0 hands over no block, so it is skipped and the result is empty.
        // Otherwise lParam is the block's address, and its length comes from the block itself
        // because the message does not carry it.
        if (m.wParam != DP_DONE || m.lParam == 0)
            continue;
        auto* block = reinterpret_cast<uint8_t*>(m.lParam);
        return std::vector<uint8_t>(block, block + qyr::os::MemBlockSize(block));
    }
    return {};
}

// The port is opened at 38400, the same rate the tests later pass as the one to restore. Clearing
// the host's records last keeps the traffic of opening and going online out of the lists of
// messages, rates and parities that the tests compare whole.
CoreHarness& Online(CoreHarness& h)
{
    h.Open(38400);
    h.GoOnline();
    h.host.Clear();
    return h;
}

} // namespace

TEST(LinkCore, DumpsEveryBlockWithItsProgressAndRestoresThePort)
{
    CoreHarness h;
    const auto data = Pattern(600, 3); // three blocks, the last filled up with 0xFF
    h.ecu.SetDumpData(0x4F, data);
    Online(h);
    ASSERT_EQ(h.core.CheckDump(0x4F), COMS_OK);
    // The last two arguments are the rate and parity to put back afterwards. Parity 'O' differs
    // from the 'N' used for the transfer, so a missing restore would show in the parities compared
    // at the end.
    h.core.StartDump(kDumpWindow, 0x4F, 115200, false, false, false, 38400, 'O');
    EXPECT_EQ(h.core.CheckDump(0x4F), COMS_DUMP_RUNNING);
    h.Round(); // the idle poll on the wire
    auto sent = RunDump(h);
    // The selector asks for the size, each 'G' brings one of the three blocks, and 'Z' closes the
    // dump after the last.
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{0x4F}, {'G'}, {'G'}, {'G'}, {'Z'}}));
    EXPECT_EQ(
        Progress(h, WM_DUMPPROGRESS, kDumpWindow),
        (std::vector<std::pair<long, long>>{{DP_BLOCK_COUNT, 3},
                                            {DP_BLOCK_RECEIVED, 1},
                                            {DP_BLOCK_RECEIVED, 2},
                                            {DP_BLOCK_RECEIVED, 3},
                                            {DP_DONE, h.Messages(WM_DUMPPROGRESS).back().lParam}}));
    // 600 bytes are 2 * 256 + 88, so the third block carries 168 fill bytes and the whole comes to
    // 768.
    auto expected = data;
    expected.resize(768, 0xFF);
    EXPECT_EQ(TakeDumpBlock(h), expected);
    // Transfer rate and no parity for the blocks, then the saved rate and parity again.
    EXPECT_EQ(h.host.bauds, (std::vector<uint32_t>{115200, 38400}));
    EXPECT_EQ(h.host.parities, (std::vector<char>{'N', 'O'}));
}

TEST(LinkCore, AsksAgainForABlockWithABadSumOrAMissingReply)
{
    CoreHarness h;
    const auto data = Pattern(512, 9);
    h.ecu.SetDumpData(0x43, data);
    Online(h);
    h.core.StartDump(kDumpWindow, 0x43, 115200, false, false, true, 38400, 'N');
    // Set before the dump's first round, but aimed at dump steps: the idle poll and the selector
    // pass untouched, and the first 'G' gets the block with the bad sum.
    h.ecu.InjectFault(Fault::BadSum, 1, SimRequest::DumpStep);
    h.Round();
    auto sent = RunDump(h);
    // 'f' asks for the first block again, the next 'G' moves on to the second, and 'Z' ends the
    // dump.
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{0x43}, {'G'}, {'f'}, {'G'}, {'Z'}}));
    auto progress = Progress(h, WM_DUMPPROGRESS, kDumpWindow);
    ASSERT_GE(progress.size(), 2u);
    // The retry report packs two sums into its detail: the one computed over the data in the high
    // byte and the one received, here one too high, in the low byte. For this pattern the first
    // 256 bytes add up to 0x80 modulo 256, so the detail is 0x8081. Entry 0 of the list is the
    // block count, hence index 1.
    uint8_t sum = 0;
    for (size_t i = 0; i < 256; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    EXPECT_EQ(progress[1], (std::pair<long, long>{DP_BLOCK_RETRY, (sum << 8) + uint8_t(sum + 1)}));
    EXPECT_EQ(TakeDumpBlock(h), data);
    EXPECT_TRUE(h.host.parities.empty() || h.host.parities == std::vector<char>{'N'})
        << "DumpWithParity keeps the parity";

    // A block that never arrives: a retry report, the request's failure, and the block again.
    CoreHarness t;
    t.ecu.SetDumpData(0x43, data);
    Online(t);
    t.core.StartDump(kDumpWindow, 0x43, 115200, false, false, false, 38400, 'N');
    t.Round();
    // These two rounds use up the selector and the first 'G', so the silence set next falls on the
    // request for the second and last block.
    t.Rounds(2); // the size, the first block
    t.ecu.InjectFault(Fault::Silence, 1, SimRequest::DumpStep);
    auto rest = RunDump(t);
    EXPECT_EQ(rest, (std::vector<std::vector<uint8_t>>{{'G'}, {'f'}, {'Z'}}));
    auto retried = Progress(t, WM_DUMPPROGRESS, kDumpWindow);
    EXPECT_NE(std::find(retried.begin(), retried.end(), std::pair<long, long>{DP_BLOCK_RETRY, 0}),
              retried.end());
    // DP_ERROR does not mean the dump is over: here it reports the failed request, and the dump
    // still goes on to fetch the block with 'f' and hand over all the data.
    EXPECT_NE(
        std::find(retried.begin(), retried.end(), std::pair<long, long>{DP_ERROR, DE_BLOCK_FAILED}),
        retried.end());
    EXPECT_EQ(TakeDumpBlock(t), data) << "the ECU's last block, sent again";
}

TEST(LinkCore, EndsADumpAfterTwoErasedBlocksInARow)
{
    std::vector<uint8_t> data;
    // The lone erased block at index 1 must not end the dump, since data follows it; the pair at 3
    // and 4 must. The block at index 5 is there to prove that it is never asked for.
    for (bool blank : {false, true, false, true, true, false}) {
        auto block = blank ? std::vector<uint8_t>(256, 0xFF) : Pattern(256, 1);
        data.insert(data.end(), block.begin(), block.end());
    }
    CoreHarness h;
    h.ecu.SetDumpData(0x40, data);
    Online(h);
    h.core.StartDump(kDumpWindow, 0x40, 57600, false, false, false, 38400, 'N');
    h.Round();
    auto sent = RunDump(h);
    EXPECT_EQ(sent.back(), std::vector<uint8_t>{'Z'});
    // Five requests for six blocks. Both erased blocks of the pair are kept, so the result is 5 *
    // 256 = 1280 bytes.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::vector<uint8_t>{'G'}), 5);
    EXPECT_EQ(TakeDumpBlock(h), std::vector<uint8_t>(data.begin(), data.begin() + 5 * 256));
}

TEST(LinkCore, ChecksTheSizeReplyAndHonoursTheDumpOptions)
{
    {
        // Byte 1 above 32 is refused and the selector sent again.
        CoreHarness h;
        Online(h);
        // 33 is the first value above the accepted range. The refusal shows as a verify failure in
        // the link status, not as a dump report: the progress compared below starts with the count
        // from the second, accepted reply.
        h.ecu.OverrideDumpSize(std::array<uint8_t, 4>{0, 33, 0, 0});
        h.core.StartDump(kDumpWindow, 0x4F, 115200, false, false, false, 38400, 'N');
        h.Round();
        EXPECT_EQ(h.Round(), std::vector<uint8_t>{0x4F});
        EXPECT_EQ(h.Statuses(), (std::vector<std::pair<int, int>>{{LS_VERIFY_FAILURE, 0}}));
        h.ecu.OverrideDumpSize(std::array<uint8_t, 4>{0, 0, 0, 0});
        EXPECT_EQ(h.Round(), std::vector<uint8_t>{0x4F});
        // No blocks: the count, the abort request, and nothing handed over.
        EXPECT_EQ(RunDump(h), (std::vector<std::vector<uint8_t>>{{'Z'}}));
        EXPECT_EQ(Progress(h, WM_DUMPPROGRESS, kDumpWindow),
                  (std::vector<std::pair<long, long>>{{DP_BLOCK_COUNT, 0}, {DP_DONE, 0}}));
    }
    {
        // Option 1 ends right after the size, with the exit request.
        CoreHarness h;
        // 300 bytes take two blocks of 256, which is the count reported although neither block is
        // fetched.
        h.ecu.SetDumpData(0x4F, Pattern(300, 0));
        Online(h);
        h.core.StartDump(kDumpWindow, 0x4F, 115200, true, false, false, 38400, 'N');
        h.Round();
        EXPECT_EQ(RunDump(h), (std::vector<std::vector<uint8_t>>{{0x4F}, {'X'}}));
        EXPECT_EQ(Progress(h, WM_DUMPPROGRESS, kDumpWindow),
                  (std::vector<std::pair<long, long>>{{DP_BLOCK_COUNT, 2}, {DP_DONE, 0}}));
    }
    {
        // The caller's abort and exit requests, taken at the next step; none when idle.
        CoreHarness h;
        h.ecu.SetDumpData(0x4F, Pattern(2048, 0));
        Online(h);
        // Called while no dump runs, so it must leave nothing behind that would end the dump
        // started on the next line.
        h.core.AbortDump();
        h.core.StartDump(kDumpWindow, 0x4F, 115200, false, true, false, 38400, 'N');
        h.Round();
        EXPECT_EQ(h.Round(), std::vector<uint8_t>{0x4F})
            << "an abort before the dump is no request";
        EXPECT_EQ(h.Round(), std::vector<uint8_t>{'G'});
        // The exit comes too late for the second 'G', so that block is still received and 'X'
        // follows it. The block handed over holds the two received so far, 512 bytes of the 2048.
        h.core.ExitDump();
        EXPECT_EQ(h.Round(), std::vector<uint8_t>{'G'}) << "already on the wire";
        EXPECT_EQ(RunDump(h), (std::vector<std::vector<uint8_t>>{{'X'}}));
        EXPECT_EQ(TakeDumpBlock(h).size(), 512u);
    }
}

TEST(LinkCore, EndsADumpWhoseBlockCannotBeStored)
{
    CoreHarness h;
    h.ecu.SetDumpData(0x4F, Pattern(1024, 5));
    Online(h);
    // Room for exactly two blocks. The third would bring the total to 768 bytes, so it is refused
    // although it arrived intact, and the dump ends with an error and no DP_DONE.
    h.core.SetDumpByteLimit(512);
    h.core.StartDump(kDumpWindow, 0x4F, 115200, false, false, false, 38400, 'E');
    h.Round();
    RunDump(h);
    EXPECT_EQ(Progress(h, WM_DUMPPROGRESS, kDumpWindow),
              (std::vector<std::pair<long, long>>{{DP_BLOCK_COUNT, 4},
                                                  {DP_BLOCK_RECEIVED, 1},
                                                  {DP_BLOCK_RECEIVED, 2},
                                                  {DP_ERROR, DE_BLOCK_NOT_STORED}}));
    EXPECT_EQ(h.host.boxes, (std::vector<std::string>{"Out of memory"}));
    // The failed dump must put rate and parity back too, or the link would be left at the transfer
    // settings.
    EXPECT_EQ(h.host.bauds.back(), 38400u);
    EXPECT_EQ(h.host.parities.back(), 'E');
    EXPECT_EQ(h.core.CheckDump(0x4F), COMS_OK) << "a new dump may start";
}

// Three ways in which the port or the query table stops a dump before any data is received. Each
// must report its own reason as the last message and leave the dump idle. One rate change is
// recorded in each case, against two for a dump that completes.
TEST(LinkCore, EndsADumpThePortCannotCarry)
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
        CoreHarness h;
        Online(h);
        const uint8_t read[2] = {0xC1, 0x10};
        // Twenty queries are still accepted and fill the table, so the dump finds no place for its
        // own request.
        for (int i = 0; i < c.fill; ++i)
            ASSERT_EQ(h.core.AddQuery(kDumpWindow, read, i, 2, 4), COMS_OK);
        h.core.StartDump(kDumpWindow, 0x4F, 115200, false, false, false, 38400, 'N');
        // Set after Online, so that opening the port still succeeds and the result applies to the
        // dump's own rate changes.
        h.host.baudResult = c.baudResult;
        h.Round();
        if (c.failWrite) {
            // Takes the place of a normal round: the request is fetched by hand and reported as
            // not written under its own id, which is how the core learns which request failed.
            auto request = h.core.NextWrite();
            ASSERT_TRUE(request);
            h.core.OnWritten(request->id, false);
        }
        // A dump that has already ended runs no rounds here; the small limit is enough for the
        // others to come to their error.
        RunDump(h, 4);
        auto progress = Progress(h, WM_DUMPPROGRESS, kDumpWindow);
        ASSERT_FALSE(progress.empty()) << c.name;
        EXPECT_EQ(progress.back(), (std::pair<long, long>{DP_ERROR, c.reason})) << c.name;
        EXPECT_EQ(h.core.Dumping(), DumpState::Idle) << c.name;
        EXPECT_EQ(h.host.bauds.size(), c.bauds) << c.name;
    }
}

TEST(LinkCore, ProgramsAPaddedImageBlockByBlock)
{
    CoreHarness h;
    h.ecu.SetIspBlockSize(64);
    Online(h);
    // 100 bytes padded by the caller to two blocks of 64.
    auto image = Pattern(100, 11);
    // The 28 added bytes repeat the last image byte, (11 + 99 * 7) modulo 256 = 0xC0. StartIsp is
    // given a block count and a block size rather than a byte count, so the buffer must fill both
    // blocks.
    image.resize(128, image.back());
    ASSERT_EQ(h.core.CheckIsp(0x55, 2, 64, image.data()), COMS_OK);
    h.core.StartIsp(kIspWindow, 0x55, 2, 115200, 64, image.data(), 38400, 'N');
    // The same arguments were accepted two lines earlier, so the refusal can only come from the
    // job now running.
    EXPECT_EQ(h.core.CheckIsp(0x55, 2, 64, image.data()), COMS_ISP_RUNNING);
    h.Round();
    auto sent = RunIsp(h);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0x55, 0, 0, 2}));
    EXPECT_EQ(sent[1], std::vector<uint8_t>{'G'});
    EXPECT_EQ(sent[2].size(), 65u);
    EXPECT_EQ(h.ecu.IspImage(), image);
    EXPECT_TRUE(h.ecu.IspFinished());
    // The outcome is the last entry and appears once; a second outcome or a repeated block would
    // make the lists differ.
    EXPECT_EQ(Progress(h, WM_ISPPROGRESS, kIspWindow),
              (std::vector<std::pair<long, long>>{
                  {IP_STARTED, 2}, {IP_BLOCK, 0}, {IP_BLOCK, 1}, {IP_OUTCOME, IO_FINISHED}}));
    EXPECT_EQ(h.host.bauds, (std::vector<uint32_t>{115200, 38400}));
    EXPECT_EQ(h.Round(), (std::vector<uint8_t>{0xDF, 0x00})) << "polling resumes";
}

TEST(LinkCore, FollowsTheEcusAnswersDuringProgramming)
{
    const auto image = Pattern(192, 2); // three blocks of 64
    // blocksSent lists the IP_BLOCK reports, so a block sent twice appears twice. After 'f' the
    // repeated block 0 gets the usual answer, and the job goes on to 1 and 2. 'Z' at block 1
    // counts as finished even though block 2 was never sent.
    const struct
    {
        const char* name;
        uint32_t block;
        uint8_t answer;
        long outcome;
        std::vector<long> blocksSent;
    } cases[] = {
        {"'f' to the first block", 0, 'f', IO_FINISHED, {0, 0, 1, 2}},
        {"'X' aborts", 1, 'X', IO_ECU_ABORTED, {0, 1}},
        {"'Z' finishes early", 1, 'Z', IO_FINISHED, {0, 1}},
        {"'G' after the last block", 2, 'G', IO_BAD_RESPONSE, {0, 1, 2}},
        {"an unknown answer", 1, '?', IO_BAD_RESPONSE, {0, 1}},
    };
    for (const auto& c : cases) {
        // A new harness for each row, so that a replaced answer, a state or a recorded rate from
        // one row cannot affect the next.
        CoreHarness h;
        h.ecu.SetIspBlockSize(64);
        h.ecu.SetIspAnswer(c.block, c.answer);
        Online(h);
        h.core.StartIsp(kIspWindow, 0x50, 3, 115200, 64, image.data(), 38400, 'N');
        h.Round();
        RunIsp(h);
        std::vector<long> blocks;
        long outcome = -1;
        for (auto [code, detail] : Progress(h, WM_ISPPROGRESS, kIspWindow)) {
            if (code == IP_BLOCK)
                blocks.push_back(detail);
            if (code == IP_OUTCOME)
                outcome = detail;
        }
        EXPECT_EQ(blocks, c.blocksSent) << c.name;
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(h.core.Programming(), IspState::Idle) << c.name;
        // The old rate must come back after aborts and bad answers as well as after success.
        EXPECT_EQ(h.host.bauds.back(), 38400u) << c.name;
    }
}

TEST(LinkCore, ProgramsNothingButTheHandshakeForNoBlocks)
{
    CoreHarness h;
    Online(h);
    // A null image is allowed here because there is no block to read from it; with a count of 1,
    // CheckIsp refuses it, as tested further down.
    h.core.StartIsp(kIspWindow, 0x5F, 0, 57600, 64, nullptr, 38400, 'N');
    h.Round();
    EXPECT_EQ(RunIsp(h), (std::vector<std::vector<uint8_t>>{{0x5F, 0, 0, 0}}));
    EXPECT_EQ(h.Round(), (std::vector<uint8_t>{0xDF, 0x00}));
    EXPECT_EQ(Progress(h, WM_ISPPROGRESS, kIspWindow),
              (std::vector<std::pair<long, long>>{{IP_STARTED, 0}, {IP_OUTCOME, IO_FINISHED}}));
    EXPECT_EQ(h.host.bauds, (std::vector<uint32_t>{57600, 38400}));
}

TEST(LinkCore, RepeatsProgrammingRequestsThatGoUnanswered)
{
    CoreHarness h;
    h.ecu.SetIspBlockSize(16);
    Online(h);
    const auto image = Pattern(32, 4);
    h.core.StartIsp(kIspWindow, 0x51, 2, 115200, 16, image.data(), 38400, 'N');
    h.Round();
    // Each fault is set right before the round whose request it should hit. Only one reply is
    // withheld, so the repeat is answered and the job moves on to 'G'.
    h.ecu.InjectFault(Fault::Silence, 1, SimRequest::IspHandshake);
    EXPECT_EQ(h.Round(), (std::vector<uint8_t>{0x51, 0, 0, 2}));
    EXPECT_EQ(h.Round(), (std::vector<uint8_t>{0x51, 0, 0, 2})) << "the handshake again";
    EXPECT_EQ(h.Round(), std::vector<uint8_t>{'G'});
    h.ecu.InjectFault(Fault::Silence, 1, SimRequest::IspBlock);
    auto first = h.Round();
    EXPECT_EQ(h.Round(), first) << "a slow flash erase: the same block again, unchanged";
    RunIsp(h);
    EXPECT_EQ(h.ecu.IspImage(), image);
    EXPECT_TRUE(h.Messages(WM_ISPPROGRESS, kIspWindow).back().lParam == IO_FINISHED);

    // A handshake answered with another count, and an idle poll never cuts in.
    CoreHarness c;
    c.ecu.SetIspBlockSize(16);
    Online(c);
    c.core.StartIsp(kIspWindow, 0x51, 2, 115200, 16, image.data(), 38400, 'N');
    c.Round();
    c.ecu.InjectFault(Fault::WrongValue, 1, SimRequest::IspHandshake);
    for (const auto& sent : RunIsp(c))
        EXPECT_NE(sent, (std::vector<uint8_t>{0xDF, 0x00}));
    // IP_STARTED is missing because it is posted only once the ECU has echoed the right count. The
    // rate is switched after that point too, so there is nothing to restore.
    EXPECT_EQ(Progress(c, WM_ISPPROGRESS, kIspWindow),
              (std::vector<std::pair<long, long>>{{IP_OUTCOME, IO_COUNT_NOT_ECHOED}}));
    EXPECT_TRUE(c.host.bauds.empty()) << "nothing was switched, nothing restored";

    // CheckIsp needs an idle core to get as far as the arguments, which is why these checks follow
    // the finished job. Block size 512 and a null image with a count of 1 both give the length
    // error.
    const uint8_t data[4] = {};
    EXPECT_EQ(c.core.CheckIsp(0x4F, 1, 4, data), COMS_BAD_ISP_SELECTOR);
    EXPECT_EQ(c.core.CheckIsp(0x150, 1, 4, data), COMS_OK) << "only the low byte counts";
    EXPECT_EQ(c.core.CheckIsp(0x50, 1, 512, data), COMS_BAD_QUERY_LENGTH);
    EXPECT_EQ(c.core.CheckIsp(0x50, 1, 4, nullptr), COMS_BAD_QUERY_LENGTH);
}

TEST(LinkCore, StepsThePotBoxLinesAndReportsThemByPhase)
{
    CoreHarness h;
    h.Open();
    for (WindowHandle w : {41, 42, 43})
        ASSERT_EQ(h.core.AddPotBox(w), COMS_OK);
    // One output changes from each step to the next, and four steps complete the cycle, so the
    // step after this loop is phase 1 again. The windows are already registered, so the absence of
    // posts comes from the inputs being off and not from a lack of receivers.
    std::vector<std::pair<bool, bool>> outputs;
    for (int i = 0; i < 4; ++i)
        outputs.push_back(h.core.PotBoxStep({}));
    EXPECT_EQ(outputs, (std::vector<std::pair<bool, bool>>{
                           {true, false}, {true, true}, {false, true}, {false, false}}));
    EXPECT_TRUE(h.Messages(WM_POTBOX).empty()) << "no line on, nothing posted";

    // Only DSR on: pair A reports "second only" with the new phase; pair B says nothing.
    h.core.PotBoxStep({false, true, false, false}); // phase 1
    auto posts = h.Messages(WM_POTBOX);
    // One post for each of the three windows, in the order they were added. wParam joins phase and
    // pair: phase 1 gives 3 for pair A, phase 2 gives 5 for pair A and 4 for pair B, that is twice
    // the phase, plus one for pair A.
    ASSERT_EQ(posts.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(posts[i].window, WindowHandle(41 + i));
        EXPECT_EQ(posts[i].wParam, 3u);
        EXPECT_EQ(posts[i].lParam, 2);
    }
    h.host.Clear();
    ASSERT_EQ(h.core.DelPotBox(42), COMS_OK);
    EXPECT_EQ(h.core.DelPotBox(42), COMS_POTBOX_NOT_FOUND);
    h.core.PotBoxStep({true, false, true, true}); // phase 2
    posts = h.Messages(WM_POTBOX);
    // Two windows times two pairs. The posts are grouped by pair, not by window: both windows hear
    // about pair A before pair B is reported.
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].window, 41u);
    EXPECT_EQ(posts[1].window, 43u) << "the order of the others is kept";
    EXPECT_EQ(posts[0].wParam, 5u);
    EXPECT_EQ(posts[0].lParam, 3) << "pair A: CTS only";
    EXPECT_EQ(posts[2].wParam, 4u);
    EXPECT_EQ(posts[2].lParam, 1) << "pair B: both";

    // Windows 41 and 43 remain, so eight more make ten. The place freed by 42 is usable again.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(h.core.AddPotBox(50 + i), COMS_OK);
    EXPECT_EQ(h.core.AddPotBox(60), COMS_POTBOXES_FULL) << "the eleventh";
}
