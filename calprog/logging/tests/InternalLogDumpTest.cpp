// The internal-log dump reader on dumps written by the generator of tools/samples, and an
// independent reader in Python (dump_oracle.py) that must resample every channel to the same
// bytes.
#include "calprog/logging/InternalLogDump.h"
#include "tools/samples/InternalLogDumpSample.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

extern char** environ;

using qyr::logging::DumpError;
using qyr::logging::DumpErrorText;
using qyr::logging::DumpOutput;
using qyr::logging::InternalLogDump;
using qyr::logging::RateIndex;
using qyr::samples::DumpDescription;
using qyr::samples::InternalLogDumpBytes;

namespace fs = std::filesystem;

namespace {

// Fifteen 1-byte channels: 7 fast, 8 slow.
std::vector<uint16_t> ByteCodes(int n = 15)
{
    std::vector<uint16_t> codes;
    for (int i = 0; i < n; ++i)
        codes.push_back(uint16_t(0xC000 | (i + 1)));
    return codes;
}

DumpDescription Dump(int version, int blocks)
{
    DumpDescription d;
    d.version = version;
    d.codes = ByteCodes();
    d.blocks = blocks;
    return d;
}

InternalLogDump ReadOk(const DumpDescription& d)
{
    auto result = InternalLogDump::Read(InternalLogDumpBytes(d));
    EXPECT_EQ(result.error, DumpError::None) << DumpErrorText(result.error);
    return result ? std::move(*result.dump) : InternalLogDump{};
}

// Sample values that tell their block apart: fast samples count from 0, slow ones carry the
// block number plus 100.
uint16_t Numbered(int channel, int sample)
{
    return channel < 7 ? uint16_t(sample & 0xFF) : uint16_t(100 + sample);
}

} // namespace

TEST(InternalLogDump, RateIndexKeepsTheBoundaries)
{
    const std::vector<std::pair<double, int>> cases = {
        {0, 0},     {1.99, 0}, {2, 1},   {4.99, 1},   {5, 2},    {9.99, 2},   {10, 3},
        {20.99, 3}, {21, 4},   {41, 4},  {51.99, 4},  {52, 5},   {105, 6},    {209.9, 6},
        {210, 7},   {328, 7},  {525, 8}, {1009.9, 8}, {1010, 9}, {100000, 9},
    };
    for (const auto& [period, index] : cases)
        EXPECT_EQ(RateIndex(period), index) << period;
}

TEST(InternalLogDump, CountsWholeBlocksOfEitherVersion)
{
    const auto bytesV1 = InternalLogDumpBytes(Dump(1, 100));
    ASSERT_EQ(bytesV1.size(), 256u + 64 * 100);
    auto v1 = InternalLogDump::Read(bytesV1);
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1.dump->version, 1);
    EXPECT_EQ(v1.dump->blockSize, 64);
    EXPECT_EQ(v1.dump->blocks, 100);
    EXPECT_EQ(v1.dump->dataBlocks, 100);
    EXPECT_TRUE(v1.dump->stamps.empty());

    // Version 2: 66-byte blocks; a few trailing bytes of a block cut short are not read.
    DumpDescription d = Dump(2, 100);
    d.tail = std::vector<uint8_t>(40, 0x00);
    const auto bytesV2 = InternalLogDumpBytes(d);
    EXPECT_EQ(bytesV2.size(), 256u + 2 + 66 * 100 + 40);
    const InternalLogDump v2 = ReadOk(d);
    EXPECT_EQ(v2.blockSize, 64);
    EXPECT_EQ(v2.blocks, 100);
    EXPECT_EQ(v2.dataBlocks, 100);
    EXPECT_EQ(v2.stamps, std::vector<int32_t>{0});

    // Mixed sizes: a 2-byte fast channel counts 16 bytes a block, a 2-byte slow one 2.
    d.codes[0] |= 0x2000;
    d.codes[14] |= 0x2000;
    EXPECT_EQ(ReadOk(d).blockSize, 64 + 8 + 1);
}

