// A dash window of 30 Value elements over 16 class-0 parameters against the simulated ECU,
// paced at 115200 baud for 10 s offscreen, while a thread of the benchmark changes the ECU's
// values through Poke every 5 ms. In the same run the peer: a plain receiver subscribed to the
// same parameters, draining with the receivers' helper. Prints the values a second the
// receiver and the dash take, the dash's drawings a second, the UI thread's share of a core,
// and the delay from a Poke to the element showing it (median and 99th percentile; it holds
// the wait for the parameter's next read, so it bounds the delay from the ECU's reply).
// Aim: the dash takes at least 95 % of the receiver's values, draws at most once per changed
// element per drain, a delay under 50 ms at the 99th percentile, the UI thread under 30 %.
// The parameters are read singly: the block reads of log slots are left to the link's own
// benchmark.
#include "bench/LinkBenchSupport.h"

#include "calprog/link/DashFile.h"
#include "calprog/link/DashForm.h"
#include "calprog/link/DataServer.h"
#include "calprog/link/LinkServices.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"
#include "tools/ecusim/EcuSimRunner.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qyr::link;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using namespace benchsupport;

namespace {

constexpr int kParameters = 16;
constexpr int kElements = 30;
constexpr int kBaud = 115200;
constexpr auto kSettle = std::chrono::milliseconds(500);
constexpr auto kMeasure = std::chrono::seconds(10);

double ThreadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What the poking thread last wrote to each parameter, and when.
struct Poked
{
    std::mutex mutex;
    std::array<int, kParameters> value{};
    std::array<Clock::time_point, kParameters> at{};
    std::array<bool, kParameters> seen{};
};

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qyr::model::SetUiThread();
    qyr::ui::InstallMessagePump();
    const BenchFolder bench("dash", kBaud);
    const fs::path& folder = bench.Path();
    BenchMainWindow main;
    int failures = 0;
    {
        qyr::ecusim::EcuSimRunner sim;
        sim.SetPacing(true);
        if (!sim.Start()) {
            std::fprintf(stderr, "simulator: %s\n", sim.Error().c_str());
            return 1;
        }
        fs::create_symlink(sim.PortPath(), folder / "ports" / "COM1");
        auto* definition = MakeParameterDefinition(kParameters);
        auto status =
            std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main);
        if (!status->LinkWindow()) {
            std::fprintf(stderr, "the status window did not connect\n");
            return 1;
        }
        DataServer server(&main, {});

        DashFile dash;
        for (int i = 0; i < kElements; ++i) {
            DashElementRecord e = DefaultDashElement(Value);
            e.param = i % kParameters;
            e.x = (i % 5) * 120;
            e.y = (i / 5) * 70;
            dash.elements.push_back(e);
        }
        dash.header.count = kElements;
        const std::string path = (folder / "bench.dsh").string();
        WriteDashFile(path, dash);
        auto* form = new TDashForm(path, nullptr, definition, {.host = &main, .server = &server});
        form->resize(640, 480);
        if (!std::getenv("QYR_BENCH_HIDDEN"))
            form->show();
        CountingWindow receiver;
        for (int i = 0; i < kParameters; ++i)
            server.AddReader(definition, receiver.owner.Handle(), i, 0, i);

        Poked poked;
        std::atomic<bool> stop{false};
        std::thread poker([&] {
            for (int n = 1; !stop; ++n) {
                const int p = n % kParameters;
                const uint8_t v = uint8_t(n % 251 + 1);
                sim.Ecu().Poke(uint16_t(0x100 + p), v);
                {
                    std::lock_guard lock(poked.mutex);
                    poked.value[std::size_t(p)] = v;
                    poked.at[std::size_t(p)] = Clock::now();
                    poked.seen[std::size_t(p)] = false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::vector<double> delays;
        // Which elements show what was poked last, looked at every 2 ms from a timer: the
        // event loop itself sleeps between events, as the program's does.
        bool measuring = false;
        QTimer probe;
        probe.setInterval(2);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (!measuring)
                return;
            const auto now = Clock::now();
            std::lock_guard lock(poked.mutex);
            for (int i = 0; i < kParameters; ++i) {
                const auto k = std::size_t(i);
                if (!poked.seen[k] && poked.value[k] != 0 &&
                    form->List().Element(i)->LastRaw() == poked.value[k]) {
                    poked.seen[k] = true;
                    delays.push_back(
                        std::chrono::duration<double, std::milli>(now - poked.at[k]).count());
                }
            }
        });
        probe.start();
        const auto run = [&](Clock::duration period, bool measure) {
            measuring = measure;
            QEventLoop loop;
            QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(period), &loop,
                               &QEventLoop::quit);
            loop.exec();
        };
        run(kSettle, false);
        const long dashBefore = form->Taken();
        const long drawingsBefore = form->Drawings();
        receiver.taken = 0;
        const double cpuBefore = ThreadCpuSeconds();
        const auto start = Clock::now();
        run(kMeasure, true);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = ThreadCpuSeconds() - cpuBefore;
        stop = true;
        poker.join();

        const double receiverRate = receiver.taken / elapsed;
        const double dashRate = (form->Taken() - dashBefore) / elapsed;
        const double drawRate = (form->Drawings() - drawingsBefore) / elapsed;
        std::sort(delays.begin(), delays.end());
        const auto pct = [&](double q) {
            return delays.empty() ? 0.0 : delays[std::size_t(q * double(delays.size() - 1))];
        };
        std::printf("dash of %d elements over %d class-0 parameters, %d baud, %.0f s:\n", kElements,
                    kParameters, kBaud, elapsed);
        // The dash holds a subscription per element, the receiver one per parameter: compared
        // per subscription.
        const double perReceiver = receiverRate / kParameters;
        const double perElement = dashRate / kElements;
        std::printf("  receiver   %8.0f values/s, %.1f per parameter\n", receiverRate, perReceiver);
        std::printf("  dash       %8.0f values/s, %.1f per element, %.3f of the receiver "
                    "(aim 0.95: %s)\n",
                    dashRate, perElement, perReceiver > 0 ? perElement / perReceiver : 0.0,
                    perElement >= 0.95 * perReceiver ? "yes" : "no");
        std::printf("  drawings   %8.0f /s\n", drawRate);
        std::printf("  UI thread  %8.1f %% of a core (aim under 30 %%: %s)\n", 100 * cpu / elapsed,
                    cpu / elapsed < 0.3 ? "yes" : "no");
        std::printf("  Poke to drawing: median %.1f ms, 99th percentile %.1f ms over %zu "
                    "(aim under 50 ms: %s)\n",
                    pct(0.5), pct(0.99), delays.size(), pct(0.99) < 50 ? "yes" : "no");
        if (receiverRate <= 0)
            ++failures;
        for (int i = 0; i < kParameters; ++i)
            server.RemoveReader(definition, receiver.owner.Handle(), i, 0, i);
        form->close();
        delete form;
        status.reset();
        sim.Stop();
    }
    qyr::model::FreeDefinitionSlot(qyr::model::CalLoadFlags::Current);
    qyr::ui::RemoveMessagePump();
    return failures ? 1 : 0;
}
