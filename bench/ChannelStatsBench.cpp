// Channel statistics (minimum and maximum with their times, average) of 100 channels of
// 1,000,000 samples each (16-bit, table scaling) over the whole run, as the statistics window
// calculates them, against, in the same run, a plain loop over the same values already
// converted to double (the conversion not timed): the extremes and the sum in one loop, then
// the first place of each extreme. Prints the times (best of five, the two alternated) and the
// ratio. Aim: under 200 ms for the 100 channels, ratio at most 2.
//
// Then runs of 8 channels of 16-bit samples at 1 kHz with a linear scale, from 15 minutes to
// 4 hours, written as data files and opened as the program opens them: the statistics of the
// whole run as the statistics window meets them on a run just opened (the samples' first
// touch, mapped from the file, and the tables built, inside the timing), against a plain
// program's pass over the same file's samples mapped afresh (the first touch of its pages
// inside the timing too): one loop per channel for the extremes and the sum, then the first
// place of each extreme, then the scale. Then the same again with the samples touched before
// (the window's second calculation; the plain loop over the samples held in the machine's
// order). Every timed part starts with the processor's caches emptied of the samples (the
// parts read the same pages of the system's file cache). Processor time of the thread, best of
// five, the two alternated. Aim: at most 1.2 times the plain pass at every length, the figures
// the same.
#include "bench/BenchClock.h"
#include "bench/GraphBenchSupport.h"
#include "bench/LongRuns.h"

#include "logprog/graphs/ChannelStats.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace qyr;

