#include "filelib/Session.h"
#include "filelib/VelmoraError.h"
#include "filelib/tests/FileTimes.h"
#include "filelib/tests/FuseDisk.h"
#include "testsupport/WatchedTempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace velmora {
namespace {

class SessionTable : public ::testing::Test
{
protected:
    void SetUp() override { ResetLibrary(); }
    Library& lib = TheLibrary();
};

TEST_F(SessionTable, HandlesAreIssuedInOrderAndNeverReused)
{
    EXPECT_EQ(lib.NewSessionHandle(), 0);
    lib.FreeSession(0);
    EXPECT_EQ(lib.NewSessionHandle(), 1);
    EXPECT_EQ(lib.ResolveSession(0), -1);
    EXPECT_EQ(LastError(), errBadSession);
    EXPECT_EQ(lib.ResolveSession(1), 1);
    EXPECT_EQ(lib.ResolveSession(2), -1) << "above the last issued handle";
    EXPECT_EQ(LastError(), errBadSession);
}

TEST_F(SessionTable, ClosingOneHandleKeepsTheOthersAndTheirSessions)
{
    for (int i = 0; i < 3; ++i)
        lib.NewSessionHandle();
    TSession* first = &lib.Session(0);
    TSession* third = &lib.Session(2);
    first->checksum = 10;
    third->checksum = 30;
    lib.FreeSession(1);
    EXPECT_EQ(LastError(), errNone);
    ASSERT_EQ(lib.ResolveSession(0), 0);
    ASSERT_EQ(lib.ResolveSession(2), 2);
    EXPECT_EQ(lib.Session(0).checksum, 10);
    EXPECT_EQ(lib.Session(2).checksum, 30);
    EXPECT_EQ(lib.ResolveSession(1), -1);
    EXPECT_EQ(lib.NewSessionHandle(), 3);
}

TEST_F(SessionTable, NegativeHandlesMeanTheDefaultSession)
{
    for (int i = 0; i < 3; ++i)
        lib.NewSessionHandle();
    EXPECT_EQ(lib.ResolveSession(-1), -1);
    EXPECT_EQ(LastError(), errNoDefaultSession);
    lib.defaultHandle = 2;
    EXPECT_EQ(lib.ResolveSession(-1), 2);
    EXPECT_EQ(lib.ResolveSession(-7), 2);
    lib.FreeSession(2);
    EXPECT_EQ(lib.defaultHandle, -1);
    EXPECT_EQ(lib.ResolveSession(-1), -1);
    EXPECT_EQ(LastError(), errNoDefaultSession);
}

TEST_F(SessionTable, ResetStartsAfresh)
{
    lib.NewSessionHandle();
    lib.NewSessionHandle();
    lib.defaultHandle = 1;
    lib.bookmarks.push_back({});
    ResetLibrary();
    EXPECT_EQ(TheLibrary().defaultHandle, -1);
    EXPECT_TRUE(TheLibrary().bookmarks.empty());
    EXPECT_EQ(TheLibrary().NewSessionHandle(), 0);
}

// A root with 3 children of type 7, the second of which has 2 children of type 9.
TSession NestedSession()
{
    TSession s;
    const uint16_t parents[] = {kRootParent, 0, 0, 2, 2, 0};
    for (uint16_t p : parents) {
        s.blocks.push_back(std::make_unique<TItemBlock>());
        s.blocks.back()->parent = p;
    }
    s.Block(0).types = {{7, 3}};
    s.Block(2).types = {{9, 2}};
    RecountBlocks(s);
    return s;
}

TEST(TSession, SubtreeBlockCountAndPlaces)
{
    TSession s = NestedSession();
    const uint32_t counts[] = {6, 1, 3, 1, 1, 1};
    for (int32_t b = 0; b < 6; ++b)
        EXPECT_EQ(SubtreeBlockCount(s, b), counts[b]) << b;
    EXPECT_EQ(SubtreeBlockCount(s, 6), 0u);
    EXPECT_EQ(s.Block(5).ownType, 7);
    EXPECT_EQ(s.Block(5).ownIndex, 2);
    EXPECT_EQ(s.Block(4).ownType, 9);
    EXPECT_EQ(s.Block(4).ownIndex, 1);
    std::string why;
    EXPECT_TRUE(TreeIsConsistent(s, &why)) << why;
    s.Block(0).types[0].count = 4;
    EXPECT_FALSE(TreeIsConsistent(s));
}

TEST(TValues, TextsAreSeenWithoutTheirPrefix)
{
    const uint8_t shortText[] = {4, 'A', 'B', 'C', 0};
    TValues text(1002, shortText, sizeof shortText);
    EXPECT_EQ(text.CallerSize(), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.CallerData())), "ABC");
    const uint8_t longText[] = {2, 0, 'X', 0};
    TValues longValue(1135, longText, sizeof longText);
    EXPECT_EQ(longValue.CallerSize(), 2u);
    TValues copy = longValue;
    EXPECT_NE(copy.Data(), longValue.Data());
    EXPECT_EQ(copy.Data()[2], 'X');
    TValues empty(1169, 0u);
    EXPECT_EQ(empty.CallerSize(), 0u);
}

