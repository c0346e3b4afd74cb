/*
 * Builds items from small records and checks how they convert between raw numbers, values and
 * texts, and how they limit and step them. Record gives a plain linear item, value = raw * scale +
 * offset, and each test switches on the one feature it looks at: reciprocal, bit field, lookup
 * table, user scalar or option list. A scalar or list takes two steps: its index is set in the
 * record before construction, then the object is attached by pointer. The item goes on using that
 * object, so later changes to a scalar show in the item's results.
 */
#include "calprog/model/ComType.h"
#include "calprog/model/Option.h"
#include "calprog/model/Stdcom.h"
#include "calprog/model/tests/StreamBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qyr::model;

namespace {

using Item = Option<Stdcom>;

// A wide-open record of an 8-bit (or 16-bit) item at page 1, low 0x20.
ComConst<Stdcom> Record(float scale = 1.0f, float offset = 0.0f, bool word = false,
                        bool isSigned = false)
{
    ComConst<Stdcom> r;
    r.Name = "Item";
    r.Address = Stdcom(1, 0x20, word, 1, 1, 1);
    r.Scale = scale;
    r.Offset = offset;
    r.Signed = isSigned;
    return r;
}

// Turns a value into 1.8 * value + 32. The 1 after the offset enables the scalar and the 0 after
// that turns its decimals off.
User Fahrenheit()
{
    return User("Temp", "degF", 1.8f, 32.0f, 1, 0, 0);
}

// A lookup-table item whose table is read from a stream, as a binary definition gives it.
std::unique_ptr<Item> LookupItem(std::vector<int32_t> raw, std::vector<float> value)
{
    auto r = Record();
    r.UsesFuncTable = 1;
    auto item = std::make_unique<Item>(r);
    StreamBytes b;
    b.U16(static_cast<uint16_t>(raw.size()));
    b.I32(raw.front()).I32(raw.back());
    for (int32_t x : raw)
        b.I32(x);
    b.F32(value.front()).F32(value.back());
    for (float v : value)
        b.F32(v);
    auto in = b.Stream();
    EXPECT_TRUE(item->ReadFuncTable(in));
    return item;
}

} // namespace

// Names keep 19 characters, units 5 and formats 11. A scale of zero or NaN becomes 1, since a zero
// scale could not be inverted, while a negative scale is kept. Display bases outside 0 to 3 become
// 0.
TEST(ComType, ConstructionCutsTextsAndMendsScaleAndDisplayBase)
{
    auto r = Record(0.0f);
    r.Name = "A name of twenty-five ch";
    r.Units = "Seconds";
    r.DisplayBase = 7;
    r.Format = "-###.####5xyz";
    const Item item(r);
    EXPECT_EQ(item.Name(), "A name of twenty-fi");
    EXPECT_EQ(item.Units(), "Secon");
    EXPECT_FLOAT_EQ(item.Scale(), 1.0f);
    EXPECT_EQ(item.DisplayBase(), 0);
    EXPECT_TRUE(item.HasFormat());
    EXPECT_EQ(item.Format(), "-###.####5x");
    EXPECT_TRUE(item.IsReadOnly());

    const struct
    {
        float scale;
        int16_t displayBase;
        float wantScale;
        int wantBase;
    } cases[] = {
        {std::nanf(""), -1, 1.0f, 0},
        {-2.0f, 3, -2.0f, 3},
        {0.5f, 4, 0.5f, 0},
        {1.0f, 1, 1.0f, 1},
    };
    for (const auto& c : cases) {
        auto rc = Record(c.scale);
        rc.DisplayBase = c.displayBase;
        const Item i(rc);
        EXPECT_FLOAT_EQ(i.Scale(), c.wantScale);
        EXPECT_EQ(i.DisplayBase(), c.wantBase);
        EXPECT_FALSE(i.HasFormat());
        EXPECT_EQ(i.Format(), "");
    }
}

