#include "logprog/graphs/TMainGraph.h"

#include "calprog/editors/tests/TextPage.h"
#include "common/components/tests/Screenshot.h"
#include "logprog/graphs/ChangedFileBox.h"
#include "logprog/graphs/GraphCommands.h"
#include "logprog/graphs/GraphTemplate.h"
#include "logprog/graphs/THistogram.h"
#include "logprog/graphs/TTempOverSel.h"
#include "logprog/graphs/TXYPlot.h"
#include "logprog/graphs/tests/FakeDataFiles.h"
#include "logprog/graphs/tests/GeneratedLogs.h"
#include "logprog/graphs/tests/GraphHostWindow.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/ExportWriter.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "logprog/setup/SetupEditorLink.h"
#include "logprog/shell/ExportCommands.h"
#include "logprog/shell/GraphWindowSeam.h"
#include "logprog/shell/OpenDataGraph.h"
#include "logprog/shell/SetupEditorCommands.h"
#include "logprog/shell/TMultiExport.h"
#include "logprog/shell/Vorn99Commands.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/testsupport/BadFiles.h"
#include "platform/os/testsupport/ChangedOnDisk.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Printing.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QImage>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

namespace qyr::graphs {
namespace {

// The main window as the graph's commands see it: its actions, settings, recent setups.
class CommandsHost : public test::GraphHostWindow, public logshell::Vorn99Frame
{
public:
    QWidget& Window() override { return *this; }
    QMdiArea& WorkArea() override { return *area; }
    logmodel::LogSettings& Settings() override { return settings; }
    void ReloadSettings() override {}
    double VelmoraVersion() const override { return 0; }
    void ApplyGraphColours() override {}
    QAction* Entry(const std::string& name) override
    {
        // Actions are found by object name among the window's children; a name that no action
        // bears gives null.
        return findChild<QAction*>(QString::fromStdString(name));
    }
    void ShowMathsLibrary() override {}
    void EnableSetupActions() override { ++setupActions; }
    void AddSetupMRU(const std::string& fileName) override { setupMRU.push_back(fileName); }

    logmodel::LogSettings settings;
    int setupActions = 0;
    std::vector<std::string> setupMRU;
};

// The setup editor as a stand-in: every call recorded, answers set by the test.
struct EditorRecord
{
    // One entry for each call in the order made, the call's name and its argument joined with a
    // bar, as in "extract|/path/x.stu".
    std::vector<std::string> calls;
    bool changed = false;
    bool extractOk = true;
};

// The factory in SetUp makes a new one of these whenever an editor is asked for. What it sees goes
// into the fixture's record, which is still there after the editor has been destroyed.
class RecordingEditor : public logsetup::SetupEditorLink
{
public:
    explicit RecordingEditor(EditorRecord& record) : record_(record) {}
    void CreateSetup() override { record_.calls.push_back("create"); }
    bool EditSetup(const std::string& fileName) override
    {
        record_.calls.push_back("edit|" + fileName);
        return true;
    }
    bool ViewSetup(logmodel::SessionHandle, const std::string& caption) override
    {
        record_.calls.push_back("view|" + caption);
        // Stands for the editor's report that the user altered the setup, on which the graph
        // decides whether the file counts as modified.
        return record_.changed;
    }
    bool ExtractSetup(logmodel::SessionHandle, const std::string& fileName,
                      std::string& error) override
    {
        // Recorded before the outcome is decided, so a failed extraction shows in the list as
        // well.
        record_.calls.push_back("extract|" + fileName);
        if (record_.extractOk)
            return true;
        // FailedExtractionKeepsTheCurrentSetup expects this text unaltered in the message box.
        error = "Unable to create file";
        return false;
    }

private:
    EditorRecord& record_;
};

class TMainGraphCommands : public test::GeneratedLogs
{
protected:
    void SetUp() override
    {
        test::GeneratedLogs::SetUp();
        host.settings.setupDir = (folder / "setups").string();
        std::filesystem::create_directories(host.settings.setupDir);
        // Answers a modal form by its type and returns what running the form would have returned.
        // The order matters only for the end: a form not handled here goes to otherModal, and
        // without that it is cancelled.
        previousModal = ui::SetModalHook([this](QDialog& dialog) {
            modals.push_back(dialog.metaObject()->className());
            if (auto* chooser = dynamic_cast<TTempOverSel*>(&dialog)) {
                // The counts are copied out because a test can no longer reach the form once the
                // command has returned.
                chooserRows = chooser->SelFiles->rowCount();
                chooserFiles = chooser->FileList->count();
                // Stops at the shorter of the choices given and the rows shown, so a test that
                // sets no choices accepts the form as it opened.
                for (int r = 0; r < int(chooserChoices.size()) && r < chooserRows; ++r) {
                    chooser->SelFiles->setCurrentCell(r, 1);
                    chooser->FileList->setCurrentIndex(chooserChoices[size_t(r)]);
                    // setCurrentIndex() alone does not emit activated, which a combo box sends
                    // only when a user picks an entry. The row is made current first, so that the
                    // choice applies to that row.
                    emit chooser->FileList->activated(chooserChoices[size_t(r)]);
                }
                // Takes the picture once in a test, even when a template is applied twice.
                if (!chooserShot) {
                    chooser->show();
                    WriteScreenshot(*chooser, "TTempOverSel");
                    chooserShot = true;
                }
                return int(ui::mrOk);
            }
            if (auto* options = dynamic_cast<THistoOpt*>(&dialog)) {
                ++histogramOptions;
                // Presses the form's own OK and returns the result it set, so the form's handling
                // of OK runs as well. The count tells a test how often the options were shown.
                options->OKBtn->click();
                return options->result();
            }
            if (auto* setup = dynamic_cast<TGraphSetup*>(&dialog)) {
                // Two plots and Draw, the answer that OpenGraph() relies on when it calls
                // EditGraphSetup().
                setup->SetNumLines(2);
                setup->DrawClick();
                return setup->result();
            }
            if (otherModal)
                return otherModal(dialog);
            return int(ui::mrCancel);
        });
        // Records title, folder, file name, filter index and extension, joined with bars, then
        // gives fileAnswer. That answer stays in force for later dialogs until the test changes
        // it; an empty optional is Cancel.
        previousFile = ui::SetFileDialogHook([this](ui::FileDialog& dialog, QFileDialog&) {
            fileDialogs.push_back(
                dialog.Title().toStdString() + "|" + dialog.Folder().toStdString() + "|" +
                dialog.FileName().toStdString() + "|" + std::to_string(dialog.FilterIndex()) + "|" +
                dialog.DefaultExtension().toStdString());
            return fileAnswer;
        });
        previousEditor =
            logshell::SetSetupEditorFactory([this](logshell::Vorn99Frame&, logsetup::SetupHost&) {
                return std::make_unique<RecordingEditor>(editor);
            });
        host.show();
    }
    void TearDown() override
    {
        // The sub windows are deleted, not closed, so a graph left modified has no close to
        // refuse. subWindowList() returns a list of its own, which the deletions do not change
        // while the loop runs.
        for (QMdiSubWindow* sub : host.area->subWindowList())
            delete sub;
        logshell::SetSetupEditorFactory(previousEditor);
        ui::SetModalHook(previousModal);
        ui::SetFileDialogHook(previousFile);
        // Comes after the graphs are gone, since they read from these files, and leaves the table
        // of open files empty for the next test.
        logmodel::CloseAllDataFiles();
        test::GeneratedLogs::TearDown();
    }

