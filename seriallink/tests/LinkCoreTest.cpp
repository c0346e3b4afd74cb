#include "platform/os/MemoryBlock.h"
#include "platform/os/SerialPort.h"
#include "seriallink/tests/CoreHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::ecusim::Fault;
using qyr::ecusim::SimRequest;

namespace {

constexpr WindowHandle kWindow = 10;
const std::vector<uint8_t> kIdle = {0xDF, 0x00};

// Ends the baud search with one good command, as the first identification read does.
void EndSearch(CoreHarness& h)
{
    const uint8_t frame[4] = {0x81, 0xF0, 0, 0};
    ASSERT_EQ(h.core.AddCommandParameter(kWindow, frame, 999), COMS_OK);
    for (int i = 0; i < 4 && h.core.CommandCount() > 0; ++i)
        h.Round();
    ASSERT_FALSE(h.core.Searching());
    h.host.Clear();
}

// How many reads of counted the wire carried between one read of of and the next.
std::vector<int> ReadsBetween(const std::vector<std::vector<uint8_t>>& sent,
                              const std::vector<uint8_t>& of, const std::vector<uint8_t>& counted)
{
    std::vector<int> gaps;
    int count = -1; // no read of `of` seen yet
    for (const auto& request : sent) {
        if (request == of) {
            if (count >= 0)
                gaps.push_back(count);
            count = 0;
        } else if (request == counted && count >= 0) {
            ++count;
        }
    }
    return gaps;
}

} // namespace

TEST(LinkCore, PollsIdleUntilSomethingIsAskedForAndReportsOnlineOnce)
{
    CoreHarness h;
    h.Open();
    EXPECT_EQ(h.core.Mark(), LinkMark::Unknown) << "a status subscriber makes the state unknown";
    for (const auto& sent : h.Rounds(6))
        EXPECT_EQ(sent, kIdle);
    EXPECT_EQ(h.Statuses(), (std::vector<std::pair<int, int>>{{LS_ONLINE, 0}}));
    EXPECT_EQ(h.core.Mark(), LinkMark::Up);
}

TEST(LinkCore, GoesOfflineOnlyAfterSixTimeOutsInARow)
{
    CoreHarness h;
    h.Open();
    h.GoOnline();
    EndSearch(h);

    // Five time-outs, a good reply, five more: sporadic time-outs keep a healthy link up.
    h.ecu.InjectFault(Fault::Silence, 5);
    h.Rounds(5);
    h.Round();
    h.ecu.InjectFault(Fault::Silence, 5);
    h.Rounds(5);
    EXPECT_EQ(h.CountStatus(LS_OFFLINE), 0);
    EXPECT_EQ(h.core.Mark(), LinkMark::Up);

    h.Round(); // resets the count again
    h.ecu.InjectFault(Fault::Silence, 6);
    h.Rounds(5);
    EXPECT_EQ(h.CountStatus(LS_OFFLINE), 0);
    h.Round();
    EXPECT_EQ(h.Statuses(), (std::vector<std::pair<int, int>>{{LS_OFFLINE, 0}}));
    EXPECT_EQ(h.core.Mark(), LinkMark::Down);

    h.Round();
    EXPECT_EQ(h.CountStatus(LS_ONLINE), 1);
    EXPECT_EQ(h.core.Mark(), LinkMark::Up);
}

TEST(LinkCore, ReadsEachRateClassEveryTwoToTheKthCycle)
{
    const std::vector<uint8_t> a = {0xC0, 0x10}, b = {0xC0, 0x20};
    const struct
    {
        int classA; // -1: no parameter A
        std::vector<std::vector<uint8_t>> expected;
    } cases[] = {
        // Class 0 and class 3: B every 8th cycle, always after A.
        {0, {a, b, a, a, a, a, a, a, a, a, b, a, a, a, a, a, a, a, a, b}},
        // Class 3 alone: the cycles in between carry idle polls.
        {-1, {b, kIdle, kIdle, kIdle, kIdle, kIdle, kIdle, kIdle, b, kIdle}},
    };
    for (const auto& c : cases) {
        CoreHarness h;
        h.Open();
        h.GoOnline();
        if (c.classA >= 0) {
            ASSERT_EQ(h.core.AddReadParameter(kWindow, a.data(), c.classA, 1), COMS_OK);
        }
        ASSERT_EQ(h.core.AddReadParameter(kWindow, b.data(), 3, 2), COMS_OK);
        h.Round(); // the idle poll already on the wire
        auto sent = h.Rounds(static_cast<int>(c.expected.size()));
        EXPECT_EQ(sent, c.expected) << "class of A " << c.classA;
    }
}

