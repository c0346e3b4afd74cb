// The open road of QyrLog's main window: File > Open through the open dialog with notes preview,
// the graph window seam with a recording graph, the notes window, and the maths library and
// filter commands, on a settings store of the test's own.
#include "logprog/shell/OpenDataGraph.h"
#include "logprog/shell/AlarmSeam.h"
#include "logprog/shell/GraphWindowSeam.h"
#include "logprog/shell/ListGraph.h"
#include "logprog/shell/TFilterForm.h"
#include "logprog/shell/TMathsLib.h"
#include "logprog/shell/TNotesForm.h"
#include "logprog/shell/TOpenVelmoraDialog.h"
#include "logprog/shell/TVorn99Form.h"

#include "common/components/tests/Screenshot.h"
#include "filelib/tests/FuseDisk.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/DataAccess.h"
#include "logprog/model/FileNotes.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/testsupport/BadFiles.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/Printing.h"
#include "tools/samples/DemoLogFiles.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qyr::logshell {
namespace {

namespace fs = std::filesystem;
using namespace logmodel;
using namespace samples;

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A graph window that records what the open road and the commands ask of it.
class RecordingGraph : public QWidget,
                       public GraphWindowLink,
                       public GraphNavigationLink,
                       public ui::PrintableWindow
{
public:
    RecordingGraph(std::vector<std::string>& calls, bool setupAnswer)
        : calls_(calls), setupAnswer_(setupAnswer)
    {
        setAttribute(Qt::WA_DeleteOnClose);
    }
    QWidget& Widget() override { return *this; }
    void SetLineColours(const GraphColours& colours) override
    {
        calls_.push_back("colours " + std::to_string(colours.paper));
    }
    void SetSession(SessionHandle session, std::vector<int32_t> runTimes) override
    {
        session_ = session;
        setWindowTitle(QString::fromStdString(GetDataFileName(session)));
        calls_.push_back("session " + std::to_string(runTimes.size()) + " " +
                         std::to_string(runTimes.at(0)));
    }
    SessionHandle Session() const override { return session_; }
    void InitForFile() override { calls_.push_back("init"); }
    bool EditGraphSetup() override
    {
        calls_.push_back("setup");
        if (onSetup)
            onSetup();
        return setupAnswer_;
    }
    // What the setup dialog does to the windows around it (its end gives the activation back to
    // the main window).
    std::function<void()> onSetup;
    void SetReady() override { calls_.push_back("ready"); }
    bool ApplyTemplate(const std::string& file) override
    {
        calls_.push_back("template " + fs::path(file).filename().string());
        return true;
    }
    void ExtractCurrentSetup() override { calls_.push_back("extract"); }
    void ShowNotes() override { calls_.push_back("notes"); }
    void RecalculateMaths(const std::string& library, bool select) override
    {
        calls_.push_back("recalculate " + fs::path(library).filename().string() +
                         (select ? " select" : ""));
    }
    bool Modified() const override { return modified_; }
    void SetModified(bool modified) override { modified_ = modified; }

    void ZoomIn() override { calls_.push_back("zoom in"); }
    void ZoomOut() override { calls_.push_back("zoom out"); }
    void ExpandY() override { calls_.push_back("expand"); }
    void ContractLine(int plot) override { calls_.push_back("contract " + std::to_string(plot)); }
    void ResetZoom() override { calls_.push_back("reset zoom"); }
    void SetPlotVsDistance(bool distance) override
    {
        calls_.push_back(distance ? "distance" : "time");
    }
    void SetValueDisplay(bool real, bool raw) override
    {
        calls_.push_back(std::string("values ") + (real ? "real" : "a-d") + (raw ? " raw" : ""));
    }
    bool SetLapPlot() override
    {
        calls_.push_back("lap plot");
        return lapPlotAnswer;
    }
    void SetStandardPlot() override { calls_.push_back("standard plot"); }
    void ShowStatistics() override { calls_.push_back(Name() + " statistics"); }
    void ShowLapTimes() override { calls_.push_back(Name() + " lap times"); }
    void RefreshLapPlotSetup() override { calls_.push_back(Name() + " lap plot setup"); }
    void UpdateLinkedWindows() override { calls_.push_back("linked"); }
    void EnableActions(bool enabled) override
    {
        calls_.push_back(Name() + (enabled ? " actions on" : " actions off"));
    }
    void SaveTemplate(const std::string& file) override
    {
        calls_.push_back("save template " + fs::path(file).filename().string());
    }
    void PrintWindow(QPrinter&, QPainter& painter) override
    {
        calls_.push_back("print");
        painter.drawText(100, 100, windowTitle());
    }
    std::string Name() const { return fs::path(windowTitle().toStdString()).filename().string(); }
    bool lapPlotAnswer = false;

protected:
    void closeEvent(QCloseEvent*) override
    {
        calls_.push_back("closed");
        CloseDataFile(session_);
    }

private:
    std::vector<std::string>& calls_;
    bool setupAnswer_;
    SessionHandle session_ = -1;
    bool modified_ = false;
};

// Answers the file dialogs with the paths given, in turn; an empty path cancels.
class FileAnswers
{
public:
    explicit FileAnswers(std::vector<QString> answers) : answers_(std::move(answers))
    {
        previous_ = ui::SetFileDialogHook(
            [this](ui::FileDialog& asked, QFileDialog& shown) -> std::optional<QString> {
                asks.push_back(asked.ShownTitle() + u'|' + asked.Filter() + u'|' + asked.Folder());
                if (onShown)
                    onShown(shown);
                if (answers_.empty())
                    return std::nullopt;
                QString answer = answers_.front();
                answers_.erase(answers_.begin());
                if (answer.isEmpty())
                    return std::nullopt;
                return answer;
            });
    }
    ~FileAnswers() { ui::SetFileDialogHook(std::move(previous_)); }
    std::vector<QString> asks;
    std::function<void(QFileDialog&)> onShown;

private:
    std::vector<QString> answers_;
    ui::FileDialogHook previous_;
};

// Records the modal forms by class and closes each with the result given.
class ModalAnswers
{
public:
    explicit ModalAnswers(int result, std::function<void(QDialog&)> onShown = {})
    {
        ui::SetModalHook([this, result, onShown](QDialog& dialog) {
            shown.push_back(dialog.metaObject()->className());
            if (onShown)
                onShown(dialog);
            return result;
        });
    }
    ~ModalAnswers() { ui::SetModalHook({}); }
    std::vector<std::string> shown;
};

class OpenRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) /
                 ("logshell_open_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "program");
        ASSERT_TRUE(LoadVelmora());
        ASSERT_TRUE(WriteDemoLogFiles(folder.string(), demo));
        // The demo setup is the current one, the demo library the current library.
        std::string setup = demo.setup, library = demo.maths;
        RegString(ProgramName, "MRUList\\Setup", "SRO1", setup, true);
        RegString(ProgramName, "Maths", "Library", library, true);
        form = std::make_unique<TVorn99Form>((folder / "program").string(), nullptr);
        ASSERT_TRUE(form->Created());
    }
    void TearDown() override
    {
        SetGraphWindowFactory({});
        form.reset();
        FreeVelmora();
        fs::remove_all(folder);
    }
    void Record(bool setupAnswer, std::function<void()> onSetup = {})
    {
        SetGraphWindowFactory([this, setupAnswer, onSetup](QWidget*) {
            auto* graph = new RecordingGraph(calls, setupAnswer);
            graph->onSetup = onSetup;
            return graph;
        });
    }
    // A run without notes, with a companion text beside it.
    std::string RunWithCompanion(const std::string& notes)
    {
        TestLogContents contents;
        TestChannel speed;
        speed.name = "Speed";
        speed.raw = {1, 2, 3, 4};
        contents.channels.push_back(speed);
        contents.runTime = 40; // the samples' length, so the channel opens without a word
        const std::string file = (folder / "plain.stf").string();
        EXPECT_TRUE(WriteTestLog(file, contents));
        std::ofstream(folder / "plain.inf", std::ios::binary) << notes;
        return file;
    }
    size_t Children() const
    {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return size_t(form->WorkAreaWidget()->subWindowList().size());
    }

    logmodel::test::LogTestStore store;
    os::MessageRecorder boxes;
    fs::path folder;
    DemoLogPaths demo;
    std::unique_ptr<TVorn99Form> form;
    std::vector<std::string> calls;
};

