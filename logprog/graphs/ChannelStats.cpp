#include "logprog/graphs/ChannelStats.h"

#include "logprog/model/VelmoraImport.h"
#include "logprog/model/Vorn99Procs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace qyr::graphs {

namespace vlm = logmodel::vlm;
using logmodel::ChannelSamples;

namespace {

// Running extremes and sum over the samples in time order; times as sample numbers k
// (time = start + k x period).
struct Accumulator
{
    double Min = 0, Max = 0, Sum = 0;
    int64_t MinK = 0, MaxK = 0, Count = 0;

    void First(double v)
    {
        Min = Max = Sum = v;
        MinK = MaxK = 0;
        Count = 1;
    }
    void Add(double v, int64_t k)
    {
        if (v > Max) {
            Max = v;
            MaxK = k;
        }
        if (v < Min) {
            Min = v;
            MinK = k;
        }
        Sum += v;
        ++Count;
    }
};

// The first sample and samples first + 1 .. first + lastK of a logged channel, each pattern
// turned into its value by value. In blocks: the values first, then their extremes and sums
// in independent lanes (which the compiler vectorises); a block holding a new extreme is
// searched again for its first place, so the earliest of equal extremes still counts.
template <typename Value>
void Walk(const ChannelSamples& samples, int64_t first, int64_t lastK, Accumulator& acc,
          Value value)
{
    acc.First(value(samples.Pattern(first)));
    double mn = acc.Min, mx = acc.Max, sum = acc.Sum;
    int64_t mnN = first, mxN = first;
    constexpr int64_t Block = 2048;
    constexpr int Lanes = 8;
    double values[Block];
    for (int64_t from = first + 1; from <= first + lastK; from += Block) {
        const int64_t to = std::min(from + Block - 1, first + lastK);
        const int64_t count = to - from + 1;
        samples.ForEachPattern(
            from, to, [&](int64_t n, uint32_t pattern) { values[n - from] = value(pattern); });
        double lo[Lanes], hi[Lanes], total[Lanes];
        for (int k = 0; k < Lanes; ++k) {
            lo[k] = hi[k] = values[0];
            total[k] = 0;
        }
        int64_t i = 0;
        for (; i + Lanes <= count; i += Lanes) {
            for (int k = 0; k < Lanes; ++k) {
                const double v = values[i + k];
                lo[k] = v < lo[k] ? v : lo[k];
                hi[k] = v > hi[k] ? v : hi[k];
                total[k] += v;
            }
        }
        for (; i < count; ++i) {
            lo[0] = values[i] < lo[0] ? values[i] : lo[0];
            hi[0] = values[i] > hi[0] ? values[i] : hi[0];
            total[0] += values[i];
        }
        double blockLo = lo[0], blockHi = hi[0], blockSum = 0;
        for (int k = 0; k < Lanes; ++k) {
            blockLo = std::min(blockLo, lo[k]);
            blockHi = std::max(blockHi, hi[k]);
            blockSum += total[k];
        }
        sum += blockSum;
        if (blockHi > mx) {
            mx = blockHi;
            mxN = from + (std::find(values, values + count, blockHi) - values);
        }
        if (blockLo < mn) {
            mn = blockLo;
            mnN = from + (std::find(values, values + count, blockLo) - values);
        }
    }
    acc.Min = mn;
    acc.Max = mx;
    acc.Sum = sum;
    acc.MinK = mnN - first;
    acc.MaxK = mxN - first;
    acc.Count = 1 + std::max<int64_t>(0, lastK);
}

// One pass over the raw samples first .. first + lastK: the smallest and the largest raw value
// with the first place of each, the sum of the raw values and, with a table, the sum of their
// values (each converted once). Integer lanes in blocks, which the compiler vectorises.
struct RawPass
{
    int32_t Lo = 0, Hi = 0;
    int64_t LoN = 0, HiN = 0;
    int64_t RawSum = 0;
    double ValueSum = 0;
};

template <bool Convert, typename RawOf>
RawPass WalkRaw(const ChannelSamples& samples, int64_t first, int64_t lastK, RawOf rawOf,
                const logmodel::RawToRealTable* table = nullptr)
{
    RawPass pass;
    constexpr int64_t Block = 4096;
    constexpr int Lanes = 16;
    int32_t raws[Block];
    uint32_t patterns[Block];
    bool started = false;
    for (int64_t from = first; from <= first + lastK; from += Block) {
        const int64_t to = std::min(from + Block - 1, first + lastK);
        const int64_t count = to - from + 1;
        samples.ForEachPattern(from, to, [&](int64_t n, uint32_t pattern) {
            raws[n - from] = rawOf(pattern);
            if constexpr (Convert)
                patterns[n - from] = pattern;
        });
        int32_t lo[Lanes], hi[Lanes];
        int64_t total[Lanes];
        for (int k = 0; k < Lanes; ++k) {
            lo[k] = hi[k] = raws[0];
            total[k] = 0;
        }
        int64_t i = 0;
        for (; i + Lanes <= count; i += Lanes) {
            for (int k = 0; k < Lanes; ++k) {
                const int32_t v = raws[i + k];
                lo[k] = v < lo[k] ? v : lo[k];
                hi[k] = v > hi[k] ? v : hi[k];
                total[k] += v;
            }
        }
        for (; i < count; ++i) {
            lo[0] = std::min(lo[0], raws[i]);
            hi[0] = std::max(hi[0], raws[i]);
            total[0] += raws[i];
        }
        int32_t blockLo = lo[0], blockHi = hi[0];
        for (int k = 0; k < Lanes; ++k) {
            blockLo = std::min(blockLo, lo[k]);
            blockHi = std::max(blockHi, hi[k]);
            pass.RawSum += total[k];
        }
        if constexpr (Convert) {
            double sums[4] = {0, 0, 0, 0};
            int64_t j = 0;
            for (; j + 4 <= count; j += 4)
                for (int k = 0; k < 4; ++k)
                    sums[k] += (*table)[patterns[j + k]];
            for (; j < count; ++j)
                sums[0] += (*table)[patterns[j]];
            pass.ValueSum += (sums[0] + sums[1]) + (sums[2] + sums[3]);
        }
        // A block holding a new extreme is searched again for its first place.
        if (!started || blockHi > pass.Hi) {
            pass.Hi = blockHi;
            pass.HiN = from + (std::find(raws, raws + count, blockHi) - raws);
        }
        if (!started || blockLo < pass.Lo) {
            pass.Lo = blockLo;
            pass.LoN = from + (std::find(raws, raws + count, blockLo) - raws);
        }
        started = true;
    }
    return pass;
}

// The same pass as WalkRaw without a table, straight over the stored samples: each sample read
// once into sixteen independent lanes of extremes and sums, which the compiler turns into vector
// code, in blocks whose lane sums cannot overflow. The first place of each extreme is searched
// afterwards in the block where the extreme was first met.
template <typename Value, typename Read> RawPass LanePass(int64_t first, int64_t last, Read read)
{
    constexpr int64_t Block = 4096;
    constexpr int Lanes = 16;
    RawPass pass;
    int64_t loBlock = first, hiBlock = first;
    for (int64_t from = first; from <= last; from += Block) {
        const int64_t to = std::min(from + Block - 1, last);
        Value lo[Lanes], hi[Lanes];
        int32_t total[Lanes];
        for (int k = 0; k < Lanes; ++k) {
            lo[k] = hi[k] = read(from);
            total[k] = 0;
        }
        int64_t n = from;
        for (; n + Lanes - 1 <= to; n += Lanes) {
            for (int k = 0; k < Lanes; ++k) {
                const Value v = read(n + k);
                lo[k] = v < lo[k] ? v : lo[k];
                hi[k] = v > hi[k] ? v : hi[k];
                total[k] += v;
            }
        }
        for (; n <= to; ++n) {
            const Value v = read(n);
            lo[0] = v < lo[0] ? v : lo[0];
            hi[0] = v > hi[0] ? v : hi[0];
            total[0] += v;
        }
        int32_t blockLo = lo[0], blockHi = hi[0];
        int64_t blockSum = 0;
        for (int k = 0; k < Lanes; ++k) {
            blockLo = std::min<int32_t>(blockLo, lo[k]);
            blockHi = std::max<int32_t>(blockHi, hi[k]);
            blockSum += total[k];
        }
        pass.RawSum += blockSum;
        if (from == first || blockLo < pass.Lo) {
            pass.Lo = blockLo;
            loBlock = from;
        }
        if (from == first || blockHi > pass.Hi) {
            pass.Hi = blockHi;
            hiBlock = from;
        }
    }
    for (pass.LoN = loBlock; read(pass.LoN) != pass.Lo;)
        ++pass.LoN;
    for (pass.HiN = hiBlock; read(pass.HiN) != pass.Hi;)
        ++pass.HiN;
    return pass;
}

// WalkRaw without a table: by LanePass for whole bytes and words, the layouts of nearly every
// channel.
template <typename RawOf>
RawPass RawSumPass(const ChannelSamples& samples, int64_t first, int64_t lastK, RawOf rawOf)
{
    const uint8_t* d = samples.Bytes();
    const int64_t last = first + lastK;
    const auto word = [d](int64_t n) { return uint16_t(uint16_t(d[2 * n]) << 8 | d[2 * n + 1]); };
    const bool isSigned = samples.Signed();
    switch (samples.Kind()) {
    case ChannelSamples::Layout::Byte:
        if (isSigned)
            return LanePass<int8_t>(first, last, [d](int64_t n) { return int8_t(d[n]); });
        return LanePass<uint8_t>(first, last, [d](int64_t n) { return d[n]; });
    case ChannelSamples::Layout::Word:
        if (isSigned)
            return LanePass<int16_t>(first, last, [&](int64_t n) { return int16_t(word(n)); });
        return LanePass<uint16_t>(first, last, word);
    default:
        return WalkRaw<false>(samples, first, lastK, rawOf);
    }
}

// +1 when the table's value strictly rises with the raw value over every raw value, -1 when
// it strictly falls, else 0. Only then are the values' extremes the raw extremes, at the same
// places (equal values are equal raw values, so the earliest stays the earliest).
int Direction(const logmodel::RawToRealTable& table, bool isSigned)
{
    const auto size = uint32_t(table.Size());
    // Raw values from the lowest: a signed channel's start at the pattern of its minimum.
    const uint32_t lowest = isSigned ? size / 2 : 0;
    int direction = 0;
    double previous = table[lowest];
    for (uint32_t k = 1; k < size; ++k) {
        const double v = table[(lowest + k) & (size - 1)];
        const int step = v > previous ? 1 : v < previous ? -1 : 0;
        if (step == 0 || (direction != 0 && step != direction))
            return 0;
        direction = step;
        previous = v;
    }
    return direction;
}

} // namespace