    // Two minutes at 100 ms: a distance channel of 2 m per 100 ms, laps from markers at 20, 40,
    // 60 and 80 s when asked.
    static samples::TestLogContents Contents(bool distance, bool laps)
    {
        samples::TestLogContents c;
        c.runTime = 120000;
        auto channel = [](const char* name, double maximum, auto value) {
            samples::TestChannel ch;
            ch.name = name;
            ch.rateIndex = 6;
            ch.maximum = maximum;
            // Counts both ends: 1201 samples at 100 ms cover 0 to 120000 ms, the whole run.
            for (int i = 0; i <= 1200; ++i)
                ch.raw.push_back(value(i));
            return ch;
        };
        // Engine Speed climbs from 1000 to 7000 and Throttle repeats within 0 to 99, both inside
        // their maximum. Their order fixes the channel indexes the tests use: Engine Speed 0,
        // Throttle 1 and, when added, Distance 2.
        c.channels = {channel("Engine Speed", 8000, [](int i) { return 1000 + i * 5; }),
                      channel("Throttle", 100, [](int i) { return (i * 7) % 100; })};
        if (distance)
            c.channels.push_back(channel("Distance", 3000, [](int i) { return i * 2; }));
        for (int32_t t : {20000, 40000, 60000, 80000}) {
            samples::TestMarker marker;
            marker.time = t;
            if (laps)
                c.markers.push_back(marker);
        }
        return c;
    }

    // Writes the log, opens it and brings a graph to the state a user would find it in. Failures
    // are noted with EXPECT because ASSERT cannot be used in a function that returns a value.
    TMainGraph* OpenGraph(bool distance = true, bool laps = true, const char* name = "run1.stf")
    {
        const std::string path = (folder / name).string();
        EXPECT_TRUE(samples::WriteTestLog(path, Contents(distance, laps)));
        logmodel::SessionHandle session = -1;
        EXPECT_TRUE(logmodel::OpenDataFile(path, session, "", false)) << path;
        auto* graph = new TMainGraph(&host, logmodel::OpenDataFiles());
        QMdiSubWindow* sub = host.area->addSubWindow(graph);
        // Closing the sub window then destroys the graph with it, so a test must not use its
        // pointer after a close.
        sub->setAttribute(Qt::WA_DeleteOnClose);
        graph->SetLineColours({});
        graph->SetSession(session, {logmodel::GetRunTime(session)});
        graph->InitForFile();
        sub->show();
        host.area->setActiveSubWindow(sub);
        // Goes through the modal hook, which asks for two plots. It needs the session and the
        // file's initial state set above, and SetReady() follows once the plots exist.
        EXPECT_TRUE(graph->EditGraphSetup());
        graph->SetReady();
        return graph;
    }

    logmodel::test::LogTestStore store;
    CommandsHost host;
    int histogramOptions = 0;
    std::vector<int> chooserChoices;
    // Minus one means that the chooser was never shown, which differs from a chooser shown with no
    // rows.
    int chooserRows = -1;
    int chooserFiles = -1;
    bool chooserShot = false;
    EditorRecord editor;
    std::vector<std::string> modals;
    // Answers the modal forms the hook above does not know.
    std::function<int(QDialog&)> otherModal;
    std::optional<QString> fileAnswer;
    std::vector<std::string> fileDialogs;
    // What was installed before SetUp, put back in TearDown: the hooks set here capture this
    // fixture and would outlive it.
    ui::ModalHook previousModal;
    ui::FileDialogHook previousFile;
    logshell::SetupEditorFactory previousEditor;
};

TEST_F(TMainGraphCommands, RangeTextInTimeAndDistance)
{
    TMainGraph* graph = OpenGraph();
    GraphState& state = graph->State();
    state.ZoomStart = 60000;
    state.ZoomEnd = 90000;
    EXPECT_EQ(graph->RangeText(false), "run1.stf");
    // Without the argument only the file's name is given; with it the zoom follows, 60000 ms as
    // 1:00 and 90000 ms as 1:30.
    EXPECT_EQ(graph->RangeText(true), "run1.stf : 1:00 to 1:30");
    state.DistPlot = true;
    state.ZoomEnd = 120000;
    // At 2 m for each 100 ms, 60000 ms is 600 steps or 1200 m, and 120000 ms is 2400 m. The two
    // blanks after "1200m" belong to the expected text.
    EXPECT_EQ(graph->RangeText(true), "run1.stf : 1200m  to 2400m");
}

TEST_F(TMainGraphCommands, HeaderRowsFollowDistanceLapsAndTheLapPlot)
{
    TMainGraph* plain = OpenGraph(false, false, "plain.stf");
    // Asks for distance mode on a file that has no distance channel. SetHeaderRows() itself must
    // switch it off again, as the check below shows.
    plain->State().DistPlot = true;
    plain->SetHeaderRows(false);
    EXPECT_EQ(plain->HeaderVals()->rowCount(), 1);
    EXPECT_FALSE(plain->State().DistPlot) << "no distance channel: time mode";

    TMainGraph* graph = OpenGraph(true, true);
    graph->SetHeaderRows(false);
    EXPECT_EQ(graph->HeaderVals()->rowCount(), 2);
    graph->SetHeaderRows(true);
    EXPECT_EQ(graph->HeaderVals()->rowCount(), 3);
    GraphState& state = graph->State();
    state.LapPlot = true;
    state.AbsTD = true;
    // Each entry is a session and a lap. With two laps plotted in this mode the header grows from
    // 3 rows to 3 + 2 * 2 + 2 = 9.
    state.PlotLaps = {{state.Session, 1}, {state.Session, 2}};
    graph->SetHeaderRows(true);
    EXPECT_EQ(graph->HeaderVals()->rowCount(), 3 + 2 * 2 + 2);
}

TEST_F(TMainGraphCommands, SaveDataFileAsKeepsTheFileModifiedWhenTheSaveFails)
{
    TMainGraph* graph = OpenGraph();
    graph->SetModified(true);
    os::MessageRecorder boxes;
    // The folder in this path does not exist, so the file cannot be created and the save has to
    // fail after the dialog was answered.
    fileAnswer = QString::fromStdString((folder / "no such folder" / "x.stf").string());
    graph->SaveDataFileAs();
    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_EQ(fileDialogs[0], "Save changes to log file|" + folder.string() + "|run1.stf|2|stf");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].icon, os::MsgIcon::Error);
    EXPECT_FALSE(boxes.Boxes()[0].text.empty());
    // Were the flag cleared here, the window could later close without a question and the changes
    // would be lost.
    EXPECT_TRUE(graph->Modified());

