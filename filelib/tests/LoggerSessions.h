/*
 * Gives logger tests their sessions, either by installing a hand-built node tree or by parsing a
 * file image held in memory. Both routes draw a new handle from the global library, which the
 * fixture resets before each test. Load failures are recorded with EXPECT, so the test carries on
 * and still receives the session.
 */
#pragma once

// Sessions for the logger tests: trees built in memory and laid into sessions of the library's
// table (bookmarks only follow those), files read back whole.
#include "filelib/ByteReader.h"
#include "filelib/Session.h"
#include "filelib/VelmoraFile.h"
#include "filelib/detail/LoggerTree.h"
#include "filelib/detail/LoggerValues.h"
#include "platform/os/TempFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace velmora::test {

inline logger::TreeNode Reference(uint16_t number, ItemType type, const std::string& key)
{
    logger::TreeNode ref;
    ref.Add(logger::FixedValue(1052, number))
        .Add(logger::FixedValue(1024, type))
        .Add(logger::TextValue(1002, key));
    return ref;
}

inline TSession& NewTableSession()
{
    return TheLibrary().Session(TheLibrary().NewSessionHandle());
}

// The tree is taken by value and moved into the session, so a caller that needs it afterwards
// passes a copy.
inline TSession& SessionOf(logger::TreeNode root)
{
    TSession& s = NewTableSession();
    EXPECT_TRUE(logger::InstallTree(s, std::move(root)));
    return s;
}

inline TSession& ImportedSession(const std::vector<uint8_t>& file)
{
    TSession& s = NewTableSession();
    ByteReader in;
    in.OpenMemory(file.data(), file.size());
    EXPECT_TRUE(OpenSessionFile(s, in));
    return s;
}

// Stream buffer iterators take raw bytes without skipping whitespace. A path that cannot be opened
// yields an empty vector.
inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The temporary stream closes at the end of this statement, so the bytes can be read back
    // straight after the call.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A fresh library and a temporary folder per test.
class LoggerFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLibrary();
        // The process id keeps test processes running side by side out of each other's folders.
        folder_ = std::filesystem::path(qyr::os::TempFolder()) /
                  ("velmora_logger_" + std::to_string(getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
};

} // namespace velmora::test
