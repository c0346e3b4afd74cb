// The listening side of the hand-over, on the system's own local sockets: Qt's network module and
// the libraries it loads (Kerberos, proxy resolution) cost the log program more at every start
// than the few calls a hand-over needs.
#include "platform/ui/HandOver.h"

#include "platform/os/FileDescriptor.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qyr::ui {
namespace {

// False only when nobody listens on the socket at address: a listener whose queue is full, or
// one this process may not connect to, is someone.
bool SomeoneAnswers(const sockaddr_un& address)
{
    const os::FileDescriptor probe(
        ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe)
        return true;
    int result;
    do {
        result =
            ::connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    return result == 0 || !NobodyListens(errno);
}

// Holds the hand-over folder's lock while a window takes its socket name.
bool LockFolder(const std::string& folder, os::FileDescriptor& lock, std::string& error)
{
    lock.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    while (lock) {
        if (::flock(lock.Get(), LOCK_EX) == 0)
            return true;
        if (errno != EINTR)
            break;
    }
    error = "Cannot lock the hand-over folder " + folder + ": " + std::strerror(errno);
    return false;
}

// One connection's message, read as it comes; the connection closes with the object.
class Peer : public QObject
{
public:
    Peer(int descriptor, QObject* parent) : QObject(parent), fd_(descriptor)
    {
        readable_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Read, this);
    }
    ~Peer() override { Close(); }

    QSocketNotifier* Readable() const { return readable_; }
    int Descriptor() const { return fd_; }
    QByteArray& Bytes() { return bytes_; }

    // Tells the sender its message was taken; false when the sender is no longer there to hear
    // it (it gave up waiting, or closed), and then the message is not taken.
    bool Answer()
    {
        ssize_t sent;
        do {
            sent = ::send(fd_, &HandOverTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        } while (sent < 0 && errno == EINTR);
        return sent == 1;
    }

    // The connection, kept as the file's receipt, no longer this object's.
    int Release()
    {
        readable_->setEnabled(false);
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // The socket and its notifier given up: nothing more is read.
    void Close()
    {
        if (fd_ < 0)
            return;
        readable_->setEnabled(false);
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    QSocketNotifier* readable_;
    QByteArray bytes_;
};

} // namespace

HandOverServer::HandOverServer(std::string_view className, QWidget* window, QObject* parent)
    : QObject(parent), className_(className), window_(window)
{}

HandOverServer::~HandOverServer()
{
    Close();
}

bool HandOverServer::IsListening() const
{
    return listener_ >= 0;
}

void HandOverServer::Close()
{
    if (listener_ < 0)
        return;
    // No socket is left behind. The name goes while the socket still listens: closed first, it
    // could be taken for stale and replaced by a window starting meanwhile, whose name would then
    // be the one removed.
    ::unlink(socketPath_.c_str());
    accepting_->setEnabled(false);
    accepting_->deleteLater();
    accepting_ = nullptr;
    // What was still queued is reset by the system; its senders, as those read but not answered
    // yet, open their files themselves.
    ::close(listener_);
    listener_ = -1;
    for (QObject* peer : peers_->children())
        static_cast<Peer*>(peer)->Close();
    peers_->deleteLater();
    peers_ = nullptr;
}

bool HandOverServer::Listen()
{
    error_.clear();
    anotherListens_ = false;
    if (IsListening())
        return true;
    const std::string folder = HandOverFolderPath();
    if (!PrepareHandOverFolder(folder, ::geteuid(), error_))
        return false;
    socketPath_ = folder + className_;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath_.size() >= sizeof address.sun_path) {
        error_ = "Cannot listen on " + socketPath_ + ": the path is longer than a socket's " +
                 std::to_string(sizeof address.sun_path - 1) + " bytes";
        return false;
    }
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);

    // Windows that start together take the name in turn: each one looks, replaces a socket left
    // by a crash and listens before the next looks, so none takes another's socket, bound but not
    // yet listening, for a stale one.
    os::FileDescriptor turn;
    if (!LockFolder(folder, turn, error_))
        return false;
    struct stat info;
    if (::lstat(socketPath_.c_str(), &info) == 0) {
        if (SomeoneAnswers(address)) {
            error_ = "Another " + className_ + " window already listens on " + socketPath_;
            anotherListens_ = true;
            return false;
        }
        // Left by a crash: nobody answers it.
        if (::unlink(socketPath_.c_str()) != 0 && errno != ENOENT) {
            error_ = "Cannot remove the stale socket " + socketPath_ + ": " + std::strerror(errno);
            return false;
        }
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // What lies at the name is not ours to remove.
        error_ = "Cannot listen on " + socketPath_ + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    if (::listen(fd, 50) != 0) {
        error_ = "Cannot listen on " + socketPath_ + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(socketPath_.c_str()); // bound here
        return false;
    }
    listener_ = fd;
    peers_ = new QObject(this);
    accepting_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(accepting_, &QSocketNotifier::activated, this, &HandOverServer::Accept);
    return true;
}

void HandOverServer::Accept()
{
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // none left (EAGAIN), or out of descriptors: the rest wait for the next call
        }
        if (!PeerIsUser(fd, ::geteuid())) {
            // Closed unread.
            ::close(fd);
            continue;
        }
        auto* peer = new Peer(fd, peers_);
        auto drop = [peer] {
            peer->Close();
            peer->deleteLater();
        };
        connect(peer->Readable(), &QSocketNotifier::activated, this, [this, peer, drop] {
            char chunk[16384];
            for (;;) {
                const ssize_t got = ::recv(peer->Descriptor(), chunk, sizeof chunk, 0);
                if (got > 0) {
                    peer->Bytes().append(chunk, got);
                    if (peer->Bytes().size() > MaxHandOverMessage)
                        return drop();
                    continue;
                }
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    return; // the rest comes later
                // Shut by the sender: the message's end. It is taken only once the sender
                // knows, so that a file is never opened both here and by its sender.
                const QByteArray message = peer->Bytes();
                const bool answered = got == 0 && peer->Answer();
                const int receipt = answered ? peer->Release() : -1;
                drop();
                if (answered)
                    Deliver(message, receipt);
                return;
            }
        });
        // A peer that never ends its message must not hold the connection.
        QTimer::singleShot(timeoutMs_, peer, drop);
    }
}

