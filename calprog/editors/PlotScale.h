#pragma once

// The scales of the editors' curve windows (the map slice view, the table graph window): the
// value range and its 1-2-5 step, the value lines, where the sites of the horizontal axis lie
// and which of their labels fit. Plain arithmetic in pixels, no Qt, so the windows only draw
// what these give.
#include <optional>
#include <vector>

namespace qyr::editors {

// The plot rectangle in pixels: left, top, right, bottom.
struct PlotRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // A plot without height (or width), as in a minimised window, has no scale.
    bool Drawable() const { return bottom > top && right > left; }
    int Middle() const { return (left + right) / 2; }
};

// The value range of a curve: every value and 0, never empty (all 0 gives 0 to 1).
struct ValueRange
{
    double min = 0;
    double max = 1;
};
ValueRange RangeWithZero(const std::vector<double>& values);

// The pixel row of value v: truncated toward zero, as every plot coordinate.
int ValueY(double v, const ValueRange& range, const PlotRect& plot);
// The value at pixel row y.
double YValue(int y, const ValueRange& range, const PlotRect& plot);

// The value step for labels textHeight pixels high: the first of 1, 2, 5 times 10^k
// (k from -6, at most 100 decades) greater than textHeight x range / plot height. Nothing
// for a plot without height or a text without height, which would ask for ever more lines.
std::optional<double> ValueStep(const ValueRange& range, const PlotRect& plot, int textHeight);

// The values of the horizontal lines and value labels for a step, from the top down: every
// whole multiple of the step from trunc(max / step) down to the range's bottom.
std::vector<double> ValueTicks(const ValueRange& range, double step);

// The x of each of n sites spaced evenly over the plot, in integer arithmetic. One site lies in
// the middle.
std::vector<int> EvenSitePositions(const PlotRect& plot, int n);
// The x of each site placed by its axis value between the smallest and the largest. One site
// lies in the middle; nothing for two or more sites of one value, which cannot be drawn.
std::optional<std::vector<int>> ValueSitePositions(const PlotRect& plot,
                                                   const std::vector<double>& axisValues);
// The smallest and largest axis value.
ValueRange AxisRange(const std::vector<double>& axisValues);

// The x of the axis's zero: the left edge unless the axis runs from below 0 to above it.
int AxisZeroX(const PlotRect& plot, const ValueRange& axis);

// Which labels of the horizontal axis are drawn: each centred on its site, drawn only when it
// starts right of the end of the last drawn one (0 at first) plus a gap of 5 pixels.
std::vector<bool> LabelsShown(const std::vector<int>& centres, const std::vector<int>& widths);
// The left edge of a label of this width centred on x.
inline int CentredLeft(int x, int width)
{
    return x - width / 2;
}

} // namespace qyr::editors
