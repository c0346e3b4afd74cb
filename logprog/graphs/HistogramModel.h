#pragma once

// The histogram without a window: the share of a zoom range's time (or, plotted against
// distance, of its distance) that one channel spends in each of 5 to 20 value bands, counted
// only while up to three conditions hold; the y-axis rule of its drawing; and a cache, since the
// graph asks for it after every cursor jump. The window (THistogram), qyrlogdata and the
// benchmark share it.
#include "logprog/graphs/ChannelReader.h"

#include "logprog/model/DataAccess.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qyr::graphs {

inline constexpr int HistoSlots = 21;
inline constexpr int HistoMinBars = 5;
inline constexpr int HistoMaxBars = 20;

struct HistoSettings
{
    int32_t BaseChannel = 0;
    bool When = false;
    std::array<ChannelCondition, 3> Mods{};
    int32_t Join2 = JoinNone, Join3 = JoinNone;
    int32_t Bars = 10;
    bool AutoRanges = true;
    double AutoStart = 0, AutoEnd = 0;
    std::array<double, HistoSlots> Bounds{};
    bool operator==(const HistoSettings&) const = default;
};

// A bar count from elsewhere (a template) brought into 5..20 before any array is sized.
int32_t ClampBars(int32_t bars);
// Bounds i = start + (end - start) i / n, i = 0..n.
void SetAutoBounds(HistoSettings& settings);
// Whether the bounds span a range (first and last bound differ): equal ones draw nothing.
bool BoundsUsable(const HistoSettings& settings);

// The bar of a value: the first bar i of n with bounds[i] <= v < bounds[i + 1], or n when no
// bar holds it (below the first bound, at or past the last, NaN). The one rule of both walks,
// the long runs' per-pattern tables and the short zooms' values. Equally spaced bounds find
// the bar by one division, rising ones by a binary search, others (hand-entered bounds may
// fall) bar by bar; each way gives the first rule's bar.
class HistoBarRule
{
public:
    HistoBarRule(const std::array<double, HistoSlots>& bounds, int32_t n);
    int32_t Of(double v) const
    {
        if (even_) {
            // The division's bar, corrected by a step where rounding put v next door.
            const double x = (v - b_[0]) * scale_;
            if (!(x >= 0 && x < n_)) // NaN too
                return BySearch(v);
            auto i = int32_t(x);
            if (v < b_[size_t(i)])
                --i;
            else if (v >= b_[size_t(i) + 1])
                ++i;
            return i >= 0 && i < n_ && b_[size_t(i)] <= v && v < b_[size_t(i) + 1] ? i
                                                                                   : BySearch(v);
        }
        return BySearch(v);
    }

private:
    int32_t BySearch(double v) const;

    std::array<double, HistoSlots> b_;
    int32_t n_;
    bool rising_ = false, even_ = false;
    double scale_ = 0; // bars per unit of value
};

struct HistoResult
{
    int32_t Start = 0, End = 0; // the zoom range used, ms
    bool Distance = false;
    int32_t StartDistance = 0, EndDistance = 0;
    // Per bar: collected ms (time mode) or rounded collected distance; and the percent.
    std::array<double, HistoSlots> Value{};
    std::array<double, HistoSlots> Percent{};
};

// Counts the base channel at every multiple of its sample period in [max(zoomStart, 0),
// zoomEnd]; distanceChannel >= 0 counts distance instead of time.
HistoResult CalculateHistogram(const logmodel::TDA& tda, const HistoSettings& settings,
                               int32_t zoomStart, int32_t zoomEnd, int32_t distanceChannel = -1);

// The y axis: the range R, the largest bar's share f, the top percentage P and the full-scale
// value E (bar values are drawn against E).
struct HistoAxis
{
    double R = 1;
    double F = 0;
    int32_t P = 1;
    int64_t E = 1;
};
HistoAxis HistogramAxis(const HistoResult& result, int32_t bars);
// The y label i of 0..4: E / R x i / 4 x 100 in 3 significant digits.
std::string HistogramYLabel(const HistoAxis& axis, int32_t i);
// Which of the x axis's bound labels are drawn, by their left and right pixels: every k-th from
// the first, at the smallest k where no two drawn ones come closer than gap (a row of numbers
// run together reads as other numbers), and the last bound where it fits beside them.
std::vector<int32_t> HistogramLabelsShown(const std::vector<std::pair<int32_t, int32_t>>& spans,
                                          int32_t gap);
// The x title: the channel's name, and with "When" the conditions joined.
std::string HistogramTitle(const logmodel::TDA& tda, const HistoSettings& settings);

// The last result, calculated again only when the zoom range, the mode, the settings or the
// file changed.
class HistoCache
{
public:
    const HistoResult& Get(const logmodel::TDA& tda, const HistoSettings& settings,
                           int32_t zoomStart, int32_t zoomEnd, int32_t distanceChannel);
    const HistoResult& Result() const { return result_; }
    int Calculations() const { return calculations_; }
    void Clear() { valid_ = false; }

private:
    bool valid_ = false;
    const logmodel::TDA* tda_ = nullptr;
    HistoSettings settings_;
    int32_t start_ = 0, end_ = 0, distance_ = -1;
    HistoResult result_;
    int calculations_ = 0;
};

} // namespace qyr::graphs
