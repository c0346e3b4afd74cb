// A data file cut or rewritten on disk while a graph and its analysis windows show it: from
// the moment the change is found no window shows a number of it, the graph draws none of its
// traces, the captions say the file changed, and the commands on it refuse with the reason and
// offer to reopen it. Offscreen, in a host that is a main window to its graphs.
#include "logprog/graphs/ChanStats.h"
#include "logprog/graphs/ChangedFileBox.h"
#include "logprog/graphs/GraphDrawing.h"
#include "logprog/graphs/GraphHost.h"
#include "logprog/graphs/LapTimes.h"
#include "logprog/graphs/QtGraphCanvas.h"
#include "logprog/graphs/TAlarmForm.h"
#include "logprog/graphs/THistogram.h"
#include "logprog/graphs/TMainGraph.h"
#include "logprog/graphs/TXYPlot.h"
#include "logprog/graphs/TapeMeasureModel.h"
#include "logprog/graphs/ValuesPanel.h"

#include "logprog/graphs/tests/GeneratedLogs.h"
#include "logprog/graphs/tests/GraphHostWindow.h"

#include "common/components/tests/Screenshot.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/tests/LogTestStore.h"
#include "logprog/setup/SetupEditorLink.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/testsupport/ChangedOnDisk.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ScriptedUi.h"
#include "tools/samples/VelmoraTree.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>

namespace qyr::graphs {
namespace {

namespace fs = std::filesystem;

// The main window as the graphs see it, recording the files it is asked to reopen.
class ReopenHost : public test::GraphHostWindow, public graphs::GraphHost
{
public:
    QWidget& Window() override { return *this; }
    QMdiArea& WorkArea() override { return *area; }
    logmodel::LogSettings& Settings() override { return settings; }
    std::unique_ptr<logsetup::SetupEditorLink> MakeSetupEditor() override { return nullptr; }
    void MakeCurrentSetup(const std::string&) override {}
    QString ChooseDataFile(QWidget&, const QString&) override { return {}; }
    void ReopenDataFile(const std::string& fileName) override { reopened.push_back(fileName); }

    logmodel::LogSettings settings;
    std::vector<std::string> reopened;
};

class ChangedFiles : public test::GeneratedLogs
{
protected:
    void SetUp() override
    {
        test::GeneratedLogs::SetUp();
        previousModal = ui::SetModalHook([](QDialog& dialog) {
            if (auto* setup = dynamic_cast<TGraphSetup*>(&dialog)) {
                QComboBox* combo = setup->Combo(0);
                const int index = combo->findText(QStringLiteral("Engine Speed"));
                combo->setCurrentIndex(index);
                emit combo->activated(index);
                setup->SetNumLines(1);
                setup->DrawClick();
                return setup->result();
            }
            if (auto* histogram = dynamic_cast<THistoOpt*>(&dialog)) {
                histogram->OKBtn->click();
                return histogram->result();
            }
            if (auto* xy = dynamic_cast<TXYOpt*>(&dialog)) {
                xy->XChanCombo->setCurrentIndex(xy->XChanCombo->findText("Engine Speed"));
                xy->YChanCombo->setCurrentIndex(xy->YChanCombo->findText("Boost"));
                xy->OKBtn->click();
                return xy->result();
            }
            return int(ui::mrCancel);
        });
        host.show();
        other = (folder / "other.stf").string();
        ASSERT_TRUE(samples::WriteTestLog(other, Run(3)));
        alarms = (folder / "alarms.alm").string();
        ASSERT_TRUE(samples::WriteVelmoraTree(samples::DemoAlarmsTree(), alarms));
    }
    void TearDown() override
    {
        CloseAll();
        ui::SetModalHook(previousModal);
        test::GeneratedLogs::TearDown();
    }
    void CloseAll()
    {
        for (QMdiSubWindow* sub : host.area->subWindowList())
            delete sub;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        logmodel::CloseAllDataFiles();
    }

