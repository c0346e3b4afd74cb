// The values grid's popup on a graph window, its two dialogs and the tape measure, offscreen.
#include "logprog/graphs/PlotDisplaySettings.h"
#include "logprog/graphs/TCustomBound.h"
#include "logprog/graphs/TCustomMM.h"
#include "logprog/graphs/TMainGraph.h"
#include "logprog/graphs/TapeMeasure.h"
#include "logprog/graphs/VGPopup.h"

#include "logprog/graphs/tests/GeneratedLogs.h"

#include "common/components/DrawGrid.h"
#include "common/components/VEdit.h"
#include "common/components/tests/Screenshot.h"
#include "logprog/graphs/GraphDrawing.h"
#include "logprog/model/DFMgr.h"
#include "logprog/model/tests/LogTestStore.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

// Compares for the exact colour, so a blended or antialiased pixel doesn't count as a match. The
// scan stops at the first hit and reads the whole image when there is none.
bool PaperHasColour(const QImage& image, QColor colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

TEST(TCustomMM, RefusesAnEmptyOrInvertedRangeAndText)
{
    // Message boxes end up here as texts, so a refusal can be compared word for word.
    os::MessageRecorder boxes;
    TCustomMM dialog;
    dialog.SetLimits(0, 8000);
    dialog.SetInfo("Engine Speed in run.stf");
    EXPECT_EQ(dialog.Min->text(), "0");
    EXPECT_EQ(dialog.Max->text(), "8000");
    EXPECT_EQ(dialog.windowTitle(), "Set y-axis limits");
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);

    const struct
    {
        const char *min, *max;
        bool taken;
        // The whole text of the box expected, or empty where no box may appear.
        const char* box;
    } cases[] = {
        {"500", "7000", true, ""},
        {"7000", "500", false,
         "The minimum (7000) must be less than the maximum (500). Nothing was taken."},
        {"500", "500", false,
         "The minimum (500) must be less than the maximum (500). Nothing was taken."},
        {"abc", "500", false, "The minimum: \"abc\" is not a number. Nothing was taken."},
        {"500", "7000,5", false,
         "The maximum: \"7000,5\" cannot be taken: A comma is not a decimal point here: type a "
         "point (.) before the "
         "decimals. Nothing was taken."},
    };
    for (const auto& c : cases) {
        boxes.Clear();
        // One dialog serves all cases, so the Accepted left by the first row has to be wiped; a
        // refused row would otherwise still read as taken.
        dialog.setResult(0);
        dialog.Min->setText(QLatin1String(c.min));
        dialog.Max->setText(QLatin1String(c.max));
        dialog.OKBtnClick();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.taken) << c.min << " " << c.max;
        const auto texts = boxes.Texts();
        // No box at all is compared as an empty string, because front() on an empty list is
        // undefined.
        EXPECT_EQ(texts.empty() ? std::string() : texts.front(), c.box) << c.min << " " << c.max;
    }
}

TEST(TCustomBound, TypingTicksALineAndOkUntickesOneOutsideTheLimits)
{
    TCustomBound dialog;
    dialog.SetChannelLimits(0, 1234.5678);
    dialog.SetLines({"x", 0, false, 0, true, 1234.5678});
    EXPECT_EQ(dialog.CGS->text(), "Minimum = 0");
    EXPECT_EQ(dialog.CGE->text(), "Maximum = 1234.57");
    // Filling the edits left the boxes as given.
    EXPECT_FALSE(dialog.MinOn1->isChecked());
    EXPECT_TRUE(dialog.MaxOn1->isChecked());

    dialog.Min->setFocus();
    // With the old text selected, the first key replaces it, so the edit ends as "-5" and not as
    // "-5" joined to the former number. Keys are sent because typing is what has to tick the line,
    // while the filling by SetLines above did not.
    dialog.Min->selectAll();
    QTest::keyClicks(dialog.Min, "-5");
    EXPECT_TRUE(dialog.MinOn1->isChecked());
    dialog.OKBtnClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.MinOn1->isChecked()); // below the lower limit
    EXPECT_TRUE(dialog.MaxOn1->isChecked());
    BoundaryLine lines;
    std::string error;
    ASSERT_TRUE(dialog.Lines(lines, error));
    // Unticking leaves the number alone: -5 is still handed out, marked as off.
    EXPECT_EQ(lines.Line1, -5);
    EXPECT_FALSE(lines.Line1On);

    // A line that is no number is refused, named as the dialog names it.
    for (auto [edit, named] :
         {std::pair{dialog.Min, "Line 1: \"67,5\""}, std::pair{dialog.Max, "Line 2: \"67,5\""}}) {
        // Both edits get a valid number first, so in each pass the one under test is the only one
        // that can be refused.
        dialog.Min->setText(QStringLiteral("5"));
        dialog.Max->setText(QStringLiteral("6"));
        edit->setText(QStringLiteral("67,5"));
        EXPECT_FALSE(dialog.Lines(lines, error));
        // rfind with position 0 finds the text at the very start or not at all, which makes this a
        // test for the beginning of the message.
        EXPECT_EQ(error.rfind(named, 0), 0u) << error;
    }
}

