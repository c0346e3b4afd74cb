/*
 * Produces the engine's operating point over time from a list of timed segments. Each segment
 * moves in a straight line from where the previous one ended to its own target, and after the last
 * one the cycle goes on at repeatFrom. A cycle comes either from text, checked against the map's
 * limits, or from the map's sites; a cursor then walks it, keeping the current segment, the time
 * spent in it and the point it started from.
 */
#include "tools/ecusim/DriveCycle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace qyr::ecusim {
namespace {

CyclePoint Between(const CyclePoint& a, const CyclePoint& b, double f)
{
    return {a.rpm + (b.rpm - a.rpm) * f, a.load + (b.load - a.load) * f,
            a.throttle + (b.throttle - a.throttle) * f, a.coolant + (b.coolant - a.coolant) * f};
}

// The whole word has to be a number, so "12x" fails. strtod also accepts "nan" and "inf"; they are
// refused here because a NaN compares false with every limit and would pass the range checks.
bool ReadNumber(const std::string& word, double& value)
{
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    return end && *end == '\0' && end != word.c_str() && std::isfinite(value);
}

std::string Trimmed(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

CycleCursor::CycleCursor(const DriveCycle& cycle) : cycle_(cycle)
{
    // The first segment starts at its own target, so it is a hold and not a ramp.
    if (!cycle_.segments.empty())
        from_ = cycle_.segments.front().to;
}

CyclePoint CycleCursor::Now() const
{
    if (cycle_.segments.empty())
        return {};
    const CycleSegment& segment = cycle_.segments[index_];
    // Returning early here also keeps a zero duration out of the division below.
    if (segment.seconds <= 0)
        return segment.to;
    return Between(from_, segment.to, std::min(1.0, into_ / segment.seconds));
}

CyclePoint CycleCursor::Advance(double seconds)
{
    const auto& segments = cycle_.segments;
    if (segments.empty())
        return {};
    into_ += seconds;
    // A loop of zero-length segments would never use the time up: the engine holds instead.
    double loop = 0;
    // Adds up the time of the part that repeats; a repeatFrom past the end counts as the last
    // segment.
    for (size_t i = std::min(cycle_.repeatFrom, segments.size() - 1); i < segments.size(); ++i)
        loop += std::max(0.0, segments[i].seconds);
    // Time left over carries into the next segment: with segments of 2 s and 3 s, advancing 2.5 s
    // from the start ends 0.5 s into the second. Zero-length segments are passed within the same
    // call.
    while (into_ >= segments[index_].seconds) {
        const bool last = index_ + 1 >= segments.size();
        if (last && loop <= 0) {
            into_ = segments[index_].seconds;
            break;
        }
        into_ -= std::max(0.0, segments[index_].seconds);
        // This holds at the wrap too: the first repeated segment ramps from the cycle's last
        // target, without a jump.
        from_ = segments[index_].to;
        index_ = last ? std::min(cycle_.repeatFrom, segments.size() - 1) : index_ + 1;
    }
    return Now();
}

double ThrottleForLoad(double load)
{
    // 20 kPa gives 0 %, 60 kPa 50 % and 100 kPa 100 %; loads beyond either end are clamped.
    return std::clamp((load - 20.0) / 80.0 * 100.0, 0.0, 100.0);
}

std::optional<DriveCycle> ParseDriveCycle(const std::string& text, const CycleLimits& limits,
                                          std::string& error)
{
    DriveCycle cycle;
    std::istringstream in(text);
    std::string line;
    size_t number = 0;
    const auto bad = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        ++number;
        // Blank and comment lines count towards this limit as well, so the number in a message is
        // the line's place in the text.
        if (number > kMaxCycleLines)
            return bad("a cycle has at most " + std::to_string(kMaxCycleLines) + " lines");
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<double> values;
        std::string word;
        while (words >> word) {
            double value = 0;
            if (!ReadNumber(word, value))
                return bad("not a number: " + word);
            values.push_back(value);
        }
        if (values.empty())
            continue;
        if (values.size() != 5)
            return bad("needs five numbers (seconds rpm kPa throttle coolant), not " +
                       std::to_string(values.size()));
        const CycleSegment segment{values[0], {values[1], values[2], values[3], values[4]}};
        if (segment.seconds < 0)
            return bad("a negative duration: " + Trimmed(segment.seconds));
        if (segment.to.rpm < limits.minRpm || segment.to.rpm > limits.maxRpm)
            return bad("engine speed " + Trimmed(segment.to.rpm) + " is outside the map's " +
                       Trimmed(limits.minRpm) + ".." + Trimmed(limits.maxRpm) + " rpm");
        if (segment.to.load < limits.minLoad || segment.to.load > limits.maxLoad)
            return bad("load " + Trimmed(segment.to.load) + " is outside the map's " +
                       Trimmed(limits.minLoad) + ".." + Trimmed(limits.maxLoad) + " kPa");
        if (segment.to.throttle < 0 || segment.to.throttle > 100)
            return bad("throttle " + Trimmed(segment.to.throttle) + " is outside 0..100 %");
        if (segment.to.coolant < -40 || segment.to.coolant > 150)
            return bad("coolant " + Trimmed(segment.to.coolant) + " is outside -40..150 C");
        cycle.segments.push_back(segment);
    }
    if (cycle.segments.empty()) {
        error = "no segments";
        return std::nullopt;
    }
    return cycle;
}

DriveCycle BuiltInCycle(const std::vector<double>& rpmSites, const std::vector<double>& loadSites,
                        double dwellSeconds)
{
    DriveCycle cycle;
    const CyclePoint cold{kIdleRpm, kIdleLoad, kIdleThrottle, 20.0};
    CyclePoint warm = cold;
    warm.coolant = 90.0;
    // The zero-length segment only sets the cold starting point, from which the next one warms the
    // engine up.
    cycle.segments.push_back({0.0, cold});
    cycle.segments.push_back({kWarmUpSeconds, warm});
    // Taken after the two warm-up segments, so the repeats start at the first site and the engine
    // stays warm.
    cycle.repeatFrom = cycle.segments.size();
    for (size_t y = 0; y < loadSites.size(); ++y) {
        for (size_t i = 0; i < rpmSites.size(); ++i) {
            // Every other load row runs backwards, so that the next row starts at the speed where
            // the last one ended: three speeds are visited as 0, 1, 2 and then 2, 1, 0.
            const size_t x = y % 2 == 0 ? i : rpmSites.size() - 1 - i;
            const CyclePoint site{rpmSites[x], loadSites[y], ThrottleForLoad(loadSites[y]), 90.0};
            cycle.segments.push_back({kRampSeconds, site});
            // The same target as the ramp before it, so the engine holds still at the site for the
            // dwell.
            cycle.segments.push_back({dwellSeconds, site});
        }
    }
    if (cycle.segments.size() == cycle.repeatFrom) // no sites: idle on
        cycle.segments.push_back({1.0, warm});
    return cycle;
}

} // namespace qyr::ecusim
