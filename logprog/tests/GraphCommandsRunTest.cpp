// QyrLog run as a process offscreen on the demo run: the graph window's commands from the
// menus (print, update log file, setup extract) and graph templates saved and applied.
#include "logprog/tests/QyrLogRunFixture.h"

#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include "platform/os/DynamicLibrary.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qyr::tests::Fields;
using qyr::tests::ReadFile;
using qyr::tests::VlmDump;

namespace {

class GraphCommandsRun : public qyr::tests::QyrLogRunFixture
{
protected:
    void SetUp() override
    {
        QyrLogRunFixture::SetUp();
        if (HasFatalFailure())
            return;
        WriteDemo();
    }
    static std::string Open(const std::string& file, const std::string& setup)
    {
        return "trigger &File/&Open...\nfile " + file + "\nlet CalcMaths 20000\nform TGraphSetup " +
               setup + " OK\n";
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }
    std::vector<std::vector<std::string>> Boxes() const
    {
        std::vector<std::vector<std::string>> boxes;
        std::istringstream lines(ReadFile(folder / "log"));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("box|", 0) == 0)
                boxes.push_back(Fields(line));
        return boxes;
    }
};

// File > Print writes the graph; Graph > Setup > Update Log File into a folder that cannot
// take it says the library's error and leaves the graph modified.
TEST_F(GraphCommandsRun, PrintAndAFailedUpdateOfTheLogFile)
{
    const fs::path locked = folder / "locked";
    fs::create_directories(locked / "saved.stf");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const auto result =
        RunScript(Open(run, "GChan1=\"Engine Speed\"") +
                  "trigger &File/&Print...\n"
                  "trigger InsMarker\n"
                  "trigger Update\nfile " +
                  (locked / "saved.stf").string() + "\ndump " + Path("dump") + "\nquit\nbox No\n");
    fs::permissions(locked, fs::perms::owner_all);
    ASSERT_EQ(result, 0);
    const std::string log = ReadFile(folder / "log");
    ASSERT_TRUE(fs::exists(folder / "print.pdf")) << log;
    EXPECT_EQ(ReadFile(folder / "print.pdf").rfind("%PDF", 0), 0u);
    const auto boxes = Boxes();
    // Where the print went, then the failed update; the quit asks about the changes kept.
    ASSERT_EQ(boxes.size(), 3u) << log;
    EXPECT_EQ(boxes[0][2], "The pages were printed to the file " + Path("print.pdf")) << log;
    EXPECT_NE(std::find(boxes[1].begin(), boxes[1].end(), "Error"), boxes[1].end()) << log;
    EXPECT_NE(boxes[1][1], "") << log;
    EXPECT_EQ(boxes[2][2], "Save changes to this data file?") << log;
    EXPECT_EQ(boxes[2].back(), "No") << log;
    const auto graphs = Lines("graph");
    ASSERT_EQ(graphs.size(), 1u) << log;
    EXPECT_EQ(graphs[0][3], "Modified=1");
    EXPECT_FALSE(fs::exists(folder / "saved.stf"));
}

// Opening the run extracts its setup into the setup folder; Setup > Extract writes it where the
// user says and shows it in the editor; Graph > Setup > Edit views it.
TEST_F(GraphCommandsRun, SetupExtractedOnOpenAndFromTheMenus)
{
    const fs::path extracted = folder / "Extracted.stu";
    const auto result = RunScript(
        "trigger LoggerZoki\n" + Open(run, "GChan1=\"Engine Speed\"") + "dump " + Path("opened") +
        "\n"
        "trigger SExtract\nfile " +
        extracted.string() +
        "\n"
        "form TSetupEditor BtnClose=click Cancel\n"
        "trigger SetupEdit\n"
        "form TSetupEditor BtnClose=click Cancel\n"
        "grab " +
        Path("QyrLogSetupExtract.png") + "\ndump " + Path("dump") + "\nquit\n");
    ASSERT_EQ(result, 0);
    const std::string log = ReadFile(folder / "log");
    const fs::path automatic = folder / "program" / "Setup" / "Ex DemoRun.stu";
    EXPECT_TRUE(fs::exists(automatic)) << log;
    EXPECT_TRUE(fs::exists(extracted)) << log;
    const auto files = Lines("file", "log");
    ASSERT_GE(files.size(), 2u) << log;
    EXPECT_NE(std::find(files[1].begin(), files[1].end(), "Extract log file setup"), files[1].end())
        << log;
    std::vector<std::vector<std::string>> editors;
    for (const auto& form : Lines("form", "log"))
        if (form[1] == "TSetupEditor")
            editors.push_back(form);
    ASSERT_EQ(editors.size(), 2u) << log;
    EXPECT_EQ(editors[0][2], "Setup - Extracted.stu");
    EXPECT_EQ(editors[1][2], run); // the data file's own setup, viewed
    const std::string status = DumpLines("status|")[0];
    EXPECT_NE(status.find("Setup - Extracted.stu"), std::string::npos) << status;
    EXPECT_TRUE(Lines("box", "log").empty()) << log;
}