void HandOverServer::Deliver(const QByteArray& message, int receipt)
{
    receipt_ = std::make_unique<HandOverReceipt>(receipt);
    RaiseWindow();
    emit MessageReceived(message);
    if (!message.isEmpty())
        emit FileHandedOver(message);
    // Not taken by the window: nothing waits for an opening (an empty message, a test's spy).
    if (receipt_)
        receipt_->Done();
    receipt_.reset();
}

HandOverReceipt::~HandOverReceipt()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void HandOverReceipt::Done()
{
    if (fd_ < 0)
        return;
    ssize_t sent;
    do {
        sent = ::send(fd_, &HandOverOpened, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    ::close(fd_);
    fd_ = -1;
}

bool RemoveDeadHandOverSocket(std::string_view className)
{
    const std::string folder = HandOverFolderPath();
    std::string error;
    if (!CheckHandOverFolder(folder, ::geteuid(), error))
        return false;
    const std::string path = folder + std::string(className);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    os::FileDescriptor turn;
    if (!LockFolder(folder, turn, error))
        return false;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISSOCK(info.st_mode) || SomeoneAnswers(address))
        return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

void HandOverServer::RaiseWindow()
{
    if (!window_)
        return;
    // On the window's own thread: at once where the server shares it, as in the programs.
    QMetaObject::invokeMethod(window_, [window = window_] {
        if (!window)
            return;
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    });
}

} // namespace qyr::ui

// The server's meta-object code is compiled here rather than with the library's other classes':
// a program that only sends hand-overs (the calibration program) then links none of the server.
#include "moc_HandOver.cpp"
