#pragma once

// The plain maths of the 3-D map picture: view sectors, the projection of model points to the
// screen, the grid of projected points, the painter's order of the surface and which walls of
// the box stand behind the surface and which in front. Nothing here draws, so tests check it
// point by point.
#include <QPoint>

#include <cstdint>
#include <vector>

namespace qyr::editors {

// The direction of the view in whole degrees (elevation 0..180, azimuth 0..359) and the
// mirror flag, which turns the y axis round.
struct Map3dAngles
{
    int elevation = 100;
    int azimuth = 190;
    bool mirrored = false;
};

// View sector masks (MapViewSector): one bit per azimuth quadrant, one per elevation half,
// and a bit that makes the azimuth bits follow the mirror.
namespace MapViewSector {
constexpr int Azimuth0 = 0x01;   // 0..89
constexpr int Azimuth90 = 0x02;  // 90..179
constexpr int Azimuth180 = 0x04; // 180..269
constexpr int Azimuth270 = 0x08; // 270..359
constexpr int Below90 = 0x10;
constexpr int From90 = 0x20;
constexpr int MirrorTurns = 0x40; // mirrored, the azimuth bits are taken as their complement
} // namespace MapViewSector

// True when the view's azimuth quadrant and elevation half are both in the mask.
bool InViewSector(int mask, const Map3dAngles& view);

namespace detail {
// Which way the painter's order runs through columns and rows for the view.
struct SurfaceOrder
{
    bool columnsDown;
    bool rowsDown;
};
SurfaceOrder OrderFor(const Map3dAngles& view);
} // namespace detail

// Visits the mesh squares (column c, row r: the square between cells (c, r) and (c + 1, r + 1))
// in the painter's order for the view, f(c, r): each later square may cover the earlier ones.
template <class F> void ForEachMeshSquare(int xCount, int yCount, const Map3dAngles& view, F&& f)
{
    const int columns = xCount - 1;
    const int rows = yCount - 1;
    if (columns < 1 || rows < 1)
        return;
    const detail::SurfaceOrder order = detail::OrderFor(view);
    for (int n = 0; n < columns; ++n) {
        const int c = order.columnsDown ? columns - 1 - n : n;
        for (int m = 0; m < rows; ++m)
            f(c, order.rowsDown ? rows - 1 - m : m);
    }
}

// The same order as a list of (c, r).
std::vector<QPoint> MeshSquareOrder(int xCount, int yCount, const Map3dAngles& view);

// One line of the state wire grid between two neighbouring cells, drawn as two halves in the
// two cells' colours.
struct CellLine
{
    QPoint from;
    QPoint to;
};

// Visits the lines of the state wire grid in drawing order, f(CellLine): the cells far side
// first, and from each cell the lines towards the near side (the cells still to come).
template <class F> void ForEachStateLine(int xCount, int yCount, const Map3dAngles& view, F&& f)
{
    if (xCount < 1 || yCount < 1)
        return;
    const detail::SurfaceOrder order = detail::OrderFor(view);
    const int rowStep = order.rowsDown ? -1 : 1;
    const int columnStep = order.columnsDown ? -1 : 1;
    for (int n = 0; n < xCount; ++n) {
        const int c = order.columnsDown ? xCount - 1 - n : n;
        for (int m = 0; m < yCount; ++m) {
            const int r = order.rowsDown ? yCount - 1 - m : m;
            const int r2 = r + rowStep;
            const int c2 = c + columnStep;
            if (r2 >= 0 && r2 < yCount)
                f(CellLine{QPoint(c, r), QPoint(c, r2)});
            if (c2 >= 0 && c2 < xCount)
                f(CellLine{QPoint(c, r), QPoint(c2, r)});
        }
    }
}

// The same lines as a list.
std::vector<CellLine> StateLineOrder(int xCount, int yCount, const Map3dAngles& view);

// The walls of the box under the surface.
enum class Map3dWall : uint8_t
{
    Floor,
    HighX,
    HighY,
    LowX,
    LowY,
};

// The walls drawn before the surface (behind it) and after it (in front), each in its
// drawing order.
struct Map3dWallPlan
{
    std::vector<Map3dWall> back;
    std::vector<Map3dWall> front;
};
Map3dWallPlan PlanWalls(const Map3dAngles& view);

// What the projection is computed from.
struct Map3dFrame
{
    int xCount = 0;
    int yCount = 0;
    float minValue = 0;
    float maxValue = 0;
    int width = 1;
    int height = 1;
    int top = 0; // rows at the top kept clear of the surface (the information lines)
    float zoom = 0.95f;
    int panX = 0;
    int panY = 0;
    Map3dAngles angles;
};

// The terms of one view. Kept as 32-bit floats and truncated toward zero at the pixel, so a
// picture comes out the same point for point on every machine.
struct Map3dProjection
{
    float cosEl = 0;
    float sinEl = 0;
    float cosAz = 0;
    float sinElSinAz = 0;
    float cosElSinAz = 0;
    float valueScale = 0; // model height per unit of value
    float scale = 0;      // pixels per model unit
    int offsetX = 0;
    int offsetY = 0;
    bool mirrored = false;
    float mirrorY = 0; // 10 * YCount: mirrored, y runs back from there

    // The screen point of a model point (x and y in model units, sites 10 apart; z a height).
    QPoint Project(float x, float y, float z) const;
};

// Fits the surface's box (one site wider than the surface on both axes, from the lowest to
// the highest value) into the picture below its top rows at the frame's zoom, centred and then
// panned.
Map3dProjection ComputeProjection(const Map3dFrame& frame);

// The grid: (2 * xCount - 1) * (2 * yCount - 1) screen points P(a, b) at a * (2 * yCount - 1) + b.
// P(2i, 2j) is cell (i, j) at the height valueScale * values[i * yCount + j], projected; the
// points between are the truncated means of their two cell points. Written into grid, whose
// storage is kept from one projection to the next; false (grid empty) when the arrays do not
// fit the counts.
bool BuildGridPoints(const Map3dProjection& projection, int xCount, int yCount,
                     const std::vector<int>& xPos, const std::vector<int>& yPos,
                     const std::vector<float>& values, std::vector<QPoint>& grid);

inline int GridIndex(int a, int b, int yCount)
{
    return a * (2 * yCount - 1) + b;
}

// A model coordinate turned into a whole pixel: toward zero, and held far inside the int range
// so that the grid's sums of two points cannot overflow at any zoom.
int TruncatePixel(double value);

} // namespace qyr::editors
