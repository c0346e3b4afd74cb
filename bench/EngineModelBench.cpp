// The simulated engine on the demo definition for one simulated hour in 10 ms steps, against
// a loop that only writes the same number of words with PokeWord. Prints the steps per
// second, how many times faster than real time that is, and the ratio of the two times.
// Aim: at least 100x real time, and the engine at most 20x the bare writes.

#include "platform/os/TempFile.h"
#include "tools/ecusim/CalibrationImage.h"
#include "tools/ecusim/EngineDefinition.h"
#include "tools/samples/DemoFiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace qyr::ecusim;
using Clock = std::chrono::steady_clock;

int main()
{
    std::string folder = qyr::os::TempFolder() + "/enginebenchXXXXXX";
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string definitionFile = folder + "/M4Sport.zin";
    const std::string calibrationFile = folder + "/M4Sport.cal";
    EcuSimulator ecu;
    std::shared_ptr<qyr::model::Ini<qyr::model::Stdcom>> definition;
    std::string error;
    const bool loaded =
        qyr::samples::WriteDemoDefinition(definitionFile) &&
        qyr::samples::WriteDemoCalibration(definitionFile, calibrationFile) &&
        LoadCalibrationFiles(ecu, definitionFile, calibrationFile, error, nullptr, &definition);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!loaded) {
        std::fprintf(stderr, "cannot load the demo files: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> missing;
    EngineLayout layout = EngineLayoutOf(definition, missing);
    size_t words = 0;
    for (const auto& cell : layout.live)
        words += cell.has_value();

    constexpr int64_t kSteps = 3600 * 1000 / kEngineStepMs;
    EngineModel engine(ecu, layout, BuiltInCycleFor(FuelSitesOf(ecu, layout)), 1);
    auto start = Clock::now();
    for (int64_t i = 0; i < kSteps; ++i)
        engine.Advance(kEngineStepMs);
    const double engineSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    start = Clock::now();
    for (int64_t i = 0; i < kSteps; ++i)
        for (size_t w = 0; w < words; ++w)
            ecu.PokeWord(static_cast<uint16_t>(0x40 + 2 * w), static_cast<uint16_t>(i + w));
    const double bareSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    const double stepsPerSecond = kSteps / engineSeconds;
    std::printf("engine: %lld steps (one simulated hour) in %.3f s: %.0f steps/s, %.0fx real "
                "time (aim at least 100x)\n",
                static_cast<long long>(kSteps), engineSeconds, stepsPerSecond,
                stepsPerSecond * kEngineStepMs / 1000.0);
    std::printf("bare PokeWord: %lld x %zu words in %.3f s\n", static_cast<long long>(kSteps),
                words, bareSeconds);
    std::printf("ratio engine / bare writes: %.2f (aim at most 20)\n", engineSeconds / bareSeconds);
    return 0;
}
