#include "platform/ui/AliasedLines.h"

#include <QImage>
#include <QPainter>
#include <QPoint>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using qyr::ui::AliasedLines;

namespace {

using Points = std::vector<QPoint>;

std::string Describe(const Points& points, const QRect& clip)
{
    std::string text;
    for (const QPoint& p : points)
        text += "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")";
    text += " clip " + std::to_string(clip.left()) + "," + std::to_string(clip.top()) + " " +
            std::to_string(clip.width()) + "x" + std::to_string(clip.height());
    return text;
}

bool SamePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), std::size_t(a.width()) * 4) != 0)
            return false;
    return true;
}

// Random polylines of every kind the graph and the 3-D map draw, and the awkward ones: points
// anywhere in and around the image (often far beyond it), a trace's columns (a run from one
// extreme to the other, then on to the next column), short steps of one or two pixels that turn
// back, repeated points, and lines that end where they began.
Points RandomPolyline(std::mt19937& random, QSize size)
{
    auto any = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const int w = size.width(), h = size.height();
    Points points;
    switch (any(0, 5)) {
    case 0: // in and around the image
        for (int i = any(2, 8); i > 0; --i)
            points.emplace_back(any(-w / 3, w + w / 3), any(-h / 3, h + h / 3));
        break;
    case 1: { // a trace's columns, its values sometimes off the paper
        int x = any(-3, w - 2);
        for (int i = any(1, 30); i > 0; --i, x += any(0, 2) == 0 ? 0 : 1) {
            points.emplace_back(x, any(-4, h + 3));
            points.emplace_back(x, any(-4, h + 3));
        }
        break;
    }
    case 2: { // small steps: steep and flat joins, turns back, repeated points
        QPoint p(any(-2, w + 1), any(-2, h + 1));
        for (int i = any(2, 20); i > 0; --i) {
            points.push_back(p);
            p += QPoint(any(-2, 2), any(-2, 2));
        }
        break;
    }
    case 3: // far beyond the image: the stroker's cut in floating point
        for (int i = any(2, 4); i > 0; --i)
            points.emplace_back(any(-100000, 100000), any(-3 * h, 4 * h));
        break;
    case 4: { // closed: back to where it began
        for (int i = any(1, 5); i > 0; --i)
            points.emplace_back(any(0, w - 1), any(0, h - 1));
        points.push_back(points.front());
        break;
    }
    default: { // along the axes and the diagonals
        QPoint p(any(0, w - 1), any(0, h - 1));
        for (int i = any(2, 6); i > 0; --i) {
            points.push_back(p);
            const int d = any(1, w / 2);
            static constexpr int Steps[8][2] = {{1, 0}, {-1, 0},  {0, 1},  {0, -1},
                                                {1, 1}, {-1, -1}, {1, -1}, {-1, 1}};
            const auto& s = Steps[any(0, 7)];
            p += QPoint(s[0] * d, s[1] * d + any(-1, 1));
        }
        break;
    }
    }
    return points;
}

QRect RandomClip(std::mt19937& random, QSize size)
{
    auto any = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    switch (any(0, 3)) {
    case 0:
        return QRect(QPoint(0, 0), size); // the whole image
    case 1:                               // partly beyond the image
        return QRect(any(-10, size.width()), any(-10, size.height()), any(1, size.width() + 20),
                     any(1, size.height() + 20));
    default: // a band inside, as the graph's plots
        return QRect(any(0, size.width() - 1), any(0, size.height() - 1), any(1, size.width()),
                     any(1, size.height()));
    }
}

} // namespace

