/*
 * Keeps one queue of messages per window handle, all behind a single mutex. The posting functions
 * meet in Post, which appends the message with a running sequence number, then wakes waiters and
 * calls the hook and the window's observer after unlocking. Takers find the oldest message by
 * position within one window and by sequence number across windows, and lower the shared count by
 * what they remove. A handle must exist before it can receive posts, and destroying it removes its
 * queue and observer in the same locked step.
 */
#include "platform/os/WindowMessages.h"

#include "platform/os/MemoryBlock.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace qyr::os {
namespace {

// The sequence number orders messages of different windows, which their separate queues cannot do.
struct Queued
{
    uint64_t sequence;
    WindowMessage message;
};

struct MessageQueues
{
    std::mutex mutex;
    std::condition_variable posted;
    std::unordered_map<WindowHandle, std::deque<Queued>> windows;
    WindowHandle nextHandle = 1;
    uint64_t nextSequence = 0;
    // Shared pointers, so that Post can keep a callable alive through its call after releasing the
    // lock, even if it is replaced meanwhile.
    std::shared_ptr<const PostHook> hook;
    std::unordered_map<WindowHandle, std::shared_ptr<const PostObserver>> observers;
    // Messages queued over all windows, changed under the lock. Takers read it without the
    // lock to return at once when nothing waits: the pump asks once more after every message
    // it handles, and a post that races that look wakes the pump through the hook anyway.
    std::atomic<size_t> queued{0};
};

MessageQueues& Queues()
{
    static MessageQueues queues;
    return queues;
}

bool Matches(const WindowMessage& message, uint32_t first, uint32_t last)
{
    // Only the pair 0, 0 means any number. A first of 5 with a last of 0 is an ordinary range, and
    // an empty one.
    if (first == 0 && last == 0)
        return true;
    return message.message >= first && message.message <= last;
}

// The oldest matching message of one window, or end().
std::deque<Queued>::iterator FindIn(std::deque<Queued>& queue, uint32_t first, uint32_t last)
{
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (Matches(it->message, first, last))
            return it;
    }
    return queue.end();
}

bool NothingQueued(const MessageQueues& queues)
{
    // Relaxed order is enough because the count only decides whether to take the lock; the
    // messages themselves are read under it.
    return queues.queued.load(std::memory_order_relaxed) == 0;
}

void CountTaken(MessageQueues& queues, size_t taken)
{
    queues.queued.fetch_sub(taken, std::memory_order_relaxed);
}

} // namespace

WindowHandle CreateWindowHandle()
{
    auto& queues = Queues();
    std::lock_guard lock(queues.mutex);
    WindowHandle window = queues.nextHandle++;
    // Indexing creates the empty queue, and this entry is what makes the handle valid: Post and
    // IsWindowHandle look for nothing else.
    queues.windows[window];
    return window;
}

void DestroyWindowHandle(WindowHandle window)
{
    auto& queues = Queues();
    // Declared outside the locked block so that the memory blocks are freed after the mutex is
    // released.
    std::vector<WindowMessage> dropped;
    {
        std::lock_guard lock(queues.mutex);
        auto found = queues.windows.find(window);
        if (found == queues.windows.end())
            return;
        for (const auto& queued : found->second)
            dropped.push_back(queued.message);
        queues.queued.fetch_sub(found->second.size(), std::memory_order_relaxed);
        queues.windows.erase(found);
        queues.observers.erase(window);
    }
    for (const auto& message : dropped) {
        if (message.ownsBlock)
            MemBlockFree(reinterpret_cast<void*>(message.lParam));
    }
}

std::vector<WindowMessage> DestroyWindowHandleAndTake(WindowHandle window)
{
    auto& queues = Queues();
    std::vector<WindowMessage> remaining;
    std::lock_guard lock(queues.mutex);
    auto found = queues.windows.find(window);
    if (found == queues.windows.end())
        return remaining;
    remaining.reserve(found->second.size());
    // Nothing is freed here: a message with ownsBlock set still carries its block, which passes to
    // the caller.
    for (const auto& queued : found->second)
        remaining.push_back(queued.message);
    queues.queued.fetch_sub(found->second.size(), std::memory_order_relaxed);
    queues.windows.erase(found);
    queues.observers.erase(window);
    return remaining;
}

bool IsWindowHandle(WindowHandle window)
{
    auto& queues = Queues();
    std::lock_guard lock(queues.mutex);
    return queues.windows.count(window) != 0;
}

namespace {

bool Post(const WindowMessage& posted)
{
    const WindowHandle window = posted.window;
    auto& queues = Queues();
    std::shared_ptr<const PostHook> hook;
    std::shared_ptr<const PostObserver> observer;
    {
        std::lock_guard lock(queues.mutex);
        auto found = queues.windows.find(window);
        // Refused before anything changes: no sequence number is used, the count stays, and no
        // hook or observer runs.
        if (found == queues.windows.end() || found->second.size() >= kMaxQueuedMessages)
            return false;
        // Numbering and appending under one lock keeps every queue in ascending sequence, so its
        // front is its oldest message.
        found->second.push_back({queues.nextSequence++, posted});
        queues.queued.fetch_add(1, std::memory_order_relaxed);
        hook = queues.hook;
        if (!queues.observers.empty()) {
            if (auto watched = queues.observers.find(window); watched != queues.observers.end())
                observer = watched->second;
        }
    }
    // All waiters share one condition but may wait for different windows; waking just one could
    // pick a thread this message does not concern.
    queues.posted.notify_all();
    // The mutex is not recursive, so calling these unlocked lets them post or peek themselves.
    // Another thread may already have taken the message by now, which is why they get the caller's
    // copy.
    if (hook)
        (*hook)(posted);
    if (observer)
        (*observer)(posted);
    return true;
}

} // namespace

