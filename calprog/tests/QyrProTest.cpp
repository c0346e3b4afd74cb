// QyrPro started as a process offscreen, on a copy of its program folder with the structured-
// file library of each case, a settings store of its own and the scripted UI answering and
// recording every dialog.
#include "testsupport/ProgramProcess.h"
#include "testsupport/QuitSignals.h"

#include "calprog/tests/EcuWrites.h"

#include "platform/os/DynamicLibrary.h"
#include "platform/os/Registry.h"

#include "calprog/editors/SelectionEdits.h"
#include "calprog/logging/LogSetupFile.h"
#include "calprog/model/CalibrationImageFile.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/VelmoraDefinition.h"
#include "calprog/model/Views.h"
#include "calprog/setup/CANIDMgr.h"
#include "calprog/setup/ParamCodes.h"
#include "calprog/setup/Telemetry.h"
#include "testsupport/TestFolder.h"
#include "tools/ecusim/DemoEngine.h"
#include "tools/samples/DemoFiles.h"
#include "tools/samples/FirmwareSample.h"
#include "tools/samples/LogFileReader.h"
#include "tools/samples/WizardSamples.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;
using qyr::tests::Fields;
using qyr::tests::Process;
using qyr::tests::ReadFile;
using qyr::tests::RunDemoScript;
using qyr::tests::VlmDump;

namespace {

const std::string DefaultsKey = "\\Software\\QYR\\QyrPro\\Defaults";

struct Box
{
    std::string caption, text, icon, buttons;
};

enum class Library
{
    Real,
    Missing,
    V145,
    V146,
    V200,
    NoVersion,
};

// A copy of the program folder (QyrPro, the platform library, the print support library and the
// chosen structured-file library as libvelmora.so) with a store, a script and a log of its own.
class QyrProRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bin = qyr::os::ProgramFolder();
        folder = fs::temp_directory_path() /
                 ("qyrpro-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        store = folder / "registry.db";
    }
    void TearDown() override { qyr::tests::RemoveTestFolder(folder); }

    void CopyProgram(Library library)
    {
        fs::copy_file(bin / "QyrPro", folder / "QyrPro");
        fs::copy_file(bin / "libqyrplatform.so", folder / "libqyrplatform.so");
        fs::copy_file(bin / "libqyrprint.so", folder / "libqyrprint.so");
        const char* source = nullptr;
        switch (library) {
        case Library::Real:
            source = "libvelmora.so";
            break;
        case Library::Missing:
            break;
        case Library::V145:
            source = "libcalprog_velmora_145.so";
            break;
        case Library::V146:
            source = "libcalprog_velmora_146.so";
            break;
        case Library::V200:
            source = "libcalprog_velmora_200.so";
            break;
        case Library::NoVersion:
            source = "libcalprog_velmora_none.so";
            break;
        }
        if (source)
            fs::copy_file(bin / source, folder / "libvelmora.so");
    }

    std::vector<std::string> Environment() const
    {
        return {"QT_QPA_PLATFORM=offscreen", "QYR_REGISTRY=" + store.string(),
                "QYR_PROGRAM_DIR=" + folder.string(),
                "QYR_UI_SCRIPT=" + (folder / "script").string(),
                "QYR_UI_LOG=" + (folder / "log").string()};
    }

    // Runs the copied program with the script and returns its exit code; extra adds to the
    // environment.
    std::optional<int> Run(Library library, const std::string& script,
                           const std::vector<std::string>& extra = {})
    {
        if (!fs::exists(folder / "QyrPro"))
            CopyProgram(library);
        std::ofstream(folder / "script") << script;
        std::vector<std::string> environment = Environment();
        environment.insert(environment.end(), extra.begin(), extra.end());
        Process program({(folder / "QyrPro").string()}, environment);
        if (!program.Started())
            return std::nullopt;
        return program.Wait();
    }

    // Runs the demo through scripts/run, offscreen, with the script given; the demo stays in
    // folder/demo between runs of one test.
    void RunDemo(const std::string& script)
    {
        std::ofstream(folder / "script") << script;
        EXPECT_EQ(RunDemoScript(folder, bin, folder / "demo"), 0);
    }

    // Makes a calibration saved by a run current, on the demo's definition written afresh.
    // The caller releases it.
    bool LoadSavedDemoCalibration(const fs::path& saved) const
    {
        const fs::path definition = folder / qyr::samples::DemoDefinitionName;
        if (!qyr::samples::WriteDemoDefinition(definition.string()))
            return false;
        using namespace qyr::model;
        SetUiThread();
        CreateCurrentDefinition();
        if (!qyr::samples::ReadDefinitionFile(*CurrentIni(), definition.string()))
            return false;
        CreateCurrentImage();
        return ReadVelmoraCal(*CurrentIniMap(), saved.string());
    }

    std::vector<std::vector<std::string>> LogLines(const std::string& kind) const
    {
        std::vector<std::vector<std::string>> lines;
        std::istringstream log(ReadFile(folder / "log"));
        for (std::string line; std::getline(log, line);) {
            auto fields = Fields(line);
            if (fields[0] == kind)
                lines.push_back(fields);
        }
        return lines;
    }

    std::vector<Box> Boxes() const
    {
        std::vector<Box> boxes;
        for (const auto& f : LogLines("box"))
            if (f.size() >= 5)
                boxes.push_back({f[1], f[2], f[3], f[4]});
        return boxes;
    }

    std::optional<qyr::os::RegistryValue> StoredLastPos() const
    {
        qyr::os::Registry registry(store.string());
        return registry.ReadValue(DefaultsKey, "LastPos");
    }

    fs::path bin;
    fs::path folder;
    fs::path store;
};

const char VersionWarning[] =
    "The version of 'Velmora.dll' in use is not current. Features of QyrPro may cause errors, "
    "function incorrectly or fail to work entirely. Obtain the latest version of the DLL from  Qyr "
    ". "
    "In order for this software to work correctly the minimum version required is V1.46";

} // namespace

TEST_F(QyrProRun, MissingStructuredFileLibraryIsOneBoxAndNoWindow)
{
    // Started from a folder that holds the library, the program still looks beside itself only.
    const fs::path started = fs::current_path();
    for (const fs::path& workingFolder : {started, bin}) {
        SCOPED_TRACE(workingFolder.string());
        fs::current_path(workingFolder);
        const auto exitCode =
            Run(Library::Missing, "dump " + (folder / "dump").string() + "\nquit\n");
        fs::current_path(started);
        ASSERT_EQ(exitCode, 0);
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << ReadFile(folder / "log");
        EXPECT_EQ(boxes[0].caption, "Rir3");
        EXPECT_EQ(boxes[0].text, "The dynamic link library 'Velmora.dll' is missing. Rir3 will not "
                                 "operate without this file.");
        EXPECT_EQ(boxes[0].icon, "Error");
        EXPECT_EQ(boxes[0].buttons, "OK");
        EXPECT_FALSE(fs::exists(folder / "dump"));
        EXPECT_FALSE(StoredLastPos());
        fs::remove(folder / "log");
    }
}

TEST_F(QyrProRun, AStoreThatCannotBeWrittenIsOneBoxAndAFailedExit)
{
    // As root a read-only file is still writable: a folder where a file belongs serves both.
    struct Case
    {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"a folder", [](const fs::path& store) { fs::create_directories(store); },
         "Is a directory"},
        {"a folder as its -shm file",
         [](const fs::path& store) {
             {
                 qyr::os::Registry made(store.string());
             }
             fs::create_directories(store.string() + "-shm");
         },
         ""},
    };
    if (::geteuid() != 0) {
        cases.push_back({"a read-only file",
                         [](const fs::path& store) {
                             {
                                 qyr::os::Registry made(store.string());
                             }
                             fs::permissions(store, fs::perms::owner_read);
                         },
                         "Permission denied"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        c.spoil(store);
        EXPECT_EQ(Run(Library::Real, "dump " + (folder / "dump").string() + "\nquit\n"), 1);
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << ReadFile(folder / "log");
        const std::string start = "The settings store " + store.string() + " cannot be written: ";
        EXPECT_EQ(boxes[0].text.rfind(start, 0), 0u) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(c.reason), std::string::npos) << boxes[0].text;
        EXPECT_GT(boxes[0].text.size(), start.size()) << "a reason is given";
        EXPECT_EQ(boxes[0].icon, "Error");
        EXPECT_FALSE(fs::exists(folder / "dump")) << "no window";
    }
}

TEST_F(QyrProRun, AnEmptyStoreIsNamedToTheUserAndTheProgramStarts)
{
    std::ofstream(store).flush();
    ASSERT_EQ(Run(Library::Real, "quit\n"), 0);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << ReadFile(folder / "log");
    EXPECT_EQ(boxes[0].text, "The settings store " + store.string() +
                                 " was empty; starting with default settings.");
    EXPECT_EQ(boxes[0].icon, "Information");
    EXPECT_TRUE(StoredLastPos());
}

