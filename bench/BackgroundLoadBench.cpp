// The background load of a calibration image covering all 8,192 addresses (four regions of
// 2 KB) through TBkgndForm and the link library, against the simulated ECU paced at 38400 and
// at 115200 baud. The peer, in the same run against the same simulator: a plain client that
// writes the load's own read frames to the pseudo-terminal back to back, each after the
// previous reply, with no library and nothing else on the line. The UI thread waits in a
// blocking event loop as the program's does; its processor time is printed. Runs on the idle
// machine, then beside as many spinning processes as the bench may use processors. Aims: at
// most 1.5 times the plain client at both rates, at least 0.95 of its speed idle and 0.85
// busy, the UI thread under 15 % of a core.

#include "bench/LinkBenchSupport.h"

#include "calprog/link/BackgroundReads.h"
#include "calprog/link/BkgndForm.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/Views.h"
#include "platform/os/Registry.h"
#include "platform/ui/MessagePump.h"
#include "tools/ecusim/EcuSimRunner.h"

#include <QApplication>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

using namespace qyr::link;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using qyr::model::Stdcom;

using namespace benchsupport;

namespace {

constexpr int kRegions = 4;
constexpr int kRegionSize = 2048;

void MakeDefinition()
{
    qyr::model::CreateCurrentDefinition();
    auto* definition = qyr::model::CurrentIni();
    definition->SetRegionCount(kRegions);
    for (int i = 0; i < kRegions; ++i) {
        const int start = i * kRegionSize;
        const int last = start + kRegionSize - 1;
        const Stdcom first(uint8_t(start >> 8), uint8_t(start & 0xFF), 0, 1, 1, 0);
        const Stdcom checksum(uint8_t(last >> 8), uint8_t(last & 0xFF), 0, 1, 1, 0);
        const std::string name = "R" + std::to_string(i);
        definition->SetRegion(i, std::make_unique<qyr::model::Region<Stdcom>>(
                                     uint16_t(kRegionSize), first, checksum, name.c_str(), 0));
    }
}

// The read frames of the load, in its order.
std::vector<std::array<uint8_t, 2>> LoadFrames()
{
    std::vector<std::array<uint8_t, 2>> frames;
    for (int i = 0; i < kRegions; ++i) {
        for (const RegionRead& read : PlanRegionReads(i * kRegionSize, kRegionSize)) {
            const int address = i * kRegionSize + read.offset;
            frames.push_back(
                {uint8_t(0xC0 | (read.word ? 0x20 : 0) | (address >> 8)), uint8_t(address & 0xFF)});
        }
    }
    return frames;
}

void FillSimulator(qyr::ecusim::EcuSimulator& ecu)
{
    for (int a = 0; a < qyr::link::kEcuMemorySize; ++a)
        ecu.Poke(uint16_t(a), uint8_t(a * 13 + 5));
}

// Seconds of the load through the window; 0 on failure. uiShare: the UI thread's processor time
// over the wall time.
double ThroughTheWindow(BenchMainWindow& main, qyr::ecusim::EcuSimRunner& sim,
                        const fs::path& folder, int baud, double& uiShare)
{
    {
        qyr::os::Registry registry((folder / "registry.db").string());
        registry.WriteValue(kConnectKey, "Baud", qyr::os::RegistryValue::Integer(baud));
    }
    TStatusWnd status(nullptr, qyr::model::CurrentCalibration(), &main);
    WaitUntil([&] { return status.Online(); }, Clock::now() + std::chrono::seconds(10));
    if (!status.Online()) {
        std::fprintf(stderr, "the link did not come up\n");
        return 0;
    }
    MakeDefinition();
    qyr::model::CreateCurrentImage();
    const auto start = Clock::now();
    const double cpu = ThreadSeconds();
    new TBkgndForm(TBkgndForm::LoadImage, nullptr, qyr::model::CurrentCalibration(), &main);
    WaitUntil([] { return !BkgndForm(); }, start + std::chrono::minutes(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    uiShare = (ThreadSeconds() - cpu) / seconds;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto memory = sim.Ecu().Memory();
    const auto* image = qyr::model::CurrentIniMap();
    bool equal = image && !BkgndForm();
    for (int i = 0; equal && i < kRegions; ++i) {
        const auto data = image->RegionData(i);
        equal = std::equal(data.begin(), data.end(), memory.begin() + i * kRegionSize);
    }
    qyr::model::ReleaseCurrentCalibration();
    if (!equal) {
        std::fprintf(stderr, "the load did not read the image\n");
        return 0;
    }
    return seconds;
}

speed_t Speed(int baud)
{
    return baud == 115200 ? B115200 : B38400;
}

// Seconds for the plain client to send every frame and take every reply; 0 on failure.
double PlainClient(qyr::ecusim::EcuSimRunner& sim, int baud)
{
    const int fd = ::open(sim.PortPath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, Speed(baud));
    ::cfsetospeed(&tio, Speed(baud));
    ::tcsetattr(fd, TCSANOW, &tio);
    const auto frames = LoadFrames();
    const auto start = Clock::now();
    bool ok = true;
    for (const auto& frame : frames) {
        if (::write(fd, frame.data(), frame.size()) != 2) {
            ok = false;
            break;
        }
        size_t got = 0;
        uint8_t reply[4];
        while (got < sizeof reply) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) {
                ok = false;
                break;
            }
            const ssize_t n = ::read(fd, reply + got, sizeof reply - got);
            if (n <= 0) {
                ok = false;
                break;
            }
            got += size_t(n);
        }
        if (!ok)
            break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ::close(fd);
    return ok ? seconds : 0;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qyr::model::SetUiThread();
    qyr::ui::InstallMessagePump();

    const fs::path folder =
        fs::temp_directory_path() / ("qyr-bench-bkgnd-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "ports");
    setenv("QYR_REGISTRY", (folder / "registry.db").c_str(), 1);
    setenv("QYR_PORTS", (folder / "ports").c_str(), 1);
    {
        qyr::os::Registry registry((folder / "registry.db").string());
        registry.WriteValue(kConnectKey, "Port", qyr::os::RegistryValue::Text("COM1"));
    }
    BenchMainWindow main(true);

    int status = 0;
    const size_t reads = LoadFrames().size();
    for (const bool busy : {false, true}) {
        std::unique_ptr<BusyMachine> load;
        if (busy) {
            load = std::make_unique<BusyMachine>();
            std::printf("busy machine: %d spinning processes beside the bench\n",
                        load->Processes());
        } else {
            std::printf("idle machine\n");
        }
        for (int baud : {38400, 115200}) {
            qyr::ecusim::EcuSimRunner sim;
            sim.SetPacing(true);
            if (!sim.Start()) {
                std::fprintf(stderr, "simulator: %s\n", sim.Error().c_str());
                return 1;
            }
            FillSimulator(sim.Ecu());
            fs::remove(folder / "ports" / "COM1");
            fs::create_symlink(sim.PortPath(), folder / "ports" / "COM1");
            double uiShare = 0;
            const double window = ThroughTheWindow(main, sim, folder, baud, uiShare);
            const double plain = PlainClient(sim, baud);
            if (window <= 0 || plain <= 0) {
                std::fprintf(stderr, "a run failed at %d baud (window %.2f s, plain %.2f s)\n",
                             baud, window, plain);
                status = 1;
                continue;
            }
            std::printf("8192 bytes in %zu reads at %d baud: background load %.2f s, plain client "
                        "%.2f s, ratio %.2f (aim: at most 1.5; of the plain client's speed %.2f, "
                        "aim %.2f); UI thread %.1f %% of a core (aim: under 15)\n",
                        reads, baud, window, plain, window / plain, plain / window,
                        busy ? 0.85 : 0.95, uiShare * 100);
            std::fflush(stdout);
        }
    }
    qyr::ui::RemoveMessagePump();
    fs::remove_all(folder);
    return status;
}
