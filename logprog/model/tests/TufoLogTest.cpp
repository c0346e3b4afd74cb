// The Tufo logger's raw setup and the conversion of its raw log, against the real
// structured-file library and setups written from code.
#include "logprog/model/TufoLog.h"

#include "logprog/model/DataAccess.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/WholeFile.h"
#include "tools/samples/TufoSamples.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qyr::logmodel {
namespace {

namespace fs = std::filesystem;
namespace di = dataitems;
using samples::TufoInput;

// Gives a test its own folder and one hold on the library. The helpers write under fixed names and
// return the path, so a second call with the same name replaces the earlier file.
class TufoLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name together keep tests that run at the same time out of each
        // other's files.
        folder = fs::path(::testing::TempDir()) /
                 ("tufolog_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(LoadVelmora());
    }
    void TearDown() override
    {
        FreeVelmora();
        fs::remove_all(folder);
    }

    std::string Setup(std::optional<uint8_t> rate, const std::vector<TufoInput>& inputs,
                      const char* name = "setup.stu")
    {
        const std::string file = (folder / name).string();
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(samples::WriteVelmoraTree(samples::TufoSetupTree(rate, inputs), file));
        return file;
    }
    std::string Raw(const std::vector<uint8_t>& bytes)
    {
        const std::string file = (folder / "TufoLog.bin").string();
        // The unnamed stream is closed at the end of this statement, so the file is complete when
        // its path is returned.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }
    std::vector<uint8_t> RawSetup(const std::string& setup)
    {
        const std::string raw = (folder / "Tufo.stu").string();
        EXPECT_TRUE(WriteRawSetup(setup, raw));
        return os::ReadWholeFile(raw).bytes;
    }

    fs::path folder;
};

TEST_F(TufoLog, RawSetupBytes)
{
    // Pairs a rate code with the divisor it must give. An absent rate gives 1, the same as code 3,
    // and code 10 gives 0.
    const struct
    {
        std::optional<uint8_t> rate;
        uint8_t divisor;
    } rates[] = {{9, 100}, {10, 0}, {std::nullopt, 1}, {3, 1}, {6, 10}, {8, 50}};
    for (const auto& c : rates) {
        const auto bytes = RawSetup(Setup(c.rate, {}));
        // Without inputs only the five-byte head remains: the divisor and the input count, two
        // bytes each with the low byte first, then 3.
        EXPECT_EQ(bytes, (std::vector<uint8_t>{c.divisor, 0, 0, 0, 3}))
            << int(c.rate.value_or(255));
    }
    // Kinds 0 to 3 become bits, others stay; 1090 is added; 1059 goes high byte first.
    const std::vector<TufoInput> inputs = {
        {"a", 0, 1, 0x1234}, {"b", 1, 1, {}}, {"c", 2, 1, {}},
        {"d", 3, 1, {}},     {"e", 7, 1, {}}, {"f", {}, {}, {}},
    };
    // A kind k from 0 to 3 becomes 16 << k, so kind 2 gives 64 and the added 1 makes 65. Kind 7 is
    // no such case and gives 7 + 1 = 8. An input takes five bytes, with its word in the last two.
    const std::vector<uint8_t> expected = {
        5,   0, 6, 0,    3,    // divisor for code 5, six inputs, 3
        17,  0, 0, 0x12, 0x34, // kind 0 + 1, word 0x1234
        33,  0, 0, 0,    0,    //
        65,  0, 0, 0,    0,    //
        129, 0, 0, 0,    0,    //
        8,   0, 0, 0,    0,    // 7 unchanged + 1
        16,  0, 0, 0,    0,    // nothing given: kind 0
    };
    EXPECT_EQ(RawSetup(Setup(5, inputs)), expected);
}

TEST_F(TufoLog, RawSetupRefusesWhatIsNoTufoSetup)
{
    EXPECT_FALSE(WriteRawSetup((folder / "absent.stu").string(), (folder / "raw").string()));
    samples::VlmNode root = samples::Node(0, "root");
    root.Add(samples::Node(3, "logger"));
    const std::string zoki = (folder / "zoki.stu").string();
    // Asserted so that the refusal below comes from what the file holds and not from a file that
    // was never written.
    ASSERT_TRUE(samples::WriteVelmoraTree(root, zoki));
    EXPECT_FALSE(WriteRawSetup(zoki, (folder / "raw").string()));
    // A refusal must leave no output behind; both calls above named this same path.
    EXPECT_FALSE(fs::exists(folder / "raw"));
}

// Reads back what a conversion wrote: the run time, the markers and each channel's samples.
struct Converted
{
    // Starts at -1 so that a run time missing from the file cannot pass for the 0 of an empty run.
    int32_t runTime = -1;
    struct Marker
    {
        uint8_t code = 0;
        int32_t time = 0;
        // Tells whether the marker had a year; the other date fields stay 0 when their values are
        // absent.
        bool dated = false;
        uint16_t year = 0;
        uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    };
    std::vector<Marker> markers;
    std::vector<int32_t> dataSizes;
};

// Opens the written file, goes into its first logger item and collects what lies there. The reads
// leave their target alone when a value is absent, so the defaults of Converted show what was
// missing. The optional check sees the same session through a TDA.
Converted ReadBack(const std::string& file, const std::function<void(TDA&)>& check = {})
{
    Converted out;
    SessionHandle s = DefaultSession;
    EXPECT_TRUE(vlm::OpenSession(file, s));
    EXPECT_TRUE(vlm::OpenItem(TufoLoggerType, 0, s));
    vlm::GetI32(di::Time, out.runTime, s);
    for (uint16_t m = 0; m < vlm::GetItemCount(di::LapMarker, s); ++m) {
        Converted::Marker marker;
        EXPECT_TRUE(vlm::OpenItem(di::LapMarker, m, s));
        vlm::GetU8(di::SourceCode, marker.code, s);
        vlm::GetI32(di::Time, marker.time, s);
        // The date parts lie under consecutive ids, from the second at DateFirst + 1 up to the
        // year at DateFirst + 6.
        marker.dated = vlm::GetU16(di::DateFirst + 6, marker.year, s);
        vlm::GetU8(di::DateFirst + 5, marker.month, s);
        vlm::GetU8(di::DateFirst + 4, marker.day, s);
        vlm::GetU8(di::DateFirst + 3, marker.hour, s);
        vlm::GetU8(di::DateFirst + 2, marker.minute, s);
        vlm::GetU8(di::DateFirst + 1, marker.second, s);
        // Closing returns to the logger item, where the next marker is counted and opened by its
        // index.
        vlm::CloseItem(s);
        out.markers.push_back(marker);
    }
    for (uint16_t d = 0; d < vlm::GetItemCount(di::Data, s); ++d) {
        int32_t size = 0;
        EXPECT_TRUE(vlm::OpenItem(di::Data, d, s));
        void* data = nullptr;
        // A channel without a blob counts as size 0, the same as one whose blob is empty.
        if (!vlm::GetValuePtr(di::Blob, data, s) || !vlm::GetValSize(di::Blob, size, s))
            size = 0;
        vlm::CloseItem(s);
        out.dataSizes.push_back(size);
    }
    if (check) {
        // The TDA lives only in this block, so it is gone before the session it reads from is
        // closed.
        TDA tda(s);
        EXPECT_TRUE(tda.BuildConversionTables());
        check(tda);
    }
    vlm::CloseSession(s);
    return out;
}

// Gives a value that differs by input and by sample, so swapped channels or shifted samples show.
// Input 1, sample 20 gives 10000 + 140 + 256 = 10396; the largest used here, input 2 at sample
// 119, is 21089 and fits 16 bits.
uint16_t Value(int input, int64_t sample)
{
    return uint16_t(input * 10000 + sample * 7 + 0x0100);
}

TEST_F(TufoLog, ConvertsMarkersAndSamples)
{
    const std::string setup = Setup(5, {{"Speed"}, {"Revs"}, {"Temp"}});
    auto bytes = samples::TufoRawLog({}, 3, 5, 6, Value, {{3, 0}});
    bytes.insert(bytes.end(), {1, 2, 3}); // a record begun but never finished
    const std::string data = (folder / "run.stf").string();
    std::vector<std::string> labels;
    int32_t lastBar = -1;
    TufoProgress progress{[&](const std::string& text) { labels.push_back(text); },
                          [&](int32_t position, int32_t) { lastBar = position; }};
    // Must exist before the conversion runs, to catch the messages it would show.
    os::MessageRecorder boxes;
    ASSERT_TRUE(ConvertLog(setup, Raw(bytes), data, progress));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Processing Setup", "Processing Data", "Writing Data"}));
    EXPECT_EQ(lastBar, 100);

    const Converted out = ReadBack(data, [](TDA& tda) {
        ASSERT_EQ(tda.Outputs.size(), 3u);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(tda.GetRatePeriod(ch), 50);
            // At 50 ms a one-second record holds 20 samples. Samples 19 and 20 are therefore the
            // last of one record and the first of the next, 61 lies inside the fourth, and 119 is
            // the last of the sixth.
            for (int64_t n : {0, 1, 19, 20, 61, 119})
                EXPECT_EQ(tda.GetRawValue(ch, int32_t(n * 50)), Value(ch, n)) << ch << " " << n;
        }
    });
    // Six whole records of 1000 ms; the three stray bytes add nothing.
    EXPECT_EQ(out.runTime, 6000);
    // 6 records x 20 samples x 2 bytes = 240 for a channel.
    EXPECT_EQ(out.dataSizes, (std::vector<int32_t>{240, 240, 240}));
    ASSERT_EQ(out.markers.size(), 1u);
    const auto& m = out.markers[0];
    EXPECT_EQ(m.code, 0);
    // The marker was set in record 3, counted from 0, so it lies 3 x 1000 ms into the run.
    EXPECT_EQ(m.time, 3000);
    ASSERT_TRUE(m.dated);
    // The header's 14 December 2026, 09:05:07, plus the record's 3 s.
    EXPECT_EQ(
        std::tuple(m.year, m.month, m.day, m.hour, m.minute, m.second),
        std::tuple(uint16_t(2026), uint8_t(12), uint8_t(14), uint8_t(9), uint8_t(5), uint8_t(10)));
}

