#pragma once

// How a grid starts the editor over its current cell with the key typed on the cell.
class QKeyEvent;
class QWidget;

namespace qyr::components {

// Focuses the editor and hands it a copy of the key the grid did not use, so typing on a cell
// starts editing it. Both happen at once, never through the event queue: the keys typed after
// this one may already be on their way from the window system, and they reach the focus widget,
// the editor, only after this key, so the editor holds exactly what was typed.
void PassKeyToEditor(QWidget& editor, const QKeyEvent& key);

} // namespace qyr::components
