#include "calprog/editors/tests/EditorFixture.h"
#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/editors/tests/ServicesContext.h"

#include "calprog/editors/TMapInfo.h"
#include "calprog/editors/TTableForm.h"
#include "calprog/editors/TableViewState.h"
#include "calprog/editors/ZelkClipbrd.h"
#include "calprog/editors/tests/TextPage.h"

#include "calprog/model/LiveValues.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/services/ProgramHosts.h"
#include "common/components/FrameRepaint.h"
#include "common/components/tests/PaintCount.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/testsupport/KeyBurst.h"
#include "seriallink/SerialLink.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using editfixture::CountingHost;
using editfixture::RecordingReaders;
using editfixture::ScriptedPrompts;
using editfixture::Settings;
using editfixture::TextClipboard;
using qyr::editors::LiveMarkerLook;
using Form = qyr::editors::TTableForm;
using qyr::os::MessageRecorder;
using qyr::os::WindowHandle;
using writes::Byte;
using writes::Word;

using testsupport::TextPage;

namespace {

// The parameter that positions the axes.
constexpr int Rpm = 0;
// Tables.
constexpr int Fuel = 0;        // 8 bytes, axis 0, 10, 20 ... from Rpm
constexpr int Words = 1;       // 4 words, no live parameter
constexpr int Breaks = 2;      // 6 bytes, an axis table positioned by Rpm
constexpr int OnBreaks = 3;    // 4 bytes, axis from Breaks: 6 columns
constexpr int PlainAxis = 4;   // 4 bytes, an axis table without a live parameter
constexpr int OnPlainAxis = 5; // 3 bytes, axis from PlainAxis
constexpr int Long = 6;        // 40 bytes, axis 0, 5, 10 ... from Rpm
constexpr int NoStep = 7;      // axis start and step from options, the step 0
constexpr int WordsLive = 8;   // 4 words, axis from Rpm
constexpr int Locked = 9;      // 4 bytes, read-only, axis from Rpm
constexpr int Big = 10;        // 300 bytes, axis from Rpm
constexpr int MapSites = 11;   // 6 bytes, an axis table positioned by Rpm that only a map uses
// Options.
constexpr int StartOption = 0;
constexpr int StepOption = 1;

std::unique_ptr<Table<Stdcom>> MakeTable(const std::string& name, const Stdcom& at, int count,
                                         int axisKind, int axisIndex, double step = 10,
                                         bool readOnly = false)
{
    TableConst<Stdcom> t;
    t.Com = fixture::Item(name, at);
    t.Com.ReadOnly = readOnly;
    t.Com.Units = "ms";
    t.Count = int16_t(count);
    t.AxisKind = int16_t(axisKind);
    t.AxisIndex = int16_t(axisIndex);
    t.AxisStep = step;
    return std::make_unique<Table<Stdcom>>(t);
}

class TTableForm : public ::testing::Test
{
protected:
    TTableForm()
    {
        qyr::ui::InstallMessagePump();
        qyr::services::Hosts().clipboard = &grid;
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 1024));
        cal.AddParam("Rpm");
        cal.AddOption("Start", Byte(0, 0x00));
        cal.AddOption("Step", Byte(0, 0x01));
        cal.AddTable(MakeTable("Fuel", Byte(0, 0x10), 8, 0, Rpm));
        cal.AddTable(MakeTable("Words", Word(0, 0x20), 4, 0, -1));
        cal.AddTable(MakeTable("Breaks", Byte(0, 0x30), 6, 0, Rpm));
        cal.AddTable(MakeTable("OnBreaks", Byte(0, 0x38), 4, 2, Breaks));
        cal.AddTable(MakeTable("PlainAxis", Byte(0, 0x40), 4, 0, -1));
        cal.AddTable(MakeTable("OnPlainAxis", Byte(0, 0x48), 3, 2, PlainAxis));
        cal.AddTable(MakeTable("Long", Byte(0, 0x80), 40, 0, Rpm, 5));
        // Start and step from the options "Start" and "Step"; the step holds 0.
        cal.AddTable(MakeTable("NoStep", Byte(0, 0x50), 4, 1, Rpm, 1));
        cal.AddTable(MakeTable("WordsLive", Word(0, 0x60), 4, 0, Rpm));
        cal.AddTable(MakeTable("Locked", Byte(0, 0x70), 4, 0, Rpm, 10, true));
        cal.AddTable(MakeTable("Big", Byte(0, 0x100), 300, 0, Rpm, 1));
        cal.AddTable(MakeTable("MapSites", Byte(0, 0x240), 6, 0, Rpm));
        {
            MapConst<Stdcom> m;
            m.Com = fixture::Item("OverSites", Byte(0, 0x250));
            m.XCount = 6;
            m.YCount = 2;
            m.XAxisKind = 2;
            m.XAxisIndex = MapSites;
            cal.AddMap(std::make_unique<Map<Stdcom>>(m));
        }
        cal.Image();
        for (int n = 0; n < 6; ++n) {
            Set(Breaks, n, 10 * n);
            // Well beyond the table's own axis (0, 10, ... 50).
            Set(MapSites, n, 40 * (n + 1));
        }
    }
    ~TTableForm() override { CloseForms(); }
    void CloseForms()
    {
        for (auto& form : forms)
            delete form.data();
        forms.clear();
    }

    void Set(int table, int cell, int raw, int state = CellState::Unchanged)
    {
        ASSERT_TRUE(
            cal.Image().WriteTableCell(*cal.d->GetTable(table), unsigned(cell), raw, state, -1));
    }
    int Raw(int table, int cell)
    {
        int raw = -1;
        cal.Image().ReadTableCell(*cal.d->GetTable(table), unsigned(cell), raw);
        return raw;
    }
    Form& Open(int table)
    {
        auto* form = new Form(table, nullptr, CurrentCalibration(), editfixture::ServicesContext());
        forms.push_back(form);
        form->show();
        return *form;
    }
    // A live value of the Rpm parameter as the link library posts it.
    static void PostLive(const Form& form, int raw)
    {
        ASSERT_NE(form.LiveHandle(), 0u);
        ASSERT_TRUE(qyr::os::PostMessage(form.LiveHandle(), qyr::link::WM_LIVEVALUE, 0, raw));
    }
    int OptionRaw(int option)
    {
        int raw = -1;
        cal.Image().ReadOption(*cal.d->GetOption(option), raw);
        return raw;
    }
    int State(int table, int cell)
    {
        int raw = 0;
        int state = -1;
        cal.Image().ReadTableCell(*cal.d->GetTable(table), unsigned(cell), raw, &state);
        return state;
    }
    // A key on the grid, then what it left queued.
    static void Key(Form& form, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(form.TableGrid, Qt::Key(key), modifiers);
        QCoreApplication::sendPostedEvents();
    }
    static void EditorKey(Form& form, int key)
    {
        QTest::keyClick(form.VEditBox, Qt::Key(key));
        QCoreApplication::sendPostedEvents();
    }
    // The WM_SYNCSELECTION messages queued for the window, taken off its queue.
    static int TakeSyncs(const Form& form)
    {
        int n = 0;
        qyr::os::WindowMessage m;
        while (qyr::os::PeekMessage(m, form.MessageHandle(), qyr::model::WM_SYNCSELECTION,
                                    qyr::model::WM_SYNCSELECTION))
            ++n;
        return n;
    }
    static QImage Row1(Form& form)
    {
        return form.TableGrid->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    Settings settings{"memory:table-view"};
    writes::Calibration cal;
    CountingHost host;
    std::optional<std::string> clipboardText;
    qyr::editors::ZelkClipbrd grid{std::make_unique<TextClipboard>(clipboardText)};
    std::vector<QPointer<Form>> forms;
};