TEST(LinkCore, KeepsEachParameterAtItsFastestSubscribersClass)
{
    CoreHarness h;
    h.Open();
    h.GoOnline();
    EndSearch(h);
    const uint8_t f[2] = {0x81, 0x10}; // bit 6 is set by the library
    const uint8_t stored[2] = {0xC1, 0x10};
    const uint8_t g[2] = {0xC1, 0x20};
    const std::vector<uint8_t> readF(stored, stored + 2), readG(g, g + 2);

    // Class 9 is stored as 7 (read every 128th cycle), class -1 as 0 (read every cycle); in
    // a cycle that reads both, the faster parameter goes first.
    ASSERT_EQ(h.core.AddReadParameter(kWindow, f, 9, 1), COMS_OK);
    ASSERT_EQ(h.core.AddReadParameter(kWindow, g, -1, 2), COMS_OK);
    auto sent = h.Rounds(400);
    auto gaps = ReadsBetween(sent, readF, readG);
    ASSERT_GE(gaps.size(), 2u);
    EXPECT_EQ(std::vector<int>(gaps.begin(), gaps.begin() + 2), (std::vector<int>{128, 128}));
    for (size_t i = 1; i < sent.size(); ++i) {
        if (sent[i] == readF) {
            EXPECT_EQ(sent[i - 1], readG) << "round " << i;
        }
    }

    EXPECT_EQ(h.core.ClearReadParameter(kWindow, stored, 9, 1), COMS_READ_NOT_FOUND);
    EXPECT_EQ(h.core.ClearReadParameter(kWindow, f, 7, 1), COMS_READ_NOT_FOUND)
        << "frames compare as stored, with bit 6";
    EXPECT_EQ(h.core.ClearReadParameter(kWindow, stored, 7, 1), COMS_OK);

    // Two windows on one address at classes 2 and 5: read at class 2 (every 4th cycle) until
    // the faster window goes, then at class 5 (every 32nd).
    ASSERT_EQ(h.core.AddReadParameter(11, stored, 5, 3), COMS_OK);
    ASSERT_EQ(h.core.AddReadParameter(12, stored, 2, 4), COMS_OK);
    sent = h.Rounds(40);
    gaps = ReadsBetween(sent, readF, readG);
    ASSERT_GE(gaps.size(), 3u);
    EXPECT_EQ(std::vector<int>(gaps.begin(), gaps.begin() + 3), (std::vector<int>{4, 4, 4}));
    ASSERT_EQ(h.core.ClearReadParameter(12, stored, 2, 4), COMS_OK);
    sent = h.Rounds(120);
    gaps = ReadsBetween(sent, readF, readG);
    ASSERT_GE(gaps.size(), 2u);
    EXPECT_EQ(std::vector<int>(gaps.begin(), gaps.begin() + 2), (std::vector<int>{32, 32}));

    const uint8_t noAddress[2] = {0x41, 0x10};
    EXPECT_EQ(h.core.AddReadParameter(kWindow, noAddress, 0, 5), COMS_BAD_READ_ADDRESS);
    for (int key = 0; key < 31; ++key)
        ASSERT_EQ(h.core.AddReadParameter(kWindow, g, 0, 100 + key), COMS_OK);
    EXPECT_EQ(h.core.AddReadParameter(kWindow, g, 0, 200), COMS_SUBSCRIBERS_FULL)
        << "the 33rd subscriber";
}

TEST(LinkCore, RefusesTheParameterAfterAFullTable)
{
    CoreHarness h;
    h.Open();
    for (int i = 0; i < 512; ++i) {
        const uint8_t frame[2] = {static_cast<uint8_t>(0xC0 | (i >> 8)), static_cast<uint8_t>(i)};
        ASSERT_EQ(h.core.AddReadParameter(kWindow, frame, 0, i), COMS_OK) << i;
    }
    const uint8_t one[2] = {0xC5, 0x00};
    EXPECT_EQ(h.core.AddReadParameter(kWindow, one, 0, 1), COMS_TABLE_FULL);
    EXPECT_EQ(h.core.Reads().size(), 512u);
}

TEST(LinkCore, AFasterSubscriberAbandonsTheReadOnTheWire)
{
    CoreHarness h;
    h.Open();
    h.GoOnline();
    EndSearch(h);
    const std::vector<uint8_t> a = {0xC0, 0x10}, b = {0xC0, 0x20};
    ASSERT_EQ(h.core.AddReadParameter(kWindow, a.data(), 5, 1), COMS_OK);
    h.Round();
    ASSERT_EQ(h.Sent(), a);
    ASSERT_TRUE(h.core.InFlight());

    // A slower subscriber changes nothing.
    ASSERT_EQ(h.core.AddReadParameter(11, a.data(), 6, 2), COMS_OK);
    EXPECT_TRUE(h.core.InFlight());
    // A faster one abandons the read: its late reply counts as bad and posts no value.
    ASSERT_EQ(h.core.AddReadParameter(12, a.data(), 1, 3), COMS_OK);
    EXPECT_FALSE(h.core.InFlight());
    h.Answer(Bytes({0xC0, 0x10, 0, 5}));
    EXPECT_EQ(h.core.BadReplies(), 1);
    EXPECT_TRUE(h.Messages(WM_LIVEVALUE).empty());
    // A new parameter does the same, even before its read was written.
    ASSERT_EQ(h.core.AddReadParameter(kWindow, b.data(), 0, 4), COMS_OK);
    EXPECT_EQ(h.Sent(), b) << "the scheduler picks again at once";
}

