// The simulated ECU's own log: recorded from its memory as the engine steps, read through the
// dump selector as the download reads it, and parsed by the calibration program's dump reader.
#include "tools/ecusim/tests/EngineFixture.h"

#include "calprog/logging/InternalLogDump.h"
#include "platform/os/MemoryBlock.h"
#include "seriallink/ComsLink.h"
#include "seriallink/tests/LateAnswers.h"
#include "seriallink/tests/TestWindow.h"
#include "tools/ecusim/InternalLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

using namespace qyr::ecusim;
using qyr::ecusim::testing::DemoEcu;
using qyr::logging::InternalLogDump;

namespace {

// The bytes dump selector 0x43 sends, block after block, as the link reads them.
std::vector<uint8_t> DumpThroughTheSelector(EcuSimulator& ecu)
{
    const auto reply = [&](uint8_t byte) {
        auto handled = ecu.Handle({byte}, 0);
        return handled ? handled->reply : std::vector<uint8_t>{};
    };
    const std::vector<uint8_t> size = reply(kInternalLogSelector);
    if (size.size() != 4)
        return {};
    const uint32_t blocks = (uint32_t(size[1]) << 16) | (uint32_t(size[2]) << 8) | size[3];
    std::vector<uint8_t> bytes;
    for (uint32_t k = 0; k < blocks; ++k) {
        std::vector<uint8_t> block = reply('G');
        if (block.size() != kPageSize + 1)
            return {};
        bytes.insert(bytes.end(), block.begin(), block.end() - 1);
    }
    reply('X');
    return bytes;
}

// The big-endian words of a 2-byte channel's output.
std::vector<int> Words(std::span<const uint8_t> bytes)
{
    std::vector<int> words;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        words.push_back(bytes[i] * 256 + bytes[i + 1]);
    return words;
}

uint16_t OptionAddress(const DemoEcu& demo, const char* name)
{
    return uint16_t(
        demo.definition->GetOption(qyr::model::OptionIndexByName(*demo.definition, name))
            ->Address()
            .Address());
}

// The demo engine with its log attached.
struct LoggingDemo
{
    explicit LoggingDemo(std::optional<DriveCycle> cycle = std::nullopt)
    {
        if (!demo.loaded)
            return;
        layout = InternalLogLayoutOfImage(demo.image);
        if (!layout)
            return;
        engine = std::make_unique<EngineModel>(
            demo.ecu, demo.layout,
            cycle ? *cycle : BuiltInCycleFor(FuelSitesOf(demo.ecu, demo.layout)), 3);
        log = std::make_unique<InternalLogRecorder>(demo.ecu, *layout);
        AttachInternalLog(*engine, *log, demo.ecu);
    }
    // "Log Reset" as the set-up window pulses it: on for a moment, then off.
    void PulseReset()
    {
        const uint16_t reset = OptionAddress(demo, "Log Reset");
        demo.ecu.Poke(reset, 1);
        engine->Advance(250);
        demo.ecu.Poke(reset, 0);
    }
    InternalLogDump Read()
    {
        auto result = InternalLogDump::Read(DumpThroughTheSelector(demo.ecu));
        EXPECT_TRUE(result) << qyr::logging::DumpErrorText(result.error);
        return result ? std::move(*result.dump) : InternalLogDump{};
    }

    DemoEcu demo;
    std::optional<InternalLogLayout> layout;
    std::unique_ptr<EngineModel> engine;
    std::unique_ptr<InternalLogRecorder> log;
};

} // namespace

