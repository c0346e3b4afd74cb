// The frame of a live window offscreen: what changed is gathered and repainted together when the
// frame ends, never before; the frame's timer is not run, its end is called by hand.
#include "common/components/FrameRepaint.h"
#include "common/components/tests/PaintCount.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

using qyr::components::FrameRepaint;

TEST(FrameRepaint, GathersAFramesChangesIntoOneRepaintAndDropsThemWhenTold)
{
    QWidget widget;
    widget.resize(200, 100);
    widget.show();
    QApplication::processEvents();
    componentstest::PaintCount paints(&widget);
    auto* frame = new FrameRepaint(&widget);

    frame->Add(QRect()); // nothing changed: no frame
    EXPECT_FALSE(frame->Pending());
    frame->Add(QRect(0, 0, 10, 10));
    frame->Add(QRect(100, 50, 10, 10));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(paints.count, 0);
    EXPECT_TRUE(frame->Pending());

    frame->Flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(paints.count, 1);
    EXPECT_EQ(paints.region, QRegion(0, 0, 10, 10) + QRegion(100, 50, 10, 10));
    EXPECT_FALSE(frame->Pending());

    // A frame's end with nothing changed, and changes dropped, repaint nothing.
    frame->Flush();
    frame->Add(QRect(5, 5, 5, 5));
    frame->Drop();
    EXPECT_FALSE(frame->Pending());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(paints.count, 1);
    widget.grab().save("FrameRepaint.png");
}

// A step due at the frame's end with no area changed yet (a live marker whose new place the
// step works out) starts the frame and runs once at its end; a frame's end nobody asked for
// runs nothing, and dropped requests are forgotten.
TEST(FrameRepaint, ARequestedStepRunsOnceAtTheFramesEnd)
{
    QWidget widget;
    widget.resize(200, 100);
    int steps = 0;
    auto* frame = new FrameRepaint(&widget);
    frame->SetBeforeRepaint([&] { ++steps; });

    frame->Flush();
    EXPECT_EQ(steps, 0);
    frame->Request();
    frame->Request();
    EXPECT_TRUE(frame->Pending());
    EXPECT_EQ(steps, 0);
    frame->Flush();
    EXPECT_EQ(steps, 1);
    EXPECT_FALSE(frame->Pending());
    frame->Flush();
    EXPECT_EQ(steps, 1);

    frame->Request();
    frame->Drop();
    frame->Flush();
    EXPECT_EQ(steps, 1);
}
