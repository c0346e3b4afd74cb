#include "filelib/tests/FileTimes.h"
#include "filelib/tests/FuseDisk.h"
#include "filelib/tests/VelmoraApi.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>

namespace velmora::test {
namespace {

using VelmoraLibrary = VelmoraTest;

std::string Shell(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

bool LibraryMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libvelmora.so") != std::string::npos)
            return true;
    }
    return false;
}

timespec ModificationTime(const std::string& path)
{
    struct stat st = {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtim;
}

void SetModificationTime(const std::string& path, const timespec& modified)
{
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(VelmoraLibrary, ExportsExactlyThe54Names)
{
    const std::set<std::string> expected = {
#define VELMORA_NAME(name) #name,
        VELMORA_EXPORTS(VELMORA_NAME)
#undef VELMORA_NAME
    };
    ASSERT_EQ(expected.size(), 54u);
    std::istringstream nm(Shell("nm -D --defined-only '" + v.library.Path() + "'"));
    std::set<std::string> exported;
    std::string address, kind, name;
    while (nm >> address >> kind >> name)
        exported.insert(name);
    EXPECT_EQ(exported, expected);
    EXPECT_EQ(Shell("readelf -sW '" + v.library.Path() + "' | grep UNIQUE"), "")
        << "unique symbols would keep the library loaded after its last release";
}

TEST_F(VelmoraLibrary, UnloadingAndLoadingAgainStartsAfresh)
{
    int32_t a = New(), b = New();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    ASSERT_TRUE(v.SetDefaultSession(b));
    int32_t mark = -1;
    ASSERT_TRUE(v.AddBookMark(&mark, a));
    EXPECT_EQ(mark, 0);
    v.library.Release();
    EXPECT_FALSE(LibraryMapped()) << "the library stayed resident after its last release";
    ASSERT_TRUE(v.Load());
    EXPECT_FALSE(v.GotoBookMark(0));
    EXPECT_EQ(v.GetLastVE(), 13);
    EXPECT_FALSE(v.GotoRoot(-1)) << "no default session any more";
    EXPECT_EQ(v.GetLastVE(), 3);
    EXPECT_FALSE(v.GotoRoot(0));
    EXPECT_EQ(v.GetLastVE(), 4);
    EXPECT_EQ(New(), 0);
    ASSERT_TRUE(v.AddBookMark(&mark, 0));
    EXPECT_EQ(mark, 0);
}

TEST_F(VelmoraLibrary, HandleErrorsChangeNothing)
{
    int32_t h = New();
    Child(5, h);
    const std::string before = DumpAll(h);
    uint16_t count = 7;
    int32_t size = 0;
    const struct
    {
        const char* name;
        std::function<bool(int32_t)> call;
    } calls[] = {
        {"GotoRoot", [&](int32_t x) { return v.GotoRoot(x); }},
        {"OpenItem", [&](int32_t x) { return v.OpenItem(5, 0, x); }},
        {"GetTypeCount", [&](int32_t x) { return v.GetTypeCount(&count, x); }},
        {"InsertValue", [&](int32_t x) { return v.InsertValue(1002, "x", x); }},
        {"GetValSize", [&](int32_t x) { return v.GetValSize(1002, &size, x); }},
        {"InsertItemBlocks", [&](int32_t x) { return v.InsertItemBlocks(5, 1, x); }},
        {"DeleteItem", [&](int32_t x) { return v.DeleteItem(5, 0, x); }},
        {"DeleteCurrentItem", [&](int32_t x) { return v.DeleteCurrentItem(x); }},
        {"SaveSession", [&](int32_t x) { return v.SaveSession(TempPath("x").c_str(), x); }},
        {"SaveSessionOver",
         [&](int32_t x) { return v.SaveSessionOver(TempPath("x").c_str(), -1, x); }},
        {"CopyBlocks", [&](int32_t x) { return v.CopyBlocks(x, h); }},
        {"CloseSession", [&](int32_t x) { return v.CloseSession(x); }},
    };
    for (const auto& c : calls) {
        EXPECT_FALSE(c.call(-1)) << c.name;
        EXPECT_EQ(v.GetLastVE(), 3) << c.name;
        EXPECT_FALSE(c.call(h + 1)) << c.name;
        EXPECT_EQ(v.GetLastVE(), 4) << c.name;
    }
    EXPECT_EQ(count, 7);
    EXPECT_EQ(DumpAll(h), before);

    // A default stands for every negative handle, until its session closes.
    int32_t other = New();
    ASSERT_TRUE(v.SetDefaultSession(h));
    EXPECT_TRUE(v.GetTypeCount(&count, -7));
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(v.SetDefaultSession(99));
    EXPECT_EQ(v.GetLastVE(), 4);
    EXPECT_FALSE(v.GotoRoot(-1)) << "an invalid handle made default clears the default";
    ASSERT_TRUE(v.SetDefaultSession(other));
    ASSERT_TRUE(v.CloseSession(-1));
    EXPECT_FALSE(v.GotoRoot(other));
    EXPECT_EQ(v.GetLastVE(), 4);
    EXPECT_FALSE(v.GotoRoot(-1));
    EXPECT_EQ(v.GetLastVE(), 3);
    EXPECT_TRUE(v.GotoRoot(h));
}

TEST_F(VelmoraLibrary, OpenSessionOfMissingForeignAndTextFiles)
{
    int32_t h = 1234;
    EXPECT_FALSE(v.OpenSession(TempPath("missing.stf").c_str(), &h));
    EXPECT_EQ(v.GetLastVE(), 9);
    EXPECT_EQ(h, 1234) << "no handle is issued for a missing file";

    const std::string kelt = TempPath("display.kdf");
    WriteFile(kelt, std::string("KELT V1.00 DISPLAY ") + std::string(64, '\0'));
    EXPECT_FALSE(v.OpenSession(kelt.c_str(), &h));
    EXPECT_EQ(v.GetLastVE(), 1);
    EXPECT_EQ(h, 0);
    int16_t type = -1;
    EXPECT_TRUE(v.GetFileType(&type, h));
    EXPECT_EQ(type, 5);
    uint16_t count = 9;
    EXPECT_TRUE(v.GetTypeCount(&count, h));
    EXPECT_EQ(count, 0) << "nothing is read from a display file";

    const std::string text = TempPath("notes.txt");
    WriteFile(text, "These are just some notes, no structured file.\n");
    EXPECT_FALSE(v.OpenSession(text.c_str(), &h));
    EXPECT_EQ(v.GetLastVE(), 2);
    EXPECT_EQ(std::string(v.GetLastVEStr()), "Error code 2: File type is not recognised (" + text +
                                                 ": not a file of a known type)");
    EXPECT_EQ(h, 1);
    EXPECT_TRUE(v.GetFileType(&type, h));
    EXPECT_EQ(type, 18);
    EXPECT_TRUE(v.CloseSession(0));
    EXPECT_TRUE(v.CloseSession(1));
}

TEST_F(VelmoraLibrary, SaveAndOpenRoundTrip)
{
    int32_t h = New();
    Text(1002, "root", h);
    Child(5, h);
    Text(1002, "first", h);
    uint8_t blob[300];
    for (int i = 0; i < 300; ++i)
        blob[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(v.InsertData(300, blob, h));
    ASSERT_TRUE(v.CloseItem(h));
    Child(5, h);
    Child(9, h);
    Text(1135, std::string(1000, 'L'), h);
    const std::string path = TempPath("round.stf");
    ASSERT_TRUE(v.SaveSession(path.c_str(), h)) << v.GetLastVEStr();
    const std::string expected = DumpAll(h);

    int32_t r = -1;
    ASSERT_TRUE(v.OpenSession(path.c_str(), &r)) << v.GetLastVEStr();
    EXPECT_EQ(r, 1);
    EXPECT_EQ(DumpAll(r), expected);
    int16_t type = -1;
    EXPECT_TRUE(v.GetFileType(&type, r));
    EXPECT_EQ(type, 0);
    ASSERT_TRUE(v.OpenItem(5, 0, r));
    std::vector<uint8_t> back(300);
    ASSERT_TRUE(v.GetValue(1063, back.data(), r));
    EXPECT_EQ(0, std::memcmp(back.data(), blob, 300));
    const std::string again = TempPath("again.stf");
    ASSERT_TRUE(v.SaveSession(again.c_str(), r));
    EXPECT_EQ(ReadFile(again), ReadFile(path));
}

// A run's samples stay in the file until asked for; a file cut or rewritten by another
// program meanwhile gives an error naming the file, never a crash or bytes of another file.
TEST_F(VelmoraLibrary, LargeBlobsAreReadFromTheFileWhenFirstAskedFor)
{
    const uint32_t size = 256 * 1024;
    std::vector<uint8_t> samples(size);
    for (uint32_t i = 0; i < size; ++i)
        samples[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
    int32_t h = New();
    Child(135, h);
    ASSERT_TRUE(v.InsertData(size, samples.data(), h));
    Text(1002, "after", h);
    const std::string path = TempPath("run.stf");
    ASSERT_TRUE(v.SaveSession(path.c_str(), h)) << v.GetLastVEStr();
    const std::string bytes = ReadFile(path);
    const std::string renamed = TempPath("run.stf.new");

    struct Case
    {
        const char* what;
        std::function<void()> change; // done to the file between the open and the read
        bool readable;
        const char* error;
    };
    const Case cases[] = {
        {"unchanged", [] {}, true, ""},
        {"cut inside the samples",
         [&] { std::filesystem::resize_file(path, bytes.size() - size / 2); }, false,
         ": changed on disk since it was opened (cut short)"},
        {"cut to nothing", [&] { std::filesystem::resize_file(path, 0); }, false,
         ": changed on disk since it was opened (cut short)"},
        {"rewritten in place, same length",
         [&] {
             std::string other = bytes;
             other[other.size() - size / 2] ^= 0x55;
             WriteFile(path, other);
             // The same length within the clock's step: the change time still tells.
             std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                                        std::chrono::seconds(2));
         },
         false, ": changed on disk since it was opened (rewritten)"},
        {"rewritten in place, its modification time put back",
         [&] {
             const timespec modified = ModificationTime(path);
             std::string other = bytes;
             other[other.size() - size / 2] ^= 0x55;
             WriteFile(path, other);
             SetModificationTime(path, modified);
         },
         false, ": changed on disk since it was opened (rewritten)"},
        // The file held open keeps its bytes; only its name went to another.
        {"replaced by another file under its name",
         [&] {
             WriteFile(renamed, std::string(bytes.size(), 'x'));
             std::filesystem::rename(renamed, path);
         },
         true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, bytes);
        int32_t r = -1;
        ASSERT_TRUE(v.OpenSession(path.c_str(), &r)) << v.GetLastVEStr();
        c.change();
        ASSERT_TRUE(v.OpenItem(135, 0, r));
        int32_t got = 0;
        ASSERT_TRUE(v.GetValSize(1063, &got, r)); // known from the tree alone
        EXPECT_EQ(got, int32_t(size));
        EXPECT_EQ(GetText(1002, r), "after");
        void* pointer = nullptr;
        EXPECT_EQ(v.GetValuePtr(1063, &pointer, r), c.readable);
        std::vector<uint8_t> copy(size);
        EXPECT_EQ(v.GetValue(1063, copy.data(), r), c.readable);
        if (c.readable) {
            ASSERT_NE(pointer, nullptr);
            EXPECT_EQ(0, std::memcmp(pointer, samples.data(), size));
            EXPECT_EQ(copy, samples);
        } else {
            EXPECT_EQ(v.GetLastVE(), 1);
            EXPECT_EQ(std::string(v.GetLastVEStr()),
                      "Error code 1: Error accessing file (" + path + c.error + ")");
            // Nor is a session that cannot read its samples saved.
            const std::string copyPath = TempPath("copy.stf");
            EXPECT_FALSE(v.SaveSession(copyPath.c_str(), r));
            EXPECT_FALSE(std::filesystem::exists(copyPath));
        }
        EXPECT_TRUE(v.CloseSession(r));
    }
}

// A save over the file the samples are mapped from takes its name from it (which moves its
// change time); the samples, still the file's as opened, stay readable and can be saved again.
TEST_F(VelmoraLibrary, SavingOverItsOwnFileKeepsTheSamplesInUse)
{
    const uint32_t size = 512 * 1024;
    std::vector<uint8_t> samples(size);
    for (uint32_t i = 0; i < size; ++i)
        samples[i] = static_cast<uint8_t>(i * 5 + (i >> 12));
    int32_t h = New();
    Child(135, h);
    ASSERT_TRUE(v.InsertData(size, samples.data(), h));
    const std::string path = TempPath("own.stf");
    ASSERT_TRUE(v.SaveSession(path.c_str(), h)) << v.GetLastVEStr();
    int32_t r = -1;
    ASSERT_TRUE(v.OpenSession(path.c_str(), &r)) << v.GetLastVEStr();
    ASSERT_TRUE(v.OpenItem(135, 0, r));
    void* pointer = nullptr;
    ASSERT_TRUE(v.GetValuePtr(1063, &pointer, r)) << v.GetLastVEStr();
    for (int save = 0; save < 2; ++save) {
        ASSERT_TRUE(v.SaveSession(path.c_str(), r)) << v.GetLastVEStr();
        std::vector<uint8_t> copy(size);
        ASSERT_TRUE(v.GetValue(1063, copy.data(), r)) << v.GetLastVEStr();
        EXPECT_TRUE(copy == samples);
    }
    // Another program's change of the file saved is not the samples' concern: they are not
    // its bytes.
    std::filesystem::resize_file(path, 100);
    EXPECT_TRUE(v.GetValuePtr(1063, &pointer, r)) << v.GetLastVEStr();
    EXPECT_EQ(0, std::memcmp(pointer, samples.data(), size));
    EXPECT_TRUE(v.CloseSession(r));
}

// Samples in use are the file's own pages, mapped: another program cutting or rewriting the
// file afterwards must not crash a reader of them, and what no longer matches the file is
// neither handed out again nor saved. Writes through the pointer stay in memory.
TEST_F(VelmoraLibrary, SamplesInUseSurviveTheFileChangingUnderThem)
{
    const uint32_t size = 1024 * 1024;
    std::vector<uint8_t> samples(size);
    for (uint32_t i = 0; i < size; ++i)
        samples[i] = static_cast<uint8_t>(i * 13 + (i >> 11) + 1);
    int32_t h = New();
    Child(135, h);
    ASSERT_TRUE(v.InsertData(size, samples.data(), h));
    const std::string path = TempPath("mapped.stf");
    ASSERT_TRUE(v.SaveSession(path.c_str(), h)) << v.GetLastVEStr();
    const std::string bytes = ReadFile(path);
    const size_t samplesAt = bytes.find(std::string(samples.begin(), samples.begin() + 64));
    ASSERT_NE(samplesAt, std::string::npos);

    struct Case
    {
        const char* what;
        // Done after the samples are in use; returns what they read as afterwards.
        std::function<std::vector<uint8_t>(uint8_t*)> change;
        const char* error; // empty: still readable
    };
    const Case cases[] = {
        {"unchanged", [&](uint8_t*) { return samples; }, ""},
        {"written through the pointer",
         [&](uint8_t* p) {
             std::vector<uint8_t> now = samples;
             for (uint32_t i = 0; i < size; i += 5000)
                 now[i] = p[i] = uint8_t(~samples[i]);
             return now;
         },
         ""},
        {"cut inside the samples",
         [&](uint8_t*) {
             const size_t keep = size / 3;
             std::filesystem::resize_file(path, samplesAt + keep);
             std::vector<uint8_t> now(size, 0);
             std::copy_n(samples.begin(), keep, now.begin());
             return now;
         },
         ": changed on disk since it was opened (cut short)"},
        {"rewritten in place, same length",
         [&](uint8_t*) {
             std::string other = bytes;
             other[samplesAt + 7] ^= 0x55;
             WriteFile(path, other);
             std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) +
                                                        std::chrono::seconds(2));
             std::vector<uint8_t> now = samples;
             now[7] ^= 0x55;
             return now;
         },
         ": changed on disk since it was opened (rewritten)"},
        // The pages not copied yet show what the file holds now: only the check tells.
        {"rewritten in place, its modification time put back",
         [&](uint8_t*) {
             const timespec modified = ModificationTime(path);
             std::string other = bytes;
             other[samplesAt + size / 2] ^= 0x55;
             WriteFile(path, other);
             SetModificationTime(path, modified);
             std::vector<uint8_t> now = samples;
             now[size / 2] ^= 0x55;
             return now;
         },
         ": changed on disk since it was opened (rewritten)"},
        {"rewritten in place, its modification time a microsecond on",
         [&](uint8_t*) {
             timespec modified = ModificationTime(path);
             std::string other = bytes;
             other[samplesAt + size - 1] ^= 0x55;
             WriteFile(path, other);
             modified.tv_nsec += 1000;
             if (modified.tv_nsec >= 1000000000) {
                 modified.tv_nsec -= 1000000000;
                 ++modified.tv_sec;
             }
             SetModificationTime(path, modified);
             std::vector<uint8_t> now = samples;
             now[size - 1] ^= 0x55;
             return now;
         },
         ": changed on disk since it was opened (rewritten)"},
        {"replaced by another file under its name",
         [&](uint8_t*) {
             const std::string renamed = TempPath("mapped.stf.new");
             WriteFile(renamed, std::string(bytes.size(), 'x'));
             std::filesystem::rename(renamed, path);
             return samples; // the file held open keeps them
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, bytes);
        int32_t r = -1;
        ASSERT_TRUE(v.OpenSession(path.c_str(), &r)) << v.GetLastVEStr();
        ASSERT_TRUE(v.OpenItem(135, 0, r));
        void* pointer = nullptr;
        ASSERT_TRUE(v.GetValuePtr(1063, &pointer, r)) << v.GetLastVEStr();
        auto* in = static_cast<uint8_t*>(pointer);
        ASSERT_EQ(0, std::memcmp(in, samples.data(), size));
        const std::vector<uint8_t> expected = c.change(in);
        // Read as a program holding the pointer reads: no fault, whatever the file did.
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), in));
        std::vector<uint8_t> copy(size);
        const std::string copyPath = TempPath("mapped-copy.stf");
        std::filesystem::remove(copyPath);
        const int32_t other = New(); // takes a copy of the item's values
        if (*c.error == 0) {
            ASSERT_TRUE(v.GetValue(1063, copy.data(), r)) << v.GetLastVEStr();
            EXPECT_TRUE(copy == expected);
            ASSERT_TRUE(v.CopyContents(r, other)) << v.GetLastVEStr();
            ASSERT_TRUE(v.GetValue(1063, copy.data(), other)) << v.GetLastVEStr();
            EXPECT_TRUE(copy == expected);
            ASSERT_TRUE(v.SaveSession(copyPath.c_str(), r)) << v.GetLastVEStr();
            EXPECT_TRUE(ReadFile(copyPath).substr(samplesAt, size) ==
                        std::string(expected.begin(), expected.end()));
        } else {
            EXPECT_FALSE(v.GetValue(1063, copy.data(), r));
            EXPECT_EQ(std::string(v.GetLastVEStr()),
                      "Error code 1: Error accessing file (" + path + c.error + ")");
            EXPECT_FALSE(v.CopyContents(r, other));
            EXPECT_EQ(std::string(v.GetLastVEStr()),
                      "Error code 1: Error accessing file (" + path + c.error + ")");
            EXPECT_FALSE(v.SaveSession(copyPath.c_str(), r));
            EXPECT_FALSE(std::filesystem::exists(copyPath));
        }
        EXPECT_TRUE(v.CloseSession(r));
    }
}

