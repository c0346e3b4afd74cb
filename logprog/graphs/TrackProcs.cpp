#include "TrackProcs.h"

#include "Rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace qyr::graphs {

namespace {

// The run colour of segment run k: blue for odd k, red for even.
Colour RunColour(int32_t k)
{
    return k % 2 == 1 ? TrackBlue : TrackRed;
}

int32_t ToPixel(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min() / 2,
                                       std::numeric_limits<int32_t>::max() / 2));
}

// A coordinate held within a million kilometres, so no span or offset of whole metres can
// overflow, whatever a file holds.
double Held(double v)
{
    return std::clamp(v, -1e12, 1e12);
}

// Bounds of points first .. last, each extreme starting where given and moved by the rounded
// coordinate that passes it.
struct Bounds
{
    int64_t xMin, xMax, yMin, yMax;
    void Take(const TTrackPoint& p)
    {
        const double x = Held(p.x), y = Held(p.y);
        if (x < double(xMin))
            xMin = RoundToWhole(x);
        if (x > double(xMax))
            xMax = RoundToWhole(x);
        if (y < double(yMin))
            yMin = RoundToWhole(y);
        if (y > double(yMax))
            yMax = RoundToWhole(y);
    }
};

// RoundToWhole without the library call for the values a map scales (below 2^51): adding and
// taking away 1.5 x 2^52 rounds to a whole number in the current mode, ties to even, exactly as
// nearbyint does. A run of an hour scales hundreds of thousands of points per drawing.
int64_t RoundScaled(double v)
{
    constexpr double Magic = 6755399441055744.0; // 1.5 x 2^52
    constexpr double Below = 2251799813685248.0; // 2^51
    if (std::fabs(v) < Below)
        return int64_t((v + Magic) - Magic); // IEEE arithmetic: never folded away
    return RoundToWhole(v);
}

// A span of zero (a straight track, one point) is taken as 1, so nothing divides by it.
int64_t Span(int64_t span)
{
    return span <= 0 ? 1 : span;
}

// The line in runs of segment colours: run k from boundary k - 1 to boundary k, boundary k the
// first point from the previous one whose distance reaches segment k's start.
template <typename PixelOf>
void DrawRuns(const TTrackDef& track, GraphCanvas& canvas, int32_t first, int32_t last,
              int32_t penWidth, PixelOf pixelOf)
{
    std::vector<Point> line;
    auto run = [&](int32_t from, int32_t to, Colour colour) {
        if (to <= from)
            return;
        line.clear();
        // A point on the pixel of the one before adds nothing to the stroke: a long run has
        // hundreds of points a pixel on a small map, so only the pixel changes are drawn.
        for (int32_t i = from; i <= to; ++i) {
            const Point p = pixelOf(i);
            if (line.empty() || !(p == line.back()))
                line.push_back(p);
        }
        // A run on one pixel stays a line of two points, as it was drawn before.
        if (line.size() == 1)
            line.push_back(line.back());
        canvas.SetPen(colour, penWidth);
        canvas.Polyline(line.data(), line.size());
    };
    const int32_t segments = std::min<int32_t>(track.SegCount, int32_t(track.Segments.size()) - 1);
    if (segments < 2) {
        run(first, last, TrackBlack);
        return;
    }
    int32_t from = first;
    for (int32_t k = 1; k <= segments; ++k) {
        int32_t to = last;
        for (int32_t p = from; p <= last; ++p) {
            if (track.Distances[size_t(p)] >= track.Segments[size_t(k)].Start) {
                to = p;
                break;
            }
        }
        run(from, to, RunColour(k));
        from = to;
    }
    run(from, last, RunColour(segments + 1));
}

} // namespace

