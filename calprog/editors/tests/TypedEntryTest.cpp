// The one check every entry that writes a typed number makes: the value written is the value
// typed, as the cell shows it, or nothing is written and the reason is given.
#include "calprog/editors/SelectionEdits.h"

#include "calprog/model/tests/IniFixture.h"
#include "calprog/model/tests/StreamBytes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using qyr::editors::TypedTextRaw;

namespace {

std::unique_ptr<ComType<Stdcom>> MakeItem(const std::string& name, bool word, float scale,
                                          bool decimals, const std::string& units)
{
    ComConst<Stdcom> c = fixture::Item(name, word ? fixture::Word(0, 0) : fixture::Byte(0, 0));
    c.Scale = scale;
    c.Decimals = decimals ? 1 : 0;
    c.Units = units;
    auto item = std::make_unique<ComType<Stdcom>>(c);
    item->SetMin(item->MinValue());
    item->SetMax(item->MaxValue());
    return item;
}

} // namespace

TEST(TypedRaw, WritesTheValueTypedOrSaysWhyNot)
{
    // Idle speed in rpm, cylinders, a fuel time of 0.1 ms steps, a percentage of 100/256 steps
    // shown whole (its top of 99.61 shows as 100).
    const auto idle = MakeItem("Idle Speed", true, 1.0f, false, "rpm");
    const auto cylinders = MakeItem("Cylinders", false, 1.0f, false, "");
    const auto fuel = MakeItem("Fuel", false, 0.1f, true, "ms");
    const auto percent = MakeItem("Duty", false, 100.0f / 256.0f, false, "%");
    const std::string comma =
        "A comma is not a decimal point here: type a point (.) before the decimals.";
    const struct
    {
        const ComType<Stdcom>* item;
        const char* typed;
        std::optional<int> raw;
        std::string why;
    } cases[] = {
        {idle.get(), "950", 950, ""},
        {idle.get(), "950.7", std::nullopt,
         "Idle Speed takes whole numbers: 950.7 cannot be written. Nothing was written."},
        {idle.get(), "950,7", std::nullopt, comma},
        {idle.get(), "65535", 65535, ""},
        {idle.get(), "65536", std::nullopt,
         "65536 is out of range: Idle Speed takes 0 to 65535 rpm. Nothing was written."},
        {idle.get(), "-1", std::nullopt,
         "-1 is out of range: Idle Speed takes 0 to 65535 rpm. Nothing was written."},
        {idle.get(), "950abc", std::nullopt, "Invalid value"},
        {cylinders.get(), "6.5", std::nullopt,
         "Cylinders takes whole numbers: 6.5 cannot be written. Nothing was written."},
        {cylinders.get(), "4.7", std::nullopt,
         "Cylinders takes whole numbers: 4.7 cannot be written. Nothing was written."},
        {cylinders.get(), "999", std::nullopt,
         "999 is out of range: Cylinders takes 0 to 255. Nothing was written."},
        {cylinders.get(), "6", 6, ""},
        {fuel.get(), "12.5", 125, ""},
        {fuel.get(), "12,5", std::nullopt, comma},
        {fuel.get(), "12.53", std::nullopt,
         "12.53 is not a value Fuel holds: the nearest is 12.50 ms. Nothing was written."},
        {fuel.get(), "70000", std::nullopt,
         "70000 is out of range: Fuel takes 0.00 to 25.50 ms. Nothing was written."},
        {fuel.get(), "25.5", 255, ""},
        {fuel.get(), "0", 0, ""},
        {percent.get(), "100", 255, ""}, // the top as the cell shows it
        {percent.get(), "99.6", std::nullopt,
         "Duty takes whole numbers: 99.6 cannot be written. Nothing was written."},
        {percent.get(), "101", std::nullopt,
         "101 is out of range: Duty takes 0 to 100 %. Nothing was written."},
        {percent.get(), "50", 128, ""},
        {percent.get(), "0", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->Name() + " " + c.typed);
        std::string why;
        const std::optional<int> raw = TypedTextRaw(*c.item, c.typed, &why);
        EXPECT_EQ(raw, c.raw);
        EXPECT_EQ(why, c.why);
        if (raw) { // what the cell then shows is what was typed
            EXPECT_EQ(std::stod(c.item->ValueText(*raw)), std::stod(c.typed));
        }
    }
}

