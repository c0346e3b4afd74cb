// An online paste of a 16 x 16 word map (512 commands) at 38400 baud with the simulated ECU
// pacing the line: the write services -> the link window's queues -> the status window -> the
// link library, and back through the window-message queue and the Qt message pump until every
// cell is in the image. The peers: the wire figure (baud / 10 bits / 8 characters a command)
// and a plain client that keeps the library's 20-slot command table full on a raw handle. The
// UI thread waits in a blocking event loop as the program's does; its processor time is
// printed. Runs on the idle machine, then beside as many spinning processes as the bench may
// use processors. Aims: the paste at least 0.95 of the plain client idle and 0.85 busy, the UI
// thread under 15 % of a core.

#include "bench/LinkBenchSupport.h"

#include "calprog/link/CommsForm.h"
#include "calprog/link/LinkServices.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/Views.h"
#include "calprog/model/WriteServices.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"
#include "tools/ecusim/EcuSimRunner.h"

#include <QApplication>
#include <QEventLoop>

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

constexpr int kBaud = 38400;
constexpr int kSide = 16;
constexpr int kCommands = kSide * kSide * 2;
constexpr auto kCeiling = std::chrono::seconds(60);

// The current definition and image: one 16 x 16 word map at 0x100.
void MakeCalibration()
{
    using namespace qyr::model;
    CreateCurrentDefinition();
    Ini<Stdcom>* d = CurrentIni();
    d->SetRegionCount(1);
    d->SetRegion(0, std::make_unique<Region<Stdcom>>(uint16_t(1024), Stdcom(1, 0, 0, 1, 0, 1),
                                                     Stdcom(0, 0, 0, 1, 0, 1), nullptr, 0));
    MapConst<Stdcom> m;
    m.Com.Name = "Paste";
    m.Com.Address = Stdcom(1, 0, 1, 1, 0, 1);
    m.XCount = kSide;
    m.YCount = kSide;
    d->SetMapCount(1);
    d->SetMap(0, std::make_unique<Map<Stdcom>>(m));
    CreateCurrentImage();
}

bool StartSimulator(qyr::ecusim::EcuSimRunner& sim)
{
    sim.SetPacing(true);
    if (sim.Start())
        return true;
    std::fprintf(stderr, "simulator: %s\n", sim.Error().c_str());
    return false;
}

// Commands per second of the paste through the program's path; 0 on failure. uiShare: the UI
// thread's processor time over the wall time.
double Paste(BenchMainWindow& main, const fs::path& folder, int round, double& uiShare)
{
    qyr::ecusim::EcuSimRunner sim;
    if (!StartSimulator(sim))
        return 0;
    const fs::path port = folder / "ports" / "COM1";
    fs::remove(port);
    fs::create_symlink(sim.PortPath(), port);
    auto status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main);
    TCommsForm* comms = status->LinkWindow();
    if (!comms) {
        std::fprintf(stderr, "the status window did not connect\n");
        return 0;
    }
    const auto start = Clock::now();
    const double cpu = ThreadSeconds();
    comms->BeginWriteBatch(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            if (!qyr::model::WriteMapCell(0, x, y, (round * 1000 + y * kSide + x) & 0xFFFF, 2)) {
                std::fprintf(stderr, "a write was refused\n");
                return 0;
            }
    WaitUntil([&] { return comms->OutstandingCommands() == 0; }, start + kCeiling);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    uiShare = (ThreadSeconds() - cpu) / elapsed;
    comms->EndWriteBatch();
    const bool drained = comms->OutstandingCommands() == 0;
    status.reset();
    sim.Stop();
    if (!drained) {
        std::fprintf(stderr, "the paste did not finish\n");
        return 0;
    }
    return kCommands / elapsed;
}

// Commands per second of a client that keeps the library's table full.
double PlainClient()
{
    qyr::os::DynamicLibrary library(kSerialLinkLibrary);
    if (!library.IsLoaded()) {
        std::fprintf(stderr, "cannot load the link library: %s\n", library.Error().c_str());
        return 0;
    }
    auto initComs = library.Function<InitComsFn>("InitComs");
    auto closeComs = library.Function<CloseComsFn>("CloseComs");
    auto addCommand = library.Function<AddCommandParameterFn>("AddCommandParameter");
    qyr::ecusim::EcuSimRunner sim;
    if (!StartSimulator(sim))
        return 0;
    const auto window = qyr::os::CreateWindowHandle();
    if (initComs(window, 0, sim.PortPath().c_str(), kBaud, 'O', 1, 8, nullptr, 0, 0) != COMS_OK) {
        std::fprintf(stderr, "InitComs failed\n");
        return 0;
    }
    int next = 0;
    int done = 0;
    const auto start = Clock::now();
    while (done < kCommands && Clock::now() - start < kCeiling) {
        while (next < kCommands) {
            const int address = 0x100 + next;
            const uint8_t frame[4] = {uint8_t(0x80 | (address >> 8)), uint8_t(address & 0xFF), 0,
                                      uint8_t(next)};
            if (addCommand(window, frame, next) != COMS_OK)
                break;
            ++next;
        }
        qyr::os::WaitForMessage(window, std::chrono::milliseconds(20));
        qyr::os::WindowMessage message;
        while (qyr::os::PeekMessage(message, window))
            done += message.message == WM_COMMANDDONE;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    closeComs();
    sim.Stop();
    qyr::os::DestroyWindowHandle(window);
    return done == kCommands ? kCommands / elapsed : 0;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qyr::model::SetUiThread();
    qyr::ui::InstallMessagePump();

    const BenchFolder bench("online-paste", kBaud);
    const fs::path& folder = bench.Path();
    BenchMainWindow main;
    MakeCalibration();

    int failures = 0;
    const double wire = kBaud / 10.0 / 8;
    for (const bool busy : {false, true}) {
        std::unique_ptr<BusyMachine> load;
        if (busy) {
            load = std::make_unique<BusyMachine>();
            std::printf("busy machine: %d spinning processes beside the bench\n",
                        load->Processes());
        } else {
            std::printf("idle machine\n");
        }
        for (int round = 0; round < 3; ++round) {
            double uiShare = 0;
            const double paste = Paste(main, folder, round, uiShare);
            const double plain = PlainClient();
            if (paste <= 0 || plain <= 0) {
                ++failures;
                continue;
            }
            std::printf("%d baud, %d commands: wire %.0f commands/s\n", kBaud, kCommands, wire);
            std::printf("        plain client (table kept full): %.0f commands/s, %.2f of the "
                        "wire\n",
                        plain, plain / wire);
            std::printf("        online paste: %.0f commands/s, %.2f of the wire, %.3f of the "
                        "plain client (aim: %.2f); UI thread %.1f %% of a core (aim: under 15)\n",
                        paste, paste / wire, paste / plain, busy ? 0.85 : 0.95, uiShare * 100);
            std::fflush(stdout);
        }
    }

    qyr::model::ReleaseCurrentCalibration();
    qyr::ui::RemoveMessagePump();
    return failures ? 1 : 0;
}
