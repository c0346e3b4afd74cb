#include "platform/os/TempFile.h"

#include <cstdlib>
#include <unistd.h>

namespace qyr::os {

std::string TempFolder()
{
    const char* dir = std::getenv("TMPDIR");
    std::string folder = dir && *dir ? dir : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string MakeTempFile(std::string_view prefix)
{
    // A prefix must not be able to lead outside the temp folder.
    if (prefix.find('/') != std::string_view::npos)
        return {};
    std::string path = TempFolder() + "/" + std::string(prefix) + "XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0)
        return {};
    close(fd);
    return path;
}

} // namespace qyr::os