TEST(InternalLogDump, FollowsTheSegmentNumbers)
{
    // After a first word 5: three blocks of segment 5, one of 6 that opens the new segment
    // (not stored), one more of 6.
    DumpDescription d = Dump(2, 5);
    d.firstSegment = 5;
    d.segments = {5, 5, 5, 6, 6};
    d.sample = Numbered;
    InternalLogDump dump = ReadOk(d);
    EXPECT_EQ(dump.dataBlocks, 4);
    EXPECT_EQ(dump.segments, 2);
    // 10 x 8 x ((4100 x 3) div 1000) = 80 x 12.
    EXPECT_EQ(dump.stamps, (std::vector<int32_t>{0, 960}));
    // The slow channel's fourth stored sample is block 4's: block 3 was skipped.
    const auto& slow = dump.channels[7].captured;
    EXPECT_EQ(std::vector<uint8_t>(slow.begin(), slow.begin() + 4),
              (std::vector<uint8_t>{100, 101, 102, 104}));

    // A number that drops: the lower block is dropped without a stamp, and the blocks after
    // it follow the new (lower) number.
    d.blocks = 4;
    d.firstSegment = 6;
    d.segments = {6, 6, 5, 5};
    dump = ReadOk(d);
    EXPECT_EQ(dump.dataBlocks, 3);
    EXPECT_EQ(dump.segments, 1);
    EXPECT_EQ(dump.stamps, std::vector<int32_t>{0});
    EXPECT_EQ(std::vector<uint8_t>(dump.channels[7].captured.begin(),
                                   dump.channels[7].captured.begin() + 3),
              (std::vector<uint8_t>{100, 101, 103}));

    // Erased memory: the end mark after two blocks ends the reading, whatever follows.
    d = Dump(2, 3);
    d.segments = {0, 0, -1};
    d.sample = Numbered;
    d.tail = std::vector<uint8_t>(66 * 4, 0xFF);
    dump = ReadOk(d);
    EXPECT_EQ(dump.blocks, 7);
    EXPECT_EQ(dump.dataBlocks, 2);
    EXPECT_EQ(dump.channels[7].captured[2], 0); // never stored

    // At most 255 stamps, however many segments.
    d = Dump(2, 600);
    d.segments.clear();
    for (int k = 0; k < 600; ++k)
        d.segments.push_back(int16_t(k / 2 + 1)); // every other block opens a segment
    dump = ReadOk(d);
    EXPECT_EQ(dump.segments, 301);
    EXPECT_EQ(dump.stamps.size(), 255u);
    EXPECT_EQ(dump.dataBlocks, 300);
}

// A download a transfer block out of step (an answer the link read twice: block 20 of 256
// bytes again, the last one lost) reads segment numbers out of the samples, and the run it
// gives stops short of the data; the blocks it could not use are counted, with the time
// where they start. A sound dump, one of many segments, and one with erased memory after its
// end mark count none.
TEST(InternalLogDump, CountsTheBlocksOfADownloadItCouldNotUse)
{
    DumpDescription sound = Dump(2, 400);
    sound.sample = [](int channel, int sample) { return uint16_t((channel * 31 + sample) & 0xFF); };
    const auto soundBytes = InternalLogDumpBytes(sound);
    auto shifted = soundBytes;
    shifted.resize(soundBytes.size() / 256 * 256);
    shifted.insert(shifted.begin() + 21 * 256, shifted.begin() + 20 * 256,
                   shifted.begin() + 21 * 256);
    shifted.resize(shifted.size() - 256);
    DumpDescription segments = Dump(2, 60);
    for (int k = 0; k < 60; ++k)
        segments.segments.push_back(int16_t(k / 2 + 1));
    DumpDescription erased = Dump(2, 3);
    erased.segments = {0, 0, -1};
    erased.tail = std::vector<uint8_t>(66 * 4, 0xFF);
    DumpDescription dataAfterEnd = erased;
    dataAfterEnd.tail = std::vector<uint8_t>(66 * 4, 0x12);
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool stray;
    } cases[] = {
        {"sound", soundBytes, false},
        {"many segments", InternalLogDumpBytes(segments), false},
        {"erased memory after the end mark", InternalLogDumpBytes(erased), false},
        {"data after the end mark", InternalLogDumpBytes(dataAfterEnd), true},
        {"a transfer block twice", shifted, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = InternalLogDump::Read(c.bytes);
        ASSERT_TRUE(read) << DumpErrorText(read.error);
        EXPECT_EQ(read.dump->strayBlocks > 0, c.stray) << read.dump->strayBlocks;
        EXPECT_EQ(read.dump->strayFrom >= 0, c.stray);
    }
    const auto read = InternalLogDump::Read(shifted);
    ASSERT_TRUE(read);
    // Transfer block 21 (again block 20's bytes) starts at byte 5376: within log block
    // (5376 - 258) / 66 = 77, of 328 ms each; the reading goes wrong within a block or so.
    EXPECT_NEAR(double(read.dump->strayFrom), 77 * 328.0, 2 * 328.0);
    EXPECT_LT(read.dump->dataBlocks, 100);
}