using DeferredFile = VelmoraTest;

// A run of one block of samples saved to path; its bytes and where its samples lie in them.
struct SavedRun
{
    std::string bytes;
    size_t samplesAt = 0;
};

SavedRun SaveRun(VelmoraApi& v, const std::vector<uint8_t>& samples, const std::string& path)
{
    int32_t h = -1;
    EXPECT_TRUE(v.NewSession(&h));
    EXPECT_TRUE(v.InsertItemBlocks(135, 1, h));
    EXPECT_TRUE(v.OpenItem(135, 65535, h));
    EXPECT_TRUE(v.InsertData(uint32_t(samples.size()), samples.data(), h));
    EXPECT_TRUE(v.SaveSession(path.c_str(), h)) << v.GetLastVEStr();
    EXPECT_TRUE(v.CloseSession(h));
    SavedRun run;
    std::ifstream in(path, std::ios::binary);
    run.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    run.samplesAt = run.bytes.find(std::string(samples.begin(), samples.begin() + 64));
    EXPECT_NE(run.samplesAt, std::string::npos);
    return run;
}

// Writes bytes at offset into the file without cutting it, its times put back afterwards
// (the change time cannot be).
void WriteInPlace(const std::string& path, size_t offset, const std::string& bytes)
{
    struct stat before = {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    EXPECT_EQ(futimens(fd, times), 0);
    ::close(fd);
}

// What another program does to the open run without writing into it leaves the bytes the
// library reads from it as they were: a chmod, a touch, a backup's hard link, a move into
// another folder, a rename and back, an extended attribute set by a sync client or indexer,
// another file put in its place, its name removed. Its samples, read before or after, stay
// readable, copyable and saveable.
TEST_F(DeferredFile, StatusChangesOfTheOpenRunLeaveItsSamplesReadable)
{
    const uint32_t size = 256 * 1024;
    std::vector<uint8_t> samples(size);
    for (uint32_t i = 0; i < size; ++i)
        samples[i] = static_cast<uint8_t>(i * 3 + (i >> 10) + 1);
    const std::string path = TempPath("run.stf");
    const SavedRun run = SaveRun(v, samples, path);
    const std::string folder = TempPath("elsewhere");
    const std::string link = TempPath("backup.stf");
    const std::string copyPath = TempPath("copy.stf");
    const struct
    {
        const char* what;
        std::function<int()> change; // 0, or the system's error
    } cases[] = {
        {"chmod", [&] { return ::chmod(path.c_str(), 0400) == 0 ? 0 : errno; }},
        {"touch", [&] { return utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0 ? 0 : errno; }},
        {"a hard link", [&] { return ::link(path.c_str(), link.c_str()) == 0 ? 0 : errno; }},
        {"moved into another folder",
         [&] {
             std::filesystem::create_directories(folder);
             return ::rename(path.c_str(), (folder + "/run.stf").c_str()) == 0 ? 0 : errno;
         }},
        {"renamed and back",
         [&] {
             const std::string away = path + ".moving";
             return ::rename(path.c_str(), away.c_str()) == 0 &&
                            ::rename(away.c_str(), path.c_str()) == 0
                        ? 0
                        : errno;
         }},
        {"an extended attribute",
         [&] { return ::setxattr(path.c_str(), "user.xdg.tags", "race", 4, 0) == 0 ? 0 : errno; }},
        {"another file put in its place",
         [&] {
             WriteFile(link, std::string(run.bytes.size(), 'x'));
             return ::rename(link.c_str(), path.c_str()) == 0 ? 0 : errno;
         }},
        {"its name removed", [&] { return ::unlink(path.c_str()) == 0 ? 0 : errno; }},
    };
    for (const auto& c : cases) {
        for (const bool readBefore : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (readBefore ? ", samples read before" : ""));
            std::filesystem::remove_all(folder);
            std::filesystem::remove(link);
            std::filesystem::remove(path);
            WriteFile(path, run.bytes);
            int32_t r = -1;
            ASSERT_TRUE(v.OpenSession(path.c_str(), &r)) << v.GetLastVEStr();
            ASSERT_TRUE(v.OpenItem(135, 0, r));
            void* pointer = nullptr;
            if (readBefore) {
                ASSERT_TRUE(v.GetValuePtr(1063, &pointer, r)) << v.GetLastVEStr();
            }
            if (const int error = c.change(); error == ENOTSUP || error == EOPNOTSUPP) {
                std::printf("[ SKIPPED  ] %s: not supported by this file system\n", c.what);
                EXPECT_TRUE(v.CloseSession(r));
                continue;
            } else {
                ASSERT_EQ(error, 0) << std::strerror(error);
            }
            ASSERT_TRUE(v.GetValuePtr(1063, &pointer, r)) << v.GetLastVEStr();
            EXPECT_EQ(0, std::memcmp(pointer, samples.data(), size));
            std::vector<uint8_t> copy(size);
            EXPECT_TRUE(v.GetValue(1063, copy.data(), r)) << v.GetLastVEStr();
            EXPECT_TRUE(copy == samples);
            std::filesystem::remove(copyPath);
            EXPECT_TRUE(v.SaveSession(copyPath.c_str(), r)) << v.GetLastVEStr();
            EXPECT_TRUE(ReadFile(copyPath) == run.bytes);
            EXPECT_TRUE(v.CloseSession(r));
        }
    }
}

