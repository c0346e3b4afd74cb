#pragma once

// The log program's pictures, drawn in code: the 24 action glyphs and 18 template icons (16 by
// 16) and the picture of the splash and about box.
#include <QIcon>
#include <QPixmap>

namespace qyr::logshell {

inline constexpr int ActionGlyphCount = 24;
inline constexpr int TemplateIconCount = 18;

// An empty pixmap for an index outside the list.
QPixmap ActionGlyph(int index);
QPixmap TemplateIcon(int index);
QPixmap SplashPicture();

} // namespace qyr::logshell
