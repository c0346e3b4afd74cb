// The pot-box lines on their own: the output sequence and the reports by phase.

#include "seriallink/tests/CoreHarness.h"

#include <gtest/gtest.h>

using namespace qyr::link;
using namespace qyr::link::testing;

namespace {

// Keeps only the pot-box messages, in the order posted, because the tests check that order by
// index.
std::vector<qyr::os::WindowMessage> Posts(const RecordingHost& host)
{
    std::vector<qyr::os::WindowMessage> found;
    for (const auto& post : host.posts) {
        if (post.message == WM_POTBOX)
            found.push_back(post);
    }
    return found;
}

} // namespace

TEST(PotBoxLines, StepsThePotBoxLinesAndReportsThemByPhase)
{
    RecordingHost host;
    PotBoxLines lines(host);
    for (WindowHandle w : {41, 42, 43})
        ASSERT_EQ(lines.Add(w), COMS_OK);
    std::vector<std::pair<bool, bool>> outputs;
    for (int i = 0; i < 4; ++i)
        outputs.push_back(lines.Step({}));
    // One output changes at each step, and the fourth step is back at phase 0, so the cycle can
    // repeat.
    EXPECT_EQ(outputs, (std::vector<std::pair<bool, bool>>{
                           {true, false}, {true, true}, {false, true}, {false, false}}));
    EXPECT_TRUE(Posts(host).empty()) << "no line on, nothing posted";

    // Only DSR on: pair A reports "second only" with the new phase; pair B says nothing.
    lines.Step({false, true, false, false}); // phase 1
    auto posts = Posts(host);
    // One post per window, since only one pair has a line on. wParam is 2 * phase + 1 for pair A,
    // here 2 * 1 + 1 = 3.
    ASSERT_EQ(posts.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(posts[i].window, WindowHandle(41 + i));
        EXPECT_EQ(posts[i].wParam, 3u);
        EXPECT_EQ(posts[i].lParam, 2);
    }
    host.Clear();
    ASSERT_EQ(lines.Remove(42), COMS_OK);
    EXPECT_EQ(lines.Remove(42), COMS_POTBOX_NOT_FOUND);
    lines.Step({true, false, true, true}); // phase 2
    posts = Posts(host);
    // Two windows times two pairs. Pair A goes to both windows before pair B, whose wParam is 2 *
    // phase, here 4.
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].window, 41u);
    EXPECT_EQ(posts[1].window, 43u) << "the order of the others is kept";
    EXPECT_EQ(posts[0].wParam, 5u);
    EXPECT_EQ(posts[0].lParam, 3) << "pair A: CTS only";
    EXPECT_EQ(posts[2].wParam, 4u);
    EXPECT_EQ(posts[2].lParam, 1) << "pair B: both";

    // Windows 41 and 43 are still registered, so eight more make ten, the most the list takes.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(lines.Add(50 + i), COMS_OK);
    EXPECT_EQ(lines.Add(60), COMS_POTBOXES_FULL) << "the eleventh";
}