// A write into the open run is found wherever its name went and whatever was done to its
// times: cut after a chmod, rewritten in place with its times put back, rewritten in place
// under the name it was moved to or through a hard link, grown. Its samples, read before or
// not, are refused, and so is a save.
TEST_F(DeferredFile, WritesIntoTheOpenRunAreFoundWhereverItsNameWent)
{
    const uint32_t size = 256 * 1024;
    std::vector<uint8_t> samples(size);
    for (uint32_t i = 0; i < size; ++i)
        samples[i] = static_cast<uint8_t>(i * 7 + (i >> 9) + 2);
    const std::string path = TempPath("run.stf");
    const SavedRun run = SaveRun(v, samples, path);
    const std::string moved = TempPath("elsewhere/run.stf");
    const std::string link = TempPath("backup.stf");
    const std::string flipped(1, char(~samples[size / 2]));
    const struct
    {
        const char* what;
        std::function<void()> change;
        const char* error;
    } cases[] = {
        {"cut after a chmod",
         [&] {
             ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
             std::filesystem::resize_file(path, run.samplesAt + size / 2);
         },
         "cut short"},
        {"rewritten in place, its times put back",
         [&] { WriteInPlace(path, run.samplesAt + size / 2, flipped); }, "rewritten"},
        {"moved into another folder, rewritten there, its times put back",
         [&] {
             std::filesystem::create_directories(TempPath("elsewhere"));
             std::filesystem::rename(path, moved);
             WriteInPlace(moved, run.samplesAt + size / 2, flipped);
         },
         "rewritten"},
        {"rewritten through a hard link, its times put back",
         [&] {
             ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
             WriteInPlace(link, run.samplesAt + size / 2, flipped);
         },
         "rewritten"},
        {"grown", [&] { WriteInPlace(path, run.bytes.size(), "more"); }, "rewritten"},
    };
    for (const auto& c : cases) {
        for (const bool readBefore : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (readBefore ? ", samples read before" : ""));
            std::filesystem::remove_all(TempPath("elsewhere"));
            std::filesystem::remove(link);
            std::filesystem::remove(path);
            WriteFile(path, run.bytes);
            int32_t r = -1;
            ASSERT_TRUE(v.OpenSession(path.c_str(), &r)) << v.GetLastVEStr();
            ASSERT_TRUE(v.OpenItem(135, 0, r));
            void* pointer = nullptr;
            if (readBefore) {
                ASSERT_TRUE(v.GetValuePtr(1063, &pointer, r)) << v.GetLastVEStr();
            }
            c.change();
            std::vector<uint8_t> copy(size);
            EXPECT_FALSE(v.GetValue(1063, copy.data(), r));
            EXPECT_EQ(std::string(v.GetLastVEStr()), "Error code 1: Error accessing file (" + path +
                                                         ": changed on disk since it was opened (" +
                                                         c.error + "))");
            const std::string copyPath = TempPath("copy.stf");
            EXPECT_FALSE(v.SaveSession(copyPath.c_str(), r));
            EXPECT_FALSE(std::filesystem::exists(copyPath));
            EXPECT_TRUE(v.CloseSession(r));
        }
    }
}

