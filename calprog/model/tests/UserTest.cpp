/*
 * Checks a user scalar, which turns raw values into display units with ToUser and back with
 * FromUser. A scalar converts by a fixed multiplier and offset, by ones worked out from a source
 * value, or by a lookup table, and may then hand its result to a chained scalar. Fixed, Variable
 * and Table build the three forms for the tests. A chain needs its index set before SetChain, and
 * it is held as a plain pointer, so the chained scalar must stay alive while it is used.
 */
#include "calprog/model/User.h"
#include "calprog/model/tests/StreamBytes.h"

#include <gtest/gtest.h>

using namespace qyr::model;

namespace {

// The two zeros at the end leave decimals off and say that the scalar has no lookup table.
User Fixed(float multiplier, float offset, uint8_t enabled = 1)
{
    return User("Temp", "degF", multiplier, offset, enabled, 0, 0);
}

User Variable(double gain, double bias, uint8_t product, double source)
{
    // Naming a multiplier source in the record is what makes the scalar variable. The source value
    // is not part of the record, so it has to be set after construction.
    UserConst record;
    record.Name = "Boost";
    record.Enabled = 1;
    record.MultSourceName = "Gain Option";
    record.MultGain = gain;
    record.MultBias = bias;
    record.MultProduct = product;
    User u(record);
    u.SetMultSourceValue(source);
    return u;
}

std::shared_ptr<FuncTable> Table(std::vector<int32_t> raw, std::vector<float> value)
{
    // Shared ownership lets a scalar and its copies hold the same table.
    return std::shared_ptr<FuncTable>(FuncTable::FromBreakpoints(raw, value));
}

} // namespace

TEST(User, BuildsFromFieldsCuttingTexts)
{
    const User u("A user scalar name that is long", "Celsius", 2.0f, 1.0f, 1, 1, 0);
    // The name keeps 19 characters, including the space at its end, and the units keep 5.
    EXPECT_EQ(u.Name(), "A user scalar name ");
    EXPECT_EQ(u.Units(), "Celsi");
    EXPECT_TRUE(u.IsEnabled());
    EXPECT_TRUE(u.ShowsDecimals());
    EXPECT_FALSE(u.IsVariable());
    EXPECT_FALSE(u.HasFormat());
    EXPECT_FALSE(u.IsChained());
    // The starting source values are 1 for the multiplier and 0 for the offset. A scalar without a
    // format gives "-" for any number rather than an empty text.
    EXPECT_DOUBLE_EQ(u.MultSourceValue(), 1.0);
    EXPECT_DOUBLE_EQ(u.OffsetSourceValue(), 0.0);
    EXPECT_EQ(u.Format(3.0), "-");
}

TEST(User, BuildsFromARecord)
{
    UserConst record;
    record.Name = "Press";
    record.Units = "psi";
    record.Multiplier = 0.145;
    record.Enabled = 1;
    // Only an offset source is named, so the scalar is variable in its offset and not in its
    // multiplier. The source index stays -1 because nothing has matched the name to an option yet.
    record.OffsetSourceName = "Baro";
    record.OffsetGain = 2.0;
    record.OffsetBias = 0.5;
    record.OffsetProduct = 0;
    record.Format = "#.##";
    record.ChainIndex = 4;
    const User u(record);
    EXPECT_FLOAT_EQ(u.Multiplier(), 0.145f);
    EXPECT_TRUE(u.IsVariable());
    EXPECT_FALSE(u.IsVariableMultiplier());
    EXPECT_TRUE(u.IsVariableOffset());
    EXPECT_EQ(u.OffsetSource(), -1);
    EXPECT_EQ(u.OffsetSourceName(), "Baro");
    EXPECT_DOUBLE_EQ(u.OffsetGain(), 2.0);
    EXPECT_DOUBLE_EQ(u.OffsetBias(), 0.5);
    EXPECT_FALSE(u.OffsetProduct());
    EXPECT_TRUE(u.HasFormat());
    EXPECT_EQ(u.Format(1.234), "1.23");
    EXPECT_TRUE(u.IsChained());
    // The index alone marks the scalar as chained. The pointer stays null until SetChain supplies
    // the scalar.
    EXPECT_EQ(u.ChainIndex(), 4);
    EXPECT_EQ(u.Chain(), nullptr);
}

TEST(User, DisabledScalarPassesValuesThrough)
{
    // With 1.8 and 32 an enabled scalar would turn 100 into 212, so getting 100 back shows that
    // both factors are skipped.
    const User u = Fixed(1.8f, 32.0f, 0);
    EXPECT_FLOAT_EQ(u.ToUser(100.0f), 100.0f);
    EXPECT_FLOAT_EQ(u.FromUser(212.0f), 212.0f);
}

