// The statistics and lap times windows on graphs in a host window, offscreen.
#include "logprog/graphs/ChanStats.h"
#include "logprog/graphs/GraphDrawing.h"
#include "logprog/graphs/LapTimes.h"
#include "logprog/graphs/TMainGraph.h"
#include "logprog/graphs/TablePrint.h"

#include "logprog/graphs/tests/GeneratedLogs.h"
#include "logprog/graphs/tests/GraphHostWindow.h"

#include "calprog/editors/tests/TextPage.h"
#include "common/components/DrawGrid.h"
#include "common/components/tests/Screenshot.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

namespace items = logmodel::dataitems;

// Main window for the graph tests, carrying the named actions listed here. Its `area` member is
// the work area that the graphs and their analysis windows are added to as sub windows.
class Host : public test::NamedActionsWindow
{
public:
    Host()
        : NamedActionsWindow({"Graph", "Statistics", "LapTimes", "Print1", "ZoomIn", "ZoomOut",
                              "ZReset", "InsMarker", "FileSave"},
                             false, {1100, 750})
    {}
};

// Fixture for the tests that need a real graph. A test writes a log into `folder`, opens it as a
// session and opens a graph on that session in `host`. Modal dialogs on the way are answered by a
// hook from the `plots` and `adjustAnswer` members, so a test sets those before the call that
// brings the dialog up.
class AnalysisWindows : public test::GeneratedLogs
{
protected:
    void SetUp() override
    {
        test::GeneratedLogs::SetUp();
        // Dialogs are answered by type: the graph setup is filled in, the marker time dialog goes
        // to `adjustAnswer`, and other dialogs are cancelled so that none waits for a user. The
        // hook captures this fixture, so it must not stay installed once the test is over.
        previousModal = ui::SetModalHook([this](QDialog& dialog) {
            if (auto* setup = dynamic_cast<TGraphSetup*>(&dialog)) {
                for (size_t p = 0; p < plots.size(); ++p) {
                    QComboBox* combo = setup->Combo(int(p));
                    // An unknown channel name gives index -1, which leaves the combo without a
                    // selection.
                    const int index = combo->findText(QString::fromStdString(plots[p]));
                    combo->setCurrentIndex(index);
                    // Qt emits `activated` for a user's choice but not for `setCurrentIndex`, so
                    // it is emitted by hand for handlers that listen to it.
                    emit combo->activated(index);
                }
                setup->SetNumLines(int(plots.size()));
                setup->DrawClick();
                // The dialog's own result goes back, not a fixed OK, so a setup that `DrawClick`
                // did not accept reaches the check in `OpenGraph`.
                return setup->result();
            }
            // With no `adjustAnswer` set, the dialog is accepted with its time as it stands.
            if (auto* adjust = dynamic_cast<TAdjustCMTime*>(&dialog))
                return adjustAnswer ? adjustAnswer(*adjust) : int(ui::mrOk);
            return int(ui::mrCancel);
        });
        host.show();
    }
    void TearDown() override
    {
        // The windows go before the data files are closed, because the graphs were built on the
        // lookup of those open files.
        for (QMdiSubWindow* sub : host.area->subWindowList())
            delete sub;
        // No event loop runs here, so objects waiting on `deleteLater` are destroyed only when
        // their deferred delete events are sent by name. This too has to come before the files
        // close.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Puts back whichever hook was there before, since the lambda from `SetUp` refers to this
        // fixture.
        ui::SetModalHook(previousModal);
        logmodel::CloseAllDataFiles();
        test::GeneratedLogs::TearDown();
    }

    // Writes a generated log under the given name and opens it, returning the session the graph
    // and the model calls take. The name matters to callers, as it shows up in the window titles.
    // A failure is recorded but does not stop the test, which then goes on with the session as it
    // was left.
    int32_t OpenFile(const samples::TestLogContents& contents, const std::string& name)
    {
        const std::string path = (folder / name).string();
        EXPECT_TRUE(samples::WriteTestLog(path, contents));
        logmodel::SessionHandle session = -1;
        EXPECT_TRUE(logmodel::OpenDataFile(path, session, "", false)) << path;
        return session;
    }
    // Like `OpenFile`, but the demo run is written as a tree at the path, not as a single log from
    // `TestLogContents`.
    int32_t OpenDemo()
    {
        const std::string path = (folder / samples::DemoRunName).string();
        EXPECT_TRUE(samples::WriteVelmoraTree(samples::DemoRunTree(), path));
        logmodel::SessionHandle session = -1;
        EXPECT_TRUE(logmodel::OpenDataFile(path, session, "", false));
        return session;
    }

    // Opens a graph on a session and takes it through its setup in a fixed order: session and run
    // time first, then the file's initialisation, then the setup dialog that picks the channels,
    // and last the ready state. The dialog is answered from `plots`, so a test that wants another
    // channel changes that member before calling this.
    TMainGraph* OpenGraph(int32_t session)
    {
        logmodel::DataFileLookup& lookup = logmodel::OpenDataFiles();
        auto* graph = new TMainGraph(&host, lookup);
        QMdiSubWindow* sub = host.area->addSubWindow(graph);
        // Closing the sub window then also deletes it and the graph inside, though only once the
        // deferred delete is delivered.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        graph->SetLineColours(GraphColours{});
        graph->SetSession(session, {lookup.GetRunTime(session)});
        graph->InitForFile();
        sub->show();
        host.area->setActiveSubWindow(sub);
        EXPECT_TRUE(graph->EditGraphSetup());
        graph->SetReady();
        // One fixed size for all tests, since the time covered by a pixel column, and so the
        // cursor's precision, depends on the width.
        sub->resize(800, 500);
        return graph;
    }

