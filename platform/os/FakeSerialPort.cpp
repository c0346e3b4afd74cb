/*
 * Plays a serial port in memory: ports and the test meet in one shared line object, whose single
 * mutex guards all state, including each port's cancel flag. Bytes sent by the test queue up until
 * a port reads them, and bytes a port writes collect until the test takes them, with a responder
 * optionally answering straight into the read queue. One condition variable wakes both blocked
 * reads and tests waiting for written data, so wake-ups use notify_all and each waiter checks its
 * own condition again. Each port holds a shared pointer to the line, which therefore outlives it.
 */
#include "platform/os/FakeSerialPort.h"

#include <algorithm>
#include <utility>

namespace qyr::os {

class FakeSerialPort final : public SerialPort
{
public:
    explicit FakeSerialPort(std::shared_ptr<FakeLine> line) : line_(std::move(line)) {}
    ~FakeSerialPort() override
    {
        std::lock_guard lock(line_->mutex_);
        --line_->openPorts_;
    }

    bool GetSettings(SerialSettings& out) override
    {
        std::lock_guard lock(line_->mutex_);
        if (line_->failSettings_)
            return false;
        out = line_->settings_;
        return true;
    }

    bool SetSettings(const SerialSettings& settings) override
    {
        std::lock_guard lock(line_->mutex_);
        // Refused settings leave the line as it was and do not enter the history.
        if (line_->failSettings_ || settings.dataBits < 5 || settings.dataBits > 8 ||
            settings.baud == 0)
            return false;
        line_->settings_ = settings;
        line_->settingsHistory_.push_back(settings);
        return true;
    }

    IoResult Read(uint8_t* buffer, size_t size, std::chrono::milliseconds timeout) override
    {
        // Fixed once, so the timeout covers the whole read and is not restarted by each arriving
        // byte.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock lock(line_->mutex_);
        size_t done = 0;
        for (;;) {
            // Queued bytes are taken before cancellation and line errors are looked at, so a read
            // that can be filled at once ends with Done regardless of either. With 4 bytes queued
            // and 10 wanted, the 4 are kept in the buffer and reported with whichever status ends
            // the read.
            size_t n = std::min(size - done, line_->toPort_.size());
            std::copy_n(line_->toPort_.begin(), n, buffer + done);
            line_->toPort_.erase(line_->toPort_.begin(), line_->toPort_.begin() + n);
            done += n;
            if (done == size)
                return {done, IoStatus::Done};
            if (cancelled_)
                return {done, IoStatus::Cancelled};
            // The bits stay set until TakeLineErrors, so until then every read that would have to
            // wait ends here at once.
            if (line_->lineErrors_ != 0)
                return {done, IoStatus::LineEvent};
            // Bytes that arrive just as the time runs out are still collected by another pass,
            // after which the expired deadline ends the read if it is still short.
            if (line_->changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
                line_->toPort_.empty())
                return {done, IoStatus::TimedOut};
        }
    }

    IoResult Write(const uint8_t* data, size_t size, std::chrono::milliseconds) override
    {
        FakeLine::Responder responder;
        {
            std::lock_guard lock(line_->mutex_);
            if (cancelled_)
                return {0, IoStatus::Cancelled};
            if (line_->failWrites_)
                return {0, IoStatus::Failed};
            line_->written_.insert(line_->written_.end(), data, data + size);
            // Copied under the lock and called after it is released: Send locks the same
            // non-recursive mutex, and the responder may itself call the line's methods. The
            // answer is queued before Write returns, so a following read finds it even with a zero
            // timeout.
            responder = line_->responder_;
        }
        line_->changed_.notify_all();
        if (responder)
            line_->Send(responder(std::vector<uint8_t>(data, data + size)));
        return {size, IoStatus::Done};
    }

    // Drops only bytes not yet read; what ports wrote and pending line errors remain.
    void Purge() override
    {
        std::lock_guard lock(line_->mutex_);
        line_->toPort_.clear();
        ++line_->purges_;
    }

    uint32_t TakeLineErrors() override
    {
        std::lock_guard lock(line_->mutex_);
        return std::exchange(line_->lineErrors_, 0);
    }

    ModemLines GetModemLines() override
    {
        std::lock_guard lock(line_->mutex_);
        ++line_->modemLineReads_;
        return line_->modemLines_;
    }

