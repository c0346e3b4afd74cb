// The alarm report's evaluation: 20 alarms (single, AND and OR conditions over four channels
// of 10,000,000 samples at 1 ms, 8- and 16-bit, linear and table scaling) against, in the same
// run, a peer that takes every channel's values already converted to doubles and finds the
// same spans with a plain loop over a boolean mask of each alarm. The conversion the peer is
// given is timed and printed on its own. Prints the times (best of three), the ratio and
// whether both found the same spans. Aim: at most 2.
#include "bench/GraphBenchSupport.h"

#include "logprog/graphs/AlarmEvaluation.h"
#include "logprog/model/ChannelSamples.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace qyr;
using graphs::AlarmCondition;
using graphs::AlarmDefinition;
using graphs::TActiveAlarm;

namespace {

// With one sample per millisecond this count is also the run time in milliseconds, and it must
// stay within int32_t because main casts it for both uses.
constexpr int64_t Samples = 10000000;
constexpr int Channels = 4;

double Millis(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// Limits are placed within each channel's own range, so they follow the generated data. For a = 4
// the first condition is C0 below 38 % of its range, joined by AND to C1 above 50 %.
std::vector<AlarmDefinition> TwentyAlarms(const logmodel::TDA& tda)
{
    std::vector<AlarmDefinition> alarms;
    for (int a = 0; a < 20; ++a) {
        const int c1 = a % Channels, c2 = (a + 1) % Channels;
        const double range1 = tda.GetMaximum(c1) - tda.GetMinimum(c1);
        const double range2 = tda.GetMaximum(c2) - tda.GetMinimum(c2);
        // Cycles through 0, 1 and 2, which Peer reads as the first condition alone, AND, and OR.
        // The second condition is added even for 0, where its result is ignored.
        const uint8_t join = uint8_t(a % 3);
        AlarmDefinition alarm;
        alarm.name = "A" + std::to_string(a);
        // Peer finds the channel by the last character of this name, so the scheme holds only for
        // single-digit channel numbers.
        alarm.conditions.push_back({"C" + std::to_string(c1), uint8_t(1 + a % 2),
                                    tda.GetMinimum(c1) + range1 * (0.3 + 0.02 * a), join});
        // The direction is the opposite of the first condition's: 1 and 2 for even a, 2 and 1 for
        // odd a.
        alarm.conditions.push_back(
            {"C" + std::to_string(c2), uint8_t(2 - a % 2), tda.GetMinimum(c2) + range2 * 0.5, {}});
        alarms.push_back(alarm);
    }
    return alarms;
}

// The peer: masks over converted values, spans by a plain loop.
std::vector<TActiveAlarm> Peer(const std::vector<AlarmDefinition>& alarms,
                               const std::vector<std::vector<double>>& values, int32_t runTime)
{
    std::vector<TActiveAlarm> spans;
    // One element longer than the run, to hold the end mark set below.
    std::vector<uint8_t> mask(size_t(runTime) + 1);
    for (const AlarmDefinition& alarm : alarms) {
        const AlarmCondition& a = alarm.conditions[0];
        const AlarmCondition& b = alarm.conditions[1];
        const auto& x = values[size_t(a.channel->back() - '0')];
        const auto& y = values[size_t(b.channel->back() - '0')];
        const double l1 = *a.limit, l2 = *b.limit;
        const bool above1 = *a.direction == 2, above2 = *b.direction == 2;
        const uint8_t join = *a.join;
        for (int32_t t = 0; t < runTime; ++t) {
            // Both comparisons are strict, so a sample equal to the limit does not meet the
            // condition.
            bool on = above1 ? x[size_t(t)] > l1 : x[size_t(t)] < l1;
            const bool second = above2 ? y[size_t(t)] > l2 : y[size_t(t)] < l2;
            on = join == 1 ? (on && second) : join == 2 ? (on || second) : on;
            mask[size_t(t)] = on;
        }
        // This zero stops the inner scan without a bounds test when an alarm is still on at the
        // last sample.
        mask[size_t(runTime)] = 0;
        const std::string reason = graphs::AlarmReason(alarm);
        for (int32_t t = 0; t < runTime; ++t) {
            if (!mask[size_t(t)])
                continue;
            // The extremes come from the first condition's channel, even where only the second one
            // of an OR holds.
            TActiveAlarm span{*alarm.name, reason, t, 0, x[size_t(t)], x[size_t(t)]};
            int32_t e = t;
            for (; mask[size_t(e)]; ++e) {
                span.minimum = std::min(span.minimum, x[size_t(e)]);
                span.maximum = std::max(span.maximum, x[size_t(e)]);
            }
            // The end is exclusive: a mask set at 5, 6 and 7 gives e = 8 and a duration of 3.
            span.duration = e - t;
            spans.push_back(span);
            // Sample e is known to be off, so the loop's own increment may step over it.
            t = e;
        }
    }
    // Spans are ordered by alarm, then by start. The comparison in main is element by element, so
    // the evaluation has to return the same order.
    return spans;
}

} // namespace

int main()
{
    bench::MemoryRuns runs;
    const int32_t session = runs.Add(int32_t(Samples));
    for (int c = 0; c < Channels; ++c)
        runs.AddChannel(session, "C" + std::to_string(c), 0, c % 2 == 1, c == 2, Samples,
                        uint32_t(c + 7));
    const logmodel::TDA& tda = runs.Tda(session);
    const auto alarms = TwentyAlarms(tda);
    const int32_t runTime = int32_t(Samples);

    double ours = 1e300, peer = 1e300, convert = 1e300;
    std::vector<TActiveAlarm> found, expected;
    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        found = graphs::EvaluateAlarms(alarms, tda, runTime);
        ours = std::min(ours, Millis(start));

        start = std::chrono::steady_clock::now();
        // Allocated inside the timed part and anew each round, so the conversion time includes
        // obtaining 80 MB per channel.
        std::vector<std::vector<double>> values(Channels);
        for (int c = 0; c < Channels; ++c) {
            const logmodel::ChannelSamples samples(tda, c);
            // The table is built once per channel, which leaves one lookup per sample in the loop.
            const logmodel::RawToRealTable table(tda, c);
            values[size_t(c)].resize(size_t(samples.Count()));
            samples.ForEachPattern(0, samples.Count() - 1, [&](int64_t n, uint32_t pattern) {
                values[size_t(c)][size_t(n)] = table[pattern];
            });
        }
        convert = std::min(convert, Millis(start));

        start = std::chrono::steady_clock::now();
        expected = Peer(alarms, values, runTime);
        peer = std::min(peer, Millis(start));
    }
    std::printf("20 alarms over %lld samples a channel (%zu spans)\n", (long long)Samples,
                found.size());
    std::printf("  evaluation:                     %8.1f ms\n", ours);
    std::printf("  peer, mask over doubles:        %8.1f ms (converting them first: %.1f ms)\n",
                peer, convert);
    // The conversion time is left out of the ratio, which favours the peer.
    std::printf("  ratio evaluation / peer:        %8.2f (aim: at most 2)\n", ours / peer);
    std::printf("  same spans:                     %s\n", found == expected ? "yes" : "NO");
    // Only differing spans fail the run; a ratio above the aim is just printed.
    return found == expected ? 0 : 1;
}
