// A full paint of the selected-options list against the option window over the same 40
// options, both at 400 x 1100 (every row in view):
//   list    a TScalarForm holding the 40 options, rendered into an image
//   option  the peer: a TOptionForm listing the same 40 options, rendered the same way
// and prints the times (processor time of the running thread, the best of five repetitions of
// ten paints) and the ratio list / option. Aim: at most 1.2 (the list adds only its name
// column's editor).
#include "bench/BenchClock.h"
#include "calprog/services/WindowContexts.h"
#include "calprog/setup/TOptionForm.h"
#include "calprog/setup/TScalarForm.h"

#include "calprog/model/tests/WritesFixture.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace {

constexpr int Options = 40;
constexpr int Width = 400;
constexpr int Height = 1100;

using qyr::bench::ThreadMs;

// Per call, the best of five runs of ten calls.
double BestOf(const std::function<void()>& work)
{
    return qyr::bench::BestOf(work, 10);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    writes::Calibration cal;
    cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 8192));
    for (int i = 0; i < Options; ++i) {
        auto c = fixture::Item("Option number " + std::to_string(i),
                               writes::Word((i * 2) / 256, (i * 2) % 256));
        c.Units = i % 3 ? "rpm" : "kPa";
        cal.AddOption(std::make_unique<Option<Stdcom>>(c));
    }
    cal.Image();

    auto* list = new qyr::setup::TScalarForm(nullptr, qyr::model::CurrentCalibration(),
                                             qyr::services::SetupContextOf(qyr::services::Hosts()));
    for (int i = 0; i < Options; ++i)
        if (!list->AddRow(i)) {
            std::fprintf(stderr, "option %d refused\n", i);
            return 1;
        }
    list->resize(Width, Height);
    list->show();
    auto* form =
        new qyr::setup::TOptionForm(nullptr, qyr::model::CurrentCalibration(),
                                    qyr::services::SetupContextOf(qyr::services::Hosts()), -1);
    form->resize(Width, Height);
    form->show();
    QApplication::processEvents();
    if (list->RowCount() != Options ||
        list->CellText(Options - 1, 0) != form->CellText(Options - 1, 0)) {
        std::fprintf(stderr, "the list and the window differ\n");
        return 1;
    }

    QImage image(Width, Height, QImage::Format_ARGB32_Premultiplied);
    const double listMs = BestOf([&] {
        QPainter painter(&image);
        list->render(&painter);
    });
    const double optionMs = BestOf([&] {
        QPainter painter(&image);
        form->render(&painter);
    });
    std::printf("%d options at %d x %d: selected-options list paint %.3f ms, option window "
                "paint %.3f ms, ratio list / option %.2f\n",
                Options, Width, Height, listMs, optionMs, listMs / optionMs);
    std::printf("at most 1.2 of the option window's: %s\n",
                listMs / optionMs <= 1.2 ? "yes" : "no");
    list->close();
    form->close();
    QApplication::processEvents();
    return 0;
}
