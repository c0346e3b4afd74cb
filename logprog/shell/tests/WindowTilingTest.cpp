/*
 * Checks how the shell window shares the screen with a tiled server window, how child windows
 * cascade and how a stored window position comes back. The tiling test passes a fake server and a
 * real QMainWindow to TileWithServer, then compares the window's geometry or state with the calls
 * the server recorded. Failures are provoked through the fake server, and the message box they
 * raise is caught by a temporary handler. The cascade test works on plain sizes, while the restore
 * test first writes registry values and then reads their effect off the window.
 */
#include "logprog/shell/WindowTiling.h"

#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageBox.h"
#include "tools/vo95sim/Vo95Simulator.h"

#include <QMainWindow>

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace qyr::logshell {
namespace {

// The stand-in's simulator, told what Tile hands back and whether it fails.
class TileServer : public vo95sim::Vo95Simulator
{
public:
    TileServer() : Vo95Simulator({}) {}
    void Tile(int32_t position, int32_t& percent, int32_t mode) override
    {
        // Throwing before the base call means a failing call never reaches the simulator.
        if (fail)
            throw automation::AutomationError("no window");
        Vo95Simulator::Tile(position, percent, mode);
        // Set after the base call, so this answer is what the caller gets back, whatever the
        // simulator left in percent.
        if (answer)
            percent = *answer;
    }
    std::optional<int32_t> answer;
    bool fail = false;
};

// Collects message box texts and answers with the first button, so no test waits for a user. The
// handler captures this, so the destructor puts the previous one back before the object goes.
struct Boxes
{
    Boxes()
    {
        previous = os::SetMessageHandler([this](const os::MessageBoxRequest& request) {
            texts.push_back(request.text);
            return os::FirstButton(request.buttons);
        });
    }
    ~Boxes() { os::SetMessageHandler(previous); }
    std::vector<std::string> texts;
    os::MessageHandler previous;
};

TEST(TileWithServer, PlacesTheMainWindowAndTellsTheServer)
{
    // The server's share comes off the area: 30 percent of 1000 leaves the window 700 wide. In the
    // last row the server answers 40, so the window gets 600, though the recorded call still holds
    // the requested 30.
    const struct
    {
        int style, side, percent;
        std::optional<int32_t> answer;
        QRect place;
        std::array<int32_t, 3> tile;
    } cases[] = {
        {2, 0, 30, {}, QRect(0, 0, 700, 800), {4, 30, 0}},
        {2, 1, 30, {}, QRect(0, 0, 1000, 560), {2, 30, 0}},
        {2, 2, 30, {}, QRect(300, 0, 700, 800), {3, 30, 0}},
        {2, 3, 25, {}, QRect(0, 200, 1000, 600), {1, 25, 0}},
        {2, 0, 30, 40, QRect(0, 0, 600, 800), {4, 30, 0}},
    };
    for (const auto& c : cases) {
        QMainWindow window;
        TileServer server;
        server.answer = c.answer;
        EXPECT_TRUE(
            TileWithServer(server, window, QRect(0, 0, 1000, 800), c.style, c.percent, c.side));
        EXPECT_EQ(window.geometry(), c.place) << c.side << " " << c.percent;
        ASSERT_EQ(server.Tiles().size(), 1u);
        EXPECT_EQ(server.Tiles()[0], c.tile) << c.side;
    }
    QMainWindow window;
    TileServer server;
    TileWithServer(server, window, QRect(0, 0, 1000, 800), 0, 50, 0);
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    TileWithServer(server, window, QRect(0, 0, 1000, 800), 1, 50, 0);
    EXPECT_TRUE(window.windowState() & Qt::WindowMinimized);
    // Both calls went to the same server, so they appear in order. The 50 passed in is replaced by
    // 0 when maximizing and 100 when minimizing.
    EXPECT_EQ(server.Tiles(), (std::vector<std::array<int32_t, 3>>{{3, 0, 1}, {3, 100, 2}}));
    // A side out of range calls nothing and moves nothing.
    QMainWindow unchanged;
    unchanged.setGeometry(10, 20, 300, 200);
    TileServer quiet;
    TileWithServer(quiet, unchanged, QRect(0, 0, 1000, 800), 2, 30, 7);
    EXPECT_TRUE(quiet.Tiles().empty());
    EXPECT_EQ(unchanged.geometry(), QRect(10, 20, 300, 200));

    Boxes boxes;
    TileServer failing;
    failing.fail = true;
    EXPECT_FALSE(TileWithServer(failing, window, QRect(0, 0, 1000, 800), 2, 30, 0));
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Error tiling Vo95"}));
}

TEST(CascadePlaces, StepDownAThirdOfTheAreaAndStartAgain)
{
    // 600 high with 20-pixel steps: ten steps, so windows are 200 smaller than the area.
    const auto places = CascadePlaces(12, QSize(800, 600), 20);
    ASSERT_EQ(places.size(), 12u);
    EXPECT_EQ(places[0], QRect(0, 0, 600, 400));
    EXPECT_EQ(places[1], QRect(20, 20, 600, 400));
    EXPECT_EQ(places[10], QRect(200, 200, 600, 400)); // the last fits exactly
    EXPECT_EQ(places[11], QRect(0, 0, 600, 400));
    // A single window fills most of the area, a low one at least one step's worth.
    EXPECT_EQ(CascadePlaces(1, QSize(800, 600), 20), std::vector<QRect>{QRect(0, 0, 600, 400)});
    // A third of 50 is less than one step, so one step of 20 is taken off each dimension.
    EXPECT_EQ(CascadePlaces(1, QSize(300, 50), 20), std::vector<QRect>{QRect(0, 0, 280, 30)});
    EXPECT_TRUE(CascadePlaces(0, QSize(800, 600), 20).empty());
}

TEST(RestoreWindowPosition, TakesOnlyWhatIsStored)
{
    logmodel::test::LogTestStore store;
    QMainWindow window;
    window.setGeometry(50, 60, 400, 300);
    int32_t left = 120, width = 640, state = 1;
    // The final true makes these calls store the values. Top and Height stay unstored, so the
    // window keeps its 60 and 300.
    logmodel::RegInteger(logmodel::ProgramName, "Windows\\Application", "Left", left, true);
    logmodel::RegInteger(logmodel::ProgramName, "Windows\\Application", "Width", width, true);
    logmodel::RegInteger(logmodel::ProgramName, "Windows\\Application", "State", state, true);
    RestoreWindowPosition(window);
    EXPECT_EQ(window.geometry(), QRect(120, 60, 640, 300));
    state = 2;
    logmodel::RegInteger(logmodel::ProgramName, "Windows\\Application", "State", state, true);
    RestoreWindowPosition(window);
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
}

} // namespace
} // namespace qyr::logshell
