/*
 * Paints the status panels onto an image held by the widget and copies that image to the screen in
 * paintEvent. StatusPanelLook decides from the owner's state how a panel looks; DrawPanel turns
 * that look into pixels and DrawFrame edges it. During a transfer DrawTransferStep changes only
 * the columns between two fractions, relying on what earlier calls left on the canvas. A change of
 * size drops that content: EnsureCanvas then makes a new image and redraws the panels from the
 * state, so the state has to be current by then.
 */
#include "calprog/shell/StatusBar.h"

#include "calprog/shell/FitTextToRect.h"
#include "platform/ui/FormFont.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace qyr::shell {

namespace {

constexpr QRgb FrameShadow = 0xFF808080;
constexpr QRgb FrameLight = 0xFFFFFFFF;

QColor Colour(uint32_t rgb)
{
    return QColor::fromRgb(QRgb(0xFF000000u | rgb));
}

QRect ToQRect(const PanelRect& r)
{
    // The right and bottom edges are exclusive, so the differences are the width and height; a
    // reversed rectangle becomes empty instead of negative.
    return QRect(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height()));
}

int PanelStart(int panel)
{
    int x = 0;
    for (int i = 0; i < panel; ++i)
        x += StatusPanelWidths[std::size_t(i)];
    return x;
}

int PanelsWidth()
{
    // The start of the panel after the last one is the right end of them all.
    return PanelStart(StatusPanelCount);
}

} // namespace

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName("StatusBar");
    setSizeGripEnabled(false);
    setFixedHeight(StatusBarHeight);
    QFont small = ui::FormFont(font());
    // Plain pixels: the transfer bar swaps red and silver, which blended edges would not be.
    small.setStyleStrategy(QFont::NoAntialias);
    setFont(small);
    setToolTip(QStringLiteral("Double-click to save the changed calibration as a new file"));
}

const QImage& TStatusBar::Canvas()
{
    EnsureCanvas();
    return canvas_;
}

QSize TStatusBar::CanvasSize() const
{
    // A bar narrower than its panels still gets a canvas that holds them all, so drawing never has
    // to allow for a missing panel.
    return QSize(std::max(width(), PanelsWidth()), StatusBarHeight);
}

void TStatusBar::EnsureCanvas()
{
    const QSize size = CanvasSize();
    if (canvas_.size() == size)
        return;
    // The new image has to be in place before the loop, because DrawPanel draws nothing while the
    // canvas has the wrong size.
    canvas_ = QImage(size, QImage::Format_RGB32);
    canvas_.fill(Colour(StatusBarColour));
    for (int panel = 0; panel < StatusPanelCount; ++panel)
        DrawPanel(panel);
}

void TStatusBar::DrawFrame(int panel)
{
    const int left = PanelStart(panel);
    // This is the panel's own last column, not the next panel's first one.
    const int right = left + StatusPanelWidths[std::size_t(panel)] - 1;
    const int bottom = StatusBarHeight - 1;
    QPainter painter(&canvas_);
    painter.setPen(QColor::fromRgb(FrameShadow));
    painter.drawLine(left, 1, right - 1, 1);
    painter.drawLine(left, 1, left, bottom - 1);
    // The light lines come second and take the bottom and right edges with their corners; with the
    // dark top and left the panel looks sunken.
    painter.setPen(QColor::fromRgb(FrameLight));
    painter.drawLine(left, bottom, right, bottom);
    painter.drawLine(right, 1, right, bottom);
}