// Under a comma-decimal locale the comma the user types is the decimal point.
TEST(TypedRaw, ReadsTheUsersDecimalComma)
{
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "run scripts/setup";
    const auto fuel = MakeItem("Fuel", false, 0.1f, true, "ms");
    std::string why;
    const std::optional<int> comma = TypedTextRaw(*fuel, "12,5", &why);
    const std::optional<int> point = TypedTextRaw(*fuel, "12.5", &why);
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(comma, 125);
    EXPECT_EQ(point, 125);
}

// Whole numbers beyond a float's 2^24 are compared as typed: 65535001 is not the 65535000 a
// float takes it for. The look-alikes the cells show are still written.
TEST(TypedRaw, ComparesWholeNumbersBeyondAFloatsPrecisionAsTyped)
{
    const auto volume = MakeItem("Volume", true, 1000.0f, false, "ml");
    const struct
    {
        const char* typed;
        std::optional<int> raw;
        std::string why;
    } cases[] = {
        {"65535000", 65535, ""},
        {"65535001", std::nullopt,
         "65535001 is out of range: Volume takes 0 to 65535000 ml. Nothing was written."},
        {"65534999", std::nullopt,
         "65534999 is not a value Volume holds: the nearest is 65535000 ml. Nothing was written."},
        {"16777217", std::nullopt,
         "16777217 is not a value Volume holds: the nearest is 16777000 ml. Nothing was written."},
        {"16777000", 16777, ""},
        {"65534000.5", std::nullopt,
         "Volume takes whole numbers: 65534000.5 cannot be written. Nothing was written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string why;
        EXPECT_EQ(TypedTextRaw(*volume, c.typed, &why), c.raw);
        EXPECT_EQ(why, c.why);
    }
}

// A value between two of a lookup item's values names the nearer one, not the one below.
TEST(TypedRaw, ALookupItemNamesTheNearestValue)
{
    auto item = MakeItem("Lambda", false, 1.0f, true, "Lam");
    // Raw 0 .. 10 runs 0.00 .. 1.00 in steps of 0.10.
    StreamBytes b;
    b.U16(2).I32(0).I32(10).I32(0).I32(10).F32(0.0f).F32(1.0f).F32(0.0f).F32(1.0f);
    auto in = b.Stream();
    ComConst<Stdcom> c = fixture::Item("Lambda", fixture::Byte(0, 0));
    c.Decimals = 1;
    c.Units = "Lam";
    c.UsesFuncTable = 1;
    item = std::make_unique<ComType<Stdcom>>(c);
    ASSERT_TRUE(item->ReadFuncTable(in));
    std::string why;
    EXPECT_FALSE(TypedTextRaw(*item, "0.38", &why));
    EXPECT_EQ(why,
              "0.38 is not a value Lambda holds: the nearest is 0.40 Lam. Nothing was written.");
    for (int raw = 0; raw <= 10; ++raw)
        EXPECT_EQ(TypedTextRaw(*item, item->ValueText(raw), &why), raw) << why;
}

// Two decimals cannot tell a value between two steps of 0.01 from the step beside it: 8.005 on an
// item of 0.01 steps is refused naming the steps around it, never written as 8.01. A step typed
// with the float's noise, or with its own decimals, is still taken.
TEST(TypedRaw, AValueBetweenTwoStepsIsRefusedNamingTheStepsAroundIt)
{
    const auto trim = MakeItem("Fuel Trim", true, 0.01f, true, "%");
    const auto fine = MakeItem("Dead Time", false, 0.002f, true, "ms");
    const struct
    {
        const ComType<Stdcom>* item;
        const char* typed;
        std::optional<int> raw;
        std::string why;
    } cases[] = {
        {trim.get(), "8.005", std::nullopt,
         "8.005 is not a value Fuel Trim holds: it lies between two of its steps, the nearest "
         "being 8.00 and 8.01 %. Nothing was written."},
        {trim.get(), "8.0149", std::nullopt,
         "8.0149 is not a value Fuel Trim holds: it lies between two of its steps, the nearest "
         "being 8.01 and 8.02 %. Nothing was written."},
        {trim.get(), "0.001", std::nullopt,
         "0.001 is not a value Fuel Trim holds: it lies between two of its steps, the nearest "
         "being 0.00 and 0.01 %. Nothing was written."},
        {trim.get(), "8.01", 801, ""},
        {trim.get(), "0.3", 30, ""},
        {trim.get(), "8.0100002", 801, ""}, // the float's own digits of 8.01
        {trim.get(), "0.30000001", 30, ""},
        {trim.get(), "655.35", 65535, ""},
        {trim.get(), "8.010", 801, ""},
        {fine.get(), "0.022", 11, ""},
        {fine.get(), "0.021", std::nullopt,
         "0.021 is not a value Dead Time holds: it lies between two of its steps, the nearest "
         "being 0.020 and 0.022 ms. Nothing was written."},
        {fine.get(), "0.02", 10, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->Name() + " " + c.typed);
        std::string why;
        EXPECT_EQ(TypedTextRaw(*c.item, c.typed, &why), c.raw);
        EXPECT_EQ(why, c.why);
    }
}

// An amount added to every cell must be whole steps: half a step would round each cell its own
// way. Amounts that are whole steps pass, in either direction and at any size.
TEST(ChangeAmountRefusal, NamesTheNearestWholeStepAmounts)
{
    const auto fuel = MakeItem("Fuel", false, 0.1f, true, "ms");
    const auto idle = MakeItem("Idle Speed", true, 1.0f, false, "rpm");
    const auto coarse = MakeItem("Boost", false, 0.5f, true, "kPa");
    const auto fine = MakeItem("Dead Time", false, 0.002f, true, "ms");
    const std::vector<int> fuelCells = {20, 21, 22, 100, 137};
    const struct
    {
        const ComType<Stdcom>* item;
        double amount;
        std::optional<std::string> refusal;
    } cases[] = {
        {fuel.get(), 0.05,
         "0.05 is not a whole number of Fuel's steps of 0.10 ms, so each cell would be rounded its "
         "own way: the nearest amount is 0.10 ms. Nothing was written."},
        {fuel.get(), 0.15,
         "0.15 is not a whole number of Fuel's steps of 0.10 ms, so each cell would be rounded its "
         "own way: the nearest amounts are 0.10 and 0.20 ms. Nothing was written."},
        {fuel.get(), -0.05,
         "-0.05 is not a whole number of Fuel's steps of 0.10 ms, so each cell would be rounded "
         "its own way: the nearest amount is -0.10 ms. Nothing was written."},
        {fuel.get(), 0.1, std::nullopt},
        {fuel.get(), -0.3, std::nullopt},
        {fuel.get(), 2.0, std::nullopt},
        {fuel.get(), 0.0, std::nullopt},
        {coarse.get(), 0.25,
         "0.25 is not a whole number of Boost's steps of 0.50 kPa, so each cell would be rounded "
         "its own way: the nearest amount is 0.50 kPa. Nothing was written."},
        {coarse.get(), 1.5, std::nullopt},
        // Steps finer than the two decimals a cell shows are named with the decimals they need.
        {fine.get(), 0.003,
         "0.003 is not a whole number of Dead Time's steps of 0.002 ms, so each cell would be "
         "rounded its own way: the nearest amounts are 0.002 and 0.004 ms. Nothing was written."},
        {idle.get(), 10, std::nullopt},
        // Named in the steps' own decimals, not as two floats' difference (-2.099998).
        {fuel.get(), -2.13,
         "-2.13 is not a whole number of Fuel's steps of 0.10 ms, so each cell would be rounded "
         "its own way: the nearest amounts are -2.20 and -2.10 ms. Nothing was written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->Name() + " " + std::to_string(c.amount));
        EXPECT_EQ(qyr::editors::ChangeAmountRefusal(*c.item, c.amount, fuelCells), c.refusal);
    }
    // High in a word's range two floats' difference is a step of 0.100098 at one cell and
    // 0.099854 at the next; the item's steps are still 0.1 everywhere.
    const auto wide = MakeItem("Fuel", true, 0.1f, true, "ms");
    EXPECT_EQ(qyr::editors::ChangeAmountRefusal(*wide, -2.13, {30000, 30001}),
              "-2.13 is not a whole number of Fuel's steps of 0.10 ms, so each cell would be "
              "rounded its own way: the nearest amounts are -2.20 and -2.10 ms. Nothing was "
              "written.");
}

namespace {

// An item of steps of unit / 10^decimals, its raw value signed or not, in a byte or a word.
struct StepItem
{
    const char* name;
    bool word;
    bool isSigned;
    int unit;
    int decimals;
};

std::unique_ptr<ComType<Stdcom>> MakeStepItem(const StepItem& s)
{
    ComConst<Stdcom> c = fixture::Item(s.name, s.word ? fixture::Word(0, 0) : fixture::Byte(0, 0));
    c.Scale = float(s.unit / std::pow(10.0, s.decimals));
    c.Decimals = s.decimals > 0 ? 1 : 0;
    c.Signed = s.isSigned ? 1 : 0;
    auto item = std::make_unique<ComType<Stdcom>>(c);
    item->SetMin(item->MinValue());
    item->SetMax(item->MaxValue());
    return item;
}

} // namespace

// Every whole number of steps added to every cell gives the cell that many steps on, exactly:
// a sum that lands on or near zero carries the noise of the cell it came from, which is judged
// against the step, not against the zero. A byte's every raw value with every amount; a word's
// every raw value with the amounts that land around zero and a spread of others. Half steps are
// rounded, away from zero.
TEST(NearestRaw, TakesEveryWholeStepAmountExactly)
{
    const StepItem items[] = {
        {"Fuel", false, false, 1, 1},   {"Trim", false, true, 1, 1},
        {"Advance", false, true, 5, 1}, {"Offset", false, true, 25, 2},
        {"Lambda", true, true, 1, 2},   {"Pulse", true, false, 1, 1},
        {"Boost", true, true, 1, 3},    {"Count", false, true, 1, 0},
    };
    for (const StepItem& s : items) {
        SCOPED_TRACE(s.name);
        const auto item = MakeStepItem(s);
        const int low = s.isSigned ? (s.word ? -32768 : -128) : 0;
        const int high = low + (s.word ? 65535 : 255);
        const double tens = std::pow(10.0, s.decimals);
        int pairs = 0;
        int wrong = 0;
        std::string first;
        const auto check = [&](int raw, int k) {
            if (k == 0 || raw + k < low || raw + k > high)
                return;
            ++pairs;
            // The amount as typed: the double nearest its decimal text.
            const double amount = double(k) * s.unit / tens;
            const auto write =
                qyr::editors::NearestRaw(*item, double(item->RawToValue(raw)) + amount);
            const auto refusal = qyr::editors::ChangeAmountRefusal(*item, amount, {raw});
            if (!write || write->raw != raw + k || write->rounded || refusal) {
                if (++wrong == 1)
                    first = std::to_string(raw) + " + " + std::to_string(amount) + " gave " +
                            (write ? std::to_string(write->raw) : "nothing") +
                            (write && write->rounded ? " rounded" : "") +
                            (refusal ? ", refused: " + *refusal : "");
            }
        };
        for (int raw = low; raw <= high; ++raw) {
            if (!s.word) {
                for (int k = low - high; k <= high - low; ++k)
                    check(raw, k);
                continue;
            }
            for (int k = -raw - 3; k <= -raw + 3; ++k)
                check(raw, k);
            for (const int k : {1, 3, 10, 999, 12345})
                for (const int sign : {1, -1})
                    check(raw, sign * k);
        }
        EXPECT_EQ(wrong, 0) << "of " << pairs << " pairs; the first: " << first;
        EXPECT_GT(pairs, 60000);

        // Half a step on: the step further from zero, and said to be rounded.
        int halves = 0;
        for (int raw = low; raw <= high; raw += s.word ? 97 : 1)
            for (int k = -3; k <= 3; ++k) {
                const double amount = (k + 0.5) * s.unit / tens;
                const double sum = double(item->RawToValue(raw)) + amount;
                const int expected = sum > 0 ? raw + k + 1 : raw + k;
                if (raw + k < low || raw + k + 1 > high)
                    continue;
                const auto write = qyr::editors::NearestRaw(*item, sum);
                ASSERT_TRUE(write);
                EXPECT_EQ(write->raw, expected) << raw << " + " << amount;
                EXPECT_TRUE(write->rounded) << raw << " + " << amount;
                ++halves;
            }
        EXPECT_GT(halves, 0);
    }
}

// Results between two steps go to the same side in every cell (half a step away from zero),
// whatever the float arithmetic makes of each cell, and are reported as rounded; exact results
// are not.
TEST(NearestRaw, RoundsEveryHalfStepTheSameWay)
{
    const auto fuel = MakeItem("Fuel", false, 0.1f, true, "ms");
    int halves = 0;
    for (int raw = 0; raw <= 170; ++raw) {
        // 150 % of an odd raw value is half way between two steps.
        const auto write = qyr::editors::NearestRaw(*fuel, double(fuel->RawToValue(raw)) * 1.5);
        ASSERT_TRUE(write);
        const int twice = raw * 3;
        EXPECT_EQ(write->raw, (twice + 1) / 2) << raw;
        EXPECT_EQ(write->rounded, raw % 2 == 1) << raw;
        halves += write->rounded;
    }
    EXPECT_EQ(halves, 85);
    const auto exact = qyr::editors::NearestRaw(*fuel, 2.0f + 0.1f);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->raw, 21);
    EXPECT_FALSE(exact->rounded);

    // A lookup item: its table's ends give the same value beyond them, never a raw value its
    // byte cannot hold.
    ComConst<Stdcom> c = fixture::Item("Lambda", fixture::Byte(0, 0));
    c.Decimals = 1;
    c.UsesFuncTable = 1;
    ComType<Stdcom> lambda(c);
    StreamBytes b;
    b.U16(2).I32(0).I32(255).I32(0).I32(255).F32(0.5f).F32(1.5f).F32(0.5f).F32(1.5f);
    auto in = b.Stream();
    ASSERT_TRUE(lambda.ReadFuncTable(in));
    for (const auto& [value, raw] : {std::pair{0.5, 0}, std::pair{1.5, 255}}) {
        const auto end = qyr::editors::NearestRaw(lambda, value);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->raw, raw) << value;
        EXPECT_FALSE(end->rounded) << value;
    }
}

