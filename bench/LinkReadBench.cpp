// Live reads per second through libqyrcoms.so against the simulated ECU, which paces both
// directions to 38400 baud as a real line would. The peers: the line itself (a read sends 2
// bytes and gets 4 back, 10 bits a byte, so at most 38400 / 60 = 640 reads a second) and a
// plain client writing the same read frame to the pseudo-terminal, each after the previous
// reply, with no library. Runs on the idle machine, then beside as many spinning processes as
// the bench may use processors.

#include "platform/os/DynamicLibrary.h"
#include "seriallink/SerialLink.h"
#include "tools/ecusim/EcuSimRunner.h"

#include "bench/BusyMachine.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace qyr::link;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kBaud = 38400;
// No parity, 8 data bits, one stop bit (the InitComs below): 10 bits a byte.
const double kCeiling =
    1.0 /
    std::chrono::duration<double>(
        qyr::ecusim::LineByteTime({kBaud, 8, qyr::os::Parity::None, qyr::os::StopBits::One}))
        .count() /
    (2 + 4);

// Counts the live values that reach window until deadline.
long CountValues(qyr::os::WindowHandle window, Clock::time_point deadline)
{
    long values = 0;
    while (Clock::now() < deadline) {
        qyr::os::WaitForMessage(window, std::chrono::milliseconds(20));
        qyr::os::WindowMessage message;
        while (qyr::os::PeekMessage(message, window))
            values += message.message == WM_LIVEVALUE;
    }
    return values;
}

const uint8_t kFrame[2] = {0xC1, 0x10};

// Reads per second of the plain client for seconds; 0 on failure.
double PlainClient(const std::string& port, double seconds)
{
    const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B38400);
    ::cfsetospeed(&tio, B38400);
    ::tcsetattr(fd, TCSANOW, &tio);
    long reads = 0;
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    bool ok = true;
    while (ok && Clock::now() < end) {
        ok = ::write(fd, kFrame, sizeof kFrame) == sizeof kFrame;
        size_t got = 0;
        uint8_t reply[4];
        while (ok && got < sizeof reply) {
            pollfd p{fd, POLLIN, 0};
            const ssize_t n =
                ::poll(&p, 1, 2000) > 0 ? ::read(fd, reply + got, sizeof reply - got) : -1;
            ok = n > 0;
            got += ok ? size_t(n) : 0;
        }
        reads += ok;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return ok ? reads / elapsed : 0;
}

// Reads per second through the library for seconds, after half a second to settle; 0 on
// failure.
double ThroughTheLibrary(qyr::os::DynamicLibrary& library, const std::string& port, double seconds)
{
    auto initComs = library.Function<InitComsFn>("InitComs");
    auto closeComs = library.Function<CloseComsFn>("CloseComs");
    auto addReadParameter = library.Function<AddReadParameterFn>("AddReadParameter");
    auto window = qyr::os::CreateWindowHandle();
    if (initComs(window, 0, port.c_str(), kBaud, 'N', 0, 8, nullptr, 0, 1) != COMS_OK) {
        std::fprintf(stderr, "InitComs failed\n");
        qyr::os::DestroyWindowHandle(window);
        return 0;
    }
    addReadParameter(window, kFrame, 0, 1);
    CountValues(window, Clock::now() + std::chrono::milliseconds(500)); // settle
    const auto start = Clock::now();
    const long values = CountValues(window, start + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(seconds)));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    closeComs();
    qyr::os::DestroyWindowHandle(window);
    return values / elapsed;
}

} // namespace

int main()
{
    qyr::os::DynamicLibrary library("QYRCOMS.DLL");
    if (!library.IsLoaded()) {
        std::fprintf(stderr, "cannot load the link library: %s\n", library.Error().c_str());
        return 1;
    }
    int status = 0;
    for (const bool busy : {false, true}) {
        std::unique_ptr<benchsupport::BusyMachine> load;
        if (busy) {
            load = std::make_unique<benchsupport::BusyMachine>();
            std::printf("busy machine: %d spinning processes beside the bench\n",
                        load->Processes());
        } else {
            std::printf("idle machine\n");
        }
        qyr::ecusim::EcuSimRunner sim;
        sim.SetPacing(true);
        if (!sim.Start()) {
            std::fprintf(stderr, "simulator: %s\n", sim.Error().c_str());
            return 1;
        }
        const double rate = ThroughTheLibrary(library, sim.PortPath(), 3.0);
        const double plain = PlainClient(sim.PortPath(), 3.0);
        sim.Stop();
        if (rate <= 0 || plain <= 0) {
            std::fprintf(stderr, "a run failed (library %.0f, plain %.0f reads/s)\n", rate, plain);
            status = 1;
            continue;
        }
        std::printf("live reads at %d baud: %.0f per second; line ceiling %.0f per second, ratio "
                    "%.2f (aim: at least 0.80); plain client %.0f per second, ratio %.2f\n",
                    kBaud, rate, kCeiling, rate / kCeiling, plain, rate / plain);
        std::fflush(stdout);
    }
    return status;
}
