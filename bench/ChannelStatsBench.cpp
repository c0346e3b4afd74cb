// Channel statistics (minimum and maximum with their times, average) of 100 channels of
// 1,000,000 samples each (16-bit, table scaling) over the whole run, as the statistics window
// calculates them, against, in the same run, std::minmax_element and std::accumulate over the
// same values already converted to double (the conversion not timed). Prints the times (best
// of five) and the ratio. Aim: under 200 ms for the 100 channels, ratio at most 2.
#include "GraphBenchSupport.h"

#include "logprog/graphs/ChannelStats.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

using namespace qyr;

namespace {

constexpr int Channels = 100;
constexpr int64_t Samples = 1000000;

double Millis(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

} // namespace

int main()
{
    bench::MemoryRuns runs;
    // Rate index 0: 1 ms a sample, so the run of 1,000,000 ms holds every sample.
    const int32_t session = runs.Add(int32_t(Samples - 1));
    for (int c = 0; c < Channels; ++c)
        runs.AddChannel(session, "C" + std::to_string(c), 0, false, true, Samples, uint32_t(c + 1));
    const logmodel::TDA& tda = runs.Tda(session);

    // The peer's input: every channel's values as doubles, converted beforehand.
    std::vector<std::vector<double>> values(Channels);
    for (int c = 0; c < Channels; ++c) {
        values[size_t(c)].resize(size_t(Samples));
        for (int64_t n = 0; n < Samples; ++n)
            values[size_t(c)][size_t(n)] = tda.GetRealValue(c, int32_t(n));
    }

    double ours = 1e300, peer = 1e300;
    std::vector<graphs::ChannelStat> stats;
    double peerCheck = 0, oursCheck = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        // A fresh cache each round: the tables are built inside the timing.
        graphs::StatsCache cache;
        stats = cache.Get(tda, 0, int32_t(Samples - 1), true, 0);
        ours = std::min(ours, Millis(start));

        start = std::chrono::steady_clock::now();
        double check = 0;
        for (const auto& v : values) {
            const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            const double average = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
            check += *lo + *hi + average;
        }
        peer = std::min(peer, Millis(start));
        peerCheck = check;
    }
    for (const auto& s : stats)
        oursCheck += s.Minimum + s.Maximum + s.Average;
    if (std::abs(oursCheck - peerCheck) > 1e-9 * std::abs(peerCheck)) {
        std::fprintf(stderr, "bench_channel_stats: the two disagree (%.17g, %.17g)\n", oursCheck,
                     peerCheck);
        return 1;
    }
    std::printf("statistics of %d channels x %lld samples (16-bit, table scaling):\n", Channels,
                static_cast<long long>(Samples));
    std::printf("  StatsCache (times of the extremes, tables built) %9.3f ms (aim: under 200)\n",
                ours);
    std::printf("  minmax_element + accumulate on doubles           %9.3f ms\n", peer);
    std::printf("  ratio                                            %9.2f (aim: at most 2)\n",
                ours / peer);
    return 0;
}
