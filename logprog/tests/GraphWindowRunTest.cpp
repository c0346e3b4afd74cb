// QyrLog run as a process offscreen: File > Open on a generated data file, the graph setup
// answered by the scripted UI, and what the graph window leaves in the dump and the picture.
#include "logprog/tests/QyrLogRunFixture.h"

#include "logprog/model/LogSettings.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/Registry.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/LogFileReader.h"
#include "tools/samples/VelmoraTree.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

namespace fs = std::filesystem;
using qyr::tests::Fields;
using qyr::tests::Process;
using qyr::tests::ReadFile;
using qyr::tests::VlmDump;

namespace {

class TMainGraphRun : public qyr::tests::QyrLogRunFixture
{
protected:
    void SetUp() override
    {
        QyrLogRunFixture::SetUp();
        if (HasFatalFailure())
            return;
        data = folder / "Run 1.stf";
        ASSERT_TRUE(qyr::samples::WriteTestLog(data.string(), Contents()));
    }

    static qyr::samples::TestLogContents Contents()
    {
        qyr::samples::TestLogContents c;
        c.runTime = 20000;
        const char* names[] = {"Engine Speed", "Throttle", "Lateral G"};
        for (int k = 0; k < 3; ++k) {
            qyr::samples::TestChannel channel;
            channel.name = names[k];
            channel.rateIndex = 6; // 100 ms
            channel.maximum = 1000;
            for (int i = 0; i < 200; ++i)
                channel.raw.push_back(100 + (i * (k + 3) * 7) % 800);
            c.channels.push_back(channel);
        }
        return c;
    }

    std::optional<int> Run(const std::string& setupAnswer)
    {
        return RunScript("trigger Open\nfile " + data.string() + "\n" + setupAnswer + "\ngrab " +
                         (folder / "graph.png").string() + "\ndump " + (folder / "dump").string() +
                         "\nquit\n");
    }

    // The dump's lines after the one that starts with heading, up to the next heading.
    std::vector<std::string> Section(const std::string& heading) const
    {
        std::vector<std::string> lines;
        std::istringstream dump(ReadFile(folder / "dump"));
        bool inside = false;
        for (std::string line; std::getline(dump, line);) {
            if (line == heading) {
                inside = true;
                continue;
            }
            if (inside && line.rfind("  ", 0) != 0)
                break;
            if (inside)
                lines.push_back(line.substr(2));
        }
        return lines;
    }

    fs::path data;
};

TEST_F(TMainGraphRun, OpenAndSetUpThreePlots)
{
    ASSERT_EQ(Run("form TGraphSetup GraphLinesThree=1 GChan1=\"Engine Speed\" GChan2=Throttle "
                  "GChan3=\"Lateral G\" OK"),
              0);
    const auto children = Section("mdi children");
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(Fields(children[0])[0], "TMainGraph");
    EXPECT_EQ(Fields(children[0])[1], data.string());

    const auto graphs = Lines("graph");
    ASSERT_EQ(graphs.size(), 1u);
    const auto& g = graphs[0];
    EXPECT_EQ(g[1], data.string());
    EXPECT_EQ(g[2], "Ready=1");
    EXPECT_EQ(g[4], "NumLines=3");
    EXPECT_EQ(g[5], "plot1=Engine Speed y=0..100");
    EXPECT_EQ(g[6], "plot2=Throttle y=0..100");
    EXPECT_EQ(g[7], "plot3=Lateral G y=0..100");
    EXPECT_EQ(g.back(), "files=" + data.string() + ":1");

    // The first three used line colours are all drawn.
    const QImage picture(QString::fromStdString((folder / "graph.png").string()));
    ASSERT_FALSE(picture.isNull());
    std::set<QRgb> seen;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            seen.insert(picture.pixel(x, y) & 0xFFFFFF);
    int drawn = 0;
    for (const auto& slot : qyr::logmodel::DefaultLineColours()) {
        if (!slot.used || drawn == 3)
            continue;
        const uint32_t c = slot.colour; // 0x00BBGGRR
        const QRgb rgb =
            qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)) & 0xFFFFFF;
        EXPECT_TRUE(seen.count(rgb)) << std::hex << c;
        ++drawn;
    }
    EXPECT_EQ(drawn, 3);
}