TEST(ComType, AddressIsCopiedWithItsByteOrder)
{
    Stdcom address(3, 0x44, 1, 1, 0, 0);
    const Item item("Name", "u", address, 1.0f, 0.0f, 0, 0, 0, 0, 0, 0, 0x12345678, 0, 0, 100, -1,
                    0, -1, "", 7);
    // Changes the caller's address after construction; the item must still show 0x44, which proves
    // it holds its own copy.
    address.SetLow(0x99);
    EXPECT_EQ(item.Address().Low(), 0x44);
    EXPECT_EQ(item.Address().Page(), 3);
    EXPECT_EQ(item.Address().ByteOrder(), 0);
    EXPECT_TRUE(item.IsWord());
    EXPECT_EQ(item.ParamCode(), 7);
    EXPECT_FALSE(item.IsReadOnly());
}

// Without a user scalar the limits come from the raw range, not from the record: raw 0 to 255
// gives 0 * 0.5 + 10 = 10 up to 255 * 0.5 + 10 = 137.5, so the record's 20 and 50 have no effect.
TEST(ComType, NaturalRangeReplacesTheRecordLimits)
{
    auto r = Record(0.5f, 10.0f);
    r.Min = 20;
    r.Max = 50;
    Item item(r);
    EXPECT_DOUBLE_EQ(item.Min(), 10.0);
    EXPECT_DOUBLE_EQ(item.Max(), 137.5);

    EXPECT_FALSE(item.SetMax(200));
    EXPECT_DOUBLE_EQ(item.Max(), 137.5);
    // A maximum below the minimum of 10 is refused and does not drag the minimum down.
    EXPECT_FALSE(item.SetMax(5));
    EXPECT_DOUBLE_EQ(item.Max(), 137.5);
    EXPECT_TRUE(item.SetMax(100));
    EXPECT_DOUBLE_EQ(item.Max(), 100.0);
    // A minimum above the current maximum of 100 but inside the natural range is handled
    // differently: the call returns false, yet the minimum becomes 120 and the maximum is raised
    // to meet it. A false result therefore does not mean that nothing changed.
    EXPECT_FALSE(item.SetMin(120));
    EXPECT_DOUBLE_EQ(item.Min(), 120.0);
    EXPECT_DOUBLE_EQ(item.Max(), 120.0);

    // Outside the natural range the minimum falls back to the natural one, so it goes from 120 to
    // 10 instead of staying where it was.
    EXPECT_FALSE(item.SetMin(2));
    EXPECT_DOUBLE_EQ(item.Min(), 10.0);
    EXPECT_FALSE(item.SetMin(500));
    EXPECT_DOUBLE_EQ(item.Min(), 10.0);
    EXPECT_TRUE(item.SetMin(30));
    // NaN fails ordinary comparisons, so it must be refused explicitly; the maximum stays at 120.
    EXPECT_FALSE(item.SetMax(std::nan("")));
    EXPECT_DOUBLE_EQ(item.Max(), 120.0);
    EXPECT_GE(item.Max(), item.Min());
}

// A record that names a scalar keeps its own limits until the scalar is attached. Here -100 is
// raised to the natural 10 and 50 is kept.
TEST(ComType, UnattachedUserScalarKeepsTheGivenLimitsClampedToTheNaturalRange)
{
    auto r = Record(0.5f, 10.0f);
    r.UserIndex = 2;
    r.Min = -100;
    r.Max = 50;
    Item item(r);
    EXPECT_TRUE(item.HasUser());
    EXPECT_EQ(item.UserIndex(), 2);
    EXPECT_DOUBLE_EQ(item.Min(), 10.0);
    EXPECT_DOUBLE_EQ(item.Max(), 50.0);

    User scalar = Fahrenheit();
    // Attaching the scalar replaces the limits with the natural range in its units: 10 * 1.8 + 32
    // = 50 and 137.5 * 1.8 + 32 = 279.5.
    item.SetUser(&scalar);
    EXPECT_EQ(item.GetUser(), &scalar);
    EXPECT_FLOAT_EQ(static_cast<float>(item.Min()), 50.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(item.Max()), 279.5f);
}

