#pragma once

// The x-axis tick rules and the plot bands of the graph paper.
#include "GraphCanvas.h"

#include <array>
#include <cstdint>

namespace qyr::graphs {

// The step between time ticks (seconds) for count divisions of [first, last]: whole minutes
// above 30 s, 30 s steps above 10 s, else 1, 1.5, 2, 2.5 or 5 times a power of ten. count
// becomes the ticks that fit and first the first multiple of the step at or above it. A count
// of 0 or less gives 0 and changes nothing.
double TimeAxisStep(double& first, int32_t& count, double last);
// The same for distances, without the minute and 30 s rules.
double DistanceAxisStep(double& first, int32_t& count, double last);

// The bands of 1 to 3 plots between top and bottom, index 0 the top plot.
std::array<Rect, PlotCount> PlotBands(int32_t plots, int32_t left, int32_t top, int32_t right,
                                      int32_t bottom);

} // namespace qyr::graphs
