/*
 * Exercises the graphical table editor against a calibration held in memory. A test writes raw
 * cells and states, opens the form, drives its mouse and key handlers or posts live values, then
 * compares selection, cells, undo steps, message boxes and plot pixels. The fixture builds its
 * services first, because the hosts, readers and forms enter themselves in them. Selection changes
 * and live values travel as posted messages, so their effect shows only after the queue has been
 * drained; likewise a closed window leaves its slot only after posted deletions have run. The
 * online variant adds a link that holds writes back until the test completes them.
 */
#include "calprog/editors/tests/EditorFixture.h"
#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/editors/tests/ServicesContext.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/TMapInfo.h"
#include "calprog/editors/TTableForm.h"
#include "calprog/editors/TTableGraphForm.h"
#include "calprog/editors/tests/TextPage.h"

#include "calprog/model/ProgramServices.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/tests/TestServices.h"
#include "common/components/FrameRepaint.h"
#include "common/components/tests/PaintCount.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/MultiTimer.h"
#include "seriallink/SerialLink.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using editfixture::RecordingReaders;
using qyr::editors::EditorHost;
using qyr::editors::GraphValueAtY;
using qyr::editors::LiveReaders;
using qyr::editors::TableGraphActivateTimerId;
using qyr::editors::VkLeft;
using qyr::editors::VkPageUp;
using qyr::editors::VkPlus;
using qyr::editors::VkRight;
using qyr::os::MessageRecorder;
// The suite is named after the form; the form itself goes by this name here.
using GraphForm = qyr::editors::TTableGraphForm;
using TableForm_ = qyr::editors::TTableForm;
using writes::Byte;
using writes::Word;

using testsupport::TextPage;

namespace {

// These numbers are positions: they must match the order of the AddParam and AddTable calls in the
// fixture's constructor, since tables and open forms are looked up by them.
constexpr int Rpm = 0;
// Tables.
constexpr int Curve = 0;    // 8 bytes, axis 0, 10 .. 70 from Rpm
constexpr int Words = 1;    // 4 words, axis 0, 10 .. from Rpm
constexpr int Signed = 2;   // 4 signed bytes, axis from Rpm
constexpr int Breaks = 3;   // 6 bytes 0, 10 .. 50: an axis table positioned by Rpm
constexpr int OnBreaks = 4; // 4 bytes, axis from Breaks: 6 points
constexpr int Same = 5;     // 3 bytes of one value
constexpr int OnSame = 6;   // 3 bytes, axis from Same
constexpr int Locked = 7;   // 8 bytes, read-only
constexpr int Big = 8;      // 300 bytes
constexpr int Single = 9;   // 1 byte
constexpr int Offset = 10;  // 4 bytes offset by 5: its values lie above 0

// Builds one table definition. With axisKind 0, axisIndex names a parameter that positions the
// points; with axisKind 2 it names another table whose cells are the axis values, as for OnBreaks
// and OnSame.
std::unique_ptr<Table<Stdcom>> MakeTable(const std::string& name, const Stdcom& at, int count,
                                         int axisKind, int axisIndex, bool readOnly = false,
                                         bool isSigned = false, float offset = 0)
{
    TableConst<Stdcom> t;
    t.Com = fixture::Item(name, at);
    t.Com.ReadOnly = readOnly;
    t.Com.Signed = isSigned;
    t.Com.Offset = offset;
    t.Com.Units = "ms";
    t.Count = int16_t(count);
    t.AxisKind = int16_t(axisKind);
    t.AxisIndex = int16_t(axisIndex);
    // On a parameter axis point n stands at 10 * n, so the eighth point of Curve is at 70 and a
    // live raw value of 30 falls on point 3.
    t.AxisStep = 10;
    return std::make_unique<Table<Stdcom>>(t);
}

// The main window as the editors see it: CalibrationChanged ends the undo step, the shortcut
// and help calls are noted, and the multi-timer is stepped by hand.
class GraphHost : public EditorHost
{
public:
    // The timer runs on a manual source, so no test depends on real time passing. The host enters
    // itself as the editor host once the timer exists.
    GraphHost()
        : timer(nullptr, std::make_unique<qyr::ui::ManualTickSource>()),
          entry_(qyr::services::Hosts().editorHost, this)
    {}
    // Ends the undo step as well as counting the call, so a test can tell from the two counters
    // that a whole gesture became one step.
    bool CalibrationChanged() override
    {
        ++changed;
        // Without a current image there is no undo list to close; the call is still counted.
        if (IniMap<Stdcom>* image = CurrentIniMap())
            image->GetUndo().EndStep();
        return true;
    }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}
    void ShowShortcuts(int kind) override { shortcuts.push_back(kind); }
    void SelectHelpItem(const std::string& name, int kind) override
    {
        helped.push_back(name + ":" + std::to_string(kind));
    }
    void AddTimer(int interval, int id, std::function<void()> handler) override
    {
        // The timer passes itself to its callbacks while the editors hand over a handler without
        // arguments, so the lambda drops the argument.
        timer.Add(interval, id, 0, [handler](qyr::ui::MultiTimer&) { handler(); });
    }
    void RemoveTimer(int id) override { timer.Remove(id); }
    // The cast holds because the constructor gave the timer exactly this kind of source.
    bool Tick() { return static_cast<qyr::ui::ManualTickSource&>(timer.Source()).Fire(); }

    int changed = 0;
    std::vector<int> shortcuts;
    std::vector<std::string> helped;
    qyr::ui::MultiTimer timer;

private:
    // Declared last, so it is built after the timer and destroyed before it: the host is never
    // registered without a working timer.
    qyr::model::ViewRegistration<EditorHost> entry_;
};

