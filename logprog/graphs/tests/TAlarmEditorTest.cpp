#include "logprog/graphs/TAlarmEditor.h"
#include "logprog/graphs/TAlarmForm.h"
#include "logprog/graphs/TMainGraph.h"

#include "common/components/ControlGrid.h"
#include "common/components/VEdit.h"
#include "common/components/tests/Screenshot.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/Vorn99Procs.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "tools/samples/DemoLogFiles.h"

#include "logprog/graphs/tests/FakeDataFiles.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace qyr::graphs {
namespace {

namespace fs = std::filesystem;
using namespace logmodel;

// The demo files in a fresh folder and store, the demo setup current; file dialogs answered by
// the test, message boxes recorded.
class AlarmWindows : public ::testing::Test
{
protected:
    // A graph window of the demo run in a work area filling main, shown.
    TMainGraph* GraphInWorkArea(QMainWindow& main, test::FakeDataFiles& files, QMdiSubWindow*& sub)
    {
        const int32_t session = files.Open(demo.run);
        if (session < 0)
            return nullptr;
        auto* area = new QMdiArea(&main);
        main.setCentralWidget(area);
        main.show();
        auto* graph = new TMainGraph(&main, files);
        graph->SetSession(session, {files.GetRunTime(session)});
        sub = area->addSubWindow(graph);
        graph->InitForFile();
        graph->SetReady();
        sub->show();
        return graph;
    }
    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) /
                 ("alarm_windows_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_TRUE(LoadVelmora());
        ASSERT_TRUE(samples::WriteDemoLogFiles(folder.string(), demo));
        settings.setupFile = demo.setup;
        settings.alarmsDir = folder.string();
        previousFile = ui::SetFileDialogHook([this](ui::FileDialog& dialog, QFileDialog&) {
            fileDialogs.push_back(
                dialog.ShownTitle().toStdString() + "|" + dialog.Filter().toStdString() + "|" +
                dialog.Folder().toStdString() + "|" + dialog.FileName().toStdString());
            return answer;
        });
    }
    void TearDown() override
    {
        ui::SetFileDialogHook(std::move(previousFile));
        FreeVelmora();
        fs::remove_all(folder);
    }
    std::vector<AlarmDefinition> Read(const std::string& file)
    {
        std::vector<AlarmDefinition> alarms;
        std::string error;
        EXPECT_TRUE(ReadAlarmFile(file, alarms, error)) << error;
        return alarms;
    }
    // Selects a cell as a click does.
    static void Select(TAlarmEditor& editor, int col, int row)
    {
        editor.AlarmGrid->FocusCell(col, row);
        editor.AlarmGridNewSelection();
    }
    static void Type(QLineEdit& edit, const QString& text)
    {
        edit.selectAll();
        edit.insert(text);
        emit edit.textEdited(edit.text());
        emit edit.editingFinished();
    }
    static void Choose(QComboBox& combo, const QString& text)
    {
        const int index = combo.findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo.setCurrentIndex(index);
        emit combo.activated(index);
    }

    fs::path folder;
    samples::DemoLogPaths demo;
    LogSettings settings;
    logmodel::test::LogTestStore store;
    os::MessageRecorder boxes;
    std::vector<std::string> fileDialogs;
    std::optional<QString> answer;
    ui::FileDialogHook previousFile;
};

