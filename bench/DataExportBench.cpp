// The data export of 20 channels of 3.6 million samples (an hour at 1 ms) to an ".exi"/".exd"
// pair in the build's temporary folder, against, in the same run, writing a precomputed
// buffer of the same size through the same buffered atomic file: the disk's own speed. Prints
// MB/s of both (best of three) and the ratio. Aim: at least 200 MB/s and at least half the
// peer's rate.
#include "logprog/model/DFMgr.h"
#include "logprog/model/ExportWriter.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/TempFile.h"
#include "tools/samples/DemoLogFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace qyr::logmodel;
using namespace qyr::samples;

namespace {

constexpr int Channels = 20;
constexpr int32_t Samples = 3'600'000;

void Fail(const char* what)
{
    std::fprintf(stderr, "bench_data_export: %s\n", what);
    std::exit(1);
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    if (!LoadVelmora())
        Fail("cannot load the structured-file library");
    const std::filesystem::path folder =
        std::filesystem::path(qyr::os::TempFolder()) / ("export_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    TestLogContents contents;
    contents.runTime = Samples; // 1 ms each
    std::vector<std::string> names;
    for (int c = 0; c < Channels; ++c) {
        TestChannel channel;
        channel.name = "Channel " + std::to_string(c);
        channel.rateIndex = 0; // 1 ms
        channel.raw.resize(Samples);
        for (int32_t k = 0; k < Samples; ++k)
            channel.raw[size_t(k)] = (k * (c + 1)) & 0xFFFF;
        contents.channels.push_back(std::move(channel));
        names.push_back(contents.channels.back().name);
    }
    const std::string file = (folder / "run.stf").string();
    if (!WriteTestLog(file, contents))
        Fail("cannot write the run");
    contents = {};

    SessionHandle session = -1;
    TDA* tda = nullptr;
    if (!OpenDataFile(file, session, {}, false) || !GetDataAccess(session, tda))
        Fail("cannot open the run");
    const std::string base = (folder / "out").string();
    const double bytes = double(Channels + 1) * Samples * 2;
    std::vector<uint8_t> precomputed(size_t(bytes), 0x5A);

    double exportBest = 1e300, peerBest = 1e300;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (!ExportFile(*tda, session, names, {0, Samples}, file, base).written)
            Fail("the export failed");
        exportBest = std::min(exportBest, Seconds(start));

        start = std::chrono::steady_clock::now();
        qyr::os::AtomicFile peer;
        // The same sink fed in blocks of the size the export writes (512 KB).
        constexpr size_t Block = 524288;
        bool ok = peer.Open(base + ".peer");
        for (size_t at = 0; ok && at < precomputed.size(); at += Block)
            ok = peer.Write(precomputed.data() + at,
                            std::min<size_t>(Block, precomputed.size() - at));
        if (!ok || !peer.Commit())
            Fail("the peer write failed");
        peerBest = std::min(peerBest, Seconds(start));
    }
    CloseDataFile(session);
    std::filesystem::remove_all(folder);
    FreeVelmora();

    const double mb = bytes / 1e6;
    std::printf("data export, %d channels of %d samples (%.1f MB of .exd):\n", Channels, Samples,
                mb);
    std::printf("  export             %8.1f MB/s\n", mb / exportBest);
    std::printf("  precomputed buffer %8.1f MB/s\n", mb / peerBest);
    std::printf(
        "  ratio export/peer  %8.2f (aim: export at least 200 MB/s and ratio at least 0.5)\n",
        peerBest / exportBest);
    return 0;
}
