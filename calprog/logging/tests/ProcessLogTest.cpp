// The conversion of internal-log dumps written by the generator of tools/samples into log data
// files, over definitions built in code; the files are read back with the layout's own reader.
#include "calprog/logging/ProcessLog.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/User.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/InternalLogDumpSample.h"
#include "tools/samples/LogFileReader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace qyr::model;
using qyr::logging::DumpUserScaling;
using qyr::logging::InternalLogNotes;
using qyr::logging::MatchDumpChannels;
using qyr::logging::StampTime;
using qyr::logging::TProcessLogForm;
using qyr::os::MessageRecorder;
using qyr::samples::DumpDescription;
using qyr::samples::ReadLogFile;

namespace fs = std::filesystem;

namespace {

constexpr uint8_t ReadFlags = 0xC0;

std::unique_ptr<Param<Stdcom>> MakeParam(const std::string& name, uint8_t flags, int low,
                                         uint32_t mask = 0)
{
    ParamConst<Stdcom> p;
    p.Com.Name = name;
    p.Com.Address = Stdcom(flags, uint8_t(low));
    p.Com.Scale = 0.5f;
    p.Com.Offset = 1.0f;
    p.Com.BitField = mask != 0;
    p.Com.Mask = mask;
    p.Com.Max = 1000;
    return std::make_unique<Param<Stdcom>>(p);
}

// "P0" ... "P<n-1>" at low bytes 1 .. n, one byte wide, with the given flag byte.
std::unique_ptr<Ini<Stdcom>> MakeDefinition(int count, uint8_t flags = ReadFlags)
{
    auto ini = std::make_unique<Ini<Stdcom>>("QYRTEST1", "V1.00", 0, 0, 0, 0);
    ini->SetParamCount(count);
    for (int i = 0; i < count; ++i)
        ini->SetParam(i, MakeParam("P" + std::to_string(i), flags, i + 1));
    return ini;
}

void AddParam(Ini<Stdcom>& ini, std::unique_ptr<Param<Stdcom>> param)
{
    const int n = ini.ParamCount();
    ini.SetParamCount(n + 1);
    ini.SetParam(n, std::move(param));
}

uint16_t Sample(int channel, int n)
{
    return uint16_t((channel * 7 + n) & 0xFF);
}

// Fifteen 1-byte channels named by the read codes of MakeDefinition's parameters.
DumpDescription Dump(int version, int blocks)
{
    DumpDescription d;
    d.version = version;
    for (int i = 0; i < 15; ++i)
        d.codes.push_back(uint16_t(ReadFlags << 8 | (i + 1)));
    d.blocks = blocks;
    d.sample = Sample;
    return d;
}

StampTime Noon()
{
    StampTime at;
    at.hour = 12;
    at.minute = 5;
    at.day = 3;
    at.month = 4;
    at.year = 2026;
    return at;
}

class ProcessLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) /
                 ("processlog_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { qyr::tests::RemoveTestFolder(folder); }

    std::string WriteDump(const DumpDescription& d)
    {
        const auto bytes = qyr::samples::InternalLogDumpBytes(d);
        return WriteBytes(bytes);
    }
    std::string WriteBytes(const std::vector<uint8_t>& bytes)
    {
        const std::string path = (folder / "QyrRawLog.bin").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::string Out(const std::string& name = "log.stf") const { return (folder / name).string(); }

    bool Convert(const std::string& dump, const Ini<Stdcom>& definition, const std::string& file,
                 std::vector<int32_t> sources = {})
    {
        TProcessLogForm form(dump, &definition, std::move(sources), file, [this] {
            ++notesAsked;
            return std::string("Test day");
        });
        form.SetClock(Noon);
        return form.Convert();
    }

    fs::path folder;
    MessageRecorder boxes;
    int notesAsked = 0;
};

} // namespace

