/*
 * Checks BuildFexxRecordTable, which gathers a logger's channels into groups, merges their rates
 * and works out the recording span. A test lists its channels as Chan values, LoggerSetup turns
 * them into a tree, Make installs that in a new session, and the outcome is read back from the
 * logger's child blocks; one case imports a setup image instead. Family A stores groups as type
 * 134, with the span in 1018 and offsets in 106. Family B stores groups as type 133, lets the
 * channels refer to them and only returns the span. Sessions and bookmarks belong to one library,
 * reset before each test.
 */
#include "filelib/RecordTable.h"
#include "filelib/Bookmarks.h"
#include "filelib/ByteReader.h"
#include "filelib/ByteSink.h"
#include "filelib/VelmoraError.h"
#include "filelib/VelmoraFile.h"
#include "filelib/detail/LoggerTree.h"
#include "filelib/detail/LoggerValues.h"
#include "filelib/detail/LoggerWalk.h"
#include "filelib/tests/LoggerSessions.h"
#include "filelib/tests/LoggerTreeView.h"
#include "filelib/tests/SetupImageWriter.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

using logger::FixedValue;
using logger::TextValue;
using logger::TreeNode;
using test::Children;
using test::Num;
using test::Reference;
using test::SetupImageWriter;
using test::Text;
using Bytes = std::vector<uint8_t>;

// What a test chooses for one channel. Channels with the same standard channel fall into one
// group, so repeating the number is how a test provokes a merge.
struct Chan
{
    int standard;                // standard channel 1..8: source address and input name
    std::optional<uint8_t> rate; // rate code, none for a channel without one
    int sensor = 1;              // 1: 1-byte samples, 2: 2-byte samples
};

// A logger setup as the setup editor writes one: channels referring to standard channels
// (source address 1015, channel word 1059, name) and to sensors (sample size 1010).
TreeNode LoggerSetup(ItemType loggerType, const std::vector<Chan>& channels)
{
    TreeNode root;
    // An item ahead of the logger, so that the logger is not simply the first block below the
    // root.
    root.Child(5).Add(TextValue(1002, "not a logger"));
    TreeNode& item = root.Child(loggerType);
    item.Entry(107);
    for (size_t i = 0; i < channels.size(); ++i) {
        TreeNode& c = item.Child(107);
        c.Add(TextValue(1002, "Chan " + std::to_string(i + 1)));
        // A channel without a rate gets no 1050 value at all, which is a different case from a
        // rate code of 0.
        if (channels[i].rate)
            c.Add(FixedValue(1050, *channels[i].rate));
        // References go by item type and name, so these names must match the texts given to the
        // 100 and 101 items below.
        c.Entry(112).push_back(Reference(1, 100, "Std " + std::to_string(channels[i].standard)));
        c.Entry(112).push_back(Reference(65, 101, "S" + std::to_string(channels[i].sensor)));
    }
    // All eight standard channels are written, used or not. Number 3, for example, gets source
    // address 0xFC04 and channel word 0x0103.
    for (int n = 1; n <= 8; ++n) {
        item.Child(100)
            .Add(TextValue(1002, "Std " + std::to_string(n)))
            .Add(FixedValue(1015, 0xFC00 + 2 * (n - 1)))
            .Add(FixedValue(1059, 0x0100 + n));
    }
    // In 1010 a 1 stands for 1-byte samples and a 0 for 2-byte samples, so S2 carries 0 and not 2.
    item.Child(101).Add(TextValue(1002, "S1")).Add(FixedValue(1010, 1));
    item.Child(101).Add(TextValue(1002, "S2")).Add(FixedValue(1010, 0));
    return root;
}

class RecordTable : public ::testing::Test
{
protected:
    // The library outlives a single test, and the tests count its bookmarks, so each starts from a
    // reset one.
    void SetUp() override { ResetLibrary(); }

    TSession& NewSession()
    {
        SessionHandle h = TheLibrary().NewSessionHandle();
        return TheLibrary().Session(h);
    }
    // Installs a tree in a session of its own. The tree is taken by value and moved on, so callers
    // can pass a temporary or give up a local one.
    TSession& Make(TreeNode root)
    {
        TSession& s = NewSession();
        EXPECT_TRUE(logger::InstallTree(s, std::move(root)));
        return s;
    }
    // Reads a setup from file bytes in memory, the way a real setup file is opened, instead of
    // installing a ready tree.
    TSession& Import(const Bytes& file)
    {
        TSession& s = NewSession();
        ByteReader in;
        in.OpenMemory(file.data(), file.size());
        EXPECT_TRUE(OpenSessionFile(s, in));
        return s;
    }
    // Block index of the first item of this type directly below the root, or -1 if there is none.
    // Loggers nested deeper are not found.
    static int32_t Logger(const TSession& s, ItemType type)
    {
        auto items = Children(s, 0, type);
        return items.empty() ? -1 : items[0];
    }
};

