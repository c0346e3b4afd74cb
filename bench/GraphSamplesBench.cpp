// Reading every sample of 8 channels of 1,000,000 samples each (8- and 16-bit, linear and
// table scaling) through the channels' sample blocks and raw-to-real tables, against, in the
// same run, TDA::GetRealValue per sample. The tables are built once per channel, as a window
// keeps them; their building is timed and printed on its own. The plain peer: the same raw
// values already in an array of their own, summed through the same tables in a plain loop.
// Prints the times (best of five) and the ratios. Aim: at least 10 times faster than
// GetRealValue.
#include "bench/GraphBenchSupport.h"

#include "logprog/model/ChannelSamples.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace qyr;

namespace {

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
    const int32_t session = runs.Add(int32_t(Samples));
    for (int c = 0; c < 8; ++c)
        runs.AddChannel(session, "C" + std::to_string(c), 0, c % 4 == 3, c % 2 == 1, Samples,
                        uint32_t(c + 1));
    const logmodel::TDA& tda = runs.Tda(session);

    // The plain peer's input: each channel's raw bits as an array.
    std::vector<std::vector<uint16_t>> plainBits(size_t(tda.ChannelCount));
    for (int32_t c = 0; c < tda.ChannelCount; ++c) {
        const logmodel::ChannelSamples samples(tda, c);
        plainBits[size_t(c)].resize(size_t(samples.Count()));
        samples.ForEachPattern(0, samples.Count() - 1, [&](int64_t n, uint32_t pattern) {
            plainBits[size_t(c)][size_t(n)] = uint16_t(pattern);
        });
    }

    double fast = 1e300, slow = 1e300, build = 1e300, plain = 1e300, sumFast = 0, sumSlow = 0,
           sumPlain = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        std::vector<logmodel::RawToRealTable> tables;
        for (int32_t c = 0; c < tda.ChannelCount; ++c)
            tables.emplace_back(tda, c);
        build = std::min(build, Millis(start));

        start = std::chrono::steady_clock::now();
        double sum = 0;
        for (int32_t c = 0; c < tda.ChannelCount; ++c) {
            const logmodel::ChannelSamples samples(tda, c);
            const logmodel::RawToRealTable& table = tables[size_t(c)];
            // In blocks: the samples' bits first, then four sums over them, so the additions
            // need not wait for each other.
            uint32_t block[4096];
            for (int64_t from = 0; from < samples.Count(); from += 4096) {
                const int64_t to = std::min<int64_t>(from + 4096, samples.Count()) - 1;
                samples.ForEachPattern(
                    from, to, [&](int64_t n, uint32_t pattern) { block[n - from] = pattern; });
                const int64_t count = to - from + 1;
                double a = 0, b = 0, c2 = 0, d = 0;
                int64_t i = 0;
                for (; i + 4 <= count; i += 4) {
                    a += table[block[i]];
                    b += table[block[i + 1]];
                    c2 += table[block[i + 2]];
                    d += table[block[i + 3]];
                }
                for (; i < count; ++i)
                    a += table[block[i]];
                sum += (a + b) + (c2 + d);
            }
        }
        fast = std::min(fast, Millis(start));
        sumFast = sum;

        start = std::chrono::steady_clock::now();
        sum = 0;
        for (int32_t c = 0; c < tda.ChannelCount; ++c) {
            const logmodel::RawToRealTable& table = tables[size_t(c)];
            const std::vector<uint16_t>& bits = plainBits[size_t(c)];
            double a = 0, b = 0, c2 = 0, d = 0;
            size_t i = 0;
            for (; i + 4 <= bits.size(); i += 4) {
                a += table[bits[i]];
                b += table[bits[i + 1]];
                c2 += table[bits[i + 2]];
                d += table[bits[i + 3]];
            }
            for (; i < bits.size(); ++i)
                a += table[bits[i]];
            sum += (a + b) + (c2 + d);
        }
        plain = std::min(plain, Millis(start));
        sumPlain = sum;

        start = std::chrono::steady_clock::now();
        sum = 0;
        for (int32_t c = 0; c < tda.ChannelCount; ++c) {
            for (int32_t t = 0; t < int32_t(Samples); ++t)
                sum += tda.GetRealValue(c, t);
        }
        slow = std::min(slow, Millis(start));
        sumSlow = sum;
    }
    if (std::abs(sumFast - sumSlow) > 1e-9 * std::abs(sumSlow) ||
        std::abs(sumPlain - sumSlow) > 1e-9 * std::abs(sumSlow)) {
        std::fprintf(stderr, "bench_graph_samples: the two walks disagree (%.17g, %.17g)\n",
                     sumFast, sumSlow);
        return 1;
    }
    std::printf("every sample of 8 channels x %lld samples:\n", static_cast<long long>(Samples));
    std::printf("  sample blocks and tables  %9.3f ms (the 8 tables built once: %.3f ms)\n", fast,
                build);
    std::printf("  GetRealValue per sample   %9.3f ms\n", slow);
    std::printf("  plain peer: bits in arrays %8.3f ms\n", plain);
    std::printf("  ratio                     %9.1f (aim: at least 10)\n", slow / fast);
    std::printf("  ratio to the plain peer   %9.2f\n", fast / plain);
    return 0;
}
