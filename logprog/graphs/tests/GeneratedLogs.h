/*
 * Fixture for tests that read logs from disk. SetUp makes the folder, loads the library and
 * creates the table; Open and OpenTree write a file into that folder and return its session
 * number.
 */
#pragma once

// A folder of generated data files for one test, with the structured-file library loaded.
#include "logprog/graphs/tests/FakeDataFiles.h"

#include "testsupport/WatchedTempDir.h"
#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace qyr::graphs::test {

class GeneratedLogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name keep tests that run at the same time out of each other's
        // folder.
        folder = std::filesystem::path(qyr::tests::WatchedTempDir()) /
                 ("graphs_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(logmodel::LoadVelmora());
        files = std::make_unique<FakeDataFiles>();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the table goes while the library is still loaded.
        files.reset();
        logmodel::FreeVelmora();
        std::filesystem::remove_all(folder);
    }

    // Writes the file and opens it in the table; the session.
    int32_t Open(const samples::TestLogContents& contents, const std::string& name = {})
    {
        // Unnamed files become log0.stf, log1.stf and so on, so a test can open several without
        // overwriting one.
        const std::string path =
            (folder / (name.empty() ? "log" + std::to_string(count++) + ".stf" : name)).string();
        EXPECT_TRUE(samples::WriteTestLog(path, contents)) << path;
        const int32_t session = files->Open(path);
        // EXPECT, since ASSERT cannot be used in a function that returns a value; after a failure
        // the caller still gets the negative number.
        EXPECT_GE(session, 0) << path;
        return session;
    }
    int32_t OpenTree(const samples::VlmNode& root, const std::string& name)
    {
        const std::string path = (folder / name).string();
        EXPECT_TRUE(samples::WriteVelmoraTree(root, path)) << path;
        const int32_t session = files->Open(path);
        EXPECT_GE(session, 0) << path;
        return session;
    }

    std::filesystem::path folder;
    std::unique_ptr<FakeDataFiles> files;
    int count = 0;
};

} // namespace qyr::graphs::test
