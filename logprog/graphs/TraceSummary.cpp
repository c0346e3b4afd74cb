#include "logprog/graphs/TraceSummary.h"

#include "platform/os/VectorPaths.h"

#include <algorithm>
#include <atomic>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <limits>
#include <new>
#include <sys/mman.h>

namespace qyr::graphs {

using logmodel::ChannelSamples;

namespace detail {
namespace {

constexpr size_t LargePage = size_t(2) << 20;
// Below this a level takes ordinary memory: a large page would be mostly empty.
constexpr size_t LargeFrom = size_t(1) << 20;

size_t Rounded(size_t bytes)
{
    return (bytes + LargePage - 1) & ~(LargePage - 1);
}

} // namespace

void* AllocateLarge(size_t bytes)
{
    if (bytes < LargeFrom)
        return ::operator new(bytes);
    // Mapped with a large page's room to spare, then trimmed to start on one.
    const size_t length = Rounded(bytes);
    void* mapped = mmap(nullptr, length + LargePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto at = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t start = (at + LargePage - 1) & ~(LargePage - 1);
    if (start > at)
        munmap(mapped, start - at);
    if (const size_t after = (at + length + LargePage) - (start + length); after > 0)
        munmap(reinterpret_cast<void*>(start + length), after);
    void* p = reinterpret_cast<void*>(start);
    madvise(p, length, MADV_HUGEPAGE); // a hint: without it the pages are small
    return p;
}

void FreeLarge(void* p, size_t bytes)
{
    if (bytes < LargeFrom)
        ::operator delete(p);
    else
        munmap(p, Rounded(bytes));
}

} // namespace detail

namespace {

// Each level from the one below: the pair of blocks that makes each block, a lone last block
// left out (a range never reaches it: it is read at the level below).
template <typename Level, typename Join> void BuildLevels(std::vector<Level>& levels, Join join)
{
    while (levels.back().size() >= 2) {
        const Level& below = levels.back();
        Level level(below.size() / 2);
        for (size_t i = 0; i < level.size(); ++i)
            level[i] = join(below[2 * i], below[2 * i + 1]);
        levels.push_back(std::move(level));
    }
}

// The whole blocks [a, b) of level 0 as the coarsest blocks that cover them, each passed to
// take: at every level a lone block at either end, then up to the next.
template <typename Level, typename Take>
void CoverBlocks(const std::vector<Level>& levels, int64_t a, int64_t b, Take take)
{
    for (size_t level = 0; a < b && level < levels.size(); ++level) {
        const Level& blocks = levels[level];
        if (a & 1)
            take(blocks[size_t(a++)]);
        if (b & 1)
            take(blocks[size_t(--b)]);
        a >>= 1;
        b >>= 1;
    }
}

// Each block's smallest and largest key, any layout: a stretch of blocks' keys at a time, then
// each block's extremes over plain keys, loops of a fixed length the compiler turns into vector
// instructions.
template <typename Put>
void KeyBlocks(const ChannelSamples& samples, int64_t blocks, uint16_t flip, Put put)
{
    constexpr int64_t Stretch = 256;
    constexpr int BaseLevel = TraceSummary::BaseLevel;
    uint16_t keys[Stretch << BaseLevel];
    for (int64_t i = 0; i < blocks; i += Stretch) {
        const int64_t count = std::min(Stretch, blocks - i);
        const int64_t from = i << BaseLevel;
        samples.ForEachPattern(
            from, from + (count << BaseLevel) - 1,
            [&](int64_t n, uint32_t pattern) { keys[n - from] = uint16_t(pattern) ^ flip; });
        for (int64_t k = 0; k < count; ++k) {
            const uint16_t* block = keys + (k << BaseLevel);
            uint16_t low = 0xFFFF, high = 0;
            for (int j = 0; j < TraceSummary::BaseBlock; ++j) {
                low = block[j] < low ? block[j] : low;
                high = block[j] > high ? block[j] : high;
            }
            put(i + k, low, high);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Each block's smallest and largest key of 16-bit samples, high byte first: 32 samples are two
// vectors, whose lanes are folded to eight and then to one by the processor's minimum-position
// instruction (the largest as the smallest of the complements).
template <typename Put>
__attribute__((target("avx2"))) void WordBlocksAvx2(const uint8_t* data, int64_t blocks,
                                                    uint16_t flip, Put put)
{
    static_assert(TraceSummary::BaseBlock == 32);
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                          0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i flips = _mm256_set1_epi16(short(flip));
    const __m128i ones = _mm_set1_epi16(-1);
    for (int64_t i = 0; i < blocks; ++i) {
        // A page ahead: the processor's own fetching ahead stops at each page's end (a quarter
        // less time on a long run).
        _mm_prefetch(reinterpret_cast<const char*>(data + 64 * i + 4096), _MM_HINT_T0);
        const auto* at = reinterpret_cast<const __m256i*>(data + 64 * i);
        const __m256i a =
            _mm256_xor_si256(_mm256_shuffle_epi8(_mm256_loadu_si256(at), swap), flips);
        const __m256i b =
            _mm256_xor_si256(_mm256_shuffle_epi8(_mm256_loadu_si256(at + 1), swap), flips);
        const __m256i low16 = _mm256_min_epu16(a, b);
        const __m256i high16 = _mm256_max_epu16(a, b);
        const __m128i low8 =
            _mm_min_epu16(_mm256_castsi256_si128(low16), _mm256_extracti128_si256(low16, 1));
        const __m128i high8 =
            _mm_max_epu16(_mm256_castsi256_si128(high16), _mm256_extracti128_si256(high16, 1));
        put(i, uint16_t(_mm_cvtsi128_si32(_mm_minpos_epu16(low8))),
            uint16_t(~_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(high8, ones)))));
    }
}
#endif

// The whole base blocks inside [first, last]: [a, b), empty when there are none.
void WholeBlocks(int64_t first, int64_t last, int64_t& a, int64_t& b)
{
    a = (first + TraceSummary::BaseBlock - 1) >> TraceSummary::BaseLevel;
    b = (last + 1) >> TraceSummary::BaseLevel;
}

// The extremes of the keys of a whole base block up to and including at, and from at on.
void SideExtremes(const uint16_t* keys, int at, uint16_t& lowBefore, uint16_t& highBefore,
                  uint16_t& lowAfter, uint16_t& highAfter)
{
    for (int j = 0; j < int(TraceSummary::BaseBlock); ++j) {
        if (j <= at) {
            lowBefore = std::min(lowBefore, keys[j]);
            highBefore = std::max(highBefore, keys[j]);
        }
        if (j >= at) {
            lowAfter = std::min(lowAfter, keys[j]);
            highAfter = std::max(highAfter, keys[j]);
        }
    }
}

#if defined(__SSE2__)
// As SideExtremes, eight keys an instruction.
void SideExtremesSse2(const uint16_t* keys, int at, uint16_t& lowBefore, uint16_t& highBefore,
                      uint16_t& lowAfter, uint16_t& highAfter)
{
    // Keys outside a side are masked to what never wins (all ones for the lowest, zero for the
    // highest), then their top bit is flipped for the processor's signed 16-bit extremes.
    const __m128i top = _mm_set1_epi16(int16_t(0x8000));
    const __m128i ones = _mm_set1_epi16(-1);
    __m128i lowB = _mm_set1_epi16(0x7FFF), highB = top, lowA = lowB, highA = top;
    for (int v = 0; v < int(TraceSummary::BaseBlock); v += 8) {
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + v));
        const __m128i j =
            _mm_setr_epi16(int16_t(v), int16_t(v + 1), int16_t(v + 2), int16_t(v + 3),
                           int16_t(v + 4), int16_t(v + 5), int16_t(v + 6), int16_t(v + 7));
        const __m128i before = _mm_cmplt_epi16(j, _mm_set1_epi16(int16_t(at + 1)));
        const __m128i after = _mm_cmpgt_epi16(j, _mm_set1_epi16(int16_t(at - 1)));
        lowB = _mm_min_epi16(lowB,
                             _mm_xor_si128(_mm_or_si128(k, _mm_andnot_si128(before, ones)), top));
        highB = _mm_max_epi16(highB, _mm_xor_si128(_mm_and_si128(k, before), top));
        lowA =
            _mm_min_epi16(lowA, _mm_xor_si128(_mm_or_si128(k, _mm_andnot_si128(after, ones)), top));
        highA = _mm_max_epi16(highA, _mm_xor_si128(_mm_and_si128(k, after), top));
    }
    const auto lowest = [](__m128i x) {
        x = _mm_min_epi16(x, _mm_srli_si128(x, 8));
        x = _mm_min_epi16(x, _mm_srli_si128(x, 4));
        x = _mm_min_epi16(x, _mm_srli_si128(x, 2));
        return uint16_t(_mm_cvtsi128_si32(x) ^ 0x8000);
    };
    const auto highest = [](__m128i x) {
        x = _mm_max_epi16(x, _mm_srli_si128(x, 8));
        x = _mm_max_epi16(x, _mm_srli_si128(x, 4));
        x = _mm_max_epi16(x, _mm_srli_si128(x, 2));
        return uint16_t(_mm_cvtsi128_si32(x) ^ 0x8000);
    };
    lowBefore = lowest(lowB);
    highBefore = highest(highB);
    lowAfter = lowest(lowA);
    highAfter = highest(highA);
}
#endif

} // namespace

namespace {
std::atomic<uint64_t> gSummaries{0}; // made so far
} // namespace

TraceSummary::TraceSummary(const ChannelSamples& samples) : serial_(++gSummaries)
{
    const int64_t blocks = samples.Count() >> BaseLevel;
    if (blocks <= 0)
        return;
    if (samples.Kind() == ChannelSamples::Layout::Real) {
        std::vector<StoredPair> base(static_cast<size_t>(blocks));
        for (int64_t i = 0; i < blocks; ++i) {
            double low = 1e300, high = -1e300;
            for (int64_t n = i << BaseLevel, end = n + BaseBlock; n < end; ++n) {
                const double v = samples.Stored(n);
                high = std::max(high, v);
                low = std::min(low, v);
            }
            base[size_t(i)] = {low, high};
        }
        stored_.push_back(std::move(base));
        BuildLevels(stored_, [](const StoredPair& l, const StoredPair& r) {
            return StoredPair{std::min(l.low, r.low), std::max(l.high, r.high)};
        });
        return;
    }
    byteWide_ = samples.ByteWide();
    signed_ = samples.Signed();
    flip_ = !signed_ ? 0 : byteWide_ ? 0x80 : 0x8000;
    blocks_ = blocks;
    // A lone last block's partner is what never wins.
    pairs_.assign(static_cast<size_t>((blocks + 1) >> 1),
                  BlockPair{{{0xFFFF, 0}, {0xFFFF, 0}}, {0xFFFF, 0}, {0xFFFF, 0}});
    BlockPair* const pairs = pairs_.data();
    auto put = [pairs](int64_t i, uint16_t low, uint16_t high) {
        pairs[i >> 1].block[i & 1] = {low, high};
    };
    const uint16_t flip = flip_;
#if defined(__x86_64__) || defined(__i386__)
    if (samples.Kind() == ChannelSamples::Layout::Word && os::UseAvx2())
        WordBlocksAvx2(samples.Bytes(), blocks, flip, put);
    else
#endif
        KeyBlocks(samples, blocks, flip, put);
    // Each group's running extremes from either end over the whole pairs (a lone last block
    // is never part of one), and each whole group's own at the level above the pairs.
    const int64_t count = blocks >> 1;
    const int64_t groups = (blocks >> 1) >> GroupBits;
    RawLevel whole(static_cast<size_t>(groups));
    auto join = [](RawPair a, RawPair b) {
        return RawPair{std::min(a.low, b.low), std::max(a.high, b.high)};
    };
    for (int64_t from = 0; from < count; from += GroupPairs) {
        const int64_t to = std::min(count, from + GroupPairs);
        RawPair run{0xFFFF, 0};
        for (int64_t i = from; i < to; ++i) {
            BlockPair& pair = pairs[i];
            run = join(run, join(pair.block[0], pair.block[1]));
            pair.before = run;
        }
        run = {0xFFFF, 0};
        for (int64_t i = to - 1; i >= from; --i) {
            BlockPair& pair = pairs[i];
            run = join(run, join(pair.block[0], pair.block[1]));
            pair.after = run;
        }
        if (from >> GroupBits < groups)
            whole[size_t(from >> GroupBits)] = run;
    }
    if (groups > 0) {
        raw_.push_back(std::move(whole));
        BuildLevels(raw_, [](const RawPair& l, const RawPair& r) {
            return RawPair{std::min(l.low, r.low), std::max(l.high, r.high)};
        });
    }
}

int32_t TraceSummary::Decode(uint16_t key) const
{
    const uint32_t bits = uint32_t(key) ^ flip_;
    if (!signed_)
        return int32_t(bits);
    return byteWide_ ? int32_t(int8_t(uint8_t(bits))) : int32_t(int16_t(uint16_t(bits)));
}

void TraceSummary::RawExtremes(const ChannelSamples& samples, int64_t first, int64_t last,
                               int32_t& low, int32_t& high) const
{
    if (first > last)
        return;
    const int64_t edges[2] = {first, last};
    int32_t columnLow = 0, columnHigh = 0;
    ColumnExtremes(samples, edges, {&columnLow, 1}, {&columnHigh, 1});
    low = std::min(low, columnLow);
    high = std::max(high, columnHigh);
}

void TraceSummary::ColumnExtremes(const ChannelSamples& samples, std::span<const int64_t> edges,
                                  std::span<int32_t> lows, std::span<int32_t> highs) const
{
    const size_t columns = edges.empty() ? 0 : edges.size() - 1;
    // Per column: the keys of its extremes so far, and the whole groups between its ends'
    // groups [a, b) while they are covered level by level. A column without whole blocks reads
    // its samples.
    std::vector<int64_t> as(columns), bs(columns);
    std::vector<uint16_t> lowKeys(columns, 0xFFFF), highKeys(columns, 0);
    std::vector<uint8_t> whole(columns);
    const BlockPair* const pairs = pairs_.data();
    const int64_t wholePairs = blocks_ >> 1;
    for (size_t c = 0; c < columns; ++c) {
        int64_t a = 0, b = 0;
        WholeBlocks(edges[c], edges[c + 1], a, b);
        whole[c] = !pairs_.empty() && a < b;
        as[c] = bs[c] = 0;
        if (!whole[c]) {
            lows[c] = std::numeric_limits<int32_t>::max();
            highs[c] = std::numeric_limits<int32_t>::min();
            samples.RawExtremes(edges[c], edges[c + 1], lows[c], highs[c]);
            continue;
        }
        // The blocks at either end that are half of a pair, then the whole pairs [pa, pb).
        RawPair keys{0xFFFF, 0};
        auto take = [&keys](RawPair block) {
            keys = {std::min(keys.low, block.low), std::max(keys.high, block.high)};
        };
        if (a & 1)
            take(pairs[a >> 1].block[1]);
        const int64_t pa = (a + 1) >> 1;
        if (b & 1)
            take(pairs[(b - 1) >> 1].block[0]);
        const int64_t pb = b >> 1;
        if (pa < pb) {
            const int64_t groupA = pa >> GroupBits, groupB = (pb - 1) >> GroupBits;
            if (groupA != groupB) {
                // Across groups: the side extremes at both ends; the groups between follow.
                take(pairs[pa].after);
                take(pairs[pb - 1].before);
                as[c] = groupA + 1;
                bs[c] = groupB;
            } else if ((pa & (GroupPairs - 1)) == 0) {
                take(pairs[pb - 1].before);
            } else if ((pb & (GroupPairs - 1)) == 0 || pb == wholePairs) {
                take(pairs[pa].after);
            } else {
                for (int64_t i = pa; i < pb; ++i) {
                    take(pairs[i].block[0]);
                    take(pairs[i].block[1]);
                }
            }
        }
        lowKeys[c] = keys.low;
        highKeys[c] = keys.high;
    }
    // The covering blocks a level at a time, every column's in the order of memory (the
    // columns follow one another), a lone block at either end as CoverBlocks takes them. No
    // branch on which are taken (a coin's toss each): both ends are read, those not taken at
    // the level's first block instead (always at hand: the end's own block would miss for
    // nothing) and masked to what never wins, so the reads of many columns are in flight at once.
    for (const RawLevel& level : raw_) {
        const RawPair* blocks = level.data();
        bool more = false;
        for (size_t c = 0; c < columns; ++c) {
            int64_t a = as[c], b = bs[c];
            const bool live = a < b;
            const bool takeL = live && (a & 1), takeR = live && (b & 1);
            const RawPair l = blocks[takeL ? a : 0], r = blocks[takeR ? b - 1 : 0];
            const uint16_t inL = takeL ? 0xFFFF : 0, inR = takeR ? 0xFFFF : 0;
            lowKeys[c] = std::min({lowKeys[c], uint16_t(l.low | ~inL), uint16_t(r.low | ~inR)});
            highKeys[c] = std::max({highKeys[c], uint16_t(l.high & inL), uint16_t(r.high & inR)});
            a += takeL;
            b -= takeR;
            as[c] = a >> 1;
            bs[c] = b >> 1;
            more |= as[c] < bs[c];
        }
        if (!more)
            break;
    }
    // The partial blocks at the columns' edges. A column's last partial block is the next one's
    // first (the block holding the sample the two share), so each is read once for both, and
    // only when its whole block's extremes could widen what either column has.
    const bool base = !pairs_.empty();
    auto couldWiden = [&](int64_t block, size_t c) {
        if (block >= blocks_)
            return true;
        const RawPair& keys = pairs[block >> 1].block[block & 1];
        return keys.low < lowKeys[c] || keys.high > highKeys[c];
    };
    // First which edges' blocks are read, then their samples in one tight walk (many of them
    // in flight at once: each lies on a page of its own in a long run), then their extremes.
    std::vector<uint32_t> reads;
    std::vector<uint8_t> sides;
    for (size_t e = 0; base && e <= columns; ++e) {
        const int64_t s = edges[e];
        const int64_t block = s >> BaseLevel;
        // The column before ends inside the block, the column after starts inside it.
        const bool before =
            e > 0 && whole[e - 1] && ((s + 1) & (BaseBlock - 1)) != 0 && couldWiden(block, e - 1);
        const bool after =
            e < columns && whole[e] && (s & (BaseBlock - 1)) != 0 && couldWiden(block, e);
        if (before || after) {
            reads.push_back(uint32_t(e));
            sides.push_back(uint8_t(before | after << 1));
        }
    }
    // A batch of blocks' keys at a time, kept in the first level of the cache.
    constexpr size_t Batch = 64;
    uint16_t keys[Batch][BaseBlock];
    const uint16_t flip = flip_;
    [[maybe_unused]] const bool plain = os::ScalarForced();
    for (size_t from = 0; from < reads.size(); from += Batch) {
        const size_t count = std::min(Batch, reads.size() - from);
        for (size_t i = 0; i < count; ++i) {
            const int64_t start = edges[reads[from + i]] >> BaseLevel << BaseLevel;
            // Into a local array first: the samples are bytes, which a store through a pointer
            // might change as far as the compiler knows, and that keeps the loop scalar.
            uint16_t block[BaseBlock] = {};
            auto key = [&](int64_t n, uint32_t pattern) {
                block[n - start] = uint16_t(pattern ^ flip);
            };
            // A whole block in a loop of fixed length (a few vector instructions), or the last
            // block of the samples, short of a whole one, which holds only a column's end.
            if (start + BaseBlock <= samples.Count())
                samples.ForEachPattern(start, start + BaseBlock - 1, key);
            else
                samples.ForEachPattern(start, samples.Count() - 1, key);
            std::copy_n(block, BaseBlock, keys[i]);
        }
        for (size_t i = 0; i < count; ++i) {
            const size_t e = reads[from + i];
            const int64_t s = edges[e];
            const int64_t start = s >> BaseLevel << BaseLevel;
            const int at = int(s - start);
            uint16_t lowBefore = 0xFFFF, highBefore = 0, lowAfter = 0xFFFF, highAfter = 0;
            if (start + BaseBlock <= samples.Count()) {
#if defined(__SSE2__)
                if (!plain)
                    SideExtremesSse2(keys[i], at, lowBefore, highBefore, lowAfter, highAfter);
                else
#endif
                    SideExtremes(keys[i], at, lowBefore, highBefore, lowAfter, highAfter);
            } else {
                for (int j = 0; j <= at; ++j) {
                    lowBefore = std::min(lowBefore, keys[i][j]);
                    highBefore = std::max(highBefore, keys[i][j]);
                }
            }
            if (sides[from + i] & 1) {
                lowKeys[e - 1] = std::min(lowKeys[e - 1], lowBefore);
                highKeys[e - 1] = std::max(highKeys[e - 1], highBefore);
            }
            if (sides[from + i] & 2) {
                lowKeys[e] = std::min(lowKeys[e], lowAfter);
                highKeys[e] = std::max(highKeys[e], highAfter);
            }
        }
    }
    for (size_t c = 0; c < columns; ++c) {
        if (whole[c]) {
            lows[c] = Decode(lowKeys[c]);
            highs[c] = Decode(highKeys[c]);
        }
    }
}

void TraceSummary::StoredExtremes(const ChannelSamples& samples, int64_t first, int64_t last,
                                  double& low, double& high) const
{
    int64_t a = 0, b = 0;
    WholeBlocks(first, last, a, b);
    auto fold = [&](int64_t from, int64_t to) {
        for (int64_t n = from; n <= to; ++n) {
            const double v = samples.Stored(n);
            high = std::max(high, v);
            low = std::min(low, v);
        }
    };
    if (stored_.empty() || a >= b) {
        fold(first, last);
        return;
    }
    fold(first, (a << BaseLevel) - 1);
    CoverBlocks(stored_, a, b, [&](const StoredPair& block) {
        high = std::max(high, block.high);
        low = std::min(low, block.low);
    });
    fold(b << BaseLevel, last);
}

size_t TraceSummary::Bytes() const
{
    size_t bytes = 0;
    bytes += pairs_.size() * sizeof(BlockPair);
    for (const auto& level : raw_)
        bytes += level.size() * sizeof(RawPair);
    for (const auto& level : stored_)
        bytes += level.size() * sizeof(StoredPair);
    return bytes;
}

TraceSummaries::Key TraceSummaries::KeyOf(const logmodel::TDA& tda, int32_t channel,
                                          const ChannelSamples& samples)
{
    const logmodel::TOutput& output = tda.Outputs[size_t(channel)];
    return {&tda,        tda.Session,     channel,
            output.Data, output.DataSize, int(samples.Kind()) << 1 | int(samples.Signed())};
}

const TraceSummary& TraceSummaries::Get(const logmodel::TDA& tda, int32_t channel,
                                        const ChannelSamples& samples)
{
    Entry& entry = entries_[KeyOf(tda, channel, samples)];
    if (!entry.summary) {
        entry.summary = std::make_unique<TraceSummary>(samples);
        ++made_;
    }
    entry.drawn = redraw_;
    return *entry.summary;
}

void TraceSummaries::Touch(const logmodel::TDA& tda, int32_t channel, const ChannelSamples& samples)
{
    const auto it = entries_.find(KeyOf(tda, channel, samples));
    if (it != entries_.end())
        it->second.drawn = redraw_;
}

void TraceSummaries::BeginRedraw()
{
    ++redraw_;
    inRedraw_ = true;
}

void TraceSummaries::EndRedraw()
{
    if (!inRedraw_)
        return;
    inRedraw_ = false;
    std::erase_if(entries_, [&](const auto& item) { return item.second.drawn != redraw_; });
}

} // namespace qyr::graphs
