// The telemetry objects on the demo definition against their bare look-ups:
//   build   the twelve objects built and every transmit identifier read, 1,000 times
//   lookup  the names of the demo's telemetry options only looked up, 1,000 times
// Prints both times (processor time of the running thread, the best of five runs) and the
// ratio; aim: under 1 ms a build.
#include "bench/BenchClock.h"
#include "calprog/setup/Telemetry.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/Views.h"
#include "platform/os/TempFile.h"
#include "tools/samples/DemoFiles.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace qyr::model;
using qyr::bench::BestOf;

int main()
{
    SetUiThread();
    std::string pattern = qyr::os::TempFolder() + "/telemetrybenchXXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path root = pattern;
    const std::string store = (root / "registry.db").string();
    setenv("QYR_REGISTRY", store.c_str(), 1);
    setenv("QYR_PROGRAM_DIR", root.c_str(), 1);
    qyr::samples::DemoPaths demo;
    if (!qyr::samples::WriteDemoFiles((root / "demo").string(), store, demo) ||
        !LoadCalibrationFile(demo.calibration, CalLoadFlags::Current | CalLoadFlags::Silent)) {
        std::fprintf(stderr, "cannot load the demo files\n");
        return 1;
    }
    std::vector<std::string> names;
    const Ini<Stdcom>& d = *CurrentIni();
    for (int i = 0; i < d.OptionCount(); ++i) {
        const std::string& name = d.GetOption(i)->Name();
        if (name.rfind("Tele", 0) == 0 || name.rfind("CTele", 0) == 0 || name.rfind("CAN", 0) == 0)
            names.push_back(name);
    }
    int ids = 0;
    const double build = BestOf([&] {
        for (int i = 0; i < 1000; ++i) {
            const qyr::setup::TelemetrySet set =
                qyr::setup::TelemetrySet::Build(qyr::model::CurrentCalibration());
            for (const auto& channel : set.can)
                if (channel)
                    for (const auto& m : channel->messages)
                        ids += m && m->id >= 0;
        }
    });
    int found = 0;
    const double lookup = BestOf([&] {
        for (int i = 0; i < 1000; ++i)
            for (const std::string& name : names)
                found += OptionIndexByName(d, name, true) >= 0;
    });
    fs::remove_all(root);
    std::printf("build   %9.3f ms for 1,000 builds, %.4f ms a build (aim: under 1)\n", build,
                build / 1000);
    std::printf("lookup  %9.3f ms for 1,000 look-ups of the %zu telemetry names\n", lookup,
                names.size());
    std::printf("ratio build / lookup %.2f\n", build / lookup);
    return ids > 0 && found > 0 ? 0 : 1;
}
