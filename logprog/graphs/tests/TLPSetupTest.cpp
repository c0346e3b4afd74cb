/*
 * Tests lap plots from the setup window through to the finished drawing. The fixture writes
 * generated logs to a folder, opens them as sessions and shows graphs on them in a host window,
 * with a modal hook answering the dialogs that come up on the way. The tests then work the setup
 * by keys, clicks and direct calls, and check that the graph state, the lap tree, the host's
 * actions and the status bar agree. Closed windows are deleted late, so posted deletions are run
 * by hand before a test checks that something is gone.
 */
#include "logprog/graphs/TLPSetup.h"

#include "logprog/graphs/tests/GeneratedLogs.h"
#include "logprog/graphs/tests/GraphHostWindow.h"

#include "common/components/tests/Screenshot.h"
#include "logprog/graphs/GraphRender.h"
#include "logprog/graphs/LapMarkers.h"
#include "logprog/graphs/LapPlotDrawing.h"
#include "logprog/graphs/QtGraphCanvas.h"
#include "logprog/graphs/TMainGraph.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Printing.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrinter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

using logmodel::ProgramName;

// The main window as the graph sees it: a work area and the actions it enables and checks.
class LapHost : public test::NamedActionsWindow
{
public:
    LapHost()
        : NamedActionsWindow({"PvT", "PvD", "PtS", "LapPlot", "AbsTD1", "StretchDist1", "InsMarker",
                              "ZoomIn", "ZoomOut"},
                             true, {1200, 760})
    {}
};

class TLPSetupTest : public test::GeneratedLogs
{
protected:
    void SetUp() override
    {
        test::GeneratedLogs::SetUp();
        // Stands in for the user, as a dialog waiting for input would hang the run. The graph
        // setup is accepted with two plots, and any other dialog counts as cancelled. The former
        // hook is kept for TearDown to put back.
        previousModal = ui::SetModalHook([](QDialog& dialog) {
            // The graph setup: plot 1 and 2 as they come (the demo's first channels).
            if (auto* setup = dynamic_cast<TGraphSetup*>(&dialog)) {
                setup->SetNumLines(2);
                setup->DrawClick();
                return setup->result();
            }
            return int(ui::mrCancel);
        });
        host.show();
    }
    void TearDown() override
    {
        // The graphs go before the data files they were opened on are closed. Deleting takes
        // effect at once, whereas closing would leave the deletion to a later event. The list is a
        // copy, so it stays valid while the windows vanish.
        for (QMdiSubWindow* sub : host.area->subWindowList())
            delete sub;
        ui::SetModalHook(previousModal);
        logmodel::CloseAllDataFiles();
        test::GeneratedLogs::TearDown();
    }

    // Writes the tree under the given name and opens it. The name also becomes the file's caption
    // in the lap tree, so one tree can serve as several files. A failed check here does not end
    // the calling test.
    int32_t OpenDemo(const samples::VlmNode& tree, const char* name)
    {
        const std::string path = (folder / name).string();
        EXPECT_TRUE(samples::WriteVelmoraTree(tree, path));
        logmodel::SessionHandle session = -1;
        EXPECT_TRUE(logmodel::OpenDataFile(path, session, "", false)) << path;
        return session;
    }
    // Makes a log with a single channel and no laps. The raw values climb by 50 from 1000 to 5950
    // over 100 samples, which stays below the maximum of 8000.
    int32_t OpenWithoutLaps()
    {
        samples::TestLogContents c;
        c.runTime = 10000;
        samples::TestChannel rpm;
        rpm.name = "Engine Speed";
        rpm.rateIndex = 6;
        rpm.maximum = 8000;
        for (int i = 0; i < 100; ++i)
            rpm.raw.push_back(1000 + i * 50);
        c.channels = {rpm};
        const std::string path = (folder / "nolaps.stf").string();
        EXPECT_TRUE(samples::WriteTestLog(path, c));
        logmodel::SessionHandle session = -1;
        EXPECT_TRUE(logmodel::OpenDataFile(path, session, "", false));
        return session;
    }
    // Opens a graph the way the tests need it: placed in the work area, given its session and run
    // time, shown, made active and then set up. EditGraphSetup is answered by the modal hook, so
    // the graph comes back with two plots. The new window is the active one afterwards.
    TMainGraph* OpenGraph(int32_t session)
    {
        auto* graph = new TMainGraph(&host, logmodel::OpenDataFiles());
        QMdiSubWindow* sub = host.area->addSubWindow(graph);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        graph->SetLineColours(GraphColours{});
        graph->SetSession(session, {logmodel::GetRunTime(session)});
        graph->InitForFile();
        sub->show();
        sub->resize(900, 560);
        host.area->setActiveSubWindow(sub);
        EXPECT_TRUE(graph->EditGraphSetup());
        graph->SetReady();
        return graph;
    }
    // Null when the graph owns no lap plot setup, which the tests use to see whether it is open.
    static TLPSetup* SetupOf(TMainGraph& graph)
    {
        return qobject_cast<TLPSetup*>(graph.OwnedWindowOf(OwnedWindow::LapPlotSetup));
    }
    // The tree item of a lap of a file (root index in the tree).
    static QTreeWidgetItem* LapItem(TLPSetup& setup, int root, int lap)
    {
        // Qt returns null for an index outside the tree, so a missing file or lap ends up as null
        // here and is caught by the check in Select.
        QTreeWidgetItem* file = setup.LPTreeView->topLevelItem(root);
        return file && lap < file->childCount() ? file->child(lap) : nullptr;
    }
    static void Select(TLPSetup& setup, QTreeWidgetItem* item)
    {
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(item);
        setup.LPTreeView->setCurrentItem(item);
    }

