#include "filelib/WriteWatch.h"

#include "platform/os/LocalFileSystem.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <utility>

namespace velmora::writewatch {
namespace {

struct Watcher
{
    bool used;
    int wd; // the file's watch; holders of the same file share it
    bool written;
    bool lost;
    bool status; // since the holder's last look
};

// Plain data, so that nothing here is torn down before the sessions that stop their watches
// when the library holding them is unloaded.
constexpr int kWatchers = 1024;
std::mutex gLock;
Watcher gWatchers[kWatchers];
int gInstance = -1; // the inotify instance while any file is watched
int gUsers = 0;

Blind FromError(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOSPC || error == ENOMEM ? Blind::Limits
                                                                                    : Blind::Unable;
}

// Reads every event queued so far into the watchers. Under gLock.
void Drain()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(gInstance, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // EAGAIN: nothing more
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            for (Watcher& w : gWatchers) {
                if (!w.used)
                    continue;
                if (event->mask & IN_Q_OVERFLOW) {
                    w.lost = true;
                } else if (w.wd == event->wd) {
                    w.written = w.written || (event->mask & IN_MODIFY);
                    w.status = w.status || (event->mask & IN_ATTRIB);
                    w.lost = w.lost || (event->mask & IN_IGNORED);
                }
            }
        }
    }
}

} // namespace

const char* BlindReason(Blind blind)
{
    switch (blind) {
    case Blind::None:
        return "";
    case Blind::NotLocal:
        return "its file system is not known to be local";
    case Blind::Limits:
        return "the system's limit of watched files is reached";
    case Blind::Lost:
        return "the watch of the file lost events";
    case Blind::Unable:
        break;
    }
    return "the system cannot watch it";
}

int Start(int fd, Blind* why)
{
    Blind blind = Blind::None;
    const int handle = [&] {
        if (fd < 0) {
            blind = Blind::Unable;
            return -1;
        }
        if (!qyr::os::KnownLocalFileSystem(fd)) {
            blind = Blind::NotLocal;
            return -1;
        }
        std::lock_guard<std::mutex> lock(gLock);
        int slot = 0;
        while (slot < kWatchers && gWatchers[slot].used)
            ++slot;
        if (slot == kWatchers) {
            blind = Blind::Limits;
            return -1;
        }
        if (gInstance < 0 && (gInstance = inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) < 0) {
            blind = FromError(errno);
            return -1;
        }
        // What another holder's watch of the same file saw so far is not this holder's.
        Drain();
        // The watch follows the file held, not whatever its name names now.
        const std::string held = "/proc/self/fd/" + std::to_string(fd);
        const int wd = inotify_add_watch(gInstance, held.c_str(), IN_MODIFY | IN_ATTRIB);
        if (wd < 0) {
            blind = FromError(errno);
            if (gUsers == 0) {
                ::close(gInstance);
                gInstance = -1;
            }
            return -1;
        }
        gWatchers[slot] = {true, wd, false, false, false};
        ++gUsers;
        return slot;
    }();
    if (why)
        *why = blind;
    return handle;
}

Seen Look(int handle)
{
    std::lock_guard<std::mutex> lock(gLock);
    if (handle < 0 || handle >= kWatchers || !gWatchers[handle].used)
        return Seen::Unknown;
    Drain();
    Watcher& w = gWatchers[handle];
    if (w.written)
        return Seen::Written;
    if (w.lost)
        return Seen::Unknown;
    return std::exchange(w.status, false) ? Seen::Status : Seen::Nothing;
}

void Stop(int handle)
{
    std::lock_guard<std::mutex> lock(gLock);
    if (handle < 0 || handle >= kWatchers || !gWatchers[handle].used)
        return;
    const int wd = gWatchers[handle].wd;
    gWatchers[handle] = {};
    bool shared = false;
    for (const Watcher& w : gWatchers)
        shared = shared || (w.used && w.wd == wd);
    if (!shared)
        inotify_rm_watch(gInstance, wd);
    if (--gUsers == 0) {
        ::close(gInstance);
        gInstance = -1;
    }
}

} // namespace velmora::writewatch
