#pragma once

class QPainter;
class QString;

namespace qyr::shell {

// Shrinks the canvas font until text fits the rectangle (first its width, then its height),
// never below a height of 5 pixels; the caller then draws with the font as it ends.
void FitTextToRect(const QString& text, QPainter& canvas, int left, int top, int right, int bottom);

} // namespace qyr::shell
