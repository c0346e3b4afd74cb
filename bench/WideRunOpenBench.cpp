// Wide runs (250, 1,000 and 5,000 channels, each with its own scaling, rate group and samples,
// as a CSV import of that many columns writes them; 60 s at 100 ms) written through the
// library as the sample writer writes them (children inserted, then each opened by its index
// and filled, then linked), and opened through the open data-file table, against, in the same
// run, the library's own OpenSession of the same file. Prints each write and open (best of
// three, processor time; one at 5,000), their time per channel and how they grow from one width
// to the next against the growth of the channels. Aim: both grow no faster than the channels
// (a growth ratio near 1) and the open's ratio to the library's open stays level. Other widths
// may be given on the command line. To compare with another build of the library, run with
// LD_LIBRARY_PATH set to the folder that holds its libvelmora.so.
#include "logprog/model/DFMgr.h"
#include "tools/samples/DemoLogFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qyr::logmodel;
using namespace qyr::samples;

namespace {

constexpr int32_t RunTime = 60 * 1000;
constexpr uint8_t Rate100ms = 6;
constexpr int32_t Samples = RunTime / 100 + 1;

void Fail(const char* what)
{
    std::fprintf(stderr, "bench_wide_run_open: %s\n", what);
    std::exit(1);
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

VlmNode WideRun(int channels)
{
    VlmNode logger = LoggerNode(3, RunTime);
    for (int c = 0; c < channels; ++c) {
        const std::string name = "Column " + std::to_string(c);
        std::vector<uint8_t> samples(size_t(Samples) * 2);
        for (int32_t k = 0; k < Samples; ++k) {
            const uint16_t v = uint16_t((k * (c + 1)) & 0xFFFF);
            samples[size_t(2 * k)] = uint8_t(v >> 8);
            samples[size_t(2 * k + 1)] = uint8_t(v);
        }
        AddInput(logger, name + " In", Rate100ms, false, std::move(samples));
        logger.Add(LinearScaling(name, 0.5, c));
        logger.Add(Channel(name, Rate100ms, name, "input:" + name + " In"));
    }
    VlmNode root = Node(0, "root");
    root.Add(std::move(logger));
    return root;
}

struct Timing
{
    int channels = 0;
    double write = 1e9;
    double open = 1e9;
    double library = 1e9;
};

// How one of the times grew from the width before, against the growth of the channels; empty
// for the first width.
std::string Growth(const std::vector<Timing>& timings, size_t i, double Timing::*time)
{
    if (i == 0)
        return {};
    const Timing& t = timings[i];
    const Timing& previous = timings[i - 1];
    char growth[64];
    std::snprintf(growth, sizeof growth, "%6.2f (%.3g x)", t.*time / previous.*time,
                  double(t.channels) / previous.channels);
    return growth;
}

Timing Measure(const std::filesystem::path& folder, int channels, int runs)
{
    const VlmNode root = WideRun(channels);
    const std::string file = (folder / ("wide" + std::to_string(channels) + ".stf")).string();
    Timing timing;
    timing.channels = channels;
    for (int run = 0; run < runs; ++run) {
        const double start = CpuSeconds();
        if (!WriteVelmoraTree(root, file))
            Fail("cannot write the run");
        timing.write = std::min(timing.write, CpuSeconds() - start);
    }
    for (int run = 0; run < runs; ++run) {
        SessionHandle session = -1;
        double start = CpuSeconds();
        if (!OpenDataFile(file, session, "", false))
            Fail("OpenDataFile refused the run");
        timing.open = std::min(timing.open, CpuSeconds() - start);
        TDA* tda = nullptr;
        if (!GetDataAccess(session, tda) || tda->ChannelCount != channels ||
            !tda->RefusedChannels.empty())
            Fail("the run's channels are not all there");
        CloseDataFile(session);

        start = CpuSeconds();
        if (!vlm::OpenSession(file, session))
            Fail("OpenSession refused the run");
        timing.library = std::min(timing.library, CpuSeconds() - start);
        vlm::CloseSession(session);
    }
    std::filesystem::remove(file);
    return timing;
}

} // namespace

int main(int argc, char** argv)
{
    // Widths to measure, rising; the three the open is held to unless others are given (the
    // demo run's width and multiples of it, to compare with another build).
    std::vector<int> widths = {250, 1000, 5000};
    if (argc > 1) {
        widths.clear();
        for (int a = 1; a < argc; ++a) {
            const int width = std::atoi(argv[a]);
            if (width <= 0 || (!widths.empty() && width <= widths.back()))
                Fail("usage: bench_wide_run_open [channels ...] (rising)");
            widths.push_back(width);
        }
    }
    if (!LoadVelmora())
        Fail("cannot load the structured-file library");
    const auto folder = std::filesystem::temp_directory_path() /
                        ("wide_run_open_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::printf("open a 60 s run at 100 ms of N channels (processor time):\n");
    std::printf("  %8s %12s %14s %16s %10s %22s\n", "channels", "open", "per channel",
                "OpenSession", "ratio", "growth (channels x)");
    std::vector<Timing> timings;
    for (const int width : widths) {
        const Timing t = Measure(folder, width, 3);
        timings.push_back(t);
    }
    for (size_t i = 0; i < timings.size(); ++i) {
        const Timing& t = timings[i];
        const std::string growth = Growth(timings, i, &Timing::open);
        std::printf("  %8d %9.1f ms %11.1f us %13.1f ms %10.2f %22s\n", t.channels, t.open * 1e3,
                    t.open / t.channels * 1e6, t.library * 1e3, t.open / t.library, growth.c_str());
    }
    const Timing& first = timings.front();
    const Timing& last = timings.back();
    if (timings.size() > 1)
        std::printf("  time per channel at %d against at %d: %.2f (aim: near 1, the open "
                    "growing no faster than the channels)\n",
                    last.channels, first.channels,
                    (last.open / last.channels) / (first.open / first.channels));
    std::printf("write the same run through the library (processor time):\n");
    std::printf("  %8s %12s %14s %16s %22s\n", "channels", "write", "per channel", "to the open",
                "growth (channels x)");
    for (size_t i = 0; i < timings.size(); ++i) {
        const Timing& t = timings[i];
        const std::string growth = Growth(timings, i, &Timing::write);
        std::printf("  %8d %9.1f ms %11.1f us %16.2f %22s\n", t.channels, t.write * 1e3,
                    t.write / t.channels * 1e6, t.write / t.open, growth.c_str());
    }
    if (timings.size() > 1)
        std::printf("  time per channel at %d against at %d: %.2f (aim: near 1, the write "
                    "growing no faster than the channels)\n",
                    last.channels, first.channels,
                    (last.write / last.channels) / (first.write / first.channels));
    std::filesystem::remove_all(folder);
    FreeVelmora();
    return 0;
}
