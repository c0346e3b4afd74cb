#pragma once

// Fills and outlines polygons with whole-pixel corners straight into an RGB32 image, giving
// the pixels QPainter's raster engine gives for the same polygon without antialiasing. A
// full-size 3-D map is about 20,000 small outlined polygons: QPainter spends more on setting
// up each fill and each outline (path conversion, scan converter, stroker, span callbacks, and
// from 96 rows on a hand-over to its thread pool) than on writing the pixels. Anything it
// cannot match exactly it refuses, and the caller draws that polygon with QPainter.
#include <QImage>
#include <QPoint>
#include <QRgb>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

namespace qyr::ui {
class AliasedLines;
}

namespace qyr::editors {

class AliasedPolygons
{
public:
    // Draws into image, which canvas paints on at the same time; refuses every polygon unless
    // the painter draws on that image with no transform, clip, antialiasing or opacity and the
    // image's pixels are RGB32.
    AliasedPolygons(const QPainter& canvas, QImage& image);
    ~AliasedPolygons();

    // Fills the polygon with an opaque colour, as QPainter::drawPolygon would (odd-even rule)
    // with that solid brush and no pen; false, with nothing drawn, for a polygon it cannot
    // match (fewer than 3 corners, a corner left or right of the image or far above or below
    // it, a colour not opaque).
    bool Fill(const QPoint* points, int count, QRgb colour);

    // Outlines the polygon (closed) in an opaque colour, as QPainter::drawPolygon would with a
    // solid pen of that colour one pixel wide (square caps) and no brush; false, with nothing
    // drawn, when it cannot match (fewer than 3 corners, a corner outside the image, a colour
    // not opaque).
    bool Outline(const QPoint* points, int count, QRgb colour);

private:
    // One edge over the rows it crosses: x (16.16, pixel centre added) at the row being
    // filled, and its step per row.
    struct Edge
    {
        int64_t x;
        int64_t step;
        int top;
        int bottom;
    };

    uchar* bits = nullptr;
    qsizetype stride = 0;
    int width = 0;
    int height = 0;
    std::vector<Edge> edges;                 // kept from one polygon to the next
    std::vector<int> crossings;              // the same
    std::unique_ptr<ui::AliasedLines> lines; // the outlines, by the stroker's rules
};

} // namespace qyr::editors
