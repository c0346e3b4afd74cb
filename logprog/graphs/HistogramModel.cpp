#include "logprog/graphs/HistogramModel.h"

#include "logprog/model/Vorn99Procs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace qyr::graphs {

int32_t ClampBars(int32_t bars)
{
    return std::clamp(bars, HistoMinBars, HistoMaxBars);
}

void SetAutoBounds(HistoSettings& settings)
{
    settings.Bars = ClampBars(settings.Bars);
    const int32_t n = settings.Bars;
    for (int32_t i = 0; i <= n; ++i)
        settings.Bounds[size_t(i)] =
            settings.AutoStart + (settings.AutoEnd - settings.AutoStart) * i / n;
}

bool BoundsUsable(const HistoSettings& settings)
{
    const double span = settings.Bounds[size_t(ClampBars(settings.Bars))] - settings.Bounds[0];
    return std::isfinite(span) && span != 0;
}

HistoBarRule::HistoBarRule(const std::array<double, HistoSlots>& bounds, int32_t n)
    : b_(bounds), n_(std::clamp(n, 0, HistoSlots - 1))
{
    rising_ = n_ > 0;
    for (int32_t i = 0; i < n_ && rising_; ++i)
        rising_ = b_[size_t(i)] < b_[size_t(i) + 1]; // NaN fails too
    if (!rising_)
        return;
    const double span = b_[size_t(n_)] - b_[0];
    if (!std::isfinite(span))
        return;
    // Equal within rounding, as SetAutoBounds makes them; the bar found is checked anyway.
    const double width = span / n_;
    even_ = true;
    for (int32_t i = 0; i < n_ && even_; ++i)
        even_ = std::abs((b_[size_t(i) + 1] - b_[size_t(i)]) - width) <= width * 1e-9;
    scale_ = n_ / span;
}

int32_t HistoBarRule::BySearch(double v) const
{
    if (rising_) {
        // The last bound at or below v; NaN is at or below none.
        const auto* end = b_.data() + n_ + 1;
        const auto* above = std::upper_bound(b_.data(), end, v);
        const auto i = int32_t(above - b_.data()) - 1;
        return i >= 0 && i < n_ && b_[size_t(i)] <= v ? i : n_;
    }
    for (int32_t i = 0; i < n_; ++i)
        if (b_[size_t(i)] <= v && v < b_[size_t(i) + 1])
            return i;
    return n_;
}

namespace {

using logmodel::ChannelSamples;

// The time mode's values and percentages from the collected times.
void FinishTimes(HistoResult& r, const std::array<int64_t, HistoSlots>& time)
{
    // A zoom of no length counts as 1 ms, as a distance of 0 counts as 1.
    const double span = r.End - r.Start == 0 ? 1 : double(r.End) - double(r.Start);
    for (int i = 0; i < HistoSlots; ++i) {
        r.Value[size_t(i)] = double(time[size_t(i)]);
        r.Percent[size_t(i)] = r.Value[size_t(i)] / span * 100;
    }
}

// A logged channel whose samples are read in place through a raw-to-real table, with the
// answer the histogram wants of a value (its bar, or whether a condition holds) worked out
// once per raw pattern instead of once per time.
struct PatternChannel
{
    ChannelSamples samples;
    std::vector<uint8_t> answer; // per pattern

