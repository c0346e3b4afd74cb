/*
 * Samples a copy of the ECU's memory into a ring of fixed-size blocks and renders that ring as the
 * log a download reads. Advance rereads the options, handles a reset or changed settings, then
 * takes as many records as the time gathered pays for. Eight records fill one block, which
 * AppendBlock puts into the ring. A dump can come from another thread, so the mutex guards the
 * ring and its counters, while the memory copy is used by the advancing thread alone.
 */
#include "tools/ecusim/InternalLog.h"

#include "tools/ecusim/EngineModel.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qyr::ecusim {
namespace {

constexpr char kMagic[] = "ECU LOGGING FILE V0.02";
constexpr size_t kHeader = 256;

// Bit 0x2000 of a code marks a two-byte value and its low 13 bits are the address: code 0x2123
// reads two bytes from 0x0123.
int SampleSize(uint16_t code)
{
    return (code & 0x2000) ? 2 : 1;
}

int AddressOf(uint16_t code)
{
    return ((code >> 8) & 0x1F) * 256 + (code & 0xFF);
}

} // namespace

InternalLogRecorder::InternalLogRecorder(EcuSimulator& ecu, InternalLogLayout layout)
    : ecu_(ecu), layout_(std::move(layout))
{
    ecu_.CopyMemory(memory_);
    std::lock_guard lock(mutex_);
    Adopt(ReadSettings());
    // A reset option that is already on here counts as seen: it must go off and on again before it
    // clears the log.
    resetHigh_ = On(layout_.reset);
}

int InternalLogRecorder::Raw(const LogOptionCell& cell) const
{
    // Addresses wrap at the memory's end, so no cell reads outside the copy. For a word, bytes 12
    // 34 give 0x1234 high byte first and 0x3412 low byte first.
    const uint8_t a = memory_[cell.address % memory_.size()];
    int raw = a;
    if (cell.word) {
        const uint8_t b = memory_[(cell.address + 1u) % memory_.size()];
        raw = layout_.bigEndian ? (a << 8) | b : (b << 8) | a;
    }
    return cell.mask ? raw & cell.mask : raw;
}

bool InternalLogRecorder::On(const std::optional<LogOptionCell>& cell) const
{
    return cell && Raw(*cell) != 0;
}

InternalLogRecorder::Settings InternalLogRecorder::ReadSettings() const
{
    Settings settings;
    for (int n = 0; n < kInternalLogChannels; ++n)
        settings.codes[size_t(n)] =
            layout_.codes[size_t(n)] ? uint16_t(Raw(*layout_.codes[size_t(n)])) : 0;
    // A rate of 0 would be a log the download refuses; the ECU runs at 10 instead.
    const int rate = layout_.rate ? Raw(*layout_.rate) & 0xFF : 10;
    settings.rate = rate ? rate : 10;
    return settings;
}

void InternalLogRecorder::Adopt(const Settings& settings)
{
    settings_ = settings;
    blockSize_ = 0;
    for (int c = 0; c < kInternalLogChannels; ++c) {
        sizes_[size_t(c)] = SampleSize(settings.codes[size_t(c)]);
        blockSize_ += size_t(sizes_[size_t(c)]) * (c < kInternalLogChannels - 8 ? 8 : 1);
    }
    // With one-byte channels only, a block is 7 * 8 + 8 = 64 bytes, 66 with its segment number,
    // and (524288 - 256 - 2) / 66 gives 7939 blocks. The 2 is the lone segment number ahead of the
    // first block.
    capacity_ = (kInternalLogMemory - kHeader - 2) / (blockSize_ + 2);
    ring_.assign(capacity_ * (blockSize_ + 2), 0xFF);
    ClearLocked();
}

void InternalLogRecorder::ClearLocked()
{
    first_ = 0;
    count_ = 0;
    full_ = false;
    block_.clear();
    group_ = 0;
    dueUs_ = 0;
    segment_ = 0;
    newSegment_ = false;
}

void InternalLogRecorder::Clear()
{
    std::lock_guard lock(mutex_);
    ClearLocked();
}

void InternalLogRecorder::Advance(int64_t ms, bool running)
{
    // The memory is copied before the log's lock is taken: a dump asked for meanwhile holds
    // the simulator's lock and then takes the log's.
    ecu_.CopyMemory(memory_);
    const Settings settings = ReadSettings();
    const bool reset = On(layout_.reset);
    const bool wrap = On(layout_.wrap);
    const bool recording = On(layout_.always) || !On(layout_.running) || running;

    std::lock_guard lock(mutex_);
    if (reset && !resetHigh_)
        ClearLocked();
    resetHigh_ = reset;
    if (!(settings == settings_))
        Adopt(settings);
    // A start opens a new segment only when something is already logged, so the first start on an
    // empty log stays in segment 0.
    if (running && !wasRunning_ && (count_ > 0 || group_ > 0))
        newSegment_ = true;
    wasRunning_ = running;
    if (!recording || (full_ && !wrap))
        return;
    full_ = false;
    dueUs_ += ms * 1000;
    const int64_t period = int64_t(kInternalLogTimeBase) * settings_.rate;
    // At rate 10 the period is 41000 us: steps of 10 ms give the first record at the fifth step
    // and carry 9000 us over. At rate 1 a single step takes two records, both from the same memory
    // copy.
    while (dueUs_ >= period) {
        dueUs_ -= period;
        TakeRecord();
    }
}

