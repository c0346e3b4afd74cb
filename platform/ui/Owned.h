#pragma once

#include <QPointer>

#include <utility>

namespace qyr::ui {

// Owns a widget that also has a Qt parent: whichever goes first frees it. The parent may free
// it while the owner still holds it (the pointer then reads null), and the owner frees it when
// it goes first. Copying would free it twice; moving hands it on.
template <class T> class Owned
{
public:
    Owned() = default;
    explicit Owned(T* object) : object_(object) {}
    ~Owned() { delete object_.data(); }

    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept
    {
        if (this != &other) {
            delete object_.data();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }

    T* get() const { return object_.data(); }
    T* operator->() const { return object_.data(); }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return !object_.isNull(); }

private:
    QPointer<T> object_;
};

} // namespace qyr::ui
