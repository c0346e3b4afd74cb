// The programming job, driven through the core's scheduler and answered by the simulated ECU.

#include "seriallink/tests/CoreHarness.h"

#include <gtest/gtest.h>

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::ecusim::Fault;
using qyr::ecusim::SimRequest;

namespace {

// Start gets this handle and the message lookups filter by it, so a report posted to another
// window would be missing from the compared list.
constexpr WindowHandle kIspWindow = 31;

// Runs rounds until the job is over, at most limit; returns the requests sent.
std::vector<std::vector<uint8_t>> RunIsp(CoreHarness& h, int limit = 64)
{
    return h.RoundsWhile([&h] { return h.core.Isp().Active(); }, limit);
}

} // namespace

TEST(IspJob, ProgramsAPaddedImageBlockByBlock)
{
    CoreHarness h;
    h.ecu.SetIspBlockSize(64);
    h.Online();
    // 100 bytes padded by the caller to two blocks of 64.
    auto image = Pattern(100, 11);
    image.resize(128, image.back());
    ASSERT_EQ(h.core.Isp().Check(0x55, 2, 64, image.data()), COMS_OK);
    h.core.Isp().Start(kIspWindow, 0x55, 2, 115200, 64, image.data(), 38400, 'N');
    EXPECT_EQ(h.core.Isp().Check(0x55, 2, 64, image.data()), COMS_ISP_RUNNING);
    // The handshake goes out in the round after this one, so this round's request is left out of
    // the list; otherwise sent would hold five entries and sent[0] would not be the handshake.
    h.Round();
    auto sent = RunIsp(h);
    ASSERT_EQ(sent.size(), 4u);
    // The selector comes first and the block count last: 128 bytes at 64 a block give 2.
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0x55, 0, 0, 2}));
    EXPECT_EQ(sent[1], std::vector<uint8_t>{'G'});
    // A block request is one byte longer than the block itself, 64 + 1.
    EXPECT_EQ(sent[2].size(), 65u);
    EXPECT_EQ(h.ecu.IspImage(), image);
    EXPECT_TRUE(h.ecu.IspFinished());
    // IP_STARTED carries the number of blocks, IP_BLOCK a zero-based index, so two blocks report 2
    // and then 0 and 1.
    EXPECT_EQ(Progress(h, WM_ISPPROGRESS, kIspWindow),
              (std::vector<std::pair<long, long>>{
                  {IP_STARTED, 2}, {IP_BLOCK, 0}, {IP_BLOCK, 1}, {IP_OUTCOME, IO_FINISHED}}));
    EXPECT_EQ(h.host.bauds, (std::vector<uint32_t>{115200, 38400}));
    EXPECT_EQ(h.Round(), (std::vector<uint8_t>{0xDF, 0x00})) << "polling resumes";
}

TEST(IspJob, FollowsTheEcusAnswersDuringProgramming)
{
    const auto image = Pattern(192, 2); // three blocks of 64
    // Each row replaces the ECU's answer to one block, counted from 0. An 'f' to block 0 has it
    // sent again, hence {0, 0, 1, 2}; 'X', 'Z' or an unknown answer to block 1 ends the job before
    // block 2 is sent. 'G' is an error only because block 2 is the last of three.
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
        CoreHarness h;
        h.ecu.SetIspBlockSize(64);
        h.ecu.SetIspAnswer(c.block, c.answer);
        h.Online();
        h.core.Isp().Start(kIspWindow, 0x50, 3, 115200, 64, image.data(), 38400, 'N');
        h.Round();
        RunIsp(h);
        std::vector<long> blocks;
        // Stays -1 when no outcome is posted; if there were several, the last would count.
        long outcome = -1;
        for (auto [code, detail] : Progress(h, WM_ISPPROGRESS, kIspWindow)) {
            if (code == IP_BLOCK)
                blocks.push_back(detail);
            if (code == IP_OUTCOME)
                outcome = detail;
        }
        EXPECT_EQ(blocks, c.blocksSent) << c.name;
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(h.core.Isp().State(), IspState::Idle) << c.name;
        EXPECT_EQ(h.host.bauds.back(), 38400u) << c.name;
    }
}

