// Live reads per second through libqyrcoms.so against the simulated ECU, which paces both
// directions to 38400 baud as a real line would. The peer is the line itself: a read sends 2
// bytes and gets 4 back, 10 bits a byte, so at most 38400 / 60 = 640 reads a second.

#include "os/DynamicLibrary.h"
#include "ecusim/EcuSimRunner.h"
#include "seriallink/SerialLink.h"

#include <chrono>
#include <cstdio>

using namespace qyr::link;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kBaud = 38400;
constexpr double kCeiling = kBaud / 10.0 / (2 + 4);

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

} // namespace

int main()
{
    qyr::os::DynamicLibrary library("QYRCOMS.DLL");
    if (!library.IsLoaded()) {
        std::fprintf(stderr, "cannot load the link library: %s\n", library.Error().c_str());
        return 1;
    }
    auto initComs = library.Function<InitComsFn>("InitComs");
    auto closeComs = library.Function<CloseComsFn>("CloseComs");
    auto addReadParameter = library.Function<AddReadParameterFn>("AddReadParameter");

    qyr::ecusim::EcuSimRunner sim;
    sim.SetPacing(true);
    if (!sim.Start()) {
        std::fprintf(stderr, "simulator: %s\n", sim.Error().c_str());
        return 1;
    }
    auto window = qyr::os::CreateWindowHandle();
    if (initComs(window, 0, sim.PortPath().c_str(), kBaud, 'N', 0, 8, nullptr, 0, 1) != COMS_OK) {
        std::fprintf(stderr, "InitComs failed\n");
        return 1;
    }
    const uint8_t frame[2] = {0xC1, 0x10};
    addReadParameter(window, frame, 0, 1);

    CountValues(window, Clock::now() + std::chrono::milliseconds(500)); // settle
    const auto seconds = 3.0;
    const auto start = Clock::now();
    const long values = CountValues(window, start + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(seconds)));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    closeComs();
    sim.Stop();
    qyr::os::DestroyWindowHandle(window);

    const double rate = values / elapsed;
    std::printf("live reads at %d baud: %.0f per second; line ceiling %.0f per second; ratio %.2f "
                "(aim: at least 0.80)\n",
                kBaud, rate, kCeiling, rate / kCeiling);
    return 0;
}
