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

// Made once and kept: a signal that arrives while the object is being replaced still finds it.
int quitPipe[2] = {-1, -1};
struct sigaction previousQuitActions[std::size(QuitSignals)];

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
    notifier_ = std::make_unique<QSocketNotifier>(quitPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitRequests::Read);
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(QuitSignals); ++i)
        sigaction(QuitSignals[i], &action, &previousQuitActions[i]);
}

QuitRequests::~QuitRequests()
{
    if (!notifier_)
        return;
    for (size_t i = 0; i < std::size(QuitSignals); ++i)
        sigaction(QuitSignals[i], &previousQuitActions[i], nullptr);
}

void QuitRequests::Read()
{
    char bytes[64];
    while (::read(quitPipe[0], bytes, sizeof bytes) > 0) {
    }
    emit Requested();
}

} // namespace qyr::ui
