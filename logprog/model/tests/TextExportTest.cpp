/*
 * Exports channels of a test run as a text table and checks the lines, and checks that a failed
 * export names its file and leaves no output. The fixture writes a small run, opens it as a
 * session and builds a TDA over it, from which WriteTextExport takes the samples. Export splits
 * the written file into lines for the tests of the format. The last two tests build larger runs of
 * their own, because they need samples that are still in the file when it is changed or its disk
 * stops reading.
 */
#include "logprog/model/TextExport.h"

#include "filelib/tests/FuseDisk.h"
#include "logprog/model/ChannelSamples.h"

#include "logprog/model/ValidateSetup.h"
#include "platform/os/testsupport/ChangedOnDisk.h"
#include "testsupport/WatchedTempDir.h"
#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qyr::logmodel {
namespace {

namespace fs = std::filesystem;

// A 3-second file: "Engine Speed" at 10 ms (raw = 10 x sample number), and a channel with a
// 20-character name at 100 ms through gain 0.5 and offset -1.5.
class TextExport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process number and test name together keep tests that run at the same time in separate
        // folders.
        folder = fs::path(qyr::tests::WatchedTempDir()) /
                 ("textexport_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        ASSERT_TRUE(LoadVelmora());
        samples::TestLogContents contents;
        contents.runTime = 3000;
        samples::TestChannel rpm;
        rpm.name = "Engine Speed";
        rpm.rateIndex = 3;
        // Both ends count: 0 to 3000 ms in steps of 10 ms is 301 samples.
        for (int k = 0; k <= 300; ++k)
            rpm.raw.push_back(10 * k);
        samples::TestChannel longName;
        longName.name = "Twenty Char Channel!";
        longName.rateIndex = 6;
        longName.gain = 0.5;
        longName.offset = -1.5;
        // With gain 0.5 and offset -1.5 the raw value 3 at time 0 gives 0, 4 at 100 ms gives 0.5,
        // and 33 at 3000 ms gives 15. The tests expect these numbers.
        for (int k = 0; k <= 30; ++k)
            longName.raw.push_back(k + 3);
        contents.channels = {rpm, longName};
        const std::string file = (folder / "run.stf").string();
        ASSERT_TRUE(samples::WriteTestLog(file, contents));
        ASSERT_TRUE(vlm::OpenSession(file, session));
        vlm::GotoRoot(session);
        ASSERT_NE(DataFileKind(session), 0);
        // The TDA works on the open session, so it is made after the session and has to go before
        // it.
        tda = std::make_unique<TDA>(session);
        ASSERT_TRUE(tda->BuildConversionTables());
        // Channel numbers are looked up by name, since they are known only once the file is open.
        rpmChannel = tda->FindChannel("Engine Speed");
        longChannel = tda->FindChannel("Twenty Char Channel!");
        ASSERT_GE(rpmChannel, 0);
        ASSERT_GE(longChannel, 0);
    }
    void TearDown() override
    {
        // The order is the reverse of SetUp: the TDA first, then its session, then the library,
        // and last the folder with the file that the session had open.
        tda.reset();
        vlm::CloseSession(session);
        FreeVelmora();
        fs::remove_all(folder);
    }

