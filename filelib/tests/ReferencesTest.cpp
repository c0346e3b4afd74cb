#include "filelib/tests/VelmoraApi.h"

namespace velmora::test {
namespace {

class References : public VelmoraTest
{
protected:
    // Root: inputs of the global type 107 (named in0, in1) and a group 20 holding channels of
    // type 30 (ch0, ch1) and local targets of type 40 (t0).
    int32_t Fixture()
    {
        int32_t h = New();
        EXPECT_TRUE(v.InsertItemBlocks(107, 2, h));
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(v.OpenItem(107, i, h));
            Text(1002, "in" + std::to_string(i), h);
            EXPECT_TRUE(v.CloseItem(h));
        }
        Child(20, h);
        EXPECT_TRUE(v.InsertItemBlocks(30, 2, h));
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(v.OpenItem(30, i, h));
            Text(1002, "ch" + std::to_string(i), h);
            EXPECT_TRUE(v.CloseItem(h));
        }
        Child(40, h);
        Text(1002, "t0", h);
        EXPECT_TRUE(v.GotoRoot(h));
        return h;
    }
    int32_t Mark(int32_t h)
    {
        int32_t mark = -1;
        EXPECT_TRUE(v.AddBookMark(&mark, h));
        return mark;
    }
    // Cursor to channel i of the group.
    void ToChannel(int i, int32_t h)
    {
        ASSERT_TRUE(v.GotoRoot(h));
        ASSERT_TRUE(v.OpenItem(20, 0, h));
        ASSERT_TRUE(v.OpenItem(30, i, h));
    }
    // Cursor from the root down a path of (type, index) steps.
    void Goto(const std::vector<std::pair<int16_t, int32_t>>& path, int32_t h)
    {
        ASSERT_TRUE(v.GotoRoot(h));
        for (auto [type, index] : path)
            ASSERT_TRUE(v.OpenItem(type, index, h)) << type << "[" << index << "]";
    }
    uint32_t GetU32(int16_t id, int32_t h)
    {
        uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(v.GetValue(id, &value, h)) << id;
        return value;
    }
    // Fixture() with channel 0 referring (number 1) to the input in1, saved with absolute
    // references and opened again.
    int32_t OpenedAbsoluteFile()
    {
        int32_t h = Fixture();
        EXPECT_TRUE(v.OpenItem(107, 1, h));
        int32_t input = Mark(h);
        ToChannel(0, h);
        EXPECT_TRUE(v.CreateReference(input, 1, 1002, h));
        const std::string path = TempPath("abs" + std::to_string(files_++) + ".stf");
        EXPECT_TRUE(v.SaveWithAbsRefs(path.c_str(), h)) << v.GetLastVEStr();
        int32_t r = -1;
        EXPECT_TRUE(v.OpenSession(path.c_str(), &r));
        return r;
    }
    int files_ = 0;
};

TEST_F(References, CreateAndFollow)
{
    int32_t h = Fixture();
    ASSERT_TRUE(v.OpenItem(107, 1, h));
    int32_t input = Mark(h);
    ToChannel(0, h);
    ASSERT_TRUE(v.CreateReference(input, 1, 1002, h)) << v.GetLastVEStr();
    EXPECT_EQ(GetText(1002, h), "ch0") << "back on the referring block";
    ASSERT_TRUE(v.GotoReference(1, h));
    EXPECT_EQ(GetText(1002, h), "in1") << "a global type is found from the root";
    uint16_t type = 0;
    int32_t index = -1;
    ASSERT_TRUE(v.GetParentTID(&type, &index, h));
    EXPECT_EQ(type, 107);
    EXPECT_EQ(index, 1);

    ToChannel(0, h);
    EXPECT_FALSE(v.GotoReference(2, h));
    EXPECT_EQ(v.GetLastVE(), 11);
    EXPECT_EQ(GetText(1002, h), "ch0");

    // A local target is searched in the block's subtree, then upwards.
    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.OpenItem(20, 0, h));
    ASSERT_TRUE(v.OpenItem(40, 0, h));
    int32_t local = Mark(h);
    ToChannel(1, h);
    ASSERT_TRUE(v.CreateReference(local, 65, 1002, h));
    ASSERT_TRUE(v.GotoReference(65, h));
    EXPECT_EQ(GetText(1002, h), "t0");

    // The same number again replaces the reference item; a new number adds one.
    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.OpenItem(107, 0, h));
    int32_t first = Mark(h);
    ToChannel(0, h);
    ASSERT_TRUE(v.CreateReference(first, 1, 1002, h));
    uint16_t count = 0;
    ASSERT_TRUE(v.GetItemCount(112, &count, h));
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(v.GotoReference(1, h));
    EXPECT_EQ(GetText(1002, h), "in0");
    ToChannel(0, h);
    ASSERT_TRUE(v.CreateReference(local, 70, 1002, h));
    ASSERT_TRUE(v.GetItemCount(112, &count, h));
    EXPECT_EQ(count, 2);

    EXPECT_FALSE(v.CreateReference(999, 3, 1002, h));
    EXPECT_EQ(v.GetLastVE(), 13);
    EXPECT_FALSE(v.CreateReference(first, 3, 1018, h)) << "the target has no value 1018";
    EXPECT_EQ(v.GetLastVE(), 7);
    EXPECT_EQ(GetText(1002, h), "ch0");
}