// The red part is in the lowest byte: 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor Bgr(uint32_t c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Delivers posted events first, since these may close a window and so post its deletion, then the
// deletions themselves. Deferred deletes have to be asked for by type here, because no event loop
// is running that would carry them out.
void DeleteClosed()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Member order matters: services comes before everything that registers in it, and the
// destructor's body deletes the forms while the calibration, the host and the recorders still
// exist.
class TTableGraphForm : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services{"Qyr Pro"};

    TTableGraphForm()
    {
        qyr::model::SetUiThread();
        qyr::ui::InstallMessagePump();
        // The caller's setting is kept so that the destructor can put it back; a variable that was
        // not set leaves oldRegistry empty.
        if (const char* path = std::getenv("QYR_REGISTRY"))
            oldRegistry = path;
        setenv("QYR_REGISTRY", "memory:table-graph", 1);
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 1024));
        cal.AddParam("Rpm");
        // The order gives the table numbers above, and the addresses keep the tables apart: Curve
        // fills 0x10 to 0x17, and Big, with 300 bytes from 0x100, ends at 0x22B.
        cal.AddTable(MakeTable("Curve", Byte(0, 0x10), 8, 0, Rpm));
        cal.AddTable(MakeTable("Words", Word(0, 0x20), 4, 0, Rpm));
        cal.AddTable(MakeTable("Signed", Byte(0, 0x30), 4, 0, Rpm, false, true));
        cal.AddTable(MakeTable("Breaks", Byte(0, 0x38), 6, 0, Rpm));
        cal.AddTable(MakeTable("OnBreaks", Byte(0, 0x40), 4, 2, Breaks));
        cal.AddTable(MakeTable("Same", Byte(0, 0x48), 3, 0, Rpm));
        cal.AddTable(MakeTable("OnSame", Byte(0, 0x50), 3, 2, Same));
        cal.AddTable(MakeTable("Locked", Byte(0, 0x58), 8, 0, Rpm, true));
        cal.AddTable(MakeTable("Big", Byte(0, 0x100), 300, 0, Rpm));
        cal.AddTable(MakeTable("Single", Byte(0, 0x60), 1, 0, Rpm));
        cal.AddTable(MakeTable("Offset", Byte(0, 0x68), 4, 0, Rpm, false, false, 5));
        cal.Image();
        for (int n = 0; n < 6; ++n)
            Set(Breaks, n, 10 * n);
        // Curve cell n holds 20 + 10 * n, so cells 1, 2 and 3 start at 30, 40 and 50. Several
        // tests below count on these values. Cells of tables not filled here or in a test read 0.
        for (int n = 0; n < 8; ++n)
            Set(Curve, n, 20 + 10 * n);
    }
    ~TTableGraphForm() override
    {
        // Windows a test has already closed and deleted left a null pointer here, and deleting
        // null does nothing.
        for (QPointer<QWidget>& w : windows)
            delete w.data();
        // Table views opened by a test are not in windows, so they are found through their slots.
        // An empty slot casts to null and is passed over.
        for (auto& slot : TableForm())
            delete dynamic_cast<TableForm_*>(slot);
        DeleteClosed();
        oldRegistry ? setenv("QYR_REGISTRY", oldRegistry->c_str(), 1) : unsetenv("QYR_REGISTRY");
    }

    // The state defaults to Unchanged, so preparing a table does not look like an edit. A failed
    // ASSERT_TRUE leaves only this helper; the calling test is marked failed but runs on.
    void Set(int table, int cell, int raw, int state = CellState::Unchanged)
    {
        ASSERT_TRUE(
            cal.Image().WriteTableCell(*cal.d->GetTable(table), unsigned(cell), raw, state, -1));
    }
    int Raw(int table, int cell)
    {
        // Starts at a value no byte cell can hold, so a read that stores nothing shows up as a
        // mismatch.
        int raw = -1;
        cal.Image().ReadTableCell(*cal.d->GetTable(table), unsigned(cell), raw);
        return raw;
    }
    int State(int table, int cell)
    {
        int raw = 0;
        int state = -1;
        cal.Image().ReadTableCell(*cal.d->GetTable(table), unsigned(cell), raw, &state);
        return state;
    }
    GraphForm& Open(int table)
    {
        auto* form =
            new GraphForm(table, nullptr, CurrentCalibration(), editfixture::ServicesContext());
        // Tracked weakly: a test may close the form and run DeleteClosed, after which the returned
        // reference must no longer be used.
        windows.emplace_back(form);
        form->show();
        return *form;
    }
    // The point's pixel position as the curve has it.
    static QPoint At(const GraphForm& form, int point)
    {
        return {form.PointXs()[std::size_t(point)], form.PointYs()[std::size_t(point)]};
    }
    // The raw value a release or move at pixel row y gives a cell of the table.
    int RawAtY(const GraphForm& form, int table, int y)
    {
        // Takes the form's scale and plot area as they are at the time of the call and converts
        // through the table itself, so the expectation includes the table's rounding to raw units.
        return cal.d->GetTable(table)->ValueToRaw(
            float(GraphValueAtY(form.Scale(), form.PlotArea(), y)));
    }
    static void PostLive(const GraphForm& form, int raw)
    {
        // A form has a live handle only when it was opened online, so this helper serves the
        // online tests. It only queues the value; the marker moves once the messages are drained.
        ASSERT_NE(form.LiveHandle(), 0u);
        ASSERT_TRUE(qyr::os::PostMessage(form.LiveHandle(), qyr::link::WM_LIVEVALUE, 0, raw));
    }
    // The WM_SYNCSELECTION messages queued for the window, taken off its queue.
    static int TakeSyncs(const GraphForm& form)
    {
        int n = 0;
        qyr::os::WindowMessage m;
        // Giving the same message as both ends of the filter leaves the window's other messages in
        // the queue.
        while (qyr::os::PeekMessage(m, form.MessageHandle(), qyr::model::WM_SYNCSELECTION,
                                    qyr::model::WM_SYNCSELECTION))
            ++n;
        return n;
    }

    // Empty when the variable was not set before the test, in which case the destructor unsets it
    // again.
    std::optional<std::string> oldRegistry;
    writes::Calibration cal;
    GraphHost host;
    RecordingReaders readers;
    MessageRecorder boxes;
    std::vector<QPointer<QWidget>> windows;
};

