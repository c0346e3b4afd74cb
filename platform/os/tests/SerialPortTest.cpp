#include "platform/os/SerialPort.h"
#include "platform/os/FakeSerialPort.h"
#include "platform/os/TempFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace qyr::os;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A folder of its own for one test, removed afterwards.
struct TempFolderScope
{
    fs::path path;
    TempFolderScope()
    {
        std::string file = MakeTempFile("qyr-serial-");
        fs::remove(file);
        path = file;
        fs::create_directories(path);
    }
    ~TempFolderScope()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Waits until done() holds, at most ceiling; true when it held. The ceiling only ends a test
// that would otherwise hang: on a healthy machine the condition holds long before.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds ceiling = 30s)
{
    const auto end = std::chrono::steady_clock::now() + ceiling;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Bytes waiting in a terminal's input queue.
size_t Queued(int fd)
{
    int count = 0;
    return ioctl(fd, FIONREAD, &count) == 0 ? static_cast<size_t>(count) : 0;
}

// Whether a thread of this process sleeps in the kernel (state S: a read waiting for its
// bytes, a wait on a condition).
bool Sleeping(pid_t thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// Runs read on a thread of its own and returns once that thread waits inside it.
class WaitingRead
{
public:
    explicit WaitingRead(std::function<IoResult()> read)
        : thread_([this, read = std::move(read)] {
              tid_ = gettid();
              result_ = read();
              done_ = true;
          })
    {}
    ~WaitingRead()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // True once the reader sleeps in its read (and has not returned).
    bool Waiting() const
    {
        return WaitUntil([&] { return done_ || (tid_ != 0 && Sleeping(tid_)); }) && !done_;
    }
    IoResult Result()
    {
        thread_.join();
        return result_;
    }

private:
    std::atomic<pid_t> tid_{0};
    std::atomic<bool> done_{false};
    IoResult result_;
    std::thread thread_;
};

// A pseudo-terminal whose slave is mapped as a COM port through QYR_PORTS.
struct MappedPty
{
    int master = -1;
    int slave = -1;
    std::string slavePath;
    TempFolderScope ports;
    std::string previousPorts;
    bool hadPorts = false;

    explicit MappedPty(const char* comName)
    {
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        slavePath = name;
        fs::create_symlink(slavePath, ports.path / comName);
        if (const char* old = std::getenv("QYR_PORTS")) {
            hadPorts = true;
            previousPorts = old;
        }
        setenv("QYR_PORTS", ports.path.c_str(), 1);
    }
    ~MappedPty()
    {
        if (hadPorts)
            setenv("QYR_PORTS", previousPorts.c_str(), 1);
        else
            unsetenv("QYR_PORTS");
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    void Send(std::initializer_list<uint8_t> bytes)
    {
        std::vector<uint8_t> data(bytes);
        ASSERT_EQ(::write(master, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    }
};

} // namespace

TEST(SerialPort, ResolvesComNamesThroughThePortMapThenTheDevices)
{
    TempFolderScope map, dev;
    fs::create_symlink("/dev/null", map.path / "COM3");
    for (const char* name : {"ttyS0", "ttyS10", "ttyS2", "ttyS1", "ttyUSB0", "ttyACM0", "ttySx"})
        std::ofstream(dev.path / name);
    const std::string m = map.path.string(), d = dev.path.string();

    const struct
    {
        const char* name;
        std::string device;
    } cases[] = {
        {"COM1", d + "/ttyS0"},
        {"com2", d + "/ttyS1"},
        {"COM3", m + "/COM3"},
        {"\\\\.\\COM4", d + "/ttyS10"},
        {"COM5", d + "/ttyUSB0"},
        {"COM6", d + "/ttyACM0"},
        {"COM7", ""},
        {"COM0", ""},
        {"COMX", ""},
        {"LPT1", ""},
        {"/dev/pts/3", "/dev/pts/3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolvePortName(c.name, m, d), c.device) << c.name;
    // Without a port map the devices alone count.
    EXPECT_EQ(ResolvePortName("COM3", "", d), d + "/ttyS2");
}

TEST(SerialPort, OpensAMappedPortExclusivelyAndSetsEveryRate)
{
    MappedPty pty("COM7");
    ASSERT_FALSE(pty.slavePath.empty());
    EXPECT_EQ(ResolvePortName("COM7"), (pty.ports.path / "COM7").string());
    std::string error;
    auto port = OpenSerialPort("COM7", &error);
    ASSERT_TRUE(port) << error;
    EXPECT_FALSE(OpenSerialPort("COM7", &error)) << "a second open must fail";
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(OpenSerialPort("COM99", &error));

    // Rates termios has no constant for go through the arbitrary-rate interface; the far end
    // of the pseudo-terminal sees each one.
    for (uint32_t baud : {110u, 14400u, 28800u, 38400u, 56000u, 115200u, 128000u, 256000u}) {
        SerialSettings settings{baud, 8, Parity::None, StopBits::One};
        ASSERT_TRUE(port->SetSettings(settings)) << baud;
        SerialSettings seen;
        ASSERT_TRUE(ReadLineSettings(pty.master, seen));
        EXPECT_EQ(seen.baud, baud);
        ASSERT_TRUE(port->GetSettings(seen));
        EXPECT_EQ(seen.baud, baud);
    }
    EXPECT_FALSE(port->SetSettings({9600, 4, Parity::None, StopBits::One}));
    port.reset();
    EXPECT_TRUE(OpenSerialPort("COM7")) << "closing releases the port";
}

TEST(SerialPort, TellsWhyAnOpenFailed)
{
    MappedPty pty("COM7");
    ASSERT_FALSE(pty.slavePath.empty());
    TempFolderScope other;
    fs::create_symlink(other.path / "gone", pty.ports.path / "COM8");
    std::ofstream(other.path / "plain") << "x";
    auto held = OpenSerialPort("COM7");
    ASSERT_TRUE(held);

    const struct
    {
        std::string name;
        SerialOpenError kind;
    } cases[] = {
        {"COM7", SerialOpenError::BusyOrDenied},                   // held by another opener
        {"COM8", SerialOpenError::NoSuchPort},                     // the map points at nothing
        {"COM250", SerialOpenError::NoSuchPort},                   // no entry at all
        {"LPT1", SerialOpenError::NoSuchPort},                     // not a port name
        {(other.path / "plain").string(), SerialOpenError::Other}, // not a serial line
    };
    for (const auto& c : cases) {
        std::string error;
        SerialOpenError kind = SerialOpenError::None;
        EXPECT_FALSE(OpenSerialPort(c.name, &error, &kind)) << c.name;
        EXPECT_EQ(kind, c.kind) << c.name << ": " << error;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    held.reset();
    SerialOpenError kind = SerialOpenError::Other;
    EXPECT_TRUE(OpenSerialPort("COM7", nullptr, &kind));
    EXPECT_EQ(kind, SerialOpenError::None);
}

TEST(SerialPort, ListsMappedPortsFirstThenTheDevicesOfTheFoldersGiven)
{
    TempFolderScope map, dev;
    fs::create_symlink("/dev/null", map.path / "COM12");
    fs::create_symlink("/dev/null", map.path / "COM2");
    std::ofstream(map.path / "com3"); // only upper-case names are entries
    for (const char* name : {"ttyUSB0", "ttyS1", "ttyS0"})
        std::ofstream(dev.path / name);
    const std::string m = map.path.string(), d = dev.path.string();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"COM2", m + "/COM2"},
        {"COM12", m + "/COM12"},
        {"COM1", d + "/ttyS0"},
        {"COM3", d + "/ttyUSB0"}, // COM2 is the map's
    };
    EXPECT_EQ(ListSerialPorts(m, d), expected);
}

TEST(SerialPort, PassesOverAMapEntryWhoseOwnerIsGone)
{
    TempFolderScope map, dev;
    std::ofstream(dev.path / "ttyS0");
    fs::create_symlink("/dev/null", map.path / "COM1");
    const std::string m = map.path.string(), d = dev.path.string();
    const std::string record = (map.path / ".COM1.lock").string();
    std::ofstream(record).flush();

    // The owner is another process that holds a lock on its record while it lives.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        const int fd = ::open(record.c_str(), O_RDWR);
        struct flock lock
        {
        };
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const char ok = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    const std::vector<std::pair<std::string, std::string>> mapped = {{"COM1", m + "/COM1"}};
    EXPECT_EQ(ResolvePortName("COM1", m, d), m + "/COM1");
    EXPECT_EQ(ListSerialPorts(m, d), mapped);

    // Killed: the link and its record stay behind, and count for nothing.
    kill(owner, SIGKILL);
    waitpid(owner, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    const std::vector<std::pair<std::string, std::string>> devices = {{"COM1", d + "/ttyS0"}};
    EXPECT_EQ(ResolvePortName("COM1", m, d), d + "/ttyS0");
    EXPECT_EQ(ListSerialPorts(m, d), devices);

    // A link made by hand has no record and always counts.
    fs::remove(record);
    EXPECT_EQ(ResolvePortName("COM1", m, d), m + "/COM1");
}

TEST(SerialPort, ReadsExactlyTheBytesAskedForWithinTheTimeOut)
{
    MappedPty pty("COM1");
    auto port = OpenSerialPort(pty.slavePath);
    ASSERT_TRUE(port);
    uint8_t buffer[4] = {};

    // Two bytes of four, both there before the read starts: it ends at its time-out with them.
    pty.Send({1, 2});
    ASSERT_TRUE(WaitUntil([&] { return Queued(pty.slave) == 2; }));
    IoResult result = port->Read(buffer, 4, 50ms);
    EXPECT_EQ(result.status, IoStatus::TimedOut);
    EXPECT_EQ(result.count, 2u);

    pty.Send({3, 4, 5, 6, 7});
    result = port->Read(buffer, 4, 5s);
    EXPECT_EQ(result.status, IoStatus::Done);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{3, 4, 5, 6}));

    // The byte left over is thrown away by a purge.
    ASSERT_TRUE(WaitUntil([&] { return Queued(pty.slave) == 1; }));
    port->Purge();
    EXPECT_EQ(Queued(pty.slave), 0u);
    EXPECT_EQ(port->Read(buffer, 1, 20ms).status, IoStatus::TimedOut);

    const uint8_t request[2] = {0xDF, 0x00};
    ASSERT_EQ(port->Write(request, 2, 500ms).status, IoStatus::Done);
    uint8_t seen[2] = {};
    for (size_t got = 0; got < 2;) {
        ssize_t n = ::read(pty.master, seen + got, 2 - got);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(seen[0], 0xDF);
    EXPECT_EQ(seen[1], 0x00);
    // A pseudo-terminal keeps no line-error counts and has no modem lines, however often asked.
    EXPECT_EQ(port->TakeLineErrors(), 0u);
    for (int turn = 0; turn < 3; ++turn) {
        EXPECT_FALSE(port->SetDtr(turn % 2 == 0));
        EXPECT_FALSE(port->SetRts(turn % 2 != 0));
        EXPECT_EQ(port->GetModemLines(), ModemLines{});
    }
}

TEST(SerialPort, CancelEndsAWaitingReadAndEveryLaterOne)
{
    MappedPty pty("COM2");
    auto port = OpenSerialPort(pty.slavePath);
    ASSERT_TRUE(port);
    uint8_t buffer[4];
    auto started = std::chrono::steady_clock::now();
    WaitingRead reader([&] { return port->Read(buffer, 4, 600s); });
    ASSERT_TRUE(reader.Waiting());
    port->Cancel();
    EXPECT_EQ(reader.Result().status, IoStatus::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 300s) << "well before its time-out";
    EXPECT_EQ(port->Read(buffer, 4, 600s).status, IoStatus::Cancelled);
    // A write goes out without a wait where the line has room, but never after a cancel.
    const uint8_t request[1] = {0x55};
    EXPECT_EQ(port->Write(request, 1, 600s).status, IoStatus::Cancelled);
    EXPECT_EQ(Queued(pty.master), 0u) << "a cancelled write reached the line";
}

TEST(SerialPort, ReportsAClosedFarEndAsAFailure)
{
    MappedPty pty("COM3");
    auto port = OpenSerialPort(pty.slavePath);
    ASSERT_TRUE(port);
    ::close(pty.slave);
    pty.slave = -1;
    ::close(pty.master);
    pty.master = -1;
    uint8_t buffer[4];
    EXPECT_EQ(port->Read(buffer, 4, 5s).status, IoStatus::Failed);
}

TEST(FakeSerialPort, CarriesWhatAPseudoTerminalCannot)
{
    auto line = FakeLine::Make();
    auto port = line->Open();
    ASSERT_TRUE(port);
    EXPECT_EQ(line->OpenPorts(), 1);

    SerialSettings mark{9600, 7, Parity::Mark, StopBits::Two};
    ASSERT_TRUE(port->SetSettings(mark));
    EXPECT_EQ(line->Settings(), mark);
    line->FailSettings(true);
    EXPECT_FALSE(port->SetSettings({}));
    SerialSettings seen;
    EXPECT_FALSE(port->GetSettings(seen));
    line->FailSettings(false);

    // A line error ends a waiting read at once and is reported once.
    uint8_t buffer[4];
    {
        WaitingRead reader([&] { return port->Read(buffer, 4, 600s); });
        ASSERT_TRUE(reader.Waiting());
        line->RaiseLineErrors(LineError::Parity | LineError::Break);
        EXPECT_EQ(reader.Result().status, IoStatus::LineEvent);
    }
    EXPECT_EQ(port->TakeLineErrors(), LineError::Parity | LineError::Break);
    EXPECT_EQ(port->TakeLineErrors(), 0u);

    line->SetModemLines({true, false, true, false});
    EXPECT_EQ(port->GetModemLines(), (ModemLines{true, false, true, false}));
    port->SetDtr(true);
    port->SetRts(true);
    port->SetDtr(false);
    EXPECT_EQ(line->OutputHistory(),
              (std::vector<std::pair<bool, bool>>{{true, false}, {true, true}, {false, true}}));

    line->SetResponder([](const std::vector<uint8_t>& written) {
        auto reply = written;
        reply.push_back(0x55);
        return reply;
    });
    const uint8_t request[2] = {0xC1, 0x20};
    ASSERT_EQ(port->Write(request, 2, 1s).status, IoStatus::Done);
    ASSERT_EQ(port->Read(buffer, 3, 5s).status, IoStatus::Done);
    EXPECT_EQ(buffer[2], 0x55);
    EXPECT_EQ(line->TakeWritten(), (std::vector<uint8_t>{0xC1, 0x20}));

    line->FailOpen(true);
    EXPECT_FALSE(line->Open());
    port.reset();
    EXPECT_EQ(line->OpenPorts(), 0);
}
