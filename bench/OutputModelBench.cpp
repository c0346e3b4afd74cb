// The output configuration's model on the demo definition and calibration:
//   build  an OutputModel's output list (the 18 pin-assignment options, the driver options,
//          the 38 labels) and its Show Named entries
//   lookup the 18 pin-assignment options looked up by name, nothing else
// each 10,000 times; prints both times (wall clock, the best of three runs), the time of one
// build and the ratio build / lookup. Aim: under 1 ms a build.
#include "calprog/setup/OutputModel.h"
#include "calprog/setup/SetupOptions.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/Views.h"
#include "platform/os/TempFile.h"
#include "tools/samples/DemoFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace qyr::model;

namespace {

constexpr int Builds = 10000;

double BestMs(const std::function<void()>& work)
{
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
    }
    return best;
}

const char* const PinNames[18] = {
    "A/C out pin",         "A/T CC Valve",   "A/T CP Valve",  "A/T LP1 Valve",   "A/T LP2 Valve",
    "A/T LP3 Valve",       "A/T S1 Valve",   "A/T S2 Valve",  "A/T S3 Valve",    "A/T SS Spd in",
    "Gear Manual Out pin", "Main Relay Out", "N2O out pin",   "Purge PWM Valve", "Purge Valve#1",
    "Purge Valve#2",       "Rev Light Out",  "User#1 PWM out"};

} // namespace

int main()
{
    SetUiThread();
    std::string pattern = qyr::os::TempFolder() + "/outputmodelbenchXXXXXX";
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
    CurrentIniMap()->SetString("LS2 ", "Horn");

    std::size_t entries = 0;
    const double build = BestMs([&] {
        for (int i = 0; i < Builds; ++i) {
            qyr::setup::OutputModel model(qyr::model::CurrentCalibration());
            model.SetEcuType(qyr::samples::DemoEcuType);
            model.BuildOutputList();
            entries += model.NamedOutputs().size();
        }
    });
    int found = 0;
    const double lookup = BestMs([&] {
        for (int i = 0; i < Builds; ++i)
            for (const char* name : PinNames)
                found += qyr::setup::CurrentOption(qyr::model::CurrentCalibration(), name) >= 0;
    });
    fs::remove_all(root);

    std::printf(
        "build   %9.3f ms for %d builds (%zu named entries), %.4f ms a build (aim: under 1)\n",
        build, Builds, entries / 3, build / Builds);
    std::printf("lookup  %9.3f ms for %d look-ups of the 18 pin options (%d found)\n", lookup,
                Builds, found / 3);
    std::printf("ratio build / lookup %.2f\n", build / lookup);
    return 0;
}
