// The one check every entry that writes a typed number makes: the value written is the value
// typed, as the cell shows it, or nothing is written and the reason is given.
#include "calprog/editors/SelectionEdits.h"

#include "calprog/model/tests/IniFixture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <optional>
#include <string>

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