// The sessions of a run are watched through one watching instance for the process (a user may
// have as few as 128), one watch for the file they share: a chmod leaves every one readable,
// a session closed takes nothing from the others, a write is found by every one still open,
// and a session opened after the write starts from the file as it then is.
TEST_F(DeferredFile, ManySessionsOfOneRunShareOneWatch)
{
    const uint32_t size = 128 * 1024;
    std::vector<uint8_t> samples(size);
    for (uint32_t i = 0; i < size; ++i)
        samples[i] = static_cast<uint8_t>(i * 5 + (i >> 8));
    const std::string path = TempPath("run.stf");
    const SavedRun run = SaveRun(v, samples, path);
    constexpr int kSessions = 200;
    std::vector<int32_t> sessions;
    for (int i = 0; i < kSessions; ++i) {
        int32_t r = -1;
        ASSERT_TRUE(v.OpenSession(path.c_str(), &r)) << v.GetLastVEStr();
        ASSERT_TRUE(v.OpenItem(135, 0, r));
        void* pointer = nullptr;
        ASSERT_TRUE(v.GetValuePtr(1063, &pointer, r)) << v.GetLastVEStr();
        sessions.push_back(r);
    }
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    std::vector<uint8_t> copy(size);
    int readable = 0;
    for (const int32_t r : sessions)
        readable += v.GetValue(1063, copy.data(), r) && copy == samples;
    EXPECT_EQ(readable, kSessions);
    for (int i = 0; i < kSessions / 2; ++i)
        EXPECT_TRUE(v.CloseSession(sessions[size_t(i)]));
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    readable = 0;
    for (int i = kSessions / 2; i < kSessions; ++i)
        readable += v.GetValue(1063, copy.data(), sessions[size_t(i)]) && copy == samples;
    EXPECT_EQ(readable, kSessions / 2) << "the watch went with the sessions closed";
    WriteInPlace(path, run.samplesAt + 10, std::string(1, char(~samples[10])));
    int refused = 0;
    for (int i = kSessions / 2; i < kSessions; ++i)
        refused += !v.GetValue(1063, copy.data(), sessions[size_t(i)]) &&
                   std::string(v.GetLastVEStr()).find("(rewritten)") != std::string::npos;
    EXPECT_EQ(refused, kSessions / 2);
    int32_t late = -1;
    ASSERT_TRUE(v.OpenSession(path.c_str(), &late)) << v.GetLastVEStr();
    ASSERT_TRUE(v.OpenItem(135, 0, late));
    EXPECT_TRUE(v.GetValue(1063, copy.data(), late)) << v.GetLastVEStr();
    EXPECT_EQ(copy[10], uint8_t(~samples[10]));
    EXPECT_TRUE(v.CloseSession(late));
    for (int i = kSessions / 2; i < kSessions; ++i)
        EXPECT_TRUE(v.CloseSession(sessions[size_t(i)]));
}

// Writes bytes at offset into the file through a shared mapping of it, as a tool that edits
// files in place does: the watch is told nothing, only the modification time moves.
void WriteThroughMapping(const std::string& path, size_t offset, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << path;
    const size_t length = offset + bytes.size();
    void* at = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(at, MAP_FAILED) << std::strerror(errno);
    std::memcpy(static_cast<char*>(at) + offset, bytes.data(), bytes.size());
    EXPECT_EQ(msync(at, length, MS_SYNC), 0);
    munmap(at, length);
    ::close(fd);
}

