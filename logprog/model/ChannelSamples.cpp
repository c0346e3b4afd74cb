#include "ChannelSamples.h"

#include "Vorn99Procs.h"

namespace qyr::logmodel {

ChannelSamples::ChannelSamples(const TDA& tda, int32_t channel)
{
    if (channel < 0 || channel >= int32_t(tda.Outputs.size()))
        return;
    const TOutput& output = tda.Outputs[size_t(channel)];
    if (output.RateIndex >= RatePeriods.size() || !output.Data || output.DataSize <= 0)
        return;
    period_ = RatePeriods[output.RateIndex];
    data_ = output.Data;
    signed_ = output.IsSigned;
    if (output.IsMaths) {
        layout_ = Layout::Real;
        count_ = output.DataSize / 8;
        return;
    }
    if (output.EightBit) {
        layout_ = Layout::Byte;
        count_ = output.DataSize;
        return;
    }
    count_ = output.DataSize / 2;
    const uint8_t shift = output.Stages.empty() ? 0 : output.Stages.back().Shift;
    if (shift != 0) {
        layout_ = Layout::WordByte;
        shiftBits_ = uint8_t((shift - 1) % 32);
    } else {
        layout_ = Layout::Word;
    }
}

RawToRealTable::RawToRealTable(const TDA& tda, int32_t channel)
{
    const ChannelSamples samples(tda, channel);
    if (samples.Kind() == ChannelSamples::Layout::None ||
        samples.Kind() == ChannelSamples::Layout::Real)
        return;
    const bool byteWide = samples.ByteWide();
    const uint32_t size = byteWide ? 256 : 65536;
    values_.resize(size);
    for (uint32_t bits = 0; bits < size; ++bits) {
        int32_t raw = int32_t(bits);
        if (samples.Signed())
            raw = byteWide ? int32_t(int8_t(uint8_t(bits))) : int32_t(int16_t(uint16_t(bits)));
        values_[bits] = tda.RawToReal(channel, raw);
    }
}

const RawToRealTable& RawToRealCache::Get(const TDA& tda, int32_t channel)
{
    const auto key = std::make_pair(&tda, channel);
    auto it = tables_.find(key);
    if (it == tables_.end())
        it = tables_.emplace(key, RawToRealTable(tda, channel)).first;
    return it->second;
}

} // namespace qyr::logmodel
