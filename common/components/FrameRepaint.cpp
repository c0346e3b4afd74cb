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
    if (!timer_.isActive())
        timer_.start();
}

void FrameRepaint::Flush()
{
    timer_.stop();
    if (changed_.isEmpty())
        return;
    if (beforeRepaint_)
        beforeRepaint_();
    widget_->update(changed_);
    changed_ = QRegion();
}

void FrameRepaint::Drop()
{
    timer_.stop();
    changed_ = QRegion();
}

} // namespace qyr::components
