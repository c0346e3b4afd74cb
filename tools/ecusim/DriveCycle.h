#pragma once

// What the simulated engine is asked to do over time: a list of segments, each moving the
// engine in a straight line from where the one before left it to its own speed, load,
// throttle and coolant temperature. A segment equal to the one before is a dwell.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace qyr::ecusim {

struct CyclePoint
{
    double rpm = 0;
    double load = 0;     // manifold pressure, kPa
    double throttle = 0; // %
    double coolant = 0;  // C
};

struct CycleSegment
{
    double seconds = 0;
    CyclePoint to;
};

struct DriveCycle
{
    std::vector<CycleSegment> segments;
    // After the last segment the cycle goes on from this one (the warm-up runs once).
    size_t repeatFrom = 0;
};

// Where the engine stands after a time into a cycle; the first segment starts from its own
// point. Walking forward is cheap: the cursor remembers the segment it is in.
class CycleCursor
{
public:
    explicit CycleCursor(const DriveCycle& cycle);
    // Moves on by seconds (>= 0) and returns the point there.
    CyclePoint Advance(double seconds);
    CyclePoint Now() const;

private:
    const DriveCycle& cycle_;
    size_t index_ = 0;
    double into_ = 0; // seconds into segment index_
    CyclePoint from_;
};

// The limits a cycle file is checked against: the fuel map's axes.
struct CycleLimits
{
    double minRpm = 0, maxRpm = 0;
    double minLoad = 0, maxLoad = 0;
};

constexpr size_t kMaxCycleLines = 10000;

// Reads a cycle file's text: one segment a line, "seconds rpm kPa throttle coolant", blank
// lines and "#" comments skipped. nullopt with error naming the line at the first bad one.
std::optional<DriveCycle> ParseDriveCycle(const std::string& text, const CycleLimits& limits,
                                          std::string& error);

// Timing of the built-in walk.
constexpr double kWarmUpSeconds = 60.0;
constexpr double kRampSeconds = 0.5;
constexpr double kDwellSeconds = 1.6;
constexpr double kIdleRpm = 900.0;
constexpr double kIdleLoad = 35.0;
constexpr double kIdleThrottle = 1.5;

// The built-in cycle: a warm-up at idle (coolant from 20 to 90 C over a minute), then a walk
// over every site of the fuel map, row by row in serpentine order, ramping between sites and
// dwelling at each long enough for a lambda log to settle and gather; then the walk again.
// dwellSeconds is simulated time; the calibration program times its log on the wall clock, so
// an engine run faster than real time is given a longer one (BuiltInCycleFor).
DriveCycle BuiltInCycle(const std::vector<double>& rpmSites, const std::vector<double>& loadSites,
                        double dwellSeconds = kDwellSeconds);

// The throttle a load takes on the built-in walk: closed at 20 kPa, wide open from 100 kPa.
double ThrottleForLoad(double load);

} // namespace qyr::ecusim
