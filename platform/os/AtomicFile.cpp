#include "platform/os/AtomicFile.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qyr::os {
namespace {

constexpr size_t kBufferSize = 1 << 16;

bool WriteAll(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The process's file mask, read without changing it: setting it even for a moment would let
// files other threads create meanwhile go unmasked.
mode_t FileMask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    // Without the kernel's word assume the usual mask, the safer guess than none.
    return 022;
}

constexpr size_t kRandomPart = 6;
constexpr char kNameChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Whether the kernel would follow the link (its protected_symlinks rule): not in a folder
// that is sticky and writable by all, unless the link is the user's or the folder owner's.
// Otherwise another user could plant a link there and have a save replace a file of ours
// elsewhere. Empty when it may be followed, else why not.
std::string LinkRefusal(const std::string& link, const struct stat& linkInfo)
{
    const std::string folder = FolderOf(link);
    struct stat folderInfo;
    if (stat(folder.c_str(), &folderInfo) != 0)
        return "cannot read its folder " + folder + ": " + std::strerror(errno);
    const bool shared = (folderInfo.st_mode & S_ISVTX) && (folderInfo.st_mode & S_IWOTH);
    if (!shared || linkInfo.st_uid == geteuid() || linkInfo.st_uid == folderInfo.st_uid)
        return {};
    return "the symbolic link " + link + " belongs to user " + std::to_string(linkInfo.st_uid) +
           " and lies in " + folder + ", a folder open to all users; it is not followed";
}

// Where a save to path lands: a symbolic link is followed (through a chain of them) to the
// file it names, which is then replaced, so the link stays a link. A loop or an unreadable
// link leaves the path as it was given. False with refusal set for a link that must not be
// followed.
bool FollowLinks(const std::string& path, std::string& target, std::string& refusal)
{
    std::string current = path;
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = current;
            return true;
        }
        refusal = LinkRefusal(current, st);
        if (!refusal.empty())
            return false;
        std::vector<char> next(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t length = readlink(current.c_str(), next.data(), next.size());
        if (length <= 0 || static_cast<size_t>(length) >= next.size())
            return true;
        std::string named(next.data(), static_cast<size_t>(length));
        if (named[0] != '/')
            named = FolderOf(current) + "/" + named;
        current = std::move(named);
    }
    return true;
}

