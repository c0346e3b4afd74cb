#include "platform/ui/HandOver.h"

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
        if (!PeerIsUser(static_cast<int>(peer->socketDescriptor()), ::geteuid())) {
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

} // namespace qyr::ui

// The server's meta-object code is compiled here rather than with the library's other classes':
// a program that only sends hand-overs (the calibration program) then links none of the
// server, nor Qt's network module.
#include "moc_HandOver.cpp"
