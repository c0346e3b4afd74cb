#pragma once

// A busy machine for the benchmarks that run beside the idle one.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace benchsupport {

// As many processes spinning on the processor as this process may run on (its affinity), for
// the run on a busy machine; they end with the object. QYR_BENCH_BUSY (1 to 8) sets how many
// spin per processor, for a load of several runnable processes per core.
class BusyMachine
{
public:
    BusyMachine()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
        int perCpu = 1;
        if (const char* text = std::getenv("QYR_BENCH_BUSY"))
            perCpu = std::clamp(std::atoi(text), 1, 8);
        for (int i = 0; i < cpus * perCpu; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                pids_.push_back(pid);
        }
    }
    ~BusyMachine()
    {
        for (pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

    int Processes() const { return int(pids_.size()); }

private:
    std::vector<pid_t> pids_;
};

} // namespace benchsupport
