/*
 * Works out, in pixels, what a live cursor looks like and how a printed table splits into bands,
 * without drawing or keeping state between calls. XMarkFor and YMarkFor reject a site off the
 * axis, return a triangle for one scrolled out of view, and otherwise let PlaceSiteMark choose a
 * circle or bar before adding coordinates. MarkBounds turns such a mark into the rectangle it
 * covers. PlanMapPrint stands apart and needs only font measures, page size and counts.
 */
#include "calprog/editors/MapLiveCursor.h"

#include <algorithm>
#include <cmath>

namespace qyr::editors {

uint32_t MarkRgb(MarkColour colour)
{
    switch (colour) {
    case MarkColour::Red:
        return 0x0000FF;
    case MarkColour::Yellow:
        return 0x00FFFF;
    case MarkColour::Lime:
        return 0x00FF00;
    case MarkColour::Black:
        break;
    }
    return 0x000000;
}

// 0.125 and 0.25 still belong to the lower colour, while 0.375 is already black. PlaceSiteMark
// repeats these limits, so change both together.
MarkColour ScaleColour(float fraction)
{
    const float f = std::fabs(fraction);
    if (f <= 0.125f)
        return MarkColour::Lime;
    if (f <= 0.25f)
        return MarkColour::Yellow;
    if (f < 0.375f)
        return MarkColour::Red;
    return MarkColour::Black;
}

bool operator==(const LiveMark& a, const LiveMark& b)
{
    const auto same = [](const Rect& p, const Rect& q) {
        return p.left == q.left && p.top == q.top && p.width == q.width && p.height == q.height;
    };
    return a.shape == b.shape && a.colour == b.colour && a.corners[0] == b.corners[0] &&
           a.corners[1] == b.corners[1] && a.corners[2] == b.corners[2] &&
           same(a.circle, b.circle) && a.from == b.from && a.to == b.to;
}

namespace {

bool OnAxis(int32_t site, int count)
{
    return site >= 0 && site < count; // NoAxisPosition is negative
}

// Beyond the end breakpoint on its outer side: as close as the axis lets the engine be.
bool PastEnd(int32_t site, float fraction, int count)
{
    return (site == count - 1 && fraction > 0) || (site == 0 && fraction < 0);
}

// The colour of a triangle; lime past the end breakpoint it points at when the axis asks.
MarkColour TriangleColour(int32_t site, float fraction, int count, bool limePastEnd)
{
    return limePastEnd && PastEnd(site, fraction, count) ? MarkColour::Lime : ScaleColour(fraction);
}

// The kind and colour of the mark of a site in view.
void PlaceSiteMark(LiveMark& mark, int32_t site, float fraction, int count)
{
    // Past an end breakpoint there is no closer site, so the mark is a circle however large the
    // fraction: at the last of several sites 0.4 gives a yellow circle, but -0.4 a black bar.
    const bool near = std::fabs(fraction) <= 0.25f || PastEnd(site, fraction, count);
    if (near) {
        mark.shape = LiveMark::Circle;
        mark.colour = std::fabs(fraction) <= 0.125f ? MarkColour::Lime : MarkColour::Yellow;
    } else {
        mark.shape = LiveMark::Bar;
        mark.colour = std::fabs(fraction) < 0.375f ? MarkColour::Red : MarkColour::Black;
    }
}

} // namespace

LiveMark XMarkFor(int32_t site, float fraction, const StripView& v)
{
    LiveMark mark;
    if (!OnAxis(site, v.count))
        return mark;
    const int h = v.breadth;
    const int w = v.length;
    if (site < v.first) {
        mark.shape = LiveMark::Triangle;
        mark.colour = TriangleColour(site, fraction, v.count, true);
        mark.corners[0] = {0, h / 2};
        mark.corners[1] = {h / 2, h / 4};
        mark.corners[2] = {h / 2, h / 2 + h / 4};
        return mark;
    }
    if (site > v.last) {
        mark.shape = LiveMark::Triangle;
        mark.colour = TriangleColour(site, fraction, v.count, true);
        mark.corners[0] = {w - 1, h / 2};
        mark.corners[1] = {w - 1 - h / 2, h / 4};
        mark.corners[2] = {w - 1 - h / 2, h / 2 + h / 4};
        return mark;
    }
    PlaceSiteMark(mark, site, fraction, v.count);
    // The 0.5 puts fraction 0 at the cell's centre. With first 3 and cellSize 40, site 5 at
    // fraction 0.25 lands at 2.75 cells, pixel 110.
    const int x = int((site - v.first + 0.5 + fraction) * v.cellSize);
    // Twice h / 2 rather than h keeps the width even, so the box stays centred on x when h is odd.
    if (mark.shape == LiveMark::Circle)
        mark.circle = {x - h / 2, 0, h / 2 + h / 2, h - 1};
    mark.from = {x, 0};
    mark.to = {x, h};
    return mark;
}

LiveMark YMarkFor(int32_t site, float fraction, const StripView& v)
{
    LiveMark mark;
    if (!OnAxis(site, v.count))
        return mark;
    const int w = v.breadth;
    const int h = v.length;
    // Grid rows run opposite to sites: with 10 cells, site 7 is row 2. The view limits are rows
    // and are compared with g, while the colour rules still take the site because they look for
    // the axis ends.
    const int g = v.count - 1 - site;
    if (g < v.first) {
        mark.shape = LiveMark::Triangle;
        mark.colour = TriangleColour(site, fraction, v.count, false);
        mark.corners[0] = {w / 2, 0};
        mark.corners[1] = {w / 4, w / 2};
        mark.corners[2] = {w / 2 + w / 4, w / 2};
        return mark;
    }
    if (g > v.last) {
        mark.shape = LiveMark::Triangle;
        mark.colour = TriangleColour(site, fraction, v.count, false);
        mark.corners[0] = {w / 2, h - 1};
        mark.corners[1] = {w / 4, h - 1 - w / 2};
        mark.corners[2] = {w / 2 + w / 4, h - 1 - w / 2};
        return mark;
    }
    PlaceSiteMark(mark, site, fraction, v.count);
    // Pixels grow downwards, hence the minus: row 2 at fraction 0.25, with first 0 and cellSize
    // 20, gives 2.25 cells, pixel 45.
    const int y = int((g - v.first + 0.5 - fraction) * v.cellSize);
    if (mark.shape == LiveMark::Circle) {
        mark.circle = {0, y - w / 2, w - 1, w / 2 + w / 2};
        mark.from = {0, y};
        mark.to = {w - 1, y};
    } else {
        mark.from = {5, y};
        mark.to = {w - 5, y};
    }
    return mark;
}

// The far edges are inclusive pixels, so the size adds 1 for that and 3 on each side for the pen:
// a line from x 10 to x 20 gives left 7 and width 17.
Rect MarkBounds(const LiveMark& mark)
{
    if (mark.shape == LiveMark::None)
        return {};
    int left = 0, top = 0, right = 0, bottom = 0;
    // The first point replaces the zeros instead of being merged with them; otherwise the box
    // would stretch to the strip's origin.
    const auto take = [&](int x, int y, bool first) {
        left = first ? x : std::min(left, x);
        right = first ? x : std::max(right, x);
        top = first ? y : std::min(top, y);
        bottom = first ? y : std::max(bottom, y);
    };
    if (mark.shape == LiveMark::Triangle) {
        for (int i = 0; i < 3; ++i)
            take(mark.corners[i].x, mark.corners[i].y, i == 0);
    } else {
        take(mark.from.x, mark.from.y, true);
        take(mark.to.x, mark.to.y, false);
        if (mark.shape == LiveMark::Circle) {
            take(mark.circle.left, mark.circle.top, false);
            take(mark.circle.Right(), mark.circle.Bottom(), false);
        }
    }
    // The 3-pixel pen reaches past the line's ends and sides.
    return {left - 3, top - 3, right - left + 7, bottom - top + 7};
}

Rect TargetPlace(int xGridLeft, int yGridBottom, int clientHeight)
{
    const int below = clientHeight - yGridBottom;
    // With xGridLeft 120, yGridBottom 300 and clientHeight 400, s is 80 and the 84-pixel square
    // starts at (20, 310).
    const int s = std::min(xGridLeft, below) - 20;
    if (s <= 0)
        return {};
    return {(xGridLeft - s) / 2, yGridBottom + (below - s) / 2, s + 4, s + 4};
}

int TargetLineX(int width, float xFraction)
{
    return int(width * (xFraction + 0.5f));
}

// The sign is reversed against TargetLineX so that a positive fraction moves the line up: 0.25 in
// a height of 84 gives 21.
int TargetLineY(int height, float yFraction)
{
    return int(height * (0.5f - yFraction));
}

MapPrintPlan PlanMapPrint(const MapPrintMeasures& m, int pageWidth, int pageHeight, int xCount,
                          int yCount)
{
    MapPrintPlan plan;
    const int r = std::max(m.r, 1);
    plan.hd = 2 * r;
    plan.hh = 3 * r;
    plan.rowh = std::max(int(1.5 * r), 1);
    // At least one of each: a small page or a large font would otherwise give 0, and a band
    // of no columns or rows never advances.
    plan.nx = std::clamp((pageWidth - m.cw - 2 * m.m) / std::max(m.col, 1), 1, std::max(xCount, 1));
    plan.ny = std::clamp((pageHeight - plan.hd - plan.hh - r) / plan.rowh, 1, std::max(yCount, 1));
    // A band takes its axis row, its rows and a gap of r: with r 10, ny 16 and a page height of
    // 1000 that is 280, so nb is 980 / 280 = 3.
    plan.nb = std::max((pageHeight - plan.hd) / (plan.hh + r + plan.ny * plan.rowh), 1);
    if (xCount <= 0 || yCount <= 0)
        return plan;

    int page = -1;
    // Starting with a full page makes the first band open page 0 through the same branch as later
    // pages.
    int onPage = plan.nb;
    int y0 = 0;
    for (int firstRow = 0; firstRow < yCount; firstRow += plan.ny)
        for (int firstCol = 0; firstCol < xCount; firstCol += plan.nx) {
            MapPrintBand band;
            if (onPage == plan.nb) {
                ++page;
                onPage = 0;
                band.pageStart = true;
                y0 = 2 * r + plan.hd;
            }
            band.page = page;
            band.y0 = y0;
            band.firstCol = firstCol;
            band.cols = std::min(plan.nx, xCount - firstCol);
            band.firstRow = firstRow;
            band.rows = std::min(plan.ny, yCount - firstRow);
            plan.bands.push_back(band);
            ++onPage;
            // Advances by a full band even after a short one, matching the height nb was worked
            // out with.
            y0 += plan.ny * plan.rowh + plan.hh + r;
        }
    return plan;
}

} // namespace qyr::editors