TEST_F(AlarmWindows, TAlarmEditor_ShowsTheDemoAlarms)
{
    TAlarmEditor editor(settings);
    ASSERT_TRUE(editor.OpenAlarmFile(demo.alarms)) << editor.LastError();
    EXPECT_EQ(editor.windowTitle(), "Alarm Editor - DemoAlarms.alm");
    EXPECT_EQ(settings.alarmFile, demo.alarms);
    EXPECT_TRUE(editor.Unchanged());
    ASSERT_EQ(editor.AlarmGrid->RowCount(), 6);
    const std::vector<std::string> header = {"Name", "Output 1", "<>", "Limit",
                                             "With", "Output 2", "<>", "Limit"};
    const std::vector<std::string> lugging = {"Lugging", "Throttle",     ">", "90",
                                              "AND",     "Engine Speed", "<", "3000"};
    for (int c = 0; c < AlarmColumns; ++c) {
        EXPECT_EQ(editor.CellText(0, c), header[size_t(c)]);
        EXPECT_EQ(editor.CellText(3, c), lugging[size_t(c)]);
    }
    for (int c : {5, 6, 7})
        EXPECT_EQ(editor.CellText(1, c), "-");
    // Never narrower than these; as wide as their texts need (ColumnFit measures them).
    const int widths[] = {90, 90, 20, 60, 40, 90, 20, 60};
    for (int c = 0; c < AlarmColumns; ++c)
        EXPECT_GE(editor.AlarmGrid->ColWidth(c), widths[c]);

    // The channel list of the setup, sorted; a channel the setup lacks selects nothing.
    Select(editor, 1, 1);
    EXPECT_EQ(editor.AlarmGrid->ActiveControl(), editor.Combo);
    EXPECT_EQ(editor.Combo->itemText(0), "Boost");
    EXPECT_EQ(editor.Combo->currentText(), "Engine Speed");
    Select(editor, 1, 5);
    EXPECT_EQ(editor.Combo->currentIndex(), -1);
    Select(editor, 4, 4);
    EXPECT_EQ(editor.Combo->currentText(), "OR");
    Select(editor, 2, 1);
    EXPECT_EQ(editor.AlarmGrid->ActiveControl(), nullptr);
    Select(editor, 3, 2);
    EXPECT_EQ(editor.AlarmGrid->ActiveControl(), editor.VEdit);
    EXPECT_EQ(editor.VEdit->text(), "85");

    editor.show();
    WriteScreenshot(editor, "TAlarmEditor");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(AlarmWindows, TAlarmEditor_ANewFileIsAskedAboutEvenUntouched)
{
    // A new file exists nowhere yet: closing it untouched still asks, so Cancel keeps it open
    // and No closes it without a file dialog.
    TAlarmEditor editor(settings);
    ASSERT_TRUE(editor.NewAlarmFile()) << editor.LastError();
    editor.show();
    editor.AddBtnClick();
    boxes.Answer(os::MsgAnswer::Cancel);
    editor.close();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Save changes to alarms?"});
    boxes.Answer(os::MsgAnswer::No);
    editor.close();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_TRUE(fileDialogs.empty());
}

TEST_F(AlarmWindows, TAlarmEditor_EditsSaveAndTheCloseQuestion)
{
    const std::string target = (folder / "mine.alm").string();
    TAlarmEditor editor(settings);
    ASSERT_TRUE(editor.NewAlarmFile()) << editor.LastError();
    EXPECT_EQ(editor.windowTitle(), "Alarm Editor - New Alarm");
    EXPECT_FALSE(editor.Unchanged());
    editor.show();

    // Name, the second condition's channel (two conditions, the first empty), the join, a
    // limit and the direction.
    Select(editor, 0, 1);
    Type(*editor.Edit, "Revs");
    Select(editor, 5, 1);
    Choose(*editor.Combo, "Throttle");
    Select(editor, 4, 1);
    Choose(*editor.Combo, "OR");
    Select(editor, 7, 1);
    Type(*editor.VEdit, "12.5");
    Select(editor, 6, 1);
    editor.AlarmGridDblClick();
    EXPECT_EQ(editor.CellText(1, 4), "OR");
    EXPECT_EQ(editor.CellText(1, 5), "Throttle");
    EXPECT_EQ(editor.CellText(1, 6), ">");
    EXPECT_EQ(editor.CellText(1, 7), "12.5");
    EXPECT_EQ(editor.CellText(1, 1), "");

    // Delete with one alarm: refused.
    editor.DelBtnClick();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Must have at least one alarm"});
    EXPECT_EQ(editor.AlarmGrid->RowCount(), 2);

    // Close, Yes, the save dialog cancelled: the editor stays.
    boxes.Answer(os::MsgAnswer::Yes);
    editor.OKBtnClick();
    EXPECT_TRUE(editor.isVisible());
    ASSERT_EQ(fileDialogs.size(), 1u);
    EXPECT_EQ(fileDialogs[0], "Save alarms|Alarms (*.alm)|*.alm|" + folder.string() + "|");

    // A failed save: the library's reason; nothing of the current file changes.
    settings.alarmFile = demo.alarms;
    answer = QString::fromStdString((folder / "DemoRun.stf" / "x.alm").string());
    EXPECT_FALSE(editor.SaveAlarmFile());
    EXPECT_EQ(boxes.Boxes().back().caption, "Error");
    EXPECT_EQ(settings.alarmFile, demo.alarms);
    std::string stored = "unset";
    EXPECT_FALSE(RegString(ProgramName, "Alarm", "FileName", stored, false));
    EXPECT_FALSE(editor.Unchanged());

    // Saved: the file, the current name, the folder and the store.
    answer = QString::fromStdString(target);
    ASSERT_TRUE(editor.SaveAlarmFile());
    EXPECT_TRUE(editor.Unchanged());
    EXPECT_EQ(settings.alarmFile, target);
    EXPECT_TRUE(RegString(ProgramName, "Alarm", "FileName", stored, false));
    EXPECT_EQ(stored, target);
    const auto alarms = Read(target);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].name, "Revs");
    ASSERT_EQ(alarms[0].conditions.size(), 2u);
    EXPECT_EQ(alarms[0].conditions[0].join, 2);
    EXPECT_EQ(alarms[0].conditions[1], (AlarmCondition{"Throttle", 2, 12.5, {}}));

    // Add alone changes nothing: closing asks nothing, the new alarm is not saved.
    const size_t asked = boxes.Boxes().size();
    editor.AddBtnClick();
    EXPECT_EQ(editor.AlarmGrid->RowCount(), 3);
    editor.OKBtnClick();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(boxes.Boxes().size(), asked);
    EXPECT_EQ(Read(target).size(), 1u);
}

