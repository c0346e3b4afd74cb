/*
 * Carries out the graph's drawing calls on a borrowed QPainter, with a shortcut that writes lines
 * straight into the painter's QImage. Polylines taken by the shortcut are held back in lines_ and
 * written later, so a call that paints anything else runs Flush first, or the held traces would
 * end up on top of it. Where the shortcut is refused, QPainter draws the line itself. The
 * destructor writes what is still held, so the painter and its image must outlive the canvas.
 */
#include "logprog/graphs/QtGraphCanvas.h"

#include "logprog/graphs/LapMarkerBitmaps.h"

#include "platform/ui/AliasedLines.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace qyr::graphs {

// Red sits in the lowest byte and blue in the third: 0xFF8040 gives red 64, green 128 and blue
// 255.
QColor ToQColor(Colour colour)
{
    return QColor(int(colour & 0xFF), int(colour >> 8 & 0xFF), int(colour >> 16 & 0xFF));
}

namespace {

// A QRect made from two corner points includes both, so right and bottom are painted too: corners
// 0,0 and 9,9 cover ten by ten pixels.
QRect ToQRect(const Rect& r)
{
    return QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom));
}

} // namespace

QtGraphCanvas::QtGraphCanvas(QPainter& painter, int32_t width, int32_t height)
    : painter_(painter), width_(width), height_(height), text_(Qt::black),
      painterClipped_(painter.hasClipping())
{
    // The clip state was sampled once in the initialiser list, before the canvas sets a clip, so
    // painterClipped_ speaks of the caller's clip alone.
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
    painter_.setBrush(Qt::NoBrush);
}

QtGraphCanvas::~QtGraphCanvas()
{
    Flush();
}

void QtGraphCanvas::Flush()
{
    if (lines_)
        lines_->Write();
}

void QtGraphCanvas::SetPen(Colour colour, int32_t width, PenStyle style)
{
    QPen pen(ToQColor(colour));
    pen.setWidth(width <= 1 ? 0 : width); // width 0: one device pixel, as a screen pen
    pen.setStyle(style == PenStyle::Dot    ? Qt::DotLine
                 : style == PenStyle::Dash ? Qt::DashLine
                                           : Qt::SolidLine);
    // Flat caps end a wide line at its end points instead of half its width beyond them.
    pen.setCapStyle(Qt::FlatCap);
    painter_.setPen(pen);
}

void QtGraphCanvas::SetRasterOp(RasterOp op)
{
    const auto mode = op == RasterOp::NotXor ? QPainter::RasterOp_NotSourceXorDestination
                                             : QPainter::CompositionMode_SourceOver;
    if (mode == painter_.compositionMode())
        return;
    // The held lines were given under the old mode and must be on the image before it changes.
    // Setting the same mode again returns above and leaves them held.
    Flush();
    painter_.setCompositionMode(mode);
}

void QtGraphCanvas::Line(Point from, Point to)
{
    // A single line is written at once, not held, so the traces given before it have to go first.
    Flush();
    // A line of one point is a dot to QPainter, not a polyline.
    const QPoint ends[2] = {QPoint(from.x, from.y), QPoint(to.x, to.y)};
    if (from == to || !Direct(ends, 2, false))
        painter_.drawLine(ends[0], ends[1]);
}

bool QtGraphCanvas::Direct(const QPoint* points, size_t count, bool keep)
{
    // The caller's own clip is not known here as a rectangle, so the shortcut stays off until
    // SetClip replaces it, and is off again after ClearClip.
    if (painterClipped_ && !clip_)
        return false;
    QImage* image = ui::AliasedLines::Target(painter_);
    if (!image)
        return false;
    const QRect clip = clip_ ? *clip_ : image->rect();
    // The painter may have been begun on another image, or on this one anew, since.
    if (!lines_ || linesImage_ != image || linesBits_ != image->constBits()) {
        Flush();
        lines_ = std::make_unique<ui::AliasedLines>(*image, clip);
        linesImage_ = image;
        // The address of the pixels is remembered beside the image pointer, because a QImage can
        // get a new buffer while staying at the same address. constBits reads it without detaching
        // the image.
        linesBits_ = image->constBits();
    } else {
        // SetClip and ClearClip do not touch lines_, so the clip in force is handed over with each
        // line.
        lines_->SetClip(clip);
    }
    const QRgb colour = painter_.pen().color().rgba();
    return keep ? lines_->Keep(points, int(count), colour)
                : lines_->Polyline(points, int(count), colour);
}

