#pragma once

#include <chrono>
#include <functional>

namespace qyr::shell {

// Waiting for the ECU to answer every queued command, with the message loop running meanwhile.
// The wait gives up once the number of outstanding commands has not gone down for StallLimit:
// a long queue that moves (a slow paste) is waited for, a command resent forever is not.
// Giving up ends the wait only; the queued commands stay queued.
struct CommandQueueWatch
{
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds StallLimit{10};
    // How long the wait runs before it shows its progress.
    static constexpr std::chrono::milliseconds ProgressAfter{500};

    // Whether the link is there to wait for (online, link window open).
    std::function<bool()> linkOpen;
    // Commands sent or pending.
    std::function<int()> outstanding;
    // Handles what waits in the message queue, without waiting for more.
    std::function<void()> pump;
    // Between two looks at the queue, so that the wait does not spin the processor.
    std::function<void()> idle;
    Clock clock;
    // The share answered so far, 0..1, once the wait runs long; progressDone when it ends.
    std::function<void(double)> progress;
    std::function<void()> progressDone;
};

enum class QueueWaitResult
{
    Drained,    // nothing outstanding (or nothing to wait for: offline)
    Stalled,    // the count did not go down within StallLimit
    LinkClosed, // the link went away with commands outstanding
};

QueueWaitResult WaitForCommands(const CommandQueueWatch& watch);

} // namespace qyr::shell
