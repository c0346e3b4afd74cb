#include "seriallink/ComsLink.h"

#include "platform/os/MemoryBlock.h"
#include "platform/os/MessageBox.h"
#include "seriallink/LinkFrames.h"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

namespace qyr::link {
namespace {

using os::IoStatus;

constexpr auto kWriteTimeOut = std::chrono::milliseconds(500);
// How long the line must stay silent before a purge counts as done, and the most a purge
// waits for that on a line that keeps talking.
constexpr auto kDrainQuiet = std::chrono::milliseconds(10);
constexpr auto kDrainLimit = std::chrono::milliseconds(100);
// After an answer that came but was refused (or came in part), the next one may still be on
// its way: a slow ECU sends it up to a reply time-out later. The line must then stay silent
// that long (at most this), and the drain ends at the latest after three such silences.
constexpr auto kPatientQuietLimit = std::chrono::milliseconds(1000);
constexpr int kPatientLimitQuiets = 3;
constexpr const char* kBoxCaption = "Comms Server";
// How much longer a bulk transfer's answer is waited for after its time-out (at least one
// time-out more): a busy machine or a slow line delivers it late.
constexpr auto kLatePatience = std::chrono::milliseconds(1000);

// InitComs and SetBaudRate accept different lists (150 and 28800 only at InitComs; 56000,
// 128000 and 256000 only later).
constexpr std::array<int32_t, 14> kInitRates = {110,  150,   300,   600,   1200,  2400,  4800,
                                                9600, 14400, 19200, 28800, 38400, 57600, 115200};
constexpr std::array<int32_t, 15> kSetRates = {110,   300,   600,    1200,   2400,
                                               4800,  9600,  14400,  19200,  38400,
                                               56000, 57600, 115200, 128000, 256000};

template <size_t N> bool Listed(const std::array<int32_t, N>& rates, int32_t baud)
{
    return std::find(rates.begin(), rates.end(), baud) != rates.end();
}

char LetterOf(os::Parity parity)
{
    switch (parity) {
    case os::Parity::Even:
        return 'E';
    case os::Parity::Mark:
        return 'M';
    case os::Parity::Odd:
        return 'O';
    case os::Parity::Space:
        return 'S';
    case os::Parity::None:
        break;
    }
    return 'N';
}

std::optional<os::Parity> ParityOf(char letter)
{
    switch (letter) {
    case 'E':
        return os::Parity::Even;
    case 'M':
        return os::Parity::Mark;
    case 'N':
        return os::Parity::None;
    case 'O':
        return os::Parity::Odd;
    case 'S':
        return os::Parity::Space;
    default:
        return std::nullopt;
    }
}

// The port's stop bits from InitComs's code. The settings are built from a text that carries
// the code as a count ("COM1:9600,O,8,1"): 1 is one stop bit and 2 two, whatever the code
// means to SetStop, which sets the port's own field (1 there is one and a half). 0 is no count;
// as the port's own code it is one stop bit, so both readings agree.
os::StopBits StopBitsOfSettingsText(int32_t code)
{
    return code == 2 ? os::StopBits::Two : os::StopBits::One;
}

} // namespace

ComsLink::ComsLink(const LinkRules& rules, PortOpener opener)
    : rules_(rules), opener_(std::move(opener)), core_(rules, *this),
      timeOutMs_(rules.defaultTimeOutMs)
{
    if (!opener_) {
        opener_ = [](const std::string& name, std::string* error) {
            return os::OpenSerialPort(name, error);
        };
    }
}

ComsLink::~ComsLink()
{
    // A library unloaded while open must not leave its thread running code that is gone.
    CloseComs();
}

bool ComsLink::ParityAccepted(char letter) const
{
    if (!rules_.parityFromLetter)
        return letter == 'E' || letter == 'O';
    return ParityOf(letter).has_value();
}

int32_t ComsLink::InitComs(WindowHandle owner, int32_t, const char* port, int32_t baud,
                           int32_t parity, int32_t stopBits, int32_t dataBits,
                           const uint8_t* logHeader, int32_t slotCount, int32_t autoBaud)
{
    std::string failureBox;
    int32_t result = COMS_OK;
    {
        std::lock_guard lock(mutex_);
        // An open link is left exactly as it is.
        if (open_)
            return COMS_ALREADY_OPEN;
        if (slotCount < 0 || slotCount > kMaxLogSlots)
            return COMS_BAD_LOG;
        if (slotCount > 0 && (!logHeader || !LogHeaderValid(logHeader)))
            return COMS_BAD_LOG;
        const char letter = static_cast<char>(parity & 0xFF);
        if (!ParityAccepted(letter))
            return COMS_BAD_PARITY;
        if (stopBits < 0 || stopBits > 2)
            return COMS_BAD_STOP_BITS;
        if (dataBits != 7 && dataBits != 8)
            return COMS_BAD_DATA_BITS;
        if (!Listed(kInitRates, baud))
            return COMS_BAD_BAUD;

        portName_ = port ? port : "";
        owner_ = owner;
        // The settings text knows only odd and even; the port itself gets the letter's parity.
        parityLetter_ = letter == 'E' ? 'E' : 'O';
        portParity_ = rules_.parityFromLetter ? *ParityOf(letter) : *ParityOf(parityLetter_);
        stopCode_ = stopBits;
        dataBits_ = dataBits;
        core_.Reset(logHeader, slotCount, static_cast<uint32_t>(baud),
                    rules_.honourAutoBaudArgument ? autoBaud != 0 : true);

        result = OpenPort(failureBox);
        if (result == COMS_OK) {
            closing_ = false;
            paused_ = false;
            open_ = true;
            try {
                worker_ = std::thread(&ComsLink::WorkerMain, this);
            } catch (const std::system_error&) {
                open_ = false;
                port_.reset();
                result = COMS_OPEN_FAILED;
            }
        }
    }
    // Boxes go up without the lock: a modal box runs the caller's message loop.
    if (!failureBox.empty())
        os::ShowMessage(failureBox, kBoxCaption);
    return result;
}

int32_t ComsLink::OpenPort(std::string& failureBox)
{
    std::string error;
    auto port = opener_(portName_, &error);
    if (!port)
        return COMS_OPEN_FAILED;
    const os::SerialSettings settings{core_.Settings().baud, dataBits_, portParity_,
                                      StopBitsOfSettingsText(stopCode_)};
    if (!port->SetSettings(settings)) {
        failureBox = "Cannot set comm device state";
        return COMS_OPEN_FAILED;
    }
    // No break, and DTR and RTS low: the pot-box sequence starts from both lines off.
    port->SetBreak(false);
    port->SetDtr(false);
    port->SetRts(false);
    port->TakeLineErrors();
    port_ = std::move(port);
    // The answer to a request the last user of the port gave up may still be waiting or on its
    // way: the worker drops it before its first request.
    drainPending_ = true;
    return COMS_OK;
}

void ComsLink::CloseComs()
{
    {
        std::lock_guard lock(mutex_);
        if (!open_)
            return;
        open_ = false;
        closing_ = true;
        core_.SetStopping(true);
        if (port_)
            port_->Cancel();
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
    std::lock_guard lock(mutex_);
    port_.reset();
    closing_ = false;
}

int32_t ComsLink::PauseComs()
{
    {
        std::lock_guard lock(mutex_);
        if (!open_)
            return COMS_NOT_OPEN;
        if (paused_)
            return COMS_ALREADY_PAUSED;
        paused_ = true;
        if (port_)
            port_->Cancel();
    }
    wake_.notify_all();
    // The worker leaves its transfer at once (cancelled); then the port can close.
    std::lock_guard io(ioMutex_);
    std::lock_guard lock(mutex_);
    port_.reset();
    return COMS_OK;
}

int32_t ComsLink::RestartComs()
{
    std::string failureBox;
    int32_t result;
    {
        std::lock_guard lock(mutex_);
        if (!open_)
            return COMS_NOT_OPEN;
        if (!paused_)
            return COMS_NOT_PAUSED;
        result = OpenPort(failureBox);
        if (result == COMS_OK)
            paused_ = false;
    }
    if (result == COMS_OK)
        wake_.notify_all();
    if (!failureBox.empty())
        os::ShowMessage(failureBox, kBoxCaption);
    return result;
}

void ComsLink::HaltRead()
{
    std::lock_guard lock(mutex_);
    core_.SetHalted(true);
}

void ComsLink::ContinueRead()
{
    std::lock_guard lock(mutex_);
    core_.SetHalted(false);
}

int32_t ComsLink::SetTimeOut(int32_t milliseconds)
{
    std::lock_guard lock(mutex_);
    timeOutMs_ = milliseconds;
    return milliseconds;
}

int32_t ComsLink::SetBaudRate(int32_t baud)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    if (!Listed(kSetRates, baud))
        return COMS_BAD_BAUD;
    return SetBaudRateLocked(static_cast<uint32_t>(baud));
}

int32_t ComsLink::SetBaudRateLocked(uint32_t baud)
{
    os::SerialSettings settings;
    if (!port_ || !port_->GetSettings(settings))
        return COMS_GET_STATE_FAILED;
    if (settings.baud != baud) {
        settings.baud = baud;
        if (!port_->SetSettings(settings))
            return COMS_SET_STATE_FAILED;
    }
    core_.SetBaud(baud, false);
    return COMS_OK;
}

int32_t ComsLink::GetBaudRate()
{
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(core_.Settings().baud);
}

// Reads the port's settings, lets change alter them, and writes them back only when they
// differ. Lock held by the caller.
template <typename Change> int32_t ComsLink::ChangeSetting(Change change)
{
    os::SerialSettings settings;
    if (!port_ || !port_->GetSettings(settings))
        return COMS_GET_STATE_FAILED;
    os::SerialSettings changed = settings;
    change(changed);
    if (changed != settings && !port_->SetSettings(changed))
        return COMS_SET_STATE_FAILED;
    return COMS_OK;
}

int32_t ComsLink::SetData(int32_t dataBits)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    if (dataBits < 4 || dataBits > 8)
        return COMS_BAD_DATA_BITS;
    return ChangeSetting([&](os::SerialSettings& s) { s.dataBits = dataBits; });
}

