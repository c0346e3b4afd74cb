// The frame of a live window offscreen: what changed is gathered and repainted together when the
// frame ends, never before; the frame's timer is not run, its end is called by hand.
#include "common/components/FrameRepaint.h"
#include "common/components/tests/PaintCount.h"
#include "platform/os/WindowMessages.h"
#include "platform/ui/MessagePump.h"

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

// Changes made as the message pump's frame ends (the values it held for the frame, taken all at
// once) are repainted right after they are taken, not a frame later: the pump's frame is the
// window's too. A change between frames still waits for its frame.
TEST(FrameRepaint, ChangesTakenAtThePumpsFrameEndAreRepaintedRightAfter)
{
    QWidget widget;
    widget.resize(200, 100);
    widget.show();
    QApplication::processEvents();
    componentstest::PaintCount paints(&widget);
    auto* frame = new FrameRepaint(&widget);
    constexpr uint32_t kValue = qyr::os::WM_USER + 1;
    qyr::ui::WindowOwner owner(
        [&](const qyr::os::WindowMessage& m) { frame->Add(QRect(0, 0, 10, int(m.lParam))); });
    owner.PaceWakeUps(kValue);
    for (const int height : {10, 20})
        qyr::os::PostMessage(owner.Handle(), kValue, 0, height);
    qyr::ui::EndPacedFrame();
    EXPECT_TRUE(frame->Pending());
    // The frame's end is due at once: the next pass of the event loop, with no wait.
    for (int pass = 0; pass < 5 && frame->Pending(); ++pass)
        QCoreApplication::processEvents();
    EXPECT_FALSE(frame->Pending());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(paints.count, 1);
    EXPECT_EQ(paints.region, QRegion(0, 0, 10, 20));

    frame->Add(QRect(0, 0, 5, 5));
    EXPECT_TRUE(frame->Pending());
    frame->Drop();
    qyr::ui::EndPacedFrame();
}