TEST_F(OpenRoad, OpenDataGraph_SetUpGraphTakesColoursSessionAndRunTime)
{
    Record(true);
    GraphWindowLink* graph = OpenDataGraph(*form, demo.run, false);
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"colours 16777215", "session 1 240000", "init",
                                               "setup", "ready", "extract"}));
    EXPECT_EQ(Children(), 1u);
    EXPECT_EQ(ActiveGraph(*form->WorkAreaWidget()), graph);
    ASSERT_EQ(DataFileTable().size(), 1u);
    EXPECT_EQ(DataFileTable()[0].FileName, demo.run);
    std::string dataDir;
    EXPECT_TRUE(RegString(ProgramName, "Dir", "Data", dataDir, false));
    EXPECT_EQ(dataDir, folder.string());
    EXPECT_TRUE(form->Entry("Notes")->isEnabled());
}

TEST_F(OpenRoad, OpenDataGraph_CancelledSetupClosesTheWindowAndReleasesTheFile)
{
    Record(false);
    EXPECT_EQ(OpenDataGraph(*form, demo.run, false), nullptr);
    EXPECT_EQ(calls.back(), "closed");
    EXPECT_EQ(Children(), 0u);
    EXPECT_TRUE(DataFileTable().empty());
}

TEST_F(OpenRoad, OpenDataGraph_AutoRunTemplateTakesThePlaceOfTheSetup)
{
    Record(false);
    const std::string templ = (folder / "auto.gtp").string();
    std::ofstream(templ) << "x";
    form->Settings().autoRunActive = 1;
    form->Settings().autoRunTemplate = templ;
    ASSERT_NE(OpenDataGraph(*form, demo.run, false), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"colours 16777215", "session 1 240000", "init",
                                               "template auto.gtp", "ready", "extract"}));
}

TEST_F(OpenRoad, FileOpen_ListsTheFileInTheGraphWindowAndNotesFollowIt)
{
    FileAnswers files({QString::fromStdString(demo.run)});
    form->Entry("Open")->trigger();
    ASSERT_EQ(files.asks.size(), 1u);
    EXPECT_EQ(files.asks[0].toStdString(),
              "Open data File|Data Files (*.stf)|*.stf|" + (folder / "program" / "Data").string());
    ASSERT_EQ(Children(), 1u);
    auto* graph = dynamic_cast<TListGraph*>(ActiveGraph(*form->WorkAreaWidget()));
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(graph->Ready());
    EXPECT_EQ(graph->windowTitle().toStdString(), demo.run);
    EXPECT_GT(graph->ChannelList->topLevelItemCount(), 5);
    EXPECT_GT(graph->LapList->topLevelItemCount(), 1);
    EXPECT_TRUE(graph->NotesView->toPlainText().startsWith("Demo run:"));
    EXPECT_TRUE(form->Entry("Notes")->isEnabled());

    // File > Notes opens the notes window on the graph's file.
    ModalAnswers modal(ui::mrCancel);
    form->Entry("Notes")->trigger();
    EXPECT_EQ(modal.shown, std::vector<std::string>{"qyr::logshell::TNotesForm"});

    // Closing the window gives the file back.
    form->resize(900, 600);
    WriteScreenshot(*form, "ListGraph");
    form->WorkAreaWidget()->closeAllSubWindows();
    EXPECT_EQ(Children(), 0u);
    EXPECT_TRUE(DataFileTable().empty());
    EXPECT_FALSE(form->Entry("Notes")->isEnabled());
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(OpenRoad, HandedOverFile_MissingIsSaidAndAnExistingOneOpens)
{
    Record(true);
    const std::string missing = (folder / "gone.stf").string();
    OpenNamedDataFile(*form, missing, true);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"File " + missing + " does not exist"});
    EXPECT_TRUE(calls.empty());
    OpenNamedDataFile(*form, demo.run, true);
    EXPECT_EQ(Children(), 1u);
}

// A window the user makes between a hand-over's arrival and its graph stays in front of the
// graph; with none made, the graph of the handed-over file is the one in front.
TEST_F(OpenRoad, HandedOverFile_AWindowMadeMeanwhileStaysInFrontOfTheNewGraph)
{
    QWidget* main = form.get();
    Record(true, [main] { QApplication::setActiveWindow(main); });
    form->show();
    QApplication::setActiveWindow(form.get());
    QMdiArea* area = form->WorkAreaWidget();
    auto front = [area] { return area->subWindowList(QMdiArea::StackingOrder).back(); };

    // None made: the graph comes in front of the window that was in front when the file came.
    QMdiSubWindow* before = area->addSubWindow(new QLabel(QStringLiteral("before")));
    before->show();
    area->setActiveSubWindow(before);
    form->TakeHandedOverFile(demo.run);
    ui::DrainPostedMessages();
    ASSERT_EQ(Children(), 2u);
    QMdiSubWindow* graph = area->activeSubWindow();
    ASSERT_NE(graph, before);
    EXPECT_EQ(front(), graph);
    EXPECT_EQ(QApplication::activeWindow(), form.get());

    // A child window made meanwhile.
    form->TakeHandedOverFile(demo.run2);
    QMdiSubWindow* made = area->addSubWindow(new QLabel(QStringLiteral("made")));
    made->show();
    area->setActiveSubWindow(made);
    ui::DrainPostedMessages();
    ASSERT_EQ(Children(), 4u);
    EXPECT_EQ(area->activeSubWindow(), made);
    EXPECT_EQ(front(), made);

    // A window of its own made meanwhile.
    form->TakeHandedOverFile(RunWithCompanion("Third run"));
    QDialog tool(form.get());
    tool.setWindowTitle(QStringLiteral("made"));
    tool.show();
    QApplication::setActiveWindow(&tool);
    ui::DrainPostedMessages();
    // The activation asked for arrives as the window system's event.
    QCoreApplication::processEvents();
    ASSERT_EQ(Children(), 5u);
    EXPECT_EQ(QApplication::activeWindow(), &tool);
    EXPECT_TRUE(tool.isVisible());
    EXPECT_TRUE(boxes.Texts().empty());
    WriteScreenshot(*form, "HandedOverBehindMadeWindow");
    // Hidden before it goes, as the program closes it: a shown main window freed with its
    // children still active tells a half-freed window of the change.
    form->hide();
}

