// QyrLog run as a process offscreen on the demo's log files: File > Export As Data with the
// export window answered by the scripted UI, and the pair of files it leaves, checked against
// the samples qyrlogdata reads from the same data file.
#include "logprog/tests/QyrLogRunFixture.h"

#include "platform/os/DynamicLibrary.h"
#include "platform/os/Registry.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using qyr::tests::Fields;
using qyr::tests::Process;
using qyr::tests::ReadFile;

namespace {

// Each test feeds a script to the program and then reads what the process left behind: the log of
// boxes and dialogs, the exported .exi and .exd files, and the registry database. SetUp writes the
// demo data, OpenRun supplies the script lines that open it with a graph, and RunScript must have
// returned before Boxes or ReadFile look at the results. The .exi file gives the row count with
// which the .exd file is indexed. The auto export tests use the same fixture with templates in
// place of the export window.
const std::string ValueCommand = "value";

class TMultiExportRun : public qyr::tests::QyrLogRunFixture
{
protected:
    void SetUp() override
    {
        QyrLogRunFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the set-up would go on in a folder that may not be there.
        if (HasFatalFailure())
            return;
        fs::create_directories(folder / "out");
        WriteDemo();
        run2 = (folder / "demo" / "DemoRun2.stf").string();
    }

    // Ends with a newline so that a caller can append its next command directly. The answers stand
    // in the order of the opening: the file, the line for CalcMaths, then the graph setup accepted
    // as it comes up.
    std::string OpenRun() const
    {
        return "trigger &File/&Open...\nfile " + run +
               "\nlet CalcMaths 20000\nform TGraphSetup OK\n";
    }

    // The texts of the boxes the log recorded, in order.
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        std::istringstream log(ReadFile(folder / "log"));
        for (std::string line; std::getline(log, line);) {
            auto f = Fields(line);
            if (f[0] == "box" && f.size() >= 3)
                texts.push_back(f[2]);
        }
        return texts;
    }

