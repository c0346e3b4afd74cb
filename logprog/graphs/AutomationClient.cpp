/*
 * Carries requests to an automation server over a local socket and waits for the framed reply. The
 * constructor connects or throws; Exchange writes, then gathers bytes in buffer_ until TakeFrame
 * yields a whole reply. An over-long reply, a timeout or a closed connection sets broken_, and
 * each later Exchange then throws at once, so a late reply cannot pass for the answer to another
 * request.
 */
#include "AutomationClient.h"

#include "ui/HandOver.h"

#include <QLocalSocket>

#include <algorithm>
#include <chrono>

namespace qyr::graphs {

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

// An empty clock falls back to SteadyMs, which changes of the wall clock do not move. The clock
// governs the reply limit, not the connect wait.
LocalAutomationClient::LocalAutomationClient(const std::string& socketPath, Clock clock)
    : socket_(std::make_unique<QLocalSocket>()), clock_(clock ? std::move(clock) : SteadyMs)
{
    socket_->connectToServer(QString::fromLocal8Bit(socketPath.c_str()));
    if (!socket_->waitForConnected(ConnectTimeoutMs))
        throw AutomationError("No automation server answers on " + socketPath);
}

LocalAutomationClient::~LocalAutomationClient()
{
    socket_->abort();
}

std::vector<uint8_t> LocalAutomationClient::Exchange(const std::vector<uint8_t>& request)
{
    if (broken_ || socket_->state() != QLocalSocket::ConnectedState)
        throw AutomationError("The automation server is no longer connected");
    socket_->write(reinterpret_cast<const char*>(request.data()), qint64(request.size()));
    socket_->flush();
    const int64_t start = clock_();
    std::vector<uint8_t> body;
    for (;;) {
        // Straight into the frame buffer: a full sample reply is ~12 KB a call.
        if (const qint64 available = socket_->bytesAvailable(); available > 0) {
            const size_t at = buffer_.size();
            buffer_.resize(at + size_t(available));
            const qint64 got =
                socket_->read(reinterpret_cast<char*>(buffer_.data() + at), available);
            // Cut back to what read delivered; its -1 on failure counts as no bytes, so no padding
            // reaches TakeFrame.
            buffer_.resize(at + size_t(std::max<qint64>(got, 0)));
        }
        const FrameState state = TakeFrame(buffer_, body);
        if (state == FrameState::Ready)
            return body;
        if (state == FrameState::TooLong) {
            broken_ = true;
            socket_->abort();
            throw AutomationError("The automation server sent an over-long reply");
        }
        // Tested after TakeFrame, so a reply already complete is returned even when the time is
        // up.
        const int64_t left = AutomationCallTimeoutMs - (clock_() - start);
        if (left <= 0) {
            broken_ = true;
            socket_->abort();
            throw AutomationError("The automation server did not answer within " +
                                  std::to_string(AutomationCallTimeoutMs / 1000) + " s");
        }
        // Bytes that came in before the disconnect are still read first.
        if (socket_->state() != QLocalSocket::ConnectedState && socket_->bytesAvailable() == 0) {
            broken_ = true;
            throw AutomationError("The automation server closed the connection");
        }
        socket_->waitForReadyRead(int(std::min<int64_t>(left, WaitSliceMs)));
    }
}

void RegisterLocalAutomationServer()
{
    RegisterAutomationCreator(AutomationServerId, []() -> std::unique_ptr<AutomationServer> {
        // The path is worked out when the creator runs, not at registration.
        return std::make_unique<LocalAutomationClient>(
            AutomationSocketPath(ui::HandOverFolderPath()));
    });
}

} // namespace qyr::graphs