TEST_F(OpenRoad, TNotesForm_NotesFromTheCompanionAreStoredInTheDataFile)
{
    const std::string file = RunWithCompanion("from the inf\r\nsecond line");
    SessionHandle session = -1;
    ASSERT_TRUE(OpenDataFile(file, session, "", false));
    {
        // OK without typing changes nothing.
        TNotesForm notes;
        notes.SetSession(session);
        notes.LoadNotes();
        EXPECT_EQ(notes.windowTitle(), "Notes for plain.stf");
        EXPECT_TRUE(notes.Notes->toPlainText().startsWith("from the inf"));
        notes.OKBtnClick();
        EXPECT_EQ(notes.result(), ui::mrOk);
        EXPECT_FALSE(DataFileTable()[0].Modified);
        EXPECT_EQ(LoadNotes(session, ""), "");
    }
    {
        TNotesForm notes;
        notes.SetSession(session);
        notes.LoadNotes();
        notes.show();
        QTest::keyClicks(notes.Notes, " and more");
        EXPECT_TRUE(notes.IsModified());
        WriteScreenshot(notes, "TNotesForm");
        notes.OKBtnClick();
    }
    EXPECT_TRUE(DataFileTable()[0].Modified);
    ASSERT_TRUE(vlm::GotoRoot(session));
    ASSERT_TRUE(vlm::OpenItem(NotesItem, 0, session));
    std::string stored;
    ASSERT_TRUE(vlm::GetText(LongNotes, stored, session));
    EXPECT_NE(stored.find("and more"), std::string::npos);
    EXPECT_FALSE(vlm::GetText(ShortNotes, stored, session));
    EXPECT_EQ(ReadBytes(folder / "plain.inf"), "from the inf\r\nsecond line");
    SetDataFileModified(session, false);
    CloseDataFile(session);
}

// Notes longer than a data file's notes hold are cut to fit, and said to be: those a companion
// file gives as the window opens, and those pasted past the limit once it shows.
TEST_F(OpenRoad, TNotesForm_NotesCutToFitAreSaidToBe)
{
    const std::string file = RunWithCompanion(std::string(NotesLimit + 10, 'n'));
    SessionHandle session = -1;
    ASSERT_TRUE(OpenDataFile(file, session, "", false));
    TNotesForm notes;
    notes.SetSession(session);
    notes.LoadNotes();
    EXPECT_EQ(size_t(notes.Notes->toPlainText().size()), NotesLimit);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                 "The notes of " + file +
                                 " are 65544 characters long, longer "
                                 "than the 65534 a data file's notes hold: only the first 65534 "
                                 "are shown, and only they are kept if the notes are saved."});
    boxes.Clear();
    notes.show();
    notes.Notes->clear();
    QApplication::processEvents();
    EXPECT_TRUE(boxes.Texts().empty());
    notes.Notes->insertPlainText(QString(qsizetype(NotesLimit) + 5, QLatin1Char('p')));
    QApplication::processEvents();
    EXPECT_EQ(size_t(notes.Notes->toPlainText().size()), NotesLimit);
    EXPECT_TRUE(notes.IsModified());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"A data file's notes hold at most 65534 "
                                                      "characters: the text past them was left "
                                                      "out."});
    notes.CancelBtnClick();
    CloseDataFile(session);
}

// Typing or pasting on past the limit is one cut, said once however many keys or pastes went
// past it; once the user takes text away, going past the limit again is a new cut.
TEST_F(OpenRoad, TNotesForm_OneCutIsSaidOnce)
{
    const std::string file = RunWithCompanion(std::string(NotesLimit - 5, 'n'));
    SessionHandle session = -1;
    ASSERT_TRUE(OpenDataFile(file, session, "", false));
    TNotesForm notes;
    notes.SetSession(session);
    notes.LoadNotes();
    // Not shown: every cut lays out the whole text again, which a shown window draws too.
    EXPECT_TRUE(boxes.Texts().empty());
    notes.Notes->moveCursor(QTextCursor::End);
    const std::string cut =
        "A data file's notes hold at most 65534 characters: the text past them was left out.";
    // 66 keys, 61 of them past the limit, each let settle as a user types.
    for (int i = 0; i < 66; ++i) {
        QTest::keyClick(notes.Notes, Qt::Key_K);
        QApplication::processEvents();
    }
    EXPECT_EQ(size_t(notes.Notes->toPlainText().size()), NotesLimit);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{cut});
    // Keys sent faster than the boxes come, and two pastes.
    QTest::keyClicks(notes.Notes, QString(4, QLatin1Char('q')));
    for (int i = 0; i < 2; ++i)
        notes.Notes->insertPlainText(QString(100, QLatin1Char('p')));
    QApplication::processEvents();
    EXPECT_EQ(size_t(notes.Notes->toPlainText().size()), NotesLimit);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{cut});
    // Text taken away, then past the limit again: a new cut, said.
    notes.Notes->moveCursor(QTextCursor::End);
    for (int i = 0; i < 2; ++i)
        QTest::keyClick(notes.Notes, Qt::Key_Backspace);
    QTest::keyClicks(notes.Notes, QStringLiteral("abc"));
    QApplication::processEvents();
    EXPECT_EQ(size_t(notes.Notes->toPlainText().size()), NotesLimit);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{cut, cut}));
    notes.CancelBtnClick();
    CloseDataFile(session);
}

// A UTF-8 companion file is counted and shown in characters: 40,000 of them, accented, fit.
TEST_F(OpenRoad, TNotesForm_Utf8CompanionIsShownInCharacters)
{
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "\xC3\xA9t";
    const std::string file = RunWithCompanion(bytes);
    SessionHandle session = -1;
    ASSERT_TRUE(OpenDataFile(file, session, "", false));
    TNotesForm notes;
    notes.SetSession(session);
    notes.LoadNotes();
    EXPECT_TRUE(boxes.Texts().empty());
    const QString shown = notes.Notes->toPlainText();
    EXPECT_EQ(shown.size(), 40000);
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8("\xC3\xA9t\xC3\xA9t")))
        << shown.left(8).toStdString();
    notes.CancelBtnClick();
    CloseDataFile(session);
}

