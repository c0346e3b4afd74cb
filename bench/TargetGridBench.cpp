// A full repaint of the target grid window's value grid for a 32 x 32 log map in a 1600 x 1200
// window, rendered into a QImage on the offscreen platform, and in the same run the log map
// window's value grid over the same map, rendered the same way. Prints both times (best of the
// rounds) and the ratio. The aim: under one 60 Hz frame (16.7 ms) and a ratio of at most 1.1.
#include "calprog/logging/TTargetForm.h"

#include "calprog/model/tests/WritesFixture.h"

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rounds = 30;
constexpr int Sites = 32;

double Best(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    double best = 1e9;
    for (int round = 0; round < Rounds; ++round) {
        const auto begin = Clock::now();
        widget.render(&image);
        best =
            std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    return best;
}

template <class Form> Form* Show(Form* form)
{
    form->resize(1600, 1200);
    form->show();
    QApplication::processEvents();
    form->FormResize();
    return form;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    qyr::model::SetUiThread();
    writes::Calibration cal;
    cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 4096));
    cal.AddParam("Lambda");
    cal.AddMap("Bench", writes::Byte(0, 0), Sites, Sites);
    Log& log = cal.AddLog(0);
    log.SetName("Bench");
    log.SetValueParam(0);
    log.SetExtended(1);
    IniMap<Stdcom>& image = cal.Image();
    for (int x = 0; x < Sites; ++x)
        for (int y = 0; y < Sites; ++y) {
            image.SetLogCell(0, unsigned(x), unsigned(y), float((x * 37 + y * 11) % 250),
                             float((x + y) % 5), (x + y) % 7);
            image.SetLogTarget(0, unsigned(x), unsigned(y), int16_t((x * 13 + y * 7) % 250));
        }

    auto* target = Show(new qyr::logging::TTargetForm(0, nullptr, CurrentCalibration(), {}));
    auto* logMap = Show(new qyr::logging::TLogForm(0, nullptr, CurrentCalibration(), {}));
    const double targets = Best(*target->MapGrid);
    const double logged = Best(*logMap->MapGrid);
    std::printf("32 x 32 map, MapGrid %d x %d, zoom %d, %d x %d cells in view:\n",
                target->MapGrid->width(), target->MapGrid->height(), target->ZoomLevel(),
                target->MapGrid->VisibleColCount(), target->MapGrid->VisibleRowCount());
    std::printf("  target grid %8.3f ms  (aim under 16.7 ms: %s)\n", targets,
                targets < 16.7 ? "yes" : "no");
    std::printf("  log map     %8.3f ms\n", logged);
    std::printf("  ratio       %8.2f  (aim at most 1.1: %s)\n", targets / logged,
                targets / logged <= 1.1 ? "yes" : "no");
    delete target;
    delete logMap;
    return 0;
}