// The table's graph window as the table view sees it: the selections it was given, and
// optionally its own answer to each.
struct RecordingGraph : TableGraphView
{
    explicit RecordingGraph(int table) : entry(TableGraphForm(), table, this) {}
    void Invalidate() override {}
    void Refresh() override { ++refreshed; }
    void Rebuild() override {}
    void SetSelection(int first, int last) override
    {
        selections.push_back({first, last});
        if (echo)
            echo(first, last);
    }
    int refreshed = 0;
    std::vector<std::pair<int, int>> selections;
    std::function<void(int, int)> echo;
    ViewRegistration<TableGraphView> entry;
};

// Online: a link window and the live-data server's recording stand-in.
struct TTableFormOnline : TTableForm
{
    // The windows hold the readers they were given: they go first.
    ~TTableFormOnline() override { CloseForms(); }

    editfixture::BatchLink link;
    RecordingReaders readers;
};

QColor Colour(uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

} // namespace

TEST_F(TTableForm, BuildsItsControlsCaptionAndColumns)
{
    Form& form = Open(Fuel);
    EXPECT_EQ(form.windowTitle().toStdString(), "Fuel table (Table view)");
    EXPECT_EQ(form.Units->text().toStdString(), "ms");
    EXPECT_EQ(form.AxisName->text().toStdString(), "Rpm");
    EXPECT_EQ(form.TableGrid->ColCount(), 8);
    EXPECT_EQ(form.TableGrid->RowCount(), 3);
    EXPECT_FALSE(form.FollowBox->isVisible()); // offline
    EXPECT_FALSE(form.VEditBox->isVisible());
    EXPECT_EQ(qyr::model::TableForm()[Fuel], &form);
    const char* names[] = {"Copy",           "Paste",        "Calculate1",
                           "Change1",        "Function1",    "Setvalue1",
                           "Percentchange1", "Resetstates1", "ResetAllStates1"};
    for (const char* name : names)
        EXPECT_NE(form.PopupMenu1->findChild<QAction*>(name), nullptr) << name;
    EXPECT_EQ(form.Copy->text().toStdString(), "&Copy");
    // Eight 40-pixel columns: the window is as wide as they are, 115 high.
    EXPECT_EQ(form.width(), 320);
    EXPECT_EQ(form.height(), 115);
}

TEST_F(TTableForm, AxisTitleAndColumnsFollowTheAxisTable)
{
    const struct
    {
        int table;
        const char* axisName;
        int columns;
    } cases[] = {
        {OnBreaks, "Breaks (ms)", 6}, // the longer axis table's columns
        {OnPlainAxis, "Site", 3},     // no live parameter: the table's own cells
        {Words, "Site", 4},
    };
    for (const auto& c : cases) {
        Form& form = Open(c.table);
        EXPECT_EQ(form.AxisName->text().toStdString(), c.axisName) << c.table;
        EXPECT_EQ(form.TableGrid->ColCount(), c.columns) << c.table;
        form.close();
    }
}

TEST_F(TTableForm, FineAdjustFollowsTheCellWidthAndTheGraphView)
{
    struct Graph : TableGraphView
    {
        explicit Graph(bool ticked) : ticked(ticked), entry(TableGraphForm(), Words, this) {}
        void Invalidate() override {}
        void Refresh() override {}
        void Rebuild() override {}
        bool FineAdjustTicked() const override { return ticked; }
        bool ticked;
        ViewRegistration<TableGraphView> entry;
    };
    {
        Form& bytes = Open(Fuel);
        EXPECT_TRUE(bytes.FineAdj1->isChecked());
        EXPECT_TRUE(bytes.FineAdj1->isHidden());
        bytes.close();
    }
    for (const bool ticked : {true, false}) {
        Graph graph(ticked);
        Form& words = Open(Words);
        EXPECT_EQ(words.FineAdj1->isChecked(), ticked);
        EXPECT_FALSE(words.FineAdj1->isHidden());
        EXPECT_EQ(words.FineAdjustTicked(), ticked);
        words.close();
    }
    Form& alone = Open(Words);
    EXPECT_FALSE(alone.FineAdj1->isChecked());
}

TEST_F(TTableForm, ColumnBeyondTheShorterTableIsEmptyAndRefusesEdits)
{
    Set(OnBreaks, 3, 9);
    Form& form = Open(OnBreaks);
    EXPECT_TRUE(qyr::editors::TableValueCell(CurrentCalibration(), OnBreaks, 5).empty);
    EXPECT_EQ(qyr::editors::TableValueCell(qyr::model::CurrentCalibration(), OnBreaks, 3).text,
              "9");
    EXPECT_EQ(qyr::editors::TableAxisCell(qyr::model::CurrentCalibration(), OnBreaks, 5).text,
              "50");

    ScriptedPrompts prompts;
    prompts.Answer("7");
    clipboardText = "5";
    form.SetSelection(4, 5);
    form.Setvalue1Click();
    form.PasteClick();
    EXPECT_EQ(host.changed, 0);
    EXPECT_EQ(cal.UndoChanges(), 0);
    // Beyond the table nothing was read either: the axis table is untouched.
    EXPECT_EQ(Raw(Breaks, 4), 40);
}

TEST_F(TTableForm, MenuOperationsActOnTheGridSelection)
{
    Form& form = Open(Fuel);
    clipboardText = "5";
    form.SetSelection(0, 7);
    form.PasteClick();
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(Raw(Fuel, n), 5) << n;
    EXPECT_EQ(host.changed, 1);

    form.CopyClick();
    EXPECT_EQ(clipboardText, "5\t5\t5\t5\t5\t5\t5\t5");

    // The axis row of a computed axis takes none of the value operations.
    form.TableGrid->FocusCell(3, 2);
    form.PopupMenu1Popup();
    EXPECT_FALSE(form.Paste->isEnabled());
    EXPECT_TRUE(form.ResetAllStates1->isEnabled());
    form.TableGrid->FocusCell(3, 0);
    form.PopupMenu1Popup();
    EXPECT_TRUE(form.Paste->isEnabled());
}

TEST_F(TTableForm, ActivationShowsTheTableShortcutsAndFocusesTheGrid)
{
    struct ShortcutHost : CountingHost
    {
        void ShowShortcuts(int kind) override { kinds.push_back(kind); }
        std::vector<int> kinds;
    } shortcuts;
    Form& form = Open(Fuel);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&form, &activate);
    EXPECT_EQ(shortcuts.kinds, std::vector<int>{3});
}

TEST_F(TTableForm, ConnectorRowNeverHoldsTheCursor)
{
    Form& form = Open(Fuel);
    form.TableGrid->FocusCell(2, 1);
    EXPECT_EQ(form.TableGrid->Row(), 0);
    form.TableGrid->FocusCell(2, 2);
    EXPECT_EQ(form.TableGrid->Row(), 2);
}

