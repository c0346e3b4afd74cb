// The log layout written through the real structured-file library, saved into a temporary
// folder and read back by the layout's own reader (samples/LogFileReader.h) and by vlmtool.
#include "calprog/logging/LogLayout.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/model/tests/StreamBytes.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageRecorder.h"
#include "testsupport/ProgramProcess.h"
#include "tools/samples/LogFileReader.h"
#include "tools/samples/PcLogSample.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

using namespace qyr::model;
using qyr::logging::HandMarker;
using qyr::logging::LogSource;
using qyr::logging::NotesDate;
using qyr::logging::NotesTime;
using qyr::logging::PcLogNotes;
using qyr::logging::PowerUpStamp;
using qyr::logging::Rate20ms;
using qyr::logging::StampTime;
using qyr::logging::UserScaling;
using Writer = qyr::logging::LogLayout;
using qyr::os::MessageRecorder;
using qyr::samples::LogFileContents;
using qyr::samples::ReadLogFile;

namespace fs = std::filesystem;

namespace {

// One live parameter of a definition made in code.
struct ParamShape
{
    std::string name;
    int low = 0;
    // Two bytes a sample when true; it goes into the address as 1 or 0.
    bool word = false;
    float scale = 1.0f;
    float offset = 0.0f;
    uint32_t mask = 0; // a bit field when not 0
    bool isSigned = false;
    std::vector<std::pair<int32_t, float>> table = {}; // a lookup table when not empty
    // Kept last, so the tests' brace lists can leave it out; they all stay on page 0.
    int page = 0;
};

// Fills the constant part of a parameter and constructs it from that. A lookup table can't be set
// the same way: it is encoded as bytes and handed to the parameter's own ReadFuncTable.
std::unique_ptr<Param<Stdcom>> MakeParam(const ParamShape& shape)
{
    ParamConst<Stdcom> p;
    p.Com.Name = shape.name;
    p.Com.Address = Stdcom(uint8_t(shape.page), uint8_t(shape.low), shape.word ? 1 : 0, 1, 0, 1);
    p.Com.Scale = shape.scale;
    p.Com.Offset = shape.offset;
    p.Com.BitField = shape.mask != 0;
    p.Com.Mask = shape.mask;
    p.Com.Signed = shape.isSigned;
    // Must agree with the table given below, so both are decided by the same test for an empty
    // list.
    p.Com.UsesFuncTable = !shape.table.empty();
    auto param = std::make_unique<Param<Stdcom>>(p);
    if (!shape.table.empty()) {
        // The binary form: the count, then the two end entries and the breakpoints, raw values
        // first.
        StreamBytes bytes;
        // For {{0, 0.5}, {9, 1.5}} this writes the count 2, the raw ends 0 and 9, the raw points 0
        // and 9, then 0.5 and 1.5 as ends and again as points. The ends are simply the first and
        // last rows, so a shape lists its table in rising raw order.
        bytes.U16(uint16_t(shape.table.size()));
        bytes.I32(shape.table.front().first).I32(shape.table.back().first);
        for (const auto& point : shape.table)
            bytes.I32(point.first);
        bytes.F32(shape.table.front().second).F32(shape.table.back().second);
        for (const auto& point : shape.table)
            bytes.F32(point.second);
        auto in = bytes.Stream();
        // A refused table marks the test as failed but still returns the parameter, so later
        // checks may fail as a consequence of this one.
        EXPECT_TRUE(param->ReadFuncTable(in));
    }
    return param;
}

// The position of a shape in the list becomes its parameter number, which is what a LogSource
// names. The count is set before the slots are filled.
std::unique_ptr<Ini<Stdcom>> MakeDefinition(const std::vector<ParamShape>& shapes)
{
    auto ini = std::make_unique<Ini<Stdcom>>("QYRTEST1", "V1.00", 0, 0, 0, 0);
    ini->SetParamCount(int(shapes.size()));
    for (std::size_t i = 0; i < shapes.size(); ++i)
        ini->SetParam(int(i), MakeParam(shapes[i]));
    return ini;
}

// Appends the sample the given number of times: {0x12, 0x34} three times gives six bytes, which a
// word source reads as three samples.
std::vector<uint8_t> Repeat(std::vector<uint8_t> sample, int times)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < times; ++i)
        bytes.insert(bytes.end(), sample.begin(), sample.end());
    return bytes;
}

// Each test writes into a folder of its own; boxes are recorded.
class LogLayout : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test's name keep runs that go on at the same time apart. Clearing
        // the folder first matters because a process id can come round again, and several tests
        // check that no log file exists.
        folder = fs::path(::testing::TempDir()) /
                 ("loglayout_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // The folder goes whether the test passed or not, so anything worth keeping after a failure
    // has to be written elsewhere.
    void TearDown() override { fs::remove_all(folder); }

    // Only joins the path and creates nothing, so a name with a folder in it, such as
    // missing/log.stf, points to a place that does not exist.
    std::string File(const std::string& name) const { return (folder / name).string(); }

    // Builds the layout with every source holding samples, saves it and reads it back.
    LogFileContents WriteAndRead(const Ini<Stdcom>& definition, std::vector<LogSource> sources,
                                 const std::vector<std::vector<uint8_t>>& samples,
                                 const Writer::ScalingFor& scaling = {})
    {
        // The binding is declared before the writer, which holds on to it, so the writer is
        // destroyed first. The other tests keep this order too.
        DLLInterface dll;
        Writer layout(dll);
        EXPECT_TRUE(layout.Build(definition, sources, scaling)) << layout.Error();
        for (std::size_t i = 0; i < samples.size(); ++i)
            EXPECT_TRUE(layout.StoreSamples(int(i), samples[i]));
        EXPECT_TRUE(layout.Save(File("log.stf"))) << layout.Error();
        LogFileContents file = ReadLogFile(File("log.stf"));
        EXPECT_TRUE(file.ok) << file.error;
        return file;
    }

    fs::path folder;
    // A new fixture object is made for each test, so the list starts empty; an empty list at the
    // end means no message was shown.
    MessageRecorder recorder;
};

} // namespace

