// The calibration compare against a byte-wise comparison of the same two images. A definition of
// 2,000 options, 128 tables of 32 cells (the most a definition holds) and 16 maps of 32 x 32
// over one region of the whole 8 KB address space (items share bytes: an ECU of 13-bit
// addresses cannot hold them side by side), two images differing in 1 % of their bytes:
//   compare  CompareCalibrations with base values, as the compare window runs it
//   memcmp   memcmp of the two images' regions, the floor of any comparison
// prints the times (processor time of the running thread, the best of five repetitions of ten
// runs) and the ratio compare / memcmp. Aim: the compare under 100 ms; the ratio is large
// because the compare turns every value into its display text, as the window judges them.
#include "bench/BenchClock.h"
#include "calprog/compare/Differences.h"

#include "calprog/model/tests/WritesFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>

namespace {

constexpr int Options = 2000;
constexpr int Tables = 128;
constexpr int TableCells = 32;
constexpr int Maps = 16;
constexpr int MapSide = 32;
constexpr int Bytes = 8192;

using qyr::bench::ThreadMs;

// Per call, the best of five runs of ten calls.
double BestOf(const std::function<void()>& work)
{
    return qyr::bench::BestOf(work, 10);
}

Stdcom At(int address)
{
    return writes::Byte((address / 256) % 32, address % 256);
}

} // namespace

int main()
{
    writes::Calibration cal;
    cal.d->SetRegion(0, fixture::MakeRegion(0, 0, Bytes));
    for (int i = 0; i < Options; ++i) {
        auto c = fixture::Item("Option " + std::to_string(i), At(i));
        c.Scale = 0.1f;
        c.Decimals = 1;
        cal.AddOption(std::make_unique<Option<Stdcom>>(c));
    }
    for (int t = 0; t < Tables; ++t)
        cal.AddTable("Table " + std::to_string(t), At((t * TableCells) % Bytes), TableCells);
    for (int m = 0; m < Maps; ++m)
        cal.AddMap("Map " + std::to_string(m), At((m * MapSide * MapSide) % Bytes), MapSide,
                   MapSide);
    IniMap<Stdcom>& current = cal.Image();
    std::mt19937 random(106);
    for (uint8_t& byte : current.RegionData(0))
        byte = uint8_t(random());
    IniMap<Stdcom> other(&current);
    auto bytes = other.RegionData(0);
    for (int n = 0; n < Bytes / 100; ++n)
        bytes[random() % Bytes] ^= 0x5A;

    const qyr::compare::CompareSides sides{cal.d, &current, cal.d, &other};
    std::size_t entries = 0;
    const double compare = BestOf([&] {
        const qyr::compare::BaseValues base(sides);
        entries = qyr::compare::CompareCalibrations(sides).size();
    });
    int differing = 0;
    const double bytewise = BestOf([&] {
        const auto a = current.RegionData(0);
        const auto b = other.RegionData(0);
        differing = std::memcmp(a.data(), b.data(), a.size()) != 0;
    });
    std::printf("%d options, %d tables of %d cells, %d maps of %d x %d, 1 %% of %d bytes "
                "differing: compare %.3f ms (%zu entries), memcmp %.5f ms (differ: %d), "
                "ratio compare / memcmp %.0f\n",
                Options, Tables, TableCells, Maps, MapSide, MapSide, Bytes, compare, entries,
                bytewise, differing, compare / std::max(bytewise, 1e-6));
    std::printf("compare under 100 ms: %s\n", compare < 100 ? "yes" : "no");
    return 0;
}
