// Sending a 7,680-byte calibration (pages 0 to 29, in ten regions) to the simulated ECU pacing the
// line at 38400 baud, byte-wise and word-wise: the connection dialog's send (two writes in flight,
// through the status window, the window-message queue and the Qt message pump) against a plain
// client handing the same frames to the link library, two in flight, on a raw handle. Also the
// wire figure (baud / 10 bits / 8 characters a write). The UI thread waits as the program's does,
// in a blocking event loop, and its processor time is printed. Each case runs on the idle
// machine and then beside as many spinning processes as the bench may use processors. Aims:
// the send at least 0.95 of the plain client idle and 0.85 busy, the UI thread under 15 % of a
// core.

#include "bench/LinkBenchSupport.h"

#include "calprog/link/ConnectForm.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/ui/Dialogs.h"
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
#include <vector>

using namespace qyr::link;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using namespace benchsupport;

namespace {

constexpr int kBaud = 38400;
constexpr int kRegions = 10; // as many as a definition holds
constexpr int kRegionBytes = 768;
constexpr int kImageBytes = kRegions * kRegionBytes;
constexpr auto kCeiling = std::chrono::seconds(120);

// The current definition and image: ten regions of three pages each, the image a pattern.
void MakeCalibration(bool wordWise)
{
    using namespace qyr::model;
    CreateCurrentDefinition();
    Ini<Stdcom>* d = CurrentIni();
    d->SetWordTransfer(wordWise ? 1 : 0);
    d->SetRegionCount(kRegions);
    for (int r = 0; r < kRegions; ++r) {
        const uint8_t page = uint8_t(3 * r);
        d->SetRegion(r, std::make_unique<Region<Stdcom>>(
                            uint16_t(kRegionBytes), Stdcom(page, 0, 0, 1, 0, 1),
                            Stdcom(uint8_t(page + 2), 255, 0, 1, 0, 1), nullptr, 0));
    }
    CreateCurrentImage();
    std::vector<uint8_t> bytes(kRegionBytes);
    for (int r = 0; r < kRegions; ++r) {
        for (int i = 0; i < kRegionBytes; ++i)
            bytes[size_t(i)] = uint8_t(r * 7 + i);
        CurrentIniMap()->SetRegionData(uint16_t(r), bytes.data(), 0, kRegionBytes);
    }
}

// The frames the send makes: a byte write each, or a word write of each even address.
std::vector<std::array<uint8_t, 4>> Frames(bool wordWise)
{
    std::vector<std::array<uint8_t, 4>> frames;
    for (int address = 0; address < kImageBytes; address += wordWise ? 2 : 1) {
        const uint8_t flags = uint8_t(0x80 | (wordWise ? 0x20 : 0) | (address >> 8));
        frames.push_back({flags, uint8_t(address & 0xFF), uint8_t(address), uint8_t(address + 1)});
    }
    return frames;
}

bool StartSimulator(qyr::ecusim::EcuSimRunner& sim, const fs::path& folder)
{
    sim.SetPacing(true);
    if (!sim.Start()) {
        std::fprintf(stderr, "simulator: %s\n", sim.Error().c_str());
        return false;
    }
    const fs::path port = folder / "ports" / "COM1";
    fs::remove(port);
    fs::create_symlink(sim.PortPath(), port);
    return true;
}

struct Timing
{
    double seconds = 0; // 0 on failure
    double uiShare = 0; // processor time of the UI thread over the wall time
};

// Seconds the connection dialog takes to send the current calibration.
Timing Send(BenchMainWindow& main, const fs::path& folder)
{
    qyr::ecusim::EcuSimRunner sim;
    if (!StartSimulator(sim, folder))
        return {};
    auto status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main);
    if (!status->LinkWindow()) {
        std::fprintf(stderr, "the status window did not connect\n");
        return {};
    }
    int result = -1;
    TConnectForm form(nullptr, ConnectOperation::SendCurrent, qyr::model::CurrentCalibration(),
                      &main);
    QObject::connect(&form, &QDialog::finished, [&](int r) { result = r; });
    const auto start = Clock::now();
    const double cpu = ThreadSeconds();
    form.FormShow();
    WaitUntil([&] { return result >= 0; }, start + kCeiling);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double uiShare = (ThreadSeconds() - cpu) / elapsed;
    status.reset();
    sim.Stop();
    if (result != qyr::ui::mrOk) {
        std::fprintf(stderr, "the send did not finish\n");
        return {};
    }
    return {elapsed, uiShare};
}

// Seconds a plain client takes for the same frames, two in flight; 0 on failure.
double PlainClient(const fs::path& folder, const std::vector<std::array<uint8_t, 4>>& frames)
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
    if (!StartSimulator(sim, folder))
        return 0;
    const auto window = qyr::os::CreateWindowHandle();
    if (initComs(window, 0, sim.PortPath().c_str(), kBaud, 'O', 1, 8, nullptr, 0, 0) != COMS_OK) {
        std::fprintf(stderr, "InitComs failed\n");
        return 0;
    }
    const int total = int(frames.size());
    int next = 0;
    int done = 0;
    const auto start = Clock::now();
    while (done < total && Clock::now() - start < kCeiling) {
        while (next < total && next - done < 2) {
            if (addCommand(window, frames[size_t(next)].data(), next) != COMS_OK)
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
    return done == total ? elapsed : 0;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qyr::model::SetUiThread();
    qyr::ui::InstallMessagePump();

    const BenchFolder bench("calibration-send", kBaud);
    const fs::path& folder = bench.Path();
    BenchMainWindow main(false);

    int failures = 0;
    for (const bool busy : {false, true}) {
        std::unique_ptr<BusyMachine> load;
        if (busy) {
            load = std::make_unique<BusyMachine>();
            std::printf("busy machine: %d spinning processes beside the bench\n",
                        load->Processes());
        } else {
            std::printf("idle machine\n");
        }
        for (const bool wordWise : {false, true}) {
            MakeCalibration(wordWise);
            const auto frames = Frames(wordWise);
            const Timing send = Send(main, folder);
            const double plain = PlainClient(folder, frames);
            if (send.seconds <= 0 || plain <= 0) {
                ++failures;
                continue;
            }
            const double wire = double(frames.size()) * 8 * 10 / kBaud;
            std::printf("%s, %zu writes at %d baud: wire %.2f s\n",
                        wordWise ? "word-wise" : "byte-wise", frames.size(), kBaud, wire);
            std::printf("        plain client (two in flight): %.2f s, %.2f of the wire\n", plain,
                        wire / plain);
            std::printf("        calibration send: %.2f s, %.2f of the wire, %.3f of the plain "
                        "client (aim: %.2f); UI thread %.1f %% of a core (aim: under 15)\n",
                        send.seconds, wire / send.seconds, plain / send.seconds, busy ? 0.85 : 0.95,
                        send.uiShare * 100);
            std::fflush(stdout);
        }
    }

    qyr::model::ReleaseCurrentCalibration();
    qyr::ui::RemoveMessagePump();
    return failures ? 1 : 0;
}