    logmodel::test::LogTestStore store;
    LapHost host;
    ui::ModalHook previousModal;
};

TEST_F(TLPSetupTest, FileWithoutLapsWarnsAndStaysStandard)
{
    TMainGraph* graph = OpenGraph(OpenWithoutLaps());
    ASSERT_TRUE(graph);
    // Created after the graph is open, so that only messages from SetLapPlot are counted.
    os::MessageRecorder boxes;
    EXPECT_FALSE(graph->SetLapPlot());
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "This file does not contain any laps and cannot be used \r"
                                "as the basis for a lap plot.");
    EXPECT_FALSE(graph->State().LapPlot);
    EXPECT_EQ(SetupOf(*graph), nullptr);
    EXPECT_FALSE(host.Action("LapPlot")->isChecked());
}

// One long run through the setup, in which each step starts from the laps the step before has
// left. Moving or removing a step changes the expected lists after it.
TEST_F(TLPSetupTest, ChoosingLapsDrivesTheGraph)
{
    const int32_t own = OpenDemo(samples::DemoRunTree(), samples::DemoRunName);
    const int32_t other = OpenDemo(samples::DemoRun2Tree(), samples::DemoRun2Name);
    TMainGraph* graph = OpenGraph(own);
    ASSERT_TRUE(graph);
    ASSERT_TRUE(graph->SetLapPlot());
    TLPSetup* setup = SetupOf(*graph);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->windowTitle(), "Lap Plot Setup");
    EXPECT_EQ(setup->windowType(), Qt::Tool);
    EXPECT_FALSE(setup->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(setup->OwningGraph(), graph);
    // A second "&Lap Plot..." only shows the open setup.
    EXPECT_FALSE(graph->SetLapPlot());

    // Both files listed, the own first; the base is the fastest lap, the view on it.
    logmodel::TDA* tda = nullptr;
    ASSERT_TRUE(logmodel::GetDataAccess(own, tda));
    const int32_t fastest = tda->FastestLap;
    // The base is moved to a second lap of this file further down, so one lap would not do.
    ASSERT_GE(tda->Laps.size(), 2u);
    ASSERT_EQ(setup->LPTreeView->topLevelItemCount(), 2);
    EXPECT_EQ(setup->LPTreeView->topLevelItem(0)->text(0), samples::DemoRunName);
    EXPECT_EQ(setup->LPTreeView->topLevelItem(1)->text(0), samples::DemoRun2Name);
    const QString fastestCaption = LapItem(*setup, 0, fastest)->text(0);
    EXPECT_TRUE(fastestCaption.startsWith("**") && fastestCaption.endsWith("s**"))
        << fastestCaption.toStdString();
    // A reference, so the checks below see each later change without asking the graph again.
    const GraphState& state = graph->State();
    EXPECT_TRUE(state.LapPlot);
    EXPECT_EQ(setup->Choice().BaseLap, fastest);
    EXPECT_EQ(state.ZoomStart, tda->Laps[size_t(fastest)].StartTime);
    EXPECT_EQ(state.ZoomEnd, tda->Laps[size_t(fastest)].EndTime);
    EXPECT_EQ(state.CursorTime, state.ZoomStart);
    EXPECT_TRUE(host.Action("LapPlot")->isChecked());
    EXPECT_FALSE(host.Action("PtS")->isChecked());
    EXPECT_FALSE(setup->ShowTD->isEnabled());

    // Space on a lap of the other file adds it; the difference button comes on.
    Select(*setup, LapItem(*setup, 1, 1));
    EXPECT_TRUE(setup->AddLapBtn->isEnabled());
    EXPECT_FALSE(setup->SetBase->isEnabled()); // only laps of the own file can be the base
    QTest::keyClick(setup->LPTreeView, Qt::Key_Space);
    EXPECT_EQ(state.PlotLaps, (std::vector<PlotLap>{{other, 1}}));
    EXPECT_TRUE(setup->ShowTD->isEnabled());
    EXPECT_TRUE(setup->DelLap->isEnabled());
    setup->ShowTD->click();
    EXPECT_TRUE(state.ShowDifferenceBand);

    // "b" on another lap of the own file makes it the base: the view goes to it, the former
    // base is added.
    const int32_t next = fastest == 0 ? 1 : 0;
    Select(*setup, LapItem(*setup, 0, next));
    QTest::keyClick(setup->LPTreeView, Qt::Key_B);
    EXPECT_EQ(setup->Choice().BaseLap, next);
    // The former base is appended behind the lap already there, which is why its offset is read at
    // index 1 below.
    EXPECT_EQ(state.PlotLaps, (std::vector<PlotLap>{{other, 1}, {own, fastest}}));
    EXPECT_EQ(state.ZoomStart, tda->Laps[size_t(next)].StartTime);
    EXPECT_EQ(state.CursorTime, tda->Laps[size_t(next)].StartTime);
    // The offset is the start of the added lap minus the start of the base. With an added lap
    // starting at 90000 and a base at 30000 it is 60000, and it is negative if the added lap comes
    // first in the file.
    EXPECT_EQ(state.LapTimeOffsets[1],
              tda->Laps[size_t(fastest)].StartTime - tda->Laps[size_t(next)].StartTime);
    EXPECT_TRUE(setup->TreeCaptions().contains("  " + LapItem(*setup, 0, next)->text(0) + "|base"));

    // The base cannot be excluded: only a beep.
    setup->ExcludeLap(own, next);
    EXPECT_EQ(setup->Beeps(), 1);

    // Excluding the last added laps releases and disables the difference button.
    Select(*setup, LapItem(*setup, 0, fastest));
    // The two laps are taken out by different ways, the button's handler and the space key. Space
    // removes the lap here because it is in the plot already; earlier the same key added it.
    setup->DelLapClick();
    Select(*setup, LapItem(*setup, 1, 1));
    QTest::keyClick(setup->LPTreeView, Qt::Key_Space);
    EXPECT_TRUE(state.PlotLaps.empty());
    EXPECT_FALSE(setup->ShowTD->isChecked());
    EXPECT_FALSE(setup->ShowTD->isEnabled());
    EXPECT_FALSE(state.ShowDifferenceBand);

    // A double click adds a lap, a second one takes it out again.
    Select(*setup, LapItem(*setup, 1, 0));
    setup->LPTreeViewDblClick();
    EXPECT_EQ(state.PlotLaps, (std::vector<PlotLap>{{other, 0}}));
    setup->LPTreeViewDblClick();
    EXPECT_TRUE(state.PlotLaps.empty());

    // Typed letters do not search the tree.
    QTreeWidgetItem* current = setup->LPTreeView->currentItem();
    QTest::keyClick(setup->LPTreeView, Qt::Key_D);
    EXPECT_EQ(setup->LPTreeView->currentItem(), current);

    // Standard plot closes the setup.
    QPointer<TLPSetup> guard(setup);
    graph->SetStandardPlot();
    // No event loop runs in the test, so a deletion put off by Qt happens only when the posted
    // events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);
    EXPECT_FALSE(state.LapPlot);
    // The end of the range is the full run time again, no longer the end of one lap.
    EXPECT_EQ(state.XStack[1].second, samples::DemoRunTime);
    EXPECT_TRUE(host.Action("PtS")->isChecked());
}