TEST_F(OpenRoad, TNotesForm_EscapeIsCancelAndWritesNothing)
{
    const std::string file = RunWithCompanion("notes");
    SessionHandle session = -1;
    ASSERT_TRUE(OpenDataFile(file, session, "", false));
    TNotesForm notes;
    notes.SetSession(session);
    notes.LoadNotes();
    notes.show();
    QTest::keyClicks(notes.Notes, "x");
    QTest::keyClick(notes.Notes, Qt::Key_Escape);
    EXPECT_EQ(notes.result(), ui::mrCancel);
    EXPECT_FALSE(DataFileTable()[0].Modified);
    EXPECT_EQ(LoadNotes(session, ""), "");
    CloseDataFile(session);
}

TEST_F(OpenRoad, TOpenVelmoraDialog_PreviewFollowsTheSelection)
{
    RunWithCompanion("companion notes");
    FileAnswers files({QString::fromStdString(demo.run)});
    std::vector<QString> previews;
    files.onShown = [&](QFileDialog& shown) {
        auto* box = shown.findChild<QPlainTextEdit*>("NotesPreview");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isReadOnly());
        for (const fs::path& path :
             {fs::path(demo.run), folder / "plain.stf", folder / "DemoSetup.stu"}) {
            Q_EMIT shown.currentChanged(QString::fromStdString(path.string()));
            previews.push_back(box->toPlainText());
        }
        Q_EMIT shown.currentChanged(QString::fromStdString(demo.run));
        // Centred across the screen, a third of the way down.
        shown.show();
        const QRect free = shown.screen()->availableGeometry();
        const QRect frame = shown.frameGeometry();
        EXPECT_NEAR(frame.left() - free.left(), (free.width() - frame.width()) / 2, 1);
        EXPECT_NEAR(frame.top() - free.top(), (free.height() - frame.height()) / 3, 1);
        WriteScreenshot(shown, "TOpenVelmoraDialog");
        shown.hide();
    };
    TOpenVelmoraDialog dialog;
    EXPECT_TRUE(dialog.LibraryBound());
    dialog.Title = "Open data File";
    dialog.Filter = DataFilesFilter;
    dialog.InitialDir = QString::fromStdString(folder.string());
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName.toStdString(), demo.run);
    ASSERT_EQ(previews.size(), 3u);
    EXPECT_TRUE(previews[0].startsWith("Demo run:"));
    EXPECT_EQ(previews[1], "companion notes");
    EXPECT_EQ(previews[2], "");
}

TEST_F(OpenRoad, MathsOpenLibrary_MakesTheLibraryCurrentAndRunsTheEditor)
{
    FileAnswers files({QString::fromStdString(demo.maths)});
    ModalAnswers modal(ui::mrCancel);
    form->Entry("MathsOpen")->trigger();
    ASSERT_EQ(files.asks.size(), 1u);
    EXPECT_TRUE(files.asks[0].startsWith("Open maths library|Maths Libraries (*.mth)|*.mth|"));
    EXPECT_EQ(modal.shown, std::vector<std::string>{"qyr::logshell::TMathsLib"});
    EXPECT_EQ(form->Settings().mathsLibrary, demo.maths);
    std::string stored, dir;
    EXPECT_TRUE(RegString(ProgramName, "Maths", "Library", stored, false));
    EXPECT_EQ(stored, demo.maths);
    EXPECT_TRUE(RegString(ProgramName, "Dir", "Maths", dir, false));
    EXPECT_EQ(dir, folder.string() + "/");
    EXPECT_EQ(form->Panel(2)->text(), "Maths - DemoMaths.mth");
    EXPECT_TRUE(form->Entry("MathsEdit")->isEnabled());

    // Edit Library opens the same editor on the current library; a library that is none is
    // refused by the editor and nothing is shown.
    form->Entry("MathsEdit")->trigger();
    EXPECT_EQ(modal.shown.size(), 2u);
    form->Settings().mathsLibrary = demo.setup;
    form->Entry("MathsEdit")->trigger();
    EXPECT_EQ(modal.shown.size(), 2u);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"This is not a maths library\n" + demo.setup});
}

// A bad file offered as the maths library is named with the reason in one box and refused:
// the library that was current stays current, stored and shown, and no editor opens.
TEST_F(OpenRoad, MathsOpenLibrary_ABadFileIsRefusedAndTheCurrentOneStays)
{
    {
        FileAnswers files({QString::fromStdString(demo.maths)});
        ModalAnswers modal(ui::mrCancel);
        form->Entry("MathsOpen")->trigger();
    }
    ASSERT_EQ(form->Settings().mathsLibrary, demo.maths);
    for (const auto& bad :
         badfiles::MakeBadFiles(folder / "bad", "library", ".mth", ReadBytes(demo.maths))) {
        SCOPED_TRACE(bad.what);
        boxes.Clear();
        FileAnswers files({QString::fromStdString(bad.path)});
        ModalAnswers modal(ui::mrCancel);
        form->Entry("MathsOpen")->trigger();
        EXPECT_TRUE(modal.shown.empty());
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_TRUE(badfiles::NamesFileAndReason(boxes.Texts()[0], bad.path));
        EXPECT_EQ(form->Settings().mathsLibrary, demo.maths);
        std::string stored;
        EXPECT_TRUE(RegString(ProgramName, "Maths", "Library", stored, false));
        EXPECT_EQ(stored, demo.maths);
        EXPECT_EQ(form->Panel(2)->text(), "Maths - DemoMaths.mth");
        EXPECT_TRUE(form->Entry("MathsEdit")->isEnabled());
    }
}

TEST_F(OpenRoad, MathsEditLibrary_AChangeRecalculatesEveryGraph)
{
    Record(true);
    ASSERT_NE(OpenDataGraph(*form, demo.run, false), nullptr);
    calls.clear();
    // A renamed equation, then Close saves the existing library.
    ModalAnswers modal(ui::mrOk, [](QDialog& dialog) {
        if (auto* editor = qobject_cast<TMathsLib*>(&dialog)) {
            editor->EditBoxExit(0, "Renamed");
            editor->CloseBtnClick();
        }
    });
    form->Entry("MathsEdit")->trigger();
    // The library shown again after the editor, the graph enables its actions again.
    EXPECT_EQ(calls, (std::vector<std::string>{"DemoRun.stf actions on",
                                               "recalculate DemoMaths.mth select"}));
}

