/*
 * Builds a description whose light records differ from one another and lays it out as the bytes of
 * a setup file, which the size field may cut short.
 */
#include "tools/samples/RawSetupSample.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace qyr::samples {

RawFeDescription SampleRawFe()
{
    RawFeDescription d;
    for (size_t k = 0; k < d.lights.size(); ++k) {
        d.lights[k] = {uint8_t(k + 1), uint16_t(0x0100 + 16 * k), uint8_t(k + 2),
                       uint16_t(0x0200 + k), uint8_t(k % 16)};
    }
    d.inputFlags = 0xA5;
    d.rate = 0x42;
    return d;
}

bool WriteRawFeSetup(const std::string& path, const RawFeDescription& d)
{
    // At least 4327 bytes, so the fixed offsets below can be written for a small size too; the
    // resize afterwards does the cutting.
    std::vector<uint8_t> bytes(std::max<size_t>(d.size, 4327), 0);
    bytes[0] = 'F';
    bytes[1] = 'e';
    for (size_t k = 0; k < d.lights.size(); ++k) {
        // Light 15 starts at 4213 + 105 = 4318 and ends at 4324, just before the input flags.
        uint8_t* r = bytes.data() + 4213 + 7 * k;
        const RawFeLight& l = d.lights[k];
        r[0] = l.firstInput;
        r[1] = uint8_t(l.firstLimit >> 8);
        r[2] = uint8_t(l.firstLimit);
        r[3] = l.secondInput;
        r[4] = uint8_t(l.secondLimit >> 8);
        r[5] = uint8_t(l.secondLimit);
        r[6] = l.flags;
    }
    bytes[4325] = d.inputFlags;
    bytes[4326] = d.rate;
    bytes.resize(std::max<size_t>(d.size, 2));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace qyr::samples
