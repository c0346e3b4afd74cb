#include "logprog/graphs/GraphRender.h"

#include "logprog/graphs/LapPlotDrawing.h"
#include "logprog/graphs/QtGraphCanvas.h"
#include "logprog/graphs/TraceSummary.h"

#include <QPainter>

#include <new>

namespace qyr::graphs {

namespace {

// An RGB32 image on the system's large pages where it has them, as the summaries' levels: a
// redraw writes a paper's rows 12 KB apart, a page-table walk for many on small pages.
QImage LargePageImage(QSize size)
{
    struct Pixels
    {
        void* at;
        size_t bytes;
    };
    const size_t bytes = size_t(size.width()) * 4 * size_t(size.height());
    Pixels* pixels = nullptr;
    try {
        pixels = new Pixels{detail::AllocateLarge(bytes), bytes};
    } catch (const std::bad_alloc&) {
        return QImage(size, QImage::Format_RGB32); // null too when memory is short
    }
    return QImage(
        static_cast<uchar*>(pixels->at), size.width(), size.height(), qsizetype(size.width()) * 4,
        QImage::Format_RGB32,
        [](void* kept) {
            auto* p = static_cast<Pixels*>(kept);
            detail::FreeLarge(p->at, p->bytes);
            delete p;
        },
        pixels);
}

// An RGB32 image of that size over memory's pixels, memory made anew when it is too small or a
// copy of an image made over it before is still about. The image holds a copy of memory, so the
// pixels stay while it or a copy of it lives.
QImage ImageWithin(QImage& memory, QSize size)
{
    const qsizetype bytes = qsizetype(size.width()) * 4 * size.height();
    if (memory.isNull() || !memory.isDetached() || memory.sizeInBytes() < bytes)
        memory = LargePageImage(size);
    if (memory.isNull())
        return {};
    uchar* const pixels = memory.bits(); // before the copy below shares them
    return QImage(
        pixels, size.width(), size.height(), qsizetype(size.width()) * 4, QImage::Format_RGB32,
        [](void* kept) { delete static_cast<QImage*>(kept); }, new QImage(memory));
}

} // namespace

PaperExtent DrawWindowPaper(GraphState& state, logmodel::DataFileLookup& files, int32_t boxWidth,
                            int32_t boxHeight, QImage& paper, QImage& strip, QImage* paperMemory)
{
    GraphPainter painter(state, files);
    LapPlotPainter::Attach(painter);
    const PaperExtent extent = painter.ExtendPaper(boxWidth, boxHeight);
    const QSize size(std::max(1, extent.Width), std::max(1, extent.Height));
    if (paper.size() != size || paper.format() != QImage::Format_RGB32) {
        // Let go of the old paper first: then its pixels are free for the new one.
        paper = QImage();
        paper = paperMemory ? ImageWithin(*paperMemory, size) : QImage(size, QImage::Format_RGB32);
    }
    if (strip.size() != QSize(LabelStripWidth, size.height()) ||
        strip.format() != QImage::Format_RGB32)
        strip = QImage(LabelStripWidth, size.height(), QImage::Format_RGB32);
    QPainter p(&paper);
    QPainter s(&strip);
    QtGraphCanvas paperCanvas(p, paper.width(), paper.height());
    QtGraphCanvas stripCanvas(s, strip.width(), strip.height());
    painter.DrawGraph(paperCanvas, stripCanvas, extent);
    return extent;
}

QImage RenderGraph(GraphState& state, logmodel::DataFileLookup& files, QSize size)
{
    QImage view(size, QImage::Format_RGB32);
    view.fill(ToQColor(state.WindowColour));
    const int32_t boxWidth = std::max(1, size.width() - PaperLeft);
    const int32_t boxHeight = size.height() + 18;
    QImage paper, strip;
    const PaperExtent extent = DrawWindowPaper(state, files, boxWidth, boxHeight, paper, strip);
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
    {
        QtGraphCanvas canvas(painter, width, height);
        DrawPrintedPlots(state, files, canvas, width / 30, std::max(5, height / 40), width, height,
                         landscape);
    }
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