TrackScale::TrackScale(const TTrackDef& track, int32_t width, int32_t height, int32_t first,
                       int32_t last)
    : track_(track), width_(width), height_(height)
{
    const int32_t count = std::min<int32_t>(
        {track.PointCount, int32_t(track.Points.size()) - 1, int32_t(track.Distances.size()) - 1});
    first_ = first == -1 ? 1 : std::max(first, 1);
    last_ = last == -1 ? count : std::min(last, count);
    if (Empty())
        return;
    Bounds b{std::numeric_limits<int32_t>::max(), 0, std::numeric_limits<int32_t>::max(), 0};
    for (int32_t i = first_; i <= last_; ++i)
        b.Take(track.Points[size_t(i)]);
    xMin_ = b.xMin;
    yMin_ = b.yMin;
    xSpan_ = Span(b.xMax - b.xMin);
    ySpan_ = Span(b.yMax - b.yMin);
    xFlat_ = b.xMax == b.xMin;
    yFlat_ = b.yMax == b.yMin;
}

Point TrackScale::PixelOf(int32_t point) const
{
    const TTrackPoint& p = track_.Points[size_t(point)];
    // Without extent the rounding of the bounds would be all that is left to scale.
    const int64_t x =
        xFlat_ ? 10 : 10 + RoundScaled((Held(p.x) - double(xMin_)) * (width_ - 20)) / xSpan_;
    const int64_t y =
        yFlat_ ? 10 : 10 + RoundScaled((Held(p.y) - double(yMin_)) * (height_ - 20)) / ySpan_;
    return {ToPixel(x), ToPixel(y)};
}

void DrawTrack(const TTrackDef& track, GraphCanvas& canvas, int32_t width, int32_t height,
               int32_t first, int32_t last)
{
    canvas.SetPen(0xFFFFFF, 1);
    canvas.FillRect({0, 0, width - 1, height - 1}, 0xFFFFFF);
    const TrackScale scale(track, width, height, first, last);
    if (scale.Empty())
        return;
    first = scale.First();
    last = scale.Last();

    // The start line crosses the second point of the range, square to the way to the eleventh;
    // a shorter range looks towards its last point.
    const Point centre = scale.PixelOf(std::min(first + 1, last));
    const Point ahead = scale.PixelOf(std::min(first + 10, last));
    const double dx = ahead.x - centre.x, dy = ahead.y - centre.y;
    const double length = std::hypot(dx, dy);
    // Square to the direction of travel; vertical when there is none.
    const double ux = length == 0 ? 0 : -dy / length, uy = length == 0 ? 1 : dx / length;
    canvas.SetPen(TrackStartColour, 2);
    canvas.Line(
        {centre.x + int32_t(RoundToWhole(ux * 10)), centre.y + int32_t(RoundToWhole(uy * 10))},
        {centre.x - int32_t(RoundToWhole(ux * 10)), centre.y - int32_t(RoundToWhole(uy * 10))});

    DrawRuns(track, canvas, first, last, 2, [&](int32_t i) { return scale.PixelOf(i); });
    canvas.SetRasterOp(RasterOp::Copy);
    canvas.SetPen(TrackBlack, 1);
}

void PrintTrack(const TTrackDef& track, GraphCanvas& canvas, int32_t width, int32_t height)
{
    const TrackScale range(track, width, height);
    if (range.Empty())
        return;
    const int32_t last = range.Last();
    // The start point is always inside: every extreme starts at 0.
    Bounds b{0, 0, 0, 0};
    for (int32_t i = 1; i <= last; ++i)
        b.Take(track.Points[size_t(i)]);
    const int64_t margin = height / 18;
    const int64_t yOffset = margin - b.yMin;
    const int64_t xSpan = Span(b.xMax - b.xMin);
    const int64_t ySpan = Span(b.yMax - b.yMin + margin);
    const int32_t usableWidth = width - width / 10;
    const int32_t usableHeight = height - height / 10;
    auto pixelOf = [&](int32_t i) {
        const TTrackPoint& p = track.Points[size_t(i)];
        return Point{
            ToPixel(10 + RoundToWhole((Held(p.x) - double(b.xMin)) * usableWidth) / xSpan),
            ToPixel(10 + RoundToWhole((Held(p.y) + double(yOffset)) * usableHeight) / ySpan)};
    };
    const Point start = pixelOf(1);
    canvas.SetPen(TrackStartColour, 10);
    canvas.Line({start.x, start.y - usableHeight / 20}, {start.x, start.y + usableHeight / 20});
    DrawRuns(track, canvas, 1, last, 10, pixelOf);
    canvas.SetPen(TrackBlack, 1);
}

} // namespace qyr::graphs
