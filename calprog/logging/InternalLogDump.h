#pragma once

// The ECU's internal-log dump ("QyrRawLog.bin"): the bytes the download reads out of the
// ECU's log memory, parsed and resampled so that every channel has one sample per standard
// period, ready to be written as a log data file. Plain C++: it reads bytes and never throws.
//
// Layout: a 256-byte header (magic, channel count N, TimeBase, four bytes per channel), then
// data blocks. A block holds eight groups, each a record of the N - 8 fast channels followed
// by one sample of one of the 8 slow channels. Version 2 starts the data with a segment
// number and follows every block with one.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::logging {

// The standard period (RatePeriods) nearest below a sample period in ms, as a rate index.
int RateIndex(double periodMs);

inline constexpr std::string_view DumpMagicV1 = "ECU LOGGING FILE V0.01";
inline constexpr std::string_view DumpMagicV2 = "ECU LOGGING FILE V0.02";
inline constexpr size_t DumpHeaderSize = 256;
// The last eight channels are the slow ones.
inline constexpr int DumpSlowChannels = 8;
// Channel table entries of 4 bytes from offset 26 must end within the header.
inline constexpr int DumpMaxChannels = (DumpHeaderSize - 26) / 4;
// A 2-byte channel has this bit in the flag byte of its code.
inline constexpr uint16_t DumpWordFlag = 0x2000;
// A segment number that ends the data (an erased word).
inline constexpr int16_t DumpEndMark = -1;
inline constexpr size_t DumpMaxStamps = 255;
// The serial link's dump block: a file on disk does not say which link downloaded it, so its
// blocks are counted as the serial link counts them.
inline constexpr size_t DumpTransferBlock = 256;

enum class DumpError
{
    None,
    TooSmall,     // "File too small"
    Unrecognised, // "Unrecognised file type"
    RateZero,     // "Error in file - log rate set to zero"
    Access,       // "Error accessing file. Log list is probably bad."
    NoData,       // "The internal log holds no data."
};

// The message shown for an error (empty for None).
std::string DumpErrorText(DumpError error);

// Where byte offset of a dump lies in its log: the time from the start of the run, in ms, of
// the data block that holds it (0 within the header); nothing when the header is not a dump's.
std::optional<int64_t> DumpTimeAt(std::span<const uint8_t> bytes, size_t offset);

// What the download says when the link placed transfer blocks (0-based indices, blockSize
// bytes each) on a guess: which, where they are in the log, and what was done there (a copy
// kept that may be a repeat, or one left out that may have been a block); then how the log
// reads (DownloadCut) and what keeping it keeps; it asks whether to download again.
std::string UncertainDumpText(std::span<const uint8_t> bytes, std::span<const int32_t> kept,
                              size_t blockSize, std::span<const int32_t> leftOut = {});

// Where a download's log records stop being in step, counted in the download's own transfer
// blocks (blockSize bytes each, 0-based), and where the log ends against where it should.
struct DownloadCut
{
    int blocks = 0;        // transfer blocks the download holds
    int firstStray = 0;    // the first transfer block the log could not place
    int strayBlocks = 0;   // transfer blocks from there to the end of the data
    int64_t endsAt = 0;    // ms: where the log as read ends
    int64_t shouldEnd = 0; // ms: where the download's data ends
};
// Nothing when the records read in step to the end, or the bytes are no log that can tell.
std::optional<DownloadCut> CutOfDownload(std::span<const uint8_t> bytes, size_t blockSize);
// The sentence that tells a cut: which blocks, and the log's end against where it should end.
std::string DownloadCutText(const DownloadCut& cut);
// The question a log download asks before its file is kept: the blocks the link placed on a
// guess, a log whose records stop being in step, or both; empty when there is nothing to ask.
std::string LogDownloadQuestion(std::span<const uint8_t> bytes, std::span<const int32_t> kept,
                                size_t blockSize, std::span<const int32_t> leftOut = {});

// The samples of a dump live in blocks the dump owns (DumpChannel's spans point into them):
// one block for every channel's captured samples and one for the output, each touched once
// and freed with the dump.
struct DumpSampleBlockFree
{
    void operator()(uint8_t* block) const;
};
using DumpSampleBlock = std::unique_ptr<uint8_t[], DumpSampleBlockFree>;

