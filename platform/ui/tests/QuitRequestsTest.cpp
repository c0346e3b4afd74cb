// The quit signals turned into requests on the UI thread: each of SIGINT, SIGTERM and SIGHUP is
// one request, read by the event loop (nothing but a byte written in the handler), and the
// signals' handling before the object comes back when it goes.
#include "platform/ui/QuitRequests.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace {

volatile sig_atomic_t before = 0;
void Before(int signal)
{
    before = signal;
}

} // namespace

TEST(QuitRequests, EachQuitSignalIsOneRequestAndTheHandlingBeforeComesBack)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        struct sigaction mine = {}, previous = {};
        mine.sa_handler = Before;
        sigemptyset(&mine.sa_mask);
        ASSERT_EQ(sigaction(signal, &mine, &previous), 0);
        before = 0;
        {
            qyr::ui::QuitRequests requests;
            ASSERT_TRUE(requests.Watching());
            int asked = 0;
            QObject::connect(&requests, &qyr::ui::QuitRequests::Requested, [&] { ++asked; });
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_EQ(asked, 0) << "asked inside the handler";
            const QDeadlineTimer deadline(30000);
            while (asked == 0 && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            EXPECT_EQ(asked, 1);
            // Two more before the loop reads them: one request, as a close already asked.
            ASSERT_EQ(::raise(signal), 0);
            ASSERT_EQ(::raise(signal), 0);
            const QDeadlineTimer again(30000);
            while (asked == 1 && !again.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QCoreApplication::processEvents();
            EXPECT_EQ(asked, 2);
            EXPECT_EQ(before, 0) << "the earlier handler ran while the requests were watched";
        }
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_EQ(before, signal) << "the earlier handler did not come back";
        sigaction(signal, &previous, nullptr);
    }
}
