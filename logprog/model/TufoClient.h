#pragma once

// The FTP client the Tufo logger is reached through (libcurl): a login kept between
// operations, image transfers, active data connections, upload, download, delete and the
// logger's own command lines. Each operation blocks its caller, so the windows run it on a
// worker thread; the progress callback runs on that thread too. No operation waits for ever:
// one that makes no progress for the stall limit fails.
#include "logprog/model/TufoLog.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qyr::logmodel {

inline constexpr std::chrono::milliseconds TufoStallLimit{30000};

class TufoClient
{
public:
    // Bytes moved so far of the transfer's total (0 when the size is not known yet).
    using ProgressFn = std::function<void(int64_t done, int64_t total)>;

    explicit TufoClient(TufoLogin login);
    ~TufoClient();
    TufoClient(const TufoClient&) = delete;
    TufoClient& operator=(const TufoClient&) = delete;

    void SetProgress(ProgressFn progress) { progress_ = std::move(progress); }
    void SetStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }
    // The clock the stall limit is measured on (steady_clock's unless set); called on the
    // worker thread.
    using StallClock = std::function<std::chrono::steady_clock::time_point()>;
    void SetStallClock(StallClock clock) { stallClock_ = std::move(clock); }

    // Logs in; the session stays open for the operations that follow.
    bool Connect();
    // Transfers in image mode ("TYPE I"); a download replaces local only once it is complete.
    bool Upload(const std::string& localFile, const std::string& remoteName);
    bool Download(const std::string& remoteName, const std::string& localFile);
    bool Delete(const std::string& remoteName);
    // One command line sent as it stands ("TIME09:05:07").
    bool Command(const std::string& line);
    // Ends the operation under way (from any thread); it fails.
    void Cancel() { cancelled_ = true; }
    void Disconnect();

    // Why the last operation failed, without the login's secrets.
    const std::string& Error() const { return error_; }

private:
    struct Transfer;
    bool Perform(const std::string& remoteName, const std::function<void(void*)>& setUp,
                 Transfer& transfer);
    std::string Url(const std::string& remoteName) const;
    std::chrono::steady_clock::time_point Now() const;
    static int Progress(void* self, int64_t dlTotal, int64_t dlNow, int64_t ulTotal, int64_t ulNow);

    TufoLogin login_;
    void* curl_ = nullptr;
    ProgressFn progress_;
    std::chrono::milliseconds stallLimit_ = TufoStallLimit;
    StallClock stallClock_;
    std::atomic<bool> cancelled_{false};
    std::string error_;
    // The stall watch of the operation under way.
    int64_t lastMoved_ = -1;
    std::chrono::steady_clock::time_point lastChange_;
    bool stalled_ = false;
};

} // namespace qyr::logmodel
