#include "editors/AliasedPolygonFill.h"

#include <QImage>
#include <QPainter>
#include <QPoint>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using qyr::editors::AliasedPolygonFill;

namespace {

using Polygon = std::vector<QPoint>;

std::string Describe(const Polygon& polygon)
{
    std::string text;
    for (const QPoint& p : polygon)
        text += "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")";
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

// Draws the polygons one after the other into two images of the same start, with QPainter's
// brush in one and with the filler (QPainter where it refuses) in the other, and compares the
// images after every polygon. With a pen each polygon is also outlined, after its fill, as the
// 3-D map outlines its patches. Counts in taken the polygons the filler drew.
void ExpectSameAsQPainter(QSize size, const std::vector<Polygon>& polygons, bool outlined,
                          int& taken)
{
    QImage expected(size, QImage::Format_RGB32);
    expected.fill(Qt::white);
    QImage actual = expected.copy();
    QPainter reference(&expected);
    QPainter canvas(&actual);
    AliasedPolygonFill fill(canvas, actual);
    const QPen pen = outlined ? QPen(Qt::black, 1) : QPen(Qt::NoPen);
    reference.setPen(pen);
    canvas.setPen(pen);
    canvas.setBrush(Qt::NoBrush);
    taken = 0;
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        const Polygon& polygon = polygons[i];
        const QColor colour = QColor::fromHsv(int(i * 37 % 360), 200, 50 + int(i * 11 % 200));
        reference.setBrush(colour);
        reference.drawPolygon(polygon.data(), int(polygon.size()));
        if (fill.Fill(polygon.data(), int(polygon.size()), colour.rgba())) {
            ++taken;
            canvas.drawPolygon(polygon.data(), int(polygon.size()));
        } else {
            canvas.setBrush(colour);
            canvas.drawPolygon(polygon.data(), int(polygon.size()));
            canvas.setBrush(Qt::NoBrush);
        }
        ASSERT_TRUE(SamePixels(expected, actual)) << "polygon " << i << " " << Describe(polygon)
                                                  << " in " << size.width() << "x" << size.height();
    }
}

// Random polygons of 3 to 6 corners around and across a small image: convex ones (corners
// in angle order round a centre), thin slivers and self-crossing ones.
std::vector<Polygon> RandomPolygons(std::mt19937& random, QSize size, int count)
{
    std::uniform_int_distribution<int> corners(3, 6);
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<int> x(-size.width() / 4, size.width() + size.width() / 4);
    std::uniform_int_distribution<int> y(-size.height() / 4, size.height() + size.height() / 4);
    std::uniform_int_distribution<int> radius(0, std::max(4, size.height() * 2 / 3));
    std::uniform_real_distribution<double> angle(0, 6.283185307);
    std::vector<Polygon> polygons;
    for (int n = 0; n < count; ++n) {
        const int k = corners(random);
        Polygon polygon;
        switch (kind(random)) {
        case 0: { // convex round a centre
            const QPoint centre(x(random), y(random));
            const int r = radius(random);
            std::vector<double> angles(std::size_t(k), 0.0);
            for (double& a : angles)
                a = angle(random);
            std::sort(angles.begin(), angles.end());
            for (const double a : angles)
                polygon.emplace_back(centre.x() + int(std::lround(r * 1.3 * std::cos(a))),
                                     centre.y() + int(std::lround(r * std::sin(a))));
            break;
        }
        case 1: { // a sliver: a long edge and a corner one pixel or so off it
            const QPoint a(x(random), y(random));
            const QPoint b(x(random), y(random));
            const QPoint mid((a.x() + b.x()) / 2 + radius(random) % 3 - 1,
                             (a.y() + b.y()) / 2 + radius(random) % 3 - 1);
            polygon = {a, mid, b};
            break;
        }
        case 2: { // axis-parallel edges: a rectangle or a right triangle
            const QPoint a(x(random), y(random));
            const QPoint b(a.x() + radius(random), a.y() + radius(random));
            polygon = k % 2 ? Polygon{a, QPoint(b.x(), a.y()), b, QPoint(a.x(), b.y())}
                            : Polygon{a, QPoint(b.x(), a.y()), b};
            break;
        }
        default: // anything, often crossing itself
            for (int i = 0; i < k; ++i)
                polygon.emplace_back(x(random), y(random));
            break;
        }
        polygons.push_back(polygon);
    }
    return polygons;
}

} // namespace

