// A one-hour run with 20 channels at 1 ms (3.6 million samples each) opened through the open
// data-file table (no maths library, no filter table), against, in the same run, the library's
// own OpenSession of the same file alone. Each open is followed by its close, which is not
// timed. Prints both (best of three, processor time) and the ratio. Aim: at most 1.2 times.
#include "logprog/model/DFMgr.h"
#include "tools/samples/DemoLogFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <unistd.h>

using namespace qyr::logmodel;
using namespace qyr::samples;

namespace {

constexpr int32_t RunTime = 3600 * 1000;
constexpr int Channels = 20;

void Fail(const char* what)
{
    std::fprintf(stderr, "bench_data_file_open: %s\n", what);
    std::exit(1);
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string WriteRun(const std::filesystem::path& folder)
{
    VlmNode logger = LoggerNode(3, RunTime);
    for (int c = 0; c < Channels; ++c) {
        const std::string name = "Channel " + std::to_string(c);
        std::vector<uint8_t> samples(size_t(RunTime) * 2);
        for (int32_t k = 0; k < RunTime; ++k) {
            const uint16_t v = uint16_t((k / (c + 1)) & 0xFFFF);
            samples[size_t(2 * k)] = uint8_t(v >> 8);
            samples[size_t(2 * k + 1)] = uint8_t(v);
        }
        AddInput(logger, name + " In", 0, false, std::move(samples));
        logger.Add(LinearScaling(name, 0.5, c));
        logger.Add(Channel(name, 0, name, "input:" + name + " In"));
    }
    VlmNode root = Node(0, "root");
    root.Add(std::move(logger));
    const std::string file = (folder / "hour.stf").string();
    if (!WriteVelmoraTree(root, file))
        Fail("cannot write the one-hour run");
    return file;
}

} // namespace

int main()
{
    if (!LoadVelmora())
        Fail("cannot load the structured-file library");
    const auto folder = std::filesystem::temp_directory_path() /
                        ("data_file_open_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::printf("writing a one-hour run at 1 ms (%d channels)...\n", Channels);
    const std::string file = WriteRun(folder);

    double table = 1e9, library = 1e9;
    for (int run = 0; run < 3; ++run) {
        SessionHandle session = -1;
        double start = CpuSeconds();
        if (!OpenDataFile(file, session, "", false))
            Fail("OpenDataFile refused the run");
        table = std::min(table, CpuSeconds() - start);
        TDA* tda = nullptr;
        if (!GetDataAccess(session, tda) || tda->ChannelCount != Channels)
            Fail("the run's channels are not all there");
        CloseDataFile(session);

        start = CpuSeconds();
        if (!vlm::OpenSession(file, session))
            Fail("OpenSession refused the run");
        library = std::min(library, CpuSeconds() - start);
        vlm::CloseSession(session);
    }
    std::filesystem::remove_all(folder);
    std::printf("open a 1-hour run, %d channels at 1 ms (best of three, processor time):\n",
                Channels);
    std::printf("  OpenDataFile          %8.1f ms\n", table * 1e3);
    std::printf("  OpenSession alone     %8.1f ms\n", library * 1e3);
    std::printf("  ratio                 %8.2f (aim: at most 1.2)\n", table / library);
    FreeVelmora();
    return 0;
}