// Online: a link window that holds every write until the test answers it.
struct TTableGraphFormOnline : TTableGraphForm
{
    // Built after the whole base fixture and before the test body, so forms opened by a test find
    // it online. It is destroyed before the base destructor deletes the windows still open.
    editfixture::BatchLink link;
};

} // namespace

// Covers a parameter axis and a table axis. OnBreaks has four cells but its axis table Breaks has
// six, so the form must show six points and take its axis title, with units, from Breaks.
TEST_F(TTableGraphForm, BuildsItsCaptionLabelsAndPointsAndRegisters)
{
    const struct
    {
        int table;
        const char* caption;
        const char* axisTitle;
        const char* tableLabel;
        int points;
    } cases[] = {
        {Curve, "Curve table (Graphical view)", "Rpm", "Curve (ms)", 8},
        // The longer of the table and its axis table.
        {OnBreaks, "OnBreaks table (Graphical view)", "Breaks (ms)", "OnBreaks (ms)", 6},
    };
    for (const auto& c : cases) {
        GraphForm& form = Open(c.table);
        EXPECT_EQ(form.windowTitle().toStdString(), c.caption);
        EXPECT_EQ(form.Setup().axisTitle, c.axisTitle);
        EXPECT_EQ(form.Setup().tableLabel, c.tableLabel);
        EXPECT_EQ(form.Scale().Points(), c.points);
        EXPECT_EQ(int(form.PointXs().size()), c.points);
        EXPECT_EQ(TableGraphForm()[std::size_t(c.table)], &form);
        EXPECT_EQ(form.Selection(), (qyr::editors::GraphSelection{0, 0, 0}));
        EXPECT_EQ(TakeSyncs(form), 1) << "the first selection goes to the table view";
        // The plot keeps fixed margins inside the window: 50 on the left, 20 at the top and right,
        // 40 at the bottom. The printing test checks that these come back.
        EXPECT_EQ(form.PlotArea().left, 50);
        EXPECT_EQ(form.PlotArea().top, 20);
        EXPECT_EQ(form.PlotArea().right, form.width() - 20);
        EXPECT_EQ(form.PlotArea().bottom, form.height() - 40);
        // Offline nothing is subscribed.
        EXPECT_EQ(form.LiveHandle(), 0u);
        // The slot is checked only after DeleteClosed. From there on the form reference is dead,
        // so the check reads the slot and not the form.
        form.close();
        DeleteClosed();
        EXPECT_EQ(TableGraphForm()[std::size_t(c.table)], nullptr);
    }
    EXPECT_TRUE(readers.calls.empty());
}

// Here the value table is the shorter one. Its cells 0, 0, 0, 90 are spread over the six axis
// points as 0, 0, 0, 90, 90, 90.
TEST_F(TTableGraphForm, ShorterAxisTableRepeatsItsLastValue)
{
    Set(OnBreaks, 3, 90);
    GraphForm& form = Open(OnBreaks);
    const auto& values = form.Scale().values;
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(values[4], 90);
    EXPECT_EQ(values[5], 90);
    // The axis runs over the axis table's six values, from the plot's left to its right.
    EXPECT_EQ(form.PointXs().front(), form.PlotArea().left);
    EXPECT_EQ(form.PointXs().back(), form.PlotArea().right);
    EXPECT_EQ(form.AxisReadout(), "0");
    EXPECT_EQ(form.ValueReadout(), "0");
}

TEST_F(TTableGraphForm, ZeroLineAndWordTableTop)
{
    Set(Words, 1, 1000);
    Set(Words, 2, 300);
    // The signed cells are all positive, yet the zero line must still lie inside the plot, because
    // the scale reaches below 0. In the offset table raw 0 already stands for 5, so zero is under
    // the scale and its line is held at the plot's bottom edge.
    for (int n = 0; n < 4; ++n) {
        Set(Signed, n, 10 + 10 * n);
        Set(Offset, n, 10);
    }
    const QColor text = Bgr(host.TextColour());
    const struct
    {
        int table;
        bool insidePlot;
    } cases[] = {{Signed, true}, {Offset, false}};
    for (const auto& c : cases) {
        GraphForm& form = Open(c.table);
        const auto& area = form.PlotArea();
        const int zeroY =
            c.insidePlot ? qyr::editors::GraphZeroLineY(form.Scale(), area) : area.bottom;
        if (c.insidePlot) {
            EXPECT_GT(zeroY, area.top);
            EXPECT_LT(zeroY, area.bottom);
        } else {
            EXPECT_EQ(qyr::editors::GraphZeroLineY(form.Scale(), area), area.bottom);
        }
        // The zero line runs across the plot in the text colour, under the curve's points.
        EXPECT_EQ(QColor(form.Plot().pixel((area.left + area.right) / 2 + 3, zeroY)), text)
            << c.table;
    }
    GraphForm& words = Open(Words);
    // The top of a word table follows its largest cell plus a margin of 0.005 of the raw range:
    // 1000 + 327.675 = 1327.675.
    EXPECT_DOUBLE_EQ(words.Scale().ymax, 1000 + 0.005 * 65535);
}