TEST(ComType, NaturalRangeOfEveryKindOfConversion)
{
    const auto signedNegative = Item(Record(-1.0f, 0.0f, false, true));
    EXPECT_FALSE(signedNegative.IsIncreasing());
    // A negative scale turns the range over: the smallest raw, -128, gives the maximum of 128, and
    // raw 127 gives the minimum of -127.
    EXPECT_FLOAT_EQ(signedNegative.MaxValue(), signedNegative.RawToValue(-128));
    EXPECT_FLOAT_EQ(signedNegative.MinValue(), -127.0f);

    auto reciprocal = Record(1000.0f);
    reciprocal.Reciprocal = 1;
    // Raw 0 would divide by zero, so the range starts at raw 1: 1000 / 1 = 1000. The other end is
    // 1000 / 255 = 3.92, which is rounded to 4 while the item shows no decimals.
    EXPECT_FLOAT_EQ(Item(reciprocal).MaxValue(), 1000.0f);
    EXPECT_FLOAT_EQ(Item(reciprocal).MinValue(), 4.0f);
    reciprocal.Decimals = 1;
    EXPECT_NEAR(Item(reciprocal).MinValue(), 3.92f, 0.01f);
    // Signed: the raw just below -Offset lies inside the range.
    auto signedReciprocal = Record(1000.0f, 0.0f, false, true);
    signedReciprocal.Reciprocal = 1;
    EXPECT_FLOAT_EQ(Item(signedReciprocal).MinValue(), -1000.0f);
    // Negative scale: the largest raw below -Offset gives the largest value.
    auto negativeReciprocal = Record(-100.0f, -10.5f);
    negativeReciprocal.Reciprocal = 1;
    negativeReciprocal.Decimals = 1;
    // The divisor changes sign between raw 10 and raw 11. Raw 10 gives -100 / -0.5 = 200 and raw
    // 11 gives -100 / 0.5 = -200, so the extremes lie beside the gap and not at the ends of the
    // raw range.
    EXPECT_FLOAT_EQ(Item(negativeReciprocal).MaxValue(), -100.0f / (10 - 10.5f));
    EXPECT_FLOAT_EQ(Item(negativeReciprocal).MinValue(), -100.0f / (11 - 10.5f));

    auto bits = Record();
    bits.BitField = 1;
    bits.Mask = 0x30;
    EXPECT_FLOAT_EQ(Item(bits).MaxValue(), 48.0f);
    EXPECT_FLOAT_EQ(Item(bits).MinValue(), 0.0f);

    auto lookup = Record();
    lookup.UsesFuncTable = 1;
    // With no table read yet there are no values to take limits from, so the range is left as wide
    // as 32 bits allow.
    EXPECT_FLOAT_EQ(Item(lookup).MaxValue(), 2147483648.0f);
    EXPECT_FLOAT_EQ(Item(lookup).MinValue(), -2147483648.0f);

    const Item word(Record(0.25f, 0.0f, true, true));
    EXPECT_FLOAT_EQ(word.MaxValue(), 8191.75f);
    EXPECT_FLOAT_EQ(word.MinValue(), -8192.0f);
    const Item unsignedWord(Record(1.0f, 0.0f, true));
    EXPECT_FLOAT_EQ(unsignedWord.MaxValue(), 65535.0f);

    OptionList list;
    list.Add("a", -4);
    list.Add("b", 9);
    auto listed = Record();
    listed.OptionListIndex = 0;
    Item withList(listed);
    withList.SetOptionList(&list);
    // The limits come from the list's entries, even where an entry such as -4 could not be an
    // unsigned byte.
    EXPECT_DOUBLE_EQ(withList.Max(), 9.0);
    EXPECT_DOUBLE_EQ(withList.Min(), -4.0);
}

// The direction is that of the item's scale and the attached scalar's scale together. Here 2 * -1
// is negative, so raw 255 gives the minimum of -510 and raw 0 the maximum.
TEST(ComType, IncreasingFollowsScaleAndLinkedUserScalar)
{
    auto r = Record(2.0f);
    r.UserIndex = 0;
    Item item(r);
    EXPECT_TRUE(item.IsIncreasing());
    User down("Neg", "u", -1.0f, 0.0f, 1, 0, 0);
    item.SetUser(&down);
    EXPECT_FALSE(item.IsIncreasing());
    EXPECT_FLOAT_EQ(item.MaxValue(), 0.0f);
    EXPECT_FLOAT_EQ(item.MinValue(), -510.0f);
    // A disabled scalar converts nothing, so its direction must not turn the range over.
    down.SetEnabled(0);
    EXPECT_TRUE(item.IsIncreasing());
    EXPECT_FLOAT_EQ(item.MaxValue(), 510.0f);
    EXPECT_FLOAT_EQ(item.MinValue(), 0.0f);
}

