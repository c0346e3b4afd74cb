#pragma once

// The automation client over a local socket: each call sends one request and waits for its
// reply, at most AutomationCallTimeoutMs, so a server that never answers freezes no caller.
#include "logprog/automation/AutomationProtocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qyr::automation {

inline constexpr int AutomationCallTimeoutMs = 5000;

class LocalAutomationClient : public AutomationCallClient
{
public:
    // Milliseconds from any origin; tests give a manual clock.
    using Clock = std::function<int64_t()>;

    // Connects to the server at socketPath; throws AutomationError when nobody listens there,
    // when the socket's folder is not the user's alone (as the hand-over folder must be), or
    // when the server runs as another user.
    explicit LocalAutomationClient(const std::string& socketPath, Clock clock = {});
    ~LocalAutomationClient() override;

protected:
    std::vector<uint8_t> Exchange(const std::vector<uint8_t>& request) override;

private:
    enum class Received
    {
        Some, // what there was (perhaps nothing yet)
        Closed
    };
    // The request written whole (replies that come meanwhile appended to buffer_); false when
    // the connection is gone or the call's time (from start) is up.
    bool Send(const std::vector<uint8_t>& request, int64_t start);
    // The connection closed, if open.
    void Abort();
    // Everything readable on the socket now, appended to buffer_.
    Received Receive();

    static constexpr size_t ReceiveChunk = 16384;

    int fd_ = -1;
    std::vector<uint8_t> buffer_;
    Clock clock_;
    // After a time-out a late reply would answer the next call: the connection is given up.
    bool broken_ = false;
};

// Registers the socket client as the creator of "Vo95.ZelkcomServer" (socket from
// AutomationSocketPath); the programs call it once at start.
void RegisterLocalAutomationServer();

} // namespace qyr::automation