// A copy of a value mapped from its file takes the bytes only while the file still holds
// them: a copy made after the file was cut or rewritten would hand out zeros or another
// file's bytes as if they were the value.
TEST(TValues, ACopyOfMappedBytesChecksTheFileStillHoldsThem)
{
    const std::string path =
        qyr::tests::WatchedTempDir() + "values_" + std::to_string(getpid()) + ".bin";
    const uint32_t offset = 100, size = 64 * 1024;
    std::string bytes(offset + size + 10, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 31 + (i >> 8));
    const auto write = [&](const std::string& content) {
        std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out)
            .write(content.data(), std::streamsize(content.size()));
    };
    const auto modified = [&] {
        struct stat st = {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return st.st_mtim;
    };
    const auto setModified = [&](timespec at) {
        const timespec times[2] = {{0, UTIME_OMIT}, at};
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    std::string other = bytes;
    other[offset + size / 2] ^= 0x55;
    const struct
    {
        const char* what;
        std::function<void()> change;
        const char* error; // empty: the copy holds the bytes
    } cases[] = {
        {"unchanged", [] {}, ""},
        {"cut", [&] { std::filesystem::resize_file(path, offset + size / 4); }, "cut short"},
        {"rewritten, its modification time put back",
         [&] {
             const timespec at = modified();
             write(other);
             setModified(at);
         },
         "rewritten"},
        {"rewritten, its modification time a microsecond on",
         [&] {
             timespec at = modified();
             write(other);
             at.tv_nsec += 1000;
             if (at.tv_nsec >= 1000000000) {
                 at.tv_nsec -= 1000000000;
                 ++at.tv_sec;
             }
             setModified(at);
         },
         "rewritten"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(bytes.size()));
        auto file = std::make_shared<DeferredFile>(::open(path.c_str(), O_RDONLY), path);
        ASSERT_TRUE(file->Usable());
        TValues value(kBlobValue, size, file, offset);
        ASSERT_TRUE(value.TryLoad());
        ASSERT_FALSE(value.Deferred()) << "mapped, not read";
        c.change();
        if (*c.error == 0) {
            const TValues copy(value);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Data()), size),
                      bytes.substr(offset, size));
            continue;
        }
        try {
            const TValues copy(value);
            ADD_FAILURE() << "copied";
        } catch (const DeferredReadError& e) {
            EXPECT_EQ(std::string(e.what()),
                      path + ": changed on disk since it was opened (" + c.error + ")");
        }
    }
    std::filesystem::remove(path);
}