// An item uses a scalar or a list, not both. When the record names both, the list wins and the
// scalar's index is reset to -1.
TEST(ComType, LinkingAnOptionListUnlinksTheUserScalar)
{
    auto r = Record();
    r.UserIndex = 2;
    r.OptionListIndex = 3;
    const Item item(r);
    EXPECT_FALSE(item.HasUser());
    EXPECT_EQ(item.UserIndex(), -1);
    EXPECT_TRUE(item.HasOptionList());
    EXPECT_EQ(item.OptionListIndex(), 3);

    Item plain(Record());
    User scalar = Fahrenheit();
    OptionList list;
    // This record names neither a scalar nor a list, so neither pointer is kept and the plain byte
    // range up to 255 stands.
    plain.SetUser(&scalar);
    plain.SetOptionList(&list);
    EXPECT_EQ(plain.GetUser(), nullptr);
    EXPECT_EQ(plain.GetOptionList(), nullptr);
    EXPECT_DOUBLE_EQ(plain.Max(), 255.0);
}

// The raw is cut to the item's width before sign, scale and offset apply. For example, 0x180 in a
// signed byte is 0x80, or -128, and -128 * 2 + 1 = -255. Mask bits above the width have no effect:
// mask 0x130 on 0x1F3 still gives 0x30, which is 48.
TEST(ComType, RawToValueByWidthSignAndBitField)
{
    const struct
    {
        bool word, isSigned;
        float scale, offset;
        uint32_t bitMask;
        int raw;
        float value;
    } cases[] = {
        {false, false, 0.5f, -10.0f, 0, 200, 90.0f}, {false, true, 1, 0, 0, 0xFF, -1.0f},
        {true, true, 1, 0, 0, 0x8000, -32768.0f},    {true, false, 1, 0, 0, 0x18000, 32768.0f},
        {false, false, 1, 0, 0, 0x1FF, 255.0f},      {false, true, 2, 1, 0, 0x180, -255.0f},
        {false, false, 1, 0, 0x30, 0x1F3, 48.0f},    {false, false, 1, 0, 0x130, 0x1F3, 48.0f},
    };
    for (const auto& c : cases) {
        auto r = Record(c.scale, c.offset, c.word, c.isSigned);
        r.BitField = c.bitMask != 0;
        r.Mask = c.bitMask;
        EXPECT_FLOAT_EQ(Item(r).RawToValue(c.raw), c.value) << c.raw;
    }
}

TEST(ComType, ValueToRawRoundsHalfAwayFromZero)
{
    const Item item(Record(0.5f, -10.0f));
    // (90.3 + 10) / 0.5 = 200.6 rounds up to 201, while 90.2 gives 200.4 and stays at 200.
    EXPECT_EQ(item.ValueToRaw(90.3f), 201);
    EXPECT_EQ(item.ValueToRaw(90.2f), 200);
    EXPECT_EQ(item.ValueToRaw(90.0f), 200);
    EXPECT_EQ(item.ValueToRaw(1000.0f), 255); // clamped to the limits
    EXPECT_EQ(item.ValueToRaw(-1000.0f), 0);
    // NaN has no nearest raw; it gives 0 here instead of reaching an integer conversion, which C++
    // leaves undefined for NaN.
    EXPECT_EQ(item.ValueToRaw(std::nanf("")), 0);

    const Item signedItem(Record(1.0f, 0.0f, false, true));
    EXPECT_EQ(signedItem.ValueToRaw(-2.5f), -3);
    EXPECT_EQ(signedItem.ValueToRaw(-2.4f), -2);
    EXPECT_EQ(signedItem.ValueToRaw(2.5f), 3);
}

