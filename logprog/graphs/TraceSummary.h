#pragma once

// The extremes of a channel's samples by level, so a redraw finds each pixel column's minimum
// and maximum without walking its samples. Base blocks of 32 samples keep their extremes in
// pairs, each pair with the extremes from the start of its group of 8 pairs up to it and from it
// to the group's end; level k (from GroupLevel up) holds the extremes of every whole block of
// 2^k samples. A range is answered from the blocks at its ends that do not make a whole pair;
// the pairs within a group from those side extremes or, away from both of the group's ends,
// from their blocks; pairs across groups from the side extremes at both ends and the coarsest
// levels' blocks that cover the groups between; the partial blocks at its edges from the raw
// samples: exactly the answer of a walk over every sample of the range. A column's end thus
// reads one or two entries beside each other and a few of dense coarse levels however many
// samples it spans: a long run's columns would otherwise read a block at every level, each far
// from the one before.
//
// Logged channels keep raw values: the graph converts a column's raw extremes, so the summary
// serves any calibration chain. Stored maths channels keep their values by level from the base
// blocks up, folded as the walk folds them (std::max from -1e300, std::min from 1e300: NaN never
// wins).
#include "logprog/model/ChannelSamples.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

namespace qyr::graphs {

// Memory for a summary's larger levels on the system's large pages where it has them: a level
// of a long run spans megabytes and a redraw reads it a few blocks per pixel column far apart,
// one page-table walk each on small pages.
namespace detail {
void* AllocateLarge(size_t bytes);
void FreeLarge(void* p, size_t bytes);
} // namespace detail

template <typename T> struct LargePageAllocator
{
    using value_type = T;
    LargePageAllocator() = default;
    template <typename U> LargePageAllocator(const LargePageAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(detail::AllocateLarge(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { detail::FreeLarge(p, n * sizeof(T)); }
    template <typename U> bool operator==(const LargePageAllocator<U>&) const { return true; }
};

class TraceSummary
{
public:
    // Blocks of 32 samples and up: the edges of a range read at most 31 samples each. Groups of
    // 8 pairs of blocks: the summary of a 16-bit channel takes about an eighth of its samples'
    // size.
    static constexpr int BaseLevel = 5;
    static constexpr int64_t BaseBlock = int64_t(1) << BaseLevel;
    static constexpr int GroupBits = 3; // pairs a group
    static constexpr int64_t GroupPairs = int64_t(1) << GroupBits;
    static constexpr int GroupLevel = BaseLevel + 1 + GroupBits;

    explicit TraceSummary(const logmodel::ChannelSamples& samples);

    // As samples.RawExtremes over [first, last] of a logged channel; samples are those the
    // summary was made of.
    void RawExtremes(const logmodel::ChannelSamples& samples, int64_t first, int64_t last,
                     int32_t& low, int32_t& high) const;
    // The raw extremes of consecutive columns of a logged channel, each as RawExtremes gives
    // it: column c covers samples [edges[c], edges[c + 1]], sharing its last sample with the
    // next column's first; edges never fall. lows and highs take one value a column.
    void ColumnExtremes(const logmodel::ChannelSamples& samples, std::span<const int64_t> edges,
                        std::span<int32_t> lows, std::span<int32_t> highs) const;
    // The fold of a stored maths channel's samples [first, last] into low and high.
    void StoredExtremes(const logmodel::ChannelSamples& samples, int64_t first, int64_t last,
                        double& low, double& high) const;

    // How many levels it holds: the base blocks and the coarser levels.
    size_t Levels() const
    {
        return stored_.empty() ? raw_.size() + !pairs_.empty() : stored_.size();
    }
    // Bytes held.
    size_t Bytes() const;
    // Unique among the summaries made in this process: what was found of the samples a summary
    // was made of holds while that summary is kept.
    uint64_t Serial() const { return serial_; }

private:
    // Raw values as keys that keep their order in 16 unsigned bits: signed samples with their
    // sign bit flipped.
    struct RawPair
    {
        uint16_t low;
        uint16_t high;
    };
    struct StoredPair
    {
        double low;
        double high;
    };
    // Two base blocks' extremes (a lone last block's partner never wins), and those from the
    // first pair of their group up to them and from them to the group's last pair (or the last).
    struct BlockPair
    {
        RawPair block[2];
        RawPair before;
        RawPair after;
    };
    using RawLevel = std::vector<RawPair, LargePageAllocator<RawPair>>;
    int32_t Decode(uint16_t key) const;

    uint64_t serial_;
    uint16_t flip_ = 0;
    bool byteWide_ = false;
    bool signed_ = false;
    std::vector<BlockPair, LargePageAllocator<BlockPair>> pairs_;
    int64_t blocks_ = 0;
    std::vector<RawLevel> raw_;                   // index 0: level GroupLevel, whole groups
    std::vector<std::vector<StoredPair>> stored_; // likewise, for maths channels
};

// The summaries of the traces a graph window draws, each made the first time a redraw needs
// it and kept while the window draws that channel: a full redraw drops those it did not draw.
// An entry stands for one channel's samples at one place and size; the window clears all when
// its file's channels are rebuilt (maths recalculated, distance repaired in place).
class TraceSummaries
{
public:
    // The summary of a channel's samples, made when missing.
    const TraceSummary& Get(const logmodel::TDA& tda, int32_t channel,
                            const logmodel::ChannelSamples& samples);
    // The channel is drawn in this redraw: its summary, if any, stays.
    void Touch(const logmodel::TDA& tda, int32_t channel, const logmodel::ChannelSamples& samples);
    // A full redraw starts and ends: summaries of channels it did not draw are dropped.
    void BeginRedraw();
    void EndRedraw();
    void Clear() { entries_.clear(); }
    size_t Count() const { return entries_.size(); }
    // How many summaries have been made, for the tests that a redraw reuses them.
    int64_t Made() const { return made_; }

private:
    // The run-data object, its session, the channel, and where and how its samples lie.
    using Key = std::tuple<const logmodel::TDA*, int32_t, int32_t, const void*, int64_t, int>;
    static Key KeyOf(const logmodel::TDA& tda, int32_t channel,
                     const logmodel::ChannelSamples& samples);
    struct Entry
    {
        std::unique_ptr<TraceSummary> summary;
        int64_t drawn = 0;
    };
    std::map<Key, Entry> entries_;
    int64_t redraw_ = 0;
    bool inRedraw_ = false;
    int64_t made_ = 0;
};

} // namespace qyr::graphs
