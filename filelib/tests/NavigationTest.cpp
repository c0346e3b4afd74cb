/*
 * Checks how a session's cursor moves through a tree of typed items: opening and closing them,
 * stepping between siblings, searching by value and jumping to bookmarks. Tests work on a new
 * session, often filled with the fixture's shared tree, and read the text stored under 1002 to
 * learn which item the cursor stands on. Where a move must fail, they look at the code from
 * GetLastVE and often at the cursor too, since a failed move has to leave it in place.
 */
#include "filelib/tests/VelmoraApi.h"

namespace velmora::test {
namespace {

class Navigation : public VelmoraTest
{
protected:
    // Root: three children of type 5 named c0..c2; c1 has two children of type 9 (d0, d1)
    // and d1 one child of type 5 (e0); then one child of type 7 (f0).
    int32_t Tree()
    {
        // EXPECT rather than ASSERT throughout: gtest's fatal assertions need a function returning
        // void, and this one returns the handle.
        int32_t h = New();
        EXPECT_TRUE(v.InsertItemBlocks(5, 3, h));
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(v.OpenItem(5, i, h));
            Text(1002, "c" + std::to_string(i), h);
            EXPECT_TRUE(v.CloseItem(h));
        }
        // CloseItem above brought the cursor back to the root each time, so c1 has to be opened
        // again before its children can be inserted.
        EXPECT_TRUE(v.OpenItem(5, 1, h));
        EXPECT_TRUE(v.InsertItemBlocks(9, 2, h));
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(v.OpenItem(9, i, h));
            Text(1002, "d" + std::to_string(i), h);
            EXPECT_TRUE(v.CloseItem(h));
        }
        EXPECT_TRUE(v.OpenItem(9, 1, h));
        // Child leaves the cursor in the new block, so the text that follows lands in e0 and not
        // in d1.
        Child(5, h);
        Text(1002, "e0", h);
        EXPECT_TRUE(v.GotoRoot(h));
        Child(7, h);
        Text(1002, "f0", h);
        // Tests rely on starting from the root, with no item type left over from the building.
        EXPECT_TRUE(v.GotoRoot(h));
        return h;
    }
};

TEST_F(Navigation, OpenItemClampsAndFailsWithoutMovingTheCursor)
{
    int32_t h = Tree();
    // An index past the end is taken as the last item: 65535 among three items opens c2. Likewise
    // -1 below opens c0.
    ASSERT_TRUE(v.OpenItem(5, 65535, h));
    EXPECT_EQ(GetText(1002, h), "c2");
    // OpenItem looks among the children of the current block, so the walk must return to the root
    // before it can open a sibling this way.
    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.OpenItem(5, -1, h));
    EXPECT_EQ(GetText(1002, h), "c0");
    // The root has no children of type 6, and clamping cannot help where there is no item at all.
    EXPECT_FALSE(v.OpenItem(6, 0, h));
    EXPECT_EQ(v.GetLastVE(), 5);
    EXPECT_EQ(GetText(1002, h), "c0");
    ASSERT_TRUE(v.NextItem(h)) << "the failed open left the walk as it was";
    EXPECT_EQ(GetText(1002, h), "c1");
    ASSERT_TRUE(v.NextItem(h)) << "steps over c1's whole subtree";
    EXPECT_EQ(GetText(1002, h), "c2");
    EXPECT_FALSE(v.NextItem(h));
    EXPECT_EQ(v.GetLastVE(), 6);
    EXPECT_EQ(GetText(1002, h), "c2");
}

