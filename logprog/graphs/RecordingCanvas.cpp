/*
 * Appends one Call record per drawing call to a single list, in call order, stamped with the pen,
 * text colour and raster operation in force at that moment. Nothing is rasterised, and a clip is
 * only recorded: it does not filter the calls after it.
 */
#include "logprog/graphs/RecordingCanvas.h"

namespace qyr::graphs {

void RecordingCanvas::Line(Point from, Point to)
{
    calls_.push_back({Kind::Line, {from, to}, {}, {}, 0, pen_, style_, op_});
}

void RecordingCanvas::Polyline(const Point* points, size_t count)
{
    // The points are copied, so the caller's array need not outlive the call.
    calls_.push_back({Kind::Polyline, {points, points + count}, {}, {}, 0, pen_, style_, op_});
}

void RecordingCanvas::FillRect(const Rect& rect, Colour colour)
{
    // The given colour is recorded in place of the pen's, and pen_ stays as it was for later
    // lines.
    calls_.push_back({Kind::FillRect, {}, rect, {}, 0, colour, PenStyle::Solid, op_});
}

void RecordingCanvas::FrameRect(const Rect& rect, Colour colour)
{
    calls_.push_back({Kind::FrameRect, {}, rect, {}, 0, colour, PenStyle::Solid, op_});
}

void RecordingCanvas::Text(int32_t x, int32_t y, const std::string& text)
{
    calls_.push_back({Kind::Text, {{x, y}}, {}, text, 0, text_, PenStyle::Solid, op_, points_});
}

void RecordingCanvas::SetClip(const Rect& rect)
{
    calls_.push_back({Kind::Clip, {}, rect, {}, 0, 0, PenStyle::Solid, op_});
}

void RecordingCanvas::ClearClip()
{
    calls_.push_back({Kind::ClearClip, {}, {}, {}, 0, 0, PenStyle::Solid, op_});
}

void RecordingCanvas::MarkerBitmap(int32_t kind, Point at)
{
    calls_.push_back({Kind::Bitmap, {at}, {}, {}, kind, pen_, style_, op_});
}

void RecordingCanvas::MarkerBitmap(int32_t kind, const Rect& into)
{
    // The top left corner is stored as the point too, so both bitmap forms have a points[0].
    calls_.push_back({Kind::Bitmap, {{into.left, into.top}}, into, {}, kind, pen_, style_, op_});
}

std::vector<RecordingCanvas::Call> RecordingCanvas::Of(Kind kind) const
{
    std::vector<Call> out;
    for (const auto& call : calls_) {
        if (call.kind == kind)
            out.push_back(call);
    }
    return out;
}

} // namespace qyr::graphs
