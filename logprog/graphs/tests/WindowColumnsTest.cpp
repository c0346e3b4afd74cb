// The log program's grids on the demo files, offscreen: every head and cell measured against
// the column it is drawn in, and the columns against the grid that shows them.
#include "logprog/graphs/ChanStats.h"
#include "logprog/graphs/TAlarmEditor.h"
#include "logprog/graphs/TAlarmForm.h"
#include "logprog/graphs/TMainGraph.h"

#include "logprog/graphs/tests/FakeDataFiles.h"

#include "common/components/ControlGrid.h"
#include "common/components/tests/Screenshot.h"
#include "logprog/model/VelmoraImport.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "tools/samples/DemoLogFiles.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <unistd.h>

namespace qyr::graphs {
namespace {

namespace fs = std::filesystem;

// The demo files in a fresh folder and store; a graph of the demo run in a work area.
class ColumnFit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) /
                 ("window_columns_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_TRUE(logmodel::LoadVelmora());
        ASSERT_TRUE(samples::WriteDemoLogFiles(folder.string(), demo));
        settings.setupFile = demo.setup;
        settings.alarmsDir = folder.string();
        main->resize(1200, 800);
        auto* area = new QMdiArea(main.get());
        main->setCentralWidget(area);
        main->show();
        const int32_t session = files->Open(demo.run);
        ASSERT_GE(session, 0);
        graph = new TMainGraph(main.get(), *files);
        graph->SetSession(session, {files->GetRunTime(session)});
        sub = area->addSubWindow(graph);
        graph->InitForFile();
        graph->SetReady();
        sub->show();
    }
    void TearDown() override
    {
        // The windows go before the files they show, the files before the library.
        main.reset();
        files.reset();
        logmodel::FreeVelmora();
        fs::remove_all(folder);
    }

    // Every text of the grid whole in its column (the cell drawing keeps a pixel either side),
    // and every column inside the grid's viewport (the grids do not scroll sideways).
    static void ExpectWhole(const components::TDrawGrid& grid,
                            const std::function<std::string(int row, int column)>& text,
                            const std::string& window)
    {
        const QFontMetrics metrics(grid.viewport()->font());
        int right = 0;
        for (int c = 0; c < grid.ColCount(); ++c) {
            for (int r = 0; r < grid.RowCount(); ++r) {
                const QString shown = QString::fromStdString(text(r, c));
                EXPECT_LE(metrics.horizontalAdvance(shown) + 2, grid.ColWidth(c))
                    << window << ": \"" << text(r, c) << "\" in column " << c;
            }
            right += grid.ColWidth(c) + grid.GridLineWidth();
        }
        EXPECT_LE(right - grid.GridLineWidth(), grid.viewport()->width()) << window;
    }

    fs::path folder;
    samples::DemoLogPaths demo;
    logmodel::LogSettings settings;
    logmodel::test::LogTestStore store;
    os::MessageRecorder boxes;
    std::unique_ptr<test::FakeDataFiles> files = std::make_unique<test::FakeDataFiles>();
    std::unique_ptr<QMainWindow> main = std::make_unique<QMainWindow>();
    TMainGraph* graph = nullptr;
    QMdiSubWindow* sub = nullptr;
};

// The statistics (normal and beside a maximised graph) and the alarm report: the grids that
// size their columns to what they hold.
TEST_F(ColumnFit, ReportsShowEveryHeadAndCellWhole)
{
    const struct
    {
        const char* window;
        std::function<void()> show;
        std::function<QWidget*()> form;
    } cases[] = {
        {"TStats", [this] { ShowStatistics(*graph); },
         [this] { return graph->OwnedWindowOf(OwnedWindow::Statistics); }},
        {"TStatsMaximised",
         [this] {
             sub->showMaximized();
             ShowStatistics(*graph);
         },
         [this] { return graph->OwnedWindowOf(OwnedWindow::Statistics); }},
        {"TAlarmForm",
         [this] {
             std::string error;
             ASSERT_TRUE(ShowAlarms(*graph, demo.alarms, error)) << error;
         },
         [this] { return graph->OwnedWindowOf(OwnedWindow::AlarmReport); }},
    };
    for (const auto& c : cases) {
        c.show();
        // The scroll areas show or hide their bars as posted events.
        QCoreApplication::sendPostedEvents();
        QPointer<QWidget> form = c.form();
        ASSERT_NE(form, nullptr) << c.window;
        if (auto* stats = qobject_cast<TStats*>(form)) {
            ASSERT_GT(stats->RowCount(), 5) << c.window;
            ExpectWhole(
                *stats->StatGrid, [stats](int r, int col) { return stats->CellText(r, col); },
                c.window);
        } else if (auto* report = qobject_cast<TAlarmForm*>(form)) {
            ASSERT_FALSE(report->Spans().empty());
            ExpectWhole(
                *report->ARGrid, [report](int r, int col) { return report->CellText(r, col); },
                c.window);
        }
        WriteScreenshot(*main, QString::fromLatin1(c.window) + "Columns");
        ASSERT_TRUE(form) << c.window;
        ASSERT_NE(form->parentWidget(), nullptr) << c.window;
        form->parentWidget()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        sub->showNormal();
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

// The alarm editor: its cells, and the channel and join lists over their cells, whole.
TEST_F(ColumnFit, AlarmEditorShowsCellsAndChoicesWhole)
{
    TAlarmEditor editor(settings);
    ASSERT_TRUE(editor.OpenAlarmFile(demo.alarms)) << editor.LastError();
    editor.show();
    ExpectWhole(
        *editor.AlarmGrid, [&](int r, int c) { return editor.CellText(r, c); }, "TAlarmEditor");
    for (const int column : {1, 4, 5}) {
        editor.AlarmGrid->FocusCell(column, 1);
        editor.AlarmGridNewSelection();
        ASSERT_EQ(editor.AlarmGrid->ActiveControl(), editor.Combo);
        QStyleOptionComboBox option;
        option.initFrom(editor.Combo);
        const QRect field = editor.Combo->style()->subControlRect(
            QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, editor.Combo);
        ASSERT_GT(editor.Combo->count(), 1);
        for (int i = 0; i < editor.Combo->count(); ++i)
            EXPECT_LE(editor.Combo->fontMetrics().horizontalAdvance(editor.Combo->itemText(i)),
                      field.width())
                << "\"" << editor.Combo->itemText(i).toStdString() << "\" in column " << column;
    }
    // A longer name typed grows its column, and the editor over it follows.
    editor.AlarmGrid->FocusCell(0, 1);
    editor.AlarmGridNewSelection();
    const QString name = "Engine speed above the limit while cold";
    editor.Edit->selectAll();
    editor.Edit->insert(name);
    emit editor.Edit->textEdited(name);
    emit editor.Edit->editingFinished();
    EXPECT_EQ(editor.CellText(1, 0), name.toStdString());
    ExpectWhole(
        *editor.AlarmGrid, [&](int r, int c) { return editor.CellText(r, c); },
        "TAlarmEditor after a long name");
    EXPECT_EQ(editor.Edit->width(), editor.AlarmGrid->ColWidth(0));
    WriteScreenshot(editor, "TAlarmEditorColumns");
    EXPECT_TRUE(boxes.Texts().empty());
}

} // namespace
} // namespace qyr::graphs