// A graph on a generated file in a host window, its dialogs answered by the test.
class PlotDisplayPopup : public test::GeneratedLogs
{
protected:
    void SetUp() override
    {
        test::GeneratedLogs::SetUp();
        area = new QMdiArea(&host);
        host.setCentralWidget(area);
        host.resize(900, 600);
        // Dialogs that would wait for a user are answered by this hook. Graph Setup is always
        // answered here, with Throttle as the second plot's channel; other dialogs go to the
        // test's own answer, and without one they are cancelled. The former hook is kept for
        // TearDown.
        previous = ui::SetModalHook([this](QDialog& dialog) {
            if (auto* setup = dynamic_cast<TGraphSetup*>(&dialog)) {
                QComboBox* second = setup->Combo(1);
                const int throttle = second->findText(QStringLiteral("Throttle"));
                second->setCurrentIndex(throttle);
                // setCurrentIndex doesn't emit activated, which Qt sends for a user's choice, so
                // the signal is sent by hand.
                emit second->activated(throttle);
                setup->SetNumLines(2);
                setup->DrawClick();
                return setup->result();
            }
            // An empty std::function tests as false; calling it would throw.
            if (answer)
                return answer(dialog);
            return int(ui::mrCancel);
        });
        host.show();
    }
    void TearDown() override
    {
        // The graphs were built on the open data files, so they go before CloseAllDataFiles. The
        // list is a copy, which is why deleting windows while walking it is sound.
        for (QMdiSubWindow* sub : area->subWindowList())
            delete sub;
        ui::SetModalHook(previous);
        logmodel::CloseAllDataFiles();
        test::GeneratedLogs::TearDown();
    }

    // Writes a log of 10 s with two channels, opens it and shows a graph on it in the MDI area.
    // The steps build on each other: session and run time first, then InitForFile, then the setup
    // dialog answered by the hook, and SetReady once the plots are chosen. Returns null if the
    // setup is not accepted, so callers assert the pointer before using it.
    TMainGraph* OpenGraph()
    {
        samples::TestLogContents c;
        c.runTime = 10000;
        samples::TestChannel rpm;
        rpm.name = "Engine Speed";
        rpm.rateIndex = 6;
        rpm.minimum = 0;
        rpm.maximum = 8000;
        // i % 25 runs to 24, so the values reach from 2000 to 2000 + 24 * 160 = 5840.
        for (int i = 0; i < 100; ++i)
            rpm.raw.push_back(2000 + (i % 25) * 160);
        samples::TestChannel throttle;
        throttle.name = "Throttle";
        throttle.rateIndex = 6;
        throttle.minimum = 0;
        throttle.maximum = 100;
        // 7 and 40 share no factor, so 100 samples meet every remainder from 0 to 39 and the
        // values span exactly 20 to 59.
        for (int i = 0; i < 100; ++i)
            throttle.raw.push_back(20 + (i * 7) % 40);
        c.channels = {rpm, throttle};
        const std::string path = (folder / "run.stf").string();
        EXPECT_TRUE(samples::WriteTestLog(path, c));
        logmodel::SessionHandle session = -1;
        EXPECT_TRUE(logmodel::OpenDataFile(path, session, "", false));
        auto* graph = new TMainGraph(&host, logmodel::OpenDataFiles());
        QMdiSubWindow* sub = area->addSubWindow(graph);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        graph->SetLineColours(GraphColours{});
        // The run time given here is the one written to the log above.
        graph->SetSession(session, {10000});
        graph->InitForFile();
        sub->resize(800, 500);
        sub->show();
        if (!graph->EditGraphSetup())
            return nullptr;
        graph->SetReady();
        return graph;
    }

