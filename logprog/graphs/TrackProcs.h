#pragma once

// Drawing a track definition: a range of its points scaled into a rectangle of a canvas (the
// circuit map, the creation window's preview) and the whole track on a printed page. x and y
// are scaled separately; keeping the map's proportions is the caller's business (Aspect).
#include "logprog/graphs/GraphCanvas.h"
#include "logprog/graphs/TrackDef.h"

#include <cstdint>
#include <vector>

namespace qyr::graphs {

inline constexpr Colour TrackStartColour = 0x008000; // green (0, 128, 0)
inline constexpr Colour TrackBlue = 0xFF0000;
inline constexpr Colour TrackRed = 0x0000FF;
inline constexpr Colour TrackBlack = 0x000000;

// One coordinate of a scale: a value to its pixel, 10 + (value - min) x (size - 20) / span.
struct TrackAxis
{
    int64_t min = 0, span = 1;
    bool flat = false; // no extent: every point on the near edge
    int32_t size = 0;
    double low = 0, high = -1; // the range's own smallest and largest value (NaN left out)
    int32_t Pixel(double v) const;
};

// A range of points (first .. last, both included) and where they land in a rectangle.
class TrackScale
{
public:
    // first -1 means point 1, last -1 means PointCount; the range is clipped to the points.
    TrackScale(const TTrackDef& track, int32_t width, int32_t height, int32_t first = -1,
               int32_t last = -1);
    // The whole track, its extremes known (as its computation found them): no pass to find them.
    TrackScale(const TTrackDef& track, int32_t width, int32_t height, const TrackExtent& extent);
    bool Empty() const { return first_ > last_; }
    int32_t First() const { return first_; }
    int32_t Last() const { return last_; }
    Point PixelOf(int32_t point) const;
    const TTrackDef& Track() const { return track_; }
    const TrackAxis& X() const { return x_; }
    const TrackAxis& Y() const { return y_; }

private:
    const TTrackDef& track_;
    int32_t first_ = 1, last_ = 0;
    TrackAxis x_, y_;
};

// The pixels of a scale for points taken one after another: a coordinate that stays within the
// values known to give its current pixel is not scaled again, so a run of an hour (hundreds of
// points a pixel) costs a few comparisons a point. Gives exactly what PixelOf gives.
class TrackPixelWalk
{
public:
    explicit TrackPixelWalk(const TrackScale& scale);
    Point PixelOf(int32_t point)
    {
        const TTrackPoint& p = points_[size_t(point)];
        return {x_.Pixel(p.x), y_.Pixel(p.y)};
    }
    // Appends the pixels of points from .. to to line, each only where it differs from the one
    // before (and from line's last).
    void Trace(int32_t from, int32_t to, std::vector<Point>& line);

private:
    // The values [lo, hi] that give one pixel: both ends were scaled to it, and scaling keeps
    // the order of values, so everything between lands there too.
    struct Bracket
    {
        double lo = 1, hi = 0; // empty until known
        bool known = false;
    };
    class Axis
    {
    public:
        explicit Axis(const TrackAxis& axis);
        int32_t Pixel(double v)
        {
            if (v >= lo_ && v <= hi_)
                return pixel_;
            return Enter(v);
        }
        // Every value in [Lo, Hi] gives the pixel Pixel gave last.
        double Lo() const { return lo_; }
        double Hi() const { return hi_; }

    private:
        int32_t Enter(double v);
        const Bracket& BracketOf(int32_t pixel);

        TrackAxis axis_;
        int32_t first_ = 0; // the pixel of brackets_[0]
        std::vector<Bracket> brackets_;
        double lo_ = 1, hi_ = 0;
        int32_t pixel_ = 0;
    };
    const std::vector<TTrackPoint>& points_;
    Axis x_, y_;
};

// Points first .. last into (0, 0, width, height) on white: the green start line across the
// second point of the range, then the track in black (fewer than two segments) or in runs of
// blue and red by segment. An empty range leaves the white rectangle only.
void DrawTrack(const TTrackDef& track, GraphCanvas& canvas, int32_t width, int32_t height,
               int32_t first = -1, int32_t last = -1);
// The whole track whose extremes are known: the same drawing.
void DrawTrack(const TTrackDef& track, GraphCanvas& canvas, int32_t width, int32_t height,
               const TrackExtent& extent);
// The whole track on a page of width by height, with a top margin and wide pens.
void PrintTrack(const TTrackDef& track, GraphCanvas& canvas, int32_t width, int32_t height);

} // namespace qyr::graphs
