/*
 * Holds answers in a queue and writes each to the descriptor from one thread when its time comes.
 * Send only queues and wakes that thread; Stop empties the queue, wakes it and joins it.
 */
#include "tools/ecusim/LateReplies.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace qyr::ecusim {

LateReplies::~LateReplies()
{
    Stop();
}

void LateReplies::Start(int fd)
{
    // Assigning to a thread that is still joinable would end the program, so the old one is joined
    // first.
    Stop();
    std::lock_guard lock(mutex_);
    fd_ = fd;
    stop_ = false;
    thread_ = std::thread(&LateReplies::Run, this);
}

void LateReplies::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool LateReplies::Holding() const
{
    std::lock_guard lock(mutex_);
    return writing_ || !queue_.empty();
}

void LateReplies::Send(std::vector<uint8_t> bytes, Clock::time_point at)
{
    {
        std::lock_guard lock(mutex_);
        // In order: never before the answer ahead of it.
        if (!queue_.empty() && at < queue_.back().at)
            at = queue_.back().at;
        queue_.push_back({std::move(bytes), at});
    }
    changed_.notify_all();
}

void LateReplies::Run()
{
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (queue_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const Clock::time_point at = queue_.front().at;
        if (Clock::now() < at) {
            // Waiting by time still wakes early for Stop; the loop then looks at everything
            // afresh.
            changed_.wait_until(lock, at);
            continue;
        }
        Reply reply = std::move(queue_.front());
        queue_.pop_front();
        // The answer has left the queue but not yet the line; this flag keeps Holding true during
        // the unlocked write.
        writing_ = true;
        const int fd = fd_;
        lock.unlock();
        size_t written = 0;
        while (written < reply.bytes.size() && !stop_) {
            const ssize_t n =
                ::write(fd, reply.bytes.data() + written, reply.bytes.size() - written);
            if (n > 0) {
                written += size_t(n);
            } else if (errno == EAGAIN || errno == EINTR) {
                // A full line is waited for in slices of 20 ms, so Stop is noticed soon.
                pollfd out{fd, POLLOUT, 0};
                ::poll(&out, 1, 20);
            } else {
                break;
            }
        }
        lock.lock();
        writing_ = false;
    }
}

} // namespace qyr::ecusim