TEST_F(References, IntegrityAndRenamedKeys)
{
    int32_t h = Fixture();
    ASSERT_TRUE(v.OpenItem(107, 0, h));
    int32_t input = Mark(h);
    ToChannel(0, h);
    ASSERT_TRUE(v.CreateReference(input, 1, 1002, h));
    ToChannel(1, h);
    ASSERT_TRUE(v.CreateReference(input, 1, 1002, h));
    EXPECT_TRUE(v.CheckIntegrity(0, h));

    // Counting and renaming the references to in0.
    ASSERT_TRUE(v.GotoBookMark(input));
    uint16_t count = 0;
    ASSERT_TRUE(v.CheckRefdValue(1002, &count, nullptr, h));
    EXPECT_EQ(count, 2);
    std::vector<int32_t> marks(count);
    ASSERT_TRUE(v.GetRefdValue(1002, marks.data(), h));
    ASSERT_TRUE(v.GotoBookMark(marks[1]));
    EXPECT_EQ(GetText(1002, h), "ch1");
    ASSERT_TRUE(v.GotoBookMark(input));
    ASSERT_TRUE(v.CheckRefdValue(1002, &count, "input zero", h));
    EXPECT_EQ(GetText(1002, h), "input zero");
    EXPECT_TRUE(v.CheckIntegrity(0, h)) << "the references followed the new key";

    // A key changed in the target alone breaks the references.
    ASSERT_TRUE(v.GotoBookMark(input));
    Text(1002, "changed", h);
    EXPECT_FALSE(v.CheckIntegrity(0, h));
    EXPECT_EQ(v.GetLastVE(), 10);

    // At the root no references are looked for.
    ASSERT_TRUE(v.GotoRoot(h));
    Text(1002, "root name", h);
    count = 9;
    EXPECT_TRUE(v.CheckRefdValue(1002, &count, nullptr, h));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(v.GetLastVE(), 5);
}

TEST_F(References, AbsolutePositionsAreStoredAndUsed)
{
    int32_t h = Fixture();
    ASSERT_TRUE(v.OpenItem(107, 1, h));
    int32_t input = Mark(h);
    ToChannel(0, h);
    ASSERT_TRUE(v.CreateReference(input, 1, 1002, h));
    const std::string abs = TempPath("abs.stf");
    ASSERT_TRUE(v.SaveWithAbsRefs(abs.c_str(), h)) << v.GetLastVEStr();
    EXPECT_EQ(GetText(1002, h), "ch0") << "the cursor is kept";

    int32_t r = -1;
    ASSERT_TRUE(v.OpenSession(abs.c_str(), &r));
    ToChannel(0, r);
    ASSERT_TRUE(v.OpenItem(112, 0, r));
    int32_t size = 0;
    EXPECT_TRUE(v.GetValSize(1131, &size, r));
    EXPECT_TRUE(v.GetValSize(1133, &size, r));
    // Rename the target in the file's session: the stored position still leads to it.
    ASSERT_TRUE(v.GotoRoot(r));
    ASSERT_TRUE(v.OpenItem(107, 1, r));
    Text(1002, "renamed", r);
    ToChannel(0, r);
    ASSERT_TRUE(v.GotoReference(1, r));
    EXPECT_EQ(GetText(1002, r), "renamed");

    // A plain save drops the mark: reopened, the reference is searched by key again.
    const std::string plain = TempPath("plain.stf");
    ASSERT_TRUE(v.SaveSession(plain.c_str(), r));
    int32_t p = -1;
    ASSERT_TRUE(v.OpenSession(plain.c_str(), &p));
    ToChannel(0, p);
    EXPECT_FALSE(v.GotoReference(1, p));
    EXPECT_EQ(v.GetLastVE(), 10);
}