TEST_F(AlarmWindows, TAlarmEditor_KeysOfTheGrid)
{
    TAlarmEditor editor(settings);
    ASSERT_TRUE(editor.OpenAlarmFile(demo.alarms));
    editor.show();
    Select(editor, 0, 2);
    // Insert adds, Delete deletes the current alarm; a typed key goes to the column's editor.
    QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    editor.AlarmGridFocusControl(&insert);
    EXPECT_EQ(editor.AlarmGrid->RowCount(), 7);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    editor.AlarmGridFocusControl(&del);
    EXPECT_EQ(editor.AlarmGrid->RowCount(), 6);
    EXPECT_EQ(editor.CellText(2, 0), "Lugging");
    QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    editor.AlarmGridFocusControl(&x);
    EXPECT_EQ(editor.Edit->text(), "Luggingx");
    // Enter hands the focus back, which commits the name.
    editor.Edit->setFocus();
    emit editor.Edit->editingFinished();
    EXPECT_EQ(editor.CellText(2, 0), "Luggingx");
    EXPECT_FALSE(editor.Unchanged());
    boxes.Answer(os::MsgAnswer::Cancel);
    editor.reject();
    EXPECT_TRUE(editor.isVisible());
    boxes.Answer(os::MsgAnswer::No);
    editor.reject();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(Read(demo.alarms)[1].name, "Hot water");
}

TEST_F(AlarmWindows, TAlarmEditor_RefusesWhatItCannotEdit)
{
    TAlarmEditor editor(settings);
    EXPECT_FALSE(editor.OpenAlarmFile(demo.setup));
    EXPECT_EQ(editor.LastError(), "DemoSetup.stu is not an alarm file");
    EXPECT_TRUE(settings.alarmFile.empty());

    settings.setupFile = (folder / "gone.stu").string();
    EXPECT_FALSE(editor.NewAlarmFile());
    EXPECT_NE(editor.LastError().find("gone.stu: "), std::string::npos) << editor.LastError();
    EXPECT_GT(editor.LastError().size(), std::string("gone.stu: ").size() + folder.string().size());
    // A setup file that holds no logger setup.
    settings.setupFile = demo.alarms;
    EXPECT_FALSE(editor.OpenAlarmFile(demo.alarms));
    EXPECT_EQ(editor.LastError(), "DemoAlarms.alm holds no logger setup");
    EXPECT_TRUE(boxes.Texts().empty());
}

