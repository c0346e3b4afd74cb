#pragma once

// Keys typed faster than the program handles its events, as the window system hands them to a
// window: each goes at once to the window's focus widget of its moment, and nothing posted
// meanwhile is handled between them. What a form passed on through the event queue therefore
// arrives only after the whole burst, as it does when a quick typist's keys reach the window
// first.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace qyr::ui::test {

// Types the text into the window, a press and a release for each character; '\r' is Enter.
inline void TypeBurst(QWidget& window, const QString& text)
{
    for (const QChar c : text) {
        const int key = c == u'\r' ? int(Qt::Key_Return) : int(c.toUpper().unicode());
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QWidget* focus = window.focusWidget();
            QKeyEvent event(type, key, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(focus ? focus : &window, &event);
        }
    }
}

} // namespace qyr::ui::test
