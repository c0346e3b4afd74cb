#pragma once

#include <functional>

class QObject;
class QWidget;

namespace qyr::ui {

// A main window must not go while a modal box runs: the box is the window's child (or its code
// uses the window once the box returns), and the window's deferred delete runs inside the box's
// own loop, freeing the box under the code that runs it. Called first in a main window's close
// event: with no modal box running the close Proceeds; else the box in front is closed as its
// close box (Escape) would close it and the close is asked again once the boxes' loops have
// returned (Waits: the caller ignores the event); a box that stays open keeps the window
// (Refused: the caller ignores the event). Boxes that keep coming back refuse it after a while.
enum class CloseWhileModal
{
    Proceeds,
    Waits,
    Refused,
};
CloseWhileModal DeferCloseWhileModal(QWidget& window);

// True while a close put off by DeferCloseWhileModal is still to come.
bool CloseDeferred(const QWidget& window);

// A window busy with work that cannot be undone refuses its close and says why once: a close
// asked while its box is up is refused without a second box, and the work goes on meanwhile.
// telling is the window's own flag for the box being up; show shows the box. Always true.
bool RefuseCloseSayingWhyOnce(QObject& window, bool& telling, const std::function<void()>& show);

} // namespace qyr::ui
