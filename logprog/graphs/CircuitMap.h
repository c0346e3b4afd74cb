#pragma once

// The circuit map window's decisions, without a window: its size for a track's proportions,
// the proportions kept while a border is dragged, the point range of a zoom window and the
// point a position marks.
#include "logprog/graphs/TrackDef.h"

#include <cstdint>
#include <utility>

namespace qyr::graphs {

inline constexpr int32_t CircuitMapMinWidth = 100;
inline constexpr int32_t CircuitMapStartSize = 150;

// A window rectangle as the window system proposes it: right and bottom are one past the edge.
struct WindowRect
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const WindowRect&) const = default;
};

// What the window takes as the map's proportions: Aspect, or 1 for one that is 0, negative or
// not finite (a track from elsewhere).
double MapAspect(const TTrackDef& track);

// The window's outer size fitted to the track: width from the client height and Aspect, at
// least CircuitMapMinWidth, then with a square client.
std::pair<int32_t, int32_t> FitToTrackSize(int32_t windowWidth, int32_t windowHeight,
                                           int32_t clientWidth, int32_t clientHeight,
                                           double aspect);

enum class SizingEdge
{
    Left,
    Right,
    Top,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
};

// The proposed rectangle of a border drag adjusted to keep the map's proportions: a side edge
// sets the height from the width, the others the width from the height (moving the left edge
// for the top, top-left and bottom-left), never narrower than CircuitMapMinWidth.
WindowRect LockAspect(SizingEdge edge, WindowRect proposed, int32_t borderWidth,
                      int32_t borderHeight, double aspect);

// The point range of a stretch from start to end distance: the first point reaching each; the
// start stays as it was when no point reaches it, the end is the last point then.
std::pair<int32_t, int32_t> RangeForDistances(const TTrackDef& track, double start, double end,
                                              int32_t currentStart);

// The point a distance marks within the range (-1 ends as in DrawTrack): the first reaching
// it, else the range's end; -1 for a distance outside the track or an empty range.
int32_t MarkedPoint(const TTrackDef& track, int32_t rangeStart, int32_t rangeEnd, int32_t distance);

// The pages's drawing size for a window of that outer size: its proportions fitted to the page.
std::pair<int32_t, int32_t> FitToPage(int32_t windowWidth, int32_t windowHeight, int32_t pageWidth,
                                      int32_t pageHeight);

} // namespace qyr::graphs
