#include "logprog/graphs/TMainGraph.h"

#include "logprog/graphs/tests/GeneratedLogs.h"
#include "logprog/graphs/tests/GraphHostWindow.h"

#include "common/components/tests/Screenshot.h"
#include "logprog/graphs/GraphAxis.h"
#include "logprog/graphs/GraphDrawing.h"
#include "logprog/graphs/GraphRender.h"
#include "logprog/graphs/LapMarkers.h"
#include "logprog/graphs/OverlayShift.h"
#include "logprog/graphs/QtGraphCanvas.h"
#include "logprog/graphs/TOverlayEd.h"
#include "logprog/graphs/ValuesPanel.h"
#include "logprog/model/ChannelSamples.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/testsupport/ChangedOnDisk.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include <set>

namespace qyr::graphs {
namespace {

using logmodel::ProgramName;
using os::MsgAnswer;

using GraphHost = test::GraphHostWindow;

// What a modal graph setup is answered with.
struct SetupAnswer
{
    bool ok = true;
    int32_t lines = 0;                 // 0: leave the number of plots
    std::vector<std::string> channels; // per plot, "" to leave it
};

void FlushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool HasColour(const QImage& image, QColor colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

// Data files opened in the program's own open-file table, graphs opened on them in a host
// window, every modal form and file dialog answered by the test.
class TMainGraphTest : public test::GeneratedLogs
{
protected:
    void SetUp() override
    {
        test::GeneratedLogs::SetUp();
        previousModal = ui::SetModalHook([this](QDialog& dialog) {
            auto* setup = dynamic_cast<TGraphSetup*>(&dialog);
            if (!setup)
                return int(ui::mrCancel);
            ++setups;
            std::vector<std::string> shown;
            for (int p = 0; p < setup->NumLines(); ++p)
                shown.push_back(setup->Combo(p)->currentText().toStdString());
            offered.push_back(shown);
            if (!answer.ok)
                return int(ui::mrCancel);
            for (size_t p = 0; p < answer.channels.size(); ++p) {
                if (answer.channels[p].empty())
                    continue;
                QComboBox* combo = setup->Combo(int(p));
                const int index = combo->findText(QString::fromStdString(answer.channels[p]));
                EXPECT_GE(index, 0) << answer.channels[p];
                combo->setCurrentIndex(index);
                emit combo->activated(index);
            }
            if (answer.lines)
                setup->SetNumLines(answer.lines);
            setup->DrawClick();
            return setup->result();
        });
        previousFile = ui::SetFileDialogHook([this](ui::FileDialog& dialog, QFileDialog&) {
            fileDialogs.push_back(
                dialog.Title().toStdString() + "|" + dialog.Folder().toStdString() + "|" +
                dialog.FileName().toStdString() + "|" + std::to_string(dialog.FilterIndex()) + "|" +
                dialog.DefaultExtension().toStdString());
            return fileAnswer;
        });
        host.show();
    }
    void TearDown() override
    {
        for (QMdiSubWindow* sub : host.area->subWindowList())
            delete sub;
        ui::SetModalHook(previousModal);
        ui::SetFileDialogHook(previousFile);
        logmodel::CloseAllDataFiles();
        test::GeneratedLogs::TearDown();
    }

    static samples::TestLogContents Contents(bool distance)
    {
        samples::TestLogContents c;
        c.runTime = 10000;
        samples::TestChannel rpm;
        rpm.name = "Engine Speed";
        rpm.rateIndex = 6;
        rpm.maximum = 8000;
        for (int i = 0; i < 100; ++i)
            rpm.raw.push_back(1000 + i * 50);
        samples::TestChannel throttle;
        throttle.name = "Throttle";
        throttle.rateIndex = 6;
        throttle.maximum = 100;
        for (int i = 0; i < 100; ++i)
            throttle.raw.push_back((i * 7) % 100);
        samples::TestChannel lateral;
        lateral.name = "Lateral G";
        lateral.rateIndex = 6;
        lateral.maximum = 100;
        for (int i = 0; i < 100; ++i)
            lateral.raw.push_back(50 + (i % 20) - 10);
        c.channels = {rpm, throttle, lateral};
        if (distance) {
            samples::TestChannel d;
            d.name = "Distance";
            d.rateIndex = 6;
            d.maximum = 1000;
            for (int i = 0; i < 100; ++i)
                d.raw.push_back(i * 5);
            c.channels.push_back(d);
        }
        return c;
    }

    // A data file in the open-file table; its session.
    int32_t OpenInTable(bool distance = true)
    {
        const std::string path = (folder / ("run" + std::to_string(count++) + ".stf")).string();
        EXPECT_TRUE(samples::WriteTestLog(path, Contents(distance)));
        logmodel::SessionHandle session = -1;
        EXPECT_TRUE(logmodel::OpenDataFile(path, session, "", false)) << path;
        return session;
    }

    // The main window's open road once the file is open: the window in the work area with
    // the colours, session and run time, prepared, then set up; a cancel closes it again.
    TMainGraph* OpenGraph(int32_t session, logmodel::DataFileLookup* table = nullptr)
    {
        logmodel::DataFileLookup& lookup = table ? *table : logmodel::OpenDataFiles();
        auto* graph = new TMainGraph(&host, lookup);
        QMdiSubWindow* sub = host.area->addSubWindow(graph);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        GraphColours colours;
        colours.axis = 0xC0C0C0;
        graph->SetLineColours(colours);
        graph->SetSession(session, {lookup.GetRunTime(session)});
        graph->InitForFile();
        sub->show();
        host.area->setActiveSubWindow(sub);
        QPointer<TMainGraph> guard(graph);
        const bool ok = graph->EditGraphSetup();
        if (!guard)
            return nullptr;
        if (!ok) {
            sub->close();
            return nullptr;
        }
        graph->SetReady();
        return graph;
    }

    int32_t StoredInteger(const char* section, const char* name, int32_t otherwise = -999)
    {
        logmodel::RegInteger(ProgramName, section, name, otherwise, false);
        return otherwise;
    }
    std::string StoredText(const char* name)
    {
        std::string text;
        logmodel::RegString(ProgramName, GraphSection, name, text, false);
        return text;
    }

    logmodel::test::LogTestStore store;
    GraphHost host;
    SetupAnswer answer;
    int setups = 0;
    std::vector<std::vector<std::string>> offered; // each setup's plots as it opened
    std::optional<QString> fileAnswer;
    std::vector<std::string> fileDialogs;
    ui::ModalHook previousModal;
    ui::FileDialogHook previousFile;
};

TEST_F(TMainGraphTest, SetupOkWithThreePlotsShowsTheReadyGraphAndStoresThePlots)
{
    const int32_t session = OpenInTable();
    answer = {true, 3, {"Engine Speed", "Throttle", "Lateral G"}};
    QPointer<TMainGraph> graph = OpenGraph(session);
    ASSERT_TRUE(graph);
    EXPECT_EQ(setups, 1);
    const GraphState& state = graph->State();
    EXPECT_TRUE(state.Ready);
    EXPECT_EQ(state.NumLines, 3);
    EXPECT_EQ(StoredInteger(GraphSection, "NumLines"), 3);
    EXPECT_EQ(StoredText("PN1"), "Engine Speed");
    EXPECT_EQ(StoredText("PN2"), "Throttle");
    EXPECT_EQ(StoredText("PN3"), "Lateral G");
    EXPECT_EQ(graph->ValuesRowCount(), 3);
    EXPECT_EQ(graph->ValuesGrid()->rowCount(), 3);
    // The caption is the file's name; the work area holds the window, first place near its
    // top left.
    ASSERT_EQ(host.area->subWindowList().size(), 1);
    QMdiSubWindow* sub = host.area->subWindowList()[0];
    EXPECT_EQ(sub->windowTitle().toStdString(), logmodel::GetDataFileName(session));
    EXPECT_EQ(sub->geometry().topLeft(), QPoint(2, 2));
    EXPECT_TRUE(host.Action("Graph")->isEnabled());
    EXPECT_TRUE(host.Action("PvD")->isEnabled());

    // The three plots' traces are on the paper in the first three colours of the cycle.
    const QImage view = graph->grab().toImage();
    const auto cycle = graph->State().ColourCycle;
    ASSERT_GE(cycle.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(HasColour(graph->PaperImage(), ToQColor(cycle[i]))) << i;
    EXPECT_TRUE(HasColour(view, ToQColor(cycle[0])));
    WriteScreenshot(*graph, "TMainGraph");
}

TEST_F(TMainGraphTest, DemoRunInThreePlots)
{
    const std::string path = (folder / samples::DemoRunName).string();
    ASSERT_TRUE(samples::WriteVelmoraTree(samples::DemoRunTree(), path));
    logmodel::SessionHandle session = -1;
    ASSERT_TRUE(logmodel::OpenDataFile(path, session, "", false));
    answer = {true, 3, {"Engine Speed", "Throttle", "Lateral G"}};
    TMainGraph* graph = OpenGraph(session);
    ASSERT_TRUE(graph);
    graph->SubWindow()->resize(1000, 640);
    EXPECT_EQ(graph->State().ZoomEnd, samples::DemoRunTime);
    // The demo run has laps and a distance channel: time, distance and lap in the header.
    EXPECT_EQ(graph->HeaderVals()->rowCount(), 3);
    EXPECT_TRUE(host.Action("PvD")->isEnabled());
    const QImage view = graph->grab().toImage();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(HasColour(view, ToQColor(graph->State().ColourCycle[i]))) << i;
    WriteScreenshot(*graph, "TMainGraphDemoRun");
}

// The header's time, distance and lap show whole in the values panel as it opens, each row's
// ink clear of the panel's edges, at the start and inside a lap.
TEST_F(TMainGraphTest, HeaderRowsFitTheValuesPanel)
{
    const std::string path = (folder / samples::DemoRunName).string();
    ASSERT_TRUE(samples::WriteVelmoraTree(samples::DemoRunTree(), path));
    logmodel::SessionHandle session = -1;
    ASSERT_TRUE(logmodel::OpenDataFile(path, session, "", false));
    answer = {true, 3, {"Engine Speed", "Throttle", "Lateral G"}};
    TMainGraph* graph = OpenGraph(session);
    ASSERT_TRUE(graph);
    graph->SubWindow()->resize(1000, 640);
    QTableWidget* header = graph->HeaderVals();
    ASSERT_EQ(header->rowCount(), 3);
    const QColor paper = ToQColor(graph->State().WindowColour);
    for (const int32_t t : {0, 128915}) {
        graph->GotoTime(t);
        const QImage image = header->viewport()->grab().toImage();
        const auto texts = HeaderTexts(graph->State(), graph->Files(), true);
        for (int row = 0; row < header->rowCount(); ++row) {
            const QRect cell = header->visualRect(header->model()->index(row, 0));
            int left = cell.right() + 1, right = cell.left() - 1;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x)
                    if (image.pixelColor(x, y) != paper) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            const std::string text = texts[size_t(row)].Text;
            ASSERT_LE(left, right) << text << " drawn at " << t;
            EXPECT_GT(left, cell.left()) << text << " at " << t;
            EXPECT_LT(right, cell.right()) << text << " at " << t;
        }
    }
    WriteScreenshot(*graph, "TMainGraphHeader");
}

TEST_F(TMainGraphTest, StoredPlotsComeBackAndAreOfferedFirst)
{
    std::string name = "Throttle";
    logmodel::RegString(ProgramName, GraphSection, "PN1", name, true);
    int32_t lines = 7; // out of range: read as 1
    logmodel::RegInteger(ProgramName, GraphSection, "NumLines", lines, true);
    answer = {true, 0, {}};
    TMainGraph* graph = OpenGraph(OpenInTable());
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->State().NumLines, 1);
    logmodel::TDA* tda = nullptr;
    ASSERT_TRUE(logmodel::GetDataAccess(graph->State().Session, tda));
    EXPECT_EQ(tda->GetChannelName(graph->State().Plots[0][0].Channel), "Throttle");
}

// A log of fewer channels than the plots remembered is offered each channel once, and what the
// setup then remembers gives the next file different channels again, however the store came
// to name a channel twice.
TEST_F(TMainGraphTest, SetupOffersEachChannelOnceAndRemembersNoRepeat)
{
    samples::TestLogContents two = Contents(false);
    two.channels.resize(2);
    two.channels[1].name = "Water Temp";
    const std::string twoPath = (folder / "two.stf").string();
    ASSERT_TRUE(samples::WriteTestLog(twoPath, two));
    const struct
    {
        const char* stored[3];
        std::vector<std::string> offeredOnTwo;
    } cases[] = {
        {{"Engine Speed", "Throttle", "Lateral G"}, {"Engine Speed", "Water Temp"}},
        {{"Throttle", "Lateral G", "Water Temp"}, {"Engine Speed", "Water Temp"}},
        {{"Engine Speed", "Engine Speed", "Engine Speed"}, {"Engine Speed", "Water Temp"}},
        {{"Water Temp", "", "Water Temp"}, {"Water Temp", "Engine Speed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored[0]) + "/" + c.stored[1] + "/" + c.stored[2]);
        int32_t lines = 3;
        logmodel::RegInteger(ProgramName, GraphSection, "NumLines", lines, true);
        for (int p = 0; p < 3; ++p) {
            std::string name = c.stored[p];
            logmodel::RegString(ProgramName, GraphSection, "PN" + std::to_string(p + 1), name,
                                true);
        }
        offered.clear();
        answer = {true, 0, {}};
        logmodel::SessionHandle session = -1;
        ASSERT_TRUE(logmodel::OpenDataFile(twoPath, session, "", false));
        TMainGraph* graph = OpenGraph(session);
        ASSERT_TRUE(graph);
        ASSERT_EQ(offered.size(), 1u);
        EXPECT_EQ(offered[0], c.offeredOnTwo);
        // The next file, of more channels, opens on different channels in every plot.
        TMainGraph* next = OpenGraph(OpenInTable());
        ASSERT_TRUE(next);
        ASSERT_EQ(offered.size(), 2u);
        const std::set<std::string> distinct(offered[1].begin(), offered[1].end());
        EXPECT_EQ(offered[1].size(), 3u) << "the plots the user had";
        EXPECT_EQ(distinct.size(), offered[1].size());
        EXPECT_FALSE(distinct.count(""));
        for (QMdiSubWindow* sub : host.area->subWindowList())
            delete sub;
        logmodel::CloseAllDataFiles();
    }
}

TEST_F(TMainGraphTest, SetupCancelClosesTheNewWindowAndReleasesTheFile)
{
    const int32_t session = OpenInTable();
    ASSERT_EQ(logmodel::DataFileTable().size(), 1u);
    answer.ok = false;
    EXPECT_EQ(OpenGraph(session), nullptr);
    FlushDeletes();
    EXPECT_TRUE(host.area->subWindowList().isEmpty());
    EXPECT_TRUE(logmodel::DataFileTable().empty());
    EXPECT_EQ(StoredInteger(GraphSection, "NumLines"), -999); // nothing stored
    EXPECT_FALSE(host.Action("Graph")->isEnabled());
}

TEST_F(TMainGraphTest, FileWithoutDistanceChannelKeepsTimeMode)
{
    bool dist = true;
    logmodel::RegBool(ProgramName, GraphSection, "DistPlot", dist, true);
    TMainGraph* graph = OpenGraph(OpenInTable(false));
    ASSERT_TRUE(graph);
    EXPECT_FALSE(graph->State().DistPlot);
    graph->FormActivate();
    EXPECT_FALSE(host.Action("PvD")->isEnabled());
    EXPECT_TRUE(host.Action("PvT")->isChecked());
    EXPECT_EQ(graph->HeaderVals()->rowCount(), 1);
}

TEST_F(TMainGraphTest, ModifiedCloseAnsweredNoSavesNothingAndReleasesTheFile)
{
    TMainGraph* graph = OpenGraph(OpenInTable());
    ASSERT_TRUE(graph);
    graph->State().Modified = true;
    os::MessageRecorder boxes;
    boxes.Answer(MsgAnswer::No);
    ASSERT_TRUE(graph->SubWindow()->close());
    FlushDeletes();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Save changes to this data file?");
    EXPECT_EQ(boxes.Boxes()[0].buttons, os::MsgButtons::YesNo);
    EXPECT_TRUE(fileDialogs.empty());
    EXPECT_TRUE(logmodel::DataFileTable().empty());
    EXPECT_TRUE(host.area->subWindowList().isEmpty());
}

TEST_F(TMainGraphTest, ModifiedCloseAnsweredYesSavesUnderTheChosenName)
{
    const int32_t session = OpenInTable();
    const std::string name = logmodel::GetDataFileName(session);
    TMainGraph* graph = OpenGraph(session);
    ASSERT_TRUE(graph);
    graph->State().Modified = true;
    const std::string saved = (folder / "saved.stf").string();
    fileAnswer = QString::fromStdString(saved);
    os::MessageRecorder boxes;
    boxes.Answer(MsgAnswer::Yes);
    ASSERT_TRUE(graph->SubWindow()->close());
    ASSERT_EQ(fileDialogs.size(), 1u);
    const std::filesystem::path path(name);
    EXPECT_EQ(fileDialogs[0], "Save changes to data file|" + path.parent_path().string() + "|" +
                                  path.filename().string() + "|2|stf");
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_TRUE(logmodel::DataFileTable().empty());
}

TEST_F(TMainGraphTest, FailedOrCancelledSaveOnCloseKeepsTheWindowAndTheChanges)
{
    const int32_t session = OpenInTable();
    QPointer<TMainGraph> graph = OpenGraph(session);
    ASSERT_TRUE(graph);
    graph->State().Modified = true;
    os::MessageRecorder boxes;

    // Yes, a name in a folder that does not exist: the library's error, nothing lost.
    boxes.Answer(MsgAnswer::Yes);
    fileAnswer = QString::fromStdString((folder / "no such folder" / "x.stf").string());
    EXPECT_FALSE(graph->SubWindow()->close());
    FlushDeletes();
    ASSERT_TRUE(graph);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].icon, os::MsgIcon::Error);
    EXPECT_FALSE(boxes.Boxes()[1].text.empty());
    EXPECT_TRUE(graph->State().Modified);
    EXPECT_TRUE(graph->SubWindow()->isVisible());
    ASSERT_EQ(logmodel::DataFileTable().size(), 1u);

    // Yes, then the dialog cancelled.
    boxes.Answer(MsgAnswer::Yes);
    fileAnswer.reset();
    EXPECT_FALSE(graph->SubWindow()->close());
    FlushDeletes();
    ASSERT_TRUE(graph);
    EXPECT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_EQ(logmodel::DataFileTable().size(), 1u);
}

TEST_F(TMainGraphTest, MaximisedWindowIsNormalBeforeItGoes)
{
    TMainGraph* graph = OpenGraph(OpenInTable());
    ASSERT_TRUE(graph);
    QMdiSubWindow* sub = graph->SubWindow();
    sub->showMaximized();
    ASSERT_TRUE(sub->isMaximized());
    std::vector<Qt::WindowStates> states;
    QObject::connect(sub, &QMdiSubWindow::windowStateChanged,
                     [&](Qt::WindowStates, Qt::WindowStates now) { states.push_back(now); });
    ASSERT_TRUE(sub->close());
    ASSERT_FALSE(states.empty());
    EXPECT_FALSE(states.back() & Qt::WindowMaximized);
}

TEST_F(TMainGraphTest, OpensFillingTheWorkAreaEvenWhenTheMainWindowGrowsLater)
{
    // A window manager maximises the main window after the graph took its first place.
    host.resize(800, 420);
    TMainGraph* graph = OpenGraph(OpenInTable());
    ASSERT_TRUE(graph);
    QMdiSubWindow* sub = graph->SubWindow();
    const QWidget* work = host.area->viewport();
    auto placeFor = [&] {
        const Place p = FormShowPlace(work->width(), work->height());
        return QRect(p.Left, p.Top, p.Width, p.Height);
    };
    EXPECT_EQ(sub->geometry(), placeFor());
    host.resize(1600, 1000);
    ASSERT_GT(work->height(), 800);
    EXPECT_EQ(sub->geometry(), placeFor());
    WriteScreenshot(host, "TMainGraph_GrownWorkArea");

    // Once the user has moved it, it stays where it was put.
    sub->move(30, 20);
    const QRect moved = sub->geometry();
    host.resize(1700, 1100);
    EXPECT_EQ(sub->geometry(), moved);
}

// A graph opened beside a maximised one opens maximised, as the work area shows every window
// it activates then; restored, it takes the place a graph opened normally takes, not the few
// pixels the area gave the new window before it was maximised.
TEST_F(TMainGraphTest, OpenedBesideAMaximisedGraphItIsRestoredToItsPlace)
{
    host.resize(900, 700);
    TMainGraph* first = OpenGraph(OpenInTable());
    ASSERT_TRUE(first);
    first->SubWindow()->showMaximized();
    TMainGraph* second = OpenGraph(OpenInTable());
    ASSERT_TRUE(second);
    QMdiSubWindow* sub = second->SubWindow();
    const QWidget* work = host.area->viewport();
    ASSERT_TRUE(sub->isMaximized());
    EXPECT_EQ(sub->geometry(), work->rect());
    const Place p = FormShowPlace(work->width(), work->height());
    sub->showNormal();
    EXPECT_EQ(sub->geometry(), QRect(p.Left, p.Top, p.Width, p.Height));
    WriteScreenshot(host, "TMainGraph_RestoredAfterOpeningMaximised");
}

TEST_F(TMainGraphTest, TableRefusingTheReleaseIsSaidAndTheWindowCloses)
{
    test::FakeDataFiles& table = *files;
    const int32_t session = test::GeneratedLogs::Open(Contents(true), "own.stf");
    answer = {true, 0, {}};
    QPointer<TMainGraph> graph = OpenGraph(session, &table);
    ASSERT_TRUE(graph);
    table.Close(session); // no longer in the table
    os::MessageRecorder boxes;
    EXPECT_TRUE(graph->SubWindow()->close());
    FlushDeletes();
    EXPECT_FALSE(graph);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Error closing data session.");
    EXPECT_EQ(boxes.Boxes()[0].helpContext, 2);
}

TEST_F(TMainGraphTest, ActivatingAGraphShowsItsModesOnTheActions)
{
    TMainGraph* first = OpenGraph(OpenInTable());
    TMainGraph* second = OpenGraph(OpenInTable());
    ASSERT_TRUE(first && second);
    second->State().DistPlot = true;
    second->State().RealValues = false;
    host.area->setActiveSubWindow(first->SubWindow());
    EXPECT_TRUE(host.Action("PvT")->isChecked());
    EXPECT_FALSE(host.Action("PvD")->isChecked());
    EXPECT_TRUE(host.Action("PAR")->isChecked());
    host.area->setActiveSubWindow(second->SubWindow());
    EXPECT_FALSE(host.Action("PvT")->isChecked());
    EXPECT_TRUE(host.Action("PvD")->isChecked());
    EXPECT_TRUE(host.Action("PaA")->isChecked());
    EXPECT_FALSE(host.Action("PAR")->isChecked());
    host.area->setActiveSubWindow(first->SubWindow());
    EXPECT_TRUE(host.Action("PAR")->isChecked());

    // The update entry follows the active graph's modified flag.
    first->State().Modified = true;
    first->FormActivate();
    EXPECT_TRUE(host.Action("Update")->isEnabled());
    second->FormActivate();
    EXPECT_FALSE(host.Action("Update")->isEnabled());
}

// A graph opened after another shows its own modes on the actions from its opening, not the
// modes of the graph in front before it, whichever way it comes in front.
TEST_F(TMainGraphTest, AGraphOpeningShowsItsOwnModesOnTheActions)
{
    TMainGraph* first = OpenGraph(OpenInTable());
    ASSERT_TRUE(first);
    first->State().DistPlot = true;
    first->State().LapPlot = true;
    first->FormActivate();
    ASSERT_TRUE(host.Action("PvD")->isChecked());
    ASSERT_TRUE(host.Action("LapPlot")->isChecked());
    for (const bool distance : {false, true}) {
        SCOPED_TRACE(distance ? "a file with a distance channel" : "a file without one");
        TMainGraph* second = OpenGraph(OpenInTable(distance));
        ASSERT_TRUE(second);
        ASSERT_FALSE(second->State().DistPlot);
        ASSERT_FALSE(second->State().LapPlot);
        EXPECT_TRUE(host.Action("PvT")->isChecked());
        EXPECT_FALSE(host.Action("PvD")->isChecked());
        EXPECT_TRUE(host.Action("PtS")->isChecked());
        EXPECT_FALSE(host.Action("LapPlot")->isChecked());
        EXPECT_FALSE(host.Action("StretchDist1")->isEnabled());
        host.area->setActiveSubWindow(first->SubWindow());
        EXPECT_TRUE(host.Action("PvD")->isChecked());
        EXPECT_TRUE(host.Action("LapPlot")->isChecked());
    }
}

TEST_F(TMainGraphTest, DrivesTheActionsRegisteredByIdWhateverTheirNames)
{
    // The registry decides: an action registered under another name is the one driven, and an
    // action that merely carries a published name is left alone.
    QAction* setup = host.Action("Graph");
    setup->setObjectName(QStringLiteral("GraphSetupRenamed"));
    QAction* decoy = host.Add("Graph", false);
    QAction* distance = host.Action("PvD");
    distance->setObjectName(QStringLiteral("PlotAgainstDistance"));
    host.Add("PvD", true);
    TMainGraph* graph = OpenGraph(OpenInTable());
    ASSERT_TRUE(graph);
    graph->FormActivate();
    EXPECT_TRUE(setup->isEnabled());
    EXPECT_FALSE(decoy->isEnabled());
    EXPECT_EQ(graph->MainAction(MainActionId::GraphSetup), setup);
    graph->State().DistPlot = true;
    graph->CheckModeActions();
    EXPECT_TRUE(distance->isChecked());
    // An action the window no longer offers is null, never another window's item.
    host.actions.Set(MainActionId::GraphSetup, nullptr);
    EXPECT_EQ(graph->MainAction(MainActionId::GraphSetup), nullptr);
    graph->FormActivate();
    EXPECT_FALSE(decoy->isEnabled());
}

TEST_F(TMainGraphTest, OwnedWindowClosedByTheUserEmptiesItsSlot)
{
    QPointer<TMainGraph> graph = OpenGraph(OpenInTable());
    ASSERT_TRUE(graph);
    auto* statistics = new QWidget;
    QMdiSubWindow* statisticsFrame = host.area->addSubWindow(statistics);
    statisticsFrame->setAttribute(Qt::WA_DeleteOnClose);
    graph->SetOwnedWindow(OwnedWindow::Statistics, statistics);
    auto* histogram = new QWidget;
    QPointer<QMdiSubWindow> histogramFrame = host.area->addSubWindow(histogram);
    histogramFrame->setAttribute(Qt::WA_DeleteOnClose);
    graph->SetOwnedWindow(OwnedWindow::Histogram, histogram);
    EXPECT_EQ(graph->OwnedWindowOf(OwnedWindow::Statistics), statistics);

    statisticsFrame->close();
    FlushDeletes();
    EXPECT_EQ(graph->OwnedWindowOf(OwnedWindow::Statistics), nullptr);
    // Closing the graph closes what it still owns, and calls nothing on the gone window.
    ASSERT_TRUE(graph->SubWindow()->close());
    FlushDeletes();
    EXPECT_FALSE(histogramFrame);
    EXPECT_TRUE(host.area->subWindowList().isEmpty());
}

TEST_F(TMainGraphTest, PanelsFollowTheWindowAndTheSplitter)
{
    TMainGraph* graph = OpenGraph(OpenInTable());
    ASSERT_TRUE(graph);
    graph->State().ValuesWidth = 110;
    graph->resize(800, 600);
    graph->LayoutPanels();
    const int gWindow = graph->GWindow()->width();
    EXPECT_EQ(gWindow, 800 - 3 - 110);
    EXPECT_EQ(graph->ScrollGraph()->width(), graph->GWindow()->contentsRect().width() - 35);
    EXPECT_EQ(graph->VWindow()->width(), 110);

    // A drag leaves the values panel 160 px wide: stored, and kept through a resize.
    graph->MoveSplitterTo(800 - 3 - 160);
    graph->GSplitterMoved();
    EXPECT_EQ(graph->VWindow()->width(), 160);
    EXPECT_EQ(graph->State().ValuesWidth, 160);
    EXPECT_EQ(StoredInteger(WindowsSection, "VWinSize"), 160);
    graph->resize(900, 600);
    graph->LayoutPanels();
    EXPECT_EQ(graph->GWindow()->width(), 900 - 3 - 160);
    EXPECT_EQ(graph->ScrollGraph()->width(), graph->GWindow()->contentsRect().width() - 35);

    // The values grid's rows and columns follow its client width.
    const int client = graph->ValuesGrid()->viewport()->width();
    EXPECT_EQ(graph->ValuesGrid()->rowHeight(0), client / 2 / 4 + 1);
    EXPECT_EQ(graph->ValuesGrid()->columnWidth(0), client * 2 / 3);
    EXPECT_EQ(graph->ValuesGrid()->columnWidth(1), client / 3);
}

TEST_F(TMainGraphTest, PopupsCarryTheirItemsAndTheMainWindowsActions)
{
    TMainGraph* graph = OpenGraph(OpenInTable());
    ASSERT_TRUE(graph);
    const auto items = graph->GraphPopup()->actions();
    EXPECT_TRUE(items.contains(host.Action("Graph")));
    EXPECT_TRUE(items.contains(host.Action("ZReset")));
    for (const char* name : {"GraphPopupPrint", "AutoExpand1", "AutoExpand2", "AutoExpand3",
                             "AutoExpandAll", "ResetAll"})
        EXPECT_TRUE(graph->GraphPopup()->findChild<QAction*>(name)) << name;
    // The main window's print item is its own, not the popup's.
    EXPECT_EQ(graph->MainAction(MainActionId::Print), host.Action("Print1"));
    EXPECT_EQ(graph->GraphPopup()->findChild<QAction*>("AutoExpand2")->toolTip(),
              "Expand y axis to fit line 2");
    for (const char* name :
         {"VGPName", "ColourAuto", "ColourAqua", "ColourSilver", "VGPScale", "SetBoundaryLines1"})
        EXPECT_TRUE(graph->VGPopup()->findChild<QAction*>(name)) << name;
    EXPECT_EQ(graph->VGPopup()->findChild<QAction*>("ColourSilver")->property("Tag").toInt(), 15);

    // Before it pops up, a minimised graph comes back.
    graph->SubWindow()->showMinimized();
    graph->GraphPopupPopup();
    EXPECT_FALSE(graph->SubWindow()->isMinimized());
    EXPECT_EQ(host.area->activeSubWindow(), graph->SubWindow());
}

} // namespace
} // namespace qyr::graphs