    // 400 s at 10 ms: 80 KB a channel, left in the file by the open and mapped from it when
    // read. "Boost" reads -101.3 for a raw 0, as a run of zeros would show it.
    static samples::TestLogContents Run(int step)
    {
        samples::TestLogContents c;
        c.runTime = 400000;
        samples::TestChannel rpm;
        rpm.name = "Engine Speed";
        rpm.maximum = 8000;
        samples::TestChannel boost;
        boost.name = "Boost";
        boost.gain = 0.1;
        boost.offset = -101.3;
        boost.minimum = -101.3;
        boost.maximum = 100;
        for (int i = 0; i < 40000; ++i) {
            rpm.raw.push_back(1000 + (i * step) % 7000);
            boost.raw.push_back(1000 + (i * step) % 900);
        }
        c.channels = {rpm, boost};
        c.markers = {{100000, 44, {}}, {200000, 44, {}}, {300000, 44, {}}};
        return c;
    }

    // The run written afresh as run.stf and shown in a graph window, drawn.
    TMainGraph* OpenGraph()
    {
        CloseAll();
        path = (folder / "run.stf").string();
        EXPECT_TRUE(samples::WriteTestLog(path, Run(1)));
        session = -1;
        EXPECT_TRUE(logmodel::OpenDataFile(path, session, "", false));
        logmodel::DataFileLookup& lookup = logmodel::OpenDataFiles();
        auto* graph = new TMainGraph(&host, lookup);
        QMdiSubWindow* sub = host.area->addSubWindow(graph);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        graph->SetLineColours(GraphColours{});
        graph->SetSession(session, {lookup.GetRunTime(session)});
        graph->InitForFile();
        sub->show();
        host.area->setActiveSubWindow(sub);
        EXPECT_TRUE(graph->EditGraphSetup());
        graph->SetReady();
        sub->resize(800, 500);
        graph->GotoTime(1230);
        graph->FormPaint();
        return graph;
    }

    // The trace's pixels: those of its colour outside the columns the cursor and zoom lines
    // fill in the same colour.
    static int TracePixels(TMainGraph& graph)
    {
        const QColor trace = ToQColor(GraphPainter(graph.State(), graph.Files()).LineColour(1, 0));
        const QImage& paper = graph.PaperImage();
        int n = 0;
        for (int x = 0; x < paper.width(); ++x) {
            int column = 0;
            for (int y = 0; y < paper.height(); ++y)
                column += paper.pixelColor(x, y) == trace;
            if (column < paper.height() / 2)
                n += column;
        }
        return n;
    }
    static bool HasRed(const QImage& image)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == QColor(Qt::red))
                    return true;
        return false;
    }
    std::string Reason(const changedondisk::Change& c) const
    {
        return "Error code 1: Error accessing file (" + path +
               ": changed on disk since it was opened (" + c.how + "))";
    }

    logmodel::test::LogTestStore store;
    ReopenHost host;
    ui::ModalHook previousModal;
    std::string path, other, alarms;
    logmodel::SessionHandle session = -1;
};

