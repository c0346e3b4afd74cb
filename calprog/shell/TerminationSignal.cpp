/*
 * SIGTERM crosses into the event loop through a process-wide pipe: the handler writes a byte, the
 * socket notifier wakes, and Read drains the pipe before emitting Terminated once for however many
 * bytes were waiting.
 */
#include "calprog/shell/TerminationSignal.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qyr::shell {

namespace {

int pipeEnds[2] = {-1, -1};
struct sigaction previousAction;

void OnTerminate(int)
{
    // write may change errno under the code the signal interrupted.
    int saved = errno;
    char byte = 1;
    // A full pipe already holds a request; nothing is lost by dropping this one.
    [[maybe_unused]] ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent)
{
    // The pipe is made once and kept for later instances. Being non-blocking, it cannot stall the
    // handler and lets Read's loop end. On failure SIGTERM keeps its previous handling.
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignal::Read);
    struct sigaction action = {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &previousAction);
}

TerminationSignal::~TerminationSignal()
{
    if (notifier_)
        sigaction(SIGTERM, &previousAction, nullptr);
}

void TerminationSignal::Read()
{
    char bytes[64];
    while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
    }
    emit Terminated();
}

} // namespace qyr::shell