TEST_F(TMainGraphRun, SetupCancelLeavesNoWindow)
{
    ASSERT_EQ(Run("form TGraphSetup Cancel"), 0);
    EXPECT_TRUE(Section("mdi children").empty());
    EXPECT_TRUE(Lines("graph").empty());
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("form|TGraphSetup|Graph Setup|Cancel"), std::string::npos) << log;
}

// The cursor key and the zoom commands in the running program on the demo run.
TEST_F(TMainGraphRun, CursorKeyZoomAndDistanceModeOnTheDemoRun)
{
    const fs::path demo = folder / qyr::samples::DemoRunName;
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoRunTree(), demo.string()));
    ASSERT_EQ(
        RunScript(
            "trigger Open\nfile " + demo.string() +
            "\nlet CalcMaths 20000\nform TGraphSetup GraphLinesThree=1 GChan1=\"Engine Speed\" "
            "GChan2=Throttle GChan3=\"Lateral G\" OK\n"
            "type GPaper \\{Shift+Right}\n"
            "trigger ZoomIn\n"
            "dump " +
            (folder / "zooming").string() +
            "\n"
            "trigger PvD\n"
            "dump " +
            (folder / "distance").string() + "\nquit\n"),
        0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;

    const auto graphs = Lines("graph", "zooming");
    ASSERT_EQ(graphs.size(), 1u);
    std::map<std::string, std::string> g;
    for (const auto& field : graphs[0])
        if (const auto eq = field.find('='); eq != std::string::npos)
            g[field.substr(0, eq)] = field.substr(eq + 1);
    const int resolution = std::stoi(g["resolution"]);
    ASSERT_GT(resolution, 0);
    EXPECT_EQ(g["cursor"], std::to_string(10 * resolution));
    EXPECT_EQ(g["status"], "Plot vs. Time;Real Values;Standard;Show Plotted;;;Set x Zoom Start");
    // While the zoom waits for its edges the setup and zoom commands are off.
    for (const char* name : {"Graph", "ZoomOut", "ZoomIn", "Expand"}) {
        const auto items = Lines(name, "zooming");
        ASSERT_FALSE(items.empty()) << name;
        EXPECT_NE(std::find(items[0].begin(), items[0].end(), "enabled=0"), items[0].end()) << name;
    }
    EXPECT_EQ(Lines("Graph", "zooming")[0][1], "&Graph Setup...");

    const auto distance = Lines("graph", "distance");
    ASSERT_EQ(distance.size(), 1u);
    bool found = false;
    for (const auto& field : distance[0])
        found = found || field.rfind("status=Plot vs. Distance;", 0) == 0;
    EXPECT_TRUE(found) << ReadFile(folder / "distance");
    const auto pvd = Lines("PvD", "distance");
    ASSERT_FALSE(pvd.empty());
    EXPECT_NE(std::find(pvd[0].begin(), pvd[0].end(), "checked=1"), pvd[0].end());
}