// Three equal axis values leave no span to spread the points over, so the form reports the axis
// table by name and closes instead of drawing.
TEST_F(TTableGraphForm, AxisTableOfEqualValuesSaysSoAndCloses)
{
    for (int n = 0; n < 3; ++n)
        Set(Same, n, 7);
    GraphForm& form = Open(OnSame);
    QPointer<GraphForm> window(&form);
    // Not inside the handler that drew: the box and the close follow it.
    EXPECT_TRUE(boxes.Texts().empty());
    // One call covers the whole sequence: the posted event shows the box and closes the form, then
    // the deferred deletion clears the slot and the window pointer.
    DeleteClosed();
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Cannot draw table -- calibrate Same table first"});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
    EXPECT_EQ(TableGraphForm()[OnSame], nullptr);
    EXPECT_TRUE(window.isNull());
}

// Covers two sizes that leave nothing to divide by: a single point has no axis span, and a plot of
// no height has no value span.
TEST_F(TTableGraphForm, OnePointStandsInTheMiddleAndAPlotWithoutHeightHasNoGrid)
{
    Set(Single, 0, 40);
    GraphForm& single = Open(Single);
    ASSERT_EQ(single.PointXs().size(), 1u);
    EXPECT_EQ(single.PointXs()[0], single.PlotArea().Middle());

    GraphForm& flat = Open(Curve);
    // The form's own minimum size would keep it from shrinking this far. At a height of 60 the
    // bottom margin of 40 puts the lower edge at 20, exactly the top edge.
    flat.setMinimumSize(0, 0);
    flat.resize(300, 60);
    ASSERT_EQ(flat.PlotArea().top, flat.PlotArea().bottom);
    for (const int y : flat.PointYs())
        EXPECT_EQ(y, flat.PlotArea().top);
}

// A segment changes colour half way, each half taking the state of the nearer point. Sampling a
// quarter in from either end therefore reads one colour for the left point and one for the right.
TEST_F(TTableGraphForm, HalfSegmentsCarryTheirPointsStateColour)
{
    // A level curve: every segment is one pixel row.
    const int states[] = {CellState::Unchanged,  CellState::Calibrated, CellState::Changed,
                          CellState::Calculated, CellState::Pasted,     CellState::Optimised,
                          CellState::Undone,     CellState::Changed};
    for (int n = 0; n < 8; ++n)
        Set(Curve, n, 100, states[n]);
    GraphForm& form = Open(Curve);
    const QImage plot = form.Plot();
    const int y = form.PointYs()[0];
    for (int i = 1; i < 8; ++i) {
        const int from = form.PointXs()[std::size_t(i) - 1];
        const int to = form.PointXs()[std::size_t(i)];
        const int quarter = (to - from) / 4;
        EXPECT_EQ(QColor(plot.pixel(from + quarter, y)),
                  Bgr(CellStateColour(unsigned(states[i - 1]), 0)))
            << i;
        EXPECT_EQ(QColor(plot.pixel(to - quarter, y)), Bgr(CellStateColour(unsigned(states[i]), 0)))
            << i;
    }

    // While dragging, a point drawn from its drag value takes state 0's colour.
    form.FormMouseDown(Qt::LeftButton, At(form, 3));
    // The move stays on the curve's own row, so the dragged curve remains level and the same pixel
    // row can be sampled again. Reaching point 4 is what gives point 3 its drag value.
    form.FormMouseMove(QPoint(form.PointXs()[4], y));
    ASSERT_TRUE(form.DragValue(3).has_value());
    const QImage dragged = form.Plot();
    const int x3 = form.PointXs()[3];
    const int quarter = (form.PointXs()[4] - x3) / 4;
    EXPECT_EQ(QColor(dragged.pixel(x3 + quarter, y)), Bgr(CellStateColour(0, 0)));
    EXPECT_EQ(QColor(dragged.pixel(x3 - quarter, y)), Bgr(CellStateColour(0, 0)));
}

// Drawing a mark must be its own inverse, pixel for pixel: a mark that painted over the curve
// instead of inverting it would fail the second comparison.
TEST_F(TTableGraphForm, EveryMarkDrawnTwiceGivesBackThePlot)
{
    for (int n = 0; n < 8; ++n)
        Set(Curve, n, 40 + 20 * (n % 3));
    GraphForm& form = Open(Curve);
    form.SetSelection(2, 4);
    const QImage plot = form.Plot().convertToFormat(QImage::Format_RGB32);
    const std::vector<std::function<void(QPainter&)>> marks = {
        [&](QPainter& p) { form.DrawSelection(p, false); },
        [&](QPainter& p) { form.SiteDraw(p, 100); },
    };
    // Each mark changes the plot once and restores it when drawn again.
    for (std::size_t m = 0; m < marks.size(); ++m) {
        QImage image = plot.copy();
        QPainter painter(&image);
        marks[m](painter);
        painter.end();
        EXPECT_NE(image, plot) << m;
        QPainter again(&image);
        marks[m](again);
        again.end();
        EXPECT_EQ(image, plot) << m;
    }
}

// Activation locks the mouse until a timer fires, so the press at point 3 neither starts a drag
// nor moves the selection. The timer number is offset by the table, which keeps the graphs of
// different tables apart.
TEST_F(TTableGraphForm, PressWithinTheActivationLockDoesNothing)
{
    GraphForm& form = Open(Curve);
    form.FormActivate();
    EXPECT_EQ(host.shortcuts, std::vector<int>{4});
    EXPECT_TRUE(form.ActivationLocked());
    EXPECT_TRUE(host.timer.Registered(TableGraphActivateTimerId + Curve));
    form.FormMouseDown(Qt::LeftButton, At(form, 3));
    EXPECT_FALSE(form.Dragging());
    EXPECT_EQ(form.Selection().current, 0);

    // Fires the timer by hand. Its handler lifts the lock and removes the timer, so it does not
    // come round again.
    ASSERT_TRUE(host.Tick());
    EXPECT_FALSE(form.ActivationLocked());
    EXPECT_FALSE(host.timer.Registered(TableGraphActivateTimerId + Curve));
    form.FormMouseDown(Qt::LeftButton, At(form, 3));
    EXPECT_TRUE(form.Dragging());
    EXPECT_EQ(form.Selection(), (qyr::editors::GraphSelection{3, 3, 3}));
}

