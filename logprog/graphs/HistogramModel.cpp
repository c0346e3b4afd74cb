#include "HistogramModel.h"

#include "logprog/model/Vorn99Procs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

HistoResult CalculateHistogram(const logmodel::TDA& tda, const HistoSettings& settings,
                               int32_t zoomStart, int32_t zoomEnd, int32_t distanceChannel)
{
    HistoResult r;
    const int32_t n = ClampBars(settings.Bars);
    const auto& b = settings.Bounds;
    r.Start = std::max(zoomStart, 0);
    r.End = zoomEnd;
    r.Distance = distanceChannel >= 0;
    const bool join2 = settings.When && settings.Join2 != JoinNone;
    const bool join3 = join2 && settings.Join3 != JoinNone;
    // A channel not asked about reads nothing.
    const ChannelReader base(tda, settings.BaseChannel);
    const ChannelReader m1(tda, settings.When ? settings.Mods[0].Channel : -1),
        m2(tda, join2 ? settings.Mods[1].Channel : -1),
        m3(tda, join3 ? settings.Mods[2].Channel : -1);
    const ChannelReader distance(tda, distanceChannel);
    const int32_t p = base.Period();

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
            const double v = base.At(at);
            for (int32_t i = 0; i < n; ++i) {
                if (b[size_t(i)] <= v && v < b[size_t(i) + 1]) {
                    (r.Distance ? since : time)[size_t(i)] += p;
                    break;
                }
            }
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
        // A zoom of no length counts as 1 ms, as a distance of 0 counts as 1.
        const double span = r.End - r.Start == 0 ? 1 : double(r.End) - double(r.Start);
        for (int i = 0; i < HistoSlots; ++i) {
            r.Value[size_t(i)] = double(time[size_t(i)]);
            r.Percent[size_t(i)] = r.Value[size_t(i)] / span * 100;
        }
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
