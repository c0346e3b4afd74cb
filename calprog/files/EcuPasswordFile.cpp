#include "EcuPasswordFile.h"

#include "model/RegFunc.h"
#include "os/AtomicFile.h"
#include "os/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qyr::files {

namespace {

constexpr char FileName[] = "ecu-password";

std::string FolderOf(const std::string& path)
{
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

EcuPasswordFile::EcuPasswordFile()
    : path_(FolderOf(qyr::os::Registry::DefaultPath()) + "/" + FileName)
{}

EcuPasswordFile::Password EcuPasswordFile::Padded(std::string_view typed)
{
    Password password;
    password.fill(Padding);
    std::copy_n(typed.begin(), std::min(typed.size(), Length), password.begin());
    return password;
}

EcuPasswordFile::Password EcuPasswordFile::Read() const
{
    Password password;
    password.fill(Padding);
    // O_NOFOLLOW refuses a link; the checks run on what was opened, so nothing can be
    // swapped in between.
    int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return password;
    struct stat st;
    bool trusted = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                   (st.st_mode & 077) == 0;
    if (trusted) {
        char bytes[Length];
        size_t got = 0;
        while (got < Length) {
            ssize_t n = ::read(fd, bytes + got, Length - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        std::copy_n(bytes, got, password.begin());
    }
    ::close(fd);
    return password;
}

bool EcuPasswordFile::Write(std::string_view typed, std::string* error) const
{
    const Password password = Padded(typed);
    return qyr::os::AtomicWriteFile(path_, password.data(), password.size(), error, 0600);
}

bool EcuPasswordFile::MoveFromStore(qyr::os::Registry& registry) const
{
    const std::string defaults =
        std::string(qyr::model::BaseKey) + "\\" + qyr::model::RegLayout::Defaults;
    auto stored = registry.ReadValue(defaults, qyr::model::RegLayout::Password);
    if (!stored)
        return false;
    const std::string typed(stored->data.begin(), stored->data.end());
    if (!Write(std::string_view(typed).substr(0, std::min(typed.size(), Length))))
        return false;
    registry.DeleteValue(defaults, qyr::model::RegLayout::Password);
    return true;
}

} // namespace qyr::files