TEST(LinkCore, ReadsLogSlotsInOneBlockWithMixedSizes)
{
    for (bool bigEndian : {true, false}) {
        CoreHarness h;
        const uint8_t header[2] = {0xC2, 0x00};
        h.ecu.SetLogTable(0x200, 3);
        h.ecu.PokeBytes(0x110, {0x11});
        h.ecu.PokeBytes(0x120, {0xFF, 0xFE});
        h.ecu.PokeBytes(0x130, {0x56});
        h.core.SetBigEndian(bigEndian);
        h.Open(38400, header, 3);
        h.GoOnline();
        const uint8_t p0[2] = {0xC1, 0x10}, p1[2] = {0xE1, 0x20}, p2[2] = {0xC1, 0x30};
        ASSERT_EQ(h.core.AddReadParameter(kWindow, p0, 0, 100), COMS_OK);
        ASSERT_EQ(h.core.AddReadParameter(kWindow, p1, 0, 101), COMS_OK);
        ASSERT_EQ(h.core.AddReadParameter(kWindow, p2, 0, 102), COMS_OK);
        h.Round(); // the idle poll already on the wire

        // The slots are programmed first, the last queued first: slot 2 at the table's start.
        auto writes = h.Rounds(6);
        EXPECT_EQ(writes, (std::vector<std::vector<uint8_t>>{
                              Bytes({0x82, 0x00, 0, 0xC1}), Bytes({0x82, 0x01, 0, 0x30}),
                              Bytes({0x82, 0x02, 0, 0xE1}), Bytes({0x82, 0x03, 0, 0x20}),
                              Bytes({0x82, 0x04, 0, 0xC1}), Bytes({0x82, 0x05, 0, 0x10})}));
        EXPECT_TRUE(h.core.LogSlotWrites().empty());

        // One block read for the three slots, waiting for a byte each and two for the word.
        h.core.ApplyPendingToggle();
        auto block = h.core.NextWrite();
        ASSERT_TRUE(block);
        EXPECT_EQ(block->bytes, Bytes({0x60}));
        EXPECT_EQ(block->replyLength, 5u);
        h.core.OnWritten(block->id, true);
        h.Answer(h.ecu.Handle(block->bytes, 38400)->reply);
        auto values = h.Messages(WM_LIVEVALUE);
        ASSERT_EQ(values.size(), 3u);
        EXPECT_EQ(values[0].wParam, 100u);
        EXPECT_EQ(values[0].lParam, 0x11);
        EXPECT_EQ(values[1].wParam, 101u);
        EXPECT_EQ(values[1].lParam, bigEndian ? 65534 : -257);
        EXPECT_EQ(values[2].wParam, 102u);
        EXPECT_EQ(values[2].lParam, 0x56);
    }
}

TEST(LinkCore, EndsAClassWhenTheBlockReadPassesIt)
{
    // Four slots, but each fast class holds only two parameters: the block read moves the
    // position past cum(k), and the class must end there instead of reading on.
    CoreHarness h;
    const uint8_t header[2] = {0xC2, 0x00};
    h.ecu.SetLogTable(0x200, 4);
    h.Open(38400, header, 4);
    h.GoOnline();
    const uint8_t frames[4][2] = {{0xC1, 0x10}, {0xC1, 0x11}, {0xC1, 0x12}, {0xC1, 0x13}};
    const int classes[4] = {0, 0, 2, 2};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(h.core.AddReadParameter(kWindow, frames[i], classes[i], i), COMS_OK);
    h.Rounds(1 + 8); // the idle poll, then four slots of two halves
    ASSERT_TRUE(h.core.LogSlotWrites().empty());

    // Each block read ends its cycle: the read of all four slots (0x60, class 2) comes every
    // 4th request, the two fast slots (0x62) in between.
    std::vector<int> wide;
    const auto sent = h.Rounds(16);
    for (size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(sent[i].size(), 1u) << "only block reads, never a single read past the order";
        ASSERT_TRUE(sent[i][0] == 0x60 || sent[i][0] == 0x62) << int(sent[i][0]);
        if (sent[i][0] == 0x60)
            wide.push_back(static_cast<int>(i));
    }
    ASSERT_EQ(wide.size(), 4u);
    for (size_t i = 1; i < wide.size(); ++i)
        EXPECT_EQ(wide[i] - wide[i - 1], 4);
}