namespace qyr::graphs {
namespace {

class TMainGraphNavigation : public TMainGraphTest
{
protected:
    // A drawn three-plot graph of the generated run.
    TMainGraph* Drawn(bool distance = true)
    {
        answer = {true, 3, {"Engine Speed", "Throttle", "Lateral G"}};
        TMainGraph* graph = OpenGraph(OpenInTable(distance));
        if (!graph)
            return nullptr;
        graph->FormPaint();
        return graph;
    }
    static QWidget* Paper(TMainGraph& graph) { return graph.findChild<QWidget*>("GPaper"); }
    static QLabel* Panel(TMainGraph& graph, int i)
    {
        return graph.SBar()->findChild<QLabel*>(QStringLiteral("SBarPanel%1").arg(i));
    }
    static QImage Line(const TMainGraph& graph, int x)
    {
        return graph.PaperImage().copy(x, 0, 1, graph.PaperImage().height());
    }
    // A run of count samples of one "Engine Speed" channel, one a ms, raw value (i * step) %
    // 65536 at sample i, written as name and opened in the table; the session, -1 on failure.
    logmodel::SessionHandle OpenEngineSpeedRun(const std::string& name, int count, int step)
    {
        samples::TestLogContents contents;
        contents.runTime = count;
        samples::TestChannel rpm;
        rpm.name = "Engine Speed";
        rpm.rateIndex = 0;
        rpm.maximum = 65535;
        for (int i = 0; i < count; ++i)
            rpm.raw.push_back(int((int64_t(i) * step) % 65536));
        contents.channels = {rpm};
        const std::string path = (folder / name).string();
        logmodel::SessionHandle session = -1;
        if (!samples::WriteTestLog(path, contents) ||
            !logmodel::OpenDataFile(path, session, "", false))
            return -1;
        return session;
    }
};

TEST_F(TMainGraphNavigation, RecalculatedChannelsDropTheTraceSummaries)
{
    // A channel long enough for columns of many samples: its summary is made by the paint.
    const logmodel::SessionHandle session = OpenEngineSpeedRun("long.stf", 400000, 7919);
    ASSERT_GE(session, 0);
    answer = {true, 1, {"Engine Speed"}};
    TMainGraph* graph = OpenGraph(session);
    ASSERT_TRUE(graph);
    graph->FormPaint();
    const GraphState& state = graph->State();
    ASSERT_TRUE(state.Summaries);
    EXPECT_EQ(state.Summaries->Count(), 1u);
    // The maths recalculated: the channels are rebuilt and may lie elsewhere or have changed.
    graph->RecalculateMaths("", false);
    EXPECT_EQ(state.Summaries->Count(), 0u);
    graph->FormPaint();
    EXPECT_EQ(state.Summaries->Count(), 1u);
}

// A paint of the window (the paper, its labels, the values panel and the status bar, as the
// screen asks for them together) asks the library about each file it shows once, however many
// entries it plots; a file plotted twice and an overlay of another file are two files.
TEST_F(TMainGraphNavigation, APaintChecksEachFileOnce)
{
    const logmodel::SessionHandle second = OpenInTable(false);
    for (const int entries : {1, 3, 12}) {
        for (const bool overlay : {false, true}) {
            SCOPED_TRACE(std::to_string(entries) +
                         (overlay ? " entries and an overlay" : " entries"));
            TMainGraph* graph = Drawn();
            ASSERT_TRUE(graph);
            GraphState& state = graph->State();
            state.NumLines = std::min(entries, 3);
            for (auto& plot : state.Plots)
                plot.clear();
            for (int i = 0; i < entries; ++i)
                state.Plots[size_t(i % state.NumLines)].push_back({state.Session, i % 3});
            if (overlay)
                state.Plots[0].push_back({second, 0});
            graph->RebuildRows();
            QCoreApplication::processEvents();
            const uint64_t before = logmodel::DataFileChecks();
            const int draws = graph->PaperDraws();
            graph->InvalidatePaper();
            graph->ValuesGrid()->viewport()->update();
            graph->HeaderVals()->viewport()->update();
            graph->SBar()->update();
            QCoreApplication::processEvents();
            ASSERT_EQ(graph->PaperDraws(), draws + 1);
            EXPECT_EQ(logmodel::DataFileChecks() - before, overlay ? 2u : 1u);
            delete graph->SubWindow();
        }
    }
}

// A cursor step asks the library about each file it shows once, however many entries it plots
// (an overlay of another file is a second file), the paint it asks for included.
TEST_F(TMainGraphNavigation, ACursorStepChecksEachFileOnce)
{
    const logmodel::SessionHandle second = OpenInTable(false);
    for (const int entries : {1, 12}) {
        for (const bool overlay : {false, true}) {
            SCOPED_TRACE(std::to_string(entries) +
                         (overlay ? " entries and an overlay" : " entries"));
            TMainGraph* graph = Drawn();
            ASSERT_TRUE(graph);
            GraphState& state = graph->State();
            state.NumLines = std::min(entries, 3);
            for (auto& plot : state.Plots)
                plot.clear();
            for (int i = 0; i < entries; ++i)
                state.Plots[size_t(i % state.NumLines)].push_back({state.Session, i % 3});
            if (overlay)
                state.Plots[0].push_back({second, 0});
            graph->RebuildRows();
            graph->FormPaint();
            QCoreApplication::processEvents();
            const int32_t start = state.CursorTime;
            const uint64_t before = logmodel::DataFileChecks();
            QTest::keyClick(Paper(*graph), Qt::Key_Right);
            EXPECT_NE(state.CursorTime, start);
            EXPECT_EQ(logmodel::DataFileChecks() - before, overlay ? 2u : 1u);
            QCoreApplication::processEvents();
            EXPECT_EQ(logmodel::DataFileChecks() - before, overlay ? 2u : 1u);
            // The next step is an operation of its own: it checks again.
            QTest::keyClick(Paper(*graph), Qt::Key_Right);
            QCoreApplication::processEvents();
            EXPECT_EQ(logmodel::DataFileChecks() - before, overlay ? 4u : 2u);
            delete graph->SubWindow();
        }
    }
}

TEST_F(TMainGraphNavigation, RedrawsKeepThePaperWhileItsSizeStays)
{
    // A fresh zoomed paper is thousands of first writes into fresh memory, which cost more than
    // the drawing: the images are made again only when their size changes.
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    GraphState& s = graph->State();
    const QImage& paper = graph->PaperImage();
    const int32_t box = paper.width(); // the whole run fills the scroll box
    const int32_t run = s.XStack[1].second;
    graph->GotoTime(run / 4, run / 4 * 3);
    graph->FormPaint();
    ASSERT_GT(paper.width(), box); // with its scroll margins
    const QSize zoomed = paper.size();
    const uchar* bits = paper.constBits();
    const int draws = graph->PaperDraws();

    // A scroll step: the same size, drawn again onto the same images.
    graph->GotoTime(run / 4 + run / 16, run / 4 * 3 + run / 16);
    graph->FormPaint();
    EXPECT_GT(graph->PaperDraws(), draws);
    EXPECT_EQ(paper.size(), zoomed);
    EXPECT_EQ(paper.constBits(), bits);
    // Nothing of the drawing before is left: the paper is what fresh images are given.
    GraphState again = s;
    QImage freshPaper, freshStrip;
    DrawWindowPaper(again, graph->Files(), box, paper.height() + 18, freshPaper, freshStrip);
    EXPECT_EQ(paper, freshPaper);

    // The zoom reset and the zoom again: new sizes, over the pixels of the largest paper.
    graph->ResetZoom();
    graph->FormPaint();
    EXPECT_EQ(paper.width(), box);
    EXPECT_EQ(paper.constBits(), bits);
    graph->GotoTime(run / 4, run / 4 * 3);
    graph->FormPaint();
    EXPECT_EQ(paper.size(), zoomed);
    EXPECT_EQ(paper.constBits(), bits);
    // Unless a copy of the paper is about: it keeps what it showed.
    const QImage shown = paper;
    const QImage before = paper.copy();
    graph->ResetZoom();
    graph->FormPaint();
    EXPECT_NE(paper.constBits(), bits);
    EXPECT_EQ(shown, before);
}

TEST_F(TMainGraphNavigation, AFileCutOnDiskSinceItsOpenIsSaidOnceByItsDrawing)
{
    // Samples large enough to be left in the file until the paint first asks for them.
    const logmodel::SessionHandle session = OpenEngineSpeedRun("cut.stf", 100000, 1);
    ASSERT_GE(session, 0);
    const std::string path = (folder / "cut.stf").string();
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);

