#pragma once

// A file changed by another program while it is open: rewritten in place with another file's
// bytes of the same length and its modification time put back, so that only its change time
// and its contents tell. Header only, for the tests of any module.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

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

} // namespace qyr::changedondisk
