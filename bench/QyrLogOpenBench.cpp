// QyrLog at the lengths of real logs: the program started offscreen on a run of 8 channels of
// 16-bit samples at 1 kHz (15 minutes to 4 hours), a graph of three traces set up and drawn, the
// window grabbed (as a bitmap: compressing a picture is no part of it), then quit; against, in
// the same run, QyrLog started, grabbed and quit alone. Processor time (user + system) and peak
// memory of the program, best of seven (the machine is shared). Aims: at most 2.0 times the
// start and quit alone in processor time; peak memory at most the start's plus the three drawn
// channels' samples (2 bytes each) and their summaries.
#include "bench/ChildUsage.h"
#include "bench/LongRuns.h"

#include <cstdio>
#include <fstream>
#include <unistd.h>

using namespace qyr;

int main()
{
    if (!logmodel::LoadVelmora()) {
        std::fprintf(stderr, "bench_qyrlog_open: cannot load the structured-file library\n");
        return 1;
    }
    const auto folder =
        std::filesystem::temp_directory_path() / ("qyrlog_open_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "run");
    const auto bin = bench::ProgramFolder();
    const std::string program = (bin / "QyrLog").string();
    auto environment = [&](const std::string& script) {
        return std::vector<std::string>{
            "QT_QPA_PLATFORM=offscreen",
            "QYR_REGISTRY=" + (folder / "store").string(),
            "QYR_PROGRAM_DIR=" + bin.string(),
            "QYR_UI_SCRIPT=" + (folder / script).string(),
            "QYR_UI_LOG=" + (folder / "log").string(),
            "XDG_RUNTIME_DIR=" + (folder / "run").string(),
        };
    };
    // Both grab the main window as they end: the grab shows the graph was drawn, and the
    // start alone pays for it too.
    std::ofstream(folder / "alone") << "grab " << (folder / "alone.bmp").string() << "\nquit\n";
    std::ofstream(folder / "graph")
        << "form TGraphSetup GraphLinesThree=1 GChan1=\"Channel 0\" GChan2=\"Channel 1\" "
           "GChan3=\"Channel 2\" OK\n"
           "grab "
        << (folder / "graph.bmp").string() << "\nquit\n";
    constexpr int Runs = 7;

    const bench::ChildUsage alone = bench::BestChild(Runs, {program}, environment("alone"));
    std::printf("QyrLog offscreen, best of %d:\n", Runs);
    std::printf("  %-34s %10.1f ms CPU %8.1f MB peak\n", "start and quit alone", alone.cpuMs,
                alone.peakMb);
    double first = 0;
    for (int minutes : bench::LongRunMinutes) {
        const int64_t runMs = int64_t(minutes) * 60000;
        const std::string file = bench::WriteLongRun(folder, runMs);
        std::filesystem::remove(folder / "graph.bmp");
        const bench::ChildUsage open =
            bench::BestChild(Runs, {program, file}, environment("graph"));
        if (!std::filesystem::exists(folder / "graph.bmp")) {
            std::fprintf(stderr, "bench_qyrlog_open: no graph was drawn (see %s)\n",
                         (folder / "log").c_str());
            return 1;
        }
        // The three drawn channels' samples, 2 bytes each.
        const double samplesMb = 3.0 * 2 * double(runMs) / (1024 * 1024);
        if (first == 0)
            first = open.cpuMs;
        std::printf("  %5d min: open, 3-trace graph, quit %10.1f ms CPU %8.1f MB peak; "
                    "ratio %.2f (aim: at most 2.0); peak over the start %.1f MB (samples "
                    "drawn %.1f MB)\n",
                    minutes, open.cpuMs, open.peakMb, open.cpuMs / alone.cpuMs,
                    open.peakMb - alone.peakMb, samplesMb);
        std::filesystem::remove(file);
    }
    std::filesystem::remove_all(folder);
    logmodel::FreeVelmora();
    return 0;
}
