#include "logprog/model/DataAccess.h"

#include "filelib/tests/FuseDisk.h"
#include "logprog/model/ChannelSamples.h"
#include "logprog/model/ValidateSetup.h"
#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <unistd.h>

namespace qyr::logmodel {
namespace {

namespace fs = std::filesystem;
using samples::AddInput;
using samples::Channel;
using samples::FindNode;
using samples::LapMarker;
using samples::LinearScaling;
using samples::LoggerNode;
using samples::MaskScaling;
using samples::Node;
using samples::RemoveNode;
using samples::TableScaling;
using samples::VlmNode;
using samples::WordSamples;

VlmNode Root(VlmNode logger)
{
    VlmNode root = Node(0, "root");
    root.Add(std::move(logger));
    return root;
}

// A logger with one 16-bit input "In" at 10 ms holding samples, read by channel "C" through
// the given scaling.
VlmNode OneChannel(VlmNode scaling, std::vector<uint8_t> samples, bool eightBit = false)
{
    VlmNode logger = LoggerNode(3, 1000);
    AddInput(logger, "In", 3, eightBit, std::move(samples));
    const std::string name = scaling.label.substr(std::string("scaling:").size());
    logger.Add(std::move(scaling));
    logger.Add(Channel("C", 3, name, "input:In"));
    return logger;
}

class DataAccess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) /
                 ("logmodel_tda_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        ASSERT_TRUE(LoadVelmora());
    }
    void TearDown() override
    {
        for (SessionHandle s : sessions)
            vlm::CloseSession(s);
        FreeVelmora();
        fs::remove_all(folder);
    }

    // Writes the tree, opens it and stands on its logger item.
    SessionHandle Open(const VlmNode& root)
    {
        const std::string file = (folder / ("f" + std::to_string(files++) + ".stf")).string();
        EXPECT_TRUE(samples::WriteVelmoraTree(root, file));
        SessionHandle session = -1;
        EXPECT_TRUE(vlm::OpenSession(file, session)) << vlm::GetLastVEStr();
        sessions.push_back(session);
        vlm::GotoRoot(session);
        EXPECT_NE(DataFileKind(session), 0);
        return session;
    }
    TDA Build(const VlmNode& logger)
    {
        TDA tda(Open(Root(logger)));
        EXPECT_TRUE(tda.BuildConversionTables());
        return tda;
    }

    fs::path folder;
    int files = 0;
    std::vector<SessionHandle> sessions;
};

TEST_F(DataAccess, ReadsRawSamples)
{
    const struct
    {
        const char* what;
        VlmNode scaling;
        std::vector<uint8_t> bytes;
        int32_t t;
        int32_t raw;
    } cases[] = {
        {"unsigned word", LinearScaling("L", 1, 0), {0x12, 0x34}, 0, 4660},
        {"signed word", LinearScaling("L", 1, 0, {}, true), {0xFF, 0xFE}, 0, -2},
        {"high byte by shift 9", LinearScaling("L", 1, 0, 9), {0x12, 0x34}, 0, 0x12},
        {"low byte by shift 1", LinearScaling("L", 1, 0, 1), {0x12, 0x34}, 0, 0x34},
        {"second sample", LinearScaling("L", 1, 0), {0, 1, 0, 2, 0, 3}, 15, 2},
        {"past the last sample", LinearScaling("L", 1, 0), {0, 1, 0, 2, 0, 3}, 99999, 3},
        {"odd size ignores the last byte", LinearScaling("L", 1, 0), {0, 1, 0, 2, 7}, 500, 2},
        {"negative time reads the first", LinearScaling("L", 1, 0), {0, 1, 0, 2}, -25, 1},
    };
    for (const auto& c : cases) {
        TDA tda = Build(OneChannel(c.scaling, c.bytes));
        ASSERT_EQ(tda.ChannelCount, 1) << c.what;
        EXPECT_EQ(tda.GetRawValue(0, c.t), c.raw) << c.what;
        EXPECT_EQ(tda.GetRealValue(0, c.t), c.raw) << c.what;
    }
}

TEST_F(DataAccess, EightBitSamplesAndTheirLimits)
{
    // Unsigned 8-bit linear without limits: the raw range through gain and offset.
    TDA tda = Build(OneChannel(LinearScaling("L", 0.5, 10), {0, 200, 255}, true));
    EXPECT_FALSE(tda.IsWordChannel(0));
    EXPECT_EQ(tda.GetMinimum(0), 10);
    EXPECT_EQ(tda.GetMaximum(0), 137.5);
    EXPECT_EQ(tda.GetRawValue(0, 10), 200);
    EXPECT_EQ(tda.GetRealValue(0, 10), 110);
    EXPECT_EQ(tda.GetRawValue(0, 5000), 255);

    TDA signedTda = Build(OneChannel(LinearScaling("L", 1, 0, {}, true), {0x80}, true));
    EXPECT_EQ(signedTda.GetRawValue(0, 0), -128);
    EXPECT_EQ(signedTda.GetMinimum(0), -128);
    EXPECT_EQ(signedTda.GetMaximum(0), 127);

    TDA word = Build(OneChannel(LinearScaling("L", 2, 1), {0, 0}));
    EXPECT_EQ(word.GetMinimum(0), 1);
    EXPECT_EQ(word.GetMaximum(0), 65535 * 2 + 1);
}

TEST_F(DataAccess, ConvertsThroughTablesAndMasks)
{
    TDA table = Build(OneChannel(TableScaling("T", {{0, 0}, {100, 10}, {200, 30}}), {0, 0}));
    const struct
    {
        int32_t raw;
        double real;
    } rows[] = {{150, 20}, {250, 30}, {-5, 0}, {100, 10}, {0, 0}, {50, 5}};
    for (const auto& r : rows)
        EXPECT_EQ(table.RawToReal(0, r.raw), r.real) << r.raw;
    EXPECT_EQ(table.GetMinimum(0), 0);
    EXPECT_EQ(table.GetMaximum(0), 30);

    TDA empty = Build(OneChannel(TableScaling("T", {}), {0, 9}));
    EXPECT_EQ(empty.GetRealValue(0, 0), 0);

    TDA mask = Build(OneChannel(MaskScaling("M", {}), {0x01, 0x23}));
    ASSERT_NE(mask.GetFirstStage(0), nullptr);
    EXPECT_EQ(mask.GetFirstStage(0)->Mask, 255);
    EXPECT_EQ(mask.GetMaximum(0), 255);
    EXPECT_EQ(mask.GetMinimum(0), 0);
    EXPECT_EQ(mask.GetRealValue(0, 0), 0x23);
    TDA gear = Build(OneChannel(MaskScaling("M", 0x07, 2, 1), {0x00, 0x5B}));
    EXPECT_EQ(gear.GetRealValue(0, 0), 3 * 2 + 1);
    EXPECT_EQ(gear.GetMaximum(0), 7);
}