int32_t ComsLink::SetParity(int32_t parity)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    auto wanted = ParityOf(static_cast<char>(parity & 0xFF));
    if (!wanted)
        return COMS_BAD_PARITY;
    return ChangeSetting([&](os::SerialSettings& s) { s.parity = *wanted; });
}

int32_t ComsLink::SetStop(int32_t stopBits)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    if (stopBits < 0 || stopBits > 2)
        return COMS_BAD_STOP_BITS;
    return ChangeSetting(
        [&](os::SerialSettings& s) { s.stopBits = static_cast<os::StopBits>(stopBits); });
}

int32_t ComsLink::SetBigEndian(int32_t bigEndian)
{
    std::lock_guard lock(mutex_);
    core_.SetBigEndian(bigEndian != 0);
    return COMS_OK;
}

int32_t ComsLink::GetCommandCount()
{
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(core_.CommandCount());
}

int32_t ComsLink::AddReadParameter(WindowHandle window, const uint8_t* frame, int32_t rateClass,
                                   int32_t key)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    return core_.AddReadParameter(window, frame, rateClass, key);
}

int32_t ComsLink::ClearReadParameter(WindowHandle window, const uint8_t* frame, int32_t rateClass,
                                     int32_t key)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    return core_.ClearReadParameter(window, frame, rateClass, key);
}

