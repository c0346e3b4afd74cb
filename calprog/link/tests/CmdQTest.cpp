// The online command queue: ids, order, removal and the look-ups the link window's answers
// rely on.

#include "calprog/link/CmdQ.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace qyr::link;

namespace {

// The ids from head to tail, emptying the queue as the link window does: head, then remove.
std::vector<int32_t> TakeIds(CmdQ& queue)
{
    std::vector<int32_t> ids;
    CmdQEntry entry;
    // First fails on an empty queue, which ends the loop. The id comes from the copy in entry, so
    // it is still good for push_back after Remove has taken the entry out.
    while (queue.First(entry) && queue.Remove(entry.id))
        ids.push_back(entry.id);
    return ids;
}

} // namespace

TEST(CmdQ, IdsRunUpToBelowTheModulusThenStartAtZero)
{
    CmdQ queue;
    // The rows share one queue and depend on their order. Row one uses ids 0 and 1. Row two burns
    // 0x7FEE - 2 = 0x7FEC ids, 2 to 0x7FED, so its two checked entries get 0x7FEE and 0x7FEF. Row
    // three skips none and starts again at 0. A row added or moved shifts the ids of those after
    // it.
    const struct
    {
        int skip;      // entries made and removed before the ones checked
        int32_t first; // the id of the next entry
        int32_t second;
    } cases[] = {
        {0, 0, 1}, {0x7FEE - 2, 0x7FEE, 0x7FEF}, {0, 0, 1}, // after 0x7FEF comes 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Each entry is removed as soon as it is made, so the ids advance while the queue stays
        // empty and no id is in use twice after the wrap.
        for (int i = 0; i < c.skip; ++i)
            queue.Remove(queue.AddParameter(0, 0, true, 0));
        EXPECT_EQ(queue.AddOption(1, 2, true, 3), c.first);
        EXPECT_EQ(queue.AddOption(1, 2, true, 3), c.second);
        queue.Remove(c.first);
        queue.Remove(c.second);
        EXPECT_TRUE(queue.Empty());
    }
    // Each queue numbers its own entries.
    CmdQ other;
    // The first queue would give 2 next, having used 0 and 1 after its wrap, so a 0 here can only
    // come from a counter of this queue's own.
    EXPECT_EQ(other.AddMapCell(0, 0, 0, 0, 0, true, 0), 0);
}

TEST(CmdQ, EveryAdderFillsItsKindsFieldsInInsertionOrder)
{
    CmdQ queue;
    queue.AddOption(3, 0x41, false, 0x110);
    queue.AddTableCell(4, 5, 0x42, 2, true, 0x120);
    queue.AddMapCell(6, 7, 8, 0x43, 3, false, 0x130);
    queue.AddParameter(9, 0x44, true, 0x140);
    // 2147483647 is the largest int32_t. It has to come back unchanged as column and row, so the
    // queue may not narrow these two fields.
    queue.AddProgramPoll(128, 2147483647, 2147483647, 0x150);
    queue.AddProgramCode(64, 0, 0, 0x150);
    queue.AddProgramResult(64, 0, 0, 0x151);
    queue.AddCalNameChar(10, 'Q', 0x160);
    queue.AddRawValue(0x01C17000, 0x45, 4, true, 0x170);
    EXPECT_EQ(queue.Count(), 9);

    // Indexed by id below: a new queue numbers from 0, so row n must describe the n-th Add call
    // above. Fields that an adder does not take are expected as 0, and lastByte as true for the
    // kinds whose adder has no such argument.
    const struct
    {
        CmdKind kind;
        int32_t item, column, row, value, state;
        bool lastByte;
        int32_t address;
    } expected[] = {
        {ckOption, 3, 0, 0, 0x41, 0, false, 0x110},
        {ckTableCell, 4, 5, 0, 0x42, 2, true, 0x120},
        {ckMapCell, 6, 7, 8, 0x43, 3, false, 0x130},
        {ckParameter, 9, 0, 0, 0x44, 0, true, 0x140},
        {ckProgramPoll, 128, 2147483647, 2147483647, 0, 0, true, 0x150},
        {ckProgramCode, 64, 0, 0, 0, 0, true, 0x150},
        {ckProgramResult, 64, 0, 0, 0, 0, true, 0x151},
        {ckCalNameChar, 10, 0, 0, 'Q', 0, true, 0x160},
        {ckRawValue, 0x01C17000, 0, 0, 0x45, 4, true, 0x170},
    };
    // Starting from 0 also demands that the first sequence is above 0. Unlike the ids, which wrap,
    // the sequence has to rise with every entry, because the age comparisons rest on it.
    uint64_t previous = 0;
    for (int32_t id = 0; id < 9; ++id) {
        SCOPED_TRACE(id);
        const auto& e = expected[id];
        CmdQEntry head;
        ASSERT_TRUE(queue.First(head));
        EXPECT_EQ(head.id, id);
        CmdQEntry found;
        ASSERT_TRUE(queue.Find(id, found));
        EXPECT_EQ(found.kind, e.kind);
        EXPECT_EQ(found.item, e.item);
        EXPECT_EQ(found.column, e.column);
        EXPECT_EQ(found.row, e.row);
        EXPECT_EQ(found.value, e.value);
        EXPECT_EQ(found.state, e.state);
        EXPECT_EQ(found.lastByte, e.lastByte);
        EXPECT_EQ(found.address, e.address);
        EXPECT_GT(found.sequence, previous);
        previous = found.sequence;
        EXPECT_TRUE(queue.Remove(id));
        // Nine entries were added, so removing id 0 leaves 8 and removing id 8 leaves none.
        EXPECT_EQ(queue.Count(), 8 - id);
    }
    CmdQEntry none;
    EXPECT_FALSE(queue.First(none));
}