TEST_F(OpenRoad, Filters_NeedTheSetupAndRecalculateWithTheFilterTable)
{
    Record(true);
    form->Settings().setupFile.clear();
    ModalAnswers modal(ui::mrOk, [](QDialog& dialog) {
        if (auto* filters = qobject_cast<TFilterForm*>(&dialog)) {
            filters->InsBtnClick();
            filters->OKBtnClick();
        }
    });
    form->Entry("Filters1")->trigger();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Could not open setup file."});
    EXPECT_TRUE(modal.shown.empty());

    form->Settings().setupFile = demo.setup;
    ASSERT_NE(OpenDataGraph(*form, demo.run, false), nullptr);
    calls.clear();
    modal.shown.clear();
    form->Entry("Filters1")->trigger();
    EXPECT_EQ(modal.shown, std::vector<std::string>{"qyr::logshell::TFilterForm"});
    EXPECT_TRUE(fs::exists(folder / "program" / "QyrFilter.mth"));
    EXPECT_EQ(calls, std::vector<std::string>{"recalculate QyrFilter.mth"});
}

} // namespace
} // namespace qyr::logshell

namespace qyr::logshell {
namespace {

// File > Save As renames the table entry, so opening the new name shares the session; a save
// that fails changes nothing and leaves the graph modified (the close question still guards it).
TEST_F(OpenRoad, FileSaveAs_RenamesTheOpenFileAndAFailureKeepsEverything)
{
    Record(true);
    GraphWindowLink* graph = OpenDataGraph(*form, demo.run, false);
    ASSERT_NE(graph, nullptr);
    const SessionHandle session = graph->Session();
    const QString caption = graph->Widget().windowTitle();
    graph->SetModified(true);
    // A real graph enables File > Save and Save As when it opens; the recording one does not.
    form->Entry("FileSave")->setEnabled(true);
    form->Entry("FileSaveAs")->setEnabled(true);

    const std::string missing = (folder / "missing" / "c.stf").string();
    {
        FileAnswers files({QString::fromStdString(missing)});
        form->Entry("FileSaveAs")->trigger();
        ASSERT_EQ(files.asks.size(), 1u);
        EXPECT_EQ(files.asks[0].toStdString(),
                  "Save data file|Data Files (*.stf)|*.stf|" + folder.string());
    }
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].helpContext, HelpFileError);
    EXPECT_TRUE(graph->Modified());
    EXPECT_EQ(DataFileTable()[0].FileName, demo.run);
    EXPECT_EQ(graph->Widget().windowTitle(), caption);
    EXPECT_FALSE(fs::exists(missing));

    boxes.Clear();
    const std::string renamed = (folder / "b.stf").string();
    {
        FileAnswers files({QString::fromStdString(renamed)});
        form->Entry("FileSaveAs")->trigger();
    }
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_FALSE(graph->Modified());
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_EQ(graph->Widget().windowTitle().toStdString(), renamed);
    ASSERT_EQ(DataFileTable().size(), 1u);
    EXPECT_EQ(DataFileTable()[0].FileName, renamed);
    SessionHandle again = -1;
    ASSERT_TRUE(OpenDataFile(renamed, again, {}, false));
    EXPECT_EQ(again, session);
    EXPECT_EQ(DataFileTable()[0].UseCount, 2);
    CloseDataFile(again);

    // File > Save writes under the new name and clears the flag; the file saved as is deleted
    // first, so the save asks before it writes a new one (answered Yes).
    fs::remove(renamed);
    graph->SetModified(true);
    form->Entry("FileSave")->trigger();
    EXPECT_TRUE(fs::exists(renamed));
    EXPECT_FALSE(graph->Modified());
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], renamed +
                                    " is no longer there: the file that was opened has been "
                                    "moved or deleted since.\n\nSave as a new file of that name?");
    // The file it wrote is the one the name stands for now: saved again without a question.
    boxes.Clear();
    graph->SetModified(true);
    form->Entry("FileSave")->trigger();
    EXPECT_FALSE(graph->Modified());
    EXPECT_TRUE(boxes.Texts().empty());
}

// File > Save replaces only what the name named when it looked: a run put at the name while the
// user is asked (or the run is written) is kept, and the save asks about it; answered Yes, the
// save writes over that run, the one it asked about.
TEST_F(OpenRoad, FileSave_AFilePutAtTheNameMeanwhileIsKeptAndAskedAbout)
{
    Record(true);
    GraphWindowLink* graph = OpenDataGraph(*form, demo.run, false);
    ASSERT_NE(graph, nullptr);
    form->Entry("FileSave")->setEnabled(true);
    const std::string other = (folder / "other.stf").string();
    fs::copy_file(demo.run, other);
    std::ofstream(other, std::ios::binary | std::ios::in | std::ios::out) << "another run";
    const std::string otherBytes = ReadBytes(other);
    fs::remove(demo.run);

    for (const os::MsgAnswer last : {os::MsgAnswer::No, os::MsgAnswer::Yes}) {
        SCOPED_TRACE(last == os::MsgAnswer::Yes ? "saved over it" : "kept");
        fs::remove(demo.run);
        graph->SetModified(true);
        std::vector<std::string> texts;
        const os::MessageHandler previous =
            os::SetMessageHandler([&](const os::MessageBoxRequest& box) {
                texts.push_back(box.text);
                if (texts.size() > 1)
                    return last;
                // Another run takes the name while the first question is up.
                fs::copy_file(other, demo.run + ".new");
                fs::rename(demo.run + ".new", demo.run);
                return os::MsgAnswer::Yes;
            });
        form->Entry("FileSave")->trigger();
        os::SetMessageHandler(previous);
        EXPECT_EQ(texts, (std::vector<std::string>{
                             demo.run + " is no longer there: the file that was opened has been "
                                        "moved or deleted since.\n\nSave as a new file of that "
                                        "name?",
                             demo.run + " is no longer the file that was opened: another file "
                                        "has taken its name since.\n\nSave over that other "
                                        "file?"}));
        if (last == os::MsgAnswer::No) {
            EXPECT_EQ(ReadBytes(demo.run), otherBytes);
            EXPECT_TRUE(graph->Modified());
        } else {
            EXPECT_NE(ReadBytes(demo.run), otherBytes);
            EXPECT_FALSE(graph->Modified());
        }
    }
    // No temporary of the saves stays behind.
    for (const auto& entry : fs::directory_iterator(fs::path(demo.run).parent_path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// Save As from a run whose disk stopped reading: refused naming the run's file and its disk, as
// the other commands name it, nothing written, and the run marked as unreadable from its disk.
TEST_F(OpenRoad, FileSaveAs_FromADiskThatStoppedReadingNamesTheRunAndMarksIt)
{
    TestLogContents contents;
    contents.runTime = 400000;
    TestChannel fast;
    fast.name = "Fast";
    fast.rateIndex = 3;
    for (int k = 0; k < 40001; ++k) // samples large enough to be mapped
        fast.raw.push_back((k * 7) % 60000);
    contents.channels.push_back(fast);
    const std::string saved = (folder / "disk.stf").string();
    ASSERT_TRUE(WriteTestLog(saved, contents));
    velmora::test::FuseDisk disk(ReadBytes(saved), "run.stf");
    if (std::string why; !disk.Mount(why))
        GTEST_SKIP() << "no FUSE file system can be mounted here: " << why;
    Record(true);
    GraphWindowLink* graph = OpenDataGraph(*form, disk.Path(), false);
    ASSERT_NE(graph, nullptr);
    form->Entry("FileSaveAs")->setEnabled(true);
    boxes.Clear();
    disk.FailReads(0, ~uint64_t(0));
    const std::string copy = (folder / "copy.stf").string();
    {
        FileAnswers files({QString::fromStdString(copy)});
        form->Entry("FileSaveAs")->trigger();
    }
    const std::string reason =
        "Error code 1: Error accessing file (" + disk.Path() + ": could not be read from its disk)";
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{reason});
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(DataFileTable()[0].FileName, disk.Path());
    TDA* tda = nullptr;
    ASSERT_TRUE(GetDataAccess(graph->Session(), tda) && tda);
    EXPECT_EQ(tda->SampleError, reason);
    EXPECT_GT(disk.FailedReads(), 0);
    graph->Widget().close();
}

} // namespace
} // namespace qyr::logshell