    // A cancel changes nothing; a good name saves and clears the flag.
    fileAnswer.reset();
    graph->SaveDataFileAs();
    EXPECT_TRUE(graph->Modified());
    const std::filesystem::path saved = folder / "saved.stf";
    fileAnswer = QString::fromStdString(saved.string());
    graph->SaveDataFileAs();
    EXPECT_FALSE(graph->Modified());
    EXPECT_TRUE(std::filesystem::exists(saved));
    // Still the one box of the failed save: neither the cancel nor the good save says anything.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(TMainGraphCommands, ExtractSetupProposesItsNameAndMakesTheFileCurrent)
{
    TMainGraph* graph = OpenGraph();
    host.settings.setupFile = "/old/Current.stu";
    const std::string setupDir = host.settings.setupDir;
    const std::string chosen = (folder / "chosen" / "Extracted from run1.stu").string();
    fileAnswer = QString::fromStdString(chosen);
    graph->ExtractSetup();
    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_EQ(fileDialogs[0],
              "Extract log file setup|" + setupDir + "|Extracted from run1.stu|1|stu");
    // Extraction comes first and the editor is opened on the file it made. Only then can that file
    // become the current setup.
    EXPECT_EQ(editor.calls, (std::vector<std::string>{"extract|" + chosen, "edit|" + chosen}));
    EXPECT_EQ(host.settings.setupFile, chosen);
    // The setup folder moves to where the user saved, while the proposal above still used the old
    // one.
    EXPECT_EQ(host.settings.setupDir, (folder / "chosen").string());
    EXPECT_EQ(host.setupMRU, std::vector<std::string>{chosen});
}

TEST_F(TMainGraphCommands, FailedExtractionKeepsTheCurrentSetup)
{
    TMainGraph* graph = OpenGraph();
    host.settings.setupFile = "/old/Current.stu";
    const std::string setupDir = host.settings.setupDir;
    editor.extractOk = false;
    os::MessageRecorder boxes;
    fileAnswer = QString::fromStdString((folder / "x.stu").string());
    graph->ExtractSetup();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Unable to create file"});
    EXPECT_EQ(editor.calls.size(), 1u) << "the editor is not shown";
    // The automatic extraction after an open says nothing and changes nothing either.
    graph->ExtractCurrentSetup();
    // This extraction asks no file name: it puts "Ex " before the log's name in the setup folder,
    // so the fileAnswer set above plays no part.
    EXPECT_EQ(editor.calls.back(), "extract|" + setupDir + "/Ex run1.stu");
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(host.settings.setupFile, "/old/Current.stu");
    EXPECT_EQ(host.settings.setupDir, setupDir);
    EXPECT_TRUE(host.setupMRU.empty());

    // The same call, now succeeding, shows that it was the failure and not the automatic road that
    // left the current setup alone.
    editor.extractOk = true;
    graph->ExtractCurrentSetup();
    EXPECT_EQ(host.settings.setupFile, setupDir + "/Ex run1.stu");
    EXPECT_EQ(host.setupMRU.size(), 1u);
}

TEST_F(TMainGraphCommands, ViewedSetupMarksTheFileChangedOnlyWhenTheEditorChangedIt)
{
    TMainGraph* graph = OpenGraph();
    // A copy, since the state itself may be rebuilt when the editor reports a change.
    const std::vector<PlotEntry> plot1 = graph->State().Plots[0];
    graph->EditLoggerSetup();
    EXPECT_EQ(editor.calls, std::vector<std::string>{"view|" + (folder / "run1.stf").string()});
    EXPECT_FALSE(graph->Modified());
    // From here the editor reports a change. The graph has to take up the setup again and still
    // end ready, with the same plots and header.
    editor.changed = true;
    graph->EditLoggerSetup();
    EXPECT_TRUE(graph->Modified());
    EXPECT_TRUE(graph->State().Ready);
    // The channels did not change: the plots keep them, the header its rows.
    EXPECT_EQ(graph->State().Plots[0], plot1);
    EXPECT_EQ(graph->HeaderVals()->rowCount(), 3);
}

TEST_F(TMainGraphCommands, PrintShowsExactlyTheZoomWindowWithTheHeader)
{
    TMainGraph* graph = OpenGraph();
    GraphState& state = graph->State();
    state.ZoomStart = 60000;
    state.ZoomEnd = 90000;
    // RegString() takes the value by reference for reading and writing alike, so it needs a
    // variable; the last argument true makes this a write.
    std::string headerText = "Test Team";
    logmodel::RegString(logmodel::ProgramName, "Settings\\Printing", "HeaderText", headerText,
                        true);
    QPrinter printer;
    // A paint device that keeps each text drawn on it, so the test can count labels without
    // looking at pixels.
    testsupport::TextPage page(3508, 2480, 300); // A4 landscape at 300 dpi
    {
        QPainter painter(&page);
        graph->PrintWindow(printer, painter);
    }
    std::vector<std::string> texts;
    for (const auto& t : page.texts)
        texts.push_back(t.text);
    // Exactly one, so the title is not drawn a second time by the page header or a plot.
    EXPECT_EQ(page.Count("run1.stf"), 1) << "the centred title";
    EXPECT_GE(page.Count("Test Team"), 1) << "the page header";
    // The axis runs from the zoom's start to its end: 1:00 is its first label, 1:30 its last.
    EXPECT_EQ(page.Count("1:00"), 1);
    EXPECT_EQ(page.Count("1:30"), 1);
    // Labels one second outside the zoom on either side would show that more than the window was
    // printed.
    EXPECT_EQ(page.Count("0:59"), 0);
    EXPECT_EQ(page.Count("1:31"), 0);
    EXPECT_EQ(state.DrawnStart, 60000);
    EXPECT_EQ(state.DrawnEnd, 90000);

    // The same into a PDF kept for people to look at, and page 1 as a picture.
    const std::string pdf = (std::filesystem::current_path() / "TMainGraphPrint.pdf").string();
    ::setenv("QYR_PRINT_PDF", pdf.c_str(), 1);
    // A file left by an earlier run would satisfy the size check below even if nothing were
    // printed now.
    std::filesystem::remove(pdf);
    {
        // The job is begun, drawn on and ended within this block. The size is read only after
        // End(), when the file has been written out.
        ui::PrintJob job(QStringLiteral("run1.stf"));
        ASSERT_TRUE(job.Begun()) << job.Error().toStdString();
        graph->PrintWindow(job.Printer(), job.Painter());
        EXPECT_TRUE(job.End()) << job.Error().toStdString();
    }
    ::unsetenv("QYR_PRINT_PDF");
    EXPECT_GT(std::filesystem::file_size(pdf), 1000u);
    // Half the width and height of the page above, so it keeps the same proportions.
    QImage picture(1754, 1240, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        graph->PrintWindow(printer, painter);
    }
    EXPECT_TRUE(picture.save(QStringLiteral("TMainGraphPrint.png")));
    WriteScreenshot(*graph, "TMainGraphCommands");
}

TEST_F(TMainGraphCommands, HistogramTwiceIsOneWindowWithItsOptionsAgain)
{
    TMainGraph* graph = OpenGraph();
    graph->ShowHistogram();
    QWidget* first = graph->OwnedWindowOf(OwnedWindow::Histogram);
    ASSERT_NE(first, nullptr);
    graph->ShowHistogram();
    EXPECT_EQ(graph->OwnedWindowOf(OwnedWindow::Histogram), first);
    // The options come up on each call even though the window is reused, so two calls give 2 here
    // but one THistogram below.
    EXPECT_EQ(histogramOptions, 2);
    EXPECT_EQ(host.findChildren<THistogram*>().size(), 1);
}

// ---- graph templates ----

class TMainGraphTemplate : public TMainGraphCommands
{
protected:
    logmodel::SessionHandle OpenOther(const char* name)
    {
        const std::string path = (folder / name).string();
        samples::TestLogContents c = Contents(false, false);
        // The names move the channels about: Engine Speed is index 0 in run1.stf but index 1 here.
        // A template that stored indexes instead of names would pick the wrong channel.
        c.channels[0].name = "Speed"; // Engine Speed and Speed, no Throttle
        c.channels[1].name = "Engine Speed";
        EXPECT_TRUE(samples::WriteTestLog(path, c));
        logmodel::SessionHandle session = -1;
        EXPECT_TRUE(logmodel::OpenDataFile(path, session, "", false)) << path;
        return session;
    }
    std::string Path(const char* name) const { return (folder / name).string(); }
    static std::string Bytes(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(TMainGraphTemplate, SavedOverlaysAskForTheirFilesWhenApplied)
{
    TMainGraph* graph = OpenGraph();
    const logmodel::SessionHandle a = OpenOther("a.stf");
    const logmodel::SessionHandle b = OpenOther("b.stf");
    GraphState& state = graph->State();
    const int32_t own = state.Session;
    state.NumLines = 2;
    // An entry is a session and a channel index. The first plot pairs this file's Engine Speed
    // with the Engine Speed of a.stf, the second its Throttle with the Speed of b.stf.
    state.Plots[0] = {{own, 0}, {a, 1}};
    state.Plots[1] = {{own, 1}, {b, 0}};
    state.ColourChoices = {{"Throttle", own, 5}};
    // The state was changed directly, past the graph's own commands, so its rows have to be built
    // again before the template is saved.
    graph->RebuildRows();
    graph->SaveTemplate(Path("two.dgt"));
    GraphTemplate t;
    ASSERT_EQ(ReadGraphTemplate(Path("two.dgt"), t), TemplateRead::Ok);
    ASSERT_GE(t.Windows.size(), 1u);
    EXPECT_EQ(t.Windows[0].OtherFiles, 2);
    // Files other than the graph's own are numbered from 1, here a.stf as 1 and b.stf as 2. The
    // template keeps the number and not the path, which is why applying it has to ask.
    EXPECT_EQ(t.Windows[0].Plots[0].Overlays[0].FileRef, 1);
    EXPECT_EQ(t.Windows[0].Plots[1].Overlays[0].FileRef, 2);

    // Applied to another graph (a.stf's own window): Throttle is missing there.
    QMdiSubWindow* first = graph->SubWindow();
    auto* other = new TMainGraph(&host, logmodel::OpenDataFiles());
    QMdiSubWindow* sub = host.area->addSubWindow(other);
    other->SetSession(a, {logmodel::GetRunTime(a)});
    other->InitForFile();
    sub->show();
    os::MessageRecorder boxes;
    // The hook takes entry 1 for the first row and entry 2 for the second; entry 0 is run1.stf.
    chooserChoices = {1, 2}; // rows: a.stf, b.stf of the open files run1, a, b
    ASSERT_TRUE(other->ApplyTemplate(Path("two.dgt")));
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], OverlayFilesText(2));
    EXPECT_EQ(boxes.Boxes()[0].icon, os::MsgIcon::Information);
    EXPECT_EQ(chooserRows, 2);
    EXPECT_EQ(chooserFiles, 3);
    const GraphState& applied = other->State();
    EXPECT_EQ(applied.NumLines, 2);
    // The graph's own Engine Speed is looked up by name in a.stf and found at index 1. The overlay
    // was answered with a.stf too, so both entries are the same.
    EXPECT_EQ(applied.Plots[0], (std::vector<PlotEntry>{{a, 1}, {a, 1}}));
    // Throttle does not exist in a.stf. Its place is held by index -1 and not dropped, so it keeps
    // its row and its name can be reported.
    EXPECT_EQ(applied.Plots[1], (std::vector<PlotEntry>{{a, -1}, {b, 0}}));
    EXPECT_EQ(applied.MissingChannels, std::vector<std::string>{"Throttle"});
    EXPECT_TRUE(applied.Ready);
    // The placeholder's row names the missing channel; nothing is drawn for it.
    EXPECT_EQ(other->ValuesRowCount(), 4);
    const std::vector<ColourChoice> choices = applied.ColourChoices;
    ASSERT_EQ(choices.size(), 1u);
    // The colour chosen for Throttle is kept by name although the channel is missing here.
    EXPECT_EQ(choices[0].ChannelName, "Throttle");