TEST_F(TTableFormOnline, SubscribesTheLiveParameterAndLeavesOnClose)
{
    Form& form = Open(Fuel);
    EXPECT_TRUE(form.FollowBox->isVisible());
    ASSERT_EQ(readers.added.size(), 1u);
    EXPECT_EQ(readers.added[0].channel, Rpm);
    EXPECT_EQ(readers.added[0].window, form.LiveHandle());
    PostLive(form, 30);
    const WindowHandle handle = form.LiveHandle();
    form.close();
    ASSERT_EQ(readers.removed.size(), 1u);
    EXPECT_EQ(readers.removed[0].window, handle);
    EXPECT_EQ(qyr::model::TableForm()[Fuel], nullptr);
    qyr::os::WindowMessage left;
    EXPECT_FALSE(qyr::os::PeekMessage(left, handle, qyr::link::WM_LIVEVALUE,
                                      qyr::link::WM_LIVEVALUE, false));
}

TEST_F(TTableFormOnline, MarkerOnABreakpointIsALimeCircleWithAPurpleLine)
{
    Form& form = Open(Fuel);
    const QImage before = Row1(form);
    PostLive(form, 30); // breakpoint 3 exactly
    qyr::ui::DrainPostedMessages();
    ASSERT_TRUE(form.LivePosition());
    EXPECT_EQ(form.LivePosition()->site, 3);
    const LiveMarkerLook look = form.MarkerIn(3);
    EXPECT_EQ(look.shape, LiveMarkerLook::Site);
    EXPECT_TRUE(look.circle);
    EXPECT_EQ(look.colour, qyr::editors::MarkerLime);

    const QImage with = Row1(form);
    const QRect cell = form.TableGrid->CellRect(3, 1);
    const int x = cell.left() + look.x;
    // Above the connector's horizontal line, on the paper.
    const int y = cell.top() + cell.height() / 2 - 3;
    EXPECT_EQ(QColor(with.pixel(x - 4, y)), QColor(0, 255, 0));
    // The purple line over the lime circle, through the not-xor pen.
    EXPECT_EQ(QColor(with.pixel(x + 1, y)),
              Colour(~(qyr::editors::MarkerPurple ^ qyr::editors::MarkerLime) & 0xFFFFFF));

    // Drawn again the marker erases itself; a third time it is back.
    QImage again = with;
    {
        QPainter painter(&again);
        form.DrawLiveMarker(painter, 3, cell);
    }
    EXPECT_EQ(again, before);
    {
        QPainter painter(&again);
        form.DrawLiveMarker(painter, 3, cell);
    }
    EXPECT_EQ(again, with);
}

TEST_F(TTableFormOnline, LiveValueBeyondTheVisibleColumnsAndFollowingIt)
{
    Form& form = Open(Long);
    form.resize(200, 115);
    form.FormResize();
    const int lastVisible = form.TableGrid->LeftCol() + form.TableGrid->VisibleColCount() - 1;
    ASSERT_LT(lastVisible, 30);
    PostLive(form, 150); // site 30
    qyr::ui::DrainPostedMessages();
    ASSERT_TRUE(form.LivePosition());
    EXPECT_EQ(form.MarkerIn(lastVisible).shape, LiveMarkerLook::RightTriangle);
    EXPECT_EQ(form.MarkerIn(30).shape, LiveMarkerLook::None);
    EXPECT_EQ(form.TableGrid->LeftCol(), 0);
    // The triangle's inside, near its tip at the right edge of the cell.
    const QRect cell = form.TableGrid->CellRect(lastVisible, 1);
    const QImage row = Row1(form);
    EXPECT_NE(QColor(row.pixel(cell.right() - 3, cell.top() + cell.height() / 2 - 1)),
              QColor(Qt::white));

    // Followed, the grid scrolls to the site and the marker stands on it.
    form.FollowBox->setChecked(true);
    form.Refresh();
    PostLive(form, 150);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.TableGrid->Col(), 30);
    EXPECT_GT(form.TableGrid->LeftCol(), 0);
    EXPECT_EQ(form.MarkerIn(30).shape, LiveMarkerLook::Site);

    // A live value left of the view: the triangle at the first visible column.
    form.FollowBox->setChecked(false);
    PostLive(form, 0);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.MarkerIn(form.TableGrid->LeftCol()).shape, LiveMarkerLook::LeftTriangle);
}

TEST_F(TTableFormOnline, NoPositionDrawsNoMarkerAndDoesNotScroll)
{
    Form& form = Open(NoStep);
    form.FollowBox->setChecked(true);
    form.TableGrid->FocusCell(1, 0);
    const QImage before = Row1(form);
    PostLive(form, 30);
    qyr::ui::DrainPostedMessages();
    EXPECT_FALSE(form.LivePosition());
    for (int col = 0; col < 4; ++col)
        EXPECT_EQ(form.MarkerIn(col).shape, LiveMarkerLook::None);
    EXPECT_EQ(form.TableGrid->Col(), 1);
    EXPECT_EQ(Row1(form), before);
}

TEST_F(TTableFormOnline, BurstOfLiveValuesDrawsTheNewestOnce)
{
    Form& form = Open(Fuel);
    for (const int raw : {10, 20, 50, 40})
        PostLive(form, raw);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.LiveUpdates(), 1);
    ASSERT_TRUE(form.LivePosition());
    EXPECT_EQ(form.LivePosition()->site, 4);
    // The same value again changes nothing; after a refresh it is drawn again.
    PostLive(form, 40);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.LiveUpdates(), 1);
    form.Refresh();
    PostLive(form, 40);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.LiveUpdates(), 2);
}

TEST_F(TTableFormOnline, LiveMarkerIsRepaintedOnceAFrame)
{
    Form& form = Open(Fuel);
    form.show();
    QApplication::processEvents(); // shown and painted once
    QWidget* cells = form.TableGrid->viewport();
    componentstest::PaintCount paints(cells);
    auto* frame = cells->findChild<qyr::components::FrameRepaint*>();
    ASSERT_NE(frame, nullptr);
    componentstest::ExpectRepaintedOnceAFrame(*frame, paints, {10, 50},
                                              [&](int raw) { PostLive(form, raw); });
    // Both values moved the marker.
    EXPECT_EQ(form.LiveUpdates(), 2);
}

