// The legacy build's rule differences, each run under the current and the legacy rules.

#include "platform/os/FakeSerialPort.h"
#include "seriallink/ComsLink.h"
#include "seriallink/tests/CoreHarness.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::ecusim::Fault;
using qyr::ecusim::SimRequest;

namespace {

constexpr WindowHandle kWindow = 70;

void Online(CoreHarness& h, uint32_t baud = 38400)
{
    h.Open(baud);
    h.GoOnline();
}

// Gets one write command through the link, giving up after four rounds, and then drops what the
// host recorded. Cases that count messages afterwards therefore start from zero and do not count
// those of command 999.
void EndSearch(CoreHarness& h)
{
    const uint8_t frame[4] = {0x81, 0xF0, 0, 0};
    h.core.AddCommandParameter(kWindow, frame, 999);
    for (int i = 0; i < 4 && h.core.CommandCount() > 0; ++i)
        h.Round();
    h.host.Clear();
}

// A link over a fake line whose device never answers; for InitComs's own rules.
long InitComsWith(const LinkRules& rules, char parity, int32_t autoBaud,
                  std::function<long(ComsLink&, qyr::os::FakeLine&)> look)
{
    auto line = qyr::os::FakeLine::Make();
    // The opener ignores the port name and hands out the fake line, so "COM1" need not exist on
    // the machine running the test.
    ComsLink link(rules, [&](const std::string&, std::string*) { return line->Open(); });
    const int32_t result =
        link.InitComs(kWindow, 0, "COM1", 38400, parity, 0, 8, nullptr, 0, autoBaud);
    // A refusal becomes the case's result and look is not called; this is how the parity N row
    // gets COMS_BAD_PARITY.
    if (result != COMS_OK)
        return result;
    // look has to run before CloseComs, because it reads the settings of the link and line while
    // they are in use.
    long seen = look(link, *line);
    link.CloseComs();
    return seen;
}

// The first byte sent, or -1 for nothing sent, which cannot be confused with a byte value of 0 to
// 255.
long First(const std::vector<uint8_t>& bytes)
{
    return bytes.empty() ? -1 : bytes[0];
}

} // namespace

