// The circuit map's cursor mark moved 1,000 times along a 20,000-point track (an xor circle
// erased and drawn), against, in the same run, a redraw of the whole map per move. Prints
// both times (best of five) and the ratio. The plain peer: a widget's picture of the same size
// on which QPainter xors the same disc at the same track points (scaled once beforehand), the
// two places asked to repaint. Aim: at least 10 times faster than the redraw.
#include "bench/BenchClock.h"

#include "logprog/graphs/TTrackForm.h"

#include <QApplication>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace qyr;
using namespace qyr::graphs;

namespace {

constexpr int32_t Points = 20000;
constexpr int Moves = 1000;

TTrackDef LongTrack()
{
    TTrackDef track;
    track.SetName("Bench");
    track.PointCount = Points;
    for (int32_t i = 1; i <= Points; ++i) {
        const double a = 2 * std::numbers::pi * i / Points;
        const double r = 800 + 150 * std::sin(5 * a);
        track.Points.push_back({r * std::cos(a), 0.7 * r * std::sin(a)});
        track.Distances.push_back(i);
    }
    track.Aspect = 1.4f;
    TTrackSegment second;
    second.Start = Points / 2;
    track.SetSegments({TTrackSegment{}, second});
    return track;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TTrackForm form;
    form.SetTrack(LongTrack());
    form.SetHasTrack(true);
    form.resize(420, 300);
    form.Picture();

    const double marked = bench::BestOf([&] {
        for (int i = 0; i < Moves; ++i)
            form.MarkPosition(i * (Points / Moves), 0);
    });
    const double redrawn = bench::BestOf([&] {
        for (int i = 0; i < Moves; ++i) {
            form.SetRange(0, Points); // a new picture each move
            form.Picture();
            form.MarkPosition(i * (Points / Moves), 0);
        }
    });
    // The plain peer: the track's points placed in the picture once, the disc xored off and on.
    std::vector<QPoint> places;
    {
        const TTrackDef track = LongTrack();
        double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
        for (const auto& p : track.Points) {
            left = std::min(left, p.x);
            right = std::max(right, p.x);
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        const QSize size = form.Picture().size();
        for (int i = 0; i < Moves; ++i) {
            const auto& p = track.Points[size_t(i * (Points / Moves))];
            places.emplace_back(int((p.x - left) / (right - left) * (size.width() - 20)) + 10,
                                int((p.y - top) / (bottom - top) * (size.height() - 20)) + 10);
        }
    }
    QWidget plainWidget;
    plainWidget.resize(form.size());
    QImage picture = form.Picture().copy();
    QPoint shown(-1, -1);
    const double plain = bench::BestOf([&] {
        for (const QPoint& at : places) {
            QPainter painter(&picture);
            painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(Qt::red));
            if (shown.x() != -1) {
                painter.drawEllipse(shown, 6, 6);
                plainWidget.update(QRect(shown, QSize()).adjusted(-8, -8, 8, 8));
            }
            shown = at;
            painter.drawEllipse(shown, 6, 6);
            plainWidget.update(QRect(shown, QSize()).adjusted(-8, -8, 8, 8));
        }
    });
    std::printf("cursor mark, %d moves on %d points: %.2f ms\n", Moves, Points, marked);
    std::printf("plain peer (the disc xored on a picture): %.2f ms\n", plain);
    std::printf("ratio mark / plain peer: %.2f\n", marked / plain);
    std::printf("whole redraw per move peer: %.2f ms\n", redrawn);
    std::printf("ratio redraw / mark: %.1f\n", redrawn / marked);
    return form.MarkerAt(0).x() >= 0 ? 0 : 1;
}
