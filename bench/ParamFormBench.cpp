// The parameter window's live-value handler against a plain drain of the same queue. 40 rows
// (10 Scope, 10 Bar, 10 Mix, 10 Value), 1,000 values posted per row, one value a row per round
// (each value then reaches its row, the handler's worst case):
//   window  the values posted to the window's handle and taken by TParamForm::OnLiveValue
//           (the queue drained, newest per row kept, one repaint asked for; the cells are
//           drawn when the window paints)
//   plain   the peer: the same posts to a bare handle, drained with PeekMessage keeping the
//           newest value per key
// Prints both times (processor time of the running thread, best of five runs), values a
// second, and the ratio window / plain. Aims: the window keeps up with the link's fastest rate
// (the line's ceiling at 115200 baud, 1,920 reads a second, as bench_live_path measures it)
// and takes at most 3x the plain drain. The drawing the handler leaves to the paint is timed
// apart: a paint of the grid after each of 100 rounds, i.e. one frame per value of every row.
#include "bench/BenchClock.h"
#include "calprog/services/WindowContexts.h"
#include "calprog/setup/TParamForm.h"

#include "calprog/model/tests/WritesFixture.h"
#include "platform/os/WindowMessages.h"
#include "seriallink/SerialLink.h"

#include <QAbstractScrollArea>
#include <QApplication>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <functional>

using qyr::setup::TParamForm;
namespace ParamDisplay = qyr::setup::ParamDisplay;

namespace {

constexpr int Rows = 40;
constexpr int ValuesPerRow = 1000;
constexpr double LinkCeiling = 115200 / 10.0 / (2 + 4);

using qyr::bench::ThreadMs;

using qyr::bench::BestOf;

// A value that differs from the row's last one, so that none is skipped as unchanged.
int32_t ValueFor(int round, int row)
{
    return (round * 7 + row * 13) % 100;
}

bool PostRound(qyr::os::WindowHandle window, int round)
{
    for (int row = 0; row < Rows; ++row)
        if (!qyr::os::PostMessage(window, qyr::link::WM_LIVEVALUE, row, ValueFor(round, row)))
            return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    writes::Calibration cal;
    for (int i = 0; i < Rows; ++i) {
        ParamConst<Stdcom> p;
        p.Com = fixture::Item("Parameter " + std::to_string(i), fixture::Byte(0x20, 0x30 + i));
        p.Com.Units = "u";
        cal.d->SetParamCount(i + 1);
        cal.d->SetParam(i, std::make_unique<Param<Stdcom>>(p));
    }
    cal.Image();

    const int displays[] = {ParamDisplay::Scope, ParamDisplay::Bar, ParamDisplay::Mix,
                            ParamDisplay::Value};
    auto* form =
        new TParamForm(Qt::WindowNoState, nullptr, "", cal.d, qyr::model::CurrentCalibration(),
                       qyr::services::SetupContextOf(qyr::services::Hosts()));
    for (int i = 0; i < Rows; ++i)
        if (!form->AddRow(i, 100, displays[i / 10], 0, 0)) {
            std::fprintf(stderr, "row %d refused\n", i);
            return 1;
        }
    form->resize(450, 1300);
    form->show();
    QApplication::processEvents();
    if (form->TopRow() != 0 || form->VisibleRows() < Rows) {
        std::fprintf(stderr, "only %d rows in view\n", form->VisibleRows());
        return 1;
    }

    bool posted = true;
    const double window = BestOf([&] {
        for (int round = 0; round < ValuesPerRow; ++round) {
            posted &= PostRound(form->Handle(), round);
            form->OnLiveValue(qyr::os::WindowMessage{});
        }
    });
    const int32_t drawn = form->RowRaw(Rows - 1);

    constexpr int Frames = 100;
    const double painted = BestOf([&] {
        for (int round = 0; round < Frames; ++round) {
            posted &= PostRound(form->Handle(), round);
            form->OnLiveValue(qyr::os::WindowMessage{});
            form->ParamGrid->viewport()->repaint();
        }
    });

    const auto handle = qyr::os::CreateWindowHandle();
    std::array<int32_t, Rows> newest{};
    const double plain = BestOf([&] {
        for (int round = 0; round < ValuesPerRow; ++round) {
            posted &= PostRound(handle, round);
            qyr::os::WindowMessage message;
            while (qyr::os::PeekMessage(message, handle, qyr::link::WM_LIVEVALUE,
                                        qyr::link::WM_LIVEVALUE))
                if (message.wParam < Rows)
                    newest[message.wParam] = int32_t(message.lParam);
        }
    });
    qyr::os::DestroyWindowHandle(handle);
    if (!posted || drawn != newest[Rows - 1]) {
        std::fprintf(stderr, "a post was refused or the last value did not arrive\n");
        return 1;
    }

    const double values = double(Rows) * ValuesPerRow;
    const double windowRate = values / (window / 1e3);
    std::printf("%d rows (10 Scope, 10 Bar, 10 Mix, 10 Value), %d values a row, one a row per "
                "round:\n",
                Rows, ValuesPerRow);
    std::printf("  parameter window %.1f ms (%.0f values/s), plain drain %.1f ms (%.0f values/s), "
                "ratio window / plain %.2f\n",
                window, windowRate, plain, values / (plain / 1e3), window / plain);
    std::printf("  a paint of the 40 rows after each round: %.2f ms a frame\n", painted / Frames);
    std::printf("  keeps up with the link's fastest rate (%.0f reads/s): %s (%.0fx); at most 3x "
                "the plain drain: %s\n",
                LinkCeiling, windowRate >= LinkCeiling ? "yes" : "no", windowRate / LinkCeiling,
                window / plain <= 3 ? "yes" : "no");
    form->close();
    QApplication::processEvents();
    return 0;
}