// Follows one word parameter from its raw bytes to its channel values. The source must hold the
// bytes just as given, and the reader must join each pair with the first byte on top: 0x12, 0x34
// is 0x1234, or 4660.
TEST_F(LogLayout, WordParameterStoresTwoByteSamplesHighByteFirst)
{
    auto definition = MakeDefinition({{"Engine Speed", 0x00, true}});
    const auto file = WriteAndRead(*definition, {{0, Rate20ms}}, {Repeat({0x12, 0x34}, 3)});

    ASSERT_EQ(file.sources.size(), 1u);
    const auto& source = file.sources[0];
    EXPECT_EQ(source.name, "Engine Speed_SRC");
    EXPECT_EQ(source.bytes, (std::vector<uint8_t>{0x12, 0x34, 0x12, 0x34, 0x12, 0x34}));
    // Rate20ms is stored as the rate index 4.
    EXPECT_EQ(source.rate, 4);
    EXPECT_EQ(source.oneByte, 0);
    EXPECT_EQ(source.lowByte, 0x00);
    EXPECT_EQ(source.flagByte, definition->GetParam(0)->Address().FlagByte());
    ASSERT_EQ(file.channels.size(), 1u);
    EXPECT_EQ(file.channels[0].values, (std::vector<double>{0x1234, 0x1234, 0x1234}));
    EXPECT_TRUE(recorder.Texts().empty());
}

// Only parameter 2 is logged, yet all three bit fields at 0x1B get a channel, since one byte
// carries them all. The source is named after the logged parameter, not the first one at the
// address, and Speed at 0x10 gets nothing.
TEST_F(LogLayout, BitFieldsOfOneByteShareTheLoggedBitsSource)
{
    auto definition = MakeDefinition({{"Speed", 0x10},
                                      {"Sync", 0x1B, false, 1.0f, 0, 0x01},
                                      {"Launch", 0x1B, false, 1.0f, 0, 0x02},
                                      {"Closed Loop", 0x1B, false, 0.5f, 0, 0x04}});
    const auto file = WriteAndRead(*definition, {{2, Rate20ms}}, {{0x07, 0x02, 0x05}});

    ASSERT_EQ(file.sources.size(), 1u);
    EXPECT_EQ(file.sources[0].name, "Launch_SRC");
    EXPECT_EQ(file.sources[0].oneByte, 1);
    ASSERT_EQ(file.scalings.size(), 3u);
    const struct
    {
        // A bit field's value is the masked byte times its scale, without shifting the bit down.
        // For 0x07, Sync is 1, Launch is 2 and Closed Loop is 4 x 0.5 = 2; for 0x02 only Launch is
        // set.
        const char* name;
        std::vector<double> values;
    } channels[] = {{"Sync", {1, 0, 1}}, {"Launch", {2, 2, 0}}, {"Closed Loop", {2, 0, 2}}};
    ASSERT_EQ(file.channels.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& c = file.channels[i];
        EXPECT_EQ(c.name, channels[i].name);
        EXPECT_EQ(c.sourceType, 100);
        EXPECT_EQ(c.source, "Launch_SRC");
        EXPECT_EQ(c.scalingType, 126);
        EXPECT_EQ(c.scaling, std::string(channels[i].name) + "_BM");
        EXPECT_EQ(c.values, channels[i].values) << c.name;
    }
    EXPECT_EQ(file.Scaling("Sync_BM")->mask, 0x01);
}

// A bit field in a word's address once marked the source one byte wide, so every reader
// halved its samples.
TEST_F(LogLayout, WordSharingItsAddressWithABitField_KeepsTwoByteSamples)
{
    auto definition =
        MakeDefinition({{"Run Time", 0x20, true, 1.0f}, {"Run Flag", 0x20, false, 1.0f, 0, 0x80}});
    const auto file = WriteAndRead(*definition, {{0, Rate20ms}}, {{0x01, 0x02, 0x81, 0x80}});

    ASSERT_EQ(file.sources.size(), 1u);
    EXPECT_EQ(file.sources[0].oneByte, 0);
    const auto* runTime = file.Channel("Run Time");
    ASSERT_NE(runTime, nullptr);
    // Four bytes must give two samples, 0x0102 and 0x8180. Read as one byte each they would give
    // four.
    EXPECT_EQ(runTime->values, (std::vector<double>{0x0102, 0x8180}));
    // The scaling items keep their own width flag: 0 for the word, none on a bit mask.
    EXPECT_EQ(file.Scaling("Run Time_SC")->oneByte, 0);
    // A bit mask item carries no width flag, which the reader reports as -1.
    EXPECT_EQ(file.Scaling("Run Flag_BM")->oneByte, -1);
    // 0x0102 has the bit 0x80 clear and 0x8180 has it set, so the flag reads 0 and then 128.
    EXPECT_EQ(file.Channel("Run Flag")->values, (std::vector<double>{0, 0x80}));
}

