#include "calprog/shell/FitTextToRect.h"

#include "calprog/shell/StartUp.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>

namespace qyr::shell {

void FitTextToRect(const QString& text, QPainter& canvas, int left, int top, int right, int bottom)
{
    QFont font = canvas.font();
    // Heights are pixel sizes here; a font given in points starts from its pixel size.
    int height = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    auto metrics = [&](int h) {
        QFont sized = font;
        sized.setPixelSize(h > 0 ? h : 1);
        return QFontMetrics(sized, canvas.device());
    };
    int fitted = FitFontHeight(
        height, right - left, bottom - top,
        [&](int h) { return metrics(h).horizontalAdvance(text); },
        [&](int h) { return metrics(h).height(); });
    if (fitted == height)
        return; // it fits: the font stays as it was
    font.setPixelSize(fitted > 0 ? fitted : 1);
    canvas.setFont(font);
}

} // namespace qyr::shell