TEST(CmdQ, RemovingAnAbsentIdFailsAndLeavesTheQueueAsItWas)
{
    const struct
    {
        // With three entries the ids are 0 to 2. The absent ones tried are 3, which would be given
        // next, the negative -1, and 0x7FEF, the highest id there is. On the empty queue even 0,
        // the first id a queue gives, must be refused.
        int entries;
        int32_t remove;
    } cases[] = {{0, 0}, {0, 5}, {3, 3}, {3, -1}, {3, 0x7FEF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.entries << " entries, remove " << c.remove);
        CmdQ queue;
        for (int i = 0; i < c.entries; ++i)
            queue.AddOption(i, i, true, i);
        EXPECT_FALSE(queue.Remove(c.remove));
        EXPECT_EQ(queue.Count(), c.entries);
        CmdQEntry found;
        EXPECT_FALSE(queue.Find(c.remove, found));
        std::vector<int32_t> expected;
        for (int i = 0; i < c.entries; ++i)
            expected.push_back(i);
        // Checked last because TakeIds empties the queue.
        EXPECT_EQ(TakeIds(queue), expected);
    }
}

TEST(CmdQ, RemoveTakesOnlyTheEntryOfThatIdFromTheMiddle)
{
    CmdQ queue;
    for (int i = 0; i < 4; ++i)
        queue.AddOption(i, i, true, i);
    EXPECT_TRUE(queue.Remove(2));
    EXPECT_FALSE(queue.Remove(2));
    // The neighbours keep their order and their ids: entries are not renumbered when one between
    // them goes, so an id held elsewhere still finds its entry.
    EXPECT_EQ(TakeIds(queue), (std::vector<int32_t>{0, 1, 3}));
}

TEST(CmdQ, AWordOptionStaysQueuedWhileEitherOfItsTwoBytesRemains)
{
    for (bool lastByteAnsweredFirst : {true, false}) {
        SCOPED_TRACE(lastByteAnsweredFirst);
        CmdQ queue;
        // A word is two entries with the same item and the whole value 0x1234. They differ in
        // address and lastByte, neither of which HasOption is given, so it answers true until both
        // are gone. The loop takes them out in either order.
        const int32_t last = queue.AddOption(7, 0x1234, true, 0x101);
        const int32_t first = queue.AddOption(7, 0x1234, false, 0x100);
        EXPECT_TRUE(queue.HasOption(7, 0x1234));
        EXPECT_FALSE(queue.HasOption(7, 0x1235));
        EXPECT_FALSE(queue.HasOption(8, 0x1234));
        EXPECT_TRUE(queue.Remove(lastByteAnsweredFirst ? last : first));
        EXPECT_TRUE(queue.HasOption(7, 0x1234));
        EXPECT_TRUE(queue.Remove(lastByteAnsweredFirst ? first : last));
        EXPECT_FALSE(queue.HasOption(7, 0x1234));
    }
}

