// The histogram's bars, conditions, distance mode, axis rule and cache on generated files.
#include "logprog/graphs/tests/GeneratedLogs.h"

#include "logprog/graphs/HistogramModel.h"
#include "logprog/model/Vorn99Procs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace qyr::graphs {
namespace {

samples::TestChannel Channel(const std::string& name, std::vector<int32_t> raw, uint8_t rate = 3)
{
    samples::TestChannel c;
    c.name = name;
    c.rateIndex = rate;
    c.raw = std::move(raw);
    c.minimum = 0;
    c.maximum = 100;
    return c;
}

class HistogramModelTest : public test::GeneratedLogs
{
protected:
    logmodel::TDA& OpenRun(std::vector<samples::TestChannel> channels, int32_t runTime)
    {
        samples::TestLogContents contents;
        contents.runTime = runTime;
        contents.channels = std::move(channels);
        return files->Tda(Open(contents));
    }
};

HistoSettings Auto(double start, double end, int32_t bars)
{
    HistoSettings s;
    s.AutoStart = start;
    s.AutoEnd = end;
    s.Bars = bars;
    SetAutoBounds(s);
    return s;
}

TEST_F(HistogramModelTest, BoundsDecideTheBar)
{
    // Values 0..99 once each, 10 ms apart.
    std::vector<int32_t> ramp(100);
    std::iota(ramp.begin(), ramp.end(), 0);
    logmodel::TDA& tda = OpenRun({Channel("V", ramp)}, 1000);
    HistoSettings s = Auto(0, 100, 10);
    HistoResult r = CalculateHistogram(tda, s, 0, 990);
    double sum = 0;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(r.Value[size_t(i)], 100) << i; // 10 samples of 10 ms
        sum += r.Percent[size_t(i)];
    }
    EXPECT_NEAR(sum, 100, 1.1); // 1000 ms counted of 990
    // An inner bound's value (10) belongs to the upper bar; the last bound's (99) to none.
    s = Auto(0, 99, 9);
    r = CalculateHistogram(tda, s, 0, 990);
    EXPECT_EQ(r.Value[0], 110); // 0..10 with 11: bounds 0, 11, 22 ...
    EXPECT_EQ(r.Value[8], 110); // 88..98, 99 left out
    HistoSettings tens = Auto(0, 20, 5);
    r = CalculateHistogram(tda, tens, 0, 990);
    EXPECT_EQ(r.Value[0], 40); // 0..3
    EXPECT_EQ(r.Value[1], 40); // 4..7: 4 itself in the upper bar
    EXPECT_EQ(r.Value[4], 40); // 16..19; 20 equals the last bound: nowhere
}

TEST_F(HistogramModelTest, BothWalksPutValuesOnBoundsInTheSameBars)
{
    // Values 0..99, 10 ms apart, 200 times over: the whole run is long enough for the walk by
    // pattern tables, one round of 100 samples is read value by value.
    std::vector<int32_t> ramps(20000);
    for (size_t i = 0; i < ramps.size(); ++i)
        ramps[i] = int32_t(i % 100);
    logmodel::TDA& tda = OpenRun({Channel("V", ramps)}, 200000);
    HistoSettings unordered;
    unordered.Bars = 5;
    unordered.AutoRanges = false;
    unordered.Bounds = {0, 50, 20, 100, 100, 200};
    const struct
    {
        const char* what;
        HistoSettings settings;
        std::vector<double> round; // ms a bar of one round of 100 values
    } cases[] = {
        {"inner bounds go up, the last in none",
         Auto(0, 99, 9),
         {110, 110, 110, 110, 110, 110, 110, 110, 110}},
        {"bounds on values", Auto(0, 20, 5), {40, 40, 40, 40, 40}},
        {"unordered bounds", unordered, {500, 0, 500, 0, 0}},
    };
    for (const auto& c : cases) {
        const HistoResult round = CalculateHistogram(tda, c.settings, 0, 990);
        const HistoResult whole = CalculateHistogram(tda, c.settings, 0, 199990);
        for (size_t i = 0; i < c.round.size(); ++i) {
            EXPECT_EQ(round.Value[i], c.round[i]) << c.what << " bar " << i;
            EXPECT_EQ(whole.Value[i], 200 * c.round[i]) << c.what << " bar " << i;
        }
    }
}

