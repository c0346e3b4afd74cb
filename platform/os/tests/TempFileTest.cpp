/*
 * Checks that MakeTempFile creates distinct, empty regular files directly in TempFolder(), and
 * that it answers a prefix climbing out of that folder with an empty string.
 */
#include "platform/os/TempFile.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace qyr::os;

TEST(TempFile, MakesUniqueEmptyFilesWithThePrefix)
{
    std::string a = MakeTempFile("ZEL");
    std::string b = MakeTempFile("ZEL");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    for (const auto& path : {a, b}) {
        fs::path p(path);
        EXPECT_EQ(p.parent_path(), fs::path(TempFolder()));
        EXPECT_TRUE(p.filename().string().starts_with("ZEL")) << path;
        EXPECT_TRUE(fs::is_regular_file(p));
        EXPECT_EQ(fs::file_size(p), 0u);
        // The call leaves a real file behind, so the test removes each one.
        fs::remove(p);
    }
}

TEST(TempFile, RefusesAPrefixThatLeavesTheFolder)
{
    EXPECT_EQ(MakeTempFile("../evil"), "");
}
