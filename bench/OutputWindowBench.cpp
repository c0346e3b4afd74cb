// The output configuration window against its model, offscreen, on a definition built in code
// whose 38 outputs are all free (the injector, coil and idle-stepper drivers "OFF") and which
// holds every function's settings and the low-side outputs' own options:
//   open   100 openings of the window: created, shown (the saved mode read, the first output
//          shown, the enabled states), painted once and freed
//   model  100 builds of the output model alone (the list, the Show All entries and the rows
//          of the first function)
// prints both times (processor time of the running thread, the best of five runs), the time
// of one opening (aim: under 50 ms) and the ratio open / model.
#include "bench/BenchClock.h"
#include "calprog/services/WindowContexts.h"
#include "calprog/setup/TOPCfgWnd.h"

#include "calprog/model/tests/WritesFixture.h"
#include "platform/os/TempFile.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr int Openings = 100;

// The options of every function's first name list.
const char* const FunctionOptions[] = {
    "AFR#1 Rich Limit", "AFR#1 Lean Limit", "AFR#2 Rich Limit", "AFR#2 Lean Limit",
    "Alt in pin",       "Alt Load ON",      "Alt Load OFF",     "Alt Speed ON",
    "Alt Speed OFF",    "Alt TPS ON",       "Alt TPS OFF",      "Alt Fuel",
    "Alt Spark",        "Rev Limit in pin", "SwtRtd in pin",    "SwtRtd Rtd",
    "SwtRtd Adv",       "SwtRtd Max",       "SwtRtd ReArm",     "SwtRtd Spark Cut",
    "SwtRtd Time",      "VTEC Fuel",        "VTEC Load OFF",    "VTEC Load ON",
    "VTEC Spark",       "VTEC Spd OFF",     "VTEC Spd ON",      "VTEC TPS OFF",
    "VTEC TPS ON",      "Rad fan on above", "Rad fan off below"};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string folder = qyr::os::TempFolder() + "/outputwindowbenchXXXXXX";
    if (!mkdtemp(folder.data()))
        return 1;
    setenv("QYR_REGISTRY", (folder + "/registry.db").c_str(), 1);
    QApplication app(argc, argv);
    {
        writes::Calibration cal;
        int at = 0;
        // Bit 0 clear: every driver reads "OFF".
        const auto bit = [&](const std::string& name) {
            cal.AddOption(name, fixture::Byte(0, at++), 0x01);
        };
        for (int n = 1; n <= 10; ++n)
            bit("Injector #" + std::to_string(n));
        for (int n = 1; n <= 5; ++n)
            bit("Coil #" + std::to_string(n));
        for (int a = 1; a < 8; a += 2)
            bit("Idle Step#" + std::to_string(a) + "/" + std::to_string(a + 1));
        for (const char* name : FunctionOptions)
            cal.AddOption(name, fixture::Byte(0, at++));
        for (int n = 1; n <= 12; ++n) {
            const std::string label = "LS" + std::to_string(n) + " ";
            for (const char* suffix : {"Alt", "Func Status", "AltSwt", "Cool Hi", "Load Hi",
                                       "Speed Hi", "TP Hi", "AFR", "VTEC", "Rad Fan"})
                bit(label + suffix);
            for (const char* suffix : {"Cool", "Load", "Speed", "TP", "VS", "Switch"})
                cal.AddOption(label + suffix, fixture::Byte(0, at++ % 256));
        }
        cal.Image();

        int listed = 0;
        const double open = qyr::bench::BestOf([&] {
            for (int i = 0; i < Openings; ++i) {
                qyr::setup::TOPCfgWnd window(nullptr, qyr::model::CurrentCalibration(),
                                             qyr::services::SetupContextOf(qyr::services::Hosts()));
                window.SetEcuType("BENCH");
                window.show();
                window.grab();
                listed += int(window.Model().OutputLabels().size());
            }
        });
        std::size_t rows = 0;
        const double model = qyr::bench::BestOf([&] {
            for (int i = 0; i < Openings; ++i) {
                qyr::setup::OutputModel m(qyr::model::CurrentCalibration());
                m.SetEcuType("BENCH");
                m.BuildOutputList();
                rows += m.AllOutputs().size() + m.FunctionRows(0).size();
            }
        });
        std::printf("open    %9.3f ms for %d openings (%d outputs listed), %.3f ms an opening "
                    "(aim: under 50)\n",
                    open, Openings, listed / (5 * Openings), open / Openings);
        std::printf("model   %9.3f ms for %d builds of the model alone (%zu entries and rows)\n",
                    model, Openings, rows / (5 * Openings));
        std::printf("ratio open / model %.1f\n", open / model);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