// A moved marker repaints where it was and where it is, not its whole row: the row of a wide
// table costs far more a frame than the marker. What it leaves shows as freshly drawn, and a
// value that moves nothing repaints nothing.
TEST_F(TTableFormOnline, AMovedMarkerRepaintsWhereItWasAndIsAlone)
{
    Form& form = Open(Fuel);
    form.show();
    QApplication::processEvents();
    QWidget* cells = form.TableGrid->viewport();
    auto* frame = cells->findChild<qyr::components::FrameRepaint*>();
    ASSERT_NE(frame, nullptr);
    PostLive(form, 10); // site 1
    qyr::ui::DrainPostedMessages();
    frame->Flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);

    componentstest::PaintCount paints(cells);
    PostLive(form, 32); // site 3, a little past it: a circle reaching right
    qyr::ui::DrainPostedMessages();
    frame->Flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(paints.count, 1);
    const auto cell = [&](int col) { return form.TableGrid->CellRect(col, 1); };
    const auto covers = [&](const QRect& r) {
        return QRegion(r).subtracted(paints.region).isEmpty();
    };
    EXPECT_TRUE(covers(cell(1))) << "where it was";
    EXPECT_TRUE(covers(cell(3))) << "where it is";
    EXPECT_FALSE(covers(cell(0))) << "at most the edge a circle can reach";
    for (const int col : {5, 6, 7})
        EXPECT_FALSE(paints.region.intersects(cell(col))) << col;
    EXPECT_FALSE(paints.region.intersects(form.TableGrid->CellRect(1, 0))) << "no value cell";

    PostLive(form, 32);
    qyr::ui::DrainPostedMessages();
    frame->Flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(paints.count, 1) << "a value that moved nothing repainted";

    // Nothing stale: what the frames left on the screen is what a whole repaint paints.
    const QPoint at = cells->mapTo(&form, QPoint());
    const QImage onScreen =
        form.screen()
            ->grabWindow(form.winId(), at.x(), at.y(), cells->width(), cells->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(onScreen, Row1(form));
}

