#pragma once

// A folder for a test's local sockets: the hand-over socket a program makes under
// XDG_RUNTIME_DIR, which a test points at a folder of its own. A socket's path holds at most 107
// bytes, so it cannot lie below the test's own folder, which lies below the temp folder (TMPDIR,
// of any length) and carries the test's name. This is a fresh folder of a short name (mode 0700,
// as the programs require) in the temp folder when that leaves room, else in /tmp; it goes with
// everything in it when the object goes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <vector>

namespace qyr::tests {

class SocketFolder
{
public:
    // The longest name a test puts below the folder ("qyr/TVorn99Form", "qyr/vo95").
    static constexpr size_t Room = 40;

    SocketFolder()
    {
        std::vector<std::string> parents;
        std::string temp = ::testing::TempDir();
        while (temp.size() > 1 && temp.back() == '/')
            temp.pop_back();
        parents.push_back(temp);
        parents.push_back("/tmp");
        for (const std::string& parent : parents) {
            std::string pattern = parent + "/qs-XXXXXX";
            if (pattern.size() + 1 + Room >= sizeof(sockaddr_un{}.sun_path))
                continue;
            if (::mkdtemp(pattern.data())) {
                ::chmod(pattern.c_str(), 0700);
                path_ = pattern;
                return;
            }
        }
        ADD_FAILURE() << "no folder for sockets with room for a name of " << Room
                      << " bytes below the temp folder " << temp << " or /tmp";
    }
    ~SocketFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    SocketFolder(const SocketFolder&) = delete;
    SocketFolder& operator=(const SocketFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::string String() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

} // namespace qyr::tests
