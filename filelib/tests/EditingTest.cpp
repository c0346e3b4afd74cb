/*
 * Edits item trees through the exported calls of `v` and checks the outcome by reading back
 * values, types, counts, dumps or a saved file. A test starts from New(), with the cursor on the
 * root, and the edits act on the item under the cursor, so much of the work is moving it with
 * OpenItem, CloseItem, GotoRoot or a bookmark first. GetLastVE takes no session, so a failure's
 * code is read straight after the refused call. The earlier tests cover values and blobs, the
 * middle ones items, copies and bookmarks, and the last three replay long runs of edits against a
 * reopened file or a second session.
 */
#include "filelib/tests/FileBytes.h"
#include "filelib/tests/VelmoraApi.h"

#include <random>

namespace velmora::test {
namespace {

using Editing = VelmoraTest;
using IdList = std::vector<int16_t>;

// The identifier decides how wide the stored length is: 1002 has one length byte, 1135 two with
// the low byte first. GetValSize counts the closing zero but not the length bytes, so "ABC" has
// size 4 and is stored as 04 'A' 'B' 'C' 00.
TEST_F(Editing, TextsStoreTheirLengthWithTheZero)
{
    int32_t h = New();
    Text(1002, "ABC", h);
    int32_t size = 0;
    ASSERT_TRUE(v.GetValSize(1002, &size, h));
    EXPECT_EQ(size, 4);
    // The x filling shows how far GetValue writes: the fifth byte compared below must still be an
    // x after the four bytes of "ABC" and its zero.
    char buffer[8] = "xxxxxxx";
    ASSERT_TRUE(v.GetValue(1002, buffer, h));
    EXPECT_EQ(std::string(buffer, 5), std::string("ABC\0x", 5));
    void* stored = nullptr;
    ASSERT_TRUE(v.GetValuePtr(1002, &stored, h));
    EXPECT_EQ(static_cast<uint8_t*>(stored)[0], 4) << "stored with its length byte";
    Text(1135, "long", h);
    ASSERT_TRUE(v.GetValSize(1135, &size, h));
    EXPECT_EQ(size, 5);
    ASSERT_TRUE(v.GetValuePtr(1135, &stored, h));
    // Seven bytes are two of length (5, 0), four letters and the zero that the literal itself ends
    // with.
    EXPECT_EQ(std::memcmp(stored, "\x05\x00long", 7), 0);
    // 254 letters and the zero make 255, the largest length one byte can hold.
    Text(1002, std::string(254, 'S'), h);
    ASSERT_TRUE(v.GetValSize(1002, &size, h));
    EXPECT_EQ(size, 255);
}

TEST_F(Editing, ReplacingKeepsThePlaceAndNewValuesGoLast)
{
    int32_t h = New();
    Text(1002, "a", h);
    U32(1018, 1, h);
    Text(1064, "b", h);
    // Longer than the text it replaces, so the values behind it have to shift while the order
    // stays 1002, 1018, 1064.
    Text(1002, "longer", h);
    EXPECT_EQ(Values(h), (IdList{1002, 1018, 1064}));
    EXPECT_EQ(GetText(1002, h), "longer");
    U32(1065, 2, h);
    EXPECT_EQ(Values(h), (IdList{1002, 1018, 1064, 1065}));
    ASSERT_TRUE(v.DeleteValue(1018, h));
    EXPECT_EQ(Values(h), (IdList{1002, 1064, 1065}));
    // The value went with the first delete, so a repeated delete fails with 7 instead of passing
    // silently.
    EXPECT_FALSE(v.DeleteValue(1018, h));
    EXPECT_EQ(v.GetLastVE(), 7);
}

// InsertData writes a pair: the size under 1066, then the bytes under 1063. A second InsertData on
// the same item replaces both where they stand, so the item keeps one blob and the size always
// describes it.
TEST_F(Editing, BlobsKeepOneSizeAndOneData)
{
    int32_t h = New();
    Text(1002, "x", h);
    std::vector<uint8_t> big(300, 0xAB), small(10, 0xCD);
    ASSERT_TRUE(v.InsertData(300, big.data(), h));
    EXPECT_EQ(Values(h), (IdList{1002, 1066, 1063}));
    // Goes from 300 bytes down to 10; both the size value and the reported data size must follow.
    ASSERT_TRUE(v.InsertData(10, small.data(), h));
    EXPECT_EQ(Values(h), (IdList{1002, 1066, 1063}));
    int32_t size = 0;
    ASSERT_TRUE(v.GetValSize(1063, &size, h));
    EXPECT_EQ(size, 10);
    uint32_t stored = 0;
    ASSERT_TRUE(v.GetValue(1066, &stored, h));
    EXPECT_EQ(stored, 10u);

    // Deleting a value before the blob leaves its bytes as they were.
    ASSERT_TRUE(v.DeleteValue(1002, h));
    std::vector<uint8_t> back(10);
    ASSERT_TRUE(v.GetValue(1063, back.data(), h));
    EXPECT_EQ(back, small);

    // A negative size is refused with 12 and leaves the existing blob in place, as the deletes and
    // reads after it rely on the same item.
    EXPECT_FALSE(v.InsertData(-1, small.data(), h));
    EXPECT_EQ(v.GetLastVE(), 12);
    // The data depends on its size value: once 1066 is gone, asking for the size of 1063 gives 16
    // and reading it gives 7.
    ASSERT_TRUE(v.DeleteValue(1066, h));
    EXPECT_FALSE(v.GetValSize(1063, &size, h));
    EXPECT_EQ(v.GetLastVE(), 16);
    EXPECT_FALSE(v.GetValue(1063, back.data(), h));
    EXPECT_EQ(v.GetLastVE(), 7);
}

// Data written through the space saves as the same bytes as the same data inserted whole.
TEST_F(Editing, DataSpaceStoresLikeInsertData)
{
    // Large enough for a misplaced piece to show up in the file comparison.
    std::vector<uint8_t> big(200000), small(10, 0xCD);
    // i * 7 alone repeats every 256 bytes; adding i >> 9 raises the value by one every 512 bytes,
    // so the whole pattern repeats only after 131072 bytes and displaced blocks differ.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    // Makes the same session either way and returns the bytes of its saved file. It uses EXPECT
    // throughout because ASSERT returns without a value, which a lambda returning a string can't
    // do.
    const auto build = [&](bool throughSpace) {
        int32_t h = New();
        Text(1002, "x", h);
        Child(5, h);
        EXPECT_TRUE(v.InsertData(10, small.data(), h));
        EXPECT_TRUE(v.CloseItem(h));
        // A second, empty 5-item, which later takes a blob of size zero.
        Child(5, h);
        EXPECT_TRUE(v.CloseItem(h));
        // The new blob replaces the older one and its size.
        EXPECT_TRUE(v.OpenItem(5, 0, h));
        // Receives the address of the reserved bytes. The data isn't written yet, so the item
        // holds a size and a space to be filled in.
        void* to = nullptr;
        if (throughSpace)
            EXPECT_TRUE(v.InsertDataSpace(int32_t(big.size()), &to, h));
        else
            EXPECT_TRUE(v.InsertData(int32_t(big.size()), big.data(), h));
        EXPECT_EQ(Values(h), (IdList{1066, 1063}));
        EXPECT_TRUE(v.CloseItem(h));
        // Values and blobs added elsewhere meanwhile leave the space where it was.
        Text(1064, "between", h);
        EXPECT_TRUE(v.OpenItem(5, 1, h));
        void* none = nullptr;
        if (throughSpace)
            EXPECT_TRUE(v.InsertDataSpace(0, &none, h));
        else
            EXPECT_TRUE(v.InsertData(0, small.data(), h));
        EXPECT_TRUE(v.CloseItem(h));
        // The copy comes only now, after a text and another blob were added elsewhere. It is right
        // only if the address handed out earlier still belongs to this blob, and it must come
        // before the save that reads the bytes.
        if (throughSpace && to)
            std::memcpy(to, big.data(), big.size());
        const std::string path = TempPath(throughSpace ? "space.stf" : "whole.stf");
        EXPECT_TRUE(v.SaveSession(path.c_str(), h)) << v.GetLastVEStr();
        return ReadFile(path);
    };
    const std::string whole = build(false);
    // Makes sure the blob really is in the file; two files that both lacked it would also compare
    // equal.
    ASSERT_GT(whole.size(), big.size());
    EXPECT_EQ(build(true), whole);

    int32_t h = New();
    void* to = nullptr;
    EXPECT_FALSE(v.InsertDataSpace(-1, &to, h));
    EXPECT_EQ(v.GetLastVE(), 12);
    // The refused call must not leave a size value behind without its data.
    EXPECT_EQ(Values(h), IdList{});
}

// Checks that InsertValue turns down, with 12, whatever would leave a length in the session that
// doesn't match its data. A text of 255 letters needs 256 with its zero, too much for one length
// byte; 65535 letters need 65536, too much for two.
TEST_F(Editing, ValuesWhoseLengthCouldDisagreeAreRefused)
{
    int32_t h = New();
    std::vector<uint8_t> blob(8, 1);
    ASSERT_TRUE(v.InsertData(8, blob.data(), h));
    // The blob has 8 bytes, so 9 contradicts it and 8 agrees with it.
    uint32_t other = 9, same = 8;
    const struct
    {
        const char* what;
        int16_t id;
        // A std::string can hold raw bytes, zeros included, so the 32-bit size fits in the same
        // table as the texts.
        std::string data;
    } refused[] = {
        {"short text over 254", 1002, std::string(255, 'a')},
        {"long text over 65534", 1135, std::string(65535, 'a')},
        {"unsized identifier", 1169, "x"},
        {"the blob itself", 1063, "abcdefgh"},
        {"not a value identifier", 999, "x"},
        {"size of another blob", 1066, std::string(reinterpret_cast<char*>(&other), 4)},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(v.InsertValue(r.id, r.data.c_str(), h)) << r.what;
        EXPECT_EQ(v.GetLastVE(), 12) << r.what;
    }
    // None of the refused inserts may have added or removed a value.
    EXPECT_EQ(Values(h), (IdList{1066, 1063}));
    // Rewriting the size is allowed as long as it equals the size of the blob already there.
    EXPECT_TRUE(v.InsertValue(1066, &same, h));
    // The longest text that fits: 65534 letters and the zero make 65535.
    Text(1135, std::string(65534, 'a'), h);
}

TEST_F(Editing, CompareValues)
{
    // Under 1063 differing bytes still compare as equal, so this result says nothing about the
    // content of two blobs.
    EXPECT_TRUE(v.CompareValues(1063, "abc", "xyz"));
    EXPECT_TRUE(v.CompareValues(1002, "abc", "abc"));
    EXPECT_EQ(v.GetLastVE(), 0);
    int32_t h = New();
    // Sets a known code first, because the next check is that a comparison of "abc" with "abcd"
    // returns false without touching it.
    v.GetValue(1002, nullptr, h); // error 7
    EXPECT_FALSE(v.CompareValues(1002, "abc", "abcd"));
    EXPECT_EQ(v.GetLastVE(), 7) << "texts of unequal length leave the code";
    // Separate variables, so that a match between a and b can come only from the numbers and not
    // from equal addresses.
    uint32_t a = 5, b = 5, c = 6;
    EXPECT_TRUE(v.CompareValues(1018, &a, &b));
    EXPECT_FALSE(v.CompareValues(1018, &a, &c));
}

// New children of a type that already exists join its entry, ahead of later types. The blocks
// behind them move, and with them the parent links and bookmarks that point there.
TEST_F(Editing, InsertingChildrenBetweenTypesFixesParents)
{
    // Root: two 7-children (the first with a child), then one 9-child with two children.
    int32_t h = New();
    // InsertItemBlocks leaves the cursor where it is, so the new items have to be opened; Child,
    // in contrast, moves into the item it adds.
    ASSERT_TRUE(v.InsertItemBlocks(7, 2, h));
    ASSERT_TRUE(v.OpenItem(7, 0, h));
    Child(8, h);
    Text(1002, "under 7.0", h);
    ASSERT_TRUE(v.GotoRoot(h));
    Child(9, h);
    Text(1002, "nine", h);
    ASSERT_TRUE(v.InsertItemBlocks(3, 2, h));
    ASSERT_TRUE(v.OpenItem(3, 1, h));
    Text(1002, "deep", h);
    ASSERT_TRUE(v.GotoRoot(h));
    int32_t mark = -1;
    ASSERT_TRUE(v.OpenItem(9, 0, h));
    ASSERT_TRUE(v.OpenItem(3, 1, h));
    // Set on the deepest block before the insert, so the jump further down tests that the bookmark
    // moved along with it.
    ASSERT_TRUE(v.AddBookMark(&mark, h));

    ASSERT_TRUE(v.GotoRoot(h));
    // Appends 7[2] and 7[3] to the two existing 7-items, so the type list still names 7 once.
    ASSERT_TRUE(v.InsertItemBlocks(7, 2, h));
    EXPECT_EQ(Types(h), (IdList{7, 9}));
    EXPECT_EQ(DumpAll(h), "7[0]{8[0]{1002=under 7.0 } } 7[1]{} 7[2]{} 7[3]{} "
                          "9[0]{1002=nine 3[0]{} 3[1]{1002=deep } } ");
    // The descendants of the 9-child moved by two: their parents follow them.
    ASSERT_TRUE(v.GotoBookMark(mark));
    EXPECT_EQ(GetText(1002, h), "deep");
    // Closing follows the stored parent. Had the link kept its old place, the cursor would land
    // two blocks early instead of on "nine".
    ASSERT_TRUE(v.CloseItem(h));
    EXPECT_EQ(GetText(1002, h), "nine");
    ASSERT_TRUE(v.CloseItem(h));
    uint16_t type = 1;
    int32_t index = 0;
    EXPECT_FALSE(v.GetParentTID(&type, &index, h)) << "the root's parent stays -1";

    const std::string path = TempPath("inserted.stf");
    // The dump has to survive a save and reopen too, which would expose counts or an order of
    // blocks that don't fit together.
    ASSERT_TRUE(v.SaveSession(path.c_str(), h));
    int32_t r = -1;
    ASSERT_TRUE(v.OpenSession(path.c_str(), &r));
    EXPECT_EQ(DumpAll(r), DumpAll(h));
}

// Checks the bounds of InsertItemBlocks: the item types 0, 1000 and 13999 and a count of zero are
// refused, and neither one entry's count nor the number of blocks with the root may pass 65535.
TEST_F(Editing, InsertItemBlocksLimits)
{
    int32_t h = New();
    ASSERT_TRUE(v.InsertItemBlocks(4, 3, h));
    EXPECT_EQ(DumpAll(h), "4[0]{} 4[1]{} 4[2]{} ");
    uint16_t count = 0;
    ASSERT_TRUE(v.GetTypeCount(&count, h));
    EXPECT_EQ(count, 1) << "cursor on the new root";
    for (int16_t type : {0, 1000, 13999}) {
        EXPECT_FALSE(v.InsertItemBlocks(type, 1, h)) << type;
        EXPECT_EQ(v.GetLastVE(), 12);
    }
    EXPECT_FALSE(v.InsertItemBlocks(4, 0, h));
    EXPECT_EQ(v.GetLastVE(), 12);
    // The int16_t count is read as unsigned, so the cast -3 arrives as 65533. With the 3 items
    // already there the entry would hold 65536.
    EXPECT_FALSE(v.InsertItemBlocks(4, static_cast<int16_t>(65533), h))
        << "the entry's count would pass 65535";
    EXPECT_EQ(v.GetLastVE(), 12);
    // 3 + 65531 gives 65534 children, and the root makes 65535 blocks, the most a session takes.
    // That is why one more item, even of another type, fails next.
    ASSERT_TRUE(v.InsertItemBlocks(4, static_cast<int16_t>(65531), h));
    ASSERT_TRUE(v.GetItemCount(4, &count, h));
    EXPECT_EQ(count, 65534);
    EXPECT_FALSE(v.InsertItemBlocks(5, 1, h)) << "no 65536th block";
    EXPECT_EQ(v.GetLastVE(), 12);
    int32_t other = New();
    // -1 is read as 65535. The count alone would fit an entry, but with the root it comes to 65536
    // blocks.
    EXPECT_FALSE(v.InsertItemBlocks(4, -1, other)) << "a root and 65535 children";
}

TEST_F(Editing, DeletingItems)
{
    int32_t h = New();
    ASSERT_TRUE(v.InsertItemBlocks(7, 3, h));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(v.OpenItem(7, i, h));
        Text(1002, "s" + std::to_string(i), h);
        Child(2, h);
        ASSERT_TRUE(v.GotoRoot(h));
    }
    Child(9, h);
    ASSERT_TRUE(v.GotoRoot(h));
    // An index past the end means the last item of the type, here 7[2] with its text s2 and its
    // child.
    ASSERT_TRUE(v.DeleteItem(7, 65535, h));
    EXPECT_EQ(DumpAll(h), "7[0]{1002=s0 2[0]{} } 7[1]{1002=s1 2[0]{} } 9[0]{} ");
    ASSERT_TRUE(v.DeleteItem(9, 0, h));
    EXPECT_EQ(Types(h), (IdList{7})) << "deleting the only child of a type drops the type";
    // The type has no entry any more, which gives 5 rather than a clamp to some other item.
    EXPECT_FALSE(v.DeleteItem(9, 0, h));
    EXPECT_EQ(v.GetLastVE(), 5);
    ASSERT_TRUE(v.DeleteItem(7, 0, h));
    EXPECT_EQ(DumpAll(h), "7[0]{1002=s1 2[0]{} } ");
    ASSERT_TRUE(v.OpenItem(7, 0, h));
    EXPECT_EQ(GetText(1002, h), "s1") << "the sibling moved up to index 0";
    uint16_t type = 0;
    int32_t index = -1;
    // Going into the child and closing it brings the cursor back through the parent link, so the
    // index read below comes from that path and not from the OpenItem that gave it before.
    ASSERT_TRUE(v.OpenItem(2, 0, h));
    ASSERT_TRUE(v.CloseItem(h));
    // GetParentTID reports the cursor item's own type and its index among the siblings of that
    // type, and returns false on the root. Here the former 7[1] must answer 0.
    ASSERT_TRUE(v.GetParentTID(&type, &index, h));
    EXPECT_EQ(index, 0);

    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.InsertItemBlocks(8, 4, h));
    // Removes all four 8-items in one call; a second call finds no entry and fails with 5.
    ASSERT_TRUE(v.DeleteItemBlocks(8, h));
    EXPECT_EQ(Types(h), (IdList{7}));
    EXPECT_FALSE(v.DeleteItemBlocks(8, h));
    EXPECT_EQ(v.GetLastVE(), 5);
}

