#pragma once

// The paint road of a graph window: the paper and its x axis, the plot bands with their
// traces, y labels, boundary lines and lap markers, the zoom-window marks and the cursor line,
// on the window's paper and on a printed page. Samples are read from the channels' sample
// blocks (ChannelSamples) with one raw-to-real table per channel, never a call per sample.
#include "logprog/graphs/GraphCanvas.h"
#include "logprog/graphs/GraphState.h"
#include "logprog/graphs/TraceSummary.h"

#include "logprog/model/ChannelSamples.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/DataFileLookup.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace qyr::graphs {

// The colour table of the values grid's "Colour" menu, by index.
inline constexpr std::array<Colour, 16> ColourTable = {
    0xFFFF00, 0x000000, 0xFF0000, 0x808080, 0x008000, 0x00FF00, 0x000080, 0x800000,
    0x008080, 0xFF00FF, 0x800080, 0x0000FF, 0x808000, 0x00FFFF, 0xFFFFFF, 0xC0C0C0};

inline constexpr char AxisFont[] = "Times New Roman";
inline constexpr int32_t XAxisPoints = 8;
// The y labels on paper; on the screen the largest of YLabelMostPoints down to YLabelPoints that
// the strip holds (below 8 points the face's 9 reads as a 3).
inline constexpr int32_t YLabelPoints = 7;
inline constexpr int32_t YLabelMostPoints = 9;
inline constexpr int32_t MaxPolylinePoints = 10000;
inline constexpr int32_t MaxScrollExtension = 1000;
inline constexpr int32_t YLabelRight = 29; // right edge of the labels in the y-label strip
inline constexpr int32_t MarkerNotDrawn = -11;

// The point size of a plot's y labels on the screen: the largest from YLabelMostPoints down at
// which each fits left of YLabelRight and is no higher than the spacing of the labels drawn;
// else YLabelPoints. The canvas is left at the last size tried.
int32_t YLabelPointsFor(GraphCanvas& canvas, const std::array<std::string, 5>& texts,
                        int32_t spacing);
// The size of a plot's five y labels on the screen and which are drawn (every step-th from the
// bottom): all five where they are readable, else every second or the ends at a readable size,
// else all five at YLabelPoints.
struct YLabelFit
{
    int32_t points = YLabelPoints;
    int32_t step = 1;
};
YLabelFit FitYLabels(GraphCanvas& canvas, const std::array<std::string, 5>& texts, int32_t height);

// How the paper is sized for the zoom window: a paper wider than the view when the zoom
// window leaves part of the run out, so the view can scroll over up to 1000 px either side.
struct PaperExtent
{
    bool Extended = false;
    int32_t Left = 0;  // px of the paper left of the zoom window
    int32_t Right = 0; // px right of it
    int32_t Width = 0;
    int32_t Height = 0;
    bool JumpLeft = false; // the left extension was cut at 1000 px
    bool JumpRight = false;
    int32_t ScrollPosition = 0; // with Extended
};

// One lap marker item as drawing reads it.
struct MarkerItem
{
    bool Readable = false;
    int32_t Time = 0;
    uint8_t Source = 0;
};

// The lap markers (items 137) of a data session, in stored order; the session's cursor is left
// where it stood.
std::vector<MarkerItem> ReadLapMarkers(int32_t session);
// The local clock stored with marker index: milliseconds, seconds, minutes, hours, day,
// month, year. False when the item cannot be read.
bool ReadMarkerClock(int32_t session, int32_t index, std::array<int32_t, 7>& clock);

class PolylineBatcher;

// How often columns of a distance axis kept from an earlier redraw were read again to check
// that they still hold, for the tests and the benchmark that a redraw with nothing changed
// does not.
uint64_t KeptDistanceColumnChecks();

class GraphPainter
{
public:
    // Draws no lap plots until a hook is set (LapPlotPainter::Attach).
    GraphPainter(GraphState& state, logmodel::DataFileLookup& files);
    // The lap plot hook holds this painter.
    GraphPainter(const GraphPainter&) = delete;
    GraphPainter& operator=(const GraphPainter&) = delete;

    // Sizes the paper for a scroll box of the given size and sets DrawnStart and DrawnEnd.
    PaperExtent ExtendPaper(int32_t scrollBoxWidth, int32_t scrollBoxHeight);
    // The paint road onto a paper sized as ExtendPaper said, with the y-label strip beside it.
    void DrawGraph(GraphCanvas& paper, GraphCanvas& labels, const PaperExtent& extent);

