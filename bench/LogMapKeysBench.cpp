// Steps every site of a 32 x 32 log map with the plus key, one key-down on the log map window's
// map grid each, and in the same run the peer: ComType<Stdcom>::StepRaw and
// IniMap<Stdcom>::SetLogCell for the same sites called directly. Prints both times and the
// ratio; the window adds the key decision, the write's CalibrationChanged and the redraw of the
// cell. The aim: a ratio of at most 2.
#include "calprog/logging/TLogForm.h"

#include "calprog/model/tests/WritesFixture.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rounds = 5;
constexpr int Sites = 32;

double Best(const std::function<void()>& run)
{
    double best = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        const auto begin = Clock::now();
        run();
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QYR_REGISTRY", "memory:log-map-keys-bench", 1);
    QApplication app(argc, argv);
    qyr::model::SetUiThread();
    writes::Calibration cal;
    cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 8192));
    cal.AddParam("Lambda");
    cal.AddMap("Fuel", writes::Byte(0, 0), Sites, Sites);
    cal.AddLog(0).SetValueParam(0);
    IniMap<Stdcom>& image = cal.Image();
    const Param<Stdcom>& lambda = *cal.d->GetParam(0);

    auto* form = new qyr::logging::TLogForm(0, nullptr, CurrentCalibration(), {});
    form->resize(900, 900);
    form->show();
    QApplication::processEvents();

    // Only the key-downs and the paint they cause are timed; moving the current cell is not.
    double window = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        double ms = 0;
        for (int row = 0; row < Sites; ++row)
            for (int col = 0; col < Sites; ++col) {
                form->MapGrid->FocusCell(col, row);
                QApplication::processEvents();
                const auto begin = Clock::now();
                QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier, "+");
                QApplication::sendEvent(form->MapGrid, &plus);
                QApplication::processEvents();
                ms += std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
            }
        window = std::min(window, ms);
    }
    const double peer = Best([&] {
        for (int y = 0; y < Sites; ++y)
            for (int x = 0; x < Sites; ++x) {
                float value = 0, weight = 0;
                image.GetLogCell(0, unsigned(x), unsigned(y), value, weight);
                const int stepped = lambda.StepRaw(int(std::trunc(value)), 1);
                image.SetLogCell(0, unsigned(x), unsigned(y), float(stepped), weight,
                                 CellState::Changed);
            }
    });
    std::printf("stepping %d x %d sites with plus:\n", Sites, Sites);
    std::printf("  %-22s %8.3f ms\n", "StepRaw and SetLogCell", peer);
    std::printf("  %-22s %8.3f ms  ratio %.2f  (aim at most 2: %s)\n", "key-down on the window",
                window, window / peer, window / peer <= 2 ? "yes" : "no");
    delete form;
    return 0;
}
