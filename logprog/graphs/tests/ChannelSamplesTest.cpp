/*
 * Writes logs with known samples and reads them back two ways: through ChannelSamples and
 * RawToRealTable, which work by sample index and bit pattern, and through TDA, which is asked for
 * a channel's value at a time. The two must agree for each width, sign and scaling that EveryKind
 * puts in a log. A file made in memory covers the byte-of-a-word layout and channel indexes that
 * do not exist. The demo runs are checked for physical sense instead: their lateral acceleration
 * must follow from their distance and yaw rate.
 */
#include "logprog/model/ChannelSamples.h"
#include "logprog/model/Vorn99Procs.h"

#include "logprog/graphs/tests/GeneratedLogs.h"
#include "logprog/graphs/tests/GraphFixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace qyr::graphs {
namespace {

using logmodel::ChannelSamples;
using logmodel::RawToRealTable;
using samples::TestChannel;
using samples::TestLogContents;

// Values are not wrapped to the channel's width, so a ramp may run past it: Ramp(500, 0, 7) ends
// at 3493, of which an 8-bit channel can hold only the low byte, 165. The reading test cuts its
// expected values to the width for that reason.
std::vector<int32_t> Ramp(int32_t n, int32_t from, int32_t step)
{
    std::vector<int32_t> v;
    for (int32_t i = 0; i < n; ++i)
        v.push_back(from + i * step);
    return v;
}

// Every kind of channel the builder makes: 8 and 16 bits, signed and unsigned, linear, table
// and mask scaling, a stored maths channel, at 10, 20, 50 and 100 ms.
TestLogContents EveryKind()
{
    TestLogContents contents;
    contents.runTime = 5000;
    // Each raw channel gets the same gain, offset, table and mask whatever its scaling, so the
    // calls below need to state only what differs.
    auto channel = [&](std::string name, uint8_t rate, bool eight, bool isSigned,
                       TestChannel::Scaling scaling, std::vector<int32_t> raw) {
        TestChannel c;
        c.name = std::move(name);
        c.rateIndex = rate;
        c.eightBit = eight;
        c.isSigned = isSigned;
        c.scaling = scaling;
        c.gain = 0.25;
        c.offset = -3;
        c.table = {{10, -20}, {100, 40}, {200, 45}, {250, 130}};
        c.mask = 0x3C;
        c.raw = std::move(raw);
        contents.channels.push_back(std::move(c));
    };
    using S = TestChannel::Scaling;
    // The sample counts fill the 5000 ms run exactly: 500 at 10 ms, 250 at 20, 100 at 50 and 50 at
    // 100. A changed rate index needs a changed count. The 16-bit ramps stay within their range
    // (the signed one ends at 30932), while the 8-bit ones wrap.
    channel("U8 Linear", 3, true, false, S::Linear, Ramp(500, 0, 7));
    channel("S8 Linear", 4, true, true, S::Linear, Ramp(250, -128, 3));
    channel("U16 Linear", 5, false, false, S::Linear, Ramp(100, 0, 655));
    channel("S16 Linear", 6, false, true, S::Linear, Ramp(50, -32768, 1300));
    channel("U8 Table", 3, true, false, S::Table, Ramp(500, 3, 11));
    channel("U16 Table", 4, false, false, S::Table, Ramp(250, 0, 263));
    channel("U8 Mask", 5, true, false, S::Mask, Ramp(100, 0, 5));
    channel("U16 Mask", 6, false, false, S::Mask, Ramp(50, 500, 1021));
    // A maths channel carries finished values in place of raw samples and scaling: 100 of them at
    // 50 ms, from -20 to 128.5.
    TestChannel maths;
    maths.name = "Maths";
    maths.rateIndex = 5;
    maths.scaling = S::Maths;
    for (int i = 0; i < 100; ++i)
        maths.values.push_back(i * 1.5 - 20);
    contents.channels.push_back(maths);
    return contents;
}

class ChannelSamplesTest : public test::GeneratedLogs
{
};

TEST_F(ChannelSamplesTest, BuiltFilesReadBackTheirSamples)
{
    const TestLogContents contents = EveryKind();
    const int32_t session = Open(contents);
    logmodel::TDA& tda = files->Tda(session);
    ASSERT_EQ(tda.ChannelCount, int32_t(contents.channels.size()));
    for (const TestChannel& c : contents.channels) {
        const int32_t channel = tda.FindChannel(c.name);
        ASSERT_GE(channel, 0) << c.name;
        const ChannelSamples samples(tda, channel);
        const int32_t period = tda.GetRatePeriod(channel);
        EXPECT_EQ(period, logmodel::RatePeriods[c.rateIndex]) << c.name;
        if (c.scaling == TestChannel::Scaling::Maths) {
            ASSERT_EQ(samples.Count(), int64_t(c.values.size()));
            for (size_t n = 0; n < c.values.size(); ++n) {
                EXPECT_EQ(samples.Stored(int64_t(n)), c.values[n]) << c.name << " " << n;
                // Stored values come back unscaled, so exact equality is right here even for
                // doubles.
                EXPECT_EQ(tda.GetRealValue(channel, int32_t(n) * period), c.values[n]);
            }
            continue;
        }
        ASSERT_EQ(samples.Count(), int64_t(c.raw.size())) << c.name;
        EXPECT_EQ(samples.ByteWide(), c.eightBit) << c.name;
        const RawToRealTable table(tda, channel);
        const uint32_t mask = c.eightBit ? 0xFF : 0xFFFF;
        for (size_t n = 0; n < c.raw.size(); ++n) {
            // Half a period after the sample's start, so the read by time must round down to
            // sample n: for n = 2 at 10 ms it asks at 25 ms and expects the sample of 20 ms.
            const int32_t t = int32_t(n) * period + period / 2;
            const uint32_t bits = uint32_t(c.raw[n]) & mask;
            // What the file can hold of the ramp's value: its low bits, sign-extended if the
            // channel is signed. A raw 130 in a signed byte is 0x82 and reads back as -126.
            const int32_t stored = !c.isSigned  ? int32_t(bits)
                                   : c.eightBit ? int32_t(int8_t(bits))
                                                : int32_t(int16_t(bits));
            EXPECT_EQ(samples.Raw(int64_t(n)), stored) << c.name << " " << n;
            EXPECT_EQ(tda.GetRawValue(channel, t), stored) << c.name << " " << n;
            // The table is indexed by the unsigned bit pattern, not by the signed value, which
            // could be negative: a signed byte of -1 is entry 255.
            EXPECT_EQ(table[samples.Pattern(int64_t(n))], tda.GetRealValue(channel, t))
                << c.name << " " << n;
        }
        // Past the end the last sample holds.
        EXPECT_EQ(samples.IndexAt(int64_t(contents.runTime) * 10), samples.Count() - 1);
    }
}

TEST_F(ChannelSamplesTest, TableGivesRawToRealForEveryRawValue)
{
    const int32_t session = Open(EveryKind());
    logmodel::TDA& tda = files->Tda(session);
    for (int32_t channel = 0; channel < tda.ChannelCount; ++channel) {
        if (tda.IsMathsChannel(channel)) {
            // Maths values need no conversion, so their table is empty and must not be indexed.
            EXPECT_TRUE(RawToRealTable(tda, channel).Empty());
            continue;
        }
        const RawToRealTable table(tda, channel);
        const bool word = tda.IsWordChannel(channel);
        ASSERT_EQ(table.Size(), word ? 65536u : 256u) << tda.GetChannelName(channel);
        const bool isSigned = tda.Outputs[size_t(channel)].IsSigned;
        for (uint32_t bits = 0; bits < table.Size(); ++bits) {
            // Turns the table's index back into the raw value RawToReal takes: pattern 0xFF is 255
            // in an unsigned byte channel and -1 in a signed one.
            const int32_t raw = !isSigned ? int32_t(bits)
                                : word    ? int32_t(int16_t(bits))
                                          : int32_t(int8_t(bits));
            ASSERT_EQ(table[bits], tda.RawToReal(channel, raw))
                << tda.GetChannelName(channel) << " raw " << raw;
        }
    }
}

TEST(ChannelSamples, ByteOfAWordAndChannelsWithoutSamples)
{
    test::FakeDataFiles files;
    const int32_t s = files.AddInMemory(100, "mem");
    logmodel::TOutput high = test::Linear("High", 3, false, true);
    high.Stages[0].Shift = 9; // the high byte
    // Two big-endian words, 0x8122 and 0x7F33. Their high bytes, taken as signed, are the -127 and
    // 127 expected below; reading the low bytes would give 34 and 51.
    const int32_t c = files.AddChannel(s, high, {0x81, 0x22, 0x7F, 0x33});
    logmodel::TDA& tda = files.Tda(s);
    const ChannelSamples samples(tda, c);
    EXPECT_EQ(samples.Kind(), ChannelSamples::Layout::WordByte);
    EXPECT_TRUE(samples.ByteWide());
    EXPECT_EQ(samples.Raw(0), tda.GetRawValue(c, 0));
    EXPECT_EQ(samples.Raw(0), -127);
    EXPECT_EQ(samples.Raw(1), 127);
    const RawToRealTable table(tda, c);
    EXPECT_EQ(table.Size(), 256u);
    EXPECT_EQ(table[samples.Pattern(0)], tda.GetRealValue(c, 0));

    EXPECT_TRUE(ChannelSamples(tda, -1).Empty());
    EXPECT_TRUE(ChannelSamples(tda, 5).Empty());
    EXPECT_TRUE(RawToRealTable(tda, -1).Empty());
    logmodel::RawToRealCache cache;
    // Compares addresses, not contents: the second Get must hand back the table already held
    // instead of another equal one.
    EXPECT_EQ(&cache.Get(tda, c), &cache.Get(tda, c));
}

TEST_F(ChannelSamplesTest, DemoRunsHoldTheCircuitChannels)
{
    for (const auto& [tree, name, laps] : {std::tuple{samples::DemoRunTree(), "demo.stf", 4},
                                           std::tuple{samples::DemoRun2Tree(), "demo2.stf", 2}}) {
        const int32_t session = OpenTree(tree, name);
        logmodel::TDA& tda = files->Tda(session);
        const int32_t yaw = tda.FindChannel("Yaw Rate");
        const int32_t lateral = tda.FindChannel("Lateral G");
        const int32_t distance = tda.GetDistanceChannel();
        ASSERT_GE(yaw, 0);
        ASSERT_GE(distance, 0);
        int32_t beacon = tda.BeaconMode;
        EXPECT_EQ(tda.BuildLapList(beacon), laps) << name;
        // Lateral acceleration is speed times yaw rate, the speed taken from the distance.
        int checked = 0;
        // Starts 40 s into the run and stops 2 s short of its end, so the distance reads a second
        // either side of t stay inside the run.
        for (int32_t t = 40000; t + 2000 < files->GetRunTime(session); t += 3700) {
            // Metres covered in the two seconds around t, halved to give m/s. At 40 m/s and a yaw
            // rate of 20 degrees/s (0.349 rad/s) the expected lateral value is 40 x 0.349 / 9.81,
            // about 1.42 g.
            const double speed =
                (tda.GetRealValue(distance, t + 1000) - tda.GetRealValue(distance, t - 1000)) / 2;
            const double yawRad = tda.GetRealValue(yaw, t) * 3.14159265 / 180;
            EXPECT_NEAR(tda.GetRealValue(lateral, t), speed * yawRad / 9.81, 0.15)
                << name << " at " << t;
            ++checked;
        }
        // Keeps the test from passing on a run too short for the loop to compare anything.
        EXPECT_GT(checked, 10);
    }
}

} // namespace
} // namespace qyr::graphs
