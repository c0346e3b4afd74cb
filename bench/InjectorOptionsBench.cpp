// The injector window's "Active" box against the bare write service. Offline, on a definition
// of ten injectors with their eight options each:
//   window  1,000 clicks of "Active" on injector 1 (read, step, write, close the operation,
//           refresh the option views, enable the other controls)
//   toggle  the box's toggle itself, without the button's click
//   services the services every toggle calls: the write, the end of its undo step and two
//           OptionChanged
//   write   WriteOptionValue with the same 1,000 values, nothing else
//   bare box 1,000 clicks of a check box of its own whose handler does nothing: what a click
//           costs before any work of the window
// and prints the times (processor time of the running thread, the best of five runs) and the
// ratios window / write (aim: at most 1.5) and toggle / services.
#include "bench/BenchClock.h"
#include "calprog/services/WindowContexts.h"
#include "calprog/setup/TFuelOpWnd.h"

#include "calprog/model/ViewRefresh.h"
#include "calprog/model/WriteServices.h"
#include "calprog/model/tests/WritesFixture.h"

#include <QApplication>
#include <QCheckBox>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

constexpr int Clicks = 1000;

using qyr::bench::ThreadMs;

using qyr::bench::BestOf;

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    writes::Calibration cal;
    const char* suffixes[] = {"Knock1", "Knock2", "O2FB1", "O2FB2", "Primary", "Secondary"};
    for (int n = 1; n <= 10; ++n) {
        const int at = 0x10 + 2 * n;
        cal.AddOption("Injector #" + std::to_string(n), fixture::Byte(0, at), 0x01);
        uint32_t mask = 0x02;
        for (const char* suffix : suffixes) {
            cal.AddOption("Fuel" + std::to_string(n) + " " + suffix, fixture::Byte(0, at), mask);
            mask <<= 1;
        }
        cal.AddOption("Fuel" + std::to_string(n) + " EGT", fixture::Byte(0, at + 1));
    }
    cal.Image();
    cal.SetByte(0x12, 0x09);

    auto* window =
        new qyr::setup::TFuelOpWnd(nullptr, qyr::model::CurrentCalibration(),
                                   qyr::services::SetupContextOf(qyr::services::Hosts()));
    window->show();
    QApplication::processEvents();

    const double clicks = BestOf([&] {
        for (int i = 0; i < Clicks; ++i)
            window->ActiveBox->click();
    });
    const int active = qyr::model::OptionIndexByName(*cal.d, "Injector #1", true);
    const double toggles = BestOf([&] {
        for (int i = 0; i < Clicks; ++i)
            window->ToggleOption(active);
    });
    const double writes = BestOf([&] {
        for (int i = 0; i < Clicks; ++i)
            qyr::model::WriteOptionValue(active, i % 2 ? 0x01 : 0);
    });
    // What every toggle must do besides the write: close the operation (an undo step of its
    // own) and tell the option views twice.
    const double services = BestOf([&] {
        for (int i = 0; i < Clicks; ++i) {
            qyr::model::WriteOptionValue(active, i % 2 ? 0x01 : 0);
            qyr::model::OptionChanged(active);
            qyr::model::EndWriteStep();
            qyr::model::OptionChanged(active);
        }
    });
    delete window;

    QCheckBox bare("Active");
    bare.show();
    int toggled = 0;
    QObject::connect(&bare, &QCheckBox::toggled, [&toggled](bool) { ++toggled; });
    QApplication::processEvents();
    const double bareClicks = BestOf([&] {
        for (int i = 0; i < Clicks; ++i)
            bare.click();
    });

    std::printf("window    %8.3f ms for %d clicks of Active\n", clicks, Clicks);
    std::printf("toggle    %8.3f ms for %d ToggleOption calls\n", toggles, Clicks);
    std::printf("services  %8.3f ms for the write, the step's end and two OptionChanged\n",
                services);
    std::printf("write     %8.3f ms for %d WriteOptionValue calls\n", writes, Clicks);
    std::printf("bare box  %8.3f ms for %d clicks of a check box that does nothing (%d toggles)\n",
                bareClicks, Clicks, toggled);
    std::printf("ratio window / write %.2f (aim: at most 1.5)\n", clicks / writes);
    std::printf("ratio bare box / write %.2f\n", bareClicks / writes);
    std::printf("ratio toggle / services %.2f\n", toggles / services);
    return 0;
}
