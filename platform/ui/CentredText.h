#pragma once

// Text drawn in one line centred in a rectangle, as QPainter::drawText(rect, Qt::AlignCenter,
// text) draws it, at a size other than its face's. A QFont of each size goes through
// fontconfig's set-up of a font engine of its own (over a million instructions); here the
// face's engine, made once at its own size, is copied at the size asked for.
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>

namespace qyr::ui {

// Draws text in the pen of the painter. face: a font whose engine is made anyway (the
// application's, or one drawn at its own size too).
void DrawCentredText(QPainter& painter, const QRect& rect, const QString& text, const QFont& face,
                     int pixels);
// The width of the text's line as DrawCentredText lays it out (to tell whether it fits).
qreal CentredTextWidth(const QString& text, const QFont& face, int pixels);

// The face at the application font's size: a face for DrawCentredText whose engine the windows
// make anyway when the face is theirs.
QFont AtWindowsSize(QFont face);

} // namespace qyr::ui
