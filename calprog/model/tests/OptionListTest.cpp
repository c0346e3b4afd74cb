/*
 * Checks an ordered list of texts with integer values: lookups in both directions, stepping from
 * one entry to another, and reading from a byte stream. Two tests share the five entries of
 * Gears(), where 2 occurs twice and the last value is negative. Each test builds its own lists, so
 * none depends on another.
 */
#include "calprog/model/OptionList.h"
#include "calprog/model/tests/StreamBytes.h"

#include <gtest/gtest.h>

using namespace qyr::model;

namespace {

OptionList Gears()
{
    OptionList list;
    list.Add("Off", 0);
    list.Add("Low", 2);
    list.Add("High", 5);
    list.Add("Also low", 2);
    list.Add("Max", -3);
    return list;
}

} // namespace

TEST(OptionList, LooksUpTextsAndValuesFindingTheFirst)
{
    const OptionList list = Gears();
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(list.TextOfValue(2), "Low");
    EXPECT_EQ(list.TextOfValue(7), "-");
    EXPECT_EQ(list.IndexOfValue(2), 1);
    EXPECT_EQ(list.IndexOfValue(0x10002), 1); // compared as 16-bit numbers
    // As a signed 16-bit number 0xFFFD is -3, the value of "Max".
    EXPECT_EQ(list.IndexOfValue(0xFFFD), 4);
    EXPECT_EQ(list.IndexOfValue(9), -1);
    EXPECT_EQ(list.IndexOfText("High"), 2);
    EXPECT_EQ(list.IndexOfText("high"), -1);
    EXPECT_EQ(list.ValueOfText("Also low"), 2);
    // An unknown text gives 0, which is also the value of "Off".
    EXPECT_EQ(list.ValueOfText("none"), 0);
    EXPECT_EQ(list.ValueAt(2), 5);
    EXPECT_EQ(list.ValueAt(5), 0);
    EXPECT_EQ(list.ValueAt(-1), 0);
    EXPECT_EQ(list.TextAt(4), "Max");
    EXPECT_EQ(list.TextAt(5), "-");
    EXPECT_EQ(list.TextAt(-1), "-");
    EXPECT_EQ(list.MaxValue(), 5);
    EXPECT_EQ(list.MinValue(), -3);
    EXPECT_EQ(OptionList::Truncate(-2.9), -2);
    // 2147483648 does not fit an int; the expected result is the smallest int.
    EXPECT_EQ(OptionList::Truncate(2147483648.0), -2147483647 - 1);
}

TEST(OptionList, StepsByPositionAndClampsToTheList)
{
    const OptionList list = Gears();
    const struct
    {
        // Value 2 starts at index 1, its first place, so one step on gives 5. The unknown 7 gives
        // 0, the first entry, either way.
        int value, n, result;
    } cases[] = {
        {0, 1, 2},   {0, 2, 5},  {2, 1, 5}, {2, -1, 0}, {0, -1, 0}, {-3, 1, -3},
        {-3, 9, -3}, {5, -9, 0}, {7, 1, 0}, {7, -1, 0}, {2, 0, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.Step(c.value, c.n), c.result) << c.value << " by " << c.n;
}

TEST(OptionList, EmptyListAnswersHarmlessly)
{
    const OptionList list;
    EXPECT_EQ(list.ValueAt(0), 0);
    EXPECT_EQ(list.TextAt(0), "-");
    EXPECT_EQ(list.TextOfValue(0), "-");
    EXPECT_EQ(list.ValueOfText("x"), 0);
    EXPECT_EQ(list.Step(42, 1), 42);
    EXPECT_EQ(list.MaxValue(), 0);
    EXPECT_EQ(list.MinValue(), 0);
}

TEST(OptionList, ReadsTheStreamFormAndKeepsEntriesBeforeAShortRead)
{
    StreamBytes b;
    // The count, then a value, a text length and the text for each entry.
    b.I16(3).I16(1).I16(2).Text("On").I16(-1).I16(0).I16(7).I16(4).Text("Auto");
    auto in = b.Stream();
    OptionList list;
    ASSERT_TRUE(list.Read(in));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.TextAt(0), "On");
    EXPECT_EQ(list.ValueAt(1), -1);
    EXPECT_EQ(list.TextAt(1), "");
    EXPECT_EQ(list.TextOfValue(7), "Auto");

    auto cut = b.Cut(2);
    OptionList partial;
    EXPECT_FALSE(partial.Read(cut));
    EXPECT_EQ(partial.Count(), 2);

    StreamBytes none;
    none.I16(-4);
    auto noneIn = none.Stream();
    OptionList empty;
    EXPECT_TRUE(empty.Read(noneIn));
    EXPECT_EQ(empty.Count(), 0);

    StreamBytes negative;
    // One entry with value 1 and text length -2 fails and is not added.
    negative.I16(1).I16(1).I16(-2);
    auto negativeIn = negative.Stream();
    EXPECT_FALSE(empty.Read(negativeIn));
    EXPECT_EQ(empty.Count(), 0);
}
