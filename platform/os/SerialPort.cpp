#include "platform/os/SerialPort.h"

// termios2 (arbitrary baud rates) lives in the kernel's headers, which clash with <termios.h>;
// this file uses the kernel's interface throughout and never includes <termios.h>.
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace qyr::os {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool ToTermios(const SerialSettings& settings, termios2& t)
{
    tcflag_t size = 0;
    switch (settings.dataBits) {
    case 5:
        size = CS5;
        break;
    case 6:
        size = CS6;
        break;
    case 7:
        size = CS7;
        break;
    case 8:
        size = CS8;
        break;
    default:
        return false; // termios knows no 4-bit characters
    }
    if (settings.baud == 0)
        return false;
    // Raw bytes both ways, no flow control, no echo; parity errors are checked, and a bad
    // byte still arrives (as 0) so that the line-error counts, not a lost byte, report it.
    t.c_iflag = settings.parity == Parity::None ? 0 : INPCK;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = CREAD | CLOCAL | size | BOTHER;
    switch (settings.parity) {
    case Parity::None:
        break;
    case Parity::Odd:
        t.c_cflag |= PARENB | PARODD;
        break;
    case Parity::Even:
        t.c_cflag |= PARENB;
        break;
    case Parity::Mark:
        t.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case Parity::Space:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    }
    // One and a half stop bits exist only for 5-bit characters on some chips; two is the
    // nearest the driver offers.
    if (settings.stopBits != StopBits::One)
        t.c_cflag |= CSTOPB;
    t.c_ispeed = settings.baud;
    t.c_ospeed = settings.baud;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return true;
}

SerialSettings FromTermios(const termios2& t)
{
    SerialSettings settings;
    settings.baud = t.c_ospeed;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        settings.dataBits = 5;
        break;
    case CS6:
        settings.dataBits = 6;
        break;
    case CS7:
        settings.dataBits = 7;
        break;
    default:
        settings.dataBits = 8;
        break;
    }
    if (!(t.c_cflag & PARENB))
        settings.parity = Parity::None;
    else if (t.c_cflag & CMSPAR)
        settings.parity = (t.c_cflag & PARODD) ? Parity::Mark : Parity::Space;
    else
        settings.parity = (t.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
    settings.stopBits = (t.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
    return settings;
}

timespec Remaining(Clock::time_point deadline)
{
    auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

class TermiosPort final : public SerialPort
{
public:
    TermiosPort(int fd, int cancelFd) : fd_(fd), cancelFd_(cancelFd)
    {
        serial_icounter_struct counts{};
        countsKnown_ = ioctl(fd_, TIOCGICOUNT, &counts) == 0;
        if (countsKnown_)
            baseline_ = counts;
    }
    ~TermiosPort() override
    {
        // The exclusive flag belongs to the line, not to this descriptor: clear it, or the
        // next open fails while anything else still holds the line (a simulator does).
        ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        ::close(cancelFd_);
    }

    bool GetSettings(SerialSettings& out) override { return ReadLineSettings(fd_, out); }

    bool SetSettings(const SerialSettings& settings) override
    {
        termios2 t{};
        if (ioctl(fd_, TCGETS2, &t) != 0 || !ToTermios(settings, t))
            return false;
        // A pseudo-terminal keeps 8 bits without parity whatever it is given; the call
        // still succeeds there, as the line it stands for would.
        return ioctl(fd_, TCSETS2, &t) == 0;
    }

    IoResult Read(uint8_t* buffer, size_t size, std::chrono::milliseconds timeout) override
    {
        return Transfer(buffer, nullptr, size, timeout);
    }

    IoResult Write(const uint8_t* data, size_t size, std::chrono::milliseconds timeout) override
    {
        return Transfer(nullptr, data, size, timeout);
    }

    void Purge() override { ioctl(fd_, TCFLSH, TCIOFLUSH); }

    uint32_t TakeLineErrors() override
    {
        std::lock_guard lock(mutex_);
        serial_icounter_struct counts{};
        if (!countsKnown_ || ioctl(fd_, TIOCGICOUNT, &counts) != 0)
            return 0;
        uint32_t bits = ErrorBits(counts);
        baseline_ = counts;
        return bits;
    }

    ModemLines GetModemLines() override
    {
        int lines = 0;
        if (!modemLines_)
            return {};
        if (ioctl(fd_, TIOCMGET, &lines) != 0) {
            if (errno == ENOTTY || errno == EINVAL)
                modemLines_ = false;
            return {};
        }
        return {(lines & TIOCM_CTS) != 0, (lines & TIOCM_DSR) != 0, (lines & TIOCM_RNG) != 0,
                (lines & TIOCM_CAR) != 0};
    }

    bool SetDtr(bool on) override { return SetLine(TIOCM_DTR, on); }
    bool SetRts(bool on) override { return SetLine(TIOCM_RTS, on); }
    bool SetBreak(bool on) override { return ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0; }

    void Cancel() override
    {
        cancelled_.store(true);
        uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(cancelFd_, &one, sizeof one);
    }

private:
    bool SetLine(int line, bool on)
    {
        // The link sets its lines at every turn; a device without modem lines (a pseudo-terminal)
        // refuses each time, so it is asked once.
        if (!modemLines_)
            return false;
        if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0)
            return true;
        if (errno == ENOTTY || errno == EINVAL)
            modemLines_ = false;
        return false;
    }

    uint32_t ErrorBits(const serial_icounter_struct& counts) const
    {
        uint32_t bits = 0;
        if (counts.brk != baseline_.brk)
            bits |= LineError::Break;
        if (counts.frame != baseline_.frame)
            bits |= LineError::Framing;
        if (counts.overrun != baseline_.overrun)
            bits |= LineError::Overrun;
        if (counts.buf_overrun != baseline_.buf_overrun)
            bits |= LineError::RxOverflow;
        if (counts.parity != baseline_.parity)
            bits |= LineError::Parity;
        return bits;
    }

    bool LineErrorPending()
    {
        if (!countsKnown_)
            return false;
        std::lock_guard lock(mutex_);
        serial_icounter_struct counts{};
        return ioctl(fd_, TIOCGICOUNT, &counts) == 0 && ErrorBits(counts) != 0;
    }

    // One loop for both directions: exactly one of in and out is given.
    IoResult Transfer(uint8_t* in, const uint8_t* out, size_t size,
                      std::chrono::milliseconds timeout)
    {
        const auto deadline = Clock::now() + timeout;
        const short event = in ? POLLIN : POLLOUT;
        size_t done = 0;
        if (out) {
            if (cancelled_.load())
                return {0, IoStatus::Cancelled};
            // A line with room takes a request at once: the wait is asked for only when it is
            // full. An answer is waited for anyway, so a read starts with the wait.
            const ssize_t n = ::write(fd_, out, size);
            if (n > 0)
                done = static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return {0, IoStatus::Failed};
        }
        while (done < size) {
            if (in && LineErrorPending())
                return {done, IoStatus::LineEvent};
            pollfd fds[2] = {{fd_, event, 0}, {cancelFd_, POLLIN, 0}};
            timespec left = Remaining(deadline);
            int ready = ppoll(fds, 2, &left, nullptr);
            if (ready < 0 && errno != EINTR)
                return {done, IoStatus::Failed};
            if (fds[1].revents & POLLIN)
                return {done, IoStatus::Cancelled};
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL) && !(fds[0].revents & event))
                return {done, IoStatus::Failed};
            if (fds[0].revents & event) {
                ssize_t n = in ? ::read(fd_, in + done, size - done)
                               : ::write(fd_, out + done, size - done);
                if (n > 0)
                    done += static_cast<size_t>(n);
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    return {done, IoStatus::Failed};
            }
            if (done < size && Clock::now() >= deadline)
                return {done, IoStatus::TimedOut};
        }
        return {done, IoStatus::Done};
    }

    int fd_;
    int cancelFd_;
    // Cancel's mark, read before a write without asking the kernel (cancelFd_ wakes a wait).
    std::atomic<bool> cancelled_{false};
    // False once the device said it has no modem lines.
    std::atomic<bool> modemLines_{true};
    bool countsKnown_ = false;
    std::mutex mutex_;
    serial_icounter_struct baseline_{};
};

