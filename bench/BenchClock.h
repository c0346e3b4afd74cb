#pragma once

// The clock the window and file benchmarks time themselves with: processor time of the running
// thread, so that other work on the machine does not count, and the best of five runs.

#include <algorithm>
#include <ctime>
#include <functional>

namespace qyr::bench {

inline double ThreadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The best of five runs of `calls` calls of work, in ms a call.
inline double BestOf(const std::function<void()>& work, int calls = 1)
{
    double best = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
        const double start = ThreadMs();
        for (int i = 0; i < calls; ++i)
            work();
        best = std::min(best, (ThreadMs() - start) / calls);
    }
    return best;
}

} // namespace qyr::bench
