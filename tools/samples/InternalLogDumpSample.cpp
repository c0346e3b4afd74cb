/*
 * Builds a log dump in memory from a DumpDescription. InternalLogDumpBytes fills a fixed header,
 * then appends the blocks, taking a sample's width from its channel code through DumpSampleSize
 * and its value from the description's callback or a counting default. The tail goes on unchanged
 * at the end.
 */
#include "tools/samples/InternalLogDumpSample.h"

#include <algorithm>
#include <cstring>

namespace qyr::samples {
namespace {

constexpr char kMagicV1[] = "ECU LOGGING FILE V0.01";
constexpr char kMagicV2[] = "ECU LOGGING FILE V0.02";

void PutSample(std::vector<uint8_t>& out, int size, uint16_t value)
{
    if (size == 2)
        out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

// Low byte first, unlike the samples, which PutSample writes high byte first.
void PutWord(std::vector<uint8_t>& out, int16_t value)
{
    out.push_back(uint8_t(uint16_t(value)));
    out.push_back(uint8_t(uint16_t(value) >> 8));
}

} // namespace

int DumpSampleSize(uint16_t code)
{
    return (code & 0x2000) ? 2 : 1;
}

std::vector<uint8_t> InternalLogDumpBytes(const DumpDescription& d)
{
    std::vector<uint8_t> out(256, 0xFF);
    const char* magic = d.version == 1 ? kMagicV1 : kMagicV2;
    std::memcpy(out.data(), magic, sizeof kMagicV1); // 22 characters and the zero byte
    const int n = static_cast<int>(d.codes.size());
    out[23] = uint8_t(d.headerChannels >= 0 ? d.headerChannels : n);
    out[24] = uint8_t(uint16_t(d.timeBase));
    out[25] = uint8_t(uint16_t(d.timeBase) >> 8);
    // The header has room for 57 entries, the last ending at byte 253. Channels beyond that still
    // get samples in the blocks.
    for (int i = 0; i < n && 26 + 4 * i + 3 < 256; ++i) {
        out[26 + 4 * i] = uint8_t(d.codes[i] >> 8);
        out[27 + 4 * i] = uint8_t(d.codes[i]);
        out[28 + 4 * i] = 0;
        out[29 + 4 * i] = d.rate;
    }
    const auto sample = [&](int c, int index) {
        return d.sample ? d.sample(c, index) : uint16_t(c * 16 + index);
    };
    // With 10 channels, 0 and 1 are fast, and group 3 ends with slow channel 2 + 3 = 5. With fewer
    // than 8, groups past the last channel write nothing.
    const int fast = std::max(0, n - 8);
    if (d.version == 2)
        PutWord(out, d.firstSegment);
    int16_t segment = d.firstSegment;
    for (int k = 0; k < d.blocks; ++k) {
        for (int g = 0; g < 8; ++g) {
            for (int c = 0; c < fast; ++c)
                PutSample(out, DumpSampleSize(d.codes[c]), sample(c, 8 * k + g));
            if (fast + g < n)
                PutSample(out, DumpSampleSize(d.codes[fast + g]), sample(fast + g, k));
        }
        if (d.version == 2) {
            if (size_t(k) < d.segments.size())
                segment = d.segments[k];
            PutWord(out, segment);
        }
    }
    out.insert(out.end(), d.tail.begin(), d.tail.end());
    return out;
}

} // namespace qyr::samples
