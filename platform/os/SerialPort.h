#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qyr::os {

enum class Parity : uint8_t
{
    None,
    Odd,
    Even,
    Mark,
    Space,
};

// The programs' stop-bit codes 0, 1 and 2.
enum class StopBits : uint8_t
{
    One,
    OneAndHalf,
    Two,
};

struct SerialSettings
{
    uint32_t baud = 9600;
    int dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;

    bool operator==(const SerialSettings&) const = default;
};

// Line-error bits, numbered as the programs expect them in their line-error reports.
namespace LineError {
constexpr uint32_t RxOverflow = 1;
constexpr uint32_t Overrun = 2;
constexpr uint32_t Parity = 4;
constexpr uint32_t Framing = 8;
constexpr uint32_t Break = 16;
constexpr uint32_t TxFull = 256;
constexpr uint32_t IoError = 1024;
constexpr uint32_t Mode = 0x8000;
} // namespace LineError

struct ModemLines
{
    bool cts = false;
    bool dsr = false;
    bool ring = false;
    bool rlsd = false; // carrier detect

    bool operator==(const ModemLines&) const = default;
};

enum class IoStatus
{
    Done,      // every byte asked for was transferred
    TimedOut,  // the time-out ended it first; count says how far it got
    LineEvent, // a line error or break arrived before the bytes did
    Cancelled, // Cancel() was called
    Failed,    // the device reported an error
};

struct IoResult
{
    size_t count = 0;
    IoStatus status = IoStatus::Failed;
};

// One open serial port. The real one is a tty under termios; tests put an in-process fake
// behind the same interface where the line itself must misbehave (parity, breaks, modem lines).
// Read and Write run on one thread; the setters, Purge, TakeLineErrors and Cancel may be
// called from another while a read waits.
class SerialPort
{
public:
    virtual ~SerialPort() = default;

    virtual bool GetSettings(SerialSettings& out) = 0;
    virtual bool SetSettings(const SerialSettings& settings) = 0;

    // Reads exactly size bytes, unless the time-out, a line event or Cancel comes first.
    virtual IoResult Read(uint8_t* buffer, size_t size, std::chrono::milliseconds timeout) = 0;
    virtual IoResult Write(const uint8_t* data, size_t size, std::chrono::milliseconds timeout) = 0;

    // Throws away whatever is buffered either way.
    virtual void Purge() = 0;
    // LineError bits seen since the last call (0 where the driver keeps no counts).
    virtual uint32_t TakeLineErrors() = 0;

    virtual ModemLines GetModemLines() = 0;
    virtual bool SetDtr(bool on) = 0;
    virtual bool SetRts(bool on) = 0;
    virtual bool SetBreak(bool on) = 0;

    // Ends the read or write under way, and every later one, with Cancelled; for closing a
    // port that another thread may be waiting on.
    virtual void Cancel() = 0;
};

// Why an open failed, for callers that decide on it (a port list counts a busy port as present).
enum class SerialOpenError
{
    None,
    NoSuchPort,   // the name reaches no device, or the device is not there
    BusyOrDenied, // the device exists but another holds it, or we may not open it
    Other,        // anything else (an I/O error, not a serial line)
};

// Opens a port by the name the programs use: "COMn" through the port map, or a device path.
// Opened exclusively, raw, 9600 8N1 until set up. nullptr with *error (and *kind) set on failure.
std::unique_ptr<SerialPort> OpenSerialPort(std::string_view name, std::string* error = nullptr,
                                           SerialOpenError* kind = nullptr);

// "COMn" (any case, also "\\.\COMn") resolves through the port-map folder ($QYR_PORTS, entries
// named COMn pointing at a device) and then to the n-th of /dev/ttyS*, ttyUSB*, ttyACM* in
// that order; a name with a '/' is a device path already. Empty when nothing matches.
std::string ResolvePortName(std::string_view name);
std::string ResolvePortName(std::string_view name, const std::string& portMapFolder,
                            const std::string& deviceFolder);

// Every port a "COMn" name reaches: (name, device), port-map entries first.
std::vector<std::pair<std::string, std::string>> ListSerialPorts();
std::vector<std::pair<std::string, std::string>> ListSerialPorts(const std::string& portMapFolder,
                                                                 const std::string& deviceFolder);

// The settings of the line behind fd; works on a pseudo-terminal's master, which sees what
// the program on the other side set (the simulator paces and filters by it).
bool ReadLineSettings(int fd, SerialSettings& out);

} // namespace qyr::os