// A value typed into a cell of an axis computed from a start and a step: the step written is
// the one that makes that cell show the value typed, checked on the cell, or nothing is.
TEST(ComputedAxisStepRaw, ChecksTheCellNotTheStep)
{
    const auto step = MakeItem("Load Step", false, 0.01f, true, "");
    const auto whole = MakeItem("Speed Step", false, 100.0f, false, "rpm");
    const struct
    {
        const ComType<Stdcom>* item;
        double start;
        int n;
        double typed;
        std::optional<int> raw;
        std::string why;
    } cases[] = {
        {step.get(), 0, 3, 1.0, std::nullopt,
         "1 cannot be shown at this cell: its value is the start and 3 steps of Load Step, and the "
         "nearest steps give 0.96 (step 0.32), 0.99 (step 0.33) and 1.02 (step 0.34). Nothing was "
         "written."},
        {step.get(), 0, 3, 0.99, 33, ""},
        {step.get(), 0.5, 4, 1.7, 30, ""},
        {step.get(), 0, 1, 0.33, 33, ""},
        {step.get(), 0, 2, 9.0, std::nullopt,
         "9 at this cell needs a step of 4.5: 4.5 is out of range: Load Step takes 0.00 to 2.55. "
         "Nothing was written."},
        {whole.get(), 1000, 2, 1600, 3, ""},
        {whole.get(), 1000, 2, 1650, std::nullopt,
         "1650 cannot be shown at this cell: its value is the start and 2 steps of Speed Step, and "
         "the nearest steps give 1400 (step 200), 1600 (step 300) and 1800 (step 400). "
         "Nothing was written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item->Name() + " " + std::to_string(c.typed));
        std::string why;
        EXPECT_EQ(qyr::editors::ComputedAxisStepRaw(*c.item, c.start, c.n, c.typed, &why), c.raw);
        EXPECT_EQ(why, c.why);
    }
}