TEST_F(QyrProRun, OldOrUnknownLibraryVersionWarns)
{
    const struct
    {
        Library library;
        bool warns;
    } cases[] = {
        {Library::V145, true},
        {Library::NoVersion, true},
        {Library::V146, false},
        {Library::V200, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_EQ(Run(c.library, "quit\n"), 0) << int(c.library);
        int warnings = 0;
        for (const Box& box : Boxes()) {
            if (box.caption != "Warning" || box.text != VersionWarning)
                continue;
            ++warnings;
            EXPECT_EQ(box.icon, "Information");
            EXPECT_EQ(box.buttons, "OK");
        }
        EXPECT_EQ(warnings, c.warns ? 1 : 0) << int(c.library) << "\n" << ReadFile(folder / "log");
        if (!c.warns) {
            EXPECT_TRUE(Boxes().empty()) << int(c.library) << "\n" << ReadFile(folder / "log");
        }
        // The program starts and closes normally either way.
        EXPECT_TRUE(StoredLastPos()) << int(c.library);
    }
}

TEST_F(QyrProRun, QuitOnAnEmptyStoreKeepsThePlacementAndTheDumpShowsTheStartMenus)
{
    const fs::path dump = folder / "start.dump";
    ASSERT_EQ(Run(Library::Real, "dump " + dump.string() + "\nquit\n"), 0);
    EXPECT_TRUE(Boxes().empty()) << ReadFile(folder / "log");
    auto lastPos = StoredLastPos();
    ASSERT_TRUE(lastPos);
    EXPECT_EQ(lastPos->kind, qyr::os::RegistryKind::Binary);
    EXPECT_EQ(lastPos->data.size(), 44u);

    const std::string expected = ReadFile(fs::path(QYR_EXPECTED_DIR) / "MainWindowStart.dump");
    std::string actual = ReadFile(dump);
    ASSERT_FALSE(actual.empty());
    // The splash is still up or already gone, depending on how fast the machine is.
    const std::string splash = "  TSplashForm|\n";
    if (auto at = actual.find(splash); at != std::string::npos)
        actual.erase(at, splash.size());
    EXPECT_EQ(actual.substr(0, actual.find('\n')).find("Qyr Pro") != std::string::npos, true)
        << actual;
    EXPECT_EQ(actual, expected) << "written: " << dump;
    if (actual != expected)
        std::ofstream(fs::current_path() / "MainWindowStart.dump", std::ios::binary) << actual;
}

// A quit while the about box is open ends the box as Escape would and then the program,
// through its close path, instead of freeing the box inside its own loop.
TEST_F(QyrProRun, QuitDuringTheAboutBoxEndsTheBoxThenTheProgram)
{
    ASSERT_EQ(Run(Library::Real, "form TStartForm Cancel\ntrigger &Help/&About...\n"
                                 "during TAboutWnd 60000\nquit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    const auto forms = LogLines("form");
    ASSERT_EQ(forms.size(), 2u) << log;
    ASSERT_GE(forms[1].size(), 4u) << log;
    EXPECT_EQ(forms[1][1], "TAboutWnd") << log;
    EXPECT_EQ(forms[1][3], "Cancel") << log;
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_TRUE(StoredLastPos()) << log;
}

TEST_F(QyrProRun, PlacementStoredMinimisedOpensMaximised)
{
    std::vector<uint8_t> record(44, 0);
    auto put = [&](size_t at, int32_t value) {
        for (int i = 0; i < 4; ++i)
            record[at + i] = static_cast<uint8_t>(uint32_t(value) >> (8 * i));
    };
    put(0, 44);
    put(8, 2); // minimised
    put(12, -1), put(16, -1), put(20, -1), put(24, -1);
    put(28, 60), put(32, 40), put(36, 700), put(40, 540);
    {
        qyr::os::Registry registry(store.string());
        registry.WriteValue(DefaultsKey, "LastPos",
                            qyr::os::RegistryValue::Binary(record.data(), 44));
    }
    ASSERT_EQ(Run(Library::Real, "quit\n"), 0);
    auto lastPos = StoredLastPos();
    ASSERT_TRUE(lastPos);
    ASSERT_EQ(lastPos->data.size(), 44u);
    // Stored again on close: shown maximised, with the same normal rectangle.
    EXPECT_EQ(lastPos->data[8], 3);
    EXPECT_EQ(std::vector<uint8_t>(lastPos->data.begin() + 28, lastPos->data.end()),
              std::vector<uint8_t>(record.begin() + 28, record.end()));
}

TEST_F(QyrProRun, SigtermClosesThroughTheClosePath)
{
    CopyProgram(Library::Real);
    const fs::path dump = folder / "up.dump";
    std::ofstream(folder / "script") << "dump " << dump.string() << "\n";
    Process program({(folder / "QyrPro").string()}, Environment());
    ASSERT_TRUE(program.Started());
    // The dump is written once the main window is up.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(dump) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(dump));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_TRUE(StoredLastPos());
}

namespace {

bool ProcessMentions(const std::string& path);

// The process of program (a path) whose environment holds entry: the one a test's run of
// scripts/run started, found among those other tests run at the same time; -1 when none is.
pid_t ProgramWith(const fs::path& program, const std::string& entry)
{
    for (const auto& process : fs::directory_iterator("/proc")) {
        const std::string name = process.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code error;
        if (fs::read_symlink(process.path() / "exe", error) != program)
            continue;
        const std::string environment = ReadFile(process.path() / "environ");
        if (environment.find(std::string(1, '\0') + entry + '\0') != std::string::npos ||
            environment.rfind(entry + '\0', 0) == 0)
            return pid_t(std::stol(name));
    }
    return -1;
}

// Waits until check holds, within the ceiling; whether it did.
bool WaitFor(const std::function<bool()>& check,
             std::chrono::seconds ceiling = std::chrono::seconds(120))
{
    const auto end = std::chrono::steady_clock::now() + ceiling;
    while (!check()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace

// Quit signals that keep coming while the program closes and ends are each a close request, never
// a kill: the program ends through its close, with its exit code.
TEST_F(QyrProRun, QuitSignalsThatKeepComingNeverKillIt)
{
    CopyProgram(Library::Real);
    const fs::path dump = folder / "up.dump";
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(dump);
        std::ofstream(folder / "script") << "dump " << dump.string() << "\n";
        Process program({(folder / "QyrPro").string()}, Environment());
        ASSERT_TRUE(program.Started());
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!fs::exists(dump) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(dump));
        EXPECT_GT(qyr::tests::SignalUntilEnded(program.Pid(), signal), 0);
        EXPECT_EQ(program.Wait(), 0) << "killed by a signal that came while it ended";
    }
}

// Started with a quit signal ignored (SIGHUP under nohup; SIGINT in a shell's background job),
// the program keeps it ignored: the signal neither closes it nor asks anything.
TEST_F(QyrProRun, AQuitSignalIgnoredAtTheStartStaysIgnored)
{
    CopyProgram(Library::Real);
    const fs::path up = folder / "up.dump";
    const fs::path go = folder / "go";
    const fs::path after = folder / "after.dump";
    const struct
    {
        int signal;
        std::vector<std::string> argv;
    } cases[] = {
        {SIGHUP, {"/usr/bin/nohup", (folder / "QyrPro").string()}},
        {SIGINT, {"/bin/bash", "-c", "\"$0\" & wait $!", (folder / "QyrPro").string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        for (const fs::path& file : {up, go, after})
            fs::remove(file);
        std::ofstream(folder / "script") << "dump " << up.string() << "\nexists " << go.string()
                                         << " 120000\ndump " << after.string() << "\nquit\n";
        Process run(c.argv, Environment());
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(WaitFor([&] { return fs::exists(up); }));
        const pid_t program =
            ProgramWith(folder / "QyrPro", "QYR_UI_LOG=" + (folder / "log").string());
        ASSERT_GT(program, 0);
        EXPECT_TRUE(qyr::tests::SignalIgnored(program, c.signal)) << "it took the signal over";
        ASSERT_EQ(::kill(program, c.signal), 0);
        std::ofstream(go) << "";
        EXPECT_EQ(run.Wait(), 0);
        EXPECT_TRUE(fs::exists(after)) << "the signal closed it\n" << ReadFile(folder / "log");
    }
}

// Each quit signal (Ctrl+C's SIGINT, a closed terminal's SIGHUP, a desktop's SIGTERM) closes the
// demo as the user closing its window would: the unsaved edit is asked about and, answered Yes,
// saved; then the program ends normally, and the simulated ECU with it.
TEST_F(QyrProRun, EachQuitSignalAsksAboutTheUnsavedEditAndSavesIt)
{
    const fs::path demo = folder / "demo";
    const fs::path edited = folder / "edited";
    const fs::path calibration = demo / qyr::samples::DemoCalibrationName;
    for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(edited);
        fs::remove(folder / "log");
        std::ofstream(folder / "script")
            << "form TStartForm Cancel\ntrigger View/Main/Options\ntype VEditBox 6\\n\ndump "
            << edited.string() << "\nbox Yes 120000\n";
        const qyr::tests::SocketFolder sockets;
        Process run(
            {"/bin/bash", std::string(QYR_SOURCE_DIR) + "/scripts/run"},
            {"QT_QPA_PLATFORM=offscreen", "QYR_RUN_BIN=" + bin.string(),
             "QYR_DEMO_DIR=" + demo.string(), "QYR_UI_SCRIPT=" + (folder / "script").string(),
             "QYR_UI_LOG=" + (folder / "log").string(), "XDG_RUNTIME_DIR=" + sockets.String()});
        ASSERT_TRUE(run.Started());
        // The edit is made once the dump is there.
        ASSERT_TRUE(WaitFor([&] { return fs::exists(edited); })) << ReadFile(folder / "log");
        const std::string before = ReadFile(calibration);
        const pid_t program =
            ProgramWith(bin / "QyrPro", "QYR_UI_LOG=" + (folder / "log").string());
        ASSERT_GT(program, 0);
        ASSERT_EQ(::kill(program, signal), 0);
        EXPECT_EQ(run.Wait(std::chrono::seconds(120)), 0) << ReadFile(folder / "log");
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << ReadFile(folder / "log");
        EXPECT_EQ(boxes[0].text, "Changes have been made to your calibration. Do you wish to save "
                                 "the file?");
        EXPECT_NE(ReadFile(calibration), before) << "the edit was saved";
        EXPECT_FALSE(ProcessMentions((demo / "ports").string())) << "the simulated ECU stopped";
    }
}

namespace {

// Whether a running process names path on its command line.
bool ProcessMentions(const std::string& path)
{
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string line = ReadFile(entry.path() / "cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        if (line.find(path) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

// The run command on the finished build: demo files, simulated ECU, QyrPro on the demo's own
// program folder; the simulated ECU goes when QyrPro exits.
TEST_F(QyrProRun, RunCommandStartsQyrProOnTheDemoAndStopsTheSimulator)
{
    const fs::path demo = folder / "demo";
    const fs::path dump = folder / "run.dump";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ndump " << dump.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string written = ReadFile(dump);
    // Working offline opens the demo calibration.
    EXPECT_EQ(written.rfind("caption|QyrPro - Firmware: V2.10 - M4Sport.V2.10 - Cal name: ", 0), 0u)
        << written;
    EXPECT_TRUE(fs::is_directory(demo / "program"));
    EXPECT_FALSE(ProcessMentions((demo / "ports").string()));
    // QyrPro stored its placement in the demo's own store.
    qyr::os::Registry registry((demo / "registry.db").string());
    EXPECT_TRUE(registry.ReadValue(DefaultsKey, "LastPos"));
    // The demo store is preset so the import wizard is never offered.
    EXPECT_EQ(registry.ReadValue("\\Software\\QYR\\QyrPro", "ConvertedCals"),
              qyr::os::RegistryValue::Integer(1));
    EXPECT_EQ(ReadFile(folder / "log").find("TCalConvertForm"), std::string::npos);
}

// A demo started while the QyrPro demo runs on the same folder leaves that one's files alone:
// QyrLog's demo uses them as they are, and a second QyrPro demo (which would take COM1 from the
// running one's simulated ECU) is refused. The running demo then ends normally.
TEST_F(QyrProRun, ADemoStartedBesideARunningOneLeavesItsFilesAlone)
{
    const fs::path demo = folder / "demo";
    const fs::path up = folder / "up.dump";
    const fs::path go = folder / "go";
    std::ofstream(folder / "script") << "form TStartForm Cancel\ndump " << up.string()
                                     << "\nexists " << go.string() << " 200000\nquit\n";
    const qyr::tests::SocketFolder sockets;
    auto demoRun = [&](const std::vector<std::string>& arguments, const std::string& suffix) {
        std::vector<std::string> argv{"/bin/bash", std::string(QYR_SOURCE_DIR) + "/scripts/run"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<Process>(
            argv,
            std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "QYR_RUN_BIN=" + bin.string(),
                                     "QYR_DEMO_DIR=" + demo.string(),
                                     "QYR_UI_SCRIPT=" + (folder / ("script" + suffix)).string(),
                                     "QYR_UI_LOG=" + (folder / ("log" + suffix)).string(),
                                     "XDG_RUNTIME_DIR=" + sockets.String()});
    };
    auto running = demoRun({}, "");
    ASSERT_TRUE(running->Started());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(up); })) << ReadFile(folder / "log");
    const std::vector<fs::path> inUse = {
        demo / "program" / "Calibrations" / qyr::samples::DemoCalibrationName,
        demo / qyr::samples::DemoCalibrationName, demo / qyr::samples::DemoDefinitionName};
    auto stamps = [&] {
        std::vector<std::string> seen;
        for (const fs::path& file : inUse) {
            struct stat info = {};
            if (::stat(file.c_str(), &info) != 0) {
                seen.push_back("missing");
                continue;
            }
            seen.push_back(std::to_string(info.st_ino) + " " + std::to_string(info.st_mtim.tv_sec) +
                           "." + std::to_string(info.st_mtim.tv_nsec));
        }
        return seen;
    };
    const auto before = stamps();

    const fs::path logDump = folder / "log.dump";
    std::ofstream(folder / "script-log") << "dump " << logDump.string() << "\nquit\n";
    auto beside = demoRun({"--log"}, "-log");
    ASSERT_TRUE(beside->Started());
    EXPECT_EQ(beside->Wait(), 0) << ReadFile(folder / "log-log");
    EXPECT_TRUE(fs::exists(logDump)) << "QyrLog did not run on the demo";
    EXPECT_EQ(stamps(), before) << "a file of the running demo was written afresh";

    std::ofstream(folder / "script-pro") << "quit\n";
    auto second = demoRun({}, "-pro");
    ASSERT_TRUE(second->Started());
    EXPECT_EQ(second->Wait(), 1);
    EXPECT_FALSE(fs::exists(folder / "log-pro")) << "a second QyrPro ran on the running demo";
    EXPECT_EQ(stamps(), before);

    std::ofstream(go) << "";
    EXPECT_EQ(running->Wait(), 0) << ReadFile(folder / "log");
    EXPECT_EQ(ReadFile(folder / "log").find("error|"), std::string::npos)
        << ReadFile(folder / "log");
}

namespace {

// scripts/run with arguments on the demo folder, offscreen, its script and log named by suffix
// ("script<suffix>", "log<suffix>") and what it says on standard error written to
// folder/err<suffix>.
std::unique_ptr<Process> StartDemo(const fs::path& folder, const fs::path& bin,
                                   const fs::path& demo, const std::vector<std::string>& arguments,
                                   const std::string& suffix,
                                   const qyr::tests::SocketFolder& sockets)
{
    std::vector<std::string> argv{"/bin/bash", "-c", "exec 2>\"$0\"; exec /bin/bash \"$@\"",
                                  (folder / ("err" + suffix)).string(),
                                  std::string(QYR_SOURCE_DIR) + "/scripts/run"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return std::make_unique<Process>(
        argv, std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "QYR_RUN_BIN=" + bin.string(),
                                       "QYR_DEMO_DIR=" + demo.string(),
                                       "QYR_UI_SCRIPT=" + (folder / ("script" + suffix)).string(),
                                       "QYR_UI_LOG=" + (folder / ("log" + suffix)).string(),
                                       "XDG_RUNTIME_DIR=" + sockets.String()});
}

// Whether no process holds a lock on the file (one could be taken now).
bool LockFree(const fs::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

} // namespace

// A second demo of one program on one folder is refused, whatever else would let it run or stop
// it, and the refusal names the demo that runs there (its script and process id): the QyrPro
// demo's and the QyrLog demo's alike.
TEST_F(QyrProRun, ASecondDemoOfAProgramOnItsFolderIsRefusedNamingTheDemoThatRuns)
{
    const fs::path demo = folder / "demo";
    const fs::path go = folder / "go";
    const qyr::tests::SocketFolder sockets;
    for (const std::string program : {"QyrPro", "QyrLog"}) {
        SCOPED_TRACE(program);
        const std::vector<std::string> arguments =
            program == "QyrPro" ? std::vector<std::string>{} : std::vector<std::string>{"QyrLog"};
        const fs::path up = folder / ("up-" + program);
        fs::remove(go);
        fs::remove(folder / "log-second");
        std::ofstream(folder / "script-first")
            << (program == "QyrPro" ? "form TStartForm Cancel\n" : "") << "dump " << up.string()
            << "\nexists " << go.string() << " 200000\nquit\n";
        std::ofstream(folder / "script-second") << "quit\n";
        auto first = StartDemo(folder, bin, demo, arguments, "-first", sockets);
        ASSERT_TRUE(first->Started());
        ASSERT_TRUE(WaitFor([&] { return fs::exists(up); })) << ReadFile(folder / "err-first");
        auto second = StartDemo(folder, bin, demo, arguments, "-second", sockets);
        ASSERT_TRUE(second->Started());
        EXPECT_EQ(second->Wait(), 1);
        EXPECT_FALSE(fs::exists(folder / "log-second")) << "a second " << program << " ran";
        const std::string said = ReadFile(folder / "err-second");
        EXPECT_NE(said.find("scripts/run: a " + program + " demo already runs on " + demo.string() +
                            ": /bin/bash " + QYR_SOURCE_DIR + "/scripts/run"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("(process " + std::to_string(first->Pid()) + ")"), std::string::npos)
            << said;
        std::ofstream(go) << "";
        EXPECT_EQ(first->Wait(), 0) << ReadFile(folder / "err-first");
    }
}

// The demo's locks are its script's alone: killed, the script leaves a simulated ECU and QyrPro
// behind, which hold none of them; the next QyrPro demo there is refused by the simulator that
// still serves COM1, and says so with that simulator's process id; once it is ended, the next
// demo runs.
TEST_F(QyrProRun, ADemoWhoseScriptWasKilledLeavesItsFolderFreeAndNamesTheSimulatorLeft)
{
    const fs::path demo = folder / "demo";
    const fs::path up = folder / "up";
    const qyr::tests::SocketFolder sockets;
    std::ofstream(folder / "script-first")
        << "form TStartForm Cancel\ndump " << up.string() << "\nexists "
        << (folder / "never").string() << " 600000\nquit\n";
    auto first = StartDemo(folder, bin, demo, {}, "-first", sockets);
    ASSERT_TRUE(first->Started());
    ASSERT_TRUE(WaitFor([&] { return fs::exists(up); })) << ReadFile(folder / "err-first");
    const pid_t simulator = ProgramWith(bin / "ecusim", "QYR_PORTS=" + (demo / "ports").string());
    const pid_t program =
        ProgramWith(bin / "QyrPro", "QYR_UI_LOG=" + (folder / "log-first").string());
    ASSERT_GT(simulator, 0);
    ASSERT_GT(program, 0);
    // The script alone goes, as a kill -9 or a closed terminal's end would take it.
    ASSERT_EQ(::kill(first->Pid(), SIGKILL), 0);
    EXPECT_EQ(first->Wait(), std::nullopt);
    ASSERT_EQ(::kill(simulator, 0), 0) << "no simulator was left behind";
    for (const char* lock : {".QyrPro.lock", ".demo-files.lock"})
        EXPECT_TRUE(LockFree(demo / lock)) << lock << " is held by what the script started";
    ASSERT_EQ(::kill(program, SIGKILL), 0);

    std::ofstream(folder / "script-second") << "form TStartForm Cancel\nquit\n";
    auto second = StartDemo(folder, bin, demo, {}, "-second", sockets);
    ASSERT_TRUE(second->Started());
    EXPECT_EQ(second->Wait(), 1);
    const std::string said = ReadFile(folder / "err-second");
    EXPECT_NE(said.find("scripts/run: COM1 of " + (demo / "ports").string() + " is served by " +
                        (bin / "ecusim").string()),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("(process " + std::to_string(simulator) + ")"), std::string::npos) << said;
    EXPECT_EQ(said.find("already runs"), std::string::npos) << said;

    ASSERT_EQ(::kill(simulator, SIGTERM), 0);
    ASSERT_TRUE(WaitFor([&] {
        const char state = qyr::tests::ProcessState(simulator);
        return state == '\0' || state == 'Z';
    }));
    auto third = StartDemo(folder, bin, demo, {}, "-second", sockets);
    ASSERT_TRUE(third->Started());
    EXPECT_EQ(third->Wait(), 0) << ReadFile(folder / "err-second");
    EXPECT_TRUE(fs::exists(folder / "log-second")) << "the demo did not run";
}

// "Work offline" on the demo opens the demo calibration; the store made on the first run is
// kept, so a later run reopens what was opened last.
TEST_F(QyrProRun, RunCommandWorkOfflineOpensTheDemoCalibration)
{
    const fs::path demo = folder / "demo";
    const fs::path dump = folder / "offline.dump";
    const fs::path picture = folder / "offline.png";
    // The View menu opens the editors of the demo's maps and tables in the work area.
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Maps/Fuel Map/Table\n"
           "trigger View/Maps/Fuel Map/Y Slice\ntrigger View/Main/Accel Enrichment Table/Table\n"
           "trigger View/Maps/Fuel Map/Graph\n"
           "trigger View/Main/Accel Enrichment Table/Graph\n"
           "dump "
        << dump.string() << "\ngrab " << picture.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string written = ReadFile(dump);
    EXPECT_EQ(written.rfind(
                  "caption|QyrPro - Firmware: V2.10 - M4Sport.V2.10 - Cal name: M4 Demo Road\n", 0),
              0u)
        << written << ReadFile(folder / "log");
    EXPECT_NE(written.find("  TMapForm|Fuel Map (table view) - Raw|normal|"), std::string::npos)
        << written;
    EXPECT_NE(written.find("  TMapSliceForm|Fuel slice of y axis|normal|"), std::string::npos);
    EXPECT_NE(written.find("  TTableForm|Accel Enrichment table (Table view)|"), std::string::npos);
    EXPECT_NE(written.find("  TMapGraphForm|Fuel Map (Graphical view)|normal|"), std::string::npos);
    EXPECT_NE(written.find("  TTableGraphForm|Accel Enrichment table (Graphical view)|normal|"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(picture));
    EXPECT_TRUE(Boxes().empty()) << ReadFile(folder / "log");
    EXPECT_FALSE(ProcessMentions((demo / "ports").string()));
    {
        qyr::os::Registry registry((demo / "registry.db").string());
        EXPECT_EQ(registry.ReadValue(DefaultsKey, "LastZDF"),
                  qyr::os::RegistryValue::Text((demo / "M4Sport.V2.10.cal").string()));
        // The user's choice stays for the next run.
        registry.WriteValue(DefaultsKey, "LastZDF", qyr::os::RegistryValue::Text("elsewhere.cal"));
    }
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ndump " << dump.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    EXPECT_EQ(ReadFile(dump).rfind("caption|Qyr Pro\n", 0), 0u) << ReadFile(dump);
    qyr::os::Registry registry((demo / "registry.db").string());
    EXPECT_EQ(registry.ReadValue(DefaultsKey, "LastZDF"),
              qyr::os::RegistryValue::Text("elsewhere.cal"));
}

// F1 in a table view and Help > Contents open their pages from the help folder that scripts/run
// puts in the demo's program folder, instead of saying the help file is not installed. (The map
// table answers F1 itself, with its "Help me" box.)
TEST_F(QyrProRun, F1AndHelpContentsOpenTheirPagesOnTheDemo)
{
    const fs::path mapHelp = folder / "map-help.png";
    const fs::path contents = folder / "contents.png";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Main/Accel Enrichment Table/Table\n"
           "type TableGrid \\{F1}\n"
           "grab "
        << mapHelp.string() << " HelpViewer\ntrigger &Help/&Contents\ngrab " << contents.string()
        << " HelpViewer\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, folder / "demo"), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(LogLines("help"),
              (std::vector<std::vector<std::string>>{{"help", "KzLink.hlp", "context:2600"},
                                                     {"help", "QyrPro.hlp", "contents"}}))
        << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    // The viewer showed each page: two different pictures of it.
    const std::string first = ReadFile(mapHelp), second = ReadFile(contents);
    EXPECT_FALSE(first.empty());
    EXPECT_FALSE(second.empty());
    EXPECT_NE(first, second);
}

// ECU > Connect on the demo goes online: with "Check all files" turned off (the demo turns it
// on, to find its calibration in the calibrations folder), the first time by reading the ECU in
// the background, the next time by the work map that closing the first session left behind.
TEST_F(QyrProRun, ConnectOnTheDemoReadsTheEcuOnceAndThenTakesTheWorkMap)
{
    const fs::path demo = folder / "demo";
    const fs::path dump = folder / "online.dump";
    const auto script = [&](const char* first) {
        std::ofstream(folder / "script") << "form TStartForm Cancel\n"
                                         << first
                                         << "trigger &ECU/&Connect\nform TWarnForm OK\n"
                                            "let TConnectForm\ngone TBkgndForm 180000\ndump "
                                         << dump.string() << "\nquit\n";
    };
    script("trigger CheckAllFiles\n");
    auto workMaps = [&] {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(demo))
            if (entry.path().filename().string().rfind("WORKMAP.", 0) == 0)
                found.push_back(entry.path());
        return found;
    };
    auto connectLine = [&] {
        for (const auto& fields : LogLines("form"))
            if (fields.size() > 2 && fields[1] == "TConnectForm")
                return fields;
        return std::vector<std::string>{};
    };
    auto shows = [](const std::vector<std::string>& fields, const std::string& text) {
        return std::find(fields.begin(), fields.end(), text) != fields.end();
    };

    for (const char* reached :
         {"Background loading from ECU...", "Reading checksums from ECU..."}) {
        SCOPED_TRACE(reached);
        fs::remove(folder / "log");
        EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
        const std::string log = ReadFile(folder / "log");
        script(""); // the store keeps the setting
        const auto line = connectLine();
        ASSERT_GE(line.size(), 4u) << log;
        EXPECT_EQ(line[3], "OK") << log;
        EXPECT_TRUE(shows(line, reached)) << log;
        EXPECT_EQ(line.back(), "let");
        EXPECT_TRUE(Boxes().empty()) << log;
        // Online, the whole image read: Verify is offered.
        const std::string written = ReadFile(dump);
        EXPECT_NE(written.find("    Verify|&Verify...||enabled=1|"), std::string::npos) << written;
        ASSERT_EQ(workMaps().size(), 1u);
        EXPECT_GT(fs::file_size(workMaps().front()), 4096u);
    }
}

// The demo's simulated ECU runs an engine: once connected, the Fuel map's view marks the site
// the engine is at, and the marks move as the engine speed and load do.
TEST_F(QyrProRun, ConnectOnTheDemoShowsTheEngineMovingOnTheFuelMap)
{
    const fs::path demo = folder / "demo";
    const fs::path dump = folder / "engine.dump";
    std::ostringstream script;
    script << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
              "let TConnectForm\ngone TBkgndForm 180000\ntrigger View/Maps/Fuel Map/Table\n";
    constexpr int kPictures = 5;
    for (int i = 0; i < kPictures; ++i)
        script << "wait 1000\ngrab " << (folder / ("engine" + std::to_string(i) + ".png")).string()
               << "\n";
    script << "dump " << dump.string() << "\nquit\n";
    std::ofstream(folder / "script") << script.str();
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_TRUE(Boxes().empty()) << log;
    const std::string written = ReadFile(dump);
    EXPECT_NE(written.find("    Verify|&Verify...||enabled=1|"), std::string::npos)
        << "online, the image read while the engine runs\n"
        << written;
    EXPECT_NE(written.find("  TMapForm|Fuel Map (table view)"), std::string::npos) << log;
    std::set<std::string> pictures;
    for (int i = 0; i < kPictures; ++i) {
        const std::string picture = ReadFile(folder / ("engine" + std::to_string(i) + ".png"));
        ASSERT_FALSE(picture.empty()) << i << "\n" << log;
        pictures.insert(picture);
    }
    EXPECT_GE(pictures.size(), 2u) << "the live marks move over five seconds";
}

// However the link ends while online -- the ECU Status window closed, Window > Close All, the
// pause dialog's Close connection -- the program goes offline whole: its caption and menus are
// the offline program's, and no live window is left showing frozen values or taking edits for
// the ECU. The ECU's calibration stays in the work map. A user tidying windows does not expect
// the link to end: the status window's close and Close All ask first, and No keeps the link and
// the calibration (Close All's No still closes the other windows).
TEST_F(QyrProRun, EveryEndOfTheLinkLeavesTheProgramOffline)
{
    const fs::path demo = folder / "demo";
    const struct
    {
        const char* name;
        const char* steps;
        const char* question; // the start of the box asked first; none for the pause dialog
        bool ends;
    } paths[] = {
        {"the status window closed", "close TStatusWnd\nbox Yes\n",
         "Closing the ECU Status window ends the connection", true},
        {"Window > Close All", "trigger &Window/Close All\nbox Yes\n",
         "Close All also closes the ECU Status window", true},
        {"the pause dialog's Close connection", "trigger Pause\nform TRestartForm Cancel\n",
         nullptr, true},
        {"the status window's close refused", "close TStatusWnd\nbox No\n",
         "Closing the ECU Status window ends the connection", false},
        {"Close All keeping the link", "trigger &Window/Close All\nbox No\n",
         "Close All also closes the ECU Status window", false},
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path.name);
        fs::remove_all(demo);
        fs::remove(folder / "log");
        const fs::path online = folder / "online.dump";
        const fs::path after = folder / "after.dump";
        std::ofstream(folder / "script")
            << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
               "let TConnectForm\ngone TBkgndForm 180000\ntrigger View/Maps/Fuel Map/Table\n"
               "trigger View/Dashboards/Demo\ndump "
            << online.string() << "\n"
            << path.steps << (path.ends ? "gone TStatusWnd 5000\ngone TMapForm 5000\n" : "")
            << "dump " << after.string() << "\nquit\n";
        EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
        const std::string log = ReadFile(folder / "log");
        // The script's close says so when the window stays.
        const bool closeRefused = !path.ends && std::string(path.steps).starts_with("close");
        const std::size_t error = log.find("error|");
        EXPECT_EQ(error != std::string::npos &&
                      log.find("|TStatusWnd refused to close", error) != std::string::npos,
                  closeRefused)
            << log;
        if (closeRefused)
            EXPECT_EQ(log.find("error|", error + 1), std::string::npos) << log;
        else
            EXPECT_EQ(error, std::string::npos) << log;
        const std::string before = ReadFile(online);
        ASSERT_NE(before.find("  TMapForm|Fuel Map (table view)"), std::string::npos) << log;
        ASSERT_NE(before.find("    Verify|&Verify...||enabled=1|"), std::string::npos) << before;
        const std::string written = ReadFile(after);
        ASSERT_FALSE(written.empty()) << log;
        const std::vector<Box> boxes = Boxes();
        if (path.question) {
            ASSERT_EQ(boxes.size(), 1u) << log;
            EXPECT_TRUE(boxes[0].text.starts_with(path.question)) << boxes[0].text;
        } else {
            EXPECT_TRUE(boxes.empty()) << log;
        }
        if (!path.ends) {
            // Still online, with the link's window and the calibration.
            EXPECT_NE(written.find("  TStatusWnd|"), std::string::npos) << written;
            EXPECT_NE(written.find("    Verify|&Verify...||enabled=1|"), std::string::npos)
                << written;
            EXPECT_NE(written.substr(0, written.find('\n')), "caption|Qyr Pro") << written;
            EXPECT_EQ(written.find("  TMapForm|Fuel Map (table view)") != std::string::npos,
                      closeRefused)
                << written;
            continue;
        }
        EXPECT_EQ(written.substr(0, written.find('\n')), "caption|Qyr Pro") << written;
        for (const char* live : {"  TStatusWnd|", "  TMapForm|", "  TDashForm|", "  TParamForm|"})
            EXPECT_EQ(written.find(live), std::string::npos) << live << "\n" << written;
        EXPECT_NE(written.find("    Verify|&Verify...||enabled=0|"), std::string::npos) << written;
        EXPECT_NE(written.find("    Pause|P&ause||enabled=0|"), std::string::npos) << written;
    }
}

TEST_F(QyrProRun, RunCommandWithoutADisplaySaysSoAndStartsNothing)
{
    const fs::path demo = folder / "demo";
    Process run({"/bin/bash", std::string(QYR_SOURCE_DIR) + "/scripts/run"},
                {"QYR_RUN_BIN=" + bin.string(), "QYR_DEMO_DIR=" + demo.string()},
                {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_FALSE(fs::exists(demo));
}

namespace {

const std::string BaseKey = "\\Software\\QYR\\QyrPro";
const std::string ConnectKey = BaseKey + "\\Connect";

using qyr::os::RegistryValue;

// The "form" lines of the log: class, then result.
std::vector<std::pair<std::string, std::string>>
FormsShown(const std::vector<std::vector<std::string>>& lines)
{
    std::vector<std::pair<std::string, std::string>> forms;
    for (const auto& f : lines)
        if (f.size() >= 4)
            forms.emplace_back(f[1], f[3]);
    return forms;
}

bool Shown(const std::vector<std::pair<std::string, std::string>>& forms, const std::string& form)
{
    return std::any_of(forms.begin(), forms.end(), [&](const auto& f) { return f.first == form; });
}

} // namespace

namespace {

// Whether a box of the log is the import wizard's help, which it shows before itself at start.
bool ShowsWizardHelp(const std::vector<Box>& boxes)
{
    return std::any_of(boxes.begin(), boxes.end(), [](const Box& box) {
        return box.text.find("converts your existing .zdf calibrations") != std::string::npos;
    });
}

} // namespace

// A new user has no old calibrations: the first start spends the import wizard's one automatic
// run, showing nothing, and no later start offers it.
TEST_F(QyrProRun, FirstStartSelects38400AndSpendsTheImportWizardsOneRun)
{
    const fs::path dump = folder / "first.dump";
    ASSERT_EQ(Run(Library::Real, "dump " + dump.string() + "\nquit\n"), 0);
    {
        qyr::os::Registry registry(store.string());
        EXPECT_EQ(registry.ReadValue(ConnectKey, "Baud"), RegistryValue::Integer(38400));
        EXPECT_EQ(registry.ReadValue(BaseKey, "ConvertedTemplates"), RegistryValue::Integer(1));
        EXPECT_EQ(registry.ReadValue(BaseKey, "ConvertedDash"), RegistryValue::Integer(1));
        EXPECT_EQ(registry.ReadValue(BaseKey, "ConvertedCals"), RegistryValue::Integer(1));
    }
    EXPECT_NE(ReadFile(dump).find("N38400|&38400||enabled=1|checked=1|"), std::string::npos);
    auto forms = FormsShown(LogLines("form"));
    EXPECT_TRUE(Shown(forms, "TStartForm")) << ReadFile(folder / "log");
    EXPECT_FALSE(Shown(forms, "TCalConvertForm"));
    EXPECT_FALSE(ShowsWizardHelp(Boxes()));

    for (int later = 0; later < 2; ++later) {
        // The log gathers the runs: this run's alone.
        fs::remove(folder / "log");
        ASSERT_EQ(Run(Library::Real, "quit\n"), 0);
        EXPECT_FALSE(Shown(FormsShown(LogLines("form")), "TCalConvertForm"))
            << later << "\n"
            << ReadFile(folder / "log");
        EXPECT_FALSE(ShowsWizardHelp(Boxes())) << later;
    }
}

// Settings of an earlier version, which never offered the import, get it once: its help box
// first, then the wizard; the start after it offers nothing.
TEST_F(QyrProRun, SettingsOfAnEarlierVersionAreOfferedTheImportWizardOnce)
{
    {
        qyr::os::Registry registry(store.string());
        registry.WriteValue(BaseKey + "\\Defaults", "LastZDF", RegistryValue::Text("old.zdf"));
        registry.WriteValue(ConnectKey, "Baud", RegistryValue::Integer(19200));
    }
    ASSERT_EQ(Run(Library::Real, "quit\n"), 0);
    EXPECT_TRUE(Shown(FormsShown(LogLines("form")), "TCalConvertForm")) << ReadFile(folder / "log");
    EXPECT_TRUE(ShowsWizardHelp(Boxes())) << ReadFile(folder / "log");
    {
        qyr::os::Registry registry(store.string());
        EXPECT_EQ(registry.ReadValue(BaseKey, "ConvertedCals"), RegistryValue::Integer(1));
    }
    // The log gathers the runs: this run's alone.
    fs::remove(folder / "log");
    ASSERT_EQ(Run(Library::Real, "quit\n"), 0);
    EXPECT_FALSE(Shown(FormsShown(LogLines("form")), "TCalConvertForm"))
        << ReadFile(folder / "log");
    EXPECT_FALSE(ShowsWizardHelp(Boxes())) << ReadFile(folder / "log");
}

// Whether signal is still pending in the process pid (no thread of it has taken it yet): its
// shared pending set and each thread's, as the system shows them.
// A store of an earlier version (the import wizard's question comes first), no log and no go.
static void StartWithEarlierSettings(const fs::path& folder, const fs::path& store,
                                     const fs::path& go)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("registry.db", 0) == 0)
            fs::remove(entry.path());
    fs::remove(go);
    fs::remove(folder / "log");
    qyr::os::Registry registry(store.string());
    registry.WriteValue(BaseKey + "\\Defaults", "LastZDF", RegistryValue::Text("old.zdf"));
}

static bool SignalPending(pid_t pid, int signal)
{
    const fs::path proc = "/proc/" + std::to_string(pid);
    const auto pendingIn = [signal](const fs::path& status, const char* field) {
        std::ifstream in(status);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(field, 0) == 0)
                return ((std::stoull(line.substr(std::strlen(field)), nullptr, 16) >>
                         (signal - 1)) &
                        1) != 0;
        return false;
    };
    if (pendingIn(proc / "status", "ShdPnd:"))
        return true;
    std::error_code failed;
    for (const auto& task : fs::directory_iterator(proc / "task", failed))
        if (pendingIn(task.path() / "status", "SigPnd:"))
            return true;
    return false;
}

// A quit signal while the start's questions are open (the import wizard of settings of an
// earlier version, its help box held up here) ends the program once they are answered: no
// start question after it, and never a process left without a window.
TEST_F(QyrProRun, AQuitSignalDuringTheImportWizardEndsTheProgramOnceItIsAnswered)
{
    CopyProgram(Library::Real);
    const fs::path go = folder / "go";
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        StartWithEarlierSettings(folder, store, go);
        std::ofstream(folder / "script") << "box OK 60000 until " << go.string() << " 120000\n";
        Process program({(folder / "QyrPro").string()}, Environment());
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(WaitFor([&] { return !LogLines("held").empty(); })) << ReadFile(folder / "log");
        program.Signal(signal);
        // The signal reaches the program when one of its threads takes it, which on a busy
        // machine may come after the box is answered; the box is let go once it has been taken.
        ASSERT_TRUE(WaitFor([&] { return !SignalPending(program.Pid(), signal); }));
        std::ofstream(go) << "";
        EXPECT_EQ(program.Wait(std::chrono::seconds(60)), 0)
            << "still running, or ended by the signal\n"
            << ReadFile(folder / "log");
        const std::string log = ReadFile(folder / "log");
        EXPECT_TRUE(ShowsWizardHelp(Boxes())) << log;
        EXPECT_FALSE(Shown(FormsShown(LogLines("form")), "TStartForm")) << log;
        EXPECT_EQ(log.find("error|"), std::string::npos) << log;
        EXPECT_TRUE(StoredLastPos()) << "not closed through the close";
    }
}

// Two quit signals during the start's questions (the import wizard's help box held up), the
// second at any moment: with the first, once the first was taken, as the box is let go, and while
// the start goes on after it; of either kind first. The program ends without the start question
// each time, closed through the close.
TEST_F(QyrProRun, TwoQuitSignalsDuringTheImportWizardEndItWithoutTheStartQuestion)
{
    CopyProgram(Library::Real);
    const fs::path go = folder / "go";
    enum class Second
    {
        WithTheFirst,
        OnceTheFirstIsTaken,
        AsTheBoxGoes,
        AfterTheBox, // after micros
    };
    const struct
    {
        const char* when;
        Second second;
        int micros = 0;
    } moments[] = {
        {"with the first", Second::WithTheFirst},
        {"once the first was taken", Second::OnceTheFirstIsTaken},
        {"as the box is let go", Second::AsTheBoxGoes},
        {"0.5 ms after the box", Second::AfterTheBox, 500},
        {"2 ms after the box", Second::AfterTheBox, 2000},
        {"5 ms after the box", Second::AfterTheBox, 5000},
        {"10 ms after the box", Second::AfterTheBox, 10000},
    };
    std::string started;
    for (int round = 0; round < 2; ++round) {
        for (const auto& moment : moments) {
            for (const auto& [first, second] : {std::pair{SIGTERM, SIGINT}, {SIGINT, SIGTERM}}) {
                SCOPED_TRACE(std::string(strsignal(first)) + ", then " + strsignal(second) + " " +
                             moment.when);
                StartWithEarlierSettings(folder, store, go);
                std::ofstream(folder / "script")
                    << "box OK 60000 until " << go.string() << " 120000\n";
                Process program({(folder / "QyrPro").string()}, Environment());
                ASSERT_TRUE(program.Started());
                ASSERT_TRUE(WaitFor([&] { return !LogLines("held").empty(); }))
                    << ReadFile(folder / "log");
                program.Signal(first);
                if (moment.second == Second::WithTheFirst)
                    program.Signal(second);
                // Taken while the box is up (see the test of one signal).
                ASSERT_TRUE(WaitFor([&] { return !SignalPending(program.Pid(), first); }));
                if (moment.second == Second::OnceTheFirstIsTaken)
                    program.Signal(second);
                std::ofstream(go) << "";
                if (moment.second == Second::AsTheBoxGoes)
                    program.Signal(second);
                if (moment.second == Second::AfterTheBox) {
                    std::this_thread::sleep_for(std::chrono::microseconds(moment.micros));
                    program.Signal(second);
                }
                EXPECT_EQ(program.Wait(std::chrono::seconds(60)), 0)
                    << "still running, or ended by the signal\n"
                    << ReadFile(folder / "log");
                const std::string log = ReadFile(folder / "log");
                if (Shown(FormsShown(LogLines("form")), "TStartForm"))
                    started += std::string(strsignal(first)) + ", then " + strsignal(second) + " " +
                               moment.when + "\n";
                EXPECT_EQ(log.find("error|"), std::string::npos) << log;
                EXPECT_TRUE(StoredLastPos()) << "not closed through the close";
            }
        }
    }
    EXPECT_EQ(started, "") << "the start question shown";
}

namespace {

// QyrPro started count times at once on one store, each on a script of its own that holds it,
// once its window is up, until every start is up: they all run together however busy the
// machine. Each logs to folder/log<k>; the starts, once they have all ended.
std::vector<std::optional<int>> StartsAtOnce(const fs::path& folder, const fs::path& store,
                                             const fs::path& runtime, int count)
{
    const fs::path go = folder / "all-up";
    fs::remove(go);
    std::vector<std::unique_ptr<Process>> starts;
    std::vector<fs::path> up;
    for (int k = 0; k < count; ++k) {
        const std::string n = std::to_string(k);
        up.push_back(folder / ("up" + n));
        fs::remove(up.back());
        fs::remove(folder / ("log" + n));
        std::ofstream(folder / ("script" + n))
            << "dump " << up.back().string() << "\nexists " << go.string() << " 120000\nquit\n";
        starts.push_back(std::make_unique<Process>(
            std::vector<std::string>{(folder / "QyrPro").string()},
            std::vector<std::string>{"QT_QPA_PLATFORM=offscreen", "QYR_REGISTRY=" + store.string(),
                                     "QYR_PROGRAM_DIR=" + folder.string(),
                                     "QYR_UI_SCRIPT=" + (folder / ("script" + n)).string(),
                                     "QYR_UI_LOG=" + (folder / ("log" + n)).string(),
                                     "XDG_RUNTIME_DIR=" + runtime.string()}));
        EXPECT_TRUE(starts.back()->Started()) << k;
    }
    const auto allUp = [&] {
        return std::all_of(up.begin(), up.end(), [](const fs::path& p) { return fs::exists(p); });
    };
    for (int i = 0; i < 6000 && !allUp(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(allUp()) << "not every start came up";
    std::ofstream(go) << "";
    std::vector<std::optional<int>> status;
    for (auto& start : starts)
        status.push_back(start->Wait());
    return status;
}

} // namespace

// Settings of an earlier version only, and several starts at once (a desktop restoring its
// windows): exactly one of them offers the import wizard, whichever reaches the store first.
TEST_F(QyrProRun, OfStartsAtOnceOnSettingsOfAnEarlierVersionExactlyOneOffersTheImport)
{
    CopyProgram(Library::Real);
    const fs::path runtime = folder / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    constexpr int Starts = 6;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind("registry.db", 0) == 0)
                fs::remove(entry.path());
        {
            qyr::os::Registry registry(store.string());
            registry.WriteValue(BaseKey + "\\Defaults", "LastZDF", RegistryValue::Text("old.zdf"));
            registry.WriteValue(ConnectKey, "Baud", RegistryValue::Integer(19200));
        }
        const auto status = StartsAtOnce(folder, store, runtime, Starts);
        int offered = 0;
        std::string logs;
        for (int k = 0; k < Starts; ++k) {
            EXPECT_EQ(status[size_t(k)], 0) << k;
            const std::string log = ReadFile(folder / ("log" + std::to_string(k)));
            if (log.find("TCalConvertForm") != std::string::npos)
                ++offered;
            logs += "--- " + std::to_string(k) + "\n" + log;
        }
        EXPECT_EQ(offered, 1) << logs;
        qyr::os::Registry registry(store.string());
        EXPECT_EQ(registry.ReadValue(BaseKey, "ConvertedCals"), RegistryValue::Integer(1));
    }
}

// Two first starts at once (a desktop restoring two windows, a double click twice): neither
// says its store was empty nor offers the conversion of old calibrations, as a lone first start
// does not, whichever of the two reaches the store first; the start after them offers nothing
// either, and the starts leave no mark behind in the run-time folder.
TEST_F(QyrProRun, TwoFirstStartsAtOnceAreBothFirstStarts)
{
    CopyProgram(Library::Real);
    const fs::path runtime = folder / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    for (int pair = 0; pair < 3; ++pair) {
        SCOPED_TRACE(pair);
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind("registry.db", 0) == 0)
                fs::remove(entry.path());
        const auto status = StartsAtOnce(folder, store, runtime, 2);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(status[size_t(k)], 0);
            const std::string log = ReadFile(folder / ("log" + std::to_string(k)));
            EXPECT_EQ(log.find("was empty"), std::string::npos) << k << "\n" << log;
            EXPECT_EQ(log.find("TCalConvertForm"), std::string::npos) << k << "\n" << log;
        }
        qyr::os::Registry registry(store.string());
        EXPECT_EQ(registry.ReadValue(BaseKey, "ConvertedCals"), RegistryValue::Integer(1));
    }
    fs::remove(folder / "log");
    ASSERT_EQ(Run(Library::Real, "quit\n", {"XDG_RUNTIME_DIR=" + runtime.string()}), 0);
    EXPECT_FALSE(Shown(FormsShown(LogLines("form")), "TCalConvertForm"));
    for (const auto& entry : fs::recursive_directory_iterator(runtime))
        EXPECT_NE(entry.path().filename().string().rfind("first-start-", 0), 0u) << entry.path();
}

namespace {

// Whether a first start holds the mark of a store in this run-time folder now.
bool FirstStartMarkHeld(const fs::path& runtime)
{
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(runtime, error)) {
        if (entry.path().filename().string().rfind("first-start-", 0) != 0)
            continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        if (held)
            return true;
    }
    return false;
}

// Whether a program holds the store's write lock (SQLite's, in the index beside its log).
bool StoreWriteLocked(const fs::path& store)
{
    const int fd = ::open((store.string() + "-shm").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 120; // the log's write, checkpoint and recovery locks
    lock.l_len = 3;
    const bool locked = ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

} // namespace

// The start's decision, through starts: a first start on a fresh store holds its mark while it
// starts, and a start made meanwhile on the same store, which may find the first one's settings
// there already, is no later start: it shows no conversion wizard, nor does the start after both.
// The first start is held still (stopped) once its mark is seen, outside a write to the store,
// while the second runs; a first start that took no mark is never seen with one.
TEST_F(QyrProRun, AStartMadeWhileAFirstStartStartsFindsItsMark)
{
    CopyProgram(Library::Real);
    std::ofstream(folder / "script") << "quit\n";
    const fs::path runtime = folder / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    const auto environment = [&](const std::string& log) {
        return std::vector<std::string>{"QT_QPA_PLATFORM=offscreen",
                                        "QYR_REGISTRY=" + store.string(),
                                        "QYR_PROGRAM_DIR=" + folder.string(),
                                        "QYR_UI_SCRIPT=" + (folder / "script").string(),
                                        "QYR_UI_LOG=" + (folder / log).string(),
                                        "XDG_RUNTIME_DIR=" + runtime.string()};
    };
    Process first({(folder / "QyrPro").string()}, environment("log0"));
    ASSERT_TRUE(first.Started());
    const auto ended = [&] {
        std::ifstream stat("/proc/" + std::to_string(first.Pid()) + "/stat");
        std::string line;
        std::getline(stat, line);
        const size_t name = line.rfind(')');
        return name == std::string::npos || line.compare(name + 2, 1, "Z") == 0;
    };
    bool stopped = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!stopped && !ended() && std::chrono::steady_clock::now() < end) {
        if (!FirstStartMarkHeld(runtime)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        first.Signal(SIGSTOP);
        int status = 0;
        ASSERT_EQ(waitpid(first.Pid(), &status, WUNTRACED), first.Pid());
        ASSERT_TRUE(WIFSTOPPED(status));
        // Stopped inside a write, it would hold the second start up: let it run on a moment.
        stopped = FirstStartMarkHeld(runtime) && !StoreWriteLocked(store);
        if (!stopped)
            first.Signal(SIGCONT);
    }
    ASSERT_TRUE(stopped) << "the first start was never seen holding its mark\n"
                         << ReadFile(folder / "log0");
    Process second({(folder / "QyrPro").string()}, environment("log1"));
    ASSERT_TRUE(second.Started());
    const std::optional<int> secondEnd = second.Wait();
    first.Signal(SIGCONT);
    EXPECT_EQ(secondEnd, 0);
    EXPECT_EQ(first.Wait(), 0);
    for (const char* log : {"log0", "log1"}) {
        const std::string written = ReadFile(folder / log);
        EXPECT_EQ(written.find("TCalConvertForm"), std::string::npos) << log << "\n" << written;
        EXPECT_EQ(written.find("was empty"), std::string::npos) << log << "\n" << written;
    }
    fs::remove(folder / "log");
    ASSERT_EQ(Run(Library::Real, "quit\n", {"XDG_RUNTIME_DIR=" + runtime.string()}), 0);
    EXPECT_FALSE(Shown(FormsShown(LogLines("form")), "TCalConvertForm"))
        << ReadFile(folder / "log");
    qyr::os::Registry registry(store.string());
    EXPECT_EQ(registry.ReadValue(BaseKey, "ConvertedCals"), RegistryValue::Integer(1));
}

TEST_F(QyrProRun, TheLegacyTreeIsCopiedOnceTheLibraryPasses)
{
    for (Library library : {Library::Real, Library::V145}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string legacy = "\\Software\\ZELK\\Zelkcom";
        {
            qyr::os::Registry registry(store.string());
            registry.WriteValue(legacy, "Number", RegistryValue::Integer(7));
            registry.WriteValue(legacy, "Name", RegistryValue::Text("old"));
            registry.WriteValue(legacy, "Block", RegistryValue::Binary("\x01\x02", 2));
            registry.WriteValue(legacy, "Path", RegistryValue::ExpandText("%HOME%"));
            registry.WriteValue(legacy + "\\Sub", "Inner", RegistryValue::Text("deep"));
        }
        ASSERT_EQ(Run(library, "quit\n"), 0);
        qyr::os::Registry registry(store.string());
        if (library == Library::Real) {
            EXPECT_EQ(registry.ReadValue(BaseKey, "Number"), RegistryValue::Integer(7));
            EXPECT_EQ(registry.ReadValue(BaseKey, "Name"), RegistryValue::Text("old"));
            EXPECT_EQ(registry.ReadValue(BaseKey, "Block"), RegistryValue::Binary("\x01\x02", 2));
            EXPECT_EQ(registry.ReadValue(BaseKey + "\\Sub", "Inner"), RegistryValue::Text("deep"));
            EXPECT_FALSE(registry.ReadValue(BaseKey, "Path"));
        } else {
            for (const char* name : {"Number", "Name", "Block", "Path"})
                EXPECT_FALSE(registry.ReadValue(BaseKey, name)) << name;
            EXPECT_FALSE(registry.KeyExists(BaseKey + "\\Sub"));
        }
        // The legacy tree stays as it was.
        EXPECT_EQ(registry.ReadValue(legacy, "Path"), RegistryValue::ExpandText("%HOME%"));
    }
}

TEST_F(QyrProRun, AStoredPortIsSelectedWhenItExistsElseThePortIsAsked)
{
    // COM12 is a pseudo-terminal in a port map of the test's own.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const fs::path ports = folder / "ports";
    fs::create_directories(ports);
    fs::create_symlink(ptsname(master), ports / "COM12");
    const std::vector<std::string> portMap = {"QYR_PORTS=" + ports.string()};

    for (const char* port : {"COM12", "CO"}) {
        {
            qyr::os::Registry registry(store.string());
            registry.WriteValue(ConnectKey, "Port", RegistryValue::Text(port));
            registry.WriteValue(ConnectKey, "UseUSB", RegistryValue::Integer(1 - 1));
        }
        ASSERT_EQ(Run(Library::Real, "quit\n", portMap), 0) << port;
        qyr::os::Registry registry(store.string());
        const bool asked = Shown(FormsShown(LogLines("form")), "TConnectPortForm");
        if (std::string(port) == "COM12") {
            EXPECT_FALSE(asked) << ReadFile(folder / "log");
            EXPECT_EQ(registry.ReadValue(ConnectKey, "Port"), RegistryValue::Text("COM12"));
            EXPECT_EQ(registry.ReadValue(ConnectKey, "UseUSB"), RegistryValue::Integer(0));
        } else {
            EXPECT_TRUE(asked) << ReadFile(folder / "log");
            // Cancelled: nothing chosen, nothing stored.
            EXPECT_EQ(registry.ReadValue(ConnectKey, "Port"), RegistryValue::Text("CO"));
        }
    }
    close(master);
}

TEST_F(QyrProRun, ABaudRateStoredAsTextBecomes38400)
{
    {
        qyr::os::Registry registry(store.string());
        registry.WriteValue(ConnectKey, "Baud", RegistryValue::Text("9600"));
    }
    const fs::path dump = folder / "baud.dump";
    ASSERT_EQ(Run(Library::Real, "dump " + dump.string() + "\nquit\n"), 0);
    qyr::os::Registry registry(store.string());
    EXPECT_EQ(registry.ReadValue(ConnectKey, "Baud"), RegistryValue::Integer(38400));
    EXPECT_NE(ReadFile(dump).find("N38400|&38400||enabled=1|checked=1|"), std::string::npos);
    EXPECT_NE(ReadFile(dump).find("N9600|&9600||enabled=1|checked=0|"), std::string::npos);
}

TEST_F(QyrProRun, TemplatesOfTheOldLayoutAreCopiedOnceAndUnsafeNamesSkipped)
{
    const std::string type = BaseKey + "\\ECU\\ECUTYPE1";
    {
        qyr::os::Registry registry(store.string());
        registry.WriteValue(BaseKey, "ConvertedDash", RegistryValue::Integer(1));
        const std::string templates = type + "\\V1.00\\Templates";
        registry.WriteValue(templates, "N1", RegistryValue::Text("a.tpl"));
        registry.WriteValue(templates, "N2", RegistryValue::Text("b.tpl"));
        registry.WriteValue(templates, "x/y", RegistryValue::Text("a.tpl"));
        registry.WriteValue(templates, "..", RegistryValue::Text("a.tpl"));
        registry.WriteValue(templates, "N3", RegistryValue::Text("../outside.tpl"));
        registry.WriteValue(type + "\\V1.00\\Dash", "D1", RegistryValue::Text("d.dsh"));
        for (int i = 1; i <= 14; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "T%02d", i);
            registry.WriteValue(type + "\\V2.00\\Templates", name, RegistryValue::Text("a.tpl"));
        }
    }
    std::ofstream(folder / "a.tpl") << "AAA";
    std::ofstream(folder / "b.tpl") << "BBB";
    std::ofstream(folder / "d.dsh") << "DDD";
    std::ofstream(folder.parent_path() / "outside.tpl") << "OUT";

    ASSERT_EQ(Run(Library::Real, "quit\n"), 0);
    fs::remove(folder.parent_path() / "outside.tpl");
    EXPECT_EQ(ReadFile(folder / "N1.ECUTYPE1.V1.00.ztp"), "AAA");
    EXPECT_EQ(ReadFile(folder / "N2.ECUTYPE1.V1.00.ztp"), "BBB");
    EXPECT_FALSE(fs::exists(folder / "N3.ECUTYPE1.V1.00.ztp"));
    EXPECT_FALSE(fs::exists(folder / "...ECUTYPE1.V1.00.ztp"));
    EXPECT_FALSE(fs::exists(folder / "x"));
    EXPECT_FALSE(fs::exists(folder / "D1.ECUTYPE1.V1.00.dsh"));
    EXPECT_EQ(ReadFile(folder / "T14.ECUTYPE1.V2.00.ztp"), "AAA");

    qyr::os::Registry registry(store.string());
    EXPECT_EQ(registry.ReadValue(type + "\\V1.00", "TempFName1"),
              RegistryValue::Text((folder / "N1.ECUTYPE1.V1.00.ztp").string()));
    EXPECT_EQ(registry.ReadValue(type + "\\V1.00", "TempFName2"),
              RegistryValue::Text((folder / "N2.ECUTYPE1.V1.00.ztp").string()));
    EXPECT_FALSE(registry.ReadValue(type + "\\V1.00", "TempFName3"));
    EXPECT_EQ(registry.ReadValue(type + "\\V2.00", "TempFName12"),
              RegistryValue::Text((folder / "T12.ECUTYPE1.V2.00.ztp").string()));
    EXPECT_FALSE(registry.ReadValue(type + "\\V2.00", "TempFName13"));
    EXPECT_EQ(registry.ReadValue(BaseKey, "ConvertedTemplates"), RegistryValue::Integer(1));
}

TEST_F(QyrProRun, APasswordInTheStoreMovesToAFileOnlyTheUserCanRead)
{
    {
        qyr::os::Registry registry(store.string());
        registry.WriteValue(DefaultsKey, "Password",
                            RegistryValue::Binary("ab\x14\x14\x14\x14", 6));
    }
    const mode_t mask = umask(0);
    auto result = Run(Library::Real, "quit\n");
    umask(mask);
    ASSERT_EQ(result, 0);
    qyr::os::Registry registry(store.string());
    EXPECT_FALSE(registry.ReadValue(DefaultsKey, "Password"));
    const fs::path file = folder / "ecu-password";
    EXPECT_EQ(ReadFile(file), std::string("ab\x14\x14\x14\x14"));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(folder / "log").find("ab\x14"), std::string::npos);
}