TEST(LinkCore, ReprogramsASlotWhoseParameterChanged)
{
    // Removing a parameter moves the last one into its place in the table; the slot it lands
    // on must be written again even though the table index there did not change.
    CoreHarness h;
    const uint8_t header[2] = {0xC2, 0x00};
    h.ecu.SetLogTable(0x200, 2);
    h.ecu.PokeBytes(0x110, {0xAA, 0xBB, 0xCC});
    h.Open(38400, header, 2);
    h.GoOnline();
    const uint8_t a[2] = {0xC1, 0x10}, b[2] = {0xC1, 0x11}, c[2] = {0xC1, 0x12};
    ASSERT_EQ(h.core.AddReadParameter(kWindow, a, 0, 1), COMS_OK);
    ASSERT_EQ(h.core.AddReadParameter(kWindow, b, 0, 2), COMS_OK);
    ASSERT_EQ(h.core.AddReadParameter(kWindow, c, 0, 3), COMS_OK);
    h.Rounds(1 + 4);
    ASSERT_TRUE(h.core.LogSlotWrites().empty());

    ASSERT_EQ(h.core.ClearReadParameter(kWindow, a, 0, 1), COMS_OK);
    ASSERT_EQ(h.core.LogSlotWrites().size(), 1u);
    EXPECT_EQ(h.core.LogSlotWrites()[0].slot, 0);
    EXPECT_EQ(h.core.LogSlotWrites()[0].address, (std::array<uint8_t, 2>{0xC1, 0x12}));
    h.host.Clear();
    h.Rounds(2 + 1); // the slot's two halves, then the block read
    auto values = h.Messages(WM_LIVEVALUE);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].wParam, 3u);
    EXPECT_EQ(values[0].lParam, 0xCC);
    EXPECT_EQ(values[1].wParam, 2u);
    EXPECT_EQ(values[1].lParam, 0xBB);
}

TEST(LinkCore, SendsCommandsBeforeReadsOldestFirst)
{
    CoreHarness h;
    h.Open();
    h.GoOnline();
    const std::vector<uint8_t> a = {0xC0, 0x10};
    ASSERT_EQ(h.core.AddReadParameter(kWindow, a.data(), 0, 1), COMS_OK);
    h.Rounds(3);
    const uint8_t x[4] = {0x81, 0x01, 0, 1}, y[4] = {0x81, 0x02, 0, 2};
    ASSERT_EQ(h.core.AddCommandParameter(kWindow, x, 7), COMS_OK);
    ASSERT_EQ(h.core.AddCommandParameter(kWindow, y, 8), COMS_OK);
    EXPECT_EQ(h.core.CommandCount(), 2u);
    auto sent = h.Rounds(4);
    EXPECT_EQ(sent[0], a) << "the read already on the wire";
    EXPECT_EQ(sent[1], Bytes({0x81, 0x01, 0, 1}));
    EXPECT_EQ(sent[2], Bytes({0x81, 0x02, 0, 2}));
    EXPECT_EQ(sent[3], a);
    auto done = h.Messages(WM_COMMANDDONE);
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].wParam, 7u);
    EXPECT_EQ(done[1].wParam, 8u);
    EXPECT_EQ(h.ecu.Peek(0x101), 1);
    EXPECT_EQ(h.ecu.Peek(0x102), 2);
}

TEST(LinkCore, ReportsEachCommandsOutcome)
{
    const struct
    {
        const char* name;
        std::array<uint8_t, 4> frame;
        std::optional<Fault> fault;
        bool bigEndian;
        uint32_t message;
        LParam result;
        int errorReplies;
    } cases[] = {
        {"byte write", {0x81, 0x40, 0, 0x77}, {}, true, WM_COMMANDDONE, 0x77, 0},
        {"byte read", {0xC1, 0x50, 0, 0}, {}, true, WM_COMMANDDONE, 0xFF, 0},
        {"word read, high first", {0xE1, 0x50, 0, 0}, {}, true, WM_COMMANDDONE, 65534, 0},
        {"word read, low first", {0xE1, 0x50, 0, 0}, {}, false, WM_COMMANDDONE, -257, 0},
        {"other value echoed",
         {0x81, 0x40, 0, 0x77},
         Fault::WrongValue,
         true,
         WM_COMMANDFAILED,
         0,
         0},
        {"wrong address echoed",
         {0x81, 0x40, 0, 0x77},
         Fault::WrongEcho,
         true,
         WM_COMMANDFAILED,
         0,
         0},
        {"error reply", {0x81, 0x40, 0, 0x77}, Fault::ErrorReply, true, WM_COMMANDFAILED, 0, 1},
        {"no reply", {0x81, 0x40, 0, 0x77}, Fault::Silence, true, WM_COMMANDFAILED, 0, 0},
    };
    for (const auto& c : cases) {
        CoreHarness h;
        h.ecu.PokeBytes(0x150, {0xFF, 0xFE});
        h.core.SetBigEndian(c.bigEndian);
        h.Open();
        h.GoOnline();
        EndSearch(h);
        if (c.fault)
            h.ecu.InjectFault(*c.fault, 1, SimRequest::Write);
        ASSERT_EQ(h.core.AddCommandParameter(kWindow, c.frame.data(), -5), COMS_OK);
        h.Round(); // the poll already on the wire
        h.Round();
        auto results = h.Messages(c.message, kWindow);
        ASSERT_EQ(results.size(), 1u) << c.name;
        EXPECT_EQ(static_cast<int32_t>(results[0].wParam), -5) << c.name;
        EXPECT_EQ(results[0].lParam, c.result) << c.name;
        EXPECT_EQ(h.core.CommandCount(), 0u) << c.name;
        EXPECT_EQ(h.CountStatus(LS_ERROR_REPLY), c.errorReplies) << c.name;
    }
}