// The values panel read the change first (as a cursor move does): the paper kept from before
// still showed the traces; its next paint draws them no more.
TEST_F(ChangedFiles, TheGraphShowsNoTraceNorValueOfAChangedFileAndItsCaptionSaysSo)
{
    for (const auto& c : changedondisk::Changes(other)) {
        SCOPED_TRACE(c.what);
        os::MessageRecorder boxes;
        boxes.Answer(os::MsgAnswer::No);
        TMainGraph* graph = OpenGraph();
        ASSERT_TRUE(graph);
        GraphState& state = graph->State();
        ASSERT_GT(TracePixels(*graph), 1000);
        EXPECT_EQ(ValuesCellText(state, graph->Files(), 0, 1).Text, "1123");
        TapeMeasureState tape;
        tape.CurrentTime = 1230;
        tape.ReferenceValues = {1000, 0, 0};
        EXPECT_EQ(MeasureCellText(tape, state, graph->Files(), 0, 1).Text, "123.0");
        EXPECT_EQ(graph->windowTitle().toStdString(), path);

        c.change(path);
        EXPECT_EQ(ValuesCellText(state, graph->Files(), 0, 1).Text, NoValueText);
        EXPECT_EQ(MeasureCellText(tape, state, graph->Files(), 0, 1).Text, "");
        const int draws = graph->PaperDraws();
        graph->FormPaint();
        EXPECT_GT(graph->PaperDraws(), draws);
        EXPECT_EQ(TracePixels(*graph), 0);
        EXPECT_EQ(graph->windowTitle().toStdString(), path + ChangedOnDiskCaption);
        WriteScreenshot(*graph, QString::fromStdString(std::string("ChangedFilesGraph-") +
                                                       (c.how[0] == 'c' ? "cut" : "rewritten")));

        // Told once, after the paint, with the offer to reopen it.
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], Reason(c) + "\n\n" + ReopenQuestion);
        EXPECT_EQ(boxes.Boxes()[0].buttons, os::MsgButtons::YesNo);
        graph->InvalidatePaper();
        graph->FormPaint();
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(TracePixels(*graph), 0);
        EXPECT_TRUE(host.reopened.empty());
    }
}

// Statistics, histogram, XY plot, lap times and alarm report open before the change show
// nothing of the file once the graph found it: no zeros under their usual captions.
TEST_F(ChangedFiles, OpenAnalysisWindowsShowNothingOfAChangedFile)
{
    for (const auto& c : changedondisk::Changes(other)) {
        SCOPED_TRACE(c.what);
        os::MessageRecorder boxes;
        boxes.Answer(os::MsgAnswer::No);
        TMainGraph* graph = OpenGraph();
        ASSERT_TRUE(graph);
        TStats* stats = ShowStatistics(*graph);
        THistogram* histogram = ShowHistogram(*graph);
        TXYPlot* xy = ShowXYPlot(*graph);
        TLTForm* laps = ShowLapTimes(*graph);
        std::string error;
        ASSERT_TRUE(ShowAlarms(*graph, alarms, error)) << error;
        auto* report = qobject_cast<TAlarmForm*>(graph->OwnedWindowOf(OwnedWindow::AlarmReport));
        ASSERT_TRUE(stats && histogram && xy && laps && report);
        ASSERT_EQ(stats->CellText(1, 0), "Boost");
        EXPECT_EQ(stats->CellText(1, 1), "-1.3");
        EXPECT_TRUE(HasRed(histogram->Render({400, 300})));
        EXPECT_FALSE(xy->Picture().Points.empty());
        EXPECT_FALSE(xy->StatusText(0).isEmpty());
        EXPECT_EQ(laps->CellText(1, 1), "1m40.000s");
        ASSERT_GE(report->Spans().size(), 1u);
        EXPECT_NE(report->CellText(1, 0), "");

        c.change(path);
        graph->FormPaint();
        const std::string mark = ChangedOnDiskCaption;
        EXPECT_EQ(stats->CellText(1, 0), "Boost");
        for (int column = 1; column < StatsColumns; ++column)
            EXPECT_EQ(stats->CellText(1, column), "") << column;
        EXPECT_EQ(stats->windowTitle().toStdString(), "Statistics - run.stf" + mark);
        EXPECT_FALSE(HasRed(histogram->Render({400, 300})));
        EXPECT_EQ(histogram->windowTitle().toStdString(), "Histogram - run.stf" + mark);
        EXPECT_TRUE(xy->Picture().Points.empty());
        EXPECT_TRUE(xy->StatusText(0).isEmpty());
        EXPECT_EQ(xy->windowTitle().toStdString(), "XY Plot - run.stf" + mark);
        EXPECT_EQ(laps->CellText(1, 1), "");
        EXPECT_EQ(laps->windowTitle().toStdString(), "Lap Times - run.stf" + mark);
        EXPECT_TRUE(report->Spans().empty());
        EXPECT_EQ(report->CellText(1, 0), "");
        EXPECT_EQ(report->windowTitle().toStdString(), "Alarms for run.stf" + mark);
        if (c.how[0] == 'c') {
            graph->repaint();
            WriteScreenshot(host, "ChangedFilesWindows");
        }
        QCoreApplication::processEvents();
    }
}