std::string Upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// "COM12" -> 12; 0 for anything else.
int ComNumber(std::string_view name)
{
    std::string upper = Upper(name);
    if (upper.size() < 4 || upper.compare(0, 3, "COM") != 0)
        return 0;
    int number = 0;
    for (size_t i = 3; i < upper.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(upper[i])) || number > 100000)
            return 0;
        number = number * 10 + (upper[i] - '0');
    }
    return number;
}

std::string PortMapFolder()
{
    const char* folder = std::getenv("QYR_PORTS");
    return folder ? folder : "";
}

// /dev/ttyS*, then ttyUSB*, then ttyACM*, each in numeric order.
std::vector<std::string> EnumerateDevices(const std::string& deviceFolder)
{
    static constexpr std::string_view families[] = {"ttyS", "ttyUSB", "ttyACM"};
    // One walk of the folder for all three families: /dev holds hundreds of entries and the
    // calibration program looks for its port as it starts.
    std::vector<std::pair<long, std::string>> found[std::size(families)];
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(deviceFolder, ec)) {
        std::string name = entry.path().filename().string();
        for (size_t f = 0; f < std::size(families); ++f) {
            const std::string_view family = families[f];
            if (name.size() <= family.size() || name.compare(0, family.size(), family) != 0)
                continue;
            std::string digits = name.substr(family.size());
            if (!std::all_of(digits.begin(), digits.end(),
                             [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                continue;
            found[f].emplace_back(std::strtol(digits.c_str(), nullptr, 10), entry.path().string());
        }
    }
    std::vector<std::string> devices;
    for (auto& family : found) {
        std::sort(family.begin(), family.end());
        for (auto& [number, path] : family)
            devices.push_back(std::move(path));
    }
    return devices;
}

// A map entry that the simulated ECU made has its owner's record beside it: ".COMn.lock",
// locked while the owner lives. A record held by nobody means the owner was killed; its link
// may name a terminal that another program has opened since, so the entry is passed over. An
// entry without a record (made by hand) always counts.
bool OwnerGone(const fs::path& entry)
{
    const fs::path record = entry.parent_path() / ("." + entry.filename().string() + ".lock");
    const int fd = ::open(record.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock probe
    {
    };
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool gone = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type == F_UNLCK;
    ::close(fd);
    return gone;
}

std::string StripDevicePrefix(std::string_view name)
{
    constexpr std::string_view prefix = "\\\\.\\";
    if (name.substr(0, prefix.size()) == prefix)
        name.remove_prefix(prefix.size());
    return std::string(name);
}

} // namespace

bool ReadLineSettings(int fd, SerialSettings& out)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
        return false;
    out = FromTermios(t);
    return true;
}

std::string ResolvePortName(std::string_view name, const std::string& portMapFolder,
                            const std::string& deviceFolder)
{
    std::string plain = StripDevicePrefix(name);
    if (plain.find('/') != std::string::npos)
        return plain;
    int number = ComNumber(plain);
    if (number <= 0)
        return "";
    std::string canonical = "COM" + std::to_string(number);
    if (!portMapFolder.empty()) {
        std::error_code ec;
        fs::path entry = fs::path(portMapFolder) / canonical;
        if (fs::exists(fs::symlink_status(entry, ec)) && !OwnerGone(entry))
            return entry.string();
    }
    auto devices = EnumerateDevices(deviceFolder);
    if (static_cast<size_t>(number) > devices.size())
        return "";
    return devices[number - 1];
}

std::string ResolvePortName(std::string_view name)
{
    return ResolvePortName(name, PortMapFolder(), "/dev");
}

std::vector<std::pair<std::string, std::string>> ListSerialPorts()
{
    return ListSerialPorts(PortMapFolder(), "/dev");
}

std::vector<std::pair<std::string, std::string>> ListSerialPorts(const std::string& folder,
                                                                 const std::string& deviceFolder)
{
    std::vector<std::pair<std::string, std::string>> ports;
    std::error_code ec;
    if (!folder.empty()) {
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            std::string name = entry.path().filename().string();
            if (ComNumber(name) > 0 && Upper(name) == name && !OwnerGone(entry.path()))
                ports.emplace_back(name, entry.path().string());
        }
        std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) {
            return ComNumber(a.first) < ComNumber(b.first);
        });
    }
    auto devices = EnumerateDevices(deviceFolder);
    for (size_t i = 0; i < devices.size(); ++i) {
        std::string name = "COM" + std::to_string(i + 1);
        bool mapped = std::any_of(ports.begin(), ports.end(),
                                  [&](const auto& port) { return port.first == name; });
        if (!mapped)
            ports.emplace_back(name, devices[i]);
    }
    return ports;
}