TEST(ComType, ValueToRawClampsBeforeTheInverseUserScalar)
{
    auto r = Record();
    r.UserIndex = 0;
    Item item(r);
    User scalar = Fahrenheit();
    item.SetUser(&scalar);
    EXPECT_FLOAT_EQ(static_cast<float>(item.Max()), 491.0f);
    EXPECT_FLOAT_EQ(item.RawToValue(100), 212.0f);
    EXPECT_EQ(item.ValueToRaw(212.0f), 100);
    // 1000 degF unclamped would be raw 538; clamped to 491 degF it is raw 255.
    EXPECT_EQ(item.ValueToRaw(1000.0f), 255);
    // 0 degF lies below the minimum of 32 degF, so it is raised to 32 and becomes raw 0, not a
    // negative raw.
    EXPECT_EQ(item.ValueToRaw(0.0f), 0);
}

// A divisor of zero gives ErrorValue, and the display value passes it on unrounded so that
// ValueText can turn it into "Error", with or without decimals.
TEST(ComType, ReciprocalItemWithZeroDivisorGivesError)
{
    auto r = Record(1000.0f);
    r.Reciprocal = 1;
    const Item item(r);
    EXPECT_FLOAT_EQ(item.RawToValue(4), 250.0f);
    EXPECT_FLOAT_EQ(item.RawToValue(0), Item::ErrorValue);
    EXPECT_FLOAT_EQ(item.RawToDisplayValue(0), Item::ErrorValue);
    EXPECT_EQ(item.ValueText(0), "Error");
    EXPECT_EQ(item.ValueToRaw(250.0f), 4);
    r.Decimals = 1;
    const Item withDecimals(r);
    EXPECT_EQ(withDecimals.ValueText(0), "Error");
    EXPECT_EQ(withDecimals.ValueText(8), "125.00");

    // A signed item's limits span 0; given 0 the raw is 2^31 cut to 32 bits.
    auto open = Record(1000.0f, 0.0f, false, true);
    open.Reciprocal = 1;
    const Item wide(open);
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest int cannot be
    // spelled as one negated literal.
    EXPECT_EQ(wide.ValueToRaw(0.0f), -2147483647 - 1);
}

// Without decimals the shown value is rounded so that an exact half goes toward zero: 2.5 +
// 0.4999999 is still below 3 and is cut to 2, while 0.500002 * 5 = 2.50001 reaches 3. Negative
// values mirror this. ValueToRaw rounds halves the other way, so the two must not share one
// rounding.
TEST(ComType, DisplayValueRoundsWithPoint4999999)
{
    const struct
    {
        float scale;
        int raw;
        float shown;
    } cases[] = {
        {0.5f, 5, 2.0f},   {0.500002f, 5, 3.0f}, {0.5f, -5, -2.0f}, {0.5f, 7, 3.0f},
        {0.5f, -7, -3.0f}, {0.3f, 7, 2.0f},      {0.3f, -9, -3.0f},
    };
    for (const auto& c : cases) {
        const Item item(Record(c.scale, 0.0f, false, true));
        EXPECT_FLOAT_EQ(item.RawToDisplayValue(c.raw), c.shown) << c.scale << " " << c.raw;
        auto d = Record(c.scale, 0.0f, false, true);
        d.Decimals = 1;
        EXPECT_FLOAT_EQ(Item(d).RawToDisplayValue(c.raw), c.scale * c.raw);
    }
}

// An option list comes first and shows no decimals whatever the item's flag says. Next comes an
// enabled user scalar's flag, and only then the item's own.
TEST(ComType, ShowsDecimalsByOptionListUserScalarOrOwnFlag)
{
    auto r = Record();
    r.Decimals = 1;
    EXPECT_TRUE(Item(r).ShowsDecimals());
    r.OptionListIndex = 0;
    EXPECT_FALSE(Item(r).ShowsDecimals());

    auto u = Record();
    u.UserIndex = 0;
    Item item(u);
    User scalar("S", "u", 1.0f, 0.0f, 1, 1, 0);
    item.SetUser(&scalar);
    EXPECT_TRUE(item.ShowsDecimals());
    scalar.SetEnabled(0);
    EXPECT_FALSE(item.ShowsDecimals());
}

