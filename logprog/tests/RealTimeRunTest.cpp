// QyrLog run as a process offscreen beside the automation server's stand-in (vo95sim): the
// hidden Real-time and Playback commands reached by their action names.
#include "logprog/tests/QyrLogRunFixture.h"

#include "platform/os/Registry.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using qyr::tests::Process;
using qyr::tests::ReadFile;

namespace {

class RealTimeRun : public qyr::tests::QyrLogRunFixture
{
protected:
    // vo95sim on the socket the program looks for (XDG_RUNTIME_DIR is the fixture's), its
    // calls logged to folder/vo95.log.
    void StartServer(std::vector<std::string> options = {})
    {
        const fs::path socket = sockets.Path() / "qyr" / "vo95";
        std::vector<std::string> arguments{(bin / "vo95sim").string(), "--socket", socket.string(),
                                           "--log", (folder / "vo95.log").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        server.emplace(arguments, std::vector<std::string>{});
        ASSERT_TRUE(server->Started());
        for (int i = 0; i < 500 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(socket)) << "vo95sim did not start";
    }
    void TearDown() override
    {
        if (server) {
            server->Signal(SIGTERM);
            server->Wait(std::chrono::seconds(10));
        }
        QyrLogRunFixture::TearDown();
    }
    std::vector<std::string> Calls() const
    {
        std::vector<std::string> calls;
        std::istringstream log(ReadFile(folder / "vo95.log"));
        for (std::string line; std::getline(log, line);)
            calls.push_back(line.substr(0, line.find(' ')));
        return calls;
    }
    size_t Count(const std::string& method) const
    {
        const auto calls = Calls();
        return size_t(std::count(calls.begin(), calls.end(), method));
    }
    // Polls the call log until method has been called count times (false if it never is).
    bool CallsReach(const std::string& method, size_t count) const
    {
        for (int i = 0; i < 6000 && Count(method) < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Count(method) >= count;
    }
    void KeepPicture(const std::string& name) const
    {
        std::error_code ignored;
        fs::copy_file(folder / name, fs::current_path() / name,
                      fs::copy_options::overwrite_existing, ignored);
    }

    std::optional<Process> server;
};

// Real-time > Connect: the setup dialog with three plots, then a plot that draws and scrolls.
TEST_F(RealTimeRun, ConnectDrawsThreeBandsThatScroll)
{
    StartServer({"--periods", "10,20,50,100,20,20"});
    const std::string first = (folder / "RealTime1.png").string();
    const std::string second = (folder / "RealTime2.png").string();
    // The plot is grabbed once the program has asked for ten samples, and again once it has
    // asked for fifteen more, however long a busy machine takes for them.
    const fs::path plotted = folder / "plotted";
    const fs::path more = folder / "more";
    const auto program = StartScript("trigger RTConnect\n"
                                     "form TRTSetup GraphLinesThree=1 GChan2=Throttle GChan3=Gear "
                                     "OrgChan=Speed PlotNum2=1 OrgChan=Boost PW=5 OK\n"
                                     "exists " +
                                     plotted.string() +
                                     " 120000\n"
                                     "grab " +
                                     first +
                                     "\n"
                                     "exists " +
                                     more.string() +
                                     " 120000\n"
                                     "grab " +
                                     second +
                                     "\n"
                                     "dump " +
                                     (folder / "dump").string() +
                                     "\n"
                                     "trigger RTDisconnect\n"
                                     "quit\n");
    ASSERT_TRUE(program->Started());
    ASSERT_TRUE(CallsReach("ParamList", 10)) << ReadFile(folder / "log");
    std::ofstream(plotted) << "";
    for (int i = 0; i < 6000 && !fs::exists(first); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(CallsReach("ParamList", Count("ParamList") + 15)) << ReadFile(folder / "log");
    std::ofstream(more) << "";
    ASSERT_EQ(program->Wait(), 0);
    KeepPicture("RealTime1.png");
    KeepPicture("RealTime2.png");
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("box|"), std::string::npos) << log;
    EXPECT_EQ(log.find("error"), std::string::npos) << log;
    QImage one(QString::fromStdString(first)), two(QString::fromStdString(second));
    ASSERT_FALSE(one.isNull());
    EXPECT_NE(one, two) << "the plot moved on";
    EXPECT_EQ(Count("ConnectToECU"), 1u);
    EXPECT_EQ(Count("GetConfiguration"), 1u) << ReadFile(folder / "vo95.log");
    EXPECT_EQ(Count("AddParameters"), 1u);
    EXPECT_GT(Count("ParamList"), 20u);
    EXPECT_GE(Count("Tile"), 1u);
    EXPECT_GE(Count("DeleteParameters"), 1u);
    EXPECT_EQ(Count("Terminate"), 1u);
    EXPECT_NE(ReadFile(folder / "dump").find("automation|playback=0|glyph=19|realtime=1"),
              std::string::npos);
    // The registered channels: plot 1 Engine Speed and Speed, plot 2 Throttle and Boost, plot 3
    // Gear.
    EXPECT_NE(ReadFile(folder / "vo95.log").find("AddParameters 5 [120]"), std::string::npos);
}

// Playback > On and off again: tiled with the playback layout, the dump shows it on, then off.
TEST_F(RealTimeRun, PlaybackOnAndOff)
{
    StartServer();
    ASSERT_EQ(RunScript("trigger PBOn\n"
                        "dump " +
                        (folder / "dump").string() +
                        "\n"
                        "trigger PBOn\n"
                        "dump " +
                        (folder / "dump2").string() +
                        "\n"
                        "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("box|"), std::string::npos) << log;
    EXPECT_NE(ReadFile(folder / "dump").find("automation|playback=1|glyph=20|realtime=0"),
              std::string::npos);
    EXPECT_NE(ReadFile(folder / "dump2").find("automation|playback=0|glyph=19|realtime=0"),
              std::string::npos);
    EXPECT_EQ(Count("Tile"), 1u);
}

// Without the stand-in: playback says it cannot reach the server and stays off.
TEST_F(RealTimeRun, PlaybackWithoutServerStaysOff)
{
    ASSERT_EQ(RunScript("trigger PBOn\n"
                        "box OK\n"
                        "dump " +
                        (folder / "dump").string() +
                        "\n"
                        "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("Failed to open/setup Vo95 server."), std::string::npos) << log;
    EXPECT_NE(ReadFile(folder / "dump").find("automation|playback=0|glyph=19"), std::string::npos);
}

// Playback with the demo run and the second run as an overlay: both files registered once;
// closing the graph closes both ids.
TEST_F(RealTimeRun, PlaybackRegistersTheGraphsFilesAndClosesThem)
{
    WriteDemo();
    StartServer();
    const std::string run2 = (fs::path(run).parent_path() / qyr::samples::DemoRun2Name).string();
    ASSERT_EQ(
        RunScript("trigger Open\nfile " + run +
                  "\nlet CalcMaths 20000\nform TGraphSetup GChan1=\"Engine Speed\" OK\n"
                  "trigger Overlay\nform TOverlayEd AFile=click AvailChan=Throttle OK\nfile " +
                  run2 +
                  "\nlet CalcMaths 20000\n"
                  "trigger PBOn\n"
                  "trigger WindowClose1\n"
                  "dump " +
                  (folder / "dump").string() + "\nquit\n"),
        0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("box|"), std::string::npos) << log;
    const std::string calls = ReadFile(folder / "vo95.log");
    EXPECT_NE(calls.find("ConnectToFile \"" + run + "\" \"DemoRun.stf\""), std::string::npos)
        << calls;
    EXPECT_NE(calls.find("ConnectToFile \"" + run2 + "\" \"DemoRun2.stf\""), std::string::npos)
        << calls;
    EXPECT_EQ(Count("ConnectToFile"), 2u) << calls;
    EXPECT_NE(calls.find("CloseFile 0\nCloseFile 1\n"), std::string::npos) << calls;
}

// A server that refuses the second registration: one error box, and the program goes on.
TEST_F(RealTimeRun, PlaybackRegistrationFailureSaysSoOnce)
{
    WriteDemo();
    StartServer({"--fail", "ConnectToFile:1"});
    ASSERT_EQ(RunScript("trigger Open\nfile " + run +
                        "\nlet CalcMaths 20000\nform TGraphSetup OK\n"
                        "trigger PBOn\n"
                        "box OK\n"
                        "dump " +
                        (folder / "dump").string() + "\nquit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    size_t boxes = 0;
    for (size_t at = log.find("box|"); at != std::string::npos; at = log.find("box|", at + 1))
        ++boxes;
    EXPECT_EQ(boxes, 1u) << log;
    EXPECT_NE(log.find("Playback stopped for this graph"), std::string::npos) << log;
    EXPECT_FALSE(ReadFile(folder / "dump").empty());
}

// Start Logging, then Stop and Save Log: the stand-in writes the log and the program opens it.
TEST_F(RealTimeRun, LoggingSavesAndOpensTheLog)
{
    WriteDemo();
    StartServer();
    const std::string saved = (folder / "saved.stf").string();
    ASSERT_EQ(RunScript("trigger RTConnect\n"
                        "form TRTSetup OK\n"
                        "wait 1500\n"
                        "trigger RTStartLog\n"
                        "wait 1500\n"
                        "trigger RTStopLog\n"
                        "file " +
                        saved +
                        "\n"
                        "form TGraphSetup OK\n"
                        "dump " +
                        (folder / "dump").string() +
                        "\n"
                        "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_EQ(Count("StartLogging"), 1u);
    EXPECT_NE(ReadFile(folder / "vo95.log").find("SaveLog \"" + saved + "\""), std::string::npos);
    EXPECT_NE(ReadFile(folder / "dump").find(saved), std::string::npos) << "the log opened";
}

// A log the server cannot save: "Could not save log file.".
TEST_F(RealTimeRun, LogThatCannotBeSavedSaysSo)
{
    StartServer({"--save-fails"});
    ASSERT_EQ(RunScript("trigger RTConnect\n"
                        "form TRTSetup OK\n"
                        "trigger RTStartLog\n"
                        "trigger RTStopLog\n"
                        "file " +
                        (folder / "saved.stf").string() +
                        "\n"
                        "box OK\n"
                        "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_NE(log.find("Could not save log file."), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(folder / "saved.stf"));
}

// Playback tiled beside the automation server in the bottom half of the screen makes the main
// window smaller: the windows of its work area move inside the smaller area, the statistics
// placed at its bottom too.
TEST_F(RealTimeRun, PlaybackTiledSmallerKeepsTheWindowsInsideTheWorkArea)
{
    StartServer();
    WriteDemo();
    ASSERT_EQ(RunScript("trigger PBLayout1\nform TkzTiling Style2=1 Bottom=1 OK\n"
                        "trigger &File/&Open...\nfile " +
                        run +
                        "\nlet CalcMaths 20000\nform TGraphSetup OK\ntrigger Statistics\n"
                        "dump " +
                        (folder / "before").string() + "\ntrigger PBOn\ndump " +
                        (folder / "dump").string() + "\ntrigger PBOn\nquit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    EXPECT_EQ(log.find("box|"), std::string::npos) << log;
    const std::string before = ReadFile(folder / "before");
    const std::string after = ReadFile(folder / "dump");
    EXPECT_NE(after.find("automation|playback=1|"), std::string::npos) << after;
    const auto height = [](const std::string& dump) {
        int width = 0, high = 0;
        const size_t at = dump.find("\nworkarea|");
        if (at != std::string::npos)
            std::sscanf(dump.c_str() + at + 10, "%dx%d", &width, &high);
        return high;
    };
    EXPECT_LT(height(after), height(before)) << "the tiling left the work area as it was";
    for (const std::string* dump : {&before, &after}) {
        EXPECT_NE(dump->find("  TStats|Statistics - "), std::string::npos) << *dump;
        EXPECT_EQ(qyr::tests::WindowsOutsideWorkArea(*dump), "");
    }
}

// Real-time > Layout: the values chosen are stored under vo95.
TEST_F(RealTimeRun, LayoutIsStored)
{
    ASSERT_EQ(RunScript("trigger RTLayout\n"
                        "form TkzTiling Style2=1 Bottom=1 OK\n"
                        "trigger PBLayout1\n"
                        "form TkzTiling Style1=1 OK\n"
                        "quit\n"),
              0);
    const std::string log = ReadFile(folder / "log");
    EXPECT_EQ(log.find("error|"), std::string::npos) << log;
    qyr::os::Registry registry((folder / "registry.db").string());
    auto stored = [&](const char* name) {
        const auto value = registry.ReadValue("\\Software\\Zelk\\Vorn99\\vo95", name);
        return value ? value->AsInteger() : -1;
    };
    EXPECT_EQ(stored("RT_Tiling"), 2);
    EXPECT_EQ(stored("RT_HorV"), 3);
    EXPECT_EQ(stored("RT_Percent"), 50);
    EXPECT_EQ(stored("Tiling"), 1);
}

} // namespace