    // False unless the channel is a logged 8- or 16-bit channel with samples.
    bool Open(const logmodel::TDA& tda, int32_t channel)
    {
        samples = ChannelSamples(tda, channel);
        using Layout = ChannelSamples::Layout;
        const Layout kind = samples.Kind();
        return !samples.Empty() && samples.Period() >= 1 &&
               (kind == Layout::Byte || kind == Layout::Word || kind == Layout::WordByte);
    }
    // answer[pattern] = f(the pattern's value, as RawToRealTable holds it). Straight into the
    // byte table: a table of 65,536 doubles made afresh costs more in page faults than the
    // values themselves. key(value) is monotone in the value and f a function of the key (a
    // bar's place among rising bounds, a condition's outcome): a scale that keeps or turns
    // round the raw order then has runs of raw values with one answer, found by halving.
    template <typename F, typename Key>
    void Answer(const logmodel::TDA& tda, int32_t channel, F&& f, Key&& key, bool ordered = true)
    {
        const bool byteWide = samples.ByteWide();
        const bool isSigned = samples.Signed();
        answer.resize(byteWide ? 256 : 65536);
        const int32_t size = int32_t(answer.size());
        auto rawOf = [&](uint32_t bits) {
            if (!isSigned)
                return int32_t(bits);
            return byteWide ? int32_t(int8_t(uint8_t(bits))) : int32_t(int16_t(uint16_t(bits)));
        };
        const int32_t lowest = isSigned ? -size / 2 : 0, highest = lowest + size - 1;
        if (!ordered || !Monotone(tda, channel) || !std::isfinite(tda.RawToReal(channel, lowest)) ||
            !std::isfinite(tda.RawToReal(channel, highest))) {
            for (uint32_t bits = 0; bits < answer.size(); ++bits)
                answer[bits] = f(tda.RawToReal(channel, rawOf(bits)));
            return;
        }
        // Raw values [a, b] take the answer of a; a raw value's pattern is its low bits.
        auto fill = [&](int32_t a, int32_t b, uint8_t value) {
            for (int32_t from = a; from <= b;) {
                const int32_t to = from < 0 ? std::min(b, -1) : b;
                const uint32_t at = uint32_t(from) & uint32_t(size - 1);
                std::fill_n(answer.begin() + at, to - from + 1, value);
                from = to + 1;
            }
        };
        auto keyAt = [&](int32_t raw) { return key(tda.RawToReal(channel, raw)); };
        // Every raw value between two of one key has that key too.
        auto split = [&](auto& self, int32_t a, auto keyA, int32_t b, auto keyB) -> void {
            if (keyA == keyB) {
                fill(a, b, f(tda.RawToReal(channel, a)));
                return;
            }
            if (b - a <= 1) {
                fill(a, a, f(tda.RawToReal(channel, a)));
                fill(b, b, f(tda.RawToReal(channel, b)));
                return;
            }
            const int32_t middle = a + (b - a) / 2;
            const auto keyMiddle = keyAt(middle);
            self(self, a, keyA, middle, keyMiddle);
            self(self, middle, keyMiddle, b, keyB);
        };
        split(split, lowest, keyAt(lowest), highest, keyAt(highest));
    }

