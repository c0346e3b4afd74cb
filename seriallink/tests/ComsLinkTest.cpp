// The link over an in-process fake line: what a pseudo-terminal cannot show (parity, line
// errors, breaks, failing settings) and the exports' checks around the port.

#include "seriallink/ComsLink.h"
#include "platform/os/FakeSerialPort.h"
#include "platform/os/MemoryBlock.h"
#include "platform/os/MessageRecorder.h"
#include "seriallink/tests/LateAnswers.h"
#include "seriallink/tests/TestWindow.h"
#include "tools/ecusim/EcuSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::ecusim::SimRequest;
using qyr::os::FakeLine;
using qyr::os::Parity;

namespace {

const uint8_t kWrite[4] = {0x81, 0x10, 0, 0x33};

class ComsLinkTest : public ::testing::Test
{
protected:
    ComsLinkTest()
        : link(kCurrentRules, [this](const std::string& name, std::string* error) {
              ++opens;
              lastName = name;
              auto port = line->Open();
              if (!port && error)
                  *error = "refused";
              return port;
          })
    {
        // The device on the line is the simulated ECU's protocol, answering every write.
        line->SetResponder([this](const std::vector<uint8_t>& written) {
            auto handled = ecu.Handle(written, line->Settings().baud);
            return handled ? handled->reply : std::vector<uint8_t>{};
        });
    }
    ~ComsLinkTest() override { link.CloseComs(); }

    int32_t Init(char parity = 'N', int32_t baud = 38400, int32_t stopBits = 0,
                 int32_t dataBits = 8, const uint8_t* header = nullptr, int32_t slots = 0)
    {
        return link.InitComs(owner, 0, "COM1", baud, parity, stopBits, dataBits, header, slots, 1);
    }

    std::shared_ptr<FakeLine> line = FakeLine::Make();
    qyr::ecusim::EcuSimulator ecu;
    int opens = 0;
    std::string lastName;
    TestWindow owner;
    ComsLink link;
};

} // namespace

TEST_F(ComsLinkTest, ChecksInitComsArgumentsInOrderBeforeOpeningAnything)
{
    const uint8_t good[2] = {0xC2, 0x00}, word[2] = {0xE2, 0x00};
    const struct
    {
        const char* name;
        int32_t slots;
        const uint8_t* header;
        char parity;
        int32_t stop, data, baud, result;
    } cases[] = {
        {"17 slots, all else wrong too", 17, good, 'X', 3, 6, 99, COMS_BAD_LOG},
        {"word header", 2, word, 'N', 0, 8, 38400, COMS_BAD_LOG},
        {"no header", 2, nullptr, 'N', 0, 8, 38400, COMS_BAD_LOG},
        {"parity", 0, nullptr, 'X', 3, 6, 99, COMS_BAD_PARITY},
        {"stop bits", 0, nullptr, 'E', 3, 6, 99, COMS_BAD_STOP_BITS},
        {"data bits", 0, nullptr, 'E', 2, 6, 99, COMS_BAD_DATA_BITS},
        {"a rate only SetBaudRate knows", 0, nullptr, 'E', 2, 7, 56000, COMS_BAD_BAUD},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            link.InitComs(owner, 0, "COM1", c.baud, c.parity, c.stop, c.data, c.header, c.slots, 0),
            c.result)
            << c.name;
    }
    EXPECT_EQ(opens, 0);

    qyr::os::MessageRecorder boxes;
    line->FailOpen(true);
    EXPECT_EQ(Init(), COMS_OPEN_FAILED);
    EXPECT_TRUE(boxes.Boxes().empty()) << "a port that cannot be opened shows no box";
    line->FailOpen(false);
    line->FailSettings(true);
    EXPECT_EQ(Init(), COMS_OPEN_FAILED);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Cannot set comm device state");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Comms Server");
    EXPECT_EQ(line->OpenPorts(), 0) << "the half-set-up port is closed again";
    EXPECT_EQ(link.AddFlagData(owner, 2), COMS_NOT_OPEN);

    line->FailSettings(false);
    EXPECT_EQ(Init('N', 28800), COMS_OK) << "28800 is an InitComs rate";
    EXPECT_EQ(lastName, "COM1");
    EXPECT_EQ(line->Settings().baud, 28800u);
}