TEST_F(QyrProRun, TheStartQuestionIsAnsweredThroughTheScript)
{
    {
        // The USB link: no port question before it.
        qyr::os::Registry registry(store.string());
        registry.WriteValue(ConnectKey, "UseUSB", RegistryValue::Integer(1));
    }
    ASSERT_EQ(Run(Library::Real, "form TStartForm Cancel\nquit\n"), 0);
    auto lines = LogLines("form");
    ASSERT_EQ(lines.size(), 1u) << ReadFile(folder / "log");
    EXPECT_EQ(lines[0][1], "TStartForm");
    EXPECT_EQ(lines[0][3], "Cancel");
    EXPECT_EQ(lines[0][4], "Connect to ECU or work offline?");
    EXPECT_EQ(std::find(lines[0].begin(), lines[0].end(), "unscripted"), lines[0].end());
}

// The splash stays on top of every window: it is gone by the time the start question is
// answered, so that question (and the safety warning after Connect) never opens beneath it.
TEST_F(QyrProRun, TheSplashIsGoneOnceTheStartQuestionIsAsked)
{
    {
        qyr::os::Registry registry(store.string());
        registry.WriteValue(ConnectKey, "UseUSB", RegistryValue::Integer(1));
    }
    const fs::path dump = folder / "start.dump";
    ASSERT_EQ(Run(Library::Real, "form TStartForm Cancel\ndump " + dump.string() + "\nquit\n"), 0);
    const std::string written = ReadFile(dump);
    ASSERT_NE(written.find("\nwindows\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("TSplashForm"), std::string::npos) << written;
}

// Configure > Menu > Edit... on the demo, driven by the editor's object names: OK writes the
// new menu into the store and the menu bar shows it at once.
TEST_F(QyrProRun, TheUserMenuEditorIsDrivenThroughTheScript)
{
    const fs::path demo = folder / "demo";
    const fs::path dump = folder / "menus.dump";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger Configure/Menu/Edit...\n"
           "form TMultiLayerMenuForm InsertRoot=click HidTableMapList=\"Fuel map\" "
           "AddSelection=click Ok\n"
           "dump "
        << dump.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("form|TMultiLayerMenuForm|Menus|OK"), std::string::npos) << log;
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    const std::string written = ReadFile(dump);
    EXPECT_NE(written.find("|Menu||enabled=1|checked=0|visible=1|tag=0\n    MH"), std::string::npos)
        << written;
    EXPECT_NE(written.find("|Fuel map||enabled=1|"), std::string::npos) << written;
    qyr::os::Registry registry((demo / "registry.db").string());
    const std::string menu = "\\Software\\QYR\\QyrPro\\Menus3\\QYR15M4S\\Menu";
    EXPECT_EQ(registry.ReadValue(menu, "MAP____0000"), RegistryValue::Text("Fuel"));
    EXPECT_EQ(registry.ReadValue(menu, "MenuType"), RegistryValue::Integer(0));
}

// Edit > Copy and Edit > Paste reach the focused option window: the row's value copied before
// an edit comes back when pasted and entered.
TEST_F(QyrProRun, EditCopyAndPasteReachTheOptionWindow)
{
    const fs::path before = folder / "before.dump";
    const fs::path edited = folder / "edited.dump";
    const fs::path pasted = folder / "pasted.dump";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Main/Options\ndump " << before.string()
        << "\ntrigger CopyMenu\ntype VEditBox 6\\n\ndump " << edited.string()
        << "\ntrigger PasteMenu\ntype VEditBox \\n\ndump " << pasted.string() << "\nquit\nbox No\n";
    EXPECT_EQ(RunDemoScript(folder, bin, folder / "demo"), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_NE(ReadFile(before).find("option|Cylinders|4|\n"), std::string::npos) << log;
    EXPECT_NE(ReadFile(edited).find("option|Cylinders|6|\n"), std::string::npos) << log;
    EXPECT_NE(ReadFile(pasted).find("option|Cylinders|4|\n"), std::string::npos) << log;
}

// The ECU stops answering for good (the simulated ECU falls silent) after Cylinders is typed
// as 6 online: the change never reaches the ECU, so it is not in the image. The user quits and
// answers Yes to saving: before that question the change is named, and the user decides whether
// the saved file keeps it; nothing is said about it afterwards.
TEST_F(QyrProRun, QuittingWithChangesTheLostEcuNeverTookNamesThemBeforeTheSave)
{
    const fs::path demo = folder / "demo";
    const fs::path silent = folder / "silent.dump";
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "left out");
        fs::remove_all(demo);
        fs::remove(folder / "log");
        fs::remove(silent);
        // The simulated ECU's mark from the previous round would let the edit go ahead early.
        fs::remove(silent.string() + ".silent");
        const fs::path saved =
            demo / "program" / "Calibrations" / (keep ? "Kept.V2.10.cal" : "Left.V2.10.cal");
        // Check all files off: the ECU read into the work map, which the save asks a name for.
        std::ofstream(folder / "script")
            << "form TStartForm Cancel\ntrigger CheckAllFiles\ntrigger &ECU/&Connect\n"
               "form TWarnForm OK\nlet TConnectForm\ngone TBkgndForm 180000\ndump "
            << silent.string() << "\nexists " << silent.string()
            << ".silent 20000\ntrigger View/Main/Options\ntype VEditBox 6\\n\nquit\nbox "
            << (keep ? "Yes" : "No") << "\nbox Yes\nfile " << saved.string() << "\n";
        EXPECT_EQ(RunDemoScript(folder, bin, demo,
                                {"QYR_ECUSIM_OPTIONS=--silent-when " + silent.string()},
                                std::chrono::seconds(240)),
                  0);
        const std::string log = ReadFile(folder / "log");
        const std::vector<Box> boxes = Boxes();
        ASSERT_GE(boxes.size(), 2u) << log;
        EXPECT_TRUE(boxes[0].text.starts_with("The ECU has not confirmed these changes"))
            << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("Cylinders: 6"), std::string::npos) << boxes[0].text;
        EXPECT_EQ(boxes[0].buttons, "YesNoCancel");
        EXPECT_TRUE(boxes[1].text.starts_with("Changes have been made to your calibration."))
            << boxes[1].text;
        for (const Box& box : boxes)
            EXPECT_EQ(box.text.find("were not written to the ECU"), std::string::npos) << box.text;
        ASSERT_TRUE(fs::exists(saved)) << log;
        ASSERT_TRUE(LoadSavedDemoCalibration(saved)) << log;
        using namespace qyr::model;
        EXPECT_EQ(int(CurrentIniMap()->RegionData(0)[0x0880 - 0x0800]), keep ? 6 : 4);
        ReleaseCurrentCalibration();
    }
}

