#pragma once

#include <QObject>

namespace qyr::ui {

// Called first in a window's destructor: once it has run, no slot of the window may run on its
// children's signals. The base classes still to go hide the window, and the line edit holding
// the focus then says its editing finished to a window that is half gone.
inline void DisconnectChildrenFrom(QObject& window)
{
    for (QObject* child : window.findChildren<QObject*>())
        QObject::disconnect(child, nullptr, &window, nullptr);
}

} // namespace qyr::ui