TEST_F(ProcessLog, FifteenMatchedChannelsReadBackAtTwentyMilliseconds)
{
    auto definition = MakeDefinition(15);
    const std::string file = Out();
    ASSERT_TRUE(Convert(WriteDump(Dump(1, 40)), *definition, file));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(notesAsked, 1);

    const auto log = ReadLogFile(file);
    ASSERT_TRUE(log.ok) << log.error;
    ASSERT_EQ(log.sources.size(), 15u);
    ASSERT_EQ(log.channels.size(), 15u);
    // t = 4100 us x 10 = 41 ms, slow 328 ms; every channel at 20 ms.
    for (int c = 0; c < 15; ++c) {
        SCOPED_TRACE(c);
        const auto& source = log.sources[size_t(c)];
        EXPECT_EQ(source.name, "P" + std::to_string(c) + "_SRC");
        EXPECT_EQ(source.flagByte, ReadFlags);
        EXPECT_EQ(source.lowByte, c + 1);
        EXPECT_EQ(source.rate, 4);
        EXPECT_EQ(source.oneByte, 1);
        const auto* channel = log.Channel("P" + std::to_string(c));
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->rate, 4);
        ASSERT_GT(channel->raw.size(), 500u);
        const double period = c < 7 ? 41.0 : 328.0;
        for (size_t i = 0; i < channel->raw.size(); ++i) {
            const int j = int(double(i) * 20 / period);
            ASSERT_EQ(channel->raw[i], Sample(c, j)) << i;
            ASSERT_DOUBLE_EQ(channel->values[i], Sample(c, j) * 0.5 + 1.0);
        }
    }
    // 8 x 10 x (4100 x 39 div 1000) less the slow channels' 200 ms.
    EXPECT_EQ(log.runTime, 8 * 10 * (4100 * 39 / 1000) - 200);
    EXPECT_TRUE(log.stamps.empty());
    EXPECT_EQ(log.notes, "Internal log of ECU type 'QYRTEST1' version 'V1.00'\r\n"
                         "Downloaded on 3 Apr 2026 at 12:05\r\nTest day");
}

// Converting the program's current definition first brings in the user's settings of its
// fixed scalars (whose keys are made on the way); any other definition leaves them alone.
TEST_F(ProcessLog, TheCurrentDefinitionTakesTheUsersScalarSettingsFirst)
{
    setenv("QYR_REGISTRY", "memory:processlog-scalars", 1);
    qyr::os::Registry store("memory:processlog-scalars");
    const std::string key =
        std::string(BaseKey) + "\\" + RegLayout::UserScalars2 + "\\QYRTEST1\\Fixed";
    CreateCurrentDefinition();
    Ini<Stdcom>& current = *CurrentIni();
    ASSERT_TRUE(current.SetEcuType("QYRTEST1"));
    for (int i = 0; i < 15; ++i)
        AddParam(current, MakeParam("P" + std::to_string(i), ReadFlags, i + 1));
    current.SetUserCount(1);
    current.SetUser(0, std::make_unique<User>("Fixed", "", 2.0f, 0.0f, 1, 0, 0));
    const std::string dump = WriteDump(Dump(1, 20));
    for (const bool isCurrent : {false, true}) {
        SCOPED_TRACE(isCurrent);
        TProcessLogForm form(dump, &current, {}, Out(), [] { return std::string(); });
        form.SetClock(Noon);
        form.SetCurrentDefinition(isCurrent);
        ASSERT_TRUE(form.Convert()) << form.Error();
        EXPECT_EQ(store.KeyExists(key), isCurrent);
    }
    ReleaseCurrentCalibration();
    unsetenv("QYR_REGISTRY");
}