// A write through another program's shared mapping raises no event of the watch; the
// modification time it moves, with no change of status seen since the last look, can only be
// that write: the samples are refused, after a change of status seen too. A chmod, a touch, a
// hard link, a rename and back, a move and an extended attribute, which move it or not but are
// seen as changes of status, leave them readable.
TEST_F(DeferredFile, WritesThroughASharedMappingAreFoundStatusChangesAreNot)
{
    const uint32_t size = 256 * 1024;
    std::vector<uint8_t> samples(size);
    for (uint32_t i = 0; i < size; ++i)
        samples[i] = static_cast<uint8_t>(i * 9 + (i >> 10) + 4);
    const std::string path = TempPath("run.stf");
    const SavedRun run = SaveRun(v, samples, path);
    const std::string link = TempPath("backup.stf");
    const std::string folder = TempPath("elsewhere");
    const std::string flipped(4096, char(~samples[size / 2]));
    int32_t r = -1;
    const auto readable = [&] {
        std::vector<uint8_t> copy(size);
        return v.GetValue(1063, copy.data(), r) && copy == samples;
    };
    const struct
    {
        const char* what;
        std::function<void()> change;
        bool refused;
    } cases[] = {
        {"written through a shared mapping",
         [&] { WriteThroughMapping(path, run.samplesAt + size / 2, flipped); }, true},
        {"a chmod looked at, then written through a shared mapping",
         [&] {
             ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
             ASSERT_TRUE(readable()) << v.GetLastVEStr();
             WriteThroughMapping(path, run.samplesAt + size / 2, flipped);
         },
         true},
        {"chmod", [&] { ASSERT_EQ(::chmod(path.c_str(), 0400), 0); }, false},
        {"touch", [&] { ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), nullptr, 0), 0); }, false},
        {"a hard link", [&] { ASSERT_EQ(::link(path.c_str(), link.c_str()), 0); }, false},
        {"renamed and back",
         [&] {
             ASSERT_EQ(::rename(path.c_str(), (path + ".moving").c_str()), 0);
             ASSERT_EQ(::rename((path + ".moving").c_str(), path.c_str()), 0);
         },
         false},
        {"moved into another folder",
         [&] {
             std::filesystem::create_directories(folder);
             ASSERT_EQ(::rename(path.c_str(), (folder + "/run.stf").c_str()), 0);
         },
         false},
        {"an extended attribute",
         [&] { ASSERT_EQ(::setxattr(path.c_str(), "user.xdg.tags", "race", 4, 0), 0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::remove(link);
        std::filesystem::remove(path);
        WriteFile(path, run.bytes);
        // A minute old, so that a write now moves its modification time whatever the clock's
        // step.
        timespec old = ModificationTime(path);
        old.tv_sec -= 60;
        SetModificationTime(path, old);
        ASSERT_TRUE(v.OpenSession(path.c_str(), &r)) << v.GetLastVEStr();
        ASSERT_TRUE(v.OpenItem(135, 0, r));
        void* pointer = nullptr;
        ASSERT_TRUE(v.GetValuePtr(1063, &pointer, r)) << v.GetLastVEStr();
        c.change();
        if (c.refused) {
            EXPECT_FALSE(readable());
            EXPECT_EQ(std::string(v.GetLastVEStr()),
                      "Error code 1: Error accessing file (" + path +
                          ": changed on disk since it was opened (rewritten))");
            const std::string copyPath = TempPath("copy.stf");
            EXPECT_FALSE(v.SaveSession(copyPath.c_str(), r));
            EXPECT_FALSE(std::filesystem::exists(copyPath));
        } else {
            EXPECT_TRUE(readable()) << v.GetLastVEStr();
        }
        EXPECT_TRUE(v.CloseSession(r));
    }
}

// A file whose writers the watch cannot see (here a FUSE disk whose server changes what it
// serves, as another machine writing into a share does) is checked by its times: a rewrite of
// the same length with a later modification time, or with only its change time later, is
// refused, naming what moved and that only the times could tell; a file its server left as it
// was is not. Another run its server renamed over the name, which such a file system then
// serves as the open file, is told as another file, not as this one cut short or rewritten,
// also where the file system numbers its own files and gives it the first one's number, and
// where the kernel kept the first one's size and times until a read found the other's end, and
// where the server refuses the start's direct re-read with EINVAL; the run itself cut short by
// its server keeps its start and is told as cut short.
TEST_F(DeferredFile, AFileTheWatchCannotSeeIsCheckedByItsTimes)
{
    const uint32_t size = 256 * 1024;
    std::vector<uint8_t> samples(size);
    for (uint32_t i = 0; i < size; ++i)
        samples[i] = static_cast<uint8_t>(i * 3 + (i >> 9) + 7);
    const SavedRun run = SaveRun(v, samples, TempPath("run.stf"));
    const std::string flipped(1, char(~samples[size / 2]));
    std::vector<uint8_t> shorterSamples(samples.begin(), samples.begin() + size / 4);
    shorterSamples[0] ^= 1;
    const SavedRun shorter = SaveRun(v, shorterSamples, TempPath("shorter.stf"));
    std::vector<uint8_t> equalSamples(samples);
    equalSamples[size / 2] ^= 1;
    const SavedRun equal = SaveRun(v, equalSamples, TempPath("equal.stf"));
    SavedRun cut = run;
    cut.bytes.resize(run.bytes.size() / 2);
    const int64_t start = FuseDisk::kStartTime;
    const std::string timesOnly = "; checked by its times only, as its file system is not known "
                                  "to be local))";
    const std::string replaced = "replaced by another file of its name))";
    const struct
    {
        const char* what;
        const SavedRun* served; // the bytes its server serves afterwards; null: the run's
        uint64_t number;        // the number it serves them under; 0: the run's own
        bool rewritten;
        int64_t modified, changed;
        std::string error;             // empty: readable
        uint64_t attributeSeconds = 0; // how long the kernel keeps the size and times
        FuseDisk::DirectRefused direct = FuseDisk::DirectRefused::Never;
    } cases[] = {
        {"rewritten by its server, a later modification time", nullptr, 0, true, start + 5,
         start + 5, "its modification time moved: a write or a touch" + timesOnly},
        {"rewritten by its server, its modification time put back", nullptr, 0, true, start,
         start + 5,
         "its change time moved: a change of its mode, links, name or attributes, or a write" +
             timesOnly},
        {"left as it was", nullptr, 0, false, start, start, ""},
        {"a shorter run renamed over it by its server", &shorter, 3, false, start + 5, start + 5,
         replaced},
        {"a run of its length renamed over it by its server", &equal, 3, false, start + 5,
         start + 5, replaced},
        {"a shorter run renamed over it, under the first one's number", &shorter, 0, false,
         start + 5, start + 5, replaced},
        {"a shorter run renamed over it, its size and times kept by the kernel", &shorter, 0, false,
         start, start, replaced, 3600},
        {"cut short by its server", &cut, 0, false, start + 5, start + 5, "cut short))"},
        {"cut short, its size and times kept by the kernel", &cut, 0, false, start, start,
         "cut short))", 3600},
        // A server whose own disk has no direct reads refuses them, at the open or at the read:
        // the start is read again through a plain opening, which reaches the file served now.
        {"a shorter run renamed over it, under the first one's number, direct reads refused at "
         "the read",
         &shorter, 0, false, start + 5, start + 5, replaced, 0, FuseDisk::DirectRefused::AtRead},
        {"a shorter run renamed over it, under the first one's number, direct reads refused at "
         "the open",
         &shorter, 0, false, start + 5, start + 5, replaced, 0, FuseDisk::DirectRefused::AtOpen},
        {"cut short by its server, direct reads refused at the read", &cut, 0, false, start + 5,
         start + 5, "cut short))", 0, FuseDisk::DirectRefused::AtRead},
        {"cut short by its server, direct reads refused at the open", &cut, 0, false, start + 5,
         start + 5, "cut short))", 0, FuseDisk::DirectRefused::AtOpen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FuseDisk disk(run.bytes, "run.stf", c.attributeSeconds);
        if (std::string why; !disk.Mount(why))
            GTEST_SKIP() << "no FUSE file system can be mounted here: " << why;
        int32_t r = -1;
        ASSERT_TRUE(v.OpenSession(disk.Path().c_str(), &r)) << v.GetLastVEStr();
        ASSERT_TRUE(v.OpenItem(135, 0, r));
        void* pointer = nullptr;
        ASSERT_TRUE(v.GetValuePtr(1063, &pointer, r)) << v.GetLastVEStr();
        struct stat own = {};
        ASSERT_EQ(::stat(disk.Path().c_str(), &own), 0);
        if (c.rewritten)
            disk.Serve(run.samplesAt + size / 2, flipped);
        if (c.served)
            disk.ReplaceWith(c.served->bytes, c.number != 0 ? c.number : own.st_ino);
        disk.SetTimes(c.modified, c.changed);
        disk.RefuseDirect(c.direct);
        std::vector<uint8_t> copy(size);
        if (c.error.empty()) {
            EXPECT_TRUE(v.GetValue(1063, copy.data(), r)) << v.GetLastVEStr();
            EXPECT_TRUE(copy == samples);
        } else {
            EXPECT_FALSE(v.GetValue(1063, copy.data(), r));
            EXPECT_EQ(std::string(v.GetLastVEStr()),
                      "Error code 1: Error accessing file (" + disk.Path() +
                          ": changed on disk since it was opened (" + c.error);
        }
        // The server was asked for a direct read, and refused it.
        EXPECT_EQ(disk.DirectReadsRefused() > 0, c.direct != FuseDisk::DirectRefused::Never);
        EXPECT_TRUE(v.CloseSession(r));
    }
}

// Events lost to a full queue of the watch (another run written into very often, an overflow)
// may have been a write into the open run: its times stand in, so a write with its times put
// back is still refused, naming why. A session opened afterwards is watched afresh.
TEST_F(DeferredFile, EventsLostToAFullQueueLeaveTheTimesToTell)
{
    int queue = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queue;
    if (queue <= 0 || queue > 1000000)
        GTEST_SKIP() << "the watch's queue holds " << queue << " events";
    const uint32_t size = 64 * 1024;
    std::vector<uint8_t> samples(size);
    for (uint32_t i = 0; i < size; ++i)
        samples[i] = static_cast<uint8_t>(i * 5 + (i >> 8) + 1);
    const std::string path = TempPath("run.stf");
    const std::string busy = TempPath("busy.stf");
    const SavedRun run = SaveRun(v, samples, path);
    SaveRun(v, samples, busy);
    int32_t r = -1, other = -1;
    ASSERT_TRUE(v.OpenSession(path.c_str(), &r)) << v.GetLastVEStr();
    ASSERT_TRUE(v.OpenSession(busy.c_str(), &other)) << v.GetLastVEStr();
    ASSERT_TRUE(v.OpenItem(135, 0, r));
    // Writes and changes of mode by turns, which the queue cannot merge, past what it holds.
    const int fd = ::open(busy.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i <= queue; ++i) {
        ASSERT_EQ(::pwrite(fd, "x", 1, 0), 1);
        ASSERT_EQ(::fchmod(fd, (i & 1) ? 0600 : 0644), 0);
    }
    ::close(fd);
    PassChangeTime(path);
    WriteInPlace(path, run.samplesAt + 10, std::string(1, char(~samples[10])));
    std::vector<uint8_t> copy(size);
    EXPECT_FALSE(v.GetValue(1063, copy.data(), r));
    EXPECT_EQ(std::string(v.GetLastVEStr()),
              "Error code 1: Error accessing file (" + path +
                  ": changed on disk since it was opened (its change time moved: a change of its "
                  "mode, links, name or attributes, or a write; checked by its times only, as the "
                  "watch of the file lost events))");
    int32_t late = -1;
    ASSERT_TRUE(v.OpenSession(path.c_str(), &late)) << v.GetLastVEStr();
    ASSERT_TRUE(v.OpenItem(135, 0, late));
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    EXPECT_TRUE(v.GetValue(1063, copy.data(), late)) << v.GetLastVEStr();
    EXPECT_EQ(copy[10], uint8_t(~samples[10]));
    EXPECT_TRUE(v.CloseSession(late));
    EXPECT_TRUE(v.CloseSession(other));
    EXPECT_TRUE(v.CloseSession(r));
}

// A write into the run while one session holds it and reads nothing is that session's: a
// session opened afterwards reads the file as it then is, and is not refused for it.
TEST_F(DeferredFile, ASessionOpenedAfterAWriteTakesNoneOfAnothersEvents)
{
    const uint32_t size = 64 * 1024;
    std::vector<uint8_t> samples(size);
    for (uint32_t i = 0; i < size; ++i)
        samples[i] = static_cast<uint8_t>(i * 7 + (i >> 8) + 3);
    const std::string path = TempPath("run.stf");
    const SavedRun run = SaveRun(v, samples, path);
    int32_t first = -1, second = -1;
    ASSERT_TRUE(v.OpenSession(path.c_str(), &first)) << v.GetLastVEStr();
    WriteInPlace(path, run.samplesAt + 10, std::string(1, char(~samples[10])));
    ASSERT_TRUE(v.OpenSession(path.c_str(), &second)) << v.GetLastVEStr();
    ASSERT_TRUE(v.OpenItem(135, 0, second));
    std::vector<uint8_t> copy(size);
    EXPECT_TRUE(v.GetValue(1063, copy.data(), second)) << v.GetLastVEStr();
    EXPECT_EQ(copy[10], uint8_t(~samples[10]));
    ASSERT_TRUE(v.OpenItem(135, 0, first));
    EXPECT_FALSE(v.GetValue(1063, copy.data(), first));
    EXPECT_NE(std::string(v.GetLastVEStr()).find("(rewritten)"), std::string::npos);
    EXPECT_TRUE(v.CloseSession(second));
    EXPECT_TRUE(v.CloseSession(first));
}

// A program holding pointers to many values of a run asks for one of them to learn whether
// all still hold (a redraw, once a run): the library looks at the file once for all of them,
// and an ask for any value of the run, even one read at the open, is refused when the file
// changed or a page of another value could not be read from its disk.
TEST_F(DeferredFile, OneAskLooksAtTheFileOnceForEveryValueMappedFromIt)
{
    constexpr int kValues = 9;
    const uint32_t size = 256 * 1024;
    std::vector<std::vector<uint8_t>> samples(kValues, std::vector<uint8_t>(size));
    const int32_t h = New();
    Text(1002, "run", h);
    ASSERT_TRUE(v.InsertItemBlocks(135, kValues, h));
    for (int k = 0; k < kValues; ++k) {
        for (uint32_t i = 0; i < size; ++i)
            samples[size_t(k)][i] = static_cast<uint8_t>(i * (k + 3) + (i >> 9) + k);
        ASSERT_TRUE(v.OpenItem(135, k, h));
        ASSERT_TRUE(v.InsertData(size, samples[size_t(k)].data(), h));
        ASSERT_TRUE(v.CloseItem(h));
    }
    const std::string saved = TempPath("run.stf");
    ASSERT_TRUE(v.SaveSession(saved.c_str(), h)) << v.GetLastVEStr();
    const std::string bytes = ReadFile(saved);
    const size_t lastAt =
        bytes.find(std::string(samples.back().begin(), samples.back().begin() + 64), 0);
    ASSERT_NE(lastAt, std::string::npos);
    enum Change
    {
        None,
        LaterTime,
        PageUnreadable, // a page of the last value
    };
    for (const Change change : {None, LaterTime, PageUnreadable}) {
        SCOPED_TRACE("change " + std::to_string(change));
        FuseDisk disk(bytes, "run.stf", 0);
        if (std::string why; !disk.Mount(why))
            GTEST_SKIP() << "no FUSE file system can be mounted here: " << why;
        int32_t r = -1;
        ASSERT_TRUE(v.OpenSession(disk.Path().c_str(), &r)) << v.GetLastVEStr();
        std::vector<const uint8_t*> pointers;
        for (int k = 0; k < kValues; ++k) {
            ASSERT_TRUE(v.OpenItem(135, k, r));
            void* pointer = nullptr;
            ASSERT_TRUE(v.GetValuePtr(1063, &pointer, r)) << v.GetLastVEStr();
            pointers.push_back(static_cast<const uint8_t*>(pointer));
            ASSERT_TRUE(v.CloseItem(r));
        }
        std::string error;
        if (change == LaterTime) {
            disk.SetTimes(FuseDisk::kStartTime + 5, FuseDisk::kStartTime + 5);
            error = ": changed on disk since it was opened (its modification time moved: a "
                    "write or a touch; checked by its times only, as its file system is not "
                    "known to be local)";
        } else if (change == PageUnreadable) {
            // Past what the open read of the file around the value's start.
            disk.FailReads(lastAt + size * 3 / 4, lastAt + size * 3 / 4 + 1);
            const size_t page = ((lastAt + size * 3 / 4) & ~size_t(4095)) - lastAt;
            EXPECT_EQ(pointers.back()[page], 0) << "read as zeros";
            error = ": could not be read from its disk";
        }
        ASSERT_TRUE(v.OpenItem(135, 0, r));
        const int looks = disk.Looks();
        void* pointer = nullptr;
        EXPECT_EQ(v.GetValuePtr(1063, &pointer, r), error.empty());
        if (change == None) {
            EXPECT_EQ(disk.Looks() - looks, 1) << "the file looked at once for " << kValues;
            EXPECT_EQ(pointer, pointers.front());
        } else {
            EXPECT_EQ(std::string(v.GetLastVEStr()),
                      "Error code 1: Error accessing file (" + disk.Path() + error + ")");
        }
        // Any value of the run: one read at the open too.
        ASSERT_TRUE(v.GotoRoot(r));
        EXPECT_EQ(v.GetValuePtr(1002, &pointer, r), error.empty());
        EXPECT_TRUE(v.CloseSession(r));
    }
}

// The bus error handler behind mapped samples, seen from a program that has a handler of its
// own, or the default, or ignores the signal.
std::atomic<int> gForeignCalls{0};
std::atomic<int> gForeignCode{0};

void ForeignHandler(int, siginfo_t* info, void*)
{
    ++gForeignCalls;
    gForeignCode = info ? info->si_code : 0;
}

struct sigaction BusAction()
{
    struct sigaction now = {};
    sigaction(SIGBUS, nullptr, &now);
    return now;
}

bool IsForeign(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == ForeignHandler;
}

// Sets the program's action for the bus error while it lives, the one before put back after.
class ProgramBusAction
{
public:
    // ForeignHandler.
    ProgramBusAction()
    {
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        action.sa_sigaction = ForeignHandler;
        action.sa_flags = SA_SIGINFO;
        sigaction(SIGBUS, &action, &before_);
    }
    // SIG_DFL or SIG_IGN.
    explicit ProgramBusAction(void (*plain)(int))
    {
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        action.sa_handler = plain;
        sigaction(SIGBUS, &action, &before_);
    }
    ~ProgramBusAction() { sigaction(SIGBUS, &before_, nullptr); }

private:
    struct sigaction before_ = {};
};

// A bus error as the system raises it for a fault of that kind at that address.
void SendBusError(int code, void* address)
{
    siginfo_t info = {};
    info.si_signo = SIGBUS;
    info.si_code = code;
    info.si_addr = address;
    ASSERT_EQ(syscall(SYS_rt_sigqueueinfo, getpid(), SIGBUS, &info), 0) << std::strerror(errno);
}

bool FileMapped(const std::string& path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.size() >= path.size() &&
            line.compare(line.size() - path.size(), path.size(), path) == 0)
            return true;
    }
    return false;
}

