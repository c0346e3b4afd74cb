/*
 * Tests message queues kept per window handle, which any thread of the process can post to. A post
 * joins the queue of the window it names; PeekMessage then hands out the oldest match, from one
 * window or, for window 0, from all of them, and removes it unless told otherwise. Destroying a
 * handle ends its queue and its observer. Because window 0 reaches every queue in the process, the
 * tests that read across windows first drain what is already there.
 */
#include "platform/os/WindowMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qyr::os;
using namespace std::chrono_literals;

namespace {

// A window for the length of one test.
struct TestWindow
{
    WindowHandle handle = CreateWindowHandle();
    ~TestWindow() { DestroyWindowHandle(handle); }
    // Lets the tests pass the object itself wherever a handle is expected.
    operator WindowHandle() const { return handle; }
};

} // namespace

TEST(WindowMessages, PostsInOrderAndPeeksWithOrWithoutRemoving)
{
    TestWindow window;
    ASSERT_NE(window.handle, 0u);
    EXPECT_TRUE(IsWindowHandle(window));
    EXPECT_TRUE(PostMessage(window, WM_USER + 101, 7, -2));
    EXPECT_TRUE(PostMessage(window, WM_USER + 102, 8, 3));

    WindowMessage message;
    // The range 0 to 0 filters nothing, and false leaves the message queued, so the next peek gets
    // WM_USER + 101 again.
    ASSERT_TRUE(PeekMessage(message, window, 0, 0, false));
    EXPECT_EQ(message.message, WM_USER + 101);
    ASSERT_TRUE(PeekMessage(message, window));
    EXPECT_EQ(message.window, window.handle);
    EXPECT_EQ(message.message, WM_USER + 101);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_EQ(message.lParam, -2);
    ASSERT_TRUE(PeekMessage(message, window));
    EXPECT_EQ(message.message, WM_USER + 102);
    EXPECT_FALSE(PeekMessage(message, window));
}

TEST(WindowMessages, RefusesUnknownAndDestroyedWindows)
{
    EXPECT_FALSE(PostMessage(0, WM_USER, 0, 0));
    WindowHandle gone = CreateWindowHandle();
    // Queued before the handle goes, so that the peek below shows that destroying a window drops
    // its waiting messages too.
    PostMessage(gone, WM_USER, 1, 1);
    DestroyWindowHandle(gone);
    EXPECT_FALSE(IsWindowHandle(gone));
    EXPECT_FALSE(PostMessage(gone, WM_USER, 0, 0));
    WindowMessage message;
    EXPECT_FALSE(PeekMessage(message, gone));
    // Handles are never handed out twice, so a late post cannot reach a newer window.
    TestWindow fresh;
    EXPECT_NE(fresh.handle, gone);
}

TEST(WindowMessages, DestroyAndTakeHandsBackWhatWasQueued)
{
    WindowHandle window = CreateWindowHandle();
    PostMessage(window, WM_USER + 1, 1, 10);
    PostMessage(window, WM_USER + 2, 2, 20);
    // Ends the handle and returns its messages in posting order. A second call on the same handle
    // finds nothing and returns an empty list.
    auto remaining = DestroyWindowHandleAndTake(window);
    ASSERT_EQ(remaining.size(), 2u);
    EXPECT_EQ(remaining[0].message, WM_USER + 1);
    EXPECT_EQ(remaining[1].lParam, 20);
    EXPECT_FALSE(IsWindowHandle(window));
    EXPECT_FALSE(PostMessage(window, WM_USER, 0, 0));
    EXPECT_TRUE(DestroyWindowHandleAndTake(window).empty());
}

TEST(WindowMessages, FiltersByNumberSoAReceiverKeepsTheNewestValue)
{
    TestWindow window;
    PostMessage(window, WM_USER + 101, 1, 10);
    PostMessage(window, WM_USER + 103, 500, 0);
    PostMessage(window, WM_USER + 101, 1, 11);
    PostMessage(window, WM_USER + 101, 1, 12);

    // Drain every queued copy of the live value and keep the last.
    WindowMessage message;
    LParam newest = 0;
    int copies = 0;
    // Both ends of the range are included, so equal bounds select a single number. The loop meets
    // lParam 10, 11 and 12 and stops with 12 as the newest; message 103, posted between them, is
    // passed over and stays queued.
    while (PeekMessage(message, window, WM_USER + 101, WM_USER + 101)) {
        newest = message.lParam;
        ++copies;
    }
    EXPECT_EQ(copies, 3);
    EXPECT_EQ(newest, 12);
    ASSERT_TRUE(PeekMessage(message, window));
    EXPECT_EQ(message.message, WM_USER + 103);
}