// Deleting the item under the cursor takes its subtree along and moves the cursor to the parent.
// The root itself can't go away, so there the same call removes its values and children and still
// succeeds.
TEST_F(Editing, DeleteCurrentItem)
{
    int32_t h = New();
    Text(1002, "root", h);
    ASSERT_TRUE(v.InsertItemBlocks(7, 2, h));
    ASSERT_TRUE(v.OpenItem(7, 1, h));
    Text(1002, "second", h);
    Child(3, h);
    // Child moved the cursor into the 3-item; this goes back to "second", so that the delete
    // covers an item that has a child.
    ASSERT_TRUE(v.CloseItem(h));
    ASSERT_TRUE(v.DeleteCurrentItem(h));
    EXPECT_EQ(GetText(1002, h), "root") << "the cursor goes to the parent";
    EXPECT_EQ(DumpAll(h), "1002=root 7[0]{} ");
    ASSERT_TRUE(v.DeleteCurrentItem(h));
    EXPECT_EQ(v.GetLastVE(), 0);
    EXPECT_EQ(DumpAll(h), "") << "at the root it only empties the root";
}

TEST_F(Editing, DeleteItemBlocks_RemovesEveryEntryOfTheTypeAtOnce)
{
    // A file may hold two entries of one type with another type between them: the root has
    // 7 x2 (the first with a child), 8 x1, 7 x1, then 9 x1 after them.
    FileBytes f;
    // The file is put together by hand because InsertItemBlocks would join the 7-items in one
    // entry.
    f.Signature().Size().Type(7, 2).Type(8, 1).Type(7, 1).Type(9, 1).End();
    // A child's block follows its parent's directly, before the next sibling, so a0.c stands
    // between a0 and a1.
    f.Size().Type(2, 1).Text(1002, "a0").End().Size().Text(1002, "a0.c").End();
    f.Size().Text(1002, "a1").End();
    f.Size().Text(1002, "b").End();
    f.Size().Text(1002, "a2").End();
    f.Size().Text(1002, "c").End();
    const std::string path = TempPath("entries.stf");
    WriteFile(path, std::string(f.bytes.begin(), f.bytes.end()));
    int32_t h = -1;
    ASSERT_TRUE(v.OpenSession(path.c_str(), &h)) << v.GetLastVEStr();
    // Bookmarks inside each deleted range and on the blocks after them.
    auto markOn = [&](int16_t type, int32_t index) {
        int32_t mark = -1;
        EXPECT_TRUE(v.GotoRoot(h));
        EXPECT_TRUE(v.OpenItem(type, index, h));
        EXPECT_TRUE(v.AddBookMark(&mark, h));
        return mark;
    };
    // The 7-items are numbered from the first entry on, so 7[1] is a1, the last block of the first
    // deleted range.
    const int32_t onA1 = markOn(7, 1), onB = markOn(8, 0), onC = markOn(9, 0);
    ASSERT_TRUE(v.GotoRoot(h));
    // Counted from 0, the blocks are root, a0, a0.c, a1, b, a2, c. Removing places 1 to 3 and then
    // a2 leaves root, b, c: b goes from 4 to 1, c from 6 to 2, and the bookmark on a1 rests at 1,
    // where b now is.
    ASSERT_TRUE(v.DeleteItemBlocks(7, h));
    EXPECT_EQ(Types(h), (IdList{8, 9}));
    const struct
    {
        int32_t mark;
        const char* text;
    } marks[] = {
        {onA1, "b"}, // a bookmark inside a deleted range rests where the range was
        {onB, "b"},
        {onC, "c"},
    };
    for (const auto& m : marks) {
        ASSERT_TRUE(v.GotoBookMark(m.mark));
        EXPECT_EQ(GetText(1002, h), m.text);
    }
    ASSERT_TRUE(v.GotoRoot(h));
    EXPECT_EQ(DumpAll(h), "8[0]{1002=b } 9[0]{1002=c } ");
    // The session saves and reads back as it shows.
    const std::string saved = TempPath("saved.stf");
    ASSERT_TRUE(v.SaveSession(saved.c_str(), h));
    int32_t r = -1;
    ASSERT_TRUE(v.OpenSession(saved.c_str(), &r));
    EXPECT_EQ(DumpAll(r), "8[0]{1002=b } 9[0]{1002=c } ");
}

