// The quit signals turned into requests on the UI thread: each of SIGINT, SIGTERM and SIGHUP is
// one request, read by the event loop (nothing but a byte written in the handler). The handler
// stays once the object has gone, so a late signal never kills a program that is ending, and a
// signal the program was started with ignored stays ignored.
#include "platform/ui/QuitRequests.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace {

void (*Disposition(int signal))(int)
{
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

} // namespace

TEST(QuitRequests, EachQuitSignalIsOneRequestAndNeverAKillOnceTheObjectHasGone)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        struct sigaction standard = {}, previous = {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ASSERT_EQ(sigaction(signal, &standard, &previous), 0);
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
        }
        // The program may still be ending: the default handling would kill it midway.
        const auto after = Disposition(signal);
        EXPECT_NE(after, SIG_DFL) << "a signal after the object went would kill the program";
        EXPECT_NE(after, SIG_IGN);
        if (after != SIG_DFL) {
            ASSERT_EQ(::raise(signal), 0);
        }
        // A later object answers its own requests only.
        {
            qyr::ui::QuitRequests requests;
            int asked = 0;
            QObject::connect(&requests, &qyr::ui::QuitRequests::Requested, [&] { ++asked; });
            QCoreApplication::processEvents();
            EXPECT_EQ(asked, 0) << "the request of the signal before it";
        }
        sigaction(signal, &previous, nullptr);
    }
}

TEST(QuitRequests, ASignalIgnoredAtTheStartStaysIgnored)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        struct sigaction ignored = {}, previous = {};
        ignored.sa_handler = SIG_IGN;
        sigemptyset(&ignored.sa_mask);
        ASSERT_EQ(sigaction(signal, &ignored, &previous), 0);
        {
            qyr::ui::QuitRequests requests;
            ASSERT_TRUE(requests.Watching());
            EXPECT_EQ(Disposition(signal), SIG_IGN);
        }
        EXPECT_EQ(Disposition(signal), SIG_IGN);
        sigaction(signal, &previous, nullptr);
    }
}
