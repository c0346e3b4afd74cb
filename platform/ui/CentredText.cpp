/*
 * Shapes one line of text with a raw font brought to the wanted pixel size, then either draws it
 * centred or reports its width; both paths share one layout helper.
 */
#include "platform/ui/CentredText.h"

#include <QGuiApplication>
#include <QRawFont>
#include <QTextLayout>

namespace qyr::ui {

namespace {

// Laid out as drawText lays out a line it does not wrap: left-aligned in an unbounded width.
QTextLine LayOut(QTextLayout& layout, const QFont& face, int pixels, Qt::LayoutDirection direction)
{
    QRawFont font = QRawFont::fromFont(face);
    if (font.pixelSize() != pixels)
        font.setPixelSize(pixels);
    layout.setRawFont(font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft);
    // Without this flag the natural width would leave out trailing spaces.
    option.setFlags(option.flags() | QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    // Keeps the shaped glyphs after endLayout, so measuring and drawing need not shape the text
    // again.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    // The line is only a handle into the layout, so the caller must keep the layout alive while
    // using it.
    return line;
}

} // namespace

void DrawCentredText(QPainter& painter, const QRect& rect, const QString& text, const QFont& face,
                     int pixels)
{
    if (text.isEmpty() || painter.pen().style() == Qt::NoPen)
        return;
    QTextLayout layout(text);
    const QTextLine line = LayOut(layout, face, pixels, painter.layoutDirection());
    // Centred by its advance and its height unrounded, as drawText takes it
    // (QTextLine::height() rounds it up); clipped to the rectangle where it overflows.
    const qreal height = line.ascent() + line.descent();
    // Negative when the text is taller: height 20 in a rectangle of 14 gives -3, an overflow of 3
    // above and below.
    const qreal y = (rect.height() - height) / 2;
    const QRectF bounds(rect.x() + (rect.width() - line.naturalTextWidth()) / 2, rect.y() + y,
                        line.naturalTextWidth(), height);
    const bool clip = !QRectF(rect).contains(bounds);
    if (clip) {
        painter.save();
        // Intersecting keeps the caller's own clip in force.
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    line.draw(&painter,
              QPointF(rect.x() + (rect.width() - line.horizontalAdvance()) / 2, rect.y() + y));
    if (clip)
        painter.restore();
}

qreal CentredTextWidth(const QString& text, const QFont& face, int pixels)
{
    if (text.isEmpty())
        return 0;
    QTextLayout layout(text);
    return LayOut(layout, face, pixels, Qt::LeftToRight).naturalTextWidth();
}

QFont AtWindowsSize(QFont face)
{
    const QFont windows = QGuiApplication::font();
    // A QFont sized in points reports a pixel size of -1, so the size is copied in whichever unit
    // was set.
    if (windows.pixelSize() > 0)
        face.setPixelSize(windows.pixelSize());
    else
        face.setPointSizeF(windows.pointSizeF());
    return face;
}

} // namespace qyr::ui