// A point gets its value when the pointer reaches the next one, at the row of that move, and the
// release sets the last point. So point 3 takes heights[0] from the move to point 4, points 4 and
// 5 take heights[1] and heights[2], and point 6 takes heights[3] from the release.
TEST_F(TTableGraphForm, DragWritesEveryPointItLeftAsOneUndoStep)
{
    GraphForm& form = Open(Curve);
    const auto& area = form.PlotArea();
    const auto xOf = [&](int i) { return form.PointXs()[std::size_t(i)]; };
    const int heights[] = {area.top + 30, area.top + 60, area.top + 90, area.top + 120};
    // Compared as a difference, so steps ended while the calibration was prepared do not count.
    const uint64_t stepsBefore = cal.Image().GetUndo().StepsEnded();

    form.FormMouseDown(Qt::LeftButton, At(form, 3));
    // Half way to the next point is still point 3's.
    form.FormMouseMove(QPoint((xOf(3) + xOf(4)) / 2 - 1, heights[0] - 10));
    EXPECT_FALSE(form.DragValue(3).has_value());
    form.FormMouseMove(QPoint(xOf(4), heights[0]));
    form.FormMouseMove(QPoint(xOf(5), heights[1]));
    form.FormMouseMove(QPoint(xOf(6), heights[2]));
    EXPECT_EQ(form.Selection(), (qyr::editors::GraphSelection{6, 6, 6}));
    EXPECT_EQ(Raw(Curve, 3), 50) << "nothing written while dragging";
    form.FormMouseUp(Qt::LeftButton, QPoint(xOf(6), heights[3]));
    EXPECT_FALSE(form.Dragging());

    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Raw(Curve, 3 + i), RawAtY(form, Curve, heights[i])) << i;
        EXPECT_EQ(State(Curve, 3 + i), CellState::Changed) << i;
    }
    // The cells on both sides of the dragged run, 2 and 7, must be left alone.
    EXPECT_EQ(Raw(Curve, 2), 40);
    EXPECT_EQ(State(Curve, 7), CellState::Unchanged);
    EXPECT_EQ(host.changed, 1);
    EXPECT_EQ(cal.Image().GetUndo().StepsEnded(), stepsBefore + 1);

    // A release above the plot takes the table's top, not the plot's.
    form.FormMouseDown(Qt::LeftButton, At(form, 1));
    // 200 pixels above the plot would convert to a value beyond the scale; it is held at 255, the
    // largest a byte cell can store.
    form.FormMouseUp(Qt::LeftButton, QPoint(xOf(1), area.top - 200));
    EXPECT_EQ(Raw(Curve, 1), 255);
}

// A refused drag across two points reports twice, while a key that repeats three times before its
// release reports once. In both cases no cell is written and the host is not told of a change.
TEST_F(TTableGraphForm, ReadOnlyTableRefusesDragsAndSteps)
{
    GraphForm& form = Open(Locked);
    const auto xOf = [&](int i) { return form.PointXs()[std::size_t(i)]; };
    form.FormMouseDown(Qt::LeftButton, At(form, 2));
    form.FormMouseMove(QPoint(xOf(3), 50));
    form.FormMouseUp(Qt::LeftButton, QPoint(xOf(3), 50));
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>(2, "This table is read-only and cannot be modified."));

    // A second recorder takes over from boxes here, so the count for the keys starts from nothing.
    MessageRecorder keys;
    for (int repeat = 0; repeat < 3; ++repeat)
        form.FormKeyDown(VkPlus, false, false);
    form.FormKeyUp(VkPlus);
    EXPECT_EQ(keys.Texts(),
              std::vector<std::string>{"This table is read-only and cannot be modified."});
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(Raw(Locked, n), 0) << n;
    EXPECT_EQ(host.changed, 0);
}

// Step keys collect a pending change over the selection, shown in the readout, and write it when
// the key is released. Moving the selection before that throws it away.
TEST_F(TTableGraphForm, HeldPlusWritesOnReleaseAndLeftDropsIt)
{
    GraphForm& form = Open(Curve);
    form.SetSelection(1, 2);
    // Fine adjust: one raw unit a press.
    form.FineAdjust->setChecked(true);
    // Three presses of one raw unit take cells 1 and 2 from 30 and 40 to 33 and 43, written
    // together as one change.
    for (int repeat = 0; repeat < 3; ++repeat)
        form.FormKeyDown(VkPageUp, false, false);
    EXPECT_TRUE(form.StepPending());
    EXPECT_EQ(Raw(Curve, 1), 30) << "held, not written";
    EXPECT_EQ(form.ValueReadout(), "33") << "the readout shows the held value";
    form.FormKeyUp(VkPageUp);
    EXPECT_FALSE(form.StepPending());
    EXPECT_EQ(Raw(Curve, 1), 33);
    EXPECT_EQ(Raw(Curve, 2), 43);
    EXPECT_EQ(host.changed, 1);

    form.FormKeyDown(VkPlus, false, true);
    // The arrow comes before the release, so the later key up finds nothing pending and both the
    // cell and the change count stay as they were.
    form.FormKeyDown(VkLeft, false, false);
    EXPECT_FALSE(form.StepPending());
    form.FormKeyUp(VkPlus);
    EXPECT_EQ(Raw(Curve, 1), 33);
    EXPECT_EQ(host.changed, 1);

    // A step key ends a drag; what the drag gave is dropped, not written.
    const int x3 = form.PointXs()[3];
    form.FormMouseDown(Qt::LeftButton, At(form, 2));
    // Reaching point 3 gives point 2 a drag value and moves the selection to point 3. The step key
    // then drops that value and steps point 3 from 50 to 51, and the mouse release that follows
    // finds no drag to finish.
    form.FormMouseMove(QPoint(x3, form.PlotArea().top));
    ASSERT_TRUE(form.DragValue(2).has_value());
    form.FormKeyDown(VkPlus, false, false);
    EXPECT_FALSE(form.Dragging());
    EXPECT_FALSE(form.DragValue(2).has_value());
    form.FormMouseUp(Qt::LeftButton, QPoint(x3, form.PlotArea().top));
    form.FormKeyUp(VkPlus);
    EXPECT_EQ(Raw(Curve, 2), 43) << "the drag wrote nothing";
    EXPECT_EQ(Raw(Curve, 3), 51) << "the key stepped the point the drag reached";
    EXPECT_EQ(host.changed, 2);
}

