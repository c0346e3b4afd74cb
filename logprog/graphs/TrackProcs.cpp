#include "logprog/graphs/TrackProcs.h"

#include "logprog/graphs/Rounding.h"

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
// first point from the previous one whose distance reaches segment k's start. trace(from, to,
// line) appends the pixels of points from .. to to the empty line, a point on the pixel of the
// one before left out: a long run has hundreds of points a pixel on a small map.
template <typename Trace>
void DrawRuns(const TTrackDef& track, GraphCanvas& canvas, int32_t first, int32_t last,
              int32_t penWidth, Trace trace)
{
    std::vector<Point> line;
    auto run = [&](int32_t from, int32_t to, Colour colour) {
        if (to <= from)
            return;
        line.clear();
        trace(from, to, line);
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

// The trace of any pixel function: every point scaled.
template <typename PixelOf> auto EveryPoint(PixelOf pixelOf)
{
    return [pixelOf](int32_t from, int32_t to, std::vector<Point>& line) {
        for (int32_t i = from; i <= to; ++i) {
            const Point p = pixelOf(i);
            if (line.empty() || !(p == line.back()))
                line.push_back(p);
        }
    };
}

} // namespace

int32_t TrackAxis::Pixel(double v) const
{
    // Without extent the rounding of the bounds would be all that is left to scale.
    if (flat)
        return 10;
    return ToPixel(10 + RoundScaled((Held(v) - double(min)) * (size - 20)) / span);
}

namespace {

// The bounds of a range as its points' extremes give them: the smallest starts at the largest
// 32-bit value and the largest at 0, each moved to the rounded value that passes it. Rounding
// keeps the order of values, so that is the rounded extreme itself where it passes the start.
void SetBounds(TrackAxis& axis, double low, double high)
{
    constexpr auto Start = std::numeric_limits<int32_t>::max();
    const int64_t min = low < double(Start) ? RoundToWhole(low) : Start;
    const int64_t max = high > 0 ? RoundToWhole(high) : 0;
    axis.min = min;
    axis.span = Span(max - min);
    axis.flat = max == min;
    axis.low = low;
    axis.high = high;
}

} // namespace

TrackScale::TrackScale(const TTrackDef& track, int32_t width, int32_t height, int32_t first,
                       int32_t last)
    : track_(track)
{
    x_.size = width;
    y_.size = height;
    const int32_t count = std::min<int32_t>(
        {track.PointCount, int32_t(track.Points.size()) - 1, int32_t(track.Distances.size()) - 1});
    first_ = first == -1 ? 1 : std::max(first, 1);
    last_ = last == -1 ? count : std::min(last, count);
    if (Empty())
        return;
    // Plain comparisons, no rounding per point; a NaN passes none of them, as before.
    constexpr double Inf = std::numeric_limits<double>::infinity();
    double xLow = Inf, xHigh = -Inf, yLow = Inf, yHigh = -Inf;
    for (int32_t i = first_; i <= last_; ++i) {
        const TTrackPoint& p = track.Points[size_t(i)];
        const double x = Held(p.x), y = Held(p.y);
        xLow = x < xLow ? x : xLow;
        xHigh = x > xHigh ? x : xHigh;
        yLow = y < yLow ? y : yLow;
        yHigh = y > yHigh ? y : yHigh;
    }
    SetBounds(x_, xLow, xHigh);
    SetBounds(y_, yLow, yHigh);
}

TrackScale::TrackScale(const TTrackDef& track, int32_t width, int32_t height,
                       const TrackExtent& extent)
    : track_(track)
{
    x_.size = width;
    y_.size = height;
    last_ = std::min<int32_t>(
        {track.PointCount, int32_t(track.Points.size()) - 1, int32_t(track.Distances.size()) - 1});
    if (Empty())
        return;
    SetBounds(x_, Held(extent.xMin), Held(extent.xMax));
    SetBounds(y_, Held(extent.yMin), Held(extent.yMax));
}

Point TrackScale::PixelOf(int32_t point) const
{
    const TTrackPoint& p = track_.Points[size_t(point)];
    return {x_.Pixel(p.x), y_.Pixel(p.y)};
}

TrackPixelWalk::TrackPixelWalk(const TrackScale& scale)
    : points_(scale.Track().Points), x_(scale.X()), y_(scale.Y())
{}

TrackPixelWalk::Axis::Axis(const TrackAxis& axis) : axis_(axis)
{
    if (axis.flat) {
        lo_ = -std::numeric_limits<double>::infinity();
        hi_ = std::numeric_limits<double>::infinity();
        pixel_ = 10;
        return;
    }
    if (!(axis.low <= axis.high))
        return;
    const int32_t a = axis.Pixel(axis.low), b = axis.Pixel(axis.high);
    first_ = std::min(a, b);
    // The pixels a range can reach; a table beyond any screen is not kept (every value scaled).
    const int64_t pixels = int64_t(std::max(a, b)) - first_ + 1;
    if (pixels <= 1 << 16)
        brackets_.resize(size_t(pixels));
}

const TrackPixelWalk::Bracket& TrackPixelWalk::Axis::BracketOf(int32_t pixel)
{
    static const Bracket none;
    const int64_t index = int64_t(pixel) - first_;
    if (index < 0 || index >= int64_t(brackets_.size()))
        return none;
    Bracket& b = brackets_[size_t(index)];
    if (b.known)
        return b;
    b.known = true;
    const double scale = axis_.size - 20;
    const int64_t q = int64_t(pixel) - 10, s = axis_.span;
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    // Pixels of a sane picture only (no product below can overflow).
    if (q < -(1 << 20) || q > (1 << 20))
        return b;
    if (scale != 0) {
        // The whole numbers that divide (truncating toward zero) to q, widened to the values
        // rounding to them; a little is kept off each end, and both ends are checked below.
        const int64_t first = q > 0 ? q * s : q * s - (s - 1);
        const int64_t last = q < 0 ? q * s : q * s + (s - 1);
        constexpr double Margin = 0.5 - 1.0 / 64;
        const double x1 = double(axis_.min) + (double(first) - Margin) / scale;
        const double x2 = double(axis_.min) + (double(last) + Margin) / scale;
        lo = std::min(x1, x2);
        hi = std::max(x1, x2);
    }
    if (lo <= hi && axis_.Pixel(lo) == pixel && axis_.Pixel(hi) == pixel) {
        b.lo = lo;
        b.hi = hi;
    }
    return b;
}

void TrackPixelWalk::Trace(int32_t from, int32_t to, std::vector<Point>& line)
{
    const TTrackPoint* p = points_.data() + from;
    const TTrackPoint* const end = points_.data() + to + 1;
    while (p != end) {
        const Point at = PixelOf(int32_t(p - points_.data()));
        if (line.empty() || !(at == line.back()))
            line.push_back(at);
        // The points after it within both brackets are on its pixel: only compared.
        const double xLo = x_.Lo(), xHi = x_.Hi(), yLo = y_.Lo(), yHi = y_.Hi();
        for (++p; p != end && p->x >= xLo && p->x <= xHi && p->y >= yLo && p->y <= yHi;)
            ++p;
    }
}

int32_t TrackPixelWalk::Axis::Enter(double v)
{
    if (std::isnan(v)) {
        // Nothing else is known to share its pixel.
        lo_ = 1;
        hi_ = 0;
        pixel_ = axis_.Pixel(v);
        return pixel_;
    }
    // Usually the line has moved on to the next pixel.
    for (const int32_t next : {pixel_ + 1, pixel_ - 1}) {
        const Bracket& b = BracketOf(next);
        if (v >= b.lo && v <= b.hi) {
            lo_ = b.lo;
            hi_ = b.hi;
            pixel_ = next;
            return next;
        }
    }
    pixel_ = axis_.Pixel(v);
    const Bracket& b = BracketOf(pixel_);
    // Between two brackets (the margin) the value itself is all that is known.
    lo_ = v >= b.lo && v <= b.hi ? b.lo : v;
    hi_ = v >= b.lo && v <= b.hi ? b.hi : v;
    return pixel_;
}

namespace {

void DrawScaled(const TTrackDef& track, GraphCanvas& canvas, int32_t width, int32_t height,
                const TrackScale& scale)
{
    canvas.SetPen(0xFFFFFF, 1);
    canvas.FillRect({0, 0, width - 1, height - 1}, 0xFFFFFF);
    if (scale.Empty())
        return;
    const int32_t first = scale.First();
    const int32_t last = scale.Last();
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

    TrackPixelWalk walk(scale);
    DrawRuns(
        track, canvas, first, last, 2,
        [&](int32_t from, int32_t to, std::vector<Point>& line) { walk.Trace(from, to, line); });
    canvas.SetRasterOp(RasterOp::Copy);
    canvas.SetPen(TrackBlack, 1);
}

} // namespace

void DrawTrack(const TTrackDef& track, GraphCanvas& canvas, int32_t width, int32_t height,
               int32_t first, int32_t last)
{
    DrawScaled(track, canvas, width, height, TrackScale(track, width, height, first, last));
}

void DrawTrack(const TTrackDef& track, GraphCanvas& canvas, int32_t width, int32_t height,
               const TrackExtent& extent)
{
    DrawScaled(track, canvas, width, height, TrackScale(track, width, height, extent));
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
    DrawRuns(track, canvas, 1, last, 10, EveryPoint(pixelOf));
    canvas.SetPen(TrackBlack, 1);
}

} // namespace qyr::graphs
