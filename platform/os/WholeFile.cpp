/*
 * Opens and reads regular files and words the messages about those that cannot be used. Reading
 * and the mere check for readability share one helper that inspects the open descriptor, so both
 * refuse the same kinds of file with the same errno. Failures stay errno values until a message
 * needs their text.
 */
#include "platform/os/WholeFile.h"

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

namespace {

// The descriptor of the regular file at path, or -1 with error set.
int OpenRegular(const std::string& path, struct stat& st, int& error)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer before the kind check refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // Each failure stores its code before the shared close below, which could overwrite errno.
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else
        return fd;
    ::close(fd);
    return -1;
}

} // namespace

std::string ReadProblem(const std::string& path)
{
    struct stat st
    {
    };
    int error = 0;
    const int fd = OpenRegular(path, st, error);
    if (fd < 0)
        return std::strerror(error);
    ::close(fd);
    return {};
}

std::string FileAndReason(std::string_view file, std::string_view reason)
{
    std::string text(file);
    if (!reason.empty()) {
        text += ": ";
        text += reason;
    }
    return text;
}

std::string TextFileAndReason(std::string_view text, std::string_view file, std::string_view reason)
{
    std::string message(text);
    message += '\n';
    return message + FileAndReason(file, reason);
}

std::string UnreadableFile(const std::string& path)
{
    const std::string reason = ReadProblem(path);
    // A readable file must give an empty text here; FileAndReason would turn the empty reason into
    // the bare path.
    return reason.empty() ? reason : FileAndReason(path, reason);
}

FileBytes ReadWholeFile(const std::string& path, size_t limit)
{
    FileBytes file;
    struct stat st
    {
    };
    const int fd = OpenRegular(path, st, file.error);
    if (fd < 0)
        return file;
    file.bytes.reserve(std::min(static_cast<size_t>(st.st_size), limit));
    uint8_t buffer[65536];
    while (file.bytes.size() < limit) {
        // With a limit of 70000, a full first read takes 65536 bytes and the next asks for at most
        // 4464, so bytes never grows past limit.
        const size_t want = std::min(sizeof buffer, limit - file.bytes.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            file.error = errno;
            // A failure half way drops what was already read, so an error never comes with part of
            // a file.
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
