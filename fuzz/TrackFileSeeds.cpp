// Writes the track_file fuzz target's seeds: track_file_seeds fuzz/corpus/track_file
// The demo circuit (current layout), an older-layout file of 3 points, a track with 0 points,
// one whose segment count is corrupt, one whose point count runs beyond the file, and one with a
// coordinate of -1e300 (the first finding: the drawing's spans overflowed).
#include "tools/samples/DemoTrack.h"

#include "logprog/graphs/TrackDef.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace qyr::graphs;

namespace {

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: track_file_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The demo circuit cut to its first 200 points, so the seed stays small.
    TTrackDef demo = qyr::samples::DemoTrack();
    demo.PointCount = 200;
    demo.Points.resize(201);
    demo.Distances.resize(201);
    const std::vector<uint8_t> current = TrackFileBytes(demo);
    bool ok = Write(folder + "/current.trk", current);

    // The older layout: 80-byte header, single-precision points of 12 bytes.
    std::vector<uint8_t> old(80, 0);
    std::memcpy(old.data(), "Yabe v1.00 track definition\x1A", 28);
    std::memcpy(old.data() + 28, "Old circuit         ", 20);
    PutU32(old, 68, 1);
    PutU32(old, 72, 3);
    PutU32(old, 76, std::bit_cast<uint32_t>(0.5f));
    old.resize(old.size() + 16, 0); // one segment, unnamed, at 0
    const float points[3][2] = {{0, 0}, {10, 20}, {-5, 40}};
    for (int i = 0; i < 3; ++i) {
        old.resize(old.size() + 12);
        PutU32(old, old.size() - 12, std::bit_cast<uint32_t>(points[i][0]));
        PutU32(old, old.size() - 8, std::bit_cast<uint32_t>(points[i][1]));
        PutU32(old, old.size() - 4, uint32_t(i * 20));
    }
    ok = ok && Write(folder + "/old_three_points.trk", old);

    TTrackDef empty;
    empty.SetName("No points");
    empty.SetSegments({TTrackSegment{}});
    ok = ok && Write(folder + "/no_points.trk", TrackFileBytes(empty));

    // A coordinate far beyond any circuit, which the drawing must hold without overflow.
    TTrackDef far = demo;
    far.Points[5].x = -1e300;
    ok = ok && Write(folder + "/huge_coordinate.trk", TrackFileBytes(far));

    std::vector<uint8_t> corrupt = current;
    PutU32(corrupt, 49, 101);
    ok = ok && Write(folder + "/corrupt_segment_count.trk", corrupt);

    std::vector<uint8_t> beyond = current;
    PutU32(beyond, 53, 201);
    ok = ok && Write(folder + "/points_beyond_the_file.trk", beyond);
    return ok ? 0 : 1;
}
