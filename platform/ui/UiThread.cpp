#include "UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace qyr::ui {

bool IsUiThread()
{
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void CallOnUiThread(const std::function<void()>& job)
{
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        job();
        return;
    }
    QMetaObject::invokeMethod(app, [&job] { job(); }, Qt::BlockingQueuedConnection);
}

void RunServingUiCalls(const std::function<void()>& job)
{
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        job();
        return;
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
    std::thread runner([&] {
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    });
    std::unique_lock lock(mutex);
    while (!done) {
        lock.unlock();
        // A blocking call from another thread arrives as a meta-call event for the application.
        QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
        lock.lock();
        // Nothing tells us when such a call is posted, so look again after a short while.
        finished.wait_for(lock, std::chrono::milliseconds(2), [&] { return done; });
    }
    lock.unlock();
    runner.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace qyr::ui