namespace qyr::logshell {
namespace {

// An analysis window of a graph (statistics, lap times ...) as the commands see it.
class AnalysisWindow : public QWidget, public OwnedByGraph
{
public:
    explicit AnalysisWindow(GraphWindowLink& owner) : owner_(owner) {}
    GraphWindowLink* OwningGraph() const override { return &owner_; }

private:
    GraphWindowLink& owner_;
};

// The main window's commands over recording graphs: each acts on the graph the user looks at.
class MainWindowCommands : public OpenRoad
{
protected:
    RecordingGraph& Open(const std::string& file)
    {
        GraphWindowLink* graph = OpenDataGraph(*form, file, false);
        EXPECT_NE(graph, nullptr);
        return dynamic_cast<RecordingGraph&>(*graph);
    }
    // A second data file, a copy of the demo run.
    std::string SecondRun()
    {
        const std::string copy = (folder / "second.stf").string();
        fs::copy_file(demo.run, copy);
        return copy;
    }
    QMdiSubWindow* Show(QWidget* window)
    {
        QMdiSubWindow* child = form->WorkAreaWidget()->addSubWindow(window);
        child->setAttribute(Qt::WA_DeleteOnClose);
        child->show();
        form->WorkAreaWidget()->setActiveSubWindow(child);
        return child;
    }
    // Runs an action as its menu item would; the graph windows enable their actions, which
    // the recording graphs leave to the test.
    void Run(const char* name)
    {
        QAction* action = form->Entry(name);
        ASSERT_NE(action, nullptr) << name;
        action->setEnabled(true);
        action->trigger();
    }
    QWidget* Active() const
    {
        QMdiSubWindow* child = form->WorkAreaWidget()->activeSubWindow();
        return child ? child->widget() : nullptr;
    }
};

TEST_F(MainWindowCommands, ActiveGraph_AnalysisWindowsActForTheirOwnerZoomOnlyForAGraph)
{
    Record(true);
    RecordingGraph& first = Open(demo.run);
    RecordingGraph& second = Open(SecondRun());
    // Opening a file lets the lap plot setups of the graphs already open list its laps.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "DemoRun.stf lap plot setup"), calls.end());
    Show(new AnalysisWindow(second));
    Show(new QWidget);

    const struct
    {
        QWidget* active; // the active child before the command
        const char* action;
        std::vector<std::string> calls;
        QWidget* activeAfter;
    } cases[] = {
        // F6 with graph 2's lap times active: graph 2's statistics, graph 2 to the front.
        {nullptr, "Statistics", {"second.stf statistics"}, &second},
        {nullptr, "LapTimes", {"second.stf lap times"}, &second},
        // Zoom acts on a graph window only, never through an analysis window.
        {nullptr, "ZoomIn", {}, nullptr},
        {nullptr, "Contract2", {}, nullptr},
        {&first, "ZoomIn", {"zoom in"}, &first},
        {&first, "Contract2", {"contract 2"}, &first},
        {&first, "ZReset", {"reset zoom"}, &first},
        {&first, "Statistics", {"DemoRun.stf statistics"}, &first},
    };
    QWidget* analysis = form->WorkAreaWidget()->subWindowList()[2]->widget();
    QWidget* plain = form->WorkAreaWidget()->subWindowList()[3]->widget();
    for (const auto& c : cases) {
        QWidget* active = c.active ? c.active : analysis;
        for (QMdiSubWindow* child : form->WorkAreaWidget()->subWindowList())
            if (child->widget() == active)
                form->WorkAreaWidget()->setActiveSubWindow(child);
        calls.clear();
        Run(c.action);
        EXPECT_EQ(calls, c.calls) << c.action;
        EXPECT_EQ(Active(), c.activeAfter ? c.activeAfter : active) << c.action;
    }
    // A window that belongs to no graph: nothing acts.
    for (QMdiSubWindow* child : form->WorkAreaWidget()->subWindowList())
        if (child->widget() == plain)
            form->WorkAreaWidget()->setActiveSubWindow(child);
    calls.clear();
    for (const char* name : {"Statistics", "ZoomIn", "PvD", "Recalculate", "Graph"})
        Run(name);
    EXPECT_TRUE(calls.empty());
}

// An alarm file made current while a graph is open: "Show for Current" follows the alarm
// "Edit..." item only as the graph enables its actions, so the graph the commands act on
// enables them again, without coming to the front.
TEST_F(MainWindowCommands, AlarmOpen_TheCurrentGraphEnablesItsActionsAgain)
{
    Record(true);
    const AlarmWindows previous =
        SetAlarmWindows({[](QWidget&, LogSettings& settings, const std::string& file,
                            const std::function<void()>& prepared, std::string&) {
                             settings.alarmFile = file;
                             if (prepared)
                                 prepared();
                             return true;
                         },
                         {},
                         {}});
    FileAnswers answers({QString::fromStdString(demo.alarms), QString::fromStdString(demo.alarms),
                         QString::fromStdString(demo.alarms)});
    // No graph: nothing to enable.
    calls.clear();
    Run("AlarmOpen");
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(form->Entry("AlarmEdit")->isEnabled());

    RecordingGraph& graph = Open(demo.run);
    for (QWidget* active :
         {static_cast<QWidget*>(&graph), static_cast<QWidget*>(new AnalysisWindow(graph))}) {
        if (active != &graph)
            Show(active);
        calls.clear();
        Run("AlarmOpen");
        // Once when the file is taken, once when the editor closes.
        EXPECT_EQ(calls,
                  (std::vector<std::string>{"DemoRun.stf actions on", "DemoRun.stf actions on"}));
        EXPECT_EQ(Active(), active);
    }
    SetAlarmWindows(previous);
}

TEST_F(MainWindowCommands, MathsLibraryOrSetupMadeCurrent_TheCurrentGraphEnablesItsActionsAgain)
{
    Record(true);
    RecordingGraph& graph = Open(demo.run);
    (void)graph;
    // Recalculate follows the maths "Edit..." item, which both change.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"maths library", [this] { form->ShowMathsLibrary(); }},
        {"setup", [this] { form->EnableSetupActions(); }},
    };
    for (const auto& [what, change] : changes) {
        calls.clear();
        change();
        EXPECT_EQ(calls, (std::vector<std::string>{"DemoRun.stf actions on"})) << what;
    }
}

TEST_F(MainWindowCommands, PlotTypes_StoreDistPlotAndCheckTheirGroups)
{
    Record(true);
    RecordingGraph& graph = Open(demo.run);
    auto distPlot = [] {
        bool stored = false;
        EXPECT_TRUE(RegBool(ProgramName, "Settings\\Graph", "DistPlot", stored, false));
        return stored;
    };
    auto checked = [this](std::initializer_list<const char*> names) {
        std::string ticks;
        for (const char* name : names)
            ticks += form->Entry(name)->isChecked() ? '1' : '0';
        return ticks;
    };
    calls.clear();
    Run("PvD");
    EXPECT_TRUE(distPlot());
    EXPECT_EQ(checked({"PvT", "PvD"}), "01");
    Run("PvT");
    EXPECT_FALSE(distPlot());
    EXPECT_EQ(checked({"PvT", "PvD"}), "10");

    Run("PaA");
    EXPECT_EQ(checked({"PAR", "PaA", "VaA"}), "010");
    Run("VaA");
    EXPECT_EQ(checked({"PAR", "PaA", "VaA"}), "001");
    Run("PAR");
    EXPECT_EQ(checked({"PAR", "PaA", "VaA"}), "100");

    // Lap Plot is checked by what the graph says: a file it refuses keeps the standard plot.
    Run("LapPlot");
    EXPECT_EQ(checked({"PtS", "LapPlot"}), "10");
    graph.lapPlotAnswer = true;
    Run("LapPlot");
    EXPECT_EQ(checked({"PtS", "LapPlot"}), "01");
    Run("PtS");
    EXPECT_EQ(checked({"PtS", "LapPlot"}), "10");

    // Each change leaves the windows that follow the graph refreshed.
    const std::vector<std::string> expected{
        "distance",        "linked", "time",          "linked", "values a-d", "linked",
        "values real raw", "linked", "values real",   "linked", "lap plot",   "linked",
        "lap plot",        "linked", "standard plot", "linked"};
    EXPECT_EQ(calls, expected);
}

TEST_F(MainWindowCommands, GraphSetupAndRecalculateActOnTheActiveGraph)
{
    Record(true);
    Open(demo.run);
    calls.clear();
    Run("Graph");
    Run("Recalculate");
    EXPECT_EQ(calls,
              (std::vector<std::string>{"setup", "ready", "recalculate DemoMaths.mth select"}));
}

TEST_F(MainWindowCommands, MathsCommandsFollowTheCurrentSetupFile)
{
    for (const bool setup : {false, true}) {
        form->Settings().setupFile = setup ? demo.setup : std::string();
        form->EnableSetupActions();
        for (const char* name : {"MathsOpen", "MathsEdit", "MathsCreate1"})
            EXPECT_EQ(form->Entry(name)->isEnabled(), setup) << name;
    }
}

TEST_F(MainWindowCommands, FilePrint_TheActiveChildPrintsItselfIntoOneJob)
{
    Record(true);
    Open(demo.run);
    const fs::path pdf = folder / "print.pdf";
    ::setenv("QYR_PRINT_PDF", pdf.c_str(), 1);
    calls.clear();
    Run("Print1");
    EXPECT_EQ(calls, std::vector<std::string>{"print"});
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(ReadBytes(pdf).substr(0, 4), "%PDF");
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  ui::PrintedToFileText(QString::fromStdString(pdf.string())).toStdString()});
    boxes.Clear();

    // A child that does not print prints nothing; the file stays as it was.
    const std::string before = ReadBytes(pdf);
    Show(new QWidget);
    calls.clear();
    Run("Print1");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ReadBytes(pdf), before);

    // A target that cannot be written is said once and leaves nothing behind.
    const fs::path missing = folder / "missing" / "print.pdf";
    ::setenv("QYR_PRINT_PDF", missing.c_str(), 1);
    form->WorkAreaWidget()->setActiveSubWindow(form->WorkAreaWidget()->subWindowList()[0]);
    Run("Print1");
    ::unsetenv("QYR_PRINT_PDF");
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_FALSE(fs::exists(missing));
}

} // namespace
} // namespace qyr::logshell

