#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace qyr::ui {

// The one pair of conversions between the model's 8-bit texts (Windows-1252) and Qt.
// Every byte becomes one character and back: the five bytes that Windows-1252 leaves
// undefined show as U+FFFD, and a character without a Windows-1252 byte (U+FFFD included)
// is written as '?'.
QString ToQString(std::string_view text);
std::string FromQString(const QString& text);

} // namespace qyr::ui