    // Applied again: the same state.
    const GraphState again = applied;
    ASSERT_TRUE(other->ApplyTemplate(Path("two.dgt")));
    EXPECT_EQ(other->State().Plots, again.Plots);
    EXPECT_EQ(other->State().MissingChannels, again.MissingChannels);
    EXPECT_EQ(other->State().ColourChoices.size(), again.ColourChoices.size());
    host.area->setActiveSubWindow(first);
    WriteScreenshot(*other, "TMainGraphTemplateApplied");
}

TEST_F(TMainGraphTemplate, RoundTripWithAnalysisWindowsIsByteEqual)
{
    TMainGraph* graph = OpenGraph();
    QMdiSubWindow* sub = graph->SubWindow();
    sub->showNormal();
    // A known position in normal state, so that the geometry saved and restored can be compared
    // exactly.
    sub->setGeometry(10, 20, 700, 450);
    // A histogram of 10 manual bars and an XY plot without a colour mode, from a template.
    GraphTemplate t;
    // Sized before the references h and xy are taken below; a later resize could move the elements
    // and leave them dangling.
    t.Windows.resize(3);
    t.Windows[0].Place = PlacementOf(2, 10, 20, 700, 450, host.area->viewport()->width(),
                                     host.area->viewport()->height());
    // The first window comes from the live graph and the other two are filled in by hand, so one
    // template covers all three kinds.
    SavePlots(graph->State(), graph->Files(), t.Windows[0]);
    TemplateWindow& h = t.Windows[1];
    h.Kind = TemplateHistogram;
    h.Place = {2, 50, 0, 40, 40};
    h.Histogram.Channel = "Throttle";
    h.Histogram.Conditions = {{"Engine Speed", true, 2000, 0}};
    h.Histogram.Bars = 10;
    h.Histogram.AutoRanges = false;
    // Ten bars need eleven bounds, 0 to 100 in steps of 10, which is why the last one is read as
    // Bounds[10] below.
    for (int b = 0; b <= 10; ++b)
        h.Histogram.Bounds.push_back(b * 10.0);
    TemplateWindow& xy = t.Windows[2];
    xy.Kind = TemplateXYPlot;
    xy.Place = {2, 50, 50, 40, 40};
    xy.XY.HasChannels = true;
    xy.XY.X = "Engine Speed";
    xy.XY.Y = "Throttle";
    // A colour channel that the log does not have. It must neither stop the plot nor be taken for
    // channel 0, and its name has to survive the next save.
    xy.XY.Colour = "No Such";
    xy.XY.Radius = 1;
    std::string error;
    ASSERT_TRUE(WriteGraphTemplate(Path("first.dgt"), t, error)) << error;

    ASSERT_TRUE(graph->ApplyTemplate(Path("first.dgt")));
    auto* histogram = qobject_cast<THistogram*>(graph->OwnedWindowOf(OwnedWindow::Histogram));
    auto* plot = qobject_cast<TXYPlot*>(graph->OwnedWindowOf(OwnedWindow::XYPlot));
    ASSERT_TRUE(histogram && plot);
    EXPECT_EQ(histogram->Settings().Bars, 10);
    EXPECT_FALSE(histogram->Settings().AutoRanges);
    EXPECT_EQ(histogram->Settings().Bounds[10], 100);
    EXPECT_TRUE(histogram->Settings().When);
    EXPECT_EQ(plot->Settings().ColourMode, XYPointDensity) << "no 1034";
    EXPECT_EQ(plot->Settings().ColourChannel, -1) << "a missing colour channel is not held at 0";
    EXPECT_EQ(graph->State().MissingChannels, std::vector<std::string>{"No Such"});
    EXPECT_EQ(sub->geometry(), QRect(10, 20, 700, 450));

    // Saved again: the template's own values; with the XY plot's mode now written (1).
    graph->SaveTemplate(Path("second.dgt"));
    GraphTemplate back;
    ASSERT_EQ(ReadGraphTemplate(Path("second.dgt"), back), TemplateRead::Ok);
    ASSERT_EQ(back.Windows.size(), 3u);
    EXPECT_EQ(back.Windows[0], t.Windows[0]);
    EXPECT_EQ(back.Windows[1], t.Windows[1]);
    EXPECT_EQ(back.Windows[2].XY.ColourMode, 1);
    EXPECT_EQ(back.Windows[2].XY.Colour, "No Such") << "the missing channel's name is kept";
    // Applied and saved once more: the same bytes.
    ASSERT_TRUE(graph->ApplyTemplate(Path("second.dgt")));
    graph->SaveTemplate(Path("third.dgt"));
    // The second and third files are compared, not the first, because the first save adds the XY
    // plot's colour mode. From then on applying and saving changes nothing.
    EXPECT_EQ(Bytes(Path("second.dgt")), Bytes(Path("third.dgt")));
    WriteScreenshot(*host.area, "TMainGraphTemplateWindows");
}

// Each bad template, and an export template, is named with the reason in one box; the graph's
// plots stay as they were.
TEST_F(TMainGraphTemplate, ABadTemplateIsNamedWithTheReason)
{
    TMainGraph* graph = OpenGraph();
    graph->SaveTemplate(Path("good.dgt"));
    std::string error;
    ASSERT_TRUE(logmodel::SaveExportTemplate(Path("export.ext"), {"Speed"}, error)) << error;
    // The bad files are made from the bytes of a template just saved, so each differs from a good
    // one by its damage alone. The export template added next is well formed but of another kind.
    auto bad = badfiles::MakeBadFiles(folder / "bad", "template", ".dgt", Bytes(Path("good.dgt")));
    bad.push_back({"export template", Path("export.ext")});
    os::MessageRecorder boxes;
    const std::vector<PlotEntry> plots = graph->State().Plots[0];
    for (const auto& b : bad) {
        SCOPED_TRACE(b.what);
        boxes.Clear();
        EXPECT_FALSE(graph->ApplyTemplate(b.path));
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        const std::string box = boxes.Boxes()[0].text;
        EXPECT_TRUE(badfiles::NamesFileAndReason(box, b.path));
        // A folder or an unreadable file already fails to open and gets the system's reason. The
        // others can be read and are refused for what they hold, with the other opening text.
        const bool system = b.what == "folder" || b.what == "unreadable";
        EXPECT_EQ(box.rfind(system ? "Error opening template " : NotATemplateText, 0), 0u) << box;
        EXPECT_EQ(graph->State().Plots[0], plots);
    }
}

TEST_F(TMainGraphTemplate, MaximisedStateAndTheBoxesOfBadFiles)
{
    TMainGraph* graph = OpenGraph();
    graph->SubWindow()->showMaximized();
    graph->SaveTemplate(Path("max.dgt"));
    // Back to normal before applying; otherwise the window would be maximised already and the
    // check below would prove nothing.
    graph->SubWindow()->showNormal();
    GraphTemplate t;
    ASSERT_EQ(ReadGraphTemplate(Path("max.dgt"), t), TemplateRead::Ok);
    // For a maximised window only the state is stored, with no position or size.
    EXPECT_EQ(t.Windows[0].Place, TemplatePlacement{0});
    ASSERT_TRUE(graph->ApplyTemplate(Path("max.dgt")));
    EXPECT_TRUE(graph->SubWindow()->isMaximized());

    os::MessageRecorder boxes;
    const std::vector<PlotEntry> plots = graph->State().Plots[0];
    EXPECT_FALSE(graph->ApplyTemplate(Path("none.dgt")));
    // A log file opens without trouble but is no template, so its box has the other text and no
    // system reason.
    EXPECT_FALSE(graph->ApplyTemplate((folder / "run1.stf").string()));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Error opening template " + Path("none.dgt") + ": No such file or directory");
    EXPECT_EQ(boxes.Boxes()[0].helpContext, 2);
    EXPECT_EQ(boxes.Boxes()[1].text, std::string(NotATemplateText) + "\n" + Path("run1.stf"));
    EXPECT_EQ(graph->State().Plots[0], plots);

    // A folder that cannot take the file: said, and nothing left there.
    const std::filesystem::path taken = folder / "taken.dgt";
    // A folder bearing the template's own name makes the save fail. It must still be empty
    // afterwards, with no half-written file left in it.
    std::filesystem::create_directories(taken);
    graph->SaveTemplate(taken.string());
    ASSERT_EQ(boxes.Boxes().size(), 3u);
    EXPECT_EQ(boxes.Boxes()[2].text.rfind("Error saving template", 0), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(taken));
}

// ---- a data file changed on disk while it is shown ----

// A run whose channels are left in the file by the open and mapped from it when read: 400 s at
// 10 ms, 80 KB a channel; step sets the samples, so another step writes a file of the same size.
samples::TestLogContents LongRun(int step)
{
    samples::TestLogContents c;
    c.runTime = 400000;
    samples::TestChannel rpm;
    rpm.name = "Engine Speed";
    rpm.maximum = 8000;
    // 40000 samples at 10 ms are 400 s. Time 1230 is sample 123: 1123 with step 1, and 1000 + 369
    // = 1369 with step 3, so one reading tells which run a file holds.
    for (int i = 0; i < 40000; ++i)
        rpm.raw.push_back(1000 + (i * step) % 7000);
    c.channels = {rpm};
    return c;
}

// Works on two long runs of equal size, path with step 1 and other with step 3, and opens path
// through OpenDataGraph(). The derived fixtures use the same pair for export and save.
class ReopenDataFile : public TMainGraphCommands
{
protected:
    void SetUp() override
    {
        TMainGraphCommands::SetUp();
        path = (folder / "long.stf").string();
        other = (folder / "other.stf").string();
        ASSERT_TRUE(samples::WriteTestLog(path, LongRun(1)));
        ASSERT_TRUE(samples::WriteTestLog(other, LongRun(3)));
        // OpenDataGraph() makes its windows through this factory, so the tests get real TMainGraph
        // windows in the host's work area.
        previousFactory = logshell::SetGraphWindowFactory(MakeMainGraph);
        // As the program installs it.
        previousNotifier = logmodel::SetSampleErrorNotifier(
            [this](const std::string& text) { logshell::TellChangedDataFile(host, text); });
    }
    void TearDown() override
    {
        // Undone before the base tears down, because the notifier captures this fixture and passes
        // on its host.
        logmodel::SetSampleErrorNotifier(previousNotifier);
        logshell::SetGraphWindowFactory(previousFactory);
        TMainGraphCommands::TearDown();
    }
    std::vector<TMainGraph*> Graphs() const
    {
        // A window closed with deleteLater() stays in the list until its deferred deletion is
        // delivered. Doing that first leaves only the graphs that are really still open.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<TMainGraph*> graphs;
        for (QMdiSubWindow* sub : host.area->subWindowList())
            if (auto* graph = qobject_cast<TMainGraph*>(sub->widget()))
                graphs.push_back(graph);
        return graphs;
    }
    static double ValueAt(logmodel::SessionHandle session, int32_t t)
    {
        logmodel::TDA* tda = nullptr;
        EXPECT_TRUE(logmodel::GetDataAccess(session, tda) && tda);
        // Minus one marks a file without data access; the samples of LongRun() start at 1000, so
        // the two cannot be confused.
        return tda ? tda->GetRealValue(tda->FindChannel("Engine Speed"), t) : -1;
    }

