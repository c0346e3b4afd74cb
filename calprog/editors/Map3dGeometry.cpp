/*
 * Turns a view of the map (angles, mirror, size, zoom, pan and value range) into the numbers and
 * orders the drawing needs, without painting. ComputeProjection fits the model's box into the
 * frame and returns the coefficients; BuildGridPoints needs them to put each cell through Project,
 * then averages neighbouring points. Drawing order and wall placement don't need the projection:
 * they come from bit masks that InViewSector tests against the view.
 */
#include "calprog/editors/Map3dGeometry.h"

#include <algorithm>
#include <cmath>

namespace qyr::editors {

namespace {

// Degrees to radians with the constant the pictures were always drawn with, not full pi.
double Radians(int degrees)
{
    return degrees * 3.14159 * (1.0 / 180);
}

} // namespace

// The azimuth quadrant (low four bits) and the elevation half must both be set in the mask.
// Azimuth 190 gives 190 / 90 = 2, so bit 4 is tested; the clamp puts azimuths of 360 or more in
// the last quadrant.
bool InViewSector(int mask, const Map3dAngles& view)
{
    // Complements the quadrant bits, so 0x71 is tested as 0x7E.
    if ((mask & MapViewSector::MirrorTurns) && view.mirrored)
        mask = (mask & ~0x0F) | (15 - (mask & 0x0F));
    const int quadrant = 1 << std::clamp(view.azimuth / 90, 0, 3);
    const int half = view.elevation < 90 ? MapViewSector::Below90 : MapViewSector::From90;
    return (mask & quadrant) && (mask & half);
}

namespace detail {

// All three masks hold both elevation halves, so only azimuth and mirror decide. The first flag
// ignores the mirror, the second flips with it: azimuth 45 gives {true, false}, mirrored {true,
// true}.
SurfaceOrder OrderFor(const Map3dAngles& view)
{
    using namespace MapViewSector;
    const int azimuth0To179 = From90 | Below90 | Azimuth90 | Azimuth0;       // 0x33
    const int azimuth0To89 = MirrorTurns | From90 | Below90 | Azimuth0;      // 0x71
    const int azimuth180To269 = MirrorTurns | From90 | Below90 | Azimuth180; // 0x74
    if (InViewSector(azimuth0To179, view))
        return {true, !InViewSector(azimuth0To89, view)};
    return {false, InViewSector(azimuth180To269, view)};
}

} // namespace detail

std::vector<QPoint> MeshSquareOrder(int xCount, int yCount, const Map3dAngles& view)
{
    std::vector<QPoint> order;
    ForEachMeshSquare(xCount, yCount, view, [&](int c, int r) { order.emplace_back(c, r); });
    return order;
}

std::vector<CellLine> StateLineOrder(int xCount, int yCount, const Map3dAngles& view)
{
    std::vector<CellLine> lines;
    ForEachStateLine(xCount, yCount, view, [&](const CellLine& l) { lines.push_back(l); });
    return lines;
}

Map3dWallPlan PlanWalls(const Map3dAngles& view)
{
    // Each wall with the sectors that put it behind and in front of the surface.
    struct Rule
    {
        Map3dWall wall;
        int behind1, behind2;
        int front1, front2;
    };
    // The floor's side depends on quadrant and elevation half together, which takes two masks; the
    // upright walls repeat one. Front masks cover exactly the views the behind masks leave, so
    // each wall lands in one list. Azimuth 190 unmirrored puts HighY and LowX behind, HighX and
    // LowY in front. Floor must stay first, since it is read below as rules[0].
    static const Rule rules[] = {
        {Map3dWall::Floor, 0x19, 0x26, 0x29, 0x16}, {Map3dWall::HighX, 0x33, 0x33, 0x3C, 0x3C},
        {Map3dWall::HighY, 0x76, 0x76, 0x79, 0x79}, {Map3dWall::LowX, 0x3C, 0x3C, 0x33, 0x33},
        {Map3dWall::LowY, 0x79, 0x79, 0x76, 0x76},
    };
    Map3dWallPlan plan;
    for (const Rule& r : rules)
        if (InViewSector(r.behind1, view) || InViewSector(r.behind2, view))
            plan.back.push_back(r.wall);
    // In front the floor comes last.
    for (const Rule& r : rules)
        if (r.wall != Map3dWall::Floor &&
            (InViewSector(r.front1, view) || InViewSector(r.front2, view)))
            plan.front.push_back(r.wall);
    if (InViewSector(rules[0].front1, view) || InViewSector(rules[0].front2, view))
        plan.front.push_back(Map3dWall::Floor);
    return plan;
}

int TruncatePixel(double value)
{
    // A quarter of the int range: wider than any picture, and two of them still add up.
    constexpr double limit = 536870912.0;
    // NaN would pass through std::clamp, and converting it to int is undefined.
    if (std::isnan(value))
        return 0;
    return int(std::trunc(std::clamp(value, -limit, limit)));
}

// z must already be multiplied by valueScale. The horizontal stretch of 1.29 has to match the one
// in ComputeProjection, or the fit would be wrong.
QPoint Map3dProjection::Project(float x, float y, float z) const
{
    if (mirrored)
        y = mirrorY - y;
    return QPoint(
        TruncatePixel((x * cosAz + y * sinElSinAz + z * cosElSinAz) * scale * 1.29 + offsetX),
        TruncatePixel((y * cosEl - z * sinEl) * scale + offsetY));
}

Map3dProjection ComputeProjection(const Map3dFrame& frame)
{
    Map3dProjection p;
    const double el = Radians(frame.angles.elevation);
    const double az = Radians(frame.angles.azimuth);
    p.cosEl = float(std::cos(el));
    p.sinEl = float(std::sin(el));
    p.cosAz = float(std::cos(az));
    p.sinElSinAz = float(std::sin(el) * std::sin(az));
    p.cosElSinAz = float(std::cos(el) * std::sin(az));
    // Stretches the value range to 256 model units: 10 to 74 gives a factor of 4. A flat map takes
    // 1 to avoid dividing by zero.
    p.valueScale =
        frame.maxValue == frame.minValue ? 1.0f : 256.0f / (frame.maxValue - frame.minValue);
    p.mirrored = frame.angles.mirrored;
    p.mirrorY = float(10 * frame.yCount);

    // Mirroring only swaps the two y ends of this box, so the fit can ignore it.
    const float zMin = frame.minValue * p.valueScale;
    const float zMax = frame.maxValue * p.valueScale;
    const float xs[] = {0.0f, float(10 * frame.xCount)};
    const float ys[] = {0.0f, float(10 * frame.yCount)};
    const float zs[] = {zMin, zMax};
    float uMin = 0, uMax = 0, vMin = 0, vMax = 0;
    bool first = true;
    for (const float x : xs)
        for (const float y : ys)
            for (const float z : zs) {
                const float u = float((x * p.cosAz + y * p.sinElSinAz + z * p.cosElSinAz) * 1.29);
                const float v = y * p.cosEl - z * p.sinEl;
                uMin = first ? u : std::min(uMin, u);
                uMax = first ? u : std::max(uMax, u);
                vMin = first ? v : std::min(vMin, v);
                vMax = first ? v : std::max(vMax, v);
                first = false;
            }
    // A box with no extent on one screen axis is fitted by the other alone.
    const float sx = uMax > uMin ? frame.width * frame.zoom / (uMax - uMin) : 0.0f;
    const int height = std::max(1, frame.height - std::max(0, frame.top));
    const float sy = vMax > vMin ? height * frame.zoom / (vMax - vMin) : 0.0f;
    // The smaller scale keeps the box inside the frame both ways.
    if (sx > 0 && sy > 0)
        p.scale = sx <= sy ? sx : sy;
    else
        p.scale = sx > 0 ? sx : sy > 0 ? sy : 1.0f;
    // Centres the box, then pans in unscaled pixels. Width 800, u from -100 to 300 and scale 1.9
    // give 20 + 190 = 210, so the left edge lands at 20.
    p.offsetX =
        TruncatePixel((frame.width - (uMax - uMin) * p.scale) * 0.5 - uMin * p.scale + frame.panX);
    p.offsetY = TruncatePixel(frame.height - height + (height - (vMax - vMin) * p.scale) * 0.5 -
                              vMin * p.scale + frame.panY);
    return p;
}

bool BuildGridPoints(const Map3dProjection& projection, int xCount, int yCount,
                     const std::vector<int>& xPos, const std::vector<int>& yPos,
                     const std::vector<float>& values, std::vector<QPoint>& grid)
{
    // Short input empties the grid, so no points of an earlier view remain.
    if (xCount < 1 || yCount < 1 || xPos.size() < std::size_t(xCount) ||
        yPos.size() < std::size_t(yCount) ||
        values.size() < std::size_t(xCount) * std::size_t(yCount)) {
        grid.clear();
        return false;
    }
    // Cells sit at even indices, with midpoints between them: 3 by 4 cells need 5 * 7 points.
    grid.resize(std::size_t(2 * xCount - 1) * std::size_t(2 * yCount - 1));
    auto at = [&](int a, int b) -> QPoint& { return grid[std::size_t(GridIndex(a, b, yCount))]; };
    // Integer division truncates toward zero, as the pictures always have.
    auto mean = [](const QPoint& p, const QPoint& q) {
        return QPoint((p.x() + q.x()) / 2, (p.y() + q.y()) / 2);
    };
    for (int i = 0; i < xCount; ++i)
        for (int j = 0; j < yCount; ++j)
            at(2 * i, 2 * j) =
                projection.Project(float(xPos[std::size_t(i)]), float(yPos[std::size_t(j)]),
                                   projection.valueScale * values[std::size_t(i * yCount + j)]);
    // Averages screen points, so the cell points must be finished first; 10 and 13 give 11.
    for (int i = 0; i < xCount; ++i)
        for (int j = 0; j + 1 < yCount; ++j)
            at(2 * i, 2 * j + 1) = mean(at(2 * i, 2 * j), at(2 * i, 2 * j + 2));
    for (int i = 0; i + 1 < xCount; ++i)
        for (int j = 0; j < yCount; ++j)
            at(2 * i + 1, 2 * j) = mean(at(2 * i, 2 * j), at(2 * i + 2, 2 * j));
    return true;
}

} // namespace qyr::editors
