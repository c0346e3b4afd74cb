#include "platform/os/AtomicFile.h"

#include "platform/os/FileDescriptor.h"
#include "platform/os/testsupport/Ext4Folder.h"
#include "platform/os/testsupport/FuseFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using qyr::os::AtomicWriteFile;

namespace {

class AtomicFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("atomic-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    size_t Entries()
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    fs::path dir_;
};

} // namespace

TEST_F(AtomicFile, WritesANewFileAndReplacesAnOldOne)
{
    fs::path target = dir_ / "cal.cal";
    ASSERT_TRUE(AtomicWriteFile(target, "first", 5));
    EXPECT_EQ(Read(target), "first");

    // Small and large writes mixed, larger than the buffer.
    std::string big(200000, 'x');
    qyr::os::AtomicFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.Write("head"));
    ASSERT_TRUE(file.Write(big));
    ASSERT_TRUE(file.Write("tail"));
    EXPECT_EQ(Read(target), "first"); // nothing shows before the commit
    ASSERT_TRUE(file.Commit()) << file.Error();
    EXPECT_EQ(Read(target), "head" + big + "tail");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFile, SavingThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink)
{
    // A link in another folder, relative to its own folder, through a second link; and a
    // link to a file not made yet.
    fs::create_directories(dir_ / "cals" / "real");
    const fs::path real = dir_ / "cals" / "real" / "cal.cal";
    std::ofstream(real) << "old";
    fs::create_symlink("real/cal.cal", dir_ / "cals" / "inner");
    fs::create_symlink(dir_ / "cals" / "inner", dir_ / "outer");
    fs::create_symlink("cals/real/new.cal", dir_ / "dangling");
    const struct
    {
        const char* link;
        fs::path lands;
    } cases[] = {
        {"outer", real},
        {"cals/inner", real},
        {"dangling", dir_ / "cals" / "real" / "new.cal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const fs::path link = dir_ / c.link;
        const std::string text = std::string("saved through ") + c.link;
        ASSERT_TRUE(AtomicWriteFile(link, text.data(), text.size()));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(Read(c.lands), text);
    }
    // A loop of links is no file to follow: saved as the name given.
    fs::create_symlink("loop2", dir_ / "loop1");
    fs::create_symlink("loop1", dir_ / "loop2");
    ASSERT_TRUE(AtomicWriteFile(dir_ / "loop1", "x", 1));
    EXPECT_EQ(Read(dir_ / "loop1"), "x");
}

TEST_F(AtomicFile, FollowsALinkInASharedStickyFolderOnlyWhereTheKernelWould)
{
    // Another user's link in a sticky folder open to all must not make a save replace a file
    // of ours elsewhere; the user's own link, the folder owner's, or any link in a folder
    // that is not both sticky and open to all is followed as before.
    const uid_t me = geteuid();
    const bool root = me == 0;
    const uid_t other = 4242, folderOwner = 4243;
    fs::create_directories(dir_ / "private");
    const fs::path secret = dir_ / "private" / "secret.cal";
    const struct
    {
        const char* what;
        mode_t folderMode;
        uid_t folderUid, linkUid;
        bool followed;
    } cases[] = {
        {"the user's own link in a shared sticky folder", 01777, me, me, true},
        {"another user's link in a shared sticky folder", 01777, me, other, false},
        {"the folder owner's link in a shared sticky folder", 01777, folderOwner, folderOwner,
         true},
        {"another user's link in a sticky folder of the folder owner's", 01777, folderOwner, other,
         false},
        {"another user's link in a folder open to all, not sticky", 0777, me, other, true},
        {"another user's link in a sticky folder not open to all", 01755, me, other, true},
    };
    int index = 0;
    bool skipped = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!root && (c.folderUid != me || c.linkUid != me)) {
            skipped = true;
            continue;
        }
        std::ofstream(secret, std::ios::trunc) << "mine";
        const fs::path folder = dir_ / ("shared" + std::to_string(index++));
        fs::create_directories(folder);
        const fs::path link = folder / "shared.mth";
        fs::create_symlink(secret, link);
        if (root) {
            ASSERT_EQ(lchown(link.c_str(), c.linkUid, gid_t(-1)), 0);
            ASSERT_EQ(chown(folder.c_str(), c.folderUid, gid_t(-1)), 0);
        }
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        std::string error;
        // Also through a link of the user's own that leads to it.
        const fs::path mine = dir_ / ("mine" + std::to_string(index) + ".mth");
        fs::create_symlink(link, mine);
        for (const fs::path& saved : {link, mine}) {
            EXPECT_EQ(AtomicWriteFile(saved, "theirs", 6, &error), c.followed) << saved;
            if (c.followed) {
                EXPECT_EQ(Read(secret), "theirs");
                continue;
            }
            EXPECT_EQ(Read(secret), "mine");
            EXPECT_NE(error.find(saved.string()), std::string::npos) << error;
            EXPECT_NE(error.find(link.string() + " belongs to user 4242"), std::string::npos)
                << error;
            EXPECT_NE(error.find("open to all users"), std::string::npos) << error;
            // Nothing saved anywhere: the link stays, and no temporary is left beside it.
            EXPECT_TRUE(fs::is_symlink(link));
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1);
            EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "private"), {}), 1);
        }
    }
    if (skipped)
        GTEST_SKIP() << "links of another user need root to make (lchown); only the user's own "
                        "were tried";
}

