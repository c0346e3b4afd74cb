#include "tools/vo95sim/Vo95Service.h"

#include "platform/ui/HandOver.h"

#include <QLocalServer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qyr::vo95sim {

using automation::AutomationMethod;

namespace {

// The listening socket hands each connection over as its descriptor: no QLocalSocket between
// the service and the bytes, so a call costs one read and one write of the descriptor, with no
// buffering nor notifier switching (and the event loop's wake-ups) of Qt's socket around them.
class DescriptorServer : public QLocalServer
{
public:
    DescriptorServer(std::function<void(int)> take, QObject* parent)
        : QLocalServer(parent), take_(std::move(take))
    {}

protected:
    void incomingConnection(quintptr descriptor) override { take_(int(descriptor)); }

private:
    std::function<void(int)> take_;
};

} // namespace

bool ParseFault(const std::string& text, bool hang, Fault& fault)
{
    const size_t colon = text.find(':');
    const auto method = automation::AutomationMethodByName(text.substr(0, colon));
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
    automation::AutomationRequest request;
    std::string error;
    if (!automation::DecodeRequest(body.data(), body.size(), request, error)) {
        const std::string line = "malformed request: " + error;
        calls_.push_back(line);
        if (log_)
            log_ << line << std::endl;
        automation::AutomationReply reply;
        reply.ok = false;
        reply.error = error;
        // The method byte may be anything: answered as the first one a client can check.
        if (body.size() >= 2 && body[1] >= 1 && body[1] <= automation::AutomationMethodCount)
            reply.method = AutomationMethod(body[1]);
        return automation::EncodeReply(reply);
    }
    const std::string line = automation::DescribeRequest(request);
    calls_.push_back(line);
    if (log_)
        log_ << line << std::endl;

    const int call = ++counts_[request.method];
    for (const Fault& fault : faults_) {
        if (fault.method != request.method || (fault.call != 0 && fault.call != call))
            continue;
        if (fault.hang)
            return std::nullopt;
        automation::AutomationReply reply;
        reply.method = request.method;
        reply.ok = false;
        reply.error = "injected failure of call " + std::to_string(call);
        return automation::EncodeReply(reply);
    }
    if (request.method == AutomationMethod::ParamList && stepMs_ > 0)
        simulator_.Advance(stepMs_);
    return automation::ServeAutomationMessage(simulator_, request);
}

namespace {

// Whether a server listens on the socket at path. The kernel says so at once: a socket without
// a listener (left by a crash) refuses the connection, a listener takes it or, with its backlog
// full because it is busy, asks to try again. No timer: a busy server is still there.
bool SomeoneListens(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    int result;
    do
        result = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    while (result != 0 && errno == EINTR);
    const bool listens = result == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(probe);
    return listens;
}

} // namespace

bool Vo95Service::Listen(const std::string& path, std::string& error)
{
    const std::string folder = std::filesystem::path(path).parent_path().string() + "/";
    if (!ui::PrepareHandOverFolder(folder, ::geteuid(), error))
        return false;
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0) {
        if (SomeoneListens(path)) {
            error = "Another automation server listens on " + path;
            return false;
        }
        // Left by a crash: nobody answers it.
        if (::unlink(path.c_str()) != 0) {
            error = "Cannot remove the stale socket " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    server_ = new DescriptorServer([this](int descriptor) { Accept(descriptor); }, this);
    if (!server_->listen(QString::fromLocal8Bit(path.c_str()))) {
        error = "Cannot listen on " + path + ": " + server_->errorString().toStdString();
        return false;
    }
    return true;
}

// One client's connection: requests read as they come, each reply written at once; what the
// socket does not take yet waits for it to be writable.
class Vo95Service::Connection : public QObject
{
public:
    Connection(Vo95Service& service, int descriptor)
        : QObject(&service), service_(service), descriptor_(descriptor),
          reading_(descriptor, QSocketNotifier::Read, this),
          writing_(descriptor, QSocketNotifier::Write, this)
    {
        writing_.setEnabled(false);
        connect(&reading_, &QSocketNotifier::activated, this, [this] { Read(); });
        connect(&writing_, &QSocketNotifier::activated, this, [this] { Write(); });
    }
    ~Connection() override { CloseDescriptor(); }

private:
    void CloseDescriptor()
    {
        if (descriptor_ < 0)
            return;
        reading_.setEnabled(false);
        writing_.setEnabled(false);
        ::close(descriptor_);
        descriptor_ = -1;
    }
    void Close()
    {
        if (descriptor_ < 0)
            return;
        CloseDescriptor();
        deleteLater();
    }

    void Read()
    {
        // Everything there is now: a request is a few bytes, several may have come together.
        for (;;) {
            const size_t at = input_.size();
            input_.resize(at + ReadChunk);
            const ssize_t got = ::read(descriptor_, input_.data() + at, ReadChunk);
            input_.resize(at + size_t(std::max<ssize_t>(got, 0)));
            if (got > 0 && size_t(got) == ReadChunk)
                continue;
            if (got == 0 ||
                (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                // Gone: what it sent before is still answered into the void, then closed.
                Serve();
                Close();
                return;
            }
            if (got < 0 && errno == EINTR)
                continue;
            break;
        }
        Serve();
    }

    void Serve()
    {
        std::vector<uint8_t> body;
        while (descriptor_ >= 0) {
            const automation::FrameState state = automation::TakeFrame(input_, body);
            if (state == automation::FrameState::Partial)
                return;
            if (state == automation::FrameState::TooLong) {
                // The stream cannot be resynchronised.
                Close();
                return;
            }
            if (auto reply = service_.Handle(body))
                Send(*reply);
        }
    }

    void Send(const std::vector<uint8_t>& reply)
    {
        if (!output_.empty()) {
            output_.insert(output_.end(), reply.begin(), reply.end());
            return;
        }
        const size_t sent = WriteSome(reply.data(), reply.size());
        if (descriptor_ >= 0 && sent < reply.size()) {
            output_.assign(reply.begin() + ptrdiff_t(sent), reply.end());
            writing_.setEnabled(true);
        }
    }

    void Write()
    {
        const size_t sent = WriteSome(output_.data(), output_.size());
        output_.erase(output_.begin(), output_.begin() + ptrdiff_t(sent));
        if (output_.empty())
            writing_.setEnabled(false);
    }

    // Writes what the socket takes now; a broken connection is closed.
    size_t WriteSome(const uint8_t* data, size_t size)
    {
        size_t sent = 0;
        while (descriptor_ >= 0 && sent < size) {
            const ssize_t n = ::send(descriptor_, data + sent, size - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            } else {
                Close();
            }
        }
        return sent;
    }

    static constexpr size_t ReadChunk = 4096;

    Vo95Service& service_;
    int descriptor_;
    QSocketNotifier reading_, writing_;
    std::vector<uint8_t> input_, output_;
};

void Vo95Service::Accept(int descriptor)
{
    if (!ui::PeerIsUser(descriptor, ::geteuid()) ||
        ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(descriptor);
        return;
    }
    new Connection(*this, descriptor);
}

} // namespace qyr::vo95sim