// The port's settings come from a text that carries the stop-bit code as a count: the program's
// code 1 ("...,O,8,1") is one stop bit on the line, not the port's own code for one and a half;
// SetStop sets the port's own field, where 1 is one and a half.
TEST_F(ComsLinkTest, OpensThePortWithTheStopBitsItsSettingsTextCounts)
{
    using qyr::os::StopBits;
    const struct
    {
        int32_t code;
        StopBits line;
    } cases[] = {{0, StopBits::One}, {1, StopBits::One}, {2, StopBits::Two}};
    for (const auto& c : cases) {
        ASSERT_EQ(Init('O', 9600, c.code), COMS_OK) << c.code;
        EXPECT_EQ(line->Settings().stopBits, c.line) << c.code;
        ASSERT_EQ(link.SetStop(2), COMS_OK);
        ASSERT_EQ(link.PauseComs(), COMS_OK);
        ASSERT_EQ(link.RestartComs(), COMS_OK);
        EXPECT_EQ(line->Settings().stopBits, c.line) << c.code << ", restarted";
        link.CloseComs();
    }
    ASSERT_EQ(Init('O', 9600, 1), COMS_OK);
    ASSERT_EQ(link.SetStop(1), COMS_OK);
    EXPECT_EQ(line->Settings().stopBits, StopBits::OneAndHalf);
}

TEST_F(ComsLinkTest, RunsThePortWithTheLettersParityAndKeepsItOverARestart)
{
    const struct
    {
        char letter;
        Parity parity;
    } cases[] = {{'E', Parity::Even},
                 {'M', Parity::Mark},
                 {'N', Parity::None},
                 {'O', Parity::Odd},
                 {'S', Parity::Space}};
    for (const auto& c : cases) {
        // The lines as the last case's pot-box steps left them, and their changes so far.
        const std::pair<bool, bool> left{line->Dtr(), line->Rts()};
        const size_t before = line->OutputHistory().size();
        ASSERT_EQ(Init(c.letter, 9600, 2, 7), COMS_OK) << c.letter;
        auto settings = line->Settings();
        EXPECT_EQ(settings.parity, c.parity) << c.letter;
        EXPECT_EQ(settings.dataBits, 7);
        EXPECT_EQ(settings.stopBits, qyr::os::StopBits::Two);
        // The port opens with DTR and RTS low (turning off what the last case left on); the
        // worker's pot-box steps, already running, start from there: DTR is the first line
        // turned on.
        auto history = line->OutputHistory();
        auto firstOn = [&](std::pair<bool, bool>& from) -> std::optional<std::pair<bool, bool>> {
            from = left;
            for (size_t i = before; i < history.size(); ++i) {
                if ((history[i].first && !from.first) || (history[i].second && !from.second))
                    return history[i];
                from = history[i];
            }
            return std::nullopt;
        };
        std::pair<bool, bool> from;
        for (auto until = std::chrono::steady_clock::now() + 60s;
             !firstOn(from) && std::chrono::steady_clock::now() < until;
             history = line->OutputHistory())
            std::this_thread::sleep_for(1ms);
        auto on = firstOn(from);
        ASSERT_TRUE(on) << c.letter;
        EXPECT_EQ(from, (std::pair<bool, bool>{false, false})) << c.letter;
        EXPECT_EQ(*on, (std::pair<bool, bool>{true, false})) << c.letter;
        ASSERT_EQ(link.PauseComs(), COMS_OK);
        ASSERT_EQ(link.RestartComs(), COMS_OK);
        EXPECT_EQ(line->Settings().parity, c.parity) << "restarted with " << c.letter;
        link.CloseComs();
    }
}

TEST_F(ComsLinkTest, LeavesARunningLinkAloneOnASecondInitComs)
{
    ASSERT_EQ(Init('E', 38400), COMS_OK);
    ASSERT_EQ(link.SetTimeOut(2000), 2000);
    ASSERT_EQ(link.PauseComs(), COMS_OK); // keeps the command queued
    ASSERT_EQ(link.AddCommandParameter(owner, kWrite, 1), COMS_OK);
    EXPECT_EQ(Init('O', 9600), COMS_ALREADY_OPEN);
    EXPECT_EQ(link.GetBaudRate(), 38400);
    EXPECT_EQ(link.GetCommandCount(), 1);
    EXPECT_EQ(opens, 1);
    ASSERT_EQ(link.RestartComs(), COMS_OK);
    EXPECT_EQ(line->Settings().parity, Parity::Even);
    EXPECT_TRUE(owner.WaitForCount(WM_COMMANDDONE, 1));
}

