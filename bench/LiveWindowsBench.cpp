// The connected program's processor use with its live windows open, each on its own -- the demo
// dashboard, the fuel map's 3-D view, its table and its Y slice, the Dwell Time table (its live
// marker on the battery voltage) and a Parameters window showing the engine speed -- and the first
// three together, against the same connected program with no window open, in the same run. Each run
// starts the demo as a user would (scripts/run: the simulated ECU on COM1, QyrPro offscreen on a
// fresh store) with a scripted UI that connects, waits for the background load, opens the windows
// (or none) and ends there, so the program stays connected as a user leaves it: a script still
// waiting would tick its runner every few milliseconds all along, which the baseline would count
// as the program's. The program's own processor time (all its threads) and context switches are
// read from /proc over a fixed span once the windows are open; then the program is ended as a
// desktop ends it (SIGTERM). The runs of the sets alternate, and the least of each counts (other
// work on the machine only adds). QYR_BENCH_OTHER_BIN names another build's program folder
// (QyrPro and what the demo runs): its program with the three windows open runs in turn with the
// others, to compare builds. A second argument keeps only the sets whose names contain one of its
// '|'-separated parts (the baseline always runs), to measure some windows again alone. Aims: the
// three windows together add at most as much as the connected program uses without them (ratio at
// most 2), and each window adds at most 2 points of a core: live windows redraw what changed, at
// the rate a person can see, and wake the UI thread once a frame, not at each value.
#include "bench/ChildUsage.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto Settle = 2s;
constexpr auto Span = 10s;

struct Usage
{
    double cpuMs = 0;
    long switches = 0;
};

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The process's processor time (user + system, all threads) and the context switches of all
// its threads, as the kernel counts them.
std::optional<Usage> Sample(pid_t pid)
{
    const fs::path proc = "/proc/" + std::to_string(pid);
    const std::string stat = ReadAll(proc / "stat");
    const size_t name = stat.rfind(')');
    if (name == std::string::npos)
        return std::nullopt;
    std::istringstream fields(stat.substr(name + 2));
    std::string field;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    std::vector<std::string> values;
    while (fields >> field && values.size() < 13)
        values.push_back(field);
    if (values.size() < 13)
        return std::nullopt;
    Usage u;
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    u.cpuMs = (std::stod(values[11]) + std::stod(values[12])) * tick;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(proc / "task", error)) {
        std::istringstream status(ReadAll(task.path() / "status"));
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                u.switches += std::atol(line.substr(line.find(':') + 1).c_str());
    }
    return u;
}

// The QyrPro started with this script.
pid_t FindProgram(const std::string& script)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (ReadAll(entry.path() / "comm") != "QyrPro\n")
            continue;
        if (ReadAll(entry.path() / "environ").find("QYR_UI_SCRIPT=" + script) != std::string::npos)
            return pid_t(std::stol(name));
    }
    return 0;
}

// One run of the demo with these steps after the background load; nothing when it failed.
std::optional<Usage> RunDemo(const fs::path& folder, const std::string& steps,
                             const std::string& programs)
{
    fs::remove_all(folder);
    fs::create_directories(folder / "run");
    fs::permissions(folder / "run", fs::perms::owner_all);
    const std::string script = (folder / "script").string();
    const std::string log = (folder / "log").string();
    // The script ends once the windows are open: its runner stops and the program runs on.
    std::ofstream(script) << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
                             "let TConnectForm\ngone TBkgndForm 180000\n"
                          << steps << "mark opened\n";
    const std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen",
                                                  "QYR_RUN_BIN=" + programs,
                                                  "QYR_DEMO_DIR=" + (folder / "demo").string(),
                                                  "QYR_UI_SCRIPT=" + script,
                                                  "QYR_UI_LOG=" + log,
                                                  "XDG_RUNTIME_DIR=" + (folder / "run").string()};
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        if (chdir(QYR_SOURCE_DIR) != 0)
            _exit(127);
        for (const std::string& setting : environment)
            putenv(const_cast<char*>(setting.c_str()));
        execl("/bin/bash", "bash", "scripts/run", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0)
        return std::nullopt;
    std::optional<Usage> usage;
    pid_t program = 0;
    for (int i = 0; i < 3000 && !program; ++i) {
        std::this_thread::sleep_for(100ms);
        if (ReadAll(log).find("mark|opened") != std::string::npos)
            program = FindProgram(script);
        if (waitpid(child, nullptr, WNOHANG) == child)
            return std::nullopt;
    }
    if (program) {
        std::this_thread::sleep_for(Settle);
        const auto before = Sample(program);
        std::this_thread::sleep_for(Span);
        const auto after = Sample(program);
        if (before && after)
            usage = Usage{after->cpuMs - before->cpuMs, after->switches - before->switches};
        kill(program, SIGTERM);
    } else {
        kill(child, SIGTERM);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return usage;
}