TEST_F(ProcessLog, TwoParametersAtOneAddressShareTheChannelsSourceAndData)
{
    auto definition = MakeDefinition(15);
    // A bit of P3's byte, later in the definition: it is the match.
    AddParam(*definition, MakeParam("Flag", ReadFlags, 4, 0x01));
    const std::string file = Out();
    ASSERT_TRUE(Convert(WriteDump(Dump(1, 20)), *definition, file));
    const auto log = ReadLogFile(file);
    ASSERT_TRUE(log.ok) << log.error;
    EXPECT_EQ(log.sources.size(), 15u);
    ASSERT_EQ(log.channels.size(), 16u);
    const auto* byte = log.Channel("P3");
    const auto* bit = log.Channel("Flag");
    ASSERT_TRUE(byte && bit);
    EXPECT_EQ(byte->source, "Flag_SRC");
    EXPECT_EQ(bit->source, "Flag_SRC");
    EXPECT_EQ(byte->raw, bit->raw);
    EXPECT_EQ(bit->scalingType, 126);
    EXPECT_EQ(byte->scalingType, 101);
}

TEST_F(ProcessLog, ACodeNoParameterHasWritesNothing)
{
    auto definition = MakeDefinition(14); // nothing at low byte 15
    const std::string file = Out();
    std::ofstream(file) << "old";
    EXPECT_FALSE(Convert(WriteDump(Dump(1, 20)), *definition, file));
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Error in log file - bad parameter comm code"});
    EXPECT_EQ(notesAsked, 0);
    std::ifstream in(file);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
}

TEST_F(ProcessLog, MatchesTheReadRequestCodeWhenTheStoredFlagLacksTheReadFlag)
{
    // Stored without the read flag (0x80): the set-up window writes the read request's 0xC0.
    auto definition = MakeDefinition(15, 0x80);
    EXPECT_EQ(MatchDumpChannels(*definition, qyr::logging::InternalLogDump::Read(
                                                 qyr::samples::InternalLogDumpBytes(Dump(1, 4)))
                                                 .dump->channels)
                  .front(),
              0);
    const std::string file = Out();
    ASSERT_TRUE(Convert(WriteDump(Dump(1, 20)), *definition, file));
    const auto log = ReadLogFile(file);
    ASSERT_TRUE(log.ok) << log.error;
    ASSERT_EQ(log.sources.size(), 15u);
    // The source keeps the ECU's own code.
    EXPECT_EQ(log.sources[0].flagByte, ReadFlags);
    EXPECT_EQ(log.sources[0].lowByte, 1);
    // The stored address code matches too.
    auto stored = Dump(1, 20);
    for (auto& code : stored.codes)
        code = uint16_t(0x8000 | (code & 0xFF));
    EXPECT_TRUE(Convert(WriteDump(stored), *definition, Out("stored.stf")));
}