// Bookmarks are found by a search of their ids: each leads to its own item only, however its
// neighbours came and went, and a removed id, or one never handed out, leads nowhere.
TEST_F(Navigation, EachBookmarkLeadsToItsOwnItem)
{
    const int32_t h = Tree();
    const int32_t other = Tree(); // its bookmarks lie between this session's
    // One item to be marked in both sessions: the OpenItem steps leading to it from the root, its
    // text, and the bookmark id each session got. The ids start at -1 until AddBookMark fills them
    // in.
    struct Mark
    {
        std::vector<std::pair<int16_t, int32_t>> path;
        std::string text;
        int32_t id = -1;
        int32_t otherId = -1;
        bool kept = true;
    };
    std::vector<Mark> marks = {
        {{{5, 0}}, "c0"},
        {{{5, 1}}, "c1"},
        {{{5, 1}, {9, 0}}, "d0"},
        {{{5, 1}, {9, 1}}, "d1"},
        {{{5, 1}, {9, 1}, {5, 0}}, "e0"},
        {{{5, 2}}, "c2"},
        {{{7, 0}}, "f0"},
    };
    for (Mark& m : marks) {
        // Alternating the sessions for each mark makes their ids interleave, so removing the other
        // session's ids opens gaps between the ones under test.
        for (const int32_t session : {h, other}) {
            ASSERT_TRUE(v.GotoRoot(session));
            for (const auto& [type, index] : m.path)
                ASSERT_TRUE(v.OpenItem(type, index, session));
            ASSERT_TRUE(v.AddBookMark(session == h ? &m.id : &m.otherId, session));
        }
    }
    // The first, the last and every other one go; the other session's ones all go.
    for (size_t k = 0; k < marks.size(); ++k) {
        ASSERT_TRUE(v.RemoveBookMark(marks[k].otherId));
        // Odd positions stay. Of the seven marks c1, d1 and c2 are kept, while c0, d0, e0 and f0
        // are removed.
        marks[k].kept = k % 2 == 1;
        if (!marks[k].kept) {
            ASSERT_TRUE(v.RemoveBookMark(marks[k].id)) << marks[k].text;
        }
    }
    for (const Mark& m : marks) {
        SCOPED_TRACE(m.text);
        ASSERT_TRUE(v.GotoRoot(h));
        EXPECT_EQ(v.GotoBookMark(m.id), m.kept);
        EXPECT_EQ(GetText(1002, h), m.kept ? m.text : "<none>");
        EXPECT_FALSE(v.GotoBookMark(m.otherId));
        EXPECT_EQ(v.GetLastVE(), 13);
        EXPECT_FALSE(v.RemoveBookMark(m.otherId));
    }
    // Ids past the last handed out lead nowhere.
    EXPECT_FALSE(v.GotoBookMark(marks.back().otherId + 1));
    EXPECT_FALSE(v.GotoBookMark(marks.back().otherId + 1000));
    // Removing each kept one leaves the others where they were.
    for (Mark& m : marks) {
        if (!m.kept)
            continue;
        ASSERT_TRUE(v.RemoveBookMark(m.id));
        m.kept = false;
        // All marks are tried again after each removal, including the removed ones, which must go
        // on failing.
        for (const Mark& n : marks) {
            ASSERT_TRUE(v.GotoRoot(h));
            EXPECT_EQ(v.GotoBookMark(n.id), n.kept) << n.text;
            if (n.kept) {
                EXPECT_EQ(GetText(1002, h), n.text);
            }
        }
    }
}

TEST_F(Navigation, CloseAndGotoItemKeepTheItemTypeAtTheRoot)
{
    int32_t h = Tree();
    ASSERT_TRUE(v.OpenItem(5, 0, h));
    // Unlike GotoRoot, CloseItem leaves the type of the closed item in the cursor, and GotoItem
    // takes its type from there.
    ASSERT_TRUE(v.CloseItem(h));
    ASSERT_TRUE(v.GotoItem(2, h)) << "the item type 5 is kept at the root";
    EXPECT_EQ(GetText(1002, h), "c2");
    ASSERT_TRUE(v.GotoItem(0, h));
    EXPECT_EQ(GetText(1002, h), "c0");
    // GotoRoot forgets the item type, so the same GotoItem(2) that worked above now has nothing to
    // look for.
    ASSERT_TRUE(v.GotoRoot(h));
    EXPECT_FALSE(v.GotoItem(2, h));
    EXPECT_EQ(v.GetLastVE(), 5);
    EXPECT_EQ(GetText(1002, h), "<none>") << "still on the root";
    EXPECT_TRUE(v.CloseItem(h)) << "closing the root does nothing and succeeds";
}

