#include "platform/ui/QuitRequests.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qyr::ui {

namespace {

constexpr int QuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Made once and kept, with the handler: a signal that arrives while the object is being
// replaced, or after it has gone while the program ends, still finds it and is dropped there
// (nobody reads the pipe any more), where the default handling would kill the program midway.
int quitPipe[2] = {-1, -1};

// Counted in the handler; read by waits on the UI thread.
volatile std::sig_atomic_t received = 0;
// Set once the program is past its last question; then the first signal starts the grace, and
// the signal that started it is the one that ends the program when the grace runs out.
volatile std::sig_atomic_t ending = 0;
volatile std::sig_atomic_t endingSignal = 0;

void OnQuitSignal(int signal)
{
    const int saved = errno;
    received = received + 1;
    if (ending && !endingSignal) {
        endingSignal = signal;
        ::alarm(QuitRequests::EndGraceSeconds);
    }
    const char byte = 1;
    // A full pipe already holds a request; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
    errno = saved;
}

// The grace after a quit signal at the end ran out: the signal does what it does by default.
void OnEndGraceOver(int)
{
    const int signal = endingSignal ? int(endingSignal) : SIGTERM;
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, signal);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

} // namespace

QuitRequests::QuitRequests(QObject* parent) : QObject(parent), receivedBefore_(unsigned(received))
{
#if QT_CONFIG(sessionmanager)
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, [this] { emit Requested(); });
#endif
    if (quitPipe[0] < 0 && ::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // A request left by an object before this one was never this one's to answer.
    char stale[64];
    while (::read(quitPipe[0], stale, sizeof stale) > 0) {
    }
    notifier_ = std::make_unique<QSocketNotifier>(quitPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitRequests::Read);
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : QuitSignals) {
        // A signal the program was started with ignored (SIGHUP under nohup, SIGINT in a
        // background job) stays ignored: whoever started it asked for that.
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

QuitRequests::~QuitRequests() = default;

void QuitRequests::Ending()
{
    if (ending)
        return;
    struct sigaction action = {};
    action.sa_handler = OnEndGraceOver;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    ending = 1;
}

unsigned QuitRequests::SignalsReceived()
{
    return unsigned(received);
}

bool QuitRequests::QuitSignalled()
{
    Read();
    if (unsigned(received) != receivedBefore_)
        return true;
    // Sent but not taken yet: pending for the process or for this thread. Only those the
    // handler takes count (one ignored at the start stays ignored).
    sigset_t pending;
    if (!notifier_ || sigpending(&pending) != 0)
        return false;
    for (const int signal : QuitSignals) {
        struct sigaction current = {};
        if (sigismember(&pending, signal) == 1 && sigaction(signal, nullptr, &current) == 0 &&
            current.sa_handler == OnQuitSignal)
            return true;
    }
    return false;
}

void QuitRequests::Read()
{
    char bytes[64];
    bool any = false;
    while (::read(quitPipe[0], bytes, sizeof bytes) > 0)
        any = true;
    if (any)
        emit Requested();
}

} // namespace qyr::ui