    bool SetDtr(bool on) override { return SetOutputs(&on, nullptr); }
    bool SetRts(bool on) override { return SetOutputs(nullptr, &on); }

    bool SetBreak(bool on) override
    {
        std::lock_guard lock(line_->mutex_);
        line_->break_ = on;
        return true;
    }

    // Lasts for the rest of this port's life, as nothing resets the flag, while other ports on the
    // line are unaffected.
    void Cancel() override
    {
        {
            std::lock_guard lock(line_->mutex_);
            cancelled_ = true;
        }
        line_->changed_.notify_all();
    }

private:
    // A null pointer leaves that output unchanged. The history grows only on a real change: from
    // both off, SetDtr(true) adds (true, false), and repeating it adds nothing.
    bool SetOutputs(const bool* dtr, const bool* rts)
    {
        std::lock_guard lock(line_->mutex_);
        bool before[2] = {line_->dtr_, line_->rts_};
        if (dtr)
            line_->dtr_ = *dtr;
        if (rts)
            line_->rts_ = *rts;
        if (before[0] != line_->dtr_ || before[1] != line_->rts_)
            line_->outputs_.emplace_back(line_->dtr_, line_->rts_);
        return true;
    }

    std::shared_ptr<FakeLine> line_;
    bool cancelled_ = false; // guarded by the line's mutex
};

// shared_from_this needs a line already owned by a shared_ptr, which Make guarantees.
std::unique_ptr<SerialPort> FakeLine::Open()
{
    std::lock_guard lock(mutex_);
    if (failOpen_)
        return nullptr;
    ++openPorts_;
    return std::make_unique<FakeSerialPort>(shared_from_this());
}

// Affects later Open calls only; ports already open keep working.
void FakeLine::FailOpen(bool fail)
{
    std::lock_guard lock(mutex_);
    failOpen_ = fail;
}

void FakeLine::FailSettings(bool fail)
{
    std::lock_guard lock(mutex_);
    failSettings_ = fail;
}

void FakeLine::FailWrites(bool fail)
{
    std::lock_guard lock(mutex_);
    failWrites_ = fail;
}

void FakeLine::Send(const std::vector<uint8_t>& bytes)
{
    {
        std::lock_guard lock(mutex_);
        toPort_.insert(toPort_.end(), bytes.begin(), bytes.end());
    }
    changed_.notify_all();
}

void FakeLine::SetResponder(Responder responder)
{
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<uint8_t> FakeLine::TakeWritten()
{
    std::lock_guard lock(mutex_);
    return std::exchange(written_, {});
}

// Returns false on timeout. The bytes are only counted, not removed, and the count starts again
// from zero after TakeWritten.
bool FakeLine::WaitForWritten(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return written_.size() >= count; });
}

void FakeLine::RaiseLineErrors(uint32_t bits)
{
    {
        std::lock_guard lock(mutex_);
        // Bits accumulate until a port takes them: raising 1 and then 4 reports 5.
        lineErrors_ |= bits;
    }
    changed_.notify_all();
}

// Nobody is woken, because no wait depends on the modem lines; a port sees the new state at its
// next GetModemLines.
void FakeLine::SetModemLines(const ModemLines& lines)
{
    std::lock_guard lock(mutex_);
    modemLines_ = lines;
}

SerialSettings FakeLine::Settings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}

bool FakeLine::Dtr() const
{
    std::lock_guard lock(mutex_);
    return dtr_;
}

bool FakeLine::Rts() const
{
    std::lock_guard lock(mutex_);
    return rts_;
}

bool FakeLine::Break() const
{
    std::lock_guard lock(mutex_);
    return break_;
}

int FakeLine::Purges() const
{
    std::lock_guard lock(mutex_);
    return purges_;
}

int FakeLine::ModemLineReads() const
{
    std::lock_guard lock(mutex_);
    return modemLineReads_;
}

int FakeLine::OpenPorts() const
{
    std::lock_guard lock(mutex_);
    return openPorts_;
}

// Returns a copy made under the lock, so the caller can examine it while ports go on adding
// entries.
std::vector<SerialSettings> FakeLine::SettingsHistory() const
{
    std::lock_guard lock(mutex_);
    return settingsHistory_;
}

std::vector<std::pair<bool, bool>> FakeLine::OutputHistory() const
{
    std::lock_guard lock(mutex_);
    return outputs_;
}

} // namespace qyr::os
