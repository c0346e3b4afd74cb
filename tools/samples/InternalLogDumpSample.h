#pragma once

// Internal-log dumps written from code, byte by byte as the ECU lays out its log memory: a
// 256-byte header, then data blocks of eight groups (a record of every fast channel, then one
// sample of one slow channel), in version 2 with a segment number after the first header and
// after every block. Tests, seeds and benchmarks use these, never dumps from elsewhere.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qyr::samples {

struct DumpDescription
{
    int version = 2; // 1 or 2
    // One code per channel, flag byte x 256 + low byte; bit 0x2000 makes 2-byte samples. The
    // last eight are the slow channels.
    std::vector<uint16_t> codes;
    int16_t timeBase = 4100;
    uint8_t rate = 10;        // channel 0's multiplier (every channel gets it)
    int blocks = 0;           // data blocks written
    int16_t firstSegment = 0; // version 2: the word before the first block
    // Version 2: the word after block k; blocks beyond the list keep the last (or firstSegment).
    std::vector<int16_t> segments;
    // Sample n of channel c (fast: 8 per block, slow: 1 per block); 2-byte samples are written
    // high byte first. Without one, samples count up from the channel's number.
    std::function<uint16_t(int channel, int sample)> sample;
    // Bytes appended after the blocks (a block cut short, or erased memory).
    std::vector<uint8_t> tail;
    // A channel count in the header other than codes.size() (a damaged header).
    int headerChannels = -1;
};

// The sample size of a channel code.
int DumpSampleSize(uint16_t code);
std::vector<uint8_t> InternalLogDumpBytes(const DumpDescription& description);

} // namespace qyr::samples