TEST(InternalLogDump, ResamplesEveryChannelToTheFastStandardPeriod)
{
    DumpDescription d = Dump(1, 100);
    d.sample = [](int channel, int sample) {
        return channel < 7 ? uint16_t(sample) : uint16_t(sample);
    };
    d.codes[0] |= 0x2000; // 2-byte: the fast sample number, high byte first
    d.codes[7] |= 0x2000; // 2-byte slow channel
    const InternalLogDump dump = ReadOk(d);
    EXPECT_DOUBLE_EQ(dump.fastPeriod, 41.0);
    EXPECT_EQ(dump.fastIndex, 4);
    EXPECT_EQ(dump.slowIndex, 7);
    EXPECT_EQ(dump.outputPeriod, 20);
    // 10 x 8 x ((4100 x 99) div 1000) = 80 x 405, less the slow channels' 200 ms.
    EXPECT_EQ(dump.runTime, 32400);
    EXPECT_EQ(dump.writtenRunTime, 32200);

    const auto values = [](std::span<const uint8_t> bytes) {
        std::vector<int> out;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            out.push_back(bytes[i] * 256 + bytes[i + 1]);
        return out;
    };
    const std::vector<int> fast = values(dump.channels[0].output);
    const std::vector<int> slow = values(dump.channels[7].output);
    ASSERT_EQ(fast.size(), size_t(32400 / 20 - 1));
    ASSERT_EQ(slow.size(), fast.size());
    // Each output holds the sample taken last at or before its time.
    for (size_t k = 0; k < fast.size(); ++k) {
        ASSERT_EQ(fast[k], int(20 * k / 41)) << k;
        ASSERT_EQ(slow[k], int(20 * k / 328)) << k;
    }
    // So a fast sample is repeated about twice, a slow one about 16 times.
    std::map<int, int> fastRuns, slowRuns;
    for (int v : fast)
        ++fastRuns[v];
    for (int v : slow)
        ++slowRuns[v];
    for (const auto& [v, count] : fastRuns)
        EXPECT_TRUE(count == 2 || count == 3 || v == fast.back()) << v;
    for (const auto& [v, count] : slowRuns)
        EXPECT_TRUE(count == 16 || count == 17 || v == slow.back()) << v;
}

TEST(InternalLogDump, KeepsTheByteOrderOfTwoByteSamples)
{
    DumpDescription d = Dump(2, 10);
    d.codes[2] = 0xE000 | 0x40; // a word channel
    d.sample = [](int channel, int) { return channel == 2 ? uint16_t(0x1234) : uint16_t(7); };
    const InternalLogDump dump = ReadOk(d);
    EXPECT_EQ(dump.channels[2].code, 0xE040);
    EXPECT_EQ(dump.channels[2].size, 2);
    ASSERT_GE(dump.channels[2].output.size(), 4u);
    EXPECT_EQ(dump.channels[2].output[0], 0x12);
    EXPECT_EQ(dump.channels[2].output[1], 0x34);
    EXPECT_EQ(dump.channels[2].output[2], 0x12);
    EXPECT_EQ(dump.channels[3].output.size() * 2, dump.channels[2].output.size());
}