// Polylines drawn by QPainter and by the direct path (QPainter where it refuses: a point beyond
// the image) into two images of the same start, the images compared after every line: pen width 0,
// flat caps, with and without a clip rectangle, on both image formats and on widths and heights
// small and large.
TEST(AliasedLines, PolylinesMatchQPainterBitForBit)
{
    std::mt19937 random(182);
    int drawn = 0;
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        for (const QSize size : {QSize(40, 30), QSize(257, 93), QSize(64, 500)}) {
            QImage expected(size, format);
            expected.fill(QColor(250, 248, 240));
            QImage actual = expected.copy();
            QPainter reference(&expected);
            QPainter canvas(&actual);
            for (int i = 0; i < 4000; ++i) {
                const Points points = RandomPolyline(random, size);
                const bool clipped = i % 3 != 0;
                const QRect clip = clipped ? RandomClip(random, size) : actual.rect();
                const QColor colour = QColor::fromHsv(i * 37 % 360, 200, 40 + i * 11 % 200);
                QPen pen(colour, 0);
                pen.setCapStyle(Qt::FlatCap);
                reference.setPen(pen);
                if (clipped)
                    reference.setClipRect(clip);
                else
                    reference.setClipping(false);
                reference.drawPolyline(points.data(), int(points.size()));

                canvas.setPen(pen);
                if (clipped)
                    canvas.setClipRect(clip);
                else
                    canvas.setClipping(false);
                ASSERT_EQ(AliasedLines::Target(canvas), &actual);
                AliasedLines lines(actual, clip);
                ASSERT_TRUE(lines.Valid());
                const bool inside = std::all_of(points.begin(), points.end(), [&](QPoint p) {
                    return actual.rect().contains(p);
                });
                ASSERT_EQ(lines.Polyline(points.data(), int(points.size()), colour.rgba()), inside);
                if (inside)
                    ++drawn;
                else // refused: QPainter draws it, as the graph's canvas does
                    canvas.drawPolyline(points.data(), int(points.size()));
                ASSERT_TRUE(SamePixels(expected, actual))
                    << "polyline " << i << " " << Describe(points, clip) << " in " << size.width()
                    << "x" << size.height();
            }
        }
    }
    EXPECT_GT(drawn, 8000);
}

// A line of two different points is the polyline of its two ends: the graph's canvas draws its
// grid and marker lines that way.
TEST(AliasedLines, LinesMatchQPainterDrawLine)
{
    std::mt19937 random(18);
    const QSize size(90, 70);
    QImage expected(size, QImage::Format_RGB32);
    expected.fill(Qt::white);
    QImage actual = expected.copy();
    QPainter reference(&expected);
    AliasedLines lines(actual, QRect(5, 3, 70, 60));
    reference.setClipRect(QRect(5, 3, 70, 60));
    std::uniform_int_distribution<int> x(0, size.width() - 1), y(0, size.height() - 1);
    for (int i = 0; i < 5000; ++i) {
        // Every third one flat, as the grid lines.
        const QPoint from(x(random), y(random));
        const QPoint ends[2] = {from, QPoint(x(random), i % 3 == 0 ? from.y() : y(random))};
        if (ends[0] == ends[1])
            continue;
        const QColor colour = QColor::fromHsv(i * 29 % 360, 220, 50 + i * 13 % 200);
        QPen pen(colour, 0);
        pen.setCapStyle(Qt::FlatCap);
        reference.setPen(pen);
        reference.drawLine(ends[0], ends[1]);
        ASSERT_TRUE(lines.Polyline(ends, 2, colour.rgba()));
        ASSERT_TRUE(SamePixels(expected, actual))
            << "line " << i << " " << Describe({ends[0], ends[1]}, QRect(5, 3, 70, 60));
    }
}

