#pragma once

// The font size the forms were laid out in: 8 points at 96 dots per inch, 11 pixels. A form's
// font is given in pixels so its layout does not move with the screen's resolution.
#include <QFont>
#include <QString>

namespace qyr::ui {

inline constexpr int kFormFontPixels = 11;

// "MS Sans Serif" at the forms' size; the fonts installed stand in for it where it is absent.
QFont FormFont();
// Another family at the forms' size.
QFont FormFont(const QString& family);
// A font (a widget's or a painter's) at the forms' size, the rest of it kept.
QFont FormFont(QFont font);

} // namespace qyr::ui
