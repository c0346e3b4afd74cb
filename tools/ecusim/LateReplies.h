#pragma once

// Answers an ECU sends later than usual (a test's fault): written at their time by a thread of
// their own while the ECU goes on hearing requests, and every answer after them waits its turn,
// as an ECU sends its answers in order.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qyr::ecusim {

class LateReplies
{
public:
    using Clock = std::chrono::steady_clock;

    LateReplies() = default;
    ~LateReplies();
    LateReplies(const LateReplies&) = delete;
    LateReplies& operator=(const LateReplies&) = delete;

    // Writes go to fd (non-blocking) from here on.
    void Start(int fd);
    // Drops what is still to go.
    void Stop();
    // True while an answer is still to go: the next one goes after it, through Send.
    bool Holding() const;
    // Writes bytes at at, after every answer given before it.
    void Send(std::vector<uint8_t> bytes, Clock::time_point at);

private:
    void Run();

    struct Reply
    {
        std::vector<uint8_t> bytes;
        Clock::time_point at;
    };
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Reply> queue_;
    bool writing_ = false;
    std::atomic<bool> stop_{false};
    int fd_ = -1;
    std::thread thread_;
};

} // namespace qyr::ecusim
