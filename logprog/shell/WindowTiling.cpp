/*
 * Splits the work area between a window and the automation server's window, restores a window's
 * stored place, and computes cascade rectangles. For tiling, the shorter overload finds the
 * screen's work area and passes it to the longer one, which sets the window state, calls the
 * server and then sizes the window from the percent that comes back. Restoring reads the settings
 * one by one over the current geometry, so a missing value keeps the present one.
 */
#include "logprog/shell/WindowTiling.h"

#include "logprog/model/RegFunc.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace qyr::logshell {

namespace {

constexpr char ApplicationSection[] = "Windows\\Application";

} // namespace

bool TileWithServer(automation::AutomationServer& server, QWidget& window, const QRect& workArea,
                    int style, int percent, int side)
{
    // Integer edges as the work area gives them (right and bottom exclusive).
    int left = workArea.left(), top = workArea.top();
    // QRect::right() and bottom() lie one short of left plus width and top plus height, so the
    // exclusive edges are summed here.
    int right = workArea.left() + workArea.width(), bottom = workArea.top() + workArea.height();
    try {
        if (style == 0) {
            window.setWindowState(Qt::WindowMaximized);
            int32_t p = 0;
            server.Tile(3, p, 1);
            return true;
        }
        if (style == 1) {
            window.setWindowState(Qt::WindowMinimized);
            int32_t p = 100;
            server.Tile(3, p, 2);
            return true;
        }
        // An unknown style or side arranges nothing yet returns true; this also keeps side within
        // the positions table.
        if (style != 2 || side < 0 || side > 3)
            return true;
        window.setWindowState(Qt::WindowNoState);
        static constexpr int32_t positions[4] = {4, 2, 3, 1};
        // The server may change p, so the split has to wait until the call returns. If the call
        // throws, the geometry is not set, though the window state already is.
        int32_t p = percent;
        server.Tile(positions[side], p, 0);
        switch (side) {
        case 0:
            // On an area 1920 wide starting at 0, p = 25 puts the right edge at 75 * 1920 / 100 =
            // 1440. On side 2 the left edge becomes 480, again leaving 1440 for this window.
            right = left + (100 - p) * (right - left) / 100;
            break;
        case 1:
            bottom = top + (100 - p) * (bottom - top) / 100;
            break;
        case 2:
            left = left + (right - left) * p / 100;
            break;
        default:
            top = top + (bottom - top) * p / 100;
            break;
        }
        window.setGeometry(QRect(left, top, right - left, bottom - top));
        return true;
    } catch (const automation::AutomationError&) {
        os::ShowMessage(TilingFailed, "Error", os::MsgIcon::Error, os::MsgButtons::Ok,
                        AutomationHelpContext);
        return false;
    }
}

bool TileWithServer(automation::AutomationServer& server, QWidget& window, int style, int percent,
                    int side)
{
    // The screen that holds the main window, not one desktop-wide area.
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    return TileWithServer(server, window, area, style, percent, side);
}

void RestoreWindowPosition(QWidget& window)
{
    using logmodel::ProgramName;
    QRect place = window.geometry();
    int32_t value = 0;
    if (logmodel::RegInteger(ProgramName, ApplicationSection, "Left", value, false))
        place.moveLeft(value);
    if (logmodel::RegInteger(ProgramName, ApplicationSection, "Top", value, false))
        place.moveTop(value);
    // A stored size of zero or less is ignored and the current size stays.
    if (logmodel::RegInteger(ProgramName, ApplicationSection, "Width", value, false) && value > 0)
        place.setWidth(value);
    if (logmodel::RegInteger(ProgramName, ApplicationSection, "Height", value, false) && value > 0)
        place.setHeight(value);
    int32_t state = -1;
    if (logmodel::RegInteger(ProgramName, ApplicationSection, "State", state, false)) {
        if (state == 0)
            window.setWindowState(Qt::WindowMinimized);
        else if (state == 1)
            window.setWindowState(Qt::WindowNoState);
        else if (state == 2)
            window.setWindowState(Qt::WindowMaximized);
    }
    // A maximised or minimised window does not get the stored rectangle. With no State stored, the
    // state it already has decides.
    if (!(window.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        window.setGeometry(ui::OnAScreen(place));
}

std::vector<QRect> CascadePlaces(int count, const QSize& area, int step)
{
    // A step of zero would divide by zero below.
    step = std::max(1, step);
    const int stagger = std::max(1, area.height() / (3 * step));
    const QSize size(std::max(1, area.width() - stagger * step),
                     std::max(1, area.height() - stagger * step));
    std::vector<QRect> places;
    for (int i = 0; i < count; ++i) {
        // With an area of 900 by 600 and a step of 20, stagger is 10 and each window is 700 by
        // 400. Offsets run from 0 to 200, where the window just reaches the area's edges, and the
        // twelfth window is back at 0.
        const int offset = step * (i % (stagger + 1));
        places.emplace_back(QPoint(offset, offset), size);
    }
    return places;
}

} // namespace qyr::logshell
