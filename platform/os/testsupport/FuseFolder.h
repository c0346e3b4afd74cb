#pragma once

// A folder passed through FUSE by bindfs, for the tests of faults such file systems show: it
// gives a deleted file's number to the next file made even while the deleted one is held open,
// keeps no birth time, and cannot exchange two names. Mounted over a fresh folder in the test
// temp folder, unmounted and removed when it goes; Mount says why not where bindfs or FUSE is
// missing. Header only, for the tests of any module.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/vfs.h>
#include <system_error>
#include <unistd.h>

namespace qyr::testsupport {

class FuseFolder
{
public:
    explicit FuseFolder(const std::string& name)
    {
        std::error_code error;
        base_ =
            std::filesystem::temp_directory_path(error) / (name + "-" + std::to_string(::getpid()));
    }
    ~FuseFolder()
    {
        std::error_code error;
        if (mounted_)
            std::system(("fusermount -u -z '" + Path().string() + "' 2>/dev/null").c_str());
        std::filesystem::remove_all(base_, error);
    }
    FuseFolder(const FuseFolder&) = delete;
    FuseFolder& operator=(const FuseFolder&) = delete;

    // False, with why, where it cannot be mounted here.
    bool Mount(std::string& why)
    {
        namespace fs = std::filesystem;
        std::error_code error;
        fs::remove_all(base_, error);
        if (!fs::create_directories(base_ / "source", error) ||
            !fs::create_directories(Path(), error)) {
            why = "cannot make " + base_.string() + ": " + error.message();
            return false;
        }
        if (std::system("command -v bindfs >/dev/null 2>&1") != 0) {
            why = "bindfs is not installed";
            return false;
        }
        mounted_ = std::system(("bindfs '" + (base_ / "source").string() + "' '" + Path().string() +
                                "' 2>/dev/null")
                                   .c_str()) == 0;
        struct statfs info = {};
        if (!mounted_ || ::statfs(Path().c_str(), &info) != 0 || info.f_type != 0x65735546) {
            why = "bindfs cannot mount here (no /dev/fuse, or no right to mount)";
            return false;
        }
        return true;
    }
    std::filesystem::path Path() const { return base_ / "mounted"; }

private:
    std::filesystem::path base_;
    bool mounted_ = false;
};

} // namespace qyr::testsupport
