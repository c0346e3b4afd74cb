// QyrLog run as a process offscreen on the demo files: Analysis > Statistics and Lap Times,
// File > Print of the statistics window, checked against qyrlogdata's statistics.
#include "logprog/tests/QyrLogRunFixture.h"

#include "platform/os/DynamicLibrary.h"
#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qyr::tests::Fields;
using qyr::tests::Process;
using qyr::tests::ReadFile;

namespace {

class AnalysisRun : public qyr::tests::QyrLogRunFixture
{
protected:
    void SetUp() override
    {
        QyrLogRunFixture::SetUp();
        if (HasFatalFailure())
            return;
        WriteDemo();
    }

    // A file whose channels the maths library calculates on (the demo run), or one without.
    std::string Open(const std::string& file, bool maths = true) const
    {
        return "trigger &File/&Open...\nfile " + file + "\n" +
               (maths ? "let CalcMaths 20000\n" : "") + "form TGraphSetup OK\n";
    }
    // Keeps a grabbed picture beside the test, so a person can look at it.
    void KeepPicture(const std::string& name) const
    {
        std::error_code ignored;
        fs::copy_file(folder / name, fs::current_path() / name,
                      fs::copy_options::overwrite_existing, ignored);
    }
};

// Analysis > Statistics on the demo run lists what qyrlogdata lists for the whole run; File >
// Print with the window active writes one PDF.
TEST_F(AnalysisRun, StatisticsOfTheDemoRunAndTheirPrint)
{
    ASSERT_EQ(RunScript(Open(run) +
                        "trigger &Analysis/&Statistics\n"
                        "grab " +
                        (folder / "QyrLogStatistics.png").string() +
                        "\n"
                        "trigger &File/&Print...\n"
                        "dump " +
                        (folder / "dump").string() + "\nquit\n"),
              0);
    KeepPicture("QyrLogStatistics.png");
    const std::string log = ReadFile(folder / "log");
    // The one box: where the pages went.
    EXPECT_EQ(log.find("box|"), log.find("box|Print|The pages were printed to the file " +
                                         (folder / "print.pdf").string() + "|"))
        << log;
    EXPECT_EQ(log.find("box|", log.find("box|") + 1), std::string::npos) << log;
    bool listed = false;
    for (const std::string& child : DumpLines("TStats"))
        listed = listed || Fields(child)[1].rfind("Statistics - DemoRun.stf : 0:00 to ", 0) == 0;
    EXPECT_TRUE(listed) << ReadFile(folder / "dump");
    ASSERT_TRUE(fs::exists(folder / "print.pdf"));
    EXPECT_EQ(ReadFile(folder / "print.pdf").rfind("%PDF", 0), 0u);

    const std::string listing =
        LogData({run, "stats", "--from", "0", "--to", std::to_string(qyr::samples::DemoRunTime)});
    std::vector<std::string> expected;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::string fields = "stats";
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields += "|" + cell;
        expected.push_back(fields);
    }
    EXPECT_GT(expected.size(), 5u);
    // The program's maths library adds calculated channels qyrlogdata does not calculate.
    std::vector<std::string> shown;
    for (const std::string& line : DumpLines("stats|")) {
        const std::string name = Fields(line)[1];
        for (const std::string& e : expected)
            if (Fields(e)[1] == name)
                shown.push_back(line);
    }
    EXPECT_EQ(shown, expected);
}

TEST_F(AnalysisRun, QyrLogDataStatsRefusesBadInput)
{
    const std::string demoSetup = (folder / "demo" / "DemoSetup.stu").string();
    struct Case
    {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{run, "stats", "--from", "500", "--to", "100"}, 2},
        {{run, "stats", "--from", "0", "--to", "999999999"}, 2},
        {{run, "stats", "--from", "0", "--to", "1000", "--group", "9"}, 2},
        {{run, "stats", "--from", "0"}, 2},
        {{run, "stats", "--from", "0", "--to"}, 2},
        {{run, "stats", "--from", "x", "--to", "5"}, 2},
        {{(folder / "missing.stf").string(), "stats", "--from", "0", "--to", "5"}, 1},
    };
    for (const Case& c : cases) {
        const std::string out = LogData(c.args, c.status, true);
        // One line of reason.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(out.rfind("qyrlogdata: ", 0), 0u) << out;
    }
    // A group: only its members the run has, raw samples.
    const std::string group =
        LogData({run, "stats", "--from", "0", "--to", "1000", "--group", "1", "--raw"});
    EXPECT_EQ(group.rfind("Channel\tMinimum\tTime at Min\tMaximum\tTime at Max\tAverage\n", 0), 0u)
        << group;
    EXPECT_EQ(group.find("Oil Pressure"), std::string::npos);
    EXPECT_NE(group.find("\nEngine Speed\t"), std::string::npos);
}