TEST_F(ComsLinkTest, ChangesPortSettingsOnlyWhenAskedForADifferentOne)
{
    ASSERT_EQ(Init('N', 28800), COMS_OK);
    EXPECT_EQ(link.SetBaudRate(28800), COMS_BAD_BAUD) << "not a SetBaudRate rate";
    EXPECT_EQ(link.SetBaudRate(56000), COMS_OK);
    EXPECT_EQ(line->Settings().baud, 56000u);
    EXPECT_EQ(link.GetBaudRate(), 56000);
    EXPECT_FALSE(link.Inspect([](const LinkCore& core) { return core.Settings().autoBaud; }));

    const struct
    {
        const char* name;
        std::function<int32_t()> call;
        int32_t result;
    } cases[] = {
        {"4 data bits, which the line cannot do", [&] { return link.SetData(4); },
         COMS_SET_STATE_FAILED},
        {"9 data bits", [&] { return link.SetData(9); }, COMS_BAD_DATA_BITS},
        {"7 data bits", [&] { return link.SetData(7); }, COMS_OK},
        {"parity Q", [&] { return link.SetParity('Q'); }, COMS_BAD_PARITY},
        {"space parity", [&] { return link.SetParity(0x100 | 'S'); }, COMS_OK},
        {"3 stop bits", [&] { return link.SetStop(3); }, COMS_BAD_STOP_BITS},
        {"2 stop bits", [&] { return link.SetStop(2); }, COMS_OK},
        {"rate 1", [&] { return link.SetBaudRate(1); }, COMS_BAD_BAUD},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), c.result) << c.name;
    auto settings = line->Settings();
    EXPECT_EQ(settings.dataBits, 7);
    EXPECT_EQ(settings.parity, Parity::Space);
    EXPECT_EQ(settings.stopBits, qyr::os::StopBits::Two);

    // A port whose settings cannot be read takes no change.
    line->FailSettings(true);
    EXPECT_EQ(link.SetData(7), COMS_GET_STATE_FAILED) << "reading the settings fails first";
    line->FailSettings(false);

    // Setters leave the stored settings alone: a restart goes back to InitComs's.
    ASSERT_EQ(link.PauseComs(), COMS_OK);
    ASSERT_EQ(link.RestartComs(), COMS_OK);
    settings = line->Settings();
    EXPECT_EQ(settings.baud, 56000u) << "only the rate is kept";
    EXPECT_EQ(settings.dataBits, 8);
    EXPECT_EQ(settings.parity, Parity::None);
}

TEST_F(ComsLinkTest, AnswersWithoutAPortWhereItCanAndNotOpenElsewhere)
{
    const uint8_t frame[4] = {0xC1, 0x10, 0, 0};
    EXPECT_EQ(link.SetBigEndian(1), COMS_OK);
    link.ClearComOk();
    link.HaltRead();
    link.ContinueRead();
    link.CloseComs();
    const uint8_t header[2] = {0xC2, 0x00};
    EXPECT_EQ(link.SetLog(header, 2), COMS_OK);
    EXPECT_EQ(link.SetLog(header, 17), COMS_BAD_LOG);
    const struct
    {
        const char* name;
        std::function<int32_t()> call;
    } needPort[] = {
        {"PauseComs", [&] { return link.PauseComs(); }},
        {"RestartComs", [&] { return link.RestartComs(); }},
        {"SetBaudRate", [&] { return link.SetBaudRate(9600); }},
        {"SetData", [&] { return link.SetData(8); }},
        {"SetParity", [&] { return link.SetParity('E'); }},
        {"SetStop", [&] { return link.SetStop(0); }},
        {"AddReadParameter", [&] { return link.AddReadParameter(owner, frame, 0, 1); }},
        {"ClearReadParameter", [&] { return link.ClearReadParameter(owner, frame, 0, 1); }},
        {"AddCommandParameter", [&] { return link.AddCommandParameter(owner, frame, 1); }},
        {"ClearCommandParameter", [&] { return link.ClearCommandParameter(frame, 1); }},
        {"AddQuery", [&] { return link.AddQuery(owner, frame, 1, 2, 4); }},
        {"AddFlagData", [&] { return link.AddFlagData(owner, 1); }},
        {"ClearFlagData", [&] { return link.ClearFlagData(owner, 1); }},
        {"AddComOk", [&] { return link.AddComOk(frame); }},
    };
    for (const auto& c : needPort)
        EXPECT_EQ(c.call(), COMS_NOT_OPEN) << c.name;

    ASSERT_EQ(Init(), COMS_OK);
    link.CloseComs();
    EXPECT_EQ(link.AddFlagData(owner, 1), COMS_NOT_OPEN) << "closed again";
    EXPECT_EQ(line->OpenPorts(), 0);
}