// A quit cancelled after the question about the edits the lost ECU never took (the save question
// cancelled, or its file dialog) leaves them as they were: not told of, so the close that later
// lets the link go (File > Open, which asks no such question) still says they were not written.
TEST_F(QyrProRun, AQuitCancelledAfterTheUnsentEditsQuestionLeavesThemUntold)
{
    const fs::path demo = folder / "demo";
    const fs::path silent = folder / "silent.dump";
    const struct
    {
        const char* name;
        const char* answers;
    } cases[] = {
        {"left out, save question cancelled", "box No\nbox Cancel\n"},
        {"kept, file dialog cancelled", "box Yes\nbox Yes\nfile cancel\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(demo);
        fs::remove(folder / "log");
        fs::remove(silent);
        fs::remove(silent.string() + ".silent");
        // Check all files off: the ECU read into the work map, which the save asks a name for.
        std::ofstream(folder / "script")
            << "form TStartForm Cancel\ntrigger CheckAllFiles\ntrigger &ECU/&Connect\n"
               "form TWarnForm OK\nlet TConnectForm\ngone TBkgndForm 180000\ndump "
            << silent.string() << "\nexists " << silent.string()
            << ".silent 20000\ntrigger View/Main/Options\ntype VEditBox 6\\n\nquit\n"
            << c.answers << "mark cancelled\ntrigger File/Open...\nbox No\nfile "
            << (demo / qyr::samples::DemoCalibrationName).string() << "\nquit\n";
        EXPECT_EQ(RunDemoScript(folder, bin, demo,
                                {"QYR_ECUSIM_OPTIONS=--silent-when " + silent.string()},
                                std::chrono::seconds(240)),
                  0);
        const std::string log = ReadFile(folder / "log");
        // The quit was refused: the user cancelled it.
        const size_t refused = log.find("error|");
        EXPECT_NE(log.find("|quit: the main window refused to close", refused), std::string::npos)
            << log;
        EXPECT_EQ(log.find("error|", refused + 1), std::string::npos) << log;
        const size_t cancelled = log.find("mark|cancelled");
        ASSERT_NE(cancelled, std::string::npos) << log;
        EXPECT_NE(log.find("box|", cancelled), std::string::npos) << log;
        EXPECT_NE(log.find("1 changes were not written to the ECU and are not in the calibration.",
                           cancelled),
                  std::string::npos)
            << log;
    }
}

// The region's option window edits the demo offline: the value typed into the first row goes
// into the calibration that Save As writes, and the next run, which reopens it, shows it.
TEST_F(QyrProRun, OptionWindowEditsTheDemoCalibrationOffline)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / "Edited.V2.10.cal";
    const fs::path dump = folder / "options.dump";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Main/Options\ntype VEditBox 6\\n\n"
           "trigger File/Save As...\nfile "
        << saved.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_TRUE(fs::exists(saved)) << log;
    EXPECT_EQ(log.find("box|"), std::string::npos) << log;
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    std::ofstream(folder / "script") << "form TStartForm Cancel\ntrigger View/Main/Options\ndump "
                                     << dump.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string written = ReadFile(dump);
    EXPECT_NE(written.find("caption|QyrPro - Firmware: V2.10 - Edited.V2.10 -"), std::string::npos)
        << written;
    EXPECT_NE(written.find("  TOptionForm|Options - Main|normal|"), std::string::npos) << written;
    EXPECT_NE(written.find("option|Cylinders|6|\n"), std::string::npos) << written;
}

// Leaving a row of the option window takes what was typed, as Return does: Tab writes the first
// row's value and goes on; a text that is no number, left by Down, is refused with one box (not
// two) and the row keeps its value.
TEST_F(QyrProRun, OptionWindowLeavingARowTakesOrRefusesWhatWasTyped)
{
    const fs::path demo = folder / "demo";
    const fs::path before = folder / "before.dump";
    const fs::path after = folder / "after.dump";
    const fs::path saved = demo / "program" / "Calibrations" / "Left.V2.10.cal";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Main/Options\ndump " << before.string()
        << "\ntype VEditBox 6\\t\ntype VEditBox 1.2.3\\{Down}\nbox OK\ndump " << after.string()
        << "\ntrigger File/Save As...\nfile " << saved.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    const std::size_t box = log.find("box|");
    ASSERT_NE(box, std::string::npos) << log;
    EXPECT_NE(log.find("\"1.2.3\" is no number", box), std::string::npos) << log;
    EXPECT_EQ(log.find("box|", box + 1), std::string::npos) << "a second box: " << log;
    const std::string shown = ReadFile(before);
    const std::size_t size = shown.find("option|Injector Size|");
    ASSERT_NE(size, std::string::npos) << shown;
    const std::string sizeRow = shown.substr(size, shown.find('\n', size) - size);
    const std::string left = ReadFile(after);
    EXPECT_NE(left.find("option|Cylinders|6|\n"), std::string::npos) << left;
    EXPECT_NE(left.find(sizeRow + "\n"), std::string::npos) << sizeRow << "\n" << left;
}

// A user menu's option group of the demo's cylinders: a value typed into its box and the window
// closed is taken as Return takes it, and a number typed with a point the box refused is
// refused with one box, the taken value kept (the option window shows what the calibration holds).
// The scripted run gives no window the focus, so the close stands for the ways of leaving the box.
TEST_F(QyrProRun, AnOptionGroupWindowClosedTakesOrRefusesWhatWasTyped)
{
    const fs::path demo = folder / "demo";
    const fs::path after = folder / "after.dump";
    const fs::path saved = demo / "program" / "Calibrations" / "Group.V2.10.cal";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger Configure/Menu/Edit...\n"
           "form TMultiLayerMenuForm InsertRoot=click InsertOption=click HidOptionList=Cylinders "
           "AddSelection=click Ok\n"
           "trigger Menu/Options\ntype OptionEdit0 \\{Ctrl+A}6\nclose TCustGenOPWnd\n"
           "trigger Menu/Options\ntype OptionEdit0 \\{Ctrl+A}1.2.3\nclose TCustGenOPWnd\nbox OK\n"
           "trigger View/Main/Options\ndump "
        << after.string() << "\ntrigger File/Save As...\nfile " << saved.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    const std::string shown = ReadFile(after);
    EXPECT_NE(shown.find("option|Cylinders|6|\n"), std::string::npos) << shown << log;
    // The point is refused as it is typed: the digits around it are not written as 123 or 1.
    const std::size_t box = log.find("box|");
    ASSERT_NE(box, std::string::npos) << log;
    EXPECT_NE(log.find("Whole numbers only", box), std::string::npos) << log;
    EXPECT_EQ(log.find("box|", box + 1), std::string::npos) << "a second box: " << log;
}

// The option window's box takes decimal numbers: "0x10" typed on Cylinders is refused with one box
// saying so (its x never dropped to leave 010, ten), and the row keeps its value; "010" typed next
// is ten.
TEST_F(QyrProRun, OptionWindowRefusesAHexadecimalNumberAndTakesItsDecimalLookAlike)
{
    const fs::path demo = folder / "demo";
    const fs::path before = folder / "before.dump";
    const fs::path refused = folder / "refused.dump";
    const fs::path after = folder / "after.dump";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Main/Options\ndump " << before.string()
        << "\ntype VEditBox 0x10\\n\nbox OK\ndump " << refused.string()
        << "\ntype VEditBox 010\\n\ndump " << after.string() << "\nquit\nbox No\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    const std::vector<Box> boxes = Boxes();
    ASSERT_GE(boxes.size(), 1u) << log;
    EXPECT_EQ(boxes[0].text, "\"0x10\" cannot be taken: Decimal numbers only: a hexadecimal "
                             "number cannot be typed here; type it in decimal. Nothing was "
                             "written.")
        << log;
    const std::string shown = ReadFile(before);
    const std::size_t row = shown.find("option|Cylinders|");
    ASSERT_NE(row, std::string::npos) << shown;
    const std::string cylinders = shown.substr(row, shown.find('\n', row) - row);
    EXPECT_NE(cylinders, "option|Cylinders|10|");
    EXPECT_NE(ReadFile(refused).find(cylinders + "\n"), std::string::npos) << ReadFile(refused);
    EXPECT_NE(ReadFile(after).find("option|Cylinders|10|\n"), std::string::npos) << ReadFile(after);
}

// The option window on the demo's "Dwell Axis Start" (steps of 0.1 V): a value typed between two
// steps, whose two decimals show as a step, is refused with one box naming the steps around it and
// nothing is written; the step typed next is taken and saved.
TEST_F(QyrProRun, OptionWindowRefusesAValueBetweenTwoStepsAndTakesTheStep)
{
    const fs::path demo = folder / "demo";
    const fs::path before = folder / "before.dump";
    const fs::path after = folder / "after.dump";
    const fs::path saved = demo / "program" / "Calibrations" / "Steps.V2.10.cal";
    std::string down;
    for (int row = 0; row < 10; ++row)
        down += "\\{Down}";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Main/Options\ndump " << before.string()
        << "\ntype VEditBox " << down << "1.004\\n\nbox OK\ndump " << after.string()
        << "\ntype VEditBox 1.1\\n\ntrigger File/Save As...\nfile " << saved.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    const std::vector<Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << log;
    EXPECT_EQ(boxes[0].text, "1.004 is not a value Dwell Axis Start holds: it lies between two of "
                             "its steps, the nearest being 1.00 and 1.10 V. Nothing was written.")
        << log;
    const std::string shown = ReadFile(before);
    const std::size_t row = shown.find("option|Dwell Axis Start|");
    ASSERT_NE(row, std::string::npos) << shown;
    const std::string startRow = shown.substr(row, shown.find('\n', row) - row);
    EXPECT_NE(ReadFile(after).find(startRow + "\n"), std::string::npos) << startRow << "\n"
                                                                        << ReadFile(after);

    ASSERT_TRUE(LoadSavedDemoCalibration(saved)) << log;
    using namespace qyr::model;
    EXPECT_EQ(int(CurrentIniMap()->RegionData(0)[0x088C - 0x0800]), 11);
    ReleaseCurrentCalibration();
}

// The demo's ignition and injection modes are two-bit fields of one byte, 0x088A: the option
// window shows them by name, "+" steps each to the next mode, and the steps change those two
// fields and nothing else of the byte (closed-loop lambda, its bit 1, stays on).
TEST_F(QyrProRun, OptionWindowShowsTheDemosModesByNameAndStepsOnlyTheirBits)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / "Modes.V2.10.cal";
    const fs::path before = folder / "before.dump";
    const fs::path after = folder / "after.dump";
    std::string down;
    for (int row = 0; row < 8; ++row)
        down += "\\{Down}";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Main/Options\ndump " << before.string()
        << "\ntype VEditBox " << down << "\ntype TextEditBox +\ntype TextEditBox \\{Down}+\ndump "
        << after.string() << "\ntrigger File/Save As...\nfile " << saved.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("box|"), std::string::npos) << log;
    const std::string shown = ReadFile(before);
    for (const char* row :
         {"option|Ignition Mode|Direct fire|\n", "option|Injection Mode|Sequential|\n",
          "option|Closed Loop Lambda|ON|\n"})
        EXPECT_NE(shown.find(row), std::string::npos) << row << shown;
    const std::string stepped = ReadFile(after);
    for (const char* row :
         {"option|Ignition Mode|Wasted spark|\n", "option|Injection Mode|Semi-sequential|\n",
          "option|Closed Loop Lambda|ON|\n", "option|Launch Control|OFF|\n"})
        EXPECT_NE(stepped.find(row), std::string::npos) << row << stepped;

    ASSERT_TRUE(LoadSavedDemoCalibration(saved)) << log;
    using namespace qyr::model;
    const auto& main = *CurrentIni()->GetRegion(0);
    ASSERT_EQ(main.Start().Address(), 0x0800);
    // Was 0x52: closed loop 0x02, direct fire 0x10, sequential 0x40.
    EXPECT_EQ(int(CurrentIniMap()->RegionData(0)[0x088A - 0x0800]), 0x02 | 0x20 | 0x80);
    ReleaseCurrentCalibration();
}

// The demo's definition has two regions, whose View menu lists no log maps: its user adds the
// log to a menu of their own with the menu editor, and its "Log" entry opens the log map in the
// work area.
TEST_F(QyrProRun, AUserMenuOpensTheDemoLogMap)
{
    const fs::path demo = folder / "demo";
    const fs::path dump = folder / "logmap.dump";
    const fs::path picture = folder / "logmap.png";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger Configure/Menu/Edit...\n"
           "form TMultiLayerMenuForm InsertRoot=click HidTableMapList=\"Lambda Log log\" "
           "AddSelection=click Ok\n"
           "trigger Menu/Lambda Log log/Log\ndump "
        << dump.string() << "\ngrab " << picture.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    const std::string written = ReadFile(dump);
    EXPECT_NE(written.find("  TLogForm|Lambda Log log map|normal|"), std::string::npos)
        << written << log;
    EXPECT_TRUE(fs::exists(picture));
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
}

// Connected to the demo's simulated engine, the "Lambda Log" window gathers lambda onto the fuel
// map's sites while the engine walks them; Save As writes the gathered sites with the
// calibration.
TEST_F(QyrProRun, TheDemoLogMapGathersTheEngineOnlineAndSaveAsKeepsIt)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / "Logged.V2.10.cal";
    const fs::path picture = folder / "logmap-online.png";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
           "let TConnectForm\ngone TBkgndForm 180000\ntrigger Configure/Menu/Edit...\n"
           "form TMultiLayerMenuForm InsertRoot=click HidTableMapList=\"Lambda Log log\" "
           "AddSelection=click Ok\n"
           "trigger Menu/Lambda Log log/Log\nwait 20000\ngrab "
        << picture.string() << "\ntrigger File/Save As...\nfile " << saved.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    EXPECT_TRUE(fs::exists(picture)) << log;
    ASSERT_TRUE(fs::exists(saved)) << log;

    // The saved calibration read back through the model: the log's cells.
    const fs::path definition = folder / qyr::samples::DemoDefinitionName;
    ASSERT_TRUE(qyr::samples::WriteDemoDefinition(definition.string()));
    using namespace qyr::model;
    SetUiThread();
    CreateCurrentDefinition();
    ASSERT_TRUE(qyr::samples::ReadDefinitionFile(*CurrentIni(), definition.string()));
    CreateCurrentImage();
    ASSERT_TRUE(ReadVelmoraCal(*CurrentIniMap(), saved.string()));
    int lambdaLog = -1;
    for (int i = 0; i < CurrentIni()->LogCount(); ++i)
        if (CurrentIni()->GetLog(i)->Name() == "Lambda Log")
            lambdaLog = i;
    ASSERT_GE(lambdaLog, 0);
    const auto* map = CurrentIni()->GetMap(CurrentIni()->GetLog(lambdaLog)->MapIndex());
    ASSERT_NE(map, nullptr);
    const auto* lambda = CurrentIni()->GetParam(CurrentIni()->GetLog(lambdaLog)->ValueParam());
    int gathered = 0;
    for (int x = 0; x < map->XCount(); ++x)
        for (int y = 0; y < map->YCount(); ++y) {
            float value = 0, weight = 0;
            ASSERT_TRUE(
                CurrentIniMap()->GetLogCell(lambdaLog, unsigned(x), unsigned(y), value, weight));
            if (weight <= 0)
                continue;
            ++gathered;
            // The demo's fuel map is at most about 10 % off the engine's need.
            const double l = lambda->RawToValue(int(value));
            EXPECT_GT(l, 0.8) << x << "," << y;
            EXPECT_LT(l, 1.2) << x << "," << y;
        }
    ReleaseCurrentCalibration();
    EXPECT_GE(gathered, 3) << "sites of the walk gathered in 20 s";
}

// Connected to the demo's simulated engine, the "Lambda Log" window's popup initialises
// auto-mapping through its dialog and starts it: the settings land under the demo ECU's key, and
// the live corrections reach the calibration, which Save As writes.
TEST_F(QyrProRun, TheDemoLogMapAutoMapsTheFuelMapOnline)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / "AutoMapped.V2.10.cal";
    const fs::path picture = folder / "automap-online.png";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
           "let TConnectForm\ngone TBkgndForm 180000\ntrigger Configure/Menu/Edit...\n"
           "form TMultiLayerMenuForm InsertRoot=click HidTableMapList=\"Lambda Log log\" "
           "AddSelection=click Ok\n"
           "trigger Menu/Lambda Log log/Log\ntrigger InitMap\n"
           "form TAutoMapForm ModByCombo=Percentage WeightEdit=20 AccEdit=0.01 MEdit=-100 "
           "CEdit=0 OkButton=click OK\n"
           "trigger AutoMap\nwait 60000\ngrab "
        << picture.string() << "\ntrigger AutoMap\ntrigger File/Save As...\nfile " << saved.string()
        << "\nquit\n";
    // A minute of auto-mapping in the run: some 70 s alone under the sanitizers, so the ceiling
    // leaves room for a busy machine and still ends the run before CTest's 300 s.
    EXPECT_EQ(RunDemoScript(folder, bin, demo, {}, std::chrono::seconds(240)), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    EXPECT_NE(log.find("form|TAutoMapForm|Auto Mapping|"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(picture)) << log;
    ASSERT_TRUE(fs::exists(saved)) << log;

    // The nine values under the demo ECU's key.
    const fs::path store = folder / "store.txt";
    Process registry({"/bin/bash", "-c", "\"$0\" --store \"$1\" dump \"$2\" > \"$3\"",
                      (bin / "qyrreg").string(), (demo / "registry.db").string(),
                      "\\Software\\QYR\\QyrPro\\ECU\\QYR15M4S\\V2.10\\Log0", store.string()},
                     {});
    ASSERT_TRUE(registry.Started());
    ASSERT_EQ(registry.Wait(), 0);
    const std::string settings = ReadFile(store);
    for (const char* name : {"Accuracy", "M", "C", "Type", "Weight", "MaxAbsoluteChange",
                             "MaxPercentChange", "MinAbsoluteChange", "MinPercentChange"})
        EXPECT_NE(settings.find("\"" + std::string(name) + "\"="), std::string::npos)
            << name << "\n"
            << settings;
    // Percentage; a weight of 20 and a multiplier of -100 as doubles.
    EXPECT_NE(settings.find("\"Type\"=int:0\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"Weight\"=bin:0000000000003440\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"M\"=bin:00000000000059c0\n"), std::string::npos) << settings;

    // The saved fuel map against the demo's: corrected cells, each within the change limits and
    // moved towards what the engine needs there, so that its lambda moves towards the target.
    const fs::path definition = folder / qyr::samples::DemoDefinitionName;
    ASSERT_TRUE(qyr::samples::WriteDemoDefinition(definition.string()));
    using namespace qyr::model;
    SetUiThread();
    CreateCurrentDefinition();
    ASSERT_TRUE(qyr::samples::ReadDefinitionFile(*CurrentIni(), definition.string()));
    IniMap<Stdcom> original(CurrentIni());
    qyr::samples::FillDemoCalibration(original);
    CreateCurrentImage();
    ASSERT_TRUE(ReadVelmoraCal(*CurrentIniMap(), saved.string()));
    const auto* fuel = CurrentIni()->GetMap(CurrentIni()->GetLog(0)->MapIndex());
    ASSERT_NE(fuel, nullptr);
    ASSERT_EQ(fuel->Name(), "Fuel");
    int changed = 0;
    // The sum over the corrected sites of how far lambda is off its target, before and after.
    double offBefore = 0, offAfter = 0;
    for (int x = 0; x < fuel->XCount(); ++x)
        for (int y = 0; y < fuel->YCount(); ++y) {
            int now = 0, before = 0, state = 0;
            ASSERT_TRUE(CurrentIniMap()->ReadMapCell(*fuel, unsigned(x), unsigned(y), now, &state));
            ASSERT_TRUE(original.ReadMapCell(*fuel, unsigned(x), unsigned(y), before));
            if (now == before)
                continue;
            ++changed;
            const double need = qyr::ecusim::TrueFuelNeed(500.0 + 500.0 * x, 20.0 + 15.0 * y);
            const double was = fuel->RawToDisplayValue(before);
            const double is = fuel->RawToDisplayValue(now);
            EXPECT_EQ(is > was, need > was) << x << "," << y << ": " << was << " ms to " << is
                                            << " ms, the engine needs " << need;
            offBefore += std::fabs(need / was - 1.0);
            offAfter += std::fabs(need / is - 1.0);
            EXPECT_EQ(state, 1) << x << "," << y;
            EXPECT_LE(std::fabs(fuel->RawToDisplayValue(now) - fuel->RawToDisplayValue(before)),
                      10.0)
                << x << "," << y;
            EXPECT_LE(now, before * 3 / 2) << x << "," << y;
            EXPECT_GE(now, before / 2) << x << "," << y;
        }
    // The log's targets are the demo's Lambda Target map, not 0.65 (a raw 0) everywhere.
    const auto* lambda = CurrentIni()->GetParam(CurrentIni()->GetLog(0)->ValueParam());
    ASSERT_NE(lambda, nullptr);
    for (int x = 0; x < fuel->XCount(); ++x)
        for (int y = 0; y < fuel->YCount(); ++y) {
            int target = 0;
            ASSERT_TRUE(CurrentIniMap()->GetLogTarget(0, unsigned(x), unsigned(y), target));
            EXPECT_NEAR(lambda->RawToValue(target), qyr::samples::DemoTargetLambdaAt(y), 0.01)
                << x << "," << y;
        }
    ReleaseCurrentCalibration();
    EXPECT_GE(changed, 1) << "cells corrected in a minute\n" << log;
    EXPECT_LT(offAfter, offBefore) << changed << " cells corrected";
}

// The demo's "Lambda Log" opened offline through a user menu, edited by the steps given and
// saved; the saved calibration's log cells read back through the model, each as (x, y, raw
// value, weight, state), with the picture grabbed before the save kept in the test's folder.
struct SavedLogCell
{
    int x, y;
    float value, weight;
    int state;
};

std::vector<SavedLogCell> EditDemoLogMap(const fs::path& folder, const fs::path& bin,
                                         const std::string& steps, const std::string& picture,
                                         float typed, float& typedRaw,
                                         const std::string& expectedError = {})
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / "Edited.V2.10.cal";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger Configure/Menu/Edit...\n"
           "form TMultiLayerMenuForm InsertRoot=click HidTableMapList=\"Lambda Log log\" "
           "AddSelection=click Ok\n"
           "trigger Menu/Lambda Log log/Log\n"
        << steps << "grab " << (fs::current_path() / picture).string()
        << "\ntrigger File/Save As...\nfile " << saved.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    // No error, or only the one a step is expected to log (a form the script's OK could not
    // close).
    std::istringstream lines(log);
    int errors = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("error|", 0) == 0) {
            ++errors;
            EXPECT_TRUE(!expectedError.empty() && line.find(expectedError) != std::string::npos)
                << log;
        }
    EXPECT_EQ(errors, expectedError.empty() ? 0 : 1) << log;
    EXPECT_TRUE(fs::exists(saved)) << log;

    const fs::path definition = folder / qyr::samples::DemoDefinitionName;
    EXPECT_TRUE(qyr::samples::WriteDemoDefinition(definition.string()));
    using namespace qyr::model;
    SetUiThread();
    CreateCurrentDefinition();
    std::vector<SavedLogCell> cells;
    if (qyr::samples::ReadDefinitionFile(*CurrentIni(), definition.string())) {
        CreateCurrentImage();
        EXPECT_TRUE(ReadVelmoraCal(*CurrentIniMap(), saved.string()));
        for (int i = 0; i < CurrentIni()->LogCount(); ++i) {
            const Log* l = CurrentIni()->GetLog(i);
            if (l->Name() != "Lambda Log")
                continue;
            typedRaw = float(CurrentIni()->GetParam(l->ValueParam())->ValueToRaw(typed));
            const auto* map = CurrentIni()->GetMap(l->MapIndex());
            for (int x = 0; map && x < map->XCount(); ++x)
                for (int y = 0; y < map->YCount(); ++y) {
                    SavedLogCell c{x, y, 0, 0, 0};
                    if (CurrentIniMap()->GetLogCell(i, unsigned(x), unsigned(y), c.value, c.weight,
                                                    &c.state))
                        cells.push_back(c);
                }
        }
    }
    ReleaseCurrentCalibration();
    return cells;
}

// Offline, the whole map grid of "Lambda Log" selected and "Set selection to" answered 0.95:
// every saved site holds the raw value of 0.95 with weight 1.
TEST_F(QyrProRun, TheDemoLogMapSetsItsSelectionAndSaveAsKeepsIt)
{
    float raw = -1;
    const std::vector<SavedLogCell> cells =
        EditDemoLogMap(folder, bin,
                       "type MapGrid \\{Ctrl+Home}\\{Shift+End}"
                       "\\{Shift+PgDown}\\{Shift+PgDown}\\{Shift+PgDown}\\{Shift+PgDown}\n"
                       "trigger Setvalue1\nform TSelForm Edit1=0.95 OK\n",
                       "logmap-setvalue.png", 0.95f, raw);
    ASSERT_FALSE(cells.empty());
    ASSERT_GT(raw, 0);
    for (const SavedLogCell& c : cells) {
        EXPECT_FLOAT_EQ(c.value, raw) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(c.weight, 1.0f) << c.x << "," << c.y;
        EXPECT_EQ(c.state, 2) << c.x << "," << c.y;
    }
}