// Both sources stay because their rates differ, although they record the same address. Each one
// carries a channel for both parameters there, so two sources give four channels, while Lambda at
// 0x11 is not logged and gets none. Channel names therefore repeat, and only the source tells them
// apart.
TEST_F(LogLayout, TwoLoggedParametersAtOneAddressGiveTwoSourcesWithEveryChannel)
{
    auto definition = MakeDefinition(
        {{"Gear", 0x10}, {"Gear Raw", 0x10, false, 2.0f}, {"Lambda", 0x11, false, 0.01f}});
    const auto file = WriteAndRead(*definition, {{0, Rate20ms}, {1, 5}}, {{3, 4}, {5}});

    ASSERT_EQ(file.sources.size(), 2u);
    EXPECT_EQ(file.sources[0].name, "Gear_SRC");
    EXPECT_EQ(file.sources[1].name, "Gear Raw_SRC");
    EXPECT_EQ(file.sources[1].rate, 5);
    ASSERT_EQ(file.channels.size(), 4u);
    const struct
    {
        const char* name;
        const char* source;
        int rate;
        // Gear Raw has the scale 2, so the bytes 3 and 4 read as 6 and 8, and the 5 of the second
        // source as 10.
        std::vector<double> values;
    } expected[] = {{"Gear", "Gear_SRC", 4, {3, 4}},
                    {"Gear Raw", "Gear_SRC", 4, {6, 8}},
                    {"Gear", "Gear Raw_SRC", 5, {5}},
                    {"Gear Raw", "Gear Raw_SRC", 5, {10}}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& c = file.channels[i];
        EXPECT_EQ(c.name, expected[i].name);
        EXPECT_EQ(c.source, expected[i].source) << i;
        EXPECT_EQ(c.rate, expected[i].rate) << i;
        EXPECT_EQ(c.values, expected[i].values) << i;
    }
}

// A parameter set up twice, or two bit fields of one byte each set up, recorded the same
// address the same way: a second set of items of the same names left the log program unable to
// tell which channel reads which samples, and it left every one of them out. The first source
// is written, once; the samples given for the repeat are the same recording and are dropped.
TEST_F(LogLayout, ASourceThatRecordsWhatAnEarlierOneRecordsWritesNothing)
{
    auto definition = MakeDefinition({{"Throttle", 0x03},
                                      {"Sync", 0x1B, false, 1.0f, 0, 0x01},
                                      {"Launch", 0x1B, false, 1.0f, 0, 0x02}});
    // Source 2 records the same byte as source 1, and source 3 is source 0 again, so two of the
    // four are repeats.
    const std::vector<LogSource> sources = {{0}, {1}, {2}, {0}};
    // The samples of the repeats differ from the first ones on purpose: if 0, 0 or 9, 9 were
    // written, the channel values below would change.
    const std::vector<std::vector<uint8_t>> samples = {{1, 2}, {3, 2}, {0, 0}, {9, 9}};
    for (const bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace ? "in place" : "stored");
        DLLInterface dll;
        Writer layout(dll);
        ASSERT_TRUE(layout.Build(*definition, sources)) << layout.Error();
        // Repeats still count, so the caller's indexes stay valid and samples are accepted for all
        // four.
        EXPECT_EQ(layout.SourceCount(), 4);
        if (inPlace) {
            // One size for each source, repeats included. The copy below checks no bounds, so each
            // size has to equal the length of the samples that go there.
            const std::vector<std::size_t> sizes = {2, 2, 2, 2};
            ASSERT_TRUE(layout.StoreSamplesInPlace(sizes, [&](auto spaces) {
                for (std::size_t i = 0; i < samples.size(); ++i)
                    std::copy(samples[i].begin(), samples[i].end(), spaces[i].begin());
            }));
        } else {
            for (std::size_t i = 0; i < samples.size(); ++i)
                ASSERT_TRUE(layout.StoreSamples(int(i), samples[i]));
        }
        ASSERT_TRUE(layout.Save(File("log.stf"))) << layout.Error();
        const LogFileContents file = ReadLogFile(File("log.stf"));
        ASSERT_TRUE(file.ok) << file.error;
        ASSERT_EQ(file.sources.size(), 2u);
        EXPECT_EQ(file.sources[0].name, "Throttle_SRC");
        EXPECT_EQ(file.sources[1].name, "Sync_SRC");
        const struct
        {
            const char* name;
            const char* source;
            // Sync_SRC holds 3 and 2: the mask 0x01 gives 1 and 0, the mask 0x02 gives 2 and 2.
            std::vector<double> values;
        } expected[] = {{"Throttle", "Throttle_SRC", {1, 2}},
                        {"Sync", "Sync_SRC", {1, 0}},
                        {"Launch", "Sync_SRC", {2, 2}}};
        ASSERT_EQ(file.channels.size(), std::size(expected));
        for (std::size_t i = 0; i < std::size(expected); ++i) {
            EXPECT_EQ(file.channels[i].name, expected[i].name);
            EXPECT_EQ(file.channels[i].source, expected[i].source);
            EXPECT_EQ(file.channels[i].values, expected[i].values) << expected[i].name;
        }
    }
    EXPECT_TRUE(recorder.Texts().empty());
}

