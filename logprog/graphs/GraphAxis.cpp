/*
 * Picks round steps for the x-axis ticks and divides the paper among the plots. Both step
 * functions divide the range by the wanted count, raise that raw step to a round one and then have
 * Fit overwrite count and first, so the returned step belongs with the changed values. A result of
 * 0 means no ticks.
 */
#include "logprog/graphs/GraphAxis.h"

#include <algorithm>
#include <cmath>

namespace qyr::graphs {

namespace {

double Decade(double raw)
{
    // Starting at 1 keeps FineStep at 0.1 or more: raw 0.03 gives decade 1 and step 0.1, while raw
    // 37 gives decade 100, from which FineStep takes 50.
    double decade = 1;
    while (raw / decade > 1)
        decade *= 10;
    return decade;
}

double FineStep(double raw, double decade)
{
    for (double f : {0.1, 0.15, 0.2, 0.25, 0.5}) {
        if (f * decade > raw)
            return f * decade;
    }
    return decade;
}

// The ticks that fit, and the first tick moved to a multiple of the step.
void Fit(double& first, int32_t& count, double last, double step)
{
    const double span = last - first;
    double n = std::floor(span / step);
    if (!(n >= 0))
        n = 0;
    n = std::min(n, 1e9);
    // The division may round either way near a whole number, so these loops test the product
    // instead.
    while (n > 0 && n * step > span)
        --n;
    while ((n + 1) * step <= span)
        ++n;
    count = int32_t(n);
    if (first == 0)
        return;
    // By repeated addition, as the ticks were always placed; a first tick far from 0 in steps
    // is first brought near by one multiplication so a deep zoom never loops for long.
    double v = 0;
    const double steps = first / step;
    if (steps > 1e6)
        v = (std::floor(steps) - 2) * step;
    // With first 7 and step 5, v runs 0, 5, 10 and the first tick is 10.
    while (v < first)
        v += step;
    first = v;
}

} // namespace

double TimeAxisStep(double& first, int32_t& count, double last)
{
    if (count <= 0)
        return 0;
    const double raw = (last - first) / count;
    if (!(raw > 0) || !std::isfinite(raw))
        return 0;
    const double decade = Decade(raw);
    double step;
    // The next whole minute above raw: 45 gives 60, and 60 gives 120.
    if (raw > 30)
        step = (std::floor(raw / 60) + 1) * 60;
    else if (raw > 10)
        step = 0.1 * decade > raw ? 0.1 * decade : 0.3 * decade;
    else
        step = FineStep(raw, decade);
    Fit(first, count, last, step);
    return step;
}

double DistanceAxisStep(double& first, int32_t& count, double last)
{
    if (count <= 0)
        return 0;
    const double raw = (last - first) / count;
    if (!(raw > 0) || !std::isfinite(raw))
        return 0;
    const double step = FineStep(raw, Decade(raw));
    Fit(first, count, last, step);
    return step;
}

int32_t XAxisTickSpacing(bool printing, int32_t widestLabelWidth)
{
    if (!printing)
        return 50;
    return std::max(100, widestLabelWidth * 3 / 2);
}

std::array<Rect, PlotCount> PlotBands(int32_t plots, int32_t left, int32_t top, int32_t right,
                                      int32_t bottom)
{
    // Bands beyond the plot count stay all zero. The gaps scale with bottom: two plots from 5 to
    // 705 get 5 to 335 and 378 to 705.
    std::array<Rect, PlotCount> bands{};
    const int32_t c = bottom / 35;
    auto band = [&](int32_t t, int32_t b) { return Rect{left, t, right, b}; };
    if (plots <= 1) {
        bands[0] = band(top, bottom);
    } else if (plots == 2) {
        const int32_t middle = (top + bottom) / 2;
        bands[0] = band(top, middle - c);
        bands[1] = band(middle + bottom / 30, bottom);
    } else {
        const int32_t third = (bottom - top) / 3;
        bands[0] = band(top, top + third - c);
        bands[1] = band(top + third + bottom / 40, top + 2 * third - bottom / 40);
        bands[2] = band(top + 2 * third + c, bottom);
    }
    return bands;
}

} // namespace qyr::graphs