TEST(User, ConvertsBothWaysFixedVariableAndByTable)
{
    const User fixed = Fixed(1.8f, 32.0f);
    // 100 x 1.8 + 32 is 212, and the way back takes off the offset before dividing.
    EXPECT_FLOAT_EQ(fixed.ToUser(100.0f), 212.0f);
    EXPECT_FLOAT_EQ(fixed.FromUser(212.0f), 100.0f);

    // Variable multipliers: product, quotient, quotient of a zero source, and an M of 0.
    const struct
    {
        double gain, bias;
        uint8_t product;
        double source, multiplier;
    } cases[] = {
        {2.0, 1.0, 1, 3.0, 7.0}, {10.0, 0.0, 0, 4.0, 2.5}, {10.0, 0.0, 0, 0.0, 10.0},
        {0.0, 0.0, 0, 0.0, 1.0}, {2.0, -6.0, 1, 3.0, 1.0}, {1.0, -3.0, 1, 1.0, -2.0},
    };
    for (const auto& c : cases) {
        const User u = Variable(c.gain, c.bias, c.product, c.source);
        // The product form is gain x source + bias, so 2 x 3 + 1 is 7; the quotient form is gain /
        // source + bias, so 10 / 4 is 2.5. A zero source leaves the gain undivided, giving 10. A
        // result of 0, as in 2 x 3 - 6, is replaced by 1, which keeps FromUser from dividing by
        // zero.
        EXPECT_DOUBLE_EQ(u.EffectiveMultiplier(), c.multiplier) << c.gain << " " << c.source;
        EXPECT_FLOAT_EQ(u.ToUser(4.0f), static_cast<float>(4.0 * c.multiplier));
        EXPECT_FLOAT_EQ(u.FromUser(static_cast<float>(4.0 * c.multiplier)), 4.0f);
    }

    UserConst record;
    record.Enabled = 1;
    record.OffsetSourceName = "Baro";
    record.OffsetGain = 0.5;
    record.OffsetBias = 1.0;
    User offset(record);
    offset.SetOffsetSourceValue(4.0);
    // The record leaves the offset's product flag at its default, which multiplies: 4 x 0.5 + 1 is
    // 3. A quotient would give 0.5 / 4 + 1, or 1.125.
    EXPECT_DOUBLE_EQ(offset.EffectiveOffset(), 3.0);
    EXPECT_FLOAT_EQ(offset.ToUser(10.0f), 13.0f);
    EXPECT_FLOAT_EQ(offset.FromUser(13.0f), 10.0f);

    User table("Lambda", "AFR", 1.0f, 0.0f, 1, 1, 1);
    table.SetLookupTable(Table({0, 100}, {10.0f, 20.0f}));
    EXPECT_FLOAT_EQ(table.ToUser(50.7f), 15.0f); // the input is cut to a whole number
    // The fraction lost on the way in does not return: 15 lies halfway between 10 and 20, so the
    // raw value is 50 and not 50.7.
    EXPECT_FLOAT_EQ(table.FromUser(15.0f), 50.0f);
}

TEST(User, ChainedScalarAppliesOwnThenChainedAndUndoesChainedFirst)
{
    User first = Fixed(2.0f, 0.0f);
    User second = Fixed(1.0f, 10.0f);
    second.SetUnits("kPa");
    second.SetShowDecimals(1);
    first.SetChainIndex(1);
    ASSERT_TRUE(first.SetChain(&second));
    // The scalar's own step comes first, 3 x 2 = 6, then the chained one, 6 + 10 = 16. FromUser
    // must undo them in reverse, 16 - 10 = 6 and 6 / 2 = 3; the other order would give -2.
    EXPECT_FLOAT_EQ(first.ToUser(3.0f), 16.0f);
    EXPECT_FLOAT_EQ(first.FromUser(16.0f), 3.0f);
    // Units and the decimals setting come from the chained scalar, since its result is the one
    // displayed.
    EXPECT_EQ(first.Units(), "kPa");
    EXPECT_TRUE(first.ShowsDecimals());

    User table("Lambda", "AFR", 1.0f, 0.0f, 1, 0, 1);
    table.SetLookupTable(Table({0, 100}, {10.0f, 20.0f}));
    table.SetChainIndex(0);
    ASSERT_TRUE(table.SetChain(&second));
    // A table takes the place of the scalar's own step only: 50 becomes 15 by the table, then 25
    // by the chained offset.
    EXPECT_FLOAT_EQ(table.ToUser(50.0f), 25.0f);
    EXPECT_FLOAT_EQ(table.FromUser(25.0f), 50.0f);
}