TEST(InternalLogRecorder, RecordsTheDemoEngineAsTheDownloadReadsIt)
{
    LoggingDemo run;
    ASSERT_TRUE(run.log) << "the demo definition has the internal-log options";
    run.engine->Advance(120000);
    const InternalLogDump dump = run.Read();
    // The selector sends the log in whole blocks, filled up with erased bytes.
    const std::vector<uint8_t> log = run.demo.ecu.InternalLogBytes();
    const std::vector<uint8_t> sent = DumpThroughTheSelector(run.demo.ecu);
    ASSERT_EQ(sent.size(), (log.size() + kPageSize - 1) / kPageSize * kPageSize);
    EXPECT_TRUE(std::equal(log.begin(), log.end(), sent.begin()));
    EXPECT_TRUE(std::all_of(sent.begin() + std::ptrdiff_t(log.size()), sent.end(),
                            [](uint8_t b) { return b == 0xFF; }));
    ASSERT_EQ(dump.channelCount, 15);
    EXPECT_EQ(dump.timeBase, 4100);
    EXPECT_EQ(dump.rate, 10);
    EXPECT_EQ(dump.outputPeriod, 20);
    EXPECT_EQ(dump.segments, 1);
    // 120 s in blocks of 8 x 41 ms.
    EXPECT_NEAR(dump.dataBlocks, 120000 / 328, 1);
    EXPECT_NEAR(double(dump.runTime), 120000.0, 700.0);

    // Channel 0 records engine speed (a word), channel 7 (the first slow one) coolant.
    const auto& speedParam = run.demo.Param("Engine Speed");
    uint8_t command[4] = {};
    speedParam.ReadCommand(command);
    EXPECT_EQ(dump.channels[0].code, (command[0] << 8) | command[1]);
    EXPECT_EQ(dump.channels[0].size, 2);
    const std::vector<int> rpm = Words(dump.channels[0].output);
    ASSERT_FALSE(rpm.empty());
    // Idle through the warm-up, then the walk over the fuel map's sites rises and falls.
    EXPECT_NEAR(rpm[1000], kIdleRpm, 30);
    const auto walk = std::vector<int>(rpm.begin() + 3000, rpm.end()); // after 60 s
    const int top = *std::max_element(walk.begin(), walk.end());
    EXPECT_GT(top, 3000);
    size_t rises = 0, falls = 0;
    for (size_t i = 50; i < walk.size(); i += 50) {
        rises += walk[i] > walk[i - 50] + 200;
        falls += walk[i] < walk[i - 50] - 200;
    }
    EXPECT_GT(rises, 3u);
    EXPECT_GT(falls, 3u);

    const auto& coolant = dump.channels[7].output;
    const auto& coolantParam = run.demo.Param("Coolant Temp");
    EXPECT_NEAR(coolantParam.RawToValue(coolant.front()), 20.0, 1.0);
    EXPECT_NEAR(coolantParam.RawToValue(coolant.back()), 90.0, 1.0);
    EXPECT_TRUE(std::is_sorted(coolant.begin(), coolant.end())) << "coolant only warms up";
}

TEST(InternalLogRecorder, ALogResetStartsAFreshLog)
{
    LoggingDemo run;
    ASSERT_TRUE(run.log);
    run.engine->Advance(60000);
    EXPECT_NEAR(double(run.log->Blocks()), 60000.0 / 328, 1);
    run.PulseReset();
    EXPECT_LE(run.log->Blocks(), 1u);
    run.engine->Advance(30000);
    const InternalLogDump dump = run.Read();
    EXPECT_NEAR(dump.dataBlocks, 30250 / 328, 1);
    // The fresh log starts warm: its coolant is the end of the warm-up, not its start.
    EXPECT_NEAR(run.demo.Param("Coolant Temp").RawToValue(dump.channels[7].output.front()), 90.0,
                1.0);
    // Nothing recorded yet: the header alone, which a download calls nothing to download.
    run.PulseReset();
    run.log->Clear();
    EXPECT_EQ(DumpThroughTheSelector(run.demo.ecu).size(), kPageSize);
}

TEST(InternalLogRecorder, StartsASegmentEachTimeTheEngineStartsAgain)
{
    // Run 20 s, stop for 10 s, run 20 s, stop, run: "Log Running" records the runs only.
    DriveCycle cycle;
    const CyclePoint run{2500, 60, 20, 80}, stop{0, 100, 0, 80};
    cycle.segments = {{0.1, run}, {20, run},   {0.1, stop}, {10, stop}, {0.1, run},
                      {20, run},  {0.1, stop}, {10, stop},  {0.1, run}, {20, run}};
    cycle.repeatFrom = 9;
    LoggingDemo logging(cycle);
    ASSERT_TRUE(logging.log);
    logging.engine->Advance(80000);
    const InternalLogDump dump = logging.Read();
    EXPECT_EQ(dump.segments, 3);
    ASSERT_EQ(dump.stamps.size(), 3u);
    EXPECT_EQ(dump.stamps[0], 0);
    // A segment starts where the run before it ended, about 20 s of log later each.
    EXPECT_NEAR(dump.stamps[1], 20000, 700);
    EXPECT_NEAR(dump.stamps[2], 40000, 1400);
    EXPECT_NEAR(double(dump.runTime), 60000.0, 2000.0);
    const std::vector<int> rpm = Words(dump.channels[0].output);
    EXPECT_GE(*std::min_element(rpm.begin(), rpm.end()), kInternalLogRunningRpm)
        << "nothing recorded while stopped";
}

