#include "platform/ui/FormFont.h"

namespace qyr::ui {

QFont FormFont()
{
    return FormFont(QStringLiteral("MS Sans Serif"));
}

QFont FormFont(const QString& family)
{
    return FormFont(QFont(family));
}

QFont FormFont(QFont font)
{
    font.setPixelSize(kFormFontPixels);
    return font;
}

} // namespace qyr::ui
