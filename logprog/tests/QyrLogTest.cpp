// QyrLog started as a process offscreen, on a copy of its program folder with the structured-
// file library of each case, a settings store of its own and the scripted UI answering and
// recording every dialog.
#include "testsupport/ProgramProcess.h"

#include "logprog/model/DFMgr.h"
#include "logprog/model/ValidateSetup.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/Registry.h"
#include "testsupport/QuitSignals.h"
#include "testsupport/SocketFolder.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/PcLogSample.h"

#include <QImage>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using qyr::tests::Fields;
using qyr::tests::Process;
using qyr::tests::ReadFile;

namespace {

const std::string ProgramKey = "\\Software\\Zelk\\Vorn99";

struct Box
{
    std::string caption, text, icon, buttons;
};

// A copy of the program folder (QyrLog, the platform library and the chosen structured-file
// library as libvelmora.so, or none) with a store, a script and a log of its own.
class QyrLogRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bin = qyr::os::ProgramFolder();
        folder = fs::temp_directory_path() /
                 ("qyrlog-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "program");
        store = folder / "registry.db";
    }
    void TearDown() override { qyr::tests::RemoveTestFolder(folder); }

    // library: the file copied as libvelmora.so; empty for none.
    void CopyProgram(const std::string& library)
    {
        fs::copy_file(bin / "QyrLog", folder / "program" / "QyrLog");
        for (const char* file : {"libqyrplatform.so", "libqyrprint.so"})
            fs::copy_file(bin / file, folder / "program" / file);
        if (!library.empty())
            fs::copy_file(bin / library, folder / "program" / "libvelmora.so");
    }

    std::optional<int> Run(const std::string& script, const std::string& library = "libvelmora.so")
    {
        auto program = Start(script, {}, "", library);
        if (!program->Started())
            return std::nullopt;
        return program->Wait();
    }

    // QyrLog with arguments, its script and log named by suffix ("script<suffix>", "log<suffix>");
    // environment adds to its environment. A working folder given is the program's own.
    std::unique_ptr<Process>
    Start(const std::string& script, const std::vector<std::string>& arguments,
          const std::string& suffix, const std::string& library = "libvelmora.so",
          const std::vector<std::string>& environment = {}, const fs::path& workingFolder = {})
    {
        if (!fs::exists(folder / "program" / "QyrLog"))
            CopyProgram(library);
        std::ofstream(folder / ("script" + suffix)) << script;
        fs::remove(folder / ("log" + suffix));
        std::vector<std::string> argv{(folder / "program" / "QyrLog").string()};
        if (!workingFolder.empty())
            argv = {"/bin/bash",
                    "-c",
                    "cd \"$1\" && shift && exec \"$@\"",
                    "QyrLog",
                    workingFolder.string(),
                    argv.front()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> env{"QT_QPA_PLATFORM=offscreen",
                                     "QYR_REGISTRY=" + store.string(),
                                     "QYR_PROGRAM_DIR=" + (folder / "program").string(),
                                     "QYR_UI_SCRIPT=" + (folder / ("script" + suffix)).string(),
                                     "QYR_UI_LOG=" + (folder / ("log" + suffix)).string(),
                                     "XDG_RUNTIME_DIR=" + sockets.String()};
        env.insert(env.end(), environment.begin(), environment.end());
        return std::make_unique<Process>(argv, env);
    }

    // The demo files (qyrsamples) in the test's folder; the demo run's path.
    std::string DemoRun()
    {
        Process samples({(bin / "qyrsamples").string(), (folder / "demo").string(),
                         (folder / "samples.db").string()},
                        {});
        EXPECT_EQ(samples.Wait(), 0);
        return (folder / "demo" / "DemoRun.stf").string();
    }

    std::string DumpScript() const { return "dump " + (folder / "dump").string() + "\nquit\n"; }

    std::vector<Box> Boxes() const
    {
        std::vector<Box> boxes;
        std::istringstream log(ReadFile(folder / "log"));
        for (std::string line; std::getline(log, line);) {
            auto f = Fields(line);
            if (f[0] == "box" && f.size() >= 5)
                boxes.push_back({f[1], f[2], f[3], f[4]});
        }
        return boxes;
    }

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

    std::optional<qyr::os::RegistryValue> Stored(const std::string& section,
                                                 const std::string& name) const
    {
        qyr::os::Registry registry(store.string());
        return registry.ReadValue(ProgramKey + "\\" + section, name);
    }
    void Store(const std::string& section, const std::string& name, int32_t value)
    {
        qyr::os::Registry registry(store.string());
        registry.WriteValue(ProgramKey + "\\" + section, name,
                            qyr::os::RegistryValue::Integer(value));
    }

    fs::path bin;
    fs::path folder;
    fs::path store;
    // The hand-over sockets of this test's programs only, XDG_RUNTIME_DIR of each.
    qyr::tests::SocketFolder sockets;
};

std::string Warning(const std::string& installed)
{
    return "This version of Vorn99 requires version 1.28 of VELMORA.DLL. The currently installed "
           "DLL is version " +
           installed +
           " . Contact ZELK for the latest dll. Vorn99 will run with this DLL, but certain "
           "features may not work correctly.";
}

} // namespace

TEST_F(QyrLogRun, MissingStructuredFileLibraryIsOneBoxAndNoWindow)
{
    ASSERT_EQ(Run(DumpScript(), ""), 0);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << ReadFile(folder / "log");
    EXPECT_EQ(boxes[0].text, "Error loading VELMORA dynamic link library.");
    EXPECT_EQ(boxes[0].icon, "Error");
    EXPECT_EQ(boxes[0].buttons, "OK");
    EXPECT_FALSE(fs::exists(folder / "dump"));
    // The program ended before its window could store a place.
    EXPECT_FALSE(Stored("Windows\\Application", "State"));
}

TEST_F(QyrLogRun, OldOrUnreadableLibraryVersionsAreWarnedOnce)
{
    const struct
    {
        const char* library;
        std::vector<std::string> warnings;
    } cases[] = {
        {"liblogprog_velmora_127.so", {Warning("1.27")}},
        {"liblogprog_velmora_128.so", {}},
        {"liblogprog_velmora_abc.so", {Warning("abc")}},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder / "program");
        fs::create_directories(folder / "program");
        ASSERT_EQ(Run("quit\n", c.library), 0) << c.library;
        std::vector<std::string> warnings;
        for (const auto& box : Boxes()) {
            EXPECT_EQ(box.icon, "Warning") << box.text;
            warnings.push_back(box.text);
        }
        EXPECT_EQ(warnings, c.warnings) << c.library;
    }
}

TEST_F(QyrLogRun, FirstStartShowsTheExpectedWindow)
{
    ASSERT_EQ(Run(DumpScript()), 0);
    EXPECT_TRUE(Boxes().empty()) << ReadFile(folder / "log");
    const std::string dump = ReadFile(folder / "dump");
    const std::string expected = ReadFile(fs::path(QYR_EXPECTED_DIR) / "MainWindowStart.dump");
    EXPECT_EQ(dump, expected);
    EXPECT_EQ(DumpLines("caption|"), std::vector<std::string>{"caption|Qyr Log"});
    EXPECT_EQ(DumpLines("status|"), std::vector<std::string>{"status|||No Maths|No Alarms"});
    EXPECT_EQ(DumpLines("toolbar|"),
              (std::vector<std::string>{
                  "toolbar|FileTools|location=1|left=0|top=0|visible=1",
                  "toolbar|SetupTools|location=1|left=100|top=0|visible=1",
                  "toolbar|AnalysisTools|location=1|left=200|top=0|visible=1",
                  "toolbar|PlayBackTools|location=1|left=370|top=0|visible=0",
                  "toolbar|TemplateTools|location=1|left=410|top=0|visible=1",
                  "toolbar|ExpTempTools|location=1|left=410|top=0|visible=1",
              }));
}

TEST_F(QyrLogRun, QuitStoresToolbarsAndWindowPlace)
{
    ASSERT_EQ(Run("quit\n"), 0);
    for (const char* bar : {"FileTools", "SetupTools", "AnalysisTools", "PlayBackTools",
                            "TemplateTools", "ExpTempTools"}) {
        const std::string section = std::string("Settings\\ToolBars\\") + bar;
        for (const char* value : {"Location", "Left", "Top", "Visible"})
            EXPECT_TRUE(Stored(section, value)) << bar << " " << value;
    }
    EXPECT_EQ(Stored("Settings\\ToolBars\\PlayBackTools", "Visible")->AsInteger(), 0);
    EXPECT_EQ(Stored("Settings\\ToolBars\\AnalysisTools", "Left")->AsInteger(), 200);
    for (const char* value : {"Left", "Top", "Width", "Height"})
        EXPECT_TRUE(Stored("Windows\\Application", value)) << value;
    EXPECT_GT(Stored("Windows\\Application", "Width")->AsInteger(), 0);
    EXPECT_GT(Stored("Windows\\Application", "Height")->AsInteger(), 0);
    EXPECT_EQ(Stored("Windows\\Application", "State")->AsInteger(), 2);
}

TEST_F(QyrLogRun, AMovedAndHiddenToolbarComesBackThere)
{
    // The user put File Tools on the left bar and hid it, then left the program.
    ASSERT_EQ(Run("quit\n"), 0);
    Store("Settings\\ToolBars\\FileTools", "Location", 2);
    Store("Settings\\ToolBars\\FileTools", "Visible", 0);
    ASSERT_EQ(Run(DumpScript()), 0);
    const auto lines = DumpLines("toolbar|FileTools|");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "toolbar|FileTools|location=2|left=0|top=0|visible=0");
    const auto item = DumpLines("FileTools1|");
    ASSERT_EQ(item.size(), 1u);
    EXPECT_NE(item[0].find("|checked=0|"), std::string::npos) << item[0];
    // The button of the hidden bar is not shown.
    EXPECT_EQ(DumpLines("Open|visible=0"),
              std::vector<std::string>{"Open|visible=0|enabled=1|checked=0"});
}

