/*
 * Checks the undo history as a row of steps with an index on the last applied one, or -1 when none
 * is applied. Changes gather in an open step until EndStep or StepBack closes it. StepBack hands
 * out the step it leaves, StepForward the one it enters. At makes the addresses for the changes,
 * and Records turns a step into plain values so that one comparison covers its content and order.
 */
#include "calprog/model/Undo.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qyr::model;

namespace {

// Page 1 and low byte 0x10 read back from Address() as 0x110. The last four arguments are the
// flags, which one test below flips to show that they don't matter.
Stdcom At(int page, int low)
{
    return Stdcom(uint8_t(page), uint8_t(low), 0, 1, 0, 1);
}

struct Seen
{
    int kind;
    int item;
    int address;
    int before;
    int after;
    bool operator==(const Seen&) const = default;
};

// Walks the step with its own cursor, so the step can't be const. First() rewinds, which makes the
// result independent of earlier walks; afterwards the cursor stands past the end.
std::vector<Seen> Records(UndoVector& step)
{
    std::vector<Seen> seen;
    for (const UndoData* d = step.First(); d; d = step.Next())
        seen.push_back({d->kind, d->item, d->address.Address(), d->before, d->after});
    return seen;
}

} // namespace

TEST(Undo, StartsEmptyAndIgnoresUndoAndRedo)
{
    Undo undo;
    EXPECT_EQ(undo.CurrentIndex(), -1);
    EXPECT_EQ(undo.StepCount(), 0);
    EXPECT_FALSE(undo.CanUndo());
    EXPECT_FALSE(undo.CanRedo());
    EXPECT_EQ(undo.StepBack(), nullptr);
    EXPECT_EQ(undo.StepForward(), nullptr);
    undo.ContinueStep();
    EXPECT_FALSE(undo.HasOpenStep());
}

TEST(Undo, RepeatedChangeOfOneAddressKeepsTheFirstBeforeByte)
{
    Undo undo;
    undo.AddChange(2, 4, At(1, 0x10), 10, 20);
    undo.AddChange(2, 4, At(1, 0x11), 1, 2);
    // Same address with other flags is the same byte; the kind takes no part.
    Stdcom word(1, 0x10, 1, 0, 1, 0);
    undo.AddChange(1, 4, word, 20, 30);
    // Another item at the same address is a separate record.
    undo.AddChange(2, 5, At(1, 0x10), 7, 8);
    undo.EndStep();

    ASSERT_EQ(undo.StepCount(), 1);
    UndoVector* step = undo.StepBack();
    ASSERT_NE(step, nullptr);
    // The changes 10 to 20 and 20 to 30 merge into 10 to 30. The record keeps kind 2 from the
    // first call although the second passed kind 1.
    const std::vector<Seen> expected = {
        {2, 4, 0x110, 10, 30}, {2, 4, 0x111, 1, 2}, {2, 5, 0x110, 7, 8}};
    EXPECT_EQ(Records(*step), expected);
    // The cursor walk can be repeated and stops past the end.
    EXPECT_EQ(step->First()->before, 10);
    step->Next();
    step->Next();
    EXPECT_EQ(step->Next(), nullptr);
    EXPECT_EQ(step->Next(), nullptr);
}

TEST(Undo, WordChangeRecordsBothBytesFirstByteFirst)
{
    Undo undo;
    // The two bytes lie on either side of a page boundary, 0xFF and 0x100, so each must carry its
    // own full address.
    undo.AddWordChange(0, 3, At(0, 0xFF), 0x11, 0x12, At(1, 0x00), 0x33, 0x34);
    // The second call of the same step only moves the after-bytes.
    undo.AddWordChange(0, 3, At(0, 0xFF), 0x12, 0x56, At(1, 0x00), 0x34, 0x78);
    undo.EndStep();
    UndoVector* step = undo.StepBack();
    ASSERT_NE(step, nullptr);
    const std::vector<Seen> expected = {{0, 3, 0xFF, 0x11, 0x56}, {0, 3, 0x100, 0x33, 0x78}};
    EXPECT_EQ(Records(*step), expected);
}