std::string NameOf(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporaries of a target are ".<name>." and six letters or digits, as mkstemp makes them.
bool IsTemporaryOf(std::string_view entry, std::string_view name)
{
    if (entry.size() != name.size() + 2 + kRandomPart || entry[0] != '.' ||
        entry.substr(1, name.size()) != name || entry[name.size() + 1] != '.')
        return false;
    for (char c : entry.substr(name.size() + 2)) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

std::string RandomPart()
{
    thread_local std::mt19937_64 random{std::random_device{}() ^
                                        (static_cast<uint64_t>(getpid()) << 32)};
    std::string part(kRandomPart, 'A');
    for (char& c : part)
        c = kNameChars[random() % (sizeof kNameChars - 1)];
    return part;
}

// Whether another process holds the file: a writer keeps an flock on its temporary from
// before it has a name until it is renamed or removed.
bool Held(int fd)
{
    return flock(fd, LOCK_EX | LOCK_NB) != 0;
}

void RemoveStaleTemporaries(const std::string& folder, const std::string& name)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    const int dirFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (!IsTemporaryOf(entry->d_name, name))
            continue;
        int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held, named;
        // Only a plain file of ours, still under that name, and held by nobody.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
            !Held(fd) && fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            unlinkat(dirFd, entry->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

} // namespace

bool AtomicFile::Fail(const std::string& what)
{
    error_ = what + ": " + std::strerror(errno);
    Abort();
    return false;
}

bool AtomicFile::OpenUnnamed(const std::string& folder)
{
    // Naming it later goes through /proc (linking an open file by its descriptor alone
    // needs a privilege): without /proc the temporary is named from the start.
    if (access("/proc/self/fd", X_OK) != 0)
        return false;
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return false;
    temp_.clear();
    flock(fd_, LOCK_EX);
    return true;
}

bool AtomicFile::OpenNamed(const std::string& folder, const std::string& name)
{
    for (;;) {
        temp_ = folder + "/." + name + ".XXXXXX";
        fd_ = mkstemp(temp_.data());
        if (fd_ < 0) {
            error_ = "cannot create a file beside " + target_ + ": " + std::strerror(errno);
            temp_.clear();
            return false;
        }
        // Another save may have taken it for a stale one before the lock: then make another.
        flock(fd_, LOCK_EX);
        struct stat held, named;
        if (fstat(fd_, &held) == 0 && stat(temp_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return true;
        close(fd_);
        fd_ = -1;
    }
}

bool AtomicFile::Open(const std::string& target, std::optional<uint32_t> explicitMode)
{
    Abort();
    error_.clear();
    // A file written with a mode of its own holds something private (a password): a link
    // planted in its place is replaced rather than followed to wherever it points.
    target_ = target;
    std::string refusal;
    if (!explicitMode && !FollowLinks(target, target_, refusal)) {
        error_ = "cannot save " + target + ": " + refusal;
        return false;
    }
    const std::string folder = FolderOf(target_);
    const std::string name = NameOf(target_);
    if ((namedOnly_ || !OpenUnnamed(folder)) && !OpenNamed(folder, name))
        return false;
    // Keep the permissions of the file we replace, less setuid and setgid as any write by
    // the system drops them; a new file gets the usual ones.
    struct stat st;
    mode_t mode;
    if (explicitMode) {
        mode = static_cast<mode_t>(*explicitMode & 07777);
    } else if (stat(target_.c_str(), &st) == 0) {
        mode = st.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
    } else {
        mode = 0666 & ~FileMask();
    }
    // Set before the file has a name (the unnamed temporary is linked only at Commit), so it
    // is never reachable with wider permissions.
    if (fchmod(fd_, mode) != 0 && explicitMode)
        return Fail("cannot set the permissions of the file for " + target_);
    RemoveStaleTemporaries(folder, name);
    buffer_.reserve(kBufferSize);
    return true;
}

// The unnamed file gets a temporary name beside the target, so that the rename replaces the
// target in one step; a kill between the two leaves that name for the next save to remove.
bool AtomicFile::GiveName()
{
    const std::string fdPath = "/proc/self/fd/" + std::to_string(fd_);
    const std::string stem = FolderOf(target_) + "/." + NameOf(target_) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem + RandomPart();
        if (linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp_ = std::move(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool AtomicFile::Flush()
{
    if (!buffer_.empty() && !WriteAll(fd_, buffer_.data(), buffer_.size()))
        return false;
    buffer_.clear();
    return true;
}

bool AtomicFile::Write(const void* data, size_t size)
{
    if (fd_ < 0) {
        if (error_.empty())
            error_ = "file not open";
        return false;
    }
    auto bytes = static_cast<const uint8_t*>(data);
    if (buffer_.size() + size <= kBufferSize) {
        buffer_.insert(buffer_.end(), bytes, bytes + size);
        return true;
    }
    if (!Flush())
        return Fail("cannot write " + target_);
    if (size >= kBufferSize) {
        if (!WriteAll(fd_, bytes, size))
            return Fail("cannot write " + target_);
        return true;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
}

bool AtomicFile::Prepare()
{
    taken_ = false;
    if (fd_ < 0) {
        if (error_.empty())
            error_ = "file not open";
        return false;
    }
    if (!Flush())
        return Fail("cannot write " + target_);
    if (fsync(fd_) != 0)
        return Fail("cannot write " + target_);
    if (temp_.empty() && !GiveName())
        return Fail("cannot create a file beside " + target_);
    return true;
}

// The new file has the target's name: the rest is the folder's.
bool AtomicFile::Committed()
{
    temp_.clear();
    // The data was synced above: closing cannot lose it any more.
    close(fd_);
    fd_ = -1;
    int dir = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool AtomicFile::Commit()
{
    if (!Prepare())
        return false;
    // The lock stays until the rename is done, so no other save takes the file for stale.
    if (rename(temp_.c_str(), target_.c_str()) != 0)
        return Fail("cannot replace " + target_);
    return Committed();
}

namespace {

std::atomic<bool> noRenameFlags{false};

// renameat2 with flags, or as a file system that has none answers.
int RenameWith(const std::string& from, const std::string& to, unsigned int flags)
{
    if (noRenameFlags) {
        errno = EINVAL;
        return -1;
    }
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

// Whether path names the file held open as fd (-1: whether it names nothing). A held file that
// was deleted is named by nothing, whatever its number: a file system passed through FUSE gives
// the number to the next file made while the old one is still held.
// The held file is asked only for its number and links: through FUSE the kernel then answers
// from what it saw (an unlink through the mount leaves the file no links), where a whole fstat
// asks the server, which may answer for another file now at its path or not at all.
bool NamesHeld(const std::string& path, int fd)
{
    struct stat named;
    if (lstat(path.c_str(), &named) != 0)
        return errno == ENOENT && fd < 0;
    struct statx held = {};
    if (fd < 0 || statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_NLINK, &held) != 0 ||
        (held.stx_mask & (STATX_INO | STATX_NLINK)) != (STATX_INO | STATX_NLINK))
        return false;
    return held.stx_nlink > 0 && named.st_ino == held.stx_ino &&
           named.st_dev == makedev(held.stx_dev_major, held.stx_dev_minor);
}

// Whether nothing has the name now: the file held was moved away or deleted.
bool NothingNamed(const std::string& path)
{
    struct stat named;
    return lstat(path.c_str(), &named) != 0 && errno == ENOENT;
}

} // namespace

bool AtomicFile::CommitReplacing(int replaced)
{
    if (!Prepare())
        return false;
    const auto taken = [this] {
        taken_ = true;
        error_ = NothingNamed(target_) ? "cannot save " + target_ +
                                             ": the file was moved away or deleted while it was "
                                             "being saved; nothing was written in its place"
                                       : "cannot save " + target_ +
                                             ": another file took its name while it was being "
                                             "saved; it was kept";
        Abort();
        return false;
    };
    if (replaced < 0) {
        if (RenameWith(temp_, target_, RENAME_NOREPLACE) == 0)
            return Committed();
        if (errno == EEXIST)
            return taken();
    } else if (RenameWith(temp_, target_, RENAME_EXCHANGE) == 0) {
        // The file that had the name now has the temporary's: it must be the one held.
        if (NamesHeld(temp_, replaced)) {
            unlink(temp_.c_str());
            return Committed();
        }
        // Given its name back; the new file goes with the temporary name.
        if (renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) != 0) {
            const std::string kept = temp_;
            temp_.clear(); // the other file has that name now: never removed
            error_ = "cannot save " + target_ +
                     ": another file took its name while it was "
                     "being saved and could not be given it back; it is now " +
                     kept;
            Abort();
            return false;
        }
        return taken();
    } else if (errno == ENOENT) {
        return taken(); // the file held was moved away: nothing to exchange with
    }
    // A file system that cannot exchange (nor refuse to replace): a last look right before the
    // rename. Without an exchange nothing closes the moment between the two: a file put at the
    // name within it is replaced unseen. Nothing else runs between them, so it stays that short.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return Fail("cannot replace " + target_);
    if (!NamesHeld(target_, replaced))
        return taken();
    if (rename(temp_.c_str(), target_.c_str()) != 0)
        return Fail("cannot replace " + target_);
    return Committed();
}

void AtomicFile::WithoutRenameFlagsForTests(bool on)
{
    noRenameFlags = on;
}

void AtomicFile::Abort()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (!temp_.empty())
        unlink(temp_.c_str());
    temp_.clear();
    buffer_.clear();
}

std::string FileProblem(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return "a folder";
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return {};
}

bool AtomicWriteFile(const std::string& target, const void* data, size_t size, std::string* error,
                     std::optional<uint32_t> mode)
{
    AtomicFile file;
    bool ok = file.Open(target, mode) && file.Write(data, size) && file.Commit();
    if (!ok && error)
        *error = file.Error();
    return ok;
}

} // namespace qyr::os
