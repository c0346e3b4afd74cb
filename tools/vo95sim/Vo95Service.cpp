#include "Vo95Service.h"

#include "ui/HandOver.h"

#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qyr::vo95sim {

using graphs::AutomationMethod;

bool ParseFault(const std::string& text, bool hang, Fault& fault)
{
    const size_t colon = text.find(':');
    const auto method = graphs::AutomationMethodByName(text.substr(0, colon));
    if (!method)
        return false;
    int call = 0;
    if (colon != std::string::npos) {
        const std::string number = text.substr(colon + 1);
        if (number.empty() || number.size() > 6 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            return false;
        call = std::stoi(number);
        if (call <= 0)
            return false;
    }
    fault = {*method, call, hang};
    return true;
}

Vo95Service::Vo95Service(Vo95Simulator& simulator, std::vector<Fault> faults,
                         const std::string& callLog, int64_t stepMs, QObject* parent)
    : QObject(parent), simulator_(simulator), faults_(std::move(faults)), stepMs_(stepMs)
{
    if (!callLog.empty())
        log_.open(callLog, std::ios::out | std::ios::app);
}

Vo95Service::~Vo95Service()
{
    if (server_)
        server_->close();
}

std::optional<std::vector<uint8_t>> Vo95Service::Handle(const std::vector<uint8_t>& body)
{
    graphs::AutomationRequest request;
    std::string error;
    if (!graphs::DecodeRequest(body.data(), body.size(), request, error)) {
        const std::string line = "malformed request: " + error;
        calls_.push_back(line);
        if (log_)
            log_ << line << std::endl;
        graphs::AutomationReply reply;
        reply.ok = false;
        reply.error = error;
        // The method byte may be anything: answered as the first one a client can check.
        if (body.size() >= 2 && body[1] >= 1 && body[1] <= graphs::AutomationMethodCount)
            reply.method = AutomationMethod(body[1]);
        return graphs::EncodeReply(reply);
    }
    const std::string line = graphs::DescribeRequest(request);
    calls_.push_back(line);
    if (log_)
        log_ << line << std::endl;

    const int call = ++counts_[request.method];
    for (const Fault& fault : faults_) {
        if (fault.method != request.method || (fault.call != 0 && fault.call != call))
            continue;
        if (fault.hang)
            return std::nullopt;
        graphs::AutomationReply reply;
        reply.method = request.method;
        reply.ok = false;
        reply.error = "injected failure of call " + std::to_string(call);
        return graphs::EncodeReply(reply);
    }
    if (request.method == AutomationMethod::ParamList && stepMs_ > 0)
        simulator_.Advance(stepMs_);
    return graphs::EncodeReply(graphs::ServeAutomationRequest(simulator_, request));
}

bool Vo95Service::Listen(const std::string& path, std::string& error)
{
    const std::string folder = std::filesystem::path(path).parent_path().string() + "/";
    if (!ui::PrepareHandOverFolder(folder, ::geteuid(), error))
        return false;
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0) {
        QLocalSocket probe;
        probe.connectToServer(QString::fromLocal8Bit(path.c_str()));
        if (probe.waitForConnected(500)) {
            error = "Another automation server listens on " + path;
            return false;
        }
        // Left by a crash: nobody answers it.
        if (::unlink(path.c_str()) != 0) {
            error = "Cannot remove the stale socket " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    server_ = new QLocalServer(this);
    connect(server_, &QLocalServer::newConnection, this, &Vo95Service::Accept);
    if (!server_->listen(QString::fromLocal8Bit(path.c_str()))) {
        error = "Cannot listen on " + path + ": " + server_->errorString().toStdString();
        return false;
    }
    return true;
}

void Vo95Service::Accept()
{
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        struct ucred credentials
        {
        };
        socklen_t size = sizeof credentials;
        if (::getsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                         &size) != 0 ||
            !ui::AcceptsPeer(credentials.uid, ::geteuid())) {
            peer->abort();
            continue;
        }
        auto buffer = std::make_shared<std::vector<uint8_t>>();
        connect(peer, &QLocalSocket::readyRead, this, [this, peer, buffer] {
            const QByteArray bytes = peer->readAll();
            buffer->insert(buffer->end(), bytes.begin(), bytes.end());
            std::vector<uint8_t> body;
            for (;;) {
                const graphs::FrameState state = graphs::TakeFrame(*buffer, body);
                if (state == graphs::FrameState::Partial)
                    return;
                if (state == graphs::FrameState::TooLong) {
                    // The stream cannot be resynchronised.
                    peer->abort();
                    return;
                }
                if (auto reply = Handle(body)) {
                    peer->write(reinterpret_cast<const char*>(reply->data()),
                                qint64(reply->size()));
                    // Sent now, not on the event loop's next turn: the client waits for it.
                    peer->flush();
                }
            }
        });
    }
}

} // namespace qyr::vo95sim