TEST_F(TufoLog, MarkerDatesCrossMidnight)
{
    const std::string setup = Setup(9, {{"A"}});
    samples::TufoStart start;
    // month0 11 is December: the run starts in the last second of the year, and the marker one
    // second later must carry through minute, hour, day, month and year.
    start.hour = 23, start.minute = 59, start.second = 59, start.day = 31, start.month0 = 11;
    const std::string data = (folder / "run.stf").string();
    ASSERT_TRUE(ConvertLog(setup, Raw(samples::TufoRawLog(start, 1, 9, 3, Value, {{1, 7}})), data));
    const Converted out = ReadBack(data);
    ASSERT_EQ(out.markers.size(), 1u);
    EXPECT_EQ(std::tuple(out.markers[0].year, out.markers[0].month, out.markers[0].day,
                         out.markers[0].hour, out.markers[0].second),
              std::tuple(uint16_t(2027), uint8_t(1), uint8_t(1), uint8_t(0), uint8_t(0)));
}

TEST_F(TufoLog, ShortLogGivesAnEmptyRun)
{
    const std::string setup = Setup(5, {{"A"}, {"B"}});
    // None of these lengths holds a whole record. That is no error: the conversion succeeds and
    // still writes both channels, with no samples in them.
    for (size_t size : {size_t(0), size_t(10), size_t(18), size_t(18 + 84)}) {
        auto bytes = samples::TufoRawLog({}, 2, 5, 1, Value);
        bytes.resize(size);
        // The rounds share one path, so from the second on the conversion has to cope with a file
        // that is already there.
        const std::string data = (folder / "short.stf").string();
        ASSERT_TRUE(ConvertLog(setup, Raw(bytes), data)) << size;
        const Converted out = ReadBack(data);
        EXPECT_EQ(out.runTime, 0) << size;
        EXPECT_EQ(out.dataSizes, (std::vector<int32_t>{0, 0})) << size;
        EXPECT_TRUE(out.markers.empty());
    }
}