// CopyContents merges into the destination item. Its own values and children stay, and the
// source's children are numbered after them, so "copied" becomes 5[2] behind two existing 5-items.
TEST_F(Editing, CopyContentsAddsAfterExistingChildren)
{
    int32_t src = New(), dst = New();
    Child(5, src);
    Text(1002, "copied", src);
    ASSERT_TRUE(v.GotoRoot(src));
    Text(1002, "source root", src);
    ASSERT_TRUE(v.InsertItemBlocks(5, 2, dst));
    ASSERT_TRUE(v.OpenItem(5, 0, dst));
    Text(1002, "old0", dst);
    ASSERT_TRUE(v.GotoRoot(dst));
    Text(1064, "kept", dst);
    ASSERT_TRUE(v.CopyContents(src, dst));
    // 1064#5 is a value shown by its size: "kept" and its zero.
    EXPECT_EQ(DumpAll(dst), "1064#5 1002=source root 5[0]{1002=old0 } 5[1]{} 5[2]{1002=copied } ");
}

// CopyBlocks copies the source cursor's item, with its values, blob and children, as a new child
// under the destination cursor. Repeating it adds another sibling, 5[1], instead of replacing the
// first.
TEST_F(Editing, CopyBlocksBringsBlobsAndSubtrees)
{
    int32_t src = New(), dst = New();
    Child(5, src);
    Text(1002, "item", src);
    std::vector<uint8_t> blob(50, 7);
    ASSERT_TRUE(v.InsertData(50, blob.data(), src));
    Child(6, src);
    Text(1002, "inner", src);
    // Back on the 5-item, since the copy starts from wherever the source cursor stands.
    ASSERT_TRUE(v.CloseItem(src));
    ASSERT_TRUE(v.CopyBlocks(src, dst));
    uint16_t count = 0;
    ASSERT_TRUE(v.GetTypeCount(&count, dst));
    EXPECT_EQ(count, 1) << "destination cursor on its new root";
    EXPECT_EQ(DumpAll(dst), "5[0]{1002=item 1066#4 1063#50 6[0]{1002=inner } } ");
    ASSERT_TRUE(v.CopyBlocks(src, dst));
    EXPECT_EQ(DumpAll(dst), "5[0]{1002=item 1066#4 1063#50 6[0]{1002=inner } } "
                            "5[1]{1002=item 1066#4 1063#50 6[0]{1002=inner } } ");
    // One session: the cursor stands on the new empty child when its contents are copied.
    ASSERT_TRUE(v.CopyBlocks(src, src));
    EXPECT_EQ(DumpAll(src), "5[0]{1002=item 1066#4 1063#50 6[0]{1002=inner } 5[0]{} } ");
    // From the root (item type 0): contents into contents.
    int32_t third = New();
    ASSERT_TRUE(v.GotoRoot(dst));
    ASSERT_TRUE(v.CopyBlocks(dst, third));
    EXPECT_EQ(DumpAll(third), DumpAll(dst));
}

