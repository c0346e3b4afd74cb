#include "InternalLogDump.h"

#include "LogLayout.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qyr::logging {
namespace {

int16_t Signed16(const uint8_t* at)
{
    return static_cast<int16_t>(at[0] | (at[1] << 8));
}

// A dump can be no larger than the ECU's log memory; anything far beyond it is not a dump
// and is not read into memory whole.
constexpr size_t kLargestFile = size_t(64) << 20;

// A block for samples, its contents undefined. A full dump's bytes and samples are written once
// into fresh memory, where the first touch of every 4 KB page costs a fault that takes longer
// than filling the page (some 700 of them for a 512 KB dump); large pages, where the system
// gives them, take one fault per 2 MB. Small dumps take an ordinary block.
DumpSampleBlock NewSampleBlock(size_t size)
{
    constexpr size_t LargePage = size_t(2) << 20;
    uint8_t* block = nullptr;
    if (size < LargePage / 8) {
        block = static_cast<uint8_t*>(std::malloc(std::max<size_t>(size, 1)));
    } else {
        const size_t rounded = (size + LargePage - 1) / LargePage * LargePage;
        block = static_cast<uint8_t*>(std::aligned_alloc(LargePage, rounded));
        if (block)
            ::madvise(block, rounded, MADV_HUGEPAGE); // advice only: 4 KB pages do as well
    }
    if (!block)
        throw std::bad_alloc();
    return DumpSampleBlock(block);
}

// The first limit bytes of the regular file at path, read straight into a sample block (no
// copy through a buffer), with as many bytes of room after them; what is read is what the file
// held when opened. False with nothing read when it cannot be read whole, as os::ReadWholeFile
// refuses it.
bool ReadDumpFile(const std::string& path, size_t limit, DumpSampleBlock& block, size_t& size)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const size_t capacity = std::min(size_t(st.st_size), limit);
    block = NewSampleBlock(2 * capacity);
    size = 0;
    while (size < capacity) {
        const ssize_t n = ::read(fd, block.get() + size, capacity - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            block.reset();
            return false;
        }
        if (n == 0)
            break;
        size += size_t(n);
    }
    ::close(fd);
    return true;
}

} // namespace

void DumpSampleBlockFree::operator()(uint8_t* block) const
{
    std::free(block);
}

int RateIndex(double x)
{
    static constexpr double kBelow[] = {2, 5, 10, 21, 52, 105, 210, 525, 1010};
    int index = 0;
    for (double bound : kBelow) {
        if (x < bound)
            return index;
        ++index;
    }
    return index;
}

std::string DumpErrorText(DumpError error)
{
    switch (error) {
    case DumpError::None:
        return {};
    case DumpError::TooSmall:
        return "File too small";
    case DumpError::Unrecognised:
        return "Unrecognised file type";
    case DumpError::RateZero:
        return "Error in file - log rate set to zero";
    case DumpError::Access:
        return "Error accessing file. Log list is probably bad.";
    case DumpError::NoData:
        return "The internal log holds no data.";
    }
    return {};
}

InternalLogDump::Result InternalLogDump::ReadFile(const std::string& path)
{
    DumpSampleBlock file;
    size_t size = 0;
    if (!ReadDumpFile(path, kLargestFile, file, size))
        return {std::nullopt, DumpError::Access};
    // The capture buffers, never larger than the blocks they are read from, take the room
    // after the bytes: one block to touch instead of two.
    const std::span<const uint8_t> bytes(file.get(), size);
    uint8_t* room = file.get() + size;
    return Parse(bytes, std::move(file), room, size);
}

InternalLogDump::Result InternalLogDump::Read(std::span<const uint8_t> bytes)
{
    return Parse(bytes, nullptr, nullptr, 0);
}

InternalLogDump::Result InternalLogDump::Parse(std::span<const uint8_t> bytes,
                                               DumpSampleBlock block, uint8_t* room,
                                               size_t roomSize)
{
    if (bytes.size() <= DumpHeaderSize)
        return {std::nullopt, DumpError::TooSmall};
    InternalLogDump dump;
    dump.fileBlock = std::move(block);
    dump.captureRoom = room;
    dump.captureRoomSize = roomSize;
    const auto magic = [&](std::string_view text) {
        // The magic's zero byte is part of it.
        return std::memcmp(bytes.data(), text.data(), text.size()) == 0 && bytes[text.size()] == 0;
    };
    if (magic(DumpMagicV1))
        dump.version = 1;
    else if (magic(DumpMagicV2))
        dump.version = 2;
    else
        return {std::nullopt, DumpError::Unrecognised};
    DumpError error = DumpError::None;
    if (!dump.ReadHeader(bytes, error))
        return {std::nullopt, error};
    const bool read = dump.version == 1 ? dump.ReadDumpV1(bytes) : dump.ReadDumpV2(bytes);
    // Fewer than two stored blocks, or a run too short for one output sample, give no run.
    if (!read || !dump.Resample())
        return {std::nullopt, DumpError::NoData};
    return {std::move(dump), DumpError::None};
}