class MappedBytes : public VelmoraTest
{
protected:
    static constexpr uint32_t kSize = 256 * 1024;

    MappedBytes() : samples_(kSize)
    {
        for (uint32_t i = 0; i < kSize; ++i)
            samples_[i] = static_cast<uint8_t>(i * 11 + (i >> 10) + 3);
    }
    // A run saved to name and opened again, its samples in use; returns the session, with
    // the samples' address in samples.
    int32_t OpenRun(const std::string& name, uint8_t*& samples)
    {
        const int32_t h = New();
        Child(135, h);
        EXPECT_TRUE(v.InsertData(kSize, samples_.data(), h));
        const std::string path = TempPath(name);
        EXPECT_TRUE(v.SaveSession(path.c_str(), h)) << v.GetLastVEStr();
        EXPECT_TRUE(v.CloseSession(h));
        int32_t r = -1;
        EXPECT_TRUE(v.OpenSession(path.c_str(), &r)) << v.GetLastVEStr();
        EXPECT_TRUE(v.OpenItem(135, 0, r));
        void* pointer = nullptr;
        EXPECT_TRUE(v.GetValuePtr(1063, &pointer, r)) << v.GetLastVEStr();
        samples = static_cast<uint8_t*>(pointer);
        return r;
    }
    // Whether the run's samples read as saved, by the pointer and through the library.
    bool Intact(int32_t r, const uint8_t* samples)
    {
        std::vector<uint8_t> copy(kSize);
        return samples && std::memcmp(samples, samples_.data(), kSize) == 0 &&
               v.GetValue(1063, copy.data(), r) && copy == samples_;
    }

    std::vector<uint8_t> samples_;
};

// A bus signal another program sends (kill, a queued signal, a thread's tgkill), even one
// naming a page of the samples or a page past the cut end of their file, and a fault outside
// the samples go to the program's own handler: no page is replaced by zeros, nothing is called
// cut or unreadable, and the handler stays for the faults that are its own. Once no samples
// are mapped, the program's handler is back in place.
TEST_F(MappedBytes, SentSignalsAndFaultsElsewhereGoToTheActionBefore)
{
    const ProgramBusAction program;
    uint8_t* samples = nullptr;
    const int32_t r = OpenRun("run.stf", samples);
    ASSERT_TRUE(FileMapped(TempPath("run.stf")));
    ASSERT_FALSE(IsForeign(BusAction())) << "the library's handler in place";
    uint8_t* page = samples + kSize / 2;
    uint8_t* pastCut = samples + kSize - 1;
    int elsewhere = 0;
    const struct
    {
        const char* what;
        std::function<void()> send;
        int code;
        bool cut; // the file cut before it is sent
    } cases[] = {
        {"sent by kill", [] { kill(getpid(), SIGBUS); }, SI_USER, false},
        {"queued at a sample", [&] { SendBusError(SI_QUEUE, page); }, SI_QUEUE, false},
        {"sent to the thread", [] { syscall(SYS_tgkill, getpid(), gettid(), SIGBUS); }, SI_TKILL,
         false},
        {"an address fault elsewhere", [&] { SendBusError(BUS_ADRERR, &elsewhere); }, BUS_ADRERR,
         false},
        {"an object error elsewhere", [&] { SendBusError(BUS_OBJERR, &elsewhere); }, BUS_OBJERR,
         false},
        {"queued past the cut end", [&] { SendBusError(SI_QUEUE, pastCut); }, SI_QUEUE, true},
        {"an address fault elsewhere after the cut", [&] { SendBusError(BUS_ADRERR, &elsewhere); },
         BUS_ADRERR, true},
        {"sent by kill after the cut", [] { kill(getpid(), SIGBUS); }, SI_USER, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.cut && std::filesystem::file_size(TempPath("run.stf")) > kSize / 4)
            std::filesystem::resize_file(TempPath("run.stf"), kSize / 4);
        const int calls = gForeignCalls;
        c.send();
        EXPECT_EQ(gForeignCalls, calls + 1);
        EXPECT_EQ(gForeignCode, c.code);
        EXPECT_FALSE(IsForeign(BusAction())) << "the handler left";
        if (!c.cut) {
            EXPECT_TRUE(Intact(r, samples)) << v.GetLastVEStr();
        }
    }
    // The page past the cut end still is the file's, not zeros put there by a sent signal:
    // read now, it faults, and the fault is the handler's own.
    const int calls = gForeignCalls;
    EXPECT_EQ(*pastCut, 0);
    EXPECT_EQ(gForeignCalls, calls);
    std::vector<uint8_t> copy(kSize);
    EXPECT_FALSE(v.GetValue(1063, copy.data(), r));
    EXPECT_NE(std::string(v.GetLastVEStr()).find("(cut short)"), std::string::npos);
    EXPECT_TRUE(v.CloseSession(r));
    EXPECT_TRUE(IsForeign(BusAction())) << "the program's handler not put back";
}