TEST(LinkCore, RefusesTheTwentyFirstCommand)
{
    CoreHarness h;
    h.Open();
    for (int i = 0; i < 20; ++i) {
        const uint8_t frame[4] = {0x81, static_cast<uint8_t>(i), 0, 0};
        ASSERT_EQ(h.core.AddCommandParameter(kWindow, frame, i), COMS_OK);
    }
    const uint8_t more[4] = {0x81, 0x99, 0, 0};
    EXPECT_EQ(h.core.AddCommandParameter(kWindow, more, 20), COMS_COMMANDS_FULL);
    const uint8_t noAddress[4] = {0x01, 0x99, 0, 0};
    EXPECT_EQ(h.core.AddCommandParameter(kWindow, noAddress, 20), COMS_BAD_COMMAND);
    h.GoOnline();
    while (h.Messages(WM_COMMANDDONE).empty())
        h.Round();
    EXPECT_EQ(h.core.AddCommandParameter(kWindow, more, 20), COMS_OK);
}

TEST(LinkCore, ClearsQueuedCommandsButNotTheOneOnTheWire)
{
    CoreHarness h;
    h.Open();
    h.GoOnline();
    const uint8_t x[4] = {0x81, 0x01, 0, 1}, y[4] = {0x81, 0x02, 0, 2};
    ASSERT_EQ(h.core.AddCommandParameter(kWindow, x, 1), COMS_OK);
    ASSERT_EQ(h.core.AddCommandParameter(kWindow, y, 2), COMS_OK);
    h.Round(); // the idle poll; the scheduler then puts x on the wire
    EXPECT_EQ(h.core.ClearCommandParameter(x, 1), COMS_COMMAND_NOT_FOUND);
    EXPECT_EQ(h.core.ClearCommandParameter(y, 3), COMS_COMMAND_NOT_FOUND) << "key differs";
    EXPECT_EQ(h.core.ClearCommandParameter(y, 2), COMS_OK);
    h.Rounds(2);
    auto done = h.Messages(WM_COMMANDDONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].wParam, 1u);
    EXPECT_EQ(h.ecu.Peek(0x102), 0) << "the cleared command never went out";
}

TEST(LinkCore, KeepsACommandMisreadWhileSearchingTheBaud)
{
    CoreHarness h;
    h.Open();
    h.GoOnline();
    ASSERT_TRUE(h.core.Searching());
    const uint8_t x[4] = {0x81, 0x01, 0, 1};
    ASSERT_EQ(h.core.AddCommandParameter(kWindow, x, 1), COMS_OK);
    h.ecu.InjectFault(Fault::WrongEcho, 1, SimRequest::Write);
    h.Rounds(3);
    EXPECT_TRUE(h.Messages(WM_COMMANDFAILED).empty());
    EXPECT_EQ(h.Messages(WM_COMMANDDONE).size(), 1u) << "sent again and done";
    EXPECT_FALSE(h.core.Searching());

    // Once the rate is known the same misread fails the command.
    ASSERT_EQ(h.core.AddCommandParameter(kWindow, x, 2), COMS_OK);
    h.ecu.InjectFault(Fault::WrongEcho, 1, SimRequest::Write);
    h.Rounds(2);
    EXPECT_EQ(h.Messages(WM_COMMANDFAILED).size(), 1u);
}

