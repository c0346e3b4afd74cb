#include "AliasedLines.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qyr::ui {

QImage* AliasedLines::Target(const QPainter& painter)
{
    if (!painter.isActive() || !painter.device() ||
        painter.device()->devType() != QInternal::Image || !painter.paintEngine() ||
        painter.paintEngine()->type() != QPaintEngine::Raster)
        return nullptr;
    auto* image = static_cast<QImage*>(painter.device());
    const QPen& pen = painter.pen();
    const bool formatOk = image->format() == QImage::Format_RGB32 ||
                          image->format() == QImage::Format_ARGB32_Premultiplied;
    if (!formatOk || image->width() > Far || image->height() > Far ||
        image->devicePixelRatio() != 1.0 ||
        painter.deviceTransform().type() != QTransform::TxNone ||
        painter.testRenderHint(QPainter::Antialiasing) ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter.opacity() != 1.0 || pen.style() != Qt::SolidLine || pen.widthF() != 0.0 ||
        pen.capStyle() != Qt::FlatCap ||
        pen.brush().style() != Qt::SolidPattern || pen.color().alpha() != 255)
        return nullptr;
    return image;
}

AliasedLines::AliasedLines(QImage& image, const QRect& within)
{
    if ((image.format() != QImage::Format_RGB32 &&
         image.format() != QImage::Format_ARGB32_Premultiplied) ||
        image.width() > Far || image.height() > Far || image.isNull())
        return;
    // constBits: a painter active on the image writes to the data it found at its start;
    // bits() would detach a shared image from them.
    bits = const_cast<uchar*>(image.constBits());
    stride = image.bytesPerLine();
    width = image.width();
    height = image.height();
    clip = within & image.rect();
}

bool AliasedLines::Inside(const QPoint* points, int count) const
{
    if (!bits || count < 2)
        return false;
    for (int i = 0; i < count; ++i)
        if (points[i].x() < 0 || points[i].x() >= width || points[i].y() < 0 ||
            points[i].y() >= height)
            return false;
    return true;
}

// The stroker's 26.6 ends, 16.16 steps, one pixel per row of a steep segment and per column of
// a flat one, and its rules where two segments meet.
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

