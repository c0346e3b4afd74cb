// The histogram's calculation: 20 bars over 10,000,000 samples of a 16-bit channel (table
// scaling) with one condition on a second channel, as the histogram window calculates them,
// against, in the same run, a loop over the same values already converted to double (the
// conversion not timed) that finds each value's bar the same way. Prints the times (processor
// time of the thread, best of five, so other work on the machine does not count) and the
// ratio. Aim: at most 1.5 times the peer.
#include "BenchClock.h"
#include "GraphBenchSupport.h"

#include "logprog/graphs/HistogramModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace qyr;

namespace {

constexpr int64_t Samples = 10000000;
constexpr int Bars = 20;

double Millis(double since)
{
    return bench::ThreadMs() - since;
}

} // namespace

int main()
{
    bench::MemoryRuns runs;
    const int32_t session = runs.Add(int32_t(Samples - 1));
    const int32_t base = runs.AddChannel(session, "Base", 0, false, true, Samples, 1);
    const int32_t gate = runs.AddChannel(session, "Gate", 0, false, true, Samples, 2);
    const logmodel::TDA& tda = runs.Tda(session);

    graphs::HistoSettings s;
    s.BaseChannel = base;
    s.Bars = Bars;
    s.AutoStart = tda.GetMinimum(base);
    s.AutoEnd = tda.GetMaximum(base);
    graphs::SetAutoBounds(s);
    s.When = true;
    const double gateMid = (tda.GetMinimum(gate) + tda.GetMaximum(gate)) / 2;
    s.Mods[0] = {gate, gateMid, true};

    std::vector<double> values(static_cast<size_t>(Samples));
    std::vector<double> gates(static_cast<size_t>(Samples));
    for (int64_t n = 0; n < Samples; ++n) {
        values[size_t(n)] = tda.GetRealValue(base, int32_t(n));
        gates[size_t(n)] = tda.GetRealValue(gate, int32_t(n));
    }

    double ours = 1e300, peer = 1e300;
    graphs::HistoResult result;
    std::array<int64_t, graphs::HistoSlots> peerTime{};
    for (int round = 0; round < 5; ++round) {
        double start = bench::ThreadMs();
        result = graphs::CalculateHistogram(tda, s, 0, int32_t(Samples - 1));
        ours = std::min(ours, Millis(start));

        start = bench::ThreadMs();
        peerTime = {};
        for (size_t n = 0; n < values.size(); ++n) {
            if (!(gates[n] > gateMid))
                continue;
            const double v = values[n];
            for (int i = 0; i < Bars; ++i)
                if (s.Bounds[size_t(i)] <= v && v < s.Bounds[size_t(i) + 1]) {
                    ++peerTime[size_t(i)];
                    break;
                }
        }
        peer = std::min(peer, Millis(start));
    }
    for (int i = 0; i < Bars; ++i) {
        if (result.Value[size_t(i)] != double(peerTime[size_t(i)])) {
            std::fprintf(stderr, "bench_histogram: bar %d differs (%.0f, %lld)\n", i,
                         result.Value[size_t(i)], static_cast<long long>(peerTime[size_t(i)]));
            return 1;
        }
    }
    std::printf("histogram of %d bars over %lld samples with one condition:\n", Bars,
                static_cast<long long>(Samples));
    std::printf("  CalculateHistogram (tables built)      %9.3f ms\n", ours);
    std::printf("  peer loop over doubles                 %9.3f ms\n", peer);
    std::printf("  ratio                                  %9.2f (aim: at most 1.5)\n", ours / peer);
    return 0;
}