uint32_t MessageTime()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps the low 32 bits. A message stamped 4294967290 and handled at 4 is 10 ms old,
    // as unsigned subtraction gives.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool PostMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    return Post({window, message, wParam, lParam, false, MessageTime()});
}

bool PostMessageAt(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                   uint32_t time)
{
    return Post({window, message, wParam, lParam, false, time});
}

bool PostBlockMessage(WindowHandle window, uint32_t message, WParam wParam, void* block)
{
    return Post({window, message, wParam, reinterpret_cast<LParam>(block), true, MessageTime()});
}

bool PeekMessage(WindowMessage& out, WindowHandle window, uint32_t first, uint32_t last,
                 bool remove)
{
    auto& queues = Queues();
    if (NothingQueued(queues))
        return false;
    std::lock_guard lock(queues.mutex);
    std::deque<Queued>* bestQueue = nullptr;
    std::deque<Queued>::iterator best;
    if (window != 0) {
        auto found = queues.windows.find(window);
        if (found == queues.windows.end())
            return false;
        auto it = FindIn(found->second, first, last);
        if (it == found->second.end())
            return false;
        out = it->message;
        if (remove) {
            found->second.erase(it);
            CountTaken(queues, 1);
        }
        return true;
    }
    // The map has no useful order, so the first match of each queue competes by sequence: with
    // matches numbered 7 and 3, the one numbered 3 wins wherever its window stands. best means
    // something only once bestQueue is set.
    for (auto& [handle, queue] : queues.windows) {
        auto it = FindIn(queue, first, last);
        if (it == queue.end())
            continue;
        if (!bestQueue || it->sequence < best->sequence) {
            bestQueue = &queue;
            best = it;
        }
    }
    if (!bestQueue)
        return false;
    out = best->message;
    if (remove) {
        bestQueue->erase(best);
        CountTaken(queues, 1);
    }
    return true;
}

size_t TakeMessages(WindowHandle window, uint32_t first, uint32_t last,
                    std::vector<WindowMessage>& out)
{
    auto& queues = Queues();
    if (NothingQueued(queues))
        return 0;
    std::lock_guard lock(queues.mutex);
    auto found = queues.windows.find(window);
    if (found == queues.windows.end())
        return 0;
    // The messages left keep their order; the queue closes up behind them.
    std::deque<Queued>& queue = found->second;
    const size_t before = out.size();
    auto kept = queue.begin();
    // Compacts in one pass. Taking B from A, B, C, D leaves kept at B's place; C moves there, D
    // moves into C's old place, and the erase below cuts the one leftover slot.
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (Matches(it->message, first, last)) {
            out.push_back(it->message);
        } else {
            // Until the first message is taken both iterators are equal, and the test avoids
            // moving an element onto itself.
            if (kept != it)
                *kept = std::move(*it);
            ++kept;
        }
    }
    queue.erase(kept, queue.end());
    CountTaken(queues, out.size() - before);
    return out.size() - before;
}

bool TakeOldestMessage(WindowMessage& out, const std::function<bool(WindowHandle)>& eligible)
{
    auto& queues = Queues();
    if (NothingQueued(queues))
        return false;
    std::lock_guard lock(queues.mutex);
    std::deque<Queued>* oldest = nullptr;
    for (auto& [handle, queue] : queues.windows) {
        // Only fronts compete, and eligible is asked only about a window that would beat the best
        // so far. With fronts 9, 4 and 6 visited in that order and 4 accepted, the window with 6
        // is never asked about.
        if (queue.empty() || (oldest && oldest->front().sequence < queue.front().sequence))
            continue;
        if (eligible(handle))
            oldest = &queue;
    }
    if (!oldest)
        return false;
    out = oldest->front().message;
    oldest->pop_front();
    CountTaken(queues, 1);
    return true;
}

bool WaitForMessage(WindowHandle window, std::chrono::milliseconds timeout)
{
    auto& queues = Queues();
    std::unique_lock lock(queues.mutex);
    // The condition is tested before sleeping and after each wake, so a message already queued
    // returns at once and a post for another window resumes the wait. The message stays queued for
    // a taker.
    return queues.posted.wait_for(lock, timeout, [&] {
        for (auto& [handle, queue] : queues.windows) {
            if ((window == 0 || handle == window) && !queue.empty())
                return true;
        }
        return false;
    });
}

void SetPostObserver(WindowHandle window, PostObserver observer)
{
    auto& queues = Queues();
    std::lock_guard lock(queues.mutex);
    // An observer for an unknown handle is not stored: the destroy functions return early for such
    // a handle, so nothing there would erase it.
    if (!observer || queues.windows.count(window) == 0)
        queues.observers.erase(window);
    else
        queues.observers[window] = std::make_shared<const PostObserver>(std::move(observer));
}

PostHook SetPostHook(PostHook hook)
{
    auto& queues = Queues();
    std::lock_guard lock(queues.mutex);
    // Held like the observers: a post copies the pointer under the lock and calls the hook
    // outside it, so one replaced meanwhile lives until that call returns.
    PostHook previous = queues.hook ? *queues.hook : PostHook();
    // An empty hook is stored as a null pointer, which Post tests; a pointer to an empty function
    // would pass that test and throw when called.
    queues.hook = hook ? std::make_shared<const PostHook>(std::move(hook)) : nullptr;
    return previous;
}

} // namespace qyr::os
