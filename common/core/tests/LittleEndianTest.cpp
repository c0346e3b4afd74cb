/*
 * Checks the fixed-width load and store helpers against bytes written out by hand, so the expected
 * order does not depend on the machine running the tests, and then checks that floating-point
 * values come back unchanged.
 */
#include "common/core/LittleEndian.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qyr::core {
namespace {

TEST(LittleEndian, LoadsAndStoresLeastSignificantByteFirst)
{
    // 0x84 and 0x88 have their top bit set, so the signed 32-bit load must come out negative and
    // the 64-bit load must fill its highest bit.
    const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x84, 0x05, 0x06, 0x07, 0x88};
    EXPECT_EQ(LoadU16LE(bytes), 0x0201);
    EXPECT_EQ(LoadU32LE(bytes), 0x84030201u);
    EXPECT_EQ(LoadI32LE(bytes), int32_t(0x84030201u));
    EXPECT_LT(LoadI32LE(bytes), 0);
    EXPECT_EQ(LoadU64LE(bytes), 0x8807060584030201ull);
    EXPECT_EQ(LoadLE(bytes, 3), 0x030201u);
    EXPECT_EQ(LoadLE(bytes, 0), 0u);
    // Signed characters read as their bytes.
    const char text[2] = {'\xFF', '\x80'};
    // Were '\xFF' widened as -1, its sign bits would swamp the high byte and give 0xFFFF.
    EXPECT_EQ(LoadU16LE(text), 0x80FF);

    uint8_t out[8] = {};
    StoreU16LE(out, 0xBEEF);
    StoreU32LE(out + 2, 0xDEADBEEFu);
    const uint8_t want[8] = {0xEF, 0xBE, 0xEF, 0xBE, 0xAD, 0xDE, 0, 0};
    EXPECT_EQ(0, std::memcmp(out, want, 8));
    // Only the bytes asked for are written.
    uint8_t three[4] = {9, 9, 9, 9};
    StoreLE(three, 3, 0x11223344);
    const uint8_t wantThree[4] = {0x44, 0x33, 0x22, 9};
    EXPECT_EQ(0, std::memcmp(three, wantThree, 4));
}

TEST(LittleEndian, FloatsTravelAsTheirBytes)
{
    uint8_t four[4] = {};
    StoreF32LE(four, 1.5f);
    const uint8_t onePointFive[4] = {0, 0, 0xC0, 0x3F};
    EXPECT_EQ(0, std::memcmp(four, onePointFive, 4));
    EXPECT_EQ(LoadF32LE(four), 1.5f);

    uint8_t out[8] = {};
    StoreF64LE(out, 1.0);
    const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
    EXPECT_EQ(0, std::memcmp(out, one, 8));
    // -3.5e-310 lies below the smallest normal double, so a subnormal must survive as well.
    for (double value : {0.0, -0.25, 1e300, -3.5e-310}) {
        StoreF64LE(out, value);
        EXPECT_EQ(LoadF64LE(out), value);
    }
    StoreU64LE(out, 0x0123456789ABCDEFull);
    EXPECT_EQ(LoadU64LE(out), 0x0123456789ABCDEFull);
    EXPECT_EQ(out[0], 0xEF);
}

} // namespace
} // namespace qyr::core
