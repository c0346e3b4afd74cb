// Converts 1,000 small old ".zdf" calibrations (the demo calibration in its legacy form) with the
// batch of the import wizard, into a .cal folder with the old files moved to a backup folder,
// and in the same run:
//   floor      each file read into the image and saved as a structured file, with the
//              structured-file library and the definition already loaded (the least a
//              conversion can do); the batch aims at most 1.2x this
//   full load  each file loaded and saved on its own (LoadCalibrationFile with a new
//              definition, SaveCalibrationFile), as a batch did file by file before
// Prints the times and the ratios, and checks that the batch wrote the same bytes as the full
// loads.
#include "calprog/files/CalConvertBatch.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/TempFile.h"
#include "tools/samples/DemoFiles.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qyr::model;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Files = 1000;
constexpr int Rounds = 2;

class QuietHost : public qyr::files::ConvertHost
{
public:
    qyr::files::OverwriteAnswer AskOverwrite(bool, std::string&) override
    {
        return qyr::files::OverwriteAnswer::Cancel;
    }
    // The batch saves to a folder of its own (CalUser).
    std::string CalibrationsFolder() override { return {}; }
};

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The source folder holds exactly the old files again, the other two are empty.
void Reset(const fs::path& root, const std::vector<uint8_t>& bytes)
{
    for (const char* folder : {"source", "cals", "old"}) {
        fs::remove_all(root / folder);
        fs::create_directories(root / folder);
    }
    for (int i = 0; i < Files; ++i) {
        std::ofstream out(root / "source" / ("cal" + std::to_string(i) + ".zdf"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
}

} // namespace

int main()
{
    SetUiThread();
    std::string pattern = qyr::os::TempFolder() + "/calconvertbenchXXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path root = pattern;
    const std::string store = (root / "registry.db").string();
    setenv("QYR_REGISTRY", store.c_str(), 1);
    setenv("QYR_PROGRAM_DIR", root.c_str(), 1);
    qyr::samples::DemoPaths demo;
    if (!qyr::samples::WriteDemoFiles((root / "demo").string(), store, demo) ||
        !LoadCalibrationFile(demo.calibration, CalLoadFlags::Temporary | CalLoadFlags::Silent)) {
        std::fprintf(stderr, "cannot write the demo files\n");
        return 1;
    }
    auto image = TakeTemporaryImage();
    TakeTemporaryDefinition();
    std::array<uint8_t, 256> header{};
    const std::string identity =
        std::string(qyr::samples::DemoEcuType) + qyr::samples::DemoEcuVersion;
    std::copy(identity.begin(), identity.end(), header.begin());
    const std::vector<uint8_t> bytes = qyr::samples::LegacyCalibrationBytes(*image, header);

    double full = 1e300;
    double floor = 1e300;
    double batch = 1e300;
    bool same = true;
    size_t failures = 0;
    for (int round = 0; round < Rounds; ++round) {
        Reset(root, bytes);
        auto start = Clock::now();
        for (int i = 0; i < Files; ++i) {
            const std::string name = "cal" + std::to_string(i);
            if (!LoadCalibrationFile((root / "source" / (name + ".zdf")).string(),
                                     CalLoadFlags::Current | CalLoadFlags::Silent) ||
                !SaveCalibrationFile((root / "cals" / (name + ".cal")).string()))
                ++failures;
            ReleaseCurrentCalibration();
        }
        full = std::min(full, Since(start));
        const std::string reference = ReadAll(root / "cals" / "cal0.cal");

        Reset(root, bytes);
        {
            qyr::os::DynamicLibrary library;
            library.Load("velmora");
            if (!LoadCalibrationFile((root / "source" / "cal0.zdf").string(),
                                     CalLoadFlags::Current | CalLoadFlags::Silent))
                ++failures;
            const auto identity = qyr::model::CurrentCalibration().Header();
            start = Clock::now();
            for (int i = 0; i < Files; ++i) {
                const std::string name = "cal" + std::to_string(i);
                if (!LoadCalibrationFile((root / "source" / (name + ".zdf")).string(),
                                         CalLoadFlags::KeepDefinition | CalLoadFlags::Silent,
                                         identity) ||
                    !SaveCalibrationFile((root / "cals" / (name + ".cal")).string()))
                    ++failures;
            }
            floor = std::min(floor, Since(start));
            ReleaseCurrentCalibration();
        }

        Reset(root, bytes);
        qyr::files::ConvertBatchSettings settings;
        settings.folder = (root / "source").string() + "/";
        settings.choices = qyr::files::ConvertFlags::CalUser | qyr::files::ConvertFlags::BackupOld;
        settings.calFolderText = (root / "cals").string() + "/";
        settings.backupFolderText = (root / "old").string() + "/";
        QuietHost host;
        start = Clock::now();
        qyr::files::ConvertBatch run(settings);
        run.Run(host, qyr::model::CurrentCalibration());
        batch = std::min(batch, Since(start));
        failures += run.Errors().size();
        for (int i = 0; i < Files; i += 97)
            same = same && ReadAll(root / "cals" /
                                   ("cal" + std::to_string(i) + "." + qyr::samples::DemoEcuType +
                                    "." + qyr::samples::DemoEcuVersion + ".cal")) == reference;
    }
    std::printf("%d old calibrations of %zu bytes, best of %d runs:\n", Files, bytes.size(),
                Rounds);
    std::printf("  floor (library and definition loaded)  %9.1f ms\n", floor);
    std::printf("  full load and save of each file        %9.1f ms  (%.2fx the floor)\n", full,
                full / floor);
    std::printf("  batch conversion                       %9.1f ms  ratio %.2f  (aim at most "
                "1.2: %s)%s%s\n",
                batch, batch / floor, batch / floor <= 1.2 ? "yes" : "no",
                failures ? "  [some files failed]" : "",
                same ? "" : "  [the batch wrote other bytes than a full load]");
    fs::remove_all(root);
    return failures || !same ? 1 : 0;
}