// A channel before the demo run's distance renamed "Distance": the running program says so as
// the file opens and rewrites no channel's samples, so neither File > Save after Maths >
// Recalculate (over the user's file) nor File > Save As writes any sample other than read.
TEST_F(TMainGraphRun, ASecondDistanceIsToldAndNoSampleOfItIsSaved)
{
    const fs::path demo = folder / qyr::samples::DemoRunName;
    const fs::path copy = folder / "copy.stf";
    qyr::samples::VlmNode tree = qyr::samples::DemoRunTree();
    qyr::samples::VlmNode* lateral = qyr::samples::FindNode(tree, "channel:Lateral G");
    ASSERT_TRUE(lateral);
    lateral->Set(qyr::samples::Text(1002, "Distance"));
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(tree, demo.string()));
    const fs::path maths = folder / qyr::samples::DemoMathsName;
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoMathsTree(), maths.string()));
    qyr::os::Registry((folder / "registry.db").string())
        .WriteValue("\\Software\\Zelk\\Vorn99\\Maths", "Library",
                    qyr::os::RegistryValue::Text(maths.string()));
    const qyr::samples::LogFileContents written = qyr::samples::ReadLogFile(demo.string());
    ASSERT_TRUE(written.ok) << written.error;
    ASSERT_EQ(RunScript("trigger Open\nfile " + demo.string() +
                        "\nlet CalcMaths 20000\nbox OK\n"
                        "form TGraphSetup GChan1=\"Engine Speed\" OK\n"
                        "trigger &Maths/&Recalculate\n"
                        "form TMathsSelector AllBtn=click OKBtn=click OK\n"
                        "let CalcMaths 20000\n"
                        "trigger FileSave\n"
                        "trigger File/Save As...\nfile " +
                        copy.string() + "\ndump " + (folder / "dump").string() + "\nquit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    std::vector<std::vector<std::string>> boxes;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("box|", 0) == 0)
            boxes.push_back(Fields(line));
    ASSERT_EQ(boxes.size(), 1u) << log;
    // Both channels of the name are left out and named as the file opens.
    EXPECT_NE(boxes[0][2].find("channel \"Distance\": 2 channels have this name"),
              std::string::npos)
        << log;
    // The graph has no distance to show.
    const auto header = Lines("graph-header");
    ASSERT_EQ(header.size(), 1u) << ReadFile(folder / "dump");
    for (const std::string& cell : header[0])
        EXPECT_NE(cell.rfind("Dist: ", 0), 0u) << cell;
    for (const fs::path& file : {demo, copy}) {
        SCOPED_TRACE(file.string());
        const qyr::samples::LogFileContents saved = qyr::samples::ReadLogFile(file.string());
        ASSERT_TRUE(saved.ok) << saved.error;
        for (const char* input : {"LatG In", "Dist In", "Yaw In"}) {
            ASSERT_TRUE(saved.Source(input)) << input;
            EXPECT_TRUE(saved.Source(input)->bytes == written.Source(input)->bytes) << input;
        }
    }
}

// Insert Marker on the demo run, then the close road: a save that fails keeps the window and
// says why; a save that works stores the new marker and leaves the run time alone.
TEST_F(TMainGraphRun, InsertMarkerThenSaveOnCloseFailingAndWorking)
{
    const fs::path demo = folder / qyr::samples::DemoRunName;
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoRunTree(), demo.string()));
    // Neither root nor anyone else can save there: a read-only folder, and the name taken by
    // a folder.
    const fs::path locked = folder / "locked";
    fs::create_directories(locked / "saved.stf");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path saved = folder / "saved.stf";
    const auto result =
        RunScript("trigger Open\nfile " + demo.string() +
                  "\nlet CalcMaths 20000\nform TGraphSetup GChan1=\"Engine Speed\" OK\n"
                  "type GPaper \\{Right}\\{Right}\\{Right}\n"
                  "trigger InsMarker\n"
                  "dump " +
                  (folder / "inserted").string() +
                  "\n"
                  "trigger WindowClose1\nbox Yes\nfile " +
                  (locked / "saved.stf").string() +
                  "\n"
                  "dump " +
                  (folder / "refused").string() +
                  "\n"
                  "trigger WindowClose1\nbox Yes\nfile " +
                  saved.string() +
                  "\n"
                  "dump " +
                  (folder / "dump").string() + "\nquit\n");
    fs::permissions(locked, fs::perms::owner_all);
    ASSERT_EQ(result, 0);
    const std::string log = ReadFile(folder / "log");

    const auto inserted = Lines("graph", "inserted");
    ASSERT_EQ(inserted.size(), 1u) << log;
    EXPECT_EQ(inserted[0][3], "Modified=1");
    std::string cursor;
    for (const auto& field : inserted[0])
        if (field.rfind("cursor=", 0) == 0)
            cursor = field.substr(7);
    ASSERT_FALSE(cursor.empty());
    EXPECT_NE(cursor, "0");
    // The values panel shows the header and the plotted channel at the cursor.
    const auto header = Lines("graph-header", "inserted");
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0][1].rfind("Time: ", 0), 0u) << header[0][1];
    EXPECT_EQ(header[0][2].rfind("Dist: ", 0), 0u) << header[0][2];
    // The new marker starts a lap that ends at the demo's first beacon.
    EXPECT_EQ(header[0][3].rfind("Lap 1: 0:34.9", 0), 0u) << header[0][3];
    const auto values = Lines("graph-values", "inserted");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0][1].rfind("Engine Speed=", 0), 0u) << values[0][1];

    // The refused save: the library's error, and the graph still open with its changes.
    std::vector<std::vector<std::string>> boxes;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("box|", 0) == 0)
            boxes.push_back(Fields(line));
    ASSERT_EQ(boxes.size(), 3u) << log;
    EXPECT_NE(boxes[1][2], "");
    EXPECT_NE(std::find(boxes[1].begin(), boxes[1].end(), "Error"), boxes[1].end()) << log;
    const auto refused = Lines("graph", "refused");
    ASSERT_EQ(refused.size(), 1u) << log;
    EXPECT_EQ(refused[0][3], "Modified=1");
    EXPECT_TRUE(Lines("graph").empty()) << log; // closed after the save that worked

    // The saved file: one custom marker at the cursor, the run time as it was.
    const std::string tree =
        VlmDump(qyr::os::ProgramFolder(), saved, folder / "tree").value_or("vlmtool failed");
    EXPECT_NE(tree.find("1018 = 240000"), std::string::npos) << tree.substr(0, 400);
    // Each item 137 as (source, time).
    std::vector<std::pair<std::string, std::string>> markers;
    std::istringstream items(tree);
    bool in137 = false;
    for (std::string line; std::getline(items, line);) {
        if (line.find(" type ") != std::string::npos) {
            in137 = line.find("type 137[") != std::string::npos;
            if (in137)
                markers.emplace_back();
            continue;
        }
        const auto value = [&](const char* id) {
            const std::string key = std::string(id) + " = ";
            const size_t at = line.find(key);
            return at == std::string::npos ? std::string() : line.substr(at + key.size());
        };
        if (in137 && !value("1074").empty())
            markers.back().first = value("1074");
        if (in137 && !value("1018").empty())
            markers.back().second = value("1018");
    }
    int custom = 0;
    for (const auto& [source, time] : markers) {
        if (source != "3")
            continue;
        ++custom;
        EXPECT_EQ(time, cursor);
    }
    EXPECT_EQ(custom, 1) << tree;
}