// Any fault the system raises on a page of mapped samples is the handler's, whatever its kind
// and whether the file still holds the page: a disk that fails to read a page the file holds
// must not end the program any more than a cut does. The page reads as zeros, and the samples,
// their copies and a save are refused, naming the file and why: cut short, or not readable
// from its disk. A copy that grew the file back between the fault and the handler's look is a
// change of the file.
TEST_F(MappedBytes, EveryFaultOnMappedSamplesIsTheHandlers)
{
    const ProgramBusAction program;
    const int codes[] = {BUS_ADRALN, BUS_ADRERR, BUS_OBJERR, BUS_MCEERR_AR, BUS_MCEERR_AO};
    enum Where
    {
        Held,    // a page the file holds
        PastCut, // a page past the end of the file cut since
        GrownBack,
    };
    for (const Where where : {Held, PastCut, GrownBack}) {
        for (const int code : codes) {
            SCOPED_TRACE("code " + std::to_string(code) + " where " + std::to_string(where));
            const std::string name = "fault" + std::to_string(code) + std::to_string(where);
            uint8_t* samples = nullptr;
            const int32_t r = OpenRun(name, samples);
            const std::string path = TempPath(name);
            const std::string bytes = ReadFile(path);
            // A whole page of the samples near their end.
            auto* page = reinterpret_cast<uint8_t*>(
                (reinterpret_cast<uintptr_t>(samples + kSize - 8192) + 4095) & ~uintptr_t(4095));
            if (where != Held)
                std::filesystem::resize_file(path, kSize / 4);
            if (where == GrownBack)
                WriteFile(path, bytes);
            const int calls = gForeignCalls;
            SendBusError(code, page);
            EXPECT_EQ(gForeignCalls, calls) << "passed on";
            EXPECT_EQ(page[0], 0);
            EXPECT_EQ(page[4095], 0);
            const std::string error = where == Held      ? ": could not be read from its disk"
                                      : where == PastCut ? ": changed on disk since it was "
                                                           "opened (cut short)"
                                                         : ": changed on disk since it was "
                                                           "opened (rewritten)";
            std::vector<uint8_t> copy(kSize);
            EXPECT_FALSE(v.GetValue(1063, copy.data(), r));
            EXPECT_EQ(std::string(v.GetLastVEStr()),
                      "Error code 1: Error accessing file (" + path + error + ")");
            const int32_t other = New();
            EXPECT_FALSE(v.CopyContents(r, other));
            const std::string copyPath = TempPath("copy.stf");
            EXPECT_FALSE(v.SaveSession(copyPath.c_str(), r));
            EXPECT_FALSE(std::filesystem::exists(copyPath));
            EXPECT_TRUE(v.CloseSession(other));
            EXPECT_TRUE(v.CloseSession(r));
        }
    }
}

// A run on a disk that stops reading (a stick pulled, a share gone, a bad sector), served by a
// file system of this process whose reads fail past a point: the samples' pages the disk
// cannot give read as zeros instead of a bus error that would end the program, and the
// samples, their copies and a save are refused, naming the file and its disk.
TEST_F(MappedBytes, PagesItsDiskCannotReadAreZerosAndTheRunRefused)
{
    const std::string saved = TempPath("run.stf");
    const SavedRun run = SaveRun(v, samples_, saved);
    FuseDisk disk(run.bytes, "run.stf");
    if (std::string why; !disk.Mount(why))
        GTEST_SKIP() << "no FUSE file system can be mounted here: " << why;
    int32_t r = -1;
    ASSERT_TRUE(v.OpenSession(disk.Path().c_str(), &r)) << v.GetLastVEStr();
    ASSERT_TRUE(v.OpenItem(135, 0, r));
    void* pointer = nullptr;
    ASSERT_TRUE(v.GetValuePtr(1063, &pointer, r)) << v.GetLastVEStr();
    const auto* samples = static_cast<const uint8_t*>(pointer);
    ASSERT_EQ(0, std::memcmp(samples, samples_.data(), kSize / 2)) << "the first half read";
    disk.FailReads(run.samplesAt + kSize / 2, run.bytes.size());
    // The whole pages past the point; the last page of the samples holds the start of the
    // tree after them, which the open has read.
    const size_t from = ((run.samplesAt + kSize / 2 + 4095) & ~size_t(4095)) - run.samplesAt;
    const size_t to = ((run.samplesAt + kSize) & ~size_t(4095)) - run.samplesAt;
    size_t zeros = 0;
    for (size_t i = from; i < to; ++i)
        zeros += samples[i] == 0;
    EXPECT_EQ(zeros, to - from);
    EXPECT_GT(disk.FailedReads(), 0);
    std::vector<uint8_t> copy(kSize);
    EXPECT_FALSE(v.GetValue(1063, copy.data(), r));
    const std::string error =
        "Error code 1: Error accessing file (" + disk.Path() + ": could not be read from its disk)";
    EXPECT_EQ(std::string(v.GetLastVEStr()), error);
    const std::string copyPath = TempPath("copy.stf");
    EXPECT_FALSE(v.SaveSession(copyPath.c_str(), r));
    EXPECT_EQ(std::string(v.GetLastVEStr()), error);
    EXPECT_FALSE(std::filesystem::exists(copyPath));
    EXPECT_TRUE(v.CloseSession(r));
}

// The disk stops reading before any page of the samples was touched, and their first use is a
// copy out of them: the check before the copy finds the file as it was, and the copy meets the
// pages the disk cannot give only while it runs, reading them as zeros. The value read, and a
// copy of the run's samples into another session whole or as an item, are refused, naming the
// file and its disk, and the other session is left without zeros to save. A save of the run
// (whose write from the pages fails without reading them) is refused the same way and writes
// nothing. The same first copies on the disk reading again give the samples.
TEST_F(MappedBytes, ACopyThatFirstMeetsPagesItsDiskCannotReadIsRefused)
{
    const SavedRun run = SaveRun(v, samples_, TempPath("run.stf"));
    FuseDisk disk(run.bytes, "run.stf");
    if (std::string why; !disk.Mount(why))
        GTEST_SKIP() << "no FUSE file system can be mounted here: " << why;
    enum Copy
    {
        Value,    // GetValue
        Contents, // CopyContents into a new session
        Item,     // CopyBlocks into a new session
        Save,     // SaveSession under a new name
        SaveOver, // SaveSessionOver where no file is
    };
    struct Case
    {
        Copy copy;
        bool failing;
        int32_t run = -1;
    };
    std::vector<Case> cases;
    for (const bool failing : {true, false}) {
        for (const Copy copy : {Value, Contents, Item, Save, SaveOver})
            cases.push_back({copy, failing});
    }
    // Every run opened while the disk reads: only the open has touched the file.
    for (Case& c : cases) {
        ASSERT_TRUE(v.OpenSession(disk.Path().c_str(), &c.run)) << v.GetLastVEStr();
        ASSERT_TRUE(v.OpenItem(135, 0, c.run));
    }
    const std::string error =
        "Error code 1: Error accessing file (" + disk.Path() + ": could not be read from its disk)";
    const auto copyOut = [&](const Case& c, std::vector<uint8_t>& bytes) {
        bytes.assign(kSize, 0xEE);
        if (c.copy == Value)
            return v.GetValue(1063, bytes.data(), c.run);
        if (c.copy == Save || c.copy == SaveOver) {
            const std::string saved = TempPath("saved" + std::to_string(c.run) + ".stf");
            const bool written = c.copy == Save ? v.SaveSession(saved.c_str(), c.run)
                                                : v.SaveSessionOver(saved.c_str(), -1, c.run);
            if (!written) {
                EXPECT_EQ(std::string(v.GetLastVEStr()), error);
                EXPECT_FALSE(std::filesystem::exists(saved));
                return false;
            }
            int32_t again = -1;
            const bool read = v.OpenSession(saved.c_str(), &again) && v.OpenItem(135, 0, again) &&
                              v.GetValue(1063, bytes.data(), again);
            EXPECT_TRUE(v.CloseSession(again));
            return read;
        }
        const int32_t other = New();
        const bool copied =
            c.copy == Contents ? v.CopyContents(c.run, other) : v.CopyBlocks(c.run, other);
        const std::string said = v.GetLastVEStr();
        uint16_t items = 0;
        EXPECT_TRUE(v.GetItemCount(135, &items, other));
        EXPECT_EQ(items, c.copy == Item && copied ? 1 : 0);
        if (c.copy == Item && copied) {
            EXPECT_TRUE(v.OpenItem(135, 0, other));
        }
        const bool read = v.GetValue(1063, bytes.data(), other);
        EXPECT_EQ(read, copied) << "the other session holds samples after a refused copy";
        EXPECT_TRUE(v.CloseSession(other));
        if (!copied) {
            EXPECT_EQ(said, error);
        }
        return copied && read;
    };
    disk.FailReads(run.samplesAt + kSize / 2, run.bytes.size());
    for (const Case& c : cases) {
        if (!c.failing)
            continue;
        SCOPED_TRACE("copy " + std::to_string(c.copy) + " from a disk that fails");
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(copyOut(c, bytes));
        if (c.copy == Value) {
            EXPECT_EQ(std::string(v.GetLastVEStr()), error);
        }
        EXPECT_TRUE(v.CloseSession(c.run));
    }
    EXPECT_GT(disk.FailedReads(), 0);
    disk.FailReads(~uint64_t(0), ~uint64_t(0));
    for (const Case& c : cases) {
        if (c.failing)
            continue;
        SCOPED_TRACE("copy " + std::to_string(c.copy) + " from a disk that reads");
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(copyOut(c, bytes)) << v.GetLastVEStr();
        EXPECT_TRUE(bytes == samples_);
        EXPECT_TRUE(v.CloseSession(c.run));
    }
}

