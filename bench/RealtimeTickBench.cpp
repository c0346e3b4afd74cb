// The real-time plot's tick: 36 channels (three plots of twelve) with 1024 new samples per
// tick from the stand-in's simulator (in-process, manual clock), drawn into a 1200 x 800
// picture, against, in the same run, a peer that redraws every channel's full 1000-point line
// per tick. Also a plain peer doing the tick's work: the same 28 new samples of each of the 36
// channels made, scaled and drawn as one QPainter polyline each onto a 1200 x 800 picture that
// scrolls a fifth of its width when the lines reach its right edge. Prints each per tick and
// the ratios. Aim: a tick under 2 ms and at least 5 times faster than the full-line peer.
#include "logprog/graphs/TRTForm.h"
#include "logprog/graphs/TRTSetup.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/ui/Dialogs.h"
#include "tools/vo95sim/Vo95Simulator.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>

using namespace qyr;
using namespace qyr::graphs;
using namespace qyr::automation;

namespace {

constexpr int Ticks = 2000;

class Host : public graphs::RealTimeHost
{
public:
    QAction* Action(graphs::MainActionId) override { return nullptr; }
    int RealTimePort() const override { return 1; }
    int RealTimeBaud() const override { return 9600; }
    std::string CurrentSetupFile() const override { return {}; }
    void BringToFront() override {}
    void RealTimeWindowGone() override {}
};

double MsSince(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from)
        .count();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!logmodel::LoadVelmora()) {
        std::fprintf(stderr, "bench_realtime_tick: no structured-file library\n");
        return 1;
    }
    // 36 channels every millisecond: 28 ms bring 1008 samples, within one batch.
    vo95sim::SimOptions options;
    const auto base = options.channels;
    options.channels.clear();
    for (int c = 0; c < RTSlotCount; ++c) {
        vo95sim::SimChannel channel = base[size_t(c) % base.size()];
        channel.name += " " + std::to_string(c);
        channel.periodMs = 1;
        options.channels.push_back(channel);
    }
    vo95sim::Vo95Simulator* sim = nullptr;
    RegisterAutomationCreator(AutomationServerId, [&] {
        auto server = std::make_unique<vo95sim::Vo95Simulator>(options);
        sim = server.get();
        return server;
    });
    ui::SetModalHook([](QDialog& dialog) {
        if (auto* setup = qobject_cast<TRTSetup*>(&dialog)) {
            std::array<RTChannelList, RTPlotCount> lists{};
            for (int p = 0; p < RTPlotCount; ++p) {
                lists[size_t(p)][0] = 12;
                for (int j = 0; j < 12; ++j)
                    lists[size_t(p)][size_t(1 + j)] = p * 12 + j;
            }
            setup->SetLists(lists);
            setup->SetGraphLines(2);
        }
        return int(ui::mrOk);
    });
    Host host;
    auto* form = new TRTForm(host);
    form->resize(1200 + 35 + 120, 800 + 60);
    form->show();
    QApplication::processEvents();
    if (!form->Connect())
        return 1;
    form->EditSetup();
    form->PlotTimer->stop();
    double tickMs = 0;
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < Ticks; ++i) {
            sim->Advance(28);
            form->PlotTimerTick();
            form->PlotTimer->stop();
        }
        tickMs = MsSince(start) / Ticks;
    }
    const QSize picture = form->Picture().size();

    // The peer: every channel's whole line again, each tick.
    QImage image(1200, 800, QImage::Format_RGB32);
    std::vector<QPoint> line(1000);
    const int peerTicks = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < peerTicks; ++t) {
        image.fill(Qt::white);
        QPainter painter(&image);
        for (int c = 0; c < RTSlotCount; ++c) {
            const int band = c / 12;
            for (int k = 0; k < 1000; ++k)
                line[size_t(k)] =
                    QPoint(k * 1200 / 1000, band * 266 + int((k * 7 + c * 13 + t) % 250));
            painter.setPen(QColor::fromHsv((c * 30) % 360, 255, 200));
            painter.drawPolyline(line.data(), int(line.size()));
        }
    }
    const double peerMs = MsSince(start) / peerTicks;

    // The plain peer: each tick's new samples made, scaled and drawn, the picture scrolled.
    double plainMs = 0;
    {
        QImage plainPicture(1200, 800, QImage::Format_RGB32);
        plainPicture.fill(Qt::white);
        std::vector<std::vector<QPoint>> last(RTSlotCount);
        int64_t now = 0, left = 0;
        const int64_t widthMs = 50000, step = widthMs / 5;
        std::vector<QPoint> piece;
        const auto from = std::chrono::steady_clock::now();
        for (int t = 0; t < Ticks; ++t) {
            QPainter painter(&plainPicture);
            for (int c = 0; c < RTSlotCount; ++c) {
                piece.clear();
                if (!last[size_t(c)].empty())
                    piece.push_back(last[size_t(c)].back());
                const int band = c / 12;
                for (int k = 1; k <= 28; ++k) {
                    const int64_t time = now + k;
                    const int32_t raw = int32_t(32767 + 32767 * std::sin(time * 0.001 + c));
                    const double value = raw * 0.01 - 5;
                    piece.emplace_back(int((time - left) * 1200 / widthMs),
                                       band * 266 + int((value + 5) / 655.35 * 250));
                }
                painter.setPen(QColor::fromHsv((c * 30) % 360, 255, 200));
                painter.drawPolyline(piece.data(), int(piece.size()));
                last[size_t(c)].assign(1, piece.back());
            }
            painter.end();
            now += 28;
            if (now - left >= widthMs) {
                const int shift = int(step * 1200 / widthMs);
                plainPicture = plainPicture.copy(shift, 0, 1200, 800);
                left += step;
                for (auto& points : last)
                    for (QPoint& p : points)
                        p.rx() -= shift;
            }
        }
        plainMs = MsSince(from) / Ticks;
    }
    delete form;
    std::printf("picture %d x %d, 36 channels, 1008 samples per tick\n", picture.width(),
                picture.height());
    std::printf("real-time tick: %.4f ms\n", tickMs);
    std::printf("peer redrawing every full line: %.4f ms\n", peerMs);
    std::printf("ratio: %.1f times faster (aim: under 2 ms, at least 5)\n", peerMs / tickMs);
    std::printf("plain peer drawing each tick's new samples: %.4f ms\n", plainMs);
    std::printf("ratio tick / plain peer: %.2f\n", tickMs / plainMs);
    logmodel::FreeVelmora();
    return 0;
}
