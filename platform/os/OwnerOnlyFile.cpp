/*
 * Keeps small files in the settings store's folder private to the user. Reading opens the file
 * first and then judges the open descriptor's type, owner and mode; writing asks for mode 0600,
 * which the reader's test accepts.
 */
#include "platform/os/OwnerOnlyFile.h"

#include "platform/os/AtomicFile.h"
#include "platform/os/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qyr::os {

std::string BesideSettingsStore(std::string_view name)
{
    const std::string store = Registry::DefaultPath();
    const auto slash = store.rfind('/');
    // With the store at /a/b.db, name x gives /a/x; at /b.db it gives /x, and at plain b.db ./x.
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : store.substr(0, slash);
    if (folder.back() != '/')
        folder += '/';
    return folder + std::string(name);
}

std::optional<std::string> ReadOwnerOnlyFile(const std::string& path, size_t maxBytes)
{
    // O_NOFOLLOW refuses a link; the checks run on what was opened, so nothing can be
    // swapped in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    // Mode 0640 fails, as 0640 & 077 is 040; 0600 and 0400 pass.
    const bool trusted = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                         (st.st_mode & 077) == 0;
    std::optional<std::string> content;
    if (trusted) {
        std::string bytes(maxBytes, '\0');
        size_t got = 0;
        // One read may return fewer bytes than asked for, hence the loop. An empty file yields an
        // empty string, not nothing.
        while (got < maxBytes) {
            const ssize_t n = ::read(fd, bytes.data() + got, maxBytes - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        content = std::move(bytes);
    }
    ::close(fd);
    return content;
}

bool WriteOwnerOnlyFile(const std::string& path, std::string_view bytes, std::string* error)
{
    return AtomicWriteFile(path, bytes.data(), bytes.size(), error, 0600);
}

} // namespace qyr::os
