// The sending side of the hand-over and its folder, without Qt's network module: the
// calibration program only sends, and loading that module with the libraries it needs cost
// about 14 ms of processor time at every start.
#include "platform/ui/HandOver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace qyr::ui {
namespace {

std::string WithoutTrailingSlash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string ModeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Waits until the socket can take bytes or the time is up; false on time-out or failure.
bool WaitWritable(int fd, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        pollfd wait{fd, POLLOUT, 0};
        const int ready = ::poll(&wait, 1, int(std::max<long long>(left, 0)));
        if (ready > 0)
            return (wait.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// A connected stream socket to path, or -1 when nobody listens there within the time.
int Connect(const std::string& path, int timeoutMs)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return fd;
        // A listener whose queue is full may take the connection a moment later.
        if ((errno == EAGAIN || errno == EINTR) && std::chrono::steady_clock::now() < end) {
            ::usleep(5000);
            continue;
        }
        if (errno == EINPROGRESS && WaitWritable(fd, timeoutMs)) {
            int failure = 0;
            socklen_t size = sizeof failure;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) == 0 && failure == 0)
                return fd;
        }
        ::close(fd);
        return -1;
    }
}

// Waits for the window's answer to a message sent whole: Sent when it took the message, NoServer
// when it closed or dropped it, Unanswered when it still held it at the time-out.
HandOverResult Answered(int fd, int timeoutMs, const std::function<void()>& whileWaiting)
{
    constexpr long long slice = 50;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        pollfd wait{fd, POLLIN, 0};
        const long long time = whileWaiting ? std::min<long long>(left, slice) : left;
        const int ready = ::poll(&wait, 1, int(std::max<long long>(time, 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && whileWaiting && left > slice) {
            whileWaiting();
            continue;
        }
        if (ready <= 0)
            break;
        char answer = 0;
        const ssize_t got = ::recv(fd, &answer, 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // The end of the stream or a reset: the window closed or dropped the message.
        return got == 1 && answer == HandOverTaken ? HandOverResult::Sent
                                                   : HandOverResult::NoServer;
    }
    // No answer in time. Shut for reading, the window can no longer answer, and so no longer take
    // the message; an answer it gave before still counts, and so does an end it gave.
    // Whether the window still held the connection then (neither answered nor closed it).
    pollfd held{fd, POLLIN, 0};
    const bool holding = ::poll(&held, 1, 0) == 0;
    ::shutdown(fd, SHUT_RD);
    char answer = 0;
    if (::recv(fd, &answer, 1, MSG_DONTWAIT) == 1)
        return answer == HandOverTaken ? HandOverResult::Sent : HandOverResult::NoServer;
    return holding ? HandOverResult::Unanswered : HandOverResult::NoServer;
}

} // namespace

bool NobodyListens(int connectError)
{
    return connectError == ECONNREFUSED || connectError == ENOENT;
}

int ConnectLocalSocket(const std::string& path, int timeoutMs)
{
    return Connect(path, timeoutMs);
}

std::string HandOverFolderPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return WithoutTrailingSlash(runtime) + "/qyr/";
    return "/tmp/qyr-" + std::to_string(::geteuid()) + "/";
}

bool PrepareHandOverFolder(const std::string& folder, uid_t owner, std::string& error)
{
    const std::string path = WithoutTrailingSlash(folder);
    if (::mkdir(path.c_str(), 0700) == 0) {
        // The umask may have taken the owner's own rights.
        ::chmod(path.c_str(), 0700);
    } else if (errno != EEXIST) {
        error = "Cannot make the hand-over folder " + path + ": " + std::strerror(errno);
        return false;
    }
    return CheckHandOverFolder(folder, owner, error);
}

bool CheckHandOverFolder(const std::string& folder, uid_t owner, std::string& error)
{
    const std::string path = WithoutTrailingSlash(folder);
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        error = "Cannot read the hand-over folder " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        error =
            "The hand-over folder " + path + " is a symbolic link; it must be a folder of its own";
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "The hand-over folder " + path + " is not a folder";
        return false;
    }
    if (info.st_uid != owner) {
        error = "The hand-over folder " + path + " belongs to user " + std::to_string(info.st_uid) +
                ", not to user " + std::to_string(owner);
        return false;
    }
    if ((info.st_mode & 0777) != 0700) {
        error = "The hand-over folder " + path + " has mode " + ModeText(info.st_mode) +
                "; it must be 0700 (the user's alone)";
        return false;
    }
    return true;
}