#include "logprog/shell/RecentFileCommands.h"

#include <QToolBar>
#include <QToolButton>

namespace qyr::logshell {
namespace {

// File > Reopen and the Open button's drop-down over the recent data files.
class RecentFileMenus : public OpenRoad
{
protected:
    std::string Run(int n) const
    {
        return (folder / ("run" + std::to_string(n) + ".stf")).string();
    }
    std::string Copy(int n) const
    {
        fs::copy_file(demo.run, Run(n), fs::copy_options::overwrite_existing);
        return Run(n);
    }
    std::vector<std::string> Captions()
    {
        std::vector<std::string> captions;
        for (int k = 0; k < 5; ++k)
            if (QAction* item = form->Entry("DRO" + std::to_string(k)); item->isVisible())
                captions.push_back(item->text().toStdString());
        return captions;
    }
    std::vector<std::string> DropDown()
    {
        std::vector<std::string> captions;
        auto* bar = form->findChild<QToolBar*>("FileTools");
        auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(form->Entry("Open")));
        if (button && button->menu())
            for (QAction* item : button->menu()->actions())
                captions.push_back(item->text().toStdString());
        return captions;
    }
};

TEST_F(RecentFileMenus, SixOpensKeepTheFiveNewestAndAReopenMovesItsFileUp)
{
    Record(true);
    EXPECT_FALSE(form->Entry("FileReopen")->isEnabled());
    for (int n = 1; n <= 6; ++n)
        ASSERT_NE(OpenDataGraph(*form, Copy(n), false), nullptr);
    const std::vector<std::string> newest{"&0 " + Run(6), "&1 " + Run(5), "&2 " + Run(4),
                                          "&3 " + Run(3), "&4 " + Run(2)};
    EXPECT_EQ(Captions(), newest);
    EXPECT_EQ(DropDown(), newest);
    EXPECT_TRUE(form->Entry("FileReopen")->isEnabled());
    EXPECT_TRUE(form->Entry("DRO0")->isEnabled());
    std::string first;
    ASSERT_TRUE(RegString(ProgramName, "MRUList\\Data", "DRO1", first, false));
    EXPECT_EQ(first, Run(6));

    // The third entry reopened: it is the newest now, the captions count from "&0" again.
    form->Entry("DRO2")->trigger();
    EXPECT_EQ(Captions(), (std::vector<std::string>{"&0 " + Run(4), "&1 " + Run(6), "&2 " + Run(5),
                                                    "&3 " + Run(3), "&4 " + Run(2)}));
    EXPECT_EQ(DropDown()[0], "&0 " + Run(4));
    EXPECT_TRUE(boxes.Texts().empty());

    // A listed file deleted while the program runs: the reopen road says so.
    form->WorkAreaWidget()->closeAllSubWindows();
    fs::remove(Run(5));
    form->Entry("DRO2")->trigger();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"File does not exist."});

    // Deleted before a start: the list no longer offers it.
    form.reset();
    form = std::make_unique<TVorn99Form>((folder / "program").string(), nullptr);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"&0 " + Run(4), "&1 " + Run(6), "&2 " + Run(3),
                                                    "&3 " + Run(2)}));
    EXPECT_FALSE(form->Entry("DRO4")->isVisible());
}