    logmodel::test::LogTestStore store;
    QMainWindow host;
    // Owned by host, its parent.
    QMdiArea* area = nullptr;
    // Set by a test just before it triggers a command that opens a dialog, and used for each later
    // dialog until it is replaced.
    std::function<int(QDialog&)> answer;
    ui::ModalHook previous;
};

TEST_F(PlotDisplayPopup, ColourLimitsAndBoundaryLinesFromThePopupAreDrawn)
{
    os::MessageRecorder boxes;
    TMainGraph* graph = OpenGraph();
    ASSERT_TRUE(graph);
    GraphState& state = graph->State();
    ASSERT_EQ(graph->ValuesGrid()->rowCount(), 2);

    // A right click on the second row (plot 2's entry 0).
    QTableWidget* grid = graph->ValuesGrid();
    // visualRect gives viewport coordinates, so the click below goes to the viewport and not to
    // the grid around it.
    const QRect second = grid->visualRect(grid->model()->index(1, 0));
    QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, second.center());
    EXPECT_EQ(state.PopupPlot, 2);
    EXPECT_EQ(state.PopupEntry, 0);
    graph->VGPopup()->hide();
    // Emitting aboutToShow stands for opening the menu: the caption and the ticks are read after
    // it, without a menu left open on the screen.
    emit graph->VGPopup()->aboutToShow();
    EXPECT_EQ(graph->VGPopup()->findChild<QAction*>("VGPName")->text(), "Throttle in run.stf");
    EXPECT_TRUE(graph->VGPopup()->findChild<QAction*>("ColourAuto")->isChecked());

    graph->FormPaint();
    const QColor lime(0, 255, 0);
    // Lime must be missing before it is chosen, or finding it at the end would prove nothing.
    EXPECT_FALSE(PaperHasColour(graph->PaperImage(), lime));
    graph->VGPopup()->findChild<QAction*>("ColourLime")->trigger();
    emit graph->VGPopup()->aboutToShow();
    EXPECT_TRUE(graph->VGPopup()->findChild<QAction*>("ColourLime")->isChecked());

    // y limits: an inverted range is refused and stores nothing; then 10..70 is taken.
    answer = [](QDialog& dialog) {
        // A cast to a reference throws std::bad_cast if the command opened some other dialog, so a
        // wrong dialog can't slip through.
        auto& mm = dynamic_cast<TCustomMM&>(dialog);
        EXPECT_EQ(mm.InfoCaption->text(), "Throttle in run.stf");
        mm.Min->setText("70");
        mm.Max->setText("10");
        // OK is answered without OKBtnClick, so the dialog's own check doesn't run here. The
        // single box below therefore comes from the side that opened the dialog, which has to
        // check the range again before it stores it.
        return int(ui::mrOk);
    };
    graph->VGPopup()->findChild<QAction*>("VGPScale")->trigger();
    EXPECT_TRUE(state.YLimits.empty());
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0],
              "The minimum (70) must be less than the maximum (10). Nothing was taken.");
    // A refused dialog must leave the graph ready to draw.
    EXPECT_TRUE(state.Ready);
    answer = [](QDialog& dialog) {
        auto& mm = dynamic_cast<TCustomMM&>(dialog);
        mm.Min->setText("10");
        mm.Max->setText("70");
        return int(ui::mrOk);
    };
    graph->VGPopup()->findChild<QAction*>("VGPScale")->trigger();
    ASSERT_EQ(state.YLimits.size(), 1u);
    EXPECT_EQ(state.YLimits[0].Lower, 10);
    EXPECT_EQ(state.YLimits[0].Upper, 70);

    // Boundary lines at 25 and 55, the dialog's limits being the record's.
    answer = [](QDialog& dialog) {
        auto& bound = dynamic_cast<TCustomBound&>(dialog);
        EXPECT_EQ(bound.CGS->text(), "Minimum = 10");
        bound.Min->setText("25");
        bound.Max->setText("55");
        bound.MinOn1->setChecked(true);
        bound.MaxOn1->setChecked(true);
        // Here the dialog's own OK does run. 25 and 55 both lie within 10 to 70, so neither line
        // is unticked.
        bound.OKBtnClick();
        return bound.result();
    };
    graph->VGPopup()->findChild<QAction*>("SetBoundaryLines1")->trigger();
    ASSERT_EQ(state.BoundaryLines.size(), 1u);
    EXPECT_TRUE(state.BoundaryLines[0].Line1On && state.BoundaryLines[0].Line2On);

    graph->FormPaint();
    const QImage& paper = graph->PaperImage();
    EXPECT_TRUE(PaperHasColour(paper, lime));
    WriteScreenshot(*graph, QStringLiteral("PlotDisplayPopup"));
}