// With the program's message pump the values wait for its frame instead of waking the UI thread
// each; the marker moves to the newest as it ends. Only posted events are sent: no timer runs.
TEST_F(TTableFormOnline, WithThePumpValuesWaitForItsFrameAndMoveTheMarkerAsItEnds)
{
    qyr::ui::InstallMessagePump();
    Form& form = Open(Fuel);
    QCoreApplication::sendPostedEvents(); // the pump's first wake-up
    qyr::ui::EndPacedFrame();
    for (const int raw : {10, 20, 30, 50, 40}) {
        PostLive(form, raw);
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(form.LiveUpdates(), 0);
    EXPECT_FALSE(form.LivePosition());
    qyr::ui::EndPacedFrame();
    EXPECT_EQ(form.LiveUpdates(), 1);
    ASSERT_TRUE(form.LivePosition());
    EXPECT_EQ(form.LivePosition()->site, 4);
    qyr::ui::RemoveMessagePump();
}

TEST_F(TTableFormOnline, AxisTableFindsTheLiveValueAmongItsOwnValues)
{
    Form& form = Open(Breaks);
    EXPECT_TRUE(form.Setup().isAxisTable);
    PostLive(form, 21); // between 20 and 30, nearer 20
    qyr::ui::DrainPostedMessages();
    ASSERT_TRUE(form.LivePosition());
    EXPECT_EQ(form.LivePosition()->site, 2);
    EXPECT_NEAR(form.LivePosition()->fraction, 0.1f, 1e-4f);
}

// A site table that only maps take their axis from (the demo's "RPM Sites") is placed by its own
// values too, not by its own axis, where every engine speed lies beyond the last column.
TEST_F(TTableFormOnline, AxisTableOfMapsOnlyFindsTheLiveValueAmongItsOwnValues)
{
    Form& form = Open(MapSites);
    ASSERT_TRUE(form.Setup().isAxisTable);
    const struct
    {
        int raw;
        int site;
        float fraction;
    } cases[] = {{128, 2, 0.2f}, {232, 5, -0.2f}, {40, 0, 0.0f}, {184, 4, -0.4f}};
    for (const auto& c : cases) {
        PostLive(form, c.raw);
        qyr::ui::DrainPostedMessages();
        ASSERT_TRUE(form.LivePosition()) << c.raw;
        EXPECT_EQ(form.LivePosition()->site, c.site) << c.raw;
        EXPECT_NEAR(form.LivePosition()->fraction, c.fraction, 1e-4f) << c.raw;
    }
}

TEST_F(TTableFormOnline, EditsUntickFollowAndShowOnlyWhatTheEcuAnswered)
{
    Form& form = Open(Fuel);
    form.FollowBox->setChecked(true);
    clipboardText = "5";
    form.SetSelection(0, 7);
    form.PasteClick();
    EXPECT_FALSE(form.FollowBox->isChecked());
    ASSERT_EQ(link.queue.size(), 8u);
    EXPECT_EQ(qyr::editors::TableValueCell(qyr::model::CurrentCalibration(), Fuel, 0).text, "0");
    link.CompleteNext();
    form.Refresh();
    EXPECT_EQ(qyr::editors::TableValueCell(qyr::model::CurrentCalibration(), Fuel, 0).text, "5");
    EXPECT_EQ(qyr::editors::TableValueCell(qyr::model::CurrentCalibration(), Fuel, 1).text, "0");
}

TEST_F(TTableForm, PrintsAsManyRowsAPageAsFitAndOneOnASmallPage)
{
    Form& form = Open(Fuel);
    QTemporaryDir dir;
    const struct
    {
        QPageSize size;
        int minPages;
        int maxPages;
    } cases[] = {
        {QPageSize(QPageSize::A4), 1, 1},                         // the 8 rows fit
        {QPageSize(QSizeF(60, 40), QPageSize::Millimeter), 8, 8}, // no room: a row a page
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath("table.pdf");
        {
            QPdfWriter pdf(path);
            pdf.setPageSize(c.size);
            pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
            form.Print(pdf);
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const int pages = int(bytes.count("/Type /Page\n")) + int(bytes.count("/Type /Page\r"));
        EXPECT_GE(pages, c.minPages);
        EXPECT_LE(pages, c.maxPages);
    }
}

TEST_F(TTableForm, PrintedPagesCarryTheHeadingAndEveryValue)
{
    for (int n = 0; n < 8; ++n)
        Set(Fuel, n, 11 * n);
    Form& form = Open(Fuel);
    const struct
    {
        int height; // 300 dpi
        int pages;
    } cases[] = {{3508, 1}, {400, 8}};
    for (const auto& c : cases) {
        TextPage page(2480, c.height);
        form.PrintOn(page, [&page] { return page.NewPage(); });
        EXPECT_EQ(page.page + 1, c.pages) << c.height;
        EXPECT_EQ(page.Count("Fuel Table"), c.pages) << c.height;
        EXPECT_EQ(page.Count("Rpm"), c.pages) << c.height;
        for (int n = 0; n < 8; ++n)
            EXPECT_EQ(page.Count(std::to_string(11 * n)), 1) << n;
        // On one page the rows go down in cell order.
        if (c.pages == 1) {
            double y = 0;
            for (int n = 0; n < 8; ++n) {
                const auto at = std::find_if(page.texts.begin(), page.texts.end(), [&](auto& t) {
                    return t.text == std::to_string(11 * n);
                });
                ASSERT_NE(at, page.texts.end());
                EXPECT_GT(at->at.y(), y) << n;
                y = at->at.y();
            }
        }
    }
}

TEST(TableViewState, PrintPlanTakesAtLeastOneRowAPage)
{
    const struct
    {
        int pageHeight, textHeight, dpi, cells;
        int rowsPerPage, pages;
    } cases[] = {
        {3300, 50, 300, 100, 34, 3}, // t = 80: 41 rows less the 7 of the heading
        {3300, 50, 300, 34, 34, 1},
        {400, 50, 300, 10, 1, 10}, // 5 rows high: no room, one row a page
        {0, 0, 0, 3, 1, 3},
        {3300, 50, 300, 0, 34, 1},
    };
    for (const auto& c : cases) {
        const auto plan =
            qyr::editors::TablePrintPlanFor(c.pageHeight, c.textHeight, c.dpi, c.cells);
        EXPECT_EQ(plan.rowsPerPage, c.rowsPerPage) << c.pageHeight;
        EXPECT_EQ(plan.pages, c.pages) << c.pageHeight;
    }
}

TEST(TableViewState, MarkerColourFollowsTheDistanceFromTheSite)
{
    using qyr::editors::LiveMarkerFor;
    const struct
    {
        int site;
        float fraction;
        uint32_t colour;
        bool circle;
    } cases[] = {
        {3, 0.0f, qyr::editors::MarkerLime, true},
        {3, -0.2f, qyr::editors::MarkerYellow, true},
        {3, 0.3f, qyr::editors::MarkerRed, false},
        {3, -0.45f, qyr::editors::MarkerBlack, false},
        {0, -0.45f, qyr::editors::MarkerYellow, true}, // beyond the first breakpoint
        {7, 0.4f, qyr::editors::MarkerYellow, true},   // beyond the last
    };
    for (const auto& c : cases) {
        const LiveMarkerLook look = LiveMarkerFor({c.site, c.fraction}, c.site, 8, 0, 7, 40);
        EXPECT_EQ(look.shape, LiveMarkerLook::Site) << c.fraction;
        EXPECT_EQ(look.colour, c.colour) << c.site << " " << c.fraction;
        EXPECT_EQ(look.circle, c.circle) << c.fraction;
        EXPECT_EQ(look.x, int((c.fraction + 0.5f) * 40)) << c.fraction;
    }
}

TEST(TableViewState, LayoutFitsTheColumnsOrScrolls)
{
    const auto wide = qyr::editors::TableLayoutFor(450, 40, 8, 24, 16);
    EXPECT_FALSE(wide.scrollBar);
    EXPECT_EQ(wide.clientWidth, 320);
    EXPECT_EQ(wide.clientHeight, 115);
    const auto narrow = qyr::editors::TableLayoutFor(200, 40, 40, 24, 16);
    EXPECT_TRUE(narrow.scrollBar);
    EXPECT_EQ(narrow.clientWidth, 200);
    EXPECT_EQ(narrow.clientHeight, 131);
    EXPECT_EQ(narrow.controlsTop, 112);
    EXPECT_EQ(narrow.maxClientWidth, 1600);
    const auto one = qyr::editors::TableLayoutFor(450, 40, 1, 24, 16);
    EXPECT_EQ(one.clientWidth, 100);
}

TEST_F(TTableFormOnline, ScreenshotWithMixedStatesAndTheLiveMarker)
{
    const int states[] = {CellState::Unchanged,  CellState::Calibrated, CellState::Changed,
                          CellState::Calculated, CellState::Pasted,     CellState::Optimised,
                          CellState::Undone,     CellState::Changed};
    for (int n = 0; n < 8; ++n)
        Set(Fuel, n, 20 + 7 * n, states[n]);
    Form& form = Open(Fuel);
    form.SetSelection(2, 3);
    PostLive(form, 52);
    qyr::ui::DrainPostedMessages();
    form.repaint();
    WriteScreenshot(form, "TTableForm");
    // Each cell's state colour shows in its text; the selected ones are drawn inverse.
    const QImage image = form.TableGrid->viewport()->grab().toImage();
    const QRect pasted = form.TableGrid->CellRect(4, 0);
    EXPECT_EQ(QColor(image.pixel(pasted.left() + 2, pasted.top() + 2)), QColor(Qt::white));
    const QRect selected = form.TableGrid->CellRect(3, 0);
    EXPECT_EQ(QColor(image.pixel(selected.left() + 2, selected.top() + 2)),
              Colour(qyr::model::Services().cellColours.state[CellState::Calculated]));
}

TEST_F(TTableForm, TypedAxisValueSetsTheStartOrTheStepOption)
{
    const struct
    {
        int start; // raw value of the start option
        int column;
        const char* typed;
        int option;
        int expected;
    } cases[] = {
        {0, 3, "30", StepOption, 10},
        {6, 3, "30", StepOption, 8}, // (30 - 6) / 3
        {0, 0, "7", StartOption, 7},
        {0, 1, "12", StepOption, 12},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(cal.Image().WriteOption(*cal.d->GetOption(StartOption), c.start, StartOption));
        ASSERT_TRUE(cal.Image().WriteOption(*cal.d->GetOption(StepOption), 1, StepOption));
        Form& form = Open(NoStep);
        form.TableGrid->FocusCell(c.column, 0);
        Key(form, Qt::Key_Down); // a computed axis: Down reaches the axis row
        ASSERT_EQ(form.TableGrid->Row(), 2);
        for (const char* k = c.typed; *k; ++k)
            k == c.typed ? Key(form, *k) : EditorKey(form, *k);
        EXPECT_EQ(form.VEditBox->text().toStdString(), c.typed);
        EditorKey(form, Qt::Key_Return);
        EXPECT_EQ(OptionRaw(c.option), c.expected) << c.column << " " << c.typed;
        EXPECT_FALSE(form.VEditBox->isVisible());
        form.close();
    }
}

TEST_F(TTableForm, AltArrowCopiesOneValueAlongTheRow)
{
    const struct
    {
        int table;
        int row;
        int from;
        int key;
        int written; // the table the copies land in
        std::vector<int> cells;
    } cases[] = {
        {Fuel, 0, 2, Qt::Key_Right, Fuel, {3, 4, 5}},
        {Fuel, 0, 5, Qt::Key_Left, Fuel, {4, 3, 2}},
        {OnBreaks, 2, 1, Qt::Key_Right, Breaks, {2, 3, 4}}, // the axis table's cells
    };
    for (const auto& c : cases) {
        for (int n = 0; n < 6; ++n)
            Set(c.written, n, 10 + n);
        Form& form = Open(c.table);
        form.TableGrid->FocusCell(c.from, c.row);
        const int value = Raw(c.written, c.from);
        const int beyond = c.cells.back() + (c.key == Qt::Key_Right ? 1 : -1);
        const int beyondValue = Raw(c.written, beyond);
        for (int n = 0; n < 3; ++n)
            Key(form, c.key, Qt::AltModifier);
        EXPECT_TRUE(form.CopyRunActive());
        EXPECT_EQ(form.TableGrid->Col(), c.cells.back());
        for (const int cell : c.cells) {
            EXPECT_EQ(Raw(c.written, cell), value) << c.table << " " << cell;
            EXPECT_EQ(State(c.written, cell), CellState::Changed) << cell;
        }
        // A plain arrow ends the run and copies nothing.
        Key(form, c.key);
        EXPECT_FALSE(form.CopyRunActive());
        EXPECT_EQ(Raw(c.written, beyond), beyondValue);
        form.close();
    }
}

TEST_F(TTableForm, ArrowsChangeRowsAsTheAxisAllows)
{
    const struct
    {
        int table;
        int row;
        int key;
        int expectedRow;
    } cases[] = {
        {OnBreaks, 0, Qt::Key_Down, 0}, // an axis table's row: Down does nothing
        {Fuel, 0, Qt::Key_Down, 2},     // over the connector row
        {Fuel, 2, Qt::Key_Up, 0},
        {OnBreaks, 2, Qt::Key_Up, 0},
    };
    for (const auto& c : cases) {
        Form& form = Open(c.table);
        form.TableGrid->FocusCell(1, c.row);
        Key(form, c.key);
        EXPECT_EQ(form.TableGrid->Row(), c.expectedRow) << c.table << " " << c.key;
        EXPECT_EQ(form.TableGrid->Col(), 1);
        form.close();
    }
    EXPECT_EQ(host.changed, 0);
}

TEST_F(TTableForm, KeysTypedInOneBurstAreWrittenAsTyped)
{
    const struct
    {
        int table;
        int cell;
        const char* typed;
        int raw;
    } cases[] = {
        {Fuel, 3, "123\r", 123},
        {Fuel, 0, "7\r", 7},
        {Words, 2, "4321\r", 4321},
    };
    for (const auto& c : cases) {
        Set(c.table, c.cell, 42);
        Form& form = Open(c.table);
        form.TableGrid->FocusCell(c.cell, 0);
        form.TableGrid->setFocus();
        ASSERT_EQ(form.focusWidget(), form.TableGrid) << c.typed;
        qyr::ui::test::TypeBurst(form, c.typed);
        QApplication::processEvents();
        EXPECT_EQ(Raw(c.table, c.cell), c.raw) << c.table << " " << c.typed;
        EXPECT_FALSE(form.Editing()) << c.typed;
    }
}

TEST_F(TTableForm, DigitOpensTheEditorEnterWritesAndEscapeRestores)
{
    Set(Fuel, 3, 42);
    RecordingGraph graph(Fuel);
    Form& form = Open(Fuel);
    form.TableGrid->FocusCell(3, 0);

    Key(form, Qt::Key_5);
    EXPECT_TRUE(form.VEditBox->isVisible());
    EXPECT_TRUE(form.Editing());
    EXPECT_EQ(form.VEditBox->text().toStdString(), "5"); // the old text was replaced
    EditorKey(form, Qt::Key_Escape);
    EXPECT_FALSE(form.VEditBox->isVisible());
    EXPECT_FALSE(form.Editing());
    EXPECT_EQ(form.VEditBox->text().toStdString(), "42");
    EXPECT_EQ(Raw(Fuel, 3), 42);
    EXPECT_EQ(host.changed, 0);

    Key(form, Qt::Key_5);
    const int refreshed = graph.refreshed;
    EditorKey(form, Qt::Key_Enter);
    EXPECT_EQ(Raw(Fuel, 3), 5);
    EXPECT_EQ(State(Fuel, 3), CellState::Changed);
    EXPECT_EQ(host.changed, 1);
    EXPECT_GT(graph.refreshed, refreshed);
    EXPECT_FALSE(form.VEditBox->isVisible());
    EXPECT_EQ(qyr::editors::TableValueCell(qyr::model::CurrentCalibration(), Fuel, 3).text, "5");

    // The sign keys of the editor; letters of other windows are dropped.
    Key(form, Qt::Key_7);
    EditorKey(form, Qt::Key_Minus);
    EXPECT_EQ(form.VEditBox->text().toStdString(), "-7");
    EditorKey(form, Qt::Key_Plus);
    EditorKey(form, Qt::Key_K);
    EXPECT_EQ(form.VEditBox->text().toStdString(), "7");
}

// A minus before digits on the grid is the value's sign: "-5" and Return goes to the cell as
// typed (here refused, the table holding no sign), never a step and then 5. A minus alone steps
// once the next key is no digit or the time for one has passed.
TEST_F(TTableForm, AMinusBeforeDigitsIsTheSignAndAloneAStep)
{
    MessageRecorder boxes;
    Form& form = Open(Fuel);
    Set(Fuel, 3, 40);
    form.TableGrid->FocusCell(3, 0);
    form.TableGrid->setFocus();
    for (const Qt::KeyboardModifiers pad : {Qt::NoModifier, Qt::KeypadModifier}) {
        Key(form, Qt::Key_Minus, pad);
        EXPECT_TRUE(form.MinusHeld());
        EXPECT_EQ(Raw(Fuel, 3), 40);
        Key(form, Qt::Key_5, pad);
        EXPECT_FALSE(form.MinusHeld());
        EXPECT_EQ(form.VEditBox->text().toStdString(), "-5");
        EditorKey(form, Qt::Key_Return);
        EXPECT_EQ(Raw(Fuel, 3), 40);
        EXPECT_EQ(host.changed, 0);
        EXPECT_FALSE(form.Editing());
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("-5 is out of range"), std::string::npos)
            << boxes.Boxes()[0].text;
        boxes.Clear();
    }

    Key(form, Qt::Key_Minus);
    EXPECT_EQ(Raw(Fuel, 3), 40);
    form.HeldMinusTimerTimer();
    EXPECT_EQ(Raw(Fuel, 3), 39);
    Key(form, Qt::Key_Minus, Qt::KeypadModifier);
    Key(form, Qt::Key_Right);
    EXPECT_EQ(Raw(Fuel, 3), 38);
    EXPECT_EQ(form.TableGrid->Col(), 4);
    EXPECT_FALSE(form.MinusHeld());
}

// A quick typist's "1500.5" and Return: the refused point leaves "1500" in the box, and the
// fraction's digits are refused with it, so the entry is refused whole (never 15005, never a
// silent 1500) and nothing reaches the calibration or the link. A value beyond what the item
// holds is refused with its range instead of being written as the nearest limit. Whole values
// within the range, the limits themselves included, are written as typed.
TEST_F(TTableForm, APointOrAValueBeyondTheItemInAWholeNumberCellWritesNothing)
{
    // Named with the entry as typed, not the digits the editor kept.
    const auto point = [](const char* typed) {
        return "\"" + std::string(typed) +
               "\" cannot be taken: Whole numbers only: a decimal point cannot be typed here. "
               "Nothing was written.";
    };
    const struct
    {
        const char* typed;
        int raw;          // the cell after Return
        std::string box;  // empty: none
        const char* left; // the editor's text before Return
    } cases[] = {
        {"1500.5\r", 42, point("1500.5"), "1500"},
        {"1200.5\r", 42, point("1200.5"), "1200"},
        {"9.\r", 42, point("9."), "9"},
        {"70000\r", 42, "70000 is out of range: Words takes 0 to 65535 ms. Nothing was written.",
         "70000"},
        {"1500\r", 1500, "", nullptr},
        {"65535\r", 65535, "", nullptr},
        {"0\r", 0, "", nullptr},
    };
    MessageRecorder boxes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        boxes.Clear();
        Set(Words, 1, 42);
        const int changes = cal.UndoChanges();
        Form& form = Open(Words);
        form.TableGrid->FocusCell(1, 0);
        form.TableGrid->setFocus();
        qyr::ui::test::TypeBurst(form, c.typed);
        QApplication::processEvents();
        EXPECT_EQ(Raw(Words, 1), c.raw);
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.Boxes().empty());
            EXPECT_FALSE(form.Editing());
            CloseForms();
            continue;
        }
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, c.box);
        EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Warning);
        EXPECT_EQ(cal.UndoChanges(), changes);
        // The editor is closed on the cell's value, so the next digits typed are a new entry:
        // "1450" gives 1450, not the refused text with 1450 inside it.
        EXPECT_FALSE(form.Editing());
        EXPECT_EQ(form.VEditBox->text().toStdString(), "42");
        qyr::ui::test::TypeBurst(form, "1450\r");
        QApplication::processEvents();
        EXPECT_EQ(Raw(Words, 1), 1450);
        EXPECT_EQ(boxes.Boxes().size(), 1u);
        CloseForms();
    }
}

