/*
 * Checks the conversion between raw numbers and values through a table of breakpoints, in both
 * directions. Tables come from explicit arrays, from breakpoints alone or from a byte stream, and
 * the same kinds of question are put to them: between breakpoints, outside them, and at their
 * limits. In the array and stream forms two end entries precede the breakpoints in each column,
 * and these answer for input outside the range. Tables made from breakpoints alone clamp instead.
 */
#include "calprog/model/FuncTable.h"
#include "calprog/model/tests/StreamBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace qyr::model;

namespace {

// A table with explicit end entries: raw ends -1 (below) and -2 (above), value ends -100 and
// 100, so that results outside the breakpoints show which end was taken.
FuncTable Make(std::vector<int32_t> raw, std::vector<float> value)
{
    // The end entries go in front and are not counted: breakpoints {10, 20} become {-1, -2, 10,
    // 20} with a count of 2.
    raw.insert(raw.begin(), {-1, -2});
    value.insert(value.begin(), {-100.0f, 100.0f});
    return FuncTable(static_cast<uint16_t>(raw.size() - 2), raw.data(), value.data());
}

} // namespace

TEST(FuncTable, InterpolatesAscendingAndDescendingTablesBothWays)
{
    const FuncTable up = Make({10, 20, 40}, {1.0f, 3.0f, 4.0f});
    const FuncTable down = Make({40, 20, 10}, {4.0f, 3.0f, 1.0f});
    // Raw 15 is half way from 10 to 20, so it gives 1 + 0.5 * (3 - 1) = 2; raw 30 is half way from
    // 20 to 40 and gives 3.5. Both listing orders must agree.
    const struct
    {
        int raw;
        float value;
    } cases[] = {{10, 1.0f}, {15, 2.0f}, {20, 3.0f}, {30, 3.5f}, {40, 4.0f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(up.ToValue(c.raw), c.value) << "ascending " << c.raw;
        EXPECT_FLOAT_EQ(down.ToValue(c.raw), c.value) << "descending " << c.raw;
        EXPECT_EQ(up.ToRaw(c.value), c.raw) << "ascending " << c.value;
        EXPECT_EQ(down.ToRaw(c.value), c.raw) << "descending " << c.value;
    }
}

TEST(FuncTable, ToRawInterpolatesExactlyBetweenCloseValues)
{
    // 1.125 lies a quarter of the way from 1.0 to 1.5, so its raw value is 250.
    const FuncTable t = Make({0, 1000}, {1.0f, 1.5f});
    EXPECT_EQ(t.ToRaw(1.25f), 500);
    EXPECT_EQ(t.ToRaw(1.125f), 250);
    EXPECT_EQ(t.ToRaw(1.5f), 1000);
    // The nearest raw value, not the one below: 3.9 is nearer 4.
    EXPECT_EQ(Make({0, 10}, {0.0f, 1.0f}).ToRaw(0.39f), 4);
    EXPECT_EQ(Make({0, 10}, {0.0f, 1.0f}).ToRaw(0.34f), 3);
    // Half way goes away from zero, as a typed value's raw form does.
    EXPECT_EQ(Make({0, 10}, {0.0f, 1.0f}).ToRaw(0.25f), 3);
}

// Every raw value between the breakpoints reads back from its own value: the value a cell shows
// must write that cell. Tables of uneven segments, ascending and descending either way, made
// from a fixed seed; truncating the inverse lost about half of them to the raw value below.
TEST(FuncTable, EveryRawValueReadsBackFromItsOwnValue)
{
    std::mt19937 random(20261216);
    for (int table = 0; table < 40; ++table) {
        const int points = 2 + int(random() % 6);
        std::vector<int32_t> raw;
        std::vector<float> value;
        int32_t r = int32_t(random() % 50);
        float v = float(random() % 1000) / 100.0f;
        for (int i = 0; i < points; ++i) {
            raw.push_back(r);
            value.push_back(v);
            // Each step adds at least 1 to raw and 0.01 to the value, so no segment is flat and
            // each one can be inverted.
            r += 1 + int32_t(random() % 120);
            v += 0.01f + float(random() % 4000) / 1000.0f;
        }
        // Reversing one column changes the slope; reversing both below changes only the listing
        // order. Together the two tests give four shapes, repeating every four tables.
        if (table % 2) // value falls as raw rises
            std::reverse(value.begin(), value.end());
        if (table % 4 >= 2) { // breakpoints listed from the top
            std::reverse(raw.begin(), raw.end());
            std::reverse(value.begin(), value.end());
        }
        const auto t = FuncTable::FromBreakpoints(raw, value);
        ASSERT_TRUE(t);
        const auto [low, high] = std::minmax_element(raw.begin(), raw.end());
        // Counts each mismatch but prints only the first three of a table, so that a broken
        // inverse does not flood the log.
        int lost = 0;
        for (int32_t n = *low; n <= *high; ++n)
            if (t->ToRaw(t->ToValue(n)) != n && ++lost <= 3)
                ADD_FAILURE() << "table " << table << ": raw " << n << " reads back as "
                              << t->ToRaw(t->ToValue(n));
        EXPECT_EQ(lost, 0) << "table " << table;
    }
}

TEST(FuncTable, OutsideTheBreakpointsGivesTheEndEntryOfTheRightDomain)
{
    // The end is chosen by size, not by place in the list: 5 is below both tables and gives -100
    // whether 10 is listed first or last.
    const FuncTable up = Make({10, 20}, {1.0f, 3.0f});
    const FuncTable down = Make({20, 10}, {3.0f, 1.0f});
    EXPECT_FLOAT_EQ(up.ToValue(5), -100.0f);
    EXPECT_FLOAT_EQ(up.ToValue(25), 100.0f);
    EXPECT_FLOAT_EQ(down.ToValue(5), -100.0f);
    EXPECT_FLOAT_EQ(down.ToValue(25), 100.0f);
    EXPECT_EQ(up.ToRaw(0.5f), -1);
    EXPECT_EQ(up.ToRaw(3.5f), -2);
    EXPECT_EQ(down.ToRaw(0.5f), -1);
    EXPECT_EQ(down.ToRaw(3.5f), -2);
}

TEST(FuncTable, LimitsCountTheValueEndEntries)
{
    const FuncTable t = Make({10, 20}, {1.0f, 3.0f});
    EXPECT_FLOAT_EQ(t.MaxValue(), 100.0f);
    EXPECT_FLOAT_EQ(t.MinValue(), -100.0f);
    const int32_t raw[] = {0, 0, 1, 2};
    // Here the end entries 2.0 and 2.5 lie inside the breakpoints' 7.0 and -3.0, so the limits
    // must come from the breakpoints.
    const float value[] = {2.0f, 2.5f, 7.0f, -3.0f};
    const FuncTable u(2, raw, value);
    EXPECT_FLOAT_EQ(u.MaxValue(), 7.0f);
    EXPECT_FLOAT_EQ(u.MinValue(), -3.0f);
}

TEST(FuncTable, RepeatedBreakpointsStillInterpolate)
{
    // The first segment has no width and cannot be divided by; 15 has to be resolved in the
    // segment from 10 to 20.
    const FuncTable t = Make({10, 10, 20}, {1.0f, 1.0f, 2.0f});
    EXPECT_FLOAT_EQ(t.ToValue(15), 1.5f);
    EXPECT_EQ(t.ToRaw(1.5f), 15);
}

TEST(FuncTable, BreakpointsOnlyClampToTheNearestBreakpoint)
{
    const struct
    {
        std::vector<int32_t> raw;
        std::vector<float> value;
    } cases[] = {
        {{10, 20}, {1.0f, 3.0f}}, // both ascending
        {{20, 10}, {3.0f, 1.0f}}, // both descending
        {{10, 20}, {3.0f, 1.0f}}, // value falls as raw rises
        {{20, 10}, {1.0f, 3.0f}},
    };
    for (const auto& c : cases) {
        const auto t = FuncTable::FromBreakpoints(c.raw, c.value);
        ASSERT_TRUE(t);
        // Each case holds just the raws 10 and 20 and the values 1 and 3, so if the first entry is
        // not the one sought, the second is.
        const float atRaw10 = c.raw[0] == 10 ? c.value[0] : c.value[1];
        const float atRaw20 = c.raw[0] == 20 ? c.value[0] : c.value[1];
        EXPECT_FLOAT_EQ(t->ToValue(0), atRaw10);
        EXPECT_FLOAT_EQ(t->ToValue(99), atRaw20);
        const int atValue1 = c.value[0] == 1.0f ? c.raw[0] : c.raw[1];
        const int atValue3 = c.value[0] == 3.0f ? c.raw[0] : c.raw[1];
        EXPECT_EQ(t->ToRaw(-5.0f), atValue1);
        EXPECT_EQ(t->ToRaw(9.0f), atValue3);
        EXPECT_FLOAT_EQ(t->MaxValue(), 3.0f);
        EXPECT_FLOAT_EQ(t->MinValue(), 1.0f);
    }
    // With no breakpoints there is nothing to clamp to, so no table is made.
    EXPECT_FALSE(FuncTable::FromBreakpoints({}, {}));
}

TEST(FuncTable, ReadsTheStreamFormAndFailsOnAShortRead)
{
    StreamBytes b;
    // Count, four raw numbers, then four values: 2 + 16 + 16 = 34 bytes. The first two of each
    // column are the end entries, hence 9.0 for raw 30 and raw 0 for the value 0.0.
    b.U16(2).I32(0).I32(99).I32(10).I32(20);
    b.F32(-1.0f).F32(9.0f).F32(1.0f).F32(3.0f);
    auto in = b.Stream();
    std::unique_ptr<FuncTable> t;
    ASSERT_TRUE(FuncTable::Read(in, &t));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Count(), 2);
    EXPECT_FLOAT_EQ(t->ToValue(15), 2.0f);
    EXPECT_FLOAT_EQ(t->ToValue(30), 9.0f);
    EXPECT_EQ(t->ToRaw(0.0f), 0);
    // The reader must stop right after its own bytes, since other data follows a table in a larger
    // file.
    EXPECT_EQ(in.peek(), std::char_traits<char>::eof());

    for (size_t cut : {1, 4, 17, 33}) {
        auto shortIn = b.Cut(cut);
        EXPECT_FALSE(FuncTable::Read(shortIn, &t)) << cut;
        // The pointer held a table from the good read above; a failed read must clear it.
        EXPECT_FALSE(t) << cut;
    }
}

TEST(FuncTable, AStreamTableWithoutBreakpointsIsReadPastAndDropped)
{
    StreamBytes b;
    b.U16(0).I32(1).I32(2).F32(1.0f).F32(2.0f).U16(0xBEEF);
    auto in = b.Stream();
    std::unique_ptr<FuncTable> t;
    // No breakpoints is a success without a table. The end entries are still consumed, so the
    // marker 0xBEEF comes next.
    ASSERT_TRUE(FuncTable::Read(in, &t));
    EXPECT_FALSE(t);
    uint16_t next = 0;
    in.read(reinterpret_cast<char*>(&next), 2);
    EXPECT_EQ(next, 0xBEEF);
}
