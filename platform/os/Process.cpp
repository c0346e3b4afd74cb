#include "platform/os/Process.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qyr::os {
namespace {

// Releases the spawn attributes and file actions on every path out.
struct SpawnSetUp
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool haveActions = false;
    bool haveAttributes = false;

    ~SpawnSetUp()
    {
        if (haveActions)
            posix_spawn_file_actions_destroy(&actions);
        if (haveAttributes)
            posix_spawnattr_destroy(&attributes);
    }
};

bool Start(const std::string& program, const std::vector<std::string>& arguments,
           const std::string& workingFolder, int* ended);

} // namespace

bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingFolder)
{
    return Start(program, arguments, workingFolder, nullptr);
}

bool StartWatchedProcess(const std::string& program, const std::vector<std::string>& arguments,
                         int& ended)
{
    ended = -1;
    return Start(program, arguments, {}, &ended);
}

bool WatchedProcessEnded(int ended)
{
    if (ended < 0)
        return false;
    pollfd wait{ended, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&wait, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

namespace {

bool Start(const std::string& program, const std::vector<std::string>& arguments,
           const std::string& workingFolder, int* ended)
{
    if (program.empty() || program.find('\0') != std::string::npos ||
        workingFolder.find('\0') != std::string::npos) {
        errno = ENOENT;
        return false;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnSetUp setUp;
    if (posix_spawn_file_actions_init(&setUp.actions) != 0)
        return false;
    setUp.haveActions = true;
    // Descriptors a library opened without close-on-exec must not reach the child either.
    if (posix_spawn_file_actions_addclosefrom_np(&setUp.actions, 3) != 0)
        return false;
    if (!workingFolder.empty() &&
        posix_spawn_file_actions_addchdir_np(&setUp.actions, workingFolder.c_str()) != 0)
        return false;
    if (posix_spawnattr_init(&setUp.attributes) != 0)
        return false;
    setUp.haveAttributes = true;
    // The UI or a worker may block or catch signals; the new program starts clean.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setUp.attributes, &none);
    posix_spawnattr_setsigdefault(&setUp.attributes, &all);
    posix_spawnattr_setflags(&setUp.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    // glibc reports a failed exec here (and reaps that child), so false means nothing runs.
    int error = posix_spawn(&child, program.c_str(), &setUp.actions, &setUp.attributes, argv.data(),
                            environ);
    if (error != 0) {
        errno = error;
        return false;
    }
    // Opened before the child can be reaped, so that it names this child and no later one;
    // the system makes it close-on-exec.
    if (ended) {
        const long descriptor = ::syscall(SYS_pidfd_open, child, 0);
        *ended = descriptor >= 0 ? int(descriptor) : -1;
    }
    std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace

} // namespace qyr::os
