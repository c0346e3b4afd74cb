#include "calprog/logging/InternalLogDump.h"

#include "common/core/DumpWords.h"

#include "calprog/logging/LogLayout.h"
#include "common/core/LittleEndian.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#define QYR_DUMP_SHUFFLE 1
#endif

namespace qyr::logging {
namespace {

int16_t Signed16(const uint8_t* at)
{
    return static_cast<int16_t>(core::LoadU16LE(at));
}

// 1 or 2 by the magic at the start of a dump's header; 0 for anything else.
int DumpVersion(std::span<const uint8_t> bytes)
{
    const auto magic = [&](std::string_view text) {
        // The magic's zero byte is part of it.
        return bytes.size() > text.size() &&
               std::memcmp(bytes.data(), text.data(), text.size()) == 0 && bytes[text.size()] == 0;
    };
    if (magic(DumpMagicV1))
        return 1;
    if (magic(DumpMagicV2))
        return 2;
    return 0;
}

// A time in ms as the log program shows a place in a run: m:ss, or h:mm:ss from an hour on.
std::string ClockText(int64_t ms)
{
    const int64_t seconds = ms / 1000;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(
            text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
            static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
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

// The captured sample of every output slot of a run of slots, and how 16 output bytes at a
// time take theirs from 16 captured bytes with one byte shuffle instead of a load and a store
// per byte. A chunk whose samples lie further apart (a dump captured faster than its output
// period) or near the end of the captured samples is copied sample by sample.
struct SlotRun
{
    static constexpr int64_t Slots = 2048;
    alignas(16) uint32_t taken[Slots];
    int64_t n = 0;
    // Per width (1 or 2 bytes) and chunk of 16 / width slots: the first slot's sample, whether
    // the chunk's bytes lie within 16 bytes of it, and the shuffle that picks them.
    struct Chunks
    {
        uint32_t base[Slots / 8];
        bool fits[Slots / 8];
        alignas(16) uint8_t mask[2 * Slots];
    } chunks[2];

#if QYR_DUMP_SHUFFLE
    void Plan(int width)
    {
        Chunks& c = chunks[width - 1];
        const int per = 16 / width;
        for (int64_t k = 0, chunk = 0; k + per <= n; k += per, ++chunk) {
            const uint32_t base = taken[k];
            c.base[chunk] = base;
            c.fits[chunk] = taken[k + per - 1] - base < uint32_t(per);
            // The offsets of a chunk that fits are below 16; others saturate unused.
            const __m128i from = _mm_set1_epi32(int(base));
            const auto offsets = [&](int64_t at) {
                return _mm_sub_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(taken + at)),
                                     from);
            };
            __m128i mask;
            if (width == 1) {
                mask = _mm_packus_epi16(_mm_packs_epi32(offsets(k), offsets(k + 4)),
                                        _mm_packs_epi32(offsets(k + 8), offsets(k + 12)));
            } else {
                // Offset d picks bytes 2d and 2d + 1: the 16-bit lane d x 0x202 + 0x100.
                const __m128i words = _mm_packs_epi32(offsets(k), offsets(k + 4));
                mask = _mm_add_epi16(_mm_mullo_epi16(words, _mm_set1_epi16(0x0202)),
                                     _mm_set1_epi16(0x0100));
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(c.mask + 16 * chunk), mask);
        }
    }
#endif
};

void CopyTaken(uint8_t* out, const uint8_t* in, const uint32_t* taken, int64_t n, int width)
{
    if (width == 1) {
        for (int64_t k = 0; k < n; ++k)
            out[k] = in[taken[k]];
    } else {
        for (int64_t k = 0; k < n; ++k) {
            out[2 * k] = in[2 * size_t(taken[k])];
            out[2 * k + 1] = in[2 * size_t(taken[k]) + 1];
        }
    }
}

#if QYR_DUMP_SHUFFLE
// in holds inSize bytes: a chunk whose 16 bytes would pass its end is copied sample by sample.
__attribute__((target("ssse3"))) void CopyShuffled(uint8_t* out, const uint8_t* in, size_t inSize,
                                                   const SlotRun& run, int width)
{
    const SlotRun::Chunks& c = run.chunks[width - 1];
    const int per = 16 / width;
    int64_t k = 0;
    for (int64_t chunk = 0; k + per <= run.n; k += per, ++chunk) {
        const size_t from = size_t(c.base[chunk]) * size_t(width);
        if (!c.fits[chunk] || from + 16 > inSize) {
            CopyTaken(out + k * width, in, run.taken + k, per, width);
            continue;
        }
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + from));
        const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(c.mask + 16 * chunk));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k * width),
                         _mm_shuffle_epi8(bytes, mask));
    }
    CopyTaken(out + k * width, in, run.taken + k, run.n - k, width);
}