TEST_F(PlotDisplayPopup, AutoExpandAllNarrowsEachPlot)
{
    TMainGraph* graph = OpenGraph();
    ASSERT_TRUE(graph);
    QAction* all = graph->GraphPopup()->findChild<QAction*>("AutoExpandAll");
    ASSERT_TRUE(all && all->isEnabled());
    all->trigger();
    const GraphState& state = graph->State();
    // Engine Speed 2000..5840 of 0..8000, Throttle 20..59 of 0..100.
    EXPECT_DOUBLE_EQ(state.YLow[0], 25);
    EXPECT_DOUBLE_EQ(state.YHigh[0], 73);
    EXPECT_DOUBLE_EQ(state.YLow[1], 20);
    EXPECT_DOUBLE_EQ(state.YHigh[1], 59);
    EXPECT_EQ(state.YDepth[0], 1);
    // "Zoom Out" of the plot goes back to the whole range.
    EXPECT_TRUE(ContractLine(graph->State(), 1));
    EXPECT_DOUBLE_EQ(state.YLow[0], 0);
    EXPECT_DOUBLE_EQ(state.YHigh[0], 100);
}

using TMeasureTest = PlotDisplayPopup;

TEST_F(TMeasureTest, StartsAtTheCursorAndShowsDifferencesAndItsLine)
{
    TMainGraph* graph = OpenGraph();
    ASSERT_TRUE(graph);
    GraphState& state = graph->State();
    graph->FormPaint();
    // A deep copy, since PaperImage goes on being drawn on and this picture is the measure for the
    // comparisons below.
    const QImage before = graph->PaperImage().copy();
    state.CursorTime = 3050; // off the grid's 3 s line
    graph->ShowTapeMeasure();
    TMeasure* tape = OpenTapeMeasure(*graph);
    ASSERT_TRUE(tape);
    EXPECT_EQ(tape->windowTitle(), "Measure");
    EXPECT_EQ(tape->windowType(), Qt::Tool);
    // One row more than the values grid, for the header with the time.
    EXPECT_EQ(tape->MeasureGrid->RowCount(), graph->ValuesRowCount() + 1);
    // The reference was just taken at the cursor, so every difference is zero.
    for (int r = 0; r < graph->ValuesRowCount(); ++r)
        EXPECT_EQ(tape->CellText(r, 1).Text, "0.0000") << r;
    // A second "Tape Measure" keeps the one open.
    graph->ShowTapeMeasure();
    EXPECT_EQ(OpenTapeMeasure(*graph), tape);

    // The magenta column at the reference; drawn once more, the paper is as it was.
    const int x = tape->ReferenceX(state.PlotRight, state.PlotLeft);
    const QColor magenta(255, 0, 255);
    const int mid = (state.PlotTop + state.PlotBottom) / 2;
    EXPECT_NE(graph->PaperImage().pixelColor(x, mid), before.pixelColor(x, mid));
    graph->DrawTapeLine();
    EXPECT_EQ(graph->PaperImage(), before);
    // Each call flips the line: shown with the window, gone after the first call, back after this
    // one. An odd number of further calls would leave the paper without it.
    graph->DrawTapeLine();
    int white = 0, magentaOnWhite = 0;
    for (int y = state.PlotTop; y <= state.PlotBottom; ++y) {
        // Magenta is expected only where the paper was white before, so pixels under the trace or
        // the grid are left out of the count.
        if (before.pixelColor(x, y) != QColor(255, 255, 255))
            continue;
        ++white;
        magentaOnWhite += graph->PaperImage().pixelColor(x, y) == magenta ? 1 : 0;
    }
    // Without a floor on the white pixels, a column with none would pass the comparison as 0 equal
    // to 0.
    EXPECT_GT(white, 50);
    EXPECT_EQ(magentaOnWhite, white);

    // The cursor moves 1.5 s back: the header and the differences follow.
    state.CursorTime = 1550;
    // Writing CursorTime changes the state alone; this call carries the new time to the tape
    // measure. 1550 - 3050 = -1500 ms, shown as -0:01.500.
    graph->UpdateLinkedWindows();
    EXPECT_EQ(tape->HeaderText(), "-0:01.500");
    EXPECT_NE(tape->CellText(0, 1).Text, "0.0000");
    // The whole grid comes as a single string, its fields parted by bars.
    const QStringList texts = tape->GridTexts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith("measure|Time=-0:01.500|Engine Speed="))
        << texts[0].toStdString();

    // Space takes a new reference at the cursor: the line moves there.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
    // The key goes to the graph and not to the tape measure, so a new reference can be taken while
    // the graph has the focus.
    QApplication::sendEvent(graph, &space);
    EXPECT_EQ(tape->Tape().ReferenceTime, 1550);
    EXPECT_EQ(tape->CellText(0, 1).Text, "0.0000");
    EXPECT_NE(tape->ReferenceX(state.PlotRight, state.PlotLeft), x);

    // A screenshot of the tape measure beside the graph with its line.
    tape->resize(200, 160);
    // Lets the resize take effect before the windows are grabbed.
    QApplication::processEvents();
    const QPixmap left_ = graph->grab();
    const QPixmap right_ = tape->grab();
    QImage both(left_.width() + right_.width(), std::max(left_.height(), right_.height()),
                QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and the shorter of the two pictures leaves a part
    // uncovered.
    both.fill(Qt::white);
    {
        // The block ends the painter before the image is saved.
        QPainter p(&both);
        p.drawPixmap(0, 0, left_);
        p.drawPixmap(left_.width(), 0, right_);
    }
    EXPECT_TRUE(both.save(QDir::current().filePath("TMeasure.png")));

    // Closed: the line is gone and the next command makes a new one.
    graph->FormPaint();
    // A QPointer turns null when its object is destroyed, which lets the last check tell a deleted
    // window from a merely closed one.
    QPointer<TMeasure> closed(tape);
    tape->close();
    EXPECT_FALSE(OpenTapeMeasure(*graph));
    state.CursorTime = 0; // where it stood when the paper was first drawn
    graph->RepaintKeepScroll();
    EXPECT_EQ(graph->PaperImage(), before);
    // Closing only schedules the deletion, and no event loop runs here to carry it out, so the
    // pending deletions are sent by hand. OpenTapeMeasure already gave null before that point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closed);
}

