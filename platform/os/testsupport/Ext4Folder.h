#pragma once

// A folder on ext4 for the tests of faults that ext4 shows: it gives a file made right after
// one was deleted that one's number, and can exchange two names. The test temp folder where it
// is on ext4, else the test's working folder (the build folder); none, with why, where neither
// is. Header only, for the tests of any module.
#include <filesystem>
#include <string>
#include <sys/vfs.h>
#include <system_error>
#include <unistd.h>

namespace qyr::testsupport {

inline bool OnExt4(const std::filesystem::path& folder)
{
    struct statfs info = {};
    return ::statfs(folder.c_str(), &info) == 0 && info.f_type == 0xEF53;
}

// A fresh folder named name (the process id added) on ext4; empty, with why, where none is.
inline std::filesystem::path Ext4Folder(const std::string& name, std::string& why)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (const fs::path& base : {fs::temp_directory_path(error), fs::current_path(error)}) {
        if (base.empty() || !OnExt4(base))
            continue;
        const fs::path folder = base / (name + "-" + std::to_string(::getpid()));
        fs::remove_all(folder, error);
        if (fs::create_directories(folder, error))
            return folder;
    }
    why = "neither the temp folder nor the working folder is on ext4";
    return {};
}

} // namespace qyr::testsupport
