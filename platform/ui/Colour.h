#pragma once

#include <QColor>

#include <cstdint>

namespace qyr::ui {

// The one pair of conversions between colours as files, definitions and the settings store
// keep them (0x00BBGGRR) and Qt's.
inline QColor BgrColour(uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

inline uint32_t BgrValue(const QColor& colour)
{
    return uint32_t(colour.red()) | uint32_t(colour.green()) << 8 | uint32_t(colour.blue()) << 16;
}

} // namespace qyr::ui