int32_t ComsLink::AddCommandParameter(WindowHandle window, const uint8_t* frame, int32_t key)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    return core_.AddCommandParameter(window, frame, key);
}

int32_t ComsLink::ClearCommandParameter(const uint8_t* frame, int32_t key)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    return core_.ClearCommandParameter(frame, key);
}

int32_t ComsLink::AddQuery(WindowHandle window, const uint8_t* data, int32_t key,
                           int32_t sendLength, int32_t replyLength)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    return core_.AddQuery(window, data, key, sendLength, replyLength);
}

int32_t ComsLink::AddFlagData(WindowHandle window, int32_t mask)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    return core_.AddFlagData(window, mask);
}

int32_t ComsLink::ClearFlagData(WindowHandle window, int32_t mask)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    return core_.ClearFlagData(window, mask);
}

int32_t ComsLink::SetLog(const uint8_t* header, int32_t slotCount)
{
    std::lock_guard lock(mutex_);
    return core_.SetLog(header, slotCount);
}

int32_t ComsLink::AddComOk(const uint8_t* frame)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    return core_.AddComOk(frame);
}

void ComsLink::ClearComOk()
{
    std::lock_guard lock(mutex_);
    core_.ClearComOk();
}

int32_t ComsLink::Dump(WindowHandle window, int32_t selector, int32_t baud, int32_t option1,
                       int32_t option2, bool keepParity)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    if (int32_t refused = core_.Dump().Check(selector))
        return refused;
    os::SerialSettings settings;
    if (!port_ || !port_->GetSettings(settings))
        return COMS_GET_STATE_FAILED;
    core_.Dump().Start(window, static_cast<uint8_t>(selector & 0xFF), static_cast<uint32_t>(baud),
                       option1 != 0, option2 != 0, keepParity, settings.baud,
                       LetterOf(settings.parity));
    return COMS_OK;
}

