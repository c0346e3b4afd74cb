#include "filelib/WriteWatch.h"

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace velmora::writewatch {
namespace {

struct Watcher
{
    bool used;
    int wd; // the file's watch; holders of the same file share it
    bool written;
    bool lost;
};

// Plain data, so that nothing here is torn down before the sessions that stop their watches
// when the library holding them is unloaded.
constexpr int kWatchers = 1024;
std::mutex gLock;
Watcher gWatchers[kWatchers];
int gInstance = -1; // the inotify instance while any file is watched
int gUsers = 0;

// A file system another machine may write into: its writes raise no event here, and the file
// is left to the check of its change time.
bool Shared(int fd)
{
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return true;
    switch (static_cast<uint32_t>(fs.f_type)) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x65735546: // FUSE (sshfs and the like)
    case 0x01021997: // 9P
    case 0x00C36400: // Ceph
    case 0x5346414F: // AFS
    case 0x6B414653: // kAFS
    case 0x73757245: // Coda
    case 0x7461636F: // OCFS2
    case 0x01161970: // GFS2
        return true;
    default:
        return false;
    }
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
                    w.lost = w.lost || (event->mask & IN_IGNORED);
                }
            }
        }
    }
}

} // namespace

int Start(int fd)
{
    if (fd < 0 || Shared(fd))
        return -1;
    std::lock_guard<std::mutex> lock(gLock);
    int slot = 0;
    while (slot < kWatchers && gWatchers[slot].used)
        ++slot;
    if (slot == kWatchers)
        return -1;
    if (gInstance < 0 && (gInstance = inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) < 0)
        return -1;
    // What another holder's watch of the same file saw so far is not this holder's.
    Drain();
    // The watch follows the file held, not whatever its name names now.
    const std::string held = "/proc/self/fd/" + std::to_string(fd);
    const int wd = inotify_add_watch(gInstance, held.c_str(), IN_MODIFY);
    if (wd < 0) {
        if (gUsers == 0) {
            ::close(gInstance);
            gInstance = -1;
        }
        return -1;
    }
    gWatchers[slot] = {true, wd, false, false};
    ++gUsers;
    return slot;
}

Seen Look(int handle)
{
    std::lock_guard<std::mutex> lock(gLock);
    if (handle < 0 || handle >= kWatchers || !gWatchers[handle].used)
        return Seen::Unknown;
    Drain();
    const Watcher& w = gWatchers[handle];
    return w.written ? Seen::Written : w.lost ? Seen::Unknown : Seen::Nothing;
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
