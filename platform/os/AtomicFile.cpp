#include "AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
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

} // namespace

bool AtomicFile::Fail(const std::string& what)
{
    error_ = what + ": " + std::strerror(errno);
    Abort();
    return false;
}

bool AtomicFile::Open(const std::string& target, std::optional<uint32_t> explicitMode)
{
    Abort();
    error_.clear();
    target_ = target;
    auto slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    temp_ = FolderOf(target) + "/." + name + ".XXXXXX";
    fd_ = mkstemp(temp_.data());
    if (fd_ < 0) {
        error_ = "cannot create a file beside " + target + ": " + std::strerror(errno);
        temp_.clear();
        return false;
    }
    // Keep the permissions of the file we replace; a new file gets the usual ones.
    struct stat st;
    mode_t mode;
    if (explicitMode) {
        mode = static_cast<mode_t>(*explicitMode & 07777);
    } else if (stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode = 0666 & ~FileMask();
    }
    if (fchmod(fd_, mode) != 0 && explicitMode)
        return Fail("cannot set the permissions of " + temp_);
    buffer_.reserve(kBufferSize);
    return true;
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
        return Fail("cannot write " + temp_);
    if (size >= kBufferSize) {
        if (!WriteAll(fd_, bytes, size))
            return Fail("cannot write " + temp_);
        return true;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    return true;
}

bool AtomicFile::Commit()
{
    if (fd_ < 0) {
        if (error_.empty())
            error_ = "file not open";
        return false;
    }
    if (!Flush())
        return Fail("cannot write " + temp_);
    if (fsync(fd_) != 0)
        return Fail("cannot write " + temp_);
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
        fd_ = -1;
        return Fail("cannot write " + temp_);
    }
    if (rename(temp_.c_str(), target_.c_str()) != 0)
        return Fail("cannot replace " + target_);
    temp_.clear();
    int dir = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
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