TEST(LinkCore, ForcesIdlePollsAfterElevenBadRepliesInARow)
{
    CoreHarness h;
    h.Open();
    h.GoOnline();
    EndSearch(h);
    const std::vector<uint8_t> a = {0xC0, 0x10};
    ASSERT_EQ(h.core.AddReadParameter(kWindow, a.data(), 0, 1), COMS_OK);
    h.Round();
    h.ecu.InjectFault(Fault::WrongEcho, 12, SimRequest::Read);
    for (int i = 0; i < 11; ++i)
        ASSERT_EQ(h.Round(), a) << "a bad read is sent again at the same place";
    EXPECT_EQ(h.core.BadReplies(), 11);
    EXPECT_EQ(h.CountStatus(LS_VERIFY_FAILURE), 0);
    EXPECT_EQ(h.Round(), a);
    EXPECT_EQ(h.Statuses(),
              (std::vector<std::pair<int, int>>{{LS_VERIFY_FAILURE, kManyBadReplies}}));
    EXPECT_EQ(h.Round(), kIdle) << "idle polls are forced";
    EXPECT_EQ(h.core.BadReplies(), 0) << "the good idle reply resets the count";
    EXPECT_EQ(h.Round(), a) << "and ends the forced polling";

    // An error reply is reported as such, then as a failed check.
    h.host.Clear();
    h.ecu.InjectFault(Fault::ErrorReply, 1, SimRequest::Read);
    h.Round();
    EXPECT_EQ(h.Statuses(),
              (std::vector<std::pair<int, int>>{{LS_ERROR_REPLY, 0}, {LS_VERIFY_FAILURE, 0}}));
}

TEST(LinkCore, TogglesTheBaudWhenTheEcuAnswersOnlyAtTheOtherRate)
{
    CoreHarness h;
    h.ecu.AnswerOnlyAtBaud(115200);
    h.Open(38400);
    for (int i = 0; i < 12 && h.CountStatus(LS_ONLINE) == 0; ++i)
        h.Round();
    // The status window made the state unknown, so the sixth time-out also reports offline.
    EXPECT_EQ(h.Statuses(), (std::vector<std::pair<int, int>>{
                                {LS_BAUD_CHANGED, 115200}, {LS_OFFLINE, 0}, {LS_ONLINE, 0}}));
    EXPECT_EQ(h.host.bauds, (std::vector<uint32_t>{115200}));
    EXPECT_EQ(h.core.Settings().baud, 115200u);
    EXPECT_TRUE(h.core.Settings().autoBaud) << "applying the toggle switches the search on again";

    // The first good read ends the search: errors no longer move the rate.
    EndSearch(h);
    h.ecu.InjectFault(Fault::Silence, 30);
    h.Rounds(30);
    EXPECT_EQ(h.CountStatus(LS_BAUD_CHANGED), 0);
}

TEST(LinkCore, NoiseAtEveryRateEndsAsSilenceDoes)
{
    // Noise never echoes the idle poll nor names a command's address: the baud search takes
    // each reply for the wrong rate. The link must still go offline, and a command still
    // fail, or a port that answers garbage holds the connection at its first question.
    for (Fault fault : {Fault::Garbage, Fault::Silence}) {
        SCOPED_TRACE(int(fault));
        CoreHarness h;
        h.ecu.InjectFault(fault, 0);
        h.Open(38400);
        for (int i = 0; i < 40 && h.CountStatus(LS_OFFLINE) == 0; ++i)
            h.Round();
        EXPECT_EQ(h.CountStatus(LS_OFFLINE), 1);

        // Up once (a good idle poll), the search still on: then only noise.
        CoreHarness up;
        up.Open(38400);
        up.GoOnline();
        ASSERT_TRUE(up.core.Searching());
        up.ecu.InjectFault(fault, 0);
        const uint8_t ident[4] = {0x81, 0x1F, 0, 0};
        ASSERT_EQ(up.core.AddCommandParameter(kWindow, ident, 1), COMS_OK);
        for (int i = 0; i < 40 && up.Messages(WM_COMMANDFAILED).empty(); ++i)
            up.Round();
        EXPECT_EQ(up.Messages(WM_COMMANDFAILED).size(), 1u);
        EXPECT_EQ(up.core.CommandCount(), 0);
    }
}

TEST(LinkCore, SearchesInPlaceAtOtherRates)
{
    for (uint32_t baud : {9600u, 28800u}) {
        CoreHarness h;
        h.ecu.InjectFault(Fault::Silence, 0);
        h.Open(baud);
        int sent = 0;
        for (int i = 0; i < 30; ++i)
            sent += !h.Round().empty();
        // Every tenth search error (two per time-out) names the rate it stays at.
        EXPECT_EQ(h.CountStatus(LS_BAUD_CHANGED), 6) << baud;
        for (auto [code, detail] : h.Statuses()) {
            if (code == LS_BAUD_CHANGED) {
                EXPECT_EQ(detail, static_cast<int>(baud));
            }
        }
        // A rate SetBaudRate would refuse (28800) must not leave the toggle pending for ever,
        // which would stop all polling.
        EXPECT_GE(sent, 24) << "polling goes on at " << baud;
        for (uint32_t applied : h.host.bauds)
            EXPECT_EQ(applied, baud);
    }
}