// The report over the demo run in a graph window of a work area.
TEST_F(AlarmWindows, TAlarmForm_ListsTheSpansAndGoesToOne)
{
    test::FakeDataFiles files;
    QMainWindow main;
    main.resize(1000, 700);
    QMdiSubWindow* sub = nullptr;
    TMainGraph* graph = GraphInWorkArea(main, files, sub);
    ASSERT_NE(graph, nullptr);

    std::string error;
    ASSERT_TRUE(ShowAlarms(*graph, demo.alarms, error)) << error;
    auto* report = qobject_cast<TAlarmForm*>(graph->OwnedWindowOf(OwnedWindow::AlarmReport));
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->windowTitle(), "Alarms for DemoRun.stf");
    EXPECT_EQ(report->height(), 200);
    EXPECT_EQ(report->OwningGraph(), graph);
    ASSERT_FALSE(report->Spans().empty());
    EXPECT_EQ(report->CellText(0, 3), "Duration");
    EXPECT_EQ(report->ARGrid->RowCount(), int(report->Spans().size()) + 1);
    const TActiveAlarm& first = report->Spans()[0];
    EXPECT_EQ(report->CellText(1, 0), first.name);
    EXPECT_EQ(report->CellText(1, 2), MsToLapTimeText(first.start, true));
    WriteScreenshot(*report, "TAlarmForm");

    // Going to a span puts the graph's cursor on its start.
    const TActiveAlarm& last = report->Spans().back();
    report->ARGridDblClick(int(report->Spans().size()));
    EXPECT_EQ(graph->State().CursorTime, last.start);

    // Shown again on a file where nothing holds: the report closes, no message.
    const std::string never = (folder / "never.alm").string();
    ASSERT_TRUE(
        WriteAlarmFile({{"Never", {AlarmCondition{"Engine Speed", 2, 1e6, {}}}}}, never, error));
    EXPECT_TRUE(ShowAlarms(*graph, never, error));
    QApplication::processEvents();
    EXPECT_EQ(graph->OwnedWindowOf(OwnedWindow::AlarmReport), nullptr);
    // A refused file gives its reason and no report.
    EXPECT_FALSE(ShowAlarms(*graph, demo.setup, error));
    EXPECT_EQ(error, "DemoSetup.stu is not an alarm file");
    EXPECT_EQ(graph->OwnedWindowOf(OwnedWindow::AlarmReport), nullptr);
    EXPECT_TRUE(boxes.Texts().empty());
    sub->close();
}

// A command that acts on the graph of the report in front (Lap Times, Notes) brings that graph
// to the front of the others and gives it the focus, but leaves its report in front of it.
TEST_F(AlarmWindows, TAlarmForm_StaysInFrontOfItsGraphWhenACommandTakesTheGraph)
{
    test::FakeDataFiles files;
    QMainWindow main;
    main.resize(900, 800);
    QMdiSubWindow* sub = nullptr;
    TMainGraph* graph = GraphInWorkArea(main, files, sub);
    ASSERT_NE(graph, nullptr);
    auto* area = qobject_cast<QMdiArea*>(main.centralWidget());
    std::string error;
    ASSERT_TRUE(ShowAlarms(*graph, demo.alarms, error)) << error;
    auto* report = qobject_cast<TAlarmForm*>(graph->OwnedWindowOf(OwnedWindow::AlarmReport));
    ASSERT_NE(report, nullptr);
    auto* reportSub = qobject_cast<QMdiSubWindow*>(report->parentWidget());
    ASSERT_NE(reportSub, nullptr);
    ASSERT_EQ(area->activeSubWindow(), reportSub);
    EXPECT_EQ(ActiveGraph(*area), static_cast<GraphWindowLink*>(graph));
    EXPECT_EQ(area->activeSubWindow(), sub);
    EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).back(), reportSub);
    EXPECT_TRUE(boxes.Texts().empty());
    sub->close();
}

// The report opens beside a graph that nearly fills the work area, as a graph placed in the
// main window does: the area puts the new window into a corner at its first size, and the
// report, grown to its columns, must still lie wholly inside the area.
TEST_F(AlarmWindows, TAlarmForm_OpensInsideTheWorkArea)
{
    test::FakeDataFiles files;
    QMainWindow main;
    main.resize(900, 800);
    QMdiSubWindow* sub = nullptr;
    TMainGraph* graph = GraphInWorkArea(main, files, sub);
    ASSERT_NE(graph, nullptr);
    auto* area = qobject_cast<QMdiArea*>(main.centralWidget());
    const QRect room = area->viewport()->rect();
    sub->setGeometry(room.adjusted(2, 2, -8, -4));

    std::string error;
    ASSERT_TRUE(ShowAlarms(*graph, demo.alarms, error)) << error;
    auto* report = qobject_cast<TAlarmForm*>(graph->OwnedWindowOf(OwnedWindow::AlarmReport));
    ASSERT_NE(report, nullptr);
    auto* reportSub = qobject_cast<QMdiSubWindow*>(report->parentWidget());
    ASSERT_NE(reportSub, nullptr);
    const QRect placed = reportSub->geometry();
    EXPECT_TRUE(room.contains(placed))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height()
        << " in " << room.width() << "x" << room.height();
    // Grown to its columns (wider than the area would have placed it).
    EXPECT_GT(report->width(), 400);
    WriteScreenshot(main, "TAlarmForm_InsideTheWorkArea");

    // Its graph brought to the front (activated and raised) brings the report in front of it.
    area->setActiveSubWindow(sub);
    sub->raise();
    EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).back(), reportSub);
    EXPECT_EQ(area->activeSubWindow(), sub);
    // Shown again while its graph covers it (the user sent it back): the report comes on top and
    // takes the focus.
    reportSub->lower();
    ASSERT_EQ(area->subWindowList(QMdiArea::StackingOrder).back(), sub);
    ASSERT_TRUE(ShowAlarms(*graph, demo.alarms, error)) << error;
    EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).back(), reportSub);
    EXPECT_EQ(area->activeSubWindow(), reportSub);
    EXPECT_TRUE(reportSub->isAncestorOf(main.focusWidget()));

    // A work area smaller than the report: the report is no larger than the area.
    reportSub->close();
    QApplication::processEvents();
    main.resize(300, 150);
    QApplication::processEvents();
    ASSERT_TRUE(ShowAlarms(*graph, demo.alarms, error)) << error;
    report = qobject_cast<TAlarmForm*>(graph->OwnedWindowOf(OwnedWindow::AlarmReport));
    ASSERT_NE(report, nullptr);
    reportSub = qobject_cast<QMdiSubWindow*>(report->parentWidget());
    ASSERT_NE(reportSub, nullptr);
    EXPECT_TRUE(area->viewport()->rect().contains(reportSub->geometry()));
    EXPECT_TRUE(boxes.Texts().empty());
    sub->close();
}

