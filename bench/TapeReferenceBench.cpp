// The tape measure's reference in a distance plot: 40 rows on a two-hour run whose distance
// is logged at 10 ms (720,000 samples, with flat stretches), the time resolution 1 ms. The
// search (a binary search over the samples, then a walk within one sample period) against,
// in the same run, the walk in 1 ms steps from the start of the run that it replaces. Each
// search starts from a fresh tape measure, so the check that the distance never decreases is
// timed too. The plain peer: the same samples as arrays of values, checked with
// std::is_sorted and searched with std::lower_bound. Prints the times (best of five for the
// search and the peer) and the ratios. Aim: under 5 ms and at least 100 times faster than the
// walk.
#include "logprog/graphs/GraphModel.h"
#include "logprog/graphs/TapeMeasureModel.h"
#include "logprog/graphs/tests/FakeDataFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace qyr;
using namespace qyr::graphs;

namespace {

constexpr int32_t RunTime = 2 * 3600 * 1000;
constexpr int32_t Rows = 40;

logmodel::TOutput Word(const std::string& name, double gain)
{
    logmodel::TOutput o;
    o.Name = name;
    o.RateIndex = 3; // 10 ms
    o.EightBit = 0;
    o.Minimum = 0;
    o.Maximum = 65535 * gain;
    logmodel::TSensors stage;
    stage.Kind = logmodel::dataitems::Linear;
    stage.Gain = gain;
    o.Stages.push_back(stage);
    return o;
}

std::vector<uint8_t> WordBytes(int64_t count, int32_t (*value)(int64_t))
{
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(count) * 2);
    for (int64_t n = 0; n < count; ++n) {
        const int32_t v = value(n);
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
    }
    return bytes;
}

double Ms(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
        .count();
}

} // namespace

int main()
{
    test::FakeDataFiles files;
    const int32_t session = files.AddInMemory(RunTime, "/bench/two hours.stf");
    const int64_t samples = RunTime / 10;
    // 0.5 m a step, standing still for a minute every ten.
    const int32_t distance =
        files.AddChannel(session, Word("Distance", 0.5), WordBytes(samples, [](int64_t n) {
                             const int64_t minute = n / 6000;
                             const int64_t still =
                                 (minute / 10) * 6000 + (minute % 10 == 9 ? n % 6000 : 0);
                             return int32_t((n - still) / 11);
                         }));
    files.Tda(session).DistanceChannel = distance;
    for (int c = 0; c < Rows; ++c)
        files.AddChannel(session, Word("Channel " + std::to_string(c), 0.1),
                         WordBytes(samples, [](int64_t n) { return int32_t(n % 4000); }));

    GraphState state;
    state.Session = session;
    state.RunTimes = {RunTime};
    state.DrawnEnd = state.ZoomEnd = RunTime;
    state.NumLines = 3;
    for (int c = 0; c < Rows; ++c)
        state.Plots[size_t(c % 3)].push_back(PlotEntry{session, distance + 1 + c});
    if (RebuildRows(state, files) != Rows) {
        std::fprintf(stderr, "bench_tape_reference: rows not built\n");
        return 1;
    }
    state.DistPlot = true;
    state.TimeResolution = 1;
    const int32_t reference = RunTime - 600000; // ten minutes before the end

    double fast = 1e300;
    std::vector<double> values;
    for (int i = 0; i < 5; ++i) {
        TapeMeasureState tape;
        const auto start = std::chrono::steady_clock::now();
        StartMeasure(tape, state, files, Rows, reference);
        fast = std::min(fast, Ms(start));
        values = tape.ReferenceValues;
    }

    // The walk: every row from the start of the run in 1 ms steps.
    const logmodel::TDA& tda = files.Tda(session);
    const auto start = std::chrono::steady_clock::now();
    const double target = tda.GetRealValue(distance, reference);
    std::vector<double> walked(Rows, 0.0);
    for (int32_t r = 0; r < Rows; ++r) {
        const MeasureRow row = MeasureRowOf(state, files, r);
        const int32_t t = FirstReachWalk(tda, distance, RunTime, target, 1);
        if (t >= 0 && t <= RunTime)
            walked[size_t(r)] = tda.GetRealValue(row.Channel, t);
    }
    const double walk = Ms(start);

    // The plain peer over the values as arrays, converted beforehand.
    std::vector<double> metres(static_cast<size_t>(samples));
    std::vector<std::vector<double>> rowValues(Rows, std::vector<double>(size_t(samples)));
    for (int64_t n = 0; n < samples; ++n) {
        metres[size_t(n)] = tda.GetRealValue(distance, int32_t(n * 10));
        for (int32_t r = 0; r < Rows; ++r)
            rowValues[size_t(r)][size_t(n)] =
                tda.GetRealValue(MeasureRowOf(state, files, r).Channel, int32_t(n * 10));
    }
    double plain = 1e300;
    std::vector<double> plainValues(Rows, 0.0);
    for (int i = 0; i < 5; ++i) {
        const auto from = std::chrono::steady_clock::now();
        const double reach = metres[size_t(reference / 10)];
        if (std::is_sorted(metres.begin(), metres.end())) {
            const size_t n =
                size_t(std::lower_bound(metres.begin(), metres.end(), reach) - metres.begin());
            for (int32_t r = 0; r < Rows; ++r)
                plainValues[size_t(r)] = rowValues[size_t(r)][n];
        }
        plain = std::min(plain, Ms(from));
    }
    if (walked != values || plainValues != values) {
        std::fprintf(stderr, "bench_tape_reference: the search and the walk disagree\n");
        return 1;
    }
    std::printf("tape measure reference, %d distance rows, 2 h at 10 ms, 1 ms resolution:\n", Rows);
    std::printf("  search        %10.3f ms\n", fast);
    std::printf("  1 ms walk     %10.3f ms\n", walk);
    std::printf("  plain peer    %10.3f ms (is_sorted and lower_bound over arrays of values)\n",
                plain);
    std::printf("  ratio walk / search %8.1f (aim: search under 5 ms, ratio at least 100)\n",
                walk / fast);
    std::printf("  ratio search / plain peer %8.2f\n", fast / plain);
    return 0;
}
