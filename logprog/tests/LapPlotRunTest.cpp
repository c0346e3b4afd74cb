// QyrLog run as a process offscreen: Graph > Lap Plot on a file without laps and on the demo
// run, a lap added in the lap plot setup by its keys, the difference band switched on.
#include "logprog/tests/QyrLogRunFixture.h"

#include "platform/os/DynamicLibrary.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/VelmoraTree.h"

#include <QImage>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using qyr::tests::Fields;
using qyr::tests::Process;
using qyr::tests::ReadFile;

namespace {

class LapPlotRun : public qyr::tests::QyrLogRunFixture
{
};

TEST_F(LapPlotRun, WarnsWithoutLapsThenPlotsTheDemoLaps)
{
    qyr::samples::TestLogContents plain;
    plain.runTime = 20000;
    qyr::samples::TestChannel rpm;
    rpm.name = "Engine Speed";
    rpm.rateIndex = 6;
    rpm.maximum = 8000;
    for (int i = 0; i < 200; ++i)
        rpm.raw.push_back(1000 + i * 20);
    plain.channels = {rpm};
    const fs::path noLaps = folder / "No Laps.stf";
    ASSERT_TRUE(qyr::samples::WriteTestLog(noLaps.string(), plain));
    const fs::path demo = folder / qyr::samples::DemoRunName;
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(qyr::samples::DemoRunTree(), demo.string()));

    // The demo run's laps: the file's root, then its laps; the second lap is the fastest, the
    // base and current at first, so Up and Space add the first one.
    ASSERT_EQ(RunScript("trigger Open\nfile " + noLaps.string() +
                        "\nform TGraphSetup OK\n"
                        "trigger LapPlot\nbox OK\n"
                        "mark demo\n"
                        "trigger Open\nfile " +
                        demo.string() +
                        "\nlet CalcMaths 20000\nform TGraphSetup GraphLinesTwo=1 "
                        "GChan1=\"Engine Speed\" GChan2=Throttle OK\n"
                        "trigger PvD\n"
                        "trigger LapPlot\n"
                        "type LPTreeView \\{Up}\\{Space}\n"
                        "trigger ShowTD\n"
                        "grab " +
                        (folder / "lapplot.png").string() +
                        "\n"
                        "dump " +
                        (folder / "dump").string() + "\nquit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    const size_t warning = log.find("This file does not contain any laps and cannot be used ");
    ASSERT_NE(warning, std::string::npos) << log;
    EXPECT_LT(warning, log.find("mark|demo"));
    EXPECT_NE(log.find("as the basis for a lap plot."), std::string::npos);

    // The setup is open beside the graph, which is in lap plot mode against distance.
    const std::string dump = ReadFile(folder / "dump");
    EXPECT_NE(dump.find("TLPSetup|Lap Plot Setup"), std::string::npos) << dump;
    const auto graphs = Lines("graph");
    ASSERT_EQ(graphs.size(), 2u) << dump;
    const auto lapGraph = std::find_if(graphs.begin(), graphs.end(), [](const auto& fields) {
        return std::find(fields.begin(), fields.end(), "mode=distance,real,lap") != fields.end();
    });
    EXPECT_NE(lapGraph, graphs.end()) << dump;

    // The tree: the fastest lap with "**" is the base, the first lap added.
    const auto laps = Lines("lapplot");
    ASSERT_GE(laps.size(), 3u) << dump;
    EXPECT_EQ(laps[0][1], qyr::samples::DemoRunName);
    ASSERT_EQ(laps[2].size(), 3u);
    EXPECT_EQ(laps[2][1].substr(0, 4), "  **");
    EXPECT_EQ(laps[2][2], "base");
    ASSERT_EQ(laps[1].size(), 3u);
    EXPECT_EQ(laps[1][2], "added");

    // The values panel has the band's row: the band is on.
    const auto values = Lines("graph-values");
    bool band = false;
    for (const auto& line : values)
        for (const auto& field : line)
            band = band || field.rfind("Time Diff=", 0) == 0;
    EXPECT_TRUE(band) << dump;
    const QImage picture((folder / "lapplot.png").string().c_str());
    EXPECT_FALSE(picture.isNull());
}

} // namespace