    // Builds a log whose statistics can be worked out by hand. "Ramp" climbs from 0 to 99 and
    // "Down" falls from 200 to 101, one unit per sample. With 10 ms between samples, the value
    // follows from the time: at 300 ms Ramp is 30 and Down is 170. Without an argument the log has
    // no lap markers.
    static samples::TestLogContents Ramps(std::vector<samples::TestMarker> markers = {})
    {
        samples::TestLogContents c;
        // In milliseconds: 100 samples 10 ms apart stand at 0, 10 and so on up to 990.
        c.runTime = 990;
        for (const char* name : {"Ramp", "Down"}) {
            samples::TestChannel ch;
            ch.name = name;
            for (int i = 0; i < 100; ++i)
                ch.raw.push_back(name[0] == 'R' ? i : 200 - i);
            // Leaves room above 200, the highest raw value of the two channels.
            ch.maximum = 255;
            c.channels.push_back(ch);
        }
        c.markers = std::move(markers);
        return c;
    }

    logmodel::test::LogTestStore store;
    Host host;
    // Channels the setup dialog is given, one combo and one line for each, in this order.
    std::vector<std::string> plots{"Ramp"};
    // Plays the user in the marker time dialog: it may step the time and returns the modal result.
    std::function<int(TAdjustCMTime&)> adjustAnswer;
    ui::ModalHook previousModal;
};

// ---- statistics ----

TEST_F(AnalysisWindows, StatisticsWindowListsTheChannelsOverTheZoomRange)
{
    TMainGraph* graph = OpenGraph(OpenFile(Ramps(), "ramps.stf"));
    ASSERT_TRUE(graph);
    TStats* stats = ShowStatistics(*graph);
    ASSERT_TRUE(stats);
    EXPECT_EQ(ShowStatistics(*graph), stats); // one per graph
    EXPECT_EQ(graph->OwnedWindowOf(OwnedWindow::Statistics), stats);
    EXPECT_EQ(stats->windowTitle(), "Statistics - ramps.stf : 0:00 to 0:00.99");
    EXPECT_EQ(stats->OwningGraph(), graph);
    // The header row and one row for each of the two channels.
    ASSERT_EQ(stats->RowCount(), 3);
    const std::vector<std::string> header = {"Channel", "Minimum",     "Time at Min",
                                             "Maximum", "Time at Max", "Average"};
    // Ramp averages (0 + 99) / 2 = 49.5 and Down (200 + 101) / 2 = 150.5. Down has its maximum at
    // the start and its minimum at the end, so a mix-up of the two time columns would show.
    const std::vector<std::string> ramp = {"Ramp", "0", "0:00", "99", "0:00.99", "49.5"};
    const std::vector<std::string> down = {"Down", "101", "0:00.99", "200", "0:00", "150.5"};
    for (int c = 0; c < StatsColumns; ++c) {
        EXPECT_EQ(stats->CellText(0, c), header[size_t(c)]);
        // Down comes first although the file stores Ramp first: the rows here follow the channel
        // names, not the file's order.
        EXPECT_EQ(stats->CellText(1, c), down[size_t(c)]);
        EXPECT_EQ(stats->CellText(2, c), ramp[size_t(c)]);
    }
    // The plotted channel in its trace colour, the other black.
    EXPECT_EQ(stats->RowColour(2), GraphPainter(graph->State(), graph->Files()).LineColour(1, 0));
    // Rules out a black trace colour, which would make the plotted row look just like the
    // unplotted one.
    EXPECT_NE(stats->RowColour(2), 0u);
    EXPECT_EQ(stats->RowColour(1), 0u);
    // The title makes the first line, then the header and the rows. A tab follows each cell, the
    // last one included, and lines end in CR LF.
    EXPECT_EQ(stats->ClipboardText(),
              "Statistics - ramps.stf : 0:00 to 0:00.99\r\n"
              "Channel\tMinimum\tTime at Min\tMaximum\tTime at Max\tAverage\t\r\n"
              "Down\t101\t0:00.99\t200\t0:00\t150.5\t\r\n"
              "Ramp\t0\t0:00\t99\t0:00.99\t49.5\t\r\n");
    // Despite its name this handler copies the table to the clipboard.
    stats->Paste1Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), stats->ClipboardText());
}