// The quit asks each changed graph what Window > Close asks, once a file (the file table's
// question for the notes is not asked after it): No ends the program and leaves the file as it
// was, a cancelled save keeps the program and the graph's changes, Yes saves; a graph with
// nothing changed is asked nothing.
TEST_F(TMainGraphRun, QuitAsksAboutAChangedGraphAsItsCloseDoes)
{
    const fs::path demo = folder / qyr::samples::DemoRunName;
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoRunTree(), demo.string()));
    const std::string original = ReadFile(demo);
    const fs::path saved = folder / "saved.stf";
    const std::string open = "trigger Open\nfile " + demo.string() +
                             "\nlet CalcMaths 20000\nform TGraphSetup GChan1=\"Engine Speed\" OK\n";
    const std::string insert = "type GPaper \\{Right}\\{Right}\\{Right}\ntrigger InsMarker\n";
    const std::string notes = "trigger &File/&Notes...\nform TNotesForm Notes=\"Wet track\" OK\n";
    const std::string recalculate = "trigger &Maths/&Recalculate\n"
                                    "form TMathsSelector AllBtn=click OKBtn=click OK\n"
                                    "let CalcMaths 20000\n";
    const std::string stays = "dump " + (folder / "stays").string() + "\n";
    const std::string question = "Save changes to this data file?";
    // The file table's question, for a change of the notes alone (as before).
    const std::string tableQuestion = "Save changes to " + demo.string() + "?";
    struct Case
    {
        const char* name;
        std::string steps;
        // The boxes' texts and answers, in order.
        std::vector<std::pair<std::string, std::string>> boxes;
        bool savedAs = false;
        bool keptOpenOnce = false;
        bool withLibrary = false;
    } cases[] = {
        {"nothing changed", open + "trigger Exit1\n", {}},
        {"marker, No", open + insert + "trigger Exit1\nbox No\n", {{question, "No"}}},
        {"marker, the save cancelled, then No",
         open + insert + "trigger Exit1\nbox Yes\nfile cancel\n" + stays + "quit\nbox No\n",
         {{question, "Yes"}, {question, "No"}},
         false,
         true},
        {"marker, Yes",
         open + insert + "trigger Exit1\nbox Yes\nfile " + saved.string() + "\n",
         {{question, "Yes"}},
         true},
        // One question a file: the graph's No covers the notes' change too.
        {"marker and notes, No",
         open + insert + notes + "trigger Exit1\nbox No\n",
         {{question, "No"}}},
        // Window > Close in the same state asks the same, once.
        {"marker and notes, Window > Close, No",
         open + insert + notes + "trigger WindowClose1\nbox No\nquit\n",
         {{question, "No"}}},
        {"notes alone, No", open + notes + "trigger Exit1\nbox No\n", {{tableQuestion, "No"}}},
        {"nothing changed, the close box", open + "quit\n", {}},
        // A quit signal closes the window as the user would: the same question.
        {"marker, SIGTERM, No", open + insert + "quits 100 SIGTERM\nbox No\n", {{question, "No"}}},
        {"maths channels added by Recalculate, No",
         open + recalculate + "quit\nbox No\n",
         {{question, "No"}},
         false,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withLibrary) {
            const fs::path maths = folder / qyr::samples::DemoMathsName;
            ASSERT_TRUE(
                qyr::samples::WriteVelmoraTree(qyr::samples::DemoMathsTree(), maths.string()));
            qyr::os::Registry((folder / "registry.db").string())
                .WriteValue("\\Software\\Zelk\\Vorn99\\Maths", "Library",
                            qyr::os::RegistryValue::Text(maths.string()));
        }
        fs::remove(folder / "stays");
        fs::remove(folder / "log");
        fs::remove(saved);
        ASSERT_EQ(RunScript(c.steps), 0);
        const std::string log = ReadFile(folder / "log");
        EXPECT_EQ(log.find("error|"), std::string::npos) << log;
        EXPECT_EQ(log.find("unscripted"), std::string::npos) << log;
        std::vector<std::pair<std::string, std::string>> boxes;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("box|", 0) == 0) {
                const auto f = Fields(line);
                boxes.emplace_back(f.size() > 2 ? f[2] : "", f.back());
            }
        EXPECT_EQ(boxes, c.boxes) << log;
        // Only Yes and a save write: the file opened is left as it was.
        EXPECT_EQ(ReadFile(demo), original);
        EXPECT_EQ(fs::exists(saved), c.savedAs);
        if (c.keptOpenOnce) {
            // The cancelled save: the program and the graph with its changes are still there.
            const auto graph = Lines("graph", "stays");
            EXPECT_EQ(graph.size(), 1u) << log;
            if (!graph.empty())
                EXPECT_EQ(graph[0][3], "Modified=1");
        }
    }
}

