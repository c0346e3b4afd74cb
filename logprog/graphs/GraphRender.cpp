#include "logprog/graphs/GraphRender.h"

#include "logprog/graphs/LapPlotDrawing.h"
#include "logprog/graphs/QtGraphCanvas.h"

#include <QPainter>

namespace qyr::graphs {

QImage RenderGraph(GraphState& state, logmodel::DataFileLookup& files, QSize size)
{
    QImage view(size, QImage::Format_RGB32);
    view.fill(ToQColor(state.WindowColour));
    const int32_t boxWidth = std::max(1, size.width() - PaperLeft);
    const int32_t boxHeight = size.height() + 18;
    GraphPainter painter(state, files);
    LapPlotPainter::Attach(painter);
    const PaperExtent extent = painter.ExtendPaper(boxWidth, boxHeight);
    QImage paper(std::max(1, extent.Width), std::max(1, extent.Height), QImage::Format_RGB32);
    QImage strip(LabelStripWidth, paper.height(), QImage::Format_RGB32);
    {
        QPainter p(&paper);
        QPainter s(&strip);
        QtGraphCanvas paperCanvas(p, paper.width(), paper.height());
        QtGraphCanvas stripCanvas(s, strip.width(), strip.height());
        painter.DrawGraph(paperCanvas, stripCanvas, extent);
    }
    QPainter out(&view);
    out.drawImage(LabelStripLeft, 0, strip);
    const int32_t scroll = extent.Extended ? std::max(0, extent.Left) : 0;
    out.drawImage(QPoint(PaperLeft, 0), paper, QRect(scroll, 0, boxWidth, paper.height()));
    return view;
}

void PrintGraph(GraphState& state, logmodel::DataFileLookup& files, QPainter& painter,
                const QRect& area, bool landscape)
{
    painter.save();
    painter.translate(area.topLeft());
    const int32_t width = area.width();
    const int32_t height = area.height();
    QtGraphCanvas canvas(painter, width, height);
    DrawPrintedPlots(state, files, canvas, width / 30, std::max(5, height / 40), width, height,
                     landscape);
    painter.restore();
}

void DrawPrintedPlots(GraphState& state, logmodel::DataFileLookup& files, GraphCanvas& canvas,
                      int32_t left, int32_t top, int32_t width, int32_t height, bool landscape)
{
    GraphPainter graph(state, files);
    LapPlotPainter::Attach(graph);
    graph.DrawPaperAndXAxis(canvas, nullptr, left, true, height, width, top);
    if (state.LapPlot)
        graph.DrawLapPlots(canvas, nullptr, left, top, true, height, width);
    else
        graph.DrawStandardPlots(canvas, nullptr, left, top, true, height, width, landscape);
}

} // namespace qyr::graphs
