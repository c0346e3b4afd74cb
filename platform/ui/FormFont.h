#pragma once

// The font size the forms were laid out in: 8 points at 96 dots per inch, 11 pixels. A form's
// font is given in pixels so its layout does not move with the screen's resolution.
#include <QFont>
#include <QString>

#include <initializer_list>

namespace qyr::ui {

inline constexpr int kFormFontPixels = 11;

// "MS Sans Serif" at the forms' size; the fonts installed stand in for it where it is absent.
QFont FormFont();
// Another family at the forms' size.
QFont FormFont(const QString& family);
// A font (a widget's or a painter's) at the forms' size, the rest of it kept.
QFont FormFont(QFont font);

// A font of the family when the system has it or one of the stand-ins fontconfig's own rules
// name for it; otherwise of the system's sans-serif face, the face fontconfig falls back to for
// such a family anyway. Asked for by its name, a missing family is found only after
// fontconfig's sorted list of fallbacks for that name is made, at every start.
QFont InstalledFont(const QString& family, std::initializer_list<const char*> standIns = {});

} // namespace qyr::ui
