/*
 * Edits a track's segment list, cuts a built track into segments, and holds the settings from
 * which a track is computed. Segment rows count from 1 with entry 0 unused, and the edits first
 * size the list to its count so that a row can be used as an index. TrackCreateModel is filled by
 * InitFromData, changed by its setters, and then Build passes the settings to BuildTrack. Build
 * does nothing until the owner sets the ready flag, which InitFromData clears.
 */
#include "logprog/graphs/TrackCreate.h"

#include "logprog/graphs/Rounding.h"

#include "logprog/model/DataAccess.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qyr::graphs {

namespace {

std::string Cut(std::string text, size_t size)
{
    if (text.size() > size)
        text.resize(size);
    return text;
}

TTrackSegment NamedSegment(const std::string& name, int32_t start)
{
    TTrackSegment segment;
    segment.SetName(name);
    segment.Start = start;
    return segment;
}

bool ValidRow(const TTrackDef& track, int32_t row)
{
    return row >= 1 && row <= track.SegCount && size_t(row) < track.Segments.size();
}

// The segment list sized to its count, so the edits may index every row.
void FitSegments(TTrackDef& track)
{
    // The count rules: a longer list loses its tail, a shorter one gains default segments, and one
    // entry more than the count is kept for the unused index 0.
    track.SegCount = std::clamp(track.SegCount, int32_t(0), MaxTrackSegments);
    track.Segments.resize(size_t(track.SegCount) + 1);
}

} // namespace

std::string InsertedSegmentName(int32_t row)
{
    // The padding makes even a one-digit row reach the full width before the cut: row 7 gives
    // "Segment 7" and three spaces.
    return Cut("Segment " + std::to_string(row) + std::string(6, ' '), SegmentNameSize);
}

std::string AutoSegmentName(int32_t n)
{
    return Cut("Seg. " + std::to_string(n) + std::string(7, ' '), SegmentNameSize);
}

// Meant for steps of one past either end, not a modulo: 360 gives 0 and -1 gives 359, but 370 also
// gives 0.
int32_t WrapRotation(int32_t degrees)
{
    if (degrees < 0)
        return 359;
    if (degrees >= 360)
        return 0;
    return degrees;
}

int32_t SecondsToMs(double seconds)
{
    // Clamping in 64 bits before the cast keeps large input from wrapping: 3,000,000 seconds ends
    // at INT32_MAX.
    return int32_t(std::clamp<int64_t>(RoundToWhole(seconds * 1000), INT32_MIN, INT32_MAX));
}

// The absolute value folds all directions into one quadrant, so steps of (1, 1) and (-1, 1) both
// give pi/4.
double StepAngle(double dx, double dy)
{
    if (dx == 0)
        return std::numbers::pi / 2;
    return std::atan(std::abs(dy / dx));
}

int32_t DirectionSign(double change)
{
    if (change > 0.01)
        return 1;
    // A change within 0.01 either way is no change: a straight stretch keeps its segment.
    if (change < -0.01)
        return -1;
    return 0;
}

std::vector<TTrackSegment> AutoCalSegments(const TTrackDef& track)
{
    std::vector<TTrackSegment> segments{NamedSegment(AutoSegmentName(1), 0)};
    // The last index that all three agree on, so a count larger than either list cannot read past
    // its end. An empty list gives -1 and the loop does not run.
    const int32_t points = std::min(
        {track.PointCount, int32_t(track.Points.size()) - 1, int32_t(track.Distances.size()) - 1});
    int32_t lastSign = 0;
    double previous = 0;
    for (int32_t i = 2; i <= points; ++i) {
        const TTrackPoint& a = track.Points[size_t(i - 1)];
        const TTrackPoint& b = track.Points[size_t(i)];
        const double angle = StepAngle(b.x - a.x, b.y - a.y);
        // A change of direction needs two steps, so the first one, at i = 2, only sets the
        // previous angle.
        if (i >= 3) {
            const int32_t sign = DirectionSign(angle - previous);
            const int32_t at = track.Distances[size_t(i - 1)];
            // The trend is remembered only when a cut is made, so a change that comes too early
            // can still cut later. With the last segment at 1000, a change at 1200 is passed over,
            // and if the sign still differs at 1301 the cut falls there.
            if (sign != lastSign && int64_t(at) - segments.back().Start > AutoCalMinSpacing &&
                int32_t(segments.size()) < MaxTrackSegments) {
                lastSign = sign;
                segments.push_back(NamedSegment(AutoSegmentName(int32_t(segments.size()) + 1), at));
            }
        }
        previous = angle;
    }
    return segments;
}

