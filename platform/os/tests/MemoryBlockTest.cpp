/*
 * Checks that MemBlockAlloc gives zeroed, aligned blocks whose size can be asked for later, with
 * size zero and null included.
 */
#include "platform/os/MemoryBlock.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace qyr::os;

TEST(MemoryBlock, AllocatesZeroedBlocksThatKnowTheirSize)
{
    for (size_t size : {size_t(0), size_t(1), size_t(256), size_t(70000)}) {
        auto* block = static_cast<uint8_t*>(MemBlockAlloc(size));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(MemBlockSize(block), size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(block[i], 0) << i;
        MemBlockFree(block);
    }
    EXPECT_EQ(MemBlockSize(nullptr), 0u);
    MemBlockFree(nullptr);
    // The largest size_t cannot be satisfied, so the result must be null and not a small block
    // from a wrapped-around sum.
    EXPECT_EQ(MemBlockAlloc(static_cast<size_t>(-1)), nullptr);
}
