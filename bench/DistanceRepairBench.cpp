// The distance repair of the run-data model on a two-hour run with "Distance" at 50 ms
// (144,000 samples with a dip every 500), against, in the same run, the per-millisecond walk
// that reads the channel 7.2 million times. Each repair starts from a freshly opened copy;
// opening is not timed. Prints both times (best of five) and the ratio. Aim: under 50 ms and
// at least 20 times faster. Also prints a plain peer: the same samples held in the machine's
// order, made never to decrease by one loop (a fresh copy each time, the copy not timed).
#include "logprog/model/DataAccess.h"
#include "logprog/model/ValidateSetup.h"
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

constexpr int32_t RunTime = 2 * 3600 * 1000;

void Fail(const char* what)
{
    std::fprintf(stderr, "bench_distance_repair: %s\n", what);
    std::exit(1);
}

std::vector<int32_t> Metres()
{
    std::vector<int32_t> metres;
    for (int32_t t = 0; t < RunTime; t += 50) {
        const int32_t n = t / 50;
        metres.push_back((n / 4) % 60000 - (n % 500 == 0 ? 3 : 0));
    }
    return metres;
}

std::string WriteRun()
{
    VlmNode logger = LoggerNode(3, RunTime);
    AddInput(logger, "Dist In", 5, false, WordSamples(Metres()));
    logger.Add(LinearScaling("Distance", 1, 0));
    logger.Add(Channel("Distance", 5, "Distance", "input:Dist In"));
    VlmNode root = Node(0, "root");
    root.Add(std::move(logger));
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("distance_bench_" + std::to_string(getpid()) + ".stf"))
                                 .string();
    if (!WriteVelmoraTree(root, file))
        Fail("cannot write the two-hour run");
    return file;
}

double Repair(const std::string& file, bool literal)
{
    SessionHandle session = -1;
    if (!vlm::OpenSession(file, session))
        Fail("cannot open the run");
    vlm::GotoRoot(session);
    if (DataFileKind(session) == 0)
        Fail("no logger item");
    TDA tda(session);
    if (!tda.BuildConversionTables())
        Fail("no channels");
    const auto start = std::chrono::steady_clock::now();
    if (literal)
        tda.FixDistanceChannelPerMillisecond();
    else
        tda.FixDistanceChannel();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (tda.GetDistanceChannel() != 0)
        Fail("the distance channel was not kept");
    vlm::CloseSession(session);
    return ms;
}

} // namespace

int main()
{
    if (!LoadVelmora())
        Fail("cannot load the structured-file library");
    const std::string file = WriteRun();
    double fast = 1e300, literal = 1e300;
    for (int i = 0; i < 5; ++i) {
        fast = std::min(fast, Repair(file, false));
        literal = std::min(literal, Repair(file, true));
    }
    std::remove(file.c_str());
    std::vector<uint16_t> raw;
    for (int32_t m : Metres())
        raw.push_back(uint16_t(m));
    double plain = 1e300;
    for (int i = 0; i < 5; ++i) {
        std::vector<uint16_t> v = raw;
        const auto start = std::chrono::steady_clock::now();
        uint16_t m = 0;
        for (uint16_t& s : v) {
            if (s >= m)
                m = s;
            else
                s = m;
        }
        plain = std::min(plain, std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - start)
                                    .count());
        if (v.back() != m)
            Fail("the plain repair went wrong");
    }
    std::printf("distance repair, 2 h at 50 ms (144000 samples):\n");
    std::printf("  sample walk          %9.3f ms\n", fast);
    std::printf("  per-millisecond walk %9.3f ms\n", literal);
    std::printf("  ratio literal / walk %9.1f (aim: walk under 50 ms, ratio at least 20)\n",
                literal / fast);
    std::printf("  plain loop           %9.3f ms (the samples in memory, machine order)\n", plain);
    std::printf("  ratio walk / plain   %9.1f\n", fast / plain);
    FreeVelmora();
    return 0;
}
