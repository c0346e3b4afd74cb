// QyrLog run as a process offscreen: File > Open on a generated data file, the graph setup
// answered by the scripted UI, and what the graph window leaves in the dump and the picture.
#include "QyrProProcess.h"

#include "logprog/model/LogSettings.h"
#include "os/DynamicLibrary.h"
#include "samples/DemoLogFiles.h"
#include "samples/VelmoraTree.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

namespace fs = std::filesystem;
using qyr::tests::Fields;
using qyr::tests::Process;
using qyr::tests::ReadFile;

namespace {

class TMainGraphRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const fs::path bin = qyr::os::ProgramFolder();
        folder = fs::temp_directory_path() /
                 ("qyrlog-graph-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "program");
        for (const char* file : {"QyrLog", "libqyrplatform.so", "libvelmora.so"})
            fs::copy_file(bin / file, folder / "program" / file);
        data = folder / "Run 1.stf";
        ASSERT_TRUE(qyr::samples::WriteTestLog(data.string(), Contents()));
    }
    void TearDown() override { fs::remove_all(folder); }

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
                         (folder / "graph.png").string() + "\ndump " +
                         (folder / "dump").string() + "\nquit\n");
    }
    std::optional<int> RunScript(const std::string& script)
    {
        std::ofstream(folder / "script") << script;
        Process program({(folder / "program" / "QyrLog").string()},
                        {"QT_QPA_PLATFORM=offscreen",
                         "QYR_REGISTRY=" + (folder / "registry.db").string(),
                         "QYR_PROGRAM_DIR=" + (folder / "program").string(),
                         "QYR_UI_SCRIPT=" + (folder / "script").string(),
                         "QYR_UI_LOG=" + (folder / "log").string()});
        if (!program.Started())
            return std::nullopt;
        return program.Wait();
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
    std::vector<std::vector<std::string>> Lines(const std::string& kind,
                                                const std::string& file = "dump") const
    {
        std::vector<std::vector<std::string>> lines;
        std::istringstream dump(ReadFile(folder / file));
        for (std::string line; std::getline(dump, line);) {
            auto fields = Fields(line);
            while (!fields.empty() && !fields[0].empty() && fields[0][0] == ' ')
                fields[0].erase(0, 1); // a menu item's line is indented
            if (fields[0] == kind)
                lines.push_back(fields);
        }
        return lines;
    }

    fs::path folder;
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
        const QRgb rgb = qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)) & 0xFFFFFF;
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
    ASSERT_EQ(RunScript("trigger Open\nfile " + demo.string() +
                        "\nlet CalcMaths 20000\nform TGraphSetup GraphLinesThree=1 GChan1=\"Engine Speed\" "
                        "GChan2=Throttle GChan3=\"Lateral G\" OK\n"
                        "type GPaper \\{Shift+Right}\n"
                        "trigger ZoomIn\n"
                        "dump " + (folder / "zooming").string() + "\n"
                        "trigger PvD\n"
                        "dump " + (folder / "distance").string() + "\nquit\n"),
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
        EXPECT_NE(std::find(items[0].begin(), items[0].end(), "enabled=0"), items[0].end())
            << name;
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

} // namespace