void TStatusBar::DrawIndication(const PanelLook& look)
{
    QPainter painter(&canvas_);
    const QRect rect = ToQRect(look.rect);
    const bool alarm = look.style == PanelStyle::Alarm;
    // The fill also wipes the previous text, so a blank panel needs nothing more.
    painter.fillRect(rect, Colour(alarm ? StatusRed : StatusBarColour));
    if (look.style == PanelStyle::Blank)
        return;
    const QString text = QString::fromLatin1(look.text.c_str());
    // A painter on an image does not take over the bar's font, so it is set before the text is
    // fitted and drawn.
    painter.setFont(font());
    FitTextToRect(text, painter, look.rect.left, look.rect.top, look.rect.right, look.rect.bottom);
    painter.setPen(Colour(alarm ? StatusSilver : StatusRed));
    painter.setClipRect(rect);
    // The large rectangle keeps the layout from limiting the text; the clip above cuts it at the
    // panel's edge.
    painter.drawText(QRect(look.rect.left + 2, look.rect.top, 1000, 1000),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void TStatusBar::DrawPanel(int panel)
{
    if (panel < 0 || panel >= StatusPanelCount)
        return;
    if (canvas_.size() != CanvasSize()) {
        // No canvas of this size yet: it is made with every panel when next painted or
        // drawn on.
        update();
        return;
    }
    const PanelLook look = StatusPanelLook(panel, state ? state() : StatusBarState{});
    switch (look.style) {
    // The panel's inside keeps whatever was drawn there before, unlike Blank, which clears it.
    case PanelStyle::Nothing:
        break;
    case PanelStyle::Blank:
    case PanelStyle::Alarm:
    case PanelStyle::Quiet:
        DrawIndication(look);
        break;
    case PanelStyle::TransferBar: {
        QPainter painter(&canvas_);
        const PanelRect& r = look.rect;
        painter.fillRect(QRect(r.left, r.top, look.barRight - r.left, r.Height()),
                         Colour(StatusRed));
        painter.fillRect(QRect(look.barRight + 1, r.top, r.right - look.barRight - 1, r.Height()),
                         Colour(StatusSilver));
        break;
    }
    case PanelStyle::Picture: {
        QPainter painter(&canvas_);
        painter.fillRect(ToQRect(look.rect), Colour(StatusBarColour));
        const QImage picture = PadlockPicture(look.picture);
        // The background is already filled, so a picture number without a padlock leaves the panel
        // empty.
        if (!picture.isNull())
            painter.drawImage(look.rect.left + 2, look.rect.top, picture);
        break;
    }
    }
    // The frame comes last because panel 1's rectangle reaches over its own right frame column.
    DrawFrame(panel);
    update();
}

void TStatusBar::DrawTransferStep(const TransferStep& step, bool verifying)
{
    // A step changes pixels already there, so the canvas has to exist with its panels drawn.
    EnsureCanvas();
    if (step.clear) {
        QPainter painter(&canvas_);
        painter.fillRect(ToQRect(TransferClearRect()), Colour(StatusSilver));
        update();
        return;
    }
    if (step.writeLabel) {
        // The label is written before the columns are swapped. The swap then treats its red
        // letters like the rest, so they turn silver where the bar turns red and stay readable.
        QPainter painter(&canvas_);
        painter.setFont(font());
        const QString label = QString::fromLatin1(verifying ? VerifyingText : DownloadingText);
        const QFontMetrics metrics = painter.fontMetrics();
        int x = 0;
        int y = 0;
        TransferLabelOrigin(metrics.horizontalAdvance(label), metrics.height(), x, y);
        painter.setPen(Colour(StatusRed));
        painter.setClipRect(ToQRect(TransferClearRect()));
        painter.drawText(QRect(x, y, 1000, 1000), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         label);
        update(ToQRect(TransferLabelRect()));
    }
    // A small advance can round to the column already reached; there is then nothing to swap.
    if (step.firstColumn == step.lastColumn)
        return;
    // The exclusive-or pen of colour 0xC0C03F, computed: silver turns red and red turns silver.
    constexpr QRgb Swap = 0x3FC0C0;
    const PanelRect rows = TransferLabelRect();
    for (int y = rows.top; y < rows.bottom; ++y) {
        auto* line = reinterpret_cast<QRgb*>(canvas_.scanLine(y));
        // 0xC0C0C0 ^ 0x3FC0C0 is 0xFF0000, and the same step leads back. Swapping a column twice
        // therefore undoes it, which lets the bar shrink as well as grow, but also means that a
        // repeated step would erase its own columns. The top byte is forced to 0xFF, as the RGB32
        // format expects.
        for (int x = step.firstColumn; x < step.lastColumn && x < canvas_.width(); ++x)
            line[x] = 0xFF000000u | ((line[x] ^ Swap) & 0xFFFFFFu);
    }
    transferColumns_ += step.lastColumn - step.firstColumn;
    update(QRect(step.firstColumn, rows.top, step.lastColumn - step.firstColumn, rows.Height()));
}

QImage TStatusBar::PadlockPicture(int picture)
{
    if (picture != ClosedPadlockPicture && picture != OpenPadlockPicture)
        return {};
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shackle: closed it enters the body on both sides, open its right leg stands free.
    QPainterPath shackle;
    const double lift = picture == OpenPadlockPicture ? 3 : 0;
    shackle.moveTo(4.5, 8 - lift);
    shackle.lineTo(4.5, 5 - lift);
    // The arc runs from the left leg over the top to the right one: it starts at 180 degrees, and
    // a negative sweep goes clockwise.
    shackle.arcTo(QRectF(4.5, 1.5 - lift, 7, 7), 180, -180);
    shackle.lineTo(11.5, picture == OpenPadlockPicture ? 5 - lift : 8);
    painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shackle);
    const QColor body =
        picture == OpenPadlockPicture ? QColor(0x30, 0xA0, 0x30) : QColor(0xC8, 0x96, 0x00);
    painter.setPen(QPen(body.darker(150), 1));
    painter.setBrush(body);
    // Drawn after the shackle, the body covers the ends of the closed legs, which reach y 8 while
    // the body starts at 7.5.
    painter.drawRoundedRect(QRectF(2.5, 7.5, 11, 8), 1.5, 1.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x20, 0x20));
    painter.drawEllipse(QPointF(8, 11), 1.3, 1.3);
    return image;
}

void TStatusBar::paintEvent(QPaintEvent*)
{
    // The base class's painting is not called, so a message set on the QStatusBar would not
    // appear.
    EnsureCanvas();
    QPainter painter(this);
    painter.drawImage(0, 0, canvas_);
}

void TStatusBar::resizeEvent(QResizeEvent* event)
{
    // The canvas of the new size is made when it is next painted or drawn on: a window is
    // resized more than once before it is first shown.
    QStatusBar::resizeEvent(event);
}

void TStatusBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (onDoubleClick)
        onDoubleClick();
}

bool TStatusBar::event(QEvent* event)
{
    // Hints off: a status tip would otherwise hide the panels behind a message.
    if (event->type() == QEvent::StatusTip)
        return true;
    return QStatusBar::event(event);
}

} // namespace qyr::shell
