/*
 * Turns a stretch of run samples into map points, reading the run through TrackSource. BuildTrack
 * reads each sample once and then passes over the samples twice: the first pass works out the
 * directions and where the path ends, the second lays down the points with the closing correction
 * added. Failures leave by a private exception caught at the end, and the caller's track is
 * written only after the last check.
 */
#include "logprog/graphs/TrackBuild.h"

#include "logprog/graphs/Rounding.h"

#include "logprog/model/DataAccess.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace qyr::graphs {

// The distance channel is looked up once here, and the run is held by reference, so it must
// outlive this source.
TdaTrackSource::TdaTrackSource(const logmodel::TDA& tda, int32_t rateChannel, int32_t speedChannel)
    : tda_(tda), rate_(rateChannel), speed_(speedChannel), distance_(tda.GetDistanceChannel())
{}

int32_t TdaTrackSource::RatePeriod() const
{
    return tda_.GetRatePeriod(rate_);
}

double TdaTrackSource::Rate(int32_t t) const
{
    return tda_.GetRealValue(rate_, t);
}

double TdaTrackSource::Speed(int32_t t) const
{
    return tda_.GetRealValue(speed_, t);
}

double TdaTrackSource::Distance(int32_t t) const
{
    return tda_.GetRealValue(distance_, t);
}

bool TdaTrackSource::HasDistance() const
{
    return distance_ >= 0 && distance_ < tda_.ChannelCount;
}

namespace {

constexpr double TwoPi = 2 * std::numbers::pi;

struct Failed
{
};

double TurnRate(const TrackSource& source, const TrackBuildInput& in, int32_t t)
{
    const double r = source.Rate(t) + in.offset;
    double w = 0;
    if (in.sensor == TrackSensor::Yaw) {
        w = r * std::numbers::pi / 180;
    } else {
        const double v = source.Speed(t) / 3.6 * 2.0;
        // A standstill counts as no turn, which avoids dividing by zero.
        w = v == 0 ? 0 : 9.81 * r / v;
    }
    return in.invert ? -w : w;
}

// A positive rate lowers the heading. At 90 degrees per second, scale 1 and 10 samples a second,
// one step takes off 9 degrees. One wrap is enough while a step stays below a full turn.
void StepHeading(double& h, double w, double scale, double perSecond)
{
    h -= w * scale / perSecond;
    if (h < 0)
        h += TwoPi;
    if (h > TwoPi)
        h -= TwoPi;
}

double Finite(double v)
{
    if (!std::isfinite(v))
        throw Failed{};
    return v;
}

} // namespace

TrackBuildResult BuildTrack(const TrackSource& source, const TrackBuildInput& in, TTrackDef& track)
{
    try {
        const int32_t period = source.RatePeriod();
        if (!source.HasDistance() || period <= 0)
            throw Failed{};
        const double perSecond = 1000.0 / period;
        const bool circuit = in.type == TrackType::Circuit;

        // Each sample is read once into one block (no zero fill, no regrowth): its turn rate,
        // later replaced by the direction of its step, and its distance.
        struct Sample
        {
            double a, b, d; // turn rate, then cosine and sine of the heading
        };
        // The first multiple of the period at or after the start: start 105 with period 20 gives
        // 100, then 120. With end 200 that makes 5 samples. The 64-bit sums cannot overflow near
        // the int32_t limits.
        int64_t first = int64_t(in.start) / period * period;
        if (first < in.start)
            first += period;
        const int64_t count = first > in.end ? 0 : (int64_t(in.end) - first) / period + 1;
        if (count == 0)
            throw Failed{};
        const size_t n = size_t(count);
        const std::unique_ptr<Sample[]> samples(new Sample[n]);
        for (size_t i = 0; i < n; ++i) {
            const auto t = int32_t(first + int64_t(i) * period);
            samples[i].a = TurnRate(source, in, t);
            samples[i].d = source.Distance(t);
        }

        double scale = in.multiplier;
        if (circuit) {
            double turned = 0;
            for (size_t i = 0; i < n; ++i)
                turned -= samples[i].a / perSecond;
            // Left and right turns cancel in the sum, and no scale can make a full circle of a net
            // turn of zero.
            if (turned == 0)
                throw Failed{};
            // A net turn of 6 radians gives a scale of about 1.047. The absolute value keeps the
            // scale positive, so the driving direction survives.
            scale = Finite(TwoPi / std::abs(turned));
        }

        // Both passes take the same heading steps: the directions are worked out once, with
        // the closing pass (a circuit's end, so the points can be pulled back to its start).
        const double rotation = in.rotation * std::numbers::pi / 180;
        const double startReading = source.Distance(in.start);
        double h = rotation, x = 0, y = 0, last = startReading;
        for (size_t i = 0; i < n; ++i) {
            Sample& s = samples[i];
            StepHeading(h, s.a, scale, perSecond);
            s.a = std::cos(h);
            s.b = std::sin(h);
            x += s.a * (s.d - last);
            y += s.b * (s.d - last);
            last = s.d;
        }
        // Each sample takes an equal share of the closing gap: a first pass ending at x = 10 after
        // 500 samples gives -0.02 each.
        const double cx = circuit ? -x / double(n) : 0;
        const double cy = circuit ? -y / double(n) : 0;

        // A point only where the distance grew; the position moves and takes its correction at
        // every sample.
        std::vector<TTrackPoint> points;
        std::vector<int32_t> distances;
        points.reserve(n + 1);
        distances.reserve(n + 1);
        // Index 0 is a filler and real points start at 1, so k below is both the last index and
        // the number of points, and the extent starts from point 1.
        points.push_back({});
        distances.push_back(0);
        last = startReading;
        const double startDistance = double(RoundToWhole(last));
        x = y = 0;
        for (size_t i = 0; i < n; ++i) {
            const Sample& s = samples[i];
            x += s.a * (s.d - last) + cx;
            y += s.b * (s.d - last) + cy;
            if (s.d > last) {
                last = s.d;
                points.push_back({Finite(x), Finite(y)});
                distances.push_back(int32_t(RoundToWhole(s.d - startDistance)));
            }
        }
        const size_t k = points.size() - 1;
        if (k == 0)
            throw Failed{};

        double xMin = points[1].x, xMax = xMin, yMin = points[1].y, yMax = yMin;
        for (size_t i = 2; i <= k; ++i) {
            xMin = std::min(xMin, points[i].x);
            xMax = std::max(xMax, points[i].x);
            yMin = std::min(yMin, points[i].y);
            yMax = std::max(yMax, points[i].y);
        }
        if (yMax - yMin == 0)
            throw Failed{};
        const float aspect = float((xMax - xMin) / (yMax - yMin));
        // A height tiny against the width can push the ratio out of a float's range.
        if (!std::isfinite(aspect))
            throw Failed{};

        track.Points = std::move(points);
        track.Distances = std::move(distances);
        track.PointCount = int32_t(k);
        track.Aspect = aspect;
        return {true,
                "Circuit Length = " + std::to_string(track.Distances[k]) + "m",
                {xMin, xMax, yMin, yMax}};
    } catch (const Failed&) {
        return {};
    }
}

} // namespace qyr::graphs