TEST_F(AnalysisWindows, StatisticsFollowTheZoomAndAreCalculatedOncePerRange)
{
    TMainGraph* graph = OpenGraph(OpenFile(Ramps(), "ramps.stf"));
    TStats* stats = ShowStatistics(*graph);
    // The counter tells a fresh calculation from an answer out of the cache, which the cell texts
    // alone could not show.
    const int first = stats->Cache().Calculations();
    EXPECT_EQ(first, 1);
    graph->GotoTime(200, 600);
    // The range the graph settled on is read back instead of assuming exactly 200 to 600. It must
    // not start at 0, or the minimum checked below would be the same as before the zoom.
    const int32_t s = graph->State().ZoomStart, e = graph->State().ZoomEnd;
    ASSERT_NE(s, 0);
    EXPECT_EQ(stats->Cache().Calculations(), 2);
    EXPECT_EQ(stats->windowTitle().toStdString(),
              "Statistics - ramps.stf : " + StatTimeText(s) + " to " + StatTimeText(e));
    // Ramp only rises, so its minimum lies at the start of the range, and its value is the time
    // divided by 10: a start of 200 ms gives 20.
    EXPECT_EQ(stats->CellText(2, 1), StatNumberText(s / 10));
    // Cursor moves and repaints in the same range come from the cache.
    graph->SetCursorAtX(graph->State().PlotLeft + 5);
    graph->UpdateLinkedWindows();
    graph->repaint();
    EXPECT_EQ(stats->Cache().Calculations(), 2);
    // Going back to the whole run counts as a new calculation although that range was the first
    // one calculated: the cache does not keep earlier ranges.
    graph->ResetZoom();
    EXPECT_EQ(stats->Cache().Calculations(), 3);
    EXPECT_EQ(stats->CellText(2, 3), "99");
    // A-D mode: raw values (these channels are unscaled, so only the count moves).
    graph->State().RealValues = false;
    // The mode was set directly on the state, which tells no one, so the linked windows are
    // updated by hand.
    graph->UpdateLinkedWindows();
    EXPECT_EQ(stats->Cache().Calculations(), 4);
}

TEST_F(AnalysisWindows, DoubleClickGoesToTheExtremeTimeAndOtherCellsDoNothing)
{
    TMainGraph* graph = OpenGraph(OpenFile(Ramps(), "ramps.stf"));
    TStats* stats = ShowStatistics(*graph);
    graph->GotoTime(300);
    const int32_t before = graph->State().CursorTime;
    // Column 0 is the channel name and column 5 the average. Neither belongs to a moment in the
    // run, so there is nowhere to go.
    stats->StatGridDblClick(0, 2);
    stats->StatGridDblClick(5, 2);
    EXPECT_EQ(graph->State().CursorTime, before);
    // Each jump may move the zoom, and the statistics with it: the time is the one shown.
    const int32_t ramp = stats->Channels()[1].second, down = stats->Channels()[0].second;
    const struct
    {
        int column;
        int32_t channel;
        // Columns 1 and 2 lead to the time of the minimum, 3 and 4 to that of the maximum: a value
        // cell jumps just as its time cell does.
        bool maximum;
    } clicks[] = {{4, ramp, true}, {1, ramp, false}, {3, down, true}, {2, down, false}};
    for (const auto& click : clicks) {
        // Taken as a copy before the click, because the jump may zoom and so recalculate the entry
        // it came from.
        const ChannelStat stat = stats->Cache().Stats()[size_t(click.channel)];
        stats->StatGridDblClick(click.column, click.channel == ramp ? 2 : 1);
        // The cursor stands on the paper's column nearest the time.
        EXPECT_NEAR(graph->State().CursorTime,
                    int32_t(click.maximum ? stat.MaximumTime : stat.MinimumTime),
                    std::max(graph->State().TimeResolution, 1))
            << click.column;
    }
    // The jump also brings the graph to the front, in place of the statistics window that was
    // clicked.
    EXPECT_EQ(host.area->activeSubWindow(), graph->SubWindow());
}

TEST_F(AnalysisWindows, GroupFilterListsOnlyMembersTheFileHas)
{
    // Has to be set before `OpenGraph`, whose setup dialog takes the channel from here.
    plots = {"Engine Speed"};
    TMainGraph* graph = OpenGraph(OpenDemo());
    TStats* stats = ShowStatistics(*graph);
    ASSERT_GE(stats->OPGroupBox->count(), 2);
    EXPECT_EQ(stats->OPGroupBox->itemText(0), "All");
    const int all = stats->RowCount();
    const int engine = stats->OPGroupBox->findText("Engine");
    // Index 0 is "All" and a missing entry gives -1, so anything above 0 is a real group.
    ASSERT_GT(engine, 0);
    stats->OPGroupBox->setCurrentIndex(engine);
    // "Oil Pressure" is a member the demo run lacks.
    std::vector<std::string> names;
    for (int r = 1; r < stats->RowCount(); ++r)
        names.push_back(stats->CellText(r, 0));
    EXPECT_EQ(names, (std::vector<std::string>{"Engine Speed", "Throttle", "Water Temp"}));
    EXPECT_LT(stats->RowCount(), all);
    // A filtered row still carries its figures; column 5 is the average.
    EXPECT_FALSE(stats->CellText(1, 5).empty());
    stats->OPGroupBox->setCurrentIndex(0);
    EXPECT_EQ(stats->RowCount(), all);
    stats->parentWidget()->resize(stats->parentWidget()->width(), 320);
    WriteScreenshot(*host.area, "TStatsDemoRun");
}