TEST_F(DataAccess, ChainedChannelAppliesTheInnerStageFirst)
{
    VlmNode logger = LoggerNode(3, 1000);
    AddInput(logger, "In", 3, false, WordSamples({1000}));
    logger.Add(LinearScaling("Inner", 0.1, 0));
    logger.Add(LinearScaling("Outer", 2, -5, {}, false, -100.0, 100.0));
    logger.Add(Channel("Pressure", 3, "Inner", "input:In"));
    logger.Add(Channel("Boost", 3, "Outer", "channel:Pressure"));
    TDA tda = Build(logger);
    const int32_t boost = tda.FindChannel("Boost");
    ASSERT_EQ(boost, 1);
    ASSERT_EQ(tda.Outputs[1].Stages.size(), 2u);
    EXPECT_EQ(tda.GetRealValue(boost, 0), (1000 * 0.1) * 2 - 5);
    EXPECT_EQ(tda.GetMaximum(boost), 100);
    EXPECT_EQ(tda.FindChannel("boost"), -1);
}

TEST_F(DataAccess, DamagedChannelsAreDroppedOrReadAsZero)
{
    VlmNode logger = LoggerNode(3, 1000);
    AddInput(logger, "In", 3, false, WordSamples({7}));
    AddInput(logger, "Bare", 3, false, std::nullopt);
    logger.Add(LinearScaling("L", 1, 0));
    logger.Add(Channel("Good", 3, "L", "input:In"));
    // A rate index past the period table.
    VlmNode fast = Channel("Rate17", 3, "L", "input:Rate17");
    AddInput(logger, "Rate17", 17, false, WordSamples({1}));
    logger.Add(std::move(fast));
    // An input without a data item.
    logger.Add(Channel("NoData", 3, "L", "input:Bare"));
    // A -> B -> C -> B: a loop that never comes back to A.
    logger.Add(Channel("A", 3, "L", "channel:B"));
    logger.Add(Channel("B", 3, "L", "channel:C"));
    logger.Add(Channel("C", 3, "L", "channel:B"));
    // No reference 65.
    VlmNode unscaled = Channel("Unscaled", 3, "L", "input:In");
    unscaled.DropRef(65);
    logger.Add(std::move(unscaled));
    TDA tda = Build(logger);
    std::vector<std::string> names;
    for (const auto& o : tda.Outputs)
        names.push_back(o.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Good", "NoData"}));
    const int32_t bare = tda.FindChannel("NoData");
    EXPECT_EQ(tda.GetRawValue(bare, 0), 0);
    EXPECT_EQ(tda.GetRealValue(bare, 500), 0);
    EXPECT_EQ(tda.Outputs[size_t(bare)].Data, nullptr);
    // Negative channels.
    EXPECT_EQ(tda.GetRawValue(-1, 0), 0);
    EXPECT_EQ(tda.GetMaximum(-1), 255);
    EXPECT_EQ(tda.GetRatePeriod(-1), 1);
    EXPECT_TRUE(tda.IsWordChannel(-1));
    EXPECT_FALSE(tda.IsMathsChannel(-1));
}

// The shapes every writer gives a run pass: a sample for each period begun, one more for the
// run's last moment, the internal log's few extra, a maths result's two; a block that ends
// early or whose 2-byte samples a sample size reads as 1-byte ones does not.
TEST_F(DataAccess, ChannelFaultMeasuresTheSamplesAgainstTheRunTime)
{
    const auto make = [](uint8_t rate, uint8_t size, int32_t bytes, bool maths = false) {
        TOutput output;
        output.RateIndex = rate;
        output.EightBit = size;
        output.DataSize = bytes;
        output.IsMaths = maths;
        return output;
    };
    const struct
    {
        const char* what;
        TOutput output;
        int32_t runTime;
        std::string fault;
    } cases[] = {
        {"a sample per period", make(3, 0, 200), 1000, ""},
        {"and one for the last moment", make(3, 0, 202), 1000, ""},
        {"a period begun but not stored", make(3, 0, 200), 1009, ""},
        {"one period short", make(3, 0, 200), 1010,
         "its 100 samples at 10 ms end at 1000 ms, before the 1010 ms run does"},
        {"the internal log's extra samples", make(3, 1, 109), 1000, ""},
        {"a logger's sensor type over 1-byte samples", make(3, 9, 100), 1000, ""},
        {"sample size 7 over 2-byte samples", make(3, 7, 200), 1000,
         "sample size 7 reads its 200 bytes as 1-byte samples, but they are the 100 2-byte "
         "samples of the 1000 ms run"},
        {"sample size 1 over 2-byte samples and one more", make(3, 1, 202), 1000,
         "sample size 1 reads its 202 bytes as 1-byte samples, but they are the 101 2-byte "
         "samples of the 1000 ms run"},
        {"sample size 0 over 1-byte samples", make(3, 0, 100), 1000,
         "its 50 samples at 10 ms end at 500 ms, before the 1000 ms run does"},
        {"a maths result", make(5, 0, 8 * 22, true), 1000, ""},
        {"a maths result cut", make(5, 0, 8 * 10, true), 1000,
         "its 10 samples at 50 ms end at 500 ms, before the 1000 ms run does"},
        {"no samples", make(3, 0, 0), 1000, ""},
        {"no run time to measure against", make(3, 7, 2), 0, ""},
        {"rate code 255", make(255, 0, 200), 1000, "rate code 255 is not one of the rates 0 to 16"},
        {"rate code 17 without a run time", make(17, 0, 200), 0,
         "rate code 17 is not one of the rates 0 to 16"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChannelFault(c.output, c.runTime), c.fault) << c.what;
}

// Measured against the run time the open road gives, a damaged channel is left out and named;
// the same file read without one keeps it.
TEST_F(DataAccess, ChannelsFaultedAgainstTheRunTimeAreLeftOutAndNamed)
{
    VlmNode logger = LoggerNode(3, 1000);
    std::vector<int32_t> hundred(100, 5);
    AddInput(logger, "Whole", 3, false, WordSamples(hundred));
    AddInput(logger, "Half", 3, false, WordSamples(std::vector<int32_t>(50, 5)));
    logger.Add(LinearScaling("L", 1, 0));
    logger.Add(Channel("Whole", 3, "L", "input:Whole"));
    logger.Add(Channel("Half", 3, "L", "input:Half"));
    TDA lenient = Build(logger);
    EXPECT_EQ(lenient.ChannelCount, 2);
    EXPECT_TRUE(lenient.RefusedChannels.empty());

    TDA tda(Open(Root(logger)));
    tda.CheckRunTime = 1000;
    EXPECT_TRUE(tda.BuildConversionTables());
    EXPECT_EQ(tda.ChannelCount, 1);
    EXPECT_EQ(tda.FindChannel("Half"), -1);
    EXPECT_EQ(tda.RefusedChannels,
              std::vector<std::string>{"channel \"Half\": its 50 samples at 10 ms end at 500 ms, "
                                       "before the 1000 ms run does"});
    // A rebuild leaves it out again, and names it once.
    EXPECT_TRUE(tda.BuildConversionTables());
    EXPECT_EQ(tda.ChannelCount, 1);
    EXPECT_EQ(tda.RefusedChannels.size(), 1u);
}

// A block far longer than the run needs is the mirror of a short one: a rate code slower than
// the one its samples were stored at stretches them over the run. What every writer stores
// past the run's end passes: one for its last moment, the internal log's few more, a maths
// result's two, and a cut of a run (a zoomed abstract) rounded out to the file's longest
// period on both sides.
TEST_F(DataAccess, ChannelFaultNamesABlockFarLongerThanTheRun)
{
    const auto make = [](uint8_t rate, uint8_t size, int32_t bytes, bool maths = false) {
        TOutput output;
        output.RateIndex = rate;
        output.EightBit = size;
        output.DataSize = bytes;
        output.IsMaths = maths;
        return output;
    };
    const struct
    {
        const char* what;
        TOutput output;
        int32_t runTime;
        int32_t longest; // the file's longest period
        std::string fault;
    } cases[] = {
        {"rate 15 over the demo's 10 ms engine speed", make(15, 0, 48000), 240000, 1000,
         "its 24000 samples at 120000 ms end at 2880000000 ms, long after the 240000 ms run "
         "does"},
        {"rate 15 as the file's longest", make(15, 0, 48000), 240000, 120000,
         "its 24000 samples at 120000 ms end at 2880000000 ms, long after the 240000 ms run "
         "does"},
        {"one rate too slow: 20 ms over 10 ms samples", make(4, 0, 2 * 101), 1000, 20,
         "its 101 samples at 20 ms end at 2020 ms, long after the 1000 ms run does"},
        {"a block a run too long", make(3, 0, 400), 1000, 10,
         "its 200 samples at 10 ms end at 2000 ms, long after the 1000 ms run does"},
        {"one for the last moment (PC logger, text import)", make(4, 0, 2 * 51), 1000, 20, ""},
        // 41 ms blocks written at 20 ms: 9 more than the run less its 200 ms slow period.
        {"the internal log's 9 more", make(4, 1, 8 * 10 * (4100 * 39 / 1000) / 20 - 1),
         8 * 10 * (4100 * 39 / 1000) - 200, 20, ""},
        {"the internal log's 9 more on its shortest run", make(4, 1, 8 * 10 * 4 / 20 - 1),
         8 * 10 * 4 - 200, 20, ""},
        {"a maths result's two more", make(5, 0, 8 * 22, true), 1000, 50, ""},
        {"a maths result a run too long", make(5, 0, 8 * 42, true), 1000, 50,
         "its 42 samples at 50 ms end at 2100 ms, long after the 1000 ms run does"},
        // A zoom from 1001 to 1002 ms cut from 1000 to 2000 ms, the file's slowest at 1 s.
        {"a zoomed abstract rounded to the file's 1 s", make(3, 0, 200), 1, 1000, ""},
        {"a zoomed abstract of 61.2 s", make(3, 0, 2 * 6200), 61200, 1000, ""},
        {"the same block where nothing is slower", make(3, 0, 200), 1, 10,
         "its 100 samples at 10 ms end at 1000 ms, long after the 1 ms run does"},
        {"no run time to measure against", make(15, 0, 48000), 0, 1000, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChannelFault(c.output, c.runTime, c.longest), c.fault) << c.what;
}

// A channel whose samples are missing, empty or cannot be found is named by the cause, as is
// one whose rate group is missing, nameless, ambiguous or without a rate (read at 1 ms as
// 2-byte samples, its block would seem to end early): the run time the open road measures
// against names them; without one they open as before. Look-alikes that read soundly pass.
TEST_F(DataAccess, ChannelsWithoutTheirSamplesOrTheirDescriptionAreNamedByTheCause)
{
    // "C" reads input "In", "Good" reads "Other" (8-bit at 20 ms), over a 1 s run.
    const auto base = [] {
        VlmNode logger = LoggerNode(3, 1000);
        AddInput(logger, "In", 3, false, WordSamples(std::vector<int32_t>(101, 7)));
        AddInput(logger, "Other", 4, true, std::vector<uint8_t>(51, 9));
        logger.Add(LinearScaling("L", 1, 0));
        logger.Add(Channel("C", 3, "L", "input:In"));
        logger.Add(Channel("Good", 4, "L", "input:Other"));
        return logger;
    };
    const auto maths = [](VlmNode& logger, std::optional<std::vector<uint8_t>> data) {
        VlmNode m = Node(107, "channel:M");
        m.Set(samples::Text(1002, "M")).Set(samples::U8(1050, 5)).Set(samples::U8(1086, 1));
        logger.Add(std::move(m));
        if (data) {
            VlmNode block = Node(135, "data:M");
            block.Set(samples::Text(1002, "M"));
            block.data = std::move(*data);
            logger.Add(std::move(block));
        }
    };
    const std::string noGroup =
        "no rate group is named \"In\" to give the size and rate of its input's samples";
    const struct
    {
        const char* what;
        std::function<void(VlmNode&)> damage;
        std::vector<std::string> refused;
        int32_t channels = 1; // left to read
    } cases[] = {
        {"an empty sample block",
         [](VlmNode& l) { FindNode(l, "data:In")->data.emplace(); },
         {"channel \"C\": its sample block \"In\" is empty"}},
        {"no sample block",
         [](VlmNode& l) { RemoveNode(l, "data:In"); },
         {"channel \"C\": no sample block is named \"In\""}},
        {"a sample block of another name",
         [](VlmNode& l) { FindNode(l, "data:In")->Set(samples::Text(1002, "In ")); },
         {"channel \"C\": no sample block is named \"In\""}},
        {"every block empty",
         [](VlmNode& l) {
             FindNode(l, "data:In")->data.emplace();
             FindNode(l, "data:Other")->data.emplace();
         },
         {"channel \"C\": its sample block \"In\" is empty",
          "channel \"Good\": its sample block \"Other\" is empty"},
         0},
        {"no rate group",
         [](VlmNode& l) { RemoveNode(l, "rate:In"); },
         {"channel \"C\": " + noGroup}},
        {"a rate group with an empty name",
         [](VlmNode& l) { FindNode(l, "rate:In")->Set(samples::Text(1002, "")); },
         {"channel \"C\": " + noGroup + " (a rate group has no name)"}},
        {"a rate group without a name",
         [](VlmNode& l) { FindNode(l, "rate:In")->DropValue(1002); },
         {"channel \"C\": " + noGroup + " (a rate group has no name)"}},
        {"a rate group's name used twice",
         [](VlmNode& l) { FindNode(l, "rate:Other")->Set(samples::Text(1002, "In")); },
         {"channel \"C\": 2 rate groups are named \"In\", giving different sizes or rates of "
          "its samples",
          "channel \"Good\": no rate group is named \"Other\" to give the size and rate of its "
          "input's samples"},
         0},
        {"a rate group without a rate code",
         [](VlmNode& l) { FindNode(l, "rate:In")->DropValue(1050); },
         {"channel \"C\": its rate group \"In\" has no rate code"}},
        {"a rate code far from the block",
         [](VlmNode& l) { FindNode(l, "rate:In")->Set(samples::U8(1050, 15)); },
         {"channel \"C\": its 101 samples at 120000 ms end at 12120000 ms, long after the "
          "1000 ms run does"}},
        {"an input without a name",
         [](VlmNode& l) {
             VlmNode* input = FindNode(l, "input:In");
             input->Set(samples::Text(1002, "")).Set(samples::U16(1059, 7));
             FindNode(l, "channel:C")->Ref(1)->keyId = 1059;
         },
         {"channel \"C\": its input has no name, so no rate group or sample block can be found "
          "for it"}},
        {"a maths result without its block",
         [&](VlmNode& l) { maths(l, std::nullopt); },
         {"channel \"M\": no sample block is named \"M\""},
         2},
        {"a maths result's empty block",
         [&](VlmNode& l) { maths(l, std::vector<uint8_t>{}); },
         {"channel \"M\": its sample block \"M\" is empty"},
         2},
        // Look-alikes read as they stand.
        {"sound", [](VlmNode&) {}, {}, 2},
        {"a rate group given twice alike",
         [](VlmNode& l) {
             VlmNode again = *FindNode(l, "rate:In");
             again.label = "rate:In again";
             l.Add(std::move(again));
         },
         {},
         2},
        {"a maths result", [&](VlmNode& l) { maths(l, std::vector<uint8_t>(8 * 22)); }, {}, 3},
        {"a pending maths channel without samples",
         [](VlmNode& l) {
             VlmNode m = Node(107, "channel:P");
             m.Set(samples::Text(1002, "P")).Set(samples::U8(1050, 5)).Set(samples::U8(1086, 0));
             l.Add(std::move(m));
         },
         {},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VlmNode logger = base();
        c.damage(logger);
        const VlmNode root = Root(logger);
        TDA tda(Open(root));
        tda.CheckRunTime = 1000;
        EXPECT_TRUE(tda.BuildConversionTables());
        EXPECT_EQ(tda.RefusedChannels, c.refused);
        EXPECT_EQ(tda.ChannelCount, c.channels);
        for (const auto& why : c.refused)
            EXPECT_EQ(tda.FindChannel(why.substr(9, why.find('"', 9) - 9)), -1) << why;
        // Unmeasured, as the tools take a file, only a rate code past the table is refused.
        TDA lenient(Open(root));
        EXPECT_TRUE(lenient.BuildConversionTables());
        EXPECT_TRUE(lenient.RefusedChannels.empty());
    }
}

// A byte select that reaches past the top of 16-bit samples keeps only their top bits: where
// those never move while the samples do, every sample reads alike, which is named as a gain of 0
// is. Where the bits it keeps move, where the samples themselves never move, or where the byte
// lies inside the sample (a field of a packed word), the channel reads as before.
TEST_F(DataAccess, AByteSelectThatReadsEverySampleAlikeIsNamed)
{
    std::vector<int32_t> ramp, topBit, lowByte;
    for (int32_t k = 0; k < 101; ++k) {
        ramp.push_back(100 * k);
        topBit.push_back((k % 2) << 15 | k);
        lowByte.push_back(k);
    }
    const struct
    {
        const char* what;
        uint8_t select;
        std::vector<int32_t> samples;
        const char* said; // empty: read
    } cases[] = {
        {"the top bit, never set", 16, ramp,
         "channel \"C\": its scaling selects the byte at bit 15, past the top of its 16-bit "
         "samples, which reads every sample alike, as 0"},
        {"the top two bits, never set", 15, ramp,
         "channel \"C\": its scaling selects the byte at bit 14, past the top of its 16-bit "
         "samples, which reads every sample alike, as 0"},
        {"the top bit, set in every other sample", 16, topBit, ""},
        {"the top bit of samples that never move", 16, std::vector<int32_t>(101, 7), ""},
        {"the high byte of samples that fill only the low one", 9, lowByte, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDA tda(Open(Root(OneChannel(LinearScaling("L", 1, 0, c.select), WordSamples(c.samples)))));
        tda.CheckRunTime = 1000;
        tda.BuildConversionTables();
        if (*c.said == '\0') {
            EXPECT_TRUE(tda.RefusedChannels.empty()) << tda.RefusedChannels[0];
            EXPECT_EQ(tda.FindChannel("C"), 0);
        } else {
            EXPECT_EQ(tda.RefusedChannels, std::vector<std::string>{c.said});
        }
    }
}

// A channel with several faults is named with every one of them, so mending one does not leave
// the next to be told at the next open; a fault that only follows from another (a missing gain
// read as 0) is not named beside it.
TEST_F(DataAccess, EveryFaultOfAChannelIsNamed)
{
    const std::vector<uint8_t> run = WordSamples(std::vector<int32_t>(101, 7));
    const std::string scaling = "its scaling \"L\"";
    const struct
    {
        const char* what;
        std::function<VlmNode()> logger;
        std::vector<std::string> named; // each in the one reason, in this order
        std::vector<std::string> unsaid = {};
    } cases[] = {
        {"a gain and a limit that are no numbers",
         [&] { return OneChannel(LinearScaling("L", NAN, 0, {}, false, NAN, 10), run); },
         {scaling + "'s gain is not a number", "its least display limit is not a number"}},
        {"both limits infinite",
         [&] { return OneChannel(LinearScaling("L", 1, 0, {}, false, -INFINITY, INFINITY), run); },
         {"its least display limit is minus infinity", "its greatest display limit is infinite"}},
        {"a byte select past the sample and a gain of 0",
         [&] { return OneChannel(LinearScaling("L", 0, 0, uint8_t(20)), run); },
         {scaling + " selects the byte at bit 19", scaling + " has a gain of 0"},
         {"reads every sample alike, as"}},
        {"a byte select past the samples' top and limits that are no numbers",
         [&] {
             std::vector<int32_t> ramp;
             for (int32_t k = 0; k < 101; ++k)
                 ramp.push_back(100 * k);
             return OneChannel(LinearScaling("L", 1, 0, uint8_t(16), false, NAN, NAN),
                               WordSamples(ramp));
         },
         {"its least display limit is not a number", "its greatest display limit is not a number",
          "its scaling selects the byte at bit 15, past the top of its 16-bit samples, which "
          "reads every sample alike"}},
        {"a missing gain, not also a gain of 0",
         [&] {
             VlmNode l = LinearScaling("L", 0, 0);
             l.DropValue(1011);
             return OneChannel(std::move(l), run);
         },
         {scaling + " has no gain"},
         {"gain of 0"}},
        {"a mask of no bits and too few samples",
         [&] { return OneChannel(MaskScaling("L", 0), WordSamples(std::vector<int32_t>(50, 7))); },
         {scaling + " is a bit mask of no bits", "its 50 samples at 10 ms end at 500 ms"}},
        {"two table breakpoints that do not rise",
         [&] {
             return OneChannel(TableScaling("L", {{10, 1}, {5, 2}, {3, 3}}), run);
         },
         {"point 2 of " + scaling + " has the raw breakpoint 5",
          "point 3 of " + scaling + " has the raw breakpoint 3"}},
        {"a gain of 0 and no rate group",
         [&] {
             VlmNode l = OneChannel(LinearScaling("L", 0, 0), run);
             RemoveNode(l, "rate:In");
             return l;
         },
         {scaling + " has a gain of 0", "no rate group is named \"In\""},
         {"samples at"}},
        {"faults at both stages of a chain",
         [&] {
             VlmNode l = OneChannel(LinearScaling("L", NAN, 0), run);
             l.Add(LinearScaling("Outer", 0, 1));
             l.Add(Channel("D", 3, "Outer", "channel:C"));
             return l;
         },
         {"its scaling \"Outer\" has a gain of 0", "channel \"C\": " + scaling + "'s gain is"}},
        {"two equation terms of no operation and an input term without its link",
         [&] {
             VlmNode l = OneChannel(LinearScaling("L", 1, 0), run);
             VlmNode equation = Node(130, "equation:E");
             equation.Set(samples::Text(1002, "E")).Set(samples::U8(1082, 1));
             for (const uint16_t code : {0, 65535, 0, 65534}) {
                 VlmNode term = Node(110);
                 term.Set(samples::U16(1055, code));
                 equation.Add(std::move(term));
             }
             l.Add(std::move(equation));
             VlmNode maths = Node(107, "channel:M");
             maths.Set(samples::Text(1002, "M")).Set(samples::U8(1086, 0));
             maths.refs = {{65, "equation:E", 1002}, {1, "channel:C", 1002}};
             l.Add(std::move(maths));
             return l;
         },
         {"channel \"M\": term 2 of its equation has the code 65535",
          "term 4 of its equation has the code 65534",
          "its equation has 2 input terms, but it links to 1 input"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDA tda(Open(Root(c.logger())));
        tda.CheckRunTime = 1000;
        tda.NamePendingMaths = true;
        tda.BuildConversionTables();
        ASSERT_FALSE(tda.RefusedChannels.empty());
        const std::string& why = tda.RefusedChannels.back();
        size_t from = 0;
        for (const std::string& part : c.named) {
            const size_t at = why.find(part, from);
            EXPECT_NE(at, std::string::npos) << part << "\n" << why;
            from = at == std::string::npos ? from : at + part.size();
        }
        for (const std::string& part : c.unsaid)
            EXPECT_EQ(why.find(part), std::string::npos) << part << "\n" << why;
    }
}

// A channel whose links cannot be followed to an input, measured against the run time, is
// named with why, as an input without a name is: its input item deleted, its name emptied or
// deleted, the channel's link to it emptied or deleted, its link to its scaling deleted, a
// chain of channels that comes back on itself. A channel read through another and a link keyed
// by the input's number read as they stand; unmeasured, the channel is left out as before.
TEST_F(DataAccess, ChannelsWhoseLinksLeadNowhereAreNamed)
{
    // In the open run, the cursor on the logger item and left there.
    const auto onItem = [](uint16_t type, const char* name, std::function<void(SessionHandle)> f) {
        return [=](SessionHandle s) {
            int32_t logger = -1;
            ASSERT_TRUE(vlm::AddBookMark(logger, s));
            ASSERT_TRUE(vlm::FindLocalType(type, 1002, name, s)) << name;
            f(s);
            EXPECT_TRUE(vlm::GotoBookMark(logger));
            EXPECT_TRUE(vlm::RemoveBookMark(logger));
        };
    };
    const auto onLink = [&](int32_t link, std::function<void(SessionHandle)> f) {
        return onItem(107, "C", [=](SessionHandle s) {
            ASSERT_TRUE(vlm::OpenItem(112, link, s));
            f(s);
        });
    };
    const auto emptyName = [](SessionHandle s) { EXPECT_TRUE(vlm::PutText(1002, "", s)); };
    const auto dropName = [](SessionHandle s) { EXPECT_TRUE(vlm::DeleteValue(1002, s)); };
    const auto drop = [](SessionHandle s) { EXPECT_TRUE(vlm::DeleteCurrentItem(s)); };
    const std::string lost = "the input it links to cannot be found";
    const struct
    {
        const char* what;
        std::function<void(VlmNode&)> tree;
        std::function<void(SessionHandle)> damage;
        std::vector<std::string> refused;
        int32_t channels = 1; // left to read
    } cases[] = {
        {"its input deleted", {}, onItem(100, "In", drop), {"channel \"C\": " + lost}},
        {"its input's name emptied", {}, onItem(100, "In", emptyName), {"channel \"C\": " + lost}},
        {"its input's name deleted", {}, onItem(100, "In", dropName), {"channel \"C\": " + lost}},
        {"its link to its input emptied", {}, onLink(1, emptyName), {"channel \"C\": " + lost}},
        {"its link to its input deleted",
         {},
         onLink(1, drop),
         {"channel \"C\": it has no link to its input"}},
        {"its link to its scaling deleted",
         {},
         onLink(0, drop),
         {"channel \"C\": it has no link to its scaling"}},
        {"a chain of channels that comes back",
         [](VlmNode& l) {
             l.Add(Channel("A", 3, "L", "channel:B"));
             l.Add(Channel("B", 3, "L", "channel:D"));
             l.Add(Channel("D", 3, "L", "channel:B"));
         },
         {},
         {"channel \"A\": its chain of channels comes back to channel \"B\"",
          "channel \"B\": its chain of channels comes back to channel \"B\"",
          "channel \"D\": its chain of channels comes back to channel \"D\""},
         2},
        // Look-alikes read as they stand.
        {"sound", {}, {}, {}, 2},
        {"a channel read through another",
         [](VlmNode& l) { l.Add(Channel("Twice", 3, "L", "channel:C")); },
         {},
         {},
         3},
        {"a link keyed by the input's number",
         [](VlmNode& l) {
             FindNode(l, "input:In")->Set(samples::U16(1059, 7));
             FindNode(l, "channel:C")->Ref(1)->keyId = 1059;
         },
         {},
         {},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VlmNode logger = LoggerNode(3, 1000);
        AddInput(logger, "In", 3, false, WordSamples(std::vector<int32_t>(101, 7)));
        AddInput(logger, "Other", 4, true, std::vector<uint8_t>(51, 9));
        logger.Add(LinearScaling("L", 1, 0));
        logger.Add(Channel("C", 3, "L", "input:In"));
        logger.Add(Channel("Good", 4, "L", "input:Other"));
        if (c.tree)
            c.tree(logger);
        const VlmNode root = Root(logger);
        for (const bool measured : {true, false}) {
            const SessionHandle session = Open(root);
            if (c.damage)
                c.damage(session);
            TDA tda(session);
            tda.CheckRunTime = measured ? 1000 : 0;
            EXPECT_TRUE(tda.BuildConversionTables());
            // Unmeasured, as the tools take a file, the channel is left out as before.
            EXPECT_EQ(tda.RefusedChannels, measured ? c.refused : std::vector<std::string>{});
            EXPECT_EQ(tda.ChannelCount, c.channels);
            EXPECT_EQ(tda.FindChannel("C") >= 0, c.damage == nullptr) << measured;
        }
    }
}

TEST_F(DataAccess, NoChannelWithARateFailsTheBuild)
{
    VlmNode logger = LoggerNode(3, 1000);
    AddInput(logger, "In", 3, false, WordSamples({7}));
    logger.Add(LinearScaling("L", 1, 0));
    VlmNode channel = Channel("C", 3, "L", "input:In");
    channel.DropValue(1050);
    logger.Add(std::move(channel));
    TDA tda(Open(Root(logger)));
    EXPECT_FALSE(tda.BuildConversionTables());
    EXPECT_EQ(tda.ChannelCount, 0);
}

TEST_F(DataAccess, StoredMathsChannelsReadTheirReals)
{
    VlmNode logger = LoggerNode(3, 1000);
    VlmNode maths = Node(107, "channel:M");
    maths.Set(samples::Text(1002, "M")).Set(samples::U8(1050, 5)).Set(samples::U8(1086, 1));
    maths.Set(samples::F64(1005, -1)).Set(samples::F64(1006, 4));
    maths.refs = {{65, "equation:E", 1002}};
    logger.Add(std::move(maths));
    VlmNode pending = Node(107, "channel:P");
    pending.Set(samples::Text(1002, "P")).Set(samples::U8(1086, 0));
    pending.refs = {{65, "equation:E", 1002}};
    logger.Add(std::move(pending));
    VlmNode stray = Node(107, "channel:S");
    stray.Set(samples::Text(1002, "S")).Set(samples::U8(1086, 0));
    stray.refs = {{65, "scaling:L", 1002}};
    logger.Add(std::move(stray));
    VlmNode recorded = Node(107, "channel:R");
    recorded.Set(samples::Text(1002, "R")).Set(samples::U8(1050, 5)).Set(samples::U8(1086, 0));
    recorded.refs = {{65, "scaling:L", 1002}};
    logger.Add(std::move(recorded));
    logger.Add(LinearScaling("L", 1, 0));
    VlmNode equation = Node(130, "equation:E");
    equation.Set(samples::Text(1002, "E"));
    logger.Add(std::move(equation));
    VlmNode data = Node(135, "data:M");
    data.Set(samples::Text(1002, "M"));
    std::vector<uint8_t> blob;
    for (double v : {0.5, 1.5, 2.5}) {
        const auto bits = std::bit_cast<uint64_t>(v);
        for (int b = 0; b < 8; ++b)
            blob.push_back(uint8_t(bits >> (8 * b)));
    }
    data.data = blob;
    logger.Add(std::move(data));

    TDA tda = Build(logger);
    ASSERT_EQ(tda.ChannelCount, 1);
    EXPECT_TRUE(tda.IsMathsChannel(0));
    EXPECT_EQ(tda.GetRealValue(0, 0), 0.5);
    EXPECT_EQ(tda.GetRealValue(0, 50), 1.5);
    EXPECT_EQ(tda.GetRealValue(0, 10000), 2.5);
    EXPECT_EQ(tda.GetRawValue(0, 50), 0);
    EXPECT_EQ(tda.RawToReal(0, 5), 0);
    EXPECT_EQ(tda.GetMinimum(0), -1);

    std::vector<int32_t> calculated, toDo;
    EXPECT_TRUE(tda.GetMathsChannels(calculated, toDo));
    EXPECT_EQ(calculated, std::vector<int32_t>{0});
    // A recorded channel (with its rate) whose reference 65 leads to a scaling loses the
    // calculated flag left on it; one never recorded is a maths channel whose equation link is
    // damaged, still to calculate (and named as not calculated, with why).
    EXPECT_EQ(toDo, (std::vector<int32_t>{1, 2}));
    uint8_t flag = 9;
    ASSERT_TRUE(vlm::OpenItem(107, 3, tda.Session));
    EXPECT_FALSE(vlm::GetU8(1086, flag, tda.Session));
    vlm::CloseItem(tda.Session);
    ASSERT_TRUE(vlm::OpenItem(107, 2, tda.Session));
    EXPECT_TRUE(vlm::GetU8(1086, flag, tda.Session));
    vlm::CloseItem(tda.Session);
}

TEST_F(DataAccess, BuildsLapsFromSortedMarkers)
{
    auto markers = [](uint8_t code) {
        VlmNode logger = LoggerNode(3, 8000);
        AddInput(logger, "In", 3, false, WordSamples({1}));
        logger.Add(LinearScaling("L", 1, 0));
        logger.Add(Channel("C", 3, "L", "input:In"));
        // Out of time order: the split first.
        logger.Add(LapMarker(0, 5000, code, 2));
        logger.Add(LapMarker(1, 4000, code, 1));
        logger.Add(LapMarker(2, 1000, code, 1));
        logger.Add(LapMarker(3, 6000, code, {}));
        return logger;
    };
    TDA tda = Build(markers(44));
    int32_t beacon = -1;
    EXPECT_EQ(tda.BuildLapList(beacon), 2);
    EXPECT_EQ(beacon, 42);
    EXPECT_EQ(tda.BeaconMode, 42);
    ASSERT_EQ(tda.Laps.size(), 2u);
    EXPECT_EQ(tda.Laps[0].LapTime, 3000);
    EXPECT_EQ(tda.Laps[0].StartTime, 1000);
    EXPECT_EQ(tda.Laps[1].LapTime, 2000);
    EXPECT_EQ(tda.FastestLap, 1);
    EXPECT_TRUE(tda.Laps[0].Splits.empty());
    EXPECT_EQ(tda.Laps[1].Splits, std::vector<int32_t>{5000});
    // The markers are stored in time order with explicit modes and normalised codes.
    const int32_t times[] = {1000, 4000, 5000, 6000};
    const uint8_t modes[] = {1, 1, 2, 1};
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(vlm::OpenItem(137, k, tda.Session));
        int32_t time = 0;
        uint8_t mode = 0, code = 0;
        vlm::GetI32(1018, time, tda.Session);
        EXPECT_TRUE(vlm::GetU8(1097, mode, tda.Session));
        vlm::GetU8(1074, code, tda.Session);
        EXPECT_EQ(time, times[k]);
        EXPECT_EQ(mode, modes[k]);
        EXPECT_EQ(code, 42);
        vlm::CloseItem(tda.Session);
    }

    TDA none = Build(markers(1));
    beacon = -1;
    EXPECT_EQ(none.BuildLapList(beacon), 0);
    EXPECT_EQ(beacon, -1);
    EXPECT_TRUE(none.Laps.empty());
}

TEST_F(DataAccess, NormalisesBeaconNumbers)
{
    const struct
    {
        uint8_t code, normal;
    } cases[] = {{5, 32},  {33, 32},   {35, 32}, {36, 36},   {44, 42},   {40, 42}, {45, 42},
                 {46, 46}, {100, 101}, {38, 38}, {236, 233}, {237, 237}, {4, 4},   {255, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseBeaconNumber(c.code), c.normal) << int(c.code);
}

TEST_F(DataAccess, RepairsTheDistanceChannelInPlace)
{
    auto distance = [](std::vector<int32_t> raw, bool eightBit) {
        VlmNode logger = LoggerNode(3, 35);
        std::vector<uint8_t> bytes;
        if (eightBit)
            bytes.assign(raw.begin(), raw.end());
        else
            bytes = WordSamples(raw);
        AddInput(logger, "D", 3, eightBit, bytes);
        logger.Add(LinearScaling("L", 1, 0));
        logger.Add(Channel("Distance", 3, "L", "input:D"));
        return logger;
    };
    for (bool eightBit : {false, true}) {
        TDA tda = Build(distance({0, 5, 3, 8, 2}, eightBit));
        tda.FixDistanceChannel();
        EXPECT_EQ(tda.GetDistanceChannel(), 0);
        std::vector<int32_t> stored;
        for (int t = 0; t < 50; t += 10)
            stored.push_back(tda.GetRawValue(0, t));
        // The run ends at 35 ms: the sample after it is not repaired.
        EXPECT_EQ(stored, (std::vector<int32_t>{0, 5, 5, 8, 2})) << eightBit;

        TDA zero = Build(distance({0, 0, 0}, eightBit));
        zero.FixDistanceChannel();
        EXPECT_EQ(zero.GetDistanceChannel(), -1);
    }
}

TEST_F(DataAccess, DistanceRepairMatchesTheMillisecondWalk)
{
    // Every way of reading: plain, signed, and a bit field whose re-read differs.
    const struct
    {
        const char* what;
        VlmNode scaling;
    } cases[] = {
        {"plain", LinearScaling("L", 1, 0)},
        {"signed", LinearScaling("L", 1, 0, {}, true)},
        {"bit field", LinearScaling("L", 1, 0, 5)},
    };
    for (const auto& c : cases) {
        VlmNode logger = LoggerNode(3, 2017);
        std::vector<int32_t> raw;
        uint32_t x = 7;
        for (int i = 0; i < 40; ++i)
            raw.push_back(int32_t((x = x * 1103515245 + 12345) >> 16) & 0xFFFF);
        AddInput(logger, "D", 5, false, WordSamples(raw));
        logger.Add(c.scaling);
        logger.Add(Channel("Distance", 5, "L", "input:D"));
        TDA fast = Build(logger);
        TDA literal = Build(logger);
        fast.FixDistanceChannel();
        literal.FixDistanceChannelPerMillisecond();
        EXPECT_EQ(fast.GetDistanceChannel(), literal.GetDistanceChannel()) << c.what;
        const auto& a = fast.Outputs[0];
        const auto& b = literal.Outputs[0];
        ASSERT_EQ(a.DataSize, b.DataSize);
        EXPECT_EQ(std::vector<uint8_t>(a.Data, a.Data + a.DataSize),
                  std::vector<uint8_t>(b.Data, b.Data + b.DataSize))
            << c.what;
    }
}

// The open reads the tree; a channel's samples are asked for when it is first read. A file
// cut by another program meanwhile crashes nothing: a channel not read yet reads as having no
// samples and SampleError names the file; one read before has none from then on either (its
// pages past the cut would read as zeros).
TEST_F(DataAccess, SamplesAreReadWhenAChannelIsFirstReadAndAFileCutMeanwhileIsReported)
{
    std::vector<int32_t> raw(50000); // 100 KB a channel: left in the file by the open
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = int32_t(i % 60000);
    VlmNode logger = LoggerNode(3, 500000);
    AddInput(logger, "A", 3, false, WordSamples(raw));
    AddInput(logger, "B", 3, false, WordSamples(raw));
    logger.Add(LinearScaling("L", 1, 0));
    logger.Add(Channel("A", 3, "L", "input:A"));
    logger.Add(Channel("B", 3, "L", "input:B"));
    TDA tda = Build(logger);
    ASSERT_EQ(tda.ChannelCount, 2);
    EXPECT_EQ(tda.Outputs[0].Data, nullptr);
    EXPECT_EQ(tda.Outputs[0].DataSize, 100000);
    EXPECT_EQ(tda.GetRawValue(0, 12340), 1234);
    EXPECT_NE(tda.Outputs[0].Data, nullptr);

    const std::string file = (folder / "f0.stf").string();
    fs::resize_file(file, fs::file_size(file) / 2);
    EXPECT_EQ(tda.GetRawValue(0, 20000), 2000);
    EXPECT_TRUE(tda.SampleError.empty());
    EXPECT_TRUE(ChannelSamples(tda, 1).Empty());
    EXPECT_EQ(tda.GetRawValue(1, 10), 0);
    EXPECT_EQ(tda.SampleError, "Error code 1: Error accessing file (" + file +
                                   ": changed on disk since it was opened (cut short))");
    EXPECT_TRUE(ChannelSamples(tda, 0).Empty());
    EXPECT_EQ(tda.GetRawValue(0, 20000), 0);
    EXPECT_FALSE(tda.CheckSamples());
    // The session still stands on its logger item.
    EXPECT_EQ(vlm::GetItemCount(dataitems::Channel, tda.Session), 2);
}

// A window operation asks whether the run still holds the samples of every channel in use: the
// library is asked once, and looks at the file once, however many channels are in use; that
// one ask still finds a page of any of them that its disk could not give.
TEST_F(DataAccess, CheckSamplesLooksAtTheFileOnceForAllItsChannels)
{
    constexpr int kChannels = 9;
    std::vector<int32_t> raw(50000); // 100 KB a channel: left in the file by the open
    VlmNode logger = LoggerNode(3, 500000);
    logger.Add(LinearScaling("L", 1, 0));
    for (int k = 0; k < kChannels; ++k) {
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = int32_t((i * (k + 1)) % 60000);
        const std::string name = "In" + std::to_string(k);
        AddInput(logger, name, 3, false, WordSamples(raw));
        logger.Add(Channel("C" + std::to_string(k), 3, "L", "input:" + name));
    }
    const std::string saved = (folder / "run.stf").string();
    ASSERT_TRUE(samples::WriteVelmoraTree(Root(std::move(logger)), saved));
    std::ifstream in(saved, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The kernel asks the disk for the file's times at every look at them.
    velmora::test::FuseDisk disk(bytes, "run.stf", 0);
    if (std::string why; !disk.Mount(why))
        GTEST_SKIP() << "no FUSE file system can be mounted here: " << why;
    SessionHandle session = -1;
    ASSERT_TRUE(vlm::OpenSession(disk.Path(), session)) << vlm::GetLastVEStr();
    {
        vlm::GotoRoot(session);
        ASSERT_NE(DataFileKind(session), 0); // stands on the logger item
        TDA tda(session);
        ASSERT_TRUE(tda.BuildConversionTables());
        ASSERT_EQ(tda.ChannelCount, kChannels);
        for (int k = 0; k < kChannels; ++k)
            ASSERT_EQ(tda.GetRawValue(k, 10 * 100), (100 * (k + 1)) % 60000);
        const int looks = disk.Looks();
        EXPECT_TRUE(tda.CheckSamples()) << tda.SampleError;
        EXPECT_EQ(disk.Looks() - looks, 1) << "looks at the file for " << kChannels << " channels";

        // The disk stops giving the last channel's samples: the pages of them the open did not
        // read read as zeros.
        const TOutput& last = tda.Outputs.back();
        const size_t at = bytes.find(std::string(last.Data, last.Data + 4096));
        ASSERT_NE(at, std::string::npos);
        disk.FailReads(at, at + size_t(last.DataSize));
        int zeros = 0;
        for (int32_t i = 0; i < last.DataSize / 2; i += 2048)
            zeros += tda.GetRawValue(kChannels - 1, i * 10) == 0 && i > 0;
        EXPECT_GT(zeros, 0);
        EXPECT_GT(disk.FailedReads(), 0);
        EXPECT_FALSE(tda.CheckSamples());
        EXPECT_EQ(tda.SampleError, "Error code 1: Error accessing file (" + disk.Path() +
                                       ": could not be read from its disk)");
    }
    EXPECT_TRUE(vlm::CloseSession(session));
}

TEST_F(DataAccess, FillChannelListSortsAndLeavesOutUnknownNames)
{
    VlmNode logger = LoggerNode(3, 1000);
    AddInput(logger, "In", 3, false, WordSamples({1}));
    logger.Add(LinearScaling("L", 1, 0));
    for (const char* name : {"rpm", "Boost", "Water", "alpha"})
        logger.Add(Channel(name, 3, "L", "input:In"));
    for (const auto& [group, members] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"First", {"rpm"}}, {"Second", {"Water", "Oil", "alpha", "Boost"}}}) {
        VlmNode node = Node(110, "group:" + group);
        node.Set(samples::Text(1002, group));
        for (const auto& m : members) {
            VlmNode member = Node(110);
            member.Set(samples::Text(1002, m));
            node.Add(std::move(member));
        }
        logger.Add(std::move(node));
    }
    TDA tda = Build(logger);
    std::vector<std::pair<std::string, int32_t>> list;
    FillChannelList(tda, list, 2, tda.Session);
    EXPECT_EQ(list, (std::vector<std::pair<std::string, int32_t>>{
                        {"alpha", 3}, {"Boost", 1}, {"Water", 2}}));
    FillChannelList(tda, list, 0, tda.Session);
    EXPECT_EQ(list, (std::vector<std::pair<std::string, int32_t>>{
                        {"alpha", 3}, {"Boost", 1}, {"rpm", 0}, {"Water", 2}}));
    FillChannelList(tda, list, 3, tda.Session);
    EXPECT_TRUE(list.empty());
    // The cursor is back on the logger item.
    EXPECT_EQ(vlm::GetItemCount(107, tda.Session), 4);
}

TEST_F(DataAccess, LoggerKindsOfDataFilesAndSetups)
{
    VlmNode root = Node(0, "root");
    VlmNode bench = LoggerNode(8, 1000);
    bench.label = "bench";
    root.Add(std::move(bench));
    VlmNode zoki = LoggerNode(3, 1000);
    zoki.Set(samples::Text(1002, "third"));
    root.Add(std::move(zoki));
    const SessionHandle session = Open(root);
    vlm::GotoRoot(session);
    EXPECT_TRUE(IsLoggerSetup(session));
    uint16_t type = 0;
    int32_t index = 0;
    vlm::GetParentTID(type, index, session);
    // Kinds are tried in their order, 3 before 8.
    EXPECT_EQ(type, 3);

    VlmNode benchOnly = Node(0, "root");
    benchOnly.Add(LoggerNode(8, 1000));
    benchOnly.Add(LoggerNode(18, 1000));
    const std::string file = (folder / "bench.stf").string();
    ASSERT_TRUE(samples::WriteVelmoraTree(benchOnly, file));
    SessionHandle second = -1;
    ASSERT_TRUE(vlm::OpenSession(file, second));
    sessions.push_back(second);
    vlm::GotoRoot(second);
    EXPECT_EQ(DataFileKind(second), 16); // 18 reads as 16; 8 is no data-file kind
    vlm::GotoRoot(second);
    EXPECT_TRUE(IsLoggerSetup(second));
    vlm::GetParentTID(type, index, second);
    EXPECT_EQ(type, 8);
}

TEST_F(DataAccess, DemoRunShowsEveryRoad)
{
    TDA tda = Build(samples::DemoRunTree().children[1]);
    std::vector<std::string> names;
    for (const auto& o : tda.Outputs)
        names.push_back(o.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Engine Speed", "Throttle", "Lateral G",
                                               "Water Temp", "Gear", "Manifold Pressure", "Boost",
                                               "Distance", "Yaw Rate"}));
    tda.FixDistanceChannel();
    EXPECT_EQ(tda.GetDistanceChannel(), 7);
    int32_t beacon = tda.BeaconMode;
    EXPECT_EQ(tda.BuildLapList(beacon), 4);
    EXPECT_EQ(beacon, 42);
    EXPECT_EQ(tda.FastestLap, 1);
    EXPECT_EQ(tda.Laps[0].Splits, std::vector<int32_t>{60000});
    std::vector<int32_t> calculated, pending;
    EXPECT_TRUE(tda.GetMathsChannels(calculated, pending));
    EXPECT_EQ(pending, std::vector<int32_t>{8});
    const int32_t gear = tda.FindChannel("Gear");
    for (int t = 0; t < samples::DemoRunTime; t += 7000) {
        EXPECT_GE(tda.GetRealValue(gear, t), 1);
        EXPECT_LE(tda.GetRealValue(gear, t), 6);
    }
    EXPECT_LT(tda.GetRealValue(tda.FindChannel("Boost"), 100000), 100);
}

} // namespace
} // namespace qyr::logmodel
