#pragma once

#include "filelib/Session.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Values as the logger formats store and read them: little-endian fixed values, doubles, and
// short texts with one terminating zero counted by their length byte.
namespace velmora::logger {

inline TValues FixedValue(ValueID id, uint64_t v)
{
    uint8_t bytes[8];
    const uint32_t size = FixedSize(id);
    for (uint32_t i = 0; i < size && i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    return TValues(id, bytes, size);
}

inline TValues DoubleValue(ValueID id, double v)
{
    return FixedValue(id, std::bit_cast<uint64_t>(v));
}

inline TValues BytesValue(ValueID id, const uint8_t* bytes, uint32_t size)
{
    return TValues(id, bytes, size);
}

// A text value: its characters (cut to what the class holds), one zero, and the length.
inline TValues TextValue(ValueID id, std::string_view text)
{
    const bool isLong = IsLongText(id);
    const size_t limit = isLong ? kMaxLongText : kMaxShortText;
    if (text.size() > limit)
        text = text.substr(0, limit);
    const uint32_t length = static_cast<uint32_t>(text.size() + 1);
    const uint32_t prefix = isLong ? 2 : 1;
    TValues value(id, prefix + length);
    uint8_t* p = value.Data();
    p[0] = static_cast<uint8_t>(length);
    if (isLong)
        p[1] = static_cast<uint8_t>(length >> 8);
    if (!text.empty())
        std::memcpy(p + prefix, text.data(), text.size());
    p[prefix + text.size()] = 0;
    return value;
}

// A fixed value as an unsigned number (its bytes little-endian); missing bytes read as 0.
inline uint64_t NumberOf(const TValues& value)
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < value.Size() && i < 8; ++i)
        v |= static_cast<uint64_t>(value.Data()[i]) << (8 * i);
    return v;
}

inline double DoubleOf(const TValues& value)
{
    return value.Size() >= 8 ? std::bit_cast<double>(NumberOf(value)) : 0.0;
}

// A text value up to its first zero, without the zero.
inline std::string TextOf(const TValues& value)
{
    const auto* p = reinterpret_cast<const char*>(value.CallerData());
    const size_t size = value.CallerSize();
    const void* zero = size ? std::memchr(p, 0, size) : nullptr;
    return std::string(p, zero ? static_cast<const char*>(zero) - p : size);
}

} // namespace velmora::logger