// Beside a maximised graph the report opens maximised, as every window the work area activates
// then does: it fills the area with its grid in front of the graph. Its form follows the
// sub-window (sized to its columns it sat small in the corner of a maximised window, the graph
// showing around it), and closed, it leaves its graph maximised as it found it.
TEST_F(AlarmWindows, TAlarmForm_BesideAMaximisedGraphFillsTheWorkAreaInFront)
{
    test::FakeDataFiles files;
    QMainWindow main;
    main.resize(900, 800);
    QMdiSubWindow* sub = nullptr;
    TMainGraph* graph = GraphInWorkArea(main, files, sub);
    ASSERT_NE(graph, nullptr);
    auto* area = qobject_cast<QMdiArea*>(main.centralWidget());
    sub->showMaximized();
    QApplication::processEvents();
    const QRect room = area->viewport()->rect();
    ASSERT_EQ(sub->geometry(), room);

    std::string error;
    ASSERT_TRUE(ShowAlarms(*graph, demo.alarms, error)) << error;
    QApplication::processEvents();
    auto* report = qobject_cast<TAlarmForm*>(graph->OwnedWindowOf(OwnedWindow::AlarmReport));
    ASSERT_NE(report, nullptr);
    auto* reportSub = qobject_cast<QMdiSubWindow*>(report->parentWidget());
    ASSERT_NE(reportSub, nullptr);
    EXPECT_EQ(area->activeSubWindow(), reportSub);
    EXPECT_EQ(area->subWindowList(QMdiArea::StackingOrder).back(), reportSub);
    EXPECT_TRUE(reportSub->isMaximized());
    const auto text = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
               std::to_string(r.width()) + "x" + std::to_string(r.height());
    };
    EXPECT_EQ(reportSub->geometry(), room) << text(reportSub->geometry()) << " in " << text(room);
    EXPECT_EQ(report->geometry(), reportSub->contentsRect())
        << text(report->geometry()) << " in " << text(reportSub->contentsRect());
    WriteScreenshot(main, "TAlarmForm_BesideAMaximisedGraph");

    // Shown again (Show for Current) while maximised: it stays so, filled.
    ASSERT_TRUE(ShowAlarms(*graph, demo.alarms, error)) << error;
    QApplication::processEvents();
    EXPECT_EQ(reportSub->geometry(), room) << text(reportSub->geometry());
    EXPECT_EQ(report->geometry(), reportSub->contentsRect()) << text(report->geometry());

    // Restored, it takes its columns' width, inside the area.
    reportSub->showNormal();
    QApplication::processEvents();
    EXPECT_GT(report->width(), 400);
    EXPECT_EQ(report->height(), 200);
    EXPECT_TRUE(room.contains(reportSub->geometry())) << text(reportSub->geometry());
    reportSub->showMaximized();
    QApplication::processEvents();

    reportSub->close();
    QApplication::processEvents();
    EXPECT_EQ(area->activeSubWindow(), sub);
    EXPECT_TRUE(sub->isMaximized());
    EXPECT_EQ(sub->geometry(), room) << text(sub->geometry());
    EXPECT_TRUE(boxes.Texts().empty());
    sub->close();
}

} // namespace
} // namespace qyr::graphs