// Overlays on the demo run: "Add File..." then Cancel gives the file back; with OK and a channel
// of it the graph holds it and the shift menu lists it once.
TEST_F(TMainGraphRun, OverlayEditorAddFileCancelAndOk)
{
    const fs::path demo = folder / qyr::samples::DemoRunName;
    const fs::path demo2 = folder / qyr::samples::DemoRun2Name;
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoRunTree(), demo.string()));
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoRun2Tree(), demo2.string()));
    ASSERT_EQ(
        RunScript("trigger Open\nfile " + demo.string() +
                  "\nlet CalcMaths 20000\nform TGraphSetup GChan1=\"Engine Speed\" OK\n"
                  "trigger Overlay\nform TOverlayEd AFile=click Cancel\nfile " +
                  demo2.string() +
                  "\nlet CalcMaths 20000\n"
                  "dump " +
                  (folder / "cancelled").string() +
                  "\n"
                  "trigger Overlay\nform TOverlayEd AFile=click AvailChan=Throttle OK\nfile " +
                  demo2.string() +
                  "\nlet CalcMaths 20000\n"
                  "dump " +
                  (folder / "dump").string() + "\nquit\n"),
        0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("unused|"), std::string::npos) << log;
    const auto cancelled = Lines("graph", "cancelled");
    ASSERT_EQ(cancelled.size(), 1u) << log;
    EXPECT_EQ(cancelled[0].back(), "files=" + demo.string() + ":1");
    EXPECT_EQ(cancelled[0][5], "plot1=Engine Speed y=0..100");

    const auto graphs = Lines("graph");
    ASSERT_EQ(graphs.size(), 1u);
    EXPECT_EQ(graphs[0][5], "plot1=Engine Speed,Throttle y=0..100");
    EXPECT_EQ(graphs[0].back(), "files=" + demo.string() + ":1," + demo2.string() + ":1");
    int listed = 0;
    std::istringstream dump(ReadFile(folder / "dump"));
    for (std::string line; std::getline(dump, line);)
        listed += line.find("MainShiftOverlay") != std::string::npos &&
                  line.find("|" + demo2.string() + "|") != std::string::npos;
    EXPECT_EQ(listed, 1) << ReadFile(folder / "dump");
}

} // namespace