void ComsLink::AbortDump()
{
    std::lock_guard lock(mutex_);
    core_.Dump().Abort();
}

void ComsLink::ExitDump()
{
    std::lock_guard lock(mutex_);
    core_.Dump().Exit();
}

int32_t ComsLink::ISP(WindowHandle window, int32_t selector, int32_t blockCount, int32_t baud,
                      int32_t blockSize, const uint8_t* data)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    if (int32_t refused = core_.Isp().Check(selector, blockCount, blockSize, data))
        return refused;
    os::SerialSettings settings;
    if (!port_ || !port_->GetSettings(settings))
        return COMS_GET_STATE_FAILED;
    core_.Isp().Start(window, static_cast<uint8_t>(selector & 0xFF),
                      static_cast<uint16_t>(blockCount & 0xFFFF), static_cast<uint32_t>(baud),
                      static_cast<size_t>(blockSize), data, settings.baud,
                      LetterOf(settings.parity));
    return COMS_OK;
}

int32_t ComsLink::AddPotBox(WindowHandle window)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    return core_.PotBoxes().Add(window);
}

int32_t ComsLink::DelPotBox(WindowHandle window)
{
    std::lock_guard lock(mutex_);
    if (!open_)
        return COMS_NOT_OPEN;
    return core_.PotBoxes().Remove(window);
}

// ---- LinkHost ----

bool ComsLink::Post(WindowHandle window, uint32_t message, WParam wParam, LParam lParam)
{
    // Posted once the lock is let go (UnlockAndDeliver), in the order the core made them.
    outbox_.push_back({window, message, wParam, lParam});
    return true;
}

bool ComsLink::PostBlock(WindowHandle window, uint32_t message, WParam wParam, void* block)
{
    outbox_.push_back({window, message, wParam, reinterpret_cast<LParam>(block), true});
    return true;
}

uint32_t ComsLink::TakeLineErrors()
{
    return port_ ? port_->TakeLineErrors() : 0;
}

void ComsLink::Purge()
{
    if (port_)
        port_->Purge();
    drainPending_ = true;
    drainPatient_ = drainPatient_ || answerHeard_;
}