// Beside a maximised graph the work area opens the statistics maximised too: the form fills the
// maximised window instead of keeping its small size in the corner.
TEST_F(AnalysisWindows, StatisticsBesideAMaximisedGraphFillTheWorkArea)
{
    TMainGraph* graph = OpenGraph(OpenFile(Ramps(), "ramps.stf"));
    graph->SubWindow()->showMaximized();
    TStats* stats = ShowStatistics(*graph);
    // The form's parent is the sub window the area wrapped around it, and that frame is what gets
    // maximised or moved.
    auto* sub = qobject_cast<QMdiSubWindow*>(stats->parentWidget());
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(sub->isMaximized());
    EXPECT_EQ(sub->size(), host.area->viewport()->size());
    EXPECT_EQ(stats->geometry(), sub->contentsRect());
    WriteScreenshot(*host.area, "TStatsMaximised");
}

// A statistics window reaching past the work area's edge (placed by the area, or grown by a
// new layout of its rows) moves back in, so it shows whole.
TEST_F(AnalysisWindows, StatisticsStayInsideTheWorkArea)
{
    TMainGraph* graph = OpenGraph(OpenFile(Ramps(), "ramps.stf"));
    TStats* stats = ShowStatistics(*graph);
    auto* sub = qobject_cast<QMdiSubWindow*>(stats->parentWidget());
    ASSERT_NE(sub, nullptr);
    // Sub windows are positioned in the coordinates of the area's viewport, so that rectangle is
    // the limit, not the area's own.
    const QRect room = host.area->viewport()->rect();
    // A window larger than the room could not lie inside it wherever it was moved, so the checks
    // below need it to fit.
    ASSERT_LE(sub->width(), room.width());
    ASSERT_LE(sub->height(), room.height());
    // Leaves about 40 pixels of the window's corner in sight, with the rest outside. `LayoutGrid`
    // and `ShowInWorkArea` are each tried from this spot, and each has to bring the window back
    // before it returns.
    sub->move(room.right() - 40, room.bottom() - 40);
    stats->LayoutGrid();
    EXPECT_TRUE(room.contains(sub->geometry()))
        << sub->x() << "," << sub->y() << " " << sub->width() << "x" << sub->height();
    sub->move(room.right() - 40, room.bottom() - 40);
    ShowInWorkArea(*stats);
    EXPECT_TRUE(room.contains(sub->geometry()));
}

// Windows of every size, added before the area is first shown (it places those in its own
// show) or after, grown later by their layout, and an area that then shrinks: each ends inside
// the area once the posted events have run, or with its top left in sight when it is larger.
TEST(KeepWindowsInsideWorkArea, EveryWindowEndsInsideTheArea)
{
    QMainWindow host;
    auto* area = new QMdiArea(&host);
    host.setCentralWidget(area);
    host.resize(700, 500);
    KeepWindowsInsideWorkArea(*area);
    KeepWindowsInsideWorkArea(*area); // once is enough
    // Sizes are chosen against the 700 by 500 host. The 620 wide window fits at first, but no
    // longer once the host is 520 wide, when only its top left corner has to stay in sight. The
    // 900 by 900 client asks for more than the area has from the start.
    const struct
    {
        const char* what;
        QSize size;
        bool beforeShow;
        QSize grown;           // resized so after it was shown; empty: not
        bool byClient = false; // sized through ResizeClient, as the analysis windows are
    } cases[] = {
        {"small, before the show", {120, 90}, true, {}},
        {"tall, before the show", {200, 420}, true, {}},
        {"small, grown", {120, 90}, false, {300, 300}},
        {"wide", {620, 120}, false, {}},
        {"grown past the area by its client", {150, 100}, false, {900, 900}, true},
        {"grown by its client", {150, 100}, false, {260, 330}, true},
    };
    // Filled in the order the windows are added, and later matched to `cases` by position. This
    // holds only while the cases marked `beforeShow` stand first in the table, because they are
    // added in a first pass and the others in a second.
    std::vector<QMdiSubWindow*> subs;
    auto add = [&](const auto& c) {
        auto* form = new QWidget;
        form->resize(c.size);
        QMdiSubWindow* sub = area->addSubWindow(form);
        sub->resize(c.size);
        sub->show();
        subs.push_back(sub);
    };
    for (const auto& c : cases)
        if (c.beforeShow)
            add(c);
    host.show();
    // The area places its first windows during the show, and the correction comes in posted
    // events, so these have to be delivered before the next windows are added.
    QCoreApplication::sendPostedEvents();
    for (const auto& c : cases)
        if (!c.beforeShow)
            add(c);
    QCoreApplication::sendPostedEvents();
    // Each grown at the area's bottom right corner, where a late layout leaves it.
    size_t k = 0;
    for (const auto& c : cases) {
        QMdiSubWindow* sub = subs[k++];
        if (c.grown.isEmpty())
            continue;
        sub->move(area->viewport()->width() - 60, area->viewport()->height() - 60);
        // `ResizeClient` is given the form and the size meant for it, whereas the plain resize
        // sets the outer size of the sub window.
        if (c.byClient)
            ResizeClient(*sub->widget(), c.grown);
        else
            sub->resize(c.grown);
    }
    QCoreApplication::sendPostedEvents();
    // Checks each window against the area as it is at the time of the call. The viewport is read
    // anew, since the host shrinks between the two calls.
    auto inside = [&](const char* when) {
        const QRect room = area->viewport()->rect();
        size_t i = 0;
        for (const auto& c : cases) {
            const QRect g = subs[i++]->geometry();
            // A window that fits must lie wholly inside; a larger one only has to show its top
            // left corner, so that it can still be reached.
            const bool fits = g.width() <= room.width() && g.height() <= room.height();
            EXPECT_TRUE(fits ? room.contains(g) : room.contains(g.topLeft()))
                << when << ", " << c.what << ": " << g.x() << "," << g.y() << " " << g.width()
                << "x" << g.height() << " in " << room.width() << "x" << room.height();
            // A size asked for through `ResizeClient` is held to the area, so even the 900 by 900
            // request must end up fitting. This is asked only after the placing, as a later
            // shrinking of the host need not make windows smaller.
            if (c.byClient && std::string(when) == "placed")
                EXPECT_TRUE(fits) << when << ", " << c.what;
        }
    };
    inside("placed");
    WriteScreenshot(host, "KeepWindowsInsideWorkArea");
    host.resize(520, 380); // the main window maximised to a smaller screen after the placing
    QCoreApplication::sendPostedEvents();
    inside("shrunk");
}