int To26Dot6(double v)
{
    return int(v * 64.);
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

// The stroker's rough cut of a segment to a pixel beyond the image on each side, in floating
// point and in its order of sums; true when nothing of it is left. Cutting a segment's end
// forgets the last segment's end pixel.
bool AliasedLines::Cut(Pen& pen, double& x1, double& y1, double& x2, double& y2) const
{
    const double xmin = -1, xmax = width + 1, ymin = -1, ymax = height + 1;
    if (x1 < xmin) {
        if (x2 <= xmin)
            return pen.lastX = -1, true;
        y1 += (y2 - y1) / (x2 - x1) * (xmin - x1);
        x1 = xmin;
    } else if (x1 > xmax) {
        if (x2 >= xmax)
            return pen.lastX = -1, true;
        y1 += (y2 - y1) / (x2 - x1) * (xmax - x1);
        x1 = xmax;
    }
    if (x2 < xmin) {
        pen.lastX = -1;
        y2 += (y2 - y1) / (x2 - x1) * (xmin - x2);
        x2 = xmin;
    } else if (x2 > xmax) {
        pen.lastX = -1;
        y2 += (y2 - y1) / (x2 - x1) * (xmax - x2);
        x2 = xmax;
    }
    if (y1 < ymin) {
        if (y2 <= ymin)
            return pen.lastX = -1, true;
        x1 += (x2 - x1) / (y2 - y1) * (ymin - y1);
        y1 = ymin;
    } else if (y1 > ymax) {
        if (y2 >= ymax)
            return pen.lastX = -1, true;
        x1 += (x2 - x1) / (y2 - y1) * (ymax - y1);
        y1 = ymax;
    }
    if (y2 < ymin) {
        pen.lastX = -1;
        x2 += (x2 - x1) / (y2 - y1) * (ymin - y2);
        y2 = ymin;
    } else if (y2 > ymax) {
        pen.lastX = -1;
        x2 += (x2 - x1) / (y2 - y1) * (ymax - y2);
        y2 = ymax;
    }
    return false;
}

void AliasedLines::LastPoint(Pen& pen, QPoint from, QPoint to) const
{
    pen.lastX = -1;
    pen.lastY = -1;
    double rx1 = from.x(), ry1 = from.y(), rx2 = to.x(), ry2 = to.y();
    if (Cut(pen, rx1, ry1, rx2, ry2))
        return;
    const int x1 = To26Dot6(rx1), y1 = To26Dot6(ry1), x2 = To26Dot6(rx2), y2 = To26Dot6(ry2);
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

void AliasedLines::Segment(Pen& pen, QPoint from, QPoint to, quint32 colour)
{
    double rx1 = from.x(), ry1 = from.y(), rx2 = to.x(), ry2 = to.y();
    if (Cut(pen, rx1, ry1, rx2, ry2))
        return;
    const int x1 = To26Dot6(rx1), y1 = To26Dot6(ry1), x2 = To26Dot6(rx2), y2 = To26Dot6(ry2);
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
        caps = swapped ? CapEnd : CapBegin;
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
    pen.lastX = axis.X(lastM, lastN);
    pen.lastY = axis.Y(lastM, lastN);
    // The stroker's walk draws its first pixel before it tests for the end: a segment of one
    // pixel, left out as the last one's end, draws the pixel after it instead.
    ms = std::max(ms, m + 1);
    // The rows (or columns) of the walk inside the clip, then a test of the other coordinate
    // per pixel. A run straight down a column (a trace's column of extremes) writes one pixel a
    // row with no test at all.
    const int low = axis.steep ? clip.top() : clip.left();
    const int high = axis.steep ? clip.bottom() : clip.right();
    const int minorLow = axis.steep ? clip.left() : clip.top();
    const int minorHigh = axis.steep ? clip.right() : clip.bottom();
    if (m < low) {
        n += int64_t(low - m) * inc;
        m = low;
    }
    ms = std::min(ms, high + 1);
    if (m >= ms)
        return;
    if (axis.steep) {
        if (inc == 0) {
            const int x = int(n >> 16);
            if (x < minorLow || x > minorHigh)
                return;
            uchar* at = bits + m * stride + qsizetype(x) * 4;
            for (; m < ms; ++m, at += stride)
                *reinterpret_cast<quint32*>(at) = colour;
            return;
        }
        for (; m < ms; ++m, n += inc) {
            const int x = int(n >> 16);
            if (x >= minorLow && x <= minorHigh)
                reinterpret_cast<quint32*>(bits + m * stride)[x] = colour;
        }
    } else {
        for (; m < ms; ++m, n += inc) {
            const int y = int(n >> 16);
            if (y >= minorLow && y <= minorHigh)
                reinterpret_cast<quint32*>(bits + y * stride)[m] = colour;
        }
    }
}

bool AliasedLines::Polyline(const QPoint* points, int count, QRgb colour)
{
    if (!Inside(points, count))
        return false;
    if (clip.isEmpty())
        return true;
    // A polyline that ends where it began is a closed contour to the stroker: its first segment
    // joins onto its last.
    Pen pen;
    if (points[0] == points[count - 1])
        LastPoint(pen, points[count > 2 ? count - 2 : count - 1], points[0]);
    for (int i = 1; i < count; ++i)
        Segment(pen, points[i - 1], points[i], quint32(colour));
    return true;
}

bool AliasedLines::Outline(const QPoint* points, int count, QRgb colour)
{
    if (count < 3 || !Inside(points, count))
        return false;
    if (clip.isEmpty())
        return true;
    // The closing segment is measured first: the first segment joins onto its end. A last
    // corner repeating the first closes the outline itself, from the corner before it.
    Pen pen;
    const bool repeats = points[count - 1] == points[0];
    LastPoint(pen, points[repeats ? count - 2 : count - 1], points[0]);
    for (int i = 0; i < count; ++i)
        Segment(pen, points[i], points[i + 1 < count ? i + 1 : 0], quint32(colour));
    return true;
}

} // namespace qyr::ui
