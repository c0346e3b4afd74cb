#pragma once

// The samples of one channel as a read-only block, for the loops that walk every sample
// (drawing, statistics, histogram, alarms, XY plot). They read in place what TDA reads through
// GetRawValue and GetRealValue, without a call per sample; a raw-to-real table built once per
// channel gives exactly TDA::RawToReal's value for every raw sample of an 8- or 16-bit channel.
#include "logprog/model/DataAccess.h"

#include <bit>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace qyr::logmodel {

class ChannelSamples
{
public:
    enum class Layout : uint8_t
    {
        None,     // no samples (missing or negative channel, no data)
        Byte,     // one byte a sample
        Word,     // a 16-bit sample, high byte first
        WordByte, // 8 bits of a 16-bit sample, from bit (Shift - 1)
        Real,     // a stored maths result: 8-byte reals, least significant byte first
    };

    ChannelSamples() = default;
    // The samples of a channel of tda; Layout::None for an index out of range.
    ChannelSamples(const TDA& tda, int32_t channel);

    Layout Kind() const { return layout_; }
    bool Empty() const { return count_ <= 0; }
    int64_t Count() const { return count_; }
    int32_t Period() const { return period_; }
    bool Signed() const { return signed_; }
    // Raw values are 8 bits wide (a table of 256 entries), else 16 bits (65536).
    bool ByteWide() const { return layout_ == Layout::Byte || layout_ == Layout::WordByte; }

    // The sample that holds time t (ms): t div the period, clamped to the samples.
    int64_t IndexAt(int64_t t) const
    {
        if (count_ <= 0 || t <= 0)
            return 0;
        const int64_t n = t / period_;
        return n < count_ ? n : count_ - 1;
    }

    // The sample's bits, unsigned: the index into the raw-to-real table.
    uint32_t Pattern(int64_t n) const
    {
        switch (layout_) {
        case Layout::Byte:
            return data_[n];
        case Layout::Word:
            return uint32_t(data_[2 * n]) << 8 | data_[2 * n + 1];
        case Layout::WordByte:
            return uint8_t((uint32_t(data_[2 * n]) << 8 | data_[2 * n + 1]) >> shiftBits_);
        default:
            return 0;
        }
    }
    // The raw value as TDA::GetRawValue gives it.
    int32_t Raw(int64_t n) const
    {
        const uint32_t bits = Pattern(n);
        if (!signed_)
            return int32_t(bits);
        return ByteWide() ? int32_t(int8_t(uint8_t(bits))) : int32_t(int16_t(uint16_t(bits)));
    }
    // f(n, pattern) for every sample n of [first, last], the layout decided once for the
    // whole walk; nothing for a stored maths channel or a channel without samples.
    template <typename F> void ForEachPattern(int64_t first, int64_t last, F&& f) const
    {
        const uint8_t* d = data_;
        switch (layout_) {
        case Layout::Byte:
            for (int64_t n = first; n <= last; ++n)
                f(n, uint32_t(d[n]));
            break;
        case Layout::Word:
            for (int64_t n = first; n <= last; ++n)
                f(n, uint32_t(d[2 * n]) << 8 | d[2 * n + 1]);
            break;
        case Layout::WordByte:
            for (int64_t n = first; n <= last; ++n)
                f(n, uint32_t(uint8_t((uint32_t(d[2 * n]) << 8 | d[2 * n + 1]) >> shiftBits_)));
            break;
        default:
            break;
        }
    }
    // The samples as stored (the layout says how), for loops that read them in vectors.
    const uint8_t* Bytes() const { return data_; }
    // The smallest and largest raw value of samples [first, last] of a logged channel; low
    // and high keep what they held when the range is empty.
    void RawExtremes(int64_t first, int64_t last, int32_t& low, int32_t& high) const;
    // A stored maths result.
    double Stored(int64_t n) const
    {
        uint64_t bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = bits << 8 | data_[8 * n + i];
        return std::bit_cast<double>(bits);
    }

private:
    const uint8_t* data_ = nullptr;
    int64_t count_ = 0;
    int32_t period_ = 1;
    uint8_t shiftBits_ = 0;
    bool signed_ = false;
    Layout layout_ = Layout::None;
};

// Every raw value of an 8- or 16-bit channel through its calibration chain, indexed by the
// sample's bits (ChannelSamples::Pattern).
class RawToRealTable
{
public:
    RawToRealTable() = default;
    RawToRealTable(const TDA& tda, int32_t channel);

    bool Empty() const { return values_.empty(); }
    size_t Size() const { return values_.size(); }
    double operator[](uint32_t pattern) const { return values_[pattern]; }

private:
    std::vector<double> values_;
};

// The tables of the channels a window reads, each built on first use. A rebuilt run-data
// object (new conversion tables, maths recalculated) makes them stale: Clear then.
class RawToRealCache
{
public:
    const RawToRealTable& Get(const TDA& tda, int32_t channel);
    void Clear() { tables_.clear(); }

private:
    std::map<std::pair<const TDA*, int32_t>, RawToRealTable> tables_;
};

} // namespace qyr::logmodel
