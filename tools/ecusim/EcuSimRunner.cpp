#include "tools/ecusim/EcuSimRunner.h"

#include "platform/os/SerialPort.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace qyr::ecusim {
namespace {

using Clock = std::chrono::steady_clock;

// Silence after part of a request longer than this drops the part.
constexpr auto kInterByteTimeOut = std::chrono::milliseconds(100);

} // namespace

Clock::duration LineByteTime(const os::SerialSettings& line)
{
    if (line.baud == 0)
        return Clock::duration::zero();
    // Counted in half bits, for one and a half stop bits.
    const int stopHalves = line.stopBits == os::StopBits::One          ? 2
                           : line.stopBits == os::StopBits::OneAndHalf ? 3
                                                                       : 4;
    const int halves = 2 * (1 + line.dataBits + (line.parity != os::Parity::None)) + stopHalves;
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(int64_t(halves) * 500'000'000LL) / line.baud);
}

EcuSimRunner::EcuSimRunner() = default;

EcuSimRunner::~EcuSimRunner()
{
    Stop();
}

bool EcuSimRunner::Start()
{
    if (thread_.joinable())
        return true;
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        error_ = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    // Our own slave descriptor keeps the line alive while the link closes and reopens it.
    // It starts raw, as the link will leave it; the link sets its own settings on open.
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    portPath_ = name;
    // Measured before anyone else opens the line, while our slave end still reads it.
    hopToEcu_ = MeasureHop(slave_, master_);
    hopToLink_ = MeasureHop(master_, slave_);
    stop_ = false;
    late_.Start(master_);
    thread_ = std::thread(&EcuSimRunner::Run, this);
    if (engine_)
        engineThread_ = std::thread(&EcuSimRunner::RunEngine, this);
    return true;
}

void EcuSimRunner::Stop()
{
    if (thread_.joinable()) {
        stop_ = true;
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
        if (engineThread_.joinable())
            engineThread_.join();
    }
    late_.Stop();
    for (int* fd : {&master_, &slave_, &wakeFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void EcuSimRunner::SetEngine(EngineModel* engine, double speed)
{
    engine_ = engine;
    engineSpeed_ = speed > 0 ? speed : 1.0;
}

void EcuSimRunner::RunEngine()
{
    // One step every 10 ms of simulated time, on a fixed schedule so slow steps do not add up
    // to drift; after a long stall (a stopped debugger) the engine goes on from now.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(kEngineStepMs / engineSpeed_));
    auto next = Clock::now() + period;
    while (WaitUntil(next)) {
        engine_->Advance(kEngineStepMs);
        next += period;
        if (Clock::now() - next > std::chrono::seconds(1))
            next = Clock::now() + period;
    }
}

Clock::duration EcuSimRunner::MeasureHop(int from, int to)
{
    Clock::duration shortest = Clock::duration::max();
    for (int i = 0; i < 16; ++i) {
        const uint8_t probe = 0;
        const auto sent = Clock::now();
        if (::write(from, &probe, 1) != 1)
            return Clock::duration::zero();
        pollfd fd{to, POLLIN, 0};
        if (poll(&fd, 1, 1000) != 1)
            return Clock::duration::zero();
        const auto arrived = Clock::now();
        uint8_t byte;
        [[maybe_unused]] auto n = ::read(to, &byte, 1);
        shortest = std::min(shortest, arrived - sent);
    }
    return shortest;
}

bool EcuSimRunner::WaitUntil(Clock::time_point deadline)
{
    while (!stop_) {
        auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return true;
        auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd fd{wakeFd_, POLLIN, 0};
        ppoll(&fd, 1, &wait, nullptr);
    }
    return false;
}

void EcuSimRunner::Run()
{
    // Pacing sleeps are a fraction of a millisecond; the default timer slack would swamp them.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
    std::vector<uint8_t> input;
    Clock::time_point firstByte{};
    Clock::time_point lastByte{};
    uint8_t buffer[1024];
    while (!stop_) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, 200) < 0 && errno != EINTR)
            break;
        if (stop_)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        // A unit frames its requests by time as well as by length: the bytes of one request
        // come back to back, and part of one that silence follows is dropped. A stray byte (an
        // abort sent again after the ECU left its dump) is never the start of a request heard
        // a second later.
        const auto arrived = Clock::now();
        if (!input.empty() && arrived - lastByte > kInterByteTimeOut)
            input.clear();
        lastByte = arrived;
        if (input.empty())
            firstByte = arrived;
        input.insert(input.end(), buffer, buffer + n);

        for (;;) {
            os::SerialSettings line;
            os::ReadLineSettings(master_, line);
            auto handled = ecu_.Handle(input, line.baud);
            if (!handled)
                break;
            // On a line the request's last byte arrives n byte times after the link wrote it,
            // which was one terminal hop before we saw it; the reply must reach the link m byte
            // times after that, and our write takes another hop to get there.
            const bool pace = pacing_;
            // A pseudo-terminal shows no parity whatever the link set.
            if (line.parity == os::Parity::None && lineParity_)
                line.parity = os::Parity::Even;
            const auto byteTime = pace ? LineByteTime(line) : Clock::duration::zero();
            const auto requestEnd =
                pace ? std::max(firstByte, firstByte - hopToEcu_ +
                                               static_cast<long>(handled->consumed) * byteTime)
                     : firstByte;
            if (!handled->reply.empty()) {
                const auto delay =
                    Clock::duration(answerDelay_) + (handled->kind == SimRequest::Write
                                                         ? Clock::duration(writeDelay_)
                                                         : Clock::duration::zero());
                const auto replyEnd =
                    requestEnd + static_cast<long>(handled->reply.size()) * byteTime + delay;
                // An answer a fault holds back goes out on its own while the ECU hears on.
                if (handled->late.count() > 0 || late_.Holding()) {
                    late_.Send(handled->reply, replyEnd + handled->late -
                                                   (pace ? hopToLink_ : Clock::duration::zero()));
                    input.erase(input.begin(),
                                input.begin() + static_cast<long>(handled->consumed));
                    firstByte = std::max(requestEnd, firstByte);
                    continue;
                }
                if ((pace || delay > Clock::duration::zero()) &&
                    !WaitUntil(replyEnd - (pace ? hopToLink_ : Clock::duration::zero())))
                    return;
                size_t written = 0;
                while (written < handled->reply.size() && !stop_) {
                    ssize_t w = ::write(master_, handled->reply.data() + written,
                                        handled->reply.size() - written);
                    if (w > 0)
                        written += static_cast<size_t>(w);
                    else if (errno != EAGAIN && errno != EINTR)
                        break;
                    else
                        WaitUntil(Clock::now() + std::chrono::microseconds(200));
                }
            }
            input.erase(input.begin(), input.begin() + static_cast<long>(handled->consumed));
            firstByte = std::max(requestEnd, firstByte);
        }
    }
}

} // namespace qyr::ecusim
