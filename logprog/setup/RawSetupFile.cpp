/*
 * Picks the light records, input flags and rate out of a raw logger setup by fixed offsets.
 * ReadRawSetupFile loads only the bytes needed and hands them to ParseRawSetup, which sets its
 * result only on success.
 */
#include "logprog/setup/RawSetupFile.h"

#include <fstream>
#include <vector>

namespace qyr::logsetup {

namespace {

// The logger writes its limits most significant byte first.
uint16_t BigEndian(const uint8_t* p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

} // namespace

RawSetupRead ParseRawSetup(std::span<const uint8_t> bytes, RawSetup& setup)
{
    if (bytes.size() < 2 || bytes[0] != 'F' || bytes[1] != 'e')
        return RawSetupRead::NotRaw;
    // Covers the offsets read below; the 16 records of 7 bytes end at 4325, where the input flags
    // lie.
    if (bytes.size() < RawSetupMinSize)
        return RawSetupRead::TooShort;
    RawSetup parsed;
    for (size_t k = 0; k < parsed.lights.size(); ++k) {
        const uint8_t* r = bytes.data() + RawLightsOffset + k * RawLightRecordSize;
        parsed.lights[k] = {r[0], BigEndian(r + 1), r[3], BigEndian(r + 4), r[6]};
    }
    parsed.inputFlags = bytes[RawInputFlagsOffset];
    parsed.rate = bytes[RawRateOffset];
    setup = parsed;
    return RawSetupRead::Read;
}

RawSetupRead ReadRawSetupFile(const std::string& fileName, RawSetup& setup)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return RawSetupRead::NotRaw;
    std::vector<uint8_t> bytes(RawSetupMinSize);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    // Cut to what was read, so a short file is not judged by its zero padding.
    bytes.resize(size_t(in.gcount()));
    return ParseRawSetup(bytes, setup);
}

} // namespace qyr::logsetup