// The tape measure opened at the screen's corner over the program's menus, its names ran into
// the values ("Engine Spee-1403"), and nothing said how it is used.
TEST_F(TMeasureTest, OpensOverItsGraphWithNamesClearOfValuesAndSaysHowToMeasure)
{
    host.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    TMainGraph* graph = OpenGraph();
    ASSERT_TRUE(graph);
    graph->State().CursorTime = 3000;
    graph->ShowTapeMeasure();
    TMeasure* tape = OpenTapeMeasure(*graph);
    ASSERT_TRUE(tape);
    // Adds the horizontal and the vertical offset of the two centres; 4 px leave room for
    // rounding.
    EXPECT_LE((tape->frameGeometry().center() - host.frameGeometry().center()).manhattanLength(), 4)
        << tape->x() << "," << tape->y();
    ASSERT_TRUE(tape->Hint);
    EXPECT_TRUE(tape->Hint->isVisible());
    EXPECT_TRUE(tape->Hint->text().contains(QStringLiteral("drag")));
    EXPECT_TRUE(tape->Hint->text().contains(QStringLiteral("Space")));

    // A value far from the reference, so it is long.
    graph->State().CursorTime = 8000;
    graph->UpdateLinkedWindows();
    QApplication::processEvents();
    const QImage shot = tape->MeasureGrid->viewport()->grab().toImage();
    const QColor face(192, 192, 192);
    // Every row, the header's time too: a number is whole, never cut at the column's left.
    for (int row = 0; row < tape->MeasureGrid->RowCount(); ++row) {
        const QRect name = tape->MeasureGrid->CellRect(0, row);
        const QRect value = tape->MeasureGrid->CellRect(1, row);
        // The columns from the name's last ink to the value's first are clear of ink.
        int lastName = -1, firstValue = shot.width();
        // The scan goes from left to right, so the last write to lastName is the rightmost ink of
        // the name. The picture's width bounds x because the value's cell may reach past the
        // visible part.
        for (int x = name.left(); x <= value.right() && x < shot.width(); ++x)
            for (int y = name.top(); y <= name.bottom(); ++y)
                if (shot.pixelColor(x, y) != face) {
                    if (x <= name.right())
                        lastName = x;
                    else
                        firstValue = std::min(firstValue, x);
                }
        ASSERT_GE(lastName, 0) << row;
        ASSERT_LT(firstValue, shot.width()) << row;
        EXPECT_GE(firstValue - lastName, MeasureCellGap) << "row " << row;
        // Two clear columns at the cell's left edge show that the first digit or the sign isn't
        // cut off there.
        EXPECT_GE(firstValue, value.left() + 2) << "row " << row;
    }
    tape->grab().save(QDir::current().filePath("TMeasureNames.png"));
}