    os::MessageRecorder boxes;
    answer = {true, 1, {"Engine Speed"}};
    TMainGraph* graph = OpenGraph(session);
    ASSERT_TRUE(graph);
    graph->FormPaint();
    // Said after the paint, not from inside it.
    EXPECT_TRUE(boxes.Texts().empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_NE(boxes.Texts()[0].find(path), std::string::npos) << boxes.Texts()[0];
    EXPECT_NE(boxes.Texts()[0].find("changed on disk"), std::string::npos) << boxes.Texts()[0];
    // Once per file, however often it is drawn again.
    graph->InvalidatePaper();
    graph->FormPaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.Texts().size(), 1u);
}

TEST_F(TMainGraphNavigation, AFileRewrittenOnDiskSinceItWasDrawnIsSaidOnceAndNotDrawnAgain)
{
    // Samples large enough to be mapped from the file when the paint asks for them.
    const logmodel::SessionHandle session = OpenEngineSpeedRun("drawn.stf", 100000, 1);
    ASSERT_GE(session, 0);
    const std::string path = (folder / "drawn.stf").string();
    samples::TestLogContents other;
    other.runTime = 100000;
    samples::TestChannel rpm;
    rpm.name = "Engine Speed";
    rpm.rateIndex = 0;
    rpm.maximum = 65535;
    for (int i = 0; i < 100000; ++i)
        rpm.raw.push_back((3 * i) % 65536);
    other.channels = {rpm};
    const std::string otherPath = (folder / "other.stf").string();
    ASSERT_TRUE(samples::WriteTestLog(otherPath, other));
    ASSERT_EQ(std::filesystem::file_size(otherPath), std::filesystem::file_size(path));

    os::MessageRecorder boxes;
    answer = {true, 1, {"Engine Speed"}};
    TMainGraph* graph = OpenGraph(session);
    ASSERT_TRUE(graph);
    graph->FormPaint();
    QCoreApplication::processEvents();
    ASSERT_TRUE(boxes.Texts().empty());
    // Rewritten in place by another program, its modification time put back: the pages not
    // read yet would show the new samples.
    changedondisk::RewriteKeepingItsTime(path, otherPath);

    for (int draw = 0; draw < 2; ++draw) {
        graph->InvalidatePaper();
        graph->FormPaint();
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Error code 1: Error accessing file (" + path +
                                    ": changed on disk since it was opened (rewritten))");
    logmodel::TDA* tda = nullptr;
    ASSERT_TRUE(logmodel::GetDataAccess(session, tda));
    EXPECT_TRUE(logmodel::ChannelSamples(*tda, 0).Empty());
}

TEST_F(TMainGraphNavigation, KeysMoveOnlyTheCursorLine)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    const GraphState& s = graph->State();
    const int32_t step = s.TimeResolution;
    ASSERT_GT(step, 0);
    const QImage before = graph->PaperImage().copy();
    const int draws = graph->PaperDraws();
    QWidget* paper = Paper(*graph);

    QTest::keyClick(paper, Qt::Key_Right);
    EXPECT_EQ(s.CursorTime, step);
    EXPECT_NE(graph->PaperImage(), before); // the line moved
    QTest::keyClick(paper, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(s.CursorTime, 11 * step);
    // Back to 0: the line drawn twice at every column leaves the paper bit for bit as it was.
    QTest::keyClick(paper, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(paper, Qt::Key_Left);
    EXPECT_EQ(s.CursorTime, 0);
    EXPECT_EQ(graph->PaperImage(), before);
    EXPECT_EQ(graph->PaperDraws(), draws);

    // Held without release the steps grow; a release sets both factors back.
    for (int i = 0; i < 11; ++i)
        QTest::keyPress(paper, Qt::Key_Right);
    EXPECT_EQ(s.CursorTime, 12 * step);
    EXPECT_EQ(graph->Interaction().RightStepFactor, 21);
    QTest::keyRelease(paper, Qt::Key_Right);
    EXPECT_EQ(graph->Interaction().RightStepFactor, 10);
    EXPECT_EQ(graph->PaperDraws(), draws);

    // The values panel and the status bar follow, the paper is not drawn again.
    WriteScreenshot(*graph, "TMainGraphCursor");
}

TEST_F(TMainGraphNavigation, MouseSetsTheCursorAndTheLastColumnGivesTheEnd)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    const GraphState& s = graph->State();
    QTest::mouseClick(Paper(*graph), Qt::LeftButton, {}, QPoint(s.PlotRight, 100));
    EXPECT_EQ(s.CursorTime, s.DrawnEnd - s.DrawnEnd % s.TimeResolution);
    QTest::mouseClick(Paper(*graph), Qt::RightButton, {}, QPoint(-50, 100));
    EXPECT_EQ(s.CursorTime, s.DrawnStart);
}

TEST_F(TMainGraphNavigation, TwoClickXZoomWithItsActionsAndReset)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    const GraphState& s = graph->State();
    graph->ZoomIn();
    EXPECT_EQ(Panel(*graph, 6)->text(), "Set x Zoom Start");
    for (const char* name : {"Graph", "ZoomIn", "ZoomOut", "ZReset", "Expand", "Contract1"})
        EXPECT_FALSE(host.Action(name)->isEnabled()) << name;
    EXPECT_FALSE(graph->GraphPopup()->findChild<QAction*>("AutoExpand1")->isEnabled());
    const int span = s.PlotRight - s.PlotLeft;
    const int a = s.PlotLeft + span / 4, b = s.PlotLeft + span / 2;
    // Second click left of the first.
    QTest::mouseClick(Paper(*graph), Qt::LeftButton, {}, QPoint(b, 100));
    EXPECT_EQ(Panel(*graph, 6)->text(), "Set x Zoom End");
    QTest::mouseClick(Paper(*graph), Qt::LeftButton, {}, QPoint(a, 100));
    const int32_t run = s.XStack[1].second;
    EXPECT_EQ(s.XDepth, 1);
    EXPECT_NEAR(s.ZoomStart, run / 4, s.TimeResolution + run / span);
    EXPECT_NEAR(s.ZoomEnd, run / 2, s.TimeResolution + run / span);
    EXPECT_EQ(Panel(*graph, 6)->text(), "");
    for (const char* name : {"Graph", "ZoomIn", "ZoomOut", "ZReset", "Expand"})
        EXPECT_TRUE(host.Action(name)->isEnabled()) << name;
    EXPECT_FALSE(host.Action("Contract1")->isEnabled());

    // A y zoom on plot 2 from its 80 % line to its 20 % line.
    graph->ExpandY();
    const auto bands = PlotBands(3, s.PlotLeft, s.PlotTop, s.PlotRight, s.PlotBottom);
    const Rect band = bands[1];
    const int y80 = band.top + (band.bottom - band.top) / 5;
    const int y20 = band.bottom - (band.bottom - band.top) / 5;
    QTest::mouseClick(Paper(*graph), Qt::LeftButton, {}, QPoint(a, y80));
    EXPECT_EQ(Panel(*graph, 6)->text(), "Set y Zoom End");
    QTest::mouseClick(Paper(*graph), Qt::LeftButton, {}, QPoint(a, y20));
    EXPECT_NEAR(s.YLow[1], 20, 1);
    EXPECT_NEAR(s.YHigh[1], 80, 1);
    EXPECT_EQ(s.YLow[0], 0);
    EXPECT_EQ(s.YHigh[2], 100);
    EXPECT_TRUE(host.Action("Contract2")->isEnabled());

    // Esc leaves a waiting zoom.
    graph->ZoomIn();
    QTest::keyClick(Paper(*graph), Qt::Key_Escape);
    EXPECT_FALSE(graph->Interaction().ZoomMode);
    EXPECT_EQ(Panel(*graph, 6)->text(), " ");

    graph->ResetZoom();
    EXPECT_EQ(s.ZoomStart, s.XStack[1].first);
    EXPECT_EQ(s.ZoomEnd, s.XStack[1].second);
    EXPECT_EQ(s.YDepth[1], 0);
    EXPECT_EQ(s.YLow[1], 0);
    for (const char* name : {"ZoomOut", "ZReset", "Contract2"})
        EXPECT_FALSE(host.Action(name)->isEnabled()) << name;
}

TEST_F(TMainGraphNavigation, GotoTime)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    const GraphState& s = graph->State();
    const int draws = graph->PaperDraws();
    graph->GotoTime(3000, 3100);
    EXPECT_EQ(s.CursorTime, 3000);
    EXPECT_EQ(s.XDepth, 0);
    EXPECT_EQ(graph->PaperDraws(), draws);
    graph->GotoTime(3000, 5000);
    EXPECT_EQ(s.ZoomStart, 3000);
    EXPECT_EQ(s.ZoomEnd, 5000);
    EXPECT_TRUE(host.Action("ZoomOut")->isEnabled());
    // A time beyond the run stops at the drawn range.
    graph->GotoTime(99999, 99999);
    EXPECT_EQ(s.CursorTime, s.DrawnEnd - s.DrawnEnd % s.TimeResolution);
}