TEST_F(References, GlobalTypesAreSoughtFromTheRootOthersFromTheReferringBlockUp)
{
    // 1004 tells the blocks apart where several carry the same key.
    int32_t h = New();
    Child(107, h);
    Text(1002, "rootIn", h);
    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.InsertItemBlocks(20, 2, h));
    ASSERT_TRUE(v.OpenItem(20, 0, h));
    Child(30, h); // the referring block
    Child(50, h);
    Text(1002, "dup", h);
    Text(1004, "under ch", h);
    ASSERT_TRUE(v.CloseItem(h));
    Child(107, h);
    Text(1002, "dupG", h);
    Text(1004, "under ch", h);
    ASSERT_TRUE(v.CloseItem(h));
    ASSERT_TRUE(v.CloseItem(h));
    Child(107, h);
    Text(1002, "dupG", h);
    Text(1004, "under A", h);
    ASSERT_TRUE(v.CloseItem(h));
    ASSERT_TRUE(v.InsertItemBlocks(70, 2, h));
    ASSERT_TRUE(v.OpenItem(70, 0, h));
    Text(1135, "long key and more", h);
    Text(1004, "longer", h);
    ASSERT_TRUE(v.NextItem(h));
    Text(1135, "long key", h);
    Text(1004, "equal", h);
    Goto({{20, 1}}, h);
    Child(40, h);
    Child(50, h);
    Text(1002, "dup", h);
    Text(1004, "in B", h);
    ASSERT_TRUE(v.CloseItem(h));
    Child(60, h);
    Text(1002, "far", h);
    Text(1004, "in B", h);

    const std::vector<std::pair<int16_t, int32_t>> referring = {{20, 0}, {30, 0}};
    const struct
    {
        const char* what;
        std::vector<std::pair<int16_t, int32_t>> marked; // the block the reference is made to
        int16_t key;
        const char* found; // its 1004
        int16_t type;
    } cases[] = {
        {"local: the referring block's subtree before others",
         {{20, 1}, {40, 0}, {50, 0}},
         1002,
         "under ch",
         50},
        {"global: from the root's children down, before the referring block's subtree",
         {{20, 0}, {30, 0}, {107, 0}},
         1002,
         "under A",
         107},
        {"local: up to the root and down another branch",
         {{20, 1}, {40, 0}, {60, 0}},
         1002,
         "in B",
         60},
        {"long text: equal with its zero, not a prefix", {{20, 0}, {70, 1}}, 1135, "equal", 70},
    };
    int16_t number = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Goto(c.marked, h);
        const int32_t mark = Mark(h);
        Goto(referring, h);
        ASSERT_TRUE(v.CreateReference(mark, number, c.key, h)) << v.GetLastVEStr();
        ASSERT_TRUE(v.GotoReference(number, h)) << v.GetLastVEStr();
        EXPECT_EQ(GetText(1004, h), c.found);
        uint16_t type = 0;
        int32_t index = -1;
        EXPECT_TRUE(v.GetParentTID(&type, &index, h));
        EXPECT_EQ(type, c.type);
        ++number;
    }
    EXPECT_TRUE(v.CheckIntegrity(0, h)) << v.GetLastVEStr();
}