bool InternalLogDump::ReadHeader(std::span<const uint8_t> bytes, DumpError& error)
{
    channelCount = bytes[23];
    timeBase = Signed16(&bytes[24]);
    // Fewer than the 8 slow channels leave no fast record; more than fit the header run the
    // channel table into the data.
    if (channelCount < DumpSlowChannels || channelCount > DumpMaxChannels) {
        error = DumpError::Unrecognised;
        return false;
    }
    const int fast = channelCount - DumpSlowChannels;
    channels.resize(size_t(channelCount));
    int fastBytes = 0, slowBytes = 0;
    for (int i = 0; i < channelCount; ++i) {
        const uint8_t* entry = &bytes[26 + 4 * size_t(i)];
        DumpChannel& channel = channels[size_t(i)];
        channel.code = uint16_t((entry[0] << 8) | entry[1]);
        channel.size = (entry[0] & (DumpWordFlag >> 8)) ? 2 : 1;
        channel.slow = i >= fast;
        (channel.slow ? slowBytes : fastBytes) += channel.size;
    }
    rate = bytes[29];
    if (rate == 0) {
        error = DumpError::RateZero;
        return false;
    }
    if (timeBase <= 0) {
        error = DumpError::Unrecognised;
        return false;
    }
    blockSize = 8 * fastBytes + slowBytes;
    const size_t stride = size_t(blockSize) + (version == 2 ? 2 : 0);
    blocks = static_cast<int>((bytes.size() - DumpHeaderSize) / stride);
    if (blocks < 1) {
        error = DumpError::Unrecognised;
        return false;
    }
    const auto capturedSize = [&](const DumpChannel& channel) {
        return size_t(blocks) * (channel.slow ? 1 : 8) * size_t(channel.size);
    };
    size_t total = 0;
    for (const DumpChannel& channel : channels)
        total += capturedSize(channel);
    uint8_t* at = captureRoom;
    if (!at || total > captureRoomSize) {
        capturedBlock = NewSampleBlock(total);
        at = capturedBlock.get();
    }
    for (DumpChannel& channel : channels) {
        channel.captured = {at, capturedSize(channel)};
        at += capturedSize(channel);
    }
    return true;
}

// The capture buffers are not cleared when made: the samples of the blocks never stored read 0.
void InternalLogDump::ClearUnstored()
{
    for (DumpChannel& channel : channels) {
        const size_t stored = size_t(dataBlocks) * (channel.slow ? 1 : 8) * size_t(channel.size);
        std::fill(channel.captured.begin() + std::ptrdiff_t(stored), channel.captured.end(), 0);
    }
}

void InternalLogDump::StoreBlock(const uint8_t* block, int index)
{
    const int fast = channelCount - DumpSlowChannels;
    const auto copy = [](uint8_t* to, const uint8_t*& from, int size) {
        to[0] = from[0];
        if (size == 2)
            to[1] = from[1];
        from += size;
    };
    for (int g = 0; g < 8; ++g) {
        const size_t sample = size_t(index) * 8 + size_t(g);
        for (int c = 0; c < fast; ++c) {
            DumpChannel& channel = channels[size_t(c)];
            copy(&channel.captured[sample * size_t(channel.size)], block, channel.size);
        }
        DumpChannel& slow = channels[size_t(fast + g)];
        copy(&slow.captured[size_t(index) * size_t(slow.size)], block, slow.size);
    }
}

bool InternalLogDump::ReadDumpV1(std::span<const uint8_t> bytes)
{
    for (int k = 0; k < blocks; ++k)
        StoreBlock(&bytes[DumpHeaderSize + size_t(k) * size_t(blockSize)], k);
    dataBlocks = blocks;
    ClearUnstored();
    stamps.clear();
    return dataBlocks >= 2;
}

