#include "platform/ui/tests/TestApp.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"

#include "platform/os/MemoryBlock.h"
#include "seriallink/SerialLink.h"

#include <QDialog>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qyr;
using namespace qyr::ui;
using qyr::ui::test::RunUntil;

namespace {

constexpr uint32_t kValue = os::WM_USER + 1;
constexpr uint32_t kOther = os::WM_USER + 2;

struct Received
{
    std::vector<os::WindowMessage> messages;
    std::vector<bool> onUiThread;
};

WindowOwner::Handler Recording(Received& received)
{
    return [&received](const os::WindowMessage& message) {
        received.messages.push_back(message);
        received.onUiThread.push_back(QThread::currentThread() == qApp->thread());
    };
}

} // namespace

TEST(MessagePump, WorkerPostsArriveOnTheUiThreadInPostingOrder)
{
    Received received;
    WindowOwner first(Recording(received));
    WindowOwner second(Recording(received));
    constexpr int kPosts = 4000;
    std::thread worker([&] {
        for (int i = 0; i < kPosts; ++i) {
            // Alternating windows: the order holds across windows too.
            while (!os::PostMessage(i % 2 ? second.Handle() : first.Handle(), kValue,
                                    static_cast<os::WParam>(i), 0))
                std::this_thread::yield();
        }
    });
    const bool all = RunUntil([&] { return received.messages.size() == kPosts; });
    worker.join();
    ASSERT_TRUE(all) << received.messages.size();
    for (int i = 0; i < kPosts; ++i) {
        ASSERT_EQ(received.messages[i].wParam, static_cast<os::WParam>(i));
        ASSERT_EQ(received.messages[i].window, i % 2 ? second.Handle() : first.Handle());
        ASSERT_TRUE(received.onUiThread[i]);
    }
}

TEST(MessagePump, ABurstWakesTheUiThreadOnce)
{
    Received received;
    WindowOwner window(Recording(received));
    QCoreApplication::processEvents();
    const uint64_t before = MessagePumpWakeUps();
    std::thread worker([&] {
        for (size_t i = 0; i < os::kMaxQueuedMessages; ++i)
            os::PostMessage(window.Handle(), kValue, i, 0);
    });
    worker.join();
    ASSERT_TRUE(RunUntil([&] { return received.messages.size() == os::kMaxQueuedMessages; }));
    EXPECT_EQ(MessagePumpWakeUps() - before, 1u);
}

