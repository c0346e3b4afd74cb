// File > Read in the running QyrLog: the entry is hidden but answers its key; the download
// window finds no link to start, says so and closes by itself, and no file is written.
#include "logprog/tests/QyrLogRunFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using qyr::tests::ReadFile;

namespace {

class TDownloadRun : public qyr::tests::QyrLogRunFixture
{
};

TEST_F(TDownloadRun, ReadKeyShowsTheDownloadWhichEndsWithoutAFile)
{
    ASSERT_EQ(RunScript("type Vorn99Form \\{Shift+F3}\n"
                        "let TDownload 20000\n"
                        "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TDownload|Downloading from ECU|"), std::string::npos) << log;
    EXPECT_NE(log.find("Error starting comms"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(folder / "program" / "QyrDownload.bin"));
}

} // namespace