    std::string path, other;
    logshell::GraphWindowFactory previousFactory;
    logmodel::SampleErrorNotifier previousNotifier;
};

// Found by a paint, the change is told once after it, with the offer; Yes closes the file's
// graph and opens the file afresh: the samples it holds now, a fresh graph, and the use another
// window still holds (as an overlay would) kept apart under the file's name marked changed.
TEST_F(ReopenDataFile, TheBoxOfAChangedFileReopensItAfresh)
{
    os::MessageRecorder boxes;
    auto* graph = dynamic_cast<TMainGraph*>(logshell::OpenDataGraph(host, path, false));
    ASSERT_TRUE(graph);
    const logmodel::SessionHandle before = graph->Session();
    graph->FormPaint();
    EXPECT_DOUBLE_EQ(ValueAt(before, 1230), 1123);
    // Opening the same path again gives the same handle as a further use of it, which is what
    // keeps the old file alive once its graph has closed.
    logmodel::SessionHandle held = -1;
    ASSERT_TRUE(logmodel::OpenDataFile(path, held, "", false));
    ASSERT_EQ(held, before);

    changedondisk::RewriteKeepingItsTime(path, other);
    // Makes the next paint draw the samples again; a picture kept from the first paint would never
    // touch the changed file.
    graph->InvalidatePaper();
    graph->FormPaint();
    EXPECT_TRUE(boxes.Texts().empty()); // not from inside the paint
    // Queued now, because the box appears while the events below are being processed.
    boxes.Answer(os::MsgAnswer::Yes);
    QCoreApplication::processEvents(); // the box
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], "Error code 1: Error accessing file (" + path +
                                    ": changed on disk since it was opened (rewritten))\n\n" +
                                    ReopenQuestion);
    QCoreApplication::processEvents(); // the reopening it asked for
    EXPECT_EQ(boxes.Texts().size(), 1u);

    const std::vector<TMainGraph*> graphs = Graphs();
    ASSERT_EQ(graphs.size(), 1u);
    // The old graph has been destroyed by now, so its pointer may be compared but not used.
    EXPECT_NE(graphs[0], graph);
    const logmodel::SessionHandle after = graphs[0]->Session();
    EXPECT_NE(after, before);
    EXPECT_EQ(logmodel::GetDataFileName(after), path);
    EXPECT_EQ(graphs[0]->windowTitle().toStdString(), path);
    EXPECT_DOUBLE_EQ(ValueAt(after, 1230), 1000 + 123 * 3);
    EXPECT_EQ(logmodel::GetDataFileName(held), path + ChangedOnDiskCaption);
    // The file's name now leads to the fresh session. The held one bears the marked name, so a
    // later open of path cannot be given the old samples.
    EXPECT_EQ(logmodel::IndexOfDataFile(path), logmodel::IndexOfSession(after));
    // The test opened this use itself, and no window will close it.
    EXPECT_TRUE(logmodel::CloseDataFile(held));
}

