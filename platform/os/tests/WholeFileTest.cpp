// The whole-file read on files, a folder, a pipe and a missing name made here.
#include "platform/os/WholeFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using qyr::os::ReadWholeFile;

namespace {

// Gives each test a folder of its own, named after the process id and the test, so that runs in
// parallel do not touch each other's files.
class WholeFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() /
                 ("wholefile-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that crashed never reached TearDown, and process ids come round again, so the
        // folder may already exist with old files.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Creates or overwrites a file in the test's folder and returns its path. The temporary stream
    // is closed at the end of its statement, so the bytes are written out before the caller reads
    // them.
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    fs::path folder;
};

} // namespace

TEST_F(WholeFile, GivesTheBytesOfFilesOfEverySize)
{
    std::string large(200000, '\0');
    // Since 7 is odd, i * 7 cut to one byte runs through all 256 values, zero included, before it
    // repeats.
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = char(i * 7);
    // The explicit length 3 keeps the byte after the zero; without it the string would end at "a".
    for (const std::string& bytes : {std::string(), std::string("a\0b", 3), large}) {
        const auto file = ReadWholeFile(Write("f.bin", bytes));
        EXPECT_TRUE(file.Ok()) << file.Reason();
        EXPECT_EQ(file.Text(), bytes);
    }
}

TEST_F(WholeFile, FailsWithTheSystemsReasonAndNoBytes)
{
    const std::string fifo = (folder / "pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct
    {
        std::string path;
        int error;
    } cases[] = {
        {(folder / "missing").string(), ENOENT},
        {folder.string(), EISDIR},
        {fifo, EINVAL}, // never blocks waiting for a writer
    };
    for (const auto& c : cases) {
        const auto file = ReadWholeFile(c.path);
        EXPECT_FALSE(file.Ok()) << c.path;
        EXPECT_EQ(file.error, c.error) << c.path;
        EXPECT_TRUE(file.bytes.empty()) << c.path;
        EXPECT_FALSE(file.Reason().empty());
        // The same reason without reading, and the message form that names the file.
        EXPECT_EQ(qyr::os::ReadProblem(c.path), file.Reason()) << c.path;
        EXPECT_EQ(qyr::os::UnreadableFile(c.path), c.path + ": " + file.Reason());
    }
    const std::string readable = Write("f.txt", "x");
    EXPECT_EQ(qyr::os::ReadProblem(readable), "");
    EXPECT_EQ(qyr::os::UnreadableFile(readable), "");
    // An empty reason leaves the bare name, without a colon.
    EXPECT_EQ(qyr::os::FileAndReason("a.mth", ""), "a.mth");
    EXPECT_EQ(qyr::os::TextFileAndReason("Bad file", "a.mth", "Is a directory"),
              "Bad file\na.mth: Is a directory");
    // Compares the system's own wording for ENOENT, so it depends on the messages being in
    // English.
    EXPECT_EQ(ReadWholeFile((folder / "missing").string()).Reason(), "No such file or directory");
}

TEST_F(WholeFile, StopsAfterTheLimit)
{
    const std::string path = Write("f.bin", std::string(10000, 'x'));
    // The limit counts bytes: 101 cuts the 10000 short, 10001 is more than there is and gives them
    // all, and 0 means no bytes, not "no limit".
    EXPECT_EQ(ReadWholeFile(path, 101).bytes.size(), 101u);
    EXPECT_EQ(ReadWholeFile(path, 10001).bytes.size(), 10000u);
    EXPECT_TRUE(ReadWholeFile(path, 0).bytes.empty());
}
