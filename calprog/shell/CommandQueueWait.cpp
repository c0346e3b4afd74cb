/*
 * Polls the outstanding count until it reaches zero, with time, link, event loop and display all
 * reached through the watch's callbacks. Each pass pumps first and idles last. linkOpen and
 * outstanding must be set; the others may be empty, and an empty clock falls back to steady_clock.
 */
#include "calprog/shell/CommandQueueWait.h"

#include <algorithm>

namespace qyr::shell {

QueueWaitResult WaitForCommands(const CommandQueueWatch& watch)
{
    using Clock = std::chrono::steady_clock;
    const auto now = [&] { return watch.clock ? watch.clock() : Clock::now(); };
    if (!watch.linkOpen())
        return QueueWaitResult::Drained;
    int lowest = watch.outstanding();
    if (lowest <= 0)
        return QueueWaitResult::Drained;
    int largest = lowest;
    const Clock::time_point start = now();
    Clock::time_point lastMove = start;
    bool showing = false;
    auto result = QueueWaitResult::Drained;
    for (;;) {
        if (watch.pump)
            watch.pump();
        // Handlers run by the pump may have closed the link, so it is asked again before the count
        // is read.
        if (!watch.linkOpen()) {
            result = QueueWaitResult::LinkClosed;
            break;
        }
        const int count = watch.outstanding();
        if (count <= 0)
            break;
        const Clock::time_point at = now();
        // The queue may grow while it is waited for: the share is of the largest seen.
        largest = std::max(largest, count);
        // Only a new low is movement: after 5, counts of 7 and 6 leave the stall time running.
        if (count < lowest) {
            lowest = count;
            lastMove = at;
        } else if (at - lastMove >= CommandQueueWatch::StallLimit) {
            result = QueueWaitResult::Stalled;
            break;
        }
        if (watch.progress && at - start >= CommandQueueWatch::ProgressAfter) {
            watch.progress(double(largest - count) / largest);
            showing = true;
        }
        if (watch.idle)
            watch.idle();
    }
    if (showing && watch.progressDone)
        watch.progressDone();
    return result;
}

} // namespace qyr::shell
