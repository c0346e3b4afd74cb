#pragma once

// A canvas that keeps every call, for tests of what the drawing asked for: the polylines with
// their points, lines, texts, clips and bitmaps, each with the pen and raster operation of the
// moment.
#include "logprog/graphs/GraphCanvas.h"

#include <string>
#include <vector>

namespace qyr::graphs {

class RecordingCanvas : public GraphCanvas
{
public:
    enum class Kind
    {
        Line,
        Polyline,
        FillRect,
        FrameRect,
        Text,
        Clip,
        ClearClip,
        Bitmap
    };
    struct Call
    {
        Kind kind;
        std::vector<Point> points; // line: from, to; polyline: all
        Rect rect{};
        std::string text;
        int32_t bitmapKind = 0;
        Colour colour = 0; // the pen's, the fill's or the text's
        PenStyle style = PenStyle::Solid;
        RasterOp op = RasterOp::Copy;
        int32_t fontPoints = 0; // a text's font size
    };

    RecordingCanvas(int32_t width, int32_t height) : width_(width), height_(height) {}

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    void SetPen(Colour colour, int32_t, PenStyle style) override
    {
        pen_ = colour;
        style_ = style;
    }
    void SetRasterOp(RasterOp op) override { op_ = op; }
    void Line(Point from, Point to) override;
    void Polyline(const Point* points, size_t count) override;
    void FillRect(const Rect& rect, Colour colour) override;
    void FrameRect(const Rect& rect, Colour colour) override;
    void SetFont(const std::string&, int32_t points) override { points_ = points; }
    void SetTextColour(Colour colour) override { text_ = colour; }
    void Text(int32_t x, int32_t y, const std::string& text) override;
    // Six pixels a character, ten high: enough to place texts by.
    int32_t TextWidth(const std::string& text) override { return int32_t(text.size()) * 6; }
    int32_t TextHeight(const std::string&) override { return 10; }
    void SetClip(const Rect& rect) override;
    void ClearClip() override;
    void MarkerBitmap(int32_t kind, Point at) override;
    void MarkerBitmap(int32_t kind, const Rect& into) override;

    const std::vector<Call>& Calls() const { return calls_; }
    std::vector<Call> Of(Kind kind) const;
    void Clear() { calls_.clear(); }

private:
    int32_t width_, height_;
    Colour pen_ = 0, text_ = 0;
    PenStyle style_ = PenStyle::Solid;
    RasterOp op_ = RasterOp::Copy;
    int32_t points_ = 0;
    std::vector<Call> calls_;
};

} // namespace qyr::graphs