TEST_F(ComsLinkTest, PausesWithTheTablesKeptAndRestartsWithThem)
{
    ASSERT_EQ(Init(), COMS_OK);
    ASSERT_TRUE(line->WaitForWritten(2, 60s)) << "polling";
    ASSERT_EQ(link.PauseComs(), COMS_OK);
    EXPECT_EQ(link.PauseComs(), COMS_ALREADY_PAUSED);
    EXPECT_EQ(line->OpenPorts(), 0) << "the port is closed while paused";
    ASSERT_EQ(link.AddCommandParameter(owner, kWrite, 9), COMS_OK);
    line->TakeWritten();
    EXPECT_FALSE(line->WaitForWritten(1, 100ms)) << "nothing is sent while paused";
    EXPECT_EQ(link.GetCommandCount(), 1);

    ASSERT_EQ(link.RestartComs(), COMS_OK);
    EXPECT_EQ(link.RestartComs(), COMS_NOT_PAUSED);
    EXPECT_EQ(line->OpenPorts(), 1);
    ASSERT_TRUE(owner.WaitForCount(WM_COMMANDDONE, 1));
    EXPECT_EQ(owner.Of(WM_COMMANDDONE)[0].wParam, 9u);
    EXPECT_EQ(ecu.Peek(0x110), 0x33);
}

TEST_F(ComsLinkTest, ReportsLineErrorsAndBreaksAndSendsTheCommandAgain)
{
    ASSERT_EQ(Init(), COMS_OK);
    ASSERT_EQ(link.AddFlagData(owner, 64 | 2), COMS_OK);
    ASSERT_TRUE(owner.WaitForCount(WM_LINKSTATUS, 1, LS_ONLINE));

    // The first write of the command meets a break and a framing error instead of a reply.
    std::atomic<int> writes{0};
    line->SetResponder([&](const std::vector<uint8_t>& written) {
        if (written.size() == 4 && writes++ == 0) {
            line->RaiseLineErrors(qyr::os::LineError::Framing | qyr::os::LineError::Break);
            return std::vector<uint8_t>{};
        }
        auto handled = ecu.Handle(written, 38400);
        return handled ? handled->reply : std::vector<uint8_t>{};
    });
    ASSERT_EQ(link.AddCommandParameter(owner, kWrite, 4), COMS_OK);
    ASSERT_TRUE(owner.WaitForCount(WM_COMMANDDONE, 1));
    EXPECT_EQ(owner.Count(WM_COMMANDFAILED), 0u);
    EXPECT_EQ(writes.load(), 2);
    std::vector<int> errors;
    for (const auto& m : owner.Of(WM_LINKSTATUS)) {
        if (m.wParam == LS_LINE_ERROR)
            errors.push_back(static_cast<int>(m.lParam));
    }
    EXPECT_EQ(errors, (std::vector<int>{16, 8}));
    EXPECT_GT(line->Purges(), 0);
}

// An answer that comes when nobody waits for it any more (the reply to a request given up, here
// sent on its own) is read as the answer to the next request; the link must then drop what is
// still on the line before it asks again, or every later answer stays one behind: idle polls take
// any answer, and every command fails. The device answers each write as it is written, so that
// its answers are on the line when the link reads whatever the machine's load: an answer of the
// device that came later than the link waits (a thread woken late) would be another late answer,
// and rightly cost a command of its own.
TEST_F(ComsLinkTest, ALateAnswerLeavesTheLinkBehindOnceOnly)
{
    ASSERT_EQ(Init(), COMS_OK);
    ASSERT_EQ(link.AddFlagData(owner, 2), COMS_OK);
    ASSERT_TRUE(owner.WaitForCount(WM_LINKSTATUS, 1, LS_ONLINE));
    // On the line before any of the writes below: a poll under way or the first write reads it.
    line->Send({0xDF, 0x00, 0x00, 0x51});
    for (int k = 1; k <= 4; ++k) {
        ASSERT_EQ(link.AddCommandParameter(owner, kWrite, k), COMS_OK);
        ASSERT_TRUE(owner.WaitUntil([&](const auto&) {
            return owner.Count(WM_COMMANDDONE) + owner.Count(WM_COMMANDFAILED) >= size_t(k);
        }));
    }
    EXPECT_LE(owner.Count(WM_COMMANDFAILED), 1u);
    EXPECT_GE(owner.Count(WM_COMMANDDONE), 3u);
}

