/*
 * Builds the demo circuit by feeding the flying lap to BuildTrack through a small adapter, and
 * writes it to a file on request. DemoTrack sets the name and segments before the build, and
 * WriteDemoTrack builds the track afresh on each call.
 */
#include "tools/samples/DemoTrack.h"

#include "tools/samples/DemoLogFiles.h"

#include "logprog/graphs/TrackBuild.h"

namespace qyr::samples {

namespace {

// The lap's samples as the computation reads them, at times counted from the lap's start.
class LapSource : public graphs::TrackSource
{
public:
    explicit LapSource(DemoLapSamples lap) : lap_(std::move(lap)) {}
    int32_t RatePeriod() const override { return 10; }
    double Rate(int32_t t) const override { return lap_.yaw[At(t)]; }
    double Speed(int32_t) const override { return 0; }
    double Distance(int32_t t) const override { return lap_.distance[At(t)]; }
    // Both ends of the lap are sampled, so 401 samples span 4000 ms, not 4010.
    int32_t End() const { return int32_t(lap_.yaw.size() - 1) * 10; }

private:
    // Rounds down without interpolating, so t = 25 reads index 2; times past the end hold the last
    // sample. The yaw count also bounds distance, which must be at least as long.
    size_t At(int32_t t) const { return std::min(size_t(t / 10), lap_.yaw.size() - 1); }
    DemoLapSamples lap_;
};

graphs::TTrackSegment Segment(const char* name, int32_t start)
{
    graphs::TTrackSegment segment;
    segment.SetName(name);
    segment.Start = start;
    return segment;
}

} // namespace

graphs::TTrackDef DemoTrack()
{
    const LapSource lap(DemoFlyingLap());
    graphs::TrackBuildInput input;
    input.start = 0;
    input.end = lap.End();
    input.type = graphs::TrackType::Circuit;
    graphs::TTrackDef track;
    track.SetName("Demo Club Circuit");
    track.SetSegments({Segment("Start", 0), Segment("Esses", 650), Segment("Back straight", 1300)});
    graphs::BuildTrack(lap, input, track);
    return track;
}

bool WriteDemoTrack(const std::string& path, std::string& error)
{
    const graphs::TTrackDef track = DemoTrack();
    // A track without points counts as a failed build, and path is then left untouched.
    if (track.PointCount == 0) {
        error = "the demo track could not be built";
        return false;
    }
    return graphs::WriteTrackFile(path, track, error);
}

} // namespace qyr::samples