TEST_F(References, TwoStageReferenceLeadsOnFromTheFirstTarget)
{
    // Root: devices 107 "dev" (parts x, y) and "other" (part y); a channel 20 refers to
    // "other" and, through the reference item's child, on to its part "y".
    int32_t h = New();
    ASSERT_TRUE(v.InsertItemBlocks(107, 2, h));
    const std::vector<std::vector<const char*>> parts = {{"x", "y"}, {"y"}};
    for (int32_t d = 0; d < 2; ++d) {
        ASSERT_TRUE(v.OpenItem(107, d, h));
        Text(1002, d == 0 ? "dev" : "other", h);
        ASSERT_TRUE(v.InsertItemBlocks(80, static_cast<int16_t>(parts[d].size()), h));
        for (size_t p = 0; p < parts[d].size(); ++p) {
            ASSERT_TRUE(v.OpenItem(80, static_cast<int32_t>(p), h));
            Text(1002, parts[d][p], h);
            Text(1004, std::string(d == 0 ? "dev." : "other.") + parts[d][p], h);
            ASSERT_TRUE(v.CloseItem(h));
        }
        ASSERT_TRUE(v.CloseItem(h));
    }
    ASSERT_TRUE(v.OpenItem(107, 1, h));
    const int32_t other = Mark(h);
    ASSERT_TRUE(v.GotoRoot(h));
    Child(20, h);
    Text(1002, "channel", h);
    ASSERT_TRUE(v.CreateReference(other, 1, 1002, h));
    ASSERT_TRUE(v.OpenItem(112, 0, h));
    Child(113, h);
    const uint16_t partType = 80;
    ASSERT_TRUE(v.InsertValue(1024, &partType, h));
    Text(1002, "y", h);

    Goto({{20, 0}}, h);
    ASSERT_TRUE(v.GotoReference(1, h)) << v.GetLastVEStr();
    EXPECT_EQ(GetText(1004, h), "other.y") << "searched from the first target, not the root";
    EXPECT_TRUE(v.CheckIntegrity(0, h)) << v.GetLastVEStr();

    // A second key that no item holds leads nowhere.
    Goto({{20, 0}, {112, 0}, {113, 0}}, h);
    Text(1002, "z", h);
    Goto({{20, 0}}, h);
    EXPECT_FALSE(v.GotoReference(1, h));
    EXPECT_EQ(v.GetLastVE(), 10);
    EXPECT_EQ(GetText(1002, h), "channel");
    Goto({{20, 0}, {112, 0}, {113, 0}}, h);
    Text(1002, "y", h);

    // The stored position is that of the last target.
    const std::string path = TempPath("two-stage.stf");
    ASSERT_TRUE(v.SaveWithAbsRefs(path.c_str(), h));
    int32_t r = -1;
    ASSERT_TRUE(v.OpenSession(path.c_str(), &r));
    Goto({{107, 1}, {80, 0}}, r);
    Text(1002, "renamed", r); // a search by key would now end on dev.y
    Goto({{20, 0}}, r);
    ASSERT_TRUE(v.GotoReference(1, r));
    EXPECT_EQ(GetText(1004, r), "other.y");
}

TEST_F(References, StoredPositionsAreFollowedOnlyWhileTheyStillFit)
{
    // Blocks of the file: 0 root, 1 in0, 2 in1, 3 group, 4 ch0, 5 its reference item.
    int32_t r = OpenedAbsoluteFile();
    ToChannel(0, r);
    ASSERT_TRUE(v.OpenItem(112, 0, r));
    EXPECT_EQ(GetU32(1131, r), 2u);
    EXPECT_EQ(GetU32(1133, r), 1u);

    const struct
    {
        uint32_t block, index;
        const char* found;
    } cases[] = {
        {1, 0, "in0"},  // a fitting position is followed without looking at the key
        {99, 1, "in1"}, // past the end of the block list
        {4, 1, "in1"},  // a block of another type
        {1, 1, "in1"},  // the right type at another index
        {0, 0, "in1"},  // the root
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.block) + "/" + std::to_string(c.index));
        ToChannel(0, r);
        ASSERT_TRUE(v.OpenItem(112, 0, r));
        U32(1131, c.block, r);
        U32(1133, c.index, r);
        ToChannel(0, r);
        ASSERT_TRUE(v.GotoReference(1, r)) << v.GetLastVEStr();
        EXPECT_EQ(GetText(1002, r), c.found);
    }

    // Saving again resolves by the key, whatever the stored position says (here: in0).
    ToChannel(0, r);
    ASSERT_TRUE(v.OpenItem(112, 0, r));
    U32(1131, 1, r);
    U32(1133, 0, r);
    const std::string again = TempPath("again.stf");
    ASSERT_TRUE(v.SaveWithAbsRefs(again.c_str(), r));
    int32_t a = -1;
    ASSERT_TRUE(v.OpenSession(again.c_str(), &a));
    ToChannel(0, a);
    ASSERT_TRUE(v.OpenItem(112, 0, a));
    EXPECT_EQ(GetU32(1131, a), 2u);
    EXPECT_EQ(GetU32(1133, a), 1u);
    ToChannel(0, a);
    ASSERT_TRUE(v.GotoReference(1, a));
    EXPECT_EQ(GetText(1002, a), "in1");

    // A reference that no longer resolves keeps no position: it fails as a search would.
    ASSERT_TRUE(v.GotoRoot(a));
    ASSERT_TRUE(v.OpenItem(107, 1, a));
    Text(1002, "gone", a);
    const std::string lost = TempPath("lost.stf");
    ASSERT_TRUE(v.SaveWithAbsRefs(lost.c_str(), a));
    int32_t l = -1;
    ASSERT_TRUE(v.OpenSession(lost.c_str(), &l));
    ToChannel(0, l);
    ASSERT_TRUE(v.OpenItem(112, 0, l));
    int32_t size = 0;
    EXPECT_FALSE(v.GetValSize(1131, &size, l));
    EXPECT_FALSE(v.GetValSize(1133, &size, l));
    ToChannel(0, l);
    EXPECT_FALSE(v.GotoReference(1, l));
    EXPECT_EQ(v.GetLastVE(), 10);
    EXPECT_EQ(GetText(1002, l), "ch0");
}