// The user's gain and offset apply on top of the parameter's own scaling, so a reader gets user
// units without knowing of the second step. Tables and linear items take it in, signed ones
// included; bit masks and the stored limits do not.
TEST_F(LogLayout, FoldsTheUserScalingIntoEveryKindOfScalingItem)
{
    auto definition =
        MakeDefinition({{"Lambda",
                         0x06,
                         false,
                         1.0f,
                         0,
                         0,
                         false,
                         {{0, 0.5f}, {40, 0.8f}, {128, 1.0f}, {200, 1.2f}, {70000, 1.5f}}},
                        {"Oil Temp", 0x07, false, 0.5f, -10.0f},
                        {"Status", 0x08, false, 3.0f, 0, 0x0C},
                        {"Trim", 0x09, false, 0.25f, 0, 0, true}});
    // The pair is gain, then offset. Parameter 2, the bit field, gets 4 and 5 as well, so the test
    // would notice if they were applied to its mask.
    const auto scaling = [](int param) {
        return param == 0   ? UserScaling{2.0, 1.0}
               : param == 1 ? UserScaling{1.8, 32.0}
                            : UserScaling{4.0, 5.0};
    };
    const auto file = WriteAndRead(*definition, {{0}, {1}, {2}, {3}},
                                   {{0, 20, 128, 255}, {0, 100}, {0x0F}, {0xFE, 0x02}}, scaling);

    const auto* table = file.Scaling("Lambda_FT");
    ASSERT_NE(table, nullptr);
    // The breakpoint of 70000 does not fit 16 bits and is cut.
    const std::vector<std::pair<uint16_t, double>> points = {
        {0, 2.0}, {40, 2.6}, {128, 3.0}, {200, 3.4}, {uint16_t(70000), 4.0}};
    ASSERT_EQ(table->points.size(), points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(table->points[i].first, points[i].first) << i;
        EXPECT_NEAR(table->points[i].second, points[i].second, 1e-6) << i;
    }
    // The limits are the parameter's own, not rescaled.
    EXPECT_EQ(table->min, definition->GetParam(0)->Min());
    EXPECT_EQ(table->max, definition->GetParam(0)->Max());
    EXPECT_EQ(table->isSigned, 0);
    EXPECT_EQ(table->oneByte, 1);

    const auto* linear = file.Scaling("Oil Temp_SC");
    ASSERT_NE(linear, nullptr);
    // Gain 0.5 x 1.8 = 0.9 and offset -10 x 1.8 + 32 = 14, so the raw value 100 reads as 90 + 14 =
    // 104.
    EXPECT_NEAR(linear->gain, 0.9, 1e-9);
    EXPECT_NEAR(linear->offset, 14.0, 1e-9);
    EXPECT_EQ(linear->min, definition->GetParam(1)->Min());
    EXPECT_EQ(linear->max, definition->GetParam(1)->Max());
    EXPECT_EQ(file.Channel("Oil Temp")->values, (std::vector<double>{14.0, 104.0}));

    // A bit mask keeps the item's own scale.
    const auto* mask = file.Scaling("Status_BM");
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->gain, 3.0);
    EXPECT_EQ(mask->mask, 0x0C);
    // 0x0F masked with 0x0C is 12, times the item's own 3 is 36; the user's 4 and 5 play no part.
    EXPECT_EQ(file.Channel("Status")->values, (std::vector<double>{0x0C * 3.0}));

    const auto* trim = file.Scaling("Trim_SC");
    EXPECT_EQ(trim->isSigned, 1);
    // The gain is 0.25 x 4 = 1 and the offset 5. The byte 0xFE is signed, so it counts as -2 and
    // gives 3, not 259.
    EXPECT_EQ(file.Channel("Trim")->values, (std::vector<double>{-2 + 5.0, 2 + 5.0}));
    // The raw value 20 lies halfway between the points 0 and 40, so it reads halfway between 2.0
    // and 2.6.
    EXPECT_NEAR(file.Channel("Lambda")->values[1], 2.3, 1e-6);
}

TEST_F(LogLayout, WritesStampsRunTimeAndNotes)
{
    auto definition = MakeDefinition({{"Throttle", 0x03}});
    DLLInterface dll;
    Writer layout(dll);
    ASSERT_TRUE(layout.Build(*definition, std::vector<LogSource>{{0}}));
    StampTime at;
    at.millisecond = 250;
    at.second = 59;
    at.minute = 7;
    at.hour = 9;
    at.day = 5;
    at.month = 3;
    at.year = 2026;
    EXPECT_TRUE(layout.AddTimeStamp(at, PowerUpStamp, 0));
    EXPECT_TRUE(layout.AddTimeStamp(at, HandMarker, 1500));
    // At 20 ms a sample, 201 samples span 200 steps, or 4000 ms, the run time set next.
    EXPECT_TRUE(layout.StoreSamples(0, std::vector<uint8_t>(201, 7)));
    EXPECT_TRUE(layout.SetRunTime(4000));
    // A stamp may still be added after the samples and the run time; stamps come back in the order
    // they were added.
    EXPECT_TRUE(layout.AddTimeStamp(at, PowerUpStamp, 4000));
    // The type and version are cut to their widths; a second call replaces the text.
    EXPECT_TRUE(layout.AddNotesText("first"));
    // The type keeps 8 characters and the version 5, so QYR15M4SX loses its X and V2.105 its last
    // digit. The notes checked below no longer hold the word given to AddNotesText.
    EXPECT_TRUE(layout.AddNotes("QYR15M4SX", "V2.105", at, "Wet track\r\nNew plugs"));
    ASSERT_TRUE(layout.Save(File("log.stf")));

    const auto file = ReadLogFile(File("log.stf"));
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_EQ(file.runTime, 4000);
    ASSERT_EQ(file.stamps.size(), 3u);
    const uint32_t times[] = {0, 1500, 4000};
    const int sources[] = {0, 1, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(file.stamps[i].time, times[i]);
        EXPECT_EQ(file.stamps[i].source, sources[i]);
    }
    const auto& s = file.stamps[1];
    EXPECT_EQ((std::vector<int>{s.millisecond, s.second, s.minute, s.hour, s.day, s.month, s.year}),
              (std::vector<int>{250, 59, 7, 9, 5, 3, 2026}));
    EXPECT_EQ(file.notes, "PC log of ECU type 'QYR15M4S' version 'V2.10'\r\n"
                          "Saved on 5 Mar 2026 at 9:07\r\nWet track\r\nNew plugs");
}

