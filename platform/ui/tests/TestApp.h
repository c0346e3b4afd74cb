#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QWidget>

#include <functional>

namespace qyr::ui::test {

// Turns the event loop until done() holds, at most a generous ceiling; true when it held.
inline bool RunUntil(const std::function<bool()>& done, int ceilingMs = 20000)
{
    QDeadlineTimer deadline(ceilingMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Calls action with the modal widget once one is shown (from inside its own loop).
void WhenModalShown(std::function<void(QWidget*)> action);

} // namespace qyr::ui::test
