#include "platform/ui/tests/TestApp.h"

#include "platform/ui/UiThread.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

TEST(UiThread, RunServingUiCallsServesTheJobsCallsToTheUiThreadAndNothingElse)
{
    // The job waits for a thread that needs the UI thread, as a link's close waits for a
    // worker raising a box.
    std::vector<std::string> order;
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    qyr::ui::RunServingUiCalls([&] {
        std::thread worker([&] {
            qyr::ui::CallOnUiThread([&] {
                EXPECT_TRUE(qyr::ui::IsUiThread());
                order.push_back("served");
            });
        });
        worker.join();
        order.push_back("joined");
    });
    EXPECT_EQ(order, (std::vector<std::string>{"served", "joined"}));
    EXPECT_FALSE(timerRan) << "no other event runs while waiting";
    EXPECT_THROW(qyr::ui::RunServingUiCalls([] { throw std::runtime_error("failed"); }),
                 std::runtime_error);
    EXPECT_TRUE(qyr::ui::test::RunUntil([&] { return timerRan; }));
}
