// The auto-export runner against the bare data export on the same file: 20 channels of 3.6
// million samples (an hour at 1 ms), both writing the same ".exi"/".exd" pair into the build's
// temporary folder, best of three each, interleaved. The runner adds only its template's paths
// and the shared open of the file, so the aim is a ratio runner/bare of at most 1.05.
#include "logprog/model/AutoExport.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/ExportWriter.h"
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

// Does not return, so the checks in main need no other way out.
void Fail(const char* what)
{
    std::fprintf(stderr, "bench_auto_export: %s\n", what);
    std::exit(1);
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    // Loaded before the run is written and released only after the session is closed.
    if (!LoadVelmora())
        Fail("cannot load the structured-file library");
    // The process id keeps runs started at the same time out of each other's folder.
    const std::filesystem::path folder = std::filesystem::path(qyr::os::TempFolder()) /
                                         ("auto_export_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    TestLogContents contents;
    contents.runTime = Samples; // 1 ms each
    AutoExportTemplate content;
    content.folder = "\\auto";
    for (int c = 0; c < Channels; ++c) {
        TestChannel channel;
        channel.name = "Channel " + std::to_string(c);
        channel.rateIndex = 0; // 1 ms
        channel.raw.resize(Samples);
        // A ramp that wraps at 65536, steeper for each channel: channel 0 repeats after 65536
        // samples, channel 1 after 32768. The largest product, about 72 million, fits an int.
        for (int32_t k = 0; k < Samples; ++k)
            channel.raw[size_t(k)] = (k * (c + 1)) & 0xFFFF;
        contents.channels.push_back(std::move(channel));
        // The name is read back from the stored element because channel has just been moved from.
        content.channels.push_back(contents.channels.back().name);
    }
    const std::string file = (folder / "run.stf").string();
    if (!WriteTestLog(file, contents))
        Fail("cannot write the run");
    // The samples are on disk now, so the generated copy is dropped before the timing starts.
    contents = {};
    const std::string templateFile = (folder / "bench.aet").string();
    std::string error;
    if (!WriteAutoExportTemplate(templateFile, content, error))
        Fail("cannot write the template");

    SessionHandle session = -1;
    TDA* tda = nullptr;
    // Opened once, outside the timing; both exports work on this same session in every round.
    if (!OpenDataFile(file, session, {}, false) || !GetDataAccess(session, tda))
        Fail("cannot open the run");
    const std::string base = (folder / "out").string();

    double bareBest = 1e300, runnerBest = 1e300;
    for (int i = 0; i < 3; ++i) {
        auto start = std::chrono::steady_clock::now();
        // Takes the same channel list as the template and the whole run as its range, so both
        // sides export equal data.
        if (!ExportFile(*tda, session, content.channels, {0, Samples}, file, base).written)
            Fail("the export failed");
        bareBest = std::min(bareBest, Seconds(start));

        start = std::chrono::steady_clock::now();
        // The runner is created and its template read again in each round, so that cost counts
        // towards its time.
        TAutoExp runner;
        std::string message;
        if (!runner.LoadTemplate(templateFile) || !runner.Export(session, message))
            Fail(message.c_str());
        runnerBest = std::min(runnerBest, Seconds(start));
    }
    // The session is closed before the folder holding its file is deleted.
    CloseDataFile(session);
    std::filesystem::remove_all(folder);
    FreeVelmora();

    // Calculated, not measured: 21 columns of 3.6 million two-byte values make 151.2 MB. Both
    // speeds use this figure, so it has no effect on the ratio.
    const double mb = double(Channels + 1) * Samples * 2 / 1e6;
    std::printf("auto export, %d channels of %d samples (%.1f MB of .exd):\n", Channels, Samples,
                mb);
    std::printf("  bare export        %8.1f MB/s (%.3f s)\n", mb / bareBest, bareBest);
    std::printf("  auto-export runner %8.1f MB/s (%.3f s)\n", mb / runnerBest, runnerBest);
    std::printf("  ratio runner/bare  %8.3f (aim: at most 1.05)\n", runnerBest / bareBest);
    // The ratio is for the reader to judge; missing the aim does not change the exit code.
    return 0;
}