// Each command on the changed file says why instead of working on zeros, and offers to reopen
// it: no window opens, no maths channel is calculated. A change the run-data model told
// (its notifier posts the box) is said once, by the command.
TEST_F(ChangedFiles, CommandsOnAChangedFileRefuseWithTheReasonAndOfferToReopenIt)
{
    std::vector<std::string> told;
    const logmodel::SampleErrorNotifier before =
        logmodel::SetSampleErrorNotifier([this, &told](const std::string& text) {
            told.push_back(text);
            PostChangedFileTell(&host, path, text);
        });
    for (const auto& c : changedondisk::Changes(other)) {
        SCOPED_TRACE(c.what);
        told.clear();
        host.reopened.clear();
        TMainGraph* graph = OpenGraph();
        ASSERT_TRUE(graph);
        c.change(path);
        os::MessageRecorder boxes;
        const std::vector<std::pair<const char*, std::function<void()>>> commands = {
            {"statistics", [&] { graph->ShowStatistics(); }},
            {"histogram", [&] { graph->ShowHistogram(); }},
            {"xy plot", [&] { graph->ShowXYPlot(); }},
            {"lap times", [&] { graph->ShowLapTimes(); }},
            {"tape measure", [&] { graph->ShowTapeMeasure(); }},
            {"maths", [&] { graph->RecalculateMaths("", false); }},
            {"alarms",
             [&] {
                 std::string error;
                 EXPECT_TRUE(ShowAlarms(*graph, alarms, error));
                 EXPECT_EQ(error, "");
             }},
        };
        for (const auto& [what, command] : commands) {
            SCOPED_TRACE(what);
            boxes.Clear();
            boxes.Answer(os::MsgAnswer::No);
            command();
            QCoreApplication::processEvents();
            ASSERT_EQ(boxes.Texts().size(), 1u);
            EXPECT_EQ(boxes.Texts()[0], Reason(c) + "\n\n" + ReopenQuestion);
            EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
        }
        EXPECT_EQ(told.size(), 1u);
        for (int kind = 0; kind < OwnedWindowCount; ++kind)
            EXPECT_EQ(graph->OwnedWindowOf(OwnedWindow(kind)), nullptr) << kind;
        EXPECT_FALSE(graph->Modified());
        EXPECT_EQ(graph->windowTitle().toStdString(), path + ChangedOnDiskCaption);
        EXPECT_TRUE(host.reopened.empty());

        // Yes: the main window reopens the file once the command is over.
        boxes.Clear();
        boxes.Answer(os::MsgAnswer::Yes);
        graph->ShowStatistics();
        EXPECT_TRUE(host.reopened.empty());
        QCoreApplication::processEvents();
        EXPECT_EQ(host.reopened, std::vector<std::string>{path});
    }
    logmodel::SetSampleErrorNotifier(before);
}