TEST_F(References, AnyChangeOfTheTreeDropsStoredPositions)
{
    // After each edit the reference gets a position that fits in0 (block 1, index 0): only
    // a session that still trusts stored positions follows it there instead of to in1.
    int32_t source = Fixture();
    const struct
    {
        const char* what;
        std::function<void(int32_t)> edit;
        const char* found;
    } edits[] = {
        {"a value edit keeps them", [&](int32_t r) { Text(1002, "group", r); }, "in0"},
        {"InsertItemBlocks", [&](int32_t r) { EXPECT_TRUE(v.InsertItemBlocks(9, 1, r)); }, "in1"},
        {"DeleteItem", [&](int32_t r) { EXPECT_TRUE(v.DeleteItem(40, 0, r)); }, "in1"},
        {"DeleteItemBlocks", [&](int32_t r) { EXPECT_TRUE(v.DeleteItemBlocks(40, r)); }, "in1"},
        {"DeleteCurrentItem",
         [&](int32_t r) {
             EXPECT_TRUE(v.OpenItem(40, 0, r));
             EXPECT_TRUE(v.DeleteCurrentItem(r));
         },
         "in1"},
        {"CopyBlocks",
         [&](int32_t r) {
             EXPECT_TRUE(v.OpenItem(40, 0, r));
             EXPECT_TRUE(v.CopyBlocks(r, r));
         },
         "in1"},
        {"CopyContents",
         [&](int32_t r) {
             Goto({{20, 0}}, source);
             EXPECT_TRUE(v.CopyContents(source, r));
         },
         "in1"},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        int32_t r = OpenedAbsoluteFile();
        Goto({{20, 0}}, r);
        e.edit(r);
        ToChannel(0, r);
        ASSERT_TRUE(v.OpenItem(112, 0, r));
        U32(1131, 1, r);
        U32(1133, 0, r);
        ToChannel(0, r);
        ASSERT_TRUE(v.GotoReference(1, r)) << v.GetLastVEStr();
        EXPECT_EQ(GetText(1002, r), e.found);
    }

    // Edited and saved again with absolute references, the session stores fresh positions.
    int32_t r = OpenedAbsoluteFile();
    Goto({{107, 0}}, r);
    Child(5, r); // in1 moves from block 2 to 3
    const std::string edited = TempPath("edited.stf");
    ASSERT_TRUE(v.SaveWithAbsRefs(edited.c_str(), r));
    int32_t e = -1;
    ASSERT_TRUE(v.OpenSession(edited.c_str(), &e));
    ToChannel(0, e);
    ASSERT_TRUE(v.OpenItem(112, 0, e));
    EXPECT_EQ(GetU32(1131, e), 3u);
    Goto({{107, 1}}, e);
    Text(1002, "renamed", e);
    ToChannel(0, e);
    ASSERT_TRUE(v.GotoReference(1, e));
    EXPECT_EQ(GetText(1002, e), "renamed") << "followed by the fresh position";
}