bool HasShuffle()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return has;
}
#endif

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

InternalLogDump::Result InternalLogDump::ReadFile(const std::string& path, DumpOutput output)
{
    DumpSampleBlock file;
    size_t size = 0;
    if (!ReadDumpFile(path, kLargestFile, file, size))
        return {std::nullopt, DumpError::Access};
    // The capture buffers, never larger than the blocks they are read from, take the room
    // after the bytes: one block to touch instead of two.
    const std::span<const uint8_t> bytes(file.get(), size);
    uint8_t* room = file.get() + size;
    return Parse(bytes, std::move(file), room, size, output);
}

InternalLogDump::Result InternalLogDump::Read(std::span<const uint8_t> bytes, DumpOutput output)
{
    return Parse(bytes, nullptr, nullptr, 0, output);
}

InternalLogDump::Result InternalLogDump::Parse(std::span<const uint8_t> bytes,
                                               DumpSampleBlock block, uint8_t* room,
                                               size_t roomSize, DumpOutput output)
{
    if (bytes.size() <= DumpHeaderSize)
        return {std::nullopt, DumpError::TooSmall};
    InternalLogDump dump;
    dump.fileBlock = std::move(block);
    dump.captureRoom = room;
    dump.captureRoomSize = roomSize;
    dump.version = DumpVersion(bytes);
    if (dump.version == 0)
        return {std::nullopt, DumpError::Unrecognised};
    DumpError error = DumpError::None;
    if (!dump.ReadHeader(bytes, error))
        return {std::nullopt, error};
    const bool read = dump.version == 1 ? dump.ReadDumpV1(bytes) : dump.ReadDumpV2(bytes);
    // Fewer than two stored blocks, or a run too short for one output sample, give no run.
    if (!read || !dump.Resample(output))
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

std::vector<InternalLogDump::BytePick> InternalLogDump::BlockPicks() const
{
    std::vector<BytePick> picks;
    picks.reserve(size_t(blockSize));
    const int fast = channelCount - DumpSlowChannels;
    for (int g = 0; g < 8; ++g) {
        for (int c = 0; c < fast; ++c) {
            const DumpChannel& channel = channels[size_t(c)];
            for (int b = 0; b < channel.size; ++b)
                picks.push_back(
                    {channel.captured.data() + g * channel.size + b, size_t(8 * channel.size)});
        }
        const DumpChannel& slow = channels[size_t(fast + g)];
        for (int b = 0; b < slow.size; ++b)
            picks.push_back({slow.captured.data() + b, size_t(slow.size)});
    }
    return picks;
}

void InternalLogDump::StoreBlock(const uint8_t* block, int index, std::span<const BytePick> picks)
{
    for (size_t b = 0; b < picks.size(); ++b)
        picks[b].to[size_t(index) * picks[b].stride] = block[b];
}

bool InternalLogDump::ReadDumpV1(std::span<const uint8_t> bytes)
{
    const std::vector<BytePick> picks = BlockPicks();
    for (int k = 0; k < blocks; ++k)
        StoreBlock(&bytes[DumpHeaderSize + size_t(k) * size_t(blockSize)], k, picks);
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
    const std::vector<BytePick> picks = BlockPicks();
    strayBlocks = 0;
    strayFrom = -1;
    strayOffset = -1;
    byteCount = bytes.size();
    dataEnd = at;
    const auto stray = [&](size_t offset) {
        if (strayBlocks++ == 0) {
            strayFrom = int64_t(rate) * 8 * ((int64_t(timeBase) * dataBlocks) / 1000);
            strayOffset = int64_t(offset);
        }
    };
    // A block that cannot be read whole ends the data; so does the end mark.
    while (at + stride <= bytes.size()) {
        const uint8_t* block = &bytes[at];
        dataEnd = at;
        at += stride;
        const int word = Signed16(block + blockSize);
        if (word == DumpEndMark) {
            // What follows is erased memory; data there was not read.
            for (; at + stride <= bytes.size(); at += stride)
                if (std::any_of(&bytes[at], &bytes[at] + stride,
                                [](uint8_t b) { return b != 0xFF; })) {
                    stray(at);
                    dataEnd = at + stride;
                }
            break;
        }
        dataEnd = at;
        // The recorder numbers a new segment one on from the last (0 after 0x7FFE).
        if (word != current && word != (current == 0x7FFE ? 0 : current + 1))
            stray(size_t(block - bytes.data()));
        if (word == current) {
            // Only as many blocks as the capture buffers hold, which the file's size set.
            if (dataBlocks < blocks)
                StoreBlock(block, dataBlocks++, picks);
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

bool InternalLogDump::Resample(DumpOutput output)
{
    // Whole numbers in this order: the truncation of W x (D - 1) / 1000 stays, so the run time
    // is the one every other reader of the same dump computes.
    runTime = int64_t(rate) * 8 * ((int64_t(timeBase) * (dataBlocks - 1)) / 1000);
    fastPeriod = timeBase * rate * 0.001;
    fastIndex = RateIndex(fastPeriod);
    slowIndex = RateIndex(8 * fastPeriod);
    outputPeriod = RatePeriods[fastIndex];
    outputSamples = runTime / outputPeriod - 1;
    if (outputSamples < 1)
        return false;
    writtenRunTime = runTime - RatePeriods[slowIndex];
    if (output == DumpOutput::Deferred)
        return true;
    size_t total = 0;
    for (const DumpChannel& channel : channels)
        total += size_t(outputSamples) * size_t(channel.size);
    outputBlock = NewSampleBlock(total);
    uint8_t* at = outputBlock.get();
    std::vector<std::span<uint8_t>> outputs;
    for (DumpChannel& channel : channels) {
        channel.output = {at, size_t(outputSamples) * size_t(channel.size)};
        at += channel.output.size();
        outputs.push_back(channel.output);
    }
    return ResampleInto(outputs);
}

bool InternalLogDump::ResampleInto(std::span<const std::span<uint8_t>> outputs) const
{
    if (outputs.size() != channels.size() || outputSamples < 1)
        return false;
    for (size_t c = 0; c < channels.size(); ++c)
        if (outputs[c].size() != size_t(outputSamples) * size_t(channels[c].size))
            return false;
    const int64_t samples = outputSamples;
    struct Lane
    {
        uint8_t* out;
        const uint8_t* in;
        size_t inSize;
        int size;
    };
    std::vector<Lane> lanes[2]; // fast, slow
    bool widths[2][2] = {};
    for (size_t c = 0; c < channels.size(); ++c) {
        const DumpChannel& channel = channels[c];
        lanes[channel.slow].push_back(
            {outputs[c].data(), channel.captured.data(), channel.captured.size(), channel.size});
        widths[channel.slow][channel.size - 1] = true;
    }
    // Each output sample holds the last sample taken at or before its time: the fast
    // channels' trunc(x / t), the slow ones' trunc(x / 8t). Dividing by 8 only moves the
    // exponent, so the slow sample is the fast one / 8, and both bounds (8 captured fast
    // samples per slow one) end the two groups at the same slot. The bounds are the only way
    // out: neither buffer is ever passed. The captured sample of each slot is worked out for
    // a run of slots, then each channel copies the run.
    const int64_t capacity = int64_t(blocks) * 8;
    auto run = std::make_unique<SlotRun>();
    int64_t slot = 0;
    bool ended = false;
    while (!ended) {
        const int64_t first = slot;
        int64_t n = 0;
        for (; n < SlotRun::Slots; ++n, ++slot) {
            const int64_t x = slot * outputPeriod;
            if (x >= runTime || slot + 1 > samples) {
                ended = true;
                break;
            }
            const auto j = static_cast<int64_t>(double(x) / fastPeriod);
            if (j + 1 > capacity) {
                ended = true;
                break;
            }
            run->taken[n] = uint32_t(j);
        }
        run->n = n;
        for (const int group : {0, 1}) {
            if (group == 1)
                for (int64_t k = 0; k < n; ++k)
                    run->taken[k] >>= 3;
#if QYR_DUMP_SHUFFLE
            if (HasShuffle()) {
                for (int width : {1, 2})
                    if (widths[group][width - 1])
                        run->Plan(width);
                for (const Lane& lane : lanes[group])
                    CopyShuffled(lane.out + first * lane.size, lane.in, lane.inSize, *run,
                                 lane.size);
                continue;
            }
#endif
            for (const Lane& lane : lanes[group])
                CopyTaken(lane.out + first * lane.size, lane.in, run->taken, n, lane.size);
        }
    }
    // The output is not cleared when made: slots after the last sample taken read 0.
    for (const auto& group : lanes)
        for (const Lane& lane : group)
            std::fill(lane.out + slot * lane.size, lane.out + samples * lane.size, 0);
    return true;
}

std::optional<int64_t> DumpTimeAt(std::span<const uint8_t> bytes, size_t offset)
{
    const int version = bytes.size() >= DumpHeaderSize ? DumpVersion(bytes) : 0;
    if (version == 0)
        return std::nullopt;
    const int channelCount = bytes[23];
    const int timeBase = Signed16(&bytes[24]);
    const int rate = bytes[29];
    if (channelCount < DumpSlowChannels || channelCount > DumpMaxChannels || timeBase <= 0 ||
        rate == 0)
        return std::nullopt;
    size_t blockSize = 0;
    for (int i = 0; i < channelCount; ++i) {
        const uint8_t* entry = &bytes[26 + 4 * size_t(i)];
        const size_t size = (entry[0] & (DumpWordFlag >> 8)) ? 2 : 1;
        blockSize += i < channelCount - DumpSlowChannels ? 8 * size : size;
    }
    // Version 2 starts the data with a segment number and follows every block with one.
    const size_t start = DumpHeaderSize + (version == 2 ? 2 : 0);
    const size_t stride = blockSize + (version == 2 ? 2 : 0);
    if (offset < start)
        return 0;
    const auto block = static_cast<int64_t>((offset - start) / stride);
    // As the segment stamps count it, so a place reads the same as the converted run's.
    return int64_t(rate) * 8 * ((int64_t(timeBase) * block) / 1000);
}

std::string UncertainDumpText(std::span<const uint8_t> bytes, std::span<const int32_t> kept,
                              size_t blockSize, std::span<const int32_t> leftOut)
{
    const auto placesOf = [&](std::span<const int32_t> blocks) {
        std::vector<std::string> places;
        for (const int32_t block : blocks) {
            const size_t offset = size_t(std::max(block, 0)) * blockSize;
            std::string place = std::to_string(int64_t(block) + 1);
            if (offset < DumpHeaderSize)
                place += " (the log's header)";
            else if (const auto ms = DumpTimeAt(bytes, offset))
                place += " (about " + ClockText(*ms) + " into the log)";
            places.push_back(std::move(place));
        }
        return places;
    };
    const auto cut = CutOfDownload(bytes, blockSize);
    // The link names the first block of each run in doubt: one from the first block, and no
    // other, may run to the end (the link could not tell where any block goes), and is not a
    // doubt about the header alone.
    const bool whole =
        kept.size() + leftOut.size() == 1 && (kept.empty() ? leftOut.front() : kept.front()) <= 0;
    // Beside other blocks, a run from the first block whose first block reads as a log's header
    // starts after the header: a block out of place there would not read as one. The header is
    // named only where it may be out of place.
    std::vector<int32_t> keptBlocks(kept.begin(), kept.end());
    std::vector<int32_t> leftOutBlocks(leftOut.begin(), leftOut.end());
    if (!whole && blockSize <= DumpHeaderSize && DumpTimeAt(bytes, 0)) {
        const auto named = [&](int32_t block) {
            return std::find(keptBlocks.begin(), keptBlocks.end(), block) != keptBlocks.end() ||
                   std::find(leftOutBlocks.begin(), leftOutBlocks.end(), block) !=
                       leftOutBlocks.end();
        };
        for (auto* blocks : {&keptBlocks, &leftOutBlocks}) {
            for (auto& block : *blocks) {
                if (block <= 0)
                    block = named(1) ? -1 : 1;
            }
            blocks->erase(std::remove(blocks->begin(), blocks->end(), -1), blocks->end());
        }
    }
    kept = keptBlocks;
    leftOut = leftOutBlocks;
    std::string text =
        whole ? std::string("The download as a whole may be out of place: requests or replies were "
                            "lost or came twice, and blocks with the same bytes as their "
                            "neighbours let it read as more than one order, from its first block "
                            "on.")
              : core::UncertainBlocksSentence(placesOf(kept), placesOf(leftOut));
    if (cut)
        text += "\n\n" + DownloadCutText(*cut);
    text += "\n\nDownload the log again? (No keeps this download as it is: ";
    if (cut) {
        text +=
            "a log cut at " + ClockText(cut->endsAt) + " of " + ClockText(cut->shouldEnd) + ".)";
    } else if (const auto read = InternalLogDump::Read(bytes, DumpOutput::Deferred)) {
        // The records read in step, so a block out of place shows nowhere but in its values.
        text += "a log of " + ClockText(read.dump->runTime) + " that reads in step to its end, " +
                (whole                               ? "with its blocks"
                 : kept.size() + leftOut.size() == 1 ? "with that block"
                                                     : "with those blocks") +
                " as they came.)";
    } else {
        text += "a download that does not read as a log.)";
    }
    return text;
}

std::optional<DownloadCut> InternalLogDump::Cut(size_t transferBlock) const
{
    if (strayBlocks == 0 || strayOffset < 0 || transferBlock == 0)
        return std::nullopt;
    DownloadCut cut;
    cut.blocks = int(byteCount / transferBlock);
    cut.firstStray = int(size_t(strayOffset) / transferBlock);
    const size_t end = std::max(dataEnd, size_t(strayOffset) + 1);
    cut.strayBlocks = std::max(int((end - 1) / transferBlock) - cut.firstStray + 1, 1);
    cut.endsAt = std::max<int64_t>(strayFrom, 0);
    // As the segment stamps count it, so both times read as the converted run's.
    const size_t stride = size_t(blockSize) + (version == 2 ? 2 : 0);
    const size_t start = DumpHeaderSize + (version == 2 ? 2 : 0);
    const int64_t records = end > start ? int64_t((end - start) / stride) : 0;
    cut.shouldEnd =
        std::max(int64_t(rate) * 8 * ((int64_t(timeBase) * records) / 1000), cut.endsAt);
    return cut;
}

std::optional<DownloadCut> CutOfDownload(std::span<const uint8_t> bytes, size_t blockSize)
{
    const auto read = InternalLogDump::Read(bytes, DumpOutput::Deferred);
    if (!read)
        return std::nullopt;
    return read.dump->Cut(blockSize);
}

std::string DownloadCutText(const DownloadCut& cut)
{
    const int first = cut.firstStray + 1;
    const int last = cut.firstStray + cut.strayBlocks;
    const std::string which =
        cut.strayBlocks == 1 ? "Block " + std::to_string(first) + " of the download's " +
                                   std::to_string(cut.blocks) + " does"
                             : "Blocks " + std::to_string(first) + " to " + std::to_string(last) +
                                   " of the download's " + std::to_string(cut.blocks) + " (" +
                                   std::to_string(cut.strayBlocks) + " blocks) do";
    return which +
           " not read in step with the log before them (the download may be out of step "
           "there), so the log ends at " +
           ClockText(cut.endsAt) + " where it should run to " + ClockText(cut.shouldEnd) + ".";
}

std::string LogDownloadQuestion(std::span<const uint8_t> bytes, std::span<const int32_t> kept,
                                size_t blockSize, std::span<const int32_t> leftOut)
{
    if (!kept.empty() || !leftOut.empty())
        return UncertainDumpText(bytes, kept, blockSize, leftOut);
    const auto cut = CutOfDownload(bytes, blockSize);
    if (!cut)
        return {};
    return DownloadCutText(*cut) +
           "\n\nDownload the log again? (No keeps this download as it "
           "is: a log cut at " +
           ClockText(cut->endsAt) + " of " + ClockText(cut->shouldEnd) + ".)";
}

} // namespace qyr::logging