// Offline, two sites of "Lambda Log" set to 0.95 (the demo lambda table's raw 90): Percent change
// opens on 100, which keeps them; a Change by 0.01, no whole number of the lambda's steps there,
// is refused in the prompt, which stays open (the script then cancels it) and nothing changes;
// 110 % gives 1.045, between two steps, and both go to the nearer, raw 152 (the table runs
// 1.00 at 128 to 1.08 at 170), with one box saying so.
TEST_F(QyrProRun, TheDemoLogMapsChangeAndPercentAreCheckedAsTheMapsAre)
{
    float raw = -1;
    const std::vector<SavedLogCell> cells =
        EditDemoLogMap(folder, bin,
                       "type MapGrid \\{Ctrl+Home}\\{Shift+Right}\n"
                       "trigger Setvalue1\nform TSelForm Edit1=0.95 OK\n"
                       "trigger Percentchange1\nform TSelForm OK\n"
                       "trigger Change1\nform TSelForm Edit1=0.01 OK\nbox OK\n"
                       "trigger Percentchange1\nform TSelForm Edit1=110 OK\nbox OK\n",
                       "logmap-percent.png", 0.95f, raw, "TSelForm stayed open after OK");
    ASSERT_EQ(raw, 90.0f);
    const std::string log = ReadFile(folder / "log");
    const std::vector<Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u) << log;
    EXPECT_EQ(boxes[0].text.rfind("0.01 is not a whole number of Lambda's steps of ", 0), 0u)
        << boxes[0].text;
    EXPECT_EQ(boxes[1].text, "2 of the 2 cells came out between two of Lambda's steps: each was "
                             "set to the nearest step, a half step away from zero.");
    const std::vector<std::vector<std::string>> forms = LogLines("form");
    std::vector<std::string> titles;
    for (const auto& f : forms)
        if (f.size() > 2 && f[1] == "TSelForm")
            titles.push_back(f[2]);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Set selection to", qyr::editors::PercentPrompt,
                                        "Change selection by value", qyr::editors::PercentPrompt}))
        << log;
    int top = 0;
    for (const SavedLogCell& c : cells)
        top = std::max(top, c.y);
    int changed = 0;
    for (const SavedLogCell& c : cells) {
        if (c.y != top || c.x > 1) {
            EXPECT_NE(c.state, 2) << c.x << "," << c.y;
            continue;
        }
        ++changed;
        EXPECT_FLOAT_EQ(c.value, 152.0f) << c.x;
        EXPECT_FLOAT_EQ(c.weight, 1.0f) << c.x;
        EXPECT_EQ(c.state, 2) << c.x;
    }
    EXPECT_EQ(changed, 2);
}

// Offline, "1" typed on the map grid of "Lambda Log" and Enter: the current site (the top left,
// the highest y site) holds the logged parameter's raw value of 1 with weight 1 and state 2. (A
// value beyond the parameter's range is refused with a word, not clamped.)
TEST_F(QyrProRun, TheDemoLogMapTakesATypedValueAndSaveAsKeepsIt)
{
    float raw = -1;
    const std::vector<SavedLogCell> cells = EditDemoLogMap(
        folder, bin, "type MapGrid 1\ntype VEditBox \\n\n", "logmap-typed.png", 1.0f, raw);
    ASSERT_FALSE(cells.empty());
    int top = 0;
    for (const SavedLogCell& c : cells)
        top = std::max(top, c.y);
    int typed = 0;
    for (const SavedLogCell& c : cells) {
        if (c.x != 0 || c.y != top) {
            EXPECT_NE(c.state, 2) << c.x << "," << c.y;
            continue;
        }
        ++typed;
        EXPECT_FLOAT_EQ(c.value, raw);
        EXPECT_FLOAT_EQ(c.weight, 1.0f);
        EXPECT_EQ(c.state, 2);
    }
    EXPECT_EQ(typed, 1);
}

// Connected to the demo's simulated ECU, the View menu's parameter window shows the live value
// of the parameter chosen in its entry row: the coolant temperature the simulator holds.
TEST_F(QyrProRun, ParameterWindowShowsTheSimulatorsCoolantTemperature)
{
    const fs::path demo = folder / "demo";
    const fs::path dump = folder / "parameters.dump";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
           "let TConnectForm\ngone TBkgndForm 180000\ntrigger View/Parameters\ntype ParamCombo "
           "Coolant\n"
           "wait 2000\ngrab "
        << (folder / "parameters.png").string() << "\ndump " << dump.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    const std::string written = ReadFile(dump);
    EXPECT_NE(written.find("  TParamForm|Parameters|"), std::string::npos) << written;
    const std::string row = "param|Coolant Temp|";
    const std::size_t at = written.find(row);
    ASSERT_NE(at, std::string::npos) << written;
    const std::vector<std::string> fields = Fields(written.substr(at, written.find('\n', at) - at));
    ASSERT_GE(fields.size(), 4u) << written;
    ASSERT_FALSE(fields[2].empty()) << "a value arrived\n" << written;
    EXPECT_EQ(fields[3], "C");
    // The simulator's memory when it stopped, later: byte 4 less 40 degrees. The demo engine
    // warms from 20 degrees and its coolant never falls, so the value shown lies between the
    // start and that; how far it rose meanwhile depends on how busy the machine was.
    const std::string memory = ReadFile(demo / "ecu-memory.bin");
    ASSERT_GT(memory.size(), 4u);
    const int held = static_cast<uint8_t>(memory[4]) - 40;
    const int shown = std::stoi(fields[2]);
    EXPECT_GE(shown, 20 - 2) << written;
    EXPECT_LE(shown, held + 2) << written;
}

namespace {

// The demo's store made before the demo's first run, at store in the demo folder: it starts
// on the demo calibration, as a store the run makes does.
void PresetDemoStore(const fs::path& store)
{
    fs::create_directories(store.parent_path());
    qyr::os::Registry registry(store.string());
    registry.WriteValue(DefaultsKey, "LastZDF",
                        RegistryValue::Text((store.parent_path() / "M4Sport.V2.10.cal").string()));
}

// Files File > Open refuses, in folder, each with the one box it shows: an empty file, a
// folder, random bytes, and a calibration whose installed definition is not one. The
// installation goes into the demo's store at store, preset.
std::vector<std::pair<fs::path, std::string>> WriteRefusedCalibrations(const fs::path& folder,
                                                                       const fs::path& store)
{
    const fs::path empty = folder / "empty.cal", aFolder = folder / "folder.cal",
                   noise = folder / "noise.cal", badDefinition = folder / "baddef.zdf",
                   textDefinition = folder / "text.zin";
    std::ofstream(empty).flush();
    fs::create_directories(aFolder);
    {
        std::string bytes(4096, 0);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 37 + 11);
        std::ofstream(noise, std::ios::binary) << bytes;
    }
    std::ofstream(textDefinition) << std::string(100, 'x');
    {
        const fs::path definition = folder / qyr::samples::DemoDefinitionName;
        EXPECT_TRUE(qyr::samples::WriteDemoDefinition(definition.string()));
        using namespace qyr::model;
        SetUiThread();
        CreateCurrentDefinition();
        EXPECT_TRUE(qyr::samples::ReadDefinitionFile(*CurrentIni(), definition.string()));
        IniMap<Stdcom> image(CurrentIni());
        qyr::samples::FillDemoCalibration(image);
        std::array<uint8_t, 256> header{};
        const std::string identity = "TEXTDEF V1.00";
        std::copy(identity.begin(), identity.end(), header.begin());
        const std::vector<uint8_t> bytes = qyr::samples::LegacyCalibrationBytes(image, header);
        std::ofstream(badDefinition, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ReleaseCurrentCalibration();
    }
    PresetDemoStore(store);
    qyr::os::Registry(store.string())
        .WriteValue(BaseKey + "\\ECU\\TEXTDEF \\V1.00", "FileName",
                    RegistryValue::Text(textDefinition.string()));
    return {
        {empty, "Bad calibration file '" + empty.string() + "' (the file is empty)"},
        {aFolder, "Cannot read ZIN file structure: '" + aFolder.string() + "' (a folder)"},
        {noise, "No installation for this ECU type or version: '" + noise.string() +
                    "' (not a calibration)"},
        {badDefinition, "Bad ECU definition file: '" + textDefinition.string() +
                            "' (Error code 2: File type is not recognised (" +
                            textDefinition.string() + ": not a file of a known type))"},
    };
}

} // namespace

// File > Open of a file it refuses, on the demo calibration: one box that names the file and
// why, for each.
TEST_F(QyrProRun, OpeningARefusedFileIsOneBoxNamingTheFileAndWhy)
{
    const auto refused = WriteRefusedCalibrations(folder, folder / "demo" / "registry.db");
    std::ostringstream script;
    script << "form TStartForm Cancel\n";
    for (const auto& [file, text] : refused)
        script << "trigger &File/&Open...\nfile " << file.string() << "\nbox OK\n";
    script << "quit\n";
    RunDemo(script.str());
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    std::vector<std::string> texts;
    for (const Box& box : Boxes())
        texts.push_back(box.text);
    std::vector<std::string> expected;
    for (const auto& [file, text] : refused)
        expected.push_back(text);
    EXPECT_EQ(texts, expected) << log;
}

// A refused File > Open leaves the demo calibration open, with its editor and its commands.
TEST_F(QyrProRun, ARefusedFileOpenKeepsTheOpenCalibration)
{
    const auto refused = WriteRefusedCalibrations(folder, folder / "demo" / "registry.db");
    const fs::path dump = folder / "kept.dump";
    std::ostringstream script;
    script << "form TStartForm Cancel\ntrigger View/Maps/Fuel Map/Table\n";
    for (const auto& [file, text] : refused)
        script << "trigger &File/&Open...\nfile " << file.string() << "\nbox OK\n";
    script << "dump " << dump.string() << "\nquit\n";
    RunDemo(script.str());
    const std::string written = ReadFile(dump);
    EXPECT_EQ(written.rfind(
                  "caption|QyrPro - Firmware: V2.10 - M4Sport.V2.10 - Cal name: M4 Demo Road\n", 0),
              0u)
        << written << ReadFile(folder / "log");
    EXPECT_NE(written.find("  TMapForm|Fuel Map (table view) - Raw|"), std::string::npos)
        << written;
    EXPECT_NE(written.find("    CloseFile|&Close||enabled=1|"), std::string::npos) << written;
    EXPECT_EQ(Boxes().size(), refused.size()) << ReadFile(folder / "log");
}

// File > Save As into a folder that cannot be used: one box names the file and the system's
// reason, the calibration stays open, and nothing is written anywhere else (the program
// folder took such a save once, without a word).
TEST_F(QyrProRun, ASaveAsThatFailsIsOneBoxNamingTheFileAndWhyAndWritesNothingElsewhere)
{
    std::ofstream(folder / "plain") << "a file";
    fs::create_directories(folder / "locked");
    fs::permissions(folder / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    PresetDemoStore(folder / "demo" / "registry.db");
    struct Case
    {
        fs::path chosen, written;
        std::string why;
    };
    std::vector<Case> cases = {
        {folder / "plain" / "x.cal", folder / "plain" / "x.V2.10.cal", "Not a directory"}};
    // Root writes anywhere.
    if (geteuid() != 0)
        cases.push_back(
            {folder / "locked" / "y.cal", folder / "locked" / "y.V2.10.cal", "Permission denied"});
    const fs::path dump = folder / "after.dump";
    std::ostringstream script;
    script << "form TStartForm Cancel\n";
    for (const Case& c : cases)
        script << "trigger File/Save As...\nfile " << c.chosen.string() << "\nbox OK\n";
    script << "dump " << dump.string() << "\nquit\n";
    RunDemo(script.str());
    fs::permissions(folder / "locked", fs::perms::owner_all, fs::perm_options::add);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    std::vector<std::string> texts, expected;
    for (const Box& box : Boxes())
        texts.push_back(box.text);
    for (const Case& c : cases)
        expected.push_back("Cannot open file: '" + c.written.string() + "' (" + c.why + ")");
    EXPECT_EQ(texts, expected) << log;
    EXPECT_EQ(ReadFile(folder / "plain"), "a file");
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name.rfind("x.", 0) != 0 && name.rfind("y.", 0) != 0) << entry.path();
    }
    // The calibration stays open.
    EXPECT_NE(ReadFile(dump).find("    CloseFile|&Close||enabled=1|"), std::string::npos)
        << ReadFile(dump);
}

// Online, Save As waits for the link to write the calibration name into the ECU, which the
// simulated ECU answers slowly. File > Close, ECU > Connect (which drops the link to connect
// anew) and the Connect tool button meanwhile do nothing: the save ends, on the calibration
// still open and online.
TEST_F(QyrProRun, CloseAndConnectDoNothingWhileAnOnlineSaveWaitsForTheLink)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = folder / "saved.V2.10.cal";
    const fs::path during = folder / "during.dump", after = folder / "after.dump";
    PresetDemoStore(demo / "registry.db");
    qyr::os::Registry((demo / "registry.db").string())
        .WriteValue(DefaultsKey, "SetCalName", RegistryValue::Integer(1));
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
           "let TConnectForm\ngone TBkgndForm 180000\nstart File/Save As...\nfile "
        << (folder / "saved.cal").string()
        << "\ntrigger CloseFile\ntrigger AutoConnect\nclick ConnectToolButton 5 5\ndump "
        << during.string() << "\nexists " << saved.string() << " 30000\ndump " << after.string()
        << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo, {"QYR_ECUSIM_OPTIONS=--write-delay 50"}), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    EXPECT_EQ(log.find("TWarnForm|WARNING!|Cancel"), std::string::npos) << "no second connect\n"
                                                                        << log;
    // Taken while the save waited: the commands are held.
    EXPECT_NE(ReadFile(during).find("  ConnectToolButton|visible=1|enabled=0|"), std::string::npos)
        << ReadFile(during);
    ASSERT_TRUE(fs::exists(saved)) << log;
    const std::string written = ReadFile(after);
    EXPECT_EQ(written.rfind("caption|QyrPro - Firmware: V2.10 - saved - Cal name: saved", 0), 0u)
        << written;
    EXPECT_NE(written.find("    CloseFile|&Close||enabled=1|"), std::string::npos) << written;
    EXPECT_NE(written.find("    Verify|&Verify...||enabled=1|"), std::string::npos)
        << "still online\n"
        << written;
    EXPECT_NE(written.find("  ConnectToolButton|visible=1|enabled=1|"), std::string::npos)
        << written;
}

// ECU > Connect to a port that answers every request with noise ends as one that stays silent:
// "Failure connecting to ECU" once no identification came within the connect form's time, and
// the form closes by itself well before 16 s.
TEST_F(QyrProRun, ConnectToAPortThatAnswersGarbageFailsAsASilentOneDoes)
{
    const fs::path demo = folder / "demo";
    for (const char* port : {"--garbage", "--only-baud 1234"}) {
        SCOPED_TRACE(port);
        fs::remove(folder / "log");
        const fs::path dump = folder / "connect.dump";
        std::ofstream(folder / "script")
            << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
               "let TConnectForm 16000\nbox OK 20000\ndump "
            << dump.string() << "\nquit\n";
        EXPECT_EQ(RunDemoScript(folder, bin, demo, {"QYR_ECUSIM_OPTIONS=" + std::string(port)}), 0);
        const std::string log = ReadFile(folder / "log");
        EXPECT_EQ(log.find("error|"), std::string::npos) << log;
        EXPECT_NE(log.find("form|TConnectForm|Connecting...|Cancel|Querying ECU...|let"),
                  std::string::npos)
            << log;
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << log;
        EXPECT_EQ(boxes[0].text, "Failure connecting to ECU");
        EXPECT_EQ(boxes[0].icon, "Warning") << log;
        EXPECT_EQ(ReadFile(dump).find("TStatusWnd|"), std::string::npos) << ReadFile(dump);
    }
}

// File > Compare on the demo opens the compare window on the tuned calibration beside it.
TEST_F(QyrProRun, FileCompareListsWhereTheTunedDemoCalibrationDiffers)
{
    const fs::path demo = folder / "demo";
    const fs::path dump = folder / "compare.dump";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &File/Co&mpare...\nfile "
        << (demo / "M4Sport-tuned.V2.10.cal").string() << "\ndump " << dump.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    const std::string written = ReadFile(dump);
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    EXPECT_NE(written.find("  TDifferenceForm|Differences|normal|"), std::string::npos) << written;
    std::vector<std::string> entries;
    std::istringstream lines(written);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("difference|entry|", 0) == 0)
            entries.push_back(line.substr(17));
    EXPECT_EQ(entries, (std::vector<std::string>{"Options", "Warmup Enrichment table", "Fuel map",
                                                 "Checksums"}))
        << written;
    EXPECT_NE(written.find("difference|row|Rev Limit|7500|7200|rpm\n"), std::string::npos)
        << written;
}

// A row of the tuned demo calibration copied in leaves the compare window's list, and Edit >
// Undo of the copy brings it back. The copy undone is no change: the quit asks nothing; done
// again with Edit > Redo, it asks to save.
TEST_F(QyrProRun, UndoOfACompareCopyBringsTheRowBack)
{
    const fs::path demo = folder / "demo";
    const fs::path copied = folder / "copied.dump";
    const fs::path undone = folder / "undone.dump";
    const std::string question =
        "Changes have been made to your calibration. Do you wish to save the file?";
    for (const bool redo : {false, true}) {
        SCOPED_TRACE(redo ? "undone and done again" : "undone");
        fs::remove_all(demo);
        fs::remove(folder / "log");
        std::ofstream(folder / "script")
            << "form TStartForm Cancel\ntrigger &File/Co&mpare...\nfile "
            << (demo / "M4Sport-tuned.V2.10.cal").string()
            << "\nclick StringGrid 20 24\nclick CopyButton 5 5\ndump " << copied.string()
            << "\ntrigger UndoMenu\ndump " << undone.string()
            << (redo ? "\ntrigger RedoMenu\nquit\nbox No\n" : "\nquit\n");
        EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
        const std::string log = ReadFile(folder / "log");
        EXPECT_EQ(log.find("error|"), std::string::npos) << log;
        EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
        const std::string row = "difference|row|Rev Limit|7500|7200|rpm\n";
        const std::string afterCopy = ReadFile(copied), afterUndo = ReadFile(undone);
        EXPECT_EQ(afterCopy.find(row), std::string::npos) << afterCopy;
        EXPECT_NE(afterCopy.find("difference|entry|Options\n"), std::string::npos) << afterCopy;
        EXPECT_NE(afterUndo.find(row), std::string::npos) << afterUndo;
        EXPECT_NE(afterUndo.find("difference|entry|Options\n"), std::string::npos) << afterUndo;
        std::vector<std::string> texts;
        for (const auto& box : Boxes())
            texts.push_back(box.text);
        EXPECT_EQ(texts, redo ? std::vector<std::string>{question} : std::vector<std::string>{})
            << log;
    }
}

// ECU > Verify on the demo reads the ECU's calibration back and compares it with the work map:
// just read, they are the same, and the compare window says so. Verify does nothing while the
// background load runs, so the run waits for that load to end and then for the read-back, each
// of which can take long on a loaded machine.
TEST_F(QyrProRun, VerifyOnTheDemoComparesTheReadBackWithTheWorkMap)
{
    const fs::path demo = folder / "demo";
    const fs::path dump = folder / "verify.dump";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
           "let TConnectForm\ngone TBkgndForm 180000\ntrigger &ECU/&Verify...\nbox OK 180000\n"
           "dump "
        << dump.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << log;
    EXPECT_EQ(boxes[0].text, "Verification Complete - No differences") << log;
    EXPECT_EQ(boxes[0].caption, "Qyr Pro");
    EXPECT_EQ(ReadFile(dump).find("TDifferenceForm|"), std::string::npos) << ReadFile(dump);
}

// File > Compare with a calibration of the demo's second version opens the cross-version window.
TEST_F(QyrProRun, FileCompareWithTheSecondDemoVersionPairsItemsByName)
{
    const fs::path demo = folder / "demo";
    const fs::path dump = folder / "crossversion.dump";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &File/Co&mpare...\nfile "
        << (demo / "M4Sport220.V2.20.cal").string() << "\ndump " << dump.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    const std::string written = ReadFile(dump);
    EXPECT_TRUE(Boxes().empty()) << log;
    EXPECT_NE(
        written.find("  TCompareXVerForm|Differences between M4Sport.V2.10 and M4Sport220.V2.20|"),
        std::string::npos)
        << written;
    EXPECT_EQ(written.find("  TDifferenceForm|"), std::string::npos) << written;
    EXPECT_NE(written.find("crossversion|entry|Options\n"), std::string::npos) << written;
    EXPECT_NE(written.find("crossversion|added|Speed Pulses\n"), std::string::npos) << written;
    EXPECT_NE(written.find("crossversion|removed|Antilag Gain\n"), std::string::npos) << written;
}

namespace {

// The value the option window's dump shows for an option, or nothing.
std::optional<std::string> DumpedOption(const std::string& dump, const std::string& name)
{
    const std::string key = "option|" + name + "|";
    const auto at = dump.find(key);
    if (at == std::string::npos)
        return std::nullopt;
    const auto from = at + key.size();
    return dump.substr(from, dump.find('|', from) - from);
}

} // namespace

// File > Convert turns the demo calibration into one for the demo's second version: the open
// dialog, the ECU picker, the comm-code question, Finish and the save dialog all answered by
// the script; the converted file opens afterwards and holds the demo's values.
TEST_F(QyrProRun, FileConvertTurnsTheDemoCalibrationIntoTheSecondVersion)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / "Converted.V2.20.cal";
    const fs::path before = folder / "before.dump";
    const fs::path after = folder / "after.dump";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Main/Options\ndump " << before.string()
        << "\ntrigger &File/Con&vert...\nform TConvFrontForm ManOk=click OK\nfile "
        << (demo / "M4Sport.V2.10.cal").string()
        << "\nform TNewFileForm TreeView=QYR15M4S/V2.20 OK\nbox Yes\n"
           "form TConvertForm FinishButton=click OK\nfile "
        << (demo / "program" / "Calibrations" / "Converted").string()
        << "\ntrigger View/Main/Options\ndump " << after.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    ASSERT_TRUE(fs::exists(saved)) << log;
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << log;
    EXPECT_EQ(boxes[0].text, "Do you wish to convert the remaining unassigned options, tables and "
                             "maps by com code?");

    // Reopened after the conversion: the new version with the old values.
    const std::string old = ReadFile(before);
    const std::string converted = ReadFile(after);
    EXPECT_NE(converted.find("caption|QyrPro - Firmware: V2.20 - Converted.V2.20 -"),
              std::string::npos)
        << converted;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"Rev Limit", "Rev Limit"}, {"Idle Speed", "Idle Target Speed"}}) {
        ASSERT_TRUE(DumpedOption(old, from)) << from << "\n" << old;
        EXPECT_EQ(DumpedOption(converted, to), DumpedOption(old, from)) << to << "\n" << converted;
    }
    EXPECT_EQ(DumpedOption(converted, "Antilag Gain"), "0") << converted;

    // The file itself names the new version.
    const fs::path out = folder / "vlmtool.out";
    const std::optional<std::string> headerDump = VlmDump(bin, saved, out);
    ASSERT_TRUE(headerDump);
    const std::string& header = *headerDump;
    // The dump shows the 5-byte version as one number, its first byte lowest.
    uint64_t version = 0;
    for (int i = 4; i >= 0; --i)
        version = version << 8 | uint8_t("V2.20"[i]);
    EXPECT_NE(header.find("    1002 = \"QYR15M4S\"\n    1003 = " + std::to_string(version) + "\n"),
              std::string::npos)
        << header.substr(0, 400);
}

// File > Convert with the demo's conversion template: the front window lists it, the source
// and save dialogs are answered, and the converted calibration opens afterwards as V2.20 with
// the demo's values, "Idle Speed" carried into "Idle Target Speed" and the template's fixed
// value in "Antilag Gain".
TEST_F(QyrProRun, FileConvertAppliesTheDemoConversionTemplate)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / "Templated.V2.20.cal";
    const fs::path before = folder / "before.dump";
    const fs::path after = folder / "after.dump";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Main/Options\ndump " << before.string()
        << "\ntrigger &File/Con&vert...\n"
           "form TConvFrontForm \"AutoLB='QYR15M4S V2.10' to 'QYR15M4S V2.20'\" AutoOk=click OK\n"
           "file "
        << (demo / "M4Sport.V2.10.cal").string() << "\nfile "
        << (demo / "program" / "Calibrations" / "Templated").string()
        << "\ntrigger View/Main/Options\ndump " << after.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    ASSERT_TRUE(fs::exists(saved)) << log;
    EXPECT_TRUE(Boxes().empty()) << log;

    const std::string old = ReadFile(before);
    const std::string converted = ReadFile(after);
    EXPECT_NE(converted.find("caption|QyrPro - Firmware: V2.20 - Templated.V2.20 -"),
              std::string::npos)
        << converted;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"Rev Limit", "Rev Limit"}, {"Idle Speed", "Idle Target Speed"}}) {
        ASSERT_TRUE(DumpedOption(old, from)) << from << "\n" << old;
        EXPECT_EQ(DumpedOption(converted, to), DumpedOption(old, from)) << to << "\n" << converted;
    }
    EXPECT_TRUE(DumpedOption(converted, "Antilag Gain")) << converted;
}

