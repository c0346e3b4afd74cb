// QyrLog run as a process offscreen on the demo files: the alarm editor from the Alarms menu,
// and the alarm report of the demo run, checked against qyrlogdata's alarm listing.
#include "logprog/tests/QyrLogRunFixture.h"
#include "testsupport/MenuTour.h"

#include "platform/os/DynamicLibrary.h"
#include "platform/os/Registry.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/PcLogSample.h"
#include "tools/samples/VelmoraTree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qyr::tests::Fields;
using qyr::tests::Process;
using qyr::tests::ReadFile;

namespace {

const std::string ProgramKey = "\\Software\\Zelk\\Vorn99";

class AlarmRun : public qyr::tests::QyrLogRunFixture
{
protected:
    void SetUp() override
    {
        QyrLogRunFixture::SetUp();
        if (HasFatalFailure())
            return;
        WriteDemo();
        alarms = (folder / "demo" / qyr::samples::DemoAlarmsName).string();
        // The demo setup is the current logger setup.
        Store("MRUList\\Setup", "SRO1",
              qyr::os::RegistryValue::Text((folder / "demo" / "DemoSetup.stu").string()));
    }

    void Store(const std::string& section, const std::string& name, qyr::os::RegistryValue value)
    {
        qyr::os::Registry registry((folder / "registry.db").string());
        registry.WriteValue(ProgramKey + "\\" + section, name, value);
    }
    std::string StoredText(const std::string& section, const std::string& name) const
    {
        qyr::os::Registry registry((folder / "registry.db").string());
        const auto value = registry.ReadValue(ProgramKey + "\\" + section, name);
        return value ? value->AsText() : "(none)";
    }

    std::string OpenDemoRun() const
    {
        return "trigger &File/&Open...\nfile " + run +
               "\nlet CalcMaths 20000\nform TGraphSetup OK\n";
    }

