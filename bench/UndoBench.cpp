// Records one undo step of 65,536 byte changes and one of 131,072, as a whole-map operation
// on a large 16-bit map does, and prints both times and their ratio. Every change is a new
// address, the case in which each change must look for an earlier record of its address and
// find none. The aim: the first step under 100 ms, the ratio close to 2 (linear growth).
#include "calprog/model/Undo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace qyr::model;

namespace {

using Clock = std::chrono::steady_clock;

// One step of n byte changes, then the step is walked once as undo would; returns the time
// in milliseconds. 8192 addresses per item: the whole 13-bit address space.
double RecordStep(int n)
{
    const auto start = Clock::now();
    Undo undo;
    for (int i = 0; i < n; ++i) {
        const int address = i % 8192;
        Stdcom at(uint8_t(address >> 8), uint8_t(address), 0, 1, 0, 1);
        undo.AddChange(2, i / 8192, at, uint8_t(i), uint8_t(i + 1));
    }
    undo.EndStep();
    UndoVector* step = undo.StepBack();
    long walked = 0;
    for (const UndoData* d = step->First(); d; d = step->Next())
        walked += d->after != d->before;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (walked != n)
        std::printf("step holds %ld records, expected %d\n", walked, n);
    return ms;
}

double Best(int n)
{
    double best = RecordStep(n);
    for (int round = 0; round < 9; ++round)
        best = std::min(best, RecordStep(n));
    return best;
}

} // namespace

int main()
{
    const double small = Best(65536);
    const double large = Best(131072);
    std::printf("undo step of  65536 byte changes: %8.3f ms\n", small);
    std::printf("undo step of 131072 byte changes: %8.3f ms\n", large);
    std::printf("ratio 131072 / 65536: %.2f (aim close to 2; first under 100 ms: %s)\n",
                large / small, small < 100.0 ? "yes" : "no");
    return 0;
}
