// A conversion template of raw copies for every option, table and map of the demo definition,
// read from its file and applied from the demo calibration into a new image of the same
// definition, against the same regions' bytes copied straight into a new image. Prints the
// times (processor time of the running thread, the best of five repetitions of ten runs) and
// the ratio. Aim: the template conversion under 100 ms.
#include "bench/BenchClock.h"
#include "calprog/compare/ConversionTemplate.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/ProgramServices.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/TempFile.h"
#include "tools/samples/ConversionTemplateSample.h"
#include "tools/samples/DemoFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace qyr::model;
namespace smp = qyr::samples;

int main()
{
    std::string pattern = qyr::os::TempFolder() + "/cvtbenchXXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    const std::string folder = pattern;
    const std::string registry = folder + "/registry.db";
    setenv("QYR_REGISTRY", registry.c_str(), 1);
    qyr::os::MessageRecorder boxes;
    smp::DemoPaths demo;
    if (!smp::WriteDemoFiles(folder, registry, demo) ||
        !LoadCalibrationFile(demo.calibration, CalLoadFlags::Compare) ||
        !LoadCalibrationFile(demo.calibration, CalLoadFlags::Current))
        return 1;
    const Ini<Stdcom>& definition = *CurrentIni();

    auto root = smp::ConversionTemplateTree(smp::DemoEcuType, smp::DemoEcuVersion, smp::DemoEcuType,
                                            smp::DemoEcuVersion, "Bench");
    auto& to = smp::TemplateTo(root);
    for (int i = 0; i < definition.OptionCount(); ++i)
        to.Add(smp::RawCopyEntry(smp::OptionEntry, i));
    for (int i = 0; i < definition.TableCount(); ++i)
        to.Add(smp::RawCopyEntry(smp::TableEntry, i));
    for (int i = 0; i < definition.MapCount(); ++i)
        to.Add(smp::RawCopyEntry(smp::MapEntry, i));
    const std::string file = folder + "/bench.cvt";
    if (!smp::WriteVelmoraTree(root, file))
        return 1;

    bool ok = true;
    const double applied = qyr::bench::BestOf(
        [&] {
            CreateCurrentImage();
            qyr::compare::ConversionTemplate conversion;
            ok = ok && qyr::compare::ReadConversionTemplate(file, conversion);
            qyr::compare::ApplyConversionTemplate(conversion, definition, *CurrentIniMap(),
                                                  *CompareIni(), *CompareIniMap());
        },
        10);
    // The same bytes, region by region.
    const double copied = qyr::bench::BestOf(
        [&] {
            CreateCurrentImage();
            for (int r = 0; r < definition.RegionCount(); ++r) {
                const auto bytes = CompareIniMap()->RegionData(r);
                CurrentIniMap()->SetRegionData(uint16_t(r), bytes.data(), 0,
                                               uint16_t(bytes.size()));
            }
        },
        10);
    std::size_t total = 0;
    for (int r = 0; r < definition.RegionCount(); ++r) {
        const auto a = CurrentIniMap()->RegionData(r);
        total += a.size();
    }
    std::printf("demo definition, %d options, %d tables, %d maps (%zu bytes): template read and "
                "applied %.3f ms, regions copied %.3f ms, ratio %.1f\n",
                definition.OptionCount(), definition.TableCount(), definition.MapCount(), total,
                applied, copied, applied / std::max(copied, 1e-6));
    std::printf("template conversion under 100 ms: %s\n", ok && applied < 100 ? "yes" : "no");
    ReleaseCurrentCalibration();
    ReleaseCompareCalibration();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return ok ? 0 : 1;
}