TEST_F(TLPSetupTest, MarkersInsertedInAnotherGraphRefillTheTree)
{
    const int32_t own = OpenDemo(samples::DemoRunTree(), samples::DemoRunName);
    const int32_t other = OpenDemo(samples::DemoRun2Tree(), samples::DemoRun2Name);
    TMainGraph* graph = OpenGraph(own);
    TMainGraph* second = OpenGraph(other);
    ASSERT_TRUE(graph && second);
    // Opening the second graph made it the active window, so the first is brought back before its
    // lap plot is set.
    host.area->setActiveSubWindow(graph->SubWindow());
    ASSERT_TRUE(graph->SetLapPlot());
    TLPSetup* setup = SetupOf(*graph);
    ASSERT_TRUE(setup);
    const int before = setup->LPTreeView->topLevelItem(1)->childCount();
    // A custom marker inside the second file's first lap splits it in two.
    logmodel::TDA* tda = nullptr;
    ASSERT_TRUE(logmodel::GetDataAccess(other, tda));
    // Copied, because inserting the marker changes the lap list it comes from.
    const logmodel::TLT lap = tda->Laps[0];
    // The middle lies inside the lap and not on one of its ends: a lap from 0 to 60000 is cut at
    // 30000.
    second->State().CursorTime = (lap.StartTime + lap.EndTime) / 2;
    os::MessageRecorder boxes;
    second->InsertMarker();
    EXPECT_TRUE(boxes.Texts().empty());
    // The lap count is read after the insertion, so the tree is compared with the file as it is
    // now. The next check makes sure that it really changed.
    EXPECT_EQ(setup->LPTreeView->topLevelItem(1)->childCount(), int(tda->Laps.size()));
    EXPECT_NE(setup->LPTreeView->topLevelItem(1)->childCount(), before);

    // A file opened in a third graph is listed; closed again, it is gone.
    const int32_t third = OpenDemo(samples::DemoRunTree(), "Third.stf");
    TMainGraph* thirdGraph = OpenGraph(third);
    ASSERT_TRUE(thirdGraph);
    ASSERT_EQ(setup->LPTreeView->topLevelItemCount(), 3);
    EXPECT_EQ(setup->LPTreeView->topLevelItem(2)->text(0), "Third.stf");
    // The sub window deletes itself on close, but only with the posted events, so the tree is
    // checked after those have run.
    thirdGraph->SubWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(setup->LPTreeView->topLevelItemCount(), 2);
}