TEST_F(RecordTable, FamilyAMergesRatesOfOneKey)
{
    const struct
    {
        // The order of the two channels counts: 4 then 5 merges to 6, but 5 then 4 stays 5. The
        // merged code can also differ from both, as 4 and 2 give 5.
        uint8_t first, second, merged;
    } cases[] = {{4, 2, 5}, {2, 5, 6}, {1, 2, 2}, {1, 5, 6}, {4, 5, 6},
                 {5, 2, 5}, {2, 1, 2}, {3, 3, 3}, {5, 4, 5}, {1, 0, 1}};
    for (const auto& c : cases) {
        // Two channels on standard channel 3 share key 3; the third has a key of its own.
        TSession& s = Make(LoggerSetup(2, {{3, c.first}, {3, c.second}, {5, 9}}));
        int64_t result = -7;
        ASSERT_TRUE(BuildFexxRecordTable(s, 2, result)) << int(c.first) << " " << int(c.second);
        auto groups = Children(s, Logger(s, 2), 134);
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(Num(s, groups[0], 1062), 3u);
        // Both channels use the 1-byte sensor S1, so the 0 comes from merging alone; the unmerged
        // group below keeps its 1.
        EXPECT_EQ(Num(s, groups[0], 1010), 0u) << "a merged group has 2-byte samples";
        EXPECT_EQ(Num(s, groups[0], 1050), c.merged) << int(c.first) << " " << int(c.second);
        EXPECT_EQ(Num(s, groups[1], 1062), 5u);
        EXPECT_EQ(Num(s, groups[1], 1010), 1u);
        EXPECT_EQ(Num(s, groups[1], 1050), 9u);
    }
}

TEST_F(RecordTable, FamilyBMergesRatesOfOneName)
{
    const struct
    {
        // This family merges by other rules than family A: 4 then 5 gives 5 here, 5 then 4 gives
        // 3, and 2 then 1 gives 0. Equal codes stay as they are.
        uint8_t first, second, merged;
    } cases[] = {{2, 1, 0}, {1, 2, 2}, {4, 5, 5}, {5, 4, 3}, {3, 6, 3},
                 {6, 3, 3}, {1, 5, 2}, {5, 1, 0}, {7, 7, 7}, {2, 4, 2}};
    for (const auto& c : cases) {
        // The third channel uses the 2-byte sensor, so its group shows sample size 0 without any
        // merge.
        TSession& s = Make(LoggerSetup(3, {{4, c.first}, {4, c.second}, {6, 9, 2}}));
        int64_t result = 0;
        ASSERT_TRUE(BuildFexxRecordTable(s, 3, result));
        const int32_t item = Logger(s, 3);
        auto groups = Children(s, item, 133);
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(Text(s, groups[0], 1002), "Std 4");
        EXPECT_EQ(Num(s, groups[0], 1050), c.merged) << int(c.first) << " " << int(c.second);
        // The channel word carries the key byte, then the group's sample size.
        EXPECT_EQ(test::Bytes(s, groups[0], 1059), (Bytes{4, 0}));
        EXPECT_EQ(test::Bytes(s, groups[1], 1059), (Bytes{6, 0}));
        EXPECT_EQ(Num(s, groups[1], 1010), 0u);
        // Offsets and span are stored for family A only, so neither may turn up in this item.
        EXPECT_TRUE(Children(s, item, 106).empty());
        EXPECT_FALSE(test::Has(s, item, 1018));
    }
}

TEST_F(RecordTable, FamilyBChannelsReferToTheirGroup)
{
    TSession& s = Make(LoggerSetup(16, {{1, 6}, {2, 6}, {1, 4}}));
    int64_t result = 0;
    ASSERT_TRUE(BuildFexxRecordTable(s, 16, result));
    // A second build replaces the groups and the references instead of adding to them.
    ASSERT_TRUE(BuildFexxRecordTable(s, 16, result));
    const int32_t item = Logger(s, 16);
    EXPECT_EQ(Children(s, item, 133).size(), 2u);
    // Channels 1 and 3 share standard channel 1 and so refer to the same group, which makes two
    // groups for three channels.
    const char* expected[] = {"Std 1", "Std 2", "Std 1"};
    auto channels = Children(s, item, 107);
    for (size_t i = 0; i < channels.size(); ++i) {
        int found = 0;
        for (int32_t ref : Children(s, channels[i], 112)) {
            // Each channel also has the references 1 and 65 from its setup. Only the one with 70
            // in 1052 points to a group.
            if (Num(s, ref, 1052) != 70)
                continue;
            ++found;
            EXPECT_EQ(Num(s, ref, 1024), 133u);
            EXPECT_EQ(Text(s, ref, 1002), expected[i]);
        }
        // Exactly one, although the table was built twice: a reference left from the first build
        // would make it two.
        EXPECT_EQ(found, 1) << i;
    }
    std::string why;
    EXPECT_TRUE(TreeIsConsistent(s, &why)) << why;
}