TEST_F(TTableForm, UnreadableEntryWritesNothingAndKeepsTheEditor)
{
    Set(Fuel, 2, 42);
    MessageRecorder boxes;
    Form& form = Open(Fuel);
    form.TableGrid->FocusCell(2, 0);
    const struct
    {
        int opening;
        int typed;
        const char* text;
    } cases[] = {
        {Qt::Key_Delete, Qt::Key_Minus, "-"}, // a lone sign
        {Qt::Key_Delete, 0, ""},              // an empty box
    };
    for (const auto& c : cases) {
        boxes.Clear();
        Key(form, c.opening);
        if (c.typed)
            EditorKey(form, c.typed);
        ASSERT_EQ(form.VEditBox->text().toStdString(), c.text);
        EditorKey(form, Qt::Key_Return);
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.text;
        EXPECT_EQ(boxes.Boxes()[0].text, (c.text[0] ? "\"" + std::string(c.text) + "\" is no number"
                                                    : std::string("The box is empty")) +
                                             ": type a whole number. Nothing was written.");
        EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
        EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Warning);
        // The editor is back on the cell's value: nothing refused is left behind.
        EXPECT_FALSE(form.Editing());
        EXPECT_EQ(form.VEditBox->text().toStdString(), "42");
        EXPECT_EQ(Raw(Fuel, 2), 42);
        EXPECT_EQ(cal.UndoChanges(), 0);
    }
}

