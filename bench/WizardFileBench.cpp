// A wizard file of 50 wizards of 20 configurations for the demo ECU (each two options, eight
// table cells and four map cells), read and every configuration matched against the demo
// calibration; in the same run the same session's items are only walked (opened and closed,
// nothing read). Prints both times (processor time, the best of five) and the ratio. Aim: the
// reading and matching under 50 ms.
#include "bench/BenchClock.h"

#include "calprog/model/CalibrationFile.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/setup/WizardFile.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/TempFile.h"
#include "tools/samples/DemoFiles.h"
#include "tools/samples/WizardSamples.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>

using namespace qyr::model;
namespace smp = qyr::samples;

namespace {

// Opens and closes every item below the cursor of the types given for each depth.
int Walk(DLLInterface& dll, int32_t session, const std::vector<std::vector<uint16_t>>& types,
         std::size_t depth)
{
    // Ends the recursion below the last list; types[depth] would be out of range there.
    if (depth >= types.size())
        return 0;
    int opened = 0;
    for (const uint16_t type : types[depth]) {
        uint16_t count = 0;
        // A type whose count can't be had is skipped, and the other types of this depth are still
        // walked.
        if (!dll.GetItemCount(type, &count, session))
            continue;
        for (int i = 0; i < count; ++i) {
            if (!dll.OpenItem(type, i, session))
                continue;
            // One for the item itself plus what was opened below it. CloseItem must follow the
            // inner walk, so that the next index again counts among the same parent's items.
            opened += 1 + Walk(dll, session, types, depth + 1);
            dll.CloseItem(session);
        }
    }
    return opened;
}

} // namespace

int main()
{
    // mkdtemp writes the folder's real name over the six X's, so the string must be writable and
    // is copied only after the call.
    std::string pattern = qyr::os::TempFolder() + "/wizbenchXXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    const std::string folder = pattern;
    const std::string registry = folder + "/registry.db";
    // Set before the demo files are written and the calibration is loaded, so both run with the
    // variable in place.
    setenv("QYR_REGISTRY", registry.c_str(), 1);
    qyr::os::MessageRecorder boxes;
    smp::DemoPaths demo;
    if (!smp::WriteDemoFiles(folder, registry, demo) ||
        !LoadCalibrationFile(demo.calibration, CalLoadFlags::Current))
        return 1;

    smp::WizardEcuDescription ecu{smp::DemoEcuType, {}};
    for (int w = 0; w < 50; ++w) {
        smp::WizardDescription wizard{"Wizard " + std::to_string(w), {}};
        for (int c = 0; c < 20; ++c) {
            smp::WizardConfigurationDescription configuration;
            configuration.name = "Configuration " + std::to_string(c);
            // Neighbouring configurations differ: even ones hold 0 and odd ones 255, and the
            // second option rises from 3000 to 4900 at c = 19.
            configuration.options = {{"Launch Control", uint16_t(c % 2 ? 255 : 0)},
                                     {"Launch RPM", uint16_t(3000 + 100 * c)}};
            // A cell may be left without a value; here all eight have one, 0 to 35 in steps of 5.
            std::vector<std::optional<uint16_t>> cells;
            for (int j = 0; j < 8; ++j)
                cells.push_back(uint16_t(5 * j));
            configuration.tables = {{"Accel Enrichment", cells}};
            configuration.maps = {
                {"Boost Target", {{1, 1, 100}, {1, 2, 110}, {2, 1, 120}, {2, 2, 130}}}};
            configuration.notes = "Notes of configuration " + std::to_string(c);
            wizard.configurations.push_back(std::move(configuration));
        }
        ecu.wizards.push_back(std::move(wizard));
    }
    // The file is written once, outside both timings.
    const std::string file = folder + "/WizInfo.wcf";
    if (!smp::WriteWizardFile(file, {{ecu}}))
        return 1;

    DLLInterface dll;
    int matched = 0;
    // Each round builds its own WizardFile, so opening the file and listing the names count in the
    // time along with reading and matching.
    const double read = qyr::bench::BestOf([&] {
        qyr::setup::WizardFile wizards(dll);
        wizards.Open(file);
        std::vector<std::string> names;
        wizards.WizardNames(smp::DemoEcuType, names);
        // Set back in each round, so the number printed is that of one round and not the sum of
        // all.
        matched = 0;
        for (const std::string& name : names) {
            std::vector<qyr::setup::WizardConfiguration> configurations;
            wizards.ReadWizard(smp::DemoEcuType, name, configurations);
            // Matching needs the calibration loaded at the top of main; it is released only after
            // the last round.
            for (const auto& configuration : configurations)
                matched += qyr::setup::ConfigurationMatches(configuration, *CurrentIni(),
                                                            *CurrentIniMap());
        }
    });
    int walked = 0;
    // The peer for the ratio: the same file through the same DLLInterface, with its session opened
    // and closed inside the timed call.
    const double walk = qyr::bench::BestOf([&] {
        int32_t session = -1;
        dll.OpenSession(file, &session);
        // Walk counts from the cursor, so the cursor has to stand at the root first.
        dll.GotoRoot(session);
        // One list of item types per depth: 177 is looked for only inside a 176, and 110 only
        // inside the four types of the fourth depth.
        walked = Walk(dll, session, {{176}, {177}, {178}, {179, 128, 129, 138}, {110}}, 0);
        dll.CloseSession(session);
    });
    // The lower bound of 1e-6 keeps the ratio finite should the walk measure as zero.
    std::printf("50 wizards x 20 configurations (%d items, %d matching): read and matched %.3f ms, "
                "items only walked %.3f ms, ratio %.1f\n",
                walked, matched, read, walk, read / std::max(walk, 1e-6));
    std::printf("reading and matching under 50 ms: %s\n", read < 50 ? "yes" : "no");
    ReleaseCurrentCalibration();
    std::error_code error;
    // With an error code given, a folder that can't be removed raises no exception and leaves the
    // result at 0.
    std::filesystem::remove_all(folder, error);
    return 0;
}