// A reply that arrives after its request was given up (timed out, refused as a bad reply, or
// cancelled when the port was closed and opened again) would be read as the answer to the
// next request, and every answer after it would stay one behind: idle polls take any answer,
// so the link would look well while every command failed. So what is still on its way is
// read and dropped until the line has been silent for a moment.
size_t ComsLink::DrainLateReplies(os::SerialPort& port, std::chrono::milliseconds quiet)
{
    uint8_t scratch[256];
    size_t dropped = 0;
    const auto limit = std::chrono::steady_clock::now() +
                       (quiet > kDrainQuiet ? quiet * kPatientLimitQuiets : kDrainLimit);
    while (std::chrono::steady_clock::now() < limit) {
        const auto read = port.Read(scratch, sizeof scratch, quiet);
        const bool talking = read.status == IoStatus::Done || read.status == IoStatus::TimedOut;
        if (!talking || read.count == 0)
            break;
        dropped += read.count;
    }
    port.Purge();
    return dropped;
}

int32_t ComsLink::ApplyBaudRate(uint32_t baud, bool restoring)
{
    const auto rate = static_cast<int32_t>(baud);
    const bool accepted = Listed(kSetRates, rate) || (restoring && Listed(kInitRates, rate));
    if (!accepted)
        return COMS_BAD_BAUD;
    return SetBaudRateLocked(baud);
}

int32_t ComsLink::ApplyParity(char letter)
{
    auto wanted = ParityOf(letter);
    if (!wanted)
        return COMS_BAD_PARITY;
    return ChangeSetting([&](os::SerialSettings& s) { s.parity = *wanted; });
}

void ComsLink::ShowBox(const char* text, const char* caption)
{
    boxes_.emplace_back(text, caption);
}

// ---- Worker ----