// 300 points are more than an 8-bit index can count. With the third argument set a press moves ten
// fine units, so each cell goes from 100 to 110 in a single change.
TEST_F(TTableGraphForm, ThreeHundredCellsAreAllSteppedAndWritten)
{
    for (int n = 0; n < 300; ++n)
        Set(Big, n, 100);
    GraphForm& form = Open(Big);
    ASSERT_EQ(form.Scale().Points(), 300);
    form.SetSelection(0, 299);
    form.FineAdjust->setChecked(true);
    form.FormKeyDown(VkPlus, false, true);
    form.FormKeyUp(VkPlus);
    for (int n = 0; n < 300; ++n)
        ASSERT_EQ(Raw(Big, n), 110) << n;
    EXPECT_EQ(host.changed, 1);
}

TEST_F(TTableGraphForm, ArrowsMoveTheSelectionWithAndWithoutShift)
{
    GraphForm& form = Open(Curve);
    using Sel = qyr::editors::GraphSelection;
    // The rows form one sequence, each starting from the selection the row before left. The third
    // number is the last point: Shift moves only that end and never below the first point, while a
    // plain arrow moves from the first point and collapses the run, so Left takes {1, 1, 2} to {0,
    // 0, 0}.
    const struct
    {
        int key;
        bool shift;
        Sel after;
    } steps[] = {
        {VkRight, false, {1, 1, 1}}, {VkRight, true, {1, 1, 2}}, {VkRight, true, {1, 1, 3}},
        {VkLeft, true, {1, 1, 2}},   {VkLeft, false, {0, 0, 0}}, {VkLeft, false, {0, 0, 0}},
        {VkLeft, true, {0, 0, 0}},
    };
    for (const auto& s : steps) {
        form.FormKeyDown(s.key, s.shift, false);
        EXPECT_EQ(form.Selection(), s.after) << s.key << " " << s.shift;
    }
    form.SetSelection(5, 2);
    EXPECT_EQ(form.Selection(), (Sel{2, 2, 5})) << "the table view's run in either order";
    form.SetSelection(7, 7);
    form.FormKeyDown(VkRight, false, false);
    EXPECT_EQ(form.Selection(), (Sel{7, 7, 7})) << "not past the last point";

    // With the box focused, one press moves once.
    GraphForm& words = Open(Words);
    // A byte table hides this box and a hidden widget cannot take the focus, hence the word table.
    ASSERT_FALSE(words.FineAdjust->isHidden());
    words.SetSelection(1, 1);
    words.FineAdjust->setFocus();
    QTest::keyClick(words.FineAdjust, Qt::Key_Right);
    // Starting from 1, the selection would stand at 3 if both the box and the form passed the key
    // on.
    EXPECT_EQ(words.Selection(), (Sel{2, 2, 2}));
    EXPECT_FALSE(words.FineAdjust->isChecked()) << "the box did not take the key";
}

TEST_F(TTableGraphForm, SelectionFollowsTheTableViewBothWays)
{
    auto* table =
        new TableForm_(Curve, nullptr, CurrentCalibration(), editfixture::ServicesContext());
    table->show();
    GraphForm& form = Open(Curve);
    // Clears the messages posted while the two windows opened, so that what follows comes from the
    // keys alone.
    qyr::ui::DrainPostedMessages();

    form.FormKeyDown(VkRight, false, false);
    form.FormKeyDown(VkRight, true, false);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(table->TableGrid->Selection().Left, 1);
    EXPECT_EQ(table->TableGrid->Selection().Right, 2);

    // The other direction is compared with what the grid itself reports rather than with fixed
    // columns. A run that arrives from the table view makes its first point the current one.
    QTest::keyClick(table->TableGrid, Qt::Key_Right);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.Selection().first, table->TableGrid->Selection().Left);
    EXPECT_EQ(form.Selection().last, table->TableGrid->Selection().Right);
    EXPECT_EQ(form.Selection().current, form.Selection().first);
}

// In a byte table the box is ticked, hidden and deaf to the R key. A word table shows it and lets
// F and R set and clear it.
TEST_F(TTableGraphForm, FineAdjustFollowsTheCellWidthAndTheKeys)
{
    GraphForm& bytes = Open(Curve);
    EXPECT_TRUE(bytes.FineAdjust->isChecked());
    EXPECT_TRUE(bytes.FineAdjust->isHidden());
    bytes.FormKeyDown('R', false, false);
    EXPECT_TRUE(bytes.FineAdjust->isChecked()) << "a byte table's box stays ticked";

    auto* table =
        new TableForm_(Words, nullptr, CurrentCalibration(), editfixture::ServicesContext());
    table->show();
    // Ticked before the graph is opened, because the graph takes its starting state from the table
    // view.
    table->FineAdj1->setChecked(true);
    GraphForm& words = Open(Words);
    EXPECT_FALSE(words.FineAdjust->isHidden());
    EXPECT_TRUE(words.FineAdjust->isChecked()) << "the table view's tick";
    words.FormKeyDown('R', false, false);
    EXPECT_FALSE(words.FineAdjustTicked());
    words.FormKeyDown('F', false, false);
    EXPECT_TRUE(words.FineAdjustTicked());
}

