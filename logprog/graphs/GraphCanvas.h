#pragma once

// The few drawing calls the graph needs, so its algorithms stay plain code: the window draws
// through QPainter (QtGraphCanvas), tests through a canvas that records every call.
#include "logprog/graphs/GraphState.h"

#include <cstdint>
#include <string>

namespace qyr::graphs {

struct Point
{
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const Point&) const = default;
};

// Corners included: (left, top) to (right, bottom) covers right - left + 1 columns.
struct Rect
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};

enum class PenStyle : uint8_t
{
    Solid,
    Dot,
    Dash
};
// Copy draws the pen's colour; NotXor makes each pixel not (pen xor pixel), so a black line
// drawn twice leaves the pixels as they were.
enum class RasterOp : uint8_t
{
    Copy,
    NotXor
};

class GraphCanvas
{
public:
    virtual ~GraphCanvas() = default;

    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;

    virtual void SetPen(Colour colour, int32_t width = 1, PenStyle style = PenStyle::Solid) = 0;
    virtual void SetRasterOp(RasterOp op) = 0;
    virtual void Line(Point from, Point to) = 0;
    virtual void Polyline(const Point* points, size_t count) = 0;
    virtual void FillRect(const Rect& rect, Colour colour) = 0;
    virtual void FrameRect(const Rect& rect, Colour colour) = 0;

    virtual void SetFont(const std::string& family, int32_t points) = 0;
    virtual void SetTextColour(Colour colour) = 0;
    // Text with its top-left corner at (x, y), on a transparent background.
    virtual void Text(int32_t x, int32_t y, const std::string& text) = 0;
    virtual int32_t TextWidth(const std::string& text) = 0;
    virtual int32_t TextHeight(const std::string& text) = 0;

    // Drawing stays inside the rectangle until the next clip.
    virtual void SetClip(const Rect& rect) = 0;
    virtual void ClearClip() = 0;

    // The marker bitmap of a kind (0 to 4, 10) at (x, y), or stretched into a rectangle.
    virtual void MarkerBitmap(int32_t kind, Point at) = 0;
    virtual void MarkerBitmap(int32_t kind, const Rect& into) = 0;
};

} // namespace qyr::graphs
