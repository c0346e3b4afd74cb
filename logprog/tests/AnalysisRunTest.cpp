// QyrLog run as a process offscreen on the demo files: Analysis > Statistics and Lap Times,
// File > Print of the statistics window, checked against qyrlogdata's statistics.
#include "QyrProProcess.h"

#include "os/DynamicLibrary.h"
#include "samples/DemoLogFiles.h"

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

class AnalysisRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bin = qyr::os::ProgramFolder();
        folder = fs::temp_directory_path() /
                 ("qyrlog-analysis-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "program");
        fs::create_directories(folder / "run");
        fs::permissions(folder / "run", fs::perms::owner_all);
        for (const char* file : {"QyrLog", "libqyrplatform.so", "libvelmora.so"})
            fs::copy_file(bin / file, folder / "program" / file);
        Process samples({(bin / "qyrsamples").string(), (folder / "demo").string(),
                         (folder / "samples.db").string()},
                        {});
        ASSERT_EQ(samples.Wait(), 0);
        run = (folder / "demo" / qyr::samples::DemoRunName).string();
    }
    void TearDown() override { fs::remove_all(folder); }

    std::optional<int> Run(const std::string& script)
    {
        std::ofstream(folder / "script") << script;
        Process program({(folder / "program" / "QyrLog").string()},
                        {"QT_QPA_PLATFORM=offscreen",
                         "QYR_REGISTRY=" + (folder / "registry.db").string(),
                         "QYR_PROGRAM_DIR=" + (folder / "program").string(),
                         "QYR_UI_SCRIPT=" + (folder / "script").string(),
                         "QYR_UI_LOG=" + (folder / "log").string(),
                         "QYR_PRINT_PDF=" + (folder / "print.pdf").string(),
                         "XDG_RUNTIME_DIR=" + (folder / "run").string()});
        if (!program.Started())
            return std::nullopt;
        return program.Wait();
    }

    // The dump's lines that start (after blanks) with start.
    std::vector<std::string> DumpLines(const std::string& start) const
    {
        std::vector<std::string> lines;
        std::istringstream dump(ReadFile(folder / "dump"));
        for (std::string line; std::getline(dump, line);) {
            const size_t text = line.find_first_not_of(' ');
            if (text != std::string::npos && line.compare(text, start.size(), start) == 0)
                lines.push_back(line.substr(text));
        }
        return lines;
    }

    // qyrlogdata's standard output (with standard error when errors); its exit status must be
    // expected.
    std::string LogData(const std::vector<std::string>& arguments, int expected = 0,
                        bool errors = false) const
    {
        const fs::path out = folder / "logdata.txt";
        std::vector<std::string> args{(bin / "qyrlogdata").string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (errors)
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = -1;
        EXPECT_EQ(started, 0);
        if (started == 0)
            waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == expected)
            << status << " " << ReadFile(out);
        return ReadFile(out);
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

    fs::path bin, folder;
    std::string run;
};

// Analysis > Statistics on the demo run lists what qyrlogdata lists for the whole run; File >
// Print with the window active writes one PDF.
TEST_F(AnalysisRun, StatisticsOfTheDemoRunAndTheirPrint)
{
    ASSERT_EQ(Run(Open(run) + "trigger &Analysis/&Statistics\n"
                  "grab " + (folder / "QyrLogStatistics.png").string() + "\n"
                  "trigger &File/&Print...\n"
                  "dump " + (folder / "dump").string() + "\nquit\n"),
              0);
    KeepPicture("QyrLogStatistics.png");
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("box|"), std::string::npos) << log;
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
    const std::string group = LogData({run, "stats", "--from", "0", "--to", "1000", "--group", "1", "--raw"});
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
    ASSERT_EQ(Run(Open(plain, false) + "trigger &Analysis/&Lap Times\nbox OK\n" + Open(run) +
                  "trigger &Analysis/&Lap Times\n"
                  "grab " + (folder / "QyrLogLapTimes.png").string() + "\n"
                  "dump " + (folder / "dump").string() + "\nquit\n"),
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

} // namespace
