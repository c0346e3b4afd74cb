// The cross-version pairing and compare against plain name lookups. Two definitions of 2,000
// options, 128 tables (the most a definition holds) and 16 maps of 16 x 16, the second with its
// names respaced and 1 % of its values changed:
//   pair      PairAndCompare with base values, as the cross-version window runs it
//   lookup    the option names in match form looked up in a std::unordered_map of the compare
//             option names in match form
// prints the times (processor time of the running thread, the best of five repetitions of ten
// runs) and the ratio pair / lookup. Aim: pairing and comparing under 100 ms.
#include "bench/BenchClock.h"
#include "calprog/compare/CrossVersion.h"

#include "calprog/model/tests/WritesFixture.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <unordered_map>

namespace {

constexpr int Options = 2000;
constexpr int Tables = 128;
constexpr int Maps = 16;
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

template <class T, class Count, class SetCount, class Set>
void Add(Ini<Stdcom>& d, std::unique_ptr<T> item, Count count, SetCount setCount, Set set)
{
    const int n = (d.*count)();
    (d.*setCount)(n + 1);
    (d.*set)(n, std::move(item));
}

// The items of one version; the other spaces its names differently.
void Fill(Ini<Stdcom>& d, const char* gap)
{
    d.SetRegionCount(1);
    d.SetRegion(0, fixture::MakeRegion(0, 0, Bytes));
    for (int i = 0; i < Options; ++i)
        Add(d, fixture::MakeOption(std::string("Option") + gap + std::to_string(i), At(i)),
            &Ini<Stdcom>::OptionCount, &Ini<Stdcom>::SetOptionCount, &Ini<Stdcom>::SetOption);
    for (int t = 0; t < Tables; ++t)
        Add(d,
            fixture::MakeTable(std::string("Table") + gap + std::to_string(t), At(t * 32 % Bytes),
                               32),
            &Ini<Stdcom>::TableCount, &Ini<Stdcom>::SetTableCount, &Ini<Stdcom>::SetTable);
    for (int m = 0; m < Maps; ++m)
        Add(d,
            fixture::MakeMap(std::string("Map") + gap + std::to_string(m), At(m * 256 % Bytes), 16,
                             16),
            &Ini<Stdcom>::MapCount, &Ini<Stdcom>::SetMapCount, &Ini<Stdcom>::SetMap);
}

} // namespace

int main()
{
    writes::Calibration cal;
    Fill(*cal.d, " ");
    IniMap<Stdcom>& current = cal.Image();
    Ini<Stdcom> other(nullptr, nullptr, 0, 0, 0, 0);
    Fill(other, "  ");
    IniMap<Stdcom> otherImage(&other);
    std::mt19937 random(107);
    for (uint8_t& byte : current.RegionData(0))
        byte = uint8_t(random());
    std::copy(current.RegionData(0).begin(), current.RegionData(0).end(),
              otherImage.RegionData(0).begin());
    for (int n = 0; n < Bytes / 100; ++n)
        otherImage.RegionData(0)[random() % Bytes] ^= 0x5A;

    const qyr::compare::CompareSides sides{cal.d, &current, &other, &otherImage};
    std::size_t entries = 0;
    const double pair = BestOf([&] {
        const qyr::compare::BaseValues base(sides);
        entries = qyr::compare::PairAndCompare(sides).entries.size();
    });
    std::size_t found = 0;
    const double lookup = BestOf([&] {
        std::unordered_map<std::string, int> names;
        for (int j = 0; j < other.OptionCount(); ++j)
            names.emplace(qyr::compare::MatchName(other.GetOption(j)->Name()), j);
        found = 0;
        for (int i = 0; i < cal.d->OptionCount(); ++i)
            found += names.count(qyr::compare::MatchName(cal.d->GetOption(i)->Name()));
    });
    std::printf("%d options, %d tables, %d maps: pair and compare %.3f ms (%zu entries), "
                "unordered_map lookup of the option names %.3f ms (%zu found), ratio %.1f\n",
                Options, Tables, Maps, pair, entries, lookup, found, pair / std::max(lookup, 1e-6));
    std::printf("pairing and comparing under 100 ms: %s\n", pair < 100 ? "yes" : "no");
    return 0;
}