TEST_F(TTableFormOnline, LetterKeysTickTheirOwnBoxOnly)
{
    Form& form = Open(WordsLive);
    ASSERT_FALSE(form.FollowBox->isHidden());
    ASSERT_FALSE(form.FineAdj1->isHidden());
    const struct
    {
        int key;
        bool fine;
        bool follow;
    } steps[] = {
        {Qt::Key_F, true, false}, {Qt::Key_Space, true, true},   {Qt::Key_F, true, true},
        {Qt::Key_R, false, true}, {Qt::Key_Space, false, false},
    };
    for (const auto& s : steps) {
        Key(form, s.key);
        EXPECT_EQ(form.FineAdj1->isChecked(), s.fine) << s.key;
        EXPECT_EQ(form.FollowBox->isChecked(), s.follow) << s.key;
    }
    // A byte table's Fine Adjust stays ticked and hidden.
    Form& bytes = Open(Fuel);
    Key(bytes, Qt::Key_R);
    EXPECT_TRUE(bytes.FineAdj1->isChecked());
}

// While the link has lost its ECU "Follow ECU" is not offered, by box or key, and the marker of
// the last site read is gone; both come back, ticked as before, when the ECU answers again.
TEST_F(TTableFormOnline, WhileTheEcuIsLostFollowEcuIsNotOffered)
{
    Form& form = Open(Fuel);
    PostLive(form, 30); // breakpoint 3 exactly
    qyr::ui::DrainPostedMessages();
    ASSERT_EQ(form.MarkerIn(3).shape, LiveMarkerLook::Site);
    Key(form, Qt::Key_Space);
    ASSERT_TRUE(form.FollowBox->isChecked());
    qyr::model::SetLiveLinkLost(true);
    EXPECT_FALSE(form.FollowBox->isEnabled());
    EXPECT_EQ(form.MarkerIn(3).shape, LiveMarkerLook::None);
    Key(form, Qt::Key_Space);
    EXPECT_TRUE(form.FollowBox->isChecked()) << "the key changes nothing";
    qyr::model::SetLiveLinkLost(false);
    EXPECT_TRUE(form.FollowBox->isEnabled());
    EXPECT_EQ(form.MarkerIn(3).shape, LiveMarkerLook::Site);
    Key(form, Qt::Key_Space);
    EXPECT_FALSE(form.FollowBox->isChecked());
}

TEST_F(TTableForm, ZTogglesTheColumnWidth)
{
    Form& form = Open(Fuel);
    const int widths[] = {40, 64, 40};
    for (const int width : widths) {
        Key(form, Qt::Key_Z);
        EXPECT_EQ(form.TableGrid->DefaultColWidth(), width);
    }
    EXPECT_TRUE(form.GetNarrowColumns());
    EXPECT_EQ(form.width(), 320);
}

TEST_F(TTableForm, PlusStepsAtEveryKeyDownOfAHeldKey)
{
    for (int n = 0; n < 8; ++n)
        Set(Fuel, n, 10);
    Form& form = Open(Fuel);
    form.SetSelection(1, 2);
    const int steps = cal.Image().GetUndo().StepCount();
    for (int n = 0; n < 3; ++n) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, "+", n > 0);
        QApplication::sendEvent(form.TableGrid, &press);
    }
    EXPECT_EQ(Raw(Fuel, 1), 13);
    EXPECT_EQ(Raw(Fuel, 2), 13);
    EXPECT_EQ(Raw(Fuel, 0), 10);
    EXPECT_EQ(cal.Image().GetUndo().StepCount(), steps + 3);
    // Ctrl steps by ten; the axis row of a computed axis with a constant step takes nothing.
    Key(form, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(Raw(Fuel, 1), 3);
}

TEST_F(TTableForm, ReadOnlyTableRefusesEveryWritingKey)
{
    for (int n = 0; n < 4; ++n)
        Set(Locked, n, 20 + n);
    MessageRecorder boxes;
    Form& form = Open(Locked);
    const struct
    {
        int key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {Qt::Key_5, Qt::NoModifier},          {Qt::Key_Delete, Qt::NoModifier},
        {Qt::Key_Right, Qt::AltModifier},     {Qt::Key_Plus, Qt::NoModifier},
        {Qt::Key_Minus, Qt::ControlModifier},
    };
    for (const auto& k : keys) {
        boxes.Clear();
        form.TableGrid->FocusCell(1, 0);
        Key(form, k.key, k.modifiers);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{qyr::editors::TableReadOnlyText})
            << k.key;
        EXPECT_FALSE(form.VEditBox->isVisible()) << k.key;
    }
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(Raw(Locked, n), 20 + n);
    EXPECT_EQ(cal.UndoChanges(), 0);
    form.PopupMenu1Popup();
    EXPECT_TRUE(form.Copy->isEnabled());
    EXPECT_FALSE(form.Paste->isEnabled());
    EXPECT_TRUE(form.Resetstates1->isEnabled());
}

TEST_F(TTableForm, CopyOnAComputedAxisRowCopiesNothing)
{
    Form& form = Open(Fuel);
    clipboardText = "untouched";
    form.TableGrid->FocusCell(2, 2);
    form.PopupMenu1Popup();
    EXPECT_FALSE(form.Copy->isEnabled());
    form.CopyClick(); // as the Edit menu reaches it
    EXPECT_EQ(clipboardText, "untouched");
}