TEST(CmdQ, CellLookUpsMatchEveryFieldAndNothingLess)
{
    CmdQ queue;
    queue.AddTableCell(2, 5, 100, 1, true, 0x200);
    queue.AddMapCell(3, 4, 6, 200, 2, true, 0x300);
    // An option and a parameter with the same numbers are not cells.
    queue.AddOption(2, 100, true, 0x400);
    queue.AddParameter(3, 200, true, 0x500);

    // Each false row differs from the queued cell in a single field, so a look-up that skipped a
    // field would find the cell and fail on that row.
    const struct
    {
        int table, cell, value, state;
        bool found;
    } tableCases[] = {
        {2, 5, 100, 1, true},  {1, 5, 100, 1, false}, {2, 4, 100, 1, false},
        {2, 5, 101, 1, false}, {2, 5, 100, 0, false},
    };
    for (const auto& c : tableCases) {
        SCOPED_TRACE(::testing::Message()
                     << "table " << c.table << " " << c.cell << " " << c.value << " " << c.state);
        EXPECT_EQ(queue.HasTableCell(c.table, c.cell, c.value, c.state), c.found);
    }
    // The third row swaps the two indexes, 6 and 4 for 4 and 6, which a look-up that mixed up
    // column and row would accept.
    const struct
    {
        int map, x, y, value, state;
        bool found;
    } mapCases[] = {
        {3, 4, 6, 200, 2, true},  {2, 4, 6, 200, 2, false}, {3, 6, 4, 200, 2, false},
        {3, 4, 5, 200, 2, false}, {3, 4, 6, 201, 2, false}, {3, 4, 6, 200, 1, false},
    };
    for (const auto& c : mapCases) {
        SCOPED_TRACE(::testing::Message() << "map " << c.map << " " << c.x << " " << c.y << " "
                                          << c.value << " " << c.state);
        EXPECT_EQ(queue.HasMapCell(c.map, c.x, c.y, c.value, c.state), c.found);
    }
    // Table 2 and map 3 are queued, and so are an option numbered 2 and a parameter numbered 3.
    // The look-ups must go by kind as well as by number: 3 is no table and 2 is no map.
    EXPECT_TRUE(queue.HasTable(2));
    EXPECT_FALSE(queue.HasTable(3));
    EXPECT_TRUE(queue.HasMap(3));
    EXPECT_FALSE(queue.HasMap(2));
    EXPECT_FALSE(queue.HasTableCell(3, 4, 200, 2)) << "a map cell is no table cell";
}