namespace {

constexpr int Channels = 100;
constexpr int64_t Samples = 1000000;
constexpr int Rounds = 5;

double Millis(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
        .count();
}

// The plain peer's pass over one channel: the smallest and largest value and the sum in one
// loop, then the first place of each extreme.
template <typename T> struct Pass
{
    T lo{}, hi{};
    size_t loAt = 0, hiAt = 0;
    double sum = 0;
};

template <typename T, typename Sum, typename Read> Pass<T> PlainPass(size_t n, Read read)
{
    T lo = read(0), hi = lo;
    Sum sum = 0;
    for (size_t k = 0; k < n; ++k) {
        const T v = read(k);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        sum += v;
    }
    size_t loAt = 0, hiAt = 0;
    while (read(loAt) != lo)
        ++loAt;
    while (read(hiAt) != hi)
        ++hiAt;
    return {lo, hi, loAt, hiAt, double(sum)};
}

graphs::ChannelStat PlainStat(const Pass<uint16_t>& p, size_t n, int c)
{
    const double g = bench::LongRunGain(c), o = bench::LongRunOffset(c);
    return {p.lo * g + o, double(p.loAt), p.hi * g + o, double(p.hiAt), p.sum / double(n) * g + o};
}

// Writes a buffer larger than the processor's caches, so that the next timed part finds none of
// the samples there, whichever part touched them last.
void EvictCaches()
{
    static std::vector<uint8_t> scratch(size_t(64) << 20);
    static uint8_t round = 0;
    std::memset(scratch.data(), ++round, scratch.size());
}

// Where each channel's samples lie in the file: found once by their bytes, outside the timing.
std::vector<size_t> SampleOffsets(const std::string& file, const logmodel::TDA& tda)
{
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<size_t> offsets;
    for (int c = 0; c < bench::LongRunChannels; ++c) {
        tda.LoadSamples(c);
        const logmodel::TOutput& o = tda.Outputs[size_t(c)];
        const std::string_view samples(reinterpret_cast<const char*>(o.Data), size_t(o.DataSize));
        const size_t at = bytes.find(samples.substr(0, 256));
        if (at == std::string::npos || bytes.compare(at, samples.size(), samples) != 0) {
            std::fprintf(stderr, "bench_channel_stats: channel %d's samples not found\n", c);
            std::exit(1);
        }
        offsets.push_back(at);
    }
    return offsets;
}

bool Same(const std::vector<graphs::ChannelStat>& ours,
          const std::vector<graphs::ChannelStat>& plain, const char* what)
{
    bool same = true;
    for (size_t c = 0; c < plain.size(); ++c) {
        const auto& a = ours[c];
        const auto& b = plain[c];
        if (a.Minimum != b.Minimum || a.Maximum != b.Maximum || a.MinimumTime != b.MinimumTime ||
            a.MaximumTime != b.MaximumTime ||
            std::abs(a.Average - b.Average) > 1e-9 * (1 + std::abs(b.Average))) {
            std::fprintf(stderr, "bench_channel_stats: channel %zu differs (%s)\n", c, what);
            same = false;
        }
    }
    return same;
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
                "processor time, best of %d:\n",
                Rounds);
    std::printf("  %8s %26s %26s\n", "", "first touch (run just opened)", "samples touched before");
    std::printf("  %8s %9s %9s %6s %9s %9s %6s %10s\n", "run", "stats ms", "plain ms", "ratio",
                "stats ms", "plain ms", "ratio", "ms per 1M");
    double first = 0;
    int status = 0;
    const int channels = bench::LongRunChannels;
    for (int minutes : bench::LongRunMinutes) {
        const int64_t runMs = int64_t(minutes) * 60000;
        const std::string file = bench::WriteLongRun(folder, runMs);
        std::vector<size_t> offsets;
        std::vector<std::vector<uint16_t>> raw;
        {
            const bench::OpenRun run(file);
            offsets = SampleOffsets(file, run.Tda());
            for (int c = 0; c < channels; ++c)
                raw.push_back(bench::HostSamples(run.Tda(), c));
        }
        const size_t n = size_t(runMs);
        const size_t fileSize = size_t(std::filesystem::file_size(file));
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        double cold = 1e300, coldPeer = 1e300, warm = 1e300, warmPeer = 1e300;
        const auto count = static_cast<size_t>(channels);
        std::vector<graphs::ChannelStat> stats, plain(count), warmStats, warmPlain(count);
        for (int round = 0; round < Rounds; ++round) {
            {
                // As the window meets them: a run just opened, its samples not read yet.
                const bench::OpenRun run(file);
                graphs::StatsCache cache;
                EvictCaches();
                double start = bench::ThreadMs();
                stats = cache.Get(run.Tda(), 0, int32_t(runMs - 1), true, 0);
                cold = std::min(cold, bench::ThreadMs() - start);
                // Calculated again on other samples of the same run (a fresh cache): the samples
                // have been touched, the tables are built again.
                graphs::StatsCache again;
                EvictCaches();
                start = bench::ThreadMs();
                warmStats = again.Get(run.Tda(), 0, int32_t(runMs - 1), true, 0);
                warm = std::min(warm, bench::ThreadMs() - start);
            }
            {
                // The plain program's samples as the file holds them, high byte first.
                EvictCaches();
                double start = bench::ThreadMs();
                void* mapped = mmap(nullptr, fileSize, PROT_READ, MAP_PRIVATE, fd, 0);
                if (mapped == MAP_FAILED) {
                    std::fprintf(stderr, "bench_channel_stats: cannot map %s\n", file.c_str());
                    return 1;
                }
                for (int c = 0; c < channels; ++c) {
                    const uint8_t* b = static_cast<const uint8_t*>(mapped) + offsets[size_t(c)];
                    const auto p = PlainPass<uint16_t, uint64_t>(
                        n, [b](size_t k) { return uint16_t(b[2 * k] << 8 | b[2 * k + 1]); });
                    plain[size_t(c)] = PlainStat(p, n, c);
                }
                munmap(mapped, fileSize);
                coldPeer = std::min(coldPeer, bench::ThreadMs() - start);
                EvictCaches();
                start = bench::ThreadMs();
                for (int c = 0; c < channels; ++c) {
                    const uint16_t* v = raw[size_t(c)].data();
                    const auto p = PlainPass<uint16_t, uint64_t>(n, [v](size_t k) { return v[k]; });
                    warmPlain[size_t(c)] = PlainStat(p, n, c);
                }
                warmPeer = std::min(warmPeer, bench::ThreadMs() - start);
            }
        }
        ::close(fd);
        if (!Same(stats, plain, "first touch") || !Same(warmStats, warmPlain, "touched before"))
            status = 1;
        if (first == 0)
            first = cold;
        std::printf("  %5d min %9.2f %9.2f %6.2f %9.2f %9.2f %6.2f %10.3f\n", minutes, cold,
                    coldPeer, cold / coldPeer, warm, warmPeer, warm / warmPeer,
                    cold / (double(runMs) * channels / 1e6));
        if (minutes == bench::LongRunMinutes[std::size(bench::LongRunMinutes) - 1])
            std::printf("  growth 15 min to 4 h (first touch): %.2f (the samples grow 16 times)\n",
                        cold / first);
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
    std::vector<graphs::ChannelStat> stats, plain(values.size());
    for (int round = 0; round < Rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        // A fresh cache each round: the tables are built inside the timing.
        graphs::StatsCache cache;
        stats = cache.Get(tda, 0, int32_t(Samples - 1), true, 0);
        ours = std::min(ours, Millis(start));

        start = std::chrono::steady_clock::now();
        for (size_t c = 0; c < values.size(); ++c) {
            const double* d = values[c].data();
            const size_t n = values[c].size();
            const auto p = PlainPass<double, double>(n, [d](size_t k) { return d[k]; });
            plain[c] = {p.lo, double(p.loAt), p.hi, double(p.hiAt), p.sum / double(n)};
        }
        peer = std::min(peer, Millis(start));
    }
    if (!Same(stats, plain, "table scaling"))
        return 1;
    std::printf("statistics of %d channels x %lld samples (16-bit, table scaling):\n", Channels,
                static_cast<long long>(Samples));
    std::printf("  StatsCache (times of the extremes, tables built) %9.3f ms (aim: under 200)\n",
                ours);
    std::printf("  plain loop over doubles (times of the extremes)  %9.3f ms\n", peer);
    std::printf("  ratio                                            %9.2f (aim: at most 2)\n",
                ours / peer);
    return LongRuns();
}
