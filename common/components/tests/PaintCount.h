#pragma once

// Counts the paints a widget gets and keeps the region of the last, for the tests of windows
// that repaint live values once a frame.
#include "common/components/FrameRepaint.h"
#include "platform/ui/MessagePump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>
#include <QWidget>

namespace componentstest {

class PaintCount : public QObject
{
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            region = static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }

    int count = 0;
    QRegion region;
};

// Live values of a frame, each posted by post and its message drained, repaint nothing of the
// widget (paints counts it) until the frame ends, and then once.
template <typename Post>
void ExpectRepaintedOnceAFrame(qyr::components::FrameRepaint& frame, PaintCount& paints,
                               std::initializer_list<int> values, Post post)
{
    for (const int value : values) {
        post(value);
        qyr::ui::DrainPostedMessages();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    }
    EXPECT_EQ(paints.count, 0) << "repainted before the frame ended";
    ASSERT_TRUE(frame.Pending());
    frame.Flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(paints.count, 1);
}

} // namespace componentstest