TEST_F(AnalysisRun, LapTimesOfTheDemoRunAndOfAFileWithoutMarkers)
{
    qyr::samples::TestLogContents contents;
    contents.runTime = 1000;
    qyr::samples::TestChannel speed;
    speed.name = "Speed";
    speed.raw = std::vector<int32_t>(100, 10);
    contents.channels = {speed};
    const std::string plain = (folder / "plain.stf").string();
    ASSERT_TRUE(qyr::samples::WriteTestLog(plain, contents));
    ASSERT_EQ(RunScript(Open(plain, false) + "trigger &Analysis/&Lap Times\nbox OK\n" + Open(run) +
                        "trigger &Analysis/&Lap Times\n"
                        "grab " +
                        (folder / "QyrLogLapTimes.png").string() +
                        "\n"
                        "dump " +
                        (folder / "dump").string() + "\nquit\n"),
              0);
    KeepPicture("QyrLogLapTimes.png");
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("box|Error|This data file does not have any lap markers to analyse.|"),
              std::string::npos)
        << log;
    bool listed = false;
    for (const std::string& child : DumpLines("TLTForm"))
        listed = listed || Fields(child)[1] == "Lap Times - DemoRun.stf";
    EXPECT_TRUE(listed) << ReadFile(folder / "dump");
    EXPECT_GT(DumpLines("laptimes|").size(), 3u);
}

// Markers the open names as outside the run (before its start, 1 ms and more past its end, a
// time the clock counts back from its end) make no row of Lap Times: the window lists the rest,
// and a file with no other says it has none to analyse.
TEST_F(AnalysisRun, LapTimesLeaveOutTheMarkersTheOpenNames)
{
    auto write = [this](const std::string& name, std::vector<int32_t> times) {
        qyr::samples::TestLogContents contents;
        contents.runTime = 10000;
        qyr::samples::TestChannel speed;
        speed.name = "Speed";
        speed.raw = std::vector<int32_t>(1000, 10);
        contents.channels = {speed};
        for (const int32_t t : times)
            contents.markers.push_back({t, 44, uint8_t(1)});
        const std::string path = (folder / name).string();
        EXPECT_TRUE(qyr::samples::WriteTestLog(path, contents));
        return path;
    };
    const std::string mixed =
        write("mixed.stf", {-1000, 2000, 10001, 6000, 300000, int32_t(0x80000000u), -1});
    const std::string outside = write("outside.stf", {10001, -1});
    auto open = [](const std::string& file) {
        return "trigger &File/&Open...\nfile " + file + "\nbox OK\nform TGraphSetup OK\n";
    };
    ASSERT_EQ(RunScript(open(outside) + "trigger &Analysis/&Lap Times\nbox OK\n" + open(mixed) +
                        "trigger &Analysis/&Lap Times\n"
                        "grab " +
                        (folder / "QyrLogLapTimesInRun.png").string() +
                        "\n"
                        "dump " +
                        (folder / "dump").string() + "\nquit\n"),
              0);
    KeepPicture("QyrLogLapTimesInRun.png");
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("box|Error|Some lap markers of this file lie past the end of its run"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("box|Error|This data file does not have any lap markers to analyse.|"),
              std::string::npos)
        << log;
    std::vector<std::string> times;
    for (const std::string& line : DumpLines("laptimes|"))
        times.push_back(Fields(line).at(2));
    EXPECT_EQ(times, (std::vector<std::string>{"Time", "0m2.000s", "0m6.000s"}))
        << ReadFile(folder / "dump");
}

} // namespace
