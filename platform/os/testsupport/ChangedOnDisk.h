#pragma once

// A file changed by another program while it is open: cut short, or rewritten in place with
// another file's bytes of the same length and its modification time put back, so that only its
// change time and its contents tell. Header only, for the tests of any module.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qyr::changedondisk {

inline void RewriteKeepingItsTime(const std::string& file, const std::string& from)
{
    struct stat st = {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    std::ifstream in(from, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), std::filesystem::file_size(file)) << from;
    std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out)
        .write(bytes.data(), std::streamsize(bytes.size()));
    const timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// The two changes a reader must notice, with the word its error gives for each: the file cut
// to a tenth, and rewritten in place with other's bytes and its time put back.
struct Change
{
    const char* what;
    std::function<void(const std::string&)> change;
    const char* how;
};

inline std::vector<Change> Changes(const std::string& other)
{
    return {
        {"cut to a tenth",
         [](const std::string& file) {
             std::filesystem::resize_file(file, std::filesystem::file_size(file) / 10);
         },
         "cut short"},
        {"rewritten in place, its time put back",
         [other](const std::string& file) { RewriteKeepingItsTime(file, other); }, "rewritten"},
    };
}

} // namespace qyr::changedondisk
