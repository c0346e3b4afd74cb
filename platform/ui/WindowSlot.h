#pragma once

#include <QObject>
#include <QPointer>

namespace qyr::ui {

// Remembers an open window of type T and forgets it by itself: a QPointer underneath, so it
// reads null once the window is gone, and read through dynamic_cast, so it also reads null
// while the window is part way through its destruction (its own destructor done, its base
// classes' still running), when calling into it as a T would be wrong. No window clears
// another's slot, and none clears its own.
template <class T> class WindowSlot
{
public:
    WindowSlot& operator=(T* window)
    {
        window_ = window;
        return *this;
    }

    T* get() const { return dynamic_cast<T*>(window_.data()); }
    operator T*() const { return get(); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

private:
    QPointer<QObject> window_;
};

} // namespace qyr::ui
