#pragma once

#include <cstdint>
#include <span>
#include <vector>

class QRect;
class QWidget;

namespace qyr::ui {

// The 44-byte window-placement record kept in the settings store: length (44), flags, show
// command, minimised position, maximised position and the normal rectangle (left, top, right,
// bottom), each a 32-bit little-endian field.
constexpr size_t kPlacementSize = 44;

// Show commands and flags as the record stores them.
constexpr int32_t kShowNormal = 1;
constexpr int32_t kShowMinimized = 2;
constexpr int32_t kShowMaximized = 3;
constexpr uint32_t kRestoreToMaximized = 2;

struct WindowPlacementRecord
{
    uint32_t length = kPlacementSize;
    uint32_t flags = 0;
    int32_t showCommand = kShowNormal;
    int32_t minX = -1, minY = -1;
    int32_t maxX = -1, maxY = -1;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

std::vector<uint8_t> EncodePlacement(const WindowPlacementRecord& record);
// False for a record of another length (in bytes or in its length field).
bool DecodePlacement(std::span<const uint8_t> record, WindowPlacementRecord& out);

// The window's placement: its normal (restored) rectangle and whether it is minimised or
// maximised.
std::vector<uint8_t> GetWindowPlacement(const QWidget& window);

// Applies a record to a top-level window: normal rectangle and state (shown as such once the
// window is shown). A record of another length, or with an empty rectangle, is ignored
// (false); a rectangle on no screen is moved onto the primary screen.
bool SetWindowPlacement(QWidget& window, std::span<const uint8_t> record);

// A rectangle that touches no screen is moved (and shrunk when larger) onto the primary one;
// any other is returned as it is.
QRect OnAScreen(const QRect& rect);

// A new window of size centred over its owner's rectangle and kept whole inside the screen's
// available area (its title bar below the menu bar, its corner on the screen); larger than the
// area, it takes the area's top left.
QRect CentredOver(const QSize& size, const QRect& owner, const QRect& available);

// Places a top-level window that has not been placed over the window it belongs to: owner's
// window when shown, else the application's active window, else a shown main window; with
// none of them it is centred on its screen. An owner maximised or full screen counts as its
// screen's area even before the window manager has made it so. A window already moved by code
// keeps its place.
void PlaceOverOwner(QWidget& window, const QWidget* owner);

// Whether a form is the window in front: a window of its own, or the active sub-window of its
// work area. Every form of a main window gets the main window's activation, and a form that
// took the focus on it would come back over the window opened last.
bool IsFrontForm(const QWidget& form);

} // namespace qyr::ui
