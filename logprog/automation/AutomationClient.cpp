#include "logprog/automation/AutomationClient.h"

#include "platform/ui/HandOver.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qyr::automation {

namespace {

// How long one wait for bytes lasts before the clock is asked again.
constexpr int WaitSliceMs = 20;
constexpr int ConnectTimeoutMs = 1000;

int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

LocalAutomationClient::LocalAutomationClient(const std::string& socketPath, Clock clock)
    : clock_(clock ? std::move(clock) : SteadyMs)
{
    // The server is sent the port to open and file names, and its answers feed the plots:
    // only one of the user's own, in a folder nobody else can put a socket in, is used.
    const std::string folder = std::filesystem::path(socketPath).parent_path().string();
    std::string refusal;
    if (!ui::CheckHandOverFolder(folder.empty() ? "." : folder, ::geteuid(), refusal))
        throw AutomationError("The automation server on " + socketPath +
                              " is not used: " + refusal);
    fd_ = ui::ConnectLocalSocket(socketPath, ConnectTimeoutMs);
    if (fd_ < 0)
        throw AutomationError("No automation server answers on " + socketPath);
    // Checked before the first byte goes out.
    uid_t server = 0;
    if (!ui::PeerIsUser(fd_, ::geteuid(), &server)) {
        Abort();
        throw AutomationError("The automation server on " + socketPath + " runs as user " +
                              std::to_string(server) + ", not as user " +
                              std::to_string(::geteuid()) + "; it is not used");
    }
}

LocalAutomationClient::~LocalAutomationClient()
{
    Abort();
}

void LocalAutomationClient::Abort()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool LocalAutomationClient::Send(const std::vector<uint8_t>& request, int64_t start)
{
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n =
            ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The server's queue is full: its replies are taken meanwhile, so a server that
            // answers while it reads never waits on this side.
            const int64_t left = AutomationCallTimeoutMs - (clock_() - start);
            if (left <= 0)
                return false;
            pollfd wait{fd_, POLLIN | POLLOUT, 0};
            if (::poll(&wait, 1, int(std::min<int64_t>(left, WaitSliceMs))) > 0 &&
                (wait.revents & POLLIN) && Receive() == Received::Closed)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

LocalAutomationClient::Received LocalAutomationClient::Receive()
{
    // Straight from the socket into the frame buffer: a full sample reply is ~12 KB a call.
    const int descriptor = fd_;
    for (;;) {
        const size_t at = buffer_.size();
        buffer_.resize(at + ReceiveChunk);
        const ssize_t got = ::recv(descriptor, buffer_.data() + at, ReceiveChunk, MSG_DONTWAIT);
        buffer_.resize(at + size_t(std::max<ssize_t>(got, 0)));
        if (got > 0 && size_t(got) < ReceiveChunk)
            return Received::Some; // drained: no second call just to hear there is no more
        if (got > 0)
            continue;
        if (got == 0)
            return Received::Closed;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? Received::Some : Received::Closed;
    }
}

std::vector<uint8_t> LocalAutomationClient::Exchange(const std::vector<uint8_t>& request)
{
    if (broken_ || fd_ < 0)
        throw AutomationError("The automation server is no longer connected");
    const int64_t start = clock_();
    if (!Send(request, start)) {
        broken_ = true;
        Abort();
        throw AutomationError("The automation server closed the connection");
    }
    std::vector<uint8_t> body;
    // The socket is read once poll says there is something, so no call asks it in vain.
    Received received = Received::Some;
    for (;;) {
        const FrameState state = TakeFrame(buffer_, body);
        if (state == FrameState::Ready)
            return body;
        if (state == FrameState::TooLong) {
            broken_ = true;
            Abort();
            throw AutomationError("The automation server sent an over-long reply");
        }
        if (received == Received::Closed) {
            broken_ = true;
            Abort();
            throw AutomationError("The automation server closed the connection");
        }
        const int64_t left = AutomationCallTimeoutMs - (clock_() - start);
        if (left <= 0) {
            broken_ = true;
            Abort();
            throw AutomationError("The automation server did not answer within " +
                                  std::to_string(AutomationCallTimeoutMs / 1000) + " s");
        }
        pollfd wait{fd_, POLLIN, 0};
        if (::poll(&wait, 1, int(std::min<int64_t>(left, WaitSliceMs))) > 0)
            received = Receive();
    }
}

void RegisterLocalAutomationServer()
{
    RegisterAutomationCreator(AutomationServerId, []() -> std::unique_ptr<AutomationServer> {
        return std::make_unique<LocalAutomationClient>(
            AutomationSocketPath(ui::HandOverFolderPath()));
    });
}

} // namespace qyr::automation