// Values between breakpoints are interpolated within their own segment: raw 150 lies halfway from
// 20 to 40 and gives 30, although the first segment has a different slope.
TEST(ComType, ConvertsThroughItsLookupTable)
{
    const auto item = LookupItem({0, 100, 200}, {10.0f, 20.0f, 40.0f});
    EXPECT_TRUE(item->HasFuncTable());
    EXPECT_FLOAT_EQ(item->RawToValue(50), 15.0f);
    EXPECT_FLOAT_EQ(item->RawToValue(150), 30.0f);
    EXPECT_EQ(item->ValueToRaw(30.0f), 150);
    EXPECT_DOUBLE_EQ(item->Max(), 40.0);
    EXPECT_DOUBLE_EQ(item->Min(), 10.0);
    EXPECT_EQ(item->ValueToRaw(99.0f), 200); // clamped to the table's largest value
    // A lookup item's raw is not cut to the width of its address: 0x1234 passes whole through a
    // byte item.
    EXPECT_EQ(item->NormaliseRaw(0x1234), 0x1234);
}

TEST(ComType, ItemWithoutATableConvertsWithoutOne)
{
    // Said to use a table that was never read: no conversion reaches the missing table.
    auto r = Record(2.0f);
    r.UsesFuncTable = 1;
    const Item unread(r);
    EXPECT_FALSE(unread.HasFuncTable());
    EXPECT_EQ(unread.GetFuncTable(), nullptr);
    EXPECT_FLOAT_EQ(unread.RawToValue(3), 6.0f);
    EXPECT_EQ(unread.ValueToRaw(6.0f), 3);

    // A table of no breakpoints clears the flag and brings back the natural range.
    Item empty(r);
    StreamBytes b;
    // Even with a count of zero the stream still carries the two raw ends and the two value ends.
    b.U16(0).I32(0).I32(0).F32(0.0f).F32(0.0f);
    auto in = b.Stream();
    EXPECT_TRUE(empty.ReadFuncTable(in));
    EXPECT_FALSE(empty.UsesFuncTable());
    EXPECT_DOUBLE_EQ(empty.Max(), 510.0);
    EXPECT_FLOAT_EQ(empty.RawToValue(3), 6.0f);
}

TEST(ComType, ReadFuncTableReadsOnlyForLookupItemsAndFailsOnAShortRead)
{
    StreamBytes b;
    b.U16(2).I32(0).I32(9).I32(0).I32(9).F32(0.0f).F32(9.0f).F32(0.0f).F32(9.0f);
    Item plain(Record());
    auto in = b.Stream();
    EXPECT_TRUE(plain.ReadFuncTable(in));
    // A stream position of zero shows that a plain item took no bytes. A caller reading items in
    // sequence relies on this, since a plain item has no table in the stream.
    EXPECT_EQ(in.tellg(), 0);

    auto r = Record();
    r.UsesFuncTable = 1;
    Item cut(r);
    auto shortIn = b.Cut(3);
    EXPECT_FALSE(cut.ReadFuncTable(shortIn));
    EXPECT_FALSE(cut.HasFuncTable());
}

