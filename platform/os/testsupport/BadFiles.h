#pragma once

// The bad files every reader's test meets: empty, cut short, random bytes, a folder in the
// file's place and an unreadable file, each made in a folder of the test's own from a good
// file's bytes. Header only, for the tests of any module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qyr::badfiles {

struct BadFile
{
    std::string what;
    std::string path;
};

// Makes the five files in folder, named stem + "-" + what + extension. The unreadable one is
// mode 000; run as root, where that does not stop a read, it is a link to itself instead,
// which nobody can open.
inline std::vector<BadFile> MakeBadFiles(const std::filesystem::path& where,
                                         const std::string& stem, const std::string& extension,
                                         const std::string& good)
{
    namespace fs = std::filesystem;
    // Names as a file dialog gives them back (no "//").
    const fs::path folder = where.lexically_normal();
    fs::create_directories(folder);
    std::vector<BadFile> files;
    const auto name = [&](const std::string& what) {
        return (folder / (stem + "-" + what + extension)).string();
    };
    const auto write = [&](const std::string& what, const std::string& bytes) {
        const std::string path = name(what);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        files.push_back({what, path});
    };
    write("empty", "");
    write("cut", good.substr(0, good.size() / 2));
    std::string random(good.size() < 64 ? 64 : good.size(), '\0');
    uint32_t seed = 0x9e3779b9u;
    for (char& c : random) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    write("random", random);
    const std::string folderPath = name("folder");
    fs::create_directories(folderPath);
    files.push_back({"folder", folderPath});
    const std::string unreadable = name("unreadable");
    if (::geteuid() != 0) {
        std::ofstream(unreadable, std::ios::binary | std::ios::trunc) << good;
        ::chmod(unreadable.c_str(), 0);
    } else {
        fs::remove(unreadable);
        fs::create_symlink(fs::path(unreadable).filename(), unreadable);
    }
    files.push_back({"unreadable", unreadable});
    return files;
}

// A message that names the file and says why: the file's name in it, and a reason of some
// words besides.
inline ::testing::AssertionResult NamesFileAndReason(const std::string& text,
                                                     const std::string& path)
{
    const size_t at = text.find(path);
    if (at == std::string::npos)
        return ::testing::AssertionFailure() << "'" << text << "' does not name " << path;
    const std::string rest = text.substr(0, at) + text.substr(at + path.size());
    const auto letters =
        std::count_if(rest.begin(), rest.end(), [](unsigned char c) { return std::isalpha(c); });
    if (letters < 8)
        return ::testing::AssertionFailure() << "'" << text << "' gives no reason";
    return ::testing::AssertionSuccess();
}

} // namespace qyr::badfiles