TEST(LinkCore, AnswersQueriesWithBlocksTheReceiverFrees)
{
    CoreHarness h;
    h.Open();
    h.GoOnline();
    h.ecu.PokeBytes(0x110, {0x42});
    const uint8_t read[2] = {0xC1, 0x10};
    ASSERT_EQ(h.core.AddQuery(kWindow, read, 5, 2, 4), COMS_OK);
    h.Rounds(2);
    auto done = h.Messages(WM_QUERYDONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].wParam, 5u);
    auto* block = reinterpret_cast<uint8_t*>(done[0].lParam);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(qyr::os::MemBlockSize(block), 4u);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 4), Bytes({0xC1, 0x10, 0, 0x42}));

    // No reply expected: done as soon as the bytes are written, without waiting for the ECU.
    h.host.Clear();
    const uint8_t write[4] = {0x81, 0x10, 0, 0x43};
    ASSERT_EQ(h.core.AddQuery(kWindow, write, 6, 4, 0), COMS_OK);
    h.Round(); // the poll on the wire
    EXPECT_EQ(h.Sent(), Bytes({0x81, 0x10, 0, 0x43}));
    done = h.Messages(WM_QUERYDONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].lParam, 0);
    EXPECT_TRUE(h.core.InFlight()) << "the next request is already on its way";

    // A silent ECU fails the query.
    h.core.OnTimeOut();
    ASSERT_EQ(h.core.AddQuery(kWindow, read, 7, 2, 4), COMS_OK);
    h.ecu.InjectFault(Fault::Silence, 1, SimRequest::Read);
    h.Rounds(2);
    auto failed = h.Messages(WM_QUERYFAILED);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].wParam, 7u);

    EXPECT_EQ(h.core.AddQuery(kWindow, read, 8, 513, 4), COMS_BAD_QUERY_LENGTH);
    EXPECT_EQ(h.core.AddQuery(kWindow, read, 8, 2, 513), COMS_BAD_QUERY_LENGTH);
    EXPECT_EQ(h.core.AddQuery(kWindow, nullptr, 8, 2, 4), COMS_BAD_QUERY_LENGTH);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(h.core.AddQuery(kWindow, read, i, 2, 4), COMS_OK);
    EXPECT_EQ(h.core.AddQuery(kWindow, read, 20, 2, 4), COMS_QUERIES_FULL);
}

TEST(LinkCore, ReportsTheCommsOkStatusOncePerRun)
{
    CoreHarness h;
    h.Open();
    h.GoOnline();
    h.host.Clear();
    const std::vector<uint8_t> comOk = {0xC3, 0x00}, a = {0xC0, 0x10};
    h.ecu.Poke(0x300, 5);
    ASSERT_EQ(h.core.AddComOk(comOk.data()), COMS_OK);
    ASSERT_EQ(h.core.AddReadParameter(kWindow, a.data(), 0, 1), COMS_OK);
    h.Round();
    // A non-zero status keeps the poll due: it goes before the reads, reported once.
    for (const auto& sent : h.Rounds(4))
        EXPECT_EQ(sent, comOk);
    EXPECT_EQ(h.Statuses(), (std::vector<std::pair<int, int>>{{LS_COMOK_STATUS, 5}}));

    h.ecu.Poke(0x300, 0);
    EXPECT_EQ(h.Round(), comOk);
    EXPECT_EQ(h.Round(), a);
    EXPECT_EQ(h.CountStatus(LS_COMOK_STATUS), 2);
    EXPECT_EQ(h.Statuses().back(), (std::pair<int, int>{LS_COMOK_STATUS, 0}));

    // A bad reply makes the poll due again; a new non-zero status is reported again.
    h.ecu.Poke(0x300, 7);
    h.ecu.InjectFault(Fault::WrongEcho, 1, SimRequest::Read);
    h.Round();
    EXPECT_EQ(h.Round(), comOk);
    EXPECT_EQ(h.Statuses().back(), (std::pair<int, int>{LS_COMOK_STATUS, 7}));
    const uint8_t bad[2] = {0x83, 0x00};
    EXPECT_EQ(h.core.AddComOk(bad), COMS_BAD_COMMAND);
    h.core.ClearComOk();
    h.Round();
    EXPECT_EQ(h.Round(), a) << "no comms-OK poll once cleared";
}

