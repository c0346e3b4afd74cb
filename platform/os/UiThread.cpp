#include "platform/os/UiThread.h"

#include <atomic>
#include <thread>

namespace qyr::os {
namespace {

// Default-constructed (no thread) until the program names its UI thread.
std::atomic<std::thread::id> uiThread;

} // namespace

void SetUiThread()
{
    uiThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

bool UiThreadNamed()
{
    return uiThread.load(std::memory_order_relaxed) != std::thread::id();
}

bool OnUiThread()
{
    const std::thread::id ui = uiThread.load(std::memory_order_relaxed);
    return ui == std::thread::id() || ui == std::this_thread::get_id();
}

} // namespace qyr::os
