#pragma once

// The colours, font and text conversion the set-up windows draw with, so that the option
// window, the parameter window and the options list look alike.

#include "calprog/editors/EditorPalette.h"
#include "calprog/model/AnsiToOem.h"
#include "calprog/setup/SetupContext.h"
#include "platform/ui/Colour.h"
#include "platform/ui/Text.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <algorithm>
#include <string>

namespace qyr::setup::drawing {

// The colours of the window's context: its host's grid and text, its settings' paper.
inline editors::ViewPalette Palette(const SetupContext& context)
{
    return editors::CurrentViewPalette(context.host, context.colours);
}

inline QColor PaperColour(const SetupContext& context)
{
    return ui::BgrColour(Palette(context).paper);
}

inline QColor GridColour(const SetupContext& context)
{
    return ui::BgrColour(Palette(context).grid);
}

inline QColor TextColour(const SetupContext& context)
{
    return ui::BgrColour(Palette(context).text);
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