TEST_F(TLPSetupTest, TogglesStoreTheirSettings)
{
    const int32_t own = OpenDemo(samples::DemoRunTree(), samples::DemoRunName);
    TMainGraph* graph = OpenGraph(own);
    ASSERT_TRUE(graph && graph->SetLapPlot());
    graph->SetPlotVsDistance(true);
    // The starting values are read and not assumed, as the test is about the switch and holds from
    // either side.
    const bool stretch = graph->State().StretchDist;
    graph->ToggleStretchDistance();
    EXPECT_NE(graph->State().StretchDist, stretch);
    EXPECT_EQ(host.Action("StretchDist1")->isChecked(), !stretch);
    // Starts with the old value, so the check passes only if the call brings back the new one.
    bool stored = stretch;
    logmodel::RegBool(ProgramName, GraphSection, "StretchDist", stored, false);
    EXPECT_EQ(stored, !stretch);
    // The status bar says which.
    QStringList panels;
    for (const QLabel* panel : graph->SBar()->findChildren<QLabel*>())
        panels << panel->text();
    EXPECT_TRUE(panels.contains(stretch ? "UnStretched" : "Stretched"))
        << panels.join(",").toStdString();
    const bool abs = graph->State().AbsTD;
    const int rows = graph->HeaderVals()->rowCount();
    graph->ToggleAbsoluteTD();
    EXPECT_EQ(graph->State().AbsTD, !abs);
    EXPECT_EQ(host.Action("AbsTD1")->isChecked(), !abs);
    stored = abs;
    logmodel::RegBool(ProgramName, GraphSection, "AbsTD", stored, false);
    EXPECT_EQ(stored, !abs);
    // The header table has two more rows while the setting is on. Starting from off with 10 rows
    // it would have 12, and starting from on it would have 8.
    EXPECT_EQ(graph->HeaderVals()->rowCount(), rows + (abs ? -2 : 2));
}