TEST(InternalLogDump, RefusesBadDumpsWithTheirMessage)
{
    // The description's damage, then the bytes'.
    using Bytes = std::vector<uint8_t>;
    struct Case
    {
        const char* what;
        std::function<void(DumpDescription&)> description;
        std::function<void(Bytes&)> bytes;
        DumpError error;
    };
    const auto none = [](auto&) {};
    const std::vector<Case> cases = {
        {"256 bytes", none, [](Bytes& b) { b.resize(256); }, DumpError::TooSmall},
        {"nothing", none, [](Bytes& b) { b.clear(); }, DumpError::TooSmall},
        {"bad magic", none, [](Bytes& b) { b[21] = '3'; }, DumpError::Unrecognised},
        {"magic without its zero", none, [](Bytes& b) { b[22] = ' '; }, DumpError::Unrecognised},
        {"rate 0", [](DumpDescription& d) { d.rate = 0; }, none, DumpError::RateZero},
        {"N = 5", [](DumpDescription& d) { d.headerChannels = 5; }, none, DumpError::Unrecognised},
        {"N = 0", [](DumpDescription& d) { d.headerChannels = 0; }, none, DumpError::Unrecognised},
        {"N = 58", [](DumpDescription& d) { d.headerChannels = 58; }, none,
         DumpError::Unrecognised},
        {"N = 60", [](DumpDescription& d) { d.headerChannels = 60; }, none,
         DumpError::Unrecognised},
        {"TimeBase -4100", [](DumpDescription& d) { d.timeBase = -4100; }, none,
         DumpError::Unrecognised},
        {"TimeBase 0", [](DumpDescription& d) { d.timeBase = 0; }, none, DumpError::Unrecognised},
        {"short of one block",
         [](DumpDescription& d) {
             d.blocks = 0;
             d.tail.assign(30, 0);
         },
         none, DumpError::Unrecognised},
        {"one block", [](DumpDescription& d) { d.blocks = 1; }, none, DumpError::NoData},
        {"ended at once", [](DumpDescription& d) { d.segments = {-1}; }, none, DumpError::NoData},
        {"too short a run for a sample",
         [](DumpDescription& d) {
             d.timeBase = 1;
             d.rate = 1;
         },
         none, DumpError::NoData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DumpDescription d = Dump(2, 20);
        c.description(d);
        Bytes bytes = InternalLogDumpBytes(d);
        c.bytes(bytes);
        const auto result = InternalLogDump::Read(bytes);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.error, c.error) << DumpErrorText(result.error);
    }
    EXPECT_EQ(DumpErrorText(DumpError::TooSmall), "File too small");
    EXPECT_EQ(DumpErrorText(DumpError::Unrecognised), "Unrecognised file type");
    EXPECT_EQ(DumpErrorText(DumpError::RateZero), "Error in file - log rate set to zero");
    EXPECT_EQ(DumpErrorText(DumpError::Access), "Error accessing file. Log list is probably bad.");
    EXPECT_EQ(DumpErrorText(DumpError::NoData), "The internal log holds no data.");

    const auto missing = InternalLogDump::ReadFile("/nonexistent/QyrRawLog.bin");
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error, DumpError::Access);
}

