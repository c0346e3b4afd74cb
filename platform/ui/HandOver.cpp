// The listening side of the hand-over, on the system's own local sockets: Qt's network module and
// the libraries it loads (Kerberos, proxy resolution) cost the log program more at every start
// than the few calls a hand-over needs.
#include "platform/ui/HandOver.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qyr::ui {
namespace {

// True when something answers on the socket at path.
bool SomeoneAnswers(const std::string& path)
{
    const int probe = ConnectLocalSocket(path, 500);
    if (probe < 0)
        return false;
    ::close(probe);
    return true;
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
    // A clean exit leaves no socket behind.
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(socketPath_.c_str());
    }
}

bool HandOverServer::IsListening() const
{
    return listener_ >= 0;
}

bool HandOverServer::Listen()
{
    error_.clear();
    if (IsListening())
        return true;
    const std::string folder = HandOverFolderPath();
    if (!PrepareHandOverFolder(folder, ::geteuid(), error_))
        return false;
    socketPath_ = folder + className_;

    struct stat info;
    if (::lstat(socketPath_.c_str(), &info) == 0) {
        if (SomeoneAnswers(socketPath_)) {
            error_ = "Another " + className_ + " window already listens on " + socketPath_;
            return false;
        }
        // Left by a crash: nobody answers it.
        if (::unlink(socketPath_.c_str()) != 0) {
            error_ = "Cannot remove the stale socket " + socketPath_ + ": " + std::strerror(errno);
            return false;
        }
    }

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath_.size() >= sizeof address.sun_path) {
        error_ = "Cannot listen on " + socketPath_ + ": the path is too long for a socket";
        return false;
    }
    std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 50) != 0) {
        error_ = "Cannot listen on " + socketPath_ + ": " + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(socketPath_.c_str());
        }
        return false;
    }
    listener_ = fd;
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
        auto* peer = new Peer(fd, this);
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
                // Closed by the sender: the message's end.
                const QByteArray message = peer->Bytes();
                drop();
                Deliver(message);
                return;
            }
        });
        // A peer that never ends its message must not hold the connection.
        QTimer::singleShot(timeoutMs_, peer, drop);
    }
}

void HandOverServer::Deliver(const QByteArray& message)
{
    RaiseWindow();
    emit MessageReceived(message);
    if (!message.isEmpty())
        emit FileHandedOver(message);
}

void HandOverServer::RaiseWindow()
{
    if (!window_)
        return;
    if (window_->isMinimized())
        window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace qyr::ui

// The server's meta-object code is compiled here rather than with the library's other classes':
// a program that only sends hand-overs (the calibration program) then links none of the server.
#include "moc_HandOver.cpp"