TEST_F(RecordTable, SpanAndRecordOffsets)
{
    // One group of 1-byte samples at 100 ms: the whole memory but one byte, 100 ms a byte.
    SetupImageWriter w;
    w.Defaults().Sensor(1, "Byte", 1, 1.0f, 0.0f, 0.0f, 1.0f).Channel(1, "One", 1).Group(1, 1, 6);
    TSession& one = Import(w.Bytes());
    int64_t result = 0;
    ASSERT_TRUE(BuildFexxRecordTable(one, 2, result));
    // 24755100 ms at 100 ms a byte are 247551 bytes, one less than the memory holds.
    EXPECT_EQ(result, 24755100);
    const int32_t item = Logger(one, 2);
    EXPECT_EQ(Num(one, item, 1018), 24755100u);
    auto offsets = Children(one, item, 106);
    // There is one offset more than there are groups: two for this single group, three for the two
    // groups further down.
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_EQ(test::Bytes(one, offsets[0], 1028), (Bytes{0, 0, 0}));
    EXPECT_EQ(test::Bytes(one, offsets[1], 1028), (Bytes{7, 71, 0}));

    // 2-byte samples every 2 s and 1-byte samples every 5 s: a 5 s frame needs 3 + 3 + 1
    // bytes (the 2 s group's part sample rounding up).
    TSession& two = Make(LoggerSetup(14, {{1, 10, 2}, {2, 11, 1}}));
    ASSERT_TRUE(BuildFexxRecordTable(two, 14, result));
    // A frame takes 7 bytes for 5000 ms. The result fits 247549 usable bytes: 247549 * 5000 / 7 =
    // 176820714.28, with the fraction dropped.
    EXPECT_EQ(result, 176820714);
    auto offsets2 = Children(two, Logger(two, 14), 106);
    ASSERT_EQ(offsets2.size(), 3u);
    EXPECT_EQ(test::Bytes(two, offsets2[0], 1028), (Bytes{0, 0, 0}));
    EXPECT_EQ(test::Bytes(two, offsets2[1], 1028), (Bytes{5, 50, 182}));
    EXPECT_EQ(test::Bytes(two, offsets2[2], 1028), (Bytes{6, 60, 219}));
    // Family B computes the same span without storing it.
    TSession& b = Make(LoggerSetup(12, {{1, 10, 2}, {2, 11, 1}}));
    ASSERT_TRUE(BuildFexxRecordTable(b, 12, result));
    EXPECT_EQ(result, 176820714);
}

TEST_F(RecordTable, FamilyAStopsAndFamilyBSkipsAtChannelWithoutRate)
{
    // The third channel has no rate. Family A ends its table there, keeping two groups and three
    // offsets, and never reaches channel 4; family B passes over it and still groups channel 4.
    const std::vector<Chan> channels = {{1, 6}, {2, 6}, {3, std::nullopt}, {4, 6}};
    TSession& a = Make(LoggerSetup(7, channels));
    int64_t result = 0;
    ASSERT_TRUE(BuildFexxRecordTable(a, 7, result));
    EXPECT_EQ(Children(a, Logger(a, 7), 134).size(), 2u);
    EXPECT_EQ(Children(a, Logger(a, 7), 106).size(), 3u);

    TSession& b = Make(LoggerSetup(3, channels));
    ASSERT_TRUE(BuildFexxRecordTable(b, 3, result));
    auto groups = Children(b, Logger(b, 3), 133);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(Text(b, groups[2], 1002), "Std 4");
}