// The use kept apart by a reopening is named as the captions name the file: a disk that stopped
// reading it is no change on disk.
TEST_F(ReopenDataFile, TheUseKeptApartIsNamedWithWhatItsReasonSays)
{
    // Each reason completes the error text begun below, whose bracket is opened there and closed
    // here. The mark is what the held use's name must gain.
    const struct
    {
        const char* reason;
        std::string mark;
    } cases[] = {
        {": changed on disk since it was opened (rewritten))", ChangedOnDiskCaption},
        {": could not be read from its disk)", UnreadableCaption},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        os::MessageRecorder boxes;
        boxes.Answer(os::MsgAnswer::No);
        GraphWindowLink* graph = logshell::OpenDataGraph(host, path, false);
        ASSERT_TRUE(graph);
        logmodel::SessionHandle held = -1;
        ASSERT_TRUE(logmodel::OpenDataFile(path, held, "", false));
        ASSERT_EQ(held, graph->Session());
        logmodel::TDA* tda = nullptr;
        ASSERT_TRUE(logmodel::GetDataAccess(held, tda) && tda);
        // As the library says it of the file it holds.
        tda->SampleError = "Error code 1: Error accessing file (" + path + c.reason;
        tda->SampleErrorShown = true;
        ASSERT_TRUE(logshell::ReopenDataFile(host, path));
        EXPECT_EQ(logmodel::GetDataFileName(held), path + c.mark);
        EXPECT_TRUE(logmodel::CloseDataFile(held));
        // Windows go first, then their deferred deletions, then the data files, so the second case
        // opens the same path from nothing.
        for (QMdiSubWindow* sub : host.area->subWindowList())
            delete sub;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        logmodel::CloseAllDataFiles();
    }
}

