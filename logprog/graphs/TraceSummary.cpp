#include "logprog/graphs/TraceSummary.h"

#include <algorithm>
#include <immintrin.h>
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
template <typename Pair>
void KeyBlocks(const ChannelSamples& samples, int64_t blocks, uint16_t flip, Pair* out)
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
            out[i + k] = {low, high};
        }
    }
}

// Each block's smallest and largest key of 16-bit samples, high byte first: 32 samples are two
// vectors, whose lanes are folded to eight and then to one by the processor's minimum-position
// instruction (the largest as the smallest of the complements).
template <typename Pair>
__attribute__((target("avx2"))) void WordBlocksAvx2(const uint8_t* data, int64_t blocks,
                                                    uint16_t flip, Pair* out)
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
        out[i].low = uint16_t(_mm_cvtsi128_si32(_mm_minpos_epu16(low8)));
        out[i].high = uint16_t(~_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(high8, ones))));
    }
}

// The whole base blocks inside [first, last]: [a, b), empty when there are none.
void WholeBlocks(int64_t first, int64_t last, int64_t& a, int64_t& b)
{
    a = (first + TraceSummary::BaseBlock - 1) >> TraceSummary::BaseLevel;
    b = (last + 1) >> TraceSummary::BaseLevel;
}

} // namespace

TraceSummary::TraceSummary(const ChannelSamples& samples)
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
    RawLevel base(static_cast<size_t>(blocks));
    const uint16_t flip = flip_;
    if (samples.Kind() == ChannelSamples::Layout::Word && __builtin_cpu_supports("avx2"))
        WordBlocksAvx2(samples.Bytes(), blocks, flip, base.data());
    else
        KeyBlocks(samples, blocks, flip, base.data());
    raw_.push_back(std::move(base));
    BuildLevels(raw_, [](const RawPair& l, const RawPair& r) {
        return RawPair{std::min(l.low, r.low), std::max(l.high, r.high)};
    });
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
    int64_t a = 0, b = 0;
    WholeBlocks(first, last, a, b);
    if (raw_.empty() || a >= b) {
        samples.RawExtremes(first, last, low, high);
        return;
    }
    uint16_t lowKey = 0xFFFF, highKey = 0;
    CoverBlocks(raw_, a, b, [&](const RawPair& block) {
        lowKey = std::min(lowKey, block.low);
        highKey = std::max(highKey, block.high);
    });
    // The partial blocks at the ends: their samples (far apart in a long run, so each a miss of
    // every cache) are read only when their whole block's extremes could widen the answer.
    const uint32_t flip = flip_;
    auto edge = [&](int64_t, uint32_t pattern) {
        const uint16_t key = uint16_t(pattern ^ flip);
        lowKey = key < lowKey ? key : lowKey;
        highKey = key > highKey ? key : highKey;
    };
    const auto& base = raw_.front();
    auto partial = [&](int64_t block, int64_t from, int64_t to) {
        if (from > to || (size_t(block) < base.size() && base[size_t(block)].low >= lowKey &&
                          base[size_t(block)].high <= highKey))
            return;
        samples.ForEachPattern(from, to, edge);
    };
    partial(a - 1, first, (a << BaseLevel) - 1);
    partial(b, b << BaseLevel, last);
    low = std::min(low, Decode(lowKey));
    high = std::max(high, Decode(highKey));
}

void TraceSummary::Prefetch(const ChannelSamples& samples, int64_t first) const
{
    int64_t block = first >> BaseLevel;
    // The raw samples are loaded, not prefetched: each column of a long run lies on a page of
    // its own, where the processor was seen to drop the prefetches. Nothing waits on the loads.
    if (const int64_t start = block << BaseLevel;
        start >= 0 && start + BaseBlock <= samples.Count()) {
        const uint32_t ends = samples.Pattern(start) + samples.Pattern(start + BaseBlock - 1);
        asm volatile("" : : "r"(ends));
    }
    for (const RawLevel& level : raw_) {
        if (size_t(block) < level.size())
            __builtin_prefetch(&level[size_t(block)]);
        block >>= 1;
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