ChannelStat CalculateChannelStat(const logmodel::TDA& tda, int32_t channel, int32_t start,
                                 int32_t end, bool real, logmodel::RawToRealCache* tables)
{
    ChannelStat stat;
    const int64_t period = std::max<int32_t>(1, tda.GetRatePeriod(channel));
    // The samples after the first: at least one, the second even beyond the end.
    const int64_t steps = std::max<int64_t>(1, end >= start ? (int64_t(end) - start) / period : 1);
    const ChannelSamples samples(tda, channel);
    Accumulator acc;
    if (samples.Kind() == ChannelSamples::Layout::None) {
        // No samples: every time reads the same value.
        const double v =
            real ? tda.GetRealValue(channel, start) : double(tda.GetRawValue(channel, start));
        acc.First(v);
        for (int64_t k = 1; k <= steps; ++k)
            acc.Add(v, k);
    } else {
        const int64_t last = samples.Count() - 1;
        const int64_t first = samples.IndexAt(start);
        // Sample k reads index first + k until the samples end; then the last one.
        const int64_t lastK = std::min<int64_t>(steps, last - first);
        const bool byteWide = samples.ByteWide();
        const bool isSigned = samples.Signed();
        const auto rawOf = [byteWide, isSigned](uint32_t bits) {
            if (!isSigned)
                return int32_t(bits);
            return byteWide ? int32_t(int8_t(uint8_t(bits))) : int32_t(int16_t(uint16_t(bits)));
        };
        // The extremes and the sum from one pass over the raw samples.
        auto fromRaw = [&](const RawPass& pass, auto value, double sum) {
            acc.Min = value(pass.Lo);
            acc.Max = value(pass.Hi);
            acc.MinK = pass.LoN - first;
            acc.MaxK = pass.HiN - first;
            acc.Sum = sum;
            acc.Count = 1 + lastK;
        };
        if (samples.Kind() == ChannelSamples::Layout::Real) {
            acc.First(samples.Stored(first));
            for (int64_t k = 1; k <= lastK; ++k)
                acc.Add(samples.Stored(first + k), k);
        } else if (!real) {
            const RawPass pass = RawSumPass(samples, first, lastK, rawOf);
            fromRaw(
                pass, [](int32_t raw) { return double(raw); }, double(pass.RawSum));
        } else {
            logmodel::RawToRealTable own;
            const logmodel::RawToRealTable& table =
                tables ? tables->Get(tda, channel) : (own = logmodel::RawToRealTable(tda, channel));
            const uint32_t mask = uint32_t(table.Size()) - 1;
            // The table's direction is worth working out for a walk at least as long.
            const int direction =
                !table.Empty() && lastK >= int64_t(table.Size()) ? Direction(table, isSigned) : 0;
            const auto& stages = tda.Outputs[size_t(channel)].Stages;
            const bool linear = stages.size() == 1 && stages[0].Kind == logmodel::dataitems::Linear;
            if (table.Empty()) {
                // A channel without a conversion: as TDA reads it, one value per time.
                acc.First(tda.GetRealValue(channel, start));
                for (int64_t k = 1; k <= lastK; ++k)
                    acc.Add(tda.GetRealValue(channel, int32_t(start + k * period)), k);
            } else if (direction != 0) {
                // One linear stage sums by its scale; any other converts each value once.
                const RawPass pass = linear ? RawSumPass(samples, first, lastK, rawOf)
                                            : WalkRaw<true>(samples, first, lastK, rawOf, &table);
                const double count = double(1 + lastK);
                const double sum =
                    linear ? stages[0].Gain * double(pass.RawSum) + stages[0].Offset * count
                           : pass.ValueSum;
                auto value = [&table, mask](int32_t raw) { return table[uint32_t(raw) & mask]; };
                if (direction > 0) {
                    fromRaw(pass, value, sum);
                } else {
                    RawPass turned = pass;
                    std::swap(turned.Lo, turned.Hi);
                    std::swap(turned.LoN, turned.HiN);
                    fromRaw(turned, value, sum);
                }
            } else {
                Walk(samples, first, lastK, acc, [&table](uint32_t p) { return table[p]; });
            }
        }
        // Past the last sample every time reads the last sample: no new extreme.
        if (steps > lastK) {
            const double tail =
                samples.Kind() == ChannelSamples::Layout::Real
                    ? samples.Stored(last)
                    : (real ? tda.GetRealValue(channel, int32_t(last * period))
                            : double(tda.GetRawValue(channel, int32_t(last * period))));
            const int64_t k = std::max<int64_t>(lastK + 1, 1);
            for (int64_t j = k; j <= steps; ++j)
                acc.Add(tail, j);
        }
    }
    stat.Minimum = acc.Min;
    stat.Maximum = acc.Max;
    stat.MinimumTime = double(start + acc.MinK * period);
    stat.MaximumTime = double(start + acc.MaxK * period);
    stat.Average = acc.Sum / double(acc.Count);
    return stat;
}

