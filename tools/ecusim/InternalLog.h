#pragma once

// The simulated ECU's own log: every fast period it samples its memory at the addresses of
// the channels its "Log Code n" options name, 7 fast and 8 slow, into a 512 KB log memory laid
// out as the download reads it (version 2: a segment number after every block; a new segment
// each time the engine starts after a stop). "Log Wrap" lets it overwrite its oldest blocks
// when full, else it stops; a pulse of "Log Reset" clears it; changing the channels or the
// rate starts a fresh log. The dump selector 0x43 answers with it.
//
// The recorder holds no clock: the engine calls Advance after each of its steps.

#include "tools/ecusim/EcuSimulator.h"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace qyr::ecusim {

inline constexpr size_t kInternalLogMemory = 0x80000;
inline constexpr int kInternalLogTimeBase = 4100; // microseconds per rate step
inline constexpr int kInternalLogChannels = 15;   // 7 fast, then 8 slow
inline constexpr uint8_t kInternalLogSelector = 0x43;

// An option in memory: its address, size and, for an on/off option, its bit.
struct LogOptionCell
{
    uint16_t address = 0;
    bool word = false;
    uint16_t mask = 0; // 0: the whole value
};

struct InternalLogLayout
{
    std::array<std::optional<LogOptionCell>, kInternalLogChannels> codes; // "Log Code n"
    std::optional<LogOptionCell> rate;    // "Log Rate" (10 without it)
    std::optional<LogOptionCell> always;  // "Log Always": record with the engine stopped too
    std::optional<LogOptionCell> running; // "Log Running": only while the engine runs
    std::optional<LogOptionCell> wrap;    // "Log Wrap"
    std::optional<LogOptionCell> reset;   // "Log Reset": a rising edge clears the log
    bool bigEndian = true;
};

class InternalLogRecorder
{
public:
    // ecu outlives the recorder.
    InternalLogRecorder(EcuSimulator& ecu, InternalLogLayout layout);

    // ms of simulated time passed; running: the engine turns.
    void Advance(int64_t ms, bool running);

    // The log memory as the download reads it: the 256-byte header, then (when anything was
    // recorded) the first segment number and the blocks, oldest first, each with its number.
    // A log without blocks is the header alone.
    std::vector<uint8_t> Dump() const;
    void Clear();

    size_t Blocks() const;
    // The 256-byte blocks a dump of it reads (the header's one included).
    size_t DumpBlocks() const;
    int Segment() const;
    // Blocks the log memory holds with the present channels.
    size_t Capacity() const;

private:
    struct Settings
    {
        std::array<uint16_t, kInternalLogChannels> codes{};
        int rate = 10;
        bool operator==(const Settings&) const = default;
    };
    int Raw(const LogOptionCell& cell) const;
    bool On(const std::optional<LogOptionCell>& cell) const;
    Settings ReadSettings() const;
    void Adopt(const Settings& settings);                                 // the lock held
    void TakeRecord();                                                    // the lock held
    void AppendBlock(const std::vector<uint8_t>& block, int16_t segment); // the lock held
    void ClearLocked();

    EcuSimulator& ecu_;
    InternalLogLayout layout_;
    std::vector<uint8_t> memory_; // this step's copy of the ECU's memory

    mutable std::mutex mutex_;
    Settings settings_;
    std::array<int, kInternalLogChannels> sizes_{};
    size_t blockSize_ = 0; // B
    size_t capacity_ = 0;  // blocks
    std::vector<uint8_t> ring_;
    size_t first_ = 0; // oldest block's slot
    size_t count_ = 0;
    bool full_ = false; // stopped for want of room
    std::vector<uint8_t> block_;
    int group_ = 0;
    int64_t dueUs_ = 0; // time gathered towards the next record
    int16_t segment_ = 0;
    bool newSegment_ = false;
    bool wasRunning_ = false;
    bool resetHigh_ = false;
};

} // namespace qyr::ecusim

namespace qyr::ecusim {

class EngineModel;

// An engine below this speed is stopped: the log's "only while running" and its segments.
inline constexpr double kInternalLogRunningRpm = 300.0;

// The log records after every step of engine and answers ecu's dump of the log. Both outlive
// the recording; the engine must be advanced by one thread at a time. recorded, when given,
// hears the 256-byte blocks a dump of the log reads, after every step.
void AttachInternalLog(EngineModel& engine, InternalLogRecorder& log, EcuSimulator& ecu,
                       std::function<void(size_t blocks)> recorded = {});

} // namespace qyr::ecusim
