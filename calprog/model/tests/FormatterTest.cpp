/*
 * Checks how numbers become display text, both through format strings and through the two-decimal
 * helpers. Tables of cases pair a format and a value with the exact text, and a second table tells
 * which formats parse without complaint. A format that breaks the rules still yields text, so
 * parsing and formatting are tested apart. The last test changes the locale of the whole process
 * and has to put it back.
 */
#include "calprog/model/Formatter.h"
#include "calprog/model/FormatTwoDecimals.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace qyr::model;

TEST(Formatter, FormatsEveryKindOfText)
{
    const struct
    {
        // A final 5 sets the step: with "#5", 12 goes to 10 and 13 to 15; with "#.5", 3.2 goes to
        // 3.0 and 3.3 to 3.5.
        const char* format;
        double value;
        const char* text;
    } cases[] = {
        {"-#.#", 1.25, "+1.3"},
        {"-#.#", -1.25, "-1.3"},
        {"-#.#", 0, "+0.0"},
        {"99", 7, "07"},
        {"999", -7, "-007"},
        {"#.5", 3.3, "3.5"},
        {"#.5", 3.2, "3.0"},
        {"##0", 1234, "1230"},
        {"##0", 1235, "1240"},
        {"#5", 12, "10"},
        {"#5", 13, "15"},
        {"x", 255, "0xff"},
        {"X", 255.9, "0xff"},
        {"b", 3, "BINARY"},
        {"#.##", 2.346, "2.35"},
        {"#.##", 0.05, "0.05"},
        {"#.##", -0.004, "-0.00"},
        {"9.99", 3.14159, "3.14"},
        {"#", 2.5, "3"},
        {"#", -2.5, "-3"},
        {"", 41.6, "42"},
        {"#9#", 5, "05"},         // a "#" after a "9" counts as a digit
        {"00.#", 123.4, "120.0"}, // fraction of a multiplier below 1: 0, never a division by 0
        {"00000000.", 5, "+inf"},
        {"#5#", 30, "50"},
        // Malformed: the text parses as far as it goes.
        {"#50", 13, "15"},
        {"#.#.#", 1.26, "1.3"},
        {"#x", 9, "9"},
        {"#-", 9, "9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Formatter(c.format).Format(c.value), c.text) << c.format << " " << c.value;
}

TEST(Formatter, ParseReportsWhereAFormatBreaksTheRules)
{
    const struct
    {
        const char* format;
        bool ok;
    } cases[] = {
        {"-##.##", true}, {"x", true},   {"bogus", true}, {"#.5", true}, {"#5", true},
        {"#5#", true},    {"50", false}, {"55", false},   {"5.", false}, {"#.5#", false},
        {"#.0", false},   {"..", false}, {"#-", false},   {"#x", false}, {"#b", false},
    };
    for (const auto& c : cases) {
        Formatter f("");
        EXPECT_EQ(f.Parse(c.format), c.ok) << c.format;
    }
    // Two fraction digits ending in 5 mean steps of 0.05, so the multiplier is 100 / 5 = 20.
    const Formatter f("-9#.#5");
    EXPECT_EQ(f.GetKind(), Formatter::FixedPoint);
    EXPECT_TRUE(f.ShowsSign());
    EXPECT_TRUE(f.HasPoint());
    EXPECT_EQ(f.IntegerWidth(), 2);
    EXPECT_EQ(f.FractionDigits(), 2);
    EXPECT_EQ(f.FiveFactor(), 5);
    EXPECT_DOUBLE_EQ(f.Multiplier(), 20.0);
}

TEST(Formatter, WideValuesNeverOverrunTheText)
{
    // The value has 39 integer digits, far more than the 24 characters allowed.
    const std::string text = Formatter("-99999999999").Format(-3.0e38);
    EXPECT_FALSE(text.empty());
    EXPECT_LE(text.size(), 24u);
}

TEST(FormatTwoDecimals, WholeValuesAsIntegersOthersWithTwoDecimals)
{
    // The value decides, not its rounded text: 0.996 prints as "1.00" because it is not whole,
    // while 3.0 prints as "3".
    const struct
    {
        float value;
        const char* twoDecimals;
        const char* formatted;
    } cases[] = {
        {3.0f, "3.00", "3"},      {0.05f, "0.05", "0.05"},           {-0.5f, "-0.50", "-0.50"},
        {5.5f, "5.50", "5.50"},   {-0.001f, "-0.00", "-0.00"},       {-7.0f, "-7.00", "-7"},
        {0.0f, "0.00", "0"},      {1234.567f, "1234.57", "1234.57"}, {0.994f, "0.99", "0.99"},
        {0.996f, "1.00", "1.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TwoDecimalText(c.value), c.twoDecimals) << c.value;
        std::string out = "old";
        EXPECT_EQ(FormatTwoDecimals(c.value, out), c.formatted) << c.value;
        EXPECT_EQ(out, c.formatted);
        EXPECT_EQ(FloatText(c.value), c.formatted);
    }
}

TEST(FormatTwoDecimals, IgnoresTheUsersLocale)
{
    // Copied into a string because later setlocale calls may overwrite the text the pointer leads
    // to.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const bool switched =
        std::setlocale(LC_ALL, "de_DE.UTF-8") || std::setlocale(LC_ALL, "fr_FR.UTF-8");
    // A locale may be installed and still use a point, which would prove nothing; the old locale
    // is restored on this path too.
    if (!switched || std::string(std::localeconv()->decimal_point) != ",") {
        std::setlocale(LC_ALL, before.c_str());
        GTEST_SKIP() << "no comma-decimal locale installed";
    }
    EXPECT_EQ(FloatText(2.25f), "2.25");
    EXPECT_EQ(Formatter("#.##").Format(2.25), "2.25");
    std::setlocale(LC_ALL, before.c_str());
}
