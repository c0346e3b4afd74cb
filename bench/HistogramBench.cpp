// The histogram's calculation: 20 bars over 10,000,000 samples of a 16-bit channel (table
// scaling) with one condition on a second channel, as the histogram window calculates them,
// against, in the same run, a loop over the same values already converted to double (the
// conversion not timed) that finds each value's bar the same way. Prints the times (processor
// time of the thread, best of five, so other work on the machine does not count) and the
// ratio. Aim: at most 1.5 times the peer.
//
// Then runs of 8 channels of 16-bit samples at 1 kHz with a linear scale, from 15 minutes to
// 4 hours, written as data files and opened as the program opens them: 20 bars of channel 0
// over the whole run while channel 1 is above the middle of its range, against a plain loop
// over both channels' samples held in the machine's order that scales each sample and finds
// its bar with one division. Aim: at most 1.25 times the plain loop at every length.
#include "bench/BenchClock.h"
#include "bench/GraphBenchSupport.h"
#include "bench/LongRuns.h"

#include "logprog/graphs/HistogramModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace qyr;

namespace {

constexpr int64_t Samples = 10000000;
constexpr int Bars = 20;

double Millis(double since)
{
    return bench::ThreadMs() - since;
}

int LongRuns()
{
    if (!logmodel::LoadVelmora()) {
        std::fprintf(stderr, "bench_histogram: cannot load the structured-file library\n");
        return 1;
    }
    const auto folder =
        std::filesystem::temp_directory_path() / ("histogram_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::printf("\n20 bars of a 16-bit channel at 1 kHz (linear scale) with one condition, "
                "whole run, processor time, best of five:\n");
    std::printf("  %8s %18s %14s %7s %16s\n", "run", "CalculateHistogram", "plain loop ms", "ratio",
                "ms per 1M samples");
    double first = 0;
    int status = 0;
    for (int minutes : bench::LongRunMinutes) {
        const int64_t runMs = int64_t(minutes) * 60000;
        const std::string file = bench::WriteLongRun(folder, runMs);
        {
            const bench::OpenRun run(file);
            const logmodel::TDA& tda = run.Tda();
            const std::vector<uint16_t> base = bench::HostSamples(tda, 0),
                                        gate = bench::HostSamples(tda, 1);
            const double g0 = bench::LongRunGain(0), o0 = bench::LongRunOffset(0);
            const double g1 = bench::LongRunGain(1), o1 = bench::LongRunOffset(1);
            const double limit = 32768 * g1 + o1;
            graphs::HistoSettings s;
            s.Bars = Bars;
            s.AutoStart = o0;
            s.AutoEnd = 65535 * g0 + o0;
            graphs::SetAutoBounds(s);
            s.When = true;
            s.Mods[0] = {1, limit, true};
            graphs::HistoResult result;
            const double ours = bench::BestOf(
                [&] { result = graphs::CalculateHistogram(tda, s, 0, int32_t(runMs - 1)); });
            std::array<int64_t, Bars> count{};
            const double width = (s.AutoEnd - s.AutoStart) / Bars;
            const double peer = bench::BestOf([&] {
                count = {};
                for (size_t k = 0; k < base.size(); ++k) {
                    if (!(gate[k] * g1 + o1 > limit))
                        continue;
                    const auto i = int64_t(std::floor((base[k] * g0 + o0 - s.AutoStart) / width));
                    if (i >= 0 && i < Bars)
                        ++count[size_t(i)];
                }
            });
            for (int i = 0; i < Bars; ++i) {
                if (result.Value[size_t(i)] != double(count[size_t(i)])) {
                    std::fprintf(stderr, "bench_histogram: bar %d differs (%.0f, %lld)\n", i,
                                 result.Value[size_t(i)], static_cast<long long>(count[size_t(i)]));
                    status = 1;
                }
            }
            if (first == 0)
                first = ours;
            std::printf("  %5d min %18.2f %14.2f %7.2f %16.3f\n", minutes, ours, peer, ours / peer,
                        ours / (double(runMs) / 1e6));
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
    return LongRuns();
}
