/*
 * Sizes fonts for the forms, both shorter overloads ending in the one that takes a QFont, and
 * separately picks a family by what is installed.
 */
#include "platform/ui/FormFont.h"

#include <QFontDatabase>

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

QFont InstalledFont(const QString& family, std::initializer_list<const char*> standIns)
{
    // Qt's name for fontconfig's sans-serif.
    const QString sansSerif = QStringLiteral("Sans Serif");
    const QStringList installed = QFontDatabase::families();
    const auto has = [&](const QString& name) {
        return installed.contains(name, Qt::CaseInsensitive);
    };
    // With no sans-serif entry to fall back to, even a missing family keeps its name.
    if (has(family) || !has(sansSerif))
        return QFont(family);
    for (const char* standIn : standIns) {
        if (has(QLatin1String(standIn)))
            return QFont(family);
    }
    return QFont(sansSerif);
}

} // namespace qyr::ui
