// The firmware upload window programming a 64 KB image into the simulated ECU paced at
// 38400 baud, against a direct ISP call to the link library without the window. Both are
// compared with the wire time of the blocks (66 characters a 64-byte block). Aim: the window
// within 5 % of the direct call.

#include "bench/LinkBenchSupport.h"

#include "calprog/link/FirmwareUpload.h"
#include "calprog/link/ISPForm.h"
#include "calprog/link/LinkServices.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/model/Views.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"
#include "tools/ecusim/EcuSimRunner.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace qyr::link;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using namespace benchsupport;

namespace {

constexpr int kBaud = 38400;
constexpr size_t kImageSize = 64 * 1024;
// Both uses copy 13 characters, so the terminating null stays out of the simulator's identity.
constexpr char kIdentity[] = "QYR15ABC12345";

std::vector<uint8_t> Image()
{
    std::vector<uint8_t> bytes(kImageSize);
    // The step of 31 is odd, so the bytes (7, 38, 69 and on) pass through all 256 values before
    // the pattern repeats.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    // Overwrites 13 bytes of the pattern, without a terminating null; offset 512 is the start of
    // the ninth 64-byte block.
    std::memcpy(bytes.data() + 512, "Qyr15ABC00042", 13);
    return bytes;
}

bool StartSimulator(qyr::ecusim::EcuSimRunner& sim)
{
    // Without pacing the transfer would not be held to the line's speed, and comparing it with the
    // wire time would mean nothing.
    sim.SetPacing(true);
    if (!sim.Start()) {
        std::fprintf(stderr, "simulator: %s\n", sim.Error().c_str());
        return false;
    }
    sim.Ecu().SetIdentity(std::vector<uint8_t>(kIdentity, kIdentity + 13));
    // Must agree with the block size that Direct passes to ISP.
    sim.Ecu().SetIspBlockSize(kIspBlockSize);
    return true;
}

// Seconds from showing the window to its close with OK; 0 on failure.
double ThroughTheWindow(BenchMainWindow& main, const fs::path& folder,
                        const std::vector<uint8_t>& image)
{
    // Each run has a simulator of its own, so the image check below cannot pass on what an earlier
    // run programmed.
    qyr::ecusim::EcuSimRunner sim;
    if (!StartSimulator(sim))
        return 0;
    const fs::path port = folder / "ports" / "COM1";
    // create_symlink throws if the name is taken, so an older link goes first; removing a missing
    // one does nothing.
    fs::remove(port);
    fs::create_symlink(sim.PortPath(), port);
    const fs::path file = folder / "firmware.fin";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // form is given its path.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    bool ready = false;
    TISPForm form(nullptr, &main, nullptr, nullptr, ready, true, false, file.string());
    if (!ready)
        return 0;
    const auto start = Clock::now();
    form.show();
    // A loop that blocks between events until the window ends (or five minutes pass): a timed
    // processEvents would not block, and its spinning would be counted against the window.
    QEventLoop loop;
    QObject::connect(&form, &QDialog::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::minutes(5), &loop, &QEventLoop::quit);
    // If the window has already closed, its finished signal came before the loop ran and quit had
    // no effect; exec would then sit until the five-minute timer.
    if (form.isVisible())
        loop.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // After a timeout the dialog has not been accepted, so that run ends here as a failure too.
    // The time is taken above, which keeps the image comparison out of it.
    if (form.result() != QDialog::Accepted || sim.Ecu().IspImage() != image) {
        std::fprintf(stderr, "the window did not program the image\n");
        return 0;
    }
    return seconds;
}

// Seconds from InitComs to the finished outcome of a direct ISP call; 0 on failure.
double Direct(const std::vector<uint8_t>& image)
{
    qyr::os::DynamicLibrary library(kSerialLinkLibrary);
    if (!library.IsLoaded())
        return 0;
    auto initComs = library.Function<InitComsFn>("InitComs");
    auto closeComs = library.Function<CloseComsFn>("CloseComs");
    auto setTimeOut = library.Function<SetTimeOutFn>("SetTimeOut");
    auto isp = library.Function<ISPFn>("ISP");
    qyr::ecusim::EcuSimRunner sim;
    if (!StartSimulator(sim))
        return 0;
    const auto window = qyr::os::CreateWindowHandle();
    const auto start = Clock::now();
    if (initComs(window, 0, sim.PortPath().c_str(), kBaud, 'O', 1, 8, nullptr, 0, 0) != COMS_OK)
        return 0;
    setTimeOut(2000);
    // 0 means no outcome has arrived yet; the wait below ends on the first nonzero one.
    int32_t outcome = 0;
    // The image length must be a multiple of the block size, or the division would drop the tail:
    // 65536 / 64 gives 1024 blocks. COMS_OK is not yet the result, which comes later as a window
    // message.
    if (isp(window, kIspSelector, static_cast<int32_t>(image.size() / kIspBlockSize), kBaud,
            kIspBlockSize, image.data()) == COMS_OK) {
        const auto ceiling = start + std::chrono::minutes(5);
        while (!outcome && Clock::now() < ceiling) {
            // Waits in slices of 50 ms, so the ceiling is still checked when no message comes.
            qyr::os::WaitForMessage(window, std::chrono::milliseconds(50));
            qyr::os::WindowMessage message;
            // Empties the queue at each wake; progress messages other than the outcome are read
            // and dropped.
            while (qyr::os::PeekMessage(message, window))
                if (message.message == WM_ISPPROGRESS && message.wParam == IP_OUTCOME)
                    outcome = static_cast<int32_t>(message.lParam);
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The port is closed before the window is destroyed, because the library was given that handle
    // for its messages.
    closeComs();
    qyr::os::DestroyWindowHandle(window);
    return outcome == IO_FINISHED && sim.Ecu().IspImage() == image ? seconds : 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The final 0 keeps a platform the caller has already set. Qt reads the variable when the
    // application object is made, so this comes first.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    qyr::model::SetUiThread();
    qyr::ui::InstallMessagePump();

    const BenchFolder bench("firmware", kBaud);
    const fs::path& folder = bench.Path();
    BenchMainWindow main(false);

    const std::vector<uint8_t> image = Image();
    // 1024 blocks x 66 characters x 10 bits / 38400 baud = 17.6 s.
    const double wire = (image.size() / kIspBlockSize) * 66.0 * 10.0 / kBaud;
    const double window = ThroughTheWindow(main, folder, image);
    const double direct = Direct(image);
    qyr::ui::RemoveMessagePump();
    // 0 marks a failed run; stopping here also keeps the ratios below from dividing by zero.
    if (window <= 0 || direct <= 0) {
        std::fprintf(stderr, "a run failed (window %.2f s, direct %.2f s)\n", window, direct);
        return 1;
    }
    std::printf("64 KB at %d baud: wire time of the blocks %.2f s\n", kBaud, wire);
    std::printf("  direct ISP call: %.2f s, %.3f of the wire time\n", direct, direct / wire);
    std::printf("  upload window:   %.2f s, %.3f of the wire time, %.3f of the direct call "
                "(aim: within 1.05)\n",
                window, window / wire, window / direct);
    // Missing the aim does not change the exit code; the figures are only printed.
    return 0;
}
