#pragma once

// One link: the port, the worker thread that owns it, and the exported functions' checks.
// The library holds one per process (Exports.cpp); tests make their own over a fake port.

#include "platform/os/SerialPort.h"
#include "seriallink/LinkCore.h"
#include "seriallink/LinkRules.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qyr::link {

class ComsLink final : private LinkHost
{
public:
    using PortOpener =
        std::function<std::unique_ptr<os::SerialPort>(const std::string& name, std::string* error)>;

    // Without an opener, ports are opened by name (OpenSerialPort).
    explicit ComsLink(const LinkRules& rules = kCurrentRules, PortOpener opener = {});
    ~ComsLink() override;
    ComsLink(const ComsLink&) = delete;
    ComsLink& operator=(const ComsLink&) = delete;

    int32_t InitComs(WindowHandle owner, int32_t word, const char* port, int32_t baud,
                     int32_t parity, int32_t stopBits, int32_t dataBits, const uint8_t* logHeader,
                     int32_t slotCount, int32_t autoBaud);
    void CloseComs();
    int32_t PauseComs();
    int32_t RestartComs();
    void HaltRead();
    void ContinueRead();
    int32_t SetTimeOut(int32_t milliseconds);
    int32_t SetBaudRate(int32_t baud);
    int32_t GetBaudRate();
    int32_t SetData(int32_t dataBits);
    int32_t SetParity(int32_t parity);
    int32_t SetStop(int32_t stopBits);
    int32_t SetBigEndian(int32_t bigEndian);
    int32_t GetCommandCount();

    int32_t AddReadParameter(WindowHandle window, const uint8_t* frame, int32_t rateClass,
                             int32_t key);
    int32_t ClearReadParameter(WindowHandle window, const uint8_t* frame, int32_t rateClass,
                               int32_t key);
    int32_t AddCommandParameter(WindowHandle window, const uint8_t* frame, int32_t key);
    int32_t ClearCommandParameter(const uint8_t* frame, int32_t key);
    int32_t AddQuery(WindowHandle window, const uint8_t* data, int32_t key, int32_t sendLength,
                     int32_t replyLength);
    int32_t AddFlagData(WindowHandle window, int32_t mask);
    int32_t ClearFlagData(WindowHandle window, int32_t mask);
    int32_t SetLog(const uint8_t* header, int32_t slotCount);
    int32_t AddComOk(const uint8_t* frame);
    void ClearComOk();

    int32_t Dump(WindowHandle window, int32_t selector, int32_t baud, int32_t option1,
                 int32_t option2, bool keepParity);
    void AbortDump();
    void ExitDump();
    int32_t ISP(WindowHandle window, int32_t selector, int32_t blockCount, int32_t baud,
                int32_t blockSize, const uint8_t* data);
    int32_t AddPotBox(WindowHandle window);
    int32_t DelPotBox(WindowHandle window);

    // Runs f on the core under the lock (tests look at the scheduler's state this way).
    template <typename F> auto Inspect(F f)
    {
        std::lock_guard lock(mutex_);
        return f(static_cast<const LinkCore&>(core_));
    }
    // The same with the core writable, for tests that set a limit no line can reach.
    template <typename F> auto Adjust(F f)
    {
        std::lock_guard lock(mutex_);
        return f(core_);
    }

private:
    // LinkHost: called by the core with the lock held.
    bool Post(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) override;
    bool PostBlock(WindowHandle window, uint32_t message, WParam wParam, void* block) override;
    uint32_t TakeLineErrors() override;
    void Purge() override;
    int32_t ApplyBaudRate(uint32_t baud, bool restoring) override;
    int32_t ApplyParity(char letter) override;
    void ShowBox(const char* text, const char* caption) override;

    bool ParityAccepted(char letter) const;
    int32_t OpenPort(std::string& failureBox);
    int32_t SetBaudRateLocked(uint32_t baud);
    template <typename Change> int32_t ChangeSetting(Change change);
    void WorkerMain();
    // The bytes read and dropped.
    size_t DrainLateReplies(os::SerialPort& port, std::chrono::milliseconds quiet);
    // Lets go of the lock and then posts what the core queued: no receiver's post hook ever
    // runs under the lock, and no box under the transfer lock. Deliver takes the lock again
    // afterwards.
    void UnlockAndDeliver(std::unique_lock<std::mutex>& lock, bool transferLockHeld);
    void Deliver(std::unique_lock<std::mutex>& lock, bool transferLockHeld);

    const LinkRules& rules_;
    PortOpener opener_;

    // The one lock over every table and setting that the exports and the worker share; it is
    // never held across a port read or write.
    std::mutex mutex_;
    std::condition_variable wake_;
    // Held by the worker across each write and read, so PauseComs can close the port only
    // once no transfer uses it.
    std::mutex ioMutex_;

    LinkCore core_;
    std::vector<os::WindowMessage> outbox_;
    std::vector<std::pair<std::string, std::string>> boxes_;
    std::unique_ptr<os::SerialPort> port_;
    std::thread worker_;
    bool open_ = false;
    bool paused_ = false;
    bool closing_ = false;

    std::string portName_;
    WindowHandle owner_ = 0;
    char parityLetter_ = 'N';                  // as the settings text knows it: 'E' or 'O'
    os::Parity portParity_ = os::Parity::None; // what the port really runs with
    int32_t stopCode_ = 0;
    int32_t dataBits_ = 8;
    int32_t timeOutMs_;
    // Set by a purge and by opening the port: before the next request goes out, whatever is
    // still arriving is read and dropped (see DrainLateReplies).
    bool drainPending_ = false;
    // Set by a purge that follows an answer the core refused or that came in part: the drain
    // then waits for the line to be silent as long as a reply may take.
    bool drainPatient_ = false;
    // While the worker hands the core what the last read heard: an ordinary request's answer
    // came, whole or in part.
    bool answerHeard_ = false;
};

} // namespace qyr::link