std::vector<ChannelStat> CalculateStats(const logmodel::TDA& tda, int32_t start, int32_t end,
                                        bool real, logmodel::RawToRealCache* tables)
{
    std::vector<ChannelStat> stats(size_t(std::max(0, tda.ChannelCount)));
    for (int32_t c = 0; c < tda.ChannelCount; ++c)
        stats[size_t(c)] = CalculateChannelStat(tda, c, start, end, real, tables);
    return stats;
}

const std::vector<ChannelStat>& StatsCache::Get(const logmodel::TDA& tda, int32_t start,
                                                int32_t end, bool real, int32_t group)
{
    Key key{&tda, start, end, group, real, {}};
    key.Channels.reserve(tda.Outputs.size());
    for (int32_t c = 0; c < int32_t(tda.Outputs.size()); ++c) {
        tda.LoadSamples(c); // the samples' address is the key
        key.Channels.emplace_back(tda.Outputs[size_t(c)].Data, tda.Outputs[size_t(c)].DataSize);
    }
    if (valid_ && key == key_)
        return stats_;
    // Other samples or another file: the tables are stale.
    if (!valid_ || key.Tda != key_.Tda || key.Channels != key_.Channels)
        tables_.Clear();
    stats_ = CalculateStats(tda, start, end, real, &tables_);
    key_ = std::move(key);
    valid_ = true;
    ++calculations_;
    return stats_;
}