// A closed file leaves the names empty; the graph's own closing closes the window.
TEST_F(AnalysisWindows, StatisticsWindowGoesWithItsGraph)
{
    TMainGraph* graph = OpenGraph(OpenFile(Ramps(), "ramps.stf"));
    // A `QPointer` turns null when its object is destroyed, which is how the test sees that the
    // window is really gone and not just hidden.
    QPointer<TStats> stats = ShowStatistics(*graph);
    stats->parentWidget()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(stats);
    // The graph must forget the closed window, or the next `ShowStatistics` would hand out a dead
    // pointer instead of making a new one.
    EXPECT_EQ(graph->OwnedWindowOf(OwnedWindow::Statistics), nullptr);
    stats = ShowStatistics(*graph);
    ASSERT_TRUE(stats);
    // The second way out: the graph closes the window, where before its own sub window was closed.
    graph->CloseLinkedWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(stats);
}

TEST(TablePrint, EveryPageHasTheTitleAndHeadersAndAsManyRowsAsFit)
{
    testsupport::TextPage page(2480, 3508, 300); // A4 at 300 dpi
    // The row count of 121 includes the header, so the data rows are 1 to 120. Each cell spells
    // its own place, such as "r5c0", which lets the printed texts be traced back to their cells.
    PrintedTable table{QStringLiteral("Statistics - many.stf : 0:00 to 1:00"), 121, StatsColumns,
                       [](int r, int c) {
                           return r == 0 ? StatsHeader(c)
                                         : "r" + std::to_string(r) + "c" + std::to_string(c);
                       }};
    QPainter painter(&page);
    const int pages =
        PrintTableOn(painter, 300, table, PageHeader{}, [&page] { return page.NewPage(); });
    painter.end();
    ASSERT_GE(pages, 2);
    // The recorder counts its pages from 0, so the last index is one below the number of pages.
    EXPECT_EQ(page.page + 1, pages);
    EXPECT_EQ(page.Count("Channel"), pages);
    EXPECT_EQ(page.Count("Average"), pages);
    EXPECT_EQ(page.Count(table.Title.toStdString()), pages);
    // Every row once, in order, on the page it fits; a page ends only when the next row
    // would not fit.
    std::vector<double> lastY(size_t(pages), 0);
    std::vector<double> rowGap(size_t(pages), 0);
    int expectRow = 1;
    for (const auto& text : page.texts) {
        // Keeps only the first cell of each data row. Titles, headers and the other columns drop
        // out, so each row is counted once.
        if (text.text.rfind("r", 0) != 0 || text.text.find("c0") == std::string::npos)
            continue;
        EXPECT_EQ(text.text, "r" + std::to_string(expectRow++) + "c0");
        EXPECT_LT(text.at.y(), 3508);
        // The first row on a page has no row above it to measure from, so the gap is taken from
        // the second row on.
        if (lastY[size_t(text.page)] > 0)
            rowGap[size_t(text.page)] = text.at.y() - lastY[size_t(text.page)];
        lastY[size_t(text.page)] = text.at.y();
    }
    // Counting starts at 1 and goes up after each row, so 121 means that all 120 data rows were
    // printed.
    EXPECT_EQ(expectRow, 121);
    // A full page may leave less than three row heights below its last row. With rows 50 apart,
    // the last one must stand below 3358 on the 3508 high page. The final page is left out, as it
    // may end anywhere.
    for (int p = 0; p + 1 < pages; ++p)
        EXPECT_GT(lastY[size_t(p)] + 2 * rowGap[size_t(p)], 3508 - rowGap[size_t(p)]) << p;
    // Columns are a sixth of the page each, the first from the left edge.
    for (const auto& text : page.texts)
        if (text.text == "r1c0") {
            // A sixth of 2480 is 413 pixels.
            EXPECT_LT(text.at.x(), 2480 / 6);
        }
}

// ---- lap times ----

