#pragma once

// The graph drawn whole as the window shows it, into a picture or onto a printed page: the
// render command of qyrlogdata, the window's tests and its print command use it.
#include "logprog/graphs/GraphDrawing.h"

#include <QImage>
#include <QRect>

class QPainter;

namespace qyr::graphs {

// Left of the paper in the window: the y-label strip (30 px at x 1), then the paper at x 32.
inline constexpr int32_t LabelStripLeft = 1;
inline constexpr int32_t LabelStripWidth = 30;
inline constexpr int32_t PaperLeft = 32;

// The window's paper and y-label strip drawn afresh for a scroll box of that size, the paper
// sized as ExtendPaper says. The images are the caller's to keep between redraws: they are made
// again only when their size changes, as a fresh zoomed paper (3,600 px wide at most) is
// thousands of first writes into fresh memory, which cost more than the drawing. With
// paperMemory, a paper of a new size is made over the pixels kept there from the largest paper
// so far, on large pages (a zoom and a zoom back out take no fresh memory), unless a copy of a
// paper made over them is still about.
PaperExtent DrawWindowPaper(GraphState& state, logmodel::DataFileLookup& files, int32_t boxWidth,
                            int32_t boxHeight, QImage& paper, QImage& strip,
                            QImage* paperMemory = nullptr);

// The view of a graph window of that size: strip and paper, the paper scrolled to the zoom
// window. The state's zoom window, modes and plots decide; its drawn range, plot area, cursor
// column and marker columns are written as the window's paint writes them.
QImage RenderGraph(GraphState& state, logmodel::DataFileLookup& files, QSize size);

// The graph on a printed page within the area given (page coordinates of the painter).
void PrintGraph(GraphState& state, logmodel::DataFileLookup& files, QPainter& painter,
                const QRect& area, bool landscape);

// The paper, its axes and the plots (standard or lap) of a printed graph on canvas, the plots'
// left and top margins given, the labels on the page.
void DrawPrintedPlots(GraphState& state, logmodel::DataFileLookup& files, GraphCanvas& canvas,
                      int32_t left, int32_t top, int32_t width, int32_t height, bool landscape);

} // namespace qyr::graphs
