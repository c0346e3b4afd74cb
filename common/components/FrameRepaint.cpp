#include "common/components/FrameRepaint.h"

#include <QWidget>

namespace qyr::components {

FrameRepaint::FrameRepaint(QWidget* widget) : QObject(widget), widget_(widget)
{
    timer_.setSingleShot(true);
    timer_.setInterval(FrameMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Flush(); });
}

void FrameRepaint::Add(const QRect& area)
{
    if (area.isEmpty())
        return;
    changed_ += area;
    Start();
}

void FrameRepaint::Request()
{
    requested_ = true;
    Start();
}

void FrameRepaint::Start()
{
    // Values the pump holds for its frame come together when that frame ends, which ends ours
    // too: they are repainted as soon as they are all taken, not a frame later.
    if (ui::DeliveringPacedFrame()) {
        timer_.start(0);
        return;
    }
    if (!timer_.isActive())
        timer_.start(FrameMs);
}

void FrameRepaint::Flush()
{
    timer_.stop();
    if (changed_.isEmpty() && !requested_)
        return;
    requested_ = false;
    if (beforeRepaint_)
        beforeRepaint_();
    if (!changed_.isEmpty())
        widget_->update(changed_);
    changed_ = QRegion();
}

void FrameRepaint::Drop()
{
    timer_.stop();
    requested_ = false;
    changed_ = QRegion();
}

} // namespace qyr::components