TEST(WindowMessages, TakeMessagesTakesTheRangeInOrderAndLeavesTheRest)
{
    TestWindow window, other;
    PostMessage(window, WM_USER + 101, 1, 10);
    PostMessage(window, WM_USER + 103, 500, 0);
    PostMessage(other, WM_USER + 101, 9, 90);
    PostMessage(window, WM_USER + 101, 2, 11);
    PostMessage(window, WM_USER + 104, 600, 0);
    PostMessage(window, WM_USER + 101, 1, 12);

    std::vector<WindowMessage> taken(1); // appended after what the caller holds
    // The return value counts only what this call added: 3, while the vector grows from 1 to 4 and
    // the new messages start at index 1. The value 90 has the same number but belongs to the other
    // window, so it is not taken.
    EXPECT_EQ(TakeMessages(window, WM_USER + 101, WM_USER + 101, taken), 3u);
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(taken[1].lParam, 10);
    EXPECT_EQ(taken[2].lParam, 11);
    EXPECT_EQ(taken[3].lParam, 12);
    EXPECT_EQ(TakeMessages(window, WM_USER + 101, WM_USER + 101, taken), 0u);
    // A handle that is not in use gives 0 messages, just like an empty queue.
    EXPECT_EQ(TakeMessages(0xFFFFFFF0u, 0, 0, taken), 0u);

    WindowMessage message;
    // The messages outside the range keep their own order, 103 before 104.
    ASSERT_TRUE(PeekMessage(message, window));
    EXPECT_EQ(message.message, WM_USER + 103);
    ASSERT_TRUE(PeekMessage(message, window));
    EXPECT_EQ(message.message, WM_USER + 104);
    EXPECT_FALSE(PeekMessage(message, window));
    ASSERT_TRUE(PeekMessage(message, other));
    EXPECT_EQ(message.lParam, 90);
}

TEST(WindowMessages, AnyWindowGivesTheOldestOfAll)
{
    TestWindow first, second;
    WindowMessage message;
    // Anything still queued for another window would be older than the posts below and come out
    // first.
    while (PeekMessage(message, 0)) {
    }
    // The window created second is posted to first, so only the order of posting, not that of
    // creation, gives the expected result.
    PostMessage(second, WM_USER + 1, 0, 0);
    PostMessage(first, WM_USER + 2, 0, 0);
    ASSERT_TRUE(PeekMessage(message, 0));
    EXPECT_EQ(message.window, second.handle);
    ASSERT_TRUE(PeekMessage(message, 0));
    EXPECT_EQ(message.window, first.handle);
}

TEST(WindowMessages, TakeOldestSkipsWindowsTheCallerLeavesOut)
{
    TestWindow first, second, foreign;
    WindowMessage message;
    while (PeekMessage(message, 0)) {
    }
    PostMessage(foreign, WM_USER, 0, 0);
    PostMessage(second, WM_USER, 1, 0);
    PostMessage(first, WM_USER, 2, 0);
    PostMessage(second, WM_USER, 3, 0);
    // Decides by window handle which queues may be read. The foreign message is the oldest of all,
    // so the search has to go past it instead of stopping there.
    const auto ours = [&](WindowHandle handle) { return handle != foreign.handle; };
    std::vector<WParam> taken;
    // Order holds across the two accepted windows: the posts went to second, first, second and
    // come out as 1, 2, 3.
    while (TakeOldestMessage(message, ours))
        taken.push_back(message.wParam);
    EXPECT_EQ(taken, (std::vector<WParam>{1, 2, 3}));
    // The one left out stays queued for whoever drains it.
    ASSERT_TRUE(PeekMessage(message, foreign));
    EXPECT_EQ(message.wParam, 0u);
}

TEST(WindowMessages, RefusesPostsBeyondTheQueueLimit)
{
    TestWindow window;
    // Fills the queue to exactly kMaxQueuedMessages. The next post returns false, and taking a
    // single message out makes room for one more.
    for (size_t i = 0; i < kMaxQueuedMessages; ++i)
        ASSERT_TRUE(PostMessage(window, WM_USER, i, 0));
    EXPECT_FALSE(PostMessage(window, WM_USER, 0, 0));
    WindowMessage message;
    ASSERT_TRUE(PeekMessage(message, window));
    EXPECT_TRUE(PostMessage(window, WM_USER, 0, 0));
}