    // Writes the table and returns its lines without their line ends. The file is read in binary
    // mode so that the CR LF pairs can be seen and checked.
    std::vector<std::string> Export(const TextExportRequest& request)
    {
        const std::string file = (folder / "out.txt").string();
        std::string error;
        EXPECT_TRUE(WriteTextExport(file, *tda, request, error)) << error;
        std::ifstream in(file, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        std::vector<std::string> lines;
        size_t pos = 0;
        // Moves past each CR LF in turn. Text after the last pair would leave pos short of the
        // end, which the check below reports.
        for (size_t end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2)
            lines.push_back(text.substr(pos, end - pos));
        EXPECT_EQ(pos, text.size()) << "every line ends in CR LF";
        return lines;
    }

    fs::path folder;
    SessionHandle session = DefaultSession;
    std::unique_ptr<TDA> tda;
    int32_t rpmChannel = -1, longChannel = -1;
};

// The line count includes the header. From 0 to 20 ms in steps of 10 there are three rows, so four
// lines; from 1000 to 2000 in steps of 100 there are eleven, so twelve. An end at 25 ms gives the
// rows 0, 10 and 20.
TEST_F(TextExport, WritesTheTableAsAsked)
{
    const struct
    {
        const char* what;
        TextExportRequest request;
        std::vector<std::string> first; // the header and the first lines
        size_t lineCount;
        std::string last;
    } cases[] = {
        {"empty channel list",
         {{}, 0, 20, 10, false},
         {"       Time/s\t", "        0.000\t", "        0.010\t"},
         4,
         "        0.020\t"},
        {"zoom 1000..2000 at 100 ms, end included",
         {{0}, 1000, 2000, 100, false},
         {"       Time/s\t Engine Speed\t", "        1.000\t   1000.00000\t"},
         12,
         "        2.000\t   2000.00000\t"},
        {"raw 16-bit channel",
         {{0}, 0, 10, 10, true},
         {"       Time/s\t Engine Speed\t", "        0.000\t            0\t"},
         3,
         "        0.010\t           10\t"},
        {"a 20-character name written whole, real values",
         {{1}, 0, 100, 100, false},
         {"       Time/s\tTwenty Char Channel!\t", "        0.000\t      0.00000\t"},
         3,
         "        0.100\t      0.50000\t"},
        {"an end off the step stops before it", {{}, 0, 25, 10, false}, {}, 4, "        0.020\t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextExportRequest request = c.request;
        // The table above says 0 for the engine speed and 1 for the long name; these are replaced
        // by the numbers found in SetUp.
        for (int32_t& channel : request.channels)
            channel = channel == 0 ? rpmChannel : longChannel;
        const auto lines = Export(request);
        // An ASSERT, because the loop below indexes the lines and last() needs at least one.
        ASSERT_EQ(lines.size(), c.lineCount);
        for (size_t i = 0; i < c.first.size(); ++i)
            EXPECT_EQ(lines[i], c.first[i]);
        EXPECT_EQ(lines.back(), c.last);
    }
}

TEST_F(TextExport, NumbersTakeAPointWhateverTheLocale)
{
    // Copied into a string, as the next setlocale call may overwrite the text its pointer leads
    // to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const auto lines = Export({{rpmChannel, longChannel}, 0, 3000, 100, false});
    // Restored before the skip and before the checks, since the locale belongs to the whole
    // process and would otherwise stay changed for later tests.
    std::setlocale(LC_ALL, previous.c_str());
    if (!comma)
        GTEST_SKIP() << "no comma-decimal locale installed";
    // The header and 31 rows, 0 to 3000 ms in steps of 100.
    ASSERT_EQ(lines.size(), 32u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find(','), std::string::npos) << line;
    // The last row holds raw 3000 for the engine speed and 33 x 0.5 - 1.5 = 15 for the other
    // channel.
    EXPECT_EQ(lines[31], "        3.000\t   3000.00000\t     15.00000\t");
}

TEST_F(TextExport, AFailedWriteNamesTheFileAndLeavesNothing)
{
    // The folder "missing" is never made, so the file cannot be created.
    const std::string file = (folder / "missing" / "out.txt").string();
    std::string error;
    EXPECT_FALSE(WriteTextExport(file, *tda, {{rpmChannel}, 0, 1000, 10, false}, error));
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(file));
}

// Samples of a file cut or rewritten in place (its time put back) since the open are not
// exported, whether read before the change (the pages past the cut would be zeros, the others
// the new bytes) or not (the export itself would read them as none, a table of zeros). The
// export fails naming the file and writes nothing.
TEST_F(TextExport, AFileChangedOnDiskSinceItsSamplesWereReadIsNotExported)
{
    // 200 KB of samples: left in the file by the open, mapped from it when read.
    const auto write = [&](const std::string& name, int32_t step) {
        samples::TestLogContents contents;
        contents.runTime = 1000000;
        samples::TestChannel rpm;
        rpm.name = "Engine Speed";
        for (int k = 0; k <= 100000; ++k)
            rpm.raw.push_back((k + step) % 60000);
        contents.channels = {rpm};
        const std::string file = (folder / name).string();
        EXPECT_TRUE(samples::WriteTestLog(file, contents));
        return file;
    };
    const std::string other = write("other.stf", 1);
    const auto cases = changedondisk::Changes(other);
    for (const auto& c : cases) {
        for (const bool readBefore : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (readBefore ? ", read before" : ", nothing read"));
            // Written anew on each pass, because the change made in the pass before has spoiled
            // the file.
            const std::string run = write("long.stf", 0);
            SessionHandle s = -1;
            ASSERT_TRUE(vlm::OpenSession(run, s));
            vlm::GotoRoot(s);
            ASSERT_NE(DataFileKind(s), 0);
            {
                // The inner block ends the TDA's life before the session is closed.
                TDA data(s);
                ASSERT_TRUE(data.BuildConversionTables());
                const int32_t channel = data.FindChannel("Engine Speed");
                if (readBefore) {
                    // Brings samples into use before the change. 990000 ms is sample 99000 at 10
                    // ms each, whose value is 99000 - 60000 = 39000.
                    ASSERT_EQ(data.GetRawValue(channel, 990000), 99000 % 60000);
                }
                // Done while the session is open, which is what the export has to notice.
                c.change(run);
                const std::string out = (folder / "out.txt").string();
                std::string error;
                EXPECT_FALSE(
                    WriteTextExport(out, data, {{channel}, 0, 1000000, 1000, true}, error));
                // The whole message is compared: it names the run that changed, not the output
                // file, and says how it changed.
                EXPECT_EQ(error, "Error code 1: Error accessing file (" + run +
                                     ": changed on disk since it was opened (" + c.how + "))");
                EXPECT_FALSE(fs::exists(out));
                EXPECT_TRUE(data.SampleErrorShown) << "told by the export's error";
            }
            vlm::CloseSession(s);
        }
    }
}

