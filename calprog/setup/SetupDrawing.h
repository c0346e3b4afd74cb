#pragma once

// The colours, font and text conversion the set-up windows draw with, so that the option
// window, the parameter window and the options list look alike.

#include "calprog/editors/EditorPalette.h"
#include "calprog/model/AnsiToOem.h"
#include "calprog/model/ProgramServices.h"
#include "platform/ui/Colour.h"
#include "platform/ui/Text.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <algorithm>
#include <string>

namespace qyr::setup::drawing {

inline editors::ViewPalette Palette()
{
    return editors::CurrentViewPalette(model::Services().editorHost,
                                       &model::Services().cellColours);
}

inline QColor PaperColour()
{
    return ui::BgrColour(Palette().paper);
}

inline QColor GridColour()
{
    return ui::BgrColour(Palette().grid);
}

inline QColor TextColour()
{
    return ui::BgrColour(Palette().text);
}

inline QFont ArialAt(int height)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(std::max(height, 1));
    return font;
}

// A text of the definition (OEM characters) as the window shows it.
inline QString Oem(const std::string& text)
{
    return ui::ToQString(qyr::model::OemToAnsi(text));
}

} // namespace qyr::setup::drawing
