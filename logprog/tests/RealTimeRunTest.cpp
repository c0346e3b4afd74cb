// QyrLog run as a process offscreen beside the automation server's stand-in (vo95sim): the
// hidden Real-time and Playback commands reached by their action names.
#include "QyrLogRunFixture.h"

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
        const fs::path socket = folder / "run" / "qyr" / "vo95";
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
    ASSERT_EQ(RunScript("trigger RTConnect\n"
                        "form TRTSetup GraphLinesThree=1 GChan2=Throttle GChan3=Gear "
                        "OrgChan=Speed PlotNum2=1 OrgChan=Boost PW=5 OK\n"
                        "wait 3000\n"
                        "grab " +
                        first +
                        "\n"
                        "wait 2000\n"
                        "grab " +
                        second +
                        "\n"
                        "dump " +
                        (folder / "dump").string() +
                        "\n"
                        "trigger RTDisconnect\n"
                        "quit\n"),
              0);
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

} // namespace
