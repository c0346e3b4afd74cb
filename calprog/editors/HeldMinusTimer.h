#pragma once

// The timer that holds a minus back (HeldMinus.h) in the windows that write on a key.
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace qyr::editors {

// Called as the timer that holds the minus back fires (timer: that timer), before the minus
// steps. The timer counts the key interval on the wall clock, and an event loop that stalled
// runs it late, with keys the user typed within the interval still queued behind it: those are
// read first, so that a digit among them makes the minus its sign, as it would have been had
// the loop kept up. True when the minus is still the timer's to step: false when the window
// (the timer's owner) went meanwhile, or a minus pressed again holds the timer anew. A key read
// here that decides the minus (a digit, another key) clears the caller's hold as it always does.
inline bool HeldMinusStillDue(QTimer& timer)
{
    const QPointer<QTimer> held(&timer);
    // Stopped first: a minus read here starts it again.
    timer.stop();
    QCoreApplication::processEvents();
    return held && !held->isActive();
}

} // namespace qyr::editors
