// The internal-log setup of the demo calibration saved as a logging setup file and read back,
// 1,000 times; in the same run the same items (170 with eleven 179 and fifteen 181) written and
// read with bare DLLInterface calls, as a program without the setup file's checks would. Prints
// both times (processor time of the running thread, the best of five runs of 200) and the
// ratio. Aim: a ratio of at most 1.5.
#include "bench/BenchClock.h"

#include "calprog/logging/LogSetupFile.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/DLLInterface.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/TempFile.h"
#include "tools/samples/DemoFiles.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace qyr::model;
using namespace qyr::logging;

namespace {

constexpr int Calls = 200;

// The same tree through bare calls: no bookmark, no checks beyond the calls' own results.
void RawWrite(DLLInterface& dll, const LogSetup& setup, const std::string& file)
{
    int32_t s = -1;
    dll.NewSession(&s);
    dll.InsertItemBlocks(170, 1, s);
    dll.OpenItem(170, 0, s);
    dll.InsertItemBlocks(179, LogSetupSettings, s);
    dll.InsertItemBlocks(181, IntLogChannels, s);
    for (int i = 0; i < LogSetupSettings; ++i) {
        dll.OpenItem(179, i, s);
        dll.InsertValue(1002, setup.settings[std::size_t(i)].name.c_str(), s);
        const uint64_t bits = std::bit_cast<uint64_t>(*setup.settings[std::size_t(i)].value);
        dll.InsertValue(1056, &bits, s);
        dll.CloseItem(s);
    }
    for (int n = 0; n < IntLogChannels; ++n) {
        dll.OpenItem(181, n, s);
        dll.InsertValue(1002, setup.channels[std::size_t(n)].c_str(), s);
        dll.CloseItem(s);
    }
    dll.SaveSession(file, s);
    dll.CloseSession(s);
}

int RawRead(DLLInterface& dll, const std::string& file)
{
    int32_t s = -1;
    dll.OpenSession(file, &s);
    dll.GotoRoot(s);
    dll.OpenItem(170, 0, s);
    int read = 0;
    std::string text;
    double value = 0;
    for (int i = 0; i < LogSetupSettings; ++i) {
        dll.OpenItem(179, i, s);
        read += dll.GetText(1002, text, s) && dll.GetValue(1056, &value, s);
        dll.CloseItem(s);
    }
    for (int n = 0; n < IntLogChannels; ++n) {
        dll.OpenItem(181, n, s);
        read += dll.GetText(1002, text, s);
        dll.CloseItem(s);
    }
    dll.CloseSession(s);
    return read;
}

} // namespace

int main()
{
    std::string pattern = qyr::os::TempFolder() + "/lsfbenchXXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    const std::string folder = pattern;
    const std::string registry = folder + "/registry.db";
    setenv("QYR_REGISTRY", registry.c_str(), 1);
    qyr::os::MessageRecorder boxes;
    qyr::samples::DemoPaths demo;
    if (!qyr::samples::WriteDemoFiles(folder, registry, demo) ||
        !LoadCalibrationFile(demo.calibration, CalLoadFlags::Current))
        return 1;

    // Every channel the demo's log codes name, the rate and boxes as the window shows them.
    const IntLogOptions options = LocateLogOptions(*CurrentIni());
    std::array<int, IntLogChannels> params;
    for (int n = 0; n < IntLogChannels; ++n) {
        int raw = 0;
        const auto* o = CurrentIni()->GetOption(options.logCode[std::size_t(n)]);
        params[std::size_t(n)] =
            o && CurrentIniMap()->ReadOption(*o, raw) ? ParamOfLogCode(*CurrentIni(), raw) : -1;
    }
    LogSetupWindowState shown;
    shown.onOff = {true, false, true, false, false};

    DLLInterface dll;
    const std::string file = folder + "/setup.lsf";
    const std::string rawFile = folder + "/raw.lsf";
    int settings = 0;
    const double setupFile = qyr::bench::BestOf(
        [&] {
            const LogSetup setup =
                MakeLogSetup(*CurrentIni(), CurrentIniMap(), options, shown, params);
            LogSetupFile lsf(dll);
            lsf.Write(setup, file);
            const auto back = lsf.Read(file);
            settings = back ? int(back->settings.size()) : 0;
        },
        Calls);
    const LogSetup setup = MakeLogSetup(*CurrentIni(), CurrentIniMap(), options, shown, params);
    int read = 0;
    const double bare = qyr::bench::BestOf(
        [&] {
            RawWrite(dll, setup, rawFile);
            read = RawRead(dll, rawFile);
        },
        Calls);
    std::printf("logging setup file (%d settings, 15 channels), saved and read: %.3f ms; the same "
                "items through bare calls (%d read): %.3f ms; ratio %.2f\n",
                settings, setupFile, read, bare, setupFile / std::max(bare, 1e-6));
    std::printf("ratio at most 1.5: %s\n", setupFile <= 1.5 * bare ? "yes" : "no");
    ReleaseCurrentCalibration();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
