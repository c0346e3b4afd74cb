#pragma once

#include "testsupport/TestFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

// An empty folder of the running test's own in the temp folder, named after the prefix, the
// process and the test, so tests run in parallel never share files. The test removes it with
// qyr::tests::RemoveTestFolder, which first closes what keeps a file of it open.
inline std::filesystem::path FreshTestFolder(const std::string& prefix)
{
    const auto folder = std::filesystem::temp_directory_path() /
                        (prefix + "-" + std::to_string(::getpid()) + "-" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}