TEST_F(TMainGraphNavigation, StatusBarDoubleClicks)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    GraphState& s = graph->State();
    EXPECT_EQ(Panel(*graph, 0)->text(), "Plot vs. Time");
    EXPECT_EQ(Panel(*graph, 1)->text(), "Real Values");

    QTest::mouseDClick(Panel(*graph, 4), Qt::LeftButton, {}, QPoint(15, 5));
    EXPECT_FALSE(s.ShowMark[1]);
    bool stored = true;
    logmodel::RegBool(ProgramName, GraphSection, "Mark1", stored, false);
    EXPECT_FALSE(stored);
    for (int x : {59, 60}) {
        const auto marks = s.ShowMark;
        QTest::mouseDClick(Panel(*graph, 4), Qt::LeftButton, {}, QPoint(x, 5));
        EXPECT_EQ(s.ShowMark, marks) << x;
    }

    for (const char* text : {"RealP RawV", "Raw Values", "Real Values"}) {
        QTest::mouseDClick(Panel(*graph, 1), Qt::LeftButton, {}, QPoint(10, 5));
        EXPECT_EQ(Panel(*graph, 1)->text(), text);
    }
    QTest::mouseDClick(Panel(*graph, 0), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(Panel(*graph, 0)->text(), "Plot vs. Distance");
    EXPECT_TRUE(host.Action("PvD")->isChecked());
    // Panel 3 flips the values grid's kind each time and stores it for the next graph.
    for (int click = 0; click < 2; ++click) {
        const bool simple = s.SimpleValuesGrid;
        QTest::mouseDClick(Panel(*graph, 3), Qt::LeftButton, {}, QPoint(10, 5));
        EXPECT_EQ(s.SimpleValuesGrid, !simple) << click;
        EXPECT_EQ(Panel(*graph, 3)->text(), s.SimpleValuesGrid ? "Show Plotted" : "Show All");
        bool storedSimple = simple;
        logmodel::RegBool(ProgramName, GraphSection, "SimpleValuesGrid", storedSimple, false);
        EXPECT_EQ(storedSimple, !simple) << click;
    }
}

