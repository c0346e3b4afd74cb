// The circuit map's cursor mark moved 1,000 times along a 20,000-point track (an xor circle
// erased and drawn), against, in the same run, a redraw of the whole map per move. Prints
// both times (best of five) and the ratio. Aim: at least 10 times faster than the redraw.
#include "BenchClock.h"

#include "logprog/graphs/TTrackForm.h"

#include <QApplication>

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
    std::printf("cursor mark, %d moves on %d points: %.2f ms\n", Moves, Points, marked);
    std::printf("whole redraw per move peer: %.2f ms\n", redrawn);
    std::printf("ratio redraw / mark: %.1f\n", redrawn / marked);
    return form.MarkerAt(0).x() >= 0 ? 0 : 1;
}