void StatsCache::Clear()
{
    valid_ = false;
    stats_.clear();
    tables_.Clear();
}

std::string StatNumberText(double value)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    if (value == 0)
        return "0";
    // The value rounded to 5 significant digits decides the notation.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4e", value);
    char* e = std::strchr(buffer, 'e');
    const int exponent = std::atoi(e + 1);
    std::string text;
    if (exponent < 5 && std::fabs(value) >= 0.00001) {
        std::snprintf(buffer, sizeof buffer, "%.*f", std::max(0, 4 - exponent), value);
        text = buffer;
        if (text.find('.') != std::string::npos) {
            while (text.back() == '0')
                text.pop_back();
            if (text.back() == '.')
                text.pop_back();
        }
        if (text == "-0")
            text = "0";
        return text;
    }
    std::string mantissa(buffer, size_t(e - buffer));
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.back() == '0')
            mantissa.pop_back();
        if (mantissa.back() == '.')
            mantissa.pop_back();
    }
    std::snprintf(buffer, sizeof buffer, "E%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return mantissa + buffer;
}

std::string StatTimeText(double ms)
{
    return logmodel::SecondsToLapTimeText(ms / 1000.0, true);
}

std::string StatsHeader(int column)
{
    static const char* const headers[StatsColumns] = {"Channel", "Minimum",     "Time at Min",
                                                      "Maximum", "Time at Max", "Average"};
    return column >= 0 && column < StatsColumns ? headers[column] : "";
}

