#pragma once

// The track creation window's decisions, without a window: the settings it holds for the
// computation, where the track's limits come from, the segment list's editing and naming, the
// "Auto Cal" segmentation and the preview's fitted size.
#include "logprog/graphs/TrackBuild.h"
#include "logprog/graphs/TrackDef.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qyr::logmodel {
class TDA;
}

namespace qyr::graphs {

inline constexpr int32_t TrackPreviewWidth = 200;
inline constexpr int32_t TrackPreviewHeight = 232;
// "Auto Cal" starts a segment only this far (metres) past the last one.
inline constexpr int32_t AutoCalMinSpacing = 300;

enum class TrackLimitSource
{
    LapMarkers = 0,
    AbsoluteTime = 1,
    ZoomRange = 2
};

// "Segment " + row + six spaces, cut to 12: the name "Insert" gives a new row.
std::string InsertedSegmentName(int32_t row);
// "Seg. " + n + seven spaces, cut to 12: the names "Auto Cal" gives.
std::string AutoSegmentName(int32_t n);

// Below 0 turns to 359, 360 or more to 0; the rest stays.
int32_t WrapRotation(int32_t degrees);
// Seconds typed into a time edit as whole milliseconds (to the nearest, halves to even).
int32_t SecondsToMs(double seconds);

// The direction of a step between two points, 0 to pi/2; a step with no change of x is
// upright (pi/2), never a division without a value.
double StepAngle(double dx, double dy);
// 1 for a change of direction above 0.01, -1 below -0.01, 0 in between (a straight).
int32_t DirectionSign(double change);
// The segments in order (as TTrackDef::SetSegments takes them), cut where the direction's trend
// changes, at least AutoCalMinSpacing apart; a track with fewer than two points keeps the single
// first segment.
std::vector<TTrackSegment> AutoCalSegments(const TTrackDef& track);

// The segment list's edits; rows are 1 .. SegCount. False (and nothing changed) when the edit
// is refused: "Insert" at MaxTrackSegments, "Delete" with one segment, a row out of the list.
bool InsertSegment(TTrackDef& track, int32_t row);
bool DeleteSegment(TTrackDef& track, int32_t row);
// The first 12 characters, the rest NUL; an empty text is one space.
void StoreSegmentName(TTrackDef& track, int32_t row, std::string_view text);
// Sets the start and sorts the segments by start; the row the segment ended on.
int32_t StoreSegmentStart(TTrackDef& track, int32_t row, int32_t start);
// Neighbours exchanged while a later start is strictly smaller: equal starts keep their order.
void SortSegments(TTrackDef& track);
// A segment's name as the grid shows it: its printable characters (above 31).
std::string SegmentGridName(const TTrackSegment& segment);

// The preview's drawing size for a track of that aspect in an image of width by height: the
// map's proportions kept, as large as fits.
std::pair<int32_t, int32_t> PreviewFit(int32_t width, int32_t height, float aspect);

// Everything the creation window holds for the computation and keeps in step with its controls.
struct TrackCreateSettings
{
    TrackBuildInput input; // limits, sensor, invert, offset, multiplier, rotation, type
    TrackLimitSource limitSource = TrackLimitSource::ZoomRange;
    int32_t lapNumber = 1; // from 1
    int32_t lapCount = 0;
    bool hasLaps = false;
    int32_t rateChannel = 0;
    int32_t speedChannel = 0;
    int32_t yawChannel = 0; // remembered per sensor
    int32_t gChannel = 0;
    int32_t zoomStart = 0, zoomEnd = 0;
    int32_t runTime = 0; // ms
    bool ready = false;  // nothing is computed before the window is shown
};

// The creation window's model: the settings, the track it builds and the last result.
class TrackCreateModel
{
public:
    TrackCreateSettings settings;
    TTrackDef track;
    TrackBuildResult result;

    // Fills the settings from the run: laps found (the fastest lap's limits) or the zoom range;
    // one segment, nothing valid yet, multiplier 1.0, invert off.
    void InitFromData(logmodel::TDA& tda, int32_t runTime, int32_t zoomStart, int32_t zoomEnd);

    // Limits of lap n (from 1); false (limits unchanged) for a lap the run does not have.
    bool SetLap(const logmodel::TDA& tda, int32_t lap);
    // Typed start and end in seconds, held to the run; exchanged when the start lies after the
    // end (true then, so the edits show them exchanged).
    bool SetAbsoluteTime(double startSeconds, double endSeconds);
    void SetLimitSource(const logmodel::TDA* tda, TrackLimitSource source, double startSeconds,
                        double endSeconds);
    // The rate channel of the sensor now chosen (the remembered one of that sensor).
    void SetSensor(TrackSensor sensor);
    void SetRateChannel(int32_t channel);

    // The computation over the settings; a start equal to the end computes nothing (N/A).
    const TrackBuildResult& Build(const logmodel::TDA* tda);
    const TrackBuildResult& Build(const TrackSource& source);
};

} // namespace qyr::graphs