// Mapped bytes whose disk stops reading before the copy touches them: the check before the
// copy finds the file as it was, and the copy reads the pages it cannot have as zeros. The copy
// is refused once it is made, naming the file and its disk; on the disk reading again the same
// first copy holds the bytes.
TEST(TValues, ACopyOfMappedBytesChecksAfterwardsThatTheirDiskGaveThem)
{
    const uint32_t offset = 100, size = 64 * 1024;
    std::string bytes(offset + size + 10, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 29 + (i >> 9) + 1);
    test::FuseDisk disk(bytes, "values.bin");
    if (std::string why; !disk.Mount(why))
        GTEST_SKIP() << "no FUSE file system can be mounted here: " << why;
    const auto mapped = [&] {
        auto file =
            std::make_shared<DeferredFile>(::open(disk.Path().c_str(), O_RDONLY), disk.Path());
        EXPECT_TRUE(file->Usable());
        auto value = std::make_unique<TValues>(kBlobValue, size, file, offset);
        EXPECT_TRUE(value->TryLoad());
        EXPECT_FALSE(value->Deferred()) << "mapped, not read";
        return value;
    };
    const auto failing = mapped();
    const auto reading = mapped();
    disk.FailReads(offset + size / 2, offset + size);
    try {
        const TValues copy(*failing);
        ADD_FAILURE() << "copied";
    } catch (const DeferredReadError& e) {
        EXPECT_EQ(std::string(e.what()), disk.Path() + ": could not be read from its disk");
    }
    EXPECT_GT(disk.FailedReads(), 0);
    disk.FailReads(~uint64_t(0), ~uint64_t(0));
    const TValues copy(*reading);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Data()), size),
              bytes.substr(offset, size));
}

// The file held open, opened while this process can take no more descriptors, as when a
// user's desktop indexers and editors have used up the system's watches: no watch.
std::shared_ptr<DeferredFile> OpenUnwatched(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    const int next = ::dup(fd); // the lowest number free
    ::close(next);
    struct rlimit before = {};
    getrlimit(RLIMIT_NOFILE, &before);
    struct rlimit none = before;
    none.rlim_cur = rlim_t(next);
    setrlimit(RLIMIT_NOFILE, &none);
    // Made alone under the limit; its shared owner after (the sanitizers' own checks need a
    // descriptor, which the limit leaves none).
    std::unique_ptr<DeferredFile> file(new DeferredFile(fd, path));
    setrlimit(RLIMIT_NOFILE, &before);
    return std::shared_ptr<DeferredFile>(std::move(file));
}

// Without a watch the times stand in, and a change of status moves them as a write would: the
// file is refused, saying what moved (never "rewritten" of what may be a chmod) and that it is
// checked by its times only, with why. A file left alone is not refused. On a local file system,
// where the watch limit is the reason.
TEST(DeferredFile, WithoutAWatchAChangeOfStatusIsNamedWithTheReason)
{
    const std::string folder =
        qyr::tests::WatchedTempDir() + "unwatched_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/run.stf";
    const std::string bytes(8192, 'r');
    const std::string changeTime = "its change time moved: a change of its mode, links, name or "
                                   "attributes, or a write";
    const std::string modificationTime = "its modification time moved: a write or a touch";
    const struct
    {
        const char* what;
        std::function<void()> change;
        std::string moved; // empty: not refused
    } cases[] = {
        {"left alone", [] {}, ""},
        {"chmod", [&] { ASSERT_EQ(::chmod(path.c_str(), 0400), 0); }, changeTime},
        {"touch", [&] { ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0); },
         modificationTime},
        {"a hard link",
         [&] { ASSERT_EQ(::link(path.c_str(), (folder + "/backup.stf").c_str()), 0); }, changeTime},
        {"renamed and back",
         [&] {
             ASSERT_EQ(::rename(path.c_str(), (path + ".moving").c_str()), 0);
             ASSERT_EQ(::rename((path + ".moving").c_str(), path.c_str()), 0);
         },
         changeTime},
        {"an extended attribute",
         [&] { ASSERT_EQ(::setxattr(path.c_str(), "user.xdg.tags", "race", 4, 0), 0); },
         changeTime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folder + "/backup.stf");
        std::filesystem::remove(path);
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        // A minute old, so that a touch moves its modification time whatever the clock's step.
        struct stat st = {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const timespec times[2] = {{st.st_mtim.tv_sec - 60, 0}, {st.st_mtim.tv_sec - 60, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        const auto file = OpenUnwatched(path);
        ASSERT_TRUE(file->Usable());
        // Else a change within the coarse clock's step would move nothing.
        test::PassChangeTime(path);
        c.change();
        std::string why;
        if (c.moved.empty()) {
            EXPECT_TRUE(file->Unchanged(why)) << why;
            continue;
        }
        EXPECT_FALSE(file->Unchanged(why));
        EXPECT_EQ(why, path + ": changed on disk since it was opened (" + c.moved +
                           "; checked by its times only, as the system's limit of watched files "
                           "is reached)");
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace velmora