TEST_F(HistogramModelTest, ManualBoundsNeedNotRiseAndTheFirstMatchingBarTakesTheValue)
{
    logmodel::TDA& tda = OpenRun({Channel("V", {10, 30, 60, 90, 40})}, 50);
    HistoSettings s;
    s.Bars = 5;
    s.AutoRanges = false;
    s.Bounds = {0, 50, 20, 100, 100, 200};
    const HistoResult r = CalculateHistogram(tda, s, 0, 40);
    EXPECT_EQ(r.Value[0], 30); // 10, 30 and 40 in [0, 50)
    EXPECT_EQ(r.Value[1], 0);  // [50, 20) holds nothing
    EXPECT_EQ(r.Value[2], 20); // 60, 90 in [20, 100)
}

TEST_F(HistogramModelTest, ConditionsAndTheThirdOnlyAfterASecondJoin)
{
    std::vector<int32_t> v(100, 50), a(100), b(100, 0);
    for (int i = 0; i < 100; ++i)
        a[size_t(i)] = i;
    logmodel::TDA& tda = OpenRun({Channel("V", v), Channel("A", a), Channel("B", b)}, 1000);
    HistoSettings s = Auto(0, 100, 10);
    s.When = true;
    s.Mods[0] = {tda.FindChannel("A"), 49, true};    // 50..99
    s.Mods[1] = {tda.FindChannel("B"), 0, true};     // never
    s.Mods[2] = {tda.FindChannel("A"), 1000, false}; // always
    const struct
    {
        int32_t join2, join3;
        double ms;
    } cases[] = {
        {JoinNone, JoinOr, 500}, // join 2 NONE: condition 3 ignored
        {JoinAnd, JoinNone, 0},  {JoinOr, JoinNone, 500},
        {JoinAnd, JoinOr, 1000}, // (c1 AND c2) OR c3
        {JoinOr, JoinAnd, 500},
    };
    for (const auto& c : cases) {
        s.Join2 = c.join2;
        s.Join3 = c.join3;
        EXPECT_EQ(CalculateHistogram(tda, s, 0, 990).Value[5], c.ms) << c.join2 << c.join3;
    }
}

TEST_F(HistogramModelTest, DistanceModeCountsOnlyUpToTheLastRise)
{
    // Distance rises 10 m per 10 ms up to 50 m at 50 ms, then stands still while the value
    // moves to another bar.
    std::vector<int32_t> v{5, 5, 5, 5, 5, 5, 9, 9, 9, 9}, d{0, 10, 20, 30, 40, 50, 50, 50, 50, 50};
    logmodel::TDA& tda = OpenRun({Channel("V", v), Channel("Distance", d)}, 100);
    const HistoSettings s = Auto(0, 10, 5);
    const HistoResult r = CalculateHistogram(tda, s, 0, 90, tda.FindChannel("Distance"));
    EXPECT_TRUE(r.Distance);
    EXPECT_EQ(r.StartDistance, 0);
    EXPECT_EQ(r.EndDistance, 50);
    // The sample at the zoom start joins the first rise: 20 m for 10 m of travel, then 10 m
    // a sample, so the bar holding everything shows 120 %.
    EXPECT_EQ(r.Value[2], 60);
    EXPECT_DOUBLE_EQ(r.Percent[2], 120);
    // The time after 50 ms never meets a rise.
    EXPECT_EQ(r.Value[4], 0);
    const HistoAxis axis = HistogramAxis(r, 5);
    EXPECT_EQ(axis.P, 2);
    EXPECT_EQ(HistogramYLabel(axis, 4), "200");
}