// The status panes show their texts whole, in a full-width window and in a narrow (tiled) one,
// where every pane stays inside the bar and a double click still reaches the pane clicked.
TEST_F(TMainGraphNavigation, StatusPanesShowTheirTextsWholeAtAnyWidth)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    QTest::mouseDClick(Panel(*graph, 0), Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseDClick(Panel(*graph, 1), Qt::LeftButton, {}, QPoint(10, 5));
    ASSERT_EQ(Panel(*graph, 0)->text(), "Plot vs. Distance");
    ASSERT_EQ(Panel(*graph, 1)->text(), "RealP RawV");
    // The graph's own frame in the work area, as Window > Tile sizes it.
    QWidget* frame = graph->parentWidget() ? graph->parentWidget() : graph;
    for (int width : {1000, 420}) {
        frame->resize(width, 400);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        graph->SBar()->layout()->activate();
        ASSERT_LE(graph->SBar()->width(), width) << frame->minimumSizeHint().width();
        for (int i : {0, 1, 2, 3, 5}) {
            QLabel* pane = Panel(*graph, i);
            const std::string name = std::to_string(width) + " " + std::to_string(i);
            EXPECT_LE(pane->geometry().right(), graph->SBar()->width()) << name;
            if (pane->text().isEmpty())
                continue;
            // A cut text runs into the pane's right edge; a whole one ends before it.
            const QImage image = pane->grab().toImage();
            const QRect inside = pane->contentsRect();
            bool ink = false;
            for (int x = inside.right() - 1; x <= inside.right(); ++x)
                for (int y = inside.top(); y <= inside.bottom(); ++y)
                    ink = ink || qGray(image.pixel(x, y)) < 128;
            EXPECT_FALSE(ink) << name << " " << pane->text().toStdString();
        }
        WriteScreenshot(*graph->SBar(), QStringLiteral("TMainGraphStatusPanes%1").arg(width));
    }
    // Narrow, each pane's double click is still its own.
    const QRect values = Panel(*graph, 1)->rect();
    QTest::mouseDClick(Panel(*graph, 1), Qt::LeftButton, {}, values.center());
    EXPECT_EQ(Panel(*graph, 1)->text(), "Raw Values");
    QTest::mouseDClick(Panel(*graph, 0), Qt::LeftButton, {}, Panel(*graph, 0)->rect().center());
    EXPECT_EQ(Panel(*graph, 0)->text(), "Plot vs. Time");
}

