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

void OnQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request; nothing is lost by dropping this one.
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitRequests::QuitRequests(QObject* parent) : QObject(parent)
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

void QuitRequests::Read()
{
    char bytes[64];
    while (::read(quitPipe[0], bytes, sizeof bytes) > 0) {
    }
    emit Requested();
}

} // namespace qyr::ui
