#pragma once

// A test's own folder and its removal, for every test that keeps files (a settings store named by
// QYR_REGISTRY above all) in a folder it removes afterwards. The connection to the settings store
// that the UI thread's RegFuncs share stays open after its last user, and a file still held open
// keeps its folder on a FUSE mount (as a hidden ".fuse_hidden" file), where the removal then fails
// with "Directory not empty"; on a local file system it goes unseen. So the removal closes that
// connection first and fails the test, on any file system, for a file of the folder still open.
// Headers only: a test program that includes this links the core library (common/core).
#include "common/core/SharedStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qyr::tests {

// The files below folder that this process holds open, as /proc/self/fd names them (a deleted
// one ends with " (deleted)"; on a FUSE mount it is a ".fuse_hidden" file of the folder).
inline std::vector<std::string> OpenFilesUnder(const std::filesystem::path& folder)
{
    std::vector<std::string> open;
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, error);
    const std::string prefix = (error ? folder : canonical).string() + "/";
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return open;
    while (const dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0)
            continue;
        const std::string path(target, size_t(length));
        if (path.compare(0, prefix.size(), prefix) == 0)
            open.push_back(path);
    }
    ::closedir(fds);
    return open;
}

// Removes a test's folder with everything in it. The shared settings-store connection is closed
// first (when nothing uses it any more); a file of the folder that this process still holds open,
// or a folder that cannot be removed, fails the running test with the files named.
inline void RemoveTestFolder(const std::filesystem::path& folder)
{
    if (folder.empty())
        return;
    qyr::core::CloseSharedStore();
    const std::vector<std::string> open = OpenFilesUnder(folder);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    // Nothing of it open here, yet not all gone: a program the test started (a stand-in script)
    // may still be ending, and a FUSE mount drops the hidden file of one closed only when its
    // release has reached the mount, after the close. Each is a matter of moments: a few more
    // tries, never an endless wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (error && open.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        error.clear();
        std::filesystem::remove_all(folder, error);
    }
    if (open.empty() && !error)
        return;
    std::string message = "the test folder " + folder.string();
    if (error)
        message += " could not be removed (" + error.message() + ")";
    if (!open.empty()) {
        message += error ? ";" : " was removed, but";
        message += " files of it were still open:";
        for (const std::string& path : open)
            message += "\n  " + path;
    }
    ADD_FAILURE() << message;
}

// An empty folder of the running test's own in the temp folder, named after the prefix, the
// process and the test (so tests run in parallel never share files), removed by RemoveTestFolder
// when it ends. Declare it before whatever keeps files of it open, so that those end first.
class TestFolder
{
public:
    explicit TestFolder(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() /
                (prefix + "-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TestFolder() { RemoveTestFolder(path_); }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace qyr::tests