TEST_F(Navigation, NextAndPreviousAtTheEnds)
{
    int32_t h = Tree();
    // The root has no siblings, so stepping on from it fails with the same code as stepping past a
    // last item.
    EXPECT_FALSE(v.NextItem(h));
    EXPECT_EQ(v.GetLastVE(), 6);
    ASSERT_TRUE(v.OpenItem(5, 0, h));
    EXPECT_FALSE(v.PreviousItem(h));
    EXPECT_EQ(v.GetLastVE(), 8);
    EXPECT_EQ(GetText(1002, h), "c0");
    // From within an item GotoItem moves among its siblings, here straight from c0 to c2.
    ASSERT_TRUE(v.GotoItem(2, h));
    ASSERT_TRUE(v.PreviousItem(h));
    EXPECT_EQ(GetText(1002, h), "c1");
    ASSERT_TRUE(v.PreviousItem(h));
    EXPECT_EQ(GetText(1002, h), "c0");
}

TEST_F(Navigation, CloseItemFindsTheParentsPlace)
{
    int32_t h = Tree();
    ASSERT_TRUE(v.OpenItem(5, 1, h));
    ASSERT_TRUE(v.OpenItem(9, 1, h));
    ASSERT_TRUE(v.OpenItem(5, 0, h));
    EXPECT_EQ(GetText(1002, h), "e0");
    ASSERT_TRUE(v.CloseItem(h));
    EXPECT_EQ(GetText(1002, h), "d1");
    ASSERT_TRUE(v.PreviousItem(h)) << "the cursor knows d1 is item 1 of 2";
    EXPECT_EQ(GetText(1002, h), "d0");
    // Closing has to work out the parent's index and sibling count anew. Here c1 must be known as
    // item 1 of 3, or the NextItem below could not reach c2.
    ASSERT_TRUE(v.CloseItem(h));
    EXPECT_EQ(GetText(1002, h), "c1");
    ASSERT_TRUE(v.NextItem(h));
    EXPECT_EQ(GetText(1002, h), "c2");
    uint16_t type = 0;
    int32_t index = -1;
    // Despite its name, the call reports the type and index of the item the cursor is on: c2 is
    // item 2 of type 5.
    ASSERT_TRUE(v.GetParentTID(&type, &index, h));
    EXPECT_EQ(type, 5);
    EXPECT_EQ(index, 2);
}

TEST_F(Navigation, GetParentTIDAtTheRoot)
{
    int32_t h = Tree();
    // Preset to a value that is no answer, so that the 0 expected below must have been written by
    // the failing call.
    uint16_t type = 77;
    int32_t index = 5;
    EXPECT_FALSE(v.GetParentTID(&type, &index, h));
    EXPECT_EQ(v.GetLastVE(), 5);
    EXPECT_EQ(type, 0);
    ASSERT_TRUE(v.OpenItem(7, 0, h));
    ASSERT_TRUE(v.GetParentTID(&type, &index, h));
    EXPECT_EQ(type, 7);
    EXPECT_EQ(index, 0);
}

