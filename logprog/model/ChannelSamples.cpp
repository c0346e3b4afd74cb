/*
 * Gives loops direct access to a channel's stored samples and precomputes their real values. The
 * ChannelSamples constructor turns the channel's output description into a layout, and RawExtremes
 * uses that to pick one loop for the whole range. RawToRealTable uses the same layout to list
 * every bit pattern a sample can have, and RawToRealCache keeps those tables per TDA and channel.
 * The samples are pointed to, not copied, so the TDA must keep them in place while a
 * ChannelSamples is used.
 */
#include "logprog/model/ChannelSamples.h"

#include "logprog/model/Vorn99Procs.h"

#include <algorithm>

namespace qyr::logmodel {

ChannelSamples::ChannelSamples(const TDA& tda, int32_t channel)
{
    // Every early return leaves the member defaults: Layout::None, no samples, and a period of 1
    // that IndexAt can divide by. This test also comes before Outputs is indexed with channel.
    if (!tda.LoadSamples(channel))
        return;
    const TOutput& output = tda.Outputs[size_t(channel)];
    if (output.RateIndex >= RatePeriods.size() || !output.Data || output.DataSize <= 0)
        return;
    period_ = RatePeriods[output.RateIndex];
    data_ = output.Data;
    signed_ = output.IsSigned;
    if (output.IsMaths) {
        layout_ = Layout::Real;
        // Whole division drops an incomplete last sample: 20 bytes give 2 reals. The 16-bit count
        // below does the same.
        count_ = output.DataSize / 8;
        return;
    }
    if (output.EightBit) {
        layout_ = Layout::Byte;
        count_ = output.DataSize;
        return;
    }
    count_ = output.DataSize / 2;
    // The last stage's Shift counts bits from 1, and 0 means the whole word is used. Shift 5 gives
    // shiftBits_ 4, so the word 0x1234 yields 0x23. The remainder keeps the shift below 32, where
    // it is defined.
    const uint8_t shift = output.Stages.empty() ? 0 : output.Stages.back().Shift;
    if (shift != 0) {
        layout_ = Layout::WordByte;
        shiftBits_ = uint8_t((shift - 1) % 32);
    } else {
        layout_ = Layout::Word;
    }
}

namespace {

// Tight loops the compiler can keep in registers: the sample width and signedness are fixed
// for the whole walk.
template <typename Value, typename Read>
void Extremes(int64_t first, int64_t last, int32_t& low, int32_t& high, Read read)
{
    // An empty range must leave before read(first), which could lie outside the samples.
    if (first > last)
        return;
    // Sixteen lanes of independent extremes, which the compiler turns into vector code.
    constexpr int Lanes = 16;
    // All lanes start from the first sample, so a lane that sees no further value cannot distort
    // the result.
    Value lo[Lanes], hi[Lanes];
    for (int k = 0; k < Lanes; ++k)
        lo[k] = hi[k] = read(first);
    int64_t n = first;
    // Runs only while a full block fits. For samples 0 to 20, one block takes 0 to 15 and the loop
    // after it puts 16 to 20 into lane 0.
    for (; n + Lanes - 1 <= last; n += Lanes) {
        for (int k = 0; k < Lanes; ++k) {
            const Value v = read(n + k);
            lo[k] = v < lo[k] ? v : lo[k];
            hi[k] = v > hi[k] ? v : hi[k];
        }
    }
    for (; n <= last; ++n) {
        const Value v = read(n);
        lo[0] = v < lo[0] ? v : lo[0];
        hi[0] = v > hi[0] ? v : hi[0];
    }
    // Merges into the caller's values instead of replacing them, so the caller must seed low and
    // high and may gather several ranges.
    for (int k = 0; k < Lanes; ++k) {
        low = std::min<int32_t>(low, lo[k]);
        high = std::max<int32_t>(high, hi[k]);
    }
}

} // namespace

// The range is not checked against Count(); the caller keeps it inside the samples. Layouts None
// and Real change nothing.
void ChannelSamples::RawExtremes(int64_t first, int64_t last, int32_t& low, int32_t& high) const
{
    const uint8_t* d = data_;
    auto word = [d](int64_t n) { return uint16_t(uint16_t(d[2 * n]) << 8 | d[2 * n + 1]); };
    switch (layout_) {
    case Layout::Byte:
        if (signed_)
            Extremes<int8_t>(first, last, low, high, [d](int64_t n) { return int8_t(d[n]); });
        else
            Extremes<uint8_t>(first, last, low, high, [d](int64_t n) { return d[n]; });
        break;
    case Layout::Word:
        if (signed_)
            Extremes<int16_t>(first, last, low, high, [&](int64_t n) { return int16_t(word(n)); });
        else
            Extremes<uint16_t>(first, last, low, high, word);
        break;
    case Layout::WordByte: {
        const uint8_t shift = shiftBits_;
        // The cut to 8 bits comes before the sign is applied: 0x0FF0 shifted by 4 is 0xFF, which
        // reads as -1 here and as 255 in the unsigned branch.
        if (signed_)
            Extremes<int8_t>(first, last, low, high,
                             [&](int64_t n) { return int8_t(uint8_t(word(n) >> shift)); });
        else
            Extremes<uint8_t>(first, last, low, high,
                              [&](int64_t n) { return uint8_t(word(n) >> shift); });
        break;
    }
    default:
        break;
    }
}

RawToRealTable::RawToRealTable(const TDA& tda, int32_t channel)
{
    const ChannelSamples samples(tda, channel);
    // The table stays empty for these layouts, and operator[] does not check its index, so callers
    // must test Empty() first.
    if (samples.Kind() == ChannelSamples::Layout::None ||
        samples.Kind() == ChannelSamples::Layout::Real)
        return;
    const bool byteWide = samples.ByteWide();
    const uint32_t size = byteWide ? 256 : 65536;
    values_.resize(size);
    for (uint32_t bits = 0; bits < size; ++bits) {
        int32_t raw = int32_t(bits);
        // The index stays the unsigned pattern while the converted value carries the sign: entry
        // 0xFFFF of a signed 16-bit channel holds the real value of -1, and entry 0x80 of a signed
        // byte channel that of -128.
        if (samples.Signed())
            raw = byteWide ? int32_t(int8_t(uint8_t(bits))) : int32_t(int16_t(uint16_t(bits)));
        values_[bits] = tda.RawToReal(channel, raw);
    }
}

const RawToRealTable& RawToRealCache::Get(const TDA& tda, int32_t channel)
{
    const auto key = std::make_pair(&tda, channel);
    auto it = tables_.find(key);
    // Searching first keeps a hit from rebuilding a table, which takes up to 65536 conversions.
    // The returned reference survives later insertions into the map, but not Clear().
    if (it == tables_.end())
        it = tables_.emplace(key, RawToRealTable(tda, channel)).first;
    return it->second;
}

} // namespace qyr::logmodel
