/*
 * Splits a memory region into word and byte reads and places each reply's bytes back at the offset
 * its read was planned with.
 */
#include "calprog/link/BackgroundReads.h"

namespace qyr::link {

std::vector<RegionRead> PlanRegionReads(int startAddress, int size)
{
    std::vector<RegionRead> reads;
    if (startAddress < 0 || size <= 0)
        return reads;
    const auto inside = [&](int offset) {
        return offset < size && startAddress + offset < kEcuMemorySize;
    };
    for (int offset = 0; inside(offset);) {
        // Start 3 and size 4 give a byte at offset 0, a word at 1 and a byte at 3.
        const bool word = (startAddress + offset) % 2 == 0 && inside(offset + 1);
        reads.push_back({offset, word});
        offset += word ? 2 : 1;
    }
    return reads;
}

bool StoreRegionReply(std::span<uint8_t> region, const RegionRead& read, uint32_t value,
                      bool bigEndian)
{
    const size_t offset = static_cast<size_t>(read.offset);
    // The sign is tested on the int, because -1 cast to size_t plus 1 wraps to 0 and would pass
    // the size test.
    if (read.offset < 0 || offset + (read.word ? 2 : 1) > region.size())
        return false;
    const auto low = static_cast<uint8_t>(value & 0xFF);
    const auto high = static_cast<uint8_t>((value >> 8) & 0xFF);
    if (!read.word) {
        region[offset] = low;
        return true;
    }
    region[offset] = bigEndian ? high : low;
    region[offset + 1] = bigEndian ? low : high;
    return true;
}

} // namespace qyr::link