// A bookmark holds a place in the block list that inserts and deletes correct. Its number is all
// GotoBookMark gets, so the bookmark also carries its session.
TEST_F(Editing, BookmarksFollowTheirBlocks)
{
    int32_t h = New();
    ASSERT_TRUE(v.InsertItemBlocks(5, 2, h));
    ASSERT_TRUE(v.InsertItemBlocks(9, 1, h));
    ASSERT_TRUE(v.OpenItem(9, 0, h));
    Text(1002, "target", h);
    int32_t onTarget = -1, onDoomed = -1;
    ASSERT_TRUE(v.AddBookMark(&onTarget, h));
    EXPECT_EQ(onTarget, 0);
    ASSERT_TRUE(v.GotoRoot(h));
    // The root is at 0, the 5-items at 1 and 2 and the target at 3. Two more 5-items take 3 and 4,
    // and the target goes to 5.
    ASSERT_TRUE(v.InsertItemBlocks(5, 2, h)); // two blocks before the target
    ASSERT_TRUE(v.OpenItem(5, 3, h));
    Text(1002, "doomed", h);
    ASSERT_TRUE(v.AddBookMark(&onDoomed, h));
    EXPECT_EQ(onDoomed, 1);
    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.GotoBookMark(onTarget));
    EXPECT_EQ(GetText(1002, h), "target");
    ASSERT_TRUE(v.GotoRoot(h));
    // 5[3] stood at 4, so the target moves from 5 to 4. The bookmark on the deleted block stays at
    // 4, which is why both now lead to "target".
    ASSERT_TRUE(v.DeleteItem(5, 3, h)); // the block before the target
    ASSERT_TRUE(v.GotoBookMark(onTarget));
    EXPECT_EQ(GetText(1002, h), "target");
    ASSERT_TRUE(v.GotoBookMark(onDoomed)) << "a bookmark on a deleted block keeps its place";
    EXPECT_EQ(GetText(1002, h), "target");
    ASSERT_TRUE(v.RemoveBookMark(onDoomed));
    EXPECT_FALSE(v.GotoBookMark(onDoomed));
    EXPECT_EQ(v.GetLastVE(), 13);
    EXPECT_FALSE(v.RemoveBookMark(onDoomed));
    EXPECT_EQ(v.GetLastVE(), 13);
    // Deleting the blocks a bookmark stands on and after it must not let it point outside.
    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.DeleteItemBlocks(9, h));
    ASSERT_TRUE(v.DeleteItemBlocks(5, h));
    EXPECT_FALSE(v.GotoBookMark(onTarget));
    EXPECT_EQ(v.GetLastVE(), 13);
    // The failed jump must leave the session's cursor usable, even with the root as the only block
    // left.
    uint16_t count = 0;
    EXPECT_TRUE(v.GetTypeCount(&count, h));
    // A bookmark of a closed session fails without touching anything.
    int32_t other = New(), mark = -1;
    ASSERT_TRUE(v.AddBookMark(&mark, other));
    ASSERT_TRUE(v.CloseSession(other));
    EXPECT_FALSE(v.GotoBookMark(mark));
    EXPECT_EQ(v.GetLastVE(), 13);
}

