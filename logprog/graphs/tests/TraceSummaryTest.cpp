#include "logprog/graphs/TraceSummary.h"

#include "logprog/graphs/tests/GraphFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace qyr::graphs {
namespace {

using logmodel::ChannelSamples;
using test::FakeDataFiles;

// Range ends near the block edges of several levels, and random ones.
std::vector<std::pair<int64_t, int64_t>> Ranges(int64_t n, uint32_t seed)
{
    std::vector<int64_t> edges;
    for (int64_t block = 32; block < n; block *= 4)
        for (int64_t k : {int64_t(1), int64_t(3), int64_t(7)})
            for (int64_t d : {-1, 0, 1})
                if (const int64_t e = k * block + d; e >= 0 && e < n)
                    edges.push_back(e);
    edges.push_back(0);
    edges.push_back(n - 1);
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (int64_t a : edges)
        for (int64_t b : edges)
            if (a <= b)
                ranges.emplace_back(a, b);
    std::mt19937 random(seed);
    for (int i = 0; i < 3000; ++i) {
        int64_t a = random() % n, b = random() % n;
        if (a > b)
            std::swap(a, b);
        ranges.emplace_back(a, b);
    }
    return ranges;
}

TEST(TraceSummary, RawExtremesOfEveryLayoutMatchAWalk)
{
    struct Case
    {
        const char* name;
        bool eightBit;
        bool isSigned;
        uint8_t shift; // a 16-bit sample read as 8 bits from bit shift - 1
    };
    constexpr int32_t n = 40037;
    for (const Case& c :
         {Case{"U8", true, false, 0}, Case{"S8", true, true, 0}, Case{"U16", false, false, 0},
          Case{"S16", false, true, 0}, Case{"U16 as 8 bits", false, false, 5},
          Case{"S16 as 8", false, true, 3}}) {
        FakeDataFiles files;
        const int32_t session = files.AddInMemory(n, "summary");
        std::mt19937 random(n);
        std::vector<int32_t> values(static_cast<size_t>(n));
        for (auto& v : values)
            v = int32_t(random() % (c.eightBit ? 256 : 65536));
        // The widest values once each, far apart, so the blocks holding them matter.
        values[777] = 0;
        values[31000] = c.eightBit ? 255 : 65535;
        logmodel::TOutput output = test::Linear(c.name, 0, c.eightBit, c.isSigned);
        output.Stages.back().Shift = c.eightBit ? 1 : c.shift;
        files.AddChannel(session, output, test::Bytes(values, c.eightBit));
        const ChannelSamples samples(files.Tda(session), 0);
        const TraceSummary summary(samples);
        // The base blocks, and levels from 78 whole groups of blocks down to one: 16 bytes a
        // pair of blocks (64 samples), 8 bytes a group of 16 blocks and its levels.
        EXPECT_EQ(summary.Levels(), 8u) << c.name;
        EXPECT_LE(summary.Bytes(), size_t(n) * 17 / 64 + 16) << c.name;
        for (const auto& [first, last] : Ranges(n, uint32_t(c.shift))) {
            int32_t low = 65535, high = -65535, walkLow = 65535, walkHigh = -65535;
            summary.RawExtremes(samples, first, last, low, high);
            samples.RawExtremes(first, last, walkLow, walkHigh);
            ASSERT_EQ(low, walkLow) << c.name << " " << first << " " << last;
            ASSERT_EQ(high, walkHigh) << c.name << " " << first << " " << last;
        }
    }
}

TEST(TraceSummary, RawExtremesWhereTheEdgeBlocksHoldThem)
{
    // Signals whose extremes lie in the partial blocks at a range's ends, or just outside it in
    // the same block: a summary that trusts an edge block's extremes without its samples errs.
    struct Case
    {
        const char* name;
        int32_t (*value)(int32_t n);
    };
    constexpr int32_t n = 2048;
    const Case cases[] = {
        {"rising", [](int32_t k) { return k * 31; }},
        {"falling", [](int32_t k) { return 65535 - k * 31; }},
        {"saw of 37", [](int32_t k) { return (k % 37) * 1000; }},
        {"a spike at every 32nd + 5", [](int32_t k) { return k % 32 == 5 ? 60000 : 30000; }},
        {"a dip at every 32nd + 29", [](int32_t k) { return k % 32 == 29 ? 100 : 30000 + k; }},
    };
    for (const Case& c : cases) {
        FakeDataFiles files;
        const int32_t session = files.AddInMemory(n, "edges");
        std::vector<int32_t> values(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k)
            values[size_t(k)] = c.value(k);
        files.AddChannel(session, test::Linear(c.name, 0, false, false),
                         test::Bytes(values, false));
        const ChannelSamples samples(files.Tda(session), 0);
        const TraceSummary summary(samples);
        for (int64_t first = 0; first < 100; ++first) {
            for (int64_t last = first; last < first + 400; ++last) {
                int32_t low = 65535, high = -65535, walkLow = 65535, walkHigh = -65535;
                summary.RawExtremes(samples, first, last, low, high);
                samples.RawExtremes(first, last, walkLow, walkHigh);
                ASSERT_EQ(low, walkLow) << c.name << " " << first << " " << last;
                ASSERT_EQ(high, walkHigh) << c.name << " " << first << " " << last;
            }
        }
    }
}

TEST(TraceSummary, ColumnExtremesOfConsecutiveColumnsMatchAWalkOfEach)
{
    // Neighbouring columns share the block that holds the sample between them: read once, it
    // must give each its own side. Columns start and end at every place inside a block, some
    // hold no whole block, some run into the samples' last, partial block, and signals put the
    // extremes in the shared blocks on either side of the shared sample.
    struct Case
    {
        const char* name;
        bool eightBit;
        bool isSigned;
        int32_t (*value)(int32_t k);
    };
    constexpr int32_t n = 20011; // a partial block at the end
    const Case cases[] = {
        {"U16 rising", false, false, [](int32_t k) { return k * 3; }},
        {"S16 falling", false, true, [](int32_t k) { return 30000 - k * 3; }},
        {"U16 saw of 37", false, false, [](int32_t k) { return (k % 37) * 1000; }},
        {"U16 spikes", false, false,
         [](int32_t k) { return k % 32 == 5    ? 60000
                                : k % 32 == 29 ? 100
                                               : 30000 + k % 7; }},
        {"U8 noise", true, false, [](int32_t k) { return int32_t((k * 2654435761u) >> 24); }},
        {"S8 noise", true, true, [](int32_t k) { return int32_t((k * 2246822519u) >> 24); }},
    };
    std::mt19937 random(5);
    for (const Case& c : cases) {
        FakeDataFiles files;
        const int32_t session = files.AddInMemory(n, "columns");
        std::vector<int32_t> values(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k)
            values[size_t(k)] = c.value(k) & (c.eightBit ? 0xFF : 0xFFFF);
        files.AddChannel(session, test::Linear(c.name, 0, c.eightBit, c.isSigned),
                         test::Bytes(values, c.eightBit));
        const ChannelSamples samples(files.Tda(session), 0);
        const TraceSummary summary(samples);
        // Edges a step of 1 to 200 samples apart (a step of 0 too: a column of one sample),
        // from every place in a block to the very last sample.
        for (int64_t offset = 0; offset < 40; ++offset) {
            std::vector<int64_t> edges{offset};
            while (edges.back() < n - 1)
                edges.push_back(std::min<int64_t>(n - 1, edges.back() + random() % 201));
            const size_t columns = edges.size() - 1;
            std::vector<int32_t> lows(columns), highs(columns);
            summary.ColumnExtremes(samples, edges, lows, highs);
            for (size_t k = 0; k < columns; ++k) {
                int32_t low = 65535, high = -65535;
                samples.RawExtremes(edges[k], edges[k + 1], low, high);
                ASSERT_EQ(lows[k], low) << c.name << " " << edges[k] << " " << edges[k + 1];
                ASSERT_EQ(highs[k], high) << c.name << " " << edges[k] << " " << edges[k + 1];
            }
        }
    }
}

TEST(TraceSummary, StoredExtremesFoldAsTheWalkDoes)
{
    // Maths values with NaN (never an extreme), infinities, signed zeros and huge values.
    constexpr int32_t n = 9001;
    std::mt19937 random(7);
    std::vector<double> values(static_cast<size_t>(n));
    const double specials[] = {std::nan(""),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               -0.0,
                               0.0,
                               -1e308,
                               1e308};
    for (auto& v : values)
        v = random() % 9 == 0 ? specials[random() % 7] : double(int32_t(random() % 2001) - 1000);
    std::fill(values.begin() + 4000, values.begin() + 4100, std::nan(""));
    std::vector<uint8_t> bytes;
    for (double v : values) {
        const auto bits = std::bit_cast<uint64_t>(v);
        for (int k = 0; k < 8; ++k)
            bytes.push_back(uint8_t(bits >> (8 * k)));
    }
    FakeDataFiles files;
    const int32_t session = files.AddInMemory(n, "maths");
    logmodel::TOutput maths;
    maths.Name = "M";
    maths.IsMaths = true;
    files.AddChannel(session, maths, bytes);
    const ChannelSamples samples(files.Tda(session), 0);
    const TraceSummary summary(samples);
    for (const auto& [first, last] : Ranges(n, 11)) {
        double low = 1e300, high = -1e300, walkLow = 1e300, walkHigh = -1e300;
        summary.StoredExtremes(samples, first, last, low, high);
        for (int64_t i = first; i <= last; ++i) {
            walkHigh = std::max(walkHigh, values[size_t(i)]);
            walkLow = std::min(walkLow, values[size_t(i)]);
        }
        ASSERT_EQ(low, walkLow) << first << " " << last;
        ASSERT_EQ(high, walkHigh) << first << " " << last;
    }
}

} // namespace
} // namespace qyr::graphs