TEST_F(Navigation, FindTypeSearchesDirectChildrenBeforeSubtrees)
{
    int32_t h = Tree();
    // With value type 0 and no data the item type alone decides, so the first child of type 5
    // matches.
    ASSERT_TRUE(v.FindType(5, 0, nullptr, h));
    EXPECT_EQ(GetText(1002, h), "c0");
    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.FindType(5, 1002, "e0", h)) << "found deep below c1";
    EXPECT_EQ(GetText(1002, h), "e0");
    uint16_t type = 0;
    int32_t index = -1;
    // The index counts within the found item's own parent: e0 is item 0 below d1, although c0 to
    // c2 come before it as items of type 5.
    ASSERT_TRUE(v.GetParentTID(&type, &index, h));
    EXPECT_EQ(type, 5);
    EXPECT_EQ(index, 0);
    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.FindType(9, 1002, "d1", h));
    EXPECT_EQ(GetText(1002, h), "d1");
    ASSERT_TRUE(v.PreviousItem(h)) << "the search sets index and sibling count";
    EXPECT_EQ(GetText(1002, h), "d0");

    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.OpenItem(5, 2, h));
    EXPECT_FALSE(v.FindType(9, 0, nullptr, h)) << "only below the current block";
    EXPECT_EQ(v.GetLastVE(), 5);
    EXPECT_EQ(GetText(1002, h), "c2");
    // The failed search must also leave index and sibling count alone, so c2 is still the last of
    // its row.
    ASSERT_TRUE(v.NextItem(h) == false);

    ASSERT_TRUE(v.GotoRoot(h));
    EXPECT_FALSE(v.FindLocalType(5, 1002, "e0", h)) << "local search stays with the children";
    EXPECT_FALSE(v.FindLocalType(5, 1002, "c", h)) << "texts must have the same length";
    ASSERT_TRUE(v.FindLocalType(5, 1002, "c1", h));
    EXPECT_EQ(GetText(1002, h), "c1");
}

TEST_F(Navigation, FindByFixedValue)
{
    int32_t h = New();
    ASSERT_TRUE(v.InsertItemBlocks(20, 3, h));
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(v.OpenItem(20, static_cast<int32_t>(i), h));
        U32(1018, 100 + i, h);
        ASSERT_TRUE(v.CloseItem(h));
    }
    // Fixed-size values are passed by address, where the text searches pass the characters
    // themselves. The items hold 100, 101 and 102, so the match is item 2.
    uint32_t wanted = 102;
    ASSERT_TRUE(v.FindLocalType(20, 1018, &wanted, h));
    uint16_t type = 0;
    int32_t index = -1;
    ASSERT_TRUE(v.GetParentTID(&type, &index, h));
    EXPECT_EQ(index, 2);
}

TEST_F(Navigation, AnEmptySessionIsARootWithoutAnything)
{
    int32_t h = New();
    uint16_t count = 9;
    EXPECT_TRUE(v.GetTypeCount(&count, h));
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(v.GetValueCount(&count, h));
    EXPECT_EQ(count, 0);
    // Counting a type that is not there succeeds with 0, while opening an item of it fails.
    EXPECT_TRUE(v.GetItemCount(5, &count, h));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(v.OpenItem(5, 0, h));
    EXPECT_EQ(v.GetLastVE(), 5);
    EXPECT_FALSE(v.NextItem(h));
    EXPECT_TRUE(v.CloseItem(h));
    EXPECT_FALSE(v.FindType(5, 0, nullptr, h));
    EXPECT_TRUE(v.DeleteCurrentItem(h));
}

TEST_F(Navigation, StaleCursorFieldsNeverLeaveTheBlockList)
{
    // After DeleteItem the cursor stands on the parent with the deleted item's index and
    // sibling count; stepping on must stay inside the list.
    int32_t h = New();
    Child(5, h);
    ASSERT_TRUE(v.InsertItemBlocks(6, 3, h));
    ASSERT_TRUE(v.DeleteItem(6, 0, h));
    // Five steps are more than the three items ever present. NextItem may succeed or fail here, so
    // its result is ignored; GetTypeCount then has to read whichever block the cursor names.
    for (int i = 0; i < 5; ++i) {
        v.NextItem(h);
        uint16_t count = 0;
        ASSERT_TRUE(v.GetTypeCount(&count, h));
    }
    ASSERT_TRUE(v.GotoRoot(h));
    // The two items left have moved up to indexes 0 and 1, and the walking changed nothing.
    EXPECT_EQ(DumpAll(h), "5[0]{6[0]{} 6[1]{} } ");
}

} // namespace
} // namespace velmora::test
