#pragma once

// The x-axis tick rules and the plot bands of the graph paper.
#include "logprog/graphs/GraphCanvas.h"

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

// The widest x-axis label a graph writes (a lap time with hundredths); its width on the canvas
// measures the room a label needs.
inline constexpr char WidestAxisLabel[] = "00:00.00";
// Pixels between x-axis ticks: 50 on the paper; when printing 100, or room for one and a half
// labels when that is more: a printer's pixels are many times smaller than the screen's, and
// 100 of them would run the labels into one another.
int32_t XAxisTickSpacing(bool printing, int32_t widestLabelWidth);

// The bands of 1 to 3 plots between top and bottom, index 0 the top plot.
std::array<Rect, PlotCount> PlotBands(int32_t plots, int32_t left, int32_t top, int32_t right,
                                      int32_t bottom);

} // namespace qyr::graphs
