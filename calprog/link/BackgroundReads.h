#pragma once

// The reads that bring a calibration region from the ECU into the image, and where each reply
// goes: the background load's plan, without a window or a link.

#include <cstdint>
#include <span>
#include <vector>

namespace qyr::link {

// Addresses are 13 bits: the ECU's memory, and so an image, holds at most this many bytes.
inline constexpr int kEcuMemorySize = 8192;

struct RegionRead
{
    int offset = 0;    // from the region's start; also the read's key
    bool word = false; // two bytes (offset and offset + 1) in one read
};

// The reads of a region in order: a 16-bit word at each even address whose next address is
// still in the region, one byte otherwise (an odd start, a last odd byte). A region reaching
// past the last address ends there, as the region's own address test does.
std::vector<RegionRead> PlanRegionReads(int startAddress, int size);

// Stores a read's reply into the region's bytes: a byte read's low byte, or a word in the
// ECU's byte order (high byte first when bigEndian). False when the read does not fit.
bool StoreRegionReply(std::span<uint8_t> region, const RegionRead& read, uint32_t value,
                      bool bigEndian);

} // namespace qyr::link
