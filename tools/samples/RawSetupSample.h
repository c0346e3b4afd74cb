#pragma once

// Raw Xune / Zoki L1 logger setups beginning with "Fe", byte by byte: the light records at 4213,
// the input flags at 4325 and the rate byte at 4326. Tests and the fuzz seeds use them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qyr::samples {

struct RawFeLight
{
    uint8_t firstInput = 0;
    uint16_t firstLimit = 0;
    uint8_t secondInput = 0;
    uint16_t secondLimit = 0;
    uint8_t flags = 0;
};

struct RawFeDescription
{
    std::array<RawFeLight, 16> lights{};
    uint8_t inputFlags = 0;
    uint8_t rate = 0;
    size_t size = 4327; // a shorter file ends before the fields it would lack
};

// A description with light k naming inputs k + 1 and k + 2, every kind of flag in turn.
RawFeDescription SampleRawFe();
bool WriteRawFeSetup(const std::string& path, const RawFeDescription& description);

} // namespace qyr::samples
