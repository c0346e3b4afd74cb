#pragma once

// The quit signals seen from outside a running program of the suite, for the end-to-end tests
// of both programs: whether the program holds a signal ignored, and a stream of signals kept up
// until it has ended.
#include "testsupport/ProgramProcess.h"

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace qyr::tests {

// The state letter of a process ('Z' once it has ended and waits for its parent), '\0' when it
// is gone.
inline char ProcessState(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '\0' : stat[close + 2];
}

// Whether the process holds signal ignored (its SigIgn mask).
inline bool SignalIgnored(pid_t pid, int signal)
{
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("\nSigIgn:\t");
    if (at == std::string::npos)
        return false;
    const unsigned long long mask = std::stoull(status.substr(at + 9, 16), nullptr, 16);
    return (mask >> (signal - 1)) & 1;
}

// Sends signal again and again, a millisecond apart, until the process has ended (or the
// ceiling passed): some arrive while it closes and some while it ends. The signals sent.
inline int SignalUntilEnded(pid_t pid, int signal,
                            std::chrono::seconds ceiling = std::chrono::seconds(120))
{
    const auto end = std::chrono::steady_clock::now() + ceiling;
    int sent = 0;
    for (;;) {
        const char state = ProcessState(pid);
        if (state == '\0' || state == 'Z' || std::chrono::steady_clock::now() > end)
            return sent;
        if (::kill(pid, signal) == 0)
            ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace qyr::tests