void InternalLogRecorder::TakeRecord()
{
    constexpr int fast = kInternalLogChannels - 8;
    const auto sample = [&](int c) {
        const uint16_t code = settings_.codes[size_t(c)];
        const int address = AddressOf(code);
        for (int i = 0; i < sizes_[size_t(c)]; ++i)
            // Code 0: the channel is not logged and keeps zero.
            block_.push_back(code ? memory_[size_t(address + i) % memory_.size()] : 0);
    };
    for (int c = 0; c < fast; ++c)
        sample(c);
    // Each record holds all fast channels and one slow one, so a slow channel is sampled once in
    // eight records.
    sample(fast + group_);
    if (++group_ < 8)
        return;
    group_ = 0;
    if (newSegment_) {
        // The first block of a new segment carries the new number and is read as its start
        // only; this one is a copy, so no sample is lost.
        newSegment_ = false;
        segment_ = int16_t(segment_ == 0x7FFE ? 0 : segment_ + 1);
        AppendBlock(block_, segment_);
    }
    AppendBlock(block_, segment_);
    block_.clear();
}

void InternalLogRecorder::AppendBlock(const std::vector<uint8_t>& block, int16_t segment)
{
    if (capacity_ == 0)
        return;
    if (count_ == capacity_) {
        if (!On(layout_.wrap)) {
            full_ = true;
            return;
        }
        first_ = (first_ + 1) % capacity_; // the oldest block gives way
        --count_;
    }
    const size_t stride = blockSize_ + 2;
    uint8_t* at = &ring_[((first_ + count_) % capacity_) * stride];
    std::memcpy(at, block.data(), blockSize_);
    at[blockSize_] = uint8_t(uint16_t(segment));
    at[blockSize_ + 1] = uint8_t(uint16_t(segment) >> 8);
    ++count_;
    full_ = count_ == capacity_ && !On(layout_.wrap);
}

std::vector<uint8_t> InternalLogRecorder::Dump() const
{
    std::lock_guard lock(mutex_);
    std::vector<uint8_t> out(kHeader, 0xFF);
    // The text's 22 characters and its closing zero fill bytes 0 to 22, so the channel count goes
    // to byte 23.
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    out[23] = kInternalLogChannels;
    out[24] = uint8_t(kInternalLogTimeBase & 0xFF);
    out[25] = uint8_t(kInternalLogTimeBase >> 8);
    for (int c = 0; c < kInternalLogChannels; ++c) {
        const uint16_t code = settings_.codes[size_t(c)];
        out[26 + 4 * size_t(c)] = uint8_t(code >> 8);
        out[27 + 4 * size_t(c)] = uint8_t(code);
        out[28 + 4 * size_t(c)] = 0;
        out[29 + 4 * size_t(c)] = uint8_t(settings_.rate);
    }
    if (count_ == 0)
        return out;
    const size_t stride = blockSize_ + 2;
    out.reserve(kHeader + 2 + count_ * stride);
    const uint8_t* oldest = &ring_[first_ * stride];
    out.push_back(oldest[blockSize_]);
    out.push_back(oldest[blockSize_ + 1]);
    for (size_t k = 0; k < count_; ++k) {
        const uint8_t* block = &ring_[((first_ + k) % capacity_) * stride];
        out.insert(out.end(), block, block + stride);
    }
    return out;
}

size_t InternalLogRecorder::Blocks() const
{
    std::lock_guard lock(mutex_);
    return count_;
}

size_t InternalLogRecorder::DumpBlocks() const
{
    std::lock_guard lock(mutex_);
    const size_t bytes = kHeader + (count_ ? 2 + count_ * (blockSize_ + 2) : 0);
    // Rounded up to whole blocks: 3 log blocks of 66 bytes make 256 + 2 + 198 = 456 bytes, which
    // is 2; an empty log is 1.
    return (bytes + 255) / 256;
}

int InternalLogRecorder::Segment() const
{
    std::lock_guard lock(mutex_);
    return segment_;
}

size_t InternalLogRecorder::Capacity() const
{
    std::lock_guard lock(mutex_);
    return capacity_;
}

void AttachInternalLog(EngineModel& engine, InternalLogRecorder& log, EcuSimulator& ecu,
                       std::function<void(size_t blocks)> recorded)
{
    engine.SetStepObserver(
        [&log, recorded = std::move(recorded)](int64_t ms, const EngineState& state) {
            log.Advance(ms, state.rpm >= kInternalLogRunningRpm);
            if (recorded)
                recorded(log.DumpBlocks());
        });
    ecu.SetInternalLog([&log] { return log.Dump(); });
}

} // namespace qyr::ecusim