// Printing lays the same curve out for the page, which replaces the plot area and the point
// positions; both must be back at their screen values afterwards.
TEST_F(TTableGraphForm, PrintsTheHeadingAndRestoresTheScreenPlot)
{
    GraphForm& form = Open(Curve);
    const std::vector<int> screenXs = form.PointXs();
    TextPage page(2400, 3300);
    form.PrintOn(page);
    const auto has = [&](const std::string& text) { return page.Count(text) > 0; };
    EXPECT_TRUE(has("Curve table"));
    EXPECT_TRUE(has("Rpm"));
    EXPECT_TRUE(has("ms"));
    // Eight points at steps of 10 end at 7 * 10 = 70.
    EXPECT_TRUE(has("70")) << "the last axis label";
    EXPECT_EQ(form.PlotArea().right, form.width() - 20);
    EXPECT_EQ(form.PlotArea().bottom, form.height() - 40);
    EXPECT_EQ(form.PointXs(), screenXs);

    QTemporaryDir dir;
    const QString path = dir.filePath("graph.pdf");
    {
        // The inner block destroys the writer before the size is read, as the PDF is completed
        // only then.
        QPdfWriter pdf(path);
        form.Print(pdf);
    }
    EXPECT_GT(QFile(path).size(), 0);
    EXPECT_EQ(form.PointXs(), screenXs);
}

// OnBreaks takes its axis from a table, so the form has to follow that table's own axis to find
// the parameter to subscribe to, here Rpm.
TEST_F(TTableGraphFormOnline, SubscribesAndLeavesTheLiveParameter)
{
    GraphForm& form = Open(OnBreaks);
    EXPECT_NE(form.LiveHandle(), 0u);
    EXPECT_EQ(readers.calls, std::vector<std::string>{"add 0 0"}) << "the axis table's parameter";
    // A refused removal is reported in a box after the request has been made.
    readers.refuseRemove = true;
    form.close();
    EXPECT_EQ(readers.calls.back(), "remove 0 0");
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Error removing table graph window parameter request"});
}

TEST_F(TTableGraphFormOnline, LiveMarkerSitsOnTheCurve)
{
    Set(OnBreaks, 0, 10);
    Set(OnBreaks, 1, 30);
    Set(OnBreaks, 2, 50);
    Set(OnBreaks, 3, 20);
    // On Curve a live 30 is three steps of 10, so point 3; on OnBreaks a live 20 matches the third
    // value of Breaks, so point 2. Values past the end of the axis, such as 200 against 70, hold
    // the marker at the last point.
    const struct
    {
        int table;
        int raw;
        int point; // the point the marker sits on; -1 the plot's right edge at the last point
    } cases[] = {
        {Curve, 30, 3}, {Curve, 0, 0}, {Curve, 200, -1}, {OnBreaks, 20, 2}, {OnBreaks, 250, -1},
    };
    for (const auto& c : cases) {
        GraphForm& form = Open(c.table);
        PostLive(form, c.raw);
        qyr::ui::DrainPostedMessages();
        ASSERT_TRUE(form.MarkerPoint().has_value()) << c.table << " " << c.raw;
        const int point = c.point < 0 ? int(form.PointXs().size()) - 1 : c.point;
        EXPECT_EQ(*form.MarkerPoint(), At(form, point)) << c.table << " " << c.raw;
        if (c.point < 0) {
            EXPECT_EQ(form.MarkerPoint()->x(), form.PlotArea().right);
        }
        form.close();
        // The next case may open the same table again, so the old form must have left its slot
        // first.
        DeleteClosed();
    }

    // Between two points the marker lies on the straight line joining them.
    GraphForm& form = Open(Curve);
    PostLive(form, 35);
    qyr::ui::DrainPostedMessages();
    ASSERT_TRUE(form.MarkerPoint().has_value());
    // 35 is half way between the axis values 30 and 40; one pixel is allowed for rounding.
    EXPECT_NEAR(form.MarkerPoint()->y(), (At(form, 3).y() + At(form, 4).y()) / 2.0, 1);
}

TEST_F(TTableGraphFormOnline, BurstOfLiveValuesMovesTheMarkerOnceAndItIsErasable)
{
    GraphForm& form = Open(Curve);
    // All three are queued before anything is drained. The form handles them as one update and
    // shows only the latest, 40, which is point 4.
    for (const int raw : {10, 20, 40})
        PostLive(form, raw);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.LiveUpdates(), 1);
    ASSERT_TRUE(form.MarkerPoint().has_value());
    EXPECT_EQ(*form.MarkerPoint(), At(form, 4));

    const QImage plot = form.Plot().convertToFormat(QImage::Format_RGB32);
    QImage image = plot.copy();
    QPainter painter(&image);
    form.DrawLiveMarker(painter);
    EXPECT_NE(image, plot);
    form.DrawLiveMarker(painter);
    painter.end();
    EXPECT_EQ(image, plot);

    // A full drawing forgets the value: the same value draws the marker again.
    form.Refresh();
    EXPECT_FALSE(form.MarkerPoint().has_value());
    // Without the redraw in between, 40 would be the value already shown; here it has to count as
    // a second update.
    PostLive(form, 40);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.LiveUpdates(), 2);
}

