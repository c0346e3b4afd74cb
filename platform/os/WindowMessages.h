#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace qyr::os {

// Window handles and posted messages: one process-wide queue keyed by handle, shared by the
// programs and the libraries (the link library posts from its worker thread). The UI side
// installs a post hook to wake its event loop and drains each window's messages on its own
// thread; tests drain them directly with PeekMessage.
using WindowHandle = std::uintptr_t; // 0 is no window
using WParam = std::uintptr_t;
using LParam = std::intptr_t;

// Message numbers of our own count from here, as the programs' messages always have.
constexpr uint32_t WM_USER = 0x0400;

struct WindowMessage
{
    WindowHandle window = 0;
    uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    // lParam is a memory block (MemBlockAlloc) handed over with the message: the receiver
    // frees it, and whoever drops the message undelivered frees it instead.
    bool ownsBlock = false;
    // When it was posted: milliseconds of the steady clock, 32 bits that wrap after 49.7
    // days, so a receiver takes intervals as differences modulo 2^32.
    uint32_t time = 0;
};

// Messages queued for one window beyond this are refused, so a receiver that never drains
// cannot grow the queue without bound.
constexpr size_t kMaxQueuedMessages = 10000;

// A new handle, valid until DestroyWindowHandle; never 0 and never reused in a process.
WindowHandle CreateWindowHandle();
// Drops the handle and every message still queued for it, freeing the blocks they hand over.
void DestroyWindowHandle(WindowHandle window);
// The same, handing back what was still queued (oldest first) so that the owner can free what
// those messages carry; taking them in the same step leaves no gap for a late post to fall in.
std::vector<WindowMessage> DestroyWindowHandleAndTake(WindowHandle window);
bool IsWindowHandle(WindowHandle window);

// Queues a message for the window from any thread. False when the handle is unknown or the
// window's queue is full.
bool PostMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// The same with a given message time, so tests can place values in time (and across the wrap).
bool PostMessageAt(WindowHandle window, uint32_t message, WParam wParam, LParam lParam,
                   uint32_t time);

// The clock message times are read from.
uint32_t MessageTime();

// Queues a message that hands block over with it (lParam is the block; see ownsBlock). False
// when it could not be queued: the block then stays the caller's.
bool PostBlockMessage(WindowHandle window, uint32_t message, WParam wParam, void* block);

// Takes (remove) or looks at the oldest queued message for window (0: any window) whose
// number lies in first..last (both 0: any number). False when there is none.
bool PeekMessage(WindowMessage& out, WindowHandle window, uint32_t first = 0, uint32_t last = 0,
                 bool remove = true);

// Takes every queued message of window whose number lies in first..last, oldest first, and
// appends them to out, in one step under the queue's lock (a drain that peeks one at a time
// locks once a message). Returns how many were taken.
size_t TakeMessages(WindowHandle window, uint32_t first, uint32_t last,
                    std::vector<WindowMessage>& out);

// Takes the oldest queued message of all windows that eligible accepts, in one step, so a
// post landing meanwhile cannot overtake an older message of another window. eligible is
// called under the queue's lock and must not post or peek.
bool TakeOldestMessage(WindowMessage& out, const std::function<bool(WindowHandle)>& eligible);

// Waits until a message for window (0: any window) is queued, at most timeout. True when
// one is queued.
bool WaitForMessage(WindowHandle window, std::chrono::milliseconds timeout);

// Called after every successful post, on the posting thread, outside the queue's lock, with the
// message; the UI installs one that wakes its event loop (at once, or once a frame for the
// messages a window takes once a frame). Returns the hook it replaces.
using PostHook = std::function<void(const WindowMessage&)>;
PostHook SetPostHook(PostHook hook);
// Called after every successful post to one window, on the posting thread, outside the
// queue's lock, with the message; one per window, null removes it, and it goes with the
// handle. A call already under way when it is replaced may still finish, so what it reaches
// must outlive the handle or know itself closed.
using PostObserver = std::function<void(const WindowMessage&)>;
void SetPostObserver(WindowHandle window, PostObserver observer);

} // namespace qyr::os