TEST(CmdQ, TheNewerEntryLookUpForAnAddressFindsOnlyLaterEntries)
{
    CmdQ sent;
    CmdQ pending;
    const int32_t older = sent.AddMapCell(0, 1, 1, 10, 1, true, 0x321);
    const int32_t middle = sent.AddMapCell(0, 1, 1, 11, 1, true, 0x321);
    // Copies of the entries, not references into the queue: the older one's sequence is used again
    // after its entry has been removed.
    CmdQEntry olderEntry, middleEntry;
    ASSERT_TRUE(sent.Find(older, olderEntry));
    ASSERT_TRUE(sent.Find(middle, middleEntry));

    // The later entry of the same address is found, the entry itself and earlier ones not.
    EXPECT_TRUE(sent.HasNewerForAddress(0x321, olderEntry.sequence));
    EXPECT_FALSE(sent.HasNewerForAddress(0x321, middleEntry.sequence));
    // Another address does not count, however late.
    sent.AddMapCell(0, 2, 1, 12, 1, true, 0x322);
    EXPECT_FALSE(sent.HasNewerForAddress(0x321, middleEntry.sequence));

    // After the older entry is answered and taken out, its copy still tells.
    ASSERT_TRUE(sent.Remove(older));
    EXPECT_TRUE(sent.HasNewerForAddress(0x321, olderEntry.sequence));

    // Age holds across the two queues: an entry parked in the pending queue later is newer.
    EXPECT_FALSE(pending.HasNewerForAddress(0x321, middleEntry.sequence));
    // This entry gets id 0 in its own queue, as the older entry did in the other, so ids say
    // nothing about age between queues. Only the sequence can, and it therefore has to run across
    // both.
    pending.AddMapCell(0, 1, 1, 13, 1, true, 0x321);
    EXPECT_TRUE(pending.HasNewerForAddress(0x321, middleEntry.sequence));
    // No sequence can be greater than the largest uint64_t, so the comparison finds nothing even
    // with an entry queued for the address.
    EXPECT_FALSE(pending.HasNewerForAddress(0x321, UINT64_MAX));
}

TEST(CmdQ, FrameAddressIsThePageAndLowByte)
{
    // The page is the low five bits of the first byte and the second byte is the low part: 0xC3 &
    // 0x1F = 3, so 0xC3, 0x42 gives 0x342. The 5 in the second row shows that the value byte has
    // no influence.
    const struct
    {
        uint8_t frame[4];
        int32_t address;
    } cases[] = {
        {{0x80, 0x00, 0, 0}, 0x000},
        {{0x81, 0x10, 0, 5}, 0x110},
        {{0xBF, 0xFF, 0, 0}, 0x1FFF}, // the word flag is no part of the address
        {{0xC3, 0x42, 0, 0}, 0x342},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CmdQ::FrameAddress(c.frame), c.address);
}

TEST(CmdQ, RequeueKeepsAnEntrysAgeAndFieldsUnderANewId)
{
    CmdQ sent;
    CmdQ pending;
    pending.AddOption(0, 1, true, 0x100); // id 0 of the pending queue
    sent.AddOption(0, 2, true, 0x100);    // id 0 of the sent queue
    const int32_t old = sent.AddTableCell(3, 4, 5, 6, false, 0x200);
    const int32_t newer = sent.AddTableCell(3, 4, 7, 6, false, 0x200);
    CmdQEntry entry;
    ASSERT_TRUE(sent.Find(old, entry));
    // Neither field is an argument of AddTableCell. A Requeue that rebuilt the entry from the
    // adder's arguments would lose them, so they are set to values that stand out.
    entry.change = 42;
    entry.operation = 9;
    ASSERT_TRUE(sent.Remove(old));

    const int32_t back = pending.Requeue(entry, true);
    EXPECT_EQ(back, 1) << "the pending queue's own next id";
    CmdQEntry head;
    ASSERT_TRUE(pending.First(head));
    EXPECT_EQ(head.id, back) << "at the head, before the older entry";
    EXPECT_EQ(head.kind, ckTableCell);
    // The id is left out on purpose, being the one field that changes on the way to another queue.
    EXPECT_EQ(std::tie(head.item, head.column, head.value, head.state, head.lastByte, head.address,
                       head.sequence, head.change, head.operation),
              std::tie(entry.item, entry.column, entry.value, entry.state, entry.lastByte,
                       entry.address, entry.sequence, entry.change, entry.operation));
    // Still older than the edit made after it, wherever that one sits.
    EXPECT_TRUE(sent.HasNewerForAddress(0x200, head.sequence));
    CmdQEntry newest;
    ASSERT_TRUE(sent.Find(newer, newest));
    EXPECT_FALSE(pending.HasNewerForAddress(0x200, newest.sequence));

    // The same entry goes in a second time. The queue does not look for duplicates: it now holds
    // the option, the copy at the head and this one at the tail, three in all, with ids 0, 1 and
    // 2.
    pending.Requeue(entry);
    EXPECT_EQ(pending.Entries().back().id, 2) << "appended at the tail by default";
    EXPECT_EQ(pending.Count(), 3);
}
