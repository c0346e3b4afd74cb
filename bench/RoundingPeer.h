#pragma once

// The cost of a percent change's rounding alone, beside the plain conversion it replaced: over
// the same raw values, each value times the factor to its nearest step (NearestRaw, which rounds
// every half step away from zero and says whether it rounded) and to its raw value by
// ValueToRaw. Prints both in ns a cell and their ratio.

#include "bench/BenchClock.h"

#include "calprog/editors/SelectionEdits.h"

#include <cstdio>
#include <vector>

namespace qyr::bench {

inline void PrintRoundingRatio(const model::ComType<model::Stdcom>& item,
                               const std::vector<int>& raws, double factor)
{
    constexpr int Repeats = 50;
    long sink = 0;
    const double plain = BestOf([&] {
        for (int k = 0; k < Repeats; ++k)
            for (const int raw : raws)
                sink += item.ValueToRaw(static_cast<float>(double(item.RawToValue(raw)) * factor));
    });
    const double nearest = BestOf([&] {
        for (int k = 0; k < Repeats; ++k)
            for (const int raw : raws)
                if (const auto write =
                        editors::NearestRaw(item, double(item.RawToValue(raw)) * factor))
                    sink += write->raw + write->rounded;
    });
    const double cells = double(raws.size()) * Repeats;
    std::printf("  %-16s %8.1f ns a cell, plain conversion %.1f ns: ratio %.2f  (%ld)\n",
                "rounding alone", nearest * 1e6 / cells, plain * 1e6 / cells, nearest / plain,
                sink % 10);
}

} // namespace qyr::bench
