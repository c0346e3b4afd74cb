// Arbitrary bytes as a track file (".trk"): read by the reader Track > Open uses; a refused
// file must leave the caller's track as it was, and an accepted one is written again, read back
// and written once more, which must give the same track and the same bytes. The accepted
// track is also drawn and its map rules run, which must not divide by zero or read outside it.
#include "fuzz/AsanOptions.h"
#include "logprog/graphs/CircuitMap.h"
#include "logprog/graphs/RecordingCanvas.h"
#include "logprog/graphs/TrackDef.h"
#include "logprog/graphs/TrackProcs.h"

#include <cstdlib>
#include <string>

using namespace qyr::graphs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TTrackDef earlier;
    earlier.SetName("Earlier");
    TTrackDef track = earlier;
    std::string error;
    if (!ParseTrackFile(data, size, track, error)) {
        if (!(track == earlier) || error.rfind(std::string(TrackInvalidFile) + " (", 0) != 0)
            std::abort();
        return 0;
    }
    const std::vector<uint8_t> bytes = TrackFileBytes(track);
    TTrackDef back;
    if (!ParseTrackFile(bytes.data(), bytes.size(), back, error) || !(back == track) ||
        TrackFileBytes(back) != bytes)
        std::abort();
    // Small tracks only: drawing is linear in the points.
    if (track.PointCount <= 5000) {
        RecordingCanvas canvas(200, 150);
        DrawTrack(track, canvas, 200, 150);
        DrawTrack(track, canvas, 200, 150, 2, track.PointCount / 2);
        PrintTrack(track, canvas, 1000, 1400);
        const auto [from, to] = RangeForDistances(track, 10, 500, -1);
        MarkedPoint(track, from, to, 100);
        LockAspect(SizingEdge::Left, {0, 0, 300, 300}, 8, 30, MapAspect(track));
    }
    return 0;
}