TEST_F(TMainGraphNavigation, FileWithoutDistanceStaysAgainstTime)
{
    TMainGraph* graph = Drawn(false);
    ASSERT_TRUE(graph);
    QTest::mouseDClick(Panel(*graph, 0), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(Panel(*graph, 0)->text(), "Plot vs. Time");
    graph->SetPlotVsDistance(true);
    EXPECT_FALSE(graph->State().DistPlot);
}

// An owned window that follows the graph.
class CountingWindow : public QWidget, public LinkedWindow
{
public:
    void RefreshFromGraph(GraphView&) override { ++refreshes; }
    int refreshes = 0;
};

TEST_F(TMainGraphNavigation, LinkedWindowsFollowZoomsAndCursor)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    auto* stats = new CountingWindow;
    auto* tape = new CountingWindow;
    graph->SetOwnedWindow(OwnedWindow::Statistics, stats);
    graph->SetOwnedWindow(OwnedWindow::TapeMeasure, tape);
    graph->GotoTime(2000, 4000);
    EXPECT_GE(stats->refreshes, 1);
    const int zoomed = stats->refreshes;
    QTest::keyClick(Paper(*graph), Qt::Key_Right);
    EXPECT_EQ(stats->refreshes, zoomed); // a cursor step leaves the statistics alone
    EXPECT_GE(tape->refreshes, 2);
    delete stats;
    graph->ZoomOut(); // an emptied slot is skipped
    EXPECT_GE(tape->refreshes, 3);
    delete tape;
}

// The values panel and the lap markers on a drawn graph.
class TMainGraphValues : public TMainGraphNavigation
{
protected:
    void TearDown() override
    {
        SetMarkerClock({});
        SetMarkerLibrary(nullptr);
        TMainGraphNavigation::TearDown();
    }
    static int CountColour(const QImage& image, QColor colour)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixelColor(x, y) == colour;
        return n;
    }
};

TEST_F(TMainGraphValues, GridsPaintTheValuesAtTheCursorWithSeparators)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    graph->GotoTime(2000);
    ASSERT_EQ(graph->ValuesRowCount(), 3);
    graph->VWindowResize();
    const QImage values = graph->ValuesGrid()->viewport()->grab().toImage();
    // Each plot's single row ends in a line in the inverse of the panel's colour, and the
    // names and values are in their traces' colours.
    EXPECT_GT(CountColour(values, QColor(0x3F, 0x3F, 0x3F)), graph->ValuesGrid()->columnWidth(0));
    GraphPainter painter(graph->State(), graph->Files());
    for (int plot = 1; plot <= 3; ++plot)
        EXPECT_TRUE(HasColour(values, ToQColor(painter.LineColour(plot, 0)))) << plot;
    const ValueCell rpm = ValuesCellText(graph->State(), graph->Files(), 0, 1);
    EXPECT_EQ(rpm.Text, "2000"); // 1000 + 20 * 50 at 2 s
    const QImage header = graph->HeaderVals()->viewport()->grab().toImage();
    EXPECT_TRUE(HasColour(header, QColor(0, 0, 0)));
}

TEST_F(TMainGraphValues, InsertMarkerAtTheCursorRebuildsLapsAndMarksTheFileChanged)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    SetMarkerClock([] { return MarkerClock{5, 4, 3, 2, 1, 12, 2026}; });
    graph->GotoTime(1000);
    const int draws = graph->PaperDraws();
    graph->InsertMarker();
    EXPECT_TRUE(graph->Modified());
    EXPECT_EQ(graph->HeaderVals()->rowCount(), 2); // a lap start, no lap yet
    graph->GotoTime(6000);
    graph->InsertMarker();
    EXPECT_EQ(graph->HeaderVals()->rowCount(), 3);
    EXPECT_TRUE(graph->HeaderHasLapRow());
    graph->GotoTime(3000);
    const auto header = HeaderTexts(graph->State(), graph->Files(), true);
    ASSERT_EQ(header.size(), 3u);
    EXPECT_EQ(header[2].Text, "Lap 1: 0:05");
    EXPECT_EQ(header[2].TextColour, FastestLapColour);
    graph->FormPaint();
    EXPECT_GT(graph->PaperDraws(), draws);
    const auto markers = ReadLapMarkers(graph->Session());
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].Time, 1000);
    EXPECT_EQ(markers[1].Source, CustomSource);
    std::array<int32_t, 7> clock{};
    ASSERT_TRUE(ReadMarkerClock(graph->Session(), 1, clock));
    EXPECT_EQ(clock, (std::array<int32_t, 7>{5, 4, 3, 2, 1, 12, 2026}));
}

// The library refusing the new item: its error is said, and neither the file nor the graph
// changes.
class RefusingLibrary : public MarkerLibrary
{
public:
    bool OpenItem(uint16_t type, int32_t index, int32_t session) override
    {
        return index == 65535 ? false : MarkerLibrary::OpenItem(type, index, session);
    }
    std::string LastError() override { return "Item not found."; }
};

TEST_F(TMainGraphValues, InsertMarkerRefusedByTheLibraryChangesNothing)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    RefusingLibrary refusing;
    SetMarkerLibrary(&refusing);
    graph->GotoTime(1000);
    os::MessageRecorder boxes;
    graph->InsertMarker();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Item not found.");
    EXPECT_FALSE(graph->Modified());
    EXPECT_TRUE(ReadLapMarkers(graph->Session()).empty());
    EXPECT_EQ(graph->Files().GetRunTime(graph->Session()), 10000);
}

TEST_F(TMainGraphValues, OverlayNameUnderTheMouse)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    const int32_t other = OpenInTable();
    GraphState& state = graph->State();
    state.Plots[0].push_back(PlotEntry{other, 1});
    graph->RebuildRows();
    graph->VWindowResize();
    QWidget* grid = graph->ValuesGrid()->viewport();
    const int y = graph->ValuesGrid()->rowViewportPosition(1) + 2;
    auto move = [grid](QPoint at) {
        QMouseEvent event(QEvent::MouseMove, at, grid->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(grid, &event);
    };
    move(QPoint(5, y));
    EXPECT_TRUE(graph->FNameLabel()->isVisibleTo(graph));
    EXPECT_EQ(graph->FNameLabel()->text().toStdString(),
              std::filesystem::path(graph->Files().GetDataFileName(other)).filename().string());
    move(QPoint(5, graph->ValuesGrid()->rowViewportPosition(0) + 2));
    EXPECT_FALSE(graph->FNameLabel()->isVisibleTo(graph));
}