TEST_F(ProcessLog, SegmentsGiveStampsAndANotesLine)
{
    auto definition = MakeDefinition(15);
    const struct
    {
        const char* name;
        std::vector<int16_t> segments;
        std::vector<uint32_t> stamps;
        const char* line;
    } cases[] = {
        // 5, 5, 5 stored, 6 starts a segment after 3 blocks: 10 x 8 x (4100 x 3 div 1000).
        {"two", {5, 5, 5, 6, 6}, {0, 960}, "2 Segments Logged\r\n"},
        {"one", {5, 5, 5, 5, 5}, {0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = Dump(2, 5);
        d.firstSegment = 5;
        d.segments = c.segments;
        const std::string file = Out(std::string(c.name) + ".stf");
        ASSERT_TRUE(Convert(WriteDump(d), *definition, file));
        const auto log = ReadLogFile(file);
        ASSERT_TRUE(log.ok) << log.error;
        ASSERT_EQ(log.stamps.size(), c.stamps.size());
        for (size_t i = 0; i < c.stamps.size(); ++i) {
            EXPECT_EQ(log.stamps[i].time, c.stamps[i]);
            EXPECT_EQ(log.stamps[i].millisecond, int(c.stamps[i] % 1000));
            EXPECT_EQ(log.stamps[i].second, int(c.stamps[i] / 1000));
            EXPECT_EQ(log.stamps[i].source, 0);
            EXPECT_EQ(log.stamps[i].year, 0);
        }
        EXPECT_EQ(log.notes, std::string("Internal log of ECU type 'QYRTEST1' version 'V1.00'\r\n"
                                         "Downloaded on 3 Apr 2026 at 12:05\r\n") +
                                 c.line + "Test day");
    }
}

// A download a transfer block out of step (256 bytes read twice, the last block lost) reads
// as far as its segment numbers allow: the run is written, and the user is told once that it
// ends short of the download and where. A sound download says nothing.
TEST_F(ProcessLog, SaysWhenTheRunEndsShortOfTheDownload)
{
    auto definition = MakeDefinition(15);
    DumpDescription d = Dump(2, 200);
    d.sample = [](int channel, int sample) { return uint16_t((channel * 31 + sample) & 0xFF); };
    const auto sound = qyr::samples::InternalLogDumpBytes(d);
    auto shifted =
        std::vector<uint8_t>(sound.begin(), sound.begin() + long(sound.size() / 256 * 256));
    shifted.insert(shifted.begin() + 31 * 256, shifted.begin() + 30 * 256,
                   shifted.begin() + 31 * 256);
    shifted.resize(shifted.size() - 256);
    for (const bool outOfStep : {false, true}) {
        SCOPED_TRACE(outOfStep ? "out of step" : "sound");
        MessageRecorder said;
        TProcessLogForm form(WriteBytes(outOfStep ? shifted : sound), definition.get(), {}, Out(),
                             [] { return std::string(); });
        form.SetClock(Noon);
        ASSERT_TRUE(form.Convert()) << form.Error();
        EXPECT_TRUE(fs::exists(Out()));
        if (!outOfStep) {
            EXPECT_TRUE(said.Texts().empty());
            EXPECT_TRUE(form.Warning().empty());
            continue;
        }
        ASSERT_EQ(said.Texts().size(), 1u);
        EXPECT_EQ(said.Texts()[0], form.Warning());
        // Transfer block 31 starts at byte 7936, within log block (7936 - 258) / 66 = 116 of
        // 328 ms each: 38 s into the log. The blocks are counted as the download counts them.
        EXPECT_NE(form.Warning().find("Blocks 31 to 52 of the download's 52"), std::string::npos)
            << form.Warning();
        EXPECT_NE(form.Warning().find("the log ends at 0:3"), std::string::npos) << form.Warning();
        EXPECT_NE(form.Warning().find("where it should run to 1:0"), std::string::npos)
            << form.Warning();
        EXPECT_NE(form.Warning().find("Download the log again"), std::string::npos);
    }
}

TEST_F(ProcessLog, AWordChannelKeepsItsWidthBesideABitField)
{
    auto definition = MakeDefinition(15);
    // P0 becomes a word; a bit field of its low byte, later in the definition, is the match.
    definition->SetParam(0, MakeParam("P0", ReadFlags | Stdcom::WordBit, 1));
    AddParam(*definition, MakeParam("Bit", ReadFlags | Stdcom::WordBit, 1, 0x0100));
    auto d = Dump(1, 20);
    d.codes[0] = uint16_t((ReadFlags | Stdcom::WordBit) << 8 | 1);
    d.sample = [](int channel, int n) {
        return channel == 0 ? uint16_t(300 + n) : Sample(channel, n);
    };
    const std::string file = Out();
    ASSERT_TRUE(Convert(WriteDump(d), *definition, file));
    const auto log = ReadLogFile(file);
    ASSERT_TRUE(log.ok) << log.error;
    const auto* source = log.Source("Bit_SRC");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->oneByte, 0);
    const auto* word = log.Channel("P0");
    ASSERT_NE(word, nullptr);
    ASSERT_GT(word->raw.size(), 10u);
    EXPECT_EQ(word->raw[0], 300);
    EXPECT_EQ(word->raw[5], 302); // 100 ms at 41 ms a sample
}

TEST(ProcessLogScaling, VariableScalarsReadTheDownloadedSources)
{
    auto definition = MakeDefinition(2);
    definition->SetOptionCount(1);
    ComConst<Stdcom> option;
    option.Name = "Source";
    option.Address = Stdcom(ReadFlags, 0x40);
    option.Scale = 1.0f;
    definition->SetOption(0, std::make_unique<Option<Stdcom>>(option));
    // The scalars live in the definition: the sources are found by the scalar's index.
    definition->SetUserCount(2);
    definition->SetUser(0, std::make_unique<User>("Variable", "", 5.0f, 0.0f, 1, 0, 0));
    definition->SetUser(1, std::make_unique<User>("Chained", "", 4.0f, 1.5f, 1, 0, 0));
    User& variable = *definition->GetUser(0);
    User* chained = definition->GetUser(1);
    variable.SetVariable(1);
    variable.SetVariableMultiplier(1);
    variable.SetMultSource(0);
    variable.SetVariableOffset(1);
    variable.SetOffsetSource(0);
    variable.SetOffsetGain(3.0);
    variable.SetOffsetProduct(1);
    Param<Stdcom>* param = definition->GetParam(1);
    param->SetUserIndex(0);
    param->SetUser(&variable);

    const struct
    {
        const char* name;
        std::vector<int32_t> sources;
        bool product;
        double gain;
        User* chain;
        double multiplier;
        double offset;
    } cases[] = {
        // Division by a source of 0 divides by 1: 2 / 1 + 0.5.
        {"divided by raw 0", {0, 0}, false, 2.0, nullptr, 2.5, 0.0},
        {"divided", {4, 2}, false, 2.0, nullptr, 2.0 / 4 + 0.5, 6.0},
        {"product", {4, 2}, true, 2.0, nullptr, 8.5, 6.0},
        // gain 0, bias 0: a multiplier of 0 is read as 1.
        {"zero", {4, 2}, true, 0.0, nullptr, 1.0, 6.0},
        // Chained 4, 1.5: m x 4, 1.5 + 4 x o.
        {"chained", {4, 2}, true, 2.0, chained, 34.0, 25.5},
        // No values read: the sources count as 0.
        {"none", {}, true, 2.0, nullptr, 0.5, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        variable.SetMultProduct(c.product ? 1 : 0);
        variable.SetMultGain(c.gain);
        variable.SetMultBias(c.gain == 0.0 ? 0.0 : 0.5);
        variable.SetChainIndex(c.chain ? 1 : -1);
        variable.SetChain(c.chain);
        const auto scaling = DumpUserScaling(*definition, c.sources, 1);
        EXPECT_DOUBLE_EQ(scaling.multiplier, c.multiplier);
        EXPECT_DOUBLE_EQ(scaling.offset, c.offset);
    }
    EXPECT_EQ(DumpUserScaling(*definition, {}, 0).multiplier, 1.0) << "no user scalar";
}

TEST(ProcessLogNotes, TheHeaderCutsTypeAndVersionToTheirWidths)
{
    EXPECT_EQ(InternalLogNotes("LONGTYPE99", "V1.2345", Noon(), 3, "x"),
              "Internal log of ECU type 'LONGTYPE' version 'V1.23'\r\n"
              "Downloaded on 3 Apr 2026 at 12:05\r\n3 Segments Logged\r\nx");
}

TEST_F(ProcessLog, FailuresSayWhyOnceAndLeaveNoFile)
{
    auto definition = MakeDefinition(15);
    const auto whole = qyr::samples::InternalLogDumpBytes(Dump(2, 20));
    const struct
    {
        const char* name;
        std::vector<uint8_t> dump;
        std::string file;
        std::vector<std::string> texts;
    } cases[] = {
        {"truncated", {whole.begin(), whole.begin() + 200}, Out(), {"File too small"}},
        {"no dump", {}, Out(), {"Error accessing file. Log list is probably bad."}},
        // The library says why it could not save (the binding's box), nothing more.
        {"folder missing", whole, (folder / "missing" / "log.stf").string(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        std::string dump = WriteBytes(c.dump);
        if (c.dump.empty()) {
            fs::remove(dump);
        }
        EXPECT_FALSE(Convert(dump, *definition, c.file));
        if (c.texts.empty()) {
            EXPECT_EQ(boxes.Texts().size(), 1u);
        } else {
            EXPECT_EQ(boxes.Texts(), c.texts);
        }
        EXPECT_FALSE(fs::exists(c.file));
    }
    // Only the dump itself is left.
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files += entry.is_regular_file();
    EXPECT_LE(files, 1u);
}

// The converted files byte for byte, against digests of files the conversion wrote before its
// buffers changed (taken again once the notes moved beside the run item): a full 512 KB dump (large
// buffers, three segments, a word channel), a dump whose data ends at an end mark long before its
// memory does (capture buffers never filled to the end), and a small version 1 dump.
TEST_F(ProcessLog, WritesTheSameBytesAsBefore)
{
    const auto digest = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        uint64_t h = 1469598103934665603ull; // 64-bit FNV-1a
        for (char c : bytes) {
            h ^= uint8_t(c);
            h *= 1099511628211ull;
        }
        return std::to_string(bytes.size()) + ":" + std::to_string(h);
    };
    auto definition = MakeDefinition(15);
    definition->SetParam(0, MakeParam("P0", ReadFlags | Stdcom::WordBit, 1));
    const auto mixed = [](int channel, int n) {
        return uint16_t((n * 2654435761u + unsigned(channel) * 40503u) >> 9);
    };

    DumpDescription full = Dump(2, 0);
    full.codes[0] = uint16_t((ReadFlags | Stdcom::WordBit) << 8 | 1);
    full.blocks = int((0x80000 - 258) / (8 * 8 + 8 + 2 + 2));
    for (int block = 0; block < full.blocks; ++block)
        full.segments.push_back(int16_t(block * 3 / full.blocks));
    full.sample = mixed;

    DumpDescription ended = full;
    ended.blocks = 3000;
    ended.segments.assign(size_t(ended.blocks), 0);
    ended.segments[1200] = qyr::logging::DumpEndMark;

    DumpDescription small = Dump(1, 40);
    small.codes[0] = full.codes[0];
    small.sample = mixed;

    const struct
    {
        const char* name;
        const DumpDescription& dump;
        std::string digest;
    } cases[] = {
        {"full", full, "1811671:6433409819964453847"},
        {"ended", ended, "317688:13111009964727280223"},
        {"small", small, "13262:3262214327692263579"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Out(std::string(c.name) + ".stf");
        ASSERT_TRUE(Convert(WriteDump(c.dump), *definition, file));
        EXPECT_EQ(digest(file), c.digest);
    }
}

// The conversion resamples straight into the file's data blocks. The file must be the one the
// dump's own resampled channels give when stored through the layout source by source, as the
// conversion stored them before, on dumps of either version, with words and segments, and
// captured slower and faster than the output period.
TEST_F(ProcessLog, ResamplingInPlaceWritesTheFileOfTheStoredChannels)
{
    auto definition = MakeDefinition(15);
    definition->SetParam(0, MakeParam("P0", ReadFlags | Stdcom::WordBit, 1));
    const uint16_t wordCode = uint16_t((ReadFlags | Stdcom::WordBit) << 8 | 1);
    const auto mixed = [](int channel, int n) {
        return uint16_t((n * 2654435761u + unsigned(channel) * 40503u) >> 9);
    };
    std::vector<std::pair<std::string, DumpDescription>> dumps;
    for (const auto& [version, rate, timeBase] :
         {std::tuple{1, 10, 4100}, std::tuple{2, 3, 4100}, std::tuple{2, 255, 977},
          std::tuple{2, 10, 95}, std::tuple{1, 1, 30}}) {
        DumpDescription d = Dump(version, 700);
        d.codes[0] = wordCode;
        d.rate = uint8_t(rate);
        d.timeBase = int16_t(timeBase);
        d.sample = mixed;
        if (version == 2)
            for (int block = 0; block < d.blocks; ++block)
                d.segments.push_back(int16_t(block / 250));
        dumps.push_back({"v" + std::to_string(version) + " rate " + std::to_string(rate) +
                             " time base " + std::to_string(timeBase),
                         d});
    }
    const auto bytes = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const auto& [name, description] : dumps) {
        SCOPED_TRACE(name);
        const std::string dumpFile = WriteDump(description);
        ASSERT_TRUE(Convert(dumpFile, *definition, Out("converted.stf")));

        const auto read = qyr::logging::InternalLogDump::ReadFile(dumpFile);
        ASSERT_TRUE(read);
        const auto& dump = *read.dump;
        const std::vector<int> match = MatchDumpChannels(*definition, dump.channels);
        std::vector<qyr::logging::LogSource> sources;
        for (std::size_t c = 0; c < dump.channels.size(); ++c)
            sources.push_back(
                {match[c], dump.fastIndex, dump.channels[c].code, dump.channels[c].size});
        std::vector<uint32_t> stamps;
        if (dump.version == 2)
            stamps.assign(dump.stamps.begin(), dump.stamps.end());
        DLLInterface dll;
        qyr::logging::LogLayout layout(dll);
        ASSERT_TRUE(layout.Build(
            *definition, sources, [&](int p) { return DumpUserScaling(*definition, {}, p); },
            stamps));
        for (std::size_t c = 0; c < dump.channels.size(); ++c)
            ASSERT_TRUE(layout.StoreSamples(int(c), dump.channels[c].output));
        ASSERT_TRUE(layout.SetRunTime(uint32_t(dump.writtenRunTime)));
        ASSERT_TRUE(layout.AddNotesText(
            InternalLogNotes(definition->EcuType(), definition->EcuVersion(), Noon(),
                             dump.version == 2 ? dump.segments : 1, "Test day")));
        ASSERT_TRUE(layout.Save(Out("stored.stf")));

        const std::string converted = bytes(Out("converted.stf"));
        EXPECT_GT(converted.size(), 700u * 8);
        EXPECT_TRUE(converted == bytes(Out("stored.stf"))) << "the files differ";
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

// A structured-file library from before blocks written in place: the conversion makes the
// samples itself and copies them in, and the file is the same.
TEST_F(ProcessLog, ALibraryWithoutBlocksWrittenInPlaceWritesTheSameFile)
{
    auto definition = MakeDefinition(15);
    const std::string dumpFile = WriteDump(Dump(2, 40));
    ASSERT_TRUE(Convert(dumpFile, *definition, Out("new.stf")));

    const auto read =
        qyr::logging::InternalLogDump::ReadFile(dumpFile, qyr::logging::DumpOutput::Deferred);
    ASSERT_TRUE(read);
    struct OlderBinding : DLLInterface
    {
        OlderBinding() : DLLInterface("calprog_logging_oldvelmora") {}
    } older;
    ASSERT_FALSE(older.Provides("InsertDataSpace"));
    ASSERT_TRUE(older.Provides("InsertData"));
    TProcessLogForm form(dumpFile, definition.get(), {}, Out("old.stf"),
                         [] { return std::string("Test day"); });
    form.SetClock(Noon);
    ASSERT_TRUE(form.Write(*read.dump, older)) << form.Error();

    const auto bytes = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string written = bytes(Out("old.stf"));
    EXPECT_GT(written.size(), 1000u);
    EXPECT_TRUE(written == bytes(Out("new.stf"))) << "the files differ";
    EXPECT_TRUE(boxes.Texts().empty());
}
