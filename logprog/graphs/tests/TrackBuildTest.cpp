/*
 * Tests BuildTrack, which turns a run's turn rate, speed and distance into a map of points. The
 * runs are functions of time held in a FunctionSource, so the expected shape can be worked out by
 * hand, as for a circle. Irregular runs are compared with Reference, a slower second computation
 * of the same map in this file, so a deliberate change to the rules of BuildTrack has to be made
 * there too. The last test checks that a failed build leaves the caller's track as it was.
 */
#include "logprog/graphs/TrackBuild.h"

#include "logprog/graphs/Rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace qyr::graphs {
namespace {

constexpr double Pi = std::numbers::pi;

// A run in functions of time: rate (deg/s or g), speed (km/h) and distance (m).
struct FunctionSource : TrackSource
{
    // Milliseconds between samples. The functions below are asked at whole multiples of it.
    int32_t period = 10;
    // Each function can be replaced on its own, so a test starts from Circle() and changes just
    // the reading it is about.
    std::function<double(int32_t)> rate = [](int32_t) { return 0.0; };
    std::function<double(int32_t)> speed = [](int32_t) { return 0.0; };
    std::function<double(int32_t)> distance = [](int32_t) { return 0.0; };
    int32_t RatePeriod() const override { return period; }
    double Rate(int32_t t) const override { return rate(t); }
    double Speed(int32_t t) const override { return speed(t); }
    double Distance(int32_t t) const override { return distance(t); }
};

// A circle: a constant yaw rate of 18 deg/s (a lap in 20 s) at 36 m/s, 720 m a lap.
FunctionSource Circle()
{
    FunctionSource s;
    s.rate = [](int32_t) { return 18.0; };
    s.speed = [](int32_t) { return 36.0 * 3.6; };
    s.distance = [](int32_t t) { return 36.0 * t / 1000.0; };
    return s;
}

TrackBuildInput Lap(TrackType type = TrackType::Circuit)
{
    TrackBuildInput in;
    in.start = 0;
    in.end = 20000;
    in.type = type;
    return in;
}

// The computation read step by step, each value fetched where it is used, in three passes.
TTrackDef Reference(const TrackSource& s, const TrackBuildInput& in)
{
    const double f = 1000.0 / s.RatePeriod();
    // Turn rate in rad/s at time t. The offset is added to the raw reading, before the unit
    // conversion, so it is in the sensor's own unit, and the inversion comes last and flips the
    // offset too.
    auto turn = [&](int32_t t) {
        const double r = s.Rate(t) + in.offset;
        double w = 0;
        if (in.sensor == TrackSensor::Yaw) {
            w = r * Pi / 180;
        } else {
            const double v = s.Speed(t) / 3.6 * 2.0;
            // At a standstill the division has no result, so the heading is kept.
            w = v == 0 ? 0 : 9.81 * r / v;
        }
        return in.invert ? -w : w;
    };
    // Turns the heading by one sample's share of the rate: 18 deg/s at 100 samples a second is
    // 0.18 degrees. A positive rate lowers the heading. One correction by 2 pi keeps it in range
    // as long as a single step turns less than a whole circle.
    auto step = [&](double& h, double w, double scale) {
        h = h - w * scale / f;
        if (h < 0)
            h = h + 2 * Pi;
        if (h > 2 * Pi)
            h = h - 2 * Pi;
    };
    const bool circuit = in.type == TrackType::Circuit;
    double scale = in.multiplier;
    // A circuit ignores the multiplier and scales the turn so that the samples add up to exactly
    // one circle. The circle's 2001 samples sum to 360.18 degrees, which gives a scale of about
    // 0.9995. The absolute value keeps the direction of the turn.
    if (circuit) {
        double sum = 0;
        for (int32_t t = in.start; t <= in.end; ++t)
            if (t % s.RatePeriod() == 0)
                sum = sum - turn(t) / f;
        scale = 2 * Pi / std::abs(sum);
    }
    double h = in.rotation * Pi / 180, d0 = s.Distance(in.start), x = 0, y = 0;
    int n = 0;
    for (int32_t t = in.start; t <= in.end; ++t) {
        // Samples lie on multiples of the period counted from time 0, not from the start: with a
        // start of 1013 and a period of 20 the first is at 1020.
        if (t % s.RatePeriod() != 0)
            continue;
        if (circuit) {
            const double d = s.Distance(t);
            step(h, turn(t), scale);
            x = x + std::cos(h) * (d - d0);
            y = y + std::sin(h) * (d - d0);
            d0 = d;
        }
        ++n;
    }
    // The gap between the end and the start is shared out evenly over the samples. An open track
    // has no gap to close and gets no correction.
    const double cx = circuit ? -x / n : 0, cy = circuit ? -y / n : 0;
    TTrackDef track;
    // The last pass walks the run again from the beginning, so heading, distance and position are
    // all reset; only the scale and the correction are carried over.
    h = in.rotation * Pi / 180;
    d0 = s.Distance(in.start);
    // Distances count from the rounded start. Starting at 30.39 m, a sample at 30.6 m is 0.6 m
    // past 30 and is stored as 1.
    const double start = double(RoundToWhole(d0));
    x = y = 0;
    for (int32_t t = in.start; t <= in.end; ++t) {
        if (t % s.RatePeriod() != 0)
            continue;
        const double d = s.Distance(t);
        step(h, turn(t), scale);
        x = x + std::cos(h) * (d - d0) + cx;
        y = y + std::sin(h) * (d - d0) + cy;
        // The position has already taken this sample's correction; a point is stored only when the
        // distance has grown, so a stop leaves no pile of equal points.
        if (d > d0) {
            d0 = d;
            track.Points.push_back({x, y});
            track.Distances.push_back(int32_t(RoundToWhole(d - start)));
        }
    }
    // Points are numbered from 1, and slot 0 is not one of them.
    track.PointCount = int32_t(track.Points.size()) - 1;
    return track;
}

void ExpectSamePoints(const TTrackDef& a, const TTrackDef& b, const char* what)
{
    // A differing count ends this function before the loop can index past the shorter track, but
    // the calling test goes on.
    ASSERT_EQ(a.PointCount, b.PointCount) << what;
    for (int32_t i = 1; i <= a.PointCount; ++i) {
        EXPECT_NEAR(a.Points[size_t(i)].x, b.Points[size_t(i)].x, 1e-9) << what << " " << i;
        EXPECT_NEAR(a.Points[size_t(i)].y, b.Points[size_t(i)].y, 1e-9) << what << " " << i;
        EXPECT_EQ(a.Distances[size_t(i)], b.Distances[size_t(i)]) << what << " " << i;
    }
}

TEST(TrackBuild, CircuitClosesAtItsStartAndSaysItsLength)
{
    const FunctionSource circle = Circle();
    TTrackDef track;
    track.SetName("Ring");
    const TrackBuildResult result = BuildTrack(circle, Lap(), track);
    ASSERT_TRUE(result.valid);
    EXPECT_EQ(result.circLength, "Circuit Length = 720m");
    // There are 2001 samples from 0 to 20000 ms, and the first has travelled nothing, so it adds
    // no point.
    ASSERT_EQ(track.PointCount, 2000);
    const TTrackPoint end = track.Points[2000];
    EXPECT_NEAR(end.x, 0, 1e-6);
    EXPECT_NEAR(end.y, 0, 1e-6);
    EXPECT_EQ(track.Distances[2000], 720);
    EXPECT_EQ(track.NameText(), "Ring"); // the name and segments are not the computation's
    // A circle is as wide as it is high.
    EXPECT_NEAR(track.Aspect, 1.0, 1e-3);
}

TEST(TrackBuild, OpenTrackIsNotPulledBackToItsStart)
{
    const FunctionSource circle = Circle();
    TrackBuildInput half = Lap(TrackType::Open);
    half.end = 10000; // half a lap: a semicircle of radius 720 / (2 pi)
    TTrackDef track;
    ASSERT_TRUE(BuildTrack(circle, half, track).valid);
    const TTrackPoint end = track.Points[size_t(track.PointCount)];
    // The ends of a semicircle are one diameter apart, here about 229 m. The tolerance covers the
    // polygon of short steps and the one extra sample of turn.
    EXPECT_NEAR(std::hypot(end.x, end.y), 2 * 720 / (2 * Pi), 0.5);

    // As a circuit the same stretch is made one whole turn and closed.
    half.type = TrackType::Circuit;
    ASSERT_TRUE(BuildTrack(circle, half, track).valid);
    const TTrackPoint closed = track.Points[size_t(track.PointCount)];
    EXPECT_NEAR(std::hypot(closed.x, closed.y), 0, 1e-6);
}

TEST(TrackBuild, MatchesAnIndependentReading)
{
    // A wandering run: a varying turn, a stop, a distance that steps back once.
    FunctionSource run;
    run.period = 20;
    run.rate = [](int32_t t) { return 25 * std::sin(t / 1700.0) + 8; };
    run.speed = [](int32_t t) { return 90 + 40 * std::sin(t / 900.0); };
    run.distance = [](int32_t t) {
        if (t > 4000 && t < 6000)
            return 4000 * 0.03; // stationary
        // 9000 is a multiple of the period of 20, so this reading is really sampled.
        if (t == 9000)
            return 10.0; // a bad reading below the last
        // At 6000 ms this gives 4000 x 0.03 again, so the run moves on from where it stopped
        // without a jump.
        return (t < 6000 ? t : t - 2000) * 0.03;
    };
    const struct
    {
        const char* what;
        std::function<void(TrackBuildInput&)> set;
    } cases[] = {
        {"circuit", [](TrackBuildInput&) {}},
        {"open, multiplier 1.3",
         [](TrackBuildInput& in) {
             in.type = TrackType::Open;
             in.multiplier = 1.3;
         }},
        {"g, inverted, offset",
         [](TrackBuildInput& in) {
             in.sensor = TrackSensor::G;
             in.invert = true;
             in.offset = 0.05;
         }},
        {"rotation, start between samples",
         [](TrackBuildInput& in) {
             in.rotation = 237;
             in.start = 1013;
         }},
    };
    for (const auto& c : cases) {
        TrackBuildInput in;
        in.start = 0;
        in.end = 15000;
        c.set(in);
        TTrackDef track;
        ASSERT_TRUE(BuildTrack(run, in, track).valid) << c.what;
        ExpectSamePoints(track, Reference(run, in), c.what);
    }
}

TEST(TrackBuild, StationaryStretchAddsNoPointButTakesTheCorrection)
{
    FunctionSource run = Circle();
    run.distance = [](int32_t t) {
        // Stands at 180 m from 5 s to 8 s, then covers the remaining 540 m by 23 s. The yaw rate
        // goes on during the stop, so those samples still turn the heading.
        return 36.0 * std::min(t, 5000) / 1000.0 + 36.0 * std::max(0, t - 8000) / 1000.0;
    };
    TrackBuildInput in = Lap();
    in.end = 23000;
    TTrackDef track;
    ASSERT_TRUE(BuildTrack(run, in, track).valid);
    // 500 steps before the stop and 1500 after it grow the distance.
    EXPECT_EQ(track.PointCount, 2000);
    ExpectSamePoints(track, Reference(run, in), "stop");
    // Across the stop the position moved by the step and by the closing correction of every
    // stationary sample: the same map without the correction would not close.
    const TTrackPoint end = track.Points[2000];
    EXPECT_NEAR(std::hypot(end.x, end.y), 0, 1e-6);
}

// A quarter turn takes (x, y) to (-y, x). The track is open because the turn scale and the closing
// correction of a circuit would only blur what the rotation does.
TEST(TrackBuild, RotationTurnsTheWholeMap)
{
    FunctionSource run = Circle();
    run.rate = [](int32_t t) { return 3 + 10 * std::sin(t / 2000.0); };
    TrackBuildInput in = Lap(TrackType::Open);
    TTrackDef straight, turned;
    ASSERT_TRUE(BuildTrack(run, in, straight).valid);
    in.rotation = 90;
    ASSERT_TRUE(BuildTrack(run, in, turned).valid);
    ASSERT_EQ(straight.PointCount, turned.PointCount);
    for (int32_t i = 1; i <= straight.PointCount; i += 97) {
        EXPECT_NEAR(turned.Points[size_t(i)].x, -straight.Points[size_t(i)].y, 1e-6) << i;
        EXPECT_NEAR(turned.Points[size_t(i)].y, straight.Points[size_t(i)].x, 1e-6) << i;
    }
    // Heading 0 points along +x: the first step goes that way.
    EXPECT_GT(straight.Points[1].x, 0.3);
    EXPECT_NEAR(straight.Points[1].y, 0, 0.01);
}

TEST(TrackBuild, GAtSpeedZeroAddsNoTurn)
{
    FunctionSource run = Circle();
    run.rate = [](int32_t) { return 0.8; }; // g
    run.speed = [](int32_t) { return 0.0; };
    TrackBuildInput in = Lap(TrackType::Open);
    in.sensor = TrackSensor::G;
    in.rotation = 45;
    TTrackDef track;
    ASSERT_TRUE(BuildTrack(run, in, track).valid);
    // The heading stays at the 45 degrees it started with, so x and y grow alike. Distance is a
    // function of its own here and still grows at speed 0, otherwise there would be no points to
    // check.
    for (int32_t i = 1; i <= track.PointCount; ++i)
        ASSERT_NEAR(track.Points[size_t(i)].x, track.Points[size_t(i)].y, 1e-9) << i;
}

TEST(TrackBuild, FailuresSayNotAvailableAndKeepTheTrack)
{
    const struct
    {
        const char* what;
        std::function<void(FunctionSource&, TrackBuildInput&)> set;
    } cases[] = {
        {"no sample in range",
         [](FunctionSource&, TrackBuildInput& in) {
             // No multiple of 10 lies between 5 and 8.
             in.start = 5;
             in.end = 8;
         }},
        {"no turn on a circuit",
         [](FunctionSource& s, TrackBuildInput&) { s.rate = [](int32_t) { return 0.0; }; }},
        {"no distance travelled",
         [](FunctionSource& s, TrackBuildInput&) { s.distance = [](int32_t) { return 5.0; }; }},
        {"a straight line has no height",
         [](FunctionSource& s, TrackBuildInput& in) {
             s.rate = [](int32_t) { return 0.0; };
             in.type = TrackType::Open;
         }},
        {"no period", [](FunctionSource& s, TrackBuildInput&) { s.period = 0; }},
        {"a non-finite reading",
         [](FunctionSource& s, TrackBuildInput&) {
             // A single bad sample in the middle of an otherwise good run has to fail the whole
             // build.
             s.distance = [](int32_t t) { return t == 500 ? std::nan("") : t * 0.036; };
         }},
    };
    for (const auto& c : cases) {
        // Source and input are made anew for each case, so one case's change cannot reach the
        // next.
        FunctionSource source = Circle();
        TrackBuildInput in = Lap();
        c.set(source, in);
        TTrackDef track;
        track.SetName("Kept");
        // The track starts with a point of its own, so a build that cleared or partly filled it
        // before failing would show in the comparison below.
        track.PointCount = 1;
        track.Points = {{}, {1, 2}};
        track.Distances = {0, 3};
        const TTrackDef before = track;
        const TrackBuildResult result = BuildTrack(source, in, track);
        EXPECT_FALSE(result.valid) << c.what;
        EXPECT_EQ(result.circLength, "N/A") << c.what;
        EXPECT_EQ(track, before) << c.what;
    }
}

} // namespace
} // namespace qyr::graphs