// The one bar rule of both walks (the long runs' per-pattern tables, the short zooms' values):
// the first bar i with b_i <= v < b_i+1, or n, however the bar is found.
TEST(HistoBarRule, EdgesOfEvenRisingAndUnorderedBounds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using B = std::vector<double>;
    const B even{0, 2, 4, 6, 8, 10}, uneven{0, 1, 10, 100, 1000, 10000}, empty{0, 5, 5, 10, 20, 30},
        unordered{0, 50, 20, 100, 100, 200}, flat{5, 5, 5, 5, 5, 5};
    const struct
    {
        const char* what;
        const B& bounds;
        double v;
        int32_t bar;
    } cases[] = {
        {"even: the first bound", even, 0, 0},
        {"even: an inner bound goes up", even, 4, 2},
        {"even: just below an inner bound", even, std::nextafter(4.0, 0.0), 1},
        {"even: the last bound in no bar", even, 10, 5},
        {"even: just below the last bound", even, std::nextafter(10.0, 0.0), 4},
        {"even: below the first bound", even, -1e-300, 5},
        {"even: NaN", even, nan, 5},
        {"even: infinity", even, inf, 5},
        {"even: minus infinity", even, -inf, 5},
        {"rising: an inner bound", uneven, 1, 1},
        {"rising: just below a bound", uneven, std::nextafter(100.0, 0.0), 2},
        {"rising: the last bound", uneven, 10000, 5},
        {"rising: NaN", uneven, nan, 5},
        {"an empty bar is passed over", empty, 5, 2},
        {"unordered: the first matching bar", unordered, 30, 0},
        {"unordered: past a bar that holds nothing", unordered, 60, 2},
        {"unordered: an equal pair of bounds", unordered, 100, 4},
        {"unordered: the last bound", unordered, 200, 5},
        {"all bounds equal", flat, 5, 5},
    };
    for (const auto& c : cases) {
        std::array<double, HistoSlots> b{};
        std::copy(c.bounds.begin(), c.bounds.end(), b.begin());
        EXPECT_EQ(HistoBarRule(b, 5).Of(c.v), c.bar) << c.what;
    }
    // Bounds made by SetAutoBounds are equal only within rounding: every bound, its
    // neighbours and values between give the first rule's bar.
    const double ranges[][2] = {{-10, 117.5}, {0, 0.3}, {0.1, 0.7}, {-1e6, 1e-3}, {1e-9, 3e-9}};
    std::mt19937 random(3);
    for (const auto& range : ranges) {
        for (int32_t n = HistoMinBars; n <= HistoMaxBars; ++n) {
            HistoSettings s = Auto(range[0], range[1], n);
            const HistoBarRule rule(s.Bounds, n);
            auto reference = [&](double v) {
                for (int32_t i = 0; i < n; ++i)
                    if (s.Bounds[size_t(i)] <= v && v < s.Bounds[size_t(i) + 1])
                        return i;
                return n;
            };
            std::vector<double> values;
            for (int32_t i = 0; i <= n; ++i) {
                const double b = s.Bounds[size_t(i)];
                values.insert(values.end(), {b, std::nextafter(b, -inf), std::nextafter(b, inf)});
            }
            std::uniform_real_distribution<double> any(range[0] - 1, range[1] + 1);
            for (int k = 0; k < 200; ++k)
                values.push_back(any(random));
            for (double v : values)
                ASSERT_EQ(rule.Of(v), reference(v))
                    << range[0] << ".." << range[1] << " n " << n << " v " << v;
        }
    }
}

TEST(HistogramAxis, TopPercentageRule)
{
    const struct
    {
        double largest; // ms of a 1000 ms zoom
        int32_t p;
        const char* top;
    } cases[] = {{370, 40, "40"}, {42, 5, "5"}, {1000, 100, "100"}, {0, 1, "1"}, {99, 10, "10"}};
    for (const auto& c : cases) {
        HistoResult r;
        r.Start = 0;
        r.End = 1000;
        r.Value[3] = c.largest;
        const HistoAxis a = HistogramAxis(r, 10);
        EXPECT_EQ(a.P, c.p) << c.largest;
        EXPECT_EQ(HistogramYLabel(a, 4), c.top) << c.largest;
    }
}