// Values posted one by one to a window that takes them once a frame (each would wake the UI
// thread on its own at the link's rate) wake it once for the frame, and every one of them comes,
// in order, when the frame ends; the frame runs on while values keep coming, so they ask for
// no wake-up at all. A post that does not wait wakes the pump at once and takes the waiting
// values along in posting order. The frame's timer is not run: its end is called by hand, and
// only posted events are sent.
TEST(MessagePump, PacedValuesWakeTheUiThreadOnceAFrameAndEveryOneArrives)
{
    Received received;
    WindowOwner paced(Recording(received));
    WindowOwner plain(Recording(received));
    paced.PaceWakeUps(kValue);
    EXPECT_TRUE(paced.WakeUpsPaced(kValue));
    EXPECT_FALSE(paced.WakeUpsPaced(kOther));
    EXPECT_FALSE(plain.WakeUpsPaced(kValue));
    EndPacedFrame(); // no frame under way
    QCoreApplication::sendPostedEvents();
    const uint64_t before = MessagePumpWakeUps();

    const auto postOneByOne = [&](int from) {
        for (int i = from; i < from + 20; ++i) {
            ASSERT_TRUE(os::PostMessage(paced.Handle(), kValue, os::WParam(i), 0));
            QCoreApplication::sendPostedEvents();
        }
    };
    const auto expectValues = [&](int count) {
        ASSERT_EQ(received.messages.size(), size_t(count));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(received.messages[size_t(i)].wParam, os::WParam(i));
    };
    postOneByOne(0);
    EXPECT_TRUE(received.messages.empty());
    EXPECT_EQ(MessagePumpWakeUps() - before, 1u); // the frame's start
    EndPacedFrame();
    expectValues(20);
    EXPECT_EQ(MessagePumpWakeUps() - before, 2u);

    postOneByOne(20);
    EXPECT_EQ(received.messages.size(), 20u);
    EXPECT_EQ(MessagePumpWakeUps() - before, 2u);
    EndPacedFrame();
    expectValues(40);
    EXPECT_EQ(MessagePumpWakeUps() - before, 3u);

    // Another number, or another window, is delivered at once with what waits before it.
    received.messages.clear();
    os::PostMessage(paced.Handle(), kValue, 1, 0);
    os::PostMessage(paced.Handle(), kOther, 2, 0);
    os::PostMessage(paced.Handle(), kValue, 3, 0);
    os::PostMessage(plain.Handle(), kValue, 4, 0);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(received.messages.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(received.messages[i].wParam, os::WParam(i + 1));

    // A frame that brings nothing ends the frames: the next value starts one again.
    EndPacedFrame();
    EndPacedFrame();
    const uint64_t idle = MessagePumpWakeUps();
    os::PostMessage(paced.Handle(), kValue, 5, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(MessagePumpWakeUps() - idle, 1u);
    EXPECT_EQ(received.messages.size(), 4u);
    EndPacedFrame();
    EXPECT_EQ(received.messages.size(), 5u);
    EndPacedFrame();
}

TEST(MessagePump, AHandlerDrainingQueuedCopiesSeesTheNewestValueOnce)
{
    std::vector<os::LParam> values;
    std::vector<uint32_t> order;
    WindowOwner* self = nullptr;
    WindowOwner window([&](const os::WindowMessage& message) {
        order.push_back(message.message);
        if (message.message != kValue)
            return;
        os::LParam newest = message.lParam;
        os::WindowMessage copy;
        while (os::PeekMessage(copy, self->Handle(), kValue, kValue))
            newest = copy.lParam;
        values.push_back(newest);
    });
    self = &window;
    for (os::LParam value = 1; value <= 5; ++value)
        os::PostMessage(window.Handle(), kValue, 0, value);
    os::PostMessage(window.Handle(), kOther, 0, 0);
    DrainPostedMessages();
    EXPECT_EQ(values, std::vector<os::LParam>{5});
    EXPECT_EQ(order, (std::vector<uint32_t>{kValue, kOther}));
}

TEST(MessagePump, AWindowGoneBeforeDispatchGetsNothingAndItsBlocksAreFreed)
{
    Received received;
    auto window = std::make_unique<WindowOwner>(Recording(received));
    const os::WindowHandle handle = window->Handle();
    auto* query = os::MemBlockAlloc(16);
    auto* dump = os::MemBlockAlloc(4096);
    ASSERT_TRUE(os::PostBlockMessage(handle, link::WM_QUERYDONE, 7, query));
    ASSERT_TRUE(os::PostBlockMessage(handle, link::WM_DUMPPROGRESS, link::DP_DONE, dump));
    ASSERT_TRUE(os::PostMessage(handle, kValue, 1, 2));
    window.reset(); // the blocks are freed here; the asan preset reports a leak otherwise
    QCoreApplication::processEvents();
    DrainPostedMessages();
    EXPECT_TRUE(received.messages.empty());
    EXPECT_FALSE(os::PostMessage(handle, kValue, 0, 0));
}

TEST(MessagePump, ABlockBelongsToTheMessageThatHandsItOverWhateverItsNumber)
{
    Received received;
    WindowOwner window(Recording(received));
    auto* block = os::MemBlockAlloc(8);
    // The same numbers posted plainly carry no block; any number may hand one over.
    ASSERT_TRUE(os::PostMessage(window.Handle(), link::WM_QUERYDONE, 3, 0));
    ASSERT_TRUE(os::PostMessage(window.Handle(), link::WM_DUMPPROGRESS, link::DP_DONE, 0));
    ASSERT_TRUE(os::PostBlockMessage(window.Handle(), kOther, 0, block));
    os::WindowMessage message;
    std::vector<bool> carries;
    while (os::PeekMessage(message, window.Handle()))
        carries.push_back(CarriesMemoryBlock(message));
    EXPECT_EQ(carries, (std::vector<bool>{false, false, true}));
    // A block that cannot be posted stays the poster's.
    EXPECT_FALSE(os::PostBlockMessage(0, kOther, 0, block));
    os::MemBlockFree(block);
}

TEST(MessagePump, PostsMadeWhileAModalDialogRunsAreDeliveredInsideIt)
{
    QDialog dialog;
    bool deliveredWhileOpen = false;
    WindowOwner window([&](const os::WindowMessage&) {
        deliveredWhileOpen = dialog.isVisible();
        dialog.done(mrOk);
    });
    std::thread worker;
    QTimer::singleShot(0, &dialog, [&] {
        worker = std::thread([&] { os::PostMessage(window.Handle(), kValue, 0, 0); });
    });
    EXPECT_EQ(ExecModal(dialog), mrOk);
    worker.join();
    EXPECT_TRUE(deliveredWhileOpen);
}

TEST(MessagePump, AFullQueueRefusesThePostAndThePumpGoesOn)
{
    Received received;
    WindowOwner window(Recording(received));
    for (size_t i = 0; i < os::kMaxQueuedMessages; ++i)
        ASSERT_TRUE(os::PostMessage(window.Handle(), kValue, i, 0));
    EXPECT_FALSE(os::PostMessage(window.Handle(), kValue, 99999, 0));
    ASSERT_TRUE(RunUntil([&] { return received.messages.size() == os::kMaxQueuedMessages; }));
    EXPECT_EQ(received.messages.back().wParam, os::kMaxQueuedMessages - 1);
    ASSERT_TRUE(os::PostMessage(window.Handle(), kOther, 0, 0));
    ASSERT_TRUE(RunUntil([&] { return received.messages.size() == os::kMaxQueuedMessages + 1; }));
    EXPECT_EQ(received.messages.back().message, kOther);
}

// A handler that holds its window and runs a nested event loop is not entered again for that
// window until it returns; another window's messages flow on inside the loop, and what waited
// is delivered once the hold ends.
TEST(MessagePump, AHeldWindowIsNotReenteredFromANestedLoop)
{
    int depth = 0;
    int deepest = 0;
    std::vector<os::LParam> held;
    std::vector<os::LParam> other;
    WindowOwner* self = nullptr;
    WindowOwner second([&](const os::WindowMessage& m) { other.push_back(m.lParam); });
    WindowOwner window([&](const os::WindowMessage& m) {
        WindowOwner::Hold hold(*self);
        deepest = std::max(deepest, ++depth);
        held.push_back(m.lParam);
        if (m.lParam == 1) {
            os::PostMessage(self->Handle(), kValue, 0, 2);
            os::PostMessage(second.Handle(), kValue, 0, 3);
            EXPECT_TRUE(self->Held());
            // The nested loop: everything posted so far is pumped, but not into this window.
            RunUntil([&] { return !other.empty(); });
            DrainPostedMessages();
            EXPECT_EQ(held, std::vector<os::LParam>{1});
        }
        --depth;
    });
    self = &window;
    os::PostMessage(window.Handle(), kValue, 0, 1);
    ASSERT_TRUE(RunUntil([&] { return held.size() == 2; }));
    EXPECT_EQ(held, (std::vector<os::LParam>{1, 2}));
    EXPECT_EQ(other, std::vector<os::LParam>{3});
    EXPECT_EQ(deepest, 1);
    EXPECT_FALSE(window.Held());
}
