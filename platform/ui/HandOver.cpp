#include "HandOver.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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

// True when something answers on the socket at path.
bool SomeoneAnswers(const QString& path)
{
    QLocalSocket probe;
    probe.connectToServer(path, QIODevice::WriteOnly);
    if (!probe.waitForConnected(500))
        return false;
    probe.abort();
    return true;
}

} // namespace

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
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        error = "Cannot read the hand-over folder " + path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(info.st_mode)) {
        error = "The hand-over folder " + path + " is a symbolic link; it must be a folder of its own";
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        error = "The hand-over folder " + path + " is not a folder";
        return false;
    }
    if (info.st_uid != owner) {
        error = "The hand-over folder " + path + " belongs to user " +
                std::to_string(info.st_uid) + ", not to user " + std::to_string(owner);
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

HandOverServer::HandOverServer(std::string_view className, QWidget* window, QObject* parent)
    : QObject(parent), className_(className), window_(window)
{}

HandOverServer::~HandOverServer()
{
    // A clean exit leaves no socket behind; QLocalServer::close removes the file it made.
    if (server_)
        server_->close();
}

bool HandOverServer::IsListening() const
{
    return server_ && server_->isListening();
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
    const QString path = QString::fromLocal8Bit(socketPath_.c_str());

    struct stat info;
    if (::lstat(socketPath_.c_str(), &info) == 0) {
        if (SomeoneAnswers(path)) {
            error_ = "Another " + className_ + " window already listens on " + socketPath_;
            return false;
        }
        // Left by a crash: nobody answers it.
        if (::unlink(socketPath_.c_str()) != 0) {
            error_ = "Cannot remove the stale socket " + socketPath_ + ": " + std::strerror(errno);
            return false;
        }
    }

    if (!server_) {
        server_ = new QLocalServer(this);
        connect(server_, &QLocalServer::newConnection, this, &HandOverServer::Accept);
    }
    if (!server_->listen(path)) {
        error_ = "Cannot listen on " + socketPath_ + ": " + server_->errorString().toStdString();
        return false;
    }
    return true;
}

void HandOverServer::Accept()
{
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        struct ucred credentials{};
        socklen_t size = sizeof credentials;
        if (::getsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                         &credentials, &size) != 0 ||
            !AcceptsPeer(credentials.uid, ::geteuid())) {
            // Closed unread.
            peer->abort();
            peer->deleteLater();
            continue;
        }

        struct Message
        {
            QByteArray bytes;
            bool over = false;
        };
        auto message = std::make_shared<Message>();
        auto drop = [peer, message] {
            if (message->over)
                return;
            message->over = true;
            peer->abort();
        };
        connect(peer, &QLocalSocket::readyRead, this, [peer, message, drop] {
            if (message->over)
                return;
            message->bytes += peer->readAll();
            if (message->bytes.size() > MaxHandOverMessage)
                drop();
        });
        connect(peer, &QLocalSocket::disconnected, this, [this, peer, message] {
            if (message->over)
                return;
            message->over = true;
            message->bytes += peer->readAll();
            if (message->bytes.size() > MaxHandOverMessage)
                return;
            Deliver(message->bytes);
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

HandOverResult SendHandOver(std::string_view className, std::string_view message,
                            std::string& error, int connectTimeoutMs)
{
    error.clear();
    if (message.find('\0') != std::string_view::npos) {
        error = "The file name holds a NUL byte and cannot be handed over";
        return HandOverResult::Refused;
    }
    const std::string folder = HandOverFolderPath();
    if (!PrepareHandOverFolder(folder, ::geteuid(), error))
        return HandOverResult::Refused;
    const std::string socketPath = folder + std::string(className);

    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(socketPath.c_str()), QIODevice::WriteOnly);
    if (!socket.waitForConnected(connectTimeoutMs))
        return HandOverResult::NoServer;
    qsizetype written = 0;
    while (written < static_cast<qsizetype>(message.size())) {
        qint64 n = socket.write(message.data() + written, message.size() - written);
        if (n < 0)
            break;
        written += n;
    }
    while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState) {
        if (!socket.waitForBytesWritten(HandOverMessageTimeoutMs))
            break;
    }
    // A peer that closed early has dropped the message; the socket then holds nothing to write.
    if (written < static_cast<qsizetype>(message.size()) || socket.bytesToWrite() > 0 ||
        socket.state() != QLocalSocket::ConnectedState) {
        socket.abort();
        error = "The " + std::string(className) + " window did not take the message";
        return HandOverResult::Refused;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(HandOverMessageTimeoutMs);
    return HandOverResult::Sent;
}

} // namespace qyr::ui
