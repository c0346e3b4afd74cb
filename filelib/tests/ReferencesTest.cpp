#include "VelmoraApi.h"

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

} // namespace
} // namespace velmora::test