// A bus signal sent to a program that ignores it is dropped and the handler stays; one sent to
// a program without a handler ends it, as it would without mapped samples.
TEST_F(MappedBytes, ASentBusSignalDoesWhatTheActionBeforeWould)
{
    {
        const ProgramBusAction ignored(SIG_IGN);
        uint8_t* samples = nullptr;
        const int32_t r = OpenRun("ignored.stf", samples);
        const struct sigaction handler = BusAction();
        ASSERT_NE(handler.sa_handler, SIG_IGN);
        kill(getpid(), SIGBUS);
        SendBusError(SI_QUEUE, samples);
        EXPECT_EQ(BusAction().sa_sigaction, handler.sa_sigaction) << "the handler left";
        EXPECT_TRUE(Intact(r, samples));
        // Still there for a cut.
        std::filesystem::resize_file(TempPath("ignored.stf"), kSize / 4);
        EXPECT_EQ(samples[kSize - 1], 0);
        EXPECT_FALSE(Intact(r, samples));
        EXPECT_TRUE(v.CloseSession(r));
        EXPECT_EQ(BusAction().sa_handler, SIG_IGN);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const ProgramBusAction standard(SIG_DFL);
            uint8_t* samples = nullptr;
            OpenRun("default.stf", samples);
            kill(getpid(), SIGBUS);
            _exit(0);
        },
        ::testing::KilledBySignal(SIGBUS), "");
}

// Another handler put in place of the library's after it mapped samples would not survive a
// cut of them: samples asked for from then on are read, and the other handler stays.
TEST_F(MappedBytes, AnotherHandlerInPlaceOfOursMeansReading)
{
    uint8_t* first = nullptr;
    const int32_t a = OpenRun("first.stf", first);
    ASSERT_TRUE(FileMapped(TempPath("first.stf")));
    {
        const ProgramBusAction program;
        uint8_t* second = nullptr;
        const int32_t b = OpenRun("second.stf", second);
        EXPECT_FALSE(FileMapped(TempPath("second.stf")));
        std::filesystem::resize_file(TempPath("second.stf"), kSize / 4);
        EXPECT_TRUE(Intact(b, second)) << "a copy read before the cut";
        EXPECT_TRUE(v.CloseSession(b));
        EXPECT_TRUE(v.CloseSession(a));
        EXPECT_TRUE(IsForeign(BusAction())) << "replaced when the last mapping went";
    }
}

// The library unloaded while samples are still mapped leaves no handler of its behind: the
// program's own is back, and a bus error reaches it instead of code no longer there.
TEST_F(MappedBytes, UnloadingTheLibraryPutsBackTheActionBefore)
{
    const ProgramBusAction program;
    uint8_t* samples = nullptr;
    OpenRun("run.stf", samples);
    ASSERT_TRUE(FileMapped(TempPath("run.stf")));
    v.library.Release();
    ASSERT_FALSE(LibraryMapped());
    EXPECT_FALSE(FileMapped(TempPath("run.stf")));
    EXPECT_TRUE(IsForeign(BusAction()));
    const int calls = gForeignCalls;
    kill(getpid(), SIGBUS);
    EXPECT_EQ(gForeignCalls, calls + 1);
    ASSERT_TRUE(v.Load());
}

TEST_F(VelmoraLibrary, SaveInTheMiddleOfAWalkKeepsTheCursor)
{
    int32_t h = New();
    ASSERT_TRUE(v.InsertItemBlocks(5, 3, h));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(v.OpenItem(5, i, h));
        Text(1002, "c" + std::to_string(i), h);
        ASSERT_TRUE(v.CloseItem(h));
    }
    ASSERT_TRUE(v.OpenItem(5, 0, h));
    ASSERT_TRUE(v.NextItem(h));
    ASSERT_TRUE(v.SaveSession(TempPath("walk.stf").c_str(), h));
    EXPECT_EQ(GetText(1002, h), "c1");
    ASSERT_TRUE(v.NextItem(h));
    EXPECT_EQ(GetText(1002, h), "c2");
    EXPECT_FALSE(v.NextItem(h));
    EXPECT_EQ(v.GetLastVE(), 6);
}

TEST_F(VelmoraLibrary, SaveToAnUnwritablePlaceFailsAndKeepsTheOldFile)
{
    int32_t h = New();
    Text(1002, "new", h);
    const std::string nowhere = TempPath("no/such/folder/x.stf");
    EXPECT_FALSE(v.SaveSession(nowhere.c_str(), h));
    EXPECT_EQ(v.GetLastVE(), 1);
    // The text names the file and the system's reason after the code's own words.
    EXPECT_EQ(std::string(v.GetLastVEStr()),
              "Error code 1: Error accessing file (cannot create a file beside " + nowhere +
                  ": No such file or directory)");
    // A blob without its size value cannot be written: the old file stays as it was.
    const std::string path = TempPath("old.stf");
    WriteFile(path, "old contents");
    uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(v.InsertData(4, bytes, h));
    ASSERT_TRUE(v.DeleteValue(1066, h));
    EXPECT_FALSE(v.SaveSession(path.c_str(), h));
    EXPECT_EQ(v.GetLastVE(), 1);
    EXPECT_EQ(ReadFile(path), "old contents");
}

TEST_F(VelmoraLibrary, ErrorTextsVersionAndOddSessionCalls)
{
    int32_t h = New();
    EXPECT_FALSE(v.GetValue(1002, nullptr, h));
    EXPECT_EQ(v.GetLastVE(), 7);
    EXPECT_STREQ(v.GetLastVEStr(), "Error code 7: The specified value could not be found");
    EXPECT_STREQ(v.GetVVersion(), "1.75");
    EXPECT_EQ(v.CancelSession(h), 0);
    EXPECT_EQ(v.GetLastVE(), 7) << "CancelSession leaves the code alone";
    uint8_t sum = 99;
    EXPECT_TRUE(v.GetCheckSum(&sum, h));
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(v.GetLastVE(), 7) << "GetCheckSum leaves the code alone";
}

TEST_F(VelmoraLibrary, LaterFeaturesFailCleanly)
{
    int32_t h = New();
    Child(5, h);
    const std::string path = TempPath("export.out");
    for (int16_t format : {3, 0, 99}) {
        EXPECT_FALSE(v.ExportSession(path.c_str(), format, h)) << format;
        EXPECT_EQ(v.GetLastVE(), 14) << format;
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    int64_t result = 5;
    EXPECT_FALSE(v.BuildFexxRecordTable(99, &result, h));
    EXPECT_EQ(v.GetLastVE(), 17);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(v.ExportZokiPSession(path.c_str(), 0, h, h));
    EXPECT_NE(v.GetLastVE(), 0);
}

TEST_F(VelmoraLibrary, CompressRoundTrip)
{
    std::string input;
    for (int i = 0; i < 2000; ++i)
        input += "channel " + std::to_string(i % 17) + ";";
    std::vector<uint8_t> packed(input.size() + 1), unpacked(input.size());
    int32_t n = v.Compress(input.data(), packed.data(), static_cast<int32_t>(input.size()));
    ASSERT_GT(n, 0);
    EXPECT_LT(n, static_cast<int32_t>(input.size()));
    int32_t m = v.DeCompress(packed.data(), unpacked.data(), n);
    ASSERT_EQ(m, static_cast<int32_t>(input.size()));
    EXPECT_EQ(0, std::memcmp(unpacked.data(), input.data(), input.size()));
    EXPECT_EQ(v.Compress(input.data(), packed.data(), -1), 0);
}

TEST_F(VelmoraLibrary, DecompressOfDamagedBlocksGivesMinusOne)
{
    // A damaged block must not read as a valid empty one: 0 is a real decoded size (a stored
    // empty block, or a compressed block of a control word without items).
    const std::vector<std::vector<uint8_t>> damaged = {
        {0x40, 0x80, 0x00, 0x01, 0x23}, // copy reaching before the output
        {0x40, 0x80, 0x00, 0x00},       // run item cut off
        {0x40, 0x00},                   // control word cut off
    };
    std::vector<uint8_t> out(8192);
    for (const auto& block : damaged) {
        EXPECT_EQ(v.DeCompress(block.data(), out.data(), static_cast<int32_t>(block.size())), -1)
            << block.size();
    }
    const uint8_t storedEmpty[] = {0x80};
    EXPECT_EQ(v.DeCompress(storedEmpty, out.data(), 1), 0);
    const uint8_t noItems[] = {0x40, 0x00, 0x00};
    EXPECT_EQ(v.DeCompress(noItems, out.data(), 3), 0);
}

} // namespace
} // namespace velmora::test
