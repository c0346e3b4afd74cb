#pragma once

// What both programs' template-button editors draw in their grids: the current row's marker and
// the raised frame of an icon or "Browse" cell.
class QPainter;
class QPalette;
class QRect;

namespace qyr::components {

// The red triangle that points at the current row, drawn in the marker column's cell.
void DrawRowMarker(QPainter& painter, const QRect& cell);

// A frame one pixel wide along the rectangle: white top and left edges, black bottom and right.
void DrawRaisedFrame(QPainter& painter, const QRect& frame);

// The "Browse" cell as a button face with its caption; the caller adds the frame.
void DrawBrowseFace(QPainter& painter, const QRect& cell, const QPalette& palette);

} // namespace qyr::components
