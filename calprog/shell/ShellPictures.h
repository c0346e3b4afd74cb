#pragma once

// The main window's pictures: placeholders drawn here, so the program carries no artwork.
#include <QCursor>
#include <QIcon>

#include <string>

namespace qyr::shell {

// The program's icon, "ZADUROR".
QIcon ProgramIcon();

// The screen's cursor table of the map editors, numbers 1 to 10: "ZOOMIN", "ZOOMOUT",
// "MOVELEFT", "MOVERIGHT", "MOVEUP", "MOVEDOWN", "ZROR", "ZROL", "XROR", "XROL", each drawn
// when first asked for; any other number gives the arrow.
QCursor ScreenCursor(int number);
// The resource name of cursor 1 to 10; empty for any other number.
const char* ScreenCursorName(int number);

// A tool button's picture: its first letters on a plain square.
QIcon ToolButtonPicture(const std::string& buttonName);

} // namespace qyr::shell
