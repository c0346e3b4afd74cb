#include "logprog/graphs/AlarmEvaluation.h"

#include "logprog/graphs/tests/GeneratedLogs.h"

#include <gtest/gtest.h>

#include <random>

namespace qyr::graphs {
namespace {

using samples::TestChannel;
using samples::TestLogContents;
namespace vlm = logmodel::vlm;

// A linear channel with gain 1: its real values are its raw samples.
TestChannel Plain(std::string name, uint8_t rateIndex, std::vector<int32_t> raw)
{
    TestChannel c;
    c.name = std::move(name);
    c.rateIndex = rateIndex;
    c.raw = std::move(raw);
    return c;
}

AlarmDefinition Above(std::string name, std::string channel, double limit)
{
    return {std::move(name), {AlarmCondition{std::move(channel), 2, limit, {}}}};
}

class AlarmEvaluationTest : public test::GeneratedLogs
{
protected:
    std::vector<TActiveAlarm> Evaluate(const TestLogContents& contents,
                                       const std::vector<AlarmDefinition>& alarms)
    {
        const int32_t session = Open(contents);
        return EvaluateAlarms(alarms, files->Tda(session), files->GetRunTime(session));
    }
};

TEST_F(AlarmEvaluationTest, SpansOfOneChannel)
{
    TestLogContents c;
    c.runTime = 1050; // samples every 100 ms: the walk's last step is at 1000
    c.channels = {Plain("A", 6, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9})};
    // Holds from 0 to the end: one span up to the first step at or after the run time.
    auto spans = Evaluate(c, {Above("all", "A", 5)});
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0], (TActiveAlarm{"all", "A > 5", 0, 1100, 9, 9}));

    // A value equal to the limit ends a span; one sample below in the middle splits it.
    c.channels = {Plain("A", 6, {1, 6, 8, 5, 7, 7, 3, 9, 2, 2, 2})};
    spans = Evaluate(c, {Above("eq", "A", 5)});
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0], (TActiveAlarm{"eq", "A > 5", 100, 200, 6, 8}));
    EXPECT_EQ(spans[1], (TActiveAlarm{"eq", "A > 5", 400, 200, 7, 7}));
    EXPECT_EQ(spans[2], (TActiveAlarm{"eq", "A > 5", 700, 100, 9, 9}));

    // Below, with the direction missing (counts as below).
    AlarmDefinition below{"low", {AlarmCondition{"A", {}, 3.0, {}}}};
    spans = Evaluate(c, {below});
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].start, 0);
    EXPECT_EQ(spans[1], (TActiveAlarm{"low", "A < 3", 800, 300, 2, 2}));
}

TEST_F(AlarmEvaluationTest, JoinedConditionsAndSkippedAlarms)
{
    TestLogContents c;
    c.runTime = 1000;
    std::vector<int32_t> fast(100), slow = {0, 0, 0, 1, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 100; ++i)
        fast[size_t(i)] = i;
    c.channels = {Plain("Fast", 3, fast), Plain("Slow", 6, slow)}; // 10 ms and 100 ms
    const AlarmCondition fastAbove{"Fast", 2, 94.0, 2};
    const AlarmCondition slowAbove{"Slow", 2, 0.5, {}};
    // OR: the slow channel's value holds over the fast samples in between.
    AlarmDefinition orAlarm{"or", {fastAbove, slowAbove}};
    // NONE ignores a stored second condition, in the walk and in the reason.
    AlarmDefinition none = orAlarm;
    none.name = "none";
    none.conditions[0].join = 0;
    AlarmDefinition andAlarm = orAlarm;
    andAlarm.name = "and";
    andAlarm.conditions[0].join = 1;
    const std::vector<AlarmDefinition> alarms = {
        Above("missing", "Oil", 1), // no such channel
        {"no second", {fastAbove}}, // join without a second condition
        {"empty", {}},              // no conditions
        {"bad second", {fastAbove, AlarmCondition{"Oil", 2, 1.0, {}}}},
        orAlarm,
        none,
        andAlarm,
    };
    const auto spans = Evaluate(c, alarms);
    ASSERT_EQ(spans.size(), 4u);
    EXPECT_EQ(spans[0], (TActiveAlarm{"or", "Fast > 94 OR Slow > 0.5", 300, 200, 30, 49}));
    EXPECT_EQ(spans[1], (TActiveAlarm{"or", "Fast > 94 OR Slow > 0.5", 900, 100, 90, 99}));
    EXPECT_EQ(spans[2], (TActiveAlarm{"none", "Fast > 94", 950, 50, 95, 99}));
    EXPECT_EQ(spans[3], (TActiveAlarm{"and", "Fast > 94 AND Slow > 0.5", 950, 50, 95, 99}));

    // The reason's texts, including codes outside the known ones.
    const AlarmDefinition reason{
        "r", {AlarmCondition{"RPM", 2, 7000.0, 1}, AlarmCondition{"Water", 1, 80.0, {}}}};
    EXPECT_EQ(AlarmReason(reason), "RPM > 7000 AND Water < 80");
    const AlarmDefinition odd{
        "r", {AlarmCondition{"RPM", 5, 0.5, 7}, AlarmCondition{"Water", {}, {}, {}}}};
    EXPECT_EQ(AlarmReason(odd), "RPM ? 0.5 WITHOUT Water < 0");
}