TEST(AliasedPolygonFill, RandomPolygonsGiveQPaintersPixels)
{
    std::mt19937 random(1677);
    for (const QSize size : {QSize(64, 48), QSize(7, 5), QSize(300, 200)}) {
        for (const bool outlined : {false, true}) {
            const auto polygons = RandomPolygons(random, size, 4000);
            int taken = 0;
            ExpectSameAsQPainter(size, polygons, outlined, taken);
            if (HasFatalFailure())
                return;
            // Most corners lie inside the image: the filler must have drawn many of them.
            EXPECT_GT(taken, int(polygons.size()) / 4) << size.width() << "x" << size.height();
        }
    }
}

TEST(AliasedPolygonFill, EdgeCasesGiveQPaintersPixels)
{
    const QSize size(40, 30);
    const std::vector<Polygon> polygons = {
        // the image's corners and sides exactly
        {{0, 0}, {39, 0}, {39, 29}, {0, 29}},
        {{0, 0}, {39, 0}, {0, 30}},
        {{39, -5}, {39, 35}, {0, 15}},
        // rows above and below the image cut off
        {{5, -100}, {30, 10}, {10, 200}},
        {{3, -16384}, {36, 16384}, {20, 0}},
        // far beyond: left to QPainter
        {{3, -16385}, {36, 16384}, {20, 0}},
        {{-1, 5}, {20, 5}, {20, 25}},
        {{1, 5}, {40, 5}, {20, 25}},
        // horizontal and vertical edges, one pixel wide or high
        {{10, 10}, {11, 10}, {11, 20}, {10, 20}},
        {{10, 10}, {30, 10}, {30, 11}, {10, 11}},
        {{10, 12}, {30, 12}, {30, 12}, {10, 12}},
        // steep and shallow slivers
        {{0, 0}, {1, 29}, {0, 29}},
        {{0, 0}, {39, 1}, {39, 2}},
        {{2, 3}, {37, 4}, {38, 5}},
        {{5, 1}, {6, 28}, {7, 29}},
        // degenerate: a point, a line, a repeated corner, collinear corners
        {{20, 20}, {20, 20}, {20, 20}},
        {{5, 5}, {30, 25}, {5, 5}},
        {{5, 5}, {5, 5}, {30, 25}, {10, 25}},
        {{0, 0}, {10, 10}, {20, 20}, {30, 29}},
        // too few corners
        {{5, 5}, {30, 25}},
        // a bow tie and a star: odd-even leaves the inner parts open
        {{5, 5}, {35, 25}, {35, 5}, {5, 25}},
        {{20, 1}, {26, 28}, {2, 10}, {38, 10}, {14, 28}},
    };
    for (const bool outlined : {false, true}) {
        int taken = 0;
        ExpectSameAsQPainter(size, polygons, outlined, taken);
        EXPECT_GT(taken, 10);
    }
}

TEST(AliasedPolygonFill, RefusesWhatItCannotMatch)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QImage before = image.copy();
    const QPoint triangle[] = {{2, 2}, {15, 4}, {8, 17}};
    {
        QPainter canvas(&image);
        AliasedPolygonFill fill(canvas, image);
        EXPECT_FALSE(fill.Fill(triangle, 3, qRgba(255, 0, 0, 128))); // not opaque
        EXPECT_FALSE(fill.Fill(triangle, 2, qRgb(255, 0, 0)));
        canvas.setRenderHint(QPainter::Antialiasing);
        AliasedPolygonFill smoothed(canvas, image);
        EXPECT_FALSE(smoothed.Fill(triangle, 3, qRgb(255, 0, 0)));
        canvas.setRenderHint(QPainter::Antialiasing, false);
        canvas.translate(1, 0);
        AliasedPolygonFill moved(canvas, image);
        EXPECT_FALSE(moved.Fill(triangle, 3, qRgb(255, 0, 0)));
        canvas.resetTransform();
        canvas.setClipRect(0, 0, 10, 10);
        AliasedPolygonFill clipped(canvas, image);
        EXPECT_FALSE(clipped.Fill(triangle, 3, qRgb(255, 0, 0)));
    }
    EXPECT_TRUE(SamePixels(image, before));
    // A painter on another image, and an image of 8-bit pixels.
    QImage other(20, 20, QImage::Format_RGB32);
    QPainter elsewhere(&other);
    EXPECT_FALSE(AliasedPolygonFill(elsewhere, image).Fill(triangle, 3, qRgb(255, 0, 0)));
    QImage grey(20, 20, QImage::Format_Grayscale8);
    QPainter onGrey(&grey);
    EXPECT_FALSE(AliasedPolygonFill(onGrey, grey).Fill(triangle, 3, qRgb(255, 0, 0)));
}