namespace {

// A bare ECU whose channels all record the word at 0x0100 (a step counter) and whose options
// lie at 0x0200.
struct CounterEcu
{
    CounterEcu()
    {
        for (int n = 0; n < kInternalLogChannels; ++n) {
            layout.codes[size_t(n)] = LogOptionCell{uint16_t(0x0200 + 2 * n), true, 0};
            ecu.PokeWord(uint16_t(0x0200 + 2 * n), 0xE100); // 2-byte reads of 0x0100
        }
        layout.rate = LogOptionCell{0x0220, false, 0};
        layout.wrap = LogOptionCell{0x0221, false, 0x04};
        layout.reset = LogOptionCell{0x0222, false, 0x01};
        ecu.Poke(0x0220, 1); // 4.1 ms
        log = std::make_unique<InternalLogRecorder>(ecu, layout);
        ecu.SetInternalLog([this] { return log->Dump(); });
    }
    CounterEcu(const CounterEcu&) = delete;
    // Steps of 10 ms, each after writing its number.
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i) {
            ecu.PokeWord(0x0100, uint16_t(++step));
            log->Advance(10, true);
        }
    }
    EcuSimulator ecu;
    InternalLogLayout layout;
    std::unique_ptr<InternalLogRecorder> log;
    int step = 0;
};

} // namespace

TEST(InternalLogRecorder, StopsWhenFullOrWrapsOverItsOldestBlocks)
{
    CounterEcu full;
    // Every channel 2 bytes: blocks of 8 x 14 + 16 bytes, as many as 512 KB holds.
    EXPECT_EQ(full.log->Capacity(), (kInternalLogMemory - 258) / 130);
    full.Run(int(full.log->Capacity() * 33 / 10) + 500);
    EXPECT_EQ(full.log->Blocks(), full.log->Capacity());
    auto dump = InternalLogDump::Read(full.ecu.InternalLogBytes());
    ASSERT_TRUE(dump) << qyr::logging::DumpErrorText(dump.error);
    EXPECT_EQ(size_t(dump.dump->dataBlocks), full.log->Capacity());
    const auto& first = dump.dump->channels[0].captured;
    EXPECT_EQ(first[0] * 256 + first[1], 1) << "the log keeps its start";
    const int lastStep = first[first.size() - 2] * 256 + first.back();
    EXPECT_LT(lastStep, full.step - 400) << "and stopped when full";

    CounterEcu wrapping;
    wrapping.ecu.Poke(0x0221, 0x04);
    wrapping.log = std::make_unique<InternalLogRecorder>(wrapping.ecu, wrapping.layout);
    wrapping.Run(int(wrapping.log->Capacity() * 33 / 10) + 500);
    EXPECT_EQ(wrapping.log->Blocks(), wrapping.log->Capacity());
    dump = InternalLogDump::Read(wrapping.ecu.InternalLogBytes());
    ASSERT_TRUE(dump);
    const auto& kept = dump.dump->channels[0].captured;
    EXPECT_GT(kept[0] * 256 + kept[1], 100) << "the oldest blocks gave way";
    EXPECT_GE(kept[kept.size() - 2] * 256 + kept.back(), wrapping.step - 4)
        << "the newest are kept";
    // Oldest first, without a seam.
    for (size_t i = 2; i + 1 < kept.size(); i += 2)
        ASSERT_GE(kept[i] * 256 + kept[i + 1], kept[i - 2] * 256 + kept[i - 1]) << i;
}