TEST(WindowMessages, KeepsEveryPostOfManyThreadsInEachThreadsOrder)
{
    TestWindow window;
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        // Each post carries its thread's number in lParam and a rising count in wParam, so the
        // reader can check every thread by itself. t is captured by value because the loop changes
        // it while the threads run.
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                PostMessage(window, WM_USER + t, i, t);
        });
    }
    for (auto& poster : posters)
        poster.join();

    std::vector<int> next(kThreads, 0);
    WindowMessage message;
    int total = 0;
    while (PeekMessage(message, window)) {
        int t = static_cast<int>(message.lParam);
        // The threads may interleave in any way, so order is checked per thread: next[t] is the
        // count due from thread t. A gap or a swap fails here; posts missing from a thread's end
        // show up only in the total of 4 * 500 = 2000.
        ASSERT_EQ(message.wParam, static_cast<WParam>(next[t])) << "thread " << t;
        ++next[t];
        ++total;
    }
    EXPECT_EQ(total, kThreads * kEach);
}

TEST(WindowMessages, WaitWakesOnAPostFromAnotherThreadAndCallsTheHook)
{
    TestWindow window;
    std::atomic<int> hooked{0};
    // The hook is not tied to a window, so it filters for this test's message itself, and the
    // earlier hook is kept to be put back.
    auto previous = SetPostHook([&](const WindowMessage& posted) {
        if (posted.window == window.handle && posted.message == WM_USER + 5)
            ++hooked;
    });
    EXPECT_FALSE(WaitForMessage(window, 10ms));
    std::thread poster([&] { PostMessage(window, WM_USER + 5, 0, 0); });
    // The poster may run before or after this wait begins; a message that is already queued has to
    // end the wait as well.
    EXPECT_TRUE(WaitForMessage(window, 10s));
    // Joined before the hook is replaced and the count read, so the poster's call has finished by
    // then.
    poster.join();
    SetPostHook(std::move(previous));
    EXPECT_EQ(hooked.load(), 1);
    WindowMessage message;
    // Waiting only reports the message; it stays queued until a peek removes it.
    EXPECT_TRUE(PeekMessage(message, window));
}

TEST(WindowMessages, CarryTheTimeTheyWerePosted)
{
    const WindowHandle window = CreateWindowHandle();
    const uint32_t before = MessageTime();
    ASSERT_TRUE(PostMessage(window, WM_USER + 1, 0, 0));
    const uint32_t after = MessageTime();
    // Stamps the message with the time given instead of the current one, here a value just below
    // the 32-bit wrap.
    ASSERT_TRUE(PostMessageAt(window, WM_USER + 2, 0, 0, 0xFFFFFFFEu));
    WindowMessage message;
    ASSERT_TRUE(PeekMessage(message, window));
    // Differences modulo 2^32, as every receiver takes them.
    EXPECT_LE(message.time - before, after - before);
    ASSERT_TRUE(PeekMessage(message, window));
    EXPECT_EQ(message.time, 0xFFFFFFFEu);
    DestroyWindowHandle(window);
}

TEST(WindowMessages, AnObserverSeesEachPostToItsWindowOnThePostingThread)
{
    TestWindow window;
    TestWindow other;
    std::vector<uint32_t> seen;
    std::thread::id thread;
    // The observer writes seen and thread on the posting thread without a lock; the join below
    // comes before the test reads them.
    SetPostObserver(window, [&](const WindowMessage& m) {
        EXPECT_EQ(m.window, window.handle);
        seen.push_back(m.message);
        thread = std::this_thread::get_id();
        // Called outside the queue's lock: the message is already there to peek.
        WindowMessage queued;
        EXPECT_TRUE(PeekMessage(queued, window, m.message, m.message, false));
    });
    std::thread poster([&] {
        PostMessage(window, WM_USER + 1, 0, 0);
        PostMessage(other, WM_USER + 2, 0, 0);
        PostMessage(window, WM_USER + 3, 0, 0);
    });
    // Taken before the join, because a joined std::thread no longer reports its id.
    const auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(seen, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 3}));
    EXPECT_EQ(thread, posterId);

    // An empty function removes the observer, so the next post leaves seen at its two entries.
    SetPostObserver(window, nullptr);
    PostMessage(window, WM_USER + 4, 0, 0);
    EXPECT_EQ(seen.size(), 2u) << "removed";

    // It goes with the handle: a window made later never inherits it.
    WindowHandle gone = CreateWindowHandle();
    int calls = 0;
    SetPostObserver(gone, [&](const WindowMessage&) { ++calls; });
    DestroyWindowHandle(gone);
    EXPECT_FALSE(PostMessage(gone, WM_USER, 0, 0));
    // Setting an observer on a destroyed handle does not revive it: the post is still refused and
    // calls stays 0.
    SetPostObserver(gone, [&](const WindowMessage&) { ++calls; });
    EXPECT_FALSE(PostMessage(gone, WM_USER, 0, 0));
    EXPECT_EQ(calls, 0);
}