// A run on a disk that stops reading: one channel drawn, then another not read yet exported
// as text. Its pages the disk cannot give would end the program with a bus error; they read
// as zeros instead, and the export fails naming the file and its disk, and writes nothing.
// Served by a file system of this process whose reads fail from a point in the second
// channel's samples.
TEST_F(TextExport, AChannelItsDiskCannotReadIsNotExported)
{
    samples::TestLogContents contents;
    contents.runTime = 1000000;
    // The two channels use separate ranges, 0 to 29999 and 40000 to 59999, so a sample's value
    // tells which channel it came from.
    for (const char* name : {"Engine Speed", "Boost"}) {
        samples::TestChannel channel;
        channel.name = name;
        for (int k = 0; k <= 100000; ++k)
            channel.raw.push_back(name[0] == 'B' ? 40000 + k % 20000 : k % 30000);
        contents.channels.push_back(channel);
    }
    const std::string saved = (folder / "disk.stf").string();
    ASSERT_TRUE(samples::WriteTestLog(saved, contents));
    std::ifstream in(saved, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // Where Boost's samples from its 60,000th on lie in the file.
    std::string pattern;
    for (int k = 60000; k < 60032; ++k) {
        const int raw = 40000 + k % 20000;
        // Samples lie in the file with the high byte first: 40000 is 0x9C40 and is stored as 9C,
        // then 40.
        pattern += char(raw >> 8);
        pattern += char(raw & 0xFF);
    }
    const size_t failFrom = bytes.find(pattern);
    ASSERT_NE(failFrom, std::string::npos);
    velmora::test::FuseDisk disk(bytes, "run.stf");
    // Mounting depends on the machine, so a refusal skips the test and does not fail it.
    if (std::string why; !disk.Mount(why))
        GTEST_SKIP() << "no FUSE file system can be mounted here: " << why;
    SessionHandle s = -1;
    ASSERT_TRUE(vlm::OpenSession(disk.Path(), s)) << vlm::GetLastVEStr();
    vlm::GotoRoot(s);
    ASSERT_NE(DataFileKind(s), 0);
    {
        TDA data(s);
        ASSERT_TRUE(data.BuildConversionTables());
        const int32_t rpm = data.FindChannel("Engine Speed");
        const int32_t boost = data.FindChannel("Boost");
        // Reads the first channel in full while the disk still answers. The values start again at
        // 0 after 29999, so 300000 ms, sample 30000, reads as 0.
        for (int32_t t = 0; t <= 1000000; t += 10)
            ASSERT_EQ(data.GetRawValue(rpm, t), t / 10 % 30000) << t;
        // Set only now, after the opening and the first channel's reads, so that the failure meets
        // the second channel's samples during the export.
        disk.FailReads(failFrom, failFrom + 200000);
        const std::string out = (folder / "out.txt").string();
        std::string error;
        EXPECT_FALSE(WriteTextExport(out, data, {{boost}, 0, 1000000, 10, true}, error));
        // Shows that the disk really refused a read, so the export did not fail for some other
        // reason.
        EXPECT_GT(disk.FailedReads(), 0);
        EXPECT_EQ(error, "Error code 1: Error accessing file (" + disk.Path() +
                             ": could not be read from its disk)");
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(data.SampleErrorShown) << "told by the export's error";
        // The first channel was read without trouble, but after the failure its samples are no
        // longer given out either.
        EXPECT_TRUE(ChannelSamples(data, rpm).Empty()) << "nor is the channel drawn kept";
    }
    vlm::CloseSession(s);
}

} // namespace
} // namespace qyr::logmodel
