#include "logprog/graphs/QtGraphCanvas.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace qyr::graphs {
namespace {

QRect ToQRect(const Rect& r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
}

// A trace of a long run across a band: each column a run between two extremes, sometimes past
// the band's edges.
std::vector<Point> Trace(std::mt19937& random, int32_t from, int32_t to, const Rect& band)
{
    std::uniform_int_distribution<int32_t> y(std::max(0, band.top - 4), band.bottom + 4);
    std::vector<Point> points;
    for (int32_t x = from; x <= to; ++x) {
        points.push_back({x, y(random)});
        points.push_back({x, y(random)});
    }
    return points;
}

// Each call made on the canvas and, as QPainter draws it, on a reference image.
struct Both
{
    QtGraphCanvas& canvas;
    QPainter& reference;

    void Clip(const Rect& r)
    {
        canvas.SetClip(r);
        reference.setClipRect(ToQRect(r));
    }
    void NoClip()
    {
        canvas.ClearClip();
        reference.setClipping(false);
    }
    void Pen(Colour colour, PenStyle style = PenStyle::Solid)
    {
        canvas.SetPen(colour, 1, style);
        QPen pen(ToQColor(colour), 0);
        pen.setStyle(style == PenStyle::Dash ? Qt::DashLine : Qt::SolidLine);
        pen.setCapStyle(Qt::FlatCap);
        reference.setPen(pen);
    }
    void Polyline(const std::vector<Point>& points)
    {
        canvas.Polyline(points.data(), points.size());
        std::vector<QPoint> q;
        for (const Point& p : points)
            q.emplace_back(p.x, p.y);
        reference.drawPolyline(q.data(), int(q.size()));
    }
    void Line(Point from, Point to)
    {
        canvas.Line(from, to);
        reference.drawLine(from.x, from.y, to.x, to.y);
    }
    void Fill(const Rect& r, Colour colour)
    {
        canvas.FillRect(r, colour);
        reference.fillRect(ToQRect(r), ToQColor(colour));
    }
    void Frame(const Rect& r, Colour colour)
    {
        canvas.FrameRect(r, colour);
        const QPen pen = reference.pen();
        reference.setPen(QPen(ToQColor(colour), 0));
        reference.drawRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        reference.setPen(pen);
    }
    void Xor(bool on)
    {
        canvas.SetRasterOp(on ? RasterOp::NotXor : RasterOp::Copy);
        reference.setCompositionMode(on ? QPainter::RasterOp_NotSourceXorDestination
                                        : QPainter::CompositionMode_SourceOver);
    }
};

} // namespace

// The traces a canvas keeps to write together land as drawing them one by one leaves them: in
// the colour of the last trace over a pixel, each inside the band it was clipped to, under
// whatever is drawn after them (a filled or framed rectangle, a dashed or inverted line, a trace
// QPainter draws) and over what came before; the last are written when the canvas ends.
TEST(QtGraphCanvas, KeptTracesLandInTheirTurn)
{
    std::mt19937 random(7);
    const QSize size(300, 200);
    QImage expected(size, QImage::Format_RGB32);
    expected.fill(Qt::white);
    QImage actual = expected.copy();
    QPainter reference(&expected);
    reference.setRenderHint(QPainter::Antialiasing, false);
    {
        QPainter painter(&actual);
        QtGraphCanvas canvas(painter, size.width(), size.height());
        Both both{canvas, reference};
        // Two bands over each other and over squares of 64 pixels.
        const Rect upper{10, 20, 290, 120}, lower{0, 90, 299, 190};
        both.Clip(upper);
        both.Pen(0x0000FF);
        both.Polyline(Trace(random, 12, 280, upper));
        both.Pen(0x00FF00);
        both.Polyline(Trace(random, 5, 200, upper));
        both.NoClip();
        both.Clip(lower);
        both.Pen(0xFF0000);
        both.Polyline(Trace(random, 60, 299, upper));
        both.NoClip();
        both.Fill({100, 60, 170, 150}, 0x808080);
        both.Clip(upper);
        both.Pen(0xFF00FF);
        both.Polyline(Trace(random, 40, 250, upper));
        both.Pen(0x008000, PenStyle::Dash);
        both.Line({0, 70}, {299, 75});
        both.Pen(0x000080);
        both.Polyline(Trace(random, 0, 299, upper));
        both.Frame({30, 30, 240, 110}, 0x00FFFF);
        both.Pen(0x800000);
        both.Polyline(Trace(random, 20, 150, upper));
        // A point off the image: QPainter draws this one.
        both.NoClip();
        both.Pen(0xFFFF00);
        std::vector<Point> off = Trace(random, 100, 220, upper);
        off.push_back({230, -5});
        both.Polyline(off);
        both.Pen(0x000000);
        both.Xor(true);
        both.Line({150, 0}, {150, 199});
        both.Xor(false);
        both.Pen(0x808000);
        both.Polyline(Trace(random, 0, 299, lower));
        both.Pen(0x008080);
        both.Polyline(Trace(random, 64, 191, lower));
        both.Line({0, 100}, {299, 100});
        both.Pen(0x404040);
        both.Polyline(Trace(random, 0, 299, lower));
    }
    reference.end();
    int differing = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            differing += expected.pixel(x, y) != actual.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

} // namespace qyr::graphs
