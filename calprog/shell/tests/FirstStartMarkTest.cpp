#include "calprog/shell/FirstStartMark.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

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

// The user's run-time folder for one test, with the store's folder beside it; the environment
// as it was comes back at the end.
class MarkFolder
{
public:
    MarkFolder()
        : root_(fs::temp_directory_path() / ("marks-" + std::to_string(::getpid()))),
          kept_(std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : ""),
          had_(std::getenv("XDG_RUNTIME_DIR") != nullptr)
    {
        fs::remove_all(root_);
        fs::create_directories(runtime());
        fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directories(root_ / "config");
        ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
    }
    ~MarkFolder()
    {
        if (had_)
            ::setenv("XDG_RUNTIME_DIR", kept_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(root_);
    }
    fs::path runtime() const { return root_ / "run"; }
    fs::path config() const { return root_ / "config"; }
    fs::path root() const { return root_; }

    // The mark files in the run-time folder.
    std::vector<fs::path> Marks() const
    {
        std::vector<fs::path> marks;
        if (fs::exists(runtime() / "qyr"))
            for (const auto& entry : fs::directory_iterator(runtime() / "qyr"))
                if (entry.path().filename().string().rfind("first-start-", 0) == 0)
                    marks.push_back(entry.path());
        return marks;
    }

private:
    fs::path root_;
    std::string kept_;
    bool had_;
};

// Runs body in a child process that stays until the returned end is called; body's answer
// comes back as a character.
class Child
{
public:
    explicit Child(const std::function<char()>& body)
    {
        int ready[2], end[2];
        if (::pipe(ready) != 0 || ::pipe(end) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(end[1]);
            const char answer = body();
            (void)!::write(ready[1], &answer, 1);
            char ignored;
            (void)!::read(end[0], &ignored, 1);
            _exit(0);
        }
        ::close(ready[1]);
        ::close(end[0]);
        (void)!::read(ready[0], &answer_, 1);
        ::close(ready[0]);
        end_ = end[1];
    }
    ~Child() { End(); }
    char Answer() const { return answer_; }
    void End()
    {
        if (end_ >= 0)
            ::close(end_);
        end_ = -1;
        int status = 0;
        if (pid_ > 0)
            ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int end_ = -1;
    char answer_ = 0;
};

// A store is one store however its path is spelt: a start on one spelling sees the first start
// made on another as the same store's. Other stores, in the same folder or by the same name
// elsewhere, are others.
TEST(FirstStartMark, IsOneForEverySpellingOfOneStore)
{
    MarkFolder marks;
    const fs::path folder = marks.config();
    fs::create_directories(folder / "sub");
    fs::create_directories(marks.root() / "other");
    fs::create_directory_symlink(folder, marks.root() / "linked");
    const fs::path store = folder / "registry.db";
    std::ofstream(store.string()) << "";
    fs::create_symlink(store, marks.root() / "store-link.db");

    Child first([&] { return FirstStartMark::Hold(store.string()) ? '1' : '0'; });
    ASSERT_EQ(first.Answer(), '1');
    const struct
    {
        std::string path;
        bool same;
    } cases[] = {
        {store.string(), true},
        {(marks.root() / "linked" / "registry.db").string(), true},
        {folder.string() + "/./registry.db", true},
        {folder.string() + "//registry.db", true},
        {(folder / "sub" / ".." / "registry.db").string(), true},
        {(marks.root() / "store-link.db").string(), true},
        {(folder / "registry2.db").string(), false},
        {(marks.root() / "other" / "registry.db").string(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FirstStartMark::HeldElsewhere(c.path), c.same) << c.path;
        if (c.same) {
            EXPECT_FALSE(FirstStartMark::Hold(c.path)) << c.path;
        }
    }
}

// Marks do not pile up in the run-time folder: a start that ends removes its own, and one left
// by a start that was killed goes at the next first start; a young one nobody holds yet is
// left to the start that is about to take it.
TEST(FirstStartMark, LeavesNoFileBehind)
{
    MarkFolder marks;
    const fs::path store = marks.config() / "registry.db";
    std::ofstream(store.string()) << "";
    {
        Child start([&] {
            const bool held = FirstStartMark::Hold(store.string());
            FirstStartMark::Release();
            return held ? '1' : '0';
        });
        EXPECT_EQ(start.Answer(), '1');
        EXPECT_TRUE(marks.Marks().empty()) << "the start ended";
        EXPECT_FALSE(FirstStartMark::HeldElsewhere(store.string()));
    }
    // Killed while it started: the process's end frees the lock, but the file stays.
    for (const char* name : {"a.db", "b.db"}) {
        Child killed(
            [&] { return FirstStartMark::Hold((marks.config() / name).string()) ? '1' : '0'; });
        EXPECT_EQ(killed.Answer(), '1');
    }
    auto left = marks.Marks();
    ASSERT_EQ(left.size(), 2u);
    // One was left long ago, the other a moment ago.
    const timespec old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, left[0].c_str(), old, 0), 0);
    {
        Child next([&] { return FirstStartMark::Hold(store.string()) ? '1' : '0'; });
        EXPECT_EQ(next.Answer(), '1');
        EXPECT_FALSE(fs::exists(left[0])) << "left long ago";
        EXPECT_TRUE(fs::exists(left[1])) << "left a moment ago";
        EXPECT_TRUE(FirstStartMark::HeldElsewhere(store.string()));
    }
}

} // namespace
} // namespace qyr::shell
