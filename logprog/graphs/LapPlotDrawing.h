#pragma once

// The lap plot's drawing: the reference lap and the chosen laps in each plot, aligned by time
// or distance offset or stretched between stretch points, and the band of each lap's time or
// distance difference to the reference below the plots. Plain code over GraphCanvas; the
// GraphPainter's lap plot hook lands here.
#include "logprog/graphs/GraphCanvas.h"
#include "logprog/graphs/GraphDrawing.h"
#include "logprog/graphs/GraphState.h"

#include "logprog/model/DataFileLookup.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qyr::graphs {

// Where the plots and the difference band go for a paper bottom B.
struct LapBandGeometry
{
    int32_t PlotsBottom = 0; // the plot bands' bottom
    int32_t BandTop = 0;
    int32_t BandBottom = 0;
};
LapBandGeometry LapBandLayout(int32_t bottom, int32_t numLines);

// The difference band's curves and scale, one curve per lap of PlotLaps.
struct DifferenceBand
{
    std::vector<std::vector<int32_t>> Curves;
    std::vector<bool> Drawn; // per lap: its record could be drawn
    int32_t Entries = 0;     // entries drawn of each curve
    int64_t Minimum = 0;
    int64_t Maximum = 0;
    // No usable scale (all differences equal after widening, or fewer than two entries):
    // drawn as a flat line at mid-band, the scale one label unit either side.
    bool Flat = false;
    std::array<std::string, 5> Labels;
};

// Whether lap k's stretch times (and the reference's) can be used: as many as the
// reference's, in order, within the run of the lap's file.
bool StretchTimesUsable(const GraphState& state, logmodel::DataFileLookup& files, size_t lap);
// Whether lap k of PlotLaps names a lap record that can be drawn (its file open, the lap
// within its list and ending no earlier than it starts).
bool LapDrawable(const GraphState& state, logmodel::DataFileLookup& files, size_t lap);

class LapPlotPainter
{
public:
    LapPlotPainter(GraphPainter& painter, GraphState& state, logmodel::DataFileLookup& files);
    // The painter's lap plot hook set to draw through a LapPlotPainter over its state and
    // files, for every painter that draws a whole graph.
    static void Attach(GraphPainter& painter);

    // The paint road's lap plot step (labels: the y-label strip; null when printing).
    void DrawLapPlots(GraphCanvas& canvas, GraphCanvas* labels, int32_t left, int32_t top,
                      bool printing, int32_t height, int32_t width);
    // Lap number n (0: the reference, k + 1: element k of PlotLaps) of a channel, stretched
    // onto the reference's segments.
    void DrawStretchedLapTrace(GraphCanvas& canvas, const Rect& band, int32_t lapNumber,
                               const PlotEntry& entry, const GraphPainter::TraceScale& scale);
    // Rebuilds DifferenceCurves and the band's scale and labels.
    DifferenceBand ComputeDifferenceBand();
    void DrawDifferenceBand(GraphCanvas& canvas, GraphCanvas* labels, int32_t left, int32_t top,
                            bool printing, int32_t bottom, int32_t right, int32_t pageWidth,
                            bool landscape);

private:
    void DistanceCurve(size_t k, int32_t a0, int32_t a1, std::vector<int32_t>& curve);
    void TimeCurve(size_t k, int32_t n, int32_t period, std::vector<int32_t>& curve);

    GraphPainter& painter_;
    GraphState& state_;
    logmodel::DataFileLookup& files_;
};

} // namespace qyr::graphs
