#pragma once

#include <bit>
#include <cstdint>
#include <istream>
#include <type_traits>

namespace qyr::model {

// Little-endian reads from a definition stream. Each read checks that every byte arrived,
// so a short file fails its reader instead of leaving garbage in a field.

template <class T> bool ReadLittleEndian(std::istream& in, T& value)
{
    static_assert(std::is_arithmetic_v<T>);
    unsigned char bytes[sizeof(T)];
    if (!in.read(reinterpret_cast<char*>(bytes), sizeof(T)))
        return false;
    using Bits = std::conditional_t<
        sizeof(T) == 8, uint64_t,
        std::conditional_t<sizeof(T) == 4, uint32_t,
                           std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>>;
    Bits bits = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        bits = static_cast<Bits>((bits << 8) | bytes[i]);
    if constexpr (std::is_floating_point_v<T>)
        value = std::bit_cast<T>(bits);
    else
        value = static_cast<T>(bits);
    return true;
}

} // namespace qyr::model
