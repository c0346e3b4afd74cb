/*
 * Checks the statistics of a channel over a time range: the extremes, the time each is first met,
 * and the average. CalculateChannelStat is held against figures worked out by hand and against
 * Reference, a plain walk that reads TDA once per period, on random data and on walks long enough
 * for its faster ways. The rest covers what surrounds the figures: the cache that avoids
 * recalculating them, their text in cells, on the clipboard and in captions, and the channel
 * groups they can be limited to. Channels made by Add share one file in memory per test, while the
 * maths and group tests write a log and open it.
 */
#include "logprog/graphs/ChannelStats.h"

#include "logprog/graphs/tests/GeneratedLogs.h"
#include "logprog/graphs/tests/GraphFixtures.h"

#include "tools/samples/VelmoraTree.h"

#include <gtest/gtest.h>

#include <random>

namespace qyr::graphs {
namespace {

using test::Bytes;
using test::Linear;

// The literal calculation, one TDA read per time: the reference the fast walk must equal.
ChannelStat Reference(const logmodel::TDA& tda, int32_t c, int32_t s, int32_t e, bool real)
{
    // With real false the raw value is taken as it is, without the channel's scaling.
    auto value = [&](int32_t t) {
        return real ? tda.GetRealValue(c, t) : double(tda.GetRawValue(c, t));
    };
    const int32_t p = tda.GetRatePeriod(c);
    ChannelStat r;
    double v = value(s), sum = v;
    int n = 1;
    r.Minimum = r.Maximum = v;
    r.MinimumTime = r.MaximumTime = s;
    int32_t t = s + p;
    // The body runs before the end is tested, so the sample at s + p counts even when it lies past
    // e: 500 to 505 at 10 ms takes the samples at 500 and 510. The fast walk must do the same.
    do {
        v = value(t);
        // Strictly greater, as the minimum is strictly less: of equal extremes the first keeps its
        // time, and a constant channel reports the start for both.
        if (v > r.Maximum) {
            r.Maximum = v;
            r.MaximumTime = t;
        }
        if (v < r.Minimum) {
            r.Minimum = v;
            r.MinimumTime = t;
        }
        sum += v;
        ++n;
        t += p;
    } while (t <= e);
    // Divides by the reads made, not by the samples stored; reads past the last sample repeat it
    // and count each time.
    r.Average = sum / n;
    return r;
}

class ChannelStatsTest : public test::GeneratedLogs
{
protected:
    // A channel of 10 ms samples in a file in memory; its index.
    int32_t Add(logmodel::TOutput output, const std::vector<int32_t>& raw)
    {
        // The first Add makes the file, and later ones put their channels in the same one. A test
        // that needs another run length sets session itself before its first Add.
        if (session < 0)
            session = files->AddInMemory(10000, "mem.stf");
        // Read before the call below moves output away, as the order in which a call's arguments
        // are evaluated is not fixed.
        const bool eight = output.EightBit != 0;
        return files->AddChannel(session, std::move(output), Bytes(raw, eight));
    }
    // Valid only once session is set, by Add or by the test.
    logmodel::TDA& Tda() { return files->Tda(session); }
    int32_t session = -1;
};

// Each value equals its sample index, so at 10 ms the value expected at time t is t / 10, rounded
// down.
std::vector<int32_t> Ramp(int n)
{
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    return v;
}

TEST_F(ChannelStatsTest, CalculationCases)
{
    const int32_t ramp = Add(Linear("Ramp", 3, false, false), Ramp(100));
    const int32_t flat = Add(Linear("Flat", 3, false, false), std::vector<int32_t>(100, 7));
    // 96 samples of 10, two of 90 and two of 1 add up to 1142, hence the average of 11.42. The
    // first 90 is at 200 ms and the first 1 at 300 ms.
    std::vector<int32_t> twice(100, 10);
    twice[20] = twice[60] = 90;
    twice[30] = twice[70] = 1;
    const int32_t peaks = Add(Linear("Peaks", 3, false, false), twice);
    // A scaled 8-bit channel: real = raw x 0.5 + 10.
    const int32_t scaled = Add(Linear("Scaled", 3, true, false, 0.5, 10), {200, 100, 50, 250});
    // The expected figures stand in the order minimum, its time, maximum, its time, average. For
    // the scaled channel the real values are 110, 60, 35 and 135, which average 85; with real
    // false the raw 200, 100, 50 and 250 average 150.
    struct Case
    {
        const char* name;
        int32_t channel, start, end;
        bool real;
        ChannelStat expected;
    } cases[] = {
        {"ramp over the run", ramp, 0, 990, true, {0, 0, 99, 990, 49.5}},
        // Shorter than one period: the samples at S and S + p.
        {"zoom within one period", ramp, 500, 505, true, {50, 500, 51, 510, 50.5}},
        {"constant at the zoom start", flat, 120, 400, true, {7, 120, 7, 120, 7}},
        {"equal extremes: the first", peaks, 0, 990, true, {1, 300, 90, 200, 1142 / 100.0}},
        {"raw values in A-D mode", scaled, 0, 30, false, {50, 20, 250, 30, 150}},
        {"real values", scaled, 0, 30, true, {35, 20, 135, 30, 85}},
        // Past the last sample every time reads the last one.
        {"beyond the samples", ramp, 980, 1020, true, {98, 980, 99, 990, (98 + 99 * 4) / 5.0}},
    };
    // Reference is held to the hand-worked figures as well, since both must equal the same result;
    // the random tests below can then rely on it.
    for (const Case& c : cases) {
        const ChannelStat got = CalculateChannelStat(Tda(), c.channel, c.start, c.end, c.real);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(got, Reference(Tda(), c.channel, c.start, c.end, c.real)) << c.name;
    }
}

TEST_F(ChannelStatsTest, EqualsTheReferenceOnRandomData)
{
    // A fixed seed, so a failure comes back with the same data on the next run.
    std::mt19937 random(125);
    std::vector<int32_t> raw(3000);
    for (auto& v : raw)
        v = int32_t(random() % 65536);
    logmodel::TOutput table = Linear("Table", 4, false, true);
    table.Stages[0].Kind = logmodel::dataitems::Table;
    table.Stages[0].Points = {{0, -5}, {20000, 3}, {40000, 3.5}, {65535, 12}};
    // The word channel's 3000 samples at 10 ms and the byte channel's 600 at 50 ms both last 30 s,
    // while the ranges below start as late as 40 s and may end near 60 s. Many walks so run past
    // the last sample, and some begin there.
    const int32_t channels[] = {Add(Linear("Word", 3, false, true, 0.01, -3), raw),
                                Add(Linear("Byte", 5, true, false, 2, 1),
                                    std::vector<int32_t>(raw.begin(), raw.begin() + 600)),
                                Add(table, raw)};
    for (int round = 0; round < 50; ++round) {
        const int32_t s = int32_t(random() % 40000);
        const int32_t e = s + int32_t(random() % 20000);
        // Every third round, from the first on, compares raw values instead of real ones.
        const bool real = round % 3 != 0;
        for (int32_t c : channels) {
            const ChannelStat got = CalculateChannelStat(Tda(), c, s, e, real);
            const ChannelStat want = Reference(Tda(), c, s, e, real);
            EXPECT_EQ(got.Minimum, want.Minimum);
            EXPECT_EQ(got.MinimumTime, want.MinimumTime);
            EXPECT_EQ(got.Maximum, want.Maximum);
            EXPECT_EQ(got.MaximumTime, want.MaximumTime);
            // Only the average has a tolerance, relative to its size: adding in another order, or
            // scaling a sum of raw values, rounds differently. The extremes are single converted
            // values and must match exactly.
            EXPECT_NEAR(got.Average, want.Average, 1e-9 * (1 + std::abs(want.Average)))
                << c << " " << s << ".." << e;
        }
    }
}

// Walks longer than a channel's table take the extremes and the sum from the raw samples in
// one pass (by the linear scale, or converting each value once) wherever the conversion
// strictly rises or falls; the figures must stay the literal calculation's.
TEST_F(ChannelStatsTest, OnePassOverTheRawSamplesEqualsTheReference)
{
    constexpr int Samples = 70000; // past the 65,536 patterns of a 16-bit channel
    std::mt19937 random(7);
    std::vector<int32_t> raw(Samples);
    // Between 8000 and 57999, which leaves room outside for the planted 60000 and 100 to be the
    // outright extremes of the unsigned channels.
    for (auto& v : raw)
        v = int32_t(8000 + random() % 50000);
    // Equal extremes at two places: the first counts.
    raw[1000] = raw[50000] = 60000;
    raw[2000] = raw[60000] = 100;
    std::vector<int32_t> bytes(Samples);
    for (auto& v : bytes)
        v = int32_t(random() % 256);
    // Points pair a raw value with its real one. The shape they draw decides whether the order of
    // raw values says anything about the order of real ones.
    auto table = [](const std::string& name, std::vector<std::pair<uint16_t, double>> points) {
        logmodel::TOutput o = Linear(name, 0, false, false);
        o.Stages[0].Kind = logmodel::dataitems::Table;
        o.Stages[0].Points = std::move(points);
        return o;
    };
    session = files->AddInMemory(Samples, "long.stf");
    // On a falling scale the greatest raw value gives the least real one, so minimum and maximum
    // change places. With a turn, raw order is no guide: the least value, -2, belongs to raw 30000
    // in the middle. On the flat, raw 30000 to 40000 all convert to 2, so different raw values tie
    // and the first time cannot be told from a single raw extreme.
    const struct
    {
        const char* what;
        int32_t channel;
    } channels[] = {
        {"rising linear", Add(Linear("Up", 0, false, false, 0.01, -3), raw)},
        {"falling linear, signed", Add(Linear("Down", 0, false, true, -0.5, 7), raw)},
        {"rising table",
         Add(table("Curve", {{0, -5}, {20000, 3}, {40000, 3.5}, {65535, 12}}), raw)},
        {"falling table", Add(table("Fall", {{0, 50}, {65535, -50}}), raw)},
        {"table with a turn", Add(table("Turn", {{0, 5}, {30000, -2}, {65535, 8}}), raw)},
        {"table with a flat",
         Add(table("Flat", {{0, 0}, {30000, 2}, {40000, 2}, {65535, 8}}), raw)},
        {"8-bit, signed, falling", Add(Linear("Byte", 0, true, true, -2, 1), bytes)},
    };
    // The starts step past the planted samples in turn. From 0 both pairs are whole; from 1500 the
    // first 60000, at 1000, is left out; from 2500 the first 100, at 2000, is gone too, and the
    // later copies must be found. The last range also ends 300 ms beyond the samples.
    const struct
    {
        int32_t start, end;
    } ranges[] = {{0, Samples - 1}, {1500, 68000}, {2500, Samples + 300}};
    for (const auto& c : channels) {
        for (const auto& r : ranges) {
            for (bool real : {true, false}) {
                SCOPED_TRACE(std::string(c.what) + " " + std::to_string(r.start) + ".." +
                             std::to_string(r.end) + (real ? " real" : " raw"));
                const ChannelStat got =
                    CalculateChannelStat(Tda(), c.channel, r.start, r.end, real);
                const ChannelStat want = Reference(Tda(), c.channel, r.start, r.end, real);
                EXPECT_EQ(got.Minimum, want.Minimum);
                EXPECT_EQ(got.MinimumTime, want.MinimumTime);
                EXPECT_EQ(got.Maximum, want.Maximum);
                EXPECT_EQ(got.MaximumTime, want.MaximumTime);
                EXPECT_NEAR(got.Average, want.Average, 1e-9 * (1 + std::abs(want.Average)));
            }
        }
    }
}

TEST_F(ChannelStatsTest, MathsChannelsGiveTheirStoredValues)
{
    samples::TestLogContents contents;
    contents.runTime = 1000;
    samples::TestChannel maths;
    maths.name = "Calc";
    maths.scaling = samples::TestChannel::Scaling::Maths;
    // Two equal peaks, at 20 and 30 ms, so the first must be reported. The range below ends at 40
    // ms, on the fifth and last value.
    maths.values = {1.5, -2.25, 8.0, 8.0, 0.5};
    contents.channels = {maths};
    const int32_t s = Open(contents);
    logmodel::TDA* tda = nullptr;
    ASSERT_TRUE(files->GetDataAccess(s, tda));
    const int32_t c = tda->FindChannel("Calc");
    ASSERT_GE(c, 0);
    // A maths channel has no raw form, so both settings must give the same figures; the average is
    // 15.75 / 5 = 3.15.
    for (bool real : {true, false}) {
        const ChannelStat got = CalculateChannelStat(*tda, c, 0, 40, real);
        EXPECT_EQ(got, (ChannelStat{-2.25, 10, 8.0, 20, (1.5 - 2.25 + 8 + 8 + 0.5) / 5}));
    }
}

TEST_F(ChannelStatsTest, CacheCalculatesOnlyWhenItsKeyChanges)
{
    Add(Linear("Ramp", 3, false, false), Ramp(100));
    StatsCache cache;
    cache.Get(Tda(), 0, 990, true, 0);
    cache.Get(Tda(), 0, 990, true, 0); // a cursor move: same range
    EXPECT_EQ(cache.Calculations(), 1);
    cache.Get(Tda(), 100, 500, true, 0); // zoomed
    EXPECT_EQ(cache.Calculations(), 2);
    // The ramp's sample at 100 ms is 10, which shows that the figures held are those of the new
    // range and not the earlier ones.
    EXPECT_EQ(cache.Stats()[0].Minimum, 10);
    cache.Get(Tda(), 100, 500, true, 0);
    EXPECT_EQ(cache.Calculations(), 2);
    // The value mode and the group are each part of the key, so both calls miss although the range
    // stays the same: the count goes from 2 to 4.
    cache.Get(Tda(), 100, 500, false, 0); // A-D mode
    cache.Get(Tda(), 100, 500, false, 1); // another group
    EXPECT_EQ(cache.Calculations(), 4);
    // Another channel in the file (a maths channel calculated): calculated again.
    Add(Linear("New", 3, false, false), Ramp(10));
    EXPECT_EQ(cache.Get(Tda(), 100, 500, false, 1).size(), 2u);
    EXPECT_EQ(cache.Calculations(), 5);
}

TEST(ChannelStatsText, NumbersTimesAndRows)
{
    // Five significant digits with trailing zeros dropped. The choice of exponent form follows the
    // rounded value: 99999.4 rounds to 99999 and stays plain, while 99999.5 rounds up to 100000
    // and becomes 1E+0005. At the small end 0.00001 is still plain.
    const std::pair<double, const char*> numbers[] = {
        {49.5, "49.5"},
        {0, "0"},
        {99, "99"},
        {-3.25, "-3.25"},
        {1.0 / 3, "0.33333"},
        {12345.6, "12346"},
        {99999.4, "99999"},
        {123456, "1.2346E+0005"},
        {99999.5, "1E+0005"},
        {0.00001, "0.00001"},
        {0.000001234, "1.234E-0006"},
        {-2e9, "-2E+0009"},
    };
    for (const auto& [value, text] : numbers)
        EXPECT_EQ(StatNumberText(value), text) << value;
    // Milliseconds become minutes and two-digit seconds; a fraction follows only if there is one,
    // without its trailing zeros.
    EXPECT_EQ(StatTimeText(65250), "1:05.25");
    EXPECT_EQ(StatTimeText(7000), "0:07");
    EXPECT_EQ(StatTimeText(990), "0:00.99");
    const std::vector<std::string> row = {"Ramp", "0", "0:00", "99", "0:00.99", "49.5"};
    EXPECT_EQ(StatsRowTexts("Ramp", {0, 0, 99, 990, 49.5}), row);
    // A click on a row goes to a time by column: the minimum and its time (1, 2) or the maximum
    // and its time (3, 4). Times are rounded to the nearest whole, 10.4 to 10 and 20.6 to 21. The
    // name and the average have no time and give -1.
    EXPECT_EQ(StatsGotoTime({0, 10.4, 5, 20.6, 2}, 1), 10);
    EXPECT_EQ(StatsGotoTime({0, 10.4, 5, 20.6, 2}, 4), 21);
    EXPECT_EQ(StatsGotoTime({0, 10.4, 5, 20.6, 2}, 0), -1);
    EXPECT_EQ(StatsGotoTime({0, 10.4, 5, 20.6, 2}, 5), -1);
}

TEST(ChannelStatsText, ClipboardTextEndsEveryCellWithATab)
{
    // The callback is asked by row, then column. The title line gets no tab, and each line, the
    // last one too, ends in CR LF.
    const std::string text =
        TableClipboardText("Statistics - a.stf : 0:00 to 0:01", 2, 3,
                           [](int r, int c) { return std::to_string(r) + std::to_string(c); });
    EXPECT_EQ(text, "Statistics - a.stf : 0:00 to 0:01\r\n00\t01\t02\t\r\n10\t11\t12\t\r\n");
}

TEST_F(ChannelStatsTest, GroupsAndTheirPresentMembers)
{
    samples::TestLogContents contents;
    contents.runTime = 1000;
    for (const char* name : {"Water Temp", "Engine Speed", "Throttle"}) {
        samples::TestChannel c;
        c.name = name;
        c.raw = Ramp(100);
        contents.channels.push_back(c);
    }
    samples::VlmNode root = samples::TestLogTree(contents);
    samples::VlmNode& logger = root.children.at(0);
    // A group's members are themselves nodes of the Group kind that carry just a channel's name.
    // "Oil Pressure" names a channel this log does not have.
    for (const auto& [group, members] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"Temps", {"Water Temp"}}, {"Engine", {"Throttle", "Oil Pressure", "Engine Speed"}}}) {
        samples::VlmNode node = samples::Node(logmodel::dataitems::Group);
        node.Set(samples::Text(logmodel::dataitems::Name, group));
        for (const std::string& m : members) {
            samples::VlmNode member = samples::Node(logmodel::dataitems::Group);
            member.Set(samples::Text(logmodel::dataitems::Name, m));
            node.Add(std::move(member));
        }
        logger.Add(std::move(node));
    }
    const int32_t s = OpenTree(root, "groups.stf");
    EXPECT_EQ(OutputGroupNames(s), (std::vector<std::string>{"Temps", "Engine"}));
    logmodel::TDA* tda = nullptr;
    ASSERT_TRUE(files->GetDataAccess(s, tda));
    std::vector<std::pair<std::string, int32_t>> list;
    // Group 2 is "Engine", counted from 1. Its absent member is left out, and "Engine Speed" comes
    // before "Throttle" although the group names them the other way round.
    logmodel::FillChannelList(*tda, list, 2, s);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].first, "Engine Speed");
    EXPECT_EQ(list[1].first, "Throttle");
}

TEST_F(ChannelStatsTest, RangeTextNamesTheFileAndTheZoom)
{
    Add(Linear("Ramp", 3, false, false), Ramp(100));
    GraphState state;
    state.Session = session;
    state.ZoomStart = 1500;
    state.ZoomEnd = 65250;
    EXPECT_EQ(GraphRangeText(state, *files, true), "mem.stf : 0:01.5 to 1:05.25");
    EXPECT_EQ(GraphRangeText(state, *files, false), "mem.stf");
    // Makes the ramp serve as the distance: the zoom's times are looked up in it, so 205 ms falls
    // in sample 20 and reads 20m, and 990 ms reads 99m.
    state.RowDistanceChannels = {0};
    state.DistPlot = true;
    state.ZoomStart = 205;
    state.ZoomEnd = 990;
    EXPECT_EQ(GraphRangeText(state, *files, true), "mem.stf : 20m  to 99m");
    // The state still holds the closed session's handle; the text must then be empty.
    files->Close(session);
    EXPECT_EQ(GraphRangeText(state, *files, true), "");
}

} // namespace
} // namespace qyr::graphs
