#pragma once

// Whether a piece of drawing keeps to its own thread: Qt splits large fills and blends over
// its global thread pool, waking every pooled thread each time.
#include <QSemaphore>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace dashtest {

// Runs work on this thread while the pool's only thread is held. Work that hands rows to the
// pool waits until a watchdog lets the pool go after 30 s, and the answer is false.
inline bool RunsWithoutThePool(const std::function<void()>& work)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QSemaphore hold;
    pool->start([&hold] { hold.acquire(); });
    std::promise<void> done;
    bool waited = false;
    std::thread watchdog([&hold, &waited, finished = done.get_future()] {
        waited = finished.wait_for(std::chrono::seconds(30)) != std::future_status::ready;
        hold.release();
    });
    work();
    done.set_value();
    watchdog.join();
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    return !waited;
}

} // namespace dashtest