// Random edits through the exports, checked against a save and reopen after every step:
// the file writer and reader only agree when parents, counts and places are all right.
TEST_F(Editing, RandomEditsSurviveSaveAndOpen)
{
    // A fixed seed, so that a failing step comes up again with the same standard library.
    std::mt19937 rng(42);
    int32_t h = New();
    ASSERT_TRUE(v.InsertItemBlocks(1, 1, h)); // an empty session would save the signature only
    const std::string path = TempPath("random.stf");
    for (int step = 0; step < 300; ++step) {
        std::uniform_int_distribution<int> pick(0, 99);
        int what = pick(rng);
        // Just three types and small indexes, so that edits often meet existing entries and
        // deletes often hit something.
        int16_t type = static_cast<int16_t>(1 + pick(rng) % 3);
        // The results of the edits aren't checked: opening a missing type or closing the root may
        // fail, and a refused edit must leave a tree that saves as well.
        if (what < 30) {
            v.InsertItemBlocks(type, static_cast<int16_t>(1 + pick(rng) % 3), h);
        } else if (what < 50) {
            v.OpenItem(type, pick(rng) % 4, h);
        } else if (what < 60) {
            v.CloseItem(h);
        } else if (what < 68) {
            v.DeleteItem(type, pick(rng) % 4, h);
        } else if (what < 72) {
            v.DeleteCurrentItem(h);
        } else if (what < 85) {
            Text(1002, "v" + std::to_string(step), h);
        } else if (what < 90) {
            // Sizes run from 0 to 99, so empty blobs come up too.
            std::vector<uint8_t> blob(static_cast<size_t>(pick(rng)), static_cast<uint8_t>(step));
            v.InsertData(static_cast<int32_t>(blob.size()), blob.data(), h);
        } else if (what < 95) {
            v.CopyBlocks(h, h);
        } else {
            v.GotoRoot(h);
        }
        ASSERT_TRUE(v.SaveSession(path.c_str(), h)) << step;
        int32_t r = -1;
        ASSERT_TRUE(v.OpenSession(path.c_str(), &r)) << step;
        // Dumping moves the cursor, so the place is marked before and restored after; otherwise
        // every step would edit from the root.
        int32_t bookmark = -1;
        ASSERT_TRUE(v.AddBookMark(&bookmark, h));
        ASSERT_EQ(DumpAll(r), DumpAll(h)) << step;
        ASSERT_TRUE(v.GotoBookMark(bookmark));
        ASSERT_TRUE(v.RemoveBookMark(bookmark));
        // Closed at each step so that the reopened copies don't pile up over the 300 rounds.
        ASSERT_TRUE(v.CloseSession(r));
    }
}