namespace {

// A first-form template (fixed records) of the injector and coil option windows.
void WriteInjectorAndCoilTemplate(const fs::path& file)
{
    std::string bytes = "ZELK Template v1.00";
    bytes.resize(32, ' ');
    for (int32_t index : {0, 3}) {
        std::string record(38, '\0');
        record[0] = 'a';
        std::memcpy(&record[1], &index, 4);
        const float edges[4] = {0.05f + index * 0.1f, 0.45f + index * 0.1f, 0.1f, 0.5f};
        std::memcpy(&record[5], edges, sizeof edges);
        bytes += record;
    }
    std::ofstream(file, std::ios::binary) << bytes;
}

} // namespace

// Templates > Import on the demo's second version: a V2.10 template and its button, set up
// after a first run, are carried over to V2.20 while M4Sport220.V2.20.cal is open; the templates
// folder then holds the V2.20 copy and the main window shows its button.
TEST_F(QyrProRun, TemplatesImportCarriesTheDemoTemplateToTheSecondVersion)
{
    const fs::path demo = folder / "demo";
    const fs::path templates = demo / "program" / "Templates";
    const fs::path dump = folder / "import.dump";
    // The first run makes the demo, its store and its templates folder.
    RunDemo("form TStartForm Cancel\nquit\n");
    ASSERT_TRUE(fs::is_directory(templates));
    const fs::path source = templates / "Injectors.QYR15M4S.V2.10.ztp";
    WriteInjectorAndCoilTemplate(source);
    const std::string key = "\\Software\\QYR\\QyrPro\\ECU\\QYR15M4S\\V2.10";
    for (const std::vector<std::string>& value :
         {std::vector<std::string>{"TempFName1", "text", source.string()},
          std::vector<std::string>{"TempIcon1", "int", "4"}}) {
        Process set({(bin / "qyrreg").string(), "--store", (demo / "registry.db").string(), "set",
                     key, value[0], value[1], value[2]},
                    {});
        ASSERT_TRUE(set.Started());
        ASSERT_EQ(set.Wait(), 0);
    }
    RunDemo("form TStartForm Cancel\ntrigger &File/&Open...\nfile " +
            (demo / "M4Sport220.V2.20.cal").string() +
            "\ntrigger Templates/Import...\n"
            "form TImportTmpForm ECUTreeView=QYR15M4S/V2.10 ImportButton=click OK\nbox Yes\n"
            "dump " +
            dump.string() + "\nquit\n");
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(templates / "Injectors.QYR15M4S.V2.20.ztp")) << log;
    const std::string written = ReadFile(dump);
    EXPECT_NE(written.find("  Template1Button|visible"), std::string::npos) << written;
    // The imported template's windows stay open on the new version.
    EXPECT_NE(written.find("  TFuelOpWnd|Injector Options\n"), std::string::npos) << written;
}

// Connected to the demo's simulated engine, ECU Setup > Set Ignition... opens the ignition
// set-up on the demo's options; one coarse Advance moves the sync option by 20 raw units
// (2 teeth) in the ECU and in the work image.
TEST_F(QyrProRun, IgnitionSetUpAdvancesTheSyncOfTheRunningDemo)
{
    const fs::path demo = folder / "demo";
    const fs::path dump = folder / "ignition.dump";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
           "let TConnectForm\ngone TBkgndForm 180000\ntrigger SetIgn\n"
           "form TIgnSetup AdvanceButton=click OK\nbox OK\ntrigger View/Main/Options\ndump "
        << dump.string() << "\nquit\nbox No\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    std::vector<std::string> form;
    for (const auto& fields : LogLines("form"))
        if (fields.size() > 2 && fields[1] == "TIgnSetup")
            form = fields;
    ASSERT_FALSE(form.empty()) << log;
    EXPECT_NE(std::find(form.begin(), form.end(), "Ign Timing :"), form.end()) << log;
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u) << log;
    EXPECT_EQ(boxes[0].text, "Basic ignition timing setup complete.");
    EXPECT_EQ(boxes[1].text, "Changes have been made to your calibration. Do you wish to save the "
                             "file?");

    // The demo's sync is 12.0 teeth (raw 120): one coarse Advance leaves 10.0.
    const std::string written = ReadFile(dump);
    EXPECT_NE(written.find("option|Ignition sync|10.00|teeth"), std::string::npos) << written;
    const std::string memory = ReadFile(demo / "ecu-memory.bin");
    ASSERT_GT(memory.size(), 0x08ADu);
    const int high = static_cast<uint8_t>(memory[0x08AC]);
    const int low = static_cast<uint8_t>(memory[0x08AD]);
    EXPECT_TRUE((high << 8 | low) == 100 || (low << 8 | high) == 100) << high << " " << low;
}

// The demo's definition has two regions, so its View menu has no Options submenu: a window
// template opens the injector and coil option windows on the demo's injector 1 and coil 1.
TEST_F(QyrProRun, InjectorAndCoilWindowsShowTheDemosOptions)
{
    const fs::path demo = folder / "demo";
    const fs::path dump = folder / "injector.dump";
    const fs::path picture = folder / "injector.png";
    const fs::path layout = folder / "injector.ztp";
    WriteInjectorAndCoilTemplate(layout);
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger Templates/Run...\nfile " << layout.string() << "\ndump "
        << dump.string() << "\ngrab " << picture.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    const std::string written = ReadFile(dump);
    EXPECT_NE(written.find("  TFuelOpWnd|Injector Options\n"), std::string::npos) << written << log;
    EXPECT_NE(written.find("  TIgnOpWnd|Coil Options\n"), std::string::npos) << written;
    // Injector 1 is active on oxygen feedback 1 with base timing; coil 1 is active and leads.
    EXPECT_NE(written.find("number=1|ActiveBox=1|Knock1Box=0|Knock2Box=0|O2FB1Radio=1|"
                           "O2FB2Radio=0|EGTRadio=0|BaseRadio=1|PrimaryRadio=0|SecondaryRadio=0"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("number=1|ActiveBox=1|Knock1Box=0|Knock2Box=0|LeadRadio=1|TrailRadio=0"),
              std::string::npos)
        << written;
}

// A name saved for the demo ECU type's low-side output 1 reaches the calibration read from the
// ECU: after the connect the work map's text map holds it.
TEST_F(QyrProRun, ConnectingLoadsTheSavedOutputNamesIntoTheWorkMap)
{
    const fs::path demo = folder / "demo";
    // The first run makes the demo and its settings store.
    RunDemo("form TStartForm Cancel\nquit\n");
    {
        Process set({(bin / "qyrreg").string(), "--store", (demo / "registry.db").string(), "set",
                     "\\Software\\QYR\\QyrPro\\OptionNames\\QYR15M4S\\LS1 ", "Name", "text", "Fan"},
                    {});
        ASSERT_TRUE(set.Started());
        ASSERT_EQ(set.Wait(), 0);
    }
    RunDemo("form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\nlet TConnectForm\n"
            "gone TBkgndForm 180000\nquit\nbox No\n");
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    const fs::path workMap = demo / "program" / "Calibrations" / "WORKMAP.V2.10.cal";
    ASSERT_TRUE(fs::exists(workMap)) << log;
    const fs::path dumped = folder / "workmap.txt";
    const std::optional<std::string> textDump = VlmDump(bin, workMap, dumped);
    ASSERT_TRUE(textDump);
    const std::string& text = *textDump;
    EXPECT_NE(text.find("1002 = \"LS1 \"\n    1007 = \"Fan\"\n"), std::string::npos) << text;
}

// Configure Outputs on the demo offline: the name typed for low-side output 1 goes into the
// calibration that Save As writes, and OK keeps the Show Named mode in the settings store.
TEST_F(QyrProRun, ConfigureOutputsNamesAnOutputOfTheDemo)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / "Named.V2.10.cal";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger COButton\n"
           "form TOPCfgWnd OPCombo=\"LS1 \" CNEdit=Fan ShowNamed=1 OK\n"
           "trigger File/Save As...\nfile "
        << saved.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TOPCfgWnd|Configure Outputs|OK"), std::string::npos) << log;
    ASSERT_TRUE(fs::exists(saved)) << log;

    const fs::path dumped = folder / "named.txt";
    const std::optional<std::string> textDump = VlmDump(bin, saved, dumped);
    ASSERT_TRUE(textDump);
    const std::string& text = *textDump;
    EXPECT_NE(text.find("1002 = \"LS1 \"\n    1007 = \"Fan\"\n"), std::string::npos) << text;

    const fs::path store = folder / "store.txt";
    Process registry({"/bin/bash", "-c", "\"$0\" --store \"$1\" dump > \"$2\"",
                      (bin / "qyrreg").string(), (demo / "registry.db").string(), store.string()},
                     {});
    ASSERT_TRUE(registry.Started());
    ASSERT_EQ(registry.Wait(), 0);
    const std::string settings = ReadFile(store);
    const auto at = settings.find("ShowNamed");
    ASSERT_NE(at, std::string::npos) << settings;
    EXPECT_NE(settings.substr(at, settings.find('\n', at) - at).find("1"), std::string::npos)
        << settings;
}

// Logging > Start with a parameter window open on the connected demo (once the background load
// of the calibration is done, which enables the Logging menu), two seconds of the
// simulated engine, then Stop and save: the log program's reader finds the channel, about one
// sample per 20 ms, and the notes.
TEST_F(QyrProRun, PcLoggingOnTheDemoRecordsAndSavesALog)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = folder / "engine.stf";
    const fs::path dump = folder / "logging.dump";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
           "let TConnectForm\ngone TBkgndForm 180000\ntrigger View/Parameters\ntype ParamCombo "
           "Engine Sp\n"
           "wait 1000\ntrigger &Logging/S&tart\nwait 300\ndump "
        << dump.string() << "\nwait 1700\ntrigger &Logging/&Stop and save...\nfile "
        << saved.string() << "\nform TNotes Notes=\"demo run\" OK\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    EXPECT_NE(ReadFile(dump).find("PC LOGGING"), std::string::npos) << ReadFile(dump);

    const auto file = qyr::samples::ReadLogFile(saved.string());
    ASSERT_TRUE(file.ok) << file.error << "\n" << log;
    const auto* channel = file.Channel("Engine Speed");
    ASSERT_NE(channel, nullptr);
    // The script waits two seconds between Start and Stop; a loaded machine stretches them (and
    // the steps around them) and may hold the first and last values back a while, so the run's
    // own time, not the two seconds, sets how many samples there are (below).
    EXPECT_GE(file.runTime, 1000);
    EXPECT_GT(*std::max_element(channel->values.begin(), channel->values.end()), 500.0);
    // Plotted over the engine's working range, as the log program scales a channel.
    const auto* range = file.Scaling(channel->scaling);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(std::make_pair(range->min, range->max), std::make_pair(0.0, 10000.0));
    // A sample for every whole tick of the run.
    EXPECT_EQ(int64_t(channel->values.size() - 1), file.runTime / 20);
    ASSERT_EQ(file.stamps.size(), 2u);
    EXPECT_TRUE(file.notes.ends_with("\r\ndemo run")) << file.notes;
}

// A recording that ended when the ECU stopped answering is kept for Stop and save; a quit then
// (the scripted quit, a quit signal) never crashes, and offers the recording for saving as it
// closes the calibration the recording read: Yes saves it through the dialog and the notes,
// No lets it go. Either way the program ends normally.
TEST_F(QyrProRun, AQuitAfterTheEcuWasLostWhileLoggingOffersTheRecordingAndEndsNormally)
{
    const fs::path demo = folder / "demo";
    const fs::path silent = folder / "silent.dump";
    const fs::path ended = folder / "ended.dump";
    const char question[] = "The PC log recorded on this calibration has not been saved. Save the "
                            "log?";
    const struct
    {
        int signal;
        bool save;
    } cases[] = {{0, true}, {SIGHUP, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal ? strsignal(c.signal) : "the scripted quit");
        fs::remove_all(demo);
        fs::remove(folder / "log");
        fs::remove(silent);
        fs::remove(ended);
        fs::remove(silent.string() + ".silent");
        const fs::path saved = folder / "lost.stf";
        fs::remove(saved);
        std::ostringstream script;
        script << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
                  "let TConnectForm\ngone TBkgndForm 180000\ntrigger View/Parameters\n"
                  "type ParamCombo Engine Sp\nwait 1000\ntrigger &Logging/S&tart\nwait 1500\n"
                  "dump "
               << silent.string() << "\nexists " << silent.string()
               << ".silent 20000\nbox OK 120000\ndump " << ended.string() << "\n";
        if (!c.signal)
            script << "quit\n";
        script << "box " << (c.save ? "Yes" : "No") << " 120000\n";
        if (c.save)
            script << "file " << saved.string() << "\nform TNotes Notes=\"lost\" OK\n";
        std::ofstream(folder / "script") << script.str();
        const qyr::tests::SocketFolder sockets;
        Process run(
            {"/bin/bash", std::string(QYR_SOURCE_DIR) + "/scripts/run"},
            {"QT_QPA_PLATFORM=offscreen", "QYR_RUN_BIN=" + bin.string(),
             "QYR_DEMO_DIR=" + demo.string(), "QYR_UI_SCRIPT=" + (folder / "script").string(),
             "QYR_UI_LOG=" + (folder / "log").string(), "XDG_RUNTIME_DIR=" + sockets.String(),
             "QYR_ECUSIM_OPTIONS=--silent-when " + silent.string()});
        ASSERT_TRUE(run.Started());
        if (c.signal) {
            ASSERT_TRUE(WaitFor([&] { return fs::exists(ended); })) << ReadFile(folder / "log");
            const pid_t program =
                ProgramWith(bin / "QyrPro", "QYR_UI_LOG=" + (folder / "log").string());
            ASSERT_GT(program, 0);
            ASSERT_EQ(::kill(program, c.signal), 0);
        }
        EXPECT_EQ(run.Wait(std::chrono::seconds(240)), 0) << ReadFile(folder / "log");
        const std::string log = ReadFile(folder / "log");
        EXPECT_EQ(log.find("error|"), std::string::npos) << log;
        std::vector<std::string> texts;
        for (const Box& box : Boxes())
            texts.push_back(box.text);
        ASSERT_EQ(texts.size(), 2u) << log;
        EXPECT_TRUE(texts[0].starts_with("Logging stopped: the ECU stopped answering."))
            << texts[0];
        EXPECT_EQ(texts[1], question);
        EXPECT_EQ(fs::exists(saved), c.save) << log;
        if (c.save) {
            const auto file = qyr::samples::ReadLogFile(saved.string());
            ASSERT_TRUE(file.ok) << file.error;
            const auto* channel = file.Channel("Engine Speed");
            ASSERT_NE(channel, nullptr);
            EXPECT_GE(channel->values.size(), 20u) << "the samples before the ECU was lost";
            EXPECT_TRUE(file.notes.ends_with("\r\nlost")) << file.notes;
        }
    }
}

// A recording whose save failed at the quit, and whose quit was then cancelled, is still the
// user's: the next quit offers it again.
TEST_F(QyrProRun, APcLogKeptAfterAFailedSaveIsOfferedAtTheNextQuit)
{
    const fs::path demo = folder / "demo";
    const fs::path nowhere = folder / "no such folder" / "engine.stf";
    const char question[] = "The PC log recorded on this calibration has not been saved. Save the "
                            "log?";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
           "let TConnectForm\ngone TBkgndForm 180000\ntrigger View/Parameters\n"
           "type ParamCombo Engine Sp\nwait 1000\ntrigger &Logging/S&tart\nwait 1500\n"
           "quit\nbox Yes 60000\nfile "
        << nowhere.string()
        << "\nform TNotes OK\nbox OK 60000\nbox Cancel 60000\nmark kept\nquit\nbox No 60000\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    // The first quit was cancelled, as the script means it to be.
    std::vector<std::string> errors;
    for (const auto& fields : LogLines("error"))
        errors.push_back(fields.back());
    EXPECT_EQ(errors, std::vector<std::string>{"quit: the main window refused to close"}) << log;
    std::vector<std::string> texts;
    for (const Box& box : Boxes())
        texts.push_back(box.text);
    ASSERT_GE(texts.size(), 3u) << log;
    EXPECT_EQ(texts.front(), question);
    EXPECT_EQ(texts.back(), question) << "the kept log was not offered again";
    EXPECT_NE(log.find("The log could not be saved. Save it under another name?"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("mark|kept"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(nowhere));
}

// ECU > Download log data on the connected demo, once the simulated engine has run for a while:
// the simulated ECU's own log is downloaded into "QyrRawLog.bin", the save dialog takes the log
// file's name, and the conversion writes a log with the demo's log channels and the notes.
TEST_F(QyrProRun, DownloadLogDataTurnsTheEcusOwnLogIntoALogFile)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = folder / "internal.stf";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
           "let TConnectForm\ngone TBkgndForm 180000\nwait 3000\n"
           "trigger &ECU/&Download log data...\nlet TConnectForm\nfile "
        << saved.string()
        << "\nform TNotes Notes=\"from the ECU\" OK\nform TWarnForm OK\nlet TConnectForm\ndump "
        << (folder / "reconnected.dump").string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_TRUE(Boxes().empty()) << log;
    EXPECT_TRUE(fs::exists(demo / "program" / "QyrRawLog.bin")) << log;
    // The download's dialog says what its minutes go on; connected again afterwards, one status
    // window is left.
    EXPECT_NE(log.find("form|TConnectForm|Downloading log data...|"), std::string::npos) << log;
    const std::string reconnected = ReadFile(folder / "reconnected.dump");
    size_t statusWindows = 0;
    for (size_t at = reconnected.find("  TStatusWnd|"); at != std::string::npos;
         at = reconnected.find("  TStatusWnd|", at + 1))
        ++statusWindows;
    EXPECT_EQ(statusWindows, 1u) << reconnected;

    const auto file = qyr::samples::ReadLogFile(saved.string());
    ASSERT_TRUE(file.ok) << file.error << "\n" << log;
    EXPECT_EQ(file.sources.size(), 15u);
    for (const char* name :
         {"Engine Speed", "Manifold Pressure", "Throttle", "Lambda", "Coolant Temp"})
        EXPECT_NE(file.Channel(name), nullptr) << name;
    const auto* speed = file.Channel("Engine Speed");
    ASSERT_NE(speed, nullptr) << log;
    ASSERT_GT(speed->values.size(), 10u);
    EXPECT_GT(*std::max_element(speed->values.begin(), speed->values.end()), 500.0);
    const auto* range = file.Scaling(speed->scaling);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(std::make_pair(range->min, range->max), std::make_pair(0.0, 10000.0));
    EXPECT_FALSE(file.stamps.empty());
    EXPECT_TRUE(file.notes.starts_with("Internal log of ECU type '")) << file.notes;
    EXPECT_TRUE(file.notes.ends_with("\r\nfrom the ECU")) << file.notes;
}

// Connected to the simulated demo ECU, a logging setup file naming five other channels at rate
// 20 is loaded into "Internal logging" (the clear-the-log question answered Yes) and OK applies
// it and pulses "Log Reset"; the calibration saved then holds the new codes and rate, and a
// download afterwards converts into a log with those five channels.
TEST_F(QyrProRun, AnInternalLogSetupLoadedOnlineReachesTheEcusLog)
{
    const fs::path demo = folder / "demo";
    const fs::path setup = folder / "five.lsf";
    const fs::path saved = demo / "program" / "Calibrations" / "Online.V2.10.cal";
    const fs::path converted = folder / "five.stf";
    const std::array<std::string, 15> channels = {
        "Engine Speed",  "Manifold Pressure", "Throttle",     "Lambda",        "Knock Level",
        "Cam Angle",     "Boost Duty",        "Coolant Temp", "Air Temp",      "Battery Voltage",
        "Target Lambda", "Oil Pressure",      "Fuel Flow",    "Fuel Pressure", "Idle Valve"};
    {
        qyr::logging::LogSetup five;
        for (int i = 0; i < qyr::logging::LogSetupSettings; ++i)
            five.settings.push_back({qyr::logging::LogSetupSettingNames[i], i == 0   ? 20.0
                                                                            : i == 2 ? 255.0
                                                                                     : 0.0});
        std::copy(channels.begin(), channels.end(), five.channels.begin());
        qyr::model::DLLInterface dll;
        qyr::logging::LogSetupFile file(dll);
        ASSERT_TRUE(file.Write(five, setup.string())) << file.Error();
    }
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
           "let TConnectForm\ngone TBkgndForm 180000\n"
           "trigger View/Internal logging...\nduring TQyrIntLog\nclick LoadButton 5 5\nfile "
        << setup.string()
        << "\nbox Yes\nclick OKBtn 5 5\ngone TQyrIntLog 20000\nwait 3000\n"
           "trigger File/Save As...\nfile "
        << saved.string() << "\ngrab " << (fs::current_path() / "intlog-online.png").string()
        << "\ntrigger &ECU/&Download log data...\nlet TConnectForm\nfile " << converted.string()
        << "\nform TNotes Notes=\"five channels\" OK\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_NE(log.find("Changing any logging parameters will clear the log."), std::string::npos)
        << log;

    ASSERT_TRUE(fs::exists(saved)) << log;
    ASSERT_TRUE(LoadSavedDemoCalibration(saved));
    {
        using namespace qyr::model;
        const Ini<Stdcom>& d = *CurrentIni();
        auto raw = [&](const std::string& name) {
            int value = -1;
            CurrentIniMap()->ReadOption(*d.GetOption(OptionIndexByName(d, name)), value);
            return value;
        };
        EXPECT_EQ(raw("Log Rate"), 20);
        for (int n = 0; n < 15; ++n)
            EXPECT_EQ(qyr::logging::ParamOfLogCode(d, raw("Log Code " + std::to_string(n + 1))),
                      ParamIndexByName(d, channels[std::size_t(n)], false))
                << channels[std::size_t(n)];
        ReleaseCurrentCalibration();
    }

    const auto file = qyr::samples::ReadLogFile(converted.string());
    ASSERT_TRUE(file.ok) << file.error << "\n" << log;
    for (const char* name : {"Knock Level", "Cam Angle", "Boost Duty", "Fuel Flow", "Idle Valve"})
        EXPECT_NE(file.Channel(name), nullptr) << name;
    for (const char* name : {"Ignition Advance", "Injector Pulse", "Gear", "Oil Temp"})
        EXPECT_EQ(file.Channel(name), nullptr) << name;
    EXPECT_TRUE(file.notes.ends_with("\r\nfive channels")) << file.notes;
}

// View > Wizards on the demo: "Launch Control" lists the demo's configurations with the ones
// the calibration holds marked; choosing "Launch on" and OK changes the options, the table and
// the map cells it names, and the saved calibration keeps them.
TEST_F(QyrProRun, AConfigurationWizardChangesTheDemoCalibration)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / "Launch.V2.10.cal";
    const fs::path dump = folder / "launch.dump";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Wizards/Launch Control\n"
           "form TWizardForm Grid=\"Launch on\" OK\n"
           "trigger File/Save As...\nfile "
        << saved.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("box|"), std::string::npos) << log;
    // The form's line carries the notes of the configuration chosen.
    EXPECT_NE(log.find("form|TWizardForm|Wizard : Launch Control|OK|Launch control on at 3500"),
              std::string::npos)
        << log;
    ASSERT_TRUE(fs::exists(saved)) << log;

    // Started again on the saved calibration: the options show the configuration's values,
    // and the wizard now finds "Launch on" alone matching.
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Main/Options\ngrab "
        << (folder / "launch.png").string() << "\ndump " << dump.string()
        << "\ntrigger View/Wizards/Launch Control\nform TWizardForm Cancel\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    log = ReadFile(folder / "log");
    const std::string written = ReadFile(dump);
    EXPECT_NE(written.find("caption|QyrPro - Firmware: V2.10 - Launch.V2.10 -"), std::string::npos)
        << written;
    EXPECT_EQ(DumpedOption(written, "Launch RPM"), "3500") << written;
    EXPECT_EQ(DumpedOption(written, "Launch Control"), "ON") << written;
    EXPECT_NE(log.find("form|TWizardForm|Wizard : Launch Control|Cancel|Launch control on at 3500"),
              std::string::npos)
        << log;
    EXPECT_TRUE(fs::exists(folder / "launch.png"));
}

