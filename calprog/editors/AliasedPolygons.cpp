#include "calprog/editors/AliasedPolygons.h"

#include <QPainter>

#include "platform/ui/AliasedLines.h"

#include <algorithm>

namespace qyr::editors {

namespace {

// Corners are taken up to this far from the image's top and bottom, and images up to this
// size: the scan converter's 16.16 sums stay far inside its range there, whatever the width
// of its fixed-point type.
constexpr int Far = 16384;

bool Direct(const QPainter& canvas, const QImage& image)
{
    return canvas.isActive() && canvas.device() == &image &&
           image.format() == QImage::Format_RGB32 && image.width() <= Far &&
           image.height() <= Far && canvas.transform().type() == QTransform::TxNone &&
           !canvas.hasClipping() && !canvas.testRenderHint(QPainter::Antialiasing) &&
           canvas.compositionMode() == QPainter::CompositionMode_SourceOver &&
           canvas.opacity() == 1.0;
}

} // namespace

AliasedPolygons::AliasedPolygons(const QPainter& canvas, QImage& image)
{
    if (!Direct(canvas, image))
        return;
    // The painter holds no copy of the image, so this finds it unshared and copies nothing.
    bits = image.bits();
    stride = image.bytesPerLine();
    width = image.width();
    height = image.height();
    lines = std::make_unique<ui::AliasedLines>(image, image.rect());
}

AliasedPolygons::~AliasedPolygons() = default;

bool AliasedPolygons::Fill(const QPoint* points, int count, QRgb colour)
{
    if (!bits || count < 3 || qAlpha(colour) != 255)
        return false;
    int top = points[0].y();
    int bottom = top;
    for (int i = 0; i < count; ++i) {
        const QPoint& p = points[i];
        // Left or right of the image QPainter cuts the edges at the image's sides, by sums
        // of its own: those polygons are left to it.
        if (p.x() < 0 || p.x() >= width || p.y() < -Far || p.y() > Far)
            return false;
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // Rows are sampled at their centres: a polygon from y = 2 to y = 5 covers rows 2, 3 and 4.
    const int first = std::max(0, top);
    const int last = std::min(height - 1, bottom - 1);
    if (first > last)
        return true;

    // The scan converter's terms, sum for sum: 16.16 fixed point, the slope cut toward zero,
    // x at the first row's centre from the corner, then one slope per row.
    if (edges.size() < std::size_t(count)) {
        edges.resize(std::size_t(count));
        crossings.resize(std::size_t(count));
    }
    Edge* const edge = edges.data();
    int edgeCount = 0;
    for (int i = 0; i < count; ++i) {
        QPoint a = points[i];
        QPoint b = points[i + 1 < count ? i + 1 : 0];
        if (a.y() > b.y())
            std::swap(a, b);
        const int edgeTop = std::max(first, a.y());
        const int edgeBottom = std::min(last, b.y() - 1);
        if (edgeTop > edgeBottom)
            continue;
        const int64_t ax = (int64_t(a.x()) << 16) + 32768;
        Edge& e = edge[edgeCount++];
        e.top = edgeTop;
        e.bottom = edgeBottom;
        if (a.x() == b.x()) {
            e.x = ax;
            e.step = 0;
            continue;
        }
        const double slope = (b.x() - a.x()) / double(b.y() - a.y());
        e.step = int64_t(slope * 65536.);
        const int64_t rows = (int64_t(edgeTop) << 16) + 32768 - (int64_t(a.y()) << 16);
        e.x = ax + ((e.step * rows) >> 16);
    }

    const auto colour32 = quint32(colour);
    int* const cross = crossings.data();
    for (int y = first; y <= last; ++y) {
        int n = 0;
        for (int i = 0; i < edgeCount; ++i) {
            Edge& e = edge[i];
            if (y < e.top || y > e.bottom)
                continue;
            // Insertion in order: a row of a convex polygon crosses two edges.
            const int x = int(e.x >> 16);
            e.x += e.step;
            int at = n++;
            for (; at > 0 && cross[at - 1] > x; --at)
                cross[at] = cross[at - 1];
            cross[at] = x;
        }
        auto* row = reinterpret_cast<quint32*>(bits + y * stride);
        // Odd-even: inside between the first and second crossing, the third and fourth...
        for (int i = 0; i + 1 < n; i += 2)
            std::fill(row + cross[i], row + cross[i + 1], colour32);
    }
    return true;
}

bool AliasedPolygons::Outline(const QPoint* points, int count, QRgb colour)
{
    if (!bits || qAlpha(colour) != 255)
        return false;
    return lines->Outline(points, count, colour);
}

} // namespace qyr::editors