TEST(User, ChainIsTakenOnlyWhileChained)
{
    User first = Fixed(2.0f, 0.0f);
    User second = Fixed(1.0f, 10.0f);
    // Without a chain index the pointer is refused, so only the scalar's own factor of 2 applies.
    EXPECT_FALSE(first.SetChain(&second));
    EXPECT_FLOAT_EQ(first.ToUser(3.0f), 6.0f);
    first.SetChainIndex(1);
    EXPECT_FLOAT_EQ(first.ToUser(3.0f), 6.0f); // a missing chained scalar is passed over
    first.SetChain(&second);
    // An index of -1 also drops the stored pointer, so no stale link is left behind.
    first.SetChainIndex(-1);
    EXPECT_FALSE(first.IsChained());
    EXPECT_EQ(first.Chain(), nullptr);
}

TEST(User, ChainLeadingBackToItsOwnScalarIsCleared)
{
    User a = Fixed(2.0f, 0.0f), b = Fixed(3.0f, 0.0f), c = Fixed(5.0f, 0.0f);
    a.SetChainIndex(1);
    b.SetChainIndex(2);
    c.SetChainIndex(0);
    EXPECT_TRUE(a.SetChain(&b));
    EXPECT_TRUE(b.SetChain(&c));
    // This link would close the ring a, b, c, a. It alone is cleared, along with its index, while
    // the two earlier links stay, so 1 passes through 2 x 3 x 5 and gives 30.
    EXPECT_FALSE(c.SetChain(&a));
    EXPECT_FALSE(c.IsChained());
    EXPECT_EQ(c.ChainIndex(), -1);
    EXPECT_FLOAT_EQ(a.ToUser(1.0f), 30.0f);
    EXPECT_FLOAT_EQ(a.FromUser(30.0f), 1.0f);

    User self = Fixed(2.0f, 0.0f);
    self.SetChainIndex(0);
    // A scalar chained to itself is the shortest ring and is refused in the same way, leaving its
    // own factor applied once.
    EXPECT_FALSE(self.SetChain(&self));
    EXPECT_FLOAT_EQ(self.ToUser(1.0f), 2.0f);
}

TEST(User, ConversionsStopAtTheChainDepthLimit)
{
    // Forty scalars in a row (more than a definition may hold): conversions go no deeper than
    // the limit, so the result shows exactly how many were applied.
    std::vector<std::unique_ptr<User>> chain;
    // Every scalar adds 1, so the converted value of 0 counts the scalars applied. They are held
    // by pointer, so their addresses stay fixed while the links refer to them.
    for (int i = 0; i < 40; ++i)
        chain.push_back(std::make_unique<User>("s", "u", 1.0f, 1.0f, 1, 0, 0));
    for (int i = 0; i + 1 < 40; ++i) {
        chain[i]->SetChainIndex(i + 1);
        chain[i]->SetChain(chain[i + 1].get());
    }
    // The extra 1 is the first scalar itself, which does not count as a step down the chain.
    EXPECT_FLOAT_EQ(chain[0]->ToUser(0.0f), float(User::MaxChainDepth + 1));
    EXPECT_FLOAT_EQ(chain[0]->FromUser(float(User::MaxChainDepth + 1)), 0.0f);
}

TEST(User, IncreasingFollowsTheMultiplierAndTheChain)
{
    EXPECT_TRUE(Fixed(1.8f, 32.0f).IsIncreasing());
    EXPECT_FALSE(Fixed(-1.0f, 0.0f).IsIncreasing());
    EXPECT_TRUE(Variable(2.0, -6.0, 1, 3.0).IsIncreasing()); // 0 counts as increasing
    EXPECT_FALSE(Variable(1.0, -3.0, 1, 1.0).IsIncreasing());
    User down = Fixed(-1.0f, 0.0f);
    User up = Fixed(2.0f, 0.0f);
    up.SetChainIndex(1);
    // The signs along the chain multiply: 2 and -1 give a falling scale, and adding -3 behind them
    // makes it rise again. The link is a pointer, so the first scalar sees the change made to the
    // second one later.
    up.SetChain(&down);
    EXPECT_FALSE(up.IsIncreasing());
    down.SetChainIndex(2);
    User down2 = Fixed(-3.0f, 0.0f);
    down.SetChain(&down2);
    EXPECT_TRUE(up.IsIncreasing());
}