struct DumpChannel
{
    uint16_t code = 0; // flag byte x 256 + low byte
    int size = 1;      // bytes per sample
    bool slow = false;
    std::span<uint8_t> captured; // samples as read, in the order taken
    std::span<uint8_t> output;   // one sample per output period, bytes as in the dump
};

// Whether a read fills every channel's output, or leaves it empty for a caller that resamples
// straight into where the samples go (ResampleInto): a converter that only copies the output
// into a file spares writing megabytes twice.
enum class DumpOutput
{
    Filled,
    Deferred,
};

class InternalLogDump
{
public:
    struct Result;

    // Parses and resamples a whole dump; on any error the dump is absent.
    static Result Read(std::span<const uint8_t> bytes, DumpOutput output = DumpOutput::Filled);
    // Read of a file's bytes; a file that cannot be read gives DumpError::Access.
    static Result ReadFile(const std::string& path, DumpOutput output = DumpOutput::Filled);

    // Resamples every channel as a read fills its output, into outputs[c], which must hold
    // outputSamples x channels[c].size bytes; false, writing nothing, when one does not.
    bool ResampleInto(std::span<const std::span<uint8_t>> outputs) const;

    int version = 2;      // 1 or 2
    int channelCount = 0; // N
    int timeBase = 0;     // W, microseconds per rate step
    int rate = 0;         // R, channel 0's rate multiplier
    int blockSize = 0;    // B, without a version 2 segment number
    int blocks = 0;       // whole blocks the file's size holds
    int dataBlocks = 0;   // D, the blocks stored
    int segments = 1;     // logging segments met (version 2)
    // Blocks the download holds that the read could not use (version 2): a segment number
    // neither the current one nor the next, or data after the end mark. A download out of
    // step by part of a block reads so; a sound one has none.
    int strayBlocks = 0;
    int64_t strayFrom = -1;   // the time into the log (ms) of the first stray block
    int64_t strayOffset = -1; // the byte offset of the first stray block
    // Where the data ends: the start of the end mark's block, else the end of the last whole
    // block; and the bytes the download holds.
    size_t dataEnd = 0;
    size_t byteCount = 0;
    // Where the records stop being in step, in transfer blocks of transferBlock bytes;
    // nothing when none is stray.
    std::optional<DownloadCut> Cut(size_t transferBlock) const;
    std::vector<int32_t> stamps; // start of each segment in ms, the first 0; at most 255
    int64_t runTime = 0;         // T: from the first to the last stored block, ms
    double fastPeriod = 0;       // t, ms
    int fastIndex = 0;           // RateIndex(t): the output rate of every channel
    int slowIndex = 0;           // RateIndex(8t)
    int outputPeriod = 0;        // P, ms
    int64_t writtenRunTime = 0;  // T less the slow channels' standard period
    int64_t outputSamples = 0;   // samples per channel after resampling
    std::vector<DumpChannel> channels;

private:
    // The file's bytes as read, with room after them for the captured samples; the block of
    // the captured samples when that room was not given; the block of the output.
    DumpSampleBlock fileBlock;
    DumpSampleBlock capturedBlock;
    DumpSampleBlock outputBlock;
    // Where the captured samples may go without a block of their own, and how many bytes fit.
    uint8_t* captureRoom = nullptr;
    size_t captureRoomSize = 0;

    static Result Parse(std::span<const uint8_t> bytes, DumpSampleBlock block, uint8_t* room,
                        size_t roomSize, DumpOutput output);

    bool ReadHeader(std::span<const uint8_t> bytes, DumpError& error);
    // Where each byte of a block goes: block k's byte goes to to[k x stride].
    struct BytePick
    {
        uint8_t* to;
        size_t stride;
    };
    std::vector<BytePick> BlockPicks() const;
    static void StoreBlock(const uint8_t* block, int index, std::span<const BytePick> picks);
    void ClearUnstored();
    bool ReadDumpV1(std::span<const uint8_t> bytes);
    bool ReadDumpV2(std::span<const uint8_t> bytes);
    bool Resample(DumpOutput output);
};

struct InternalLogDump::Result
{
    std::optional<InternalLogDump> dump;
    DumpError error = DumpError::None;
    explicit operator bool() const { return dump.has_value(); }
};

} // namespace qyr::logging