TEST_F(RecentFileMenus, SaveAsPutsTheNewNameOnTopOnlyWhenTheSaveWorked)
{
    Record(true);
    ASSERT_NE(OpenDataGraph(*form, demo.run, false), nullptr);
    // A real graph enables Save As when it opens; the recording one does not.
    form->Entry("FileSaveAs")->setEnabled(true);
    {
        FileAnswers files({QString::fromStdString((folder / "missing" / "x.stf").string())});
        form->Entry("FileSaveAs")->trigger();
    }
    EXPECT_EQ(Captions(), std::vector<std::string>{"&0 " + demo.run});
    const std::string renamed = (folder / "renamed.stf").string();
    {
        FileAnswers files({QString::fromStdString(renamed)});
        form->Entry("FileSaveAs")->trigger();
    }
    EXPECT_EQ(Captions(), (std::vector<std::string>{"&0 " + renamed, "&1 " + demo.run}));
}

} // namespace
} // namespace qyr::logshell

#include "logprog/shell/TemplateBars.h"

namespace qyr::logshell {
namespace {

// The graph template and auto-export template bars with their menu entries.
class TemplateBarsTest : public OpenRoad
{
protected:
    std::vector<QAction*> Buttons(const char* bar)
    {
        std::vector<QAction*> buttons;
        for (QAction* action : form->findChild<QToolBar*>(bar)->actions())
            if (action->property("TemplateKind").isValid())
                buttons.push_back(action);
        return buttons;
    }
    std::vector<std::string> MenuCaptions(const char* menu)
    {
        std::vector<std::string> captions;
        for (QAction* action : form->Entry(menu)->menu()->actions())
            if (action->property("TemplateKind").isValid())
                captions.push_back(action->text().toStdString());
        return captions;
    }
    std::string Template(int n)
    {
        const fs::path file = folder / ("t" + std::to_string(n) + ".dgt");
        std::ofstream(file) << "x";
        return file.string();
    }
};

TEST_F(TemplateBarsTest, ButtonsAndEntriesFollowTheListsAndApplyToTheActiveGraph)
{
    Record(true);
    auto& settings = form->Settings();
    for (int n = 0; n < 11; ++n)
        settings.templates.push_back({n, Template(n)});
    settings.templates[1].fileName = (folder / "gone.dgt").string();
    form->BuildTemplateButtons();
    ASSERT_EQ(Buttons("TemplateTools").size(), 11u);
    const auto captions = MenuCaptions("TemplatesMenu");
    ASSERT_EQ(captions.size(), 11u);
    EXPECT_EQ(captions[0], "&0 t0");
    EXPECT_EQ(captions[9], "&9 t9");
    EXPECT_EQ(captions[10], "t10");
    EXPECT_EQ(Buttons("TemplateTools")[0]->toolTip(), "t0");
    EXPECT_TRUE(form->Entry("TemplateSep")->isVisible());
    // Disabled until a window is open.
    EXPECT_FALSE(Buttons("TemplateTools")[0]->isEnabled());

    ASSERT_NE(OpenDataGraph(*form, demo.run, false), nullptr);
    EXPECT_TRUE(Buttons("TemplateTools")[0]->isEnabled());
    calls.clear();
    Buttons("TemplateTools")[2]->trigger();
    // A template whose file is gone does nothing.
    Buttons("TemplateTools")[1]->trigger();
    EXPECT_EQ(calls, std::vector<std::string>{"template t2.dgt"});

    // Every window closed: the buttons are disabled again.
    form->WorkAreaWidget()->closeAllSubWindows();
    EXPECT_FALSE(Buttons("TemplateTools")[0]->isEnabled());

    // An empty list leaves neither buttons, entries nor the separator.
    settings.templates.clear();
    form->BuildTemplateButtons();
    EXPECT_TRUE(Buttons("TemplateTools").empty());
    EXPECT_TRUE(MenuCaptions("TemplatesMenu").empty());
    EXPECT_FALSE(form->Entry("TemplateSep")->isVisible());

    // Templates > Save and Run on the active graph; the chosen folder is kept.
    ASSERT_NE(OpenDataGraph(*form, demo.run, false), nullptr);
    calls.clear();
    const std::string saved = (folder / "mine.dgt").string();
    {
        FileAnswers files({QString::fromStdString(saved), QString::fromStdString(Template(5))});
        form->Entry("TemplateSave")->setEnabled(true);
        form->Entry("TemplateSave")->trigger();
        form->Entry("TemplateRun")->setEnabled(true);
        form->Entry("TemplateRun")->trigger();
        ASSERT_EQ(files.asks.size(), 2u);
        EXPECT_TRUE(files.asks[0].startsWith("Save settings as template|Templates (*.dgt)|*.dgt|"));
        EXPECT_TRUE(files.asks[1].startsWith("Open Vorn99 template|Templates (*.dgt)|*.dgt|"));
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"save template mine.dgt", "template t5.dgt"}));
    std::string templatesDir;
    EXPECT_TRUE(RegString(ProgramName, "Dir", "Templates", templatesDir, false));
    EXPECT_EQ(templatesDir, folder.string());
    form->WorkAreaWidget()->closeAllSubWindows();

    // The export bar: its own entries after File > Auto Export's items.
    settings.exportTemplates = {{12, Template(20)}, {13, Template(21)}};
    form->BuildExportTemplateButtons();
    EXPECT_EQ(Buttons("ExpTempTools").size(), 2u);
    EXPECT_EQ(MenuCaptions("AutoExport1"), (std::vector<std::string>{"&0 t20", "&1 t21"}));
    EXPECT_EQ(form->Entry("AutoExport1")->menu()->actions().back()->statusTip(),
              "Export Template t21");
}

} // namespace
} // namespace qyr::logshell