TEST_F(RecordTable, FailuresChangeNothing)
{
    const struct
    {
        const char* what;
        ItemType type;
        std::vector<Chan> channels;
        int32_t error;
    } cases[] = {
        // A rate code past the period table: family A cannot build a table...
        {"A rate 17", 1, {{1, 6}, {2, 17}}, errRecordTable},
        // ...and neither can either family when no channel forms a group.
        {"A first without rate", 15, {{1, std::nullopt}, {2, 6}}, errRecordTable},
        {"B no rates", 3, {{1, std::nullopt}, {2, 200}}, errRecordTable},
    };
    for (const auto& c : cases) {
        TSession& s = Make(LoggerSetup(c.type, c.channels));
        // The session is written out before and after, so a group, reference or value left behind
        // by the failed build would show as a difference in the bytes.
        MemorySink before;
        ASSERT_TRUE(WriteVelmoraBlocks(s, before));
        int64_t result = 0;
        EXPECT_FALSE(BuildFexxRecordTable(s, c.type, result)) << c.what;
        EXPECT_EQ(LastError(), c.error) << c.what;
        // A table that cannot be built gives -1, which sets it apart from the 0 of a logger that
        // simply has no span.
        EXPECT_EQ(result, -1) << c.what;
        MemorySink after;
        ASSERT_TRUE(WriteVelmoraBlocks(s, after));
        EXPECT_EQ(after.bytes, before.bytes) << c.what;
    }
    // Family B leaves a channel with such a code out and groups the rest.
    TSession& b = Make(LoggerSetup(12, {{1, 17}, {2, 6}}));
    int64_t result = 0;
    ASSERT_TRUE(BuildFexxRecordTable(b, 12, result));
    EXPECT_EQ(Children(b, Logger(b, 12), 133).size(), 1u);
    EXPECT_GT(result, 0);
}

TEST_F(RecordTable, LoggerTypes)
{
    TreeNode root = LoggerSetup(8, {{1, 6}});
    root.Child(10);
    TSession& s = Make(std::move(root));
    int64_t result = -5;
    // Types 8 and 10 count as loggers but get no record table: the call succeeds, sets the span to
    // 0 and adds no groups.
    EXPECT_TRUE(BuildFexxRecordTable(s, 8, result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(LastError(), errNone);
    EXPECT_EQ(s.Block(Logger(s, 8)).FindTypeEntry(134), -1);
    EXPECT_TRUE(BuildFexxRecordTable(s, 10, result));

    // None of these is a logger type, even though items of type 5 and 107 do exist in this
    // session. The error differs from the one below, where type 2 is a logger type but the session
    // has no such item.
    for (uint16_t type : {0, 4, 5, 9, 11, 13, 17, 107}) {
        result = -5;
        EXPECT_FALSE(BuildFexxRecordTable(s, type, result)) << type;
        EXPECT_EQ(LastError(), errNotALogger) << type;
        EXPECT_EQ(result, 0);
    }
    EXPECT_FALSE(BuildFexxRecordTable(s, 2, result));
    EXPECT_EQ(LastError(), errTypeNotFound);

    // A logger without channels has no span and no table, and that is no error.
    TreeNode empty;
    empty.Child(2).Add(TextValue(1002, "empty"));
    TSession& e = Make(std::move(empty));
    result = -5;
    EXPECT_TRUE(BuildFexxRecordTable(e, 2, result));
    EXPECT_EQ(result, 0);
    // Still just the root and the logger, so no empty group or offset blocks were added.
    EXPECT_EQ(e.BlockCount(), 2);
}

TEST_F(RecordTable, LoggerFoundAnywhereInTheSession)
{
    TreeNode root;
    TreeNode& folder = root.Child(9);
    folder.Child(11);
    // The logger lies four levels below the root, and the cursor set below must neither limit the
    // search nor be moved by it.
    folder.Child(11).Child(12).Child(8).Add(TextValue(1002, "deep"));
    TSession& s = Make(std::move(root));
    s.cursor = logger::CursorOn(s, 2);
    int64_t result = -1;
    EXPECT_TRUE(BuildFexxRecordTable(s, 8, result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(s.cursor.block, 2);
}

TEST_F(RecordTable, KeepsTheCallersCursorAndBookmarks)
{
    TSession& s = Make(LoggerSetup(3, {{1, 6}, {2, 7}, {3, 8}}));
    // Cursor and a bookmark on the last standard channel, after the channels that gain
    // references.
    const int32_t item = Logger(s, 3);
    // The references added to the channels shift the blocks behind them, so the block index of
    // this item changes. That is why the checks compare its text, index and type but not its block
    // number.
    const int32_t target = Children(s, item, 100).back();
    s.cursor = logger::CursorOn(s, target);
    const Cursor before = s.cursor;
    const BookmarkId mark = AddBookMark(s);
    int64_t result = 0;
    ASSERT_TRUE(BuildFexxRecordTable(s, 3, result));
    EXPECT_EQ(Text(s, s.cursor.block, 1002), "Std 8");
    EXPECT_EQ(s.cursor.itemIndex, before.itemIndex);
    EXPECT_EQ(s.cursor.itemType, before.itemType);
    // Clearing the cursor first makes sure that the bookmark itself leads back to the item.
    s.cursor = Cursor();
    ASSERT_TRUE(GotoBookMark(mark));
    EXPECT_EQ(Text(s, s.cursor.block, 1002), "Std 8");
    // Only the caller's bookmark is left; the build must not leave any of its own in the library.
    EXPECT_EQ(TheLibrary().bookmarks.size(), 1u);
}

} // namespace
} // namespace velmora
