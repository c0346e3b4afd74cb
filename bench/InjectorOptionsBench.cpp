// The injector window's "Active" box against the bare write service. Offline, on a definition
// of ten injectors with their eight options each:
//   window  1,000 clicks of "Active" on injector 1 (read, step, write, close the operation,
//           refresh the option views, enable the other controls)
//   write   WriteOptionValue with the same 1,000 values, nothing else
// and prints both times (processor time of the running thread, the best of five runs) and the
// ratio window / write. Aim: at most 1.5.
#include "setup/TFuelOpWnd.h"

#include "model/WriteServices.h"
#include "model/tests/WritesFixture.h"

#include <QApplication>
#include <QCheckBox>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

constexpr int Clicks = 1000;

double ThreadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double BestOf(const std::function<void()>& work)
{
    double best = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
        const double start = ThreadMs();
        work();
        best = std::min(best, ThreadMs() - start);
    }
    return best;
}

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

    auto* window = new qyr::setup::TFuelOpWnd(nullptr);
    window->show();
    QApplication::processEvents();

    const double clicks = BestOf([&] {
        for (int i = 0; i < Clicks; ++i)
            window->ActiveBox->click();
    });
    const int active = qyr::model::OptionIndexByName(*cal.d, "Injector #1", true);
    const double writes = BestOf([&] {
        for (int i = 0; i < Clicks; ++i)
            qyr::model::WriteOptionValue(active, i % 2 ? 0x01 : 0);
    });
    delete window;

    std::printf("window  %8.3f ms for %d clicks of Active\n", clicks, Clicks);
    std::printf("write   %8.3f ms for %d WriteOptionValue calls\n", writes, Clicks);
    std::printf("ratio window / write %.2f (aim: at most 1.5)\n", clicks / writes);
    return 0;
}
