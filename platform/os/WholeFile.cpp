#include "WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qyr::os {

std::string FileBytes::Reason() const
{
    return std::strerror(error);
}

FileBytes ReadWholeFile(const std::string& path, size_t limit)
{
    FileBytes file;
    // O_NONBLOCK: opening a FIFO must not wait for a writer before the kind check refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        file.error = errno;
        return file;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        file.error = errno;
    else if (!S_ISREG(st.st_mode))
        file.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (file.error != 0) {
        ::close(fd);
        return file;
    }
    file.bytes.reserve(std::min(static_cast<size_t>(st.st_size), limit));
    uint8_t buffer[65536];
    while (file.bytes.size() < limit) {
        const size_t want = std::min(sizeof buffer, limit - file.bytes.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            file.error = errno;
            file.bytes.clear();
            break;
        }
        if (n == 0)
            break;
        file.bytes.insert(file.bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return file;
}

} // namespace qyr::os
