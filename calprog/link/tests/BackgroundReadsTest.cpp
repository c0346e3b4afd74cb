// The background load's plan of reads and where each reply goes.

#include "calprog/link/BackgroundReads.h"

#include <gtest/gtest.h>

#include <array>

using namespace qyr::link;

namespace {

std::string Plan(int start, int size)
{
    std::string text;
    for (const RegionRead& read : PlanRegionReads(start, size))
        text += (text.empty() ? "" : " ") + std::to_string(read.offset) + (read.word ? "w" : "b");
    return text;
}

} // namespace

TEST(BackgroundReads, ReadsWordsAtEvenAddressesAndBytesAtTheOddEnds)
{
    const struct
    {
        int start, size;
        const char* plan;
    } cases[] = {
        {0x100, 6, "0w 2w 4w"},                    // even start, even size
        {0x100, 5, "0w 2w 4b"},                    // a last odd byte
        {0x101, 6, "0b 1w 3w 5b"},                 // odd start: a byte first, and last
        {0x101, 5, "0b 1w 3w"},                    // odd start, odd size
        {0x101, 1, "0b"},          {0x100, 0, ""}, // an empty region reads nothing
        {8190, 4, "0w"},                           // nothing past the last address
        {8191, 2, "0b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Plan(c.start, c.size), c.plan) << c.start << " " << c.size;
}

TEST(BackgroundReads, StoresWordsInTheEcusByteOrder)
{
    std::array<uint8_t, 6> bytes{};
    EXPECT_TRUE(StoreRegionReply(bytes, {4, true}, 0x1234, false));
    EXPECT_TRUE(StoreRegionReply(bytes, {2, true}, 0x1234, true));
    EXPECT_TRUE(StoreRegionReply(bytes, {0, false}, 0xAB, true));
    EXPECT_EQ(bytes, (std::array<uint8_t, 6>{0xAB, 0, 0x12, 0x34, 0x34, 0x12}));
    EXPECT_FALSE(StoreRegionReply(bytes, {5, true}, 0x1234, true)) << "a word past the end";
    EXPECT_FALSE(StoreRegionReply(bytes, {6, false}, 0x12, true));
    EXPECT_EQ(bytes[5], 0x12);
}
