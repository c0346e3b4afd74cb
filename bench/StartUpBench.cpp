// The two programs' start-up against a minimal Qt main-window program. Each run starts QyrPro
// and QyrLog offscreen in a fresh folder (a new settings store, no window template, no program
// folder files from an earlier run) with the script "quit" -- the first start -- and then twice
// more in the same folder, the third on the store and files the earlier starts left -- the usual
// start; the peer runs after each timed start, and the best of the runs of each counts (other
// work on the machine only adds).
// Prints the processor time (user + system) and the wall time of each and their ratios to the
// peer, and how often each program opened its settings store and synced a file to disk at each
// kind of start, counted in more runs under strace (not timed; left out when strace is
// missing), with the file opens (the loader's search included) naming the libraries only
// printing, the hand-over server, file operations and the Tufo logger's transfers need.
// QYR_BENCH_PROGRAM and QYR_BENCH_LOG_PROGRAM name another build's QyrPro and QyrLog to run
// instead. Aims: at most 1.5x in both; the store opened once.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Times
{
    double cpuMs = 0;
    double wallMs = 0;
    int exitCode = 0;
};

double Ms(const timeval& t)
{
    return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
}

// Runs the program with the environment added and waits for it.
Times Run(const std::string& program, const std::vector<std::string>& environment)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        for (const auto& setting : environment)
            putenv(const_cast<char*>(setting.c_str()));
        const int quiet = ::open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Times t;
    t.wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    t.cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    t.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return t;
}

// QyrPro and QyrLog of this build, or another build's named by QYR_BENCH_PROGRAM and
// QYR_BENCH_LOG_PROGRAM (to compare two builds).
std::string Program(const char* variable, const char* built)
{
    const char* other = std::getenv(variable);
    return other && *other ? other : built;
}