// The bounds' labels, as the histogram lays them out: a fixed-width font of 6 pixels a letter
// centred on each bound over a frame of the given width.
std::vector<std::pair<int32_t, int32_t>> LabelSpans(const std::vector<double>& bounds,
                                                    int32_t width)
{
    std::vector<std::pair<int32_t, int32_t>> spans;
    const double span = bounds.back() - bounds.front();
    for (double b : bounds) {
        const int32_t x = int32_t(std::lround((b - bounds.front()) * width / span));
        const int32_t w = 6 * int32_t(logmodel::FormatReal(b).size());
        spans.emplace_back(x - w / 2, x - w / 2 + w);
    }
    return spans;
}

TEST(HistogramLabelsShown, NoTwoDrawnLabelsRunTogether)
{
    std::vector<double> fifteen; // -100 to 150 in 15 bars
    for (int i = 0; i <= 15; ++i)
        fifteen.push_back(-100 + i * 250.0 / 15);
    const struct
    {
        const char* what;
        std::vector<double> bounds;
        int32_t width;
        std::vector<int32_t> shown; // empty: only checked for overlaps
    } cases[] = {
        {"wide: all", {0, 10, 20, 30}, 600, {0, 1, 2, 3}},
        {"15 bars, narrow", fifteen, 420, {}},
        {"15 bars, wide", fifteen, 2000, {}},
        {"the last takes the place of one too close", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 90, {}},
        {"falling bounds", {100, 80, 60, 40, 20, 0}, 60, {}},
        {"one bar", {0, 1}, 5, {0}},
    };
    for (const auto& c : cases) {
        const auto spans = LabelSpans(c.bounds, c.width);
        const auto shown = HistogramLabelsShown(spans, 6);
        ASSERT_FALSE(shown.empty()) << c.what;
        EXPECT_EQ(shown.front(), 0) << c.what;
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j) {
                const auto& a = spans[size_t(shown[i])];
                const auto& b = spans[size_t(shown[j])];
                EXPECT_TRUE(a.second + 6 <= b.first || b.second + 6 <= a.first)
                    << c.what << ": " << shown[i] << " and " << shown[j];
            }
        if (!c.shown.empty())
            EXPECT_EQ(shown, c.shown) << c.what;
        // Thinned evenly, with the axis's end where there is room for it.
        if (shown.size() > 2) {
            const int32_t k = shown[1] - shown[0];
            for (size_t i = 1; i + 1 < shown.size(); ++i)
                EXPECT_EQ(shown[i] - shown[i - 1], k) << c.what;
            EXPECT_EQ(shown.back(), int32_t(c.bounds.size()) - 1) << c.what;
        }
    }
    // The 15 bars of 420 pixels show fewer, but more than the ends alone.
    const auto narrow = HistogramLabelsShown(LabelSpans(fifteen, 420), 6);
    EXPECT_LT(narrow.size(), 16u);
    EXPECT_GT(narrow.size(), 2u);
}

TEST_F(HistogramModelTest, EqualsAReferenceOnRandomData)
{
    std::mt19937 random(11);
    std::vector<int32_t> v(3000), m(3000);
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = int32_t(random() % 256);
        m[i] = int32_t(random() % 256);
    }
    auto channel = [](std::string name, std::vector<int32_t> raw) {
        samples::TestChannel c = Channel(std::move(name), std::move(raw));
        c.gain = 0.5;
        c.offset = -10;
        c.minimum = -10;
        c.maximum = 117.5;
        return c;
    };
    logmodel::TDA& tda = OpenRun({channel("V", v), channel("M", m)}, 30000);
    HistoSettings s = Auto(-10, 117.5, 13);
    s.When = true;
    s.Mods[0] = {tda.FindChannel("M"), 40, true};
    const int32_t vc = tda.FindChannel("V"), mc = tda.FindChannel("M");
    s.BaseChannel = vc;
    const HistoResult r = CalculateHistogram(tda, s, 1234, 25678);
    std::array<double, HistoSlots> expected{};
    for (int32_t t = 1240; t <= 25678; t += 10) {
        if (!(tda.GetRealValue(mc, t) > 40))
            continue;
        const double x = tda.GetRealValue(vc, t);
        for (int i = 0; i < 13; ++i)
            if (s.Bounds[size_t(i)] <= x && x < s.Bounds[size_t(i) + 1]) {
                expected[size_t(i)] += 10;
                break;
            }
    }
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(r.Value[size_t(i)], expected[size_t(i)]) << i;
        EXPECT_DOUBLE_EQ(r.Percent[size_t(i)], expected[size_t(i)] / (25678 - 1234) * 100);
    }
}

