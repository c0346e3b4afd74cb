// Channel statistics (minimum and maximum with their times, average) of 100 channels of
// 1,000,000 samples each (16-bit, table scaling) over the whole run, as the statistics window
// calculates them, against, in the same run, std::minmax_element and std::accumulate over the
// same values already converted to double (the conversion not timed). Prints the times (best
// of five) and the ratio. Aim: under 200 ms for the 100 channels, ratio at most 2.
//
// Then runs of 8 channels of 16-bit samples at 1 kHz with a linear scale, from 15 minutes to
// 4 hours, written as data files and opened as the program opens them: the statistics of the
// whole run against a plain pass per channel over its samples held in the machine's order
// (std::minmax_element + std::accumulate, then the scale), processor time of the thread, best
// of five. Aim: at most 1.2 times the plain pass at every length, the figures the same.
#include "bench/BenchClock.h"
#include "bench/GraphBenchSupport.h"
#include "bench/LongRuns.h"

#include "logprog/graphs/ChannelStats.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <unistd.h>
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

int LongRuns()
{
    if (!logmodel::LoadVelmora()) {
        std::fprintf(stderr, "bench_channel_stats: cannot load the structured-file library\n");
        return 1;
    }
    const auto folder = std::filesystem::temp_directory_path() /
                        ("channel_stats_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::printf("\nstatistics of 8 channels at 1 kHz (16-bit, linear scale), whole run, "
                "processor time, best of five:\n");
    std::printf("  %8s %14s %14s %7s %16s\n", "run", "StatsCache ms", "plain pass ms", "ratio",
                "ms per 1M samples");
    double first = 0;
    int status = 0;
    for (int minutes : bench::LongRunMinutes) {
        const int64_t runMs = int64_t(minutes) * 60000;
        const std::string file = bench::WriteLongRun(folder, runMs);
        {
            const bench::OpenRun run(file);
            const logmodel::TDA& tda = run.Tda();
            std::vector<std::vector<uint16_t>> raw;
            for (int c = 0; c < bench::LongRunChannels; ++c)
                raw.push_back(bench::HostSamples(tda, c));
            std::vector<graphs::ChannelStat> stats;
            const double ours = bench::BestOf([&] {
                graphs::StatsCache cache; // tables built inside the timing
                stats = cache.Get(tda, 0, int32_t(runMs - 1), true, 0);
            });
            std::vector<graphs::ChannelStat> plain(raw.size());
            const double peer = bench::BestOf([&] {
                for (size_t c = 0; c < raw.size(); ++c) {
                    const auto& v = raw[c];
                    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
                    const double sum = double(std::accumulate(v.begin(), v.end(), int64_t(0)));
                    const double g = bench::LongRunGain(int(c)), o = bench::LongRunOffset(int(c));
                    plain[c] = {*lo * g + o, double(lo - v.begin()), *hi * g + o,
                                double(hi - v.begin()), sum / double(v.size()) * g + o};
                }
            });
            for (size_t c = 0; c < raw.size(); ++c) {
                const auto& a = stats[c];
                const auto& b = plain[c];
                // minmax_element gives the last of equal maxima, the statistics the first.
                if (a.Minimum != b.Minimum || a.Maximum != b.Maximum ||
                    a.MinimumTime != b.MinimumTime ||
                    std::abs(a.Average - b.Average) > 1e-9 * (1 + std::abs(b.Average))) {
                    std::fprintf(stderr, "bench_channel_stats: channel %zu differs\n", c);
                    status = 1;
                }
            }
            if (first == 0)
                first = ours;
            std::printf("  %5d min %14.2f %14.2f %7.2f %16.3f\n", minutes, ours, peer, ours / peer,
                        ours / (double(runMs) * bench::LongRunChannels / 1e6));
            if (minutes == bench::LongRunMinutes[std::size(bench::LongRunMinutes) - 1])
                std::printf("  growth 15 min to 4 h: %.2f (the samples grow 16 times)\n",
                            ours / first);
        }
        std::filesystem::remove(file);
    }
    std::filesystem::remove_all(folder);
    logmodel::FreeVelmora();
    return status;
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
    return LongRuns();
}
