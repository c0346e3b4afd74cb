/*
 * Finds the spans of time during which alarms held in one data file and prepares them as report
 * text. EvaluateAlarms turns channel names into indexes through Resolve and passes each usable
 * alarm to Walk, which appends its spans to one shared list. ChannelValues hides from Walk whether
 * samples are stored as real numbers or as raw patterns that need a conversion table.
 * EvaluateAlarmFile puts the reading of the alarm file in front of this.
 */
#include "logprog/graphs/AlarmEvaluation.h"

#include "logprog/model/ChannelSamples.h"
#include "logprog/model/Vorn99Procs.h"

#include <algorithm>

namespace qyr::graphs {

using logmodel::ChannelSamples;
using logmodel::RawToRealTable;
using logmodel::TDA;

namespace {

std::string DirectionText(uint8_t direction)
{
    return direction == 1 ? " < " : direction == 2 ? " > " : " ? ";
}

std::string JoinText(uint8_t join)
{
    return join == 1 ? " AND " : join == 2 ? " OR " : " WITHOUT ";
}

// A channel's real value by sample index, the sample's layout decided once.
class ChannelValues
{
public:
    ChannelValues(const TDA& tda, int32_t channel) : samples_(tda, channel)
    {
        // The table is built only for raw samples; real ones are read directly and leave it empty.
        if (samples_.Kind() != ChannelSamples::Layout::Real && !samples_.Empty())
            table_ = RawToRealTable(tda, channel);
    }
    // Raw samples without a conversion table count as empty too. Callers check this first, so that
    // the call operator does not index an empty table.
    bool Empty() const
    {
        return samples_.Empty() ||
               (samples_.Kind() != ChannelSamples::Layout::Real && table_.Empty());
    }
    int64_t Count() const { return samples_.Count(); }
    // n has to lie from 0 to Count() - 1; Walk limits its indexes before calling.
    double operator()(int64_t n) const
    {
        return samples_.Kind() == ChannelSamples::Layout::Real ? samples_.Stored(n)
                                                               : table_[samples_.Pattern(n)];
    }

private:
    ChannelSamples samples_;
    RawToRealTable table_;
};

struct Condition
{
    int32_t channel = -1;
    uint8_t direction = 1;
    double limit = 0;
    // A value that is not a number fails both comparisons, so it ends a span just as a normal
    // value would.
    bool Holds(double x) const { return direction == 2 ? x > limit : x < limit; }
};

// The condition of an alarm as the walk uses it; false when the alarm is to be skipped.
bool Resolve(const AlarmCondition& stored, const TDA& tda, Condition& condition)
{
    // Only the channel is required. A missing direction counts as 1 and a missing limit as 0, the
    // same defaults that AlarmReason prints.
    if (!stored.channel)
        return false;
    condition.channel = tda.FindChannel(*stored.channel);
    condition.direction = stored.direction.value_or(1);
    condition.limit = stored.limit.value_or(0);
    return condition.channel >= 0;
}

void Walk(const std::string& name, const std::string& reason, const TDA& tda, int32_t runTime,
          const Condition& first, const Condition* second, uint8_t join,
          std::vector<TActiveAlarm>& spans)
{
    const ChannelValues x1(tda, first.channel);
    if (x1.Empty())
        return;
    std::optional<ChannelValues> x2;
    int64_t p2 = 1;
    if (second) {
        x2.emplace(tda, second->channel);
        if (x2->Empty())
            return;
        // At least 1, as a period of 0 would keep the catch-up loop below from ending. The first
        // channel's period is held to 1 for the same reason, since it is the step of the main
        // loop.
        p2 = std::max<int64_t>(1, tda.GetRatePeriod(second->channel));
    }
    const int64_t p1 = std::max<int64_t>(1, tda.GetRatePeriod(first.channel));
    // Highest valid indexes. When the run is longer than a channel's data, its last sample is held
    // to the end.
    const int64_t last1 = x1.Count() - 1;
    const int64_t last2 = x2 ? x2->Count() - 1 : 0;

    bool inSpan = false;
    TActiveAlarm span;
    span.name = name;
    span.reason = reason;
    int64_t t = 0;
    int64_t n1 = 0;             // t / p1
    int64_t n2 = 0, next2 = p2; // t / p2 and the time the next second sample starts
    for (; t < runTime; t += p1, ++n1) {
        const double value = x1(std::min(n1, last1));
        bool c = first.Holds(value);
        if (second) {
            // Catches up with the second channel, by several samples if it is faster. With p1 =
            // 100 and p2 = 20, the step to t = 100 takes n2 from 0 to 5 and next2 to 120; with p1
            // = 20 and p2 = 50, n2 becomes 1 at t = 60.
            while (t >= next2) {
                ++n2;
                next2 += p2;
            }
            const bool c2 = second->Holds((*x2)(std::min(n2, last2)));
            c = join == 1 ? (c && c2) : (c || c2);
        }
        if (c) {
            if (!inSpan) {
                inSpan = true;
                span.start = int32_t(t);
                // Both extremes follow the first channel, even where only the second condition
                // holds.
                span.minimum = span.maximum = value;
            } else {
                span.minimum = std::min(span.minimum, value);
                span.maximum = std::max(span.maximum, value);
            }
        } else if (inSpan) {
            inSpan = false;
            // A span lasts until the first sample that fails. Held at 200 and 300 and failing at
            // 400, it starts at 200 and lasts 200.
            span.duration = int32_t(t - span.start);
            spans.push_back(span);
        }
    }
    // Closes a span still open at the end of the run. t is then the first grid time at or after
    // runTime: with a step of 100, a run of 250 and a start at 100, t is 300 and the duration 200.
    if (inSpan) {
        span.duration = int32_t(t - span.start);
        spans.push_back(span);
    }
}

} // namespace

std::string AlarmReason(const AlarmDefinition& alarm)
{
    if (alarm.conditions.empty())
        return "";
    const AlarmCondition& first = alarm.conditions[0];
    std::string reason = first.channel.value_or("") + DirectionText(first.direction.value_or(1)) +
                         AlarmNumberText(first.limit.value_or(0));
    // The join is stored with the first condition and links it to the second; later conditions are
    // not used.
    const uint8_t join = first.join.value_or(0);
    if (join == 0 || alarm.conditions.size() < 2)
        return reason;
    const AlarmCondition& second = alarm.conditions[1];
    return reason + JoinText(join) + second.channel.value_or("") +
           DirectionText(second.direction.value_or(1)) + AlarmNumberText(second.limit.value_or(0));
}

std::vector<TActiveAlarm> EvaluateAlarms(const std::vector<AlarmDefinition>& alarms, const TDA& tda,
                                         int32_t runTime)
{
    std::vector<TActiveAlarm> spans;
    for (const AlarmDefinition& alarm : alarms) {
        if (alarm.conditions.empty())
            continue;
        Condition first, second;
        if (!Resolve(alarm.conditions[0], tda, first))
            continue;
        const uint8_t join = alarm.conditions[0].join.value_or(0);
        // A joined alarm needs a usable second condition. Without one the whole alarm is dropped,
        // not reduced to its first condition.
        if (join != 0 &&
            (alarm.conditions.size() < 2 || !Resolve(alarm.conditions[1], tda, second)))
            continue;
        Walk(alarm.name.value_or(""), AlarmReason(alarm), tda, runTime, first,
             join != 0 ? &second : nullptr, join, spans);
    }
    return spans;
}

bool EvaluateAlarmFile(const std::string& alarmFile, const TDA& tda, int32_t runTime,
                       std::vector<TActiveAlarm>& spans, std::string& error)
{
    // Cleared first, so a failed read leaves no spans from an earlier call.
    spans.clear();
    std::vector<AlarmDefinition> alarms;
    if (!ReadAlarmFile(alarmFile, alarms, error))
        return false;
    spans = EvaluateAlarms(alarms, tda, runTime);
    return true;
}

std::vector<std::string> AlarmRowTexts(const TActiveAlarm& span)
{
    // The order has to match the headers in AlarmReportHeader.
    return {span.name,
            span.reason,
            logmodel::MsToLapTimeText(span.start, true),
            logmodel::MsToLapTimeText(span.duration, true),
            AlarmNumberText(span.minimum),
            AlarmNumberText(span.maximum)};
}

const char* AlarmReportHeader(int column)
{
    static const char* const headers[AlarmReportColumns] = {"Name",     "Reason",  "Start time",
                                                            "Duration", "Minimum", "Maximum"};
    return column >= 0 && column < AlarmReportColumns ? headers[column] : "";
}

} // namespace qyr::graphs