TEST_F(ComsLinkTest, FailsACommandTheLineWillNotTake)
{
    ASSERT_EQ(Init(), COMS_OK);
    ASSERT_EQ(link.AddFlagData(owner, 2), COMS_OK);
    ASSERT_TRUE(owner.WaitForCount(WM_LINKSTATUS, 1, LS_ONLINE));
    line->FailWrites(true);
    ASSERT_EQ(link.AddCommandParameter(owner, kWrite, 5), COMS_OK);
    ASSERT_TRUE(owner.WaitForCount(WM_COMMANDFAILED, 1));
    EXPECT_EQ(owner.Of(WM_COMMANDFAILED)[0].wParam, 5u);
    EXPECT_EQ(link.GetCommandCount(), 0);
}

TEST_F(ComsLinkTest, ShowsTheSetUpBoxWhenARestartCannotSetThePort)
{
    ASSERT_EQ(Init(), COMS_OK);
    ASSERT_EQ(link.PauseComs(), COMS_OK);
    qyr::os::MessageRecorder boxes;
    line->FailSettings(true);
    EXPECT_EQ(link.RestartComs(), COMS_OPEN_FAILED);
    ASSERT_EQ(boxes.Texts(), (std::vector<std::string>{"Cannot set comm device state"}));
    line->FailSettings(false);
    EXPECT_EQ(link.RestartComs(), COMS_OK) << "still paused, so it can be tried again";
}

TEST_F(ComsLinkTest, PostsWithoutHoldingItsLockSoAReceiverMayCallBack)
{
    // A post hook (the UI's wake-up) that calls into the library from the worker's thread
    // would wait for ever if messages were posted under the library's lock.
    std::atomic<int> calls{0};
    auto previous = qyr::os::SetPostHook([&](const qyr::os::WindowMessage&) {
        link.GetCommandCount();
        ++calls;
    });
    ASSERT_EQ(Init(), COMS_OK);
    ASSERT_EQ(link.AddFlagData(owner, 2), COMS_OK);
    EXPECT_TRUE(owner.WaitForCount(WM_LINKSTATUS, 1, LS_ONLINE));
    link.CloseComs();
    qyr::os::SetPostHook(std::move(previous));
    EXPECT_GE(calls.load(), 1);
}

TEST_F(ComsLinkTest, DumpsWithoutParityAtTheTransferRateAndRestoresThePort)
{
    for (bool keepParity : {false, true}) {
        std::vector<uint8_t> data(300);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 3);
        ecu.SetDumpData(0x4F, data);
        std::mutex seenMutex;
        std::vector<qyr::os::SerialSettings> blockSettings;
        line->SetResponder([&](const std::vector<uint8_t>& written) {
            const auto settings = line->Settings();
            if (written.size() == 1 && written[0] == 'G') {
                std::lock_guard lock(seenMutex);
                blockSettings.push_back(settings);
            }
            auto handled = ecu.Handle(written, settings.baud);
            return handled ? handled->reply : std::vector<uint8_t>{};
        });
        ASSERT_EQ(Init('O', 38400), COMS_OK);
        EXPECT_EQ(link.Dump(owner, 0x3F, 115200, 0, 0, keepParity), COMS_BAD_DUMP_SELECTOR);
        ASSERT_EQ(link.Dump(owner, 0x14F, 115200, 0, 0, keepParity), COMS_OK);
        EXPECT_EQ(link.Dump(owner, 0x4F, 115200, 0, 0, keepParity), COMS_DUMP_RUNNING);
        ASSERT_TRUE(owner.WaitForCount(WM_DUMPPROGRESS, 1, DP_DONE));
        auto done = owner.Of(WM_DUMPPROGRESS).back();
        auto* block = reinterpret_cast<uint8_t*>(done.lParam);
        ASSERT_EQ(qyr::os::MemBlockSize(block), 512u);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), block));
        qyr::os::MemBlockFree(block);
        {
            std::lock_guard lock(seenMutex);
            ASSERT_EQ(blockSettings.size(), 2u);
            for (const auto& s : blockSettings) {
                EXPECT_EQ(s.baud, 115200u);
                EXPECT_EQ(s.parity, keepParity ? Parity::Odd : Parity::None) << keepParity;
            }
        }
        EXPECT_EQ(line->Settings().baud, 38400u) << "restored after the dump";
        EXPECT_EQ(line->Settings().parity, Parity::Odd);
        EXPECT_EQ(link.GetBaudRate(), 38400);
        link.CloseComs();
        owner.log.clear();
    }
    EXPECT_EQ(link.Dump(owner, 0x4F, 115200, 0, 0, false), COMS_NOT_OPEN);
    ASSERT_EQ(Init(), COMS_OK);
    line->FailSettings(true);
    EXPECT_EQ(link.Dump(owner, 0x4F, 115200, 0, 0, false), COMS_GET_STATE_FAILED);
    const uint8_t image[4] = {};
    EXPECT_EQ(link.ISP(owner, 0x50, 1, 115200, 4, image), COMS_GET_STATE_FAILED);
}