void Keep(std::optional<Usage>& best, const std::optional<Usage>& run)
{
    if (run && (!best || run->cpuMs < best->cpuMs))
        best = run;
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::string pattern = (fs::temp_directory_path() / "livewindowsbenchXXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path root = pattern;
    const std::string together = "trigger View/Dashboards/Demo\n"
                                 "trigger View/Maps/Fuel Map/Graph\n"
                                 "trigger View/Maps/Fuel Map/Table\n";
    struct Set
    {
        const char* name;
        std::string steps;
        std::optional<Usage> best = {};
    };
    std::vector<Set> sets = {
        {"no window open", ""},
        {"demo dashboard, 3-D view and table open", together},
        {"demo dashboard alone", "trigger View/Dashboards/Demo\n"},
        {"fuel map's 3-D view alone", "trigger View/Maps/Fuel Map/Graph\n"},
        {"fuel map's table alone", "trigger View/Maps/Fuel Map/Table\n"},
        {"fuel map's Y slice alone", "trigger View/Maps/Fuel Map/Y Slice\n"},
        {"Dwell Time table alone", "trigger View/Main/Dwell Time Table/Table\n"},
        {"Parameters window (Engine Speed) alone",
         "trigger View/Parameters\ntype ParamCombo Engine Sp\n"},
    };
    if (argc > 2) {
        std::vector<std::string> parts;
        std::istringstream only(argv[2]);
        for (std::string part; std::getline(only, part, '|');)
            if (!part.empty())
                parts.push_back(part);
        std::erase_if(sets, [&](const Set& set) {
            return !set.steps.empty() &&
                   std::none_of(parts.begin(), parts.end(), [&](const std::string& part) {
                       return std::string(set.name).find(part) != std::string::npos;
                   });
        });
    }
    const std::string programs = qyr::bench::ProgramFolder().string();
    const char* other = std::getenv("QYR_BENCH_OTHER_BIN");
    std::optional<Usage> otherOpen;
    int failed = 0;
    for (int run = 0; run < runs; ++run) {
        for (size_t k = 0; k < sets.size(); ++k) {
            const auto usage = RunDemo(root / ("set" + std::to_string(k)), sets[k].steps, programs);
            failed += !usage;
            Keep(sets[k].best, usage);
        }
        if (other && *other) {
            const auto otherLive = RunDemo(root / "other", together, other);
            failed += !otherLive;
            Keep(otherOpen, otherLive);
        }
    }
    fs::remove_all(root);
    const std::optional<Usage>& none = sets[0].best;
    if (!none) {
        std::fprintf(stderr, "the demo did not run to its end\n");
        return 1;
    }
    const double span = std::chrono::duration<double>(Span).count();
    std::printf("QyrPro connected to the simulated ECU, %.0f s once the windows are open, least "
                "of %d runs each:\n",
                span, runs);
    const auto percent = [&](const Usage& u) { return u.cpuMs / span / 10.0; };
    const auto line = [&](const char* name, const Usage& u) {
        std::printf("  %-44s CPU %7.1f ms (%5.1f %% of a core)  context switches %6.0f/s\n", name,
                    u.cpuMs, percent(u), double(u.switches) / span);
    };
    for (const Set& set : sets) {
        if (set.best)
            line(set.name, *set.best);
        else
            std::printf("  %-44s did not run to its end\n", set.name);
    }
    if (otherOpen)
        line("the three, the other build's program", *otherOpen);
    const auto three = std::find_if(sets.begin(), sets.end(),
                                    [&](const Set& set) { return set.steps == together; });
    if (three != sets.end() && three->best) {
        const double ratio = three->best->cpuMs / std::max(none->cpuMs, 1.0);
        std::printf("  the three together: ratio %.2f (aim at most 2: %s)", ratio,
                    ratio <= 2.0 ? "yes" : "no");
        if (otherOpen)
            std::printf("; the other build's %.2f", otherOpen->cpuMs / std::max(none->cpuMs, 1.0));
        std::printf("\n");
    }
    for (size_t k = 1; k < sets.size(); ++k) {
        if (!sets[k].best || sets[k].steps == together)
            continue;
        const double added = percent(*sets[k].best) - percent(*none);
        std::printf("  %-44s adds %5.1f points of a core (aim at most 2: %s)\n", sets[k].name,
                    added, added <= 2.0 ? "yes" : "no");
    }
    std::printf("%s", failed ? "  [a run failed]\n" : "");
    return failed ? 1 : 0;
}