bool AcceptsPeer(uid_t peerUid, uid_t ownUid)
{
    return peerUid == ownUid;
}

bool PeerIsUser(int descriptor, uid_t ownUid, uid_t* peerUid)
{
    ucred credentials{0, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
    socklen_t size = sizeof credentials;
    const bool known = ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0;
    if (peerUid)
        *peerUid = known ? credentials.uid : static_cast<uid_t>(-1);
    return known && AcceptsPeer(credentials.uid, ownUid);
}

HandOverResult SendHandOver(std::string_view className, std::string_view message,
                            std::string& error, int connectTimeoutMs, int answerTimeoutMs,
                            int* kept, const std::function<void()>& whileWaiting)
{
    if (kept)
        *kept = -1;
    error.clear();
    if (message.find('\0') != std::string_view::npos) {
        error = "The file name holds a NUL byte and cannot be handed over";
        return HandOverResult::Refused;
    }
    if (message.size() > size_t(MaxHandOverMessage)) {
        error = "The file name is longer than " + std::to_string(MaxHandOverMessage) +
                " bytes and cannot be handed over";
        return HandOverResult::Refused;
    }
    const std::string folder = HandOverFolderPath();
    if (!PrepareHandOverFolder(folder, ::geteuid(), error))
        return HandOverResult::Refused;
    const std::string socketPath = folder + std::string(className);

    const int fd = Connect(socketPath, connectTimeoutMs);
    if (fd < 0)
        return HandOverResult::NoServer;
    // A file name goes only to a window of the user's own, as the other way round.
    uid_t listener = 0;
    if (!PeerIsUser(fd, ::geteuid(), &listener)) {
        ::close(fd);
        error = "The " + std::string(className) + " window on " + socketPath + " runs as user " +
                std::to_string(listener) + ", not as user " + std::to_string(::geteuid()) +
                "; nothing was sent";
        return HandOverResult::Refused;
    }
    // The message ends when this side is shut for writing.
    size_t written = 0;
    while (written < message.size()) {
        const ssize_t n =
            ::send(fd, message.data() + written, message.size() - written, MSG_NOSIGNAL);
        if (n > 0) {
            written += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            WaitWritable(fd, HandOverMessageTimeoutMs))
            continue;
        break;
    }
    // Not sent whole (the window closed meanwhile): closed unended, it is not taken either.
    const HandOverResult result = written == message.size() && ::shutdown(fd, SHUT_WR) == 0
                                      ? Answered(fd, answerTimeoutMs, whileWaiting)
                                      : HandOverResult::NoServer;
    if (result == HandOverResult::Sent && kept)
        *kept = fd;
    else
        ::close(fd);
    return result;
}

HandOverResult SendHandOverPatiently(std::string_view className, std::string_view message,
                                     std::string& error, int patienceMs,
                                     const std::function<void()>& whileWaiting, int answerTimeoutMs)
{
    // Whole asks, each leaving one connection in the window's queue until it gets to it: the last
    // may end up to one answer's time past the patience.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    for (;;) {
        const HandOverResult result =
            SendHandOver(className, message, error, 500, answerTimeoutMs, nullptr, whileWaiting);
        if (result != HandOverResult::Unanswered || std::chrono::steady_clock::now() >= end)
            return result;
    }
}

HandOverOpening ReadHandOverOpening(int kept)
{
    for (;;) {
        char answer = 0;
        const ssize_t got = ::recv(kept, &answer, 1, MSG_DONTWAIT);
        if (got == 1)
            return answer == HandOverOpened ? HandOverOpening::Opened : HandOverOpening::Lost;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return HandOverOpening::Waiting;
        // The end of the stream or a reset: the window's process ended before the file opened.
        return HandOverOpening::Lost;
    }
}

} // namespace qyr::ui
