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
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

void (*Disposition(int signal))(int)
{
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

// Gives the signal its default handling, as a program starts with it; previous takes what it had.
bool SetDefault(int signal, struct sigaction* previous)
{
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    return sigaction(signal, &standard, previous) == 0;
}

} // namespace

TEST(QuitRequests, EachQuitSignalIsOneRequestAndNeverAKillOnceTheObjectHasGone)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        struct sigaction previous = {};
        ASSERT_TRUE(SetDefault(signal, &previous));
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

// A decision taken before the loop turns again reads what came meanwhile: one request for the
// signals that came, none when none did, and the loop does not ask again for what was read.
TEST(QuitRequests, ReadingPendingRequestsNowAsksOnceAndOnlyForSignalsThatCame)
{
    struct sigaction previous = {};
    ASSERT_TRUE(SetDefault(SIGTERM, &previous));
    {
        qyr::ui::QuitRequests requests;
        ASSERT_TRUE(requests.Watching());
        int asked = 0;
        QObject::connect(&requests, &qyr::ui::QuitRequests::Requested, [&] { ++asked; });
        requests.ReadPending();
        EXPECT_EQ(asked, 0) << "asked with no signal";
        ASSERT_EQ(::raise(SIGTERM), 0);
        ASSERT_EQ(::raise(SIGTERM), 0);
        requests.ReadPending();
        EXPECT_EQ(asked, 1);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, 1) << "the loop asked again for a signal already read";
    }
    sigaction(SIGTERM, &previous, nullptr);
}

// Asked just before a question a quit makes moot, whatever the loop has read: a signal handled
// (its byte unread), one sent and not taken yet (held back by this thread's mask, as by a thread
// the system has not run yet), two of them, each kind; none counts no quit, nor one ignored at
// the start. What was unread is read there, once.
TEST(QuitRequests, AQuitSignalledIsToldReadOrNotTakenYet)
{
    const struct
    {
        const char* what;
        std::vector<int> handled, notTaken, ignored;
        bool quit;
    } cases[] = {
        {"none", {}, {}, {}, false},
        {"one handled, not read", {SIGTERM}, {}, {}, true},
        {"one sent, not taken", {}, {SIGINT}, {}, true},
        {"two handled", {SIGTERM, SIGINT}, {}, {}, true},
        {"one handled, another not taken", {SIGINT}, {SIGTERM}, {}, true},
        {"two not taken", {}, {SIGTERM, SIGINT}, {}, true},
        {"one ignored at the start, not taken", {}, {SIGHUP}, {SIGHUP}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        struct sigaction previous[3] = {};
        const int quitSignals[3] = {SIGINT, SIGTERM, SIGHUP};
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(SetDefault(quitSignals[i], &previous[i]));
        for (const int signal : c.ignored) {
            struct sigaction ignored = {};
            ignored.sa_handler = SIG_IGN;
            sigemptyset(&ignored.sa_mask);
            ASSERT_EQ(sigaction(signal, &ignored, nullptr), 0);
        }
        sigset_t held, before;
        sigemptyset(&held);
        for (const int signal : c.notTaken)
            sigaddset(&held, signal);
        {
            qyr::ui::QuitRequests requests;
            ASSERT_TRUE(requests.Watching());
            int asked = 0;
            QObject::connect(&requests, &qyr::ui::QuitRequests::Requested, [&] { ++asked; });
            ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &held, &before), 0);
            for (const int signal : c.handled)
                ASSERT_EQ(::raise(signal), 0);
            for (const int signal : c.notTaken)
                ASSERT_EQ(::raise(signal), 0);
            EXPECT_EQ(requests.QuitSignalled(), c.quit);
            EXPECT_EQ(asked, c.handled.empty() ? 0 : 1) << "the unread request not read once";
            // Taken now: the handler's, or dropped where ignored; nothing kills the test.
            ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &before, nullptr), 0);
            requests.ReadPending();
        }
        for (int i = 0; i < 3; ++i)
            sigaction(quitSignals[i], &previous[i], nullptr);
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

// Past the program's last question a quit signal ends it: an end that goes on finishes as it
// would, one that hangs is ended by the signal once the grace is over. Each case runs in a child
// that inherits the handler; until it says it is ending, the signal only asks.
TEST(QuitRequests, OnceEndingAQuitSignalEndsAnEndThatHangs)
{
    qyr::ui::QuitRequests requests;
    ASSERT_TRUE(requests.Watching());
    const struct
    {
        const char* what;
        bool hangs; // the end never finishes by itself
        int signal;
    } cases[] = {
        {"an end that hangs, SIGTERM", true, SIGTERM},
        {"an end that hangs, Ctrl+C", true, SIGINT},
        {"an end that finishes after the signal", false, SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The quit signals wait blocked between the count's check and the sleep, and only
            // the sleep lets them in: one landing between the two would otherwise leave the end
            // asleep until the grace ends it.
            sigset_t quits, asleep;
            sigemptyset(&quits);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP})
                sigaddset(&quits, signal);
            if (::sigprocmask(SIG_BLOCK, &quits, &asleep) != 0)
                ::_exit(4);
            for (const int signal : {SIGINT, SIGTERM, SIGHUP})
                sigdelset(&asleep, signal);
            qyr::ui::QuitRequests::Ending();
            const unsigned before = qyr::ui::QuitRequests::SignalsReceived();
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(3);
            // Either way the signal is seen first; an end that finishes then exits normally.
            while (qyr::ui::QuitRequests::SignalsReceived() == before)
                ::sigsuspend(&asleep);
            while (c.hangs)
                ::sigsuspend(&asleep);
            ::_exit(0);
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(::kill(child, c.signal), 0);
        // Well past the grace: a child still there then is killed, and the case fails.
        int status = 0;
        const QDeadlineTimer deadline((qyr::ui::QuitRequests::EndGraceSeconds + 30) * 1000);
        pid_t ended = 0;
        while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && !deadline.hasExpired())
            ::usleep(20000);
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << "the end outlived the signal";
            continue;
        }
        if (c.hangs) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "cut short by the signal: " << status;
        }
    }
}