TEST(LinkCore, RefusedLogSettingsChangeNothing)
{
    CoreHarness h;
    const uint8_t header[2] = {0xC2, 0x00};
    h.Open(38400, header, 2);
    const uint8_t a[2] = {0xC1, 0x10}, b[2] = {0xC1, 0x11}, c[2] = {0xC1, 0x12};
    for (auto* f : {a, b, c})
        ASSERT_EQ(h.core.AddReadParameter(kWindow, f, 0, 1), COMS_OK);
    ASSERT_EQ(h.core.LogSlotWrites().size(), 2u);

    const uint8_t wordHeader[2] = {0xE2, 0x00};
    EXPECT_EQ(h.core.SetLog(header, 17), COMS_BAD_LOG);
    EXPECT_EQ(h.core.SetLog(wordHeader, 3), COMS_BAD_LOG);
    EXPECT_EQ(h.core.SetLog(nullptr, 3), COMS_BAD_LOG);
    EXPECT_EQ(h.core.SlotCount(), 2);
    EXPECT_EQ(h.core.LogSlotWrites().size(), 2u);

    // An accepted count reprograms every slot; 0 ends block reads.
    const uint8_t other[2] = {0xC4, 0x00};
    EXPECT_EQ(h.core.SetLog(other, 3), COMS_OK);
    EXPECT_EQ(h.core.LogSlotWrites().size(), 3u);
    EXPECT_EQ(h.core.SetLog(nullptr, 0), COMS_OK);
    EXPECT_TRUE(h.core.LogSlotWrites().empty());
    h.GoOnline();
    for (const auto& sent : h.Rounds(6))
        EXPECT_EQ(sent.size(), 2u) << "single reads only";
}

TEST(LinkCore, ReportsLineErrorsInOrderAndSendsTheCommandAgain)
{
    CoreHarness h;
    h.Open();
    h.GoOnline();
    EndSearch(h);
    const uint8_t x[4] = {0x81, 0x01, 0, 1};
    ASSERT_EQ(h.core.AddCommandParameter(kWindow, x, 1), COMS_OK);
    h.Round();
    ASSERT_EQ(h.Sent(), Bytes({0x81, 0x01, 0, 1}));
    const int purges = h.host.purges;
    h.host.lineErrors = qyr::os::LineError::Parity | qyr::os::LineError::Break |
                        qyr::os::LineError::Framing | qyr::os::LineError::Overrun;
    h.core.OnLineEvent();
    EXPECT_EQ(
        h.Statuses(),
        (std::vector<std::pair<int, int>>{
            {LS_LINE_ERROR, 16}, {LS_LINE_ERROR, 8}, {LS_LINE_ERROR, 2}, {LS_LINE_ERROR, 4}}));
    EXPECT_GT(h.host.purges, purges);
    EXPECT_TRUE(h.Messages(WM_COMMANDFAILED).empty()) << "a line event does not fail it";
    EXPECT_EQ(h.Round(), Bytes({0x81, 0x01, 0, 1}));
    EXPECT_EQ(h.Messages(WM_COMMANDDONE).size(), 1u);
}

TEST(LinkCore, RoutesStatusesByMaskAndHaltsOnlyTheValues)
{
    CoreHarness h;
    h.Open();
    h.GoOnline();
    const WindowHandle offlineOnly = 20;
    ASSERT_EQ(h.core.AddFlagData(offlineOnly, 4), COMS_OK);
    EXPECT_EQ(h.core.Mark(), LinkMark::Unknown);
    h.Round();
    EXPECT_EQ(h.CountStatus(LS_ONLINE), 2) << "the unknown state is reported again";
    EXPECT_TRUE(h.Messages(WM_LINKSTATUS, offlineOnly).empty());
    EXPECT_EQ(h.core.ClearFlagData(offlineOnly, 0xFFFF), COMS_OK);
    EXPECT_EQ(h.core.ClearFlagData(offlineOnly, 4), COMS_FLAG_NOT_FOUND);
    for (int i = 0; i < 99; ++i)
        ASSERT_EQ(h.core.AddFlagData(100 + i, 1), COMS_OK);
    EXPECT_EQ(h.core.AddFlagData(300, 1), COMS_FLAGS_FULL);
    EXPECT_EQ(h.core.AddFlagData(100, 2), COMS_OK) << "a known window only gains bits";

    const std::vector<uint8_t> a = {0xC0, 0x10};
    ASSERT_EQ(h.core.AddReadParameter(kWindow, a.data(), 0, 1), COMS_OK);
    h.Round();
    h.core.SetHalted(true);
    for (const auto& sent : h.Rounds(3))
        EXPECT_EQ(sent, a) << "polling goes on while halted";
    EXPECT_TRUE(h.Messages(WM_LIVEVALUE).empty());
    h.core.SetHalted(false);
    h.Round();
    EXPECT_EQ(h.Messages(WM_LIVEVALUE).size(), 1u);
}

TEST(LinkCore, FailsACommandThatCannotBeWritten)
{
    CoreHarness h;
    h.Open();
    h.GoOnline();
    const uint8_t x[4] = {0x81, 0x01, 0, 1};
    ASSERT_EQ(h.core.AddCommandParameter(kWindow, x, 3), COMS_OK);
    h.Round();
    auto request = h.core.NextWrite();
    ASSERT_TRUE(request);
    h.core.OnWritten(request->id, false);
    auto failed = h.Messages(WM_COMMANDFAILED);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].wParam, 3u);
    EXPECT_EQ(h.core.CommandCount(), 0u);
    EXPECT_FALSE(h.core.InFlight());
}