TEST_F(ComsLinkTest, PausingWhileTheWorkerRaisesABoxDoesNotWaitForTheBox)
{
    // The program shows a worker's box on its UI thread; here the box stays up until the
    // pause, made on that same thread, has returned. A pause that waits for the box never
    // returns: fail loudly instead of hanging.
    std::mutex mutex;
    std::condition_variable changed;
    bool boxUp = false;
    bool pauseReturned = false;
    auto previous = qyr::os::SetMessageHandler([&](const qyr::os::MessageBoxRequest&) {
        std::unique_lock lock(mutex);
        boxUp = true;
        changed.notify_all();
        changed.wait(lock, [&] { return pauseReturned; });
        return qyr::os::MsgAnswer::Ok;
    });
    ecu.SetDumpData(0x4F, std::vector<uint8_t>(300, 7));
    ASSERT_EQ(Init(), COMS_OK);
    link.Adjust([](LinkCore& core) { core.Dump().SetByteLimit(0); }); // "Out of memory"
    ASSERT_EQ(link.Dump(owner, 0x4F, 115200, 0, 0, false), COMS_OK);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return boxUp; }));
    }
    std::atomic<bool> paused{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !paused; ++i)
            std::this_thread::sleep_for(100ms);
        if (!paused) {
            std::fputs("pausing the link waited for the worker's box\n", stderr);
            std::abort();
        }
    });
    EXPECT_EQ(link.PauseComs(), COMS_OK);
    paused = true;
    watchdog.join();
    {
        std::lock_guard lock(mutex);
        pauseReturned = true;
    }
    changed.notify_all();
    EXPECT_TRUE(owner.WaitForCount(WM_DUMPPROGRESS, 1, DP_ERROR));
    link.CloseComs();
    qyr::os::SetMessageHandler(std::move(previous));
}