void ComsLink::WorkerMain()
{
    std::vector<uint8_t> reply(kMaxQueryLength);
    {
        std::lock_guard lock(mutex_);
        core_.Start();
    }
    for (;;) {
        {
            // Boxes held back during the last round go up now, with the transfer lock free.
            std::unique_lock lock(mutex_);
            UnlockAndDeliver(lock, false);
        }
        std::unique_lock io(ioMutex_);
        std::unique_lock lock(mutex_);
        core_.ApplyPendingToggle();
        if (closing_)
            break;
        if (paused_ || !port_) {
            // Nothing is sent while paused; only a restart or the stop request wakes us.
            io.unlock();
            Deliver(lock, false);
            wake_.wait(lock, [&] { return closing_ || (!paused_ && port_); });
            continue;
        }
        os::SerialPort& port = *port_; // lives while we hold io

        // Pot boxes: the input lines under the last outputs, then the next outputs. The input
        // lines are read only while a window watches them: each read is a system call per
        // turn, and one that fails on a pseudo-terminal.
        const os::ModemLines lines =
            core_.PotBoxes().Watched() ? port.GetModemLines() : os::ModemLines{};
        auto [dtr, rts] = core_.PotBoxes().Step(lines);
        port.SetDtr(dtr);
        port.SetRts(rts);

        if (std::exchange(drainPending_, false)) {
            // A line that answered nothing costs no more than a moment's silence.
            const auto quiet = std::exchange(drainPatient_, false)
                                   ? std::clamp(std::chrono::milliseconds(timeOutMs_), kDrainQuiet,
                                                kPatientQuietLimit)
                                   : kDrainQuiet;
            UnlockAndDeliver(lock, true);
            const size_t dropped = DrainLateReplies(port, quiet);
            lock.lock();
            core_.OnDrained(dropped);
            if (closing_ || paused_)
                continue;
        }
        bool cancelled = false;
        // When the last request went out: an answer read whole sooner than its transfer
        // takes after it was on its way before it.
        std::optional<std::chrono::steady_clock::time_point> writtenAt;
        while (auto request = core_.NextWrite()) {
            if (request->bytes.empty()) {
                // Only an answer on its way is waited for.
                core_.OnWritten(request->id, true);
                continue;
            }
            UnlockAndDeliver(lock, true);
            // Timed as it leaves: taken after the write returns and the lock is ours again, the
            // time on a busy machine would be short by the scheduler's delays, and an answer at
            // the line's pace read as one that came too soon.
            const auto leaving = std::chrono::steady_clock::now();
            auto written = port.Write(request->bytes.data(), request->bytes.size(), kWriteTimeOut);
            lock.lock();
            if (written.status == IoStatus::Cancelled) {
                core_.OnWriteCancelled(request->id);
                cancelled = true;
                break;
            }
            if (written.status == IoStatus::Done)
                writtenAt = leaving;
            core_.OnWritten(request->id, written.status == IoStatus::Done);
        }
        if (cancelled)
            continue;

        const size_t expected = std::min(core_.ExpectedReplyLength(), reply.size());
        const auto timeout = std::chrono::milliseconds(std::max(timeOutMs_, 0));
        UnlockAndDeliver(lock, true);
        const auto started = std::chrono::steady_clock::now();
        auto read = port.Read(reply.data(), expected, timeout);
        lock.lock();
        if (read.status == IoStatus::TimedOut && core_.WaitsForLateReply(read.count) && !closing_ &&
            !paused_) {
            // A late answer is read on where it stopped; nothing is purged meanwhile.
            UnlockAndDeliver(lock, true);
            auto rest = port.Read(reply.data() + read.count, expected - read.count,
                                  std::max(timeout, kLatePatience));
            lock.lock();
            read = {read.count + rest.count, rest.status};
        }
        // An ordinary request's answer came, whole or in part: if the core refuses it, the
        // ECU answers but later than asked, and the drain waits as long as an answer may take.
        // (A job's answers have listens of their own; a rate search hears noise; the error reply
        // is the ECU's own refusal, in step, with nothing behind it.)
        answerHeard_ = read.count > 0 && core_.InFlight() &&
                       core_.Current().kind != RequestKind::Query && !core_.Searching() &&
                       !IsErrorReply(reply.data(), read.count);
        switch (read.status) {
        case IoStatus::Done: {
            // (Taken before the write and after the read, the time is never less than the
            // line's.)
            const int64_t sinceWrittenUs =
                writtenAt ? std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - *writtenAt)
                                .count()
                          : -1;
            core_.OnReply(reply.data(), read.count, sinceWrittenUs);
            break;
        }
        case IoStatus::TimedOut:
            core_.OnTimeOut(read.count);
            break;
        case IoStatus::LineEvent:
            core_.OnLineEvent();
            break;
        case IoStatus::Failed:
            core_.OnReadFailed();
            // A device that fails at once (unplugged) must not make the loop spin: the
            // failure takes the time a time-out would.
            io.unlock();
            Deliver(lock, false);
            wake_.wait_until(lock, started + timeout, [&] { return closing_ || paused_; });
            break;
        case IoStatus::Cancelled:
            break;
        }
        answerHeard_ = false;
    }
    // The worker closes the port itself on the way out.
    std::unique_lock lock(mutex_);
    port_.reset();
    UnlockAndDeliver(lock, false);
}

void ComsLink::UnlockAndDeliver(std::unique_lock<std::mutex>& lock, bool transferLockHeld)
{
    // A box waits for the program's UI thread, which may itself be waiting for the transfer
    // lock (PauseComs): while that lock is held, a box and what was posted after it wait for
    // the end of the round.
    if (transferLockHeld && !boxes_.empty()) {
        lock.unlock();
        return;
    }
    auto posts = std::exchange(outbox_, {});
    auto boxes = std::exchange(boxes_, {});
    lock.unlock();
    for (const auto& [text, caption] : boxes)
        os::ShowMessage(text, caption, os::MsgIcon::Error);
    for (const auto& post : posts) {
        if (!post.ownsBlock) {
            os::PostMessage(post.window, post.message, post.wParam, post.lParam);
            continue;
        }
        // A block nobody can receive is still ours to free.
        auto* block = reinterpret_cast<void*>(post.lParam);
        if (!os::PostBlockMessage(post.window, post.message, post.wParam, block))
            os::MemBlockFree(block);
    }
}

void ComsLink::Deliver(std::unique_lock<std::mutex>& lock, bool transferLockHeld)
{
    UnlockAndDeliver(lock, transferLockHeld);
    lock.lock();
}

} // namespace qyr::link