bool InternalLogDump::ReadDumpV2(std::span<const uint8_t> bytes)
{
    int current = Signed16(&bytes[DumpHeaderSize]);
    size_t at = DumpHeaderSize + 2;
    const size_t stride = size_t(blockSize) + 2;
    stamps.assign(1, 0);
    segments = 1;
    dataBlocks = 0;
    // A block that cannot be read whole ends the data; so does the end mark.
    while (at + stride <= bytes.size()) {
        const uint8_t* block = &bytes[at];
        at += stride;
        const int word = Signed16(block + blockSize);
        if (word == DumpEndMark)
            break;
        if (word == current) {
            // Only as many blocks as the capture buffers hold, which the file's size set.
            if (dataBlocks < blocks)
                StoreBlock(block, dataBlocks++);
        } else if (word > current) {
            ++segments;
            if (stamps.size() < DumpMaxStamps)
                stamps.push_back(static_cast<int32_t>(int64_t(rate) * 8 *
                                                      ((int64_t(timeBase) * dataBlocks) / 1000)));
        }
        current = word;
    }
    ClearUnstored();
    return dataBlocks >= 2;
}

bool InternalLogDump::Resample()
{
    // Whole numbers in this order: the truncation of W x (D - 1) / 1000 stays, so the run time
    // is the one every other reader of the same dump computes.
    runTime = int64_t(rate) * 8 * ((int64_t(timeBase) * (dataBlocks - 1)) / 1000);
    fastPeriod = timeBase * rate * 0.001;
    fastIndex = RateIndex(fastPeriod);
    slowIndex = RateIndex(8 * fastPeriod);
    outputPeriod = RatePeriods[fastIndex];
    const int64_t outputs = runTime / outputPeriod - 1;
    if (outputs < 1)
        return false;
    // Fast channels share one period and one capture capacity in samples, slow ones another,
    // so each group's captured sample per output slot is worked out once, for all its channels.
    struct Lane
    {
        uint8_t* out;
        const uint8_t* in;
        int size;
    };
    size_t total = 0;
    for (const DumpChannel& channel : channels)
        total += size_t(outputs) * size_t(channel.size);
    outputBlock = NewSampleBlock(total);
    uint8_t* at = outputBlock.get();
    for (DumpChannel& channel : channels) {
        channel.output = {at, size_t(outputs) * size_t(channel.size)};
        at += channel.output.size();
    }
    std::vector<Lane> lanes;
    for (const bool slow : {false, true}) {
        const double period = slow ? 8 * fastPeriod : fastPeriod;
        const int64_t capacity = int64_t(blocks) * (slow ? 1 : 8);
        lanes.clear();
        for (DumpChannel& channel : channels) {
            if (channel.slow != slow)
                continue;
            lanes.push_back({channel.output.data(), channel.captured.data(), channel.size});
        }
        // Each output sample holds the last sample taken at or before its time. The two
        // bounds are the only way out: neither buffer is ever passed. The captured sample of
        // each slot is worked out for a run of slots, then each channel copies the run.
        constexpr int64_t Run = 2048;
        uint32_t taken[Run];
        int64_t slot = 0;
        bool ended = false;
        while (!ended) {
            const int64_t first = slot;
            int64_t n = 0;
            for (; n < Run; ++n, ++slot) {
                const int64_t x = slot * outputPeriod;
                if (x >= runTime) {
                    ended = true;
                    break;
                }
                const auto j = static_cast<int64_t>(double(x) / period);
                if (j + 1 > capacity || slot + 1 > outputs) {
                    ended = true;
                    break;
                }
                taken[n] = uint32_t(j);
            }
            for (const Lane& lane : lanes) {
                if (lane.size == 1) {
                    uint8_t* out = lane.out + first;
                    for (int64_t k = 0; k < n; ++k)
                        out[k] = lane.in[taken[k]];
                } else {
                    uint8_t* out = lane.out + 2 * first;
                    for (int64_t k = 0; k < n; ++k) {
                        out[2 * k] = lane.in[2 * size_t(taken[k])];
                        out[2 * k + 1] = lane.in[2 * size_t(taken[k]) + 1];
                    }
                }
            }
        }
        // The output is not cleared when made: slots after the last sample taken read 0.
        for (const Lane& lane : lanes)
            std::fill(lane.out + slot * lane.size, lane.out + outputs * lane.size, 0);
    }
    writtenRunTime = runTime - RatePeriods[slowIndex];
    return true;
}

} // namespace qyr::logging
