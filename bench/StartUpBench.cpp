// The calibration program's start-up against a minimal Qt main-window program. Each run starts
// QyrPro offscreen in a fresh folder (a new settings store, no window template, no program
// folder files from an earlier run) with the script "quit", and the peer beside it; the two
// alternate, and the best of the runs of each counts (other work on the machine only adds).
// Prints the processor time (user + system) and the wall time of both and their ratios, and how
// often QyrPro opened its settings store and synced a file to disk, counted in one more run
// under strace (not timed; left out when strace is missing), with that run's file opens (the
// loader's search included) naming the libraries only printing, the hand-over server and file
// operations need.
// QYR_BENCH_PROGRAM names another build's QyrPro to run instead. Aims: at most 1.5x in both;
// the store opened once.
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

// QyrPro of this build, or another build's named by QYR_BENCH_PROGRAM (to compare two builds).
const char* Program()
{
    const char* other = std::getenv("QYR_BENCH_PROGRAM");
    return other && *other ? other : QYR_PROGRAM;
}

// The system calls of one run of QyrPro in the folder, as strace writes them; empty when strace
// cannot be run.
std::string TracedRun(const fs::path& folder, const std::vector<std::string>& environment)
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
              "-o", trace.c_str(), Program(), static_cast<char*>(nullptr));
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
    return {"QT_QPA_PLATFORM=offscreen",
            "HOME=" + folder.string(),
            "XDG_CONFIG_HOME=" + (folder / "config").string(),
            "QYR_REGISTRY=" + (folder / "registry.db").string(),
            "QYR_PROGRAM_DIR=" + (folder / "program").string(),
            "QYR_UI_SCRIPT=" + (folder / "script").string(),
            "QYR_UI_LOG=" + (folder / "log").string()};
}

void MakeFolder(const fs::path& folder)
{
    fs::create_directories(folder / "program");
    std::ofstream(folder / "script") << "quit\n";
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    std::string pattern = (fs::temp_directory_path() / "startupbenchXXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path root = pattern;

    Times best{1e300, 1e300};
    Times bestPeer{1e300, 1e300};
    bool failed = false;
    for (int run = 0; run < runs; ++run) {
        const fs::path folder = root / std::to_string(run);
        MakeFolder(folder);
        const Times t = Run(Program(), ProgramEnvironment(folder));
        const Times p = Run(QYR_PEER, {"QT_QPA_PLATFORM=offscreen", "HOME=" + folder.string()});
        failed = failed || t.exitCode != 0 || p.exitCode != 0;
        best.cpuMs = std::min(best.cpuMs, t.cpuMs);
        best.wallMs = std::min(best.wallMs, t.wallMs);
        bestPeer.cpuMs = std::min(bestPeer.cpuMs, p.cpuMs);
        bestPeer.wallMs = std::min(bestPeer.wallMs, p.wallMs);
        fs::remove_all(folder);
    }
    const fs::path traced = root / "traced";
    MakeFolder(traced);
    const std::string trace = TracedRun(traced, ProgramEnvironment(traced));
    // The store's own check that its file is new opens it too, with O_EXCL: not a connection.
    const std::string store = "/registry.db\"";
    const int opens = Count(trace, {store}) - Count(trace, {store, "O_EXCL"});
    const int syncs = Count(trace, {"sync("});
    // Libraries that only printing, the log program's hand-over server and file operations need.
    const int printModule = Count(trace, {"libQt6PrintSupport.so"});
    const int networkModule = Count(trace, {"libQt6Network.so"});
    const int structuredFiles = Count(trace, {"libvelmora.so"});
    fs::remove_all(root);

    const double cpuRatio = best.cpuMs / bestPeer.cpuMs;
    const double wallRatio = best.wallMs / bestPeer.wallMs;
    std::printf("start-up to the main window and out, best of %d runs each:\n", runs);
    std::printf("  QyrPro (scripted quit)   CPU %7.1f ms   wall %7.1f ms\n", best.cpuMs,
                best.wallMs);
    std::printf("  minimal Qt main window   CPU %7.1f ms   wall %7.1f ms\n", bestPeer.cpuMs,
                bestPeer.wallMs);
    std::printf("  ratio                    CPU %7.2f      wall %7.2f      (aim at most 1.5: %s)\n",
                cpuRatio, wallRatio, cpuRatio <= 1.5 && wallRatio <= 1.5 ? "yes" : "no");
    if (trace.empty())
        std::printf("  settings store opens not counted: strace cannot be run%s\n",
                    failed ? "  [a run failed]" : "");
    else
        std::printf("  settings store opened %d time(s) in a run (aim once: %s); %d file syncs%s\n",
                    opens, opens == 1 ? "yes" : "no", syncs, failed ? "  [a run failed]" : "");
    if (!trace.empty())
        std::printf("  file opens naming Qt's print module %d, its network module %d, the "
                    "structured-file library %d\n",
                    printModule, networkModule, structuredFiles);
    return failed ? 1 : 0;
}