// The change found by a read that is not its graph's (another window's paint, an export, the
// dump): the alarm report and the XY plot, which keep what they calculated, look at the file
// themselves before they show it, as the windows that calculate at each paint do; they do not
// wait for their graph to follow.
TEST_F(ChangedFiles, ReportAndXYPlotShowNothingOfAFileFoundChangedElsewhere)
{
    const std::vector<std::pair<const char*, std::function<std::string(TAlarmForm&, TXYPlot&)>>>
        shows = {
            {"the dump",
             [&](TAlarmForm&, TXYPlot&) { return ui::ScriptedUi::Dump(host).toStdString(); }},
            {"a paint",
             [&](TAlarmForm& report, TXYPlot& xy) {
                 report.grab();
                 xy.grab();
                 return std::string();
             }},
        };
    for (const auto& [how, show] : shows) {
        for (const auto& c : changedondisk::Changes(other)) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(how);
            os::MessageRecorder boxes;
            TMainGraph* graph = OpenGraph();
            ASSERT_TRUE(graph);
            TXYPlot* xy = ShowXYPlot(*graph);
            std::string error;
            ASSERT_TRUE(ShowAlarms(*graph, alarms, error)) << error;
            auto* report =
                qobject_cast<TAlarmForm*>(graph->OwnedWindowOf(OwnedWindow::AlarmReport));
            ASSERT_TRUE(xy && report);
            graph->GotoTime(1230);
            ASSERT_FALSE(report->Spans().empty());
            ASSERT_FALSE(xy->Picture().Points.empty());
            ASSERT_FALSE(xy->StatusText(0).isEmpty());

            c.change(path);
            logmodel::TDA* tda = nullptr;
            ASSERT_TRUE(graph->Files().GetDataAccess(session, tda) && tda);
            ASSERT_TRUE(SamplesLost(*tda));
            const std::string dump = show(*report, *xy);

            const std::string mark = ChangedOnDiskCaption;
            EXPECT_TRUE(report->Spans().empty());
            EXPECT_EQ(report->CellText(1, 0), "");
            EXPECT_EQ(report->windowTitle().toStdString(), "Alarms for run.stf" + mark);
            EXPECT_TRUE(xy->Picture().Points.empty());
            EXPECT_TRUE(xy->StatusText(0).isEmpty());
            EXPECT_TRUE(xy->StatusText(1).isEmpty());
            EXPECT_EQ(xy->windowTitle().toStdString(), "XY Plot - run.stf" + mark);
            if (!dump.empty()) {
                EXPECT_EQ(dump.find("\nalarm|"), std::string::npos) << dump;
                EXPECT_NE(dump.find("\nxyplot|XY Plot - run.stf" + mark + "|0||||||\n"),
                          std::string::npos)
                    << dump;
            }
            QCoreApplication::processEvents();
        }
    }
}

// A file whose disk stopped giving its samples is not said to have changed: the captions
// say what the box says.
TEST_F(ChangedFiles, CaptionsOfAFileUnreadableFromItsDiskSayJustThat)
{
    os::MessageRecorder boxes;
    boxes.Answer(os::MsgAnswer::No);
    TMainGraph* graph = OpenGraph();
    ASSERT_TRUE(graph);
    TStats* stats = ShowStatistics(*graph);
    TXYPlot* xy = ShowXYPlot(*graph);
    std::string error;
    ASSERT_TRUE(ShowAlarms(*graph, alarms, error)) << error;
    auto* report = qobject_cast<TAlarmForm*>(graph->OwnedWindowOf(OwnedWindow::AlarmReport));
    ASSERT_TRUE(stats && xy && report);

    // As the library gives a page of the file its disk failed to read.
    logmodel::TDA* tda = nullptr;
    ASSERT_TRUE(graph->Files().GetDataAccess(session, tda) && tda);
    tda->SampleError =
        "Error code 1: Error accessing file (" + path + ": could not be read from its disk)";
    graph->FormPaint();
    const std::string mark = UnreadableCaption;
    EXPECT_EQ(graph->windowTitle().toStdString(), path + mark);
    EXPECT_EQ(stats->windowTitle().toStdString(), "Statistics - run.stf" + mark);
    EXPECT_EQ(xy->windowTitle().toStdString(), "XY Plot - run.stf" + mark);
    EXPECT_EQ(report->windowTitle().toStdString(), "Alarms for run.stf" + mark);
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], tda->SampleError + "\n\n" + ReopenQuestion);
}

} // namespace
} // namespace qyr::graphs
