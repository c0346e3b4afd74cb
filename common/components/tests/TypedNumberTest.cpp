#include "common/components/TypedNumber.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace qyr::components;

// What a box takes as typed, or the words of its reason: never the digits around a refused key,
// a box's minimum for no number, a limit for a value beyond it or a fraction rounded.
TEST(TypedNumber, TakesTheNumberTypedOrSaysWhyNot)
{
    VEditSettings count;
    count.EditType = etInteger;
    count.Min = 5;
    count.Max = 20;
    count.ImposeLimits = true;
    VEditSettings real;
    real.EditType = etFloat;
    const struct
    {
        const VEditSettings& settings;
        const char* typed;
        const char* refused;
        std::optional<double> value;
        const char* why;
    } cases[] = {
        {count, "12", "", 12, ""},
        {count, " 20 ", "", 20, ""},
        {count, "25", "", {}, "\"25\" is out of range: the box takes 5 to 20."},
        {count, "4", "", {}, "\"4\" is out of range: the box takes 5 to 20."},
        {count, "6.5", "", {}, "Whole numbers only: \"6.5\" is not one."},
        {count, "6,5", "", {}, "\"6,5\" cannot be taken: A comma is not a decimal point here"},
        {count, "0x10", "", {}, "\"0x10\" cannot be taken: Decimal numbers only: a hexadecimal"},
        {count, "", "", {}, "The box is empty"},
        {real, "67.5", "", 67.5, ""},
        {real, "-0.25", "", -0.25, ""},
        {real, "1.2.3", "", {}, "\"1.2.3\" is not a number."},
        {real, "67", "A comma is not a decimal point here.", {}, "A comma is not a decimal point"},
    };
    for (const auto& c : cases) {
        const TypedNumber read = ReadTypedNumber(c.settings, c.typed, c.refused);
        EXPECT_EQ(read.value, c.value) << c.typed;
        if (c.value)
            EXPECT_TRUE(read.why.empty()) << c.typed << ": " << read.why;
        else
            EXPECT_NE(read.why.find(c.why), std::string::npos) << c.typed << ": " << read.why;
    }
}