// The system calls of one run of QyrPro in the folder, as strace writes them; empty when strace
// cannot be run.
std::string TracedRun(const std::string& program, const fs::path& folder,
                      const std::vector<std::string>& environment)
{
    const fs::path trace = folder / "trace";
    const std::string strace = "/usr/bin/strace";
    if (access(strace.c_str(), X_OK) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        for (const auto& setting : environment)
            putenv(const_cast<char*>(setting.c_str()));
        const int quiet = ::open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl(strace.c_str(), strace.c_str(), "-f", "-qq", "-e", "trace=openat,fsync,fdatasync",
              "-o", trace.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(trace);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Lines of the trace holding every one of the texts.
int Count(const std::string& trace, const std::vector<std::string>& texts)
{
    int n = 0;
    size_t at = 0;
    while (at < trace.size()) {
        size_t end = trace.find('\n', at);
        if (end == std::string::npos)
            end = trace.size();
        const std::string_view line(trace.data() + at, end - at);
        n += std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
            return line.find(text) != std::string_view::npos;
        });
        at = end + 1;
    }
    return n;
}

std::vector<std::string> ProgramEnvironment(const fs::path& folder)
{
    return {"QT_QPA_PLATFORM=offscreen", "HOME=" + folder.string(),
            "XDG_CONFIG_HOME=" + (folder / "config").string(),
            "QYR_REGISTRY=" + (folder / "registry.db").string(),
            "QYR_PROGRAM_DIR=" + (folder / "program").string(),
            "QYR_UI_SCRIPT=" + (folder / "script").string(),
            "QYR_UI_LOG=" + (folder / "log").string(),
            // QyrLog's hand-over server listens there.
            "XDG_RUNTIME_DIR=" + (folder / "run").string()};
}

void MakeFolder(const fs::path& folder)
{
    fs::create_directories(folder / "program");
    fs::create_directories(folder / "run");
    fs::permissions(folder / "run", fs::perms::owner_all);
    std::ofstream(folder / "script") << "quit\n";
}

struct Best
{
    Times times{1e300, 1e300};

    void Add(const Times& t)
    {
        times.cpuMs = std::min(times.cpuMs, t.cpuMs);
        times.wallMs = std::min(times.wallMs, t.wallMs);
    }
};

// What one traced run of a program did: settings store opens and file syncs.
struct Traced
{
    std::string trace;
    int opens = 0;
    int syncs = 0;
};

// A traced run in the folder as it is (made when missing).
Traced Trace(const std::string& program, const fs::path& folder)
{
    MakeFolder(folder);
    Traced t;
    t.trace = TracedRun(program, folder, ProgramEnvironment(folder));
    // The store's own check that its file is new opens it too, with O_EXCL: not a connection.
    const std::string store = "/registry.db\"";
    t.opens = Count(t.trace, {store}) - Count(t.trace, {store, "O_EXCL"});
    t.syncs = Count(t.trace, {"sync("});
    return t;
}

// One program's best runs: its first start in a fresh folder, which makes the settings store,
// and its usual start, on the store and files its earlier starts left.
struct Starts
{
    const char* name;
    std::string program;
    Best first, usual;
};

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::string pattern = (fs::temp_directory_path() / "startupbenchXXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path root = pattern;
    Starts programs[] = {{"QyrPro", Program("QYR_BENCH_PROGRAM", QYR_PROGRAM), {}, {}},
                         {"QyrLog", Program("QYR_BENCH_LOG_PROGRAM", QYR_LOG_PROGRAM), {}, {}}};

    Best peer;
    bool failed = false;
    const auto runPeer = [&] {
        const Times p = Run(QYR_PEER, {"QT_QPA_PLATFORM=offscreen", "HOME=" + root.string()});
        failed = failed || p.exitCode != 0;
        peer.Add(p);
    };
    for (int run = 0; run < runs; ++run) {
        for (Starts& starts : programs) {
            const fs::path folder = root / std::to_string(run);
            MakeFolder(folder);
            const Times first = Run(starts.program, ProgramEnvironment(folder));
            runPeer();
            // The second start still records what the first one offered (QyrPro notes the old
            // calibrations' conversion as done): the usual start is the third.
            Run(starts.program, ProgramEnvironment(folder));
            const Times usual = Run(starts.program, ProgramEnvironment(folder));
            runPeer();
            fs::remove_all(folder);
            failed = failed || first.exitCode != 0 || usual.exitCode != 0;
            starts.first.Add(first);
            starts.usual.Add(usual);
        }
    }
    // The first start and the usual start of each, traced.
    Traced traced[2][2];
    for (int p = 0; p < 2; ++p) {
        const fs::path folder = root / ("traced" + std::to_string(p));
        traced[p][0] = Trace(programs[p].program, folder);
        Trace(programs[p].program, folder);
        traced[p][1] = Trace(programs[p].program, folder);
    }
    // Libraries that only printing, the log program's hand-over server and file operations need.
    const std::string& proTrace = traced[0][0].trace;
    const int printModule = Count(proTrace, {"libQt6PrintSupport.so"});
    const int networkModule = Count(proTrace, {"libQt6Network.so"});
    const int structuredFiles = Count(proTrace, {"libvelmora.so"});
    const std::string& logTrace = traced[1][0].trace;
    const int logPrintModule = Count(logTrace, {"libQt6PrintSupport.so"});
    const int transfers = Count(logTrace, {"libcurl.so"});
    fs::remove_all(root);

    std::printf("start-up to the main window and out, best of %d runs each:\n", runs);
    std::printf("  minimal Qt main window            CPU %7.1f ms   wall %7.1f ms\n",
                peer.times.cpuMs, peer.times.wallMs);
    for (int p = 0; p < 2; ++p) {
        for (int usual = 0; usual < 2; ++usual) {
            const Starts& starts = programs[p];
            const Best& b = usual ? starts.usual : starts.first;
            const double cpu = b.times.cpuMs / peer.times.cpuMs;
            const double wall = b.times.wallMs / peer.times.wallMs;
            std::printf("  %s, %s  CPU %7.1f ms   wall %7.1f ms   ratio CPU %5.2f  wall %5.2f  "
                        "(aim at most 1.5: %s)\n",
                        starts.name, usual ? "usual start" : "first start", b.times.cpuMs,
                        b.times.wallMs, cpu, wall, cpu <= 1.5 && wall <= 1.5 ? "yes" : "no");
        }
    }
    if (proTrace.empty()) {
        std::printf("  settings store opens not counted: strace cannot be run%s\n",
                    failed ? "  [a run failed]" : "");
        return failed ? 1 : 0;
    }
    for (int p = 0; p < 2; ++p)
        std::printf("  %s: settings store opened %d / %d time(s) (aim once: %s); file syncs %d at "
                    "its first start, %d at its usual start\n",
                    programs[p].name, traced[p][0].opens, traced[p][1].opens,
                    traced[p][0].opens == 1 && traced[p][1].opens == 1 ? "yes" : "no",
                    traced[p][0].syncs, traced[p][1].syncs);
    std::printf("  QyrPro's file opens naming Qt's print module %d, its network module %d, the "
                "structured-file library %d; QyrLog's naming Qt's print module %d, libcurl %d%s\n",
                printModule, networkModule, structuredFiles, logPrintModule, transfers,
                failed ? "  [a run failed]" : "");
    return failed ? 1 : 0;
}
