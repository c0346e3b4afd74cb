#pragma once

// Track definitions: a circuit or road stage mapped by dead reckoning, as planar points with
// the distance travelled at each, named segments, a name and the map's aspect ratio; and the
// track file (".trk") that holds one. Every holder keeps its own copy (a value type).
//
// The file is little-endian, field by field. The current layout ("Zoki v1.00") is read and
// written; the older one ("Yabe v1.00", single-precision points) is read only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::graphs {

inline constexpr size_t TrackNameSize = 21;
inline constexpr size_t SegmentNameSize = 12;
inline constexpr int32_t MaxTrackSegments = 100;
// The header, the name and the three numbers of the current layout.
inline constexpr size_t TrackHeaderSize = 61;
inline constexpr size_t TrackSegmentSize = 16;
inline constexpr size_t TrackPointSize = 20;
inline constexpr char TrackInvalidFile[] = "Invalid File";

struct TTrackSegment
{
    std::array<char, SegmentNameSize> Name{}; // NUL after the name; all 12 may be used
    int32_t Start = 0;                        // metres from the start of the track
    bool operator==(const TTrackSegment&) const = default;

    void SetName(std::string_view name);
    std::string NameText() const;
};

struct TTrackPoint
{
    double x = 0;
    double y = 0;
    bool operator==(const TTrackPoint&) const = default;
};

// The smallest and largest coordinates of a track's points (all of them finite).
struct TrackExtent
{
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

// Lists are sized count + 1: entry 0 stays empty, entries 1 .. count hold the data.
struct TTrackDef
{
    TTrackDef() { Name.fill(' '); }

    std::array<char, TrackNameSize> Name{}; // space padded, no terminator
    int32_t SegCount = 0;
    int32_t PointCount = 0;
    float Aspect = 0; // (largest x - smallest x) / (largest y - smallest y)
    std::vector<TTrackSegment> Segments{1};
    std::vector<TTrackPoint> Points{1};
    std::vector<int32_t> Distances = std::vector<int32_t>(1, 0);
    bool operator==(const TTrackDef&) const = default;

    // The first 21 characters of name, padded with spaces.
    void SetName(std::string_view name);
    // The name without its trailing spaces.
    std::string NameText() const;
    // Sizes the segment list for count segments (entry 0 empty).
    void SetSegments(const std::vector<TTrackSegment>& segments);
};

// The file's bytes in the current layout. Lists shorter than their counts are written with
// empty entries, so the file always agrees with its counts.
std::vector<uint8_t> TrackFileBytes(const TTrackDef& track);
// Reads either layout from bytes into track. On failure track is left as it was and error
// says why ("Invalid File" and what is wrong for anything but a whole, sound track file).
bool ParseTrackFile(const uint8_t* data, size_t size, TTrackDef& track, std::string& error);
// The file at path; a failure names the file and the reason: the system's when it cannot be
// read, else the parser's.
bool ReadTrackFile(const std::string& path, TTrackDef& track, std::string& error);
// Saves atomically; a failed write fails with the system's reason and leaves no file.
bool WriteTrackFile(const std::string& path, const TTrackDef& track, std::string& error);

} // namespace qyr::graphs
