#pragma once

// What both programs' template-button editors draw in their grids and how they hand a key on:
// the current row's marker, the raised frame of an icon or "Browse" cell, and a typed key that
// the grid passes to the editor over the current cell.
class QKeyEvent;
class QPainter;
class QPalette;
class QRect;
class QWidget;

namespace qyr::components {

// The red triangle that points at the current row, drawn in the marker column's cell.
void DrawRowMarker(QPainter& painter, const QRect& cell);

// A frame one pixel wide along the rectangle: white top and left edges, black bottom and right.
void DrawRaisedFrame(QPainter& painter, const QRect& frame);

// The "Browse" cell as a button face with its caption; the caller adds the frame.
void DrawBrowseFace(QPainter& painter, const QRect& cell, const QPalette& palette);

// Focuses the editor and hands it a copy of the key the grid did not use, so typing on a cell
// starts editing it.
void PassKeyToEditor(QWidget& editor, const QKeyEvent& key);

} // namespace qyr::components
