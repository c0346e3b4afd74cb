/*
 * Picks the folder a program writes its files in by making a probe file in the program's folder,
 * and falls back to a per-user data folder built from the environment or the account entry.
 */
#include "common/core/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qyr::core {

namespace fs = std::filesystem;

bool CanWriteIn(const std::string& folder)
{
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
        return false;
    std::string probe = folder;
    if (probe.back() != '/')
        probe += '/';
    probe += ".qyrprobeXXXXXX";
    // mkstemp writes the name it chose over the X's in probe, which is the name removed below; it
    // only makes a new file, so existing ones stay untouched.
    const int fd = mkstemp(probe.data());
    if (fd < 0)
        return false;
    close(fd);
    std::remove(probe.c_str());
    return true;
}

std::string UserDataFolder(std::string_view program)
{
    const std::string tail = "/qyr/" + std::string(program);
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/')
        return data + tail;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        // Without HOME the account entry gives the home folder; getpwuid returns null for a user
        // id with no entry.
        const passwd* account = getpwuid(getuid());
        home = account ? account->pw_dir : nullptr;
    }
    if (home && *home)
        return home + ("/.local/share" + tail);
    return {};
}

std::string WritableBase(const std::string& programDir, std::string_view program)
{
    if (CanWriteIn(programDir))
        return programDir;
    const std::string data = UserDataFolder(program);
    if (data.empty())
        return programDir;
    std::error_code error;
    fs::create_directories(data, error);
    return data;
}

} // namespace qyr::core
