#pragma once

// Repaints what live values changed in a widget at most once a frame: values arrive faster
// than a person sees them, and each repaint of a sub-window costs far more than the drawing of
// a value. The rectangles of a frame are gathered and repainted together when it ends. A window
// whose live values the message pump paces (ui::WindowOwner::PaceWakeUps) gets them at the end of
// the pump's frame, and its own frame ends with it.
#include <QObject>
#include <QRect>
#include <QRegion>
#include <QTimer>

#include "platform/ui/MessagePump.h"

#include <functional>

class QWidget;

namespace qyr::components {

class FrameRepaint : public QObject
{
    Q_OBJECT

public:
    // About 25 frames a second, the pump's pace.
    static constexpr int FrameMs = ui::PacedFrameMs;

    explicit FrameRepaint(QWidget* widget);

    // The area changed: it is repainted when the frame ends; the first change starts a frame.
    void Add(const QRect& area);
    // A step is due at the frame's end though no area changed yet (a live marker to move, its
    // new place not known before the step): the frame starts, and its end runs the step.
    void Request();
    // The frame's end: repaints what changed since the last.
    void Flush();
    // Forgets what changed (the widget is going).
    void Drop();
    // Runs at each frame's end before the repaint: a window that keeps only the newest value of
    // each item draws it here, once a frame, however many values came.
    void SetBeforeRepaint(std::function<void()> step) { beforeRepaint_ = std::move(step); }
    bool Pending() const { return timer_.isActive(); }
    const QRegion& Changed() const { return changed_; }

private:
    void Start();

    QWidget* widget_;
    QRegion changed_;
    QTimer timer_;
    std::function<void()> beforeRepaint_;
    bool requested_ = false;
};

} // namespace qyr::components