// Each row runs one scenario twice, once per rule set, and boils it down to a single number to
// compare. A scenario builds its own harness or link, so nothing carries over between rows or
// between the two runs.
TEST(LinkRules, LegacyBuildDiffersExactlyWhereItShould)
{
    using Run = std::function<long(const LinkRules&)>;
    const struct
    {
        const char* topic;
        Run run;
        long current;
        long legacy;
    } cases[] = {
        {"the 51st read parameter",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             h.Open();
             long result = 0;
             // Indices 0 to 50 give 51 different addresses, so each call needs a table entry of
             // its own. Only the last result is kept: the legacy table is full at 50.
             for (int i = 0; i < 51; ++i) {
                 const uint8_t frame[2] = {0xC1, static_cast<uint8_t>(i)};
                 result = h.core.AddReadParameter(kWindow, frame, 0, i);
             }
             return result;
         },
         COMS_OK, COMS_TABLE_FULL},
        {"the 9th subscriber",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             h.Open();
             // The frame stays the same and only the last argument changes, so the nine calls
             // share one parameter and fill its subscriber list, not the table. The legacy list
             // ends at eight.
             const uint8_t frame[2] = {0xC1, 0x10};
             long result = 0;
             for (int i = 0; i < 9; ++i)
                 result = h.core.AddReadParameter(kWindow, frame, 0, i);
             return result;
         },
         COMS_OK, COMS_SUBSCRIBERS_FULL},
        {"InitComs's automatic baud argument 0",
         [](const LinkRules& rules) {
             // The current rules turn an argument of 0 into 1; the legacy rules keep the 0.
             return InitComsWith(rules, 'O', 0, [](ComsLink& link, qyr::os::FakeLine&) {
                 return long(
                     link.Inspect([](const LinkCore& core) { return core.Settings().autoBaud; }));
             });
         },
         1, 0},
        {"InitComs with parity N",
         [](const LinkRules& rules) {
             // Reached only when InitComs accepts the parity; the 0 returned here is what the row
             // compares with COMS_OK.
             return InitComsWith(rules, 'N', 1, [](ComsLink&, qyr::os::FakeLine&) { return 0L; });
         },
         COMS_OK, COMS_BAD_PARITY},
        {"InitComs with parity O runs odd",
         [](const LinkRules& rules) {
             return InitComsWith(rules, 'O', 1, [](ComsLink&, qyr::os::FakeLine& line) {
                 return long(line.Settings().parity);
             });
         },
         long(qyr::os::Parity::Odd), long(qyr::os::Parity::Odd)},
        {"a 16-bit read with low byte first chosen",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             // Frame 0xE1 0x10 reads 16 bits at page 1, low byte 0x10, which is address 0x110. Low
             // byte first makes 0xFE 0xFF into 0xFFFE, or -2; the legacy rules still take the high
             // byte first and report 0xFEFF.
             h.ecu.PokeBytes(0x110, {0xFE, 0xFF});
             h.core.SetBigEndian(false);
             Online(h);
             const uint8_t frame[2] = {0xE1, 0x10};
             h.core.AddReadParameter(kWindow, frame, 0, 1);
             h.Rounds(2);
             auto values = h.Messages(WM_LIVEVALUE);
             return values.empty() ? -1L : long(values[0].lParam);
         },
         -2, 0xFEFF},
        {"a comms-OK frame set",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             Online(h);
             const uint8_t frame[2] = {0xC3, 0x00};
             // The frame does not change a request already sent, so the first round only clears
             // that one away and the second shows the choice. The legacy build keeps polling with
             // 0xDF.
             h.core.AddComOk(frame);
             h.Round();
             return First(h.Round());
         },
         0xC3, 0xDF},
        {"two commands queued: the first sent",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             Online(h);
             // The commands differ in address low byte, so sent[1] tells which one went out: the
             // current rules send the oldest first, the legacy rules the newest.
             const uint8_t x[4] = {0x81, 0x01, 0, 1}, y[4] = {0x81, 0x02, 0, 2};
             h.core.AddCommandParameter(kWindow, x, 1);
             h.core.AddCommandParameter(kWindow, y, 2);
             h.Round();
             auto sent = h.Round();
             return sent.size() > 1 ? long(sent[1]) : -1L;
         },
         0x01, 0x02},
        {"a command echo with another address low byte",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             Online(h);
             // Without this the search command's own WM_COMMANDDONE could be counted below.
             EndSearch(h);
             const uint8_t x[4] = {0x81, 0x01, 0, 1};
             h.core.AddCommandParameter(kWindow, x, 1);
             // The current rules refuse this echo, so no command is reported done; the legacy
             // rules leave the low address byte out of the comparison and report it.
             h.ecu.InjectFault(Fault::WrongEcho, 1, SimRequest::Write);
             h.Rounds(2);
             return long(h.Messages(WM_COMMANDDONE).size());
         },
         0, 1},
        {"one time-out while online",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             Online(h);
             EndSearch(h);
             h.ecu.InjectFault(Fault::Silence, 1);
             h.Round();
             return long(h.CountStatus(LS_OFFLINE));
         },
         0, 1},
        {"the baud search at 9600: first and second step",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             h.ecu.InjectFault(Fault::Silence, 0);
             h.Open(9600);
             std::vector<int> rates;
             // Runs until two rate changes have been reported, with 40 rounds as the limit so that
             // a search that reports none still ends.
             for (int i = 0; i < 40 && rates.size() < 2; ++i) {
                 h.Round();
                 for (auto [code, detail] : h.Statuses()) {
                     if (code == LS_BAUD_CHANGED)
                         rates.push_back(detail);
                 }
                 // Statuses pile up in the host; without clearing them, the next round would
                 // collect the same rate again.
                 h.host.Clear();
             }
             // Packs both rates into one number, the first times a million plus the second: 14400
             // and 19200 give 14400019200. Rates stay below a million, so the parts do not mix,
             // but long must have 64 bits.
             return rates.size() == 2 ? long(rates[0]) * 1000000 + rates[1] : -1L;
         },
         9600L * 1000000 + 9600, 14400L * 1000000 + 19200},
        {"a dump block that times out",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             h.ecu.SetDumpData(0x4F, std::vector<uint8_t>(512, 1));
             Online(h);
             h.core.Dump().Start(kWindow, 0x4F, 115200, false, false, false, 38400, 'N');
             h.Rounds(2);
             // The size is already in after two rounds, so the silence falls on the first block
             // request.
             h.ecu.InjectFault(Fault::Silence, 1, SimRequest::DumpStep);
             h.Round();
             long retries = 0;
             for (const auto& m : h.Messages(WM_DUMPPROGRESS))
                 retries += m.wParam == DP_BLOCK_RETRY;
             return retries;
         },
         1, 0},
        {"a dump block that times out: the request after it",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             h.ecu.SetDumpData(0x4F, std::vector<uint8_t>(768, 1));
             Online(h);
             h.core.Dump().Start(kWindow, 0x4F, 115200, false, false, false, 38400, 'N');
             h.Rounds(2); // the idle poll on the wire, the size
             h.ecu.InjectFault(Fault::Silence, 1, SimRequest::DumpStep);
             // Makes sure the silenced request really was the block request; otherwise the next
             // byte would say nothing about the time-out. The current build follows with 'f', the
             // legacy build with another 'G'.
             if (h.Round() != std::vector<uint8_t>{'G'})
                 return -1L;
             return First(h.Round());
         },
         'f', 'G'},
        {"a dump size with byte 1 = 33",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             Online(h);
             // The legacy build takes byte 1 as bits 16 to 23 of the block count, so 33 becomes 33
             // * 65536 = 2162688. The current build reports no count, which leaves -1.
             h.ecu.OverrideDumpSize(std::array<uint8_t, 4>{0, 33, 0, 0});
             h.core.Dump().Start(kWindow, 0x4F, 115200, false, false, false, 38400, 'N');
             h.Rounds(2);
             for (const auto& m : h.Messages(WM_DUMPPROGRESS)) {
                 if (m.wParam == DP_BLOCK_COUNT)
                     return long(m.lParam);
             }
             return -1L;
         },
         -1, 33L << 16},
        {"two erased blocks, then data: blocks received",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             // Blocks are 256 bytes: two filled with 0xFF, then one of data. The current build
             // stops counting at 2, while the legacy build also receives the third.
             std::vector<uint8_t> data(512, 0xFF);
             data.resize(768, 0x12);
             h.ecu.SetDumpData(0x4F, data);
             Online(h);
             h.core.Dump().Start(kWindow, 0x4F, 115200, false, false, false, 38400, 'N');
             // Ends when the dump goes idle, or after 12 rounds if it does not.
             for (int i = 0; i < 12 && h.core.Dump().State() != DumpState::Idle; ++i)
                 h.Round();
             long received = 0;
             // Each report carries the running count in lParam, so the last one seen is the total.
             for (const auto& m : h.Messages(WM_DUMPPROGRESS))
                 received = m.wParam == DP_BLOCK_RECEIVED ? long(m.lParam) : received;
             return received;
         },
         2, 3},
        // The next step ends the dump; with the log not all read, by the abort, which keeps
        // the ECU's data.
        {"ExitDump during a dump: the next step",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             h.ecu.SetDumpData(0x4F, std::vector<uint8_t>(1024, 1));
             Online(h);
             h.core.Dump().Start(kWindow, 0x4F, 115200, false, false, false, 38400, 'N');
             // The idle poll, the size and one of four blocks, so the log is only partly read when
             // Exit is called.
             h.Rounds(3);
             h.core.Dump().Exit();
             h.Round(); // already on the wire
             return First(h.Round());
         },
         'Z', 'G'},
        {"a handshake echoing another selector",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             Online(h);
             const uint8_t image[8] = {};
             h.core.Isp().Start(kWindow, 0x52, 1, 115200, 8, image, 38400, 'N');
             h.Round();
             // Sent hands over the bytes written since the last call and empties the record.
             // Taking the handshake here means the Sent after the answer shows only the reaction
             // to the wrong selector.
             h.Sent();
             // Answered by hand with 0x53 for 0x52. The current build repeats the handshake; the
             // legacy build accepts the reply and goes on with 'G'.
             h.Answer({0x53, 0, 0, 1});
             return First(h.Sent());
         },
         0x52, 'G'},
        {"a handshake without answer: reports",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             Online(h);
             const uint8_t image[8] = {};
             h.core.Isp().Start(kWindow, 0x52, 1, 115200, 8, image, 38400, 'N');
             h.ecu.InjectFault(Fault::Silence, 1, SimRequest::IspHandshake);
             // One round for the idle poll and one for the unanswered handshake. Only the legacy
             // build reports the failure by then.
             h.Rounds(2);
             auto progress = h.Messages(WM_ISPPROGRESS);
             return progress.empty() ? 0L : long(progress[0].lParam);
         },
         0, IO_HANDSHAKE_FAILED},
        {"a block without answer: bytes sent the next time",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             h.ecu.SetIspBlockSize(8);
             Online(h);
             const uint8_t image[8] = {1, 2, 3, 4, 5, 6, 7, 8};
             h.core.Isp().Start(kWindow, 0x52, 1, 115200, 8, image, 38400, 'N');
             h.Rounds(3); // idle poll, handshake, go
             h.ecu.InjectFault(Fault::Silence, 1, SimRequest::IspBlock);
             h.Round();
             // Eight data bytes and their sum make 9 when the block is sent again; the legacy
             // build only waits, so it sends 0.
             return long(h.Round().size());
         },
         9, 0},
        {"ClearReadParameter after bad replies: the count",
         [](const LinkRules& rules) {
             CoreHarness h(rules);
             Online(h);
             EndSearch(h);
             const uint8_t frame[2] = {0xC1, 0x10};
             h.core.AddReadParameter(kWindow, frame, 0, 1);
             // Clears the poll already on the wire, so that the three faults below fall on three
             // reads of this parameter.
             h.Round();
             h.ecu.InjectFault(Fault::WrongEcho, 3, SimRequest::Read);
             h.Rounds(3);
             // Under the current rules removing the parameter also sets the bad-reply count back
             // to 0; the legacy count stays at 3.
             h.core.ClearReadParameter(kWindow, frame, 0, 1);
             return long(h.core.BadReplies());
         },
         0, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.run(kCurrentRules), c.current) << "current build: " << c.topic;
        EXPECT_EQ(c.run(kLegacyRules), c.legacy) << "legacy build: " << c.topic;
    }
}

