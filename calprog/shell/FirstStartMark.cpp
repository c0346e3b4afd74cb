#include "calprog/shell/FirstStartMark.h"

#include "platform/ui/HandOver.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qyr::shell {

namespace {

constexpr char kPrefix[] = "first-start-";
// A mark file nobody holds and nobody has made for this long was left by a start that was
// killed; a younger one may be one whose start is about to lock it.
constexpr time_t kStaleSeconds = 60;

std::string RealPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string text = resolved ? resolved : "";
    std::free(resolved);
    return text;
}

// The store as the file system knows it: its folder's device and inode and its own name, with
// every link on its way followed (as the store's open follows them), so that every spelling of
// one store (a link, "a/../b", a bind mount) names one mark. As spelt where the folder cannot
// be found.
std::string StoreIdentity(const std::string& storePath)
{
    std::string resolved = RealPath(storePath);
    if (resolved.empty()) {
        const auto slash = storePath.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : storePath.substr(0, slash);
        const std::string real = RealPath(folder.empty() ? "/" : folder);
        if (real.empty())
            return storePath;
        resolved = real + "/" + storePath.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    const auto slash = resolved.rfind('/');
    const std::string folder = slash == 0 ? "/" : resolved.substr(0, slash);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0)
        return resolved;
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" +
           resolved.substr(slash + 1);
}

// The mark's file in the user's private run-time folder (the hand-over sockets' folder, which
// belongs to the user alone); empty when that folder cannot be had.
std::string MarkPath(const std::string& storePath, std::string* folderOut = nullptr)
{
    const std::string folder = ui::HandOverFolderPath();
    std::string error;
    if (!ui::PrepareHandOverFolder(folder, ::geteuid(), error))
        return {};
    // FNV-1a: the same name for the same store from every build.
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : StoreIdentity(storePath))
        hash = (hash ^ c) * 1099511628211ull;
    char name[40];
    std::snprintf(name, sizeof name, "%s%016llx", kPrefix, static_cast<unsigned long long>(hash));
    if (folderOut)
        *folderOut = folder;
    return folder + name;
}

bool SameFile(int fd, const std::string& path)
{
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Removes the marks of starts that ended without removing theirs (killed, or the power gone):
// what nobody holds is no mark.
void RemoveLeftMarks(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(kPrefix, 0) != 0)
            continue;
        const std::string path = folder + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st;
        // Removed under the lock, so no start holds the file that goes.
        if (::fstat(fd, &st) == 0 && now - st.st_mtime >= kStaleSeconds &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, path))
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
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
    if (held_ >= 0)
        return false;
    std::string folder;
    const std::string path = MarkPath(storePath, &folder);
    if (path.empty())
        return false;
    RemoveLeftMarks(folder);
    // A start that ends removes its file under its lock: a file opened just before that is
    // gone once locked, and the mark is made anew.
    for (int tries = 0; tries < 8; ++tries) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        if (SameFile(fd, path)) {
            // Kept open, and so locked, until the start ends.
            held_ = fd;
            heldPath_ = path;
            return true;
        }
        ::close(fd);
    }
    return false;
}

void FirstStartMark::Release()
{
    if (held_ < 0)
        return;
    // Removed while still locked: whoever opened it meanwhile finds it gone once it locks it.
    ::unlink(heldPath_.c_str());
    ::close(held_);
    held_ = -1;
    heldPath_.clear();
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