    std::string alarms;
};

// Alarms > Create, a name typed and Save into a folder that cannot be written (a path below a
// plain file, so also for root): the library's error, then closing asks and keeps the store.
TEST_F(AlarmRun, CreateAndAFailedSaveKeepTheCurrentAlarmFile)
{
    Store("Alarm", "FileName", qyr::os::RegistryValue::Text(alarms));
    std::ofstream(folder / "plain") << "x";
    const std::string target = (folder / "plain" / "new.alm").string();
    ASSERT_EQ(RunScript("trigger A&larms/&Create...\n"
                        "form TAlarmEditor Edit=Revs SaveBtn=click OK\n"
                        "file " +
                        target +
                        "\n"
                        "box OK\n"
                        "box No\n"
                        "dump " +
                        (folder / "dump").string() + "\nquit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    const size_t error = log.find("box|Error|");
    const size_t question = log.find("box|Confirm|Save changes to alarms?|");
    ASSERT_NE(error, std::string::npos) << log;
    ASSERT_NE(question, std::string::npos) << log;
    EXPECT_LT(error, question) << log;
    EXPECT_NE(log.find("file|Save alarms|Alarms (*.alm)\\|*.alm|"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TAlarmEditor|Alarm Editor - New Alarm|OK"), std::string::npos) << log;
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(StoredText("Alarm", "FileName"), alarms);
}

// Create, a name and a saved file: it becomes the current alarm file, and Alarms > Edit opens
// it again.
TEST_F(AlarmRun, CreateSaveAndEditAgain)
{
    const std::string target = (folder / "demo" / "mine.alm").string();
    ASSERT_EQ(RunScript("trigger A&larms/&Create...\n"
                        "form TAlarmEditor Edit=Revs SaveBtn=click OK\n"
                        "file " +
                        target +
                        "\n"
                        "trigger A&larms/&Edit...\n"
                        "form TAlarmEditor OK\n"
                        "dump " +
                        (folder / "dump").string() + "\nquit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("box|"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TAlarmEditor|Alarm Editor - mine.alm|OK"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(StoredText("Alarm", "FileName"), target);
    EXPECT_EQ(StoredText("Dir", "Alarms"), (folder / "demo").string());
}

// With the demo alarm file current, Show for Current on the demo run lists what qyrlogdata
// lists; an alarm file where nothing holds opens no report.
TEST_F(AlarmRun, ShowForCurrentListsTheSpansOfTheDemoRun)
{
    Store("Alarm", "FileName", qyr::os::RegistryValue::Text(alarms));
    Store("Alarm", "ActiveOnOpen", qyr::os::RegistryValue::Integer(0));
    ASSERT_EQ(RunScript(OpenDemoRun() +
                        "trigger A&larms/&Show for Current\n"
                        "grab " +
                        (folder / "report.png").string() +
                        "\n"
                        "dump " +
                        (folder / "dump").string() + "\nquit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("box|"), std::string::npos) << log;
    bool listed = false;
    for (const std::string& child : DumpLines("TAlarmForm"))
        listed = listed || Fields(child)[1] == "Alarms for DemoRun.stf";
    EXPECT_TRUE(listed) << ReadFile(folder / "dump");

    const std::string listing = LogData({run, "alarms", alarms});
    std::vector<std::string> expected;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::string fields = "alarm";
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            fields += "|" + cell;
        expected.push_back(fields);
    }
    EXPECT_GT(expected.size(), 3u);
    EXPECT_EQ(DumpLines("alarm|"), expected);

    // An alarm file the reader refuses: exit 1 with its reason.
    const std::string setup = (folder / "demo" / "DemoSetup.stu").string();
    EXPECT_EQ(LogData({run, "alarms", setup}, 1, true),
              "qyrlogdata: DemoSetup.stu is not an alarm file\n");
}

// The report a run opens with (its alarm file current) and the statistics, of the demo run and
// of the ECU's wide PC log, each lie inside the work area, last rows and frame in sight.
TEST_F(AlarmRun, TheReportOnOpenAndTheStatisticsLieInsideTheWorkArea)
{
    Store("Alarm", "FileName", qyr::os::RegistryValue::Text(alarms));
    Store("Alarm", "ActiveOnOpen", qyr::os::RegistryValue::Integer(1));
    const std::string wide = (folder / "demo" / qyr::samples::DemoPcLogName).string();
    ASSERT_EQ(RunScript(OpenDemoRun() + "dump " + (folder / "report.dump").string() +
                        "\ntrigger Statistics\ngrab " + (folder / "inside.png").string() +
                        "\ndump " + (folder / "stats.dump").string() +
                        "\ntrigger &File/&Open...\nfile " + wide +
                        "\nform TGraphSetup OK\ntrigger Statistics\ndump " +
                        (folder / "dump").string() + "\nquit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    for (const char* name : {"report.dump", "stats.dump", "dump"}) {
        const std::string dump = ReadFile(folder / name);
        EXPECT_NE(dump.find("  TAlarmForm|Alarms for DemoRun.stf|normal|"), std::string::npos)
            << name << "\n"
            << dump;
        EXPECT_EQ(qyr::tests::WindowsOutsideWorkArea(dump), "") << name;
    }
    const std::string last = ReadFile(folder / "dump");
    EXPECT_NE(last.find("TStats|Statistics - " + std::string(qyr::samples::DemoPcLogName)),
              std::string::npos)
        << last;
}

// No alarm file at first; Alarms > Open with the demo run's graph open makes the demo alarms
// current, and Show for Current is then offered without opening another file.
TEST_F(AlarmRun, OpenWithAGraphOpenOffersShowForCurrent)
{
    Store("Alarm", "ActiveOnOpen", qyr::os::RegistryValue::Integer(0));
    ASSERT_EQ(RunScript(OpenDemoRun() + "trigger A&larms/&Open...\nfile " + alarms +
                        "\nform TAlarmEditor OK\n"
                        "trigger A&larms/&Show for Current\n"
                        "dump " +
                        (folder / "dump").string() + "\nquit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("box|"), std::string::npos) << log;
    EXPECT_EQ(StoredText("Alarm", "FileName"), alarms);
    bool shown = false;
    for (const std::string& child : DumpLines("TAlarmForm"))
        shown = shown || Fields(child)[1] == "Alarms for DemoRun.stf";
    EXPECT_TRUE(shown) << ReadFile(folder / "dump");
    EXPECT_FALSE(DumpLines("alarm|").empty()) << ReadFile(folder / "dump");
}

namespace {

// How the stacking table visits a command of the File, Graph and Analysis menus: the steps that
// answer its dialog (an unscripted one is cancelled) and those that put the graph back after
// it, so that the next command meets the same graph; or why it is left out.
struct StackingRow
{
    const char* command; // object name or menu path without "&"
    const char* answer = "";
    const char* after = "";
    const char* skip = nullptr;
};

const StackingRow StackingRows[] = {
    {"Exit1", "", "", "ends the program"},
    // The zoom and the plot modes put back.
    {"ZoomIn1", "", "type GPaper \\e\n"}, // the zoom's rubber band ended
    {"Expand", "", "type GPaper \\e\n"},  // likewise
    {"PvD", "", "trigger PvT\n"},         // against time again
    {"PaA", "", "trigger PAR\n"},         // real values again
    {"VaA", "", "trigger PAR\n"},         // likewise
    {"LapPlot", "", "trigger PtS\n"},     // the standard plot again
    {"Histogram", "form THistoOpt OK\n"}, // its options taken, so that it opens
    {"XYPlot", "form TXYOpt OK\n"},       // likewise
};

const StackingRow* StackingRowOf(const std::string& command)
{
    for (const StackingRow& row : StackingRows)
        if (command == row.command)
            return &row;
    return nullptr;
}

// The work area's windows of a dump: class and caption to how many windows lie in front.
std::map<std::string, int> Depths(const std::string& dump)
{
    std::map<std::string, int> depths;
    bool inChildren = false;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  ", 0) != 0) {
            inChildren = line == "mdi children";
            continue;
        }
        const auto f = Fields(line.substr(2));
        if (inChildren && f.size() >= 5 && f[4].rfind("depth=", 0) == 0)
            depths[f[0] + "|" + f[1]] = std::stoi(f[4].substr(6));
    }
    return depths;
}

} // namespace

// Every command of the File, Graph and Analysis menus that the demo run's graph offers (read
// from the menus, not listed here), met with the run's alarm report in front of its graph as
// the open shows it, and again with the lap times opened from the report (F5) in front: after
// it, the report lies in front of its graph, whichever windows the command opened or raised.
TEST_F(AlarmRun, EveryCommandLeavesTheReportInFrontOfItsGraph)
{
    Store("Alarm", "FileName", qyr::os::RegistryValue::Text(alarms));
    Store("Alarm", "ActiveOnOpen", qyr::os::RegistryValue::Integer(1));
    const fs::path start = folder / "start.dump";
    ASSERT_EQ(RunScript(OpenDemoRun() + "dump " + start.string() + "\nquit\n"), 0)
        << ReadFile(folder / "log");
    const std::vector<std::string> commands =
        qyr::tests::Commands(ReadFile(start), {"File", "Graph", "Analysis"});
    ASSERT_GT(commands.size(), 20u) << ReadFile(start);
    // Each row of the table names a command the menus offer.
    for (const StackingRow& row : StackingRows)
        EXPECT_NE(std::find(commands.begin(), commands.end(), row.command), commands.end())
            << row.command;
    const std::string report = "TAlarmForm|Alarms for DemoRun.stf";
    // The run's graph, whatever its caption says of the run's state.
    const auto graphOf = [](const std::map<std::string, int>& depths) {
        for (const auto& [window, depth] : depths)
            if (window.rfind("TMainGraph|", 0) == 0 &&
                window.find(qyr::samples::DemoRunName) != std::string::npos)
                return depth;
        return -1;
    };
    ASSERT_GE(graphOf(Depths(ReadFile(start))), 0) << ReadFile(start);

    // Each pass's commands, each after the steps that put the window in front it meets.
    const struct
    {
        const char* meets;
        const char* steps;
    } passes[] = {
        {"the report in front", "trigger AlarmSFC\n"},
        {"the lap times in front", "trigger AlarmSFC\ntrigger LapTimes\n"},
    };
    fs::create_directories(folder / "dumps");
    const auto dumpOf = [&](size_t pass, size_t i, const char* when) {
        return folder / "dumps" /
               (std::to_string(pass) + "-" + std::to_string(i) + "-" + when + ".dump");
    };
    std::string script = OpenDemoRun();
    std::vector<std::string> toured;
    for (const std::string& command : commands) {
        const StackingRow* row = StackingRowOf(command);
        if (!row || !row->skip)
            toured.push_back(command);
    }
    for (size_t pass = 0; pass < std::size(passes); ++pass) {
        for (size_t i = 0; i < toured.size(); ++i) {
            const StackingRow* row = StackingRowOf(toured[i]);
            script += std::string(passes[pass].steps) + "dump " +
                      dumpOf(pass, i, "before").string() + "\nmark " + toured[i] + "\ntrigger " +
                      toured[i] + "\n" + (row ? row->answer : "") + "dump " +
                      dumpOf(pass, i, "after").string() + "\n" + (row ? row->after : "");
        }
    }
    // Insert Marker changed the run: the quit asks, and the change goes.
    script += "quit\nbox No\n";
    ASSERT_EQ(RunScript(script), 0) << ReadFile(folder / "log");

    int checked = 0;
    std::string behind, behindAtStart;
    for (size_t pass = 0; pass < std::size(passes); ++pass) {
        for (size_t i = 0; i < toured.size(); ++i) {
            SCOPED_TRACE(toured[i] + " met with " + passes[pass].meets);
            const auto before = Depths(ReadFile(dumpOf(pass, i, "before")));
            ASSERT_TRUE(before.count(report) && graphOf(before) >= 0)
                << ReadFile(dumpOf(pass, i, "before"));
            // The steps that set the start are commands too (Show for Current, Lap Times).
            if (before.at(report) > graphOf(before))
                behindAtStart += toured[i] + " met with " + passes[pass].meets + "\n";
            const auto after = Depths(ReadFile(dumpOf(pass, i, "after")));
            // A command may close the report or the graph (none here does): nothing to compare.
            if (!after.count(report) || graphOf(after) < 0)
                continue;
            ++checked;
            if (after.at(report) > graphOf(after))
                behind += toured[i] + " met with " + passes[pass].meets + "\n";
        }
    }
    EXPECT_EQ(behind, "") << "the report behind its graph after these of " << checked
                          << " commands";
    EXPECT_EQ(behindAtStart, "") << "the report behind its graph before these commands";
    EXPECT_EQ(checked, int(2 * toured.size()));
    for (const std::string& line : qyr::tests::Lines(ReadFile(folder / "log")))
        EXPECT_NE(line.rfind("error|", 0), 0u) << line;
}

TEST_F(AlarmRun, NoAlarmHoldingOpensNoReport)
{
    qyr::samples::VlmNode root = qyr::samples::Node(0);
    qyr::samples::VlmNode alarm = qyr::samples::Node(131);
    alarm.Set(qyr::samples::Text(1002, "Never"));
    qyr::samples::VlmNode condition = qyr::samples::Node(110);
    condition.Set(qyr::samples::Text(1002, "Engine Speed"))
        .Set(qyr::samples::U8(1057, 2))
        .Set(qyr::samples::F64(1056, 99999));
    alarm.Add(condition);
    root.Add(alarm);
    const std::string never = (folder / "never.alm").string();
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(root, never));
    Store("Alarm", "FileName", qyr::os::RegistryValue::Text(never));
    // "Active On Open" (on by default) evaluates it at the open already.
    ASSERT_EQ(RunScript(OpenDemoRun() +
                        "trigger A&larms/&Show for Current\n"
                        "dump " +
                        (folder / "dump").string() + "\nquit\n"),
              0);
    EXPECT_TRUE(DumpLines("TAlarmForm").empty()) << ReadFile(folder / "dump");
    EXPECT_EQ(ReadFile(folder / "log").find("box|"), std::string::npos);
}

} // namespace