TEST(LinkRules, LegacyWaitAfterASilentBlockLeavesLaterQueriesWhole)
{
    // The legacy build waits again for a block's answer without resending it; a user query
    // queued behind the block keeps its bytes.
    CoreHarness h(kLegacyRules);
    h.ecu.SetIspBlockSize(8);
    Online(h);
    const uint8_t image[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    h.core.Isp().Start(kWindow, 0x52, 1, 115200, 8, image, 38400, 'N');
    h.Rounds(3); // idle poll, handshake, go
    ASSERT_EQ(h.Sent().size(), 9u) << "the block and its sum";
    const uint8_t ask[3] = {0x11, 0x22, 0x33};
    // Queued while the block's answer is still due, so the time-out that follows happens with both
    // pending.
    ASSERT_EQ(h.core.AddQuery(kWindow, ask, 5, 3, 4), COMS_OK);
    h.core.OnTimeOut();
    EXPECT_TRUE(h.Sent().empty()) << "the block is not sent again";
    // The late answer to the block lets the link move on to other requests.
    h.Answer({'Z'});
    std::vector<uint8_t> sent;
    // Other requests may go out before the query. They are answered like an idle poll until three
    // bytes appear, which only the query is expected to have, for at most four tries.
    for (int i = 0; i < 4 && sent.size() != 3; ++i) {
        sent = h.Sent();
        if (sent.size() != 3)
            h.Answer(Bytes({0xDF, 0x00, 0, 0}));
    }
    EXPECT_EQ(sent, Bytes({0x11, 0x22, 0x33}));
}

// Rules that must not depend on the build: a second open, a refused log header, and a log table
// larger than the parameters that fill it.
TEST(LinkRules, MendsHoldInBothBuilds)
{
    for (const LinkRules* rules : {&kCurrentRules, &kLegacyRules}) {
        const char* build = rules == &kCurrentRules ? "current" : "legacy";
        // A second InitComs leaves the open link as it is.
        auto line = qyr::os::FakeLine::Make();
        int opens = 0;
        ComsLink link(*rules, [&](const std::string&, std::string*) {
            ++opens;
            return line->Open();
        });
        ASSERT_EQ(link.InitComs(kWindow, 0, "COM1", 38400, 'E', 0, 8, nullptr, 0, 1), COMS_OK);
        // Baud, parity and data bits all differ from the first call, so applying them to the open
        // line would be a change; the baud is checked below.
        EXPECT_EQ(link.InitComs(kWindow, 0, "COM1", 9600, 'O', 0, 7, nullptr, 0, 1),
                  COMS_ALREADY_OPEN)
            << build;
        EXPECT_EQ(opens, 1) << build;
        EXPECT_EQ(line->Settings().baud, 38400u) << build;
        link.CloseComs();

        // A refused log header programs nothing, now or later.
        CoreHarness h(*rules);
        h.Open();
        const uint8_t frame[2] = {0xC1, 0x10};
        // Gives the log a parameter it could hold, so the empty slot list below comes from the
        // refusal and not from having nothing to log.
        h.core.AddReadParameter(kWindow, frame, 0, 1);
        // 0xE2 has bit 5 set, so its top three bits are 111 and not the 110 a log header needs.
        const uint8_t wordHeader[2] = {0xE2, 0x00};
        EXPECT_EQ(h.core.SetLog(wordHeader, 2), COMS_BAD_LOG) << build;
        EXPECT_EQ(h.core.SlotCount(), 0) << build;
        EXPECT_TRUE(h.core.LogSlotWrites().empty()) << build;

        // More slots than the class holds: the class ends, no read walks past the order.
        CoreHarness s(*rules);
        const uint8_t header[2] = {0xC2, 0x00};
        s.ecu.SetLogTable(0x200, 4);
        s.Open(38400, header, 4);
        s.GoOnline();
        s.core.AddReadParameter(kWindow, frame, 0, 1);
        // One round for the poll on the wire, then two for the two address bytes of the only slot
        // in use.
        s.Rounds(1 + 2);
        // Four slots with one read leave three out: 0x60 + (4 - 1) = 0x63. The same request must
        // come back each round, with no step on to the empty slots.
        for (const auto& sent : s.Rounds(6))
            EXPECT_EQ(sent, std::vector<uint8_t>{0x63}) << build;
    }
}
