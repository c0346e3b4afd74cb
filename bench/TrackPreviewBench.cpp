// The track creation window's preview rerun for 100 changes of the offset on a 1-hour run
// sampled every 10 ms (the computation, then the map drawn into the 200 x 232 preview), against,
// in the same run, BuildTrack alone over the same range for the same offsets. Prints both and
// the ratio. Aim: at most 1.2 times BuildTrack (the preview adds little).
#include "bench/BenchClock.h"

#include "logprog/graphs/TTrackCreate.h"

#include <QGuiApplication>
#include <QImage>

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

using namespace qyr;
using namespace qyr::graphs;

namespace {

constexpr int32_t Period = 10;
constexpr int32_t Samples = 360000;
constexpr int Changes = 100;

class ArraySource : public TrackSource
{
public:
    std::vector<double> yaw, distance;
    int32_t RatePeriod() const override { return Period; }
    double Rate(int32_t t) const override { return yaw[size_t(t / Period)]; }
    double Speed(int32_t) const override { return 0; }
    double Distance(int32_t t) const override { return distance[size_t(t / Period)]; }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ArraySource run;
    double d = 0;
    for (int32_t i = 0; i < Samples; ++i) {
        const double p = std::fmod(d, 2000.0) / 2000.0;
        run.yaw.push_back(360.0 / 40 * (1 - std::sin(2 * std::numbers::pi * 3 * p)));
        run.distance.push_back(d);
        d += (50 + 10 * std::sin(2 * std::numbers::pi * 3 * p)) * Period / 1000.0;
    }
    TrackCreateModel model;
    model.settings.ready = true;
    model.settings.input.start = 0;
    model.settings.input.end = (Samples - 1) * Period;
    model.settings.input.type = TrackType::Circuit;
    QImage preview(TrackPreviewWidth, TrackPreviewHeight, QImage::Format_RGB32);

    int valid = 0;
    TTrackDef track;
    TrackBuildInput input = model.settings.input;
    // Best of five of each, taken in turns change by change, which one goes first alternating:
    // the machine is shared and its load drifts within seconds, and the one that runs second
    // finds the memory the first just freed.
    double previews = 1e30, builds = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
        double previewMs = 0, buildMs = 0;
        valid = 0;
        for (int k = 0; k < Changes; ++k) {
            const auto previewOnce = [&] {
                const double start = bench::ThreadMs();
                model.settings.input.offset = k / 100.0;
                valid += model.Build(run).valid;
                DrawTrackPreview(preview, model.track, model.result);
                previewMs += bench::ThreadMs() - start;
            };
            const auto buildOnce = [&] {
                const double start = bench::ThreadMs();
                input.offset = k / 100.0;
                BuildTrack(run, input, track);
                buildMs += bench::ThreadMs() - start;
            };
            if (k % 2 == 0) {
                previewOnce();
                buildOnce();
            } else {
                buildOnce();
                previewOnce();
            }
        }
        previews = std::min(previews, previewMs);
        builds = std::min(builds, buildMs);
    }
    std::printf("preview, %d offset changes over %d samples: %.1f ms (%d valid, %d points)\n",
                Changes, Samples, previews, valid, model.track.PointCount);
    std::printf("BuildTrack alone, same changes: %.1f ms\n", builds);
    std::printf("ratio preview / build: %.3f\n", previews / builds);
    return valid == Changes ? 0 : 1;
}