TEST_F(TTableGraphFormOnline, LiveMarkerIsRepaintedOnceAFrame)
{
    GraphForm& form = Open(Curve);
    form.show();
    QApplication::processEvents(); // shown and painted once
    // Counting begins only after the first painting, so that one is not mistaken for a live
    // repaint.
    componentstest::PaintCount paints(&form);
    auto* frame =
        form.findChild<qyr::components::FrameRepaint*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(frame, nullptr);
    componentstest::ExpectRepaintedOnceAFrame(*frame, paints, {10, 40},
                                              [&](int raw) { PostLive(form, raw); });
    // Both values moved the marker.
    EXPECT_EQ(form.LiveUpdates(), 2);
}

// Online, a release only queues its writes. The image and the curve keep their old values until
// the link completes them, so the graph does not show cells the ECU has not confirmed.
TEST_F(TTableGraphFormOnline, DragReleaseQueuesOneBatchAndTheCurveWaitsForTheEcu)
{
    GraphForm& form = Open(Curve);
    const std::vector<int> before = form.PointYs();
    const auto xOf = [&](int i) { return form.PointXs()[std::size_t(i)]; };
    form.FormMouseDown(Qt::LeftButton, At(form, 2));
    form.FormMouseMove(QPoint(xOf(3), form.PlotArea().top + 10));
    form.FormMouseUp(Qt::LeftButton, QPoint(xOf(3), form.PlotArea().top + 20));
    ASSERT_EQ(link.queue.size(), 2u);
    EXPECT_EQ(link.begun, std::vector<int>{2}) << "one batch for the whole drag";
    EXPECT_EQ(link.ended, 1);
    EXPECT_EQ(link.queue[0].x, 2);
    EXPECT_EQ(link.queue[1].x, 3);
    EXPECT_EQ(form.PointYs(), before) << "the old points until the ECU answers";
    EXPECT_EQ(Raw(Curve, 2), 40);

    // One completion for each of the two queued cells. The views are then refreshed, and only
    // after that are the points compared again.
    link.CompleteNext();
    link.CompleteNext();
    qyr::model::RefreshTableViews(Curve);
    EXPECT_NE(form.PointYs()[2], before[2]);
    EXPECT_NE(form.PointYs()[3], before[3]);
    EXPECT_EQ(State(Curve, 2), CellState::Changed);
}

TEST_F(TTableGraphFormOnline, ScreenshotWithMixedStatesTheSelectionAndTheLiveMarker)
{
    const int states[] = {CellState::Unchanged,  CellState::Calibrated, CellState::Changed,
                          CellState::Calculated, CellState::Pasted,     CellState::Optimised,
                          CellState::Undone,     CellState::Changed};
    const int raws[] = {20, 45, 60, 90, 120, 110, 80, 70};
    for (int n = 0; n < 8; ++n)
        Set(Curve, n, raws[n], states[n]);
    GraphForm& form = Open(Curve);
    form.SetSelection(2, 4);
    PostLive(form, 35);
    qyr::ui::DrainPostedMessages();
    ASSERT_TRUE(form.MarkerPoint().has_value());
    form.repaint();
    WriteScreenshot(form, "TTableGraphForm");
    // The selection's highlight inverts the curve under it: white over paper turns black.
    const QImage picture = form.Picture();
    const QPoint p3 = At(form, 3);
    EXPECT_NE(picture.pixel(p3), form.Plot().pixel(p3));
    // The readouts follow the current point, 2, with axis value 2 * 10 and raw 60, and not the
    // live value 35 or the end of the selection.
    EXPECT_EQ(form.AxisReadout(), "20");
    EXPECT_EQ(form.ValueReadout(), "60");
}

TEST_F(TTableGraphForm, MouseOverThePlotSelectsTheTablesHelp)
{
    GraphForm& form = Open(Curve);
    // No button was pressed before, so this move is a hover and not part of a drag.
    form.FormMouseMove(QPoint(100, 100));
    EXPECT_EQ(host.helped, std::vector<std::string>{"Curve:2"});
}

TEST_F(TTableGraphForm, MOpensThePopupMenuWithTheEditsAReadOnlyTableAllows)
{
    const struct
    {
        int table;
        bool edits;
    } cases[] = {{Curve, true}, {Locked, false}};
    for (const auto& c : cases) {
        GraphForm& form = Open(c.table);
        // Sent as a real key event to the window, not through FormKeyDown, so the form's own key
        // routing is covered too. Copying and resetting states stay available on the read-only
        // table; calculating does not.
        QTest::keyClick(&form, Qt::Key_M);
        EXPECT_TRUE(form.PopupMenu1->isVisible()) << c.table;
        EXPECT_TRUE(form.Copy->isEnabled());
        EXPECT_EQ(form.Calculate1->isEnabled(), c.edits) << c.table;
        EXPECT_TRUE(form.ResetAllStates1->isEnabled());
        form.PopupMenu1->hide();
    }
}

TEST_F(TTableGraphForm, MenuOperationsActOnTheGraphsSelection)
{
    for (int n = 0; n < 8; ++n)
        Set(Curve, n, 10);
    Set(Curve, 5, 60);
    GraphForm& form = Open(Curve);
    form.SetSelection(1, 5);
    form.Calculate1Click();
    // A straight line from 10 to 60 over the run; the end cells keep value and state.
    const int expected[] = {10, 10, 23, 35, 48, 60, 10};
    for (int n = 0; n < 7; ++n)
        EXPECT_NEAR(Raw(Curve, n), expected[n], 1) << n;
    EXPECT_EQ(State(Curve, 3), CellState::Calculated);
    EXPECT_EQ(State(Curve, 1), CellState::Unchanged);
    EXPECT_EQ(host.changed, 1);
}
