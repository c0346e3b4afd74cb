// The whole live path against the link library alone, at 38400 and at 115200 baud, with the
// simulated ECU pacing the line: link worker -> window-message queue -> subscription through
// the data server and the status window -> Qt message pump -> two windows draining their
// values with the receivers' helper. 8 parameters at class 0 (single reads, no log slots),
// each subscribed by both windows; every WM_LIVEVALUE a window takes off its queue counts,
// before coalescing, and the slower window is reported. The peers: the line's ceiling
// (baud / 11 bits, the program's frame / 6 characters a read) and the library alone (one raw handle
// drained with PeekMessage, the same 8 parameters). Aim: at least 0.8 of the ceiling at both rates,
// and the full path at least 0.95 of the library alone.

#include "bench/LinkBenchSupport.h"

#include "calprog/link/DataServer.h"
#include "calprog/link/LinkServices.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/Views.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/Registry.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"
#include "tools/ecusim/EcuSimRunner.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

using namespace qyr::link;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using namespace benchsupport;

namespace {

constexpr int kParameters = 8;
constexpr auto kSettle = std::chrono::milliseconds(500);
constexpr auto kMeasure = std::chrono::seconds(10);

// Runs the Qt event loop (and with it the message pump) until deadline. The loop blocks
// between events and a timer wakes it at the deadline: a timed processEvents would not block
// (it drops WaitForMoreEvents) and the UI thread would spin, counted against the path.
void RunUiUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(left, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reads per second reaching the slower of the two windows; 0 on failure. wakeUps: how often
// a post woke the UI thread per second meanwhile, where the path's own cost shows.
double FullPath(BenchMainWindow& main, const fs::path& folder, int baud, double& wakeUps)
{
    {
        qyr::os::Registry registry((folder / "registry.db").string());
        registry.WriteValue(kConnectKey, "Port", qyr::os::RegistryValue::Text("COM1"));
        registry.WriteValue(kConnectKey, "Baud", qyr::os::RegistryValue::Integer(baud));
    }
    qyr::ecusim::EcuSimRunner sim;
    sim.SetPacing(true);
    if (!sim.Start()) {
        std::fprintf(stderr, "simulator: %s\n", sim.Error().c_str());
        return 0;
    }
    const fs::path port = folder / "ports" / "COM1";
    fs::remove(port);
    fs::create_symlink(sim.PortPath(), port);

    auto* definition = MakeParameterDefinition(kParameters);
    auto status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main);
    if (!status->LinkWindow()) {
        std::fprintf(stderr, "the status window did not connect\n");
        return 0;
    }
    DataServer server(&main, {});
    CountingWindow windows[2];
    for (auto& window : windows)
        for (int i = 0; i < kParameters; ++i)
            if (!server.AddReader(definition, window.owner.Handle(), i, 0, i)) {
                std::fprintf(stderr, "subscription refused\n");
                return 0;
            }

    RunUiUntil(Clock::now() + kSettle);
    for (auto& window : windows)
        window.taken = 0;
    const uint64_t wakeUpsBefore = qyr::ui::MessagePumpWakeUps();
    const auto start = Clock::now();
    RunUiUntil(start + kMeasure);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    wakeUps = static_cast<double>(qyr::ui::MessagePumpWakeUps() - wakeUpsBefore) / elapsed;
    const long slower = std::min(windows[0].taken, windows[1].taken);

    for (auto& window : windows)
        for (int i = 0; i < kParameters; ++i)
            server.RemoveReader(definition, window.owner.Handle(), i, 0, i);
    status.reset();
    sim.Stop();
    return slower / elapsed;
}

// Reads per second through the library alone: one raw handle, the same parameters.
double LibraryAlone(int baud)
{
    qyr::os::DynamicLibrary library(kSerialLinkLibrary);
    if (!library.IsLoaded()) {
        std::fprintf(stderr, "cannot load the link library: %s\n", library.Error().c_str());
        return 0;
    }
    auto initComs = library.Function<InitComsFn>("InitComs");
    auto closeComs = library.Function<CloseComsFn>("CloseComs");
    auto addReadParameter = library.Function<AddReadParameterFn>("AddReadParameter");

    qyr::ecusim::EcuSimRunner sim;
    sim.SetPacing(true);
    if (!sim.Start()) {
        std::fprintf(stderr, "simulator: %s\n", sim.Error().c_str());
        return 0;
    }
    const auto window = qyr::os::CreateWindowHandle();
    if (initComs(window, 0, sim.PortPath().c_str(), baud, 'O', 1, 8, nullptr, 0, 0) != COMS_OK) {
        std::fprintf(stderr, "InitComs failed\n");
        return 0;
    }
    for (int i = 0; i < kParameters; ++i) {
        const uint8_t frame[2] = {0xC1, uint8_t(i)};
        addReadParameter(window, frame, 0, i);
    }
    auto count = [&](Clock::time_point deadline) {
        long values = 0;
        while (Clock::now() < deadline) {
            qyr::os::WaitForMessage(window, std::chrono::milliseconds(20));
            qyr::os::WindowMessage message;
            while (qyr::os::PeekMessage(message, window))
                values += message.message == WM_LIVEVALUE;
        }
        return values;
    };
    count(Clock::now() + kSettle);
    const auto start = Clock::now();
    const long values = count(start + kMeasure);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    closeComs();
    sim.Stop();
    qyr::os::DestroyWindowHandle(window);
    return values / elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qyr::model::SetUiThread();
    qyr::ui::InstallMessagePump();

    const BenchFolder bench("live-path");
    const fs::path& folder = bench.Path();
    BenchMainWindow main;

    int failures = 0;
    for (int baud : {38400, 115200}) {
        // The program's frame: odd parity, 8 data bits and one stop bit, 11 bits a byte.
        const double byteSeconds =
            std::chrono::duration<double>(
                qyr::ecusim::LineByteTime(
                    {uint32_t(baud), 8, qyr::os::Parity::Odd, qyr::os::StopBits::One}))
                .count();
        const double ceiling = 1.0 / byteSeconds / (2 + 4);
        double wakeUps = 0;
        const double full = FullPath(main, folder, baud, wakeUps);
        const double alone = LibraryAlone(baud);
        if (full <= 0 || alone <= 0) {
            ++failures;
            continue;
        }
        std::printf("%6d baud: line ceiling %.0f reads/s\n", baud, ceiling);
        std::printf("        library alone: %.0f reads/s, %.2f of the ceiling\n", alone,
                    alone / ceiling);
        std::printf("        full live path (slower window): %.0f reads/s, %.2f of the ceiling, "
                    "%.3f of the library alone (aim: 0.80 and 0.95)\n",
                    full, full / ceiling, full / alone);
        std::printf("        UI thread woken %.0f times a second\n", wakeUps);
        std::fflush(stdout);
    }

    qyr::model::FreeDefinitionSlot(qyr::model::CalLoadFlags::Current);
    qyr::ui::RemoveMessagePump();
    return failures ? 1 : 0;
}