TEST_F(AtomicFile, AReplacedFileLosesSetuidAndSetgid)
{
    const fs::path target = dir_ / "tool";
    ASSERT_TRUE(AtomicWriteFile(target, "a", 1));
    ASSERT_EQ(chmod(target.c_str(), 06755), 0);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    if ((st.st_mode & 06000) != 06000)
        GTEST_SKIP() << "this file system keeps no setuid or setgid bit";
    ASSERT_TRUE(AtomicWriteFile(target, "b", 1));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST_F(AtomicFile, AbortLeavesTheOldFileAndNoTemporary)
{
    fs::path target = dir_ / "cal.cal";
    ASSERT_TRUE(AtomicWriteFile(target, "old", 3));
    {
        qyr::os::AtomicFile file;
        ASSERT_TRUE(file.Open(target));
        ASSERT_TRUE(file.Write(std::string(100000, 'n')));
        // destroyed without Commit, as when a writer fails half way
    }
    EXPECT_EQ(Read(target), "old");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFile, FailsInAFolderThatCannotHoldIt)
{
    // A regular file where the folder should be: no temporary can be made there, not even as root.
    fs::path notAFolder = dir_ / "plain";
    ASSERT_TRUE(AtomicWriteFile(notAFolder, "x", 1));
    std::string error;
    EXPECT_FALSE(AtomicWriteFile(notAFolder / "cal.cal", "y", 1, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(AtomicWriteFile(dir_ / "missing" / "cal.cal", "y", 1, &error));
    EXPECT_EQ(Read(notAFolder), "x");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFile, FailedRenameKeepsTheTargetAndRemovesTheTemporary)
{
    // The target is a non-empty folder: the rename over it fails.
    fs::path target = dir_ / "busy";
    fs::create_directories(target / "inside");
    qyr::os::AtomicFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.Write("data"));
    EXPECT_FALSE(file.Commit());
    EXPECT_FALSE(file.Error().empty());
    EXPECT_TRUE(fs::is_directory(target / "inside"));
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(AtomicFile, KeepsThePermissionsOfTheReplacedFile)
{
    fs::path target = dir_ / "ro.cal";
    ASSERT_TRUE(AtomicWriteFile(target, "a", 1));
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(AtomicWriteFile(target, "b", 1));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(AtomicFile, NeverOpensUpTheProcessFileMaskForOtherThreads)
{
    // Files other threads create meanwhile would be made with no mask at all (world-writable).
    const mode_t before = umask(022);
    auto maskNow = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0)
                return std::stoi(line.substr(6), nullptr, 8);
        }
        return -1;
    };
    if (maskNow() != 022) {
        umask(before);
        GTEST_SKIP() << "the kernel does not show the file mask";
    }
    std::atomic<bool> done{false};
    std::thread saver([&] {
        for (int i = 0; i < 3000; ++i) {
            qyr::os::AtomicFile file;
            file.Open(dir_ / ("new" + std::to_string(i) + ".cal"));
        }
        done = true;
    });
    int opened = 0;
    while (!done) {
        if (maskNow() != 022)
            ++opened;
    }
    saver.join();
    umask(before);
    EXPECT_EQ(opened, 0);
}

TEST_F(AtomicFile, AnExplicitModeHoldsWhateverTheMaskAndTheReplacedFile)
{
    const mode_t before = umask(0);
    fs::path target = dir_ / "secret";
    for (bool named : {false, true}) {
        // Set on the temporary already, so the content is never readable more widely: the
        // unnamed one has no name until it has its mode, the named one has the mode.
        fs::remove(target);
        qyr::os::AtomicFile file;
        if (named)
            file.UseNamedTemporary();
        ASSERT_TRUE(file.Open(target, 0600));
        ASSERT_TRUE(file.Write("ab", 2));
        if (file.Unnamed()) {
            EXPECT_EQ(Entries(), 0u);
        } else {
            ASSERT_EQ(Entries(), 1u);
            struct stat st;
            ASSERT_EQ(stat(fs::directory_iterator(dir_)->path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
        ASSERT_TRUE(file.Commit());
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << named;
    }
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A readable old file, or a link to another file, is replaced, not written through.
    fs::permissions(target, fs::perms::all);
    ASSERT_TRUE(AtomicWriteFile(target, "c", 1, nullptr, 0600));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    fs::path other = dir_ / "other";
    std::ofstream(other) << "keep";
    fs::remove(target);
    fs::create_symlink(other, target);
    ASSERT_TRUE(AtomicWriteFile(target, "d", 1, nullptr, 0600));
    umask(before);
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream kept(other);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
}

TEST_F(AtomicFile, RemovesOnlyTheStaleTemporariesOfItsTarget)
{
    fs::path target = dir_ / "cal.cal";
    auto make = [&](const std::string& name) {
        std::ofstream(dir_ / name) << "left over";
        return dir_ / name;
    };
    const fs::path stale = make(".cal.cal.a1B2c3");
    const fs::path held = make(".cal.cal.Held00");
    const fs::path otherTarget = make(".other.cal.a1B2c3");
    const fs::path otherPattern = make(".cal.cal.a1B2c3d");
    const fs::path notAFile = dir_ / ".cal.cal.Folder";
    fs::create_directory(notAFile);
    // A live writer's temporary: its flock is on.
    int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);

    ASSERT_TRUE(AtomicWriteFile(target, "new", 3));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(fs::exists(otherTarget));
    EXPECT_TRUE(fs::exists(otherPattern));
    EXPECT_TRUE(fs::is_directory(notAFile));
    close(fd);
    ASSERT_TRUE(AtomicWriteFile(target, "newer", 5));
    EXPECT_FALSE(fs::exists(held));
    EXPECT_EQ(Read(target), "newer");
}

// A child process saves a large file in chunks, telling the parent after each, and is
// killed after a random number of them: before, during and after the write, the sync and
// the rename. The target is always the old or the new file whole. With unnamed files at most the
// name of the last kill is left; with named ones the next save clears what the kills left.
TEST_F(AtomicFile, KilledSaveNeverTearsTheTargetNorLeavesItsTemporary)
{
    constexpr size_t kChunk = 1 << 20;
    constexpr int kChunks = 8;
    constexpr int kRounds = 16;
    int probe = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    const bool unnamedAvailable = probe >= 0;
    if (probe >= 0)
        close(probe);
    const fs::path target = dir_ / "big.cal";
    auto wholeFillOf = [&](const fs::path& p) {
        std::string bytes = Read(p);
        if (bytes.size() != kChunk * kChunks ||
            bytes.find_first_not_of(bytes[0]) != std::string::npos)
            return '\0';
        return bytes[0];
    };
    std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary" : "unnamed file where available");
        const std::string first(kChunk * kChunks, 'A');
        ASSERT_TRUE(AtomicWriteFile(target, first.data(), first.size()));
        char current = 'A';
        for (int round = 0; round < kRounds; ++round) {
            const char next = static_cast<char>('B' + round);
            int progress[2];
            ASSERT_EQ(pipe(progress), 0);
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(progress[0]);
                const std::string chunk(kChunk, next);
                qyr::os::AtomicFile file;
                if (named)
                    file.UseNamedTemporary();
                bool ok = file.Open(target);
                for (int i = 0; ok && i < kChunks; ++i) {
                    ok = file.Write(chunk);
                    ok = ::write(progress[1], "w", 1) == 1 && ok;
                }
                ok = ok && file.Commit();
                ok = ::write(progress[1], "c", 1) == 1 && ok;
                _exit(ok ? 0 : 1);
            }
            close(progress[1]);
            const int stopAfter = static_cast<int>(random() % (kChunks + 2));
            char step;
            for (int i = 0; i < stopAfter && ::read(progress[0], &step, 1) == 1; ++i) {
            }
            kill(child, SIGKILL);
            int status = 0;
            waitpid(child, &status, 0);
            close(progress[0]);
            const char found = wholeFillOf(target);
            ASSERT_TRUE(found == current || found == next)
                << "round " << round << ": the target is torn or of neither save";
            current = found;
            // An unnamed file is named only just before the rename: a kill between the two
            // (rare, more likely on a loaded machine) may leave that one name, which the next
            // save removes. Nothing else is ever left.
            if (unnamedAvailable && !named) {
                EXPECT_LE(Entries(), 2u) << "round " << round << ": temporaries were left";
            }
        }
        const std::string last(kChunk * kChunks, 'Z');
        ASSERT_TRUE(AtomicWriteFile(target, last.data(), last.size()));
        EXPECT_EQ(Entries(), 1u) << "the next save left a temporary of a killed one";
        EXPECT_EQ(wholeFillOf(target), 'Z');
    }
}

TEST_F(AtomicFile, WritesIntoAnUnnamedFileWhereTheFolderOffersOne)
{
    int probe = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (probe < 0)
        GTEST_SKIP() << "the file system offers no unnamed files";
    close(probe);
    qyr::os::AtomicFile file;
    ASSERT_TRUE(file.Open(dir_ / "cal.cal"));
    EXPECT_TRUE(file.Unnamed());
    ASSERT_TRUE(file.Write("data"));
    EXPECT_EQ(Entries(), 0u); // nothing has a name before the commit
    ASSERT_TRUE(file.Commit()) << file.Error();
    EXPECT_EQ(Read(dir_ / "cal.cal"), "data");
    EXPECT_EQ(Entries(), 1u);

    qyr::os::AtomicFile fallback;
    fallback.UseNamedTemporary();
    ASSERT_TRUE(fallback.Open(dir_ / "cal.cal"));
    EXPECT_FALSE(fallback.Unnamed());
    EXPECT_EQ(Entries(), 2u);
}

namespace {

// The cases of AtomicFileReplacing in dir, one way of committing.
void ReplacesOnlyTheFileHeldOrNone(const fs::path& dir)
{
    const fs::path target = dir / "run.stf";
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    };
    const struct
    {
        const char* what;
        bool holdOld; // the file at the target before the write is held; else none
        std::function<void()> during;
        bool replaced;
    } cases[] = {
        {"nothing done", true, [] {}, true},
        {"its mode changed", true, [&] { fs::permissions(target, fs::perms::owner_all); }, true},
        {"touched", true, [&] { ::utimensat(AT_FDCWD, target.c_str(), nullptr, 0); }, true},
        {"a hard link made", true, [&] { fs::create_hard_link(target, dir / "link"); }, true},
        {"renamed away and back", true,
         [&] {
             fs::rename(target, dir / "away");
             fs::rename(dir / "away", target);
         },
         true},
        {"another run renamed onto it", true,
         [&] {
             std::ofstream(dir / "other", std::ios::binary) << "another run";
             fs::rename(dir / "other", target);
         },
         false},
        {"deleted and written anew", true,
         [&] {
             fs::remove(target);
             std::ofstream(target, std::ios::binary) << "another run";
         },
         false},
        {"moved away", true, [&] { fs::rename(target, dir / "moved"); }, false},
        {"none held, none there", false, [&] { fs::remove(target); }, true},
        {"none held, a run put there", false,
         [&] {
             fs::remove(target);
             std::ofstream(target, std::ios::binary) << "another run";
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(target, std::ios::binary) << "the run";
        qyr::os::FileDescriptor held(c.holdOld ? ::open(target.c_str(), O_PATH | O_CLOEXEC) : -1);
        qyr::os::AtomicFile file;
        ASSERT_TRUE(file.Open(target.string()));
        ASSERT_TRUE(file.Write("saved run"));
        c.during();
        const std::string before = fs::exists(target) ? read(target) : "";
        EXPECT_EQ(file.CommitReplacing(held.Get()), c.replaced) << file.Error();
        EXPECT_EQ(file.Taken(), !c.replaced);
        if (c.replaced) {
            EXPECT_EQ(read(target), "saved run");
        } else {
            // Each as what happened: another file at the name, or none.
            EXPECT_EQ(file.Error(),
                      fs::exists(target)
                          ? "cannot save " + target.string() +
                                ": another file took its name while it was being saved; it "
                                "was kept"
                          : "cannot save " + target.string() +
                                ": the file was moved away or deleted while it was being saved; "
                                "nothing was written in its place");
            EXPECT_EQ(fs::exists(target) ? read(target) : "", before);
        }
        // No temporary stays behind, and nothing else is removed.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
    fs::remove_all(dir);
}

} // namespace

// A run renamed onto the target while the new file is written is never replaced: the commit
// exchanges the two and, finding another file than the one held, gives the name back. What
// leaves the target the file held (a change of mode, times, links or name and back) replaces
// it. With no file held, only a target that names nothing is written. The same where the file
// system can neither exchange nor refuse to replace (FUSE ones): the last look tells them apart.
TEST(AtomicFileReplacing, ReplacesOnlyTheFileHeldOrNone)
{
    std::string why;
    const fs::path ext4 = qyr::testsupport::Ext4Folder("atomic-replacing", why);
    struct NoRenameFlags
    {
        ~NoRenameFlags() { qyr::os::AtomicFile::WithoutRenameFlagsForTests(false); }
    } restore;
    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "exchanged" : "looked at before the rename");
        qyr::os::AtomicFile::WithoutRenameFlagsForTests(!exchange);
        // The exchange is ext4's; the last look is checked on the temp folder's file system,
        // whatever it is (a FUSE one gives a deleted file's number to the next file made even
        // while the deleted one is held).
        const fs::path dir = exchange ? ext4
                                      : fs::temp_directory_path() /
                                            ("atomic-replacing-" + std::to_string(::getpid()));
        if (dir.empty())
            continue;
        ReplacesOnlyTheFileHeldOrNone(dir);
    }
    if (ext4.empty())
        GTEST_SKIP() << "exchanged: " << why;
}

// The same through FUSE (bindfs), which can neither exchange nor keep a deleted file's number
// while it is held: the last look before the rename still tells the file held from another.
TEST(AtomicFileReplacing, ThroughFuseReplacesOnlyTheFileHeldOrNone)
{
    qyr::testsupport::FuseFolder fuse("atomic-replacing-fuse");
    if (std::string why; !fuse.Mount(why))
        GTEST_SKIP() << why;
    ReplacesOnlyTheFileHeldOrNone(fuse.Path() / "saves");
}

// Through FUSE (bindfs) a file deleted while held gives its number to the next file made, and
// the file system no longer answers for the held one: only the links the kernel saw go tell them
// apart in the last look before the rename. The held run deleted and another run written at
// its name with that number is kept.
TEST(AtomicFileReplacing, ThroughFuseAHeldFileDeletedIsNotTheFileNowAtItsNumber)
{
    qyr::testsupport::FuseFolder fuse("atomic-replacing-reused");
    if (std::string why; !fuse.Mount(why))
        GTEST_SKIP() << why;
    const fs::path target = fuse.Path() / "run.stf";
    // The number goes to the next file made unless another process makes one first (a busy
    // machine): tried until it does.
    for (int attempt = 0; attempt < 50; ++attempt) {
        fs::remove(target);
        std::ofstream(target, std::ios::binary) << "the run";
        qyr::os::FileDescriptor held(::open(target.c_str(), O_PATH | O_CLOEXEC));
        ASSERT_TRUE(held);
        struct stat was = {};
        ASSERT_EQ(::fstat(held.Get(), &was), 0);
        qyr::os::AtomicFile file;
        ASSERT_TRUE(file.Open(target.string()));
        ASSERT_TRUE(file.Write("saved run"));
        fs::remove(target);
        std::ofstream(target, std::ios::binary) << "another run";
        struct stat now = {};
        ASSERT_EQ(::lstat(target.c_str(), &now), 0);
        if (now.st_ino != was.st_ino)
            continue;
        EXPECT_FALSE(file.CommitReplacing(held.Get()));
        EXPECT_TRUE(file.Taken());
        std::ifstream in(target, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "another run");
        return;
    }
    GTEST_SKIP() << "the file system never gave the new file the deleted one's number";
}
