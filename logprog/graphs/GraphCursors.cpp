/*
 * Paints the graph's mouse cursors at run time. LoadGraphCursor chooses a shape and its hot spot,
 * Hand or Magnifier builds the path, and Outlined paints it on a transparent square pixmap. Shapes
 * and hot spots are given in pixels of that square, so a change of Size means changing them as
 * well. Each call paints anew, and QPixmap needs the GUI application to exist first.
 */
#include "logprog/graphs/GraphCursors.h"

#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qyr::graphs {

namespace {

constexpr int Size = 32;

// A black outline on white, the rest transparent, so the cursor shows on any paper colour.
QPixmap Outlined(const QPainterPath& shape)
{
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // Without smoothing, no half-transparent pixels blur the outline.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(shape);
    return pixmap;
}

QPainterPath Hand(bool grabbing)
{
    QPainterPath path;
    // Palm, then four fingers: long when open, folded to stubs when grabbing.
    path.addRoundedRect(8, 14, 16, 12, 3, 3);
    const int fingerTop = grabbing ? 10 : 3;
    // Four fingers 4 wide span the palm from 8 to 24, the outer two set 2 lower. Their height
    // takes them past the palm's top at 14, open or folded, so no gap shows.
    for (int i = 0; i < 4; ++i)
        path.addRoundedRect(8 + i * 4, fingerTop + (i == 0 || i == 3 ? 2 : 0), 4,
                            16 - fingerTop + 2, 2, 2);
    // Thumb.
    path.addRoundedRect(3, grabbing ? 15 : 12, 7, 4, 2, 2);
    // Merges the overlapping parts, or the pen would also draw their edges inside the hand.
    return path.simplified();
}

QPainterPath Magnifier(bool horizontal)
{
    QPainterPath path;
    path.addEllipse(QPointF(12, 12), 8, 8);
    QPainterPath handle;
    handle.moveTo(17, 19);
    handle.lineTo(19, 17);
    handle.lineTo(28, 26);
    handle.lineTo(26, 28);
    handle.closeSubpath();
    path.addPath(handle);
    // The arrows inside the lens say which axis zooms.
    QPainterPath arrows;
    if (horizontal) {
        arrows.moveTo(6, 12);
        arrows.lineTo(9, 9);
        arrows.lineTo(9, 15);
        arrows.closeSubpath();
        arrows.moveTo(18, 12);
        arrows.lineTo(15, 9);
        arrows.lineTo(15, 15);
        arrows.closeSubpath();
    } else {
        arrows.moveTo(12, 6);
        arrows.lineTo(9, 9);
        arrows.lineTo(15, 9);
        arrows.closeSubpath();
        arrows.moveTo(12, 18);
        arrows.lineTo(9, 15);
        arrows.lineTo(15, 15);
        arrows.closeSubpath();
    }
    return path.united(arrows);
}

} // namespace

QCursor LoadGraphCursor(GraphCursor which)
{
    switch (which) {
    case GraphCursor::HandFlat:
        // Both hands share one hot spot, so the point does not jump when a drag starts.
        return QCursor(Outlined(Hand(false)), 16, 16);
    case GraphCursor::HandGrab:
        return QCursor(Outlined(Hand(true)), 16, 16);
    case GraphCursor::XZoom:
        // The hot spot is the centre of the lens, not of the pixmap.
        return QCursor(Outlined(Magnifier(true)), 12, 12);
    case GraphCursor::YZoom:
        return QCursor(Outlined(Magnifier(false)), 12, 12);
    }
    return QCursor();
}

} // namespace qyr::graphs