// The panels are found by their object name, so index 2 stands for "SBarPanel2". The result is
// null if there is no such label.
QLabel* StatusPanel(TMainGraph& graph, int i)
{
    return graph.SBar()->findChild<QLabel*>(QStringLiteral("SBarPanel%1").arg(i));
}

TEST_F(TLPSetupTest, StatusBarSwitchesLapPlotAndStretch)
{
    TMainGraph* graph = OpenGraph(OpenDemo(samples::DemoRunTree(), samples::DemoRunName));
    ASSERT_TRUE(graph);
    const GraphState& s = graph->State();
    ASSERT_FALSE(s.LapPlot);
    // The same double click switches the lap plot on here and off again at the end of the test.
    QTest::mouseDClick(StatusPanel(*graph, 2), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_TRUE(s.LapPlot);
    EXPECT_TRUE(SetupOf(*graph));
    EXPECT_TRUE(host.Action("LapPlot")->isChecked());
    EXPECT_FALSE(host.Action("PtS")->isChecked());
    EXPECT_EQ(StatusPanel(*graph, 2)->text(), "Lap Plot");

    // Panel 5 switches the stretch of a distance lap plot and says which.
    graph->SetPlotVsDistance(true);
    const bool stretch = s.StretchDist;
    QTest::mouseDClick(StatusPanel(*graph, 5), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_EQ(s.StretchDist, !stretch);
    EXPECT_EQ(host.Action("StretchDist1")->isChecked(), !stretch);
    EXPECT_EQ(StatusPanel(*graph, 5)->text(), stretch ? "UnStretched" : "Stretched");
    // Another spot in the same panel switches back, so the place of the click within it does not
    // matter.
    QTest::mouseDClick(StatusPanel(*graph, 5), Qt::LeftButton, {}, QPoint(60, 5));
    EXPECT_EQ(s.StretchDist, stretch);

    QTest::mouseDClick(StatusPanel(*graph, 2), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_FALSE(s.LapPlot);
    // The setup is still a child of its graph until the posted deletion has run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(SetupOf(*graph));
    EXPECT_TRUE(host.Action("PtS")->isChecked());
    EXPECT_FALSE(host.Action("LapPlot")->isChecked());
    EXPECT_EQ(StatusPanel(*graph, 2)->text(), "Standard");
    EXPECT_EQ(StatusPanel(*graph, 5)->text(), "");
}

TEST_F(TLPSetupTest, StatusBarLapPlotOfAFileWithoutLapsWarns)
{
    TMainGraph* graph = OpenGraph(OpenWithoutLaps());
    ASSERT_TRUE(graph);
    os::MessageRecorder boxes;
    QTest::mouseDClick(StatusPanel(*graph, 2), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_FALSE(graph->State().LapPlot);
    EXPECT_FALSE(host.Action("LapPlot")->isChecked());
    ASSERT_EQ(boxes.Texts().size(), 1u);
    // Only part of the text is compared, since the full wording is checked in the test that calls
    // SetLapPlot directly.
    EXPECT_NE(boxes.Texts()[0].find("does not contain any laps"), std::string::npos);
}

// One pixel of exactly this colour is enough, while pixels blended by smoothing do not count.
// QRect includes its bottom and right edge, hence the <=: a top of 100 and a height of 50 give a
// bottom of 149.
bool HasColourIn(const QImage& image, QColor colour, QRect area)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

TEST_F(TLPSetupTest, ThreeLapsWithTheBandOnScreenAndOnPaper)
{
    const int32_t own = OpenDemo(samples::DemoRunTree(), samples::DemoRunName);
    const int32_t other = OpenDemo(samples::DemoRun2Tree(), samples::DemoRun2Name);
    TMainGraph* graph = OpenGraph(own);
    ASSERT_TRUE(graph && graph->SetLapPlot());
    TLPSetup* setup = SetupOf(*graph);
    ASSERT_TRUE(setup);
    graph->SetPlotVsDistance(true);
    // A lap of the other file and another lap of the own one.
    const int32_t ownLap = setup->Choice().BaseLap == 0 ? 1 : 0;
    // Each pair is a file's place in the tree and a lap in it. The other file comes first, so its
    // lap is expected in PlotLaps[0].
    for (auto [root, lap] : {std::pair{1, 1}, std::pair{0, ownLap}}) {
        Select(*setup, LapItem(*setup, root, lap));
        setup->AddLapBtnClick();
    }
    setup->ShowTD->click();
    const GraphState& state = graph->State();
    ASSERT_EQ(state.PlotLaps.size(), 2u);
    EXPECT_EQ(state.PlotLaps[0].Session, other);
    ASSERT_TRUE(state.ShowDifferenceBand);
    ASSERT_EQ(state.DifferenceCurves.size(), 2u);

    // The band is drawn below the plots, each lap in its colour.
    const QImage& paper = graph->PaperImage();
    const LapBandGeometry g = LapBandLayout(paper.height() - 20, state.NumLines);
    // The search is limited to the band, so that a lap's colour in the plots above cannot satisfy
    // the check.
    const QRect band(state.PlotLeft, g.BandTop, state.PlotRight - state.PlotLeft,
                     g.BandBottom - g.BandTop);
    GraphPainter painter(graph->State(), graph->Files());
    for (int32_t k = 1; k <= 2; ++k)
        EXPECT_TRUE(HasColourIn(paper, ToQColor(painter.LineColour(1, k)), band)) << k;
    // The rendered view and a printed page draw the same laps: each of them in its colour.
    const QImage view = RenderGraph(graph->State(), graph->Files(), graph->PaperImage().size());
    QImage page(1400, 1000, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The braces end the painter before the page is read; an image should not be examined
        // while a painter is still active on it.
        QPainter p(&page);
        PrintGraph(graph->State(), graph->Files(), p, page.rect(), true);
    }
    for (int32_t k = 1; k <= 2; ++k) {
        const QColor lap = ToQColor(painter.LineColour(1, k));
        EXPECT_TRUE(HasColourIn(view, lap, view.rect())) << k;
        EXPECT_TRUE(HasColourIn(page, lap, page.rect())) << k;
    }

    // The setup beside its lap plot, for a person to look at.
    const QPixmap left = graph->grab();
    const QPixmap right = setup->grab();
    // Wide enough for both pictures with a gap of 8 pixels between them, and as high as the taller
    // one.
    QPixmap both(left.width() + right.width() + 8, std::max(left.height(), right.height()));
    both.fill(Qt::white);
    {
        QPainter p(&both);
        p.drawPixmap(0, 0, left);
        p.drawPixmap(left.width() + 8, 0, right);
    }
    QLabel shown;
    shown.setPixmap(both);
    shown.resize(both.size());
    WriteScreenshot(shown, "TLPSetup_ThreeLaps");
    WriteScreenshot(*graph, "LapPlot_DistanceBand");

    // On paper, through a print job.
    QTemporaryDir pdfFolder;
    ASSERT_TRUE(pdfFolder.isValid());
    const QString pdf = pdfFolder.filePath("lapplot.pdf");
    // Set before the printer setup is forgotten and the job begins, so that the job writes to this
    // file, which is opened below.
    setenv("QYR_PRINT_PDF", pdf.toLocal8Bit().constData(), 1);
    ui::ForgetPrinterSetup();
    {
        ui::PrintJob job(QStringLiteral("Lap plot"));
        ASSERT_TRUE(job.Begun()) << job.Error().toStdString();
        // Only the size of the printable area is used. Its position holds the page margins, and
        // the rectangle passed on starts at 0, 0 instead.
        const QRect page = job.Printer().pageLayout().paintRectPixels(job.Printer().resolution());
        PrintGraph(graph->State(), graph->Files(), job.Painter(), QRect(QPoint(0, 0), page.size()),
                   true);
        // The job is ended and its block left before the file is opened, so the PDF is complete
        // when it is read.
        ASSERT_TRUE(job.End()) << job.Error().toStdString();
    }
    unsetenv("QYR_PRINT_PDF");
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A PDF file begins with these characters, which tells a real document from an empty or broken
    // file.
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
    // The temporary folder is removed with its object at the end of the test, so a copy is put in
    // the working folder for viewing.
    QFile::copy(pdf, QDir::current().filePath("LapPlot_DistanceBand.pdf"));
}

} // namespace
} // namespace qyr::graphs