TEST(InternalLogRecorder, NewChannelsStartAFreshLogAndCodeZeroRecordsZeros)
{
    CounterEcu ecu;
    ecu.Run(100);
    EXPECT_GT(ecu.log->Blocks(), 20u);
    ecu.ecu.PokeWord(0x0200 + 2 * 3, 0); // channel 4 no longer logged
    ecu.Run(100);
    EXPECT_NEAR(double(ecu.log->Blocks()), 1000.0 / 32.8, 1.0);
    const auto dump = InternalLogDump::Read(ecu.ecu.InternalLogBytes());
    ASSERT_TRUE(dump);
    EXPECT_EQ(dump.dump->channels[3].code, 0);
    EXPECT_EQ(dump.dump->channels[3].size, 1);
    EXPECT_TRUE(std::all_of(dump.dump->channels[3].captured.begin(),
                            dump.dump->channels[3].captured.end(),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(dump.dump->fastPeriod, 4.1);
}

// The demo engine's log after several minutes, downloaded as the calibration program downloads
// it, through a line that answers some dump steps late and twice: every block arrives once and
// in order, so the log reads back the engine's values to the end.
TEST(DumpJob, DownloadsTheDemoEnginesLogWholeThroughLateAnswers)
{
    using namespace std::chrono_literals;
    using namespace qyr::link;
    LoggingDemo run;
    ASSERT_TRUE(run.log);
    run.engine->Advance(4 * 60000);
    std::vector<uint8_t> expected = run.demo.ecu.InternalLogBytes();
    expected.resize((expected.size() + kPageSize - 1) / kPageSize * kPageSize, 0xFF);

    auto line = qyr::os::FakeLine::Make();
    ComsLink link(kCurrentRules, [&](const std::string&, std::string*) { return line->Open(); });
    qyr::link::testing::LateAnswerDevice device(line, run.demo.ecu);
    device.Plan(SimRequest::DumpStep, 16, {1400ms});     // given up, and it comes after the 'f'
    device.Plan(SimRequest::DumpStep, 120, {1400ms, 2}); // the same, twice
    device.Plan(SimRequest::DumpStep, 200, {150ms});     // late, still waited for
    qyr::link::testing::TestWindow window;
    ASSERT_EQ(link.InitComs(window, 0, "COM1", 38400, 'N', 0, 8, nullptr, 0, 1), COMS_OK);
    ASSERT_EQ(link.Dump(window, kInternalLogSelector, 115200, 0, 1, true), COMS_OK);
    ASSERT_TRUE(window.WaitForCount(WM_DUMPPROGRESS, 1, DP_DONE, 120s));
    link.CloseComs();
    auto* block = reinterpret_cast<uint8_t*>(window.Of(WM_DUMPPROGRESS).back().lParam);
    ASSERT_NE(block, nullptr);
    const std::vector<uint8_t> dumped(block, block + qyr::os::MemBlockSize(block));
    qyr::os::MemBlockFree(block);
    EXPECT_TRUE(dumped == expected) << dumped.size() << " bytes downloaded of " << expected.size();
    // Every late answer came: the line told where each block belongs, and nothing is in doubt.
    for (const auto& m : window.Of(WM_DUMPPROGRESS))
        EXPECT_NE(long(m.wParam), long(DP_BLOCK_UNCERTAIN)) << "block " << m.lParam;

    auto read = InternalLogDump::Read(dumped);
    ASSERT_TRUE(read) << qyr::logging::DumpErrorText(read.error);
    const InternalLogDump& dump = *read.dump;
    EXPECT_EQ(dump.segments, 1);
    EXPECT_NEAR(double(dump.runTime), 4 * 60000.0, 1500.0);
    const FuelSites sites = FuelSitesOf(run.demo.ecu, run.demo.layout);
    ASSERT_FALSE(sites.rpm.empty());
    const std::vector<int> rpm = Words(dump.channels[0].output);
    ASSERT_FALSE(rpm.empty());
    EXPECT_GE(*std::min_element(rpm.begin(), rpm.end()), kInternalLogRunningRpm);
    EXPECT_LE(*std::max_element(rpm.begin(), rpm.end()), sites.rpm.back() + 100);
    const auto& coolantParam = run.demo.Param("Coolant Temp");
    for (uint8_t raw : dump.channels[7].output) {
        const double coolant = coolantParam.RawToValue(raw);
        ASSERT_TRUE(coolant >= 15 && coolant <= 100) << coolant;
    }
}
