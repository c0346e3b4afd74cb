#include "calprog/editors/AliasedPolygons.h"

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

using qyr::editors::AliasedPolygons;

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

// How the polygons are outlined: not, by QPainter after the filler's fill, or by the filler.
enum class Outline
{
    None,
    ByPainter,
    Own,
};

// Draws the polygons one after the other into two images of the same start, with QPainter's
// brush and pen in one and with the filler (QPainter where it refuses) in the other, and
// compares the images after every polygon. An outline comes after its polygon's fill, as the
// 3-D map outlines its patches. Counts in taken the polygons the filler drew.
void ExpectSameAsQPainter(QSize size, const std::vector<Polygon>& polygons, Outline outline,
                          int& taken)
{
    QImage expected(size, QImage::Format_RGB32);
    expected.fill(Qt::white);
    QImage actual = expected.copy();
    QPainter reference(&expected);
    QPainter canvas(&actual);
    AliasedPolygons direct(canvas, actual);
    const QColor penColour(20, 30, 40);
    const QPen pen = outline == Outline::None ? QPen(Qt::NoPen) : QPen(penColour, 1);
    reference.setPen(pen);
    canvas.setPen(outline == Outline::ByPainter ? pen : QPen(Qt::NoPen));
    canvas.setBrush(Qt::NoBrush);
    taken = 0;
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        const Polygon& polygon = polygons[i];
        const QPoint* points = polygon.data();
        const int count = int(polygon.size());
        const QColor colour = QColor::fromHsv(int(i * 37 % 360), 200, 50 + int(i * 11 % 200));
        reference.setBrush(colour);
        reference.drawPolygon(points, count);
        bool filled = direct.Fill(points, count, colour.rgba());
        bool outlined = outline != Outline::Own;
        if (filled && outline == Outline::Own)
            outlined = direct.Outline(points, count, penColour.rgba());
        if (filled && outlined) {
            ++taken;
            if (outline == Outline::ByPainter)
                canvas.drawPolygon(points, count);
        } else {
            // Not filled: QPainter fills (and outlines, the pen set for this one polygon);
            // filled but not outlined: QPainter outlines.
            canvas.setBrush(filled ? QBrush(Qt::NoBrush) : QBrush(colour));
            canvas.setPen(pen);
            canvas.drawPolygon(points, count);
            canvas.setBrush(Qt::NoBrush);
            canvas.setPen(outline == Outline::ByPainter ? pen : QPen(Qt::NoPen));
        }
        ASSERT_TRUE(SamePixels(expected, actual)) << "polygon " << i << " " << Describe(polygon)
                                                  << " in " << size.width() << "x" << size.height();
    }
}

// Random polygons of 3 to 6 corners in an image, or also around and across it: convex ones
// (corners in angle order round a centre), thin slivers and self-crossing ones.
std::vector<Polygon> RandomPolygons(std::mt19937& random, QSize size, int count, bool across)
{
    std::uniform_int_distribution<int> corners(3, 6);
    std::uniform_int_distribution<int> kind(0, 3);
    const int marginX = across ? size.width() / 4 : 0;
    const int marginY = across ? size.height() / 4 : 0;
    std::uniform_int_distribution<int> x(-marginX, size.width() - 1 + marginX);
    std::uniform_int_distribution<int> y(-marginY, size.height() - 1 + marginY);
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

TEST(AliasedPolygons, RandomPolygonsGiveQPaintersPixels)
{
    std::mt19937 random(1677);
    for (const QSize size : {QSize(64, 48), QSize(7, 5), QSize(300, 200)}) {
        for (const Outline outline : {Outline::None, Outline::ByPainter, Outline::Own}) {
            // The filler outlines only polygons inside the image: most are, for that test.
            const auto polygons = RandomPolygons(random, size, 4000, outline != Outline::Own);
            int taken = 0;
            ExpectSameAsQPainter(size, polygons, outline, taken);
            if (HasFatalFailure())
                return;
            // Most corners lie inside the image: the filler must have drawn many of them.
            EXPECT_GT(taken, int(polygons.size()) / 4) << size.width() << "x" << size.height();
        }
    }
}

TEST(AliasedPolygons, EdgeCasesGiveQPaintersPixels)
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
        // the last corner repeating the first; spikes turning straight back, flat and steep
        {{27, 24}, {22, 28}, {20, 28}, {18, 27}, {18, 22}, {27, 24}},
        {{5, 20}, {35, 21}, {6, 20}},
        {{20, 2}, {21, 27}, {20, 3}},
        {{30, 5}, {2, 6}, {30, 6}, {3, 7}},
        // a bow tie and a star: odd-even leaves the inner parts open
        {{5, 5}, {35, 25}, {35, 5}, {5, 25}},
        {{20, 1}, {26, 28}, {2, 10}, {38, 10}, {14, 28}},
    };
    for (const Outline outline : {Outline::None, Outline::ByPainter, Outline::Own}) {
        int taken = 0;
        ExpectSameAsQPainter(size, polygons, outline, taken);
        EXPECT_GT(taken, 10);
    }
}

