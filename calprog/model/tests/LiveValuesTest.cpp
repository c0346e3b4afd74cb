/*
 * Checks DrainLiveValues(), which takes the live-value messages of one window off its queue and
 * gives back one value per key, in the order the keys first arrived. The caller passes the message
 * that woke it; if that is a live value it goes in ahead of the queued ones. Messages of other
 * kinds and of other windows stay queued. The last argument can make message times decide which
 * value of a key is kept.
 */
#include "calprog/model/LiveValues.h"

#include <gtest/gtest.h>

#include "seriallink/SerialLink.h"

namespace qyr::model {
namespace {

using link::WM_LIVEVALUE;

// gtest builds a new fixture object for each test, so no queued message passes from one test's
// window to the next.
class LiveValues : public ::testing::Test
{
protected:
    void TearDown() override { os::DestroyWindowHandle(window); }

    // The assertion ends only this helper: after a failed post the test body goes on.
    void Post(uint32_t message, int key, int32_t value)
    {
        ASSERT_TRUE(os::PostMessage(window, message, static_cast<os::WParam>(key), value));
    }

    os::WindowHandle window = os::CreateWindowHandle();
};

TEST_F(LiveValues, ABurstForOneKeyComesOutAsItsNewestValue)
{
    for (int i = 1; i <= 10; ++i)
        Post(WM_LIVEVALUE, 7, i * 100);
    // A dispatched message is no longer in the queue, so it is handed over separately. It counts
    // as the oldest, and its 50 gives way to the 1000.
    const os::WindowMessage first{window, WM_LIVEVALUE, 7, 50};

    int taken = 0;
    const std::vector<LiveValue> values = DrainLiveValues(window, first, &taken);

    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].key, 7);
    EXPECT_EQ(values[0].value, 1000);
    EXPECT_EQ(taken, 11) << "every value taken counts, the one dispatched included";
    os::WindowMessage left;
    EXPECT_FALSE(os::PeekMessage(left, window, 0, 0, false));
}

TEST_F(LiveValues, KeysKeepTheirFirstArrivalOrderAndOtherMessagesStayQueued)
{
    Post(WM_LIVEVALUE, 3, 30);
    Post(WM_LIVEVALUE + 1, 1, 1);
    Post(WM_LIVEVALUE, 1, 10);
    Post(WM_LIVEVALUE, 3, -31); // negative values survive the trip through lParam
    Post(os::WM_USER + 5, 2, 2);
    Post(WM_LIVEVALUE, 2, 20);

    // A handler woken by another message drains from the queue alone.
    int taken = -1;
    const std::vector<LiveValue> values =
        DrainLiveValues(window, os::WindowMessage{window, os::WM_USER + 5, 0, 0}, &taken);
    EXPECT_EQ(taken, 4);

    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].key, 3);
    EXPECT_EQ(values[0].value, -31);
    EXPECT_EQ(values[1].key, 1);
    EXPECT_EQ(values[1].value, 10);
    EXPECT_EQ(values[2].key, 2);
    EXPECT_EQ(values[2].value, 20);

    os::WindowMessage left;
    // Peeking takes the message out here, so the calls step through what is left in the order it
    // was posted.
    ASSERT_TRUE(os::PeekMessage(left, window));
    EXPECT_EQ(left.message, WM_LIVEVALUE + 1);
    ASSERT_TRUE(os::PeekMessage(left, window));
    EXPECT_EQ(left.message, os::WM_USER + 5u);
    EXPECT_FALSE(os::PeekMessage(left, window));
}

TEST_F(LiveValues, EachKeyCarriesTheTimeOfItsNewestValue)
{
    ASSERT_TRUE(os::PostMessageAt(window, WM_LIVEVALUE, 1, 10, 100));
    ASSERT_TRUE(os::PostMessageAt(window, WM_LIVEVALUE, 2, 20, 110));
    ASSERT_TRUE(os::PostMessageAt(window, WM_LIVEVALUE, 1, 11, 120));

    const std::vector<LiveValue> values = DrainLiveValues(window, os::WindowMessage{});

    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].time, 120u);
    EXPECT_EQ(values[1].time, 110u);
}

TEST_F(LiveValues, AnotherWindowsValuesAreNotTaken)
{
    const os::WindowHandle other = os::CreateWindowHandle();
    ASSERT_TRUE(os::PostMessage(other, WM_LIVEVALUE, 1, 5));
    Post(WM_LIVEVALUE, 1, 6);

    const std::vector<LiveValue> values = DrainLiveValues(window, os::WindowMessage{});

    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].value, 6);
    os::WindowMessage left;
    EXPECT_TRUE(os::PeekMessage(left, other));
    os::DestroyWindowHandle(other);
}

// By message time: a later time replaces the kept value, an equal or earlier one (modulo 2^32,
// so across the clock's wrap) is dropped.
TEST_F(LiveValues, ByMessageTimeTheEarlierQueuedOfEqualTimesIsKept)
{
    // The messages carry the values 1 and 2, so kept tells which one won. In the last row 5 -
    // 0xFFFFFFF0 is 21 modulo 2^32, a small step forward; from 20 to 10 is a step back.
    const struct
    {
        uint32_t first, second;
        int32_t kept;
    } cases[] = {
        {10, 20, 2}, {20, 20, 1}, {20, 10, 1}, {0xFFFFFFF0u, 5, 2}, // 5 comes 21 ms after the wrap
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(os::PostMessageAt(window, WM_LIVEVALUE, 2, 1, c.first));
        ASSERT_TRUE(os::PostMessageAt(window, WM_LIVEVALUE, 2, 2, c.second));
        const auto values =
            DrainLiveValues(window, os::WindowMessage{}, nullptr, NewestBy::MessageTime);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].value, c.kept) << c.first << " " << c.second;
    }
}

} // namespace
} // namespace qyr::model