// Month names are fixed English ones. Day and hour have no leading zero, while minutes always take
// two digits: 7 minutes past 9 is 9:07, and midnight is 0:00.
TEST_F(LogLayout, FormatsDateAndTimeWithoutTheLocale)
{
    const struct
    {
        // Brace lists fill a stamp from the smallest unit up: millisecond, second, minute, hour,
        // day, month, year.
        StampTime at;
        const char* date;
        const char* time;
    } cases[] = {
        {{0, 0, 7, 9, 5, 3, 2026}, "5 Mar 2026", "9:07"},
        {{999, 59, 59, 23, 31, 12, 1999}, "31 Dec 1999", "23:59"},
        {{0, 0, 0, 0, 1, 1, 2000}, "1 Jan 2000", "0:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NotesDate(c.at), c.date);
        EXPECT_EQ(NotesTime(c.at), c.time);
    }
    EXPECT_EQ(PcLogNotes("QYR15M4S", "V2.10", cases[0].at, "<notes>"),
              "PC log of ECU type 'QYR15M4S' version 'V2.10'\r\nSaved on 5 Mar 2026 at 9:07\r\n"
              "<notes>");
}

// Build checks the whole source before it opens a session, so a refusal leaves nothing to close or
// save. The cases sit just outside each limit: parameters -1 and 2 of a definition of two, an
// empty slot inside the count, and the rates -1 and 17.
TEST_F(LogLayout, RefusesBadSourcesBeforeTouchingTheLibrary)
{
    auto definition = MakeDefinition({{"Throttle", 0x03}, {"Gap", 0x04}});
    // A slot inside the count that holds no parameter.
    definition->SetParam(1, nullptr);
    const struct
    {
        LogSource source;
        const char* error;
    } cases[] = {
        {{2, 4}, "Log source 0 names parameter 2, which the ECU definition does not hold"},
        {{-1, 4}, "Log source 0 names parameter -1, which the ECU definition does not hold"},
        {{1, 4}, "Log source 0: parameter 1 of the ECU definition has no address"},
        {{0, -1}, "Log source 0 has the rate index -1; rate indexes run from 0 to 16"},
        {{0, 17}, "Log source 0 has the rate index 17; rate indexes run from 0 to 16"},
    };
    for (const auto& c : cases) {
        // The recorder serves all the cases, so without this a case would also see the messages of
        // those before it.
        recorder.Clear();
        DLLInterface dll;
        Writer layout(dll);
        EXPECT_FALSE(layout.Build(*definition, std::vector<LogSource>{c.source}));
        EXPECT_EQ(layout.Error(), c.error);
        EXPECT_FALSE(layout.IsOpen());
        // The refusal is shown to the user exactly once, in the same words that Error() returns.
        EXPECT_EQ(recorder.Texts(), std::vector<std::string>{c.error});
        EXPECT_FALSE(layout.Save(File("log.stf")));
        EXPECT_FALSE(fs::exists(File("log.stf")));
    }
}

// A save can fail for a reason the user can cure, such as a folder that is not there. The session
// has to stay open after the one message, so that a second Save writes the same log without
// building it again.
TEST_F(LogLayout, AFailedSaveKeepsTheSessionForAnotherName)
{
    auto definition = MakeDefinition({{"Throttle", 0x03}});
    DLLInterface dll;
    Writer layout(dll);
    ASSERT_TRUE(layout.Build(*definition, std::vector<LogSource>{{0}}));
    EXPECT_FALSE(layout.Save(File("missing/log.stf")));
    EXPECT_EQ(recorder.Texts().size(), 1u);
    EXPECT_TRUE(layout.IsOpen());
    EXPECT_TRUE(layout.Save(File("log.stf")));
    EXPECT_TRUE(ReadLogFile(File("log.stf")).ok);
}

namespace {

// The binding of the stand-in that fails a chosen call.
class FailingBinding : public DLLInterface
{
public:
    // The name must be the one FailingLibrary opens, or the calls made through the binding would
    // not be those it counts and fails.
    FailingBinding() : DLLInterface("calprog_logging_failingvelmora") {}
};

struct FailingLibrary
{
    qyr::os::DynamicLibrary library{"calprog_logging_failingvelmora"};
    // The tests pass call numbers from 1 upwards and use 0 to mean that no call fails. They count
    // each run from its own FailAt.
    void FailAt(int call, int32_t code)
    {
        library.Function<void (*)(int, int32_t)>("FailAtCall")(call, code);
    }
    int Calls() { return library.Function<int (*)()>("CallCount")(); }
    std::string After() { return library.Function<const char* (*)()>("CallsAfterFailure")(); }
};

} // namespace

// Whichever call fails, the writer stops there: it shows the failure once, writes nothing more
// (only its bookmarks are released and the session closed) and saves nothing.
TEST_F(LogLayout, StopsAtTheFirstFailedCallWhereverItIs)
{
    auto definition =
        MakeDefinition({{"Lambda", 0x06, false, 1.0f, 0, 0, false, {{0, 0.5f}, {9, 1.5f}}},
                        {"Sync", 0x07, false, 1.0f, 0, 0x01},
                        {"Flag", 0x07, false, 1.0f, 0, 0x02}});
    const std::vector<LogSource> sources = {{0}, {1}};
    FailingLibrary stub;
    FailingBinding dll;
    // The steps are joined with &&, so the first one that fails ends the run. Save comes last,
    // which is why the last counted call is the one that belongs to it.
    auto run = [&](Writer& layout) {
        return layout.Build(*definition, sources) &&
               layout.StoreSamples(0, std::vector<uint8_t>{1, 2}) &&
               layout.StoreSamples(1, std::vector<uint8_t>{3, 4}) && layout.SetRunTime(20) &&
               layout.AddTimeStamp({}, PowerUpStamp, 0) && layout.AddNotes("T", "V", {}, "n") &&
               layout.Save(File("log.stf"));
    };
    stub.FailAt(0, 0);
    {
        // The writer has to be destroyed before the calls are counted, since its destructor closes
        // the session and that call is taken off the total.
        Writer layout(dll);
        ASSERT_TRUE(run(layout));
    }
    const int total = stub.Calls() - 1; // the last call closes the session
    ASSERT_TRUE(ReadLogFile(File("log.stf")).ok);
    // Later checks take the presence of this file as proof that a failed run saved something, so
    // the good one must go.
    fs::remove(File("log.stf"));
    // Guards the loop below: if the count came back small or zero, the loop would pass while
    // testing next to nothing.
    ASSERT_GT(total, 40);

    for (int call = 1; call <= total; ++call) {
        // Code 5 (no such item) is one a reader expects and the binding keeps quiet about; the
        // writer must still show it.
        for (int32_t code : {1, 5}) {
            recorder.Clear();
            stub.FailAt(call, code);
            Writer layout(dll);
            EXPECT_FALSE(run(layout)) << call;
            // A failed save keeps the session for another try; any other failure closes it.
            EXPECT_EQ(layout.IsOpen(), call == total) << call;
            EXPECT_FALSE(layout.Error().empty()) << call;
            const auto texts = recorder.Texts();
            // One message for one failure: neither the steps after it nor the cleanup may add
            // another.
            ASSERT_EQ(texts.size(), 1u) << call << " " << code;
            EXPECT_TRUE(texts[0] == "Stand-in failure " + std::to_string(code) ||
                        texts[0].starts_with("Error "))
                << call << ": " << texts[0];
            // The calls made since the failure, each name followed by a space. Once the two kinds
            // of cleanup are cut out the text must be empty, and whatever remains names a call
            // that should not have been made.
            std::string after = stub.After();
            for (const std::string cleanup : {"RemoveBookMark ", "CloseSession "}) {
                for (auto at = after.find(cleanup); at != std::string::npos;
                     at = after.find(cleanup))
                    after.erase(at, cleanup.size());
            }
            EXPECT_EQ(after, "") << "call " << call;
            EXPECT_FALSE(fs::exists(File("log.stf"))) << call;
        }
    }
}

// Samples written where the session keeps them make the same file as the same samples stored
// source by source: empty, one byte, two bytes, and large enough for blocks of their own.
TEST_F(LogLayout, SamplesWrittenInPlaceSaveAsStoredSamples)
{
    auto definition = MakeDefinition({{"Engine Speed", 0x00, true, 1.0f},
                                      {"Coolant Temp", 0x04, false, 1.0f, -40.0f},
                                      {"Sync", 0x1B, false, 1.0f, 0, 0x01},
                                      {"Launch", 0x1B, false, 1.0f, 0, 0x02}});
    const std::vector<LogSource> sources = {{0}, {1}, {2}, {1}};
    std::vector<std::vector<uint8_t>> samples = {{}, {}, {0x03}, {}};
    // Two sources of 300000 bytes each, read as 150000 words and as 300000 single bytes. The
    // patterns vary along the way, so misplaced blocks would show.
    for (int i = 0; i < 300000; ++i) {
        samples[0].push_back(uint8_t(i >> 3));
        samples[1].push_back(uint8_t(i * 7));
    }
    // Source 3 repeats source 1 with a different length, so the space handed out for a repeat has
    // to follow its own size.
    samples[3].assign(samples[1].begin(), samples[1].begin() + 1000);
    // Writes the whole log by one of the two ways and returns the file's bytes. The notes get a
    // fixed stamp, as a clock reading would make the two files differ.
    const auto write = [&](bool inPlace, const std::string& name) {
        DLLInterface dll;
        Writer layout(dll);
        EXPECT_TRUE(layout.Build(*definition, sources));
        if (inPlace) {
            std::vector<std::size_t> sizes;
            for (const auto& bytes : samples)
                sizes.push_back(bytes.size());
            EXPECT_TRUE(layout.StoreSamplesInPlace(sizes, [&](auto spaces) {
                // Checked before copying, because the copy writes as many bytes as the samples
                // hold, whatever the size of the space.
                ASSERT_EQ(spaces.size(), samples.size());
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    ASSERT_EQ(spaces[i].size(), samples[i].size());
                    std::copy(samples[i].begin(), samples[i].end(), spaces[i].begin());
                }
            }));
        } else {
            for (std::size_t i = 0; i < samples.size(); ++i)
                EXPECT_TRUE(layout.StoreSamples(int(i), samples[i]));
        }
        EXPECT_TRUE(layout.SetRunTime(20) && layout.AddNotes("T", "V", {}, "n"));
        EXPECT_TRUE(layout.Save(File(name)));
        std::ifstream in(File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const auto stored = write(false, "stored.stf");
    ASSERT_GT(stored.size(), 600000u);
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print more than 600000 bytes
    // twice.
    EXPECT_TRUE(write(true, "inplace.stf") == stored);
    EXPECT_TRUE(recorder.Texts().empty());
}

// Nothing is asked of the caller unless every space was made: a wrong count, a closed layout, a
// failed library call. A caller that throws leaves no session to save half-written.
TEST_F(LogLayout, SamplesInPlaceNeverLeaveUnwrittenData)
{
    auto definition = MakeDefinition({{"Throttle", 0x03}, {"Coolant Temp", 0x04}});
    const std::vector<LogSource> sources = {{0}, {1}};
    // Counts how often the writer asks for samples; the refused and failed attempts must leave it
    // unchanged.
    int fills = 0;
    const Writer::FillSamples fill = [&](auto spaces) {
        ++fills;
        for (const auto& space : spaces)
            std::fill(space.begin(), space.end(), uint8_t(7));
    };
    {
        DLLInterface dll;
        Writer layout(dll);
        // Without a session the error is set but no message is shown, which is why the recorder's
        // list below starts with the next refusal.
        EXPECT_FALSE(layout.StoreSamplesInPlace(std::vector<std::size_t>{1, 1}, fill));
        EXPECT_EQ(layout.Error(), "No log session is open");
        ASSERT_TRUE(layout.Build(*definition, sources));
        EXPECT_FALSE(layout.StoreSamplesInPlace(std::vector<std::size_t>{1}, fill));
        EXPECT_EQ(layout.Error(), "Samples for 1 log sources; the log has 2");
        // 0x80000000 is 2147483648, one more than a signed 32-bit number can hold. The size is
        // refused before any space is asked for.
        EXPECT_FALSE(layout.StoreSamplesInPlace(std::vector<std::size_t>{1, 0x80000000u}, fill));
        EXPECT_EQ(layout.Error(), "Too many samples for one log source");
        EXPECT_EQ(recorder.Texts(),
                  (std::vector<std::string>{"Samples for 1 log sources; the log has 2",
                                            "Too many samples for one log source"}));
        // The call gets as far as the callback, so the two refusals above left the session open.
        // The exception reaches the caller unchanged, but the session is closed on the way.
        EXPECT_THROW(layout.StoreSamplesInPlace(std::vector<std::size_t>{2, 2},
                                                [](auto) { throw std::runtime_error("stop"); }),
                     std::runtime_error);
        EXPECT_FALSE(layout.IsOpen());
        EXPECT_FALSE(layout.Save(File("log.stf")));
    }
    EXPECT_EQ(fills, 0);

    FailingLibrary stub;
    FailingBinding dll;
    stub.FailAt(0, 0);
    int first = 0, last = 0;
    {
        Writer layout(dll);
        ASSERT_TRUE(layout.Build(*definition, sources));
        // The numbers of the first and last library call made by StoreSamplesInPlace, taken
        // between Build and Save so that neither is included.
        first = stub.Calls() + 1;
        ASSERT_TRUE(layout.StoreSamplesInPlace(std::vector<std::size_t>{3, 4}, fill));
        last = stub.Calls();
        EXPECT_TRUE(layout.Save(File("log.stf")));
    }
    EXPECT_EQ(fills, 1);
    const auto file = ReadLogFile(File("log.stf"));
    ASSERT_EQ(file.sources.size(), 2u);
    EXPECT_EQ(file.sources[1].bytes, std::vector<uint8_t>(4, 7));
    fs::remove(File("log.stf"));
    // Per source: the root, the data item, the space, and back twice.
    ASSERT_EQ(last - first + 1, 2 * 6);
    for (int call = first; call <= last; ++call) {
        recorder.Clear();
        stub.FailAt(call, 1);
        Writer layout(dll);
        // Build still succeeds, since its calls all come before the one set to fail.
        ASSERT_TRUE(layout.Build(*definition, sources));
        EXPECT_FALSE(layout.StoreSamplesInPlace(std::vector<std::size_t>{3, 4}, fill)) << call;
        EXPECT_FALSE(layout.IsOpen()) << call;
        EXPECT_EQ(recorder.Texts().size(), 1u) << call;
        EXPECT_FALSE(layout.Save(File("log.stf")));
    }
    // Still the one fill of the successful run: a failure at any of the twelve calls, even the
    // last, comes before the caller is asked for data.
    EXPECT_EQ(fills, 1);
    EXPECT_FALSE(fs::exists(File("log.stf")));
}

// One layout of every kind, compared item by item with a listing reviewed by hand.
TEST_F(LogLayout, MixedLayoutMatchesTheReviewedListing)
{
    auto definition = MakeDefinition(
        {{"Engine Speed", 0x00, true, 1.0f},
         {"Lambda", 0x06, false, 1.0f, 0, 0, false, {{0, 0.65f}, {128, 1.0f}, {255, 1.4f}}},
         {"Coolant Temp", 0x04, false, 1.0f, -40.0f},
         {"Sync", 0x1B, false, 1.0f, 0, 0x01},
         {"Launch", 0x1B, false, 1.0f, 0, 0x02},
         {"Fuel Trim", 0x0D, false, 0.5f, 0, 0, true}});
    DLLInterface dll;
    Writer layout(dll);
    // The fourth source logs Launch at the rate index 5, the others use the default rate. Sync has
    // no source of its own but shares Launch's byte.
    ASSERT_TRUE(layout.Build(*definition, std::vector<LogSource>{{0}, {1}, {2}, {4, 5}, {5}},
                             [](int param) {
                                 // Only Coolant Temp is rescaled: gain 1.8 and offset -40 x 1.8 +
                                 // 32 = -40, so the raw value 60 reads as 68.
                                 return param == 2 ? UserScaling{1.8, 32.0} : UserScaling{};
                             }));
    StampTime at{0, 0, 7, 9, 5, 3, 2026};
    ASSERT_TRUE(layout.AddTimeStamp(at, PowerUpStamp, 0));
    // Raw bytes by source: the words 900 and 3000, two table inputs, two temperatures, one byte
    // with both flags set, and a trim of -4 and 4 that reads as -2 and 2.
    const std::vector<std::vector<uint8_t>> samples = {
        {0x03, 0x84, 0x0B, 0xB8}, {100, 128}, {60, 61}, {0x03}, {0xFC, 0x04}};
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_TRUE(layout.StoreSamples(int(i), samples[i]));
    at.millisecond = 20;
    ASSERT_TRUE(layout.SetRunTime(20));
    ASSERT_TRUE(layout.AddTimeStamp(at, PowerUpStamp, 20));
    ASSERT_TRUE(layout.AddNotes("QYRTEST1", "V1.00", at, "Mixed"));
    ASSERT_TRUE(layout.Save(File("mixed.stf")));

    // If the tool fails, its place is taken by a short text that can't match, so the test fails
    // instead of comparing nothing.
    const std::string dump =
        qyr::tests::VlmDump(qyr::os::ProgramFolder(), File("mixed.stf"), folder / "out")
            .value_or("vlmtool failed");
    std::ifstream in(fs::path(QYR_EXPECTED_DIR) / "mixed-layout.txt", std::ios::binary);
    const std::string expected(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(dump, expected);
    if (dump != expected) {
        // Written beside the test's folder, not in it, because TearDown deletes that one. The copy
        // can be compared with the expected listing after the run.
        std::ofstream(fs::path(::testing::TempDir()) / "mixed-layout.txt", std::ios::binary)
            << dump;
    }
}

// Runs outside the fixture, so it makes and removes its own folder. It checks the sample log for
// plausible engine behaviour as well as for its structure, since other uses of the sample depend
// on its channels having something to show.
TEST(PcLogSample, HoldsThreeMinutesOfTheDemoEngine)
{
    const fs::path folder = fs::path(::testing::TempDir()) / ("pclog_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string fileName = (folder / qyr::samples::DemoPcLogName).string();
    ASSERT_TRUE(qyr::samples::WritePcLogSample(fileName));
    const auto file = ReadLogFile(fileName);
    // The contents are already in memory, so the folder can go before the checks begin.
    fs::remove_all(folder);
    ASSERT_TRUE(file.ok) << file.error;

    // The first sample is at time 0, so the last one falls one step short of the count times 20
    // ms.
    EXPECT_EQ(file.runTime, (qyr::samples::DemoPcLogTicks - 1) * 20);
    EXPECT_EQ(file.sources.size(), 10u);
    for (const char* name : {"Engine Speed", "Lambda", "Injector Pulse", "Fuel Trim", "Sync",
                             "Launch Active", "Closed Loop", "Rev Limiting"}) {
        const auto* c = file.Channel(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->values.size(), std::size_t(qyr::samples::DemoPcLogTicks)) << name;
        EXPECT_EQ(c->rate, Rate20ms) << name;
    }
    // Engine-like: idle to high revs, lambda through its table, a trim on both sides of 0.
    const auto range = [&](const char* name) {
        const auto& v = file.Channel(name)->values;
        return std::make_pair(*std::min_element(v.begin(), v.end()),
                              *std::max_element(v.begin(), v.end()));
    };
    EXPECT_EQ(range("Engine Speed").first, 900);
    EXPECT_GT(range("Engine Speed").second, 5000);
    // The log program plots a channel over its scaling's range: the engine's, not 0..65535.
    const auto* rpm = file.Scaling(file.Channel("Engine Speed")->scaling);
    ASSERT_NE(rpm, nullptr);
    EXPECT_EQ(rpm->min, 0.0);
    EXPECT_EQ(rpm->max, 10000.0);
    EXPECT_NEAR(range("Lambda").first, 0.86, 0.02);
    EXPECT_NEAR(range("Lambda").second, 1.02, 0.02);
    EXPECT_LT(range("Fuel Trim").first, -2.5);
    EXPECT_GT(range("Fuel Trim").second, 2.5);
    // The expected peak is 1.5 + 0.895 x 7 = 7.765.
    EXPECT_NEAR(range("Injector Pulse").second, 1.5 + 0.895 * 7, 0.01);
    EXPECT_EQ(range("Sync").second, 1);
    ASSERT_EQ(file.stamps.size(), 4u);
    EXPECT_EQ(file.stamps[1].source, HandMarker);
    // The last stamp marks the end of the run, at the time of the last sample.
    EXPECT_EQ(file.stamps[3].time, uint32_t(file.runTime));
    EXPECT_TRUE(file.notes.starts_with("PC log of ECU type 'QYR15M4S' version 'V2.10'\r\n"));
}