// Random data against a plain reference: a mask over the first channel's grid, the second
// channel read at t div its period.
TEST_F(AlarmEvaluationTest, SpansEqualAnIndependentReference)
{
    std::mt19937 random(129);
    TestLogContents c;
    c.runTime = 20000;
    const uint8_t rates[] = {3, 4, 5, 6};
    const int periods[] = {10, 20, 50, 100};
    for (int k = 0; k < 4; ++k) {
        std::vector<int32_t> raw;
        // Fewer samples than the run holds on one channel: its last sample is held.
        const int n = c.runTime / periods[k] - (k == 2 ? 37 : 0);
        int32_t v = 500;
        for (int i = 0; i < n; ++i) {
            v = std::clamp<int32_t>(v + int32_t(random() % 41) - 20, 0, 1000);
            raw.push_back(v);
        }
        c.channels.push_back(Plain("C" + std::to_string(k), rates[k], raw));
    }
    std::vector<AlarmDefinition> alarms;
    for (int a = 0; a < 20; ++a) {
        AlarmDefinition alarm;
        alarm.name = "A" + std::to_string(a);
        const uint8_t join = uint8_t(random() % 3);
        alarm.conditions.push_back({"C" + std::to_string(random() % 4), uint8_t(1 + random() % 2),
                                    double(400 + random() % 200), join});
        alarm.conditions.push_back({"C" + std::to_string(random() % 4),
                                    uint8_t(1 + random() % 2),
                                    double(400 + random() % 200),
                                    {}});
        alarms.push_back(alarm);
    }
    const auto spans = Evaluate(c, alarms);

    std::vector<TActiveAlarm> expected;
    for (const AlarmDefinition& alarm : alarms) {
        const auto& c1 = alarm.conditions[0];
        const auto& c2 = alarm.conditions[1];
        const int k1 = c1.channel->back() - '0', k2 = c2.channel->back() - '0';
        auto value = [&](int k, int t) {
            const auto& raw = c.channels[size_t(k)].raw;
            return double(raw[std::min<size_t>(size_t(t / periods[k]), raw.size() - 1)]);
        };
        auto holds = [](const AlarmCondition& cond, double x) {
            return *cond.direction == 2 ? x > *cond.limit : x < *cond.limit;
        };
        std::vector<int> grid;
        std::vector<bool> mask;
        int t = 0;
        for (; t < c.runTime; t += periods[k1]) {
            bool on = holds(c1, value(k1, t));
            if (*c1.join == 1)
                on = on && holds(c2, value(k2, t));
            else if (*c1.join == 2)
                on = on || holds(c2, value(k2, t));
            grid.push_back(t);
            mask.push_back(on);
        }
        grid.push_back(t);
        mask.push_back(false);
        for (size_t i = 0; i + 1 < mask.size(); ++i) {
            if (!mask[i] || (i > 0 && mask[i - 1]))
                continue;
            size_t j = i;
            TActiveAlarm span{*alarm.name, AlarmReason(alarm), grid[i], 0, 1e300, -1e300};
            for (; mask[j]; ++j) {
                span.minimum = std::min(span.minimum, value(k1, grid[j]));
                span.maximum = std::max(span.maximum, value(k1, grid[j]));
            }
            span.duration = grid[j] - grid[i];
            expected.push_back(span);
        }
    }
    EXPECT_GT(expected.size(), 20u);
    EXPECT_EQ(spans, expected);
}

// Every evaluation closes the alarm file's session again; a refused file gives its error.
TEST_F(AlarmEvaluationTest, EvaluationLeavesNoSessionOpen)
{
    TestLogContents c;
    c.runTime = 1000;
    c.channels = {Plain("A", 6, {1, 9, 9, 1, 1, 1, 1, 1, 1, 1})};
    const int32_t session = Open(c);
    const std::string file = (folder / "a.alm").string();
    std::string error;
    ASSERT_TRUE(WriteAlarmFile({Above("x", "A", 5)}, file, error)) << error;

    // Handles are never reused: the sessions opened in between must all be closed already.
    logmodel::SessionHandle before = -1, after = -1;
    ASSERT_TRUE(vlm::NewSession(before));
    std::vector<TActiveAlarm> spans;
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(EvaluateAlarmFile(file, files->Tda(session), 1000, spans, error)) << error;
        EXPECT_EQ(spans.size(), 1u);
    }
    EXPECT_FALSE(
        EvaluateAlarmFile((folder / "gone.alm").string(), files->Tda(session), 1000, spans, error));
    EXPECT_TRUE(spans.empty());
    EXPECT_NE(error.find("gone.alm"), std::string::npos);
    ASSERT_TRUE(vlm::NewSession(after));
    EXPECT_GT(after - before, 1);
    for (logmodel::SessionHandle h = before + 1; h < after; ++h)
        EXPECT_FALSE(vlm::CloseSession(h)) << "session " << h << " was left open";
    vlm::CloseSession(before);
    vlm::CloseSession(after);
}

TEST(AlarmReport, RowTexts)
{
    const TActiveAlarm span{"Rev", "RPM > 7000", 61250, 1500, 7012.5, 7480};
    EXPECT_EQ(AlarmRowTexts(span), (std::vector<std::string>{"Rev", "RPM > 7000", "1:01.25",
                                                             "0:01.5", "7012.5", "7480"}));
    EXPECT_STREQ(AlarmReportHeader(2), "Start time");
}

} // namespace
} // namespace qyr::graphs