TEST_F(HistogramModelTest, EqualsAReferenceWhateverTheWidthsPeriodsJoinsAndRange)
{
    // Long enough runs that the whole-run cases look values up per raw pattern, while the
    // short zooms read value by value: both must give the reference's times. The base channels
    // end before the run (times past their last sample read that sample), the condition
    // channels run at other periods, faster and slower, and one ends early too.
    std::mt19937 random(29);
    auto make = [&random](std::string name, uint8_t rate, bool eightBit, size_t count) {
        samples::TestChannel c;
        c.name = std::move(name);
        c.rateIndex = rate;
        c.eightBit = eightBit;
        c.isSigned = eightBit;
        c.gain = eightBit ? 1 : 0.01;
        c.offset = eightBit ? 0 : -50;
        c.raw.resize(count);
        for (int32_t& r : c.raw)
            r = eightBit ? int32_t(random() % 256) - 128 : int32_t(random() % 65536);
        return c;
    };
    logmodel::TDA& tda =
        OpenRun({make("V16", 3, false, 38000), make("V8", 2, true, 78000),
                 make("A", 4, false, 20000), make("B", 1, true, 200000), make("C", 6, false, 3000)},
                400000);
    const int32_t v16 = tda.FindChannel("V16"), v8 = tda.FindChannel("V8"),
                  a = tda.FindChannel("A"), b = tda.FindChannel("B"), c = tda.FindChannel("C");
    const struct
    {
        int32_t base, conditions, join2, join3, from, to;
    } cases[] = {
        {v16, 0, JoinNone, JoinNone, 0, 399999},  {v16, 1, JoinNone, JoinNone, 1234, 399990},
        {v8, 3, JoinAnd, JoinOr, 0, 400000},      {v8, 3, JoinOr, JoinAnd, 777, 399000},
        {v8, 2, JoinOr, JoinNone, 3, 399999},     {v16, 1, JoinNone, JoinNone, 5000, 6000},
        {v8, 3, JoinAnd, JoinOr, 389000, 399999},
    };
    for (const auto& k : cases) {
        const bool eightBit = k.base == v8;
        HistoSettings s = eightBit ? Auto(-100, 100, 20) : Auto(-50, 600, 17);
        s.BaseChannel = k.base;
        s.When = k.conditions > 0;
        s.Join2 = k.conditions >= 2 ? k.join2 : JoinNone;
        s.Join3 = k.conditions >= 3 ? k.join3 : JoinNone;
        s.Mods[0] = {a, 280, true};
        s.Mods[1] = {b, -20, false};
        s.Mods[2] = {c, 100, true};
        const HistoResult r = CalculateHistogram(tda, s, k.from, k.to);

        const int32_t p = tda.GetRatePeriod(k.base);
        std::array<double, HistoSlots> expected{};
        for (int32_t t = (k.from + p - 1) / p * p; t <= k.to; t += p) {
            bool holds = true;
            if (s.When) {
                holds = tda.GetRealValue(a, t) > 280;
                if (s.Join2 != JoinNone) {
                    const bool two = tda.GetRealValue(b, t) < -20;
                    holds = s.Join2 == JoinAnd ? holds && two : holds || two;
                    if (s.Join3 != JoinNone) {
                        const bool three = tda.GetRealValue(c, t) > 100;
                        holds = s.Join3 == JoinAnd ? holds && three : holds || three;
                    }
                }
            }
            if (!holds)
                continue;
            const double x = tda.GetRealValue(k.base, t);
            for (int i = 0; i < s.Bars; ++i)
                if (s.Bounds[size_t(i)] <= x && x < s.Bounds[size_t(i) + 1]) {
                    expected[size_t(i)] += p;
                    break;
                }
        }
        double total = 0;
        for (int i = 0; i < HistoSlots; ++i) {
            EXPECT_EQ(r.Value[size_t(i)], expected[size_t(i)])
                << k.base << " " << k.from << " " << i;
            EXPECT_DOUBLE_EQ(r.Percent[size_t(i)], expected[size_t(i)] / (k.to - k.from) * 100);
            total += expected[size_t(i)];
        }
        EXPECT_GT(total, 0) << k.base << " " << k.from;
    }
}

