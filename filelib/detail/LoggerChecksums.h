#pragma once

#include <cstdint>
#include <span>

// The checksum byte that ends Xune images and Zoki setup files: the 8-bit sum of the bytes
// before it plus a fixed addend that the logger requires.
//
// The addends are fixed by the loggers' firmware and were not given to us. They are kept here,
// in one place, so that the real values can be put in once known; until then they are 0 and
// a logger checking its setup with a non-zero addend will refuse these files.
namespace velmora::logger {

constexpr uint8_t kXuneChecksumAddend = 0;  // Xune images (formats 12 and 13)
constexpr uint8_t kZokiSChecksumAddend = 0; // Zoki S setups (v2.00, logger type 16)
constexpr uint8_t kZokiChecksumAddend = 0;  // other Zoki setups (v1.00 and v3.00)

inline uint8_t Checksum(std::span<const uint8_t> bytes, uint8_t addend)
{
    unsigned sum = addend;
    for (uint8_t b : bytes)
        sum += b;
    return static_cast<uint8_t>(sum);
}

} // namespace velmora::logger