bool InsertSegment(TTrackDef& track, int32_t row)
{
    FitSegments(track);
    if (track.SegCount >= MaxTrackSegments || !ValidRow(track, row))
        return false;
    TTrackSegment inserted;
    inserted.SetName(InsertedSegmentName(row));
    // The new row takes the start of the row it pushes down, so a sorted list stays sorted.
    inserted.Start = track.Segments[size_t(row)].Start;
    track.Segments.insert(track.Segments.begin() + row, inserted);
    ++track.SegCount;
    return true;
}

bool DeleteSegment(TTrackDef& track, int32_t row)
{
    FitSegments(track);
    if (track.SegCount < 2 || !ValidRow(track, row))
        return false;
    track.Segments.erase(track.Segments.begin() + row);
    --track.SegCount;
    return true;
}

void StoreSegmentName(TTrackDef& track, int32_t row, std::string_view text)
{
    FitSegments(track);
    if (!ValidRow(track, row))
        return;
    track.Segments[size_t(row)].SetName(text.empty() ? std::string_view(" ") : text);
}

// With starts 0, 100 and 200, setting row 1 to 150 sorts to 100, 150, 200 and returns 2. A refused
// row comes back unchanged.
int32_t StoreSegmentStart(TTrackDef& track, int32_t row, int32_t start)
{
    FitSegments(track);
    if (!ValidRow(track, row))
        return row;
    track.Segments[size_t(row)].Start = start;
    // Where the edited segment lands: equal starts keep their order, as the sort does.
    const TTrackSegment edited = track.Segments[size_t(row)];
    SortSegments(track);
    int32_t landed = row;
    for (int32_t r = 1; r <= track.SegCount; ++r)
        if (track.Segments[size_t(r)] == edited)
            landed = r;
    return landed;
}

void SortSegments(TTrackDef& track)
{
    FitSegments(track);
    // Sorting begins after the unused entry 0, which must stay in front; FitSegments guarantees
    // that it exists.
    std::stable_sort(
        track.Segments.begin() + 1, track.Segments.end(),
        [](const TTrackSegment& a, const TTrackSegment& b) { return a.Start < b.Start; });
}

std::string SegmentGridName(const TTrackSegment& segment)
{
    std::string name;
    // The cast keeps bytes above 127, which would be negative where char is signed. The NUL
    // padding of short names drops out here.
    for (char c : segment.Name)
        if (static_cast<unsigned char>(c) > 31)
            name += c;
    return name;
}

std::pair<int32_t, int32_t> PreviewFit(int32_t width, int32_t height, float aspect)
{
    // Written as a negation so that NaN is caught too; such a track gets the whole image.
    if (!(aspect > 0) || !std::isfinite(aspect))
        return {width, height};
    int32_t w = width, h = height;
    if (aspect > 1) {
        h = int32_t(RoundToWhole(width / double(aspect)));
        if (h > height) {
            w = int32_t(RoundToWhole(double(width) * height / h));
            h = height;
        }
    } else {
        // In a 200 by 232 image, aspect 0.5 gives 116 by 232. Aspect 0.95 gives a width of 220,
        // which is too wide, so the size shrinks to 200 by 211.
        w = int32_t(RoundToWhole(height * double(aspect)));
        if (w > width) {
            h = int32_t(RoundToWhole(double(width) * height / w));
            w = width;
        }
    }
    // A very flat or narrow track can round to 0, so each side keeps at least one pixel.
    return {std::max(w, 1), std::max(h, 1)};
}