// Closed outlines as QPainter::drawPolygon draws them with no brush, as the 3-D map outlines its
// patches; an outline with a corner outside the image is refused and nothing drawn.
TEST(AliasedLines, OutlinesMatchQPainterBitForBit)
{
    std::mt19937 random(1820);
    const QSize size(120, 90);
    QImage expected(size, QImage::Format_RGB32);
    expected.fill(Qt::white);
    QImage actual = expected.copy();
    QPainter reference(&expected);
    reference.setBrush(Qt::NoBrush);
    AliasedLines lines(actual, actual.rect());
    int drawn = 0;
    for (int i = 0; i < 6000; ++i) {
        Points points = RandomPolyline(random, size);
        if (points.size() < 3)
            points.push_back(points.front() + QPoint(3, 1));
        const QColor colour = QColor::fromHsv(i * 53 % 360, 180, 60 + i * 7 % 180);
        const bool inside = std::all_of(points.begin(), points.end(),
                                        [&](QPoint p) { return actual.rect().contains(p); });
        if (inside) {
            reference.setPen(QPen(colour, 0));
            reference.drawPolygon(points.data(), int(points.size()));
            ++drawn;
        }
        ASSERT_EQ(lines.Outline(points.data(), int(points.size()), colour.rgba()), inside);
        ASSERT_TRUE(SamePixels(expected, actual))
            << "outline " << i << " " << Describe(points, actual.rect());
    }
    EXPECT_GT(drawn, 1500);
}

// What the direct path cannot match it leaves to QPainter: only a plain painter on an image of
// 32-bit pixels with a one-pixel solid opaque pen is a target.
TEST(AliasedLines, TargetsOnlyWhatItMatches)
{
    QImage image(50, 40, QImage::Format_RGB32);
    QImage other(50, 40, QImage::Format_RGB888);
    struct Case
    {
        const char* what;
        void (*change)(QPainter&);
        bool target;
    };
    const Case cases[] = {
        {"plain", [](QPainter&) {}, true},
        {"square caps",
         [](QPainter& p) {
             QPen pen(Qt::black, 0);
             pen.setCapStyle(Qt::SquareCap);
             p.setPen(pen);
         },
         false},
        {"clip", [](QPainter& p) { p.setClipRect(2, 2, 10, 10); }, true},
        {"translated", [](QPainter& p) { p.translate(1, 0); }, false},
        {"antialiased", [](QPainter& p) { p.setRenderHint(QPainter::Antialiasing); }, false},
        {"translucent",
         [](QPainter& p) {
             QPen pen = p.pen();
             pen.setColor(QColor(0, 0, 0, 128));
             p.setPen(pen);
         },
         false},
        {"two pixels", [](QPainter& p) { p.setPen(QPen(Qt::black, 2)); }, false},
        {"one pixel, not cosmetic", [](QPainter& p) { p.setPen(QPen(Qt::black, 1)); }, false},
        {"dashed",
         [](QPainter& p) {
             QPen pen(Qt::black, 0);
             pen.setStyle(Qt::DashLine);
             p.setPen(pen);
         },
         false},
        {"xor",
         [](QPainter& p) { p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination); },
         false},
        {"half opacity", [](QPainter& p) { p.setOpacity(0.5); }, false},
    };
    for (const Case& c : cases) {
        QPainter painter(&image);
        QPen pen(Qt::black, 0);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        c.change(painter);
        EXPECT_EQ(AliasedLines::Target(painter) == &image, c.target) << c.what;
    }
    QPainter painter(&other);
    QPen pen(Qt::black, 0);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    EXPECT_EQ(AliasedLines::Target(painter), nullptr) << "24-bit pixels";
}

namespace {

// A trace of a long run: across part of the image, each column a run from one extreme to the
// other of a swing inside band (sometimes past it), as the graph's traces of one plot lie over
// each other.
Points RandomTrace(std::mt19937& random, QSize size, const QRect& band)
{
    auto any = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const int from = any(0, size.width() - 2);
    const int to = any(from + 1, std::min(size.width() - 1, from + 200));
    const int top = std::clamp(band.top() - 3, 0, size.height() - 1);
    const int bottom = std::clamp(band.bottom() + 3, top, size.height() - 1);
    const int swing = any(1, bottom - top + 1);
    Points points;
    for (int x = from; x <= to; ++x) {
        const int low = any(top, std::max(top, bottom - swing));
        points.emplace_back(x, std::min(bottom, low + any(0, swing)));
        points.emplace_back(x, low);
    }
    return points;
}

} // namespace