    // Every stage linear with a finite gain and offset: each value follows the raw value in
    // one direction, in floating point too (a product and a sum round monotonically). Finite
    // values at both ends of the raw range then keep every value between finite.
    static bool Monotone(const logmodel::TDA& tda, int32_t channel)
    {
        if (channel < 0 || channel >= tda.ChannelCount)
            return false;
        const logmodel::TOutput& output = tda.Outputs[size_t(channel)];
        if (output.IsMaths || output.Stages.empty())
            return false;
        for (const logmodel::TSensors& stage : output.Stages)
            if (stage.Kind != logmodel::dataitems::Linear || !std::isfinite(stage.Gain) ||
                !std::isfinite(stage.Offset))
                return false;
        return true;
    }
};

// The sample index of a channel at each time of a walk t0, t0 + step, ...: the quotient and
// remainder of t by the period carried along, so that no time needs a division; clamped to
// the samples as ChannelSamples::IndexAt clamps.
class IndexWalk
{
public:
    IndexWalk() = default;
    IndexWalk(const ChannelSamples& s, int64_t t0, int32_t step)
        : period_(s.Period()), last_(s.Count() - 1), index_(t0 / period_), rest_(t0 % period_),
          stepIndex_(step / period_), stepRest_(step % period_)
    {}
    int64_t Index() const { return index_ < last_ ? index_ : last_; }
    void Next()
    {
        index_ += stepIndex_;
        rest_ += stepRest_;
        if (rest_ >= period_) {
            rest_ -= period_;
            ++index_;
        }
    }

private:
    int64_t period_ = 1, last_ = 0, index_ = 0, rest_ = 0, stepIndex_ = 0, stepRest_ = 0;
};

// Enough times to pay for working out every pattern's answer before the walk.
bool WorthTables(int64_t steps, const std::vector<const PatternChannel*>& channels)
{
    int64_t entries = 0;
    for (const PatternChannel* c : channels)
        entries += c->samples.ByteWide() ? 256 : 65536;
    return steps * 4 >= entries;
}

// The time mode's walk when the base channel and every condition channel are logged 8- or
// 16-bit channels with a conversion table: the bar of each pattern of the base channel and the
// outcome of each condition for each pattern of its channel are looked up in byte tables, the
// base channel is walked sample by sample and the condition channels by carried indices. Same
// times, values, comparisons and order as the general walk, so the same result. False when the
// channels do not allow it (the caller then takes the general walk).
bool CountTimesByPattern(const logmodel::TDA& tda, const HistoSettings& settings, int32_t n,
                         int32_t start, int32_t end, bool join2, bool join3,
                         std::array<int64_t, HistoSlots>& time)
{
    PatternChannel base;
    if (!base.Open(tda, settings.BaseChannel))
        return false;
    const int32_t p = std::max<int32_t>(1, tda.GetRatePeriod(settings.BaseChannel));
    if (base.samples.Period() != p)
        return false;
    const int32_t conditions = !settings.When ? 0 : join3 ? 3 : join2 ? 2 : 1;
    std::array<PatternChannel, 3> mods;
    std::vector<const PatternChannel*> all{&base};
    for (int32_t k = 0; k < conditions; ++k) {
        if (!mods[size_t(k)].Open(tda, settings.Mods[size_t(k)].Channel))
            return false;
        all.push_back(&mods[size_t(k)]);
    }
    const int64_t first = FirstMultiple(start, p);
    if (first > end)
        return true;
    const int64_t steps = (int64_t(end) - first) / p + 1;
    if (!WorthTables(steps, all))
        return false;

    const HistoBarRule barOf(settings.Bounds, n);
    auto barKey = [&](double v) { return v < settings.Bounds[0] ? -1 : barOf.Of(v); };
    // Bars follow the value only when the bounds rise; otherwise every pattern is asked.
    bool rising = true;
    for (int32_t i = 0; i < n && rising; ++i)
        rising = settings.Bounds[size_t(i)] < settings.Bounds[size_t(i) + 1];
    base.Answer(
        tda, settings.BaseChannel, [&](double v) { return uint8_t(barOf.Of(v)); }, barKey, rising);
    for (int32_t k = 0; k < conditions; ++k) {
        const ChannelCondition& c = settings.Mods[size_t(k)];
        auto outcome = [&c](double v) { return uint8_t(TestCondition(c, v) ? 1 : 0); };
        mods[size_t(k)].Answer(tda, c.Channel, outcome, outcome);
    }

    // Counts per bar; slot n collects the values in no bar.
    std::array<int64_t, HistoSlots + 1> count{};
    const uint8_t* bar = base.answer.data();
    std::array<IndexWalk, 3> walks;
    std::array<const uint8_t*, 3> pass{};
    bool samePeriod = true;
    for (int32_t k = 0; k < conditions; ++k) {
        walks[size_t(k)] = IndexWalk(mods[size_t(k)].samples, first, p);
        pass[size_t(k)] = mods[size_t(k)].answer.data();
        samePeriod = samePeriod && mods[size_t(k)].samples.Period() == p;
    }
    auto holds = [&]() {
        bool c = true;
        if (conditions >= 1) {
            c = pass[0][mods[0].samples.Pattern(walks[0].Index())] != 0;
            walks[0].Next();
        }
        if (conditions >= 2) {
            const bool c2 = pass[1][mods[1].samples.Pattern(walks[1].Index())] != 0;
            walks[1].Next();
            c = JoinConditions(c, settings.Join2, c2);
        }
        if (conditions >= 3) {
            const bool c3 = pass[2][mods[2].samples.Pattern(walks[2].Index())] != 0;
            walks[2].Next();
            c = JoinConditions(c, settings.Join3, c3);
        }
        return c;
    };
    // Times within the base channel's samples, then times past its last sample (which read
    // the last sample).
    const int64_t k0 = first / p, kEnd = k0 + steps - 1;
    const int64_t lastSample = base.samples.Count() - 1;
    const int64_t kIn = std::min(kEnd, lastSample);
    if (conditions > 0 && samePeriod && k0 <= kIn) {
        // Conditions at the base channel's period read the base channel's sample numbers: in
        // blocks, each condition's outcomes first, then the bars counted by adding the joined
        // outcome (no branch on it), in four sets of counts so that a run of samples in one bar
        // does not wait on its own last count.
        constexpr int64_t Block = 4096;
        uint8_t held[Block], next[Block];
        std::array<std::array<int64_t, HistoSlots + 1>, 4> counts{};
        auto outcomes = [&](int32_t k, int64_t from, int64_t to, uint8_t* out) {
            const ChannelSamples& c = mods[size_t(k)].samples;
            const uint8_t* yes = pass[size_t(k)];
            const int64_t last = c.Count() - 1, inside = std::min(to, last);
            if (from <= inside)
                c.ForEachPattern(from, inside, [&](int64_t n, uint32_t pattern) {
                    out[n - from] = yes[pattern];
                });
            // Past the condition channel's last sample, its last sample holds.
            const uint8_t tail = yes[c.Pattern(last)];
            for (int64_t n = std::max(from, inside + 1); n <= to; ++n)
                out[n - from] = tail;
        };
        for (int64_t from = k0; from <= kIn; from += Block) {
            const int64_t to = std::min(from + Block - 1, kIn);
            const int64_t size = to - from + 1;
            outcomes(0, from, to, held);
            for (int32_t k = 1; k < conditions; ++k) {
                outcomes(k, from, to, next);
                const bool both = (k == 1 ? settings.Join2 : settings.Join3) == JoinAnd;
                for (int64_t i = 0; i < size; ++i)
                    held[i] = both ? uint8_t(held[i] & next[i]) : uint8_t(held[i] | next[i]);
            }
            base.samples.ForEachPattern(from, to, [&](int64_t n, uint32_t pattern) {
                counts[size_t(n & 3)][bar[pattern]] += held[n - from];
            });
        }
        for (const auto& set : counts)
            for (size_t i = 0; i < count.size(); ++i)
                count[i] += set[i];
        if (kEnd > lastSample) {
            const int64_t tail = std::max(k0, lastSample + 1);
            for (int32_t k = 0; k < conditions; ++k)
                walks[size_t(k)] = IndexWalk(mods[size_t(k)].samples, tail * p, p);
        }
    } else if (conditions == 0) {
        std::array<std::array<int64_t, HistoSlots + 1>, 4> counts{};
        base.samples.ForEachPattern(
            k0, kIn, [&](int64_t n, uint32_t pattern) { ++counts[size_t(n & 3)][bar[pattern]]; });
        for (const auto& set : counts)
            for (size_t i = 0; i < count.size(); ++i)
                count[i] += set[i];
    } else {
        base.samples.ForEachPattern(k0, kIn, [&](int64_t, uint32_t pattern) {
            if (holds())
                ++count[bar[pattern]];
        });
    }
    if (kEnd > lastSample) {
        const uint8_t last = bar[base.samples.Pattern(lastSample)];
        for (int64_t k = std::max(k0, lastSample + 1); k <= kEnd; ++k)
            if (holds())
                ++count[last];
    }
    for (int32_t i = 0; i < n; ++i)
        time[size_t(i)] = count[size_t(i)] * p;
    return true;
}

} // namespace