TEST_F(QyrLogRun, MenusReachTheirCommands)
{
    // Help > About shows the box; Help Topics asks the help stand-in for the contents; Config >
    // Tool Bars > Setup Tools hides its bar; Exit ends the program.
    ASSERT_EQ(Run("trigger &Help/&About\n"
                  "form TAboutBox OK\n"
                  "trigger &Help/&Help Topics\n"
                  "trigger &Config/&Tool Bars/&Setup Tools\n"
                  "dump " +
                  (folder / "dump").string() +
                  "\n"
                  "trigger &File/E&xit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("form|TAboutBox|About|OK||Version "), std::string::npos) << log;
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    EXPECT_NE(log.find("help|QyrLog|contents"), std::string::npos) << log;
    EXPECT_EQ(DumpLines("toolbar|SetupTools|"),
              std::vector<std::string>{"toolbar|SetupTools|location=1|left=100|top=0|visible=0"});
    EXPECT_EQ(Stored("Settings\\ToolBars\\SetupTools", "Visible")->AsInteger(), 0);
}

// A quit while the about box is open ends the box as Escape would and then the program, instead
// of freeing the box inside its own loop.
TEST_F(QyrLogRun, QuitDuringTheAboutBoxEndsTheBoxThenTheProgram)
{
    ASSERT_EQ(Run("trigger &Help/&About\nduring TAboutBox 60000\nquit\n"), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("form|TAboutBox|About|Cancel|"), std::string::npos) << log;
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
}

// Help Topics (F1) opens the contents page of the help folder installed beside the program.
TEST_F(QyrLogRun, HelpTopicsOpensTheContentsPageInsteadOfSayingHelpIsNotInstalled)
{
    CopyProgram("libvelmora.so");
    fs::copy(bin / "help", folder / "program" / "help", fs::copy_options::recursive);
    const fs::path picture = folder / "help.png";
    ASSERT_EQ(Run("trigger &Help/&Help Topics\ngrab " + picture.string() + " HelpViewer\nquit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("help|QyrLog|contents\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("box|"), std::string::npos) << log;
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_FALSE(ReadFile(picture).empty()) << log;

    // Without the help folder the same command says so.
    fs::remove_all(folder / "program" / "help");
    ASSERT_EQ(Run("trigger &Help/&Help Topics\nquit\n"), 0);
    EXPECT_NE(ReadFile(folder / "log").find("box|Help|The help file \"QyrLog\" is not installed"),
              std::string::npos)
        << ReadFile(folder / "log");
}

TEST_F(QyrLogRun, ConfigOptionsOkStoresEveryValue)
{
    ASSERT_EQ(Run("trigger &Config/&Options\n"
                  "form TConfigForm OK\n"
                  "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("form|TConfigForm|QyrLog Options|OK|"), std::string::npos) << log;
    ASSERT_TRUE(Stored("Settings\\Colours", "Lines"));
    EXPECT_EQ(Stored("Settings\\Colours", "Paper")->AsInteger(), 0xFFFFFF);
    EXPECT_EQ(Stored("Settings\\Colours", "Grid")->AsInteger(), 0xC0C0C0);
    EXPECT_EQ(Stored("Settings\\Colours", "Lines")->data.size(), 120u);
    EXPECT_EQ(Stored("Card", "Mapping")->AsText(), "DE");
    EXPECT_EQ(Stored("Settings\\Printing", "HeaderPos")->AsInteger(), 2);
    for (const auto& [section, value] :
         std::vector<std::pair<std::string, std::string>>{{"Settings\\Colours", "Axis"},
                                                          {"Settings\\Colours", "AxisLabel"},
                                                          {"Settings", "FNS"},
                                                          {"Settings", "FRB"},
                                                          {"Card", "Active"},
                                                          {"Settings\\Printing", "HeaderLogo"},
                                                          {"Settings\\Printing", "HeaderDate"},
                                                          {"Settings\\Printing", "HeaderText"}})
        EXPECT_TRUE(Stored(section, value)) << section << " " << value;
}

TEST_F(QyrLogRun, AStoreThatCannotBeOpenedIsOneBoxAndAFailedExit)
{
    // A folder where the store file belongs cannot be opened, as root too.
    fs::create_directories(store);
    ASSERT_EQ(Run(DumpScript()), 1);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << ReadFile(folder / "log");
    EXPECT_EQ(boxes[0].icon, "Error");
    EXPECT_FALSE(boxes[0].text.empty());
    EXPECT_FALSE(fs::exists(folder / "dump"));
}

TEST_F(QyrLogRun, AStoreAnotherUserCouldChangeIsOneBoxAndAFailedExit)
{
    struct Case
    {
        const char* what;
        bool needsRoot;
        std::function<void()> spoil;
        std::string reason;
    };
    const Case cases[] = {
        {"others may write it", false,
         [&] { fs::permissions(store, fs::perms::others_write, fs::perm_options::add); },
         "others than its owner may write it (mode 0602)"},
        {"another user's", true, [&] { ASSERT_EQ(::chown(store.c_str(), 65534, 65534), 0); },
         "it belongs to user 65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue; // only root gives a file away
        fs::remove(store);
        {
            qyr::os::Registry made(store.string());
            made.WriteValue(ProgramKey + "\\Settings", "Planted",
                            qyr::os::RegistryValue::Integer(1));
        }
        c.spoil();
        const std::string bytes = ReadFile(store);
        fs::remove(folder / "dump");
        ASSERT_EQ(Run(DumpScript()), 1);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << ReadFile(folder / "log");
        EXPECT_EQ(boxes[0].icon, "Error");
        EXPECT_EQ(boxes[0].text.rfind("The settings store " + store.string() + " is refused: ", 0),
                  0u)
            << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(c.reason), std::string::npos) << boxes[0].text;
        EXPECT_FALSE(fs::exists(folder / "dump")) << "no window";
        EXPECT_EQ(ReadFile(store), bytes) << "neither read nor written";
    }
}

// The graph windows in a dump: their captions.
std::vector<std::string> GraphCaptions(const std::string& dump)
{
    std::vector<std::string> captions;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        const size_t text = line.find_first_not_of(' ');
        if (text != std::string::npos && line.compare(text, 6, "graph|") == 0)
            captions.push_back(Fields(line.substr(text))[1]);
    }
    return captions;
}

TEST_F(QyrLogRun, FileOpenShowsTheDemoRunInAGraphWindow)
{
    const std::string run = DemoRun();
    ASSERT_EQ(Run("trigger &File/&Open...\n"
                  "file " +
                  run +
                  "\n"
                  "let CalcMaths 20000\n"
                  "form TGraphSetup OK\n"
                  "dump " +
                  (folder / "dump").string() +
                  "\n"
                  "quit\n"),
              0);
    EXPECT_EQ(GraphCaptions(ReadFile(folder / "dump")), std::vector<std::string>{run});
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("file|Open data File|Data Files (*.stf)\\|*.stf|1|"), std::string::npos)
        << log;
    EXPECT_EQ(Stored("Dir", "Data")->AsText(), (folder / "demo").string());
}

TEST_F(QyrLogRun, ASecondInstanceHandsItsArgumentToTheFirst)
{
    const std::string run = DemoRun();
    // A path of 300 characters with blanks in it.
    fs::path deep = folder / "with blanks";
    while (deep.string().size() < 240)
        deep /= "a folder name with blanks";
    fs::create_directories(deep);
    const fs::path longPath = deep / (std::string(300 - deep.string().size() - 5, 'x') + ".stf");
    ASSERT_EQ(longPath.string().size(), 300u);
    fs::copy_file(run, longPath);
    const std::string missing = (folder / "demo" / "missing.stf").string();

    // The first shows its about box while the files arrive, then waits for the others. The
    // box marks the log once it is open and stays open until the test has handed every file
    // over; the times are ceilings only.
    const fs::path handed = folder / "handed";
    auto first = Start("trigger &Help/&About\n"
                       "during TAboutBox 120000\n"
                       "mark about\n"
                       "exists " +
                           handed.string() +
                           " 120000\n"
                           "click OKButton 5 5\n"
                           "let CalcMaths 20000\n"
                           "form TGraphSetup OK\n"
                           "let CalcMaths 20000\n"
                           "form TGraphSetup OK\n"
                           "wait 1000\n"
                           "dump " +
                           (folder / "dump").string() +
                           "\n"
                           "quit\n",
                       {}, "1");
    ASSERT_TRUE(first->Started());
    // It listens before its window shows; the script starts once it shows.
    const fs::path socket = sockets.Path() / "qyr" / "TVorn99Form";
    for (int i = 0; i < 1500 && !fs::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(socket));
    // The script marks its log from inside the open box.
    for (int i = 0; i < 6000 && ReadFile(folder / "log1").find("mark|about") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(ReadFile(folder / "log1").find("mark|about"), std::string::npos);
    ASSERT_EQ(first->Wait(std::chrono::seconds(0)), std::nullopt);

    for (const std::string& path : {run, missing, longPath.string()}) {
        auto second = Start("dump " + (folder / "dump2").string() + "\nquit\n", {path}, "2");
        ASSERT_EQ(second->Wait(), 0) << path;
        // It ended unseen: its script never ran.
        EXPECT_FALSE(fs::exists(folder / "dump2")) << path;
    }
    // The box closes now, and the files handed over meanwhile open.
    std::ofstream(handed) << "";
    ASSERT_EQ(first->Wait(), 0);

    EXPECT_EQ(GraphCaptions(ReadFile(folder / "dump")),
              (std::vector<std::string>{run, longPath.string()}));
    std::vector<std::string> texts;
    std::istringstream log(ReadFile(folder / "log1"));
    size_t about = std::string::npos, evaluator = std::string::npos, line = 0;
    for (std::string entry; std::getline(log, entry); ++line) {
        auto f = Fields(entry);
        if (f[0] == "form" && f[1] == "TAboutBox" && about == std::string::npos) {
            about = line;
            EXPECT_EQ(f.size() > 3 ? f[3] : "", "OK") << "closed by its button, not the ceiling";
        }
        if (f[0] == "form" && f[1] == "CalcMaths" && evaluator == std::string::npos)
            evaluator = line;
        if (f[0] == "box" && f.size() > 2)
            texts.push_back(f[2]);
    }
    // The file handed over during the box was opened once the box had closed.
    ASSERT_NE(about, std::string::npos);
    ASSERT_NE(evaluator, std::string::npos);
    EXPECT_LT(about, evaluator);
    EXPECT_EQ(texts, std::vector<std::string>{"File " + missing + " does not exist"});
}

// The processes left in the groups of programs this test started, once those programs ended:
// the instances they started, which this test adopts. Waited for, and ended when still there.
class AdoptedInstances
{
public:
    AdoptedInstances() { adopting_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~AdoptedInstances() { End(std::chrono::seconds(0)); }
    bool Adopting() const { return adopting_; }
    void Add(pid_t group) { groups_.push_back(group); }

    // Waits for those left, within the ceiling; kills any still there then. False when some
    // had to be killed.
    bool End(std::chrono::seconds ceiling)
    {
        const auto end = std::chrono::steady_clock::now() + ceiling;
        bool ended = true;
        for (pid_t group : groups_) {
            for (;;) {
                const pid_t done = ::waitpid(-group, nullptr, WNOHANG);
                if (done < 0)
                    break; // none left in that group
                if (done > 0)
                    continue;
                if (std::chrono::steady_clock::now() < end) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
                ended = false;
                ::kill(-group, SIGKILL);
                while (::waitpid(-group, nullptr, 0) > 0) {
                }
                break;
            }
        }
        groups_.clear();
        return ended;
    }

private:
    bool adopting_ = false;
    std::vector<pid_t> groups_;
};

// Files handed over while the running window quits, round after round: every file opens once,
// and in a window that stays. The window takes it and opens it before it quits; or, once it has
// begun to close, it takes none, and the start that handed it over opens it itself; or, taken
// but still waiting as the window goes, it is handed over again, to a window that runs or to a
// new instance the going window starts. Each is missing, so its opening says so in a box of
// that program's log: with its name when it was handed over, without when it came on the
// command line.
TEST_F(QyrLogRun, FilesHandedToAQuittingWindowAllOpenSomewhere)
{
    constexpr int Files = 4;
    const fs::path socket = sockets.Path() / "qyr" / "TVorn99Form";
    const fs::path handed = folder / "handed";
    // The first window quits a little later each round, while the others start and hand their
    // files over; in the last its about box holds every file it takes, and it quits as soon as
    // the box is closed, mostly before their turn has come.
    const std::vector<std::string> quits = {
        "wait 100\nquit\n",
        "wait 600\nquit\n",
        "wait 1100\nquit\n",
        "trigger &Help/&About\nduring TAboutBox 120000\nmark about\nexists " + handed.string() +
            " 120000\nclick OKButton 5 5\nquit\n",
    };
    // An instance a going window starts runs this script, into a log named after that window.
    std::ofstream(folder / "script-next") << "wait 1500\nquit\n";
    const auto next = [this](const std::string& suffix) {
        return std::vector<std::string>{"QYR_UI_NEXT_SCRIPT=" + (folder / "script-next").string(),
                                        "QYR_UI_NEXT_LOG=" +
                                            (folder / ("log-next" + suffix)).string()};
    };
    const auto count = [](const std::string& text, const std::string& what) {
        size_t times = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++times;
        return times;
    };
    for (size_t round = 0; round < quits.size(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        AdoptedInstances adopted;
        ASSERT_TRUE(adopted.Adopting());
        fs::remove(handed);
        fs::remove(folder / "log-next1");
        auto first = Start(quits[round], {}, "1", "libvelmora.so", next("1"));
        ASSERT_TRUE(first->Started());
        adopted.Add(first->Pid());
        for (int i = 0; i < 1500 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(socket));
        const bool about = quits[round].find("about") != std::string::npos;
        for (int i = 0;
             about && i < 6000 && ReadFile(folder / "log1").find("mark|about") == std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<std::string> files;
        std::vector<std::unique_ptr<Process>> others;
        for (int i = 0; i < Files; ++i) {
            const std::string suffix = "2-" + std::to_string(i);
            files.push_back(
                (folder / ("missing-" + std::to_string(round) + "-" + std::to_string(i) + ".stf"))
                    .string());
            fs::remove(folder / ("log-next" + suffix));
            others.push_back(
                Start("wait 1500\nquit\n", {files.back()}, suffix, "libvelmora.so", next(suffix)));
            adopted.Add(others.back()->Pid());
        }
        for (auto& other : others)
            ASSERT_EQ(other->Wait(), 0);
        std::ofstream(handed) << "";
        ASSERT_EQ(first->Wait(), 0);
        EXPECT_TRUE(adopted.End(std::chrono::seconds(60))) << "an instance started hung";

        // Each start's own log, and the logs of the instances the going windows started.
        std::vector<std::string> own;
        const std::string log1 = ReadFile(folder / "log1");
        std::string logs = log1, nextLogs = ReadFile(folder / "log-next1");
        for (int i = 0; i < Files; ++i) {
            const std::string suffix = "2-" + std::to_string(i);
            const fs::path log = folder / ("log" + suffix);
            own.push_back(fs::exists(log) ? ReadFile(log) : std::string());
            logs += own.back();
            nextLogs += ReadFile(folder / ("log-next" + suffix));
        }
        logs += nextLogs;
        const std::string unnamed = "|File does not exist.|";
        size_t opened = 0;
        for (int i = 0; i < Files; ++i) {
            const std::string named = "|File " + files[i] + " does not exist|";
            const size_t times = count(logs, named) + count(own[i], unnamed);
            EXPECT_LE(times, 1u) << files[i] << "\n" << logs;
            opened += times;
        }
        EXPECT_EQ(opened, size_t(Files)) << logs;
        // It took every file while its box was up.
        if (about) {
            EXPECT_EQ(count(log1, "|Error|File ") +
                          count(ReadFile(folder / "log-next1"), "|Error|File "),
                      size_t(Files))
                << logs;
        }
        // Every window of the round has let go of its socket before the next round.
        for (int i = 0; i < 1500 && fs::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_FALSE(fs::exists(socket));
    }
}

// A second start in another folder hands its files over by the names they have there: names
// typed relative to its own working folder are made whole before they are sent, so the running
// window, whose folder is another, opens those very files.
TEST_F(QyrLogRun, ASecondStartElsewhereHandsOverTheNamesItMeans)
{
    const std::string run = DemoRun();
    const fs::path demo = folder / "demo";
    ASSERT_TRUE(fs::exists(demo / "DemoRun2.stf"));
    // The first waits for the files' graphs.
    auto first = Start("let CalcMaths 120000\nform TGraphSetup OK\n"
                       "let CalcMaths 20000\nform TGraphSetup OK\nwait 1000\ndump " +
                           (folder / "dump").string() + "\nquit\n",
                       {}, "1", "libvelmora.so", {}, folder / "program");
    ASSERT_TRUE(first->Started());
    const fs::path socket = sockets.Path() / "qyr" / "TVorn99Form";
    for (int i = 0; i < 1500 && !fs::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(socket));
    auto second = Start("dump " + (folder / "dump2").string() + "\nquit\n",
                        {"DemoRun2.stf", "DemoRun.stf"}, "2", "libvelmora.so", {}, demo);
    ASSERT_EQ(second->Wait(), 0);
    EXPECT_FALSE(fs::exists(folder / "dump2")) << "it ended unseen";
    ASSERT_EQ(first->Wait(), 0);
    EXPECT_EQ(GraphCaptions(ReadFile(folder / "dump")),
              (std::vector<std::string>{(demo / "DemoRun2.stf").string(), run}))
        << ReadFile(folder / "log1");
    EXPECT_EQ(ReadFile(folder / "log1").find("does not exist"), std::string::npos)
        << ReadFile(folder / "log1");
}

// Each quit signal (SIGINT, SIGHUP, SIGTERM) closes the window as the user closing it would,
// with a modal box up: its socket goes, and a file handed over to it
// but still waiting (behind its about box) is handed over again to a new instance, which opens
// it (missing, it says so with its name).
TEST_F(QyrLogRun, EachQuitSignalClosesItAndHandsBackWhatItTook)
{
    const fs::path socket = sockets.Path() / "qyr" / "TVorn99Form";
    // The new instance quits once it has said that the file is missing.
    std::ofstream(folder / "script-next") << "box OK 60000\nquit\n";
    for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        AdoptedInstances adopted;
        ASSERT_TRUE(adopted.Adopting());
        fs::remove(folder / "log-next");
        const std::string missing =
            (folder / ("missing-" + std::to_string(signal) + ".stf")).string();
        auto first = Start("trigger &Help/&About\nduring TAboutBox 120000\nmark about\n", {}, "1",
                           "libvelmora.so",
                           {"QYR_UI_NEXT_SCRIPT=" + (folder / "script-next").string(),
                            "QYR_UI_NEXT_LOG=" + (folder / "log-next").string()});
        ASSERT_TRUE(first->Started());
        adopted.Add(first->Pid());
        for (int i = 0;
             i < 6000 && ReadFile(folder / "log1").find("mark|about") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(ReadFile(folder / "log1").find("mark|about"), std::string::npos);
        ASSERT_TRUE(fs::exists(socket));
        // Taken while the about box is up: it waits in the window.
        auto second = Start("quit\n", {missing}, "2");
        ASSERT_EQ(second->Wait(), 0);
        first->Signal(signal);
        EXPECT_EQ(first->Wait(), 0) << "ended by the signal, not through its close";
        EXPECT_FALSE(fs::exists(socket)) << "its socket is left behind";
        EXPECT_TRUE(adopted.End(std::chrono::seconds(60))) << "the new instance hung";
        EXPECT_NE(ReadFile(folder / "log-next").find("|File " + missing + " does not exist|"),
                  std::string::npos)
            << "the file it took is lost\n"
            << ReadFile(folder / "log1") << ReadFile(folder / "log-next");
    }
}

// A quit signal while a box of the start is up (here: the hand-over folder is open to others,
// so the window says it cannot take files) ends the program once the box is answered, never
// leaving a process without a window.
TEST_F(QyrLogRun, AQuitSignalDuringAStartBoxEndsTheProgramOnceItIsAnswered)
{
    const fs::path open = sockets.Path() / "qyr";
    fs::create_directories(open);
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    const fs::path go = folder / "go";
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(go);
        auto program = Start("box OK 60000 until " + go.string() + " 120000\n", {}, "");
        ASSERT_TRUE(program->Started());
        for (int i = 0; i < 3000 && ReadFile(folder / "log").find("held|") == std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_NE(ReadFile(folder / "log").find("held|QyrLog|QyrLog cannot take files"),
                  std::string::npos)
            << ReadFile(folder / "log");
        program->Signal(signal);
        std::ofstream(go) << "";
        EXPECT_EQ(program->Wait(std::chrono::seconds(60)), 0)
            << "still running, or ended by the signal\n"
            << ReadFile(folder / "log");
    }
}

// Quit signals that keep coming while the window closes and the program ends are each a close
// request, never a kill: the program ends through its close, with its exit code.
TEST_F(QyrLogRun, QuitSignalsThatKeepComingNeverKillIt)
{
    const fs::path dump = folder / "up.dump";
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(dump);
        auto program = Start("dump " + dump.string() + "\n", {}, "");
        ASSERT_TRUE(program->Started());
        for (int i = 0; i < 3000 && !fs::exists(dump); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(dump));
        EXPECT_GT(qyr::tests::SignalUntilEnded(program->Pid(), signal), 0);
        EXPECT_EQ(program->Wait(), 0) << "killed by a signal that came while it ended";
    }
}

// Past its last question the program ends on a quit signal even when its end hangs (here the
// structured-file library never returns from its unloading as the process exits): once the grace
// is over the signal does what it does by default, and a hung end is never left for SIGKILL.
TEST_F(QyrLogRun, AQuitSignalEndsAnEndThatHangs)
{
    const fs::path hanging = folder / "hanging";
    auto program = Start("quit\n", {}, "", "liblogprog_velmora_hang.so",
                         {"QYR_STUB_UNLOAD_MARK=" + hanging.string()});
    ASSERT_TRUE(program->Started());
    for (int i = 0; i < 6000 && !fs::exists(hanging); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(hanging)) << "the end never reached the library\n"
                                     << ReadFile(folder / "log");
    program->Signal(SIGTERM);
    // The ceiling lies well past the grace; only an end that outlived the signal meets it.
    EXPECT_EQ(program->Wait(std::chrono::seconds(120)), std::nullopt);
    EXPECT_EQ(program->EndSignal(), SIGTERM) << "the hung end outlived the signal";
}

// Started with a quit signal ignored (SIGHUP under nohup; SIGINT in a shell's background job),
// the program keeps it ignored: the signal does not close it.
TEST_F(QyrLogRun, AQuitSignalIgnoredAtTheStartStaysIgnored)
{
    const fs::path up = folder / "up.dump";
    const fs::path go = folder / "go";
    const fs::path after = folder / "after.dump";
    const fs::path program = folder / "program" / "QyrLog";
    const struct
    {
        int signal;
        std::vector<std::string> wrapper;
    } cases[] = {
        {SIGHUP, {"/usr/bin/nohup"}},
        {SIGINT, {"/bin/bash", "-c", "\"$0\" & wait $!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        for (const fs::path& file : {up, go, after})
            fs::remove(file);
        if (!fs::exists(program))
            CopyProgram("libvelmora.so");
        std::ofstream(folder / "script") << "dump " + up.string() + "\nexists " + go.string() +
                                                " 120000\ndump " + after.string() + "\nquit\n";
        std::vector<std::string> argv = c.wrapper;
        argv.push_back(program.string());
        Process run(argv, {"QT_QPA_PLATFORM=offscreen", "QYR_REGISTRY=" + store.string(),
                           "QYR_PROGRAM_DIR=" + (folder / "program").string(),
                           "QYR_UI_SCRIPT=" + (folder / "script").string(),
                           "QYR_UI_LOG=" + (folder / "log").string(),
                           "XDG_RUNTIME_DIR=" + sockets.String()});
        ASSERT_TRUE(run.Started());
        for (int i = 0; i < 3000 && !fs::exists(up); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(up));
        pid_t pid = -1;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            std::error_code error;
            if (fs::read_symlink(entry.path() / "exe", error) == program)
                pid = pid_t(std::stol(entry.path().filename().string()));
        }
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(qyr::tests::SignalIgnored(pid, c.signal)) << "it took the signal over";
        ASSERT_EQ(::kill(pid, c.signal), 0);
        std::ofstream(go) << "";
        EXPECT_EQ(run.Wait(), 0);
        EXPECT_TRUE(fs::exists(after)) << "the signal closed it\n" << ReadFile(folder / "log");
    }
}

TEST_F(QyrLogRun, AloneADataFileArgumentOpensOnceShown)
{
    const std::string run = DemoRun();
    const std::string upper = (folder / "demo" / "DEMORUN.STF").string();
    fs::copy_file(run, upper);
    const std::string text = (folder / "demo" / "notes.txt").string();
    std::ofstream(text) << "notes";
    const std::string script = "wait 1500\ndump " + (folder / "dump").string() + "\nquit\n";

    auto alone = Start("let CalcMaths 20000\nform TGraphSetup OK\n" + script, {upper}, "");
    ASSERT_EQ(alone->Wait(), 0);
    EXPECT_EQ(GraphCaptions(ReadFile(folder / "dump")), std::vector<std::string>{upper});

    fs::remove(folder / "dump");
    auto other = Start(script, {text}, "");
    ASSERT_EQ(other->Wait(), 0);
    EXPECT_TRUE(GraphCaptions(ReadFile(folder / "dump")).empty());
    EXPECT_TRUE(Boxes().empty());
}

// A file whose name is not valid UTF-8 (Latin-1 bytes) opens from the command line by its own
// bytes: no "File does not exist.", and the recent files hold the very name.
TEST_F(QyrLogRun, AnArgumentThatIsNotUtf8OpensItsFile)
{
    const std::string run = DemoRun();
    const std::string latin = (folder / "demo" / "Runde\xe4\xfc.stf").string();
    fs::copy_file(run, latin);
    auto alone =
        Start("let CalcMaths 20000\nform TGraphSetup OK\nwait 1500\n" + DumpScript(), {latin}, "");
    ASSERT_EQ(alone->Wait(), 0);
    EXPECT_TRUE(Boxes().empty()) << ReadFile(folder / "log");
    EXPECT_EQ(GraphCaptions(ReadFile(folder / "dump")).size(), 1u);
    const auto recent = Stored("MRUList\\Data", "DRO1");
    ASSERT_TRUE(recent);
    EXPECT_EQ(recent->AsText(), latin);
}

TEST_F(QyrLogRun, RunCommandLogShowsTheDemoRun)
{
    // scripts/run --log on a finished build: the demo store, then QyrLog on the demo run.
    const fs::path demo = folder / "demo";
    std::ofstream(folder / "script") << "let CalcMaths 20000\n"
                                        "form TGraphSetup OK\n"
                                        "grab " +
                                            (folder / "graph.png").string() +
                                            "\n"
                                            "dump " +
                                            (folder / "dump").string() +
                                            "\n"
                                            "quit\n";
    Process run({"/bin/bash", std::string(QYR_SOURCE_DIR) + "/scripts/run", "--log"},
                {"QT_QPA_PLATFORM=offscreen", "QYR_RUN_BIN=" + bin.string(),
                 "QYR_DEMO_DIR=" + demo.string(), "QYR_UI_SCRIPT=" + (folder / "script").string(),
                 "QYR_UI_LOG=" + (folder / "log").string(), "XDG_RUNTIME_DIR=" + sockets.String()});
    ASSERT_EQ(run.Wait(), 0);
    EXPECT_EQ(GraphCaptions(ReadFile(folder / "dump")),
              std::vector<std::string>{(demo / "DemoRun.stf").string()});
    EXPECT_TRUE(fs::exists(folder / "graph.png"));
    // The picture for people to look at.
    fs::copy_file(folder / "graph.png", "QyrLogDemoRun.png", fs::copy_options::overwrite_existing);
    // The log program starts on the demo setup, library and data folder; QyrPro finds it.
    // Opening the run extracts its setup, which becomes the current one.
    const std::string status = DumpLines("status|")[0];
    EXPECT_NE(status.find("Setup - Ex DemoRun.stu"), std::string::npos) << status;
    EXPECT_NE(status.find("Maths - DemoMaths.mth"), std::string::npos) << status;
    EXPECT_EQ(fs::read_symlink(demo / "QyrLog" / "QyrLog"), bin / "QyrLog");
}

// File > Print... of the demo run under the demo's print-to-file set-up: a box says where the
// pages went, and the page is turned before the job begins, so the graph and its values
// fill a landscape page down to its foot instead of a portrait page's top.
TEST_F(QyrLogRun, RunCommandPrintsTheGraphAcrossALandscapePage)
{
    const fs::path demo = folder / "demo";
    const fs::path pdf = folder / "print.pdf";
    std::ofstream(folder / "script") << "let CalcMaths 20000\n"
                                        "form TGraphSetup OK\n"
                                        "trigger Print1\n"
                                        "box OK\n"
                                        "quit\n";
    Process run({"/bin/bash", std::string(QYR_SOURCE_DIR) + "/scripts/run", "--log"},
                {"QT_QPA_PLATFORM=offscreen", "QYR_RUN_BIN=" + bin.string(),
                 "QYR_DEMO_DIR=" + demo.string(), "QYR_UI_SCRIPT=" + (folder / "script").string(),
                 "QYR_UI_LOG=" + (folder / "log").string(), "QYR_PRINT_PDF=" + pdf.string(),
                 "XDG_RUNTIME_DIR=" + sockets.String()});
    ASSERT_EQ(run.Wait(), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("box|Print|The pages were printed to the file " + pdf.string() +
                       "|Information|OK|OK\n"),
              std::string::npos)
        << log;
    ASSERT_TRUE(fs::exists(pdf)) << log;
    Process render({"/usr/bin/pdftoppm", "-r", "50", "-png", "-singlefile", pdf.string(),
                    (folder / "page").string()},
                   {});
    ASSERT_TRUE(render.Started());
    ASSERT_EQ(render.Wait(), 0);
    const QImage page(QString::fromStdString((folder / "page.png").string()));
    ASSERT_FALSE(page.isNull());
    EXPECT_GT(page.width(), page.height());
    // The lowest and rightmost marks on the page: the time axis near the foot, the values
    // list near the right edge.
    int lowest = 0, rightmost = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 200) {
                lowest = std::max(lowest, y);
                rightmost = std::max(rightmost, x);
            }
    EXPECT_GT(lowest, page.height() * 9 / 10);
    EXPECT_GT(rightmost, page.width() * 9 / 10);
    fs::copy_file(folder / "page.png", "QyrLogPrintedGraph.png",
                  fs::copy_options::overwrite_existing);
}

// The demo's alarms lie in the demo folder beside its run: Alarms > Open starts there.
TEST_F(QyrLogRun, RunCommandOpensAlarmsInTheDemoFolder)
{
    const fs::path demo = folder / "demo";
    std::ofstream(folder / "script") << "trigger AlarmOpen\nfile cancel\nquit\n";
    Process run({"/bin/bash", std::string(QYR_SOURCE_DIR) + "/scripts/run", "QyrLog"},
                {"QT_QPA_PLATFORM=offscreen", "QYR_RUN_BIN=" + bin.string(),
                 "QYR_DEMO_DIR=" + demo.string(), "QYR_UI_SCRIPT=" + (folder / "script").string(),
                 "QYR_UI_LOG=" + (folder / "log").string(), "XDG_RUNTIME_DIR=" + sockets.String()});
    ASSERT_EQ(run.Wait(), 0);
    ASSERT_TRUE(fs::exists(demo / "DemoAlarms.alm"));
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("file|Open|Alarms (*.alm)\\|*.alm|1|" + demo.string() + "|"),
              std::string::npos)
        << log;
}

TEST_F(QyrLogRun, QyrProsButtonStartsOneQyrLogThatTakesLaterFiles)
{
    if (!fs::exists(bin / "QyrPro"))
        GTEST_SKIP() << "QyrPro is not built";
    // A run without maths channels: no maths evaluator comes before the graph setup.
    const std::string run = (folder / "Run.stf").string();
    {
        qyr::samples::TestLogContents contents;
        qyr::samples::TestChannel rpm;
        rpm.name = "Engine Speed";
        rpm.raw.assign(100, 1000);
        contents.channels = {rpm};
        // As long as the samples: a run they end before has its channel left out.
        contents.runTime = 1000;
        ASSERT_TRUE(qyr::samples::WriteTestLog(run, contents));
    }
    CopyProgram("libvelmora.so");
    // QyrPro's program folder, with the log program beside it as QyrPro looks for it: a
    // starter that gives QyrLog a script and log of its own (it inherits QyrPro's otherwise).
    fs::create_directories(folder / "qyrpro");
    fs::create_directories(folder / "QyrLog");
    // The file handed over shows the graph setup: awaited for as long as QyrPro takes to end
    // and the next file to arrive on a loaded machine.
    std::ofstream(folder / "scriptlog")
        << "form TGraphSetup 120000 OK\nwait 2000\ndump " + (folder / "dump").string() + "\nquit\n";
    {
        std::ofstream starter(folder / "QyrLog" / "QyrLog");
        // QyrPro's own script must not reach the programs it starts: the starter says so.
        starter << "#!/bin/sh\n"
                   "echo started${QYR_UI_SCRIPT:+ with a script}${QYR_UI_LOG:+ with a log} >> '" +
                       (folder / "starts").string() +
                       "'\n"
                       "export QYR_UI_SCRIPT='" +
                       (folder / "scriptlog").string() +
                       "'\n"
                       "export QYR_UI_LOG='" +
                       (folder / "loglog").string() +
                       "'\n"
                       "exec '" +
                       (folder / "program" / "QyrLog").string() + "' \"$@\"\n";
    }
    fs::permissions(folder / "QyrLog" / "QyrLog", fs::perms::owner_all);

    // The button twice: the second, once the first QyrLog listens, finds it and only raises it.
    std::ofstream(folder / "scriptpro") << "form TStartForm Cancel\n"
                                           "trigger QyrLogButton\n"
                                           "exists " +
                                               (sockets.Path() / "qyr" / "TVorn99Form").string() +
                                               " 120000\n"
                                               "trigger QyrLogButton\n"
                                               "quit\n";
    Process qyrpro({(bin / "QyrPro").string()},
                   {"QT_QPA_PLATFORM=offscreen", "QYR_REGISTRY=" + (folder / "pro.db").string(),
                    "QYR_PROGRAM_DIR=" + (folder / "qyrpro").string(),
                    "QYR_UI_SCRIPT=" + (folder / "scriptpro").string(),
                    "QYR_UI_LOG=" + (folder / "logpro").string(),
                    "XDG_RUNTIME_DIR=" + sockets.String()});
    ASSERT_EQ(qyrpro.Wait(), 0);
    // Then a file handed over as QyrPro's OpenInLogProgram hands it: to the running one.
    auto second = Start("dump " + (folder / "dump2").string() + "\nquit\n", {run}, "2");
    ASSERT_EQ(second->Wait(), 0);
    for (int i = 0; i < 3000 && !fs::exists(folder / "dump"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(folder / "dump")) << ReadFile(folder / "logpro");
    EXPECT_EQ(ReadFile(folder / "starts"), "started\n");
    EXPECT_FALSE(fs::exists(folder / "dump2"));
    EXPECT_EQ(GraphCaptions(ReadFile(folder / "dump")), std::vector<std::string>{run});
    EXPECT_EQ(ReadFile(folder / "logpro").find("box|"), std::string::npos)
        << ReadFile(folder / "logpro");
    const fs::path socket = sockets.Path() / "qyr" / "TVorn99Form";
    // The first QyrLog quits after its dump: the folder goes once it has let go of its socket
    // and closed its store (the store's shared-memory file goes before its log file).
    for (int i = 0; i < 1500 && (fs::exists(socket) || fs::exists(folder / "pro.db-shm") ||
                                 fs::exists(folder / "pro.db-wal"));
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(fs::exists(socket));
}

TEST_F(QyrLogRun, MathsAndFiltersOpenTheirEditorsOnTheDemo)
{
    DemoRun();
    const std::string setup = (folder / "demo" / "DemoSetup.stu").string();
    const std::string library = (folder / "demo" / "DemoMaths.mth").string();
    {
        qyr::os::Registry registry(store.string());
        registry.WriteValue(ProgramKey + "\\MRUList\\Setup", "SRO1",
                            qyr::os::RegistryValue::Text(setup));
    }
    ASSERT_EQ(Run("trigger &Maths/&Open Library...\n"
                  "file " +
                  library +
                  "\n"
                  "form TMathsLib Cancel\n"
                  "trigger &Maths/&Edit Library...\n"
                  "form TMathsLib Cancel\n"
                  "trigger &Graph/&Filters...\n"
                  "form TFilterForm Cancel\n"
                  "dump " +
                  (folder / "dump").string() +
                  "\n"
                  "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("file|Open maths library|Maths Libraries (*.mth)\\|*.mth|"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("form|TMathsLib|Maths Library - " + library + "|"), std::string::npos)
        << log;
    EXPECT_NE(log.find("form|TFilterForm|FilterForm|Cancel"), std::string::npos) << log;
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    EXPECT_EQ(Stored("Maths", "Library")->AsText(), library);
    EXPECT_NE(DumpLines("status|")[0].find("Maths - DemoMaths.mth"), std::string::npos);
}

// File > Import...: the demo's text table through the import window, saved and opened.
TEST_F(QyrLogRun, FileImportOpensTheImportedTableInAGraphWindow)
{
    DemoRun();
    const std::string table = (folder / "demo" / "DemoImport.csv").string();
    const std::string saved = (folder / "demo" / "Imported from DemoImport.stf").string();
    ASSERT_EQ(Run("trigger &File/Import...\n"
                  "file " +
                  table +
                  "\n"
                  "form TImportForm FloatImport=1 ImportBtn=click OK\n"
                  "file " +
                  saved +
                  "\n"
                  "form TGraphSetup OK\n"
                  "grab " +
                  (folder / "import.png").string() +
                  "\n"
                  "dump " +
                  (folder / "dump").string() +
                  "\n"
                  "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("file|Open|All Files (*.*)\\|*.*|1|"), std::string::npos) << log;
    EXPECT_NE(log.find("file|Save Imported Data|Data Files (*.stf)\\|*.stf|1|"), std::string::npos)
        << log;
    EXPECT_NE(log.find("form|TImportForm|Import CSV Files|OK"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(GraphCaptions(ReadFile(folder / "dump")), std::vector<std::string>{saved});
    EXPECT_EQ(Stored("Dir", "Import")->AsText(), (folder / "demo").string());
    EXPECT_EQ(Stored("Dir", "Data")->AsText(), (folder / "demo").string());
    if (fs::exists(folder / "import.png"))
        fs::copy_file(folder / "import.png", "QyrLogImport.png",
                      fs::copy_options::overwrite_existing);
}

// A table whose label row ends in an empty label over rows with a value under it: File >
// Import... imports that column too, named "Chan N" as any column of an empty label is.
TEST_F(QyrLogRun, FileImportKeepsTheColumnOfAnEmptyLastLabel)
{
    DemoRun();
    const std::string table = (folder / "empty last.csv").string();
    const std::string saved = (folder / "empty last.stf").string();
    std::ofstream(table) << "Time,,Chan 2,x,\n0,1,2,3,4\n0.1,5,6,7,8\n0.2,9,10,11,12\n";
    ASSERT_EQ(Run("trigger &File/Import...\nfile " + table +
                  "\nform TImportForm FloatImport=1 ImportBtn=click OK\nfile " + saved +
                  "\nform TGraphSetup OK\n" + DumpScript()),
              0);
    EXPECT_TRUE(Boxes().empty()) << ReadFile(folder / "log");
    const std::string tree =
        qyr::tests::VlmDump(qyr::os::ProgramFolder(), saved, folder / "tree").value_or("");
    for (const char* name : {"\"Chan 1\"", "\"Chan 2\"", "\"x\"", "\"Chan 4\""})
        EXPECT_NE(tree.find(std::string("1002 = ") + name), std::string::npos) << name;
}

// Tables the import once refused whole: a sensor that starts late and stops (its column empty
// and then missing), a label holding a separator in quotes, a named column empty in the first
// row. File > Import... keeps every column, fills the empty fields from their column, and says
// how many and where the first lies.
TEST_F(QyrLogRun, FileImportFillsEmptyFieldsAndReadsQuotes)
{
    DemoRun();
    const std::string table = (folder / "stops.csv").string();
    const std::string saved = (folder / "stops.stf").string();
    std::ofstream(table) << "Time,\"Speed, front\",b,\n0.00,0,\n0.10,1,2,3\n0.20,2,3,4\n0.30,3,4\n"
                            "0.40,4,5,\n";
    ASSERT_EQ(Run("trigger &File/Import...\nfile " + table +
                  "\nform TImportForm FloatImport=1 ImportBtn=click OK\nbox OK\nfile " + saved +
                  "\nform TGraphSetup OK\n" + DumpScript()),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    std::vector<std::string> texts;
    for (const Box& box : Boxes())
        texts.push_back(box.text);
    EXPECT_EQ(texts,
              std::vector<std::string>{
                  table + ": Line 3, column 4: the first value of \"Chan 3\", which the "
                          "rows before leave empty; it stands for the 1 row before it\n"
                          "Line 2, column 3: an empty field, which takes the value before "
                          "it in its column (or the first after it, where the column "
                          "starts empty); 3 fields were filled so"})
        << log;
    const std::string tree =
        qyr::tests::VlmDump(qyr::os::ProgramFolder(), saved, folder / "tree").value_or("");
    for (const char* name : {"\"Speed, front\"", "\"b\"", "\"Chan 3\""})
        EXPECT_NE(tree.find(std::string("1002 = ") + name), std::string::npos) << name;
    const fs::path out = folder / "value.txt";
    const struct
    {
        const char* channel;
        const char* ms;
        double value;
    } values[] = {{"Speed, front", "300", 3}, {"b", "0", 2},        {"b", "400", 5},
                  {"Chan 3", "0", 3},         {"Chan 3", "200", 4}, {"Chan 3", "400", 4}};
    for (const auto& v : values) {
        ASSERT_EQ(std::system(("'" + (bin / "qyrlogdata").string() + "' '" + saved + "' value '" +
                               v.channel + "' " + v.ms + " > '" + out.string() + "'")
                                  .c_str()),
                  0);
        const std::string read = ReadFile(out);
        const size_t colon = read.find(": ");
        ASSERT_NE(colon, std::string::npos) << read;
        EXPECT_NEAR(std::stod(read.substr(colon + 2)), v.value, 0.01) << v.channel << " " << v.ms;
    }
}

// A label row ending in a separator over a first row with nothing under it, and later rows with
// a value there (a sensor that starts reporting late): File > Import... keeps that column, its
// first value standing for the rows before, and says so.
TEST_F(QyrLogRun, FileImportKeepsAColumnThatStartsLate)
{
    DemoRun();
    const struct
    {
        const char* what;
        const char* first;
    } cases[] = {
        {"a first row without a trailing separator", "0.00,0,1\n"},
        {"a first row with a trailing separator", "0.00,0,1,\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string table = (folder / "late.csv").string();
        const std::string saved = (folder / "late.stf").string();
        fs::remove(saved);
        std::ofstream(table) << "Time,a,b,\n" << c.first << "0.10,1,2,3\n0.20,2,3,4\n";
        ASSERT_EQ(Run("trigger &File/Import...\nfile " + table +
                      "\nform TImportForm FloatImport=1 ImportBtn=click OK\nbox OK\nfile " + saved +
                      "\nform TGraphSetup OK\n" + DumpScript()),
                  0);
        const std::string log = ReadFile(folder / "log");
        EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
        std::vector<std::string> texts;
        for (const Box& box : Boxes())
            texts.push_back(box.text);
        EXPECT_EQ(texts, std::vector<std::string>{table + ": Line 3, column 4: the first value of "
                                                          "\"Chan 3\", which the rows before "
                                                          "leave empty; it stands for the 1 row "
                                                          "before it"})
            << log;
        const std::string tree =
            qyr::tests::VlmDump(qyr::os::ProgramFolder(), saved, folder / "tree").value_or("");
        for (const char* name : {"\"a\"", "\"b\"", "\"Chan 3\""})
            EXPECT_NE(tree.find(std::string("1002 = ") + name), std::string::npos) << name;
        // Its samples hold its values: 3 from the start, then 4.
        const fs::path out = folder / "value.txt";
        for (const auto& [ms, value] : {std::pair{"0", "3"}, std::pair{"200", "4"}}) {
            ASSERT_EQ(std::system(("'" + (bin / "qyrlogdata").string() + "' '" + saved +
                                   "' value 'Chan 3' " + ms + " > '" + out.string() + "'")
                                      .c_str()),
                      0);
            const std::string read = ReadFile(out);
            const size_t colon = read.find(": ");
            ASSERT_NE(colon, std::string::npos) << read;
            EXPECT_NEAR(std::stod(read.substr(colon + 2)), std::stod(value), 0.01) << ms;
        }
    }
}

TEST_F(QyrLogRun, FileImportCancelledOrUnreadableOpensNothing)
{
    DemoRun();
    const std::string table = (folder / "demo" / "DemoImport.csv").string();
    ASSERT_EQ(Run("trigger &File/Import...\n"
                  "file " +
                  table +
                  "\n"
                  "form TImportForm FloatImport=1 ImportBtn=click OK\n"
                  "file cancel\n"
                  "trigger &File/Import...\n"
                  "file " +
                  (folder / "demo" / "missing.csv").string() +
                  "\n"
                  "box OK\n"
                  "trigger &File/Import...\n"
                  "file " +
                  table +
                  "\n"
                  "form TImportForm Cancel\n"
                  "dump " +
                  (folder / "dump").string() +
                  "\n"
                  "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << log;
    EXPECT_EQ(boxes[0].text, "Error accessing import file\n" +
                                 (folder / "demo" / "missing.csv").string() +
                                 ": No such file or directory");
    EXPECT_TRUE(GraphCaptions(ReadFile(folder / "dump")).empty()) << log;
    EXPECT_FALSE(fs::exists(folder / "demo" / "Imported from DemoImport.stf"));
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
}

// File > Export as Text... and Abstract... on the demo run's graph window.
TEST_F(QyrLogRun, ExportAsTextAndAbstractWriteTheirFiles)
{
    const std::string run = DemoRun();
    const std::string text = (folder / "demo" / "Exported from DemoRun.txt").string();
    const std::string abstract = (folder / "demo" / "Abstract from DemoRun.stf").string();
    ASSERT_EQ(Run("trigger &File/&Open...\n"
                  "file " +
                  run +
                  "\n"
                  "let CalcMaths 20000\n"
                  "form TGraphSetup OK\n"
                  "trigger File/Export as Text...\n"
                  "form TExportDlg IncAllBtn=click OKBtn=click OK\n"
                  "file " +
                  text +
                  "\n"
                  "trigger File/Abstract...\n"
                  "form TExportDlg IncAllBtn=click OKBtn=click OK\n"
                  "file " +
                  abstract +
                  "\n"
                  "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("form|TExportDlg|Export from DemoRun.stf|OK"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TExportDlg|Abstract from DemoRun.stf|OK"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    const std::string table = ReadFile(text);
    ASSERT_NE(table.find("\r\n"), std::string::npos) << log;
    EXPECT_EQ(table.rfind("       Time/s\t", 0), 0u);
    const size_t first = table.find("\r\n") + 2;
    EXPECT_EQ(table.substr(first, 14), "        0.000\t");
    EXPECT_TRUE(fs::exists(abstract));
}

// File > Save As in the running program writes the new file and the graph takes its name;
// File > Save then writes under it without a box.
// The notes QyrPro wrote into its PC log show in File > Notes.
TEST_F(QyrLogRun, FileNotesShowTheNotesOfQyrProsPcLog)
{
    DemoRun();
    const std::string pcLog = (folder / "demo" / qyr::samples::DemoPcLogName).string();
    ASSERT_EQ(Run("trigger &File/&Open...\n"
                  "file " +
                  pcLog +
                  "\n"
                  "form TGraphSetup OK\n"
                  "trigger &File/&Notes...\n"
                  "form TNotesForm Cancel\n"
                  "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    const size_t form = log.find("form|TNotesForm|");
    ASSERT_NE(form, std::string::npos) << log;
    const std::string line = log.substr(form, log.find('\n', form) - form);
    EXPECT_NE(line.find("PC log of ECU type 'QYR15M4S' version 'V2.10'"), std::string::npos)
        << line;
    EXPECT_NE(line.find("Demo drive: idle, a pull through the gears"), std::string::npos) << line;
}

TEST_F(QyrLogRun, SaveAsRenamesTheGraphsFile)
{
    const std::string run = DemoRun();
    const std::string copy = (folder / "demo" / "Renamed.stf").string();
    ASSERT_EQ(Run("trigger &File/&Open...\n"
                  "file " +
                  run +
                  "\n"
                  "let CalcMaths 20000\n"
                  "form TGraphSetup OK\n"
                  "trigger File/Save As...\n"
                  "file " +
                  copy +
                  "\n"
                  "trigger FileSave\n"
                  "dump " +
                  (folder / "dump").string() +
                  "\n"
                  "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_NE(log.find("file|Save data file|Data Files (*.stf)\\|*.stf|1|" +
                       (folder / "demo").string() + "|DemoRun.stf|" + copy),
              std::string::npos)
        << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    EXPECT_TRUE(fs::exists(copy));
    const std::string dump = ReadFile(folder / "dump");
    EXPECT_NE(dump.find("graph|" + copy + "|"), std::string::npos) << dump;
}

// The Graph, Analysis and Window menus' commands on the demo run: the plot types change the
// graph and their ticks, Distance is stored, the graph setup runs again.
TEST_F(QyrLogRun, GraphMenuCommandsActOnTheDemoGraph)
{
    const std::string run = DemoRun();
    ASSERT_EQ(Run("trigger &File/&Open...\n"
                  "file " +
                  run +
                  "\n"
                  "let CalcMaths 20000\n"
                  "form TGraphSetup OK\n"
                  "trigger &Graph/&Plot Types/&Distance\n"
                  "trigger &Graph/&Plot Types/&Plot Real, Show Raw\n"
                  "trigger &Graph/&Graph Setup...\n"
                  "form TGraphSetup OK\n"
                  "trigger &Analysis/&Statistics\n"
                  "trigger &Window/&Tile Vertically\n"
                  "dump " +
                  (folder / "dump").string() +
                  "\n"
                  "trigger &Graph/&Plot Types/&Time\n"
                  "trigger &Graph/&Plot Types/&A-D\n"
                  "dump " +
                  (folder / "after").string() +
                  "\n"
                  "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    auto item = [](const std::string& dump, const std::string& name) {
        const size_t at = dump.find(" " + name + "|&");
        return at == std::string::npos ? std::string()
                                       : dump.substr(at + 1, dump.find('\n', at) - at - 1);
    };
    const std::string dump = ReadFile(folder / "dump");
    EXPECT_NE(dump.find("|mode=distance,real-show-raw,standard|"), std::string::npos) << dump;
    EXPECT_NE(item(dump, "PvD").find("|enabled=1|checked=1|"), std::string::npos)
        << item(dump, "PvD");
    EXPECT_NE(item(dump, "PvT").find("|checked=0|"), std::string::npos) << item(dump, "PvT");
    EXPECT_NE(item(dump, "VaA").find("|checked=1|"), std::string::npos) << item(dump, "VaA");
    EXPECT_NE(item(dump, "PAR").find("|checked=0|"), std::string::npos) << item(dump, "PAR");
    const std::string after = ReadFile(folder / "after");
    EXPECT_NE(after.find("|mode=time,a-d,standard|"), std::string::npos) << after;
    EXPECT_NE(item(after, "PaA").find("|checked=1|"), std::string::npos) << item(after, "PaA");
    EXPECT_EQ(Stored("Settings\\Graph", "DistPlot")->AsInteger(), 0);
    // Graph > Graph Setup ran the setup a second time.
    const size_t first = log.find("form|TGraphSetup|");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("form|TGraphSetup|", first + 1), std::string::npos) << log;
}

// Maths > Recalculate puts the library's channels into the open file; saved under a new name,
// closed and opened again, the file holds them with their values.
TEST_F(QyrLogRun, RecalculatedMathsChannelsAreSavedAndReopened)
{
    const std::string run = DemoRun();
    const std::string copy = (folder / "demo" / "WithMaths.stf").string();
    {
        qyr::os::Registry registry(store.string());
        registry.WriteValue(
            ProgramKey + "\\MRUList\\Setup", "SRO1",
            qyr::os::RegistryValue::Text((folder / "demo" / "DemoSetup.stu").string()));
        registry.WriteValue(
            ProgramKey + "\\Maths", "Library",
            qyr::os::RegistryValue::Text((folder / "demo" / "DemoMaths.mth").string()));
    }
    ASSERT_EQ(Run("trigger &File/&Open...\n"
                  "file " +
                  run +
                  "\n"
                  "let CalcMaths 20000\n"
                  "form TGraphSetup OK\n"
                  "trigger &Maths/&Recalculate\n"
                  "form TMathsSelector AllBtn=click OKBtn=click OK\n"
                  "let CalcMaths 20000\n"
                  "trigger File/Save As...\n"
                  "file " +
                  copy +
                  "\n"
                  "trigger &Window/C&lose\n"
                  "dump " +
                  (folder / "closed").string() +
                  "\n"
                  "trigger &File/&Open...\n"
                  "file " +
                  copy +
                  "\n"
                  "form TGraphSetup OK\n"
                  "dump " +
                  (folder / "dump").string() +
                  "\n"
                  "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    // The last graph closed leaves every command that needs one disabled.
    const std::string closed = ReadFile(folder / "closed");
    EXPECT_EQ(GraphCaptions(closed), std::vector<std::string>{});
    for (const char* name : {"Graph", "Statistics", "LapTimes", "FileSave", "FileSaveAs", "Notes",
                             "Recalculate", "Overlay", "TemplateSave", "Print1"}) {
        const size_t item = closed.find(std::string("\n    ") + name + "|");
        ASSERT_NE(item, std::string::npos) << name;
        const std::string line = closed.substr(item + 1, closed.find('\n', item + 1) - item - 1);
        EXPECT_NE(line.find("|enabled=0|"), std::string::npos) << line;
    }
    EXPECT_EQ(GraphCaptions(ReadFile(folder / "dump")), std::vector<std::string>{copy});
    // Opened again, nothing is left to calculate: the values were saved.
    EXPECT_EQ(log.find("Maths Evaluator", log.find("WithMaths.stf")), std::string::npos) << log;

    const fs::path out = folder / "values.txt";
    const std::string tool = (bin / "qyrlogdata").string();
    ASSERT_EQ(
        std::system(("'" + tool + "' '" + copy + "' channels > '" + out.string() + "'").c_str()),
        0);
    const std::string channels = ReadFile(out);
    EXPECT_NE(channels.find("Throttle Smooth"), std::string::npos) << channels;
    // A smoothed throttle: near the throttle's own value where the throttle is open.
    ASSERT_EQ(std::system(("'" + tool + "' '" + copy + "' value 'Throttle Smooth' 10000 > '" +
                           out.string() + "'")
                              .c_str()),
              0);
    const std::string value = ReadFile(out);
    const size_t colon = value.find(": ");
    ASSERT_NE(colon, std::string::npos) << value;
    const double smooth = std::stod(value.substr(colon + 2));
    EXPECT_GT(smooth, 20.0) << value;
    EXPECT_LT(smooth, 80.0) << value;
}

// A PC log of the engine speed alone has no throttle: Maths > Recalculate with the library's
// channels all chosen names the two made of the throttle ("Throttle Load" reads "Throttle
// Smooth", which reads the throttle) and adds neither, so the save writes no channel without
// samples and the saved file opens without a word.
TEST_F(QyrLogRun, MathsTheRunCannotCalculateAreNamedAtRecalculateAndNotSaved)
{
    DemoRun();
    const std::string pcLog = (folder / "demo" / "Engine speed.stf").string();
    ASSERT_TRUE(qyr::samples::WritePcLogSample(pcLog, {"Engine Speed"}));
    {
        qyr::os::Registry registry(store.string());
        registry.WriteValue(
            ProgramKey + "\\Maths", "Library",
            qyr::os::RegistryValue::Text((folder / "demo" / "DemoMaths.mth").string()));
    }
    ASSERT_EQ(Run("trigger &File/&Open...\n"
                  "file " +
                  pcLog +
                  "\n"
                  "form TGraphSetup OK\n"
                  "trigger &Maths/&Recalculate\n"
                  "form TMathsSelector AllBtn=click OKBtn=click OK\n"
                  "box OK\n"
                  "trigger FileSave\n"
                  "trigger &Window/C&lose\n"
                  "trigger &File/&Open...\n"
                  "file " +
                  pcLog +
                  "\n"
                  "form TGraphSetup OK\n"
                  "dump " +
                  (folder / "dump").string() +
                  "\n"
                  "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    std::vector<std::string> texts;
    for (const Box& box : Boxes())
        texts.push_back(box.text);
    EXPECT_EQ(texts,
              std::vector<std::string>{
                  "Some maths channels cannot be calculated from the channels of this file "
                  "and are not added.\n" +
                  pcLog +
                  ": channel \"Throttle Smooth\": its input \"Throttle\" is not a "
                  "channel of this run\n" +
                  pcLog +
                  ": channel \"Throttle Load\": its input \"Throttle Smooth\" is "
                  "not a channel of this run"})
        << log;
    EXPECT_EQ(GraphCaptions(ReadFile(folder / "dump")), std::vector<std::string>{pcLog});
    const fs::path out = folder / "channels.txt";
    ASSERT_EQ(std::system(("'" + (bin / "qyrlogdata").string() + "' '" + pcLog + "' channels > '" +
                           out.string() + "'")
                              .c_str()),
              0);
    const std::string channels = ReadFile(out);
    EXPECT_NE(channels.find("Engine Speed"), std::string::npos) << channels;
    EXPECT_EQ(channels.find("Throttle"), std::string::npos) << channels;
}

// The same log opened with Calculate On Open: the library's channels it cannot calculate are
// passed over at the open, as always, without a calculation, and File > Save As writes none of
// them either.
TEST_F(QyrLogRun, MathsTheRunCannotCalculateAreNotSavedAfterCalculateOnOpen)
{
    DemoRun();
    const std::string pcLog = (folder / "demo" / "Engine speed.stf").string();
    const std::string copy = (folder / "demo" / "Engine speed copy.stf").string();
    ASSERT_TRUE(qyr::samples::WritePcLogSample(pcLog, {"Engine Speed"}));
    {
        qyr::os::Registry registry(store.string());
        registry.WriteValue(
            ProgramKey + "\\Maths", "Library",
            qyr::os::RegistryValue::Text((folder / "demo" / "DemoMaths.mth").string()));
    }
    Store("Maths", "OnOpen", 1);
    ASSERT_EQ(Run("trigger &File/&Open...\n"
                  "file " +
                  pcLog +
                  "\n"
                  "form TMathsSelector AllBtn=click OKBtn=click OK\n"
                  "form TGraphSetup OK\n"
                  "trigger File/Save As...\n"
                  "file " +
                  copy + "\nquit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    const fs::path out = folder / "channels.txt";
    ASSERT_EQ(std::system(("'" + (bin / "qyrlogdata").string() + "' '" + copy + "' channels > '" +
                           out.string() + "'")
                              .c_str()),
              0);
    const std::string channels = ReadFile(out);
    EXPECT_NE(channels.find("Engine Speed"), std::string::npos) << channels;
    EXPECT_EQ(channels.find("Throttle"), std::string::npos) << channels;
}

// The demo run with the demo library's channels calculated and saved, its throttle then renamed
// "Throttle X": the run holds "Throttle Smooth" (of the throttle) and "Throttle Load" (of the
// smooth throttle) with their samples, which the library can no longer calculate.
std::string WriteRunWithSavedMaths(const fs::path& folder)
{
    namespace lm = qyr::logmodel;
    const std::string file = (folder / "demo" / "Renamed.stf").string();
    EXPECT_TRUE(lm::LoadVelmora());
    lm::SessionHandle s = -1;
    EXPECT_TRUE(lm::OpenDataFile((folder / "demo" / "DemoRun.stf").string(), s,
                                 (folder / "demo" / "DemoMaths.mth").string(), true));
    lm::vlm::GotoRoot(s);
    lm::DataFileKind(s);
    EXPECT_TRUE(lm::vlm::FindLocalType(lm::dataitems::Channel, lm::dataitems::Name, "Throttle", s));
    EXPECT_TRUE(lm::vlm::PutText(lm::dataitems::Name, "Throttle X", s));
    EXPECT_TRUE(lm::vlm::SaveSession(file, s));
    lm::CloseDataFile(s);
    lm::FreeVelmora();
    return file;
}

// That run opened with Calculate On Open and saved under a new name, and opened plainly with
// Maths > Recalculate, closed, opened again, recalculated and saved: each time the two channels
// are named once as kept as saved, and the files written hold them with their samples. The
// recalculation that added nothing asks nothing at Window > Close, as at the quit.
TEST_F(QyrLogRun, SavedMathsTheLibraryCannotCalculateAreKeptAsSaved)
{
    DemoRun();
    const std::string file = WriteRunWithSavedMaths(folder);
    const std::string original = (folder / "Renamed original.stf").string();
    fs::copy_file(file, original);
    // A channel's value at a time as qyrlogdata reads it from a file; nothing when it cannot.
    const auto ValueOf = [this](const std::string& stf, const std::string& channel,
                                const std::string& t) -> std::optional<std::string> {
        const fs::path out = folder / "value.txt";
        if (std::system(("'" + (bin / "qyrlogdata").string() + "' '" + stf + "' value '" + channel +
                         "' " + t + " > '" + out.string() + "'")
                            .c_str()) != 0)
            return std::nullopt;
        return ReadFile(out).substr(ReadFile(out).find(": ") + 1);
    };
    {
        qyr::os::Registry registry(store.string());
        registry.WriteValue(
            ProgramKey + "\\Maths", "Library",
            qyr::os::RegistryValue::Text((folder / "demo" / "DemoMaths.mth").string()));
    }
    const std::string kept =
        "Some maths channels of this file cannot be calculated from its channels and keep the "
        "values saved in it; they are not recalculated.\n" +
        file +
        ": channel \"Throttle Smooth\": its input \"Throttle\" is not a channel of this "
        "run\n" +
        file +
        ": channel \"Throttle Load\": its input \"Throttle Smooth\" cannot be calculated "
        "either";
    const std::string copy = (folder / "demo" / "Renamed copy.stf").string();
    const std::string open = "trigger &File/&Open...\nfile " + file + "\n";
    const std::string select = "form TMathsSelector AllBtn=click OKBtn=click OK\n";
    const struct
    {
        const char* what;
        bool onOpen;
        std::string script;
        std::string saved;
    } cases[] = {
        {"calculate on open, save as", true,
         open + select + "box OK\nform TGraphSetup OK\ntrigger File/Save As...\nfile " + copy +
             "\nquit\n",
         copy},
        {"recalculate, close, recalculate, save", false,
         open + "form TGraphSetup OK\ntrigger &Maths/&Recalculate\n" + select +
             "box OK\ntrigger &Window/C&lose\n" + open +
             "form TGraphSetup OK\ntrigger &Maths/&Recalculate\n" + select +
             "box OK\ntrigger FileSave\nquit\n",
         file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Store("Maths", "OnOpen", c.onOpen ? 1 : 0);
        ASSERT_EQ(Run(c.script), 0);
        const std::string log = ReadFile(folder / "log");
        EXPECT_EQ(log.find("error|"), std::string::npos) << log;
        EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
        EXPECT_EQ(log.find("Save changes to"), std::string::npos) << log;
        std::vector<std::string> texts;
        for (const Box& box : Boxes())
            texts.push_back(box.caption + ": " + box.text);
        EXPECT_EQ(texts, std::vector<std::string>(c.onOpen ? 1 : 2, "Warning: " + kept)) << log;
        // The file written holds both with the values saved in the run.
        for (const char* channel : {"Throttle Smooth", "Throttle Load"}) {
            for (const char* t : {"10000", "60000", "120000"}) {
                SCOPED_TRACE(std::string(channel) + " at " + t);
                const std::optional<std::string> read = ValueOf(original, channel, t);
                EXPECT_TRUE(read);
                EXPECT_EQ(ValueOf(c.saved, channel, t), read) << c.saved;
            }
        }
    }
}

// The graph's zoom, set with two clicks after Zoom In, is the dialogs' "Current zoom area": the
// text export starts at its start and the abstract reopens with its length as the run time.
TEST_F(QyrLogRun, ExportAndAbstractTakeTheGraphsZoom)
{
    const std::string run = DemoRun();
    const std::string text = (folder / "demo" / "zoomed.txt").string();
    const std::string abstract = (folder / "demo" / "zoomed.stf").string();
    ASSERT_EQ(Run("trigger &File/&Open...\n"
                  "file " +
                  run +
                  "\n"
                  "let CalcMaths 20000\n"
                  "form TGraphSetup OK\n"
                  "trigger ZoomIn\n"
                  "click GPaper 120 40\n"
                  "click GPaper 320 40\n"
                  "dump " +
                  (folder / "dump").string() +
                  "\n"
                  "trigger File/Export as Text...\n"
                  "form TExportDlg IncAllBtn=click ZoomArea=click OKBtn=click OK\n"
                  "file " +
                  text +
                  "\n"
                  "trigger File/Abstract...\n"
                  "form TExportDlg SrcList=Boost IncludeBtn=click ZoomArea=click OKBtn=click OK\n"
                  "file " +
                  abstract +
                  "\n"
                  "trigger &File/&Open...\n"
                  "file " +
                  abstract +
                  "\n"
                  "form TGraphSetup OK\n"
                  "dump " +
                  (folder / "reopened").string() +
                  "\n"
                  "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    auto zoomOf = [](const std::string& dump) {
        const size_t at = dump.find("|zoom=");
        const size_t dots = dump.find("..", at);
        return std::pair<int, int>{std::stoi(dump.substr(at + 6)),
                                   std::stoi(dump.substr(dots + 2))};
    };
    const std::string dump = ReadFile(folder / "dump");
    ASSERT_NE(dump.find("graph|"), std::string::npos) << dump;
    const auto [start, end] = zoomOf(dump.substr(dump.find("graph|")));
    ASSERT_GT(start, 0) << dump;
    ASSERT_GT(end, start);

    const std::string table = ReadFile(text);
    const size_t first = table.find("\r\n") + 2;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%13.3f\t", start / 1000.0);
    EXPECT_EQ(table.substr(first, 14), expected) << table.substr(0, 200);
    const size_t lastStart = table.rfind("\r\n", table.size() - 3) + 2;
    const double last = std::stod(table.substr(lastStart, 13));
    EXPECT_LE(last * 1000, end + 0.5);
    EXPECT_GT(last * 1000, end - 1000);

    // The abstract's run is the zoom rounded out to its data's longest period.
    const std::string reopened = ReadFile(folder / "reopened");
    std::string graph;
    std::istringstream lines(reopened);
    for (std::string line; std::getline(lines, line);)
        if (line.find("graph|") != std::string::npos &&
            line.find("zoomed.stf") != std::string::npos)
            graph = line;
    ASSERT_FALSE(graph.empty()) << reopened;
    const auto [from, to] = zoomOf(graph);
    EXPECT_EQ(from, 0);
    EXPECT_GE(to, end - start);
    EXPECT_LE(to, end - start + 2000);
}