// Injector Changes on the demo's fuel map: injectors of twice the flow at the same pressure
// halve the fuel map and both crank tables, the notes say so, and the injector wizard it offers
// sets the battery offset curve of the injector chosen; nothing is missing on the way.
TEST_F(QyrProRun, InjectorChangesRunsThroughOnTheDemo)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / "Injectors.V2.10.cal";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Maps/Fuel Map/Table\ntrigger Injectors\n"
           "form TFuelModForm ThroughputEdit=440 NewThroughputEdit=880 PressureEdit=3 "
           "NewPressureEdit=3 PressureCombo=Bar NewPressureCombo=Bar OK\n"
           "box OK\nform TWizardForm Grid=\"1000 cc\" OK\n"
           "trigger File/Save As...\nfile "
        << saved.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    // One box: the offer of the wizard.
    const std::vector<Box> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << log;
    EXPECT_EQ(boxes[0].text.rfind("Select appropriate injector", 0), 0u) << log;
    EXPECT_NE(log.find("form|TFuelModForm|Injector Changes|OK"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TWizardForm|Wizard : Primary Injector Battery Offset|OK|"),
              std::string::npos)
        << log;
    ASSERT_TRUE(fs::exists(saved)) << log;

    const fs::path definition = folder / qyr::samples::DemoDefinitionName;
    ASSERT_TRUE(qyr::samples::WriteDemoDefinition(definition.string()));
    using namespace qyr::model;
    SetUiThread();
    CreateCurrentDefinition();
    ASSERT_TRUE(qyr::samples::ReadDefinitionFile(*CurrentIni(), definition.string()));
    const Ini<Stdcom>& d = *CurrentIni();
    IniMap<Stdcom> original(CurrentIni());
    qyr::samples::FillDemoCalibration(original);
    CreateCurrentImage();
    ASSERT_TRUE(ReadVelmoraCal(*CurrentIniMap(), saved.string()));
    const IniMap<Stdcom>& now = *CurrentIniMap();
    const auto* fuel = d.GetMap(MapIndexByName(d, "Fuel"));
    ASSERT_NE(fuel, nullptr);
    for (int x = 0; x < fuel->XCount(); ++x)
        for (int y = 0; y < fuel->YCount(); ++y) {
            int after = 0, before = 0;
            ASSERT_TRUE(now.ReadMapCell(*fuel, unsigned(x), unsigned(y), after));
            ASSERT_TRUE(original.ReadMapCell(*fuel, unsigned(x), unsigned(y), before));
            EXPECT_NEAR(fuel->RawToDisplayValue(after), fuel->RawToDisplayValue(before) / 2, 0.051)
                << x << "," << y;
        }
    for (const char* name : {"Crank Fuel", "Crank Pulse"}) {
        const auto* table = d.GetTable(TableIndexByName(d, name));
        ASSERT_NE(table, nullptr) << name;
        for (unsigned cell = 0; cell < table->Count(); ++cell) {
            int after = 0, before = 0;
            ASSERT_TRUE(now.ReadTableCell(*table, cell, after));
            ASSERT_TRUE(original.ReadTableCell(*table, cell, before));
            EXPECT_NEAR(table->RawToDisplayValue(after), table->RawToDisplayValue(before) / 2,
                        0.051)
                << name << " " << cell;
        }
    }
    const auto* offset = d.GetTable(TableIndexByName(d, "Battery Offset"));
    ASSERT_NE(offset, nullptr);
    const std::vector<uint16_t> large = qyr::samples::DemoBatteryOffsetRaw(true);
    ASSERT_EQ(offset->Count(), large.size());
    for (unsigned cell = 0; cell < offset->Count(); ++cell) {
        int raw = 0;
        ASSERT_TRUE(now.ReadTableCell(*offset, cell, raw));
        EXPECT_EQ(raw, large[cell]) << cell;
    }
    EXPECT_NE(now.Notes().find("Injector size changed from 440 cc/min to 880 cc/min"),
              std::string::npos)
        << now.Notes();
    ReleaseCurrentCalibration();
}