HistoResult CalculateHistogram(const logmodel::TDA& tda, const HistoSettings& settings,
                               int32_t zoomStart, int32_t zoomEnd, int32_t distanceChannel)
{
    HistoResult r;
    const int32_t n = ClampBars(settings.Bars);
    r.Start = std::max(zoomStart, 0);
    r.End = zoomEnd;
    r.Distance = distanceChannel >= 0;
    const bool join2 = settings.When && settings.Join2 != JoinNone;
    const bool join3 = join2 && settings.Join3 != JoinNone;
    if (!r.Distance) {
        std::array<int64_t, HistoSlots> time{};
        if (CountTimesByPattern(tda, settings, n, r.Start, r.End, join2, join3, time)) {
            FinishTimes(r, time);
            return r;
        }
    }
    // A channel not asked about reads nothing.
    const ChannelReader base(tda, settings.BaseChannel);
    const ChannelReader m1(tda, settings.When ? settings.Mods[0].Channel : -1),
        m2(tda, join2 ? settings.Mods[1].Channel : -1),
        m3(tda, join3 ? settings.Mods[2].Channel : -1);
    const ChannelReader distance(tda, distanceChannel);
    const int32_t p = base.Period();
    const HistoBarRule barOf(settings.Bounds, n);

    std::array<int64_t, HistoSlots> time{};  // collected ms
    std::array<int64_t, HistoSlots> since{}; // distance mode: ms since the last rise
    std::array<double, HistoSlots> dist{};
    double D = 0;
    int64_t T = r.Start;
    if (r.Distance) {
        D = distance.At(r.Start);
        r.StartDistance = int32_t(std::lround(distance.At(r.Start)));
        r.EndDistance = int32_t(std::lround(distance.At(r.End)));
    }
    for (int64_t t = FirstMultiple(r.Start, p); t <= r.End; t += p) {
        const auto at = int32_t(t);
        bool c = true;
        if (settings.When) {
            c = TestCondition(settings.Mods[0], m1.At(at));
            if (join2) {
                c = JoinConditions(c, settings.Join2, TestCondition(settings.Mods[1], m2.At(at)));
                if (join3)
                    c = JoinConditions(c, settings.Join3,
                                       TestCondition(settings.Mods[2], m3.At(at)));
            }
        }
        if (c) {
            const int32_t i = barOf.Of(base.At(at));
            if (i < n)
                (r.Distance ? since : time)[size_t(i)] += p;
        }
        if (r.Distance) {
            const double d = distance.At(at);
            if (d > D) {
                for (int32_t i = 0; i < HistoSlots; ++i) {
                    dist[size_t(i)] += (d - D) * double(since[size_t(i)]) / double(t - T);
                    since[size_t(i)] = 0;
                }
                D = d;
                T = t;
            }
        }
    }
    if (r.Distance) {
        const double span = r.EndDistance - r.StartDistance == 0
                                ? 1
                                : double(r.EndDistance) - double(r.StartDistance);
        for (int i = 0; i < HistoSlots; ++i) {
            r.Value[size_t(i)] = std::round(dist[size_t(i)]);
            r.Percent[size_t(i)] = r.Value[size_t(i)] / span * 100;
        }
    } else {
        FinishTimes(r, time);
    }
    return r;
}