TEST_F(AnalysisWindows, LapTimesOnAFileWithoutMarkersSaySo)
{
    TMainGraph* graph = OpenGraph(OpenFile(Ramps(), "nomarks.stf"));
    // Must exist before the call below, so that the message box is recorded instead of waiting for
    // an answer.
    os::MessageRecorder boxes;
    EXPECT_EQ(ShowLapTimes(*graph), nullptr);
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "This data file does not have any lap markers to analyse.");
    EXPECT_EQ(graph->OwnedWindowOf(OwnedWindow::LapTimes), nullptr);
}

TEST_F(AnalysisWindows, LapTimesOfTheDemoRun)
{
    plots = {"Engine Speed"};
    TMainGraph* graph = OpenGraph(OpenDemo());
    TLTForm* laps = ShowLapTimes(*graph);
    ASSERT_TRUE(laps);
    EXPECT_EQ(ShowLapTimes(*graph), laps);
    EXPECT_EQ(laps->windowTitle().toStdString(),
              std::string("Lap Times - ") + samples::DemoRunName);
    ASSERT_GE(laps->RowCount(), 3);
    EXPECT_EQ(laps->CellText(0, 0), "Lap Marker");
    EXPECT_EQ(laps->CellText(1, 2), "-");
    // The lap times match the laps the run-data model built.
    logmodel::TDA* tda = nullptr;
    // Gives access to the laps the model built for this session, which the table is compared with.
    ASSERT_TRUE(graph->Files().GetDataAccess(graph->Session(), tda));
    std::vector<std::string> shown, built;
    // Rows without a lap time show "-" and are passed over. What remains must match the model's
    // laps in number and order.
    for (int r = 1; r < laps->RowCount(); ++r)
        if (laps->CellText(r, 4) != "-")
            shown.push_back(laps->CellText(r, 4));
    for (const auto& lap : tda->Laps)
        built.push_back(LapTimeText(lap.LapTime));
    EXPECT_EQ(shown, built);
    // Copy: all six columns; print: five.
    const std::string copied = laps->ClipboardText();
    // Finding the text at position 0 with `rfind(…, 0)` is a test for how the string begins.
    EXPECT_EQ(copied.rfind(laps->windowTitle().toStdString() + "\r\nLap Marker\tTime\t", 0), 0u);
    EXPECT_NE(copied.find("\tMode\t\r\n"), std::string::npos);
    testsupport::TextPage page(2480, 3508, 300);
    QPainter painter(&page);
    PrintTableOn(painter, 300, laps->Table(), PageHeader{}, [&page] { return page.NewPage(); });
    painter.end();
    EXPECT_EQ(page.Count("Lap Time"), 1);
    // The mode is the sixth column, which is copied but not printed.
    EXPECT_EQ(page.Count("Mode"), 0);
    EXPECT_EQ(page.Count("S/E"), 0);
    laps->parentWidget()->move(420, 10);
    WriteScreenshot(*host.area, "TLTFormDemoRun");
}

// A marker's name and every other text is shown whole: each column is as wide as its texts
// need ("HandMarker" was cut to "HandMarke"), and the window shows every column.
TEST_F(AnalysisWindows, LapTimesShowsEveryTextWhole)
{
    TMainGraph* graph = OpenGraph(
        OpenFile(Ramps({{0, 1, std::nullopt}, {300, 2, std::nullopt}, {600, 44, 1}}), "names.stf"));
    TLTForm* laps = ShowLapTimes(*graph);
    ASSERT_TRUE(laps);
    ASSERT_EQ(laps->CellText(1, 0), "HandMarker");
    const QFontMetrics metrics(laps->LTGrid->viewport()->font());
    // Adds up the column widths, to check afterwards that the grid's viewport can show them side
    // by side without scrolling.
    int columns = 0;
    for (int c = 0; c < LapTimesColumns; ++c) {
        columns += laps->LTGrid->ColWidth(c);
        // Starts at row 0, since the header texts have to fit as well.
        for (int row = 0; row < laps->RowCount(); ++row) {
            const QString text = QString::fromStdString(laps->CellText(row, c));
            // DrawCellText keeps a pixel clear on either side.
            EXPECT_GE(laps->LTGrid->ColWidth(c), metrics.horizontalAdvance(text) + 2)
                << row << "," << c << " " << text.toStdString();
        }
    }
    EXPECT_GE(laps->LTGrid->viewport()->width(), columns);
    WriteScreenshot(*host.area, "TLTFormNames");
}

