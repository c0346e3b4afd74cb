#pragma once

// A program run to its end as a child, with what the system counted for it: processor time
// (user + system) and peak resident memory. For the benchmarks that time whole programs.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qyr::bench {

struct ChildUsage
{
    double cpuMs = 0;
    double peakMb = 0;
    int status = -1; // exit status; -1 when it did not end normally
};

// Runs argv with these environment settings added, its output thrown away.
inline ChildUsage RunChild(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment = {})
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        for (const std::string& setting : environment)
            putenv(const_cast<char*>(setting.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    ChildUsage usage;
    int status = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid)
        return usage;
    usage.cpuMs = (double(ru.ru_utime.tv_sec) + double(ru.ru_stime.tv_sec)) * 1e3 +
                  (double(ru.ru_utime.tv_usec) + double(ru.ru_stime.tv_usec)) / 1e3;
    usage.peakMb = double(ru.ru_maxrss) / 1024;
    usage.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return usage;
}

// The best (least) processor time and peak memory of runs of the same command.
inline ChildUsage BestChild(int runs, const std::vector<std::string>& argv,
                            const std::vector<std::string>& environment = {})
{
    ChildUsage best;
    for (int i = 0; i < runs; ++i) {
        const ChildUsage u = RunChild(argv, environment);
        if (u.status != 0) {
            std::fprintf(stderr, "%s ended with status %d\n", argv[0].c_str(), u.status);
            std::exit(1);
        }
        if (i == 0 || u.cpuMs < best.cpuMs)
            best.cpuMs = u.cpuMs;
        if (i == 0 || u.peakMb < best.peakMb)
            best.peakMb = u.peakMb;
        best.status = 0;
    }
    return best;
}

// The folder of the running benchmark, where the programs of the build are too.
inline std::filesystem::path ProgramFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

} // namespace qyr::bench
