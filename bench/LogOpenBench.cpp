// The open of a run at the lengths of real logs: `qyrlogdata FILE channels` (the file opened as
// the log program opens it, its channels listed) on runs of 8 channels of 16-bit samples at
// 1 kHz from 15 minutes to 4 hours, against, in the same run, the tool's own start (the same
// command on a run of one second) and `cat` of the file. Processor time (user + system) and
// peak memory of each program, best of three. Aims: the open of the 4-hour run at most 1.3
// times the open of the 15-minute run, its peak memory at most the start's plus 16 MB.
#include "bench/ChildUsage.h"
#include "bench/LongRuns.h"

#include <cstdio>
#include <unistd.h>

using namespace qyr;

int main()
{
    if (!logmodel::LoadVelmora()) {
        std::fprintf(stderr, "bench_log_open: cannot load the structured-file library\n");
        return 1;
    }
    const auto folder =
        std::filesystem::temp_directory_path() / ("log_open_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string tool = (bench::ProgramFolder() / "qyrlogdata").string();
    constexpr int Runs = 3;

    const std::string second = bench::WriteLongRun(folder, 1000);
    const bench::ChildUsage start = bench::BestChild(Runs, {tool, second, "channels"});
    std::printf("qyrlogdata FILE channels, 8 channels at 1 kHz, best of %d:\n", Runs);
    std::printf("  %8s %9s %12s %10s %10s %10s\n", "run", "file MB", "CPU ms", "peak MB",
                "cat CPU ms", "cat peak");
    std::printf("  %8s %9.1f %12.1f %10.1f %10s %10s  (the tool's start)\n", "1 s",
                double(std::filesystem::file_size(second)) / 1e6, start.cpuMs, start.peakMb, "-",
                "-");
    bench::ChildUsage first, last;
    for (int minutes : bench::LongRunMinutes) {
        const std::string file = bench::WriteLongRun(folder, int64_t(minutes) * 60000);
        const bench::ChildUsage open = bench::BestChild(Runs, {tool, file, "channels"});
        const bench::ChildUsage cat = bench::BestChild(Runs, {"/bin/cat", file});
        std::printf("  %5d min %9.1f %12.1f %10.1f %10.1f %10.1f\n", minutes,
                    double(std::filesystem::file_size(file)) / 1e6, open.cpuMs, open.peakMb,
                    cat.cpuMs, cat.peakMb);
        if (minutes == bench::LongRunMinutes[0])
            first = open;
        last = open;
        std::filesystem::remove(file);
    }
    std::printf("  growth 15 min to 4 h: CPU %.2f (aim: at most 1.3); peak over the start: "
                "%.1f MB (aim: at most 16)\n",
                last.cpuMs / first.cpuMs, last.peakMb - start.peakMb);
    std::filesystem::remove_all(folder);
    logmodel::FreeVelmora();
    return 0;
}
