/*
 * Converts between values and pixels for curve plots and chooses which value lines and axis labels
 * to draw. RangeWithZero supplies the range that ValueY, YValue and ValueStep scale by, and the
 * step from ValueStep feeds ValueTicks. Horizontally, sites are spread evenly or by axis value,
 * and their positions can then serve as the label centres for LabelsShown. Nothing is kept between
 * calls.
 */
#include "calprog/editors/PlotScale.h"

#include <algorithm>
#include <cmath>

namespace qyr::editors {

namespace {

// Plot coordinates are computed in floating point and truncated toward zero; beyond the
// range of an int they are pinned, so a wild value draws off the plot instead of wrapping.
int Pixel(double v)
{
    // Written as a negation so that NaN, which fails every comparison, is pinned here too and
    // never reaches the cast.
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return static_cast<int>(std::trunc(v));
}

} // namespace

ValueRange RangeWithZero(const std::vector<double>& values)
{
    ValueRange r{0, 0};
    for (const double v : values) {
        r.min = std::min(r.min, v);
        r.max = std::max(r.max, v);
    }
    // The range starts at 0 and only widens, so equal ends mean both are 0; ValueY divides by the
    // difference.
    if (r.min == r.max)
        r.max = r.min + 1;
    return r;
}

int ValueY(double v, const ValueRange& range, const PlotRect& plot)
{
    // The maximum lies at the top: with a range of 0 to 100 on rows 10 to 210, the value 25 falls
    // on row 160.
    return Pixel(plot.top + (range.max - v) / (range.max - range.min) * (plot.bottom - plot.top));
}

double YValue(int y, const ValueRange& range, const PlotRect& plot)
{
    if (plot.bottom == plot.top)
        return range.min;
    return range.min +
           double(plot.bottom - y) * (range.max - range.min) / double(plot.bottom - plot.top);
}

std::optional<double> ValueStep(const ValueRange& range, const PlotRect& plot, int textHeight)
{
    if (!plot.Drawable() || textHeight <= 0 || !(range.max > range.min))
        return std::nullopt;
    // The value span one text height covers: 16 pixels of 200 over a range of 100 give 8, so the
    // step becomes 10.
    const double s = double(textHeight) * (range.max - range.min) / (plot.bottom - plot.top);
    double unit = 0.000001;
    for (int decade = 0; decade < 100; ++decade, unit *= 10) {
        for (const double factor : {1.0, 2.0, 5.0})
            if (s < factor * unit)
                return factor * unit;
    }
    return std::nullopt;
}

std::vector<double> ValueTicks(const ValueRange& range, double step)
{
    std::vector<double> ticks;
    if (!(step > 0))
        return ticks;
    // Counts whole multiples rather than subtracting the step, so rounding errors do not add up.
    // From -30 to 100 by 20, the lines run from 100 down to -20.
    for (double k = std::trunc(range.max / step); k >= range.min / step; k -= 1)
        ticks.push_back(k * step);
    return ticks;
}

std::vector<int> EvenSitePositions(const PlotRect& plot, int n)
{
    std::vector<int> xs;
    if (n <= 0)
        return xs;
    if (n == 1)
        return {plot.Middle()};
    xs.reserve(std::size_t(n));
    // Multiplying before dividing puts the last site exactly on the right edge: four sites from 10
    // to 110 lie at 10, 43, 76 and 110.
    for (int site = 0; site < n; ++site)
        xs.push_back(plot.left + site * (plot.right - plot.left) / (n - 1));
    return xs;
}

ValueRange AxisRange(const std::vector<double>& axisValues)
{
    // Starts inverted so that the first value can replace both ends; without values it stays
    // inverted.
    ValueRange r{2147483648.0, -2147483648.0};
    for (const double a : axisValues) {
        r.min = std::min(r.min, a);
        r.max = std::max(r.max, a);
    }
    return r;
}

std::optional<std::vector<int>> ValueSitePositions(const PlotRect& plot,
                                                   const std::vector<double>& axisValues)
{
    if (axisValues.size() == 1)
        return std::vector<int>{plot.Middle()};
    const ValueRange a = AxisRange(axisValues);
    if (a.min == a.max)
        return std::nullopt;
    std::vector<int> xs;
    xs.reserve(axisValues.size());
    for (const double v : axisValues)
        xs.push_back(Pixel(plot.left + (v - a.min) * (plot.right - plot.left) / (a.max - a.min)));
    return xs;
}

int AxisZeroX(const PlotRect& plot, const ValueRange& axis)
{
    if (axis.min >= 0 || axis.max <= 0)
        return plot.left;
    // The place of value 0 between the ends: an axis from -20 to 80 on a plot from 0 to 200 has it
    // at 40.
    return Pixel(plot.left + (plot.right - plot.left) * axis.min / (axis.min - axis.max));
}

std::vector<bool> LabelsShown(const std::vector<int>& centres, const std::vector<int>& widths)
{
    std::vector<bool> shown(centres.size(), false);
    int end = 0;
    for (std::size_t i = 0; i < centres.size() && i < widths.size(); ++i) {
        const int left = CentredLeft(centres[i], widths[i]);
        // A skipped label leaves the end where it was, so it does not block the next. With widths
        // of 20, centres 40, 60 and 70 start at 30, 50 and 60; the first sets the end to 55, so
        // the second is dropped and the third drawn.
        if (left > end) {
            shown[i] = true;
            end = left + widths[i] + 5;
        }
    }
    return shown;
}

} // namespace qyr::editors
