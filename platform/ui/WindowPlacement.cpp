#include "platform/ui/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include <cstdlib>

namespace qyr::ui {
namespace {

void Put(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t Get(std::span<const uint8_t> bytes, size_t offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | bytes[offset + static_cast<size_t>(i)];
    return value;
}

QRect OnPrimaryScreen(const QSize& size)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return QRect(QPoint(0, 0), size);
    const QRect area = primary->availableGeometry();
    return QRect(area.topLeft(), size.boundedTo(area.size()));
}

} // namespace

QRect OnAScreen(const QRect& rect)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(rect))
            return rect;
    }
    return OnPrimaryScreen(rect.size());
}

QRect CentredOver(const QSize& size, const QRect& owner, const QRect& available)
{
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(owner.center());
    const int left = std::clamp(placed.left(), available.left(),
                                std::max(available.left(), available.right() + 1 - size.width()));
    const int top = std::clamp(placed.top(), available.top(),
                               std::max(available.top(), available.bottom() + 1 - size.height()));
    placed.moveTopLeft(QPoint(left, top));
    return placed;
}

namespace {

// The shown window a new window belongs over.
const QWidget* ShownOwner(const QWidget& window, const QWidget* owner)
{
    if (owner && owner->window() != &window && owner->window()->isVisible())
        return owner->window();
    if (const QWidget* active = QApplication::activeWindow(); active && active != &window)
        return active;
    for (const QWidget* top : QApplication::topLevelWidgets())
        if (top != &window && top->isVisible() && qobject_cast<const QMainWindow*>(top))
            return top;
    return nullptr;
}

// Where the owner is, or is about to be: a window told to fill its screen is given that size by
// the window manager a moment after it is shown, and a window opened over it meanwhile (the
// start question, a box of the start-up) landed over the corner it was shown in.
QRect OwnerArea(const QWidget& over, const QScreen& screen)
{
    if (over.windowState() & Qt::WindowFullScreen)
        return screen.geometry();
    if (over.windowState() & Qt::WindowMaximized)
        return screen.availableGeometry();
    return over.frameGeometry();
}

} // namespace

void PlaceOverOwner(QWidget& window, const QWidget* owner)
{
    if (!window.isWindow() || window.testAttribute(Qt::WA_Moved))
        return;
    const QWidget* over = ShownOwner(window, owner);
    QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // Until it is shown a window has its first size, not its layout's: centred with that, its
    // corner landed near the owner's centre. It takes the size showing it would give it: its
    // layout's, or at least what its layout needs when its code gave it a size.
    if (!window.testAttribute(Qt::WA_Resized)) {
        window.adjustSize();
        window.setAttribute(Qt::WA_Resized, false);
    } else if (window.layout()) {
        window.layout()->activate();
        window.resize(window.size().expandedTo(window.minimumSize()));
    }
    const QRect frame =
        CentredOver(window.size(), over ? OwnerArea(*over, *screen) : available, available);
    window.move(frame.topLeft());
}

bool IsFrontForm(const QWidget& form)
{
    if (form.isWindow())
        return true;
    for (const QWidget* w = form.parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (const auto* sub = qobject_cast<const QMdiSubWindow*>(w))
            return !sub->mdiArea() || sub->mdiArea()->activeSubWindow() == sub;
    return true;
}

std::vector<uint8_t> EncodePlacement(const WindowPlacementRecord& record)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(kPlacementSize);
    Put(bytes, record.length);
    Put(bytes, record.flags);
    Put(bytes, static_cast<uint32_t>(record.showCommand));
    for (int32_t field : {record.minX, record.minY, record.maxX, record.maxY, record.left,
                          record.top, record.right, record.bottom})
        Put(bytes, static_cast<uint32_t>(field));
    return bytes;
}

bool DecodePlacement(std::span<const uint8_t> bytes, WindowPlacementRecord& out)
{
    if (bytes.size() != kPlacementSize || Get(bytes, 0) != kPlacementSize)
        return false;
    WindowPlacementRecord record;
    record.length = Get(bytes, 0);
    record.flags = Get(bytes, 4);
    record.showCommand = static_cast<int32_t>(Get(bytes, 8));
    int32_t* fields[] = {&record.minX, &record.minY, &record.maxX,  &record.maxY,
                         &record.left, &record.top,  &record.right, &record.bottom};
    size_t offset = 12;
    for (int32_t* field : fields) {
        *field = static_cast<int32_t>(Get(bytes, offset));
        offset += 4;
    }
    out = record;
    return true;
}

std::vector<uint8_t> GetWindowPlacement(const QWidget& window)
{
    WindowPlacementRecord record;
    const Qt::WindowStates state = window.windowState();
    if (state & Qt::WindowMinimized) {
        record.showCommand = kShowMinimized;
        if (state & Qt::WindowMaximized)
            record.flags |= kRestoreToMaximized;
    } else if (state & Qt::WindowMaximized) {
        record.showCommand = kShowMaximized;
    }
    const QRect normal =
        window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
    record.left = normal.left();
    record.top = normal.top();
    record.right = normal.left() + normal.width();
    record.bottom = normal.top() + normal.height();
    return EncodePlacement(record);
}

bool SetWindowPlacement(QWidget& window, std::span<const uint8_t> bytes)
{
    WindowPlacementRecord record;
    if (!DecodePlacement(bytes, record))
        return false;
    const int64_t width = int64_t(record.right) - record.left;
    const int64_t height = int64_t(record.bottom) - record.top;
    if (width <= 0 || height <= 0 || width > 1 << 20 || height > 1 << 20)
        return false;
    const QSize size(static_cast<int>(width), static_cast<int>(height));
    // Coordinates this far out are on no screen, and would overflow a rectangle's corners.
    constexpr int64_t kFar = 1 << 24;
    const bool far = std::abs(int64_t(record.left)) > kFar || std::abs(int64_t(record.top)) > kFar;
    const QRect normal =
        far ? OnPrimaryScreen(size) : OnAScreen(QRect(QPoint(record.left, record.top), size));

    // The normal rectangle first, so that a maximised window restores to it.
    window.setWindowState(window.windowState() &
                          ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    window.setGeometry(normal);
    Qt::WindowStates state = window.windowState();
    if (record.showCommand == kShowMaximized)
        state |= Qt::WindowMaximized;
    else if (record.showCommand == kShowMinimized) {
        state |= Qt::WindowMinimized;
        if (record.flags & kRestoreToMaximized)
            state |= Qt::WindowMaximized;
    }
    window.setWindowState(state);
    return true;
}

} // namespace qyr::ui
