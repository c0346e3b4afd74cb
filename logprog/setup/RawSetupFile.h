#pragma once

// The raw setup a Xune or Zoki L1 logger keeps in its own memory, as a file beginning with
// "Fe": at fixed offsets it holds the 16 light records, the input flags of inputs 9..16 and the
// logger's rate byte, which a conversion into a Xune or Zoki L1 setup carries over. The reader
// only parses bytes, so the fuzz target and the tests reach it without a session.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace qyr::logsetup {

struct RawLightRecord
{
    uint8_t firstInput = 0; // 1-based input number
    uint16_t firstLimit = 0;
    uint8_t secondInput = 0;
    uint16_t secondLimit = 0;
    // Bit 0 first comparison; bit 1 a second condition is combined; bit 2 by AND (else OR);
    // bit 3 second comparison.
    uint8_t flags = 0;
};

struct RawSetup
{
    std::array<RawLightRecord, 16> lights{};
    uint8_t inputFlags = 0; // bit k: input k + 9
    uint8_t rate = 0;
};

// Where the parts lie in the file.
inline constexpr size_t RawLightsOffset = 4213;
inline constexpr size_t RawLightRecordSize = 7;
inline constexpr size_t RawInputFlagsOffset = 4325;
inline constexpr size_t RawRateOffset = 4326;
inline constexpr size_t RawSetupMinSize = RawRateOffset + 1;

enum class RawSetupRead
{
    NotRaw,   // does not begin with "Fe": nothing to read
    TooShort, // begins with "Fe" but ends before the rate byte: nothing read
    Read,
};

RawSetupRead ParseRawSetup(std::span<const uint8_t> bytes, RawSetup& setup);
// Reads the first RawSetupMinSize bytes of the file; a file that cannot be read is NotRaw.
RawSetupRead ReadRawSetupFile(const std::string& fileName, RawSetup& setup);

} // namespace qyr::logsetup