// A graph whose close is refused (its changes kept on a cancelled save) keeps the file as it
// is: nothing is opened beside it.
TEST_F(ReopenDataFile, AGraphKeptOpenEndsTheReopening)
{
    os::MessageRecorder boxes;
    GraphWindowLink* graph = logshell::OpenDataGraph(host, path, false);
    ASSERT_TRUE(graph);
    graph->SetModified(true);
    const logmodel::SessionHandle before = graph->Session();
    boxes.Answer(os::MsgAnswer::Yes); // "Save changes?", then the save dialog cancelled
    fileAnswer.reset();
    EXPECT_FALSE(logshell::ReopenDataFile(host, path));
    EXPECT_EQ(Graphs().size(), 1u);
    EXPECT_EQ(graph->Session(), before);
    // One file still open: the refusal came before a second use or a fresh copy was opened.
    EXPECT_EQ(logmodel::DataFileCount(), 1);
    graph->SetModified(false);
}

// File > Export As Data on the long run: the main window's frame, its graph, the open road.
class ExportCommands : public ReopenDataFile
{
};

// File > Export As Data on a file changed on disk: the export refuses with the reason, and a
// window then closed with OK (as the scripted UI does) is no "Data Exported".
TEST_F(ExportCommands, ExportAsDataOfAChangedFileDoesNotSayItWasExported)
{
    for (const auto& c : changedondisk::Changes(other)) {
        SCOPED_TRACE(c.what);
        // Written anew for each change, since the round before left path altered or gone.
        ASSERT_TRUE(samples::WriteTestLog(path, LongRun(1)));
        os::MessageRecorder boxes;
        auto* graph = dynamic_cast<TMainGraph*>(logshell::OpenDataGraph(host, path, false));
        ASSERT_TRUE(graph);
        graph->FormPaint();
        c.change(path);
        // The refusal, then the offer to reopen: no.
        boxes.Answer(os::MsgAnswer::Ok);
        boxes.Answer(os::MsgAnswer::No);
        const std::filesystem::path out = folder / "out";
        std::filesystem::create_directories(out);
        fileAnswer = QString::fromStdString((out / "long.exi").string());
        otherModal = [](QDialog& dialog) {
            auto* window = dynamic_cast<logshell::TMultiExport*>(&dialog);
            if (!window)
                return int(ui::mrCancel);
            window->IncAllBtn->click();
            window->ExportBtn->click();
            // Channels were chosen, so the export is refused because of the changed file and not
            // because there was nothing to export.
            EXPECT_TRUE(window->DstList->count() > 0);
            // Reports OK although the export was refused. ExportAsData() must therefore go by what
            // was exported and not by how the window closed.
            return int(ui::mrOk);
        };
        // The namespace is needed: inside this test the bare name ExportCommands means the
        // fixture.
        logshell::ExportCommands(host).ExportAsData();
        // The offer to reopen waits in the event queue; without this it would come up only in a
        // later round and take that round's answer.
        QCoreApplication::processEvents();
        const std::vector<std::string> texts = boxes.Texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Data Exported"), 0);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0], "long.stf: Error code 1: Error accessing file (" + path +
                                ": changed on disk since it was opened (" + c.how + "))");
        EXPECT_TRUE(std::filesystem::is_empty(out));
        // The graph followed the export that found the change.
        EXPECT_EQ(graph->windowTitle().toStdString(), path + ChangedOnDiskCaption);
        for (QMdiSubWindow* sub : host.area->subWindowList())
            delete sub;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        logmodel::CloseAllDataFiles();
    }
}

