// The track of a 1-hour run sampled every 10 ms (360,000 samples of yaw rate and distance, a
// 2 km circuit lapped at about 50 m/s), built as a circuit, against, in the same run, a peer:
// the plain sums of the same headings and steps over arrays of double, without the scale and
// closing passes or the points. Prints both times (best of five) and the ratio. Aim: under
// 20 ms and at most 2 times the peer.
#include "bench/BenchClock.h"

#include "logprog/graphs/TrackBuild.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

using namespace qyr;
using namespace qyr::graphs;

namespace {

constexpr int32_t Period = 10;
constexpr int32_t Samples = 360000;

class ArraySource : public TrackSource
{
public:
    std::vector<double> yaw, distance;
    int32_t RatePeriod() const override { return Period; }
    double Rate(int32_t t) const override { return yaw[size_t(t / Period)]; }
    double Speed(int32_t) const override { return 0; }
    double Distance(int32_t t) const override { return distance[size_t(t / Period)]; }
};

// The peer: headings stepped from the yaw rates and positions summed from the steps.
std::pair<double, double> PlainSums(const ArraySource& run, double scale)
{
    double h = 0, x = 0, y = 0, last = run.distance[0];
    const double perSecond = 1000.0 / Period;
    for (size_t i = 0; i < run.yaw.size(); ++i) {
        h -= run.yaw[i] * std::numbers::pi / 180 * scale / perSecond;
        if (h < 0)
            h += 2 * std::numbers::pi;
        if (h > 2 * std::numbers::pi)
            h -= 2 * std::numbers::pi;
        x += std::cos(h) * (run.distance[i] - last);
        y += std::sin(h) * (run.distance[i] - last);
        last = run.distance[i];
    }
    return {x, y};
}

} // namespace

int main()
{
    ArraySource run;
    double d = 0;
    for (int32_t i = 0; i < Samples; ++i) {
        const double p = std::fmod(d, 2000.0) / 2000.0;
        run.yaw.push_back(360.0 / 40 * (1 - std::sin(2 * std::numbers::pi * 3 * p)));
        run.distance.push_back(d);
        d += (50 + 10 * std::sin(2 * std::numbers::pi * 3 * p)) * Period / 1000.0;
    }
    TrackBuildInput input;
    input.start = 0;
    input.end = (Samples - 1) * Period;
    input.type = TrackType::Circuit;

    TTrackDef track;
    bool valid = false;
    const double built = bench::BestOf([&] { valid = BuildTrack(run, input, track).valid; });
    std::pair<double, double> end;
    const double summed = bench::BestOf([&] { end = PlainSums(run, 1.0); });

    std::printf("build track, %d samples at %d ms: %.2f ms (%d points)\n", Samples, Period, built,
                track.PointCount);
    std::printf("plain sums peer: %.2f ms (ends at %.1f, %.1f)\n", summed, end.first, end.second);
    std::printf("ratio build / sums: %.2f\n", built / summed);
    return valid ? 0 : 1;
}