std::unique_ptr<SerialPort> OpenSerialPort(std::string_view name, std::string* error,
                                           SerialOpenError* kind)
{
    auto fail = [&](SerialOpenError why, std::string text) -> std::unique_ptr<SerialPort> {
        if (error)
            *error = std::move(text);
        if (kind)
            *kind = why;
        return nullptr;
    };
    auto failWithErrno = [&](int code, const std::string& what) {
        SerialOpenError why = SerialOpenError::Other;
        if (code == ENOENT || code == ENODEV || code == ENXIO || code == ENOTDIR)
            why = SerialOpenError::NoSuchPort;
        else if (code == EBUSY || code == EACCES || code == EPERM || code == EWOULDBLOCK)
            why = SerialOpenError::BusyOrDenied;
        return fail(why, what + ": " + std::strerror(code));
    };
    if (kind)
        *kind = SerialOpenError::None;
    std::string device = ResolvePortName(name);
    if (device.empty())
        return fail(SerialOpenError::NoSuchPort,
                    "No serial port is known by the name " + std::string(name));
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failWithErrno(errno, device);
    // Exclusive as the programs expect: the lock holds even against root, TIOCEXCL against
    // programs that take no lock.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        int code = errno;
        ::close(fd);
        return failWithErrno(code, device);
    }
    int cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancelFd < 0) {
        int code = errno;
        ::close(fd);
        return fail(SerialOpenError::Other, std::string("eventfd: ") + std::strerror(code));
    }
    auto port = std::make_unique<TermiosPort>(fd, cancelFd);
    if (!port->SetSettings(SerialSettings{}))
        return fail(SerialOpenError::Other, device + ": not a serial line");
    return port;
}

} // namespace qyr::os
