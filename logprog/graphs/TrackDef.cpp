/*
 * Turns a track definition into file bytes and back. On the way out, TrackFileBytes lays the
 * fields down in order and WriteTrackFile hands the finished buffer to the atomic writer. On the
 * way in, ReadTrackFile loads the whole file and ParseTrackFile tells the layout by its first 28
 * bytes, then reads at computed offsets. Those offsets mirror the order of writing, so a change to
 * one side needs the same change on the other. Entry 0 of the lists is not stored: writing skips
 * it and reading makes it anew.
 */
#include "logprog/graphs/TrackDef.h"

#include "common/core/LittleEndian.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/WholeFile.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace qyr::graphs {

namespace {

constexpr char CurrentHeader[] = "Zoki v1.00 track definition\x1A";
constexpr char OldHeader[] = "Yabe v1.00 track definition\x1A";
// 27 characters of text and the 0x1A byte; the literal's own terminating NUL stays out of the
// file.
constexpr size_t HeaderTextSize = 28;
// 68 bytes up to the counts, then 12 for the two counts and the aspect.
constexpr size_t OldHeaderSize = 80;
// x, y and the distance, 4 bytes each.
constexpr size_t OldPointSize = 12;

// Appends to a vector it only refers to, which must outlive it. Floating-point values pass through
// their bit patterns, so they get the same fixed byte order as the integers.
class Writer
{
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void Bytes(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        out_.insert(out_.end(), p, p + size);
    }
    void U32(uint32_t v)
    {
        uint8_t bytes[4];
        core::StoreU32LE(bytes, v);
        Bytes(bytes, sizeof bytes);
    }
    void U64(uint64_t v)
    {
        uint8_t bytes[8];
        core::StoreU64LE(bytes, v);
        Bytes(bytes, sizeof bytes);
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
    void F64(double v) { U64(std::bit_cast<uint64_t>(v)); }

private:
    std::vector<uint8_t>& out_;
};

// Reads at fixed offsets; the caller has checked the size.
struct Reader
{
    const uint8_t* data;
    uint32_t U32(size_t at) const { return core::LoadU32LE(data + at); }
    uint64_t U64(size_t at) const { return core::LoadU64LE(data + at); }
    int32_t I32(size_t at) const { return int32_t(U32(at)); }
    float F32(size_t at) const { return std::bit_cast<float>(U32(at)); }
    double F64(size_t at) const { return std::bit_cast<double>(U64(at)); }
};

// "Invalid File" and what is wrong.
bool Invalid(std::string& error, const char* why)
{
    error = std::string(TrackInvalidFile) + " (" + why + ")";
    return false;
}

} // namespace

void TTrackSegment::SetName(std::string_view name)
{
    // All 12 bytes go to the file, so what is left of a longer earlier name has to be cleared.
    Name.fill('\0');
    std::copy_n(name.begin(), std::min(name.size(), Name.size()), Name.begin());
}

std::string TTrackSegment::NameText() const
{
    // A name using all 12 characters has no NUL; find then gives end() and the whole array is
    // taken.
    const auto end = std::find(Name.begin(), Name.end(), '\0');
    return std::string(Name.begin(), end);
}

void TTrackDef::SetName(std::string_view name)
{
    Name.fill(' ');
    std::copy_n(name.begin(), std::min(name.size(), Name.size()), Name.begin());
}

std::string TTrackDef::NameText() const
{
    std::string text(Name.begin(), Name.end());
    // For a name of spaces only, npos + 1 wraps to 0 and the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void TTrackDef::SetSegments(const std::vector<TTrackSegment>& segments)
{
    Segments.assign(1, TTrackSegment{});
    Segments.insert(Segments.end(), segments.begin(), segments.end());
    SegCount = int32_t(segments.size());
}

std::vector<uint8_t> TrackFileBytes(const TTrackDef& track)
{
    // Without the clamp a negative count would turn into a huge size_t; it is written as 0
    // instead.
    const size_t segments = size_t(std::max(0, track.SegCount));
    const size_t points = size_t(std::max(0, track.PointCount));
    std::vector<uint8_t> out;
    // Two segments and three points, for example, take 61 + 2 * 16 + 3 * 20 = 153 bytes.
    out.reserve(TrackHeaderSize + segments * TrackSegmentSize + points * TrackPointSize);
    Writer w(out);
    w.Bytes(CurrentHeader, HeaderTextSize);
    w.Bytes(track.Name.data(), track.Name.size());
    w.I32(int32_t(segments));
    w.I32(int32_t(points));
    w.F32(track.Aspect);
    for (size_t i = 1; i <= segments; ++i) {
        const TTrackSegment s = i < track.Segments.size() ? track.Segments[i] : TTrackSegment{};
        w.Bytes(s.Name.data(), s.Name.size());
        w.I32(s.Start);
    }
    for (size_t i = 1; i <= points; ++i) {
        const TTrackPoint p = i < track.Points.size() ? track.Points[i] : TTrackPoint{};
        w.F64(p.x);
        w.F64(p.y);
        // Distances is a list of its own and may end before Points does, so it has its own bound.
        w.I32(i < track.Distances.size() ? track.Distances[i] : 0);
    }
    return out;
}

bool ParseTrackFile(const uint8_t* data, size_t size, TTrackDef& track, std::string& error)
{
    if (size < HeaderTextSize)
        return Invalid(error, "too short for a track definition");
    const bool current = std::memcmp(data, CurrentHeader, HeaderTextSize) == 0;
    const bool old = !current && std::memcmp(data, OldHeader, HeaderTextSize) == 0;
    if (!current && !old)
        return Invalid(error, "not a track definition");
    const size_t header = current ? TrackHeaderSize : OldHeaderSize;
    if (size < header)
        return Invalid(error, "too short for a track definition");
    const Reader r{data};
    // The current layout has its counts right after the header text and name, 28 + 21 = 49.
    const size_t counts = current ? 49 : 68;
    const int32_t segCount = r.I32(counts);
    const int32_t pointCount = r.I32(counts + 4);
    const float aspect = r.F32(counts + 8);
    // Counts are checked against the file before anything is sized from them.
    if (segCount < 0 || segCount > MaxTrackSegments || pointCount < 0 || !std::isfinite(aspect))
        return Invalid(error, "a count or the aspect out of range");
    const size_t pointSize = current ? TrackPointSize : OldPointSize;
    // Summed in 64 bits, as the largest point count times 20 is about 43 billion. Passing this
    // check keeps the unchecked Reader offsets below inside the buffer and limits the list sizes
    // by the file's own size.
    const uint64_t needed =
        uint64_t(header) + uint64_t(segCount) * TrackSegmentSize + uint64_t(pointCount) * pointSize;
    // A longer file passes; bytes after the last point are ignored.
    if (needed > size)
        return Invalid(error, "shorter than its counts say");

    TTrackDef read = track; // the old layout leaves the name's 21st character as it was
    std::copy_n(data + HeaderTextSize, current ? TrackNameSize : TrackNameSize - 1,
                read.Name.begin());
    read.SegCount = segCount;
    read.PointCount = pointCount;
    read.Aspect = aspect;
    read.Segments.assign(size_t(segCount) + 1, TTrackSegment{});
    size_t at = header;
    for (int32_t i = 1; i <= segCount; ++i, at += TrackSegmentSize) {
        std::copy_n(data + at, SegmentNameSize, read.Segments[size_t(i)].Name.begin());
        read.Segments[size_t(i)].Start = r.I32(at + SegmentNameSize);
    }
    read.Points.assign(size_t(pointCount) + 1, TTrackPoint{});
    read.Distances.assign(size_t(pointCount) + 1, 0);
    for (int32_t i = 1; i <= pointCount; ++i, at += pointSize) {
        TTrackPoint& p = read.Points[size_t(i)];
        if (current) {
            p = {r.F64(at), r.F64(at + 8)};
            read.Distances[size_t(i)] = r.I32(at + 16);
        } else {
            p = {double(r.F32(at)), double(r.F32(at + 4))};
            read.Distances[size_t(i)] = r.I32(at + 8);
        }
        // Returning here drops only the local copy; track is not touched until the move after the
        // loop.
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return Invalid(error, "a point that is not a number");
    }
    track = std::move(read);
    return true;
}

bool ReadTrackFile(const std::string& path, TTrackDef& track, std::string& error)
{
    const os::FileBytes file = os::ReadWholeFile(path);
    if (!file.Ok()) {
        error = os::FileAndReason(path, file.Reason());
        return false;
    }
    if (ParseTrackFile(file.bytes.data(), file.bytes.size(), track, error))
        return true;
    // The parser's message does not know the path, so it is put in front here.
    error = os::FileAndReason(path, error);
    return false;
}

bool WriteTrackFile(const std::string& path, const TTrackDef& track, std::string& error)
{
    const std::vector<uint8_t> bytes = TrackFileBytes(track);
    return os::AtomicWriteFile(path, bytes.data(), bytes.size(), &error);
}

} // namespace qyr::graphs