TEST_F(References, CreateReferenceRefusesBookmarksItCannotUse)
{
    int32_t h = Fixture();
    const struct
    {
        const char* what;
        std::function<int32_t()> bookmark;
        bool gotoFails; // GotoBookMark itself refuses it as well
    } cases[] = {
        {"of another session",
         [&] {
             int32_t other = Fixture();
             EXPECT_TRUE(v.OpenItem(107, 0, other));
             return Mark(other);
         },
         false},
        {"of a closed session",
         [&] {
             int32_t closed = Fixture();
             EXPECT_TRUE(v.OpenItem(107, 0, closed));
             int32_t mark = Mark(closed);
             EXPECT_TRUE(v.CloseSession(closed));
             return mark;
         },
         true},
        {"left past the end",
         [&] {
             Goto({{20, 0}, {40, 0}}, h);
             int32_t mark = Mark(h);
             Goto({{20, 0}}, h);
             EXPECT_TRUE(v.DeleteItem(40, 0, h));
             return mark;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t mark = c.bookmark();
        ToChannel(1, h);
        const std::string before = DumpAll(h);
        ToChannel(1, h);
        EXPECT_FALSE(v.CreateReference(mark, 1, 1002, h));
        EXPECT_EQ(v.GetLastVE(), 13);
        EXPECT_EQ(GetText(1002, h), "ch1") << "the cursor stays";
        if (c.gotoFails) {
            EXPECT_FALSE(v.GotoBookMark(mark));
            EXPECT_EQ(v.GetLastVE(), 13);
            EXPECT_EQ(GetText(1002, h), "ch1") << "the cursor stays";
        }
        EXPECT_EQ(DumpAll(h), before) << "nothing changed";
    }
}

TEST_F(References, CreateReferenceTakesTheTypeFromTheMarkedBlock)
{
    // Three inputs; the bookmark on the middle one keeps index 1 after the first is deleted.
    int32_t h = Fixture();
    ASSERT_TRUE(v.InsertItemBlocks(107, 1, h));
    ASSERT_TRUE(v.OpenItem(107, 2, h));
    Text(1002, "in2", h);
    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.OpenItem(107, 1, h));
    const int32_t input = Mark(h);
    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.DeleteItem(107, 0, h));
    ToChannel(0, h);
    ASSERT_TRUE(v.CreateReference(input, 1, 1002, h));
    ASSERT_TRUE(v.OpenItem(112, 0, h));
    uint16_t type = 0;
    ASSERT_TRUE(v.GetValue(1024, &type, h));
    EXPECT_EQ(type, 107);
    ToChannel(0, h);
    ASSERT_TRUE(v.GotoReference(1, h)) << v.GetLastVEStr();
    EXPECT_EQ(GetText(1002, h), "in1");
}

using Bookmarks = VelmoraTest;

TEST_F(Bookmarks, FollowWholeSubtreesAndTheEmptyRoot)
{
    // A bookmark of an empty session stands on its root, which the first children follow.
    int32_t h = New();
    int32_t onRoot = -1;
    ASSERT_TRUE(v.AddBookMark(&onRoot, h));
    ASSERT_TRUE(v.InsertItemBlocks(5, 2, h));
    Text(1002, "root", h);
    ASSERT_TRUE(v.OpenItem(5, 1, h));
    ASSERT_TRUE(v.GotoBookMark(onRoot));
    EXPECT_EQ(GetText(1002, h), "root");

    // 5[0] holds two children: deleting it removes three blocks before 5[1].
    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.OpenItem(5, 0, h));
    ASSERT_TRUE(v.InsertItemBlocks(6, 2, h));
    ASSERT_TRUE(v.OpenItem(6, 1, h));
    Text(1002, "inside", h);
    int32_t inside = -1, after = -1;
    ASSERT_TRUE(v.AddBookMark(&inside, h));
    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.OpenItem(5, 1, h));
    Text(1002, "after", h);
    ASSERT_TRUE(v.AddBookMark(&after, h));
    ASSERT_TRUE(v.GotoRoot(h));
    ASSERT_TRUE(v.DeleteItem(5, 0, h));
    ASSERT_TRUE(v.GotoBookMark(after));
    EXPECT_EQ(GetText(1002, h), "after");
    ASSERT_TRUE(v.GotoBookMark(inside)) << "it comes to rest where its subtree was";
    EXPECT_EQ(GetText(1002, h), "after");
    ASSERT_TRUE(v.GotoBookMark(onRoot));
    EXPECT_EQ(GetText(1002, h), "root");
}

} // namespace
} // namespace velmora::test
