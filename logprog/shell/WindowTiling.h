#pragma once

// The main window beside the automation server's window: the layout (style, side, percent) as
// the server's Tile call and the main window's place on the work area, and the main window's
// stored place put back when playback or real time ends.
#include "logprog/automation/AutomationServer.h"

#include <QRect>

#include <vector>

class QWidget;

namespace qyr::logshell {

// Styles: 0 this program maximised, 1 the server's window maximised, 2 side by side. Sides
// (style 2): 0 this program on the left, 1 on top, 2 on the right, 3 at the bottom.
inline constexpr char TilingFailed[] = "Error tiling Vo95";
inline constexpr int AutomationHelpContext = 9;

// Arranges window and the server on workArea; the percent the server hands back is the one
// used. A failed call says "Error tiling Vo95". Returns false for a failed call.
bool TileWithServer(automation::AutomationServer& server, QWidget& window, const QRect& workArea,
                    int style, int percent, int side);
// The same on the work area of the screen that holds window.
bool TileWithServer(automation::AutomationServer& server, QWidget& window, int style, int percent,
                    int side);

// Windows\Application "Left", "Top", "Width", "Height" and "State", each only when stored
// (State 0 minimises, 1 normal, 2 maximises); a place on no screen goes onto the primary one.
void RestoreWindowPosition(QWidget& window);

// Window > Cascade: count child windows on a work area of that size, each step (a title bar)
// further right and down than the one before, starting again at the top left after as many
// steps as a third of the area's height holds; all of one size, the area less those steps.
// So a single window fills most of the area rather than shrinking to its smallest size.
std::vector<QRect> CascadePlaces(int count, const QSize& area, int step);

} // namespace qyr::logshell