TEST_F(TufoLog, StartThatIsNoDateLeavesMarkersUndated)
{
    const std::string setup = Setup(5, {{"A"}});
    samples::TufoStart start;
    start.month0 = 12; // month 13
    const std::string data = (folder / "run.stf").string();
    os::MessageRecorder boxes;
    ASSERT_TRUE(
        ConvertLog(setup, Raw(samples::TufoRawLog(start, 1, 5, 5, Value, {{1, 0}, {3, 0}})), data));
    // One message for the whole log, although two markers go without a date; the conversion still
    // succeeds.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{TufoBadStartDate});
    const Converted out = ReadBack(data);
    ASSERT_EQ(out.markers.size(), 2u);
    // The time within the run comes from the record's place, so it does not need a valid start.
    EXPECT_EQ(out.markers[1].time, 3000);
    EXPECT_FALSE(out.markers[0].dated);
    EXPECT_FALSE(out.markers[1].dated);
}

TEST_F(TufoLog, FailuresAreReported)
{
    os::MessageRecorder boxes;
    const std::string data = (folder / "run.stf").string();
    // The raw log exists here, though empty, so the missing setup is the only thing wrong.
    EXPECT_FALSE(ConvertLog((folder / "absent.stu").string(), Raw({}), data));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Error opening setup file."});
    // Forgets the first message, so that the count below covers the second failure alone.
    boxes.Clear();
    EXPECT_FALSE(ConvertLog(Setup(5, {{"A"}}), (folder / "absent.bin").string(), data));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find("absent.bin"), std::string::npos);
    // Neither failed conversion may leave an output file.
    EXPECT_FALSE(fs::exists(data));
}

} // namespace
} // namespace qyr::logmodel
