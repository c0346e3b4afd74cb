// Templates > Import of 100 window templates of 20 windows each from another version of the
// demo ECU: each template read and saved again under the current version's name, through the
// import's own steps (the windows themselves are not opened: the host keeps the entries read).
// In the same run the same 100 files are copied unchanged under the new names. Prints both
// times (wall, best of three) and the ratio. Aim: the import under 1 s.
#include "calprog/compare/TemplateImport.h"
#include "calprog/files/ZelkTemplate.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/ProgramServices.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/TempFile.h"
#include "tools/samples/DemoFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace qyr::model;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Templates = 100;
constexpr int Windows = 20;

// Holds one template between the import's read and save steps: RunTemplate puts the entries it
// read into open, and SaveOpenWindows writes them out again under the path it is given. A save
// writes whatever the last successful read left there, so each read has to come before its save.
class FileHost : public qyr::compare::TemplateImportHost
{
public:
    // Model and version run together without a dot. The version has to agree with the .V2.10.ztp
    // ending that RemoveTargets looks for, or the results of one round would still be there in the
    // next.
    std::string CurrentIdentity() const override { return "QYR15M4SV2.10"; }
    std::string TemplatesFolder() override { return folder; }
    bool RunTemplate(const std::string& path) override
    {
        // A fresh reader for each call, so that only open carries over between templates. When the
        // load fails, open keeps its earlier entries.
        qyr::files::ZelkTemplate read(qyr::model::CurrentCalibration());
        if (!read.LoadTemplate(path))
            return false;
        open = read.Entries();
        return true;
    }
    bool SaveOpenWindows(const std::string& path) override
    {
        qyr::files::ZelkTemplate saved(qyr::model::CurrentCalibration());
        return saved.SaveTemplate(path, open);
    }

    // Ends in a slash, since file names are appended to it directly.
    std::string folder;
    std::vector<qyr::files::TemplateType> open;
};

double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void RemoveTargets(const std::string& folder)
{
    // The sources end in .V2.00.ztp and so stay for the next round; only results of an import or a
    // copy go.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().ends_with(".V2.10.ztp"))
            fs::remove(entry.path());
}

} // namespace

int main()
{
    // mkdtemp replaces the six X's in place, so pattern holds the real folder name afterwards.
    std::string pattern = qyr::os::TempFolder() + "/importbenchXXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    const std::string base = pattern;
    const std::string registry = base + "/registry.db";
    // Set before the demo files are written and loaded, and to the same path that WriteDemoFiles
    // gets.
    setenv("QYR_REGISTRY", registry.c_str(), 1);
    qyr::os::MessageRecorder boxes;
    qyr::samples::DemoPaths demo;
    if (!qyr::samples::WriteDemoFiles(base, registry, demo) ||
        !LoadCalibrationFile(demo.calibration, CalLoadFlags::Current))
        return 1;

    FileHost host;
    host.folder = base + "/tpl/";
    fs::create_directories(host.folder);
    const Ini<Stdcom>& definition = *CurrentIni();
    std::vector<qyr::files::TemplateType> entries;
    for (int w = 0; w < Windows; ++w) {
        qyr::files::TemplateType entry;
        entry.kind = 'T';
        // Wraps round when the definition has fewer than 20 tables, so several windows can then
        // name the same table.
        entry.index = w % definition.TableCount();
        entry.name = definition.GetTable(entry.index)->Name();
        // Each window is shifted a little from the one before: window 19 gets left 0.19, right
        // 0.49, top 0.38 and bottom 0.68, so the edges stay between 0 and 1.
        entry.left = 0.01 * w;
        entry.right = entry.left + 0.3;
        entry.top = 0.02 * w;
        entry.bottom = entry.top + 0.3;
        entries.push_back(entry);
    }
    for (int t = 0; t < Templates; ++t) {
        qyr::files::ZelkTemplate writer(qyr::model::CurrentCalibration());
        if (!writer.SaveTemplate(host.folder + "layout" + std::to_string(t) + ".QYR15M4S.V2.00.ztp",
                                 entries))
            return 1;
    }

    // Far above a real time, so the first round replaces both. The two minima may come from
    // different rounds.
    double imported = 1e30;
    double copied = 1e30;
    for (int round = 0; round < 3; ++round) {
        RemoveTargets(host.folder);
        boxes.Answer(qyr::os::MsgAnswer::No); // the buttons
        auto start = Clock::now();
        qyr::compare::ImportTemplates(host, "QYR15M4S", "V2.00");
        imported = std::min(imported, Since(start));

        // copy_file has no overwrite option here and throws when its target exists, so the
        // import's results must go first. The clock starts only after this removal.
        RemoveTargets(host.folder);
        start = Clock::now();
        for (int t = 0; t < Templates; ++t) {
            const std::string name = host.folder + "layout" + std::to_string(t);
            fs::copy_file(name + ".QYR15M4S.V2.00.ztp", name + ".QYR15M4S.V2.10.ztp");
        }
        copied = std::min(copied, Since(start));
    }
    std::size_t written = 0;
    for (const auto& entry : fs::directory_iterator(host.folder))
        written += entry.path().filename().string().ends_with(".V2.10.ztp") ? 1 : 0;

    // The floor of 1e-6 ms keeps the ratio finite if the copy measures as zero.
    std::printf("%d templates of %d windows: imported %.1f ms, copied unchanged %.1f ms, ratio "
                "%.1f (%zu written)\n",
                Templates, Windows, imported, copied, imported / std::max(copied, 1e-6), written);
    // The aim is only reported; missing it does not change the exit code.
    std::printf("import under 1 s: %s\n", imported < 1000 ? "yes" : "no");
    ReleaseCurrentCalibration();
    std::error_code error;
    fs::remove_all(base, error);
    return written == Templates ? 0 : 1;
}