// A step in a bit field moves by the mask's lowest bit: with mask 0x30, 0x10 goes to 0x20, and
// 0x30 stays at the top. A mask of one bit toggles in either direction instead of saturating.
// Signed items saturate at their signed ends, but the result is the bit pattern, so -128 stepped
// down comes back as 128.
TEST(ComType, StepsWithSaturation)
{
    const struct
    {
        bool word, isSigned;
        uint32_t bitMask;
        int raw, n, result;
    } cases[] = {
        {false, false, 0x30, 0x30, 1, 0x30},  {false, false, 0x30, 0x10, -1, 0x00},
        {false, false, 0x30, 0x00, -1, 0},    {false, false, 0x30, 0x10, 1, 0x20},
        {false, false, 0x30, 0x1C0, 1, 0x10}, {false, false, 0x04, 0x04, 1, 0},
        {false, false, 0x04, 0x00, -1, 0x04}, {false, false, 0x04, 0xFB, 1, 0x04},
        {true, false, 0, 0xFFFF, 1, 0xFFFF},  {true, true, 0, 0x7FFF, 1, 0x7FFF},
        {false, true, 0, 0x80, -1, 128},      {false, false, 0, 0, -1, 0},
        {false, false, 0, 254, 1, 255},       {false, false, 0, 255, 1, 255},
        {true, true, 0, 0x8000, -1, 0x8000},  {false, false, 0, 10, 5, 15},
        {false, true, 0, 0x7F, 1, 127},       {true, false, 0, 0, -3, 0},
        {false, false, 0, 7, 0, 7},           {false, false, 0x07, 0x05, 2, 0x07},
    };
    for (const auto& c : cases) {
        auto r = Record(1.0f, 0.0f, c.word, c.isSigned);
        r.BitField = c.bitMask != 0;
        r.Mask = c.bitMask;
        EXPECT_EQ(Item(r).StepRaw(c.raw, c.n), c.result)
            << std::hex << c.raw << " by " << std::dec << c.n << " mask " << c.bitMask;
    }
}

// Steps go from entry to entry and not by one, so 0 is followed by 3 and then 7, and the last
// entry holds.
TEST(ComType, StepsThroughItsOptionList)
{
    OptionList list;
    list.Add("Off", 0);
    list.Add("Slow", 3);
    list.Add("Fast", 7);
    auto r = Record();
    r.OptionListIndex = 0;
    Item item(r);
    item.SetOptionList(&list);
    EXPECT_EQ(item.StepRaw(0, 1), 3);
    EXPECT_EQ(item.StepRaw(3, 1), 7);
    EXPECT_EQ(item.StepRaw(7, 1), 7);
    EXPECT_EQ(item.StepRaw(3, -1), 0);
    EXPECT_EQ(item.StepRaw(5, 1), 0); // not in the list: the first entry
    // A listed item drops the fraction. Rounding 3.9 would give 4, which is no entry of this list.
    EXPECT_EQ(item.ValueToRaw(3.9f), 3);

    OptionList empty;
    Item withEmpty(r);
    withEmpty.SetOptionList(&empty);
    // With no entry to step to, the raw comes back as 0.
    EXPECT_EQ(withEmpty.StepRaw(0, 1), 0);
    EXPECT_EQ(withEmpty.ValueText(0), "-");
}

// Bits above the width are dropped first, then the sign bit is applied: 0x18000 becomes 0x8000,
// which a signed word reads as -32768.
TEST(ComType, NormalisesToWidthAndSign)
{
    EXPECT_EQ(Item(Record()).NormaliseRaw(0x1FF), 0xFF);
    EXPECT_EQ(Item(Record(1, 0, false, true)).NormaliseRaw(0xFF), -1);
    EXPECT_EQ(Item(Record(1, 0, true, false)).NormaliseRaw(-1), 0xFFFF);
    EXPECT_EQ(Item(Record(1, 0, true, true)).NormaliseRaw(0x18000), -32768);
}

