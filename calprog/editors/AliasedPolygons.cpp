#include "AliasedPolygons.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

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
}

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

// The outline follows the raster engine's one-pixel stroker: 26.6 corners, 16.16 steps, one
// pixel per row of a steep segment and per column of a flat one, with its rules where two
// segments meet.
namespace {

constexpr int TopToBottom = 0x1;
constexpr int BottomToTop = 0x2;
constexpr int LeftToRight = 0x4;
constexpr int RightToLeft = 0x8;
constexpr int VerticalMask = 0x3;
constexpr int HorizontalMask = 0xC;
constexpr int CapBegin = 0x1;
constexpr int CapEnd = 0x2;

int FixedDivide(int x, int y)
{
    return int((int64_t(x) << 16) / y);
}

// A segment along its major axis: y for a steep one (one pixel a row), x for a flat one (one a
// column). The walk is the same for both; the coordinates are swapped going in and out.
struct MajorAxis
{
    bool steep;
    int Major(int x, int y) const { return steep ? y : x; }
    int Minor(int x, int y) const { return steep ? x : y; }
    int X(int major, int minor) const { return steep ? minor : major; }
    int Y(int major, int minor) const { return steep ? major : minor; }
    int Direction(bool swapped) const
    {
        return steep ? (swapped ? BottomToTop : TopToBottom)
                     : (swapped ? RightToLeft : LeftToRight);
    }
    int Mask() const { return steep ? VerticalMask : HorizontalMask; }

    // The ends as (major, minor), the lower major first; swapped when they were the other way.
    struct Ends
    {
        int m1, n1, m2, n2;
        bool swapped;
    };
    Ends Ordered(int x1, int y1, int x2, int y2) const
    {
        const Ends e{Major(x1, y1), Minor(x1, y1), Major(x2, y2), Minor(x2, y2), false};
        return e.m1 > e.m2 ? Ends{e.m2, e.n2, e.m1, e.n1, true} : e;
    }
};

} // namespace

void AliasedPolygons::LastPoint(Pen& pen, int x1, int y1, int x2, int y2) const
{
    pen.lastX = -1;
    pen.lastY = -1;
    const MajorAxis axis{std::abs(x2 - x1) < std::abs(y2 - y1)};
    auto [m1, n1, m2, n2, swapped] = axis.Ordered(x1, y1, x2, y2);
    if (m1 == m2)
        return;
    const int inc = FixedDivide(n2 - n1, m2 - m1);
    int64_t n = int64_t(n1) << 10;
    const int m = (m1 + 32) >> 6;
    const int ms = (m2 + 32) >> 6;
    const int round = inc > 0 ? 32 : 0;
    if (m == ms)
        return;
    n += (int64_t((m << 6) + round - m1) * inc) >> 6;
    const int endM = swapped ? m : ms - 1;
    const int endN = int((swapped ? n : n + int64_t(ms - m - 1) * inc) >> 16);
    pen.lastX = axis.X(endM, endN);
    pen.lastY = axis.Y(endM, endN);
    pen.lastDirection = axis.Direction(swapped);
    pen.lastAxisAligned = std::abs(inc) < (1 << 14);
}

void AliasedPolygons::Segment(Pen& pen, int x1, int y1, int x2, int y2, quint32 colour)
{
    auto plot = [&](int x, int y) {
        if (x >= 0 && x < width && y >= 0 && y < height)
            reinterpret_cast<quint32*>(bits + y * stride)[x] = colour;
    };
    // A pixel that steps beside the last segment's end (a gap) or turns a corner of two
    // nearly axis-parallel segments is added; the shared end pixel is drawn once.
    auto joins = [&](int firstX, int firstY, int direction, bool axisAligned) {
        if (pen.lastX < 0)
            return 0;
        if (firstX == pen.lastX && firstY == pen.lastY)
            return -1;
        if (pen.lastDirection != direction &&
            ((axisAligned && pen.lastAxisAligned && pen.lastX != firstX && pen.lastY != firstY) ||
             std::abs(pen.lastX - firstX) > 1 || std::abs(pen.lastY - firstY) > 1))
            return 1;
        return 0;
    };
    const MajorAxis axis{std::abs(x2 - x1) < std::abs(y2 - y1)};
    auto [m1, n1, m2, n2, swapped] = axis.Ordered(x1, y1, x2, y2);
    if (m1 == m2)
        return;
    const int direction = axis.Direction(swapped);
    const int inc = FixedDivide(n2 - n1, m2 - m1);
    int64_t n = int64_t(n1) << 10;
    // Turning straight back, the segment gets half a pixel more at that end.
    int caps = 0;
    if ((pen.lastDirection ^ axis.Mask()) == direction)
        caps |= swapped ? CapEnd : CapBegin;
    if (caps & CapBegin) {
        m1 -= 32;
        n -= inc >> 1;
    }
    if (caps & CapEnd)
        m2 += 32;
    int m = (m1 + 32) >> 6;
    int ms = (m2 + 32) >> 6;
    const int round = inc > 0 ? 32 : 0;
    if (m == ms)
        return;
    n += (int64_t((m << 6) + round - m1) * inc) >> 6;
    int firstM = m;
    int firstN = int(n >> 16);
    int lastM = ms - 1;
    int lastN = int((n + int64_t(ms - m - 1) * inc) >> 16);
    if (swapped) {
        std::swap(firstM, lastM);
        std::swap(firstN, lastN);
    }
    const bool axisAligned = std::abs(inc) < (1 << 14);
    const int join = joins(axis.X(firstM, firstN), axis.Y(firstM, firstN), direction, axisAligned);
    if (join < 0) {
        if (swapped) {
            --ms;
        } else {
            ++m;
            n += inc;
        }
    } else if (join > 0) {
        if (swapped) {
            ++ms;
        } else {
            --m;
            n -= inc;
        }
    }
    pen.lastDirection = direction;
    pen.lastAxisAligned = axisAligned;
    if (axis.steep) {
        do {
            plot(int(n >> 16), m);
            n += inc;
        } while (++m < ms);
    } else {
        do {
            plot(m, int(n >> 16));
            n += inc;
        } while (++m < ms);
    }
    pen.lastX = axis.X(lastM, lastN);
    pen.lastY = axis.Y(lastM, lastN);
}

bool AliasedPolygons::Outline(const QPoint* points, int count, QRgb colour)
{
    if (!bits || count < 3 || qAlpha(colour) != 255)
        return false;
    for (int i = 0; i < count; ++i)
        if (points[i].x() < 0 || points[i].x() >= width || points[i].y() < 0 ||
            points[i].y() >= height)
            return false;
    // The closing segment is measured first: the first segment joins onto its end. A last
    // corner repeating the first closes the outline itself, from the corner before it.
    Pen pen;
    const QPoint& close = points[count - 1] == points[0] ? points[count - 2] : points[count - 1];
    LastPoint(pen, close.x() * 64, close.y() * 64, points[0].x() * 64, points[0].y() * 64);
    const auto colour32 = quint32(colour);
    for (int i = 0; i < count; ++i) {
        const QPoint& a = points[i];
        const QPoint& b = points[i + 1 < count ? i + 1 : 0];
        Segment(pen, a.x() * 64, a.y() * 64, b.x() * 64, b.y() * 64, colour32);
    }
    return true;
}

} // namespace qyr::editors
