#pragma once

// The style's standard icons made once per program: Qt's styles build one afresh at every ask,
// reading and decoding its pictures again (every tool bar's and the menu bar's extension button
// asks for the same one).
class QStyle;

namespace qyr::ui {

// Wraps the application's style in one that keeps each standard icon it made (the pictures
// unchanged); called once, after the application is made and before the first window.
void KeepStandardIcons();

// The style wrapping base (owned by it) that keeps its standard icons; for tests.
QStyle* StandardIconKeepingStyle(QStyle* base);

} // namespace qyr::ui
