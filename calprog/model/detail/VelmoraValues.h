#pragma once

// Typed reads of the values of the current item of the default session, for the readers of
// structured definitions and calibrations. Fixed values are stored as the bytes the writer
// gave, least significant first; a value whose stored size is not the size asked for counts
// as absent, so no read ever copies more bytes than the buffer holds.
#include "calprog/model/DLLInterface.h"
#include "common/core/LittleEndian.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qyr::model {

namespace velmoravalues {

constexpr int32_t DefaultSession = -1;

template <std::size_t N>
bool ReadFixed(DLLInterface& dll, uint16_t valueId, std::array<uint8_t, N>& bytes)
{
    int32_t size = 0;
    if (!dll.GetValSize(valueId, &size, DefaultSession) || size != static_cast<int32_t>(N))
        return false;
    return dll.GetValue(valueId, bytes.data(), DefaultSession);
}

inline std::optional<uint8_t> U8(DLLInterface& dll, uint16_t valueId)
{
    std::array<uint8_t, 1> b{};
    if (!ReadFixed(dll, valueId, b))
        return std::nullopt;
    return b[0];
}

inline std::optional<uint16_t> U16(DLLInterface& dll, uint16_t valueId)
{
    std::array<uint8_t, 2> b{};
    if (!ReadFixed(dll, valueId, b))
        return std::nullopt;
    return core::LoadU16LE(b.data());
}

inline std::optional<int32_t> I32(DLLInterface& dll, uint16_t valueId)
{
    std::array<uint8_t, 4> b{};
    if (!ReadFixed(dll, valueId, b))
        return std::nullopt;
    return core::LoadI32LE(b.data());
}

inline std::optional<double> F64(DLLInterface& dll, uint16_t valueId)
{
    std::array<uint8_t, 8> b{};
    if (!ReadFixed(dll, valueId, b))
        return std::nullopt;
    return core::LoadF64LE(b.data());
}

inline std::optional<std::string> Text(DLLInterface& dll, uint16_t valueId)
{
    std::string text;
    if (!dll.GetText(valueId, text, DefaultSession))
        return std::nullopt;
    return text;
}

} // namespace velmoravalues

} // namespace qyr::model