void QtGraphCanvas::Polyline(const Point* points, size_t count)
{
    // The member serves as a buffer whose capacity lasts from trace to trace, which saves an
    // allocation per call.
    points_.resize(count);
    for (size_t i = 0; i < count; ++i)
        points_[i] = QPoint(points[i].x, points[i].y);
    // A trace of a long run swings over its band in every column; QPainter hands each of those
    // pixels to its blender on its own, so the paper's lines are written straight into its
    // pixels, the same pixels, where that can be matched.
    if (Direct(points_.data(), count, true))
        return;
    Flush();
    painter_.drawPolyline(points_.data(), int(count));
}

void QtGraphCanvas::FillRect(const Rect& rect, Colour colour)
{
    Flush();
    painter_.fillRect(ToQRect(rect), ToQColor(colour));
}

void QtGraphCanvas::FrameRect(const Rect& rect, Colour colour)
{
    Flush();
    const QPen old = painter_.pen();
    painter_.setPen(QPen(ToQColor(colour), 0));
    // A thin pen paints one pixel more than the width and height given, so right - left reaches
    // the right edge exactly: 0 to 9 gives a width of 9 and paints columns 0 to 9, the same extent
    // as FillRect. The inside stays untouched as the constructor set no brush.
    painter_.drawRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    painter_.setPen(old);
}

void QtGraphCanvas::SetFont(const std::string& family, int32_t points)
{
    // Each byte becomes one Latin-1 character, here and in the text calls, so a UTF-8 umlaut would
    // come out as two characters.
    QFont font(QString::fromLatin1(family.c_str()));
    font.setPointSize(points);
    font.setStyleStrategy(QFont::NoAntialias);
    painter_.setFont(font);
}

void QtGraphCanvas::SetTextColour(Colour colour)
{
    text_ = ToQColor(colour);
}

void QtGraphCanvas::Text(int32_t x, int32_t y, const std::string& text)
{
    Flush();
    const QPen old = painter_.pen();
    const auto mode = painter_.compositionMode();
    // Text is painted plainly even while NotXor is set, since it would otherwise be mixed with
    // what lies under it. Mode and pen are put back for the lines that follow.
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.setPen(text_);
    const QFontMetrics metrics(painter_.font(), painter_.device());
    painter_.drawText(x, y + metrics.ascent(), QString::fromLatin1(text.c_str()));
    painter_.setPen(old);
    painter_.setCompositionMode(mode);
}

int32_t QtGraphCanvas::TextWidth(const std::string& text)
{
    return QFontMetrics(painter_.font(), painter_.device())
        .horizontalAdvance(QString::fromLatin1(text.c_str()));
}

int32_t QtGraphCanvas::TextHeight(const std::string&)
{
    return QFontMetrics(painter_.font(), painter_.device()).height();
}

void QtGraphCanvas::SetClip(const Rect& rect)
{
    clip_ = ToQRect(rect);
    // This replaces a clip the painter already had; the two are not intersected.
    painter_.setClipRect(*clip_);
}

void QtGraphCanvas::ClearClip()
{
    clip_.reset();
    painter_.setClipping(false);
}

void QtGraphCanvas::MarkerBitmap(int32_t kind, Point at)
{
    // An empty picture for the kind draws nothing, and the return before Flush leaves the held
    // traces together.
    const QImage& image = LapMarkerBitmap(kind);
    if (image.isNull())
        return;
    Flush();
    const auto mode = painter_.compositionMode();
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.drawImage(at.x, at.y, image);
    painter_.setCompositionMode(mode);
}

void QtGraphCanvas::MarkerBitmap(int32_t kind, const Rect& into)
{
    const QImage& image = LapMarkerBitmap(kind);
    if (image.isNull())
        return;
    Flush();
    // The picture is stretched to the rectangle, both of its edges included.
    painter_.drawImage(ToQRect(into), image);
}

} // namespace qyr::graphs