    void DrawPaperAndXAxis(GraphCanvas& canvas, GraphCanvas* labels, int32_t left, bool printing,
                           int32_t height, int32_t width, int32_t top);
    // labels: the y-label strip on the paper; null when printing (labels go on the page).
    void DrawStandardPlots(GraphCanvas& canvas, GraphCanvas* labels, int32_t left, int32_t top,
                           bool printing, int32_t height, int32_t width, bool landscape = true);
    void DrawTrace(GraphCanvas& canvas, const Rect& band, int32_t plot, int32_t entry,
                   int32_t shift, bool printing);
    void DrawYLabels(GraphCanvas& canvas, int32_t top, int32_t bottom, bool printing, int32_t entry,
                     int32_t plot, int32_t pageWidth = 0, bool landscape = true);
    void DrawLapMarkers(GraphCanvas& canvas, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, bool printing);
    void DrawZoomWindowMarks(GraphCanvas& canvas);
    // Erases the cursor line at CursorX and, for x >= 0, draws it at x.
    void DrawCursorLine(GraphCanvas& canvas, int32_t x);
    // The cursor's column for CursorTime on the paper as last drawn.
    int32_t CursorColumn();

    Colour LineColour(int32_t plot, int32_t index) const;
    // The time in [a, b] at which a non-decreasing channel of tda reaches x.
    int32_t TimeAtDistance(int32_t a, int32_t b, const logmodel::TDA& tda, double x,
                           int32_t channel) const;

    // Where lap plots draw; without it nothing is drawn for them. The lap plot drawing sits
    // above this painter, so the painter never names it.
    std::function<void(GraphCanvas&, GraphCanvas*, int32_t left, int32_t top, bool printing,
                       int32_t height, int32_t width)>
        DrawLapPlots;
    // An overlay is being dragged: the bands' grid lines are left out.
    bool OverlayDrag = false;

    // The y scale of a trace: values low and high at the band's top and bottom.
    struct TraceScale
    {
        double Low = 0;
        double High = 0;
        int32_t Top = 0;
        int32_t Bottom = 0;
        // The pixel row of a value; false for a value that cannot be drawn (not finite).
        bool Y(double v, int32_t& y) const;
    };
    TraceScale ScaleOf(int32_t plot, int32_t entry, const Rect& band) const;

private:
    friend class LapPlotPainter;
    struct Distances;
    void DrawTraceVsTime(GraphCanvas& canvas, const Rect& band, const PlotEntry& entry,
                         const TraceScale& scale, int32_t shift);
    void DrawTraceVsDistance(GraphCanvas& canvas, const Rect& band, const PlotEntry& entry,
                             const TraceScale& scale, int32_t offset);
    void DrawBoundaryLines(GraphCanvas& canvas, const Rect& band, const PlotEntry& entry,
                           const TraceScale& scale, Colour colour);
    const YLimit* CustomLimits(const PlotEntry& entry) const;
    const BoundaryLine* CustomBoundary(const PlotEntry& entry) const;
    std::string ChannelName(const PlotEntry& entry) const;
    // The own file's run-data object and distance channel; false when it has none.
    bool OwnDistanceChannel(const logmodel::TDA*& own, int32_t& channel);
    bool ExtendPaperByDistance(PaperExtent& extent, int32_t scrollBoxWidth);
    // The own file's distance at t, and the distance range of the drawn range.
    bool OwnDistances(double& d0, double& d1);
    double OwnDistance(int32_t t);
    // A trace of the own file against its distance drawn a pixel column at a time from the
    // summary, when its columns hold many samples and the distance never falls; false when it
    // cannot be (drawn sample by sample then).
    bool DrawOwnTraceByColumns(PolylineBatcher& batch, const Rect& band, const logmodel::TDA& tda,
                               int32_t channel, const TraceScale& scale, double d0, double d1);

    TraceSummaries& Summaries();

    // One painter is one window operation: each file is checked once, not at every access.
    logmodel::DataFileOperation operation_;
    GraphState& state_;
    logmodel::DataFileLookup& files_;
    mutable logmodel::RawToRealCache tables_;
};

// Polylines of at most MaxPolylinePoints points, each starting at the previous one's last.
class PolylineBatcher
{
public:
    explicit PolylineBatcher(GraphCanvas& canvas) : canvas_(canvas) { points_.reserve(1024); }
    ~PolylineBatcher() { Flush(); }
    void Add(Point p)
    {
        points_.push_back(p);
        ++fresh_;
        if (points_.size() >= size_t(MaxPolylinePoints)) {
            canvas_.Polyline(points_.data(), points_.size());
            const Point last = points_.back();
            points_.clear();
            points_.push_back(last);
            fresh_ = 0;
        }
    }
    void Flush()
    {
        if (fresh_ > 0 && points_.size() >= 2)
            canvas_.Polyline(points_.data(), points_.size());
        points_.clear();
        fresh_ = 0;
    }

private:
    GraphCanvas& canvas_;
    std::vector<Point> points_;
    size_t fresh_ = 0;
};

} // namespace qyr::graphs