TEST_F(ComsLinkTest, StepsTheModemLinesForPotBoxes)
{
    ASSERT_EQ(Init(), COMS_OK);
    // The output lines step on every turn; the input lines are read only once a box watches.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line->OutputHistory().size() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(line->OutputHistory().size(), 4u);
    EXPECT_EQ(line->ModemLineReads(), 0);
    ASSERT_EQ(link.AddPotBox(owner), COMS_OK);
    line->SetModemLines({false, true, false, false}); // DSR alone
    ASSERT_TRUE(owner.WaitForCount(WM_POTBOX, 8));
    for (const auto& m : owner.Of(WM_POTBOX)) {
        EXPECT_EQ(m.wParam % 2, 1u) << "pair A only";
        EXPECT_EQ(m.lParam, 2);
    }
    auto outputs = line->OutputHistory();
    ASSERT_GE(outputs.size(), 4u);
    const std::vector<std::pair<bool, bool>> cycle = {
        {true, false}, {true, true}, {false, true}, {false, false}};
    for (size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(outputs[i], cycle[i % 4]) << i;
    EXPECT_EQ(link.DelPotBox(owner), COMS_OK);
    EXPECT_EQ(link.DelPotBox(owner), COMS_POTBOX_NOT_FOUND);
    link.CloseComs();
    EXPECT_EQ(link.AddPotBox(owner), COMS_NOT_OPEN);
}

// Dump steps answered after the time-out, some also twice: the link asks again for a block it
// gave up, and the late answers arrive besides. The dump holds every block once, in order.
TEST_F(ComsLinkTest, DumpsEveryBlockOnceThoughAnswersComeLateOrTwice)
{
    std::vector<uint8_t> data(24 * 256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>((i * 13) ^ (i >> 8));
    // Blocks 10 and 11 hold the same bytes, as erased or zeroed memory does.
    std::fill(data.begin() + 10 * 256, data.begin() + 12 * 256, 0);
    ecu.SetDumpData(0x43, data);
    using std::chrono::milliseconds;
    LateAnswerDevice device(line, ecu);
    device.Plan(SimRequest::DumpStep, 3, {milliseconds(160)}); // late, still waited for
    device.Plan(SimRequest::DumpStep, 6,
                {milliseconds(1400)}); // given up, then it comes after the 'f'
    device.Plan(SimRequest::DumpStep, 10, {milliseconds(1400), 2}); // the same, and twice
    device.Plan(SimRequest::DumpStep, 13,
                {milliseconds(2600)}); // block 10: given up, and the 'f' after it too
    ASSERT_EQ(Init(), COMS_OK);
    ASSERT_EQ(link.SetTimeOut(100), 100);
    ASSERT_EQ(link.Dump(owner, 0x43, 115200, 0, 0, false), COMS_OK);
    ASSERT_TRUE(owner.WaitForCount(WM_DUMPPROGRESS, 1, DP_DONE, std::chrono::seconds(60)));
    link.CloseComs();
    const auto progress = owner.Of(WM_DUMPPROGRESS);
    auto* block = reinterpret_cast<uint8_t*>(progress.back().lParam);
    ASSERT_NE(block, nullptr);
    const std::vector<uint8_t> dumped(block, block + qyr::os::MemBlockSize(block));
    qyr::os::MemBlockFree(block);
    EXPECT_EQ(dumped.size(), data.size());
    for (size_t b = 0; b < dumped.size() / 256 && b < data.size() / 256; ++b) {
        EXPECT_TRUE(std::equal(data.begin() + long(b * 256), data.begin() + long(b * 256 + 256),
                               dumped.begin() + long(b * 256)))
            << "block " << b;
    }
    long last = 0;
    for (const auto& m : progress) {
        // A pass read again where the line could not tell counts its blocks from the start.
        if (m.wParam == DP_BLOCK_COUNT)
            last = 0;
        if (m.wParam == DP_BLOCK_RECEIVED) {
            EXPECT_EQ(long(m.lParam), last + 1);
            last = long(m.lParam);
        }
        // Every answer came, late or twice: the line told where each block belongs.
        EXPECT_NE(long(m.wParam), long(DP_BLOCK_UNCERTAIN)) << "block " << m.lParam;
    }
    EXPECT_EQ(last, 24);
}

// A line that paces its bytes (each answer takes its transfer after its request) on a busy
// machine: some writes return long after their byte went out. The answer's time is taken from
// when its request left, so none reads as one that came too soon, and the log is read once,
// exact, with nothing named.
TEST_F(ComsLinkTest, ReadsAPacedLineOnceThoughWritesReturnLate)
{
    std::vector<uint8_t> data(40 * 256);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>((i * 13) ^ (i >> 8));
    ecu.SetDumpData(0x43, data);
    using std::chrono::milliseconds;
    LateAnswerDevice device(line, ecu);
    // 257 bytes at 115200 baud take 22.3 ms.
    for (int n = 1; n <= 64; ++n)
        device.Plan(SimRequest::DumpStep, n, {milliseconds(25)});
    device.StallWrites(6, milliseconds(40));
    ASSERT_EQ(Init(), COMS_OK);
    // A stalled machine must not give up on an answer the line carries.
    ASSERT_EQ(link.SetTimeOut(2000), 2000);
    ASSERT_EQ(link.Dump(owner, 0x43, 115200, 0, 0, false), COMS_OK);
    ASSERT_TRUE(owner.WaitForCount(WM_DUMPPROGRESS, 1, DP_DONE, std::chrono::seconds(60)));
    link.CloseComs();
    const auto progress = owner.Of(WM_DUMPPROGRESS);
    auto* block = reinterpret_cast<uint8_t*>(progress.back().lParam);
    ASSERT_NE(block, nullptr);
    const std::vector<uint8_t> dumped(block, block + qyr::os::MemBlockSize(block));
    qyr::os::MemBlockFree(block);
    EXPECT_TRUE(dumped == data);
    EXPECT_EQ(std::count_if(progress.begin(), progress.end(),
                            [](const auto& m) { return m.wParam == DP_BLOCK_COUNT; }),
              1)
        << "read again";
    for (const auto& m : progress) {
        EXPECT_NE(long(m.wParam), long(DP_BLOCK_UNCERTAIN)) << "block " << m.lParam;
        EXPECT_NE(long(m.wParam), long(DP_COPY_LEFT_OUT)) << "block " << m.lParam;
    }
}

// The ECU takes a noise byte after the request for block 5 for 'f', and sends block 5 twice:
// one answer more than the link asked for. Read as the next block, it would shift the rest of
// the dump by a block and lose the last one. Whether the blocks around it differ, are equal,
// or are equal and one byte throughout, the dump holds every block once, in order. Where the
// blocks differ nothing is named: noise taken for 'G' beside a block of the same bytes would
// leave the same record, but would end a block past the dump's count.
TEST_F(ComsLinkTest, DumpsEveryBlockOnceThoughTheEcuTakesNoiseForARequest)
{
    std::vector<uint8_t> distinct(12 * 256);
    for (size_t i = 0; i < distinct.size(); ++i)
        distinct[i] = static_cast<uint8_t>((i * 13) ^ (i >> 8));
    auto equal = distinct; // block 6 holds block 5's bytes
    std::copy_n(distinct.begin() + 5 * 256, 256, equal.begin() + 6 * 256);
    auto oneByte = distinct; // blocks 5 and 6 cleared
    std::fill_n(oneByte.begin() + 5 * 256, 2 * 256, uint8_t(0));
    const struct
    {
        const char* name;
        const std::vector<uint8_t>& data;
        bool quiet;
    } cases[] = {
        {"neighbours that differ", distinct, true},
        {"neighbours equal", equal, false},
        {"neighbours equal and one byte throughout", oneByte, false},
    };
    ASSERT_EQ(Init(), COMS_OK);
    ASSERT_EQ(link.SetTimeOut(100), 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ecu.SetDumpData(0x43, c.data);
        // Dump steps 1 to 5 ask for blocks 0 to 4; the sixth asks for block 5.
        ecu.InjectFault(qyr::ecusim::Fault::NoiseResend, 1, SimRequest::DumpStep, {0, 0, 5});
        TestWindow window;
        ASSERT_EQ(link.Dump(window, 0x43, 115200, 0, 0, false), COMS_OK);
        ASSERT_TRUE(window.WaitForCount(WM_DUMPPROGRESS, 1, DP_DONE, std::chrono::seconds(30)));
        const auto progress = window.Of(WM_DUMPPROGRESS);
        auto* block = reinterpret_cast<uint8_t*>(progress.back().lParam);
        ASSERT_NE(block, nullptr);
        const std::vector<uint8_t> dumped(block, block + qyr::os::MemBlockSize(block));
        qyr::os::MemBlockFree(block);
        EXPECT_TRUE(dumped == c.data)
            << "first block out of place: "
            << (std::mismatch(dumped.begin(), dumped.end(), c.data.begin(), c.data.end()).first -
                dumped.begin()) /
                   256;
        std::vector<long> named;
        for (const auto& m : progress) {
            if (m.wParam == DP_BLOCK_UNCERTAIN || m.wParam == DP_COPY_LEFT_OUT)
                named.push_back(long(m.lParam));
        }
        if (c.quiet) {
            EXPECT_TRUE(named.empty()) << "block " << named.front();
        } else {
            // Where the copies end may be named, once.
            ASSERT_LE(named.size(), 1u);
            if (!named.empty()) {
                EXPECT_GE(named[0], 6);
                EXPECT_LE(named[0], 7);
            }
        }
        // Nothing of this case carries over to the next.
        ecu.ClearFaults();
    }
    link.CloseComs();
}

// A programming block whose answer comes after the time-out: sent again at once, the ECU would
// take it for the next block. Its answer is waited for, and every block is written once.
TEST_F(ComsLinkTest, ProgramsEveryBlockOnceThoughAnAnswerComesLate)
{
    ecu.SetIspBlockSize(64);
    std::vector<uint8_t> image(4 * 64);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 5 + 1);
    LateAnswerDevice device(line, ecu);
    device.Plan(SimRequest::IspBlock, 2, {std::chrono::milliseconds(400)});
    ASSERT_EQ(Init(), COMS_OK);
    ASSERT_EQ(link.SetTimeOut(100), 100);
    ASSERT_EQ(link.ISP(owner, 0x55, 4, 115200, 64, image.data()), COMS_OK);
    ASSERT_TRUE(owner.WaitForCount(WM_ISPPROGRESS, 1, IP_OUTCOME));
    link.CloseComs();
    EXPECT_EQ(owner.Of(WM_ISPPROGRESS).back().lParam, IO_FINISHED);
    EXPECT_EQ(ecu.IspImage(), image);
}
