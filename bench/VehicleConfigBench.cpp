// A vehicle configuration file of 50 manufacturers x 20 models x 5 dates x 3 transmissions,
// every path's file names resolved; in the same run the same session's items are only walked
// (opened and closed, nothing read). Prints both times (processor time, the best of five) and
// the ratio. Aim: resolving every path under 100 ms.
#include "bench/BenchClock.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/setup/VehicleConfigFile.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/TempFile.h"
#include "tools/samples/WizardSamples.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace qyr::model;
namespace smp = qyr::samples;

namespace {

// Counts the items of type 110 below the session's current item, depth first. Each successful open
// is paired with a close, so the session is back at the item where it started on return. The depth
// limit matches the four levels main writes, which spares a count call on each transmission. The
// full tree gives 50 + 1,000 + 5,000 + 15,000 = 21,050.
int Walk(DLLInterface& dll, int32_t session, int depth)
{
    uint16_t count = 0;
    if (depth >= 4 || !dll.GetItemCount(110, &count, session))
        return 0;
    int opened = 0;
    for (int i = 0; i < count; ++i) {
        // An item that did not open must not reach CloseItem, which would then close the parent
        // and upset the rest of the loop.
        if (!dll.OpenItem(110, i, session))
            continue;
        opened += 1 + Walk(dll, session, depth + 1);
        dll.CloseItem(session);
    }
    return opened;
}

} // namespace

int main()
{
    std::string pattern = qyr::os::TempFolder() + "/vehbenchXXXXXX";
    // mkdtemp overwrites the six X characters in place, so the folder name may be copied only
    // after this call.
    if (!mkdtemp(pattern.data()))
        return 1;
    const std::string folder = pattern;
    qyr::os::MessageRecorder boxes;
    smp::VehicleConfigDescription config;
    config.firmware = "base.fin";
    config.definition = "base.zin";
    config.calibration = "base.cal";
    for (int m = 0; m < 50; ++m) {
        smp::VehicleLevelDescription maker{"Maker " + std::to_string(m), {}, {}, {}, {}};
        maker.definition = "maker" + std::to_string(m) + ".zin";
        for (int n = 0; n < 20; ++n) {
            smp::VehicleLevelDescription model{"Model " + std::to_string(n), {}, {}, {}, {}};
            for (int d = 0; d < 5; ++d) {
                smp::VehicleLevelDescription date{std::to_string(2000 + d), {}, {}, {}, {}};
                // Below the file's own base names, only this level gives a .cal name, while the
                // .zin names sit on the manufacturers, so a path's names are spread over several
                // levels.
                for (const char* t : {"Manual", "Sequential", "Automatic"})
                    date.children.push_back({t, {}, {}, std::string(t) + ".cal", {}});
                model.children.push_back(std::move(date));
            }
            maker.children.push_back(std::move(model));
        }
        // Moved, because a copy would duplicate the manufacturer's whole subtree of 20 + 100 + 300
        // descriptions.
        config.manufacturers.push_back(std::move(maker));
    }
    const std::string file = folder + "/QyrConfig.qyr";
    if (!smp::WriteVehicleConfigFile(file, config))
        return 1;

    DLLInterface dll;
    int32_t session = -1;
    if (!dll.OpenSession(file, &session))
        return 1;
    qyr::setup::VehicleConfigFile vehicles(dll, session);
    int resolved = 0;
    const double resolve = qyr::bench::BestOf([&] {
        // BestOf runs this body repeatedly, so the count restarts each time and ends as that of
        // the last run: 15,000 if every path has a calibration.
        resolved = 0;
        for (int m = 0; m < 50; ++m)
            for (int n = 0; n < 20; ++n)
                for (int d = 0; d < 5; ++d)
                    for (int t = 0; t < 3; ++t)
                        resolved += !vehicles.Resolve({m, n, d, t}).calibration.empty();
    });
    int walked = 0;
    const double walk = qyr::bench::BestOf([&] {
        // Walk starts from wherever the session stands, so each run first returns to the root.
        dll.GotoRoot(session);
        walked = Walk(dll, session, 0);
    });
    dll.CloseSession(session);
    // The floor of 1e-6 ms keeps the ratio finite if the walk measures as zero.
    std::printf("50 x 20 x 5 x 3 vehicles (%d items): %d paths resolved %.3f ms, items only "
                "walked %.3f ms, ratio %.1f\n",
                walked, resolved, resolve, walk, resolve / std::max(walk, 1e-6));
    std::printf("resolving every path under 100 ms: %s\n", resolve < 100 ? "yes" : "no");
    // With an error code, a failed removal does not throw and leaves the exit status at 0.
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