// Item deletes leave their blocks in the list until another kind of operation comes: runs of
// cursor moves, value reads and single deletes must see the same tree, cursor, places and
// errors as when the list is closed up after every delete (GetFileType tidies the second
// session after each step), and bookmarks must end on the same blocks.
TEST_F(Editing, SingleDeletesInARowActAsIfEachClosedTheListUp)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 999);
    // Both get the same operations; a keeps its deletes pending while b is tidied, so b serves as
    // the reference.
    const int32_t a = New(), b = New();
    int16_t fileType = 0;
    // Base number for the names. It rises by 100 per group, more than any index reached here, so
    // no two groups share a name and a wrong item can't pass for the right one.
    int serial = 0;
    // Both sessions get the same items: three types under the cursor, named, each with a
    // few named items of a fourth type below, so that closing an item uses its place.
    auto grow = [&](int32_t h, int16_t type, int count, int name, int below) {
        ASSERT_TRUE(v.InsertItemBlocks(type, static_cast<int16_t>(count), h));
        uint16_t n = 0;
        ASSERT_TRUE(v.GetItemCount(type, &n, h));
        // New items are appended, so the ones just added are the last `count` of n; earlier items
        // keep their names.
        for (int i = n - count; i < n; ++i) {
            ASSERT_TRUE(v.OpenItem(type, i, h));
            Text(1002, "n" + std::to_string(name + i), h);
            if (below > 0) {
                ASSERT_TRUE(v.InsertItemBlocks(4, static_cast<int16_t>(below), h));
                for (int j = 0; j < below; ++j) {
                    ASSERT_TRUE(v.OpenItem(4, j, h));
                    Text(1002, "g" + std::to_string(name + i) + "." + std::to_string(j), h);
                    ASSERT_TRUE(v.CloseItem(h));
                }
            }
            ASSERT_TRUE(v.CloseItem(h));
        }
    };
    auto growBoth = [&] {
        for (int16_t type = 1; type <= 3; ++type) {
            // Drawn once for both sessions; drawing inside grow would give a and b different
            // trees.
            const int count = 1 + pick(rng) % 6, below = pick(rng) % 3;
            grow(a, type, count, serial, below);
            grow(b, type, count, serial, below);
            serial += 100;
        }
    };
    for (int32_t h : {a, b})
        ASSERT_TRUE(v.InsertItemBlocks(9, 1, h)); // a root that holds more than the deletes
    growBoth();
    // Pairs of bookmark numbers, first from a, then from b, set at the same step.
    std::vector<std::pair<int32_t, int32_t>> marks;
    // Describes what the cursor sees as one string: its own type and index, its name, and how many
    // children of types 1 to 4 it has. Equal strings for a and b mean equal places.
    auto state = [&](int32_t h) {
        uint16_t type = 0;
        int32_t index = -1;
        const bool child = v.GetParentTID(&type, &index, h);
        uint16_t counts[4] = {};
        for (int16_t t = 1; t <= 4; ++t)
            v.GetItemCount(t, &counts[t - 1], h);
        std::string name;
        int32_t size = 0;
        // The root and the 9-item have no name, so the size is asked first and the name stays
        // empty for them.
        if (v.GetValSize(1002, &size, h))
            name = GetText(1002, h);
        return std::to_string(child) + ":" + std::to_string(type) + "/" + std::to_string(index) +
               " " + name + " " + std::to_string(counts[0]) + "," + std::to_string(counts[1]) +
               "," + std::to_string(counts[2]) + "," + std::to_string(counts[3]);
    };
    for (int step = 0; step < 600; ++step) {
        const int what = pick(rng) % 100;
        const int16_t type = static_cast<int16_t>(1 + pick(rng) % 4);
        const int32_t index = pick(rng) % 7 - 1; // -1 and past the end are clamped
        // Performs the step drawn above on one session. The draws are made outside, so both calls
        // do the same.
        auto run = [&](int32_t h) -> int {
            bool ok = true;
            if (what < 25)
                ok = v.OpenItem(type, index, h);
            else if (what < 35)
                ok = v.CloseItem(h);
            else if (what < 45)
                ok = v.NextItem(h);
            else if (what < 50)
                ok = v.PreviousItem(h);
            else if (what < 55)
                ok = v.GotoItem(index, h);
            else if (what < 60)
                ok = v.GotoRoot(h);
            else if (what < 80)
                ok = v.DeleteItem(type, index, h);
            else if (what < 90) {
                // Never the root nor the item that holds the rest.
                uint16_t t = 0;
                int32_t i = 0;
                ok = v.GetParentTID(&t, &i, h) && t != 9 && v.DeleteCurrentItem(h);
            } else if (what < 94) {
                // The call for a appends the pair and the call for b completes it, so a has to run
                // first.
                int32_t mark = -1;
                ok = v.AddBookMark(&mark, h);
                if (h == a)
                    marks.push_back({mark, -1});
                else
                    marks.back().second = mark;
            } else {
                ok = v.GotoRoot(h) && v.OpenItem(9, 0, h);
            }
            // The code is shifted by one so that 0 means success alone and a failure with code 0
            // still counts as one.
            return ok ? 0 : v.GetLastVE() + 1;
        };
        const int resultA = run(a);
        const int resultB = run(b);
        // Tidies b only, after both results are taken. Doing the same to a would close up its list
        // and leave nothing to compare.
        ASSERT_TRUE(v.GetFileType(&fileType, b));
        ASSERT_EQ(resultA, resultB) << "step " << step;
        ASSERT_EQ(state(a), state(b)) << "step " << step;
        // Every 50 steps the whole trees are compared, then new items are added so that later
        // deletes still find some. The 9-item can be opened directly because the dump leaves the
        // cursor on the root.
        if (step % 50 == 49) {
            ASSERT_EQ(DumpAll(a), DumpAll(b)) << "step " << step;
            ASSERT_TRUE(v.OpenItem(9, 0, a) && v.OpenItem(9, 0, b));
            growBoth();
        }
    }
    for (const auto& [markA, markB] : marks) {
        // A successful jump also moves that session's cursor, so when both succeed, state compares
        // the two blocks the bookmarks ended on.
        const bool gone = !v.GotoBookMark(markA);
        ASSERT_EQ(gone, !v.GotoBookMark(markB));
        if (!gone) {
            ASSERT_EQ(state(a), state(b));
        }
    }
    ASSERT_EQ(DumpAll(a), DumpAll(b));
}

