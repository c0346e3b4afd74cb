#include "calprog/shell/FirstStartMark.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qyr::shell {
namespace {

namespace fs = std::filesystem;

// The mark of a store is seen held while a first start of it runs in another process, and no
// longer once that process has ended however it ended; another store's mark is another.
TEST(FirstStartMark, IsHeldWhileTheFirstStartRunsAndGoesWithIt)
{
    const fs::path runtime = fs::temp_directory_path() / ("mark-" + std::to_string(::getpid()));
    fs::remove_all(runtime);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = before ? before : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string store = (runtime / "registry.db").string();

    EXPECT_FALSE(FirstStartMark::HeldElsewhere(store)) << "no start yet";
    int ready[2], end[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(end), 0);
    const pid_t first = ::fork();
    if (first == 0) {
        ::close(end[1]); // the end comes when the test closes its own
        const char held = FirstStartMark::Hold(store) ? '1' : '0';
        (void)!::write(ready[1], &held, 1);
        char ignored;
        (void)!::read(end[0], &ignored, 1);
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, '1');
    EXPECT_TRUE(FirstStartMark::HeldElsewhere(store));
    EXPECT_FALSE(FirstStartMark::HeldElsewhere(store + "2")) << "another store";
    EXPECT_FALSE(FirstStartMark::Hold(store)) << "held by the first";
    ::close(end[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(first, &status, 0), first);
    EXPECT_FALSE(FirstStartMark::HeldElsewhere(store)) << "the first start ended";

    for (int fd : {ready[0], ready[1], end[0]})
        ::close(fd);
    if (before)
        ::setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(runtime);
}

} // namespace
} // namespace qyr::shell
