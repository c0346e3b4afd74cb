#include "platform/ui/CentredText.h"

#include <QRawFont>
#include <QTextLayout>

namespace qyr::ui {

void DrawCentredText(QPainter& painter, const QRect& rect, const QString& text, const QFont& face,
                     int pixels)
{
    if (text.isEmpty() || painter.pen().style() == Qt::NoPen)
        return;
    QRawFont font = QRawFont::fromFont(face);
    if (font.pixelSize() != pixels)
        font.setPixelSize(pixels);
    // Laid out as drawText lays out a line it does not wrap: left-aligned in an unbounded width,
    // then centred by its advance and height.
    QTextLayout layout(text);
    layout.setRawFont(font);
    QTextOption option;
    option.setTextDirection(painter.layoutDirection());
    option.setAlignment(Qt::AlignLeft);
    option.setFlags(option.flags() | QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    // The line's height unrounded, as drawText takes it (QTextLine::height() rounds it up).
    const qreal height = line.ascent() + line.descent();
    const qreal y = (rect.height() - height) / 2;
    const QRectF bounds(rect.x() + (rect.width() - line.naturalTextWidth()) / 2, rect.y() + y,
                        line.naturalTextWidth(), height);
    const bool clip = !QRectF(rect).contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    line.draw(&painter,
              QPointF(rect.x() + (rect.width() - line.horizontalAdvance()) / 2, rect.y() + y));
    if (clip)
        painter.restore();
}

} // namespace qyr::ui