void TrackCreateModel::InitFromData(logmodel::TDA& tda, int32_t runTime, int32_t zoomStart,
                                    int32_t zoomEnd)
{
    TrackCreateSettings& s = settings;
    s.ready = false;
    s.input.multiplier = 1.0;
    s.zoomStart = zoomStart;
    s.zoomEnd = zoomEnd;
    s.runTime = runTime;
    int32_t beacon = tda.BeaconMode;
    if (beacon < 0)
        tda.BuildLapList(beacon);
    // Read only after the lap list may have been built above, or the count would be stale.
    s.lapCount = int32_t(tda.Laps.size());
    s.hasLaps = beacon >= 0 && s.lapCount > 0;
    if (!s.hasLaps) {
        s.limitSource = TrackLimitSource::ZoomRange;
        s.input.start = zoomStart;
        s.input.end = zoomEnd;
    } else {
        s.limitSource = TrackLimitSource::LapMarkers;
        // FastestLap counts from 0 and SetLap from 1. The clamp keeps an index outside the list
        // from being refused by SetLap, which would leave the old limits.
        const int32_t fastest = std::clamp(tda.FastestLap, 0, s.lapCount - 1);
        SetLap(tda, fastest + 1);
    }
    s.rateChannel = s.input.sensor == TrackSensor::Yaw ? s.yawChannel : s.gChannel;
    // Only the segments are reset; points of an earlier track stay until a build succeeds.
    track.SegCount = 1;
    FitSegments(track);
    result = {};
    s.input.invert = false;
}

bool TrackCreateModel::SetLap(const logmodel::TDA& tda, int32_t lap)
{
    if (lap < 1 || size_t(lap) > tda.Laps.size())
        return false;
    settings.lapNumber = lap;
    settings.input.start = tda.Laps[size_t(lap - 1)].StartTime;
    settings.input.end = tda.Laps[size_t(lap - 1)].EndTime;
    return true;
}

bool TrackCreateModel::SetAbsoluteTime(double startSeconds, double endSeconds)
{
    const double run = std::max(0, settings.runTime) / 1000.0;
    // The finite test comes first because clamp lets NaN through. In a 60 second run, typed limits
    // of 70 and 10 become 60 and 10, then are exchanged to 10000 and 60000 ms.
    startSeconds = std::isfinite(startSeconds) ? std::clamp(startSeconds, 0.0, run) : 0.0;
    endSeconds = std::isfinite(endSeconds) ? std::clamp(endSeconds, 0.0, run) : 0.0;
    const bool swapped = startSeconds > endSeconds;
    if (swapped)
        std::swap(startSeconds, endSeconds);
    settings.input.start = SecondsToMs(startSeconds);
    settings.input.end = SecondsToMs(endSeconds);
    return swapped;
}

void TrackCreateModel::SetLimitSource(const logmodel::TDA* tda, TrackLimitSource source,
                                      double startSeconds, double endSeconds)
{
    settings.limitSource = source;
    switch (source) {
    case TrackLimitSource::LapMarkers:
        // Without a run, or with a lap it does not have, the previous limits stay.
        if (tda)
            SetLap(*tda, settings.lapNumber);
        break;
    case TrackLimitSource::AbsoluteTime:
        SetAbsoluteTime(startSeconds, endSeconds);
        break;
    case TrackLimitSource::ZoomRange:
        settings.input.start = settings.zoomStart;
        settings.input.end = settings.zoomEnd;
        break;
    }
}

void TrackCreateModel::SetSensor(TrackSensor sensor)
{
    settings.input.sensor = sensor;
    settings.rateChannel = sensor == TrackSensor::Yaw ? settings.yawChannel : settings.gChannel;
}

// Stores the channel both as the current one and as the chosen sensor's own, so switching to the
// other sensor and back brings it back.
void TrackCreateModel::SetRateChannel(int32_t channel)
{
    settings.rateChannel = channel;
    (settings.input.sensor == TrackSensor::Yaw ? settings.yawChannel : settings.gChannel) = channel;
}

const TrackBuildResult& TrackCreateModel::Build(const logmodel::TDA* tda)
{
    if (!settings.ready)
        return result;
    if (!tda) {
        result = {};
        return result;
    }
    const TdaTrackSource source(*tda, settings.rateChannel, settings.speedChannel);
    return Build(source);
}

const TrackBuildResult& TrackCreateModel::Build(const TrackSource& source)
{
    if (!settings.ready)
        return result;
    if (settings.input.start == settings.input.end) {
        result = {};
        return result;
    }
    // A failed build leaves the earlier track in place, so the result's valid flag tells whether
    // the track belongs to these settings.
    result = BuildTrack(source, settings.input, track);
    return result;
}

} // namespace qyr::graphs
