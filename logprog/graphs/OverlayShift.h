#pragma once

// Overlays of other files moved along the x axis so that two runs line up: the shift a drag
// of some pixels makes, its application to every entry of the dragged file, the resets, the
// files the shift menus list, and the carrying of one shift per file across an overlay edit.
// Plain functions over GraphState; the window drags, shows the menus and repaints.
#include "logprog/graphs/GraphCanvas.h"
#include "logprog/graphs/GraphState.h"

#include "logprog/model/DataFileLookup.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace qyr::graphs {

// The change of shift that a drag of pixels (positive to the right) makes over the drawn
// range: time plots in ms, (pixels x drawn time) / plot width; distance plots
// -(round(pixels x drawn distance) div plot width); both truncating toward zero. 0 for a plot
// of no width or a distance plot without the own file's distance.
int32_t OverlayShiftDelta(const GraphState& state, logmodel::DataFileLookup& files, int32_t pixels);

// Lowers the shift of every entry of the shown plots that belongs to session by the drag's
// delta. False (nothing changed) for a drag of 0 pixels or a delta of 0.
bool ApplyOverlayShift(GraphState& state, logmodel::DataFileLookup& files, int32_t session,
                       int32_t pixels);

// Sets the shift of every entry of the shown plots that belongs to session to 0.
void ResetOverlayShifts(GraphState& state, int32_t session);

// The sessions other than the graph's own that entries of the shown plots use, once each, in
// order of first appearance: the items of the shift and reset menus.
std::vector<int32_t> OverlaySessions(const GraphState& state);

// One (session, shift) per session as the plots hold them before an edit; after it every entry
// of each remembered session takes that shift again.
std::vector<std::pair<int32_t, int32_t>> RememberShifts(const GraphState& state);
void RestoreShifts(GraphState& state, const std::vector<std::pair<int32_t, int32_t>>& shifts);

// Plot i's band (1-based) among n plots between top and bottom: the bands a dragged overlay's
// snapshot draws its traces in.
Rect PlotBand(int32_t plot, int32_t plots, int32_t top, int32_t bottom);

} // namespace qyr::graphs
