/*
 * Checks how value identifiers map to classes and stored sizes, and which text an error code
 * gives. Many cases sit at the edges of identifier ranges, where a shifted bound would show.
 */
#include "filelib/ValueId.h"
#include "filelib/VelmoraError.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ValueId, ValueSizeByClass)
{
    // The length counts only for some classes: 1002 adds one byte to it (5 gives 6), 1135 adds two
    // (5 gives 7) and 1063 takes it as it is, while 1003 is 5 bytes even for length 0. Identifiers
    // without a size give 0.
    const struct
    {
        ValueID id;
        uint32_t length;
        uint32_t size;
    } cases[] = {
        {1002, 5, 6},     {1135, 5, 7},         {1063, 300, 300}, {1003, 0, 5}, {1169, 9, 0},
        {999, 9, 0},      {14000, 9, 0},        {1499, 9, 0},     {1008, 0, 1}, {7999, 0, 1},
        {1013, 0, 2},     {9999, 0, 2},         {1028, 0, 3},     {1066, 0, 4}, {11999, 0, 4},
        {1000, 0, 8},     {1500, 0, 8},         {13999, 0, 8},    {2000, 3, 4}, {5999, 3, 5},
        {1002, 255, 256}, {4000, 65535, 65537},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueSize(c.id, c.length), c.size) << c.id << " L=" << c.length;
}

TEST(ValueId, EveryNamedIdentifierHasAClassAndTheRestAreUnsized)
{
    for (ValueID id = 1000; id <= 1168; ++id) {
        EXPECT_NE(ClassOf(id), ValueClass::Unsized) << id;
        EXPECT_NE(ClassOf(id), ValueClass::None) << id;
    }
    for (ValueID id = 1169; id <= 1499; ++id)
        EXPECT_EQ(ClassOf(id), ValueClass::Unsized) << id;
    EXPECT_EQ(ClassOf(999), ValueClass::None);
    EXPECT_EQ(ClassOf(14000), ValueClass::None);
    // Unsized differs from None: 1169 has size 0 but still counts as a value identifier.
    EXPECT_TRUE(IsValueID(1169));
    EXPECT_FALSE(IsValueID(0));
    EXPECT_TRUE(IsShortText(1064));
    EXPECT_TRUE(IsLongText(1135));
    EXPECT_FALSE(IsShortText(1135));
}

TEST(ValueId, ErrorTexts)
{
    EXPECT_EQ(ErrorMessage(7), "Error code 7: The specified value could not be found");
    EXPECT_EQ(ErrorMessage(0), "Error code 0: No error");
    EXPECT_EQ(ErrorMessage(19),
              "Error code 19: Rates faster than 100Hz not supported with flash cards");
    // A code without a text of its own still shows its number.
    EXPECT_EQ(ErrorMessage(25), "Error code 25: Unknown error");
    EXPECT_STREQ(ErrorText(-1), "Unknown error");
    EXPECT_STREQ(ErrorText(20), "Unknown error");
}

} // namespace
} // namespace velmora