// A value too wide for its cell at a size that can be read: at 6 pixels "892.0" or "0.9876"
// ran into blots that read as "0.0000". A number is shown whole at a readable size, or cut
// with an ellipsis that says so (and whole under the mouse), never shrunk past reading.
TEST_F(TMainGraphValues, ANumberIsShownWholeOrVisiblyCutNeverShrunkPastReading)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    const struct
    {
        const char* text;
        int rowHeight, cellWidth;
        bool whole;
    } cases[] = {
        {"892.0", 14, 120, true},    // room enough: its own size
        {"892.0", 14, 22, false},    // the narrow panel of the demo
        {"0.9876", 14, 26, false},   //
        {"-12345.6", 14, 30, false}, //
        {"0.0004", 8, 12, false},    // a row font already below the readable size keeps it
        {"1", 14, 22, true},         //
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.cellWidth));
        QFont font;
        const components::FittedText fitted =
            graph->ValuesCellShown(c.text, c.rowHeight, c.cellWidth, &font);
        const int own = ValuesGridFont(c.rowHeight).Height;
        EXPECT_GE(font.pixelSize(), std::min(own, SmallestReadableFont));
        const QString whole = QString::fromLatin1(c.text);
        const int drawn = QFontMetrics(font).horizontalAdvance(fitted.Shown);
        EXPECT_LE(drawn, c.cellWidth - 2) << fitted.Shown.toStdString();
        EXPECT_EQ(fitted.Elided, !c.whole);
        if (c.whole) {
            EXPECT_EQ(fitted.Shown, whole);
        } else {
            // The digits shown are the value's first digits, and the ellipsis says there are more.
            ASSERT_TRUE(fitted.Shown.endsWith(QChar(0x2026))) << fitted.Shown.toStdString();
            EXPECT_TRUE(whole.startsWith(fitted.Shown.chopped(1))) << fitted.Shown.toStdString();
        }
    }
}

// In distance mode an overlay without a distance channel says why it is not drawn: the reason
// takes its whole row beside the name (the value column alone cut it to "No d..."), and the row
// is two cells again against time.
TEST_F(TMainGraphValues, AReasonIsShownWholeAcrossItsRow)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    const int32_t other = OpenInTable(false);
    graph->State().Plots[0].push_back(PlotEntry{other, 1});
    graph->RebuildRows();
    graph->VWindowResize();
    graph->SetPlotVsDistance(true);
    ASSERT_TRUE(graph->State().DistPlot);
    QTableWidget* grid = graph->ValuesGrid();
    const ValueCell reason = ValuesCellText(graph->State(), graph->Files(), 1, 1);
    ASSERT_TRUE(reason.Reason);
    EXPECT_EQ(reason.Text, NoDistanceText);
    EXPECT_EQ(grid->columnSpan(1, 0), 2);
    EXPECT_EQ(grid->columnSpan(0, 0), 1); // the own file's row keeps its value column
    WriteScreenshot(*graph, "TMainGraph_NoDistanceReason");

    const int rowHeight = grid->rowHeight(1);
    const struct
    {
        const char* name;
        int rowWidth;
        bool nameWhole;
    } cases[] = {
        {"*Throttle", 66, false}, // the demo's narrow panel
        {"*Throttle", 240, true}, // a wide one
        {"*T", 90, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.rowWidth));
        const TMainGraph::ReasonRow shown =
            graph->ReasonRowShown(c.name, NoDistanceText, rowHeight, c.rowWidth);
        EXPECT_EQ(shown.Reason.toStdString(), NoDistanceText);
        EXPECT_GE(shown.Font.pixelSize(),
                  std::min(ValuesGridFont(rowHeight).Height, SmallestReadableFont));
        const QFontMetrics metrics(shown.Font);
        EXPECT_LE(metrics.horizontalAdvance(shown.Name) + metrics.horizontalAdvance(shown.Reason),
                  c.rowWidth - 2);
        EXPECT_EQ(shown.Name == QString::fromLatin1(c.name), c.nameWhole)
            << shown.Name.toStdString();
    }

    graph->SetPlotVsDistance(false);
    EXPECT_EQ(grid->columnSpan(1, 0), 1);
}

TEST_F(TMainGraphValues, LapPlotPanelWithDifferenceRows)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    const int32_t lapFile = OpenInTable();
    GraphState& state = graph->State();
    state.LapPlot = true;
    state.AbsTD = true;
    state.ShowDifferenceBand = true;
    state.PlotLaps = {PlotLap{lapFile, 0}, PlotLap{lapFile, 1}};
    state.LapTimeOffsets = {1500, 3000};
    state.LapDistanceOffsets = {0, 0};
    graph->RebuildRows();
    graph->SetHeaderRows(false);
    graph->VWindowResize();
    graph->GotoTime(2000);
    // The paint rebuilt the band's curves from the laps (this file has none); the rows read
    // whatever curves are there.
    state.DifferenceCurves = {std::vector<int32_t>(100, 250), std::vector<int32_t>(100, -120)};
    ASSERT_EQ(graph->ValuesRowCount(), 3 * 3 + 2);
    EXPECT_EQ(graph->HeaderVals()->rowCount(), 2 + 2 + 4);
    EXPECT_EQ(ValuesCellText(state, graph->Files(), 9, 0).Text, "Dist Diff");
    EXPECT_EQ(ValuesCellText(state, graph->Files(), 9, 1).Text, "250m");
    EXPECT_EQ(ValuesCellText(state, graph->Files(), 10, 1).Text, "-120m");
    graph->resize(900, 500);
    WriteScreenshot(*graph->VWindow(), "TMainGraphValuesLapPlot");
    const QImage panel = graph->VWindow()->grab().toImage();
    GraphPainter painter(state, graph->Files());
    EXPECT_TRUE(HasColour(panel, ToQColor(painter.LineColour(1, 2))));
}

// Overlays of another file moved by the shift menus and a drag on the paper.
class TMainGraphOverlayShift : public TMainGraphNavigation
{
protected:
    void SendMouse(QWidget* widget, QEvent::Type type, QPoint at)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &event);
    }
};

TEST_F(TMainGraphOverlayShift, MenusListEachFileOnceAndADragShiftsItsEntries)
{
    QMenu* mainShift = host.menuBar()->addMenu(QStringLiteral("&Shift Overlays"));
    mainShift->setObjectName(QStringLiteral("ShiftOverlays1"));
    QMenu* mainReset = host.menuBar()->addMenu(QStringLiteral("&Reset Overlays"));
    mainReset->setObjectName(QStringLiteral("ResetOverlays1"));
    mainReset->addSeparator();
    mainReset->addAction(QStringLiteral("&All"))->setObjectName(QStringLiteral("ResetAll1"));
    host.actions.Set(MainActionId::ShiftOverlaysMenu, mainShift->menuAction());
    host.actions.Set(MainActionId::ResetOverlaysMenu, mainReset->menuAction());

    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    const int32_t other = OpenInTable();
    GraphState& state = graph->State();
    state.Plots[0].push_back(PlotEntry{other, 1});
    state.Plots[1].push_back(PlotEntry{other, 0});
    graph->RebuildRows();
    graph->FormActivate();
    auto* shift = graph->GraphPopup()->findChild<QMenu*>(QStringLiteral("ShiftOverlays"));
    ASSERT_TRUE(shift);
    ASSERT_EQ(shift->actions().size(), 1);
    EXPECT_EQ(shift->actions()[0]->text().toStdString(), graph->Files().GetDataFileName(other));
    EXPECT_TRUE(shift->isEnabled());
    auto* reset = graph->GraphPopup()->findChild<QMenu*>(QStringLiteral("ResetOverlays"));
    ASSERT_EQ(reset->actions().size(), 3); // the file, the separator, "&All"
    EXPECT_EQ(mainShift->actions().size(), 1);
    EXPECT_EQ(mainReset->actions().size(), 3);
    EXPECT_TRUE(mainShift->isEnabled());

    // The main window's item starts the drag on this graph.
    mainShift->actions()[0]->trigger();
    EXPECT_EQ(graph->Interaction().ShiftEntry, other);
    // The snapshot holds the file's traces on black, in their colours.
    GraphPainter painter(state, graph->Files());
    EXPECT_TRUE(HasColour(graph->Snapshot(), ToQColor(painter.LineColour(1, 1))));
    EXPECT_FALSE(HasColour(graph->Snapshot(), ToQColor(painter.LineColour(1, 0))));
    QWidget* paper = graph->findChild<QWidget*>(QStringLiteral("GPaper"));
    const int y = (state.PlotTop + state.PlotBottom) / 2;
    const int width = state.PlotRight - state.PlotLeft;
    SendMouse(paper, QEvent::MouseButtonPress, QPoint(200, y));
    SendMouse(paper, QEvent::MouseMove, QPoint(230, y));
    SendMouse(paper, QEvent::MouseMove, QPoint(250, y));
    SendMouse(paper, QEvent::MouseButtonRelease, QPoint(250, y));
    const int32_t delta = 50 * (state.DrawnEnd - state.DrawnStart) / width;
    ASSERT_NE(delta, 0);
    EXPECT_EQ(state.TimeShifts[0], (std::vector<int32_t>{0, -delta}));
    EXPECT_EQ(state.TimeShifts[1], (std::vector<int32_t>{0, -delta}));
    EXPECT_EQ(graph->Interaction().ShiftEntry, -1);
    WriteScreenshot(*graph, "TMainGraphOverlayShifted");

    // A drag let go outside the paper moves nothing.
    shift->actions()[0]->trigger();
    SendMouse(paper, QEvent::MouseButtonPress, QPoint(200, y));
    SendMouse(paper, QEvent::MouseButtonRelease, QPoint(-40, y));
    EXPECT_EQ(state.TimeShifts[0], (std::vector<int32_t>{0, -delta}));

    // Reset by file, and all.
    reset->actions()[0]->trigger();
    EXPECT_EQ(state.TimeShifts[0], (std::vector<int32_t>{0, 0}));
    ApplyOverlayShift(state, graph->Files(), other, 10);
    graph->ResetAllClick();
    EXPECT_EQ(state.TimeShifts[1], (std::vector<int32_t>{0, 0}));
}

class TOverlayEdWindow : public TMainGraphNavigation
{
protected:
    static int32_t Uses(int32_t session)
    {
        for (const auto& entry : logmodel::DataFileTable())
            if (entry.Session == session)
                return entry.UseCount;
        return 0;
    }
    static std::vector<int32_t> Open() { return logmodel::OpenSessionList(); }
    static QStringList Items(QListWidget* list)
    {
        QStringList items;
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }
};