// With a count of 0 the null image is accepted and the job ends on the handshake's reply, with no
// 'G' sent. The rate is still switched to 57600 and put back.
TEST(IspJob, ProgramsNothingButTheHandshakeForNoBlocks)
{
    CoreHarness h;
    h.Online();
    h.core.Isp().Start(kIspWindow, 0x5F, 0, 57600, 64, nullptr, 38400, 'N');
    h.Round();
    EXPECT_EQ(RunIsp(h), (std::vector<std::vector<uint8_t>>{{0x5F, 0, 0, 0}}));
    EXPECT_EQ(h.Round(), (std::vector<uint8_t>{0xDF, 0x00}));
    EXPECT_EQ(Progress(h, WM_ISPPROGRESS, kIspWindow),
              (std::vector<std::pair<long, long>>{{IP_STARTED, 0}, {IP_OUTCOME, IO_FINISHED}}));
    EXPECT_EQ(h.host.bauds, (std::vector<uint32_t>{57600, 38400}));
}

TEST(IspJob, RepeatsProgrammingRequestsThatGoUnanswered)
{
    CoreHarness h;
    h.ecu.SetIspBlockSize(16);
    h.Online();
    const auto image = Pattern(32, 4);
    h.core.Isp().Start(kIspWindow, 0x51, 2, 115200, 16, image.data(), 38400, 'N');
    h.Round();
    h.ecu.InjectFault(Fault::Silence, 1, SimRequest::IspHandshake);
    EXPECT_EQ(h.Round(), (std::vector<uint8_t>{0x51, 0, 0, 2}));
    EXPECT_EQ(h.Round(), (std::vector<uint8_t>{0x51, 0, 0, 2})) << "the handshake again";
    EXPECT_EQ(h.Round(), std::vector<uint8_t>{'G'});
    h.ecu.InjectFault(Fault::Silence, 1, SimRequest::IspBlock);
    // Kept whole, so that the repeat is compared byte for byte, not just by its length.
    auto first = h.Round();
    EXPECT_EQ(h.Round(), first) << "a slow flash erase: the same block again, unchanged";
    RunIsp(h);
    EXPECT_EQ(h.ecu.IspImage(), image);
    EXPECT_TRUE(h.Messages(WM_ISPPROGRESS, kIspWindow).back().lParam == IO_FINISHED);

    // A handshake answered with another count, and an idle poll never cuts in.
    CoreHarness c;
    c.ecu.SetIspBlockSize(16);
    c.Online();
    c.core.Isp().Start(kIspWindow, 0x51, 2, 115200, 16, image.data(), 38400, 'N');
    c.Round();
    c.ecu.InjectFault(Fault::WrongValue, 1, SimRequest::IspHandshake);
    for (const auto& sent : RunIsp(c))
        EXPECT_NE(sent, (std::vector<uint8_t>{0xDF, 0x00}));
    EXPECT_EQ(Progress(c, WM_ISPPROGRESS, kIspWindow),
              (std::vector<std::pair<long, long>>{{IP_OUTCOME, IO_COUNT_NOT_ECHOED}}));
    EXPECT_TRUE(c.host.bauds.empty()) << "nothing was switched, nothing restored";

    // The job on c is over by now, so Check judges the arguments instead of answering
    // COMS_ISP_RUNNING. 0x150 passes because its low byte is 0x50, while 0x4F lies just below
    // that.
    const uint8_t data[4] = {};
    EXPECT_EQ(c.core.Isp().Check(0x4F, 1, 4, data), COMS_BAD_ISP_SELECTOR);
    EXPECT_EQ(c.core.Isp().Check(0x150, 1, 4, data), COMS_OK) << "only the low byte counts";
    EXPECT_EQ(c.core.Isp().Check(0x50, 1, 512, data), COMS_BAD_QUERY_LENGTH);
    EXPECT_EQ(c.core.Isp().Check(0x50, 1, 4, nullptr), COMS_BAD_QUERY_LENGTH);
}