    // The raw sample qyrlogdata reads for channel at ms.
    int RawOf(const std::string& file, const std::string& channel, int ms) const
    {
        const fs::path out = folder / "value.txt";
        const std::string program = (bin / "qyrlogdata").string();
        const std::string time = std::to_string(ms);
        std::vector<char*> argv;
        // The vector holds pointers into these strings, so all five must outlive the spawn; a
        // temporary for the command word would not. Each is an argument of its own, so the space
        // in "Engine Speed" needs no quoting.
        for (const std::string* a : {&program, &file, &ValueCommand, &channel, &time})
            argv.push_back(const_cast<char*>(a->c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = -1;
        // posix_spawn returns the error number itself. When it is not 0 there is no child to wait
        // for, status keeps -1 and the check of the status fails as well.
        const int started =
            posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = -1;
        EXPECT_EQ(started, 0);
        if (started == 0)
            waitpid(pid, &status, 0);
        EXPECT_EQ(status, 0) << channel << " " << ms;
        const std::string text = ReadFile(out);
        // Text such as "(raw 512)" gives 512, because stoi stops at the first character that is
        // not a digit. Without the marker the result is -1, which no value of U16At can equal, so
        // the caller's comparison fails.
        const size_t raw = text.find("(raw ");
        return raw == std::string::npos ? -1 : std::stoi(text.substr(raw + 5));
    }

    // Low byte first: the bytes C0 5D give 0x5DC0, which is 24000. The casts to uint8_t keep a
    // char of 0x80 or more from being sign-extended. The byte at + 1 must lie inside the string.
    static uint16_t U16At(const std::string& bytes, size_t at)
    {
        return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
    }
    // Low half first, so C0 5D 00 00 gives 24000. The high half is widened before the shift, since
    // a uint16_t would be promoted to int and 0x8000 or more would not fit after moving 16 bits.
    static uint32_t U32At(const std::string& bytes, size_t at)
    {
        return U16At(bytes, at) | uint32_t(U16At(bytes, at + 2)) << 16;
    }

    std::string run2;
};

TEST_F(TMultiExportRun, ExportsTheActiveGraphsFileAndItsSamplesMatchTheModel)
{
    const fs::path chosen = folder / "out" / "DemoRun.exi";
    // The list selection is made anew before each click on IncludeBtn, so the channels go in one
    // at a time. The file line after the form answers the dialog that the export opens, and the
    // box line closes the success message.
    ASSERT_EQ(RunScript(OpenRun() +
                        "trigger &File/Export As &Data...\n"
                        "form TMultiExport SrcList=\"Engine Speed\" IncludeBtn=click "
                        "SrcList=\"Water Temp\" IncludeBtn=click ExportBtn=click OK\n"
                        "file " +
                        chosen.string() +
                        "\n"
                        "box OK\n"
                        "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Data Exported"}) << log;
    EXPECT_NE(log.find("file|Select folder to export to|Export Files (*.txt,*.exi,*.exd)"),
              std::string::npos)
        << log;

    const std::string exi = ReadFile(folder / "out" / "DemoRun.exi");
    const std::string exd = ReadFile(folder / "out" / "DemoRun.exd");
    ASSERT_GE(exi.size(), 6u);
    EXPECT_EQ(U16At(exi, 0), 2) << log;
    const uint32_t count = U32At(exi, 2);
    EXPECT_EQ(count, 24000u); // 240 s at 10 ms
    // Three columns of 2-byte values: 3 * 2 * 24000 is 144000 bytes. The assertion also keeps the
    // offsets in the loop below inside the string.
    ASSERT_EQ(exd.size(), 3 * 2 * size_t(count));
    // The columns: counter, then "Engine Speed" and "Water Temp" in the list's order.
    for (int ms : {0, 12340, 60000, 239990}) {
        // Row number at 10 ms a row: 12340 ms is row 1234, and 239990 ms is row 23999, the last
        // one.
        const size_t k = size_t(ms / 10);
        // The columns follow each other whole and are not interleaved by row. For row 1234 the
        // counter is at byte 2468, Engine Speed at 2 * (24000 + 1234) = 50468 and Water Temp at 2
        // * (48000 + 1234) = 98468.
        EXPECT_EQ(U16At(exd, 2 * k), uint16_t(k)) << ms;
        EXPECT_EQ(U16At(exd, 2 * (count + k)), RawOf(run, "Engine Speed", ms)) << ms;
        EXPECT_EQ(U16At(exd, 2 * (2 * count + k)), RawOf(run, "Water Temp", ms)) << ms;
    }
    qyr::os::Registry registry((folder / "registry.db").string());
    const auto stored = registry.ReadValue("\\Software\\Zelk\\Vorn99\\Dir", "Export");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->AsText(), (folder / "out").string());
}

TEST_F(TMultiExportRun, SeveralFilesTakeTheWholeRunAndNameTheOnesThatFailed)
{
    const std::string missing = (folder / "demo" / "missing.stf").string();
    // A bar separates several files in one answer to a file dialog. Of the later answer just the
    // folder counts: the exports are expected under the names of their data files.
    ASSERT_EQ(
        RunScript(OpenRun() +
                  "trigger &File/Export As &Data...\n"
                  "form TMultiExport ZoomArea=1 AddFiles=click IncAllBtn=click ExportBtn=click OK\n"
                  "file " +
                  run2 + "|" + missing +
                  "\n"
                  "box OK\n"
                  "file " +
                  (folder / "out" / "Select Export Dir").string() +
                  "\n"
                  "box OK\n"
                  "box OK\n"
                  "box OK\n"
                  "quit\n"),
        0);
    const std::string log = ReadFile(folder / "log");
    const std::vector<std::string> boxes = Boxes();
    // The warning must come first and the success last, while the box for the missing file may
    // stand anywhere in the list, so its position is not checked.
    ASSERT_GE(boxes.size(), 3u) << log;
    EXPECT_EQ(boxes.front(), "Cannot export zoomed range from more than one file. Entire run "
                             "time will be exported");
    EXPECT_NE(std::find(boxes.begin(), boxes.end(), "Could not export: missing.stf"), boxes.end())
        << log;
    EXPECT_EQ(boxes.back(), "Data Exported") << log;
    for (const char* name : {"DemoRun", "DemoRun2"}) {
        const std::string exi = ReadFile(folder / "out" / (std::string(name) + ".exi"));
        ASSERT_GE(exi.size(), 22u) << name;
        // The whole run: start 0.
        EXPECT_EQ(exi.substr(6, 8), std::string(8, '\0')) << name;
        EXPECT_TRUE(fs::exists(folder / "out" / (std::string(name) + ".exd"))) << name;
    }
}

TEST_F(TMultiExportRun, WithoutAGraphFilesAreChosenAndNothingWrittenIsNoSuccess)
{
    // The first file opens, so the window is shown; the folder named does not exist, so
    // nothing can be written.
    ASSERT_EQ(RunScript("trigger &File/Export As &Data...\n"
                        "file " +
                        run +
                        "\n"
                        // The open road calculates the run's stored maths channel.
                        "let CalcMaths 20000\n"
                        "form TMultiExport IncAllBtn=click ExportBtn=click Cancel\n"
                        "file " +
                        (folder / "nowhere" / "DemoRun.exi").string() +
                        "\n"
                        "box OK\n"
                        "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("file|Open data files for export|Data Files (*.stf)"), std::string::npos)
        << log;
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << log;
    EXPECT_EQ(boxes[0].rfind("DemoRun.stf: Cannot write", 0), 0u) << boxes[0];
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

} // namespace

namespace {

// File > Auto Export in the running program on the demo's templates.
class TAutoExpRun : public TMultiExportRun
{
protected:
    std::string Demo(const char* name) const { return (folder / "demo" / name).string(); }
};

TEST_F(TAutoExpRun, RunWithoutGraphFindsNoDataFile)
{
    ASSERT_EQ(
        RunScript("trigger &File/Auto Export/&Run...\nfile " + Demo("DemoExport.aet") + "\nquit\n"),
        0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("file|Open auto export template to run|Auto Export Templates (*.aet)"),
              std::string::npos)
        << log;
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Could not find active data file"}) << log;
}

TEST_F(TAutoExpRun, DemoTemplateExportsBelowTheRunsFolder)
{
    ASSERT_EQ(
        RunScript(OpenRun() + "trigger AutoExpRun\nfile " + Demo("DemoExport.aet") + "\nquit\n"),
        0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    const fs::path exd = folder / "demo" / "Export" / "DemoRun.exd";
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Exported DemoRun.stf to " + exd.string()}) << log;
    const std::string info = ReadFile(folder / "demo" / "Export" / "DemoRun.exi");
    EXPECT_NE(info.find("Engine Speed\tThrottle\tLateral G\t"), std::string::npos);
    // Three channels and the counter column, the whole run.
    EXPECT_EQ(U16At(info, 0), 3);
    EXPECT_EQ(fs::file_size(exd), 4u * 2u * U32At(info, 2));
}

// The export template button on the demo template: disabled with no graph open, and with the
// demo run open it writes the export as File > Auto Export > Run does.
TEST_F(TAutoExpRun, DemoExportButtonRunsItsTemplate)
{
    {
        // The block ends the life of this registry object before RunScript starts the program, so
        // the test does not hold the database open while the program uses it.
        qyr::os::Registry registry((folder / "registry.db").string());
        const std::string key = "\\Software\\Zelk\\Vorn99\\Settings\\ExportTemplates\\T0";
        registry.WriteValue(key, "Icon", qyr::os::RegistryValue::Integer(12));
        registry.WriteValue(key, "FileName", qyr::os::RegistryValue::Text(Demo("DemoExport.aet")));
    }
    // The first dump comes before the run is opened and so shows the button with no graph; the
    // button is triggered once the graph is there.
    ASSERT_EQ(RunScript("dump " + (folder / "before").string() + "\n" + OpenRun() +
                        "trigger ExportButton0\nquit\n"),
              0);
    const std::string before = ReadFile(folder / "before");
    EXPECT_NE(before.find("ExportButton0|visible=1|enabled=0"), std::string::npos) << before;
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    const fs::path exd = folder / "demo" / "Export" / "DemoRun.exd";
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Exported DemoRun.stf to " + exd.string()}) << log;
    EXPECT_TRUE(fs::exists(exd));
}

// A template made in the editor, changed through Edit and run: each step reaches its file.
TEST_F(TAutoExpRun, CreateEditAndRunThroughTheMenus)
{
    const std::string made = (folder / "out" / "made.aet").string();
    // The template is run once as created and once as edited. Saving the edit over the existing
    // file raises the replace question, which the Yes answers.
    ASSERT_EQ(
        RunScript("trigger &File/Auto Export/&Create...\n"
                  "form TAutoExpEditor CreateOffSource=click OffSourceEdit=Made ExpFNameEdit=\"" +
                  Demo("DemoExport.dgt") +
                  "\" SaveBtn=click OK\n"
                  "file " +
                  made + "\n" + OpenRun() + "trigger AutoExpRun\nfile " + made +
                  "\n"
                  "trigger &File/Auto Export/&Edit...\nfile " +
                  made +
                  "\n"
                  "form TAutoExpEditor UseThis=click OutputFName=renamed SaveBtn=click OK\n"
                  "file " +
                  made +
                  "\n"
                  "box Yes\n"
                  "trigger AutoExpRun\nfile " +
                  made +
                  "\n"
                  "quit\n"),
        0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_NE(log.find("form|TAutoExpEditor|Auto Export Template Editor|OK"), std::string::npos)
        << log;
    // The folder name Made comes from OffSourceEdit. The first export takes the data file's name
    // and the second the one typed into OutputFName, so both files exist at the end.
    const fs::path first = folder / "demo" / "Made" / "DemoRun.exd";
    const fs::path second = folder / "demo" / "Made" / "renamed.exd";
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{"Exported DemoRun.stf to " + first.string(),
                                        made + " already exists.\nDo you want to replace it?",
                                        "Exported DemoRun.stf to " + second.string()}))
        << log;
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
}

// A template that starts a program: asked once, then started with the ".exd" path; the box
// joins both messages with " and ".
TEST_F(TAutoExpRun, ProgramRunsOnceConfirmedWithTheExdPath)
{
    const fs::path out = folder / "out" / "argv";
    const fs::path program = folder / "out" / "my tool";
    // The tool writes its first argument to a temporary name and then renames it, so the result is
    // complete as soon as it exists; the wait at the end of the test depends on that. The space in
    // the tool's name means its path must not be split when it is started.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << out.string() << ".tmp'\nmv '"
                           << out.string() << ".tmp' '" << out.string() << "'\n";
    fs::permissions(program, fs::perms::owner_all);
    const std::string made = (folder / "out" / "tool.aet").string();
    const fs::path exd = folder / "demo" / "DemoRun.exd";
    // Both runs use the same template, but the script answers just one question. A second question
    // would show up as an extra entry in the list of boxes.
    ASSERT_EQ(RunScript("trigger &File/Auto Export/&Create...\n"
                        "form TAutoExpEditor CreateOffSource=click RunProg=1 RunProgEdit=\"" +
                        program.string() +
                        "\" SaveBtn=click OK\n"
                        "file " +
                        made + "\n" + OpenRun() + "trigger AutoExpRun\nfile " + made +
                        "\nbox Yes\n"
                        "trigger AutoExpRun\nfile " +
                        made +
                        "\n"
                        "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    const std::string done = "Exported DemoRun.stf to " + exd.string() + " and " +
                             program.string() + " executed successfully";
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"The template " + made + " will start\n" +
                                                     program.string() + ". Run it?",
                                                 done, done}))
        << log;
    // The tool is a process of its own and may still be at work when QyrLog has quit. The wait
    // ends as soon as the file exists and gives up after 3000 * 10 ms, which is 30 seconds.
    for (int i = 0; i < 3000 && !fs::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ReadFile(out), exd.string());
}

} // namespace