std::vector<std::string> StatsRowTexts(const std::string& name, const ChannelStat& stat)
{
    return {name,
            StatNumberText(stat.Minimum),
            StatTimeText(stat.MinimumTime),
            StatNumberText(stat.Maximum),
            StatTimeText(stat.MaximumTime),
            StatNumberText(stat.Average)};
}

int32_t StatsGotoTime(const ChannelStat& stat, int column)
{
    if (column == 1 || column == 2)
        return int32_t(std::lround(stat.MinimumTime));
    if (column == 3 || column == 4)
        return int32_t(std::lround(stat.MaximumTime));
    return -1;
}

std::vector<std::string> OutputGroupNames(logmodel::SessionHandle session)
{
    std::vector<std::string> names;
    if (!logmodel::VelmoraLoaded())
        return names;
    int32_t home = 0;
    if (!vlm::AddBookMark(home, session))
        return names;
    const uint16_t count = vlm::GetItemCount(logmodel::dataitems::Group, session);
    for (uint16_t k = 0; k < count; ++k) {
        vlm::GotoBookMark(home);
        std::string name;
        if (vlm::OpenItem(logmodel::dataitems::Group, k, session))
            vlm::GetText(logmodel::dataitems::Name, name, session);
        names.push_back(std::move(name));
    }
    vlm::GotoBookMark(home);
    vlm::RemoveBookMark(home);
    return names;
}

std::string TableClipboardText(const std::string& caption, int rows, int columns,
                               const std::function<std::string(int row, int column)>& cell)
{
    std::string text = caption + "\r\n";
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c)
            text += cell(r, c) + "\t";
        text += "\r\n";
    }
    return text;
}

std::string GraphRangeText(const GraphState& state, logmodel::DataFileLookup& files, bool withRange)
{
    const std::string path = files.GetDataFileName(state.Session);
    if (path.empty())
        return "";
    std::string text = std::filesystem::path(path).filename().string();
    if (!withRange)
        return text;
    logmodel::TDA* tda = nullptr;
    const int32_t distance = state.DistanceChannel();
    if (state.DistPlot && distance >= 0 && files.GetDataAccess(state.Session, tda) && tda) {
        const int32_t period = std::max<int32_t>(1, tda->GetRatePeriod(distance));
        auto at = [&](int32_t t) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.0f",
                          tda->GetRealValue(distance, t / period * period));
            return std::string(buffer);
        };
        return text + " : " + at(state.ZoomStart) + "m  to " + at(state.ZoomEnd) + "m";
    }
    return text + " : " + StatTimeText(state.ZoomStart) + " to " + StatTimeText(state.ZoomEnd);
}

} // namespace qyr::graphs

#include "logprog/graphs/GraphDrawing.h"

namespace qyr::graphs {

Colour StatsRowColour(GraphState& state, logmodel::DataFileLookup& files, int32_t channel)
{
    for (int32_t p = std::min(state.NumLines, PlotCount); p >= 1; --p) {
        const auto& list = state.Plots[size_t(p - 1)];
        for (size_t i = list.size(); i-- > 0;) {
            if (list[i].Session == state.Session && list[i].Channel == channel)
                return GraphPainter(state, files).LineColour(p, int32_t(i));
        }
    }
    return 0x000000;
}

} // namespace qyr::graphs