TEST_F(AnalysisWindows, ClicksChooseTheBeaconAndCycleTheMode)
{
    // A beacon marker, and hand markers stored without a mode.
    TMainGraph* graph = OpenGraph(
        OpenFile(Ramps({{0, 0, std::nullopt}, {300, 1, std::nullopt}, {600, 44, 1}}), "marks.stf"));
    TLTForm* laps = ShowLapTimes(*graph);
    ASSERT_TRUE(laps);
    ASSERT_EQ(laps->RowCount(), 4);
    // The flag is cleared before each click, so that finding it set proves that this click did it.
    graph->SetModified(false);
    laps->LTGridClick(0, 3); // "Beacon 44"
    uint8_t beacon = 0;
    EXPECT_TRUE(logmodel::vlm::GetU8(items::Beacon, beacon, graph->Session()));
    // The stored beacon is two below the marker's code: code 44 gives 42.
    EXPECT_EQ(beacon, 42);
    EXPECT_TRUE(graph->Modified());
    graph->SetModified(false);
    laps->LTGridClick(3, 1); // a time column: only the changed flag
    EXPECT_TRUE(graph->Modified());
    // The second marker, at 300 ms, is followed by its time, because its row number need not
    // survive a click.
    const int32_t time = laps->Markers()[1].Time;
    std::vector<std::string> modes;
    for (int i = 0; i < 3; ++i) {
        // The row of the marker at that time (the rows are rebuilt after every click).
        int row = 1;
        while (laps->Markers()[size_t(row - 1)].Time != time)
            ++row;
        // Noted before the click, as the click itself gives the marker a mode.
        const bool hadMode = laps->Markers()[size_t(row - 1)].HasMode;
        if (i == 0 && !hadMode)
            modes.push_back("none");
        laps->LTGridClick(5, row);
        modes.push_back(std::to_string(laps->Markers()[size_t(row - 1)].Mode));
    }
    // Three clicks take the marker through 1, 2 and back to 0. The list is read from its end
    // because it has a leading "none" when the marker started without a mode.
    EXPECT_EQ(modes.back(), "0");
    EXPECT_EQ(modes[modes.size() - 3], "1");
    EXPECT_EQ(modes[modes.size() - 2], "2");
}

TEST_F(AnalysisWindows, DoubleClickZoomsOntoTheRowsSpan)
{
    TMainGraph* graph = OpenGraph(
        OpenFile(Ramps({{0, 44, 1}, {300, 44, 1}, {700, 44, 1}, {5000, 44, 1}}), "span.stf"));
    TLTForm* laps = ShowLapTimes(*graph);
    ASSERT_TRUE(laps);
    // Row 2 is the marker at 300 ms. Its span runs to the next marker, so the zoom becomes 300 to
    // 700 with the cursor at the start.
    laps->LTGridDblClick(1, 2);
    EXPECT_EQ(graph->State().CursorTime, 300);
    EXPECT_EQ(graph->State().ZoomStart, 300);
    EXPECT_EQ(graph->State().ZoomEnd, 700);
    // A marker beyond the run makes no row, as it makes no lap; the last row's span ends
    // with the run.
    EXPECT_EQ(laps->RowCount(), 4);
    laps->LTGridDblClick(0, 3);
    EXPECT_EQ(graph->State().ZoomStart, 700);
    EXPECT_LE(graph->State().ZoomEnd, 990);
    // In lap plot mode nothing happens.
    graph->ResetZoom();
    // The zoom was reset first, so a double click that still worked would move its start from 0 to
    // 300.
    graph->State().LapPlot = true;
    laps->LTGridDblClick(1, 2);
    EXPECT_EQ(graph->State().ZoomStart, 0);
    graph->State().LapPlot = false;
}

TEST_F(AnalysisWindows, PopupOffersDeleteAndEditOnlyForCustomMarkers)
{
    TMainGraph* graph = OpenGraph(
        OpenFile(Ramps({{0, 44, 1}, {400, 3, std::nullopt}, {800, 44, 1}}), "custom.stf"));
    TLTForm* laps = ShowLapTimes(*graph);
    ASSERT_TRUE(laps);
    // The right press picks the row the menu acts on, and the popup handler then enables the items
    // for that row. The order matters, so each check repeats both calls.
    laps->LTGridRightPress(0, 1);
    laps->PopupMenu1Popup();
    EXPECT_FALSE(laps->Delete->isEnabled());
    EXPECT_FALSE(laps->EditCustomMarker->isEnabled());
    laps->LTGridRightPress(0, 2);
    laps->PopupMenu1Popup();
    EXPECT_TRUE(laps->Delete->isEnabled());
    EXPECT_TRUE(laps->EditCustomMarker->isEnabled());
    laps->LTGridRightPress(0, 0); // the header
    laps->PopupMenu1Popup();
    EXPECT_FALSE(laps->Delete->isEnabled());

    // Edit: the dialog's up-down moves the marker, within the run.
    laps->LTGridRightPress(0, 2);
    // The first ten steps move 1 ms each and the eleventh 2 ms, so 400 becomes 400 + 10 + 2 = 412.
    adjustAnswer = [](TAdjustCMTime& dialog) {
        EXPECT_EQ(dialog.Edit->text(), "0m0.400s");
        for (int i = 0; i < 11; ++i)
            dialog.UpDownClick(true);
        EXPECT_EQ(dialog.Time(), 412);
        return int(ui::mrOk);
    };
    graph->SetModified(false);
    laps->EditCustomMarkerClick();
    EXPECT_TRUE(graph->Modified());
    ASSERT_EQ(laps->RowCount(), 4);
    EXPECT_EQ(laps->CellText(2, 1), "0m0.412s");
    EXPECT_EQ(laps->CellText(2, 0), "Custom");

    // Delete takes it out of the file and the table.
    laps->LTGridRightPress(0, 2);
    laps->DeleteClick();
    ASSERT_EQ(laps->RowCount(), 3);
    // Counted in the session itself, to show that the marker has left the data and not merely the
    // table.
    EXPECT_EQ(logmodel::vlm::GetItemCount(items::LapMarker, graph->Session()), 2);
}

