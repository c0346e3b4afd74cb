/*
 * Works out window sizes, drag rectangles, page sizes and track point numbers from a track's data
 * and the numbers passed in; the functions keep no state. The functions that size the window take
 * the border off the outer size, apply the aspect (client width over client height) to what is
 * left and add the border back. The point searches run upwards from point 1 and stop at the first
 * distance that is large enough, so they rely on distances that rise along the track.
 */
#include "logprog/graphs/CircuitMap.h"

#include "logprog/graphs/Rounding.h"

#include <algorithm>
#include <cmath>

namespace qyr::graphs {

namespace {

// The highest index valid in both tables. Points count from 1, so a table of n entries reaches n -
// 1: PointCount 50 with 41 points and 51 distances gives 40.
int32_t PointCountOf(const TTrackDef& track)
{
    return std::min<int32_t>(
        {track.PointCount, int32_t(track.Points.size()) - 1, int32_t(track.Distances.size()) - 1});
}

int32_t Round(double v)
{
    // The limit keeps later sums with borders and edges inside int32_t for ordinary window
    // coordinates, even when the aspect is extreme.
    return int32_t(std::clamp<int64_t>(RoundToWhole(v), -(1 << 24), 1 << 24));
}

} // namespace

double MapAspect(const TTrackDef& track)
{
    const double aspect = track.Aspect;
    // The result is above zero, which LockAspect needs when it divides by the aspect.
    return std::isfinite(aspect) && aspect > 0 ? aspect : 1.0;
}

std::pair<int32_t, int32_t> FitToTrackSize(int32_t windowWidth, int32_t windowHeight,
                                           int32_t clientWidth, int32_t clientHeight, double aspect)
{
    const int32_t borderWidth = windowWidth - clientWidth;
    const int32_t borderHeight = windowHeight - clientHeight;
    // A 210 by 240 window with a 200 by 200 client and aspect 1.5 becomes 310 by 240.
    int32_t width = Round(clientHeight * aspect) + borderWidth;
    int32_t height = windowHeight;
    if (width < CircuitMapMinWidth) {
        width = CircuitMapMinWidth;
        height = CircuitMapMinWidth - borderWidth + borderHeight;
    }
    return {width, height};
}

WindowRect LockAspect(SizingEdge edge, WindowRect r, int32_t borderWidth, int32_t borderHeight,
                      double aspect)
{
    switch (edge) {
    case SizingEdge::Left:
    case SizingEdge::Right:
        r.bottom = r.top + Round((r.right - r.left - borderWidth) / aspect) + borderHeight;
        break;
    case SizingEdge::Top:
    case SizingEdge::TopLeft:
    case SizingEdge::BottomLeft:
        // The right edge is the fixed one here, so the width is taken off it to place the left
        // edge.
        r.left = r.right - (Round((r.bottom - r.top - borderHeight) * aspect) + borderWidth);
        break;
    case SizingEdge::TopRight:
    case SizingEdge::Bottom:
    case SizingEdge::BottomRight:
        r.right = r.left + Round((r.bottom - r.top - borderHeight) * aspect) + borderWidth;
        break;
    }
    if (r.right - r.left < CircuitMapMinWidth) {
        r.right = r.left + CircuitMapMinWidth;
        r.bottom = r.top + CircuitMapMinWidth - borderWidth + borderHeight;
    }
    return r;
}

std::pair<int32_t, int32_t> RangeForDistances(const TTrackDef& track, double start, double end,
                                              int32_t currentStart)
{
    const int32_t count = PointCountOf(track);
    // With distances 0, 10, 20, 30 at points 1 to 4, a stretch from 5 to 25 gives points 2 and 4.
    int32_t from = currentStart, to = count;
    for (int32_t p = 1; p <= count; ++p) {
        if (track.Distances[size_t(p)] >= start) {
            from = p;
            break;
        }
    }
    for (int32_t p = 1; p <= count; ++p) {
        if (track.Distances[size_t(p)] >= end) {
            to = p;
            break;
        }
    }
    return {from, to};
}

int32_t MarkedPoint(const TTrackDef& track, int32_t rangeStart, int32_t rangeEnd, int32_t distance)
{
    const int32_t count = PointCountOf(track);
    const int32_t first = rangeStart == -1 ? 1 : std::max(rangeStart, 1);
    const int32_t last = rangeEnd == -1 ? count : std::min(rangeEnd, count);
    // The empty range must be tested first: past it count is at least 1, so Distances[count] can
    // be read.
    if (first > last || distance < 0 || distance > track.Distances[size_t(count)])
        return -1;
    for (int32_t p = first; p <= last; ++p)
        if (track.Distances[size_t(p)] >= distance)
            return p;
    return last;
}

std::pair<int32_t, int32_t> FitToPage(int32_t windowWidth, int32_t windowHeight, int32_t pageWidth,
                                      int32_t pageHeight)
{
    if (windowWidth <= 0 || windowHeight <= 0)
        return {pageWidth, pageHeight};
    const int64_t w = windowWidth, h = windowHeight;
    int64_t width = 0, height = 0;
    // The longer side fills the page first and gives way if the other overflows: a 200 by 100
    // window on a 1000 by 400 page starts as 1000 by 500 and ends as 800 by 400.
    if (w < h) {
        height = pageHeight;
        width = pageHeight * w / h;
        if (width > pageWidth) {
            width = pageWidth;
            height = pageWidth * h / w;
        }
    } else {
        width = pageWidth;
        height = pageWidth * h / w;
        if (height > pageHeight) {
            height = pageHeight;
            width = pageHeight * w / h;
        }
    }
    return {int32_t(width), int32_t(height)};
}

} // namespace qyr::graphs