// The order is option list, enabled user scalar, the item's own format, its decimals, single-bit
// ON or OFF, then the display base. Moving a rule changes the text of items that satisfy more than
// one.
TEST(ComType, ValueTextFollowsTheFirstRuleThatApplies)
{
    OptionList list;
    list.Add("Off", 0);
    list.Add("On", 1);
    auto listed = Record();
    listed.OptionListIndex = 0;
    Item withList(listed);
    withList.SetOptionList(&list);
    EXPECT_EQ(withList.ValueText(1), "On");
    EXPECT_EQ(withList.ValueText(2), "-");

    auto scaled = Record(0.5f, 0.0f, false, true);
    scaled.UserIndex = 0;
    scaled.Format = "#.##";
    scaled.Decimals = 1;
    Item withUser(scaled);
    User formatted("S", "u", 2.0f, 0.0f, 1, 1, 0);
    withUser.SetUser(&formatted);
    EXPECT_EQ(withUser.ValueText(3), "3.00"); // the user scalar's decimals, not the item's format
    UserConst record;
    record.Enabled = 1;
    record.Fp = 1;
    record.Format = "-#.#";
    User userFormat(record);
    withUser.SetUser(&userFormat);
    // The leading minus in the format asks for a sign, which positive values then show as a plus.
    EXPECT_EQ(withUser.ValueText(3), "+1.5");
    User whole("S", "u", 1.0f, 0.0f, 1, 0, 0);
    withUser.SetUser(&whole);
    EXPECT_EQ(withUser.ValueText(5), "2"); // 2.5 rounds toward zero
    EXPECT_EQ(withUser.ValueText(7), "3");
    EXPECT_EQ(withUser.ValueText(-7), "-3");
    whole.SetEnabled(0); // a disabled scalar gives way to the item's own format
    EXPECT_EQ(withUser.ValueText(5), "2.50");

    auto decimals = Record(0.25f);
    decimals.Decimals = 1;
    EXPECT_EQ(Item(decimals).ValueText(5), "1.25");

    auto single = Record();
    single.BitField = 1;
    single.Mask = 0x04;
    EXPECT_EQ(Item(single).ValueText(0x04), "ON");
    // 0xFB has every bit of the byte set but the masked one, so the text depends on that bit
    // alone.
    EXPECT_EQ(Item(single).ValueText(0xFB), "OFF");

    // Base 1 pads hex to the item's width, two digits for a byte and four for a word, while base 3
    // does not pad. Base 2 shows the low eight bits even for a word, so 0x1F0 loses its top bit.
    const struct
    {
        bool word;
        int16_t base;
        int raw;
        const char* text;
    } bases[] = {
        {false, 0, 5, "5"},          {false, 1, 10, "0x0A"},         {true, 1, 10, "0x000A"},
        {false, 2, 5, "0b00000101"}, {true, 2, 0x1F0, "0b11110000"}, {false, 3, 255, "0xFF"},
        {true, 3, 0xABC, "0xABC"},
    };
    for (const auto& c : bases) {
        auto r = Record(1.0f, 0.0f, c.word);
        r.DisplayBase = c.base;
        EXPECT_EQ(Item(r).ValueText(c.raw), c.text) << c.base << " " << c.raw;
    }
    auto half = Record(0.5f);
    EXPECT_EQ(Item(half).ValueText(5), "2");
    EXPECT_EQ(Item(half).ValueText(7), "3");
}

TEST(ComType, DifferenceToValueConvertsWithoutTheOffset)
{
    // A plain item: scale x difference, never the offset.
    EXPECT_FLOAT_EQ(Item(Record(0.4f, 50.0f)).DifferenceToValue(4), 1.6f);
    // The difference is rounded like any shown value, 1.6 to 2; with decimals on it stays 1.6.
    EXPECT_FLOAT_EQ(Item(Record(0.4f, 50.0f)).DifferenceToDisplayValue(4), 2.0f);
    auto decimals = Record(0.4f, 50.0f);
    decimals.Decimals = 1;
    EXPECT_FLOAT_EQ(Item(decimals).DifferenceToDisplayValue(4), 1.6f);
    // The difference is a magnitude: a signed byte's 200 is not -56.
    EXPECT_FLOAT_EQ(Item(Record(1.0f, 0.0f, false, true)).DifferenceToValue(200), 200.0f);
    // A bit field takes the masked difference.
    auto bits = Record();
    bits.BitField = 1;
    bits.Mask = 0x30;
    EXPECT_FLOAT_EQ(Item(bits).DifferenceToValue(0x31), 48.0f);
    // A reciprocal item divides its scale by the difference and has no value for 0.
    auto reciprocal = Record(1000.0f, 5.0f);
    reciprocal.Reciprocal = 1;
    // 1000 / 8 = 125; adding the offset of 5 to the divisor would give about 76.9.
    EXPECT_FLOAT_EQ(Item(reciprocal).DifferenceToValue(8), 125.0f);
    EXPECT_EQ(Item(reciprocal).DifferenceToValue(0), ComType<Stdcom>::ErrorValue);
    EXPECT_EQ(Item(reciprocal).DifferenceToDisplayValue(0), ComType<Stdcom>::ErrorValue);
}