TEST(User, VariableSettersRefuseAFixedScalar)
{
    User u = Fixed(1.0f, 0.0f);
    EXPECT_FALSE(u.SetMultGain(5.0));
    EXPECT_FALSE(u.SetVariableMultiplier(1));
    EXPECT_FALSE(u.SetMultSource(3));
    EXPECT_FALSE(u.SetOffsetProduct(0));
    EXPECT_DOUBLE_EQ(u.MultGain(), 0.0);
    // The source value is the exception: a fixed scalar accepts it, although the other variable
    // settings are refused and leave their fields unchanged.
    EXPECT_TRUE(u.SetMultSourceValue(7.0));
    EXPECT_DOUBLE_EQ(u.MultSourceValue(), 7.0);

    ASSERT_TRUE(u.SetVariable(1));
    EXPECT_TRUE(u.SetVariableMultiplier(1));
    EXPECT_TRUE(u.SetMultSource(3));
    EXPECT_TRUE(u.SetMultGain(5.0));
    EXPECT_DOUBLE_EQ(u.MultGain(), 5.0);
    EXPECT_EQ(u.MultSource(), 3);
    // Calling SetVariable again, even with the same value, resets the source index to -1, so it
    // must come before SetMultSource.
    u.SetVariable(1);
    EXPECT_EQ(u.MultSource(), -1);
}

TEST(User, CopySharesTheTableAndBuildsItsOwnFormatter)
{
    UserConst record;
    record.Name = "Temp";
    record.Units = "C";
    record.Enabled = 1;
    record.HasLookupTable = 1;
    record.MultSourceName = "Src";
    record.MultGain = 3.0;
    record.Format = "#.#";
    record.ChainIndex = 1;
    // Held by pointer so that the original can be destroyed in the middle of the test while the
    // copy is still in use.
    auto original = std::make_unique<User>(record);
    original->SetLookupTable(Table({0, 10}, {0.0f, 1.0f}));
    original->SetMultSourceValue(2.5);
    User chained = Fixed(1.0f, 0.0f);
    chained.SetUnits("F");
    chained.SetShowDecimals(1);
    original->SetChain(&chained);

    const User copy(*original);
    EXPECT_EQ(copy.LookupTable(), original->LookupTable());
    EXPECT_DOUBLE_EQ(copy.MultSourceValue(), 2.5);
    EXPECT_DOUBLE_EQ(copy.MultGain(), 3.0);
    EXPECT_EQ(copy.Chain(), &chained);
    // 2.25 is exact in binary, so this also fixes the rounding of halves: away from zero to 2.3,
    // not to the even 2.2.
    EXPECT_EQ(copy.Format(2.25), "2.3");
    EXPECT_EQ(copy.Units(), "F");
    EXPECT_TRUE(copy.ShowsDecimals());
    original.reset(); // the copy's formatter and table outlive the original
    EXPECT_EQ(copy.Format(2.25), "2.3");
    EXPECT_NE(copy.LookupTable(), nullptr);
}

TEST(User, ReadsItsLookupTableOnlyWhenItHasOne)
{
    StreamBytes b;
    b.U16(2).I32(0).I32(0).I32(0).I32(10).F32(5.0f).F32(6.0f).F32(5.0f).F32(6.0f);
    User none = Fixed(1.0f, 0.0f);
    auto in = b.Stream();
    EXPECT_TRUE(none.Read(in));
    // The position is still 0: a scalar without the table flag reads nothing and reports success,
    // so whatever follows in the stream stays in step.
    EXPECT_EQ(in.tellg(), 0);

    User withTable("T", "u", 1.0f, 0.0f, 1, 0, 1);
    auto in2 = b.Stream();
    ASSERT_TRUE(withTable.Read(in2));
    EXPECT_TRUE(withTable.HasFuncTable());
    // Raw 5 is halfway between the breakpoints 0 and 10, whose values are 5 and 6.
    EXPECT_FLOAT_EQ(withTable.ToUser(5.0f), 5.5f);

    User shortRead("T", "u", 1.0f, 0.0f, 1, 0, 1);
    auto in3 = b.Cut(1);
    EXPECT_FALSE(shortRead.Read(in3));

    StreamBytes empty;
    empty.U16(0).I32(0).I32(0).F32(0.0f).F32(0.0f);
    User noBreakpoints("T", "u", 2.0f, 1.0f, 1, 0, 1);
    auto in4 = empty.Stream();
    // A breakpoint count of 0 is a valid stream and not a failure. No table is kept, and the
    // scalar falls back to 3 x 2 + 1 = 7.
    EXPECT_TRUE(noBreakpoints.Read(in4));
    EXPECT_FALSE(noBreakpoints.HasFuncTable());
    EXPECT_FLOAT_EQ(noBreakpoints.ToUser(3.0f), 7.0f);
}

TEST(User, ScalarThatSaysItHasATableButHasNoneConvertsByItsMultiplier)
{
    // The last argument promises a table that is never set, so both directions must test for the
    // table itself and not just the flag.
    const User u("T", "u", 2.0f, 1.0f, 1, 0, 1);
    EXPECT_FALSE(u.HasFuncTable());
    EXPECT_FLOAT_EQ(u.ToUser(3.0f), 7.0f);
    EXPECT_FLOAT_EQ(u.FromUser(7.0f), 3.0f);
}