TEST(Undo, StepsMoveBackAndForthAndANewChangeDropsTheRedoTail)
{
    Undo undo;
    for (int i = 0; i < 3; ++i) {
        undo.AddChange(0, i, At(0, i), uint8_t(i), uint8_t(i + 100));
        undo.EndStep();
    }
    EXPECT_EQ(undo.CurrentIndex(), 2);
    EXPECT_TRUE(undo.CanUndo());
    EXPECT_FALSE(undo.CanRedo());

    // The index goes from 2 to 1 to 0 here, while the returned steps are 2 and then 1.
    EXPECT_EQ(undo.StepBack()->At(0).item, 2);
    EXPECT_EQ(undo.StepBack()->At(0).item, 1);
    EXPECT_EQ(undo.CurrentIndex(), 0);
    EXPECT_TRUE(undo.CanRedo());
    EXPECT_EQ(undo.StepForward()->At(0).item, 1);
    EXPECT_EQ(undo.CurrentIndex(), 1);

    // A new edit after an undo deletes the undone step and opens a new one after step 1.
    undo.AddChange(1, 9, At(2, 0), 5, 6);
    // The count stays at 3 because the new step takes the place of the undone step 2.
    EXPECT_EQ(undo.StepCount(), 3);
    EXPECT_EQ(undo.CurrentIndex(), 2);
    EXPECT_FALSE(undo.CanRedo());
    EXPECT_EQ(undo.Step(2)->At(0).item, 9);
    // Further changes join the open step until it is ended.
    undo.AddChange(1, 9, At(2, 1), 5, 6);
    EXPECT_EQ(undo.Step(2)->Count(), 2u);
    undo.EndStep();
    undo.AddChange(1, 9, At(2, 2), 5, 6);
    EXPECT_EQ(undo.StepCount(), 4);
}

TEST(Undo, EverythingUndoneThenANewChangeStartsOver)
{
    Undo undo;
    undo.AddChange(0, 0, At(0, 0), 1, 2);
    undo.EndStep();
    undo.AddChange(0, 0, At(0, 0), 2, 3);
    undo.EndStep();
    undo.StepBack();
    undo.StepBack();
    EXPECT_EQ(undo.CurrentIndex(), -1);
    EXPECT_FALSE(undo.CanUndo());
    EXPECT_EQ(undo.StepBack(), nullptr);
    // Redo re-applies the first step.
    EXPECT_EQ(undo.StepForward()->At(0).after, 2);
    undo.StepBack();

    // Both undone steps are still held for redo, but with the index at -1 there is no current step
    // to reopen.
    undo.ContinueStep();
    EXPECT_FALSE(undo.HasOpenStep());
    undo.AddChange(0, 0, At(0, 0), 1, 9);
    EXPECT_EQ(undo.StepCount(), 1);
    EXPECT_EQ(undo.CurrentIndex(), 0);
    EXPECT_EQ(undo.Step(0)->At(0).after, 9);
}

TEST(Undo, UndoClosesTheOpenStepAndContinueStepReopensTheCurrentOne)
{
    Undo undo;
    undo.AddChange(0, 1, At(0, 1), 1, 2);
    EXPECT_TRUE(undo.HasOpenStep());
    undo.StepBack();
    EXPECT_FALSE(undo.HasOpenStep());
    undo.StepForward();

    undo.ContinueStep();
    EXPECT_TRUE(undo.HasOpenStep());
    undo.AddChange(2, 1, At(0, 2), 3, 4);
    // The same address again within the continued step keeps the first before-byte.
    undo.AddChange(0, 1, At(0, 1), 2, 5);
    EXPECT_EQ(undo.StepCount(), 1);
    // The repeated address updates its record in place: 1 to 2 and 2 to 5 become 1 to 5, still
    // ahead of the byte added in between.
    const std::vector<Seen> expected = {{0, 1, 1, 1, 5}, {2, 1, 2, 3, 4}};
    UndoVector* step = undo.StepBack();
    EXPECT_EQ(Records(*step), expected);
}

TEST(Undo, ClearEmptiesTheHistory)
{
    Undo undo;
    undo.AddChange(0, 1, At(0, 1), 1, 2);
    // The step is still open at this point, so Clear has to drop that state too.
    undo.Clear();
    EXPECT_EQ(undo.StepCount(), 0);
    EXPECT_EQ(undo.CurrentIndex(), -1);
    EXPECT_FALSE(undo.HasOpenStep());
    undo.AddChange(0, 1, At(0, 1), 1, 2);
    EXPECT_EQ(undo.CurrentIndex(), 0);
}