TEST(TableViewState, PopupFollowsTheRowTheAxisAndTheReadOnlyFlags)
{
    writes::Calibration cal;
    cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 64));
    cal.AddParam("Rpm");
    cal.AddTable(MakeTable("Values", Byte(0, 0x00), 4, 0, Rpm));
    cal.AddTable(MakeTable("Axis", Byte(0, 0x10), 4, 0, -1, 1, true));
    cal.AddTable(MakeTable("OnAxis", Byte(0, 0x20), 4, 2, 1));
    cal.AddTable(MakeTable("OnFree", Byte(0, 0x30), 4, 2, 0));
    cal.Image();
    const struct
    {
        int table;
        bool axisRow;
        bool copy;
        bool edits;
    } cases[] = {
        {0, false, true, true},  {0, true, false, false}, // a computed axis
        {1, false, true, false},                          // read-only
        {2, false, true, true},  {2, true, true, false},  // its axis table is read-only
        {3, true, true, true},
    };
    for (const auto& c : cases) {
        const auto state =
            qyr::editors::TablePopupFor(qyr::model::CurrentCalibration(), c.table, c.axisRow);
        EXPECT_EQ(state.copy, c.copy) << c.table << " " << c.axisRow;
        EXPECT_EQ(state.edits, c.edits) << c.table << " " << c.axisRow;
        EXPECT_TRUE(state.resets);
    }
}

TEST_F(TTableForm, SelectionChangePostsOneSyncAndTheGraphTakesIt)
{
    RecordingGraph graph(Fuel);
    Form& form = Open(Fuel);
    form.TableGrid->FocusCell(2, 0);
    qyr::ui::DrainPostedMessages();
    graph.selections.clear();

    // Three changes before the window handles its messages: one message, which reads the
    // selection as it then is.
    for (int n = 0; n < 3; ++n)
        QTest::keyClick(form.TableGrid, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(form.Selection().first, 2);
    EXPECT_EQ(form.Selection().last, 5);
    EXPECT_EQ(TakeSyncs(form), 1);
    form.OnSelectionSync();
    EXPECT_EQ(graph.selections, (std::vector<std::pair<int, int>>{{2, 5}}));

    // The same columns again, drawn or keyed: nothing to tell.
    form.repaint();
    Key(form, Qt::Key_Shift);
    EXPECT_EQ(TakeSyncs(form), 0);
}

TEST_F(TTableForm, GraphSelectionIsTakenAndTheExchangeSettles)
{
    RecordingGraph graph(Fuel);
    Form& form = Open(Fuel);
    qyr::ui::DrainPostedMessages();
    graph.selections.clear();
    // The graph answers each selection with its own, as a view that follows would.
    graph.echo = [&form](int first, int last) { form.SetSelection(first, last); };

    form.SetSelection(4, 7);
    EXPECT_EQ(form.Selection().first, 4);
    EXPECT_EQ(form.Selection().last, 7);
    form.repaint();
    qyr::ui::DrainPostedMessages();
    EXPECT_TRUE(graph.selections.empty());

    // A change on the table side goes over once and comes back as no change.
    QTest::keyClick(form.TableGrid, Qt::Key_Left);
    for (int n = 0; n < 5; ++n)
        qyr::ui::DrainPostedMessages();
    const int col = form.TableGrid->Col();
    EXPECT_EQ(graph.selections, (std::vector<std::pair<int, int>>{{col, col}}));
    EXPECT_EQ(TakeSyncs(form), 0);
}

TEST_F(TTableForm, MousePressSelectsACellAndEndsTheEditorButNotOnTheConnectorRow)
{
    Form& form = Open(Fuel);
    form.TableGrid->FocusCell(2, 0);
    Key(form, Qt::Key_4);
    ASSERT_TRUE(form.VEditBox->isVisible());
    QWidget* viewport = form.TableGrid->viewport();

    QTest::mouseClick(viewport, Qt::LeftButton, {}, form.TableGrid->CellRect(5, 1).center());
    EXPECT_TRUE(form.VEditBox->isVisible());
    EXPECT_EQ(form.TableGrid->Col(), 2);

    QTest::mouseClick(viewport, Qt::LeftButton, {}, form.TableGrid->CellRect(5, 0).center());
    EXPECT_FALSE(form.VEditBox->isVisible());
    EXPECT_FALSE(form.Editing());
    EXPECT_EQ(form.TableGrid->Col(), 5);
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier,
                      form.TableGrid->CellRect(7, 0).center());
    EXPECT_EQ(form.Selection().first, 5);
    EXPECT_EQ(form.Selection().last, 7);
    EXPECT_EQ(TakeSyncs(form), 1);
    EXPECT_EQ(cal.UndoChanges(), 0);

    // The right button moves a single cell to the clicked one, for the popup; a range stays.
    form.TableGridMouseDown(Qt::RightButton, QPoint(1, 0));
    EXPECT_EQ(form.Selection().first, 5);
    form.TableGrid->FocusCell(3, 0);
    form.TableGridMouseDown(Qt::RightButton, QPoint(6, 2));
    EXPECT_EQ(form.TableGrid->Col(), 6);
    EXPECT_EQ(form.TableGrid->Row(), 2);
}

TEST_F(TTableForm, SKeyShowsTheGraphViewAndSendsItTheSelection)
{
    struct GraphHost : CountingHost
    {
        void ShowTableGraph(int table) override { shown.push_back(table); }
        std::vector<int> shown;
    } graphHost;
    RecordingGraph graph(Fuel);
    Form& form = Open(Fuel);
    form.SetSelection(2, 4);
    qyr::ui::DrainPostedMessages();
    graph.selections.clear();
    QTest::keyClick(form.TableGrid, Qt::Key_S);
    EXPECT_EQ(graphHost.shown, std::vector<int>{Fuel});
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(graph.selections, (std::vector<std::pair<int, int>>{{2, 4}}));
}

TEST_F(TTableFormOnline, WindowClosedDuringTheWaitAfterEnterIsNotTouched)
{
    Form& form = Open(Fuel);
    form.TableGrid->FocusCell(1, 0);
    Key(form, Qt::Key_9);
    ASSERT_TRUE(form.VEditBox->isVisible());
    QPointer<Form> alive(&form);
    host.onWait = [&alive] { delete alive.data(); };
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(form.VEditBoxKeyDown(&enter));
    EXPECT_TRUE(alive.isNull());
    ASSERT_EQ(link.queue.size(), 1u);
    EXPECT_EQ(link.queue[0].raw, 9);
    // Nothing is drawn as applied before the ECU answers.
    EXPECT_EQ(Raw(Fuel, 1), 0);
}

TEST_F(TTableForm, ThreeHundredCellsStepPasteAndTakeTypedValues)
{
    for (int n = 0; n < 300; ++n)
        Set(Big, n, 100);
    Form& form = Open(Big);
    EXPECT_EQ(form.TableGrid->ColCount(), 300);
    form.SetSelection(0, 299);
    Key(form, Qt::Key_Plus);
    for (int n = 0; n < 300; ++n)
        ASSERT_EQ(Raw(Big, n), 101) << n;
    clipboardText = "7";
    form.PasteClick();
    EXPECT_EQ(Raw(Big, 0), 7);
    EXPECT_EQ(Raw(Big, 299), 7);
    form.TableGrid->FocusCell(299, 0);
    Key(form, Qt::Key_9);
    EditorKey(form, Qt::Key_Return);
    EXPECT_EQ(Raw(Big, 299), 9);
    EXPECT_EQ(Raw(Big, 298), 7);
}