HistoAxis HistogramAxis(const HistoResult& result, int32_t bars)
{
    HistoAxis a;
    const int32_t n = ClampBars(bars);
    double m = 0;
    for (int32_t i = 0; i < n; ++i)
        m = std::max(m, result.Value[size_t(i)]);
    a.R = result.Distance ? double(result.EndDistance) - double(result.StartDistance)
                          : double(result.End) - double(result.Start);
    if (a.R == 0)
        a.R = 1;
    a.F = result.Distance ? m / a.R : m / a.R * 100;
    a.P = a.F >= 10 ? std::min(100, (int32_t(a.F / 10) + 1) * 10) : int32_t(a.F) + 1;
    const double e = result.Distance ? a.R * a.P : a.R * a.P / 100;
    a.E = std::max<int64_t>(1, std::llround(e));
    return a;
}

std::string HistogramYLabel(const HistoAxis& axis, int32_t i)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", double(axis.E) / axis.R * i / 4 * 100);
    return text;
}

std::string HistogramTitle(const logmodel::TDA& tda, const HistoSettings& settings)
{
    std::string title = tda.GetChannelName(settings.BaseChannel);
    if (!settings.When)
        return title;
    auto condition = [&tda](const ChannelCondition& c) {
        return tda.GetChannelName(c.Channel) + DirectionText(c.Above) +
               logmodel::FormatReal(c.Limit);
    };
    title += " with " + condition(settings.Mods[0]);
    if (settings.Join2 == JoinNone)
        return title;
    title += (settings.Join2 == JoinAnd ? " AND " : " OR ") + condition(settings.Mods[1]);
    if (settings.Join3 != JoinNone)
        title += (settings.Join3 == JoinAnd ? " AND " : " OR ") + condition(settings.Mods[2]);
    return title;
}

std::vector<int32_t> HistogramLabelsShown(const std::vector<std::pair<int32_t, int32_t>>& spans,
                                          int32_t gap)
{
    const int32_t n = int32_t(spans.size());
    // Bounds need not rise: any two drawn labels are checked, not only neighbours.
    auto apart = [&](int32_t a, int32_t b) {
        const auto& p = spans[size_t(a)];
        const auto& q = spans[size_t(b)];
        return p.second + gap <= q.first || q.second + gap <= p.first;
    };
    auto fits = [&](const std::vector<int32_t>& shown) {
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                if (!apart(shown[i], shown[j]))
                    return false;
        return true;
    };
    for (int32_t k = 1; k < n; ++k) {
        std::vector<int32_t> shown;
        for (int32_t i = 0; i < n; i += k)
            shown.push_back(i);
        if (!fits(shown))
            continue;
        // The last bound closes the axis: it takes the place of a drawn one too close to it.
        if (shown.back() != n - 1) {
            std::vector<int32_t> withLast = shown;
            withLast.push_back(n - 1);
            if (!fits(withLast) && withLast.size() > 2)
                withLast.erase(withLast.end() - 2);
            if (fits(withLast))
                shown = std::move(withLast);
        }
        return shown;
    }
    if (n == 0)
        return {};
    return {0};
}

const HistoResult& HistoCache::Get(const logmodel::TDA& tda, const HistoSettings& settings,
                                   int32_t zoomStart, int32_t zoomEnd, int32_t distanceChannel)
{
    if (valid_ && tda_ == &tda && settings_ == settings && start_ == zoomStart && end_ == zoomEnd &&
        distance_ == distanceChannel)
        return result_;
    result_ = CalculateHistogram(tda, settings, zoomStart, zoomEnd, distanceChannel);
    valid_ = true;
    tda_ = &tda;
    settings_ = settings;
    start_ = zoomStart;
    end_ = zoomEnd;
    distance_ = distanceChannel;
    ++calculations_;
    return result_;
}

} // namespace qyr::graphs