TEST_F(AnalysisWindows, AFailedEditShowsTheLibraryTextAndChangesNothing)
{
    // Takes the place of the library through which the lap times window changes markers. Writing
    // and deleting both fail, and the error text is one the test can recognise in the message
    // boxes.
    class Failing : public MarkerLibrary
    {
    public:
        bool PutI32(uint16_t, int32_t, int32_t) override { return false; }
        bool DeleteItem(uint16_t, int32_t, int32_t) override { return false; }
        std::string LastError() override { return "injected failure"; }
    } failing;
    TMainGraph* graph = OpenGraph(
        OpenFile(Ramps({{0, 44, 1}, {400, 3, std::nullopt}, {800, 44, 1}}), "custom.stf"));
    TLTForm* laps = ShowLapTimes(*graph);
    ASSERT_TRUE(laps);
    // The replacement is a local object, so the previous library has to be put back before the
    // test ends.
    MarkerLibrary* previous = SetMarkerLibrary(&failing);
    os::MessageRecorder boxes;
    graph->SetModified(false);
    laps->LTGridRightPress(0, 2);
    adjustAnswer = [](TAdjustCMTime& dialog) {
        // One step, so that there is a changed time to write and the write can fail.
        dialog.UpDownClick(true);
        return int(ui::mrOk);
    };
    laps->EditCustomMarkerClick();
    laps->LTGridRightPress(0, 2);
    laps->DeleteClick();
    SetMarkerLibrary(previous);
    // One message for the failed edit and one for the failed delete.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"injected failure", "injected failure"}));
    EXPECT_FALSE(graph->Modified());
    EXPECT_EQ(laps->CellText(2, 1), "0m0.400s");
    // Read from the session directly, which still holds all three markers.
    EXPECT_EQ(logmodel::vlm::GetItemCount(items::LapMarker, graph->Session()), 3);
}

TEST(TAdjustCMTimeTest, StepsAccelerateAndStayWithinTheRun)
{
    // The marker's time and the end of the run, both in milliseconds. 125432 is two minutes
    // (120000) and 5.432 seconds, shown as "2m5.432s".
    TAdjustCMTime dialog(125432, 125450);
    EXPECT_EQ(dialog.Edit->text(), "2m5.432s");
    for (int i = 0; i < 10; ++i)
        dialog.UpDownClick(true);
    EXPECT_EQ(dialog.Time(), 125442);
    // The eleventh click in a row moves by 2 ms where the ten before it moved by 1 ms.
    dialog.UpDownClick(true);
    EXPECT_EQ(dialog.Time(), 125444);
    // Ten more steps of at least 2 ms would pass 125460, so the time stops at the run's end,
    // 125450.
    for (int i = 0; i < 10; ++i)
        dialog.UpDownClick(true);
    EXPECT_EQ(dialog.Time(), 125450);
    EXPECT_EQ(dialog.Edit->text(), "2m5.450s");
    // Releasing the button starts again at 1 ms.
    dialog.UpDownMouseUp();
    dialog.UpDownClick(false);
    // One step of 1 ms down from 125450. Without the release the faster step would still apply.
    EXPECT_EQ(dialog.Time(), 125449);
}

TEST_F(AnalysisWindows, StayOnTopIsStoredAndTakenByTheNextWindow)
{
    TMainGraph* graph = OpenGraph(OpenFile(Ramps({{0, 44, 1}, {500, 44, 1}}), "top.stf"));
    QPointer<TLTForm> laps = ShowLapTimes(*graph);
    ASSERT_TRUE(laps);
    // Shown, it has read the setting (off); nothing it posts moves it.
    ASSERT_TRUE(laps->isVisible());
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(laps->StayOnTop->isChecked());
    EXPECT_TRUE(qobject_cast<QMdiSubWindow*>(laps->parentWidget()));
    laps->StayOnTop->setChecked(true);
    // Setting the check mark in code does not count as a click, so the handler is called by hand.
    laps->StayOnTopClick();
    bool stored = false;
    // Read with a default of false, so a true result can only come from the stored setting.
    EXPECT_TRUE(logmodel::RegBool(logmodel::ProgramName, "Windows", "LapStayOnTop", stored, false));
    EXPECT_TRUE(stored);
    // On top, the form has left its sub window and is a top level window of its own.
    EXPECT_TRUE(laps->isWindow());
    EXPECT_TRUE(laps->windowFlags() & Qt::WindowStaysOnTopHint);
    // Back into the work area.
    laps->StayOnTop->setChecked(false);
    laps->StayOnTopClick();
    EXPECT_FALSE(laps->isWindow());
    EXPECT_TRUE(qobject_cast<QMdiSubWindow*>(laps->parentWidget()));
    // A new window takes the stored setting once shown, and leaves the work area from a call it
    // posts.
    laps->StayOnTop->setChecked(true);
    laps->StayOnTopClick();
    laps->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(laps);
    laps = ShowLapTimes(*graph);
    ASSERT_TRUE(laps);
    EXPECT_TRUE(laps->StayOnTop->isChecked());
    EXPECT_FALSE(laps->isWindow()) << "not before its posted call";
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(laps->StayOnTop->isChecked());
    EXPECT_TRUE(laps->isWindow());
    // The form is now outside the work area, so the loop over sub windows in `TearDown` would not
    // find it.
    laps->close();
}

} // namespace
} // namespace qyr::graphs