// ECU Setup > Run ECU Setup Wizard on the demo: the vehicle wizard is answered down to Done,
// and the set-up chain copies the demo definition, firmware and calibration it names into their
// folders, programs the firmware into the simulated ECU, sends it the calibration and ends with
// the ignition timing; the demo ECU has no throttle range, so that step is left out.
TEST_F(QyrProRun, TheVehicleWizardHandsTheDemoFilesToTheSetUpChain)
{
    const fs::path demo = folder / "demo";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger RunWiz\n"
           "form TConfigWizard NextBtn=click ComboBox=\"Demo Motors\" NextBtn=click "
           "ComboBox=1998-2001 NextBtn=click ComboBox=Sequential NextBtn=click NextBtn=click OK\n"
           "box OK\nlet TISPForm 120000\nbox OK 60000\nbox OK\nlet TConnectForm 120000\n"
           "form TIgnSetup OK\nbox OK\nquit\nbox No\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TConfigWizard|Vehicle Configuration Wizard|OK|"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Manufacturer: Demo Motors"), std::string::npos) << log;
    // Each file is copied into its standard folder below the program folder.
    const fs::path program = demo / "program";
    for (const char* name : {"M4Sport.zin", "M4Sport.V2.10.cal"}) {
        std::vector<fs::path> copies;
        for (const auto& entry : fs::recursive_directory_iterator(program))
            if (entry.path().filename() == name &&
                entry.path().parent_path().filename() != "ConfigWiz")
                copies.push_back(entry.path());
        ASSERT_EQ(copies.size(), 1u) << name << "\n" << log;
        EXPECT_TRUE(ReadFile(copies[0]) == ReadFile(program / "ConfigWiz" / name)) << name;
    }
    EXPECT_TRUE(ReadFile(program / "FIN Files" / qyr::samples::DemoFirmwareName) ==
                ReadFile(program / "ConfigWiz" / qyr::samples::DemoFirmwareName));

    // The chain to its end: firmware, calibration, ignition; no word of a throttle range.
    std::vector<std::string> texts;
    for (const Box& box : Boxes())
        texts.push_back(box.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "About to In System Program ECU. Make sure ECU is powered and connected "
                         "to your computer",
                         "In system programming has been successfully completed. ",
                         "Base calibration will now be loaded into ECU.",
                         "Basic ignition timing setup complete.",
                         "Changes have been made to your calibration. Do you wish to save the "
                         "file?"}))
        << log;
    EXPECT_NE(log.find("form|TISPForm|In-System Programming|OK|Succesfully programmed|"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("form|TConnectForm|Connecting...|OK|Uploading data to ECU...|"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    // The simulated ECU took the whole firmware, block by block.
    const std::string requests = ReadFile(demo / "ecusim-requests.log");
    size_t blocks = 0;
    for (size_t at = requests.find("\tprogramming block\t"); at != std::string::npos;
         at = requests.find("\tprogramming block\t", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, qyr::samples::DemoFirmwareSize / 64);
}

// ECU > Update EMS firmware... on the demo: its dialog opens in the program folder's "FIN
// Files", where the demo's firmware lies; every check of the update takes that file, and the
// simulated ECU is identified, checked, cleared, programmed with the whole file and given the
// calibration back with the code that stores it, before the wizard's last page.
TEST_F(QyrProRun, UpdatingTheDemoEcusFirmwareRunsToTheEnd)
{
    const fs::path demo = folder / "demo";
    const fs::path fins = demo / "program" / "FIN Files";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger InSystemProgramming\nduring TISP2Form 600000\n"
           "click NextButton 5 5\nenabled NextButton\nclick NextButton 5 5\nfile "
        << (fins / qyr::samples::DemoFirmwareName).string()
        << "\nlet TConnectForm 240000\nenabled NextButton\nclick NextButton 5 5\nfile "
        << (demo / qyr::samples::DemoCalibrationName).string()
        << "\nlet TConnectForm 240000\nlet TConnectForm 240000\nlet TISPForm 240000\n"
           "let TConnectForm 240000\nbox OK 60000\ngrab "
        << (folder / "update.png").string() << " TISP2Form\nclick CancelButton 5 5\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    EXPECT_NE(log.find("file|Open FIN file to program|FIN files (*.fin)\\|*.fin|1|" +
                       fins.string() + "/|"),
              std::string::npos)
        << log;
    std::vector<std::string> results;
    for (const auto& fields : LogLines("form"))
        if (fields.size() > 4 && (fields[1] == "TConnectForm" || fields[1] == "TISPForm"))
            results.push_back(fields[1] + " " + fields[3] + " " + fields[4]);
    EXPECT_EQ(results,
              (std::vector<std::string>{"TConnectForm OK Querying ECU...", "TConnectForm OK ",
                                        "TConnectForm OK Clearing calibration data "
                                        "from ECU...",
                                        "TISPForm OK Succesfully programmed",
                                        "TConnectForm OK Uploading data to ECU..."}))
        << log;
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << log;
    EXPECT_EQ(boxes[0].text,
              "ECU firmware upgrade completed successfully. CYCLE THE POWER BEFORE CONTINUING");
    EXPECT_NE(log.find("form|TISP2Form|In-System Programming|Cancel|In-system programming has "
                       "successfully upgraded the ECU firmware.|"),
              std::string::npos)
        << log;
    EXPECT_TRUE(fs::exists(folder / "update.png"));

    // What the simulated ECU was sent: every block of the file, the block at 512 carrying the
    // identity, then the calibration, and the code that stores it, which the ECU acknowledged.
    const std::string requests = ReadFile(demo / "ecusim-requests.log");
    std::vector<std::string> blocks;
    for (size_t at = requests.find("\tprogramming block\t"); at != std::string::npos;
         at = requests.find("\tprogramming block\t", at + 1))
        blocks.push_back(requests.substr(at, requests.find('\n', at) - at));
    ASSERT_EQ(blocks.size(), qyr::samples::DemoFirmwareSize / 64) << requests.size();
    EXPECT_NE(blocks[512 / 64].find("\t51 79 72 31 35 4D 34 53 56 32 2E 31 30 "), std::string::npos)
        << blocks[512 / 64];
    const size_t code = requests.find("\twrite\t83 00 00 80\t");
    EXPECT_NE(code, std::string::npos) << "the programming code 128 to PCTL";
    EXPECT_GT(code, requests.rfind("\tprogramming block\t"));
    EXPECT_NE(requests.find("\tread\tC3 01\tC3 01 00 01", code), std::string::npos)
        << "its acknowledge read";
    const std::string memory = ReadFile(demo / "ecu-memory.bin");
    ASSERT_GE(memory.size(), 0x080Cu);
    EXPECT_EQ(memory.substr(0x0800, 12), "M4 Demo Road") << "the calibration is back";
}

// The firmware window closes on Escape and on its close box while the ECU keeps its calibration:
// opened idle, and once an update has run to its end.
TEST_F(QyrProRun, TheFirmwareWindowClosesOnEscapeAndItsCloseBoxWhileNothingIsAway)
{
    const fs::path demo = folder / "demo";
    const fs::path fins = demo / "program" / "FIN Files";
    std::ostringstream update;
    update << "click NextButton 5 5\nenabled NextButton\nclick NextButton 5 5\nfile "
           << (fins / qyr::samples::DemoFirmwareName).string()
           << "\nlet TConnectForm 240000\nenabled NextButton\nclick NextButton 5 5\nfile "
           << (demo / qyr::samples::DemoCalibrationName).string()
           << "\nlet TConnectForm 240000\nlet TConnectForm 240000\nlet TISPForm 240000\n"
              "let TConnectForm 240000\nbox OK 60000\n";
    const struct
    {
        const char* what;
        bool updated; // the update ran to its end first
        const char* close;
    } cases[] = {
        {"idle, Escape", false, "type NextButton \\e"},
        {"idle, its close box", false, "close TISP2Form"},
        {"after the update, Escape", true, "type CancelButton \\e"},
        {"after the update, its close box", true, "close TISP2Form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(folder / "log");
        std::ofstream(folder / "script")
            << "form TStartForm Cancel\ntrigger InSystemProgramming\nduring TISP2Form 600000\n"
            << (c.updated ? update.str() : "") << "wait 300\n"
            << c.close << "\ngone TISP2Form 20000\nmark closed\nquit\n";
        EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
        const std::string log = ReadFile(folder / "log");
        EXPECT_EQ(log.find("error|"), std::string::npos) << log;
        const size_t closed = log.find("mark|closed");
        const size_t form = log.find("form|TISP2Form|In-System Programming|Cancel|");
        EXPECT_NE(form, std::string::npos) << log;
        EXPECT_LT(form, closed) << "it stayed until the program's end\n" << log;
        EXPECT_EQ(Boxes().size(), c.updated ? 1u : 0u) << log;
    }
}

// The programming window itself, opened by the set-up chain while the ECU keeps its calibration,
// closes on Escape and on its close box before any programming: beside an ECU that never answers,
// and beside one of another type, whose firmware the window refuses to send. Nothing is away, so
// nothing is refused or said, and the ECU is sent no block.
TEST_F(QyrProRun, TheProgrammingWindowClosesOnEscapeAndItsCloseBoxWhileNothingIsAway)
{
    const fs::path demo = folder / "demo";
    const fs::path silent = folder / "silent";
    std::ofstream(silent) << "";
    const struct
    {
        const char* what;
        const char* ecu; // the simulated ECU's options
        const char* close;
    } cases[] = {
        {"an ECU that never answers, Escape", "--silent-when", "type OKCanBtn \\e"},
        {"an ECU that never answers, its close box", "--silent-when", "close TISPForm"},
        {"an ECU of another type, Escape", "--ident", "type OKCanBtn \\e"},
        {"an ECU of another type, its close box", "--ident", "close TISPForm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(demo);
        fs::remove(folder / "log");
        const std::string ecu =
            std::string(c.ecu) + " " +
            (c.ecu == std::string("--ident") ? "QYR99XYZV2.10" : silent.string());
        std::ofstream(folder / "script")
            << "form TStartForm Cancel\ntrigger RunWiz\n"
               "form TConfigWizard NextBtn=click ComboBox=\"Demo Motors\" NextBtn=click "
               "ComboBox=1998-2001 NextBtn=click ComboBox=Sequential NextBtn=click NextBtn=click "
               "OK\nbox OK\nduring TISPForm 120000\n"
            << c.close << "\ngone TISPForm 20000\nmark closed\nquit\nbox No\n";
        EXPECT_EQ(RunDemoScript(folder, bin, demo, {"QYR_ECUSIM_OPTIONS=" + ecu}), 0);
        const std::string log = ReadFile(folder / "log");
        EXPECT_EQ(log.find("error|"), std::string::npos) << log;
        const size_t closed = log.find("mark|closed");
        const size_t form = log.find("form|TISPForm|In-System Programming|Cancel|");
        EXPECT_NE(form, std::string::npos) << log;
        EXPECT_LT(form, closed) << "it stayed until the program's end\n" << log;
        // The only box until the window closed is the chain's word before it.
        std::vector<std::string> said;
        std::istringstream lines(log.substr(0, form));
        for (std::string line; std::getline(lines, line);)
            if (const auto fields = Fields(line); fields[0] == "box" && fields.size() > 2)
                said.push_back(fields[2]);
        EXPECT_EQ(said, std::vector<std::string>{"About to In System Program ECU. Make sure ECU is "
                                                 "powered and connected to your computer"})
            << log;
        EXPECT_EQ(ReadFile(demo / "ecusim-requests.log").find("\tprogramming block\t"),
                  std::string::npos);
    }
}

// A quit during the firmware's programming (the scripted quit, a quit signal) must not end the
// programming midway, which would leave the ECU without a working firmware: the programming
// window refuses its close and says why, the quit is refused, and the update runs to its end.
// The quit comes once the simulated ECU has taken the first block.
TEST_F(QyrProRun, AQuitDuringTheFirmwaresProgrammingIsRefusedAndTheUpdateEnds)
{
    const fs::path demo = folder / "demo";
    const fs::path fins = demo / "program" / "FIN Files";
    const fs::path programming = folder / "programming";
    const std::string busy = "The ECU's firmware is being programmed and cannot be interrupted: "
                             "stopped midway, the ECU would be left without a working firmware. "
                             "The window closes, and the program can be quit, once the "
                             "programming has ended.";
    for (const int signal : {0, SIGHUP}) {
        SCOPED_TRACE(signal ? strsignal(signal) : "the scripted quit");
        fs::remove(programming);
        fs::remove(folder / "log");
        fs::remove(demo / "ecusim-requests.log");
        std::ostringstream script;
        script << "form TStartForm Cancel\ntrigger InSystemProgramming\nduring TISP2Form 600000\n"
                  "click NextButton 5 5\nenabled NextButton\nclick NextButton 5 5\nfile "
               << (fins / qyr::samples::DemoFirmwareName).string()
               << "\nlet TConnectForm 240000\nenabled NextButton\nclick NextButton 5 5\nfile "
               << (demo / qyr::samples::DemoCalibrationName).string()
               << "\nlet TConnectForm 240000\nlet TConnectForm 240000\n";
        if (signal)
            script << "let TISPForm 240000\n";
        else
            // The next form's step waits for it only a few seconds: it comes once the
            // programming window, which the quit leaves running, is gone.
            script << "during TISPForm 120000\nexists " << programming.string()
                   << " 120000\nquit\ngone TISPForm 120000\n";
        script << "let TConnectForm 240000\nbox OK 60000\nclick CancelButton 5 5\nquit\n";
        std::ofstream(folder / "script") << script.str();
        const qyr::tests::SocketFolder sockets;
        Process run(
            {"/bin/bash", std::string(QYR_SOURCE_DIR) + "/scripts/run"},
            {"QT_QPA_PLATFORM=offscreen", "QYR_RUN_BIN=" + bin.string(),
             "QYR_DEMO_DIR=" + demo.string(), "QYR_UI_SCRIPT=" + (folder / "script").string(),
             "QYR_UI_LOG=" + (folder / "log").string(), "XDG_RUNTIME_DIR=" + sockets.String()});
        ASSERT_TRUE(run.Started());
        const fs::path requests = demo / "ecusim-requests.log";
        ASSERT_TRUE(WaitFor([&] {
            return ReadFile(requests).find("\tprogramming block\t") != std::string::npos;
        })) << ReadFile(folder / "log");
        if (signal) {
            const pid_t program =
                ProgramWith(bin / "QyrPro", "QYR_UI_LOG=" + (folder / "log").string());
            ASSERT_GT(program, 0);
            ASSERT_EQ(::kill(program, signal), 0);
        } else {
            std::ofstream(programming) << "";
        }
        EXPECT_EQ(run.Wait(std::chrono::seconds(180)), 0);
        const std::string log = ReadFile(folder / "log");
        std::vector<std::string> texts;
        for (const Box& box : Boxes())
            texts.push_back(box.text);
        // Refused with the reason while it programmed; the update then ran to its end.
        EXPECT_EQ(texts,
                  (std::vector<std::string>{busy, "ECU firmware upgrade completed successfully. "
                                                  "CYCLE THE POWER BEFORE CONTINUING"}))
            << log;
        EXPECT_NE(log.find("form|TISPForm|In-System Programming|OK|Succesfully programmed|"),
                  std::string::npos)
            << log;
        const std::string sent = ReadFile(requests);
        size_t blocks = 0;
        for (size_t at = sent.find("\tprogramming block\t"); at != std::string::npos;
             at = sent.find("\tprogramming block\t", at + 1))
            ++blocks;
        EXPECT_EQ(blocks, qyr::samples::DemoFirmwareSize / 64) << "every block, none cut off";
        const std::string memory = ReadFile(demo / "ecu-memory.bin");
        ASSERT_GE(memory.size(), 0x080Cu);
        EXPECT_EQ(memory.substr(0x0800, 12), "M4 Demo Road") << "the calibration is back";
    }
}

// The firmware update's clear of the ECU's calibration and its send of the calibration back run
// in the connection window in front of the wizard; stopped midway, the ECU is left with part of a
// calibration. A quit in either (the scripted quit, a quit signal) is refused with the reason, and
// the update runs to its end. Each quit comes once the phase has written 20 of its thousands of
// bytes.
TEST_F(QyrProRun, AQuitWhileTheFirmwareUpdateClearsOrSendsTheCalibrationIsRefused)
{
    const fs::path demo = folder / "demo";
    const fs::path fins = demo / "program" / "FIN Files";
    const fs::path clearing = folder / "clearing";
    const fs::path sending = folder / "sending";
    const fs::path requests = demo / "ecusim-requests.log";
    const std::string clearBusy =
        "The ECU's calibration is being cleared for its new firmware and cannot be interrupted: "
        "stopped midway, the ECU would be left with part of a calibration. The window closes, and "
        "the program can be quit, once the calibration is cleared.";
    const std::string sendBusy =
        "The ECU has its new firmware and is being given its calibration back: stopped now, it "
        "would be left without one. The window closes, and the program can be quit, once the "
        "calibration is back.";
    const size_t allBlocks = qyr::samples::DemoFirmwareSize / 64;
    // The writes of the log: those before the first programming block (the clear), and those
    // after the last block once every block is there (the send).
    const auto writesOf = [&](bool afterFirmware) {
        const std::string sent = ReadFile(requests);
        size_t blocks = 0, first = std::string::npos, last = std::string::npos;
        for (size_t at = sent.find("\tprogramming block\t"); at != std::string::npos;
             at = sent.find("\tprogramming block\t", at + 1)) {
            ++blocks;
            first = std::min(first, at);
            last = at;
        }
        if (afterFirmware && blocks != allBlocks)
            return size_t(0);
        const size_t from = afterFirmware ? last : 0;
        const size_t to = afterFirmware ? sent.size() : first;
        size_t writes = 0;
        for (size_t at = sent.find("\twrite\t", from); at != std::string::npos && at < to;
             at = sent.find("\twrite\t", at + 1))
            ++writes;
        return writes;
    };
    for (const int signal : {0, SIGHUP}) {
        SCOPED_TRACE(signal ? strsignal(signal) : "the scripted quit");
        fs::remove(clearing);
        fs::remove(sending);
        fs::remove(folder / "log");
        fs::remove(requests);
        // Each phase's steps wait for the test's word that its quit was asked (and, for a signal,
        // refused); each refusal's box comes while the next step is no box step, so it takes its
        // escape answer, and the box that ends the update is the box step's.
        const std::string quit = signal ? "" : "quit\n";
        std::ofstream(folder / "script")
            << "form TStartForm Cancel\ntrigger InSystemProgramming\nduring TISP2Form 600000\n"
               "click NextButton 5 5\nenabled NextButton\nclick NextButton 5 5\nfile "
            << (fins / qyr::samples::DemoFirmwareName).string()
            << "\nlet TConnectForm 240000\nenabled NextButton\nclick NextButton 5 5\nfile "
            << (demo / qyr::samples::DemoCalibrationName).string()
            << "\nlet TConnectForm\nduring TConnectForm 240000\nexists " << clearing.string()
            << " 240000\n"
            << quit << "gone TConnectForm 240000\nlet TISPForm 120000\nduring TConnectForm 240000\n"
            << "exists " << sending.string() << " 240000\n"
            << quit << "mark refused\nbox OK 240000\nclick CancelButton 5 5\nquit\n";
        const qyr::tests::SocketFolder sockets;
        Process run(
            {"/bin/bash", std::string(QYR_SOURCE_DIR) + "/scripts/run"},
            {"QT_QPA_PLATFORM=offscreen", "QYR_RUN_BIN=" + bin.string(),
             "QYR_DEMO_DIR=" + demo.string(), "QYR_UI_SCRIPT=" + (folder / "script").string(),
             "QYR_UI_LOG=" + (folder / "log").string(), "XDG_RUNTIME_DIR=" + sockets.String()});
        ASSERT_TRUE(run.Started());
        const auto program = [&] {
            return ProgramWith(bin / "QyrPro", "QYR_UI_LOG=" + (folder / "log").string());
        };
        bool seen = false, ended = false;
        bool reached = true;
        for (const bool afterFirmware : {false, true}) {
            // A program that has ended (a quit obeyed) writes no more.
            reached = WaitFor(
                          [&] {
                              if (writesOf(afterFirmware) >= 20)
                                  return true;
                              const bool running = program() > 0;
                              ended = seen && !running;
                              seen = seen || running;
                              return ended;
                          },
                          std::chrono::seconds(240)) &&
                      !ended;
            if (!reached) {
                ADD_FAILURE() << (afterFirmware ? "the send" : "the clear") << " never came\n"
                              << ReadFile(folder / "log");
                break;
            }
            if (signal) {
                const pid_t pid = program();
                ASSERT_GT(pid, 0);
                ASSERT_EQ(::kill(pid, signal), 0);
                const std::string& busy = afterFirmware ? sendBusy : clearBusy;
                EXPECT_TRUE(WaitFor([&] {
                    return ReadFile(folder / "log").find(busy) != std::string::npos ||
                           program() <= 0;
                }));
            }
            std::ofstream(afterFirmware ? sending : clearing) << "";
        }
        if (!reached)
            continue;
        EXPECT_EQ(run.Wait(std::chrono::seconds(600)), 0);
        const std::string log = ReadFile(folder / "log");
        std::vector<std::string> texts;
        for (const Box& box : Boxes())
            texts.push_back(box.text);
        // Each refused with its reason; the update then ran to its end.
        EXPECT_EQ(texts, (std::vector<std::string>{clearBusy, sendBusy,
                                                   "ECU firmware upgrade completed successfully. "
                                                   "CYCLE THE POWER BEFORE CONTINUING"}))
            << log;
        std::vector<std::string> results;
        for (const auto& fields : LogLines("form"))
            if (fields.size() > 4 && (fields[1] == "TConnectForm" || fields[1] == "TISPForm"))
                results.push_back(fields[1] + " " + fields[3] + " " + fields[4]);
        EXPECT_EQ(results,
                  (std::vector<std::string>{"TConnectForm OK Querying ECU...", "TConnectForm OK ",
                                            "TConnectForm OK Clearing calibration data "
                                            "from ECU...",
                                            "TISPForm OK Succesfully programmed",
                                            "TConnectForm OK Uploading data to ECU..."}))
            << log;
        // Every byte of both regions cleared (the programming window writes its code besides).
        EXPECT_GE(writesOf(false), 0x1000u);
        const std::string memory = ReadFile(demo / "ecu-memory.bin");
        ASSERT_GE(memory.size(), 0x080Cu);
        EXPECT_EQ(memory.substr(0x0800, 12), "M4 Demo Road") << "the calibration is back";
    }
}

// From the first write of the clear of the ECU's calibration to the calibration's return, the
// firmware update is one operation that refuses every close: a quit asked at each change of the
// window in front or of its phase (the scripted UI's quits step: as each form or box opens and
// ends, as the texts of the window in front change) and every 40 ms between is refused, whichever
// window is in front, the wizard's own moments between its windows too. The update runs to its
// end; the first quit after it closes the program. Through the scripted quit and a quit signal.
TEST_F(QyrProRun, EveryQuitFromTheClearToTheCalibrationsReturnIsRefused)
{
    const fs::path demo = folder / "demo";
    const fs::path fins = demo / "program" / "FIN Files";
    const fs::path clearing = folder / "clearing";
    const fs::path requests = demo / "ecusim-requests.log";
    const char finished[] =
        "ECU firmware upgrade completed successfully. CYCLE THE POWER BEFORE CONTINUING";
    // The windows in front and their phases between the clear and the calibration's return, in
    // the update's order, by a text each shows then.
    const struct
    {
        const char* window;
        const char* text;
    } phases[] = {
        {"TConnectForm", "Clearing calibration data from ECU..."},
        {"TISP2Form", "Clearing calibration space for firmware upgrade..."},
        {"TISPForm", "Comms initialised"},
        {"TISPForm", "Programming ECU"},
        {"TISP2Form", "Uploading new firmware..."},
        {"TConnectForm", "Uploading data to ECU..."},
    };
    for (const char* signal : {"", "SIGTERM"}) {
        SCOPED_TRACE(*signal ? signal : "the scripted quit");
        fs::remove(clearing);
        fs::remove(folder / "log");
        fs::remove(requests);
        std::ofstream(folder / "script")
            << "form TStartForm Cancel\ntrigger InSystemProgramming\nduring TISP2Form 600000\n"
               "click NextButton 5 5\nenabled NextButton\nclick NextButton 5 5\nfile "
            << (fins / qyr::samples::DemoFirmwareName).string()
            << "\nlet TConnectForm 240000\nenabled NextButton\nclick NextButton 5 5\nfile "
            << (demo / qyr::samples::DemoCalibrationName).string()
            << "\nlet TConnectForm\nduring TConnectForm 240000\nexists " << clearing.string()
            << " 240000\nquits 40 " << signal << "\nlet TISPForm 240000\nlet TConnectForm 240000\n";
        const qyr::tests::SocketFolder sockets;
        Process run(
            {"/bin/bash", std::string(QYR_SOURCE_DIR) + "/scripts/run"},
            {"QT_QPA_PLATFORM=offscreen", "QYR_RUN_BIN=" + bin.string(),
             "QYR_DEMO_DIR=" + demo.string(), "QYR_UI_SCRIPT=" + (folder / "script").string(),
             "QYR_UI_LOG=" + (folder / "log").string(), "XDG_RUNTIME_DIR=" + sockets.String()});
        ASSERT_TRUE(run.Started());
        // The quits begin at the clear's first write.
        ASSERT_TRUE(WaitFor([&] {
            return ReadFile(requests).find("\twrite\t") != std::string::npos;
        })) << ReadFile(folder / "log");
        std::ofstream(clearing) << "";
        EXPECT_EQ(run.Wait(std::chrono::seconds(600)), 0);
        const std::string log = ReadFile(folder / "log");
        EXPECT_EQ(log.find("error|"), std::string::npos) << log;

        // Every quit asked before the update's end was refused; the first after it went through.
        const size_t end = log.find(finished);
        ASSERT_NE(end, std::string::npos) << log;
        std::vector<bool> met(std::size(phases), false);
        size_t asked = 0;
        std::istringstream lines(log);
        size_t at = 0;
        for (std::string line; std::getline(lines, line); at += line.size() + 1) {
            const auto fields = Fields(line);
            if (fields[0] != "quits" || fields.size() < 3)
                continue;
            const std::string& front = fields[1];
            const std::string& result = fields.back();
            if (at > end) {
                EXPECT_EQ(result, *signal ? "sent" : "closes") << front;
                continue;
            }
            ++asked;
            if (!*signal) {
                EXPECT_EQ(result, "refused") << front << "\n" << log;
            }
            for (size_t i = 0; i < std::size(phases); ++i)
                if (front.starts_with(std::string(phases[i].window) + "|") &&
                    front.find(phases[i].text) != std::string::npos)
                    met[i] = true;
        }
        for (size_t i = 0; i < std::size(phases); ++i)
            EXPECT_TRUE(met[i]) << "no quit while " << phases[i].window << " showed "
                                << phases[i].text << "\n"
                                << log;
        EXPECT_GE(asked, std::size(phases));
        // What the ECU holds: every block of the new firmware, then its calibration back.
        const std::string sent = ReadFile(requests);
        size_t blocks = 0;
        for (size_t b = sent.find("\tprogramming block\t"); b != std::string::npos;
             b = sent.find("\tprogramming block\t", b + 1))
            ++blocks;
        EXPECT_EQ(blocks, qyr::samples::DemoFirmwareSize / 64);
        EXPECT_NE(sent.find("\twrite\t83 00 00 80\t", sent.rfind("\tprogramming block\t")),
                  std::string::npos)
            << "the code that stores the calibration";
        const std::string memory = ReadFile(demo / "ecu-memory.bin");
        ASSERT_GE(memory.size(), 0x080Cu);
        EXPECT_EQ(memory.substr(0x0800, 12), "M4 Demo Road") << "the calibration is back";
    }
}

// The demo's telemetry options read back from a calibration saved by a scripted run: the raw
// value of each option named, and transmit message 1's identifier through the channel's
// identifier options.
struct SavedTelemetry
{
    std::map<std::string, int> raw;
    int messageOneId = -1;
};

SavedTelemetry ReadSavedTelemetry(const fs::path& folder, const fs::path& saved,
                                  const std::vector<std::string>& names)
{
    const fs::path definition = folder / qyr::samples::DemoDefinitionName;
    EXPECT_TRUE(qyr::samples::WriteDemoDefinition(definition.string()));
    using namespace qyr::model;
    SetUiThread();
    CreateCurrentDefinition();
    SavedTelemetry result;
    if (qyr::samples::ReadDefinitionFile(*CurrentIni(), definition.string())) {
        CreateCurrentImage();
        EXPECT_TRUE(ReadVelmoraCal(*CurrentIniMap(), saved.string()));
        for (const std::string& name : names) {
            const auto* option =
                CurrentIni()->GetOption(OptionIndexByName(*CurrentIni(), name, true));
            int raw = -1;
            if (option)
                CurrentIniMap()->ReadOption(*option, raw);
            result.raw[name] = raw;
        }
        result.messageOneId =
            qyr::setup::CANIDMgr(qyr::model::CurrentCalibration(), 1, true).ReadStandard(0);
    }
    ReleaseCurrentCalibration();
    return result;
}

// View > Telemetry Setup on the demo, offline: the window's answer and a save; the log and the
// saved calibration's telemetry.
SavedTelemetry RunDemoTelemetry(const fs::path& folder, const fs::path& bin,
                                const std::string& form, const std::string& name)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / (name + ".V2.10.cal");
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Telemetry Setup...\n"
        << form << "\ntrigger File/Save As...\nfile " << saved.string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TTelemetryForm|Telemetry Setup|OK"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(saved)) << log;
    std::vector<std::string> names = {"Tele1 Count"};
    for (int mm = 1; mm <= 8; ++mm)
        names.push_back("Tele1 Data0" + std::to_string(mm));
    return ReadSavedTelemetry(folder, saved, names);
}

// The demo's serial stream 1 sends six parameters; lowered to four, slots 5 and 6 are cleared
// and the others keep their parameters.
TEST_F(QyrProRun, TelemetrySetupLowersTheDemoStreamCount)
{
    const SavedTelemetry before = RunDemoTelemetry(folder, bin, "form TTelemetryForm OK", "Tele0");
    ASSERT_EQ(before.raw.at("Tele1 Count"), 6);
    const SavedTelemetry after =
        RunDemoTelemetry(folder, bin, "form TTelemetryForm SerCountSpin=4 OK", "Tele4");
    EXPECT_EQ(after.raw.at("Tele1 Count"), 4);
    for (int mm = 1; mm <= 8; ++mm) {
        const std::string slot = "Tele1 Data0" + std::to_string(mm);
        if (mm == 5 || mm == 6)
            EXPECT_EQ(after.raw.at(slot), 0) << slot;
        else
            EXPECT_EQ(after.raw.at(slot), before.raw.at(slot)) << slot;
        EXPECT_NE(before.raw.at(slot), 0) << slot;
    }
    EXPECT_EQ(after.messageOneId, 0x100);
}

// Identifier 0x123 typed for the demo's CAN message 1 reaches the options that hold its bits.
TEST_F(QyrProRun, TelemetrySetupWritesADemoCanIdentifier)
{
    const SavedTelemetry after = RunDemoTelemetry(
        folder, bin, "form TTelemetryForm PageControl=CAN CANIDEdit=0x123 OK", "TeleCan");
    EXPECT_EQ(after.messageOneId, 0x123);
    EXPECT_EQ(after.raw.at("Tele1 Count"), 6);
}

// The demo's serial stream saved from the telemetry window's "Save" as a ".sts", and its details
// listing printed from "Show Info": the file holds item 198 and the stream's six parameters.
TEST_F(QyrProRun, TelemetrySetupSavesTheDemoStreamAndPrintsItsDetails)
{
    const fs::path demo = folder / "demo";
    const fs::path sts = demo / "program" / "Calibrations" / "DemoStream.sts";
    const fs::path pdf = folder / "details.pdf";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger View/Telemetry Setup...\n"
           "form TTelemetryForm SaveButton=click ViewButton=click Cancel\nfile "
        << sts.string() << "\nform TTeleInfoForm PrintButton=click OK\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo, {"QYR_PRINT_PDF=" + pdf.string()}), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_NE(log.find("|Serial Telemetry Setup\\|*.sts|"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TTeleInfoForm|Telemetry Info|OK"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TTelemetryForm|Telemetry Setup|Cancel"), std::string::npos) << log;
    ASSERT_TRUE(fs::exists(sts)) << log;
    EXPECT_TRUE(fs::exists(pdf)) << log;

    const fs::path dumped = folder / "sts.txt";
    const std::optional<std::string> textDump = VlmDump(bin, sts, dumped);
    ASSERT_TRUE(textDump);
    const std::string& text = *textDump;
    EXPECT_NE(text.find("type 198[0]"), std::string::npos) << text;
    ASSERT_TRUE(LoadSavedDemoCalibration(demo / "M4Sport.V2.10.cal"));
    const auto stream =
        qyr::setup::SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1).object;
    ASSERT_TRUE(stream);
    ASSERT_EQ(stream->count.value, 6);
    for (int j = 0; j < 6; ++j) {
        const std::string name = qyr::setup::ParameterNameByCode(
            qyr::model::CurrentIni(), uint16_t(stream->data[std::size_t(j)].value));
        EXPECT_NE(text.find("1002 = \"" + name + "\""), std::string::npos) << name << "\n" << text;
    }
    qyr::model::ReleaseCurrentCalibration();
}

// Offline, the demo's "Lambda Log" targets opened from its user menu entry's "Target", "1" typed
// on the current (top left) site and saved: the saved calibration's target block holds the raw
// value of 1.0 there, and every other site the demo's target of its load row (the same across
// each row).
TEST_F(QyrProRun, TheDemoTargetGridTakesATypedTargetAndSaveAsKeepsIt)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / "Targets.V2.10.cal";
    std::ostringstream script;
    script << "form TStartForm Cancel\ntrigger Configure/Menu/Edit...\n"
              "form TMultiLayerMenuForm InsertRoot=click HidTableMapList=\"Lambda Log log\" "
              "AddSelection=click Ok\n"
              "trigger Menu/Lambda Log log/Target\ntype MapGrid 1\ntype VEditBox \\n\ngrab "
           << (fs::current_path() / "target-grid-typed.png").string()
           << "\ntrigger File/Save As...\nfile " << saved.string() << "\nquit\n";
    RunDemo(script.str());
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    ASSERT_TRUE(fs::exists(saved)) << log;
    ASSERT_TRUE(LoadSavedDemoCalibration(saved));
    using namespace qyr::model;
    int checked = 0;
    for (int i = 0; i < CurrentIni()->LogCount(); ++i) {
        const Log* l = CurrentIni()->GetLog(i);
        if (l->Name() != "Lambda Log")
            continue;
        const int one = CurrentIni()->GetParam(l->ValueParam())->ValueToRaw(1.0f);
        const auto* map = CurrentIni()->GetMap(l->MapIndex());
        ASSERT_NE(map, nullptr);
        for (int y = 0; y < map->YCount(); ++y) {
            int row = -1;
            ASSERT_TRUE(CurrentIniMap()->GetLogTarget(i, 1, unsigned(y), row));
            for (int x = 0; x < map->XCount(); ++x) {
                int raw = -1;
                ASSERT_TRUE(CurrentIniMap()->GetLogTarget(i, unsigned(x), unsigned(y), raw));
                const bool typed = x == 0 && y == map->YCount() - 1;
                EXPECT_EQ(raw, typed ? one : row) << x << "," << y;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 0);
    ReleaseCurrentCalibration();
}

// Offline, the internal-log setup on the demo saved as a logging setup file (rate 20) and
// loaded back over a rate of 30 in a second opening: the file holds the whole setup, and the
// calibration saved afterwards the loaded rate.
TEST_F(QyrProRun, TheDemoInternalLogSetupGoesThroughASetupFile)
{
    const fs::path demo = folder / "demo";
    const fs::path setup = demo / "program" / "Calibrations" / "Track.lsf";
    const fs::path saved = demo / "program" / "Calibrations" / "Loaded.V2.10.cal";
    std::ostringstream script;
    script << "form TStartForm Cancel\ntrigger View/Internal logging...\nduring TQyrIntLog\n"
              "type ChangeRateSpin \\{Ctrl+A}20\nclick SaveButton 5 5\nfile "
           << setup.string()
           << "\nclick OKBtn 5 5\ngone TQyrIntLog 10000\n"
              "trigger View/Internal logging...\nduring TQyrIntLog\n"
              "type ChangeRateSpin \\{Ctrl+A}30\nclick LoadButton 5 5\nfile "
           << setup.string() << "\nclick OKBtn 5 5\ngone TQyrIntLog 10000\ngrab "
           << (fs::current_path() / "intlog-loaded.png").string()
           << "\ntrigger File/Save As...\nfile " << saved.string() << "\nquit\n";
    RunDemo(script.str());
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    ASSERT_TRUE(fs::exists(setup)) << log;
    const fs::path out = folder / "setup.txt";
    const std::optional<std::string> dumpDump = VlmDump(bin, setup, out);
    ASSERT_TRUE(dumpDump);
    const std::string& dump = *dumpDump;
    auto count = [&](const std::string& what) {
        int n = 0;
        for (auto at = dump.find(what); at != std::string::npos; at = dump.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("type 170["), 1) << dump;
    EXPECT_EQ(count("type 179["), 11) << dump;
    EXPECT_EQ(count("type 181["), 15) << dump;
    EXPECT_NE(dump.find("1002 = \"Log Rate\"\n      1056 = " +
                        std::to_string(std::bit_cast<uint64_t>(20.0))),
              std::string::npos)
        << dump;
    ASSERT_TRUE(fs::exists(saved)) << log;
    ASSERT_TRUE(LoadSavedDemoCalibration(saved));
    using namespace qyr::model;
    int raw = 0;
    ASSERT_TRUE(CurrentIniMap()->ReadOption(
        *CurrentIni()->GetOption(OptionIndexByName(*CurrentIni(), "Log Rate")), raw));
    EXPECT_EQ(raw, 20) << "the loaded rate, not the 30 typed before";
    ReleaseCurrentCalibration();
}

// Connected to the simulated demo ECU, View > "Internal logging": thresholds typed and left by
// Tab, one after the other, then OK. Each value typed reaches the ECU once, the refused one
// never; none is sent again when the next box is left or when OK closes the window.
TEST_F(QyrProRun, AnInternalLogThresholdLeftByTabReachesTheEcuOnce)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / "Tabbed.V2.10.cal";
    std::ofstream(folder / "script")
        << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
           "let TConnectForm\ngone TBkgndForm 180000\n"
           "trigger View/Internal logging...\nduring TQyrIntLog\n"
           "type LoadEdit \\{Ctrl+A}35\\t\nwait 500\n"
           "type ThrottleEdit \\{Ctrl+A}12,5\\t\nbox OK\nwait 500\n"
           "type RPMEdit \\{Ctrl+A}3000\\t\nwait 500\ngrab "
        << (fs::current_path() / "intlog-tabbed.png").string()
        << " TQyrIntLog\nclick OKBtn 5 5\ngone TQyrIntLog 20000\nwait 3000\n"
           "trigger File/Save As...\nfile "
        << saved.string() << "\ndump " << (folder / "comms.dump").string() << "\nquit\n";
    EXPECT_EQ(RunDemoScript(folder, bin, demo), 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("unscripted"), std::string::npos) << log;
    ASSERT_TRUE(fs::exists(saved)) << log;
    ASSERT_TRUE(LoadSavedDemoCalibration(saved));
    using namespace qyr::model;
    const Ini<Stdcom>& d = *CurrentIni();
    // The write frames the ECU logged, less the second of two alike in a row where the comms
    // window says the link sent that frame again (its answer came late on a busy machine): that
    // one is the link's, not a write of the program's.
    const std::vector<std::string> frames = qyr::tests::EcuWriteFrames(
        demo / "ecusim-requests.log", qyr::tests::ResentFrames(ReadFile(folder / "comms.dump")));
    // The writes to an option: its address in the frame's first bytes.
    const auto writesTo = [&](const char* name, int* last) {
        const auto* option = d.GetOption(OptionIndexByName(d, name));
        uint8_t frame[4] = {};
        option->Address().ByteCommandAt(frame, 0, 0);
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%02X %02X ", frame[0], frame[1]);
        int count = 0;
        for (const std::string& written : frames)
            if (written.rfind(prefix, 0) == 0 && written.size() >= 11) {
                ++count;
                *last = std::stoi(written.substr(9, 2), nullptr, 16);
            }
        return count;
    };
    auto raw = [&](const char* name) {
        int value = -1;
        CurrentIniMap()->ReadOption(*d.GetOption(OptionIndexByName(d, name)), value);
        return value;
    };
    int last = -1;
    EXPECT_EQ(writesTo("Log Load", &last), 1) << ::testing::PrintToString(frames);
    EXPECT_EQ(last, raw("Log Load") & 0xFF);
    EXPECT_EQ(writesTo("Log Throttle", &last), 0);
    EXPECT_EQ(writesTo("Log Speed", &last), 1);
    EXPECT_NE(log.find("\"12,5\""), std::string::npos) << log;
    ReleaseCurrentCalibration();
}

// Offline, thresholds typed into View > "Internal logging" on the demo and Return: each box
// takes its value, or says why not (a comma in a whole-number box, a value between the 0.4 %
// steps) and keeps the calibration's; Return never reaches Load, whose file dialog would open.
TEST_F(QyrProRun, ReturnInAnInternalLogThresholdTakesTheValueAndOpensNoFileDialog)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / "Thresholds.V2.10.cal";
    std::ostringstream script;
    script << "form TStartForm Cancel\ntrigger View/Internal logging...\nduring TQyrIntLog\n"
              "type LoadEdit \\{Ctrl+A}35\\n\n"
              "type LoadEdit \\{Ctrl+A}12,5\\n\nbox OK\n"
              "type ThrottleEdit \\{Ctrl+A}12.5\\n\nbox OK\n"
              "type ThrottleEdit \\{Ctrl+A}12.4\\n\n"
              "click OKBtn 5 5\ngone TQyrIntLog 10000\ntrigger File/Save As...\nfile "
           << saved.string() << "\nquit\n";
    RunDemo(script.str());
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("unscripted"), std::string::npos) << log;
    EXPECT_EQ(log.find("file|Open Log Setup"), std::string::npos) << log;
    std::size_t refusals = 0;
    for (auto at = log.find("Nothing was written"); at != std::string::npos;
         at = log.find("Nothing was written", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 2u) << log;
    ASSERT_TRUE(fs::exists(saved)) << log;
    ASSERT_TRUE(LoadSavedDemoCalibration(saved));
    using namespace qyr::model;
    auto raw = [](const char* name) {
        int value = -1;
        CurrentIniMap()->ReadOption(
            *CurrentIni()->GetOption(OptionIndexByName(*CurrentIni(), name)), value);
        return value;
    };
    EXPECT_EQ(raw("Log Load"), 35);
    EXPECT_EQ(raw("Log Throttle"), 31); // 12.4 %
    ReleaseCurrentCalibration();
}

// Offline, View > "Internal logging" on the demo: the rate typed as 20 and OK, which applies the
// setup and closes the window after the reset pulse; the saved calibration's "Log Rate" holds 20.
TEST_F(QyrProRun, TheDemoInternalLogSetupKeepsANewRate)
{
    const fs::path demo = folder / "demo";
    const fs::path saved = demo / "program" / "Calibrations" / "Rate.V2.10.cal";
    std::ostringstream script;
    script << "form TStartForm Cancel\ntrigger View/Internal logging...\nduring TQyrIntLog\n"
              "type ChangeRateSpin \\{Ctrl+A}20\nclick OKBtn 5 5\ngone TQyrIntLog 10000\n"
              "trigger File/Save As...\nfile "
           << saved.string() << "\nquit\n";
    RunDemo(script.str());
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    ASSERT_TRUE(fs::exists(saved)) << log;
    ASSERT_TRUE(LoadSavedDemoCalibration(saved));
    using namespace qyr::model;
    const int rate = OptionIndexByName(*CurrentIni(), "Log Rate");
    ASSERT_GE(rate, 0);
    int raw = 0;
    ASSERT_TRUE(CurrentIniMap()->ReadOption(*CurrentIni()->GetOption(rate), raw));
    EXPECT_EQ(raw, 20);
    ReleaseCurrentCalibration();
}

// ECU > Download log data connects again afterwards, and the connection may take another file
// of the same contents than the one saved before it. An edit saved then, by the save question's
// Yes when File > Convert closes the calibration or by File > Save, goes into the file the
// caption names, and the converter's close reopens that file with the edit.
TEST_F(QyrProRun, AnEditSavedAfterTheLogDownloadsReconnectIsInTheFileReopened)
{
    const fs::path demo = folder / "demo";
    const fs::path mine = demo / "program" / "Calibrations" / "mine12.V2.10.cal";
    const struct
    {
        const char* what;
        const char* save; // steps from the edit to the converter's window
    } cases[] = {
        {"the question's Yes", "trigger &File/Con&vert...\nbox Yes\n"},
        {"File > Save", "trigger &File/&Save\ntrigger &File/Con&vert...\n"},
    };
    // The file's name in a dump's caption.
    const auto captionFile = [](const std::string& dump) {
        const std::string from = "caption|QyrPro - Firmware: V2.10 - ";
        const size_t at = dump.find(from);
        if (at == std::string::npos)
            return std::string();
        const size_t begin = at + from.size();
        return dump.substr(begin, dump.find(" - Cal name: ", begin) - begin);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(demo);
        fs::remove(folder / "log");
        fs::remove(folder / "internal.stf");
        std::ostringstream script;
        script << "form TStartForm Cancel\ntrigger &ECU/&Connect\nform TWarnForm OK\n"
                  "let TConnectForm\ngone TBkgndForm 180000\ntrigger File/Save As...\nfile "
               << mine.string()
               << "\nwait 3000\ntrigger &ECU/&Download log data...\nlet TConnectForm\nfile "
               << (folder / "internal.stf").string()
               << "\nform TNotes OK\nform TWarnForm OK\nlet TConnectForm\n"
                  "gone TBkgndForm 180000\ndump "
               << (folder / "connected").string()
               << "\ntrigger View/Main/Options\ntype VEditBox 6\\n\n"
               << c.save << "form TConvFrontForm Cancel\ndump " << (folder / "reopened").string()
               << "\nquit\n";
        RunDemo(script.str());
        const std::string log = ReadFile(folder / "log");
        EXPECT_EQ(log.find("error|"), std::string::npos) << log;
        const std::string connected = ReadFile(folder / "connected");
        const std::string reopened = ReadFile(folder / "reopened");
        ASSERT_FALSE(captionFile(connected).empty()) << connected;
        EXPECT_EQ(captionFile(reopened), captionFile(connected)) << log;
        EXPECT_EQ(DumpedOption(reopened, "Cylinders"), "6") << "the edit was saved elsewhere";
    }
}