// Templates > Save on the demo run's graph, then Templates > Run on a graph of the second run:
// it shows the template's plots.
TEST_F(GraphCommandsRun, TemplateSavedFromOneRunAppliedToAnother)
{
    const fs::path dgt = folder / "Three plots.dgt";
    const std::string run2 = (folder / "demo" / qyr::samples::DemoRun2Name).string();
    const auto result = RunScript(
        Open(run,
             "GraphLinesThree=1 GChan1=\"Engine Speed\" GChan2=Throttle GChan3=\"Lateral G\"") +
        "trigger TemplateSave\nfile " + dgt.string() + "\n" +
        Open(run2, "GraphLinesOne=1 GChan1=Speed") + "dump " + Path("before") +
        "\ntrigger TemplateRun\nfile " + dgt.string() + "\ngrab " + Path("QyrLogTemplate.png") +
        "\ndump " + Path("dump") + "\nquit\n");
    ASSERT_EQ(result, 0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_TRUE(Lines("box", "log").empty()) << log;
    ASSERT_TRUE(fs::exists(dgt)) << log;
    auto graphOf = [this](const std::string& file, const std::string& dump) {
        for (const auto& g : Lines("graph", dump))
            if (g.size() > 1 && g[1] == file)
                return g;
        return std::vector<std::string>{};
    };
    const auto before = graphOf(run2, "before");
    ASSERT_FALSE(before.empty()) << log;
    EXPECT_EQ(before[4], "NumLines=1");
    const auto after = graphOf(run2, "dump");
    ASSERT_FALSE(after.empty()) << log;
    EXPECT_EQ(after[4], "NumLines=3");
    EXPECT_EQ(after[5].rfind("plot1=Engine Speed ", 0), 0u) << after[5];
    EXPECT_EQ(after[6].rfind("plot2=Throttle ", 0), 0u) << after[6];
    EXPECT_EQ(after[7].rfind("plot3=Lateral G ", 0), 0u) << after[7];
    // The library sees the template's items: 139 holding one 140 per window.
    const std::string tree =
        VlmDump(qyr::os::ProgramFolder(), dgt, folder / "tree").value_or("vlmtool failed");
    const size_t at139 = tree.find("139");
    ASSERT_NE(at139, std::string::npos) << tree.substr(0, 400);
    EXPECT_NE(tree.find("140", at139), std::string::npos) << tree.substr(0, 400);
    EXPECT_NE(tree.find("1076"), std::string::npos) << tree.substr(0, 400);
    std::error_code ignored;
    fs::copy_file(folder / "QyrLogTemplate.png", fs::current_path() / "QyrLogTemplate.png",
                  fs::copy_options::overwrite_existing, ignored);
}

// A note written by File > Notes is in the file once File > Save or Save As has written it: the
// quit then asks nothing more about the file, and the saved file holds the note.
TEST_F(GraphCommandsRun, NotesSavedAreNotAskedAboutAtTheQuit)
{
    const struct
    {
        const char* what;
        std::string opened, save, saved;
    } cases[] = {
        {"Save", Path("saved.stf"), "trigger &File/&Save\n", Path("saved.stf")},
        {"Save As", Path("opened.stf"),
         "trigger &File/Save &As...\nfile " + Path("other.stf") + "\n", Path("other.stf")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::copy_file(run, c.opened);
        ASSERT_EQ(RunScript(Open(c.opened, "") +
                            "trigger &File/&Notes...\n"
                            "form TNotesForm Notes=\"Wet track, new tyres\" OK\n" +
                            c.save + "quit\n"),
                  0);
        const std::string log = ReadFile(folder / "log");
        EXPECT_EQ(log.find("Save changes to"), std::string::npos) << log;
        EXPECT_EQ(log.find("error|"), std::string::npos) << log;
        EXPECT_NE(VlmDump(bin, c.saved, folder / "tree").value_or("").find("Wet track, new tyres"),
                  std::string::npos);
    }
}

} // namespace
