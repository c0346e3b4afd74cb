/*
 * Paints parts of a grid cell straight onto the caller's painter and keeps no state. Each function
 * leaves its last pen set, and the marker its brush too, so a caller that goes on drawing must set
 * its own or save the painter first.
 */
#include "common/components/TemplateButtonCells.h"

#include <QPainter>
#include <QPalette>

namespace qyr::components {

void DrawRowMarker(QPainter& painter, const QRect& cell)
{
    const QPoint corners[] = {{cell.left() + 3, cell.top() + 6},
                              {cell.right() - 3, cell.center().y()},
                              {cell.left() + 3, cell.bottom() - 6}};
    painter.setPen(Qt::red);
    painter.setBrush(Qt::red);
    painter.drawPolygon(corners, 3);
}

void DrawRaisedFrame(QPainter& painter, const QRect& frame)
{
    painter.setPen(Qt::white);
    painter.drawLine(frame.topLeft(), frame.topRight());
    painter.drawLine(frame.topLeft(), frame.bottomLeft());
    // Drawn after the white edges, so black takes the two corners they share.
    painter.setPen(Qt::black);
    painter.drawLine(frame.topRight(), frame.bottomRight());
    painter.drawLine(frame.bottomLeft(), frame.bottomRight());
}

void DrawBrowseFace(QPainter& painter, const QRect& cell, const QPalette& palette)
{
    painter.fillRect(cell, palette.color(QPalette::Button));
    painter.setPen(palette.color(QPalette::ButtonText));
    painter.drawText(cell, Qt::AlignCenter, QStringLiteral("Browse"));
}

} // namespace qyr::components
