#pragma once

// The table graph view's scales as plain code: the points a table is drawn with, their axis
// values, the x and y ranges, and where a point, a value and the zero line fall in the plot.
#include "calprog/editors/PlotScale.h"

#include "calprog/model/CalibrationRef.h"

#include <string>
#include <vector>

namespace qyr::editors {

struct TableGraphScale
{
    // False when the table cannot be drawn: error says why.
    bool drawable = false;
    std::string error;
    bool axisFromTable = false;
    // One entry per point; where the table and its axis table differ in length, the shorter
    // one's last value repeats.
    std::vector<double> axis;
    std::vector<double> values;
    double xmin = 0;
    double xmax = 0;
    double ymin = 0;
    double ymax = 0;
    // A computed axis's start and step (point n stands at start + n x step).
    double start = 0;
    double step = 0;

    int Points() const { return int(values.size()); }
};

// The scale of a table of the current definition and image. The y range is the table's
// limits, except that a word table's top is cut to 0.5% of its range above its largest value
// (but at least 0), so a few small values do not sit flat on the bottom of a 0..65535 plot.
TableGraphScale TableGraphScaleFor(const model::CalibrationRef& calibration, int tableIndex);

// The x of every point (PlotScale.h): on an axis table by its value, on a computed axis
// evenly spaced; a single point stands in the middle of the plot.
std::vector<int> GraphPointXs(const TableGraphScale& scale, const PlotRect& plot);
// The y of a value; mid-height for a plot without height or a y range without width.
int GraphValueY(const TableGraphScale& scale, const PlotRect& plot, double value);
// The horizontal zero line: on the bottom axis when the range lies above 0.
int GraphZeroLineY(const TableGraphScale& scale, const PlotRect& plot);

} // namespace qyr::editors
