// Reads and resamples a full 512 KB internal-log dump (version 2, 15 channels of the demo's
// mix: two 2-byte fast channels, the rest 1 byte, rate 10) with the dump reader, and in the
// same run the independent Python reader of the tests on the same file, timed inside its own
// process so that the interpreter's start is left out. Both are timed in CPU time of their
// process, so that a machine loaded by other work does not lower either; the wall-clock time
// of ours is printed beside it. Prints both times and their ratio. The aim: under 10 ms, and
// at least 20 times as fast as the Python reader.
#include "calprog/logging/InternalLogDump.h"
#include "platform/os/TempFile.h"
#include "tools/samples/InternalLogDumpSample.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

using Clock = std::chrono::steady_clock;
using qyr::logging::InternalLogDump;

namespace {

double CpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

constexpr size_t kLogMemory = 0x80000;
constexpr int kRounds = 20;
constexpr int kOracleRounds = 3;

std::vector<uint8_t> FullDump()
{
    qyr::samples::DumpDescription d;
    for (int i = 0; i < 15; ++i)
        d.codes.push_back(uint16_t((i == 0 || i == 5 ? 0xE000 : 0xC000) | (2 * i)));
    const size_t stride = 8 * 9 + 8 + 2;
    d.blocks = int((kLogMemory - 258) / stride);
    d.sample = [](int channel, int sample) {
        return uint16_t((sample * 2654435761u + channel * 40503u) >> 9);
    };
    return qyr::samples::InternalLogDumpBytes(d);
}

// The oracle's own timing of one read, in seconds; negative when it could not run.
double OracleSeconds(const std::string& dump, const std::string& out)
{
    std::string python = "/usr/bin/python3", script = QYR_DUMP_ORACLE, in = dump, to = out;
    std::string rounds = std::to_string(kOracleRounds);
    char* argv[] = {python.data(), script.data(), in.data(), to.data(), rounds.data(), nullptr};
    const std::string said = out + ".time";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream time(said);
    double seconds = -1;
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0 && (time >> seconds)))
        return -1;
    return seconds;
}

} // namespace

int main()
{
    const std::vector<uint8_t> bytes = FullDump();
    std::vector<double> ms, wall;
    size_t outputBytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        const double cpu = CpuMs();
        const auto result = InternalLogDump::Read(bytes);
        ms.push_back(CpuMs() - cpu);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!result) {
            std::fprintf(stderr, "the dump was refused\n");
            return 1;
        }
        outputBytes = 0;
        for (const auto& channel : result.dump->channels)
            outputBytes += channel.output.size();
    }
    std::sort(ms.begin(), ms.end());
    std::sort(wall.begin(), wall.end());
    const double ours = ms[ms.size() / 2];

    const std::string folder = qyr::os::TempFolder();
    const std::string dump = folder + "/bench_dump_" + std::to_string(getpid()) + ".bin";
    std::ofstream(dump, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const double oracle = OracleSeconds(dump, dump + ".txt") * 1000.0;
    std::remove(dump.c_str());
    std::remove((dump + ".txt").c_str());
    std::remove((dump + ".txt.time").c_str());

    std::printf("dump: %zu bytes, 15 channels, %zu resampled bytes\n", bytes.size(), outputBytes);
    std::printf("reader (median of %d): %.2f ms CPU, %.2f ms wall-clock\n", kRounds, ours,
                wall[wall.size() / 2]);
    if (oracle < 0) {
        std::printf("python reader: could not run\n");
        return 1;
    }
    std::printf("python reader (mean of %d): %.1f ms CPU\n", kOracleRounds, oracle);
    std::printf("ratio python / reader: %.1f (aim: at least 20; reader under 10 ms)\n",
                oracle / ours);
    return 0;
}