// The same on a fixed tree, each kind of place at least once: a first child deleted (the
// earlier siblings count one more), a later one (the later siblings move up), two next to
// each other (one run), the last past the end (clamped), then every survivor reached by
// index, by NextItem and by closing its child, in both sessions.
TEST_F(Editing, PlacesHoldAcrossRunsOfSingleDeletes)
{
    const int32_t a = New(), b = New();
    int16_t fileType = 0;
    for (int32_t h : {a, b}) {
        ASSERT_TRUE(v.InsertItemBlocks(1, 12, h));
        for (int i = 0; i < 12; ++i) {
            ASSERT_TRUE(v.OpenItem(1, i, h));
            Text(1002, "p" + std::to_string(i), h);
            // Two children per item, so that 4[1], opened below, isn't the block right after its
            // parent.
            ASSERT_TRUE(v.InsertItemBlocks(4, 2, h));
            ASSERT_TRUE(v.OpenItem(4, 1, h));
            Text(1002, "c" + std::to_string(i), h);
            ASSERT_TRUE(v.GotoRoot(h));
        }
        // A sibling of another type behind the 1-items, so that the last of them isn't the last
        // child of the root.
        ASSERT_TRUE(v.InsertItemBlocks(2, 1, h));
    }
    // Each index counts the survivors so far. From p0 to p11 this removes p0, p3, p9, p7 and p8;
    // then 7 is past the last index 6 and takes p11, and the final 0 takes p1. p7, p8 and p9 form
    // one run.
    for (const int index : {0, 2, 7, 5, 5, 7, 0}) {
        for (int32_t h : {a, b})
            ASSERT_TRUE(v.DeleteItem(1, index, h));
        ASSERT_TRUE(v.GetFileType(&fileType, b)); // b closes up after every delete
    }
    const std::vector<std::string> left = {"p2", "p4", "p5", "p6", "p10"};
    // a is read here through cursor moves and value reads alone, which work on the list with its
    // deletes still in it.
    for (int32_t h : {b, a}) {
        uint16_t count = 0;
        ASSERT_TRUE(v.GetItemCount(1, &count, h));
        ASSERT_EQ(count, left.size());
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(v.OpenItem(1, i, h));
            EXPECT_EQ(GetText(1002, h), left[static_cast<size_t>(i)]) << h;
            // Entering the second child and closing it finds the item through its parent link, and
            // the index worked out from there must equal the one used to open it.
            ASSERT_TRUE(v.OpenItem(4, 1, h));
            ASSERT_TRUE(v.CloseItem(h));
            uint16_t type = 0;
            int32_t at = -1;
            ASSERT_TRUE(v.GetParentTID(&type, &at, h)) << h << " " << i;
            EXPECT_EQ(at, i) << h;
            ASSERT_TRUE(v.GotoRoot(h));
        }
        ASSERT_TRUE(v.OpenItem(1, 0, h));
        for (size_t i = 1; i < left.size(); ++i) {
            ASSERT_TRUE(v.NextItem(h));
            EXPECT_EQ(GetText(1002, h), left[i]) << h;
        }
        // NextItem stays within the type: after p10 it fails, although the 2-item still follows
        // under the root.
        EXPECT_FALSE(v.NextItem(h));
        ASSERT_TRUE(v.GotoRoot(h));
    }
    EXPECT_EQ(DumpAll(a), DumpAll(b));
}

} // namespace
} // namespace velmora::test