TEST_F(HistogramModelTest, LinearScalesEitherWayEqualAReference)
{
    // Whole runs long enough for the per-pattern tables, on scales that keep the raw order and
    // scales that turn it round, signed and unsigned, with values landing on the bounds; bounds
    // that do not rise ask every pattern.
    std::mt19937 random(41);
    auto make = [&random](std::string name, bool isSigned, double gain, double offset) {
        samples::TestChannel c;
        c.name = std::move(name);
        c.rateIndex = 3;
        c.isSigned = isSigned;
        c.gain = gain;
        c.offset = offset;
        c.raw.resize(40000);
        for (int32_t& r : c.raw)
            r = int32_t(random() % 65536) - (isSigned ? 32768 : 0);
        return c;
    };
    logmodel::TDA& tda = OpenRun(
        {make("Up", false, 0.5, -1000), make("Down", true, -0.25, 300), make("Cond", true, -1, 0)},
        400000);
    const int32_t up = tda.FindChannel("Up"), down = tda.FindChannel("Down"),
                  cond = tda.FindChannel("Cond");
    struct Case
    {
        int32_t base;
        bool when, above, rising;
    };
    for (const Case& k : {Case{up, false, false, true}, Case{down, true, true, true},
                          Case{down, true, false, false}, Case{up, true, false, false}}) {
        HistoSettings s = k.base == up ? Auto(-1000, 31000, 16) : Auto(-8000, 8500, 11);
        if (!k.rising)
            std::swap(s.Bounds[3], s.Bounds[7]);
        s.BaseChannel = k.base;
        s.When = k.when;
        s.Mods[0] = {cond, 1000, k.above};
        const HistoResult r = CalculateHistogram(tda, s, 0, 399999);
        const int32_t p = tda.GetRatePeriod(k.base);
        std::array<double, HistoSlots> expected{};
        for (int32_t t = 0; t <= 399999; t += p) {
            const double c = tda.GetRealValue(cond, t);
            if (s.When && !(k.above ? c > 1000 : c < 1000))
                continue;
            const double x = tda.GetRealValue(k.base, t);
            for (int i = 0; i < s.Bars; ++i)
                if (s.Bounds[size_t(i)] <= x && x < s.Bounds[size_t(i) + 1]) {
                    expected[size_t(i)] += p;
                    break;
                }
        }
        for (int i = 0; i < s.Bars; ++i)
            EXPECT_EQ(r.Value[size_t(i)], expected[size_t(i)]) << k.base << " " << i;
    }
}

TEST_F(HistogramModelTest, CacheAndClampsAndEqualBounds)
{
    logmodel::TDA& tda = OpenRun({Channel("V", {1, 2, 3})}, 30);
    HistoCache cache;
    HistoSettings s = Auto(0, 10, 5);
    cache.Get(tda, s, 0, 20, -1);
    cache.Get(tda, s, 0, 20, -1);
    EXPECT_EQ(cache.Calculations(), 1);
    cache.Get(tda, s, 0, 10, -1);
    s.Bars = 6;
    cache.Get(tda, s, 0, 10, -1);
    EXPECT_EQ(cache.Calculations(), 3);
    EXPECT_EQ(ClampBars(100), 20);
    EXPECT_EQ(ClampBars(0), 5);
    HistoSettings flat = Auto(3, 3, 10);
    EXPECT_FALSE(BoundsUsable(flat));
    HistoSettings zero;
    zero.AutoRanges = false;
    EXPECT_FALSE(BoundsUsable(zero));
    EXPECT_TRUE(BoundsUsable(Auto(0, 1, 5)));
    // A bar count from a template beyond 20 never reaches past the bounds' slots.
    HistoSettings many = Auto(0, 10, 500);
    EXPECT_EQ(many.Bars, 20);
    EXPECT_NO_THROW(CalculateHistogram(tda, many, 0, 20));
}

} // namespace
} // namespace qyr::graphs
