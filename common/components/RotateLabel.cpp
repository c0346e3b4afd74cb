/*
 * Draws a caption turned by a whole-degree angle, flat or with raised or recessed edges. Changes
 * to the caption, angle, font or sizing switches go through AdjustBounds, which renews the size
 * hint and, with auto-sizing on, resizes the widget. Changes of style, alignment or colour only
 * ask for a repaint. Sizing and angled drawing share Geometry, which rests on TextSize and
 * TextFlags, so a change to how the text is measured must suit both.
 */
#include "common/components/RotateLabel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace qyr::components {

TRotateLabel::TRotateLabel(QWidget* parent) : QWidget(parent)
{
    QFont arial = font();
    arial.setFamily("Arial");
    setFont(arial);
    // Gives the label its first size even if setFont reported no font change.
    AdjustBounds();
}

void TRotateLabel::SetCaption(const QString& text)
{
    if (text == caption)
        return;
    caption = text;
    AdjustBounds();
    update();
}

void TRotateLabel::SetEscapement(int degrees)
{
    // Compared after normalising, so going from -45 to 315 changes nothing.
    const int normal = NormaliseEscapement(degrees);
    if (normal == escapement)
        return;
    escapement = normal;
    AdjustBounds();
    update();
}

void TRotateLabel::SetTextStyle(TTextStyle style)
{
    if (style == textStyle)
        return;
    textStyle = style;
    // The edges are drawn by shifting the text one pixel and are not part of the measured size, so
    // a repaint is enough.
    update();
}

void TRotateLabel::SetAlignment(Qt::Alignment value)
{
    // Vertical flags are dropped here; DrawCaption aligns to the top itself.
    alignment = value & Qt::AlignHorizontal_Mask;
    update();
}

void TRotateLabel::SetAutoSize(bool value)
{
    autoSize = value;
    AdjustBounds();
    update();
}

void TRotateLabel::SetWordWrap(bool value)
{
    wordWrap = value;
    AdjustBounds();
    update();
}

void TRotateLabel::SetShowAccelChar(bool value)
{
    showAccelChar = value;
    AdjustBounds();
    update();
}

void TRotateLabel::SetTransparent(bool value)
{
    transparent = value;
    update();
}

QColor TRotateLabel::Color() const
{
    return color.isValid() ? color : palette().color(backgroundRole());
}

void TRotateLabel::SetColor(const QColor& value)
{
    color = value;
    update();
}

int TRotateLabel::TextFlags() const
{
    // Shared by measuring and drawing, so that an accelerator mark or a tab takes the same room in
    // both.
    return Qt::TextExpandTabs | (showAccelChar ? Qt::TextShowMnemonic : 0);
}

QSize TRotateLabel::TextSize() const
{
    // An empty caption (or a lone accelerator mark) is measured as a space, so the label
    // never shrinks to nothing.
    QString text = caption;
    if (text.isEmpty() || (showAccelChar && text == "&"))
        text = " ";
    const QFontMetrics metrics(font());
    // Measured as a single line even with word wrap on, so wrapping never alters the size hint.
    return metrics.size(Qt::TextSingleLine | TextFlags(), text);
}

AngledText TRotateLabel::Geometry() const
{
    const QSize size = TextSize();
    return AngledTextGeometry(escapement, size.width(), size.height());
}

QSize TRotateLabel::sizeHint() const
{
    const AngledText t = Geometry();
    return {t.Width, t.Height};
}

QSize TRotateLabel::minimumSizeHint() const
{
    return autoSize ? sizeHint() : QSize(0, 0);
}

void TRotateLabel::AdjustBounds()
{
    // An auto-sized label keeps its size in a layout too.
    const QSizePolicy::Policy policy = autoSize ? QSizePolicy::Fixed : QSizePolicy::Preferred;
    setSizePolicy(policy, policy);
    // The layout is told of the new hint; the resize below serves a label that stands in no
    // layout.
    updateGeometry();
    if (autoSize)
        resize(sizeHint());
}

void TRotateLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        AdjustBounds();
}

void TRotateLabel::DrawCaption(QPainter& painter, QPoint offset, const QColor& textColor) const
{
    painter.setPen(textColor);
    if (escapement == 0) {
        // Unrotated text gets the whole widget as its box, so Qt does the wrapping and aligning.
        // An angle of 360 takes the rotated path below instead.
        const int flags = TextFlags() | int(alignment) | Qt::AlignTop |
                          (wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
        painter.drawText(rect().translated(offset), flags, caption);
        return;
    }
    const AngledText t = Geometry();
    QPoint start = rect().topLeft() + QPoint(t.X0, t.Y0);
    // An auto-sized label is as large as the rotated box and has no room to share out. Otherwise,
    // a box 60 wide in a label 100 wide moves right by 20 when centred and by 40 when
    // right-aligned.
    if (!autoSize) {
        if (alignment & Qt::AlignHCenter)
            start.rx() += (width() - t.Width) / 2;
        else if (alignment & Qt::AlignRight)
            start.rx() += width() - t.Width;
    }
    painter.save();
    // Moving before rotating makes the text turn about its own start point, and keeps the offset
    // in screen directions at any angle.
    painter.translate(start + offset);
    painter.rotate(-escapement); // escapement turns anticlockwise, the painter clockwise
    painter.drawText(QRect(QPoint(0, 0), TextSize()), Qt::TextSingleLine | TextFlags(), caption);
    painter.restore();
}

void TRotateLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!transparent)
        painter.fillRect(rect(), Color());
    const QPalette& pal = palette();
    if (textStyle != tsNone) {
        const QColor shadow = pal.color(QPalette::Dark);
        const QColor highlight = pal.color(QPalette::Light);
        const bool raised = textStyle == tsRaised;
        // Raised text has its shadow below right and its highlight above left; recessed text swaps
        // the two. The caption itself must come last, to cover the middle of both.
        DrawCaption(painter, QPoint(1, 1), raised ? shadow : highlight);
        DrawCaption(painter, QPoint(-1, -1), raised ? highlight : shadow);
    }
    DrawCaption(painter, QPoint(0, 0),
                isEnabled() ? pal.color(QPalette::WindowText)
                            : pal.color(QPalette::Disabled, QPalette::WindowText));
}

} // namespace qyr::components