// File > Save of the long run: the main window's frame, its graph, the open road.
class FileCommands : public ReopenDataFile
{
protected:
    static std::string Bytes(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The run at the time, as a fresh open reads it.
    static double SavedValueAt(const std::string& file, int32_t t)
    {
        // A set of files of its own, apart from the table of open ones, so the value comes from
        // the disk and not from the session the graph still holds.
        test::FakeDataFiles files;
        const int32_t session = files.Open(file);
        logmodel::TDA* tda = nullptr;
        if (session < 0 || !files.GetDataAccess(session, tda) || !tda)
            return -1;
        return tda->GetRealValue(tda->FindChannel("Engine Speed"), t);
    }
    GraphWindowLink* OpenModified()
    {
        // Both runs are written again each time, because a case may have renamed either of them
        // away.
        EXPECT_TRUE(samples::WriteTestLog(path, LongRun(1)));
        EXPECT_TRUE(samples::WriteTestLog(other, LongRun(3)));
        GraphWindowLink* graph = logshell::OpenDataGraph(host, path, false);
        if (graph)
            graph->SetModified(true); // as Maths > Recalculate leaves it
        return graph;
    }
    // Ends one case so that the next can open the same path: the graphs go before the files they
    // read.
    void CloseAll()
    {
        for (QMdiSubWindow* sub : host.area->subWindowList())
            delete sub;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        logmodel::CloseAllDataFiles();
    }
};

// The run's name taken by another run, or the run moved away: the run is still read whole from
// the file held, but a save under the name would destroy the other run or write a new file
// beside the moved one. Asked first: No writes nothing; Yes saves, and the name then stands
// for the file written.
TEST_F(FileCommands, SaveAsksWhenTheNameNoLongerNamesTheFileOpened)
{
    const std::string moved = (folder / "moved.stf").string();
    // In the first case the name leads to the run with step 3, in the second to nothing. The
    // question differs because Yes would overwrite a file in the one and create one in the other.
    const struct
    {
        const char* what;
        std::function<void()> change;
        std::string question;
    } cases[] = {
        {"another run renamed over it", [&] { std::filesystem::rename(other, path); },
         path + " is no longer the file that was opened: another file has taken its name "
                "since.\n\nSave over that other file?"},
        {"moved away", [&] { std::filesystem::rename(path, moved); },
         path + " is no longer there: the file that was opened has been moved or deleted "
                "since.\n\nSave as a new file of that name?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(moved);
        GraphWindowLink* graph = OpenModified();
        ASSERT_TRUE(graph);
        c.change();
        const bool there = std::filesystem::exists(path);
        const std::string before = there ? Bytes(path) : "";
        // Reading a file that does not exist gives an empty string, so in the first case the later
        // comparison is of two empty strings.
        const std::string movedBefore = Bytes(moved);

        os::MessageRecorder boxes;
        boxes.Answer(os::MsgAnswer::No);
        logshell::FileCommands(host).Save();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, c.question);
        EXPECT_EQ(boxes.Boxes()[0].caption, "Confirm");
        EXPECT_EQ(boxes.Boxes()[0].buttons, os::MsgButtons::YesNo);
        EXPECT_EQ(std::filesystem::exists(path), there);
        if (there) {
            EXPECT_EQ(Bytes(path), before);
        }
        // No leaves the changes unsaved, so the flag has to stay set, and the next Save asks the
        // same question again.
        EXPECT_TRUE(graph->Modified());

        boxes.Clear();
        boxes.Answer(os::MsgAnswer::Yes);
        logshell::FileCommands(host).Save();
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, c.question);
        EXPECT_FALSE(graph->Modified());
        // 1123 is the opened run's value. The other run has 1369 at this time, so the data came
        // from the file held and not from the one that took its name.
        EXPECT_DOUBLE_EQ(SavedValueAt(path, 1230), 1123);
        EXPECT_EQ(Bytes(moved), movedBefore);

        // Now the name stands for the file just written.
        boxes.Clear();
        // Modified again, so there is something to save. A Save that still remembered the old file
        // would ask a third time.
        graph->SetModified(true);
        logshell::FileCommands(host).Save();
        EXPECT_TRUE(boxes.Texts().empty());
        EXPECT_FALSE(graph->Modified());
        CloseAll();
    }
}

// What leaves the name on the file opened saves without a question.
TEST_F(FileCommands, SaveDoesNotAskWhileTheNameNamesTheFileOpened)
{
    const std::string away = (folder / "away.stf").string();
    // Each change touches the file's mode, times, links or name for a while, yet path ends on the
    // same file. A check by time or mode would ask here without need.
    const struct
    {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"nothing done", [] {}},
        {"its mode changed", [&] { ::chmod(path.c_str(), 0600); }},
        {"touched", [&] { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }},
        {"a hard link made", [&] { std::filesystem::create_hard_link(path, folder / "link.stf"); }},
        {"renamed away and back",
         [&] {
             std::filesystem::rename(path, away);
             std::filesystem::rename(away, path);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Making a hard link fails when its name is already taken, so a link left from before has
        // to go first.
        std::filesystem::remove(folder / "link.stf");
        GraphWindowLink* graph = OpenModified();
        ASSERT_TRUE(graph);
        c.change();
        os::MessageRecorder boxes;
        logshell::FileCommands(host).Save();
        // The text after the check is evaluated only when the check fails, so reading the first
        // box does no harm when there is none.
        EXPECT_TRUE(boxes.Texts().empty()) << boxes.Texts()[0];
        EXPECT_FALSE(graph->Modified());
        EXPECT_DOUBLE_EQ(SavedValueAt(path, 1230), 1123);
        CloseAll();
    }
}

} // namespace
} // namespace qyr::graphs
