#pragma once

// Numbers kept least significant byte first, as the suite's files, settings and wire formats
// keep them: loads from and stores into a byte buffer. (filelib's ByteReader and ByteSink do
// the same through a stream.)
#include <bit>
#include <cstddef>
#include <cstdint>

namespace qyr::core {

// The first size bytes (at most 8) as an unsigned number.
inline uint64_t LoadLE(const void* from, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(from);
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

// The low size bytes (at most 8) of value.
inline void StoreLE(void* to, size_t size, uint64_t value)
{
    auto* bytes = static_cast<uint8_t*>(to);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t LoadU16LE(const void* from)
{
    return static_cast<uint16_t>(LoadLE(from, 2));
}

inline uint32_t LoadU32LE(const void* from)
{
    return static_cast<uint32_t>(LoadLE(from, 4));
}

inline int32_t LoadI32LE(const void* from)
{
    return static_cast<int32_t>(LoadU32LE(from));
}

inline uint64_t LoadU64LE(const void* from)
{
    return LoadLE(from, 8);
}

inline float LoadF32LE(const void* from)
{
    return std::bit_cast<float>(LoadU32LE(from));
}

inline double LoadF64LE(const void* from)
{
    return std::bit_cast<double>(LoadU64LE(from));
}

inline void StoreU16LE(void* to, uint16_t value)
{
    StoreLE(to, 2, value);
}

inline void StoreU32LE(void* to, uint32_t value)
{
    StoreLE(to, 4, value);
}

inline void StoreU64LE(void* to, uint64_t value)
{
    StoreLE(to, 8, value);
}

inline void StoreF32LE(void* to, float value)
{
    StoreU32LE(to, std::bit_cast<uint32_t>(value));
}

inline void StoreF64LE(void* to, double value)
{
    StoreU64LE(to, std::bit_cast<uint64_t>(value));
}

} // namespace qyr::core