TEST_F(TOverlayEdWindow, ListsClicksAndUsesOfAddedFiles)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    const int32_t own = graph->Session();
    const int32_t other = OpenInTable();
    const std::string added = (folder / "added.stf").string();
    ASSERT_TRUE(samples::WriteTestLog(added, Contents(false)));

    TOverlayEd editor(graph->Files(), Open(), own, graph->State().Plots, graph);
    auto* files = editor.findChild<QListWidget*>(QStringLiteral("FileList"));
    auto* avail = editor.findChild<QListWidget*>(QStringLiteral("AvailChan"));
    auto* plotted = editor.findChild<QListWidget*>(QStringLiteral("PlottedChan"));
    ASSERT_TRUE(files && avail && plotted);
    EXPECT_EQ(Items(files).size(), 2);
    EXPECT_EQ(Items(files)[1].toStdString(),
              "1:" +
                  std::filesystem::path(graph->Files().GetDataFileName(other)).filename().string());
    EXPECT_EQ(Items(avail), (QStringList{"Distance", "Engine Speed", "Lateral G", "Throttle"}));
    // The other file's Throttle as an overlay of plot 1, shown with its file number.
    files->setCurrentRow(1);
    avail->setCurrentRow(3);
    EXPECT_EQ(Items(plotted), QStringList{"1:Throttle"});
    avail->setCurrentRow(-1);
    avail->setCurrentRow(3); // the same pair again is not added
    EXPECT_EQ(Items(plotted), QStringList{"1:Throttle"});

    // "Add File...", then Cancel: the use it took goes back and the file closes.
    fileAnswer = QString::fromStdString(added);
    editor.show();
    editor.findChild<QPushButton*>(QStringLiteral("AFile"))->click();
    ASSERT_EQ(Items(files).size(), 3);
    const int32_t third = logmodel::SessionAtIndex(logmodel::DataFileCount() - 1);
    EXPECT_EQ(Uses(third), 1);
    editor.findChild<QPushButton*>(QStringLiteral("AddAllBtn"))->click();
    EXPECT_EQ(editor.Plots()[0].size(), 2u + 3u); // its three channels
    WriteScreenshot(editor, "TOverlayEd");
    editor.findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
    EXPECT_EQ(Uses(third), 0);
    EXPECT_EQ(logmodel::IndexOfSession(third), -1);
    EXPECT_EQ(Uses(other), 1);

    // OK with the other file's overlay: the graph takes a use of it.
    TOverlayEd again(graph->Files(), Open(), own, graph->State().Plots, graph);
    again.Edit().Add(0, PlotEntry{other, 1});
    again.findChild<QPushButton*>(QStringLiteral("Overlay"))->click();
    EXPECT_EQ(again.result(), int(QDialog::Accepted));
    EXPECT_EQ(Uses(other), 2);
}

TEST_F(TOverlayEdWindow, GraphSetupOverlaysButtonEditsTheSetupsLists)
{
    TMainGraph* graph = Drawn();
    ASSERT_TRUE(graph);
    const int32_t own = graph->Session();
    const int32_t other = OpenInTable();
    const PlotEntry overlay{other, 1};
    int editors = 0;
    bool keepSetup = false;
    bool cancelEditor = false;
    // The overlay editor adds the other file's channel and says OK (or Cancel when told); the
    // setup itself closes with OK only when told.
    const ui::ModalHook previous = ui::SetModalHook([&](QDialog& dialog) {
        if (auto* editor = dynamic_cast<TOverlayEd*>(&dialog)) {
            ++editors;
            editor->Edit().Add(0, overlay);
            const QString button =
                cancelEditor ? QStringLiteral("Cancel") : QStringLiteral("Overlay");
            editor->findChild<QPushButton*>(button)->click();
            return editor->result();
        }
        auto* setup = dynamic_cast<TGraphSetup*>(&dialog);
        if (!setup)
            return int(ui::mrCancel);
        auto* button = setup->findChild<QPushButton*>(QStringLiteral("Overlay1"));
        EXPECT_TRUE(button && button->isEnabled());
        if (button)
            button->click();
        if (keepSetup)
            setup->DrawClick();
        else
            setup->CancelClick();
        return setup->result();
    });

    // Cancelled, the setup gives back the use the editor took; the graph keeps its lists.
    const auto before = graph->State().Plots;
    EXPECT_FALSE(graph->EditGraphSetup());
    EXPECT_EQ(editors, 1);
    EXPECT_EQ(graph->State().Plots, before);
    EXPECT_EQ(Uses(other), 1);

    // The editor cancelled, the setup OK: the setup keeps the lists it had, not the editor's.
    keepSetup = true;
    cancelEditor = true;
    EXPECT_TRUE(graph->EditGraphSetup());
    EXPECT_EQ(editors, 2);
    EXPECT_EQ(graph->State().Plots, before);
    EXPECT_EQ(Uses(other), 1);

    // OK: the graph draws the overlay and holds the file.
    cancelEditor = false;
    EXPECT_TRUE(graph->EditGraphSetup());
    EXPECT_EQ(editors, 3);
    ASSERT_EQ(graph->State().Plots[0].size(), before[0].size() + 1);
    EXPECT_EQ(graph->State().Plots[0].back(), overlay);
    EXPECT_EQ(graph->State().Plots[0][0].Session, own);
    EXPECT_EQ(Uses(other), 2);
    ui::SetModalHook(previous);
}

// A run laid over plot 1 against time with the overlay editor: the traces already drawn keep
// their line colours (on the paper and in the values panel) and plot 1's labels keep Engine
// Speed's scale instead of turning to a percent scale; the overlay takes a colour no trace had.
// A click on the labels still steps to the overlay's scale and the percent scale.
TEST_F(TOverlayEdWindow, AnOverlayLeavesTheDrawnTracesTheirColoursAndScale)
{
    TMainGraph* graph = Drawn(false);
    ASSERT_TRUE(graph);
    const int32_t other = OpenInTable(false);
    GraphState& state = graph->State();
    ASSERT_EQ(state.NumLines, 3);
    ASSERT_FALSE(state.DistPlot);
    const auto colours = [&] {
        GraphPainter painter(state, graph->Files());
        std::vector<Colour> line;
        for (int32_t p = 1; p <= 3; ++p) {
            for (size_t i = 0; i < state.Plots[size_t(p - 1)].size(); ++i)
                line.push_back(painter.LineColour(p, int32_t(i)));
        }
        return line;
    };
    const std::vector<Colour> before = colours();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(ShownAxisEntry(state, graph->Files(), 0), 0);

    const ui::ModalHook previous = ui::SetModalHook([&](QDialog& dialog) {
        auto* editor = dynamic_cast<TOverlayEd*>(&dialog);
        if (!editor)
            return int(ui::mrCancel);
        editor->Edit().Add(0, PlotEntry{other, 0}); // the other run's Engine Speed
        editor->findChild<QPushButton*>(QStringLiteral("Overlay"))->click();
        return editor->result();
    });
    graph->EditOverlays();
    ui::SetModalHook(previous);
    ASSERT_EQ(state.Plots[0].size(), 2u);
    const std::vector<Colour> after = colours();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0], before[0]); // Engine Speed
    EXPECT_EQ(after[2], before[1]); // Throttle
    EXPECT_EQ(after[3], before[2]); // Lateral G
    EXPECT_EQ(std::count(before.begin(), before.end(), after[1]), 0) << "the overlay's colour";
    EXPECT_EQ(state.AxisEntry[0], 0);
    EXPECT_EQ(ShownAxisEntry(state, graph->Files(), 0), 0);

    graph->GotoTime(2000);
    graph->FormPaint();
    graph->VWindowResize();
    const QImage values = graph->ValuesGrid()->viewport()->grab().toImage();
    for (const Colour colour : after) {
        EXPECT_TRUE(HasColour(graph->PaperImage(), ToQColor(colour))) << std::hex << colour;
        EXPECT_TRUE(HasColour(values, ToQColor(colour))) << std::hex << colour;
    }
    WriteScreenshot(*graph, "TMainGraphOverlaid");

    graph->CycleYAxisEntry(1);
    EXPECT_EQ(state.AxisEntry[0], 1);
    graph->CycleYAxisEntry(1);
    EXPECT_EQ(state.AxisEntry[0], -1);
}

// A value wider than its column (the values column ends at the grid's scroll bar) was cut at
// the bar: it gets a smaller font, as a long name does, and shows whole at every panel width.
TEST_F(TMainGraphTest, ValuesShowWholeBesideTheScrollBar)
{
    TMainGraph* graph = OpenGraph(OpenInTable());
    ASSERT_TRUE(graph);
    // Past the end of the run every value reads as a row of dashes, the widest text there is.
    graph->State().CursorTime = graph->State().RunTime() + 1000;
    for (const int width : {70, 110, 160, 250, 400}) {
        graph->State().ValuesWidth = width;
        graph->resize(800, 600);
        graph->LayoutPanels();
        QTableWidget* grid = graph->ValuesGrid();
        ASSERT_GT(grid->rowCount(), 0);
        ASSERT_EQ(ValuesCellText(graph->State(), logmodel::OpenDataFiles(), 0, 1).Text,
                  NoValueText);
        const QImage picture = grid->viewport()->grab().toImage();
        const QRect cell = grid->visualRect(grid->model()->index(0, 1));
        // Whole inside the viewport, beside the scroll bar rather than under it.
        EXPECT_LE(cell.right(), picture.width() - 1) << width;
        const QRgb paper = picture.pixel(cell.left(), cell.bottom() - 1);
        int right = -1;
        for (int y = cell.top(); y < cell.bottom(); ++y)
            for (int x = cell.left(); x <= std::min(cell.right(), picture.width() - 1); ++x)
                if (picture.pixel(x, y) != paper)
                    right = std::max(right, x);
        ASSERT_GE(right, cell.left()) << width << ": no value drawn";
        // Sixteen dashes fit the smallest font from a panel of 160 on.
        if (width >= 160) {
            EXPECT_LT(right, std::min(cell.right(), picture.width() - 1) - 1)
                << width << ": the value runs to the column's edge";
        }
    }
    WriteScreenshot(*graph, "TMainGraphValuesBesideScrollBar");
}

} // namespace
} // namespace qyr::graphs
