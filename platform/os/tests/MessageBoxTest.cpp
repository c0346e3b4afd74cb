/*
 * Checks the route from ShowMessage to whichever handler is installed, with MessageRecorder
 * standing in for a user. A recorder takes over message handling while it lives, stores each box
 * it receives and replies with queued answers, then with the first button. The tests also cover
 * nesting, no handler at all, and a box raised on another thread.
 */
#include "platform/os/MessageRecorder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qyr::os;

TEST(MessageBox, RecorderKeepsEveryBoxAndAnswersInTurn)
{
    MessageRecorder recorder;
    recorder.Answer(MsgAnswer::No);
    EXPECT_EQ(ShowMessage("Save?", "Qyr Pro", MsgIcon::Question, MsgButtons::YesNoCancel),
              MsgAnswer::No);
    // Nothing queued: the first button.
    EXPECT_EQ(ShowMessage("Retry?", "Comms Server", MsgIcon::Error, MsgButtons::RetryCancel),
              MsgAnswer::Retry);
    auto boxes = recorder.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Save?");
    EXPECT_EQ(boxes[0].caption, "Qyr Pro");
    EXPECT_EQ(boxes[0].icon, MsgIcon::Question);
    EXPECT_EQ(boxes[0].buttons, MsgButtons::YesNoCancel);
    EXPECT_EQ(boxes[1].caption, "Comms Server");
}

TEST(MessageBox, RecordersNestAndRestoreTheHandler)
{
    MessageRecorder outer;
    {
        MessageRecorder inner;
        ShowMessage("inner", "c");
        // Leaving the block puts outer back in charge. Its list must later hold its own message
        // alone, which shows that inner did not pass this one on.
        EXPECT_EQ(inner.Texts(), std::vector<std::string>{"inner"});
    }
    ShowMessage("outer", "c");
    EXPECT_EQ(outer.Texts(), std::vector<std::string>{"outer"});
}

TEST(MessageBox, WithoutHandlerAnswersTheFirstButton)
{
    // The previous handler is kept and put back, as a null one would otherwise stay in force for
    // later tests in the process.
    auto previous = SetMessageHandler(nullptr);
    EXPECT_EQ(ShowMessage("x", "y", MsgIcon::None, MsgButtons::YesNo), MsgAnswer::Yes);
    EXPECT_EQ(ShowMessage("x", "y", MsgIcon::None, MsgButtons::OkCancel), MsgAnswer::Ok);
    SetMessageHandler(previous);
}

TEST(MessageBox, RecorderAnswersABoxRaisedOnAWorkerThread)
{
    MessageRecorder recorder;
    recorder.Answer(MsgAnswer::Cancel);
    // Starts as Ok, so Cancel can only have come from the worker. It is read after join, which
    // makes the worker's write visible here.
    MsgAnswer answer = MsgAnswer::Ok;
    std::thread worker([&] {
        answer = ShowMessage("Port lost", "Comms Server", MsgIcon::Error, MsgButtons::RetryCancel);
    });
    worker.join();
    EXPECT_EQ(answer, MsgAnswer::Cancel);
    EXPECT_EQ(recorder.Texts(), std::vector<std::string>{"Port lost"});
}