namespace {

// Our reading in the oracle's words.
std::string Describe(const InternalLogDump::Result& result)
{
    if (!result)
        return "error " + DumpErrorText(result.error) + "\n";
    const InternalLogDump& d = *result.dump;
    char line[200];
    std::snprintf(line, sizeof line, "ok %d %d %d %d %d %d %lld %lld %d\nstamps", d.version,
                  d.channelCount, d.blockSize, d.blocks, d.dataBlocks, d.segments,
                  static_cast<long long>(d.runTime), static_cast<long long>(d.writtenRunTime),
                  d.outputPeriod);
    std::string text = line;
    for (int32_t stamp : d.stamps)
        text += " " + std::to_string(stamp);
    text += "\n";
    for (const auto& channel : d.channels) {
        static const char digits[] = "0123456789ABCDEF";
        for (uint8_t b : channel.output) {
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        text += "\n";
    }
    return text;
}

std::string RunOracle(const fs::path& dump, const fs::path& out)
{
    std::string python = "/usr/bin/python3", script = QYR_DUMP_ORACLE;
    std::string in = dump.string(), to = out.string();
    char* argv[] = {python.data(), script.data(), in.data(), to.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return "cannot start python3";
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the oracle failed";
    std::ifstream file(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

} // namespace

TEST(InternalLogDump, ResamplesAsTheIndependentReaderDoes)
{
    const fs::path folder =
        fs::path(::testing::TempDir()) / ("dump_oracle_" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::vector<std::pair<std::string, DumpDescription>> dumps;
    const auto noisy = [](int channel, int sample) {
        return uint16_t((sample * 2654435761u + channel * 40503u) >> 7);
    };
    for (int version : {1, 2}) {
        for (uint8_t rate : {1, 3, 10, 25, 255}) {
            DumpDescription d = Dump(version, 150);
            d.rate = rate;
            d.sample = noisy;
            dumps.push_back({"v" + std::to_string(version) + " rate " + std::to_string(rate), d});
        }
    }
    DumpDescription words = Dump(2, 120);
    words.codes = {0xE000, 0xC001, 0xE002, 0xC003, 0xC004, 0xE005, 0xC006, 0xE007, 0xC008};
    words.sample = noisy;
    words.timeBase = 977;
    words.rate = 7;
    dumps.push_back({"one fast channel, words, odd time base", words});
    DumpDescription segments = Dump(2, 200);
    segments.firstSegment = 3;
    for (int k = 0; k < 200; ++k)
        segments.segments.push_back(int16_t(k < 150 ? 3 + k / 40 - (k % 37 == 36) : -1));
    segments.sample = noisy;
    segments.tail.assign(500, 0xFF);
    dumps.push_back({"segments, drops and an end", segments});
    DumpDescription wide = Dump(1, 60);
    wide.codes = ByteCodes(57);
    wide.sample = noisy;
    wide.timeBase = 32767;
    wide.rate = 200;
    dumps.push_back({"57 channels, the longest period", wide});
    // Captured a little faster than the 1 ms output period, so only some runs of 16 output
    // slots take their samples from within 16 captured bytes; and far faster, so none do.
    for (const auto& [timeBase, name] :
         {std::pair{int16_t(95), "0.95 ms capture"}, std::pair{int16_t(30), "0.3 ms capture"}}) {
        DumpDescription fast = Dump(2, 300);
        fast.codes[0] |= 0x2000;
        fast.codes[9] |= 0x2000;
        fast.sample = noisy;
        fast.timeBase = timeBase;
        fast.rate = 10;
        dumps.push_back({name, fast});
    }
    DumpDescription refused = Dump(2, 20);
    refused.timeBase = -5;
    dumps.push_back({"refused", refused});

    for (const auto& [what, description] : dumps) {
        SCOPED_TRACE(what);
        const std::vector<uint8_t> bytes = InternalLogDumpBytes(description);
        const fs::path file = folder / "dump.bin";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::string ours = Describe(InternalLogDump::Read(bytes));
        const std::string theirs = RunOracle(file, folder / "oracle.txt");
        EXPECT_EQ(ours.rfind("ok", 0) == 0, what != "refused") << ours.substr(0, 60);
        EXPECT_EQ(ours.substr(0, ours.find("stamps")), theirs.substr(0, theirs.find("stamps")));
        EXPECT_TRUE(ours == theirs) << "the resampled bytes differ";

        // A read that leaves the resampling to its caller gives the same bytes wherever the
        // caller wants them.
        const auto filled = InternalLogDump::Read(bytes);
        const auto deferred = InternalLogDump::Read(bytes, DumpOutput::Deferred);
        ASSERT_EQ(bool(deferred), bool(filled));
        if (!deferred)
            continue;
        std::vector<std::vector<uint8_t>> outputs;
        std::vector<std::span<uint8_t>> spans;
        for (const auto& channel : deferred.dump->channels) {
            EXPECT_TRUE(channel.output.empty());
            outputs.emplace_back(size_t(deferred.dump->outputSamples) * size_t(channel.size), 0xA5);
        }
        for (auto& output : outputs)
            spans.emplace_back(output);
        ASSERT_TRUE(deferred.dump->ResampleInto(spans));
        for (size_t c = 0; c < outputs.size(); ++c)
            ASSERT_TRUE(std::equal(outputs[c].begin(), outputs[c].end(),
                                   filled.dump->channels[c].output.begin(),
                                   filled.dump->channels[c].output.end()))
                << "channel " << c;
    }
    fs::remove_all(folder);
}

TEST(InternalLogDump, ResamplesIntoNothingOfTheWrongSize)
{
    DumpDescription d = Dump(2, 40);
    d.codes[3] |= 0x2000;
    const auto deferred = InternalLogDump::Read(InternalLogDumpBytes(d), DumpOutput::Deferred);
    ASSERT_TRUE(deferred);
    const InternalLogDump& dump = *deferred.dump;
    ASSERT_GT(dump.outputSamples, 1);
    std::vector<std::vector<uint8_t>> outputs;
    for (const auto& channel : dump.channels)
        outputs.emplace_back(size_t(dump.outputSamples) * size_t(channel.size), 0xA5);
    const auto spans = [&](size_t count) {
        return std::vector<std::span<uint8_t>>(outputs.begin(), outputs.begin() + count);
    };
    std::vector<std::span<uint8_t>> shortWord = spans(outputs.size());
    shortWord[3] = shortWord[3].first(shortWord[3].size() - 1);
    std::vector<std::span<uint8_t>> byteAsWord = spans(outputs.size());
    byteAsWord[4] = std::span<uint8_t>(outputs[3]);
    for (const auto& wrong : {spans(outputs.size() - 1), shortWord, byteAsWord}) {
        EXPECT_FALSE(dump.ResampleInto(wrong));
        for (const auto& output : outputs)
            EXPECT_TRUE(
                std::all_of(output.begin(), output.end(), [](uint8_t b) { return b == 0xA5; }));
    }
    EXPECT_TRUE(dump.ResampleInto(spans(outputs.size())));
}

// A byte's place in the log's run: its data block's time as the segment stamps count it (the
// header and the first block at 0), in either version; nothing for bytes that are no dump.
TEST(InternalLogDump, TellsTheTimeInTheLogOfAByte)
{
    // Fifteen 1-byte channels: blocks of 64 bytes, in version 2 with a segment word after each.
    // 10 x 8 x ((4100 x k) div 1000) ms for block k.
    const auto v1 = InternalLogDumpBytes(Dump(1, 20));
    const auto v2 = InternalLogDumpBytes(Dump(2, 20));
    const struct
    {
        const std::vector<uint8_t>* bytes;
        size_t offset;
        int64_t ms;
    } cases[] = {
        {&v1, 0, 0},          {&v1, 255, 0},
        {&v1, 256, 0},        {&v1, 256 + 63, 0},
        {&v1, 256 + 64, 320}, {&v1, 256 + 640, 3280},
        {&v2, 257, 0},        {&v2, 258 + 65, 0},
        {&v2, 258 + 66, 320}, {&v2, 258 + 3 * 66 + 65, 960},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qyr::logging::DumpTimeAt(*c.bytes, c.offset), c.ms)
            << (c.bytes == &v1 ? "v1 " : "v2 ") << c.offset;

    // The time of the block that opens a segment is the segment's stamp.
    DumpDescription d = Dump(2, 5);
    d.segments = {0, 0, 0, 1, 1};
    const auto segmented = InternalLogDumpBytes(d);
    const InternalLogDump dump = ReadOk(d);
    ASSERT_EQ(dump.stamps.size(), 2u);
    EXPECT_EQ(qyr::logging::DumpTimeAt(segmented, 258 + 3 * 66), dump.stamps[1]);

    auto unknown = v2;
    unknown[0] = 'X';
    EXPECT_EQ(qyr::logging::DumpTimeAt(unknown, 1000), std::nullopt);
    EXPECT_EQ(qyr::logging::DumpTimeAt(std::span(v2).first(200), 100), std::nullopt);
}

// The download's word on blocks the link placed on a guess names each one as the user counts
// them, with its place in the log where the header tells it.
TEST(InternalLogDump, NamesUncertainBlocksWithTheirTimeInTheLog)
{
    // 400 blocks of 328 ms: transfer block 100 (bytes 25600 on) is data block 383, 2:05 in.
    const auto bytes = InternalLogDumpBytes(Dump(2, 400));
    auto unknown = bytes;
    unknown[0] = 'X';
    const struct
    {
        const std::vector<uint8_t>* bytes;
        std::vector<int32_t> blocks;
        const char* names;
    } cases[] = {
        {&bytes, {100}, "Block 101 (about 2:05 into the log) of the download may be out of place"},
        // A run in doubt from the first block, beside others, where the first block reads as
        // the log's header: the header stands, and the run starts after it.
        {&bytes,
         {0, 100},
         "Blocks 2 (about 0:00 into the log) and 101 (about 2:05 into the log) of "},
        {&bytes,
         {0, 1, 100},
         "Blocks 2 (about 0:00 into the log) and 101 (about 2:05 into the log) of "},
        // Where it does not, the header is named.
        {&unknown, {0, 100}, "Blocks 1 (the log's header) and 101 of "},
        {&bytes,
         {1, 2, 100},
         "Blocks 2 (about 0:00 into the log), 3 (about 0:00 into the log) "
         "and 101 (about 2:05 into the log) of the download may each be"},
        {&unknown, {100}, "Block 101 of the download may be out of place"},
        // Named at the first block alone: the run in doubt may reach the end.
        {&bytes, {0}, "The download as a whole may be out of place"},
        {&unknown, {0}, "The download as a whole may be out of place"},
    };
    for (const auto& c : cases) {
        const std::string text = qyr::logging::UncertainDumpText(*c.bytes, c.blocks, 256);
        EXPECT_EQ(text.rfind(c.names, 0), 0u) << text;
        EXPECT_NE(text.find("Download the log again?"), std::string::npos) << text;
    }
}

// A download a transfer block out of step (a block read twice and the last one lost, or a block
// lost and the last one read as what the ECU sends past its log) at every place of a 400-record
// log (past the header): before the file is kept, the question counts the download's own blocks
// from the place the records stop being in step to the end of the data, tells where the log ends
// against where it should, and says that No keeps a log cut there. A sound download asks nothing;
// blocks the link named on a sound-reading download are said to be kept as they came.
TEST(InternalLogDump, AsksAboutADownloadOutOfStepInItsOwnBlocks)
{
    const auto sound = [] {
        auto bytes = InternalLogDumpBytes(Dump(2, 400));
        bytes.resize(bytes.size() / 256 * 256, 0xFF);
        return bytes;
    }();
    const int blocks = int(sound.size() / 256);
    const auto full = qyr::logging::DumpTimeAt(sound, sound.size() - 1);
    ASSERT_TRUE(full);
    EXPECT_TRUE(qyr::logging::LogDownloadQuestion(sound, {}, 256).empty());
    const std::vector<int32_t> named{40};
    const std::string soundNamed = qyr::logging::LogDownloadQuestion(sound, named, 256);
    EXPECT_NE(soundNamed.find("No keeps this download as it is: a log of "), std::string::npos)
        << soundNamed;
    EXPECT_NE(soundNamed.find("reads in step to its end"), std::string::npos) << soundNamed;
    for (const bool twice : {true, false}) {
        for (int at = 2; at + 1 < blocks; at += 3) {
            SCOPED_TRACE(std::string(twice ? "block read twice at " : "block lost at ") +
                         std::to_string(at));
            auto shifted = sound;
            if (twice) {
                shifted.insert(shifted.begin() + long(at) * 256, sound.begin() + long(at - 1) * 256,
                               sound.begin() + long(at) * 256);
            } else {
                shifted.erase(shifted.begin() + long(at) * 256,
                              shifted.begin() + long(at + 1) * 256);
                shifted.insert(shifted.end(), 256, 0xFF);
            }
            shifted.resize(sound.size());
            const auto cut = qyr::logging::CutOfDownload(shifted, 256);
            ASSERT_TRUE(cut);
            EXPECT_EQ(cut->blocks, blocks);
            // The records go wrong within the block that is out of place, or the next.
            EXPECT_GE(cut->firstStray, at - 1);
            EXPECT_LE(cut->firstStray, at + 1);
            EXPECT_LE(cut->firstStray + cut->strayBlocks, blocks) << "the download's own blocks";
            EXPECT_GE(cut->firstStray + cut->strayBlocks, blocks - 2);
            const int64_t there = *qyr::logging::DumpTimeAt(sound, size_t(at) * 256);
            EXPECT_LE(cut->endsAt, there + 328);
            EXPECT_GE(cut->endsAt, there - 2 * 328);
            // Where the download's data ends: a block lost takes its records off the end.
            EXPECT_GE(cut->shouldEnd, *full - 4 * 328);
            EXPECT_LE(cut->shouldEnd, *full + 328);
            for (const auto& question : {qyr::logging::LogDownloadQuestion(shifted, {}, 256),
                                         qyr::logging::LogDownloadQuestion(shifted, named, 256)}) {
                EXPECT_NE(question.find("of the download's " + std::to_string(blocks)),
                          std::string::npos)
                    << question;
                const std::string end = qyr::logging::DownloadCutText(*cut);
                EXPECT_NE(question.find(end), std::string::npos) << question;
                EXPECT_NE(question.find("No keeps this download as it is: a log cut at "),
                          std::string::npos)
                    << question;
                EXPECT_NE(question.find("Download the log again?"), std::string::npos);
            }
        }
    }
}