TEST(AliasedPolygons, RefusesWhatItCannotMatch)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QImage before = image.copy();
    const QPoint triangle[] = {{2, 2}, {15, 4}, {8, 17}};
    {
        QPainter canvas(&image);
        AliasedPolygons direct(canvas, image);
        EXPECT_FALSE(direct.Fill(triangle, 3, qRgba(255, 0, 0, 128))); // not opaque
        EXPECT_FALSE(direct.Fill(triangle, 2, qRgb(255, 0, 0)));
        EXPECT_FALSE(direct.Outline(triangle, 3, qRgba(255, 0, 0, 128)));
        EXPECT_FALSE(direct.Outline(triangle, 2, qRgb(255, 0, 0)));
        // The outline only inside the image, the fill also above and below it.
        const QPoint tall[] = {{2, -1}, {15, 4}, {8, 17}};
        EXPECT_FALSE(direct.Outline(tall, 3, qRgb(255, 0, 0)));
        const QPoint wide[] = {{2, 2}, {20, 4}, {8, 17}};
        EXPECT_FALSE(direct.Outline(wide, 3, qRgb(255, 0, 0)));
        EXPECT_FALSE(direct.Fill(wide, 3, qRgb(255, 0, 0)));
        canvas.setRenderHint(QPainter::Antialiasing);
        AliasedPolygons smoothed(canvas, image);
        EXPECT_FALSE(smoothed.Fill(triangle, 3, qRgb(255, 0, 0)));
        canvas.setRenderHint(QPainter::Antialiasing, false);
        canvas.translate(1, 0);
        AliasedPolygons moved(canvas, image);
        EXPECT_FALSE(moved.Fill(triangle, 3, qRgb(255, 0, 0)));
        EXPECT_FALSE(moved.Outline(triangle, 3, qRgb(255, 0, 0)));
        canvas.resetTransform();
        canvas.setClipRect(0, 0, 10, 10);
        AliasedPolygons clipped(canvas, image);
        EXPECT_FALSE(clipped.Fill(triangle, 3, qRgb(255, 0, 0)));
    }
    EXPECT_TRUE(SamePixels(image, before));
    // A painter on another image, and an image of 8-bit pixels.
    QImage other(20, 20, QImage::Format_RGB32);
    QPainter elsewhere(&other);
    EXPECT_FALSE(AliasedPolygons(elsewhere, image).Fill(triangle, 3, qRgb(255, 0, 0)));
    QImage grey(20, 20, QImage::Format_Grayscale8);
    QPainter onGrey(&grey);
    EXPECT_FALSE(AliasedPolygons(onGrey, grey).Fill(triangle, 3, qRgb(255, 0, 0)));
}