// Lines kept and written together give the pixels of QPainter drawing each in turn: each pixel
// in the colour of the last line over it, each line inside its own clip, whatever is drawn
// between them landing in its turn (a rectangle filled: the kept lines are written first).
// Traces of one band over each other, over 64-pixel squares and across their edges, and lines
// of every kind, some refused (a point beyond the image) and drawn by QPainter.
TEST(AliasedLines, KeptLinesMatchDrawingEachInTurn)
{
    std::mt19937 random(640);
    auto any = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    int layered = 0;
    for (const QSize size : {QSize(333, 270), QSize(130, 64)}) {
        QImage expected(size, QImage::Format_RGB32);
        expected.fill(QColor(250, 248, 240));
        QImage actual = expected.copy();
        QPainter reference(&expected);
        QPainter canvas(&actual);
        AliasedLines lines(actual, actual.rect());
        for (int round = 0; round < 400; ++round) {
            const QRect band = RandomClip(random, size);
            const int count = any(1, 6);
            const int fillAfter = round % 3 == 0 ? any(0, count - 1) : -1;
            std::string drawn;
            for (int i = 0; i < count; ++i) {
                const bool trace = round % 4 != 3;
                const Points points =
                    trace ? RandomTrace(random, size, band) : RandomPolyline(random, size);
                const QRect clip = trace && i % 3 != 2 ? band : RandomClip(random, size);
                const QColor colour = QColor::fromHsv((round * 7 + i * 61) % 360, 200, 200);
                QPen pen(colour, 0);
                pen.setCapStyle(Qt::FlatCap);
                reference.setPen(pen);
                reference.setClipRect(clip);
                reference.drawPolyline(points.data(), int(points.size()));
                drawn += " " + Describe(points, clip);

                lines.SetClip(clip);
                if (!lines.Keep(points.data(), int(points.size()), colour.rgba())) {
                    lines.Write();
                    canvas.setPen(pen);
                    canvas.setClipRect(clip);
                    canvas.drawPolyline(points.data(), int(points.size()));
                }
                layered += i > 0 && lines.Kept();
                if (i == fillAfter) {
                    const QRect rect(any(0, size.width() - 1), any(0, size.height() - 1),
                                     any(1, 90), any(1, 90));
                    const QColor fill = QColor::fromHsv(round % 360, 90, 120);
                    reference.setClipping(false);
                    reference.fillRect(rect, fill);
                    lines.Write();
                    canvas.setClipping(false);
                    canvas.fillRect(rect, fill);
                }
            }
            lines.Write();
            EXPECT_FALSE(lines.Kept());
            ASSERT_TRUE(SamePixels(expected, actual)) << "round " << round << " in " << size.width()
                                                      << "x" << size.height() << ":" << drawn;
        }
    }
    EXPECT_GT(layered, 300);
}

// Lines kept past what their marks may take of memory (lines across a large image) are written
// on the way, the later ones kept on: the pixels still those of drawing each in turn.
TEST(AliasedLines, ManyKeptLinesAreWrittenOnTheWay)
{
    std::mt19937 random(4100);
    const QSize size(4100, 1100);
    std::uniform_int_distribution<int> x(0, size.width() - 1), y(0, size.height() - 1);
    QImage expected(size, QImage::Format_RGB32);
    expected.fill(Qt::white);
    QImage actual = expected.copy();
    QPainter reference(&expected);
    AliasedLines lines(actual, actual.rect());
    for (int i = 0; i < 80; ++i) {
        Points points;
        for (int k = 0; k < 6; ++k)
            points.emplace_back(x(random), y(random));
        const QColor colour = QColor::fromHsv(i * 47 % 360, 220, 180);
        QPen pen(colour, 0);
        pen.setCapStyle(Qt::FlatCap);
        reference.setPen(pen);
        reference.drawPolyline(points.data(), int(points.size()));
        ASSERT_TRUE(lines.Keep(points.data(), int(points.size()), colour.rgba()));
    }
    lines.Write();
    EXPECT_TRUE(SamePixels(expected, actual));
}