// The tape measure stays above the program's windows, but a dialog opened later (Graph Setup)
// must come over it: every tool window the graph opens is kept above its owner by being that
// owner's transient, never by a global stay-on-top that would hide later dialogs too.
TEST_F(TMeasureTest, StaysAboveItsOwnerButBelowDialogsOpenedLater)
{
    TMainGraph* graph = OpenGraph();
    ASSERT_TRUE(graph);
    graph->ShowTapeMeasure();
    ASSERT_TRUE(OpenTapeMeasure(*graph));
    QApplication::processEvents();
    int tools = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Hidden windows are skipped because the checks below need a native window, which a widget
        // not yet shown may lack.
        if (top == &host || !top->isVisible() || top->windowType() != Qt::Tool)
            continue;
        ++tools;
        EXPECT_FALSE(top->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
            << top->objectName().toStdString();
        ASSERT_TRUE(top->windowHandle()) << top->objectName().toStdString();
        EXPECT_EQ(top->windowHandle()->transientParent(), host.windowHandle())
            << top->objectName().toStdString();
    }
    // Makes sure the loop has met at least the tape measure; with no tool window its checks would
    // pass unrun.
    EXPECT_GE(tools, 1);
}

TEST_F(TMeasureTest, RebuiltRowsResizeTheGrid)
{
    TMainGraph* graph = OpenGraph();
    ASSERT_TRUE(graph);
    graph->ShowTapeMeasure();
    TMeasure* tape = OpenTapeMeasure(*graph);
    ASSERT_TRUE(tape);
    GraphState& state = graph->State();
    // Plot 1 gets plot 2's channel as a second entry, so two rows become three. The open tape
    // measure has to follow: three reference values, one per row, and four grid rows with the
    // header. A shorter list would leave a row without a reference.
    state.Plots[0].push_back(state.Plots[1][0]);
    graph->RebuildRows();
    EXPECT_EQ(graph->ValuesRowCount(), 3);
    EXPECT_EQ(tape->MeasureGrid->RowCount(), 4);
    EXPECT_EQ(tape->Tape().ReferenceValues.size(), 3u);
}

} // namespace
} // namespace qyr::graphs
