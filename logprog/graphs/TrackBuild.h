#pragma once

// Builds a track map by dead reckoning over one stretch of a run: the heading integrated from a
// yaw-rate channel, or from lateral g with road speed, each step advanced by the distance the
// distance channel travelled. A circuit is scaled to turn exactly once and its closing error is
// spread over the stretch, so it ends where it started.
#include "logprog/graphs/TrackDef.h"

#include <cstdint>
#include <string>

namespace qyr::logmodel {
class TDA;
}

namespace qyr::graphs {

// The run data the computation reads, at a time in milliseconds.
class TrackSource
{
public:
    virtual ~TrackSource() = default;
    // The rate channel's sample period in milliseconds.
    virtual int32_t RatePeriod() const = 0;
    virtual double Rate(int32_t t) const = 0;
    virtual double Speed(int32_t t) const = 0; // km/h, read in g mode only
    virtual double Distance(int32_t t) const = 0;
    // False when the run has no distance channel.
    virtual bool HasDistance() const { return true; }
};

// The channels of an open run: rate and speed by index, distance the run's "Distance".
class TdaTrackSource : public TrackSource
{
public:
    TdaTrackSource(const logmodel::TDA& tda, int32_t rateChannel, int32_t speedChannel);
    int32_t RatePeriod() const override;
    double Rate(int32_t t) const override;
    double Speed(int32_t t) const override;
    double Distance(int32_t t) const override;
    bool HasDistance() const override;

private:
    const logmodel::TDA& tda_;
    int32_t rate_;
    int32_t speed_;
    int32_t distance_;
};

enum class TrackSensor
{
    Yaw, // degrees per second
    G    // lateral acceleration in g, with road speed
};

enum class TrackType
{
    Open = 0,
    Circuit = 1
};

struct TrackBuildInput
{
    int32_t start = 0; // ms of run time, both ends included
    int32_t end = 0;
    TrackSensor sensor = TrackSensor::Yaw;
    bool invert = false;
    double offset = 0;       // added to every rate value
    double multiplier = 1.0; // turn scale of an open track
    int32_t rotation = 0;    // start heading in whole degrees; 0 points along +x
    TrackType type = TrackType::Circuit;
};

struct TrackBuildResult
{
    bool valid = false;
    std::string circLength = "N/A"; // "Circuit Length = <d>m" when valid
    TrackExtent extent;             // of the points built, when valid
};

// Computes the points, distances, point count and aspect into track (its name and segments
// stay). Any failure (no sample, no turn on a circuit, no point, a map without height, a
// non-finite value) gives "N/A" and invalid, and track stays as it was.
TrackBuildResult BuildTrack(const TrackSource& source, const TrackBuildInput& input,
                            TTrackDef& track);

} // namespace qyr::graphs
