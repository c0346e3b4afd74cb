#include "calprog/shell/FirstStartMark.h"

#include "platform/ui/HandOver.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qyr::shell {

namespace {

// The mark's file in the user's private run-time folder (the hand-over sockets' folder, which
// belongs to the user alone); empty when that folder cannot be had.
std::string MarkPath(const std::string& storePath)
{
    const std::string folder = ui::HandOverFolderPath();
    std::string error;
    if (!ui::PrepareHandOverFolder(folder, ::geteuid(), error))
        return {};
    // FNV-1a: the same name for the same store from every build.
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : storePath)
        hash = (hash ^ c) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "first-start-%016llx", static_cast<unsigned long long>(hash));
    return folder + name;
}

} // namespace

void FirstStartMark::Decide(bool storeHasSettings, const std::string& storePath)
{
    if (!storeHasSettings)
        Hold(storePath);
    first_ = !storeHasSettings || HeldElsewhere(storePath);
}

bool FirstStartMark::Hold(const std::string& storePath)
{
    const std::string path = MarkPath(storePath);
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Kept open, and so locked, to the process's end.
    return true;
}

bool FirstStartMark::HeldElsewhere(const std::string& storePath)
{
    const std::string path = MarkPath(storePath);
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace qyr::shell
