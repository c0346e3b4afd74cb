#pragma once

// Running a program of the suite (QyrPro, QyrLog, a tool or the run command) as a process for the
// end-to-end tests of both programs: the process with a ceiling on its time, its files and the
// lines of the scripted UI's log.
#include "testsupport/SocketFolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qyr::tests {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One line of the scripted UI's log, split at its unescaped '|'.
inline std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
            char next = line[++i];
            fields.back() += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else if (line[i] == '|') {
            fields.emplace_back();
        } else {
            fields.back() += line[i];
        }
    }
    return fields;
}

// Starts a program with its arguments and environment and waits for it with a ceiling. The
// program leads a process group of its own, so that whatever it starts (scripts/run's program
// and simulated ECU) ends with it when a test gives up on it, and holds no pipe of the test's.
class Process
{
public:
    // The environment is this process's without its QYR_ variables and the names in drop,
    // with the entries of environment added.
    Process(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::vector<std::string>& drop = {})
    {
        std::vector<char*> argv;
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env = environment;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const auto& mine : environment)
                replaced = replaced || mine.compare(0, name.size() + 1, name + "=") == 0;
            bool dropped = std::find(drop.begin(), drop.end(), name) != drop.end();
            if (!replaced && !dropped && name.rfind("QYR_", 0) != 0)
                env.push_back(entry);
        }
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawn(&pid_, argv[0], nullptr, &attributes, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
    }
    // A program still running is ended with everything it started.
    ~Process()
    {
        if (pid_ > 0 && !status_) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    // Its process id, which is also the id of the group it leads.
    pid_t Pid() const { return pid_; }
    void Signal(int signal) { kill(pid_, signal); }

    // The exit code, or nothing when it did not exit normally within the ceiling. The ceiling
    // only ends a program that hangs: a loaded machine stretches a run of a minute to several,
    // so it lies just below a test's own time limit.
    std::optional<int> Wait(std::chrono::seconds ceiling = std::chrono::seconds(240))
    {
        auto end = std::chrono::steady_clock::now() + ceiling;
        while (!status_) {
            int status = 0;
            pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_)
                status_ = status;
            else if (std::chrono::steady_clock::now() > end)
                return std::nullopt;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!WIFEXITED(*status_))
            return std::nullopt;
        return WEXITSTATUS(*status_);
    }
    // The signal that ended it, once Wait saw it end so; nothing while it runs or when it exited.
    std::optional<int> EndSignal() const
    {
        if (!status_ || !WIFSIGNALED(*status_))
            return std::nullopt;
        return WTERMSIG(*status_);
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

#ifdef QYR_SOURCE_DIR
// Runs the demo through scripts/run offscreen, the scripted UI reading folder/script and logging
// to folder/log; extra adds to the environment. The exit code, or nothing when the run did not
// start or end within the ceiling (the run and all it started are ended then), which only ends
// a run that hangs, as the Wait's.
inline std::optional<int> RunDemoScript(const fs::path& folder, const fs::path& bin,
                                        const fs::path& demo,
                                        const std::vector<std::string>& extra = {},
                                        std::chrono::seconds ceiling = std::chrono::seconds(240))
{
    // Its own hand-over socket, so that no program of another test takes or sends its files.
    const SocketFolder sockets;
    std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen",
                                            "QYR_RUN_BIN=" + bin.string(),
                                            "QYR_DEMO_DIR=" + demo.string(),
                                            "QYR_UI_SCRIPT=" + (folder / "script").string(),
                                            "QYR_UI_LOG=" + (folder / "log").string(),
                                            "XDG_RUNTIME_DIR=" + sockets.String()};
    environment.insert(environment.end(), extra.begin(), extra.end());
    Process run({"/bin/bash", std::string(QYR_SOURCE_DIR) + "/scripts/run"}, environment);
    if (!run.Started())
        return std::nullopt;
    return run.Wait(ceiling);
}
#endif

// vlmtool's text dump of a structured file, written to out and returned; nothing when vlmtool
// failed.
inline std::optional<std::string> VlmDump(const fs::path& bin, const fs::path& file,
                                          const fs::path& out)
{
    Process dump({"/bin/bash", "-c", "\"$0\" open \"$1\" dump > \"$2\"", (bin / "vlmtool").string(),
                  file.string(), out.string()},
                 {});
    if (!dump.Started() || dump.Wait() != 0)
        return std::nullopt;
    return ReadFile(out);
}

} // namespace qyr::tests
