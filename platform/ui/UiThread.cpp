#include "platform/ui/UiThread.h"

#include "platform/os/UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace qyr::ui {
namespace {

// A call handed to the UI thread; it lives on the caller's stack until done.
struct PendingCall
{
    const std::function<void()>* job = nullptr;
    std::exception_ptr error;
    bool done = false;
};

// One lock and one condition for the handed calls and for the end of a served job, so a UI
// thread waiting in RunServingUiCalls wakes for whichever comes first.
std::mutex callsMutex;
std::condition_variable callsChanged;
std::deque<PendingCall*> pendingCalls;

// Runs every handed call, oldest first; on the UI thread only.
void ServePendingCalls()
{
    for (;;) {
        PendingCall* call = nullptr;
        {
            std::lock_guard lock(callsMutex);
            if (pendingCalls.empty())
                return;
            call = pendingCalls.front();
            pendingCalls.pop_front();
        }
        try {
            (*call->job)();
        } catch (...) {
            call->error = std::current_exception();
        }
        {
            std::lock_guard lock(callsMutex);
            call->done = true;
        }
        callsChanged.notify_all();
    }
}

} // namespace

bool IsUiThread()
{
    if (os::UiThreadNamed())
        return os::OnUiThread();
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void CallOnUiThread(const std::function<void()>& job)
{
    auto* app = QCoreApplication::instance();
    if (!app || IsUiThread()) {
        job();
        return;
    }
    PendingCall call;
    call.job = &job;
    {
        std::lock_guard lock(callsMutex);
        pendingCalls.push_back(&call);
    }
    callsChanged.notify_all();
    // The event loop serves it unless RunServingUiCalls takes it first.
    QMetaObject::invokeMethod(
        app, [] { ServePendingCalls(); }, Qt::QueuedConnection);
    std::unique_lock lock(callsMutex);
    callsChanged.wait(lock, [&] { return call.done; });
    if (call.error)
        std::rethrow_exception(call.error);
}

void RunServingUiCalls(const std::function<void()>& job)
{
    if (!QCoreApplication::instance() || !IsUiThread()) {
        job();
        return;
    }
    bool done = false;
    std::exception_ptr error;
    std::thread runner([&] {
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(callsMutex);
            done = true;
        }
        callsChanged.notify_all();
    });
    std::unique_lock lock(callsMutex);
    for (;;) {
        callsChanged.wait(lock, [&] { return done || !pendingCalls.empty(); });
        if (pendingCalls.empty())
            break;
        lock.unlock();
        ServePendingCalls();
        lock.lock();
    }
    lock.unlock();
    runner.join();
    if (error)
        std::rethrow_exception(error);
}

} // namespace qyr::ui
