#pragma once

// Drawing a track definition: a range of its points scaled into a rectangle of a canvas (the
// circuit map, the creation window's preview) and the whole track on a printed page. x and y
// are scaled separately; keeping the map's proportions is the caller's business (Aspect).
#include "GraphCanvas.h"
#include "TrackDef.h"

#include <cstdint>

namespace qyr::graphs {

inline constexpr Colour TrackStartColour = 0x008000; // green (0, 128, 0)
inline constexpr Colour TrackBlue = 0xFF0000;
inline constexpr Colour TrackRed = 0x0000FF;
inline constexpr Colour TrackBlack = 0x000000;

// A range of points (first .. last, both included) and where they land in a rectangle.
class TrackScale
{
public:
    // first -1 means point 1, last -1 means PointCount; the range is clipped to the points.
    TrackScale(const TTrackDef& track, int32_t width, int32_t height, int32_t first = -1,
               int32_t last = -1);
    bool Empty() const { return first_ > last_; }
    int32_t First() const { return first_; }
    int32_t Last() const { return last_; }
    Point PixelOf(int32_t point) const;

private:
    const TTrackDef& track_;
    int32_t first_ = 1, last_ = 0;
    int64_t xMin_ = 0, yMin_ = 0, xSpan_ = 1, ySpan_ = 1;
    bool xFlat_ = false, yFlat_ = false; // no extent: every point on the near edge
    int32_t width_ = 0, height_ = 0;
};

// Points first .. last into (0, 0, width, height) on white: the green start line across the
// second point of the range, then the track in black (fewer than two segments) or in runs of
// blue and red by segment. An empty range leaves the white rectangle only.
void DrawTrack(const TTrackDef& track, GraphCanvas& canvas, int32_t width, int32_t height,
               int32_t first = -1, int32_t last = -1);
// The whole track on a page of width by height, with a top margin and wide pens.
void PrintTrack(const TTrackDef& track, GraphCanvas& canvas, int32_t width, int32_t height);

} // namespace qyr::graphs
