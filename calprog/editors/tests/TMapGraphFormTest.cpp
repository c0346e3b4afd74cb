#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/editors/tests/ServicesContext.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/TMapForm.h"
#include "calprog/editors/TMapGraphForm.h"
#include "calprog/editors/TMapInfo.h"
#include "calprog/editors/tests/EditorFixture.h"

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

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using editfixture::RecordingReaders;
using qyr::editors::EditorHost;
using qyr::editors::LiveReaders;
using qyr::editors::MapGraphRepeatTimerId;
using qyr::editors::TMapInfo;
using qyr::os::MessageRecorder;
// The suite is named after the form; the form itself goes by this name here.
using GraphForm = qyr::editors::TMapGraphForm;
using MapTableForm = qyr::editors::TMapForm;
using writes::Byte;

namespace {

// Parameters by index.
constexpr int Rpm = 0;
constexpr int Load = 1;
// Maps: "Spark" 6 x 5 bytes on two parameter axes (Rpm 0, 10, ...; Load 20, 30, ...); "Fuel"
// 4 x 4; "Flat" 3 x 3 over the axis table "Same", whose cells are equal.
constexpr int Spark = 0;
constexpr int Fuel = 1;
constexpr int Flat = 2;
constexpr int SparkAt = 0x40;
constexpr int FuelAt = 0x80;
constexpr int FlatAt = 0xA0;
constexpr int SameAt = 0xB0;
constexpr int ConstantAxis = 0;
constexpr int TableAxis = 2;

constexpr int VkLeft = 37;
constexpr int VkRight = 39;
constexpr int VkPageUp = 33;

std::unique_ptr<Map<Stdcom>> MakeMap(const std::string& name, int low, int x, int y, int xKind,
                                     double xStart, double xStep, int xIndex)
{
    MapConst<Stdcom> m;
    m.Com = fixture::Item(name, Byte(0, low));
    m.XCount = x;
    m.YCount = y;
    m.XAxisKind = xKind;
    m.XAxisStart = xStart;
    m.XAxisStep = xStep;
    m.XAxisIndex = int16_t(xIndex);
    m.YAxisKind = ConstantAxis;
    m.YAxisStart = 20;
    m.YAxisStep = 10;
    m.YAxisIndex = int16_t(Load);
    return std::make_unique<Map<Stdcom>>(m);
}

// The main window as the editors see it: CalibrationChanged, the table view's opener and the
// multi-timer, stepped by hand.
class GraphHost : public EditorHost
{
public:
    GraphHost()
        : timer(nullptr, std::make_unique<qyr::ui::ManualTickSource>()),
          entry_(qyr::services::Hosts().editorHost, this)
    {}
    bool CalibrationChanged() override
    {
        ++changed;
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
    void ShowMapTable(int mapIndex) override { tables.push_back(mapIndex); }
    void AddTimer(int interval, int id, std::function<void()> handler) override
    {
        timer.Add(interval, id, 0, [handler](qyr::ui::MultiTimer&) { handler(); });
    }
    void RemoveTimer(int id) override { timer.Remove(id); }
    bool Tick() { return static_cast<qyr::ui::ManualTickSource&>(timer.Source()).Fire(); }

    int changed = 0;
    std::vector<int> shortcuts;
    std::vector<std::string> helped;
    std::vector<int> tables;
    qyr::ui::MultiTimer timer;

private:
    qyr::model::ViewRegistration<EditorHost> entry_;
};

void DeleteClosed()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class TMapGraphForm : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services{"Qyr Pro"};

    TMapGraphForm()
    {
        qyr::model::SetUiThread();
        if (const char* path = std::getenv("QYR_REGISTRY"))
            oldRegistry = path;
        setenv("QYR_REGISTRY", "memory:map-graph", 1);

        cal.AddParam("RPM");
        cal.AddParam("Load");
        TableConst<Stdcom> same;
        same.Com = fixture::Item("Same", Byte(0, SameAt));
        same.Count = 3;
        same.AxisIndex = Rpm;
        cal.AddTable(std::make_unique<Table<Stdcom>>(same));
        cal.AddMap(MakeMap("Spark", SparkAt, 6, 5, ConstantAxis, 0, 10, Rpm));
        cal.AddMap(MakeMap("Fuel", FuelAt, 4, 4, ConstantAxis, 0, 10, Rpm));
        cal.AddMap(MakeMap("Flat", FlatAt, 3, 3, TableAxis, 0, 1, 0));
        for (int n = 0; n < 3; ++n)
            cal.SetByte(SameAt + n, 7);
        for (int x = 0; x < 6; ++x)
            for (int y = 0; y < 5; ++y)
                cal.SetByte(SparkAt + x * 5 + y, uint8_t(20 + 15 * x + 10 * y));
        cal.Image();
    }
    ~TMapGraphForm() override
    {
        for (QPointer<QWidget>& w : windows)
            delete w.data();
        // The table views the graph opened on its own.
        for (auto& slot : MapForm())
            delete dynamic_cast<MapTableForm*>(slot);
        DeleteClosed();
        for (auto& slot : MapInfos())
            if (auto* engine = dynamic_cast<TMapInfo*>(slot))
                delete engine;
        oldRegistry ? setenv("QYR_REGISTRY", oldRegistry->c_str(), 1) : unsetenv("QYR_REGISTRY");
    }

    GraphForm* Open(int map)
    {
        auto* form =
            new GraphForm(map, nullptr, CurrentCalibration(), editfixture::ServicesContext());
        windows.emplace_back(form);
        return form;
    }
    // Shown at its first size, so the picture has the image's size.
    GraphForm* Shown(int map)
    {
        GraphForm* form = Open(map);
        form->show();
        return form;
    }
    int Raw(int x, int y)
    {
        int raw = -1;
        cal.Image().ReadMapCell(*cal.d->GetMap(Spark), unsigned(x), unsigned(y), raw);
        return raw;
    }
    static void PostLive(GraphForm* form, int key, int raw)
    {
        ASSERT_TRUE(qyr::os::PostMessage(form->LiveHandle(), qyr::link::WM_LIVEVALUE,
                                         qyr::os::WParam(key), qyr::os::LParam(raw)));
    }
    static int TableViews()
    {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += dynamic_cast<MapTableForm*>(w) != nullptr && w->isVisible();
        return n;
    }

    std::optional<std::string> oldRegistry;
    writes::Calibration cal;
    GraphHost host;
    RecordingReaders readers;
    MessageRecorder boxes;
    std::vector<QPointer<QWidget>> windows;
};

} // namespace

TEST_F(TMapGraphForm, TheOwnerOnlyConstructorThrows)
{
    try {
        GraphForm form(nullptr);
        FAIL() << "constructed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Bad constructor");
    }
}

TEST_F(TMapGraphForm, NewWindowLooksDownMirroredUnderItsCaption)
{
    GraphForm* form = Shown(Spark);
    EXPECT_EQ(MapGraphForm()[Spark], form);
    EXPECT_EQ(form->Tag(), Spark);
    EXPECT_TRUE(form->Mirrored());
    EXPECT_TRUE(form->Renderer()->Mirrored());
    EXPECT_EQ(form->Renderer()->Azimuth(), 10);
    EXPECT_EQ(form->Renderer()->Elevation(), 80);
    EXPECT_EQ(form->windowTitle(), "Spark Map (Graphical view)");
    EXPECT_EQ(form->minimumSize(), QSize(300, 370));
    // The picture has the image's size once shown.
    EXPECT_EQ(form->Renderer()->Width(), form->GraphImage->width());
    EXPECT_EQ(form->Renderer()->Height(), form->GraphImage->height());
    EXPECT_FALSE(form->ViewRaw->isVisible());
    // Offline nothing is subscribed.
    EXPECT_TRUE(readers.calls.empty());
    EXPECT_EQ(form->LiveHandle(), 0u);
    WriteScreenshot(*form, "map_graph_new");
}

TEST_F(TMapGraphForm, FuelMapShowsItsValueViewOnlyWithMspb)
{
    {
        GraphForm* plain = Open(Fuel);
        EXPECT_EQ(plain->windowTitle(), "Fuel Map (Graphical view)");
        for (QAction* a : {plain->ViewRaw, plain->ViewPulseWidth, plain->ViewDutyCycle,
                           plain->Injectors, plain->RescaleFuelMap, plain->OptimiseFuelMap})
            EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
        plain->close();
        DeleteClosed();
    }
    cal.AddOption("MSPB", Byte(0, 0x08));
    GraphForm* form = Open(Fuel);
    // A fresh settings store starts the fuel map in pulse width.
    EXPECT_EQ(form->windowTitle(), "Fuel Map (graph view) - Pulse Width");
    EXPECT_TRUE(form->ViewPulseWidth->isChecked());
    for (QAction* a : {form->ViewRaw, form->ViewPulseWidth, form->ViewDutyCycle, form->Injectors,
                       form->RescaleFuelMap})
        EXPECT_TRUE(a->isVisible()) << a->objectName().toStdString();
    EXPECT_FALSE(form->OptimiseFuelMap->isVisible()); // no LD0MPC
    // The engine's change of view reaches the window.
    form->ViewRaw->trigger();
    EXPECT_EQ(form->windowTitle(), "Fuel Map (graph view) - Raw");
    EXPECT_TRUE(form->ViewRaw->isChecked());
    EXPECT_FALSE(form->ViewPulseWidth->isChecked());
}

TEST_F(TMapGraphForm, AxisTableOfEqualEndsClosesAfterTheConstructorAndOpensTheTable)
{
    QPointer<GraphForm> form = Open(Flat);
    // Nothing closes inside the constructor: the caller still holds the window.
    ASSERT_TRUE(form);
    EXPECT_TRUE(host.tables.empty());
    DeleteClosed();
    EXPECT_FALSE(form);
    EXPECT_EQ(host.tables, std::vector<int>{Flat});
    EXPECT_EQ(MapGraphForm()[Flat], nullptr);
}

TEST_F(TMapGraphForm, ArrowButtonsActByTheTriangleUnderTheMouse)
{
    GraphForm* form = Shown(Spark);
    qyr::editors::Map3d& m = *form->Renderer();
    const struct
    {
        QPoint at;
        int panX, panY, cursor;
    } cases[] = {
        {{10, 5}, 0, -10, 5}, {{5, 10}, -10, 0, 3}, {{45, 20}, 10, 0, 4}, {{24, 40}, 0, 10, 6}};
    for (const auto& c : cases) {
        const int x = m.PanX();
        const int y = m.PanY();
        QTest::mouseMove(form->MoveButton, c.at);
        form->MoveButtonMouseMove(c.at);
        EXPECT_EQ(form->ButtonCursor(), c.cursor) << c.at.x() << "," << c.at.y();
        QTest::mousePress(form->MoveButton, Qt::LeftButton, {}, c.at);
        QTest::mouseRelease(form->MoveButton, Qt::LeftButton, {}, c.at);
        EXPECT_EQ(m.PanX() - x, c.panX) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(m.PanY() - y, c.panY) << c.at.x() << "," << c.at.y();
    }
    EXPECT_FALSE(host.timer.Registered(MapGraphRepeatTimerId + Spark));

    // The view button sets the style by its triangle.
    const struct
    {
        QPoint at;
        int style;
    } styles[] = {{{5, 10}, 1}, {{10, 5}, 3}, {{45, 20}, 0}, {{24, 40}, 2}};
    for (const auto& s : styles) {
        form->ViewButtonMouseDown(s.at);
        EXPECT_EQ(m.Style(), s.style);
    }
}

TEST_F(TMapGraphForm, HeldRotateButtonRepeatsEveryTickUntilReleased)
{
    GraphForm* form = Shown(Spark);
    qyr::editors::Map3d& m = *form->Renderer();
    const int azimuth = m.Azimuth();
    form->RotateButtonMouseDown({45, 20}); // the right triangle
    EXPECT_EQ(m.Azimuth(), azimuth + 5);
    EXPECT_TRUE(host.timer.Registered(MapGraphRepeatTimerId + Spark));
    EXPECT_EQ(host.timer.Count(), 1);
    for (int k = 1; k <= 3; ++k) {
        host.Tick();
        EXPECT_EQ(m.Azimuth(), azimuth + 5 + 5 * k);
        EXPECT_EQ(host.timer.Count(), 1);
    }
    // A second press while held still leaves one registration.
    form->RotateButtonMouseDown({45, 20});
    EXPECT_EQ(host.timer.Count(), 1);
    form->ZoomButtonMouseUp();
    EXPECT_FALSE(host.timer.Registered(MapGraphRepeatTimerId + Spark));
    const int released = m.Azimuth();
    host.Tick();
    EXPECT_EQ(m.Azimuth(), released);

    // The zoom button by its halves.
    const float zoom = m.Zoom();
    form->ZoomButtonMouseDown({20, 10});
    form->ZoomButtonMouseUp();
    EXPECT_GT(m.Zoom(), zoom);
    form->ZoomButtonMouseDown({20, 30});
    form->ZoomButtonMouseUp();
    EXPECT_FLOAT_EQ(m.Zoom(), zoom);
}

TEST_F(TMapGraphForm, CharacterKeysChooseStyleMirrorAndZoom)
{
    GraphForm* form = Shown(Spark);
    qyr::editors::Map3d& m = *form->Renderer();
    const struct
    {
        char key;
        int style;
    } cases[] = {{'1', 2}, {'2', 3}, {'3', 1}, {'4', 0}};
    for (const auto& c : cases) {
        QTest::keyClick(form, c.key);
        EXPECT_EQ(m.Style(), c.style) << c.key;
    }
    QTest::keyClick(form, 'r');
    EXPECT_FALSE(form->Mirrored());
    EXPECT_FALSE(m.Mirrored());
    const float zoom = m.Zoom();
    QTest::keyClick(form, 'z');
    EXPECT_GT(m.Zoom(), zoom);
    QTest::keyClick(form, 'X');
    EXPECT_FLOAT_EQ(m.Zoom(), zoom);
    // Ctrl + arrow turns; Home brings back the first view.
    form->FormKeyDown(VkRight, false, true);
    EXPECT_EQ(m.Azimuth(), 195);
    QTest::keyClick(form, Qt::Key_Home);
    EXPECT_EQ(m.Azimuth(), 10);
    EXPECT_EQ(m.Elevation(), 80);
}

TEST_F(TMapGraphForm, SKeyTwiceLeavesOneTableViewAtNormalSize)
{
    GraphForm* form = Shown(Spark);
    QTest::keyClick(form, 's');
    ASSERT_NE(MapForm()[Spark], nullptr);
    auto* table = dynamic_cast<MapTableForm*>(MapForm()[Spark]);
    ASSERT_NE(table, nullptr);
    // Without the main window's work area the table view stands beside the graph, on its place.
    EXPECT_EQ(host.tables, std::vector<int>{Spark});
    EXPECT_EQ(table->geometry(), form->geometry());
    table->showMinimized();
    QTest::keyClick(form, 'S');
    EXPECT_EQ(MapForm()[Spark], table);
    EXPECT_EQ(TableViews(), 1);
    EXPECT_FALSE(table->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(table->isVisible());
}

TEST_F(TMapGraphForm, SelectionTravelsBetweenGraphAndTable)
{
    GraphForm* form = Shown(Spark);
    form->TableButtonClick();
    auto* table = dynamic_cast<MapTableForm*>(MapForm()[Spark]);
    ASSERT_NE(table, nullptr);

    // Made in the table view (grid rows: the top row is the highest y site).
    table->MapGrid->SetSelection({1, 0, 3, 2});
    table->MapGridKeyDown(table->MapGrid, Qt::Key_S, Qt::NoModifier, false);
    QPoint c1, c2;
    form->Renderer()->GetSelection(c1, c2);
    EXPECT_EQ(QRect(c1, c2).normalized(), QRect(QPoint(1, 0), QPoint(3, 2)));
    EXPECT_TRUE(form->Renderer()->MarkingShown());

    // Made in the graph.
    form->FormKeyDown(VkLeft, false, false); // the cursor on one cell, one column left
    const auto s = table->MapGrid->Selection();
    form->Renderer()->GetSelection(c1, c2);
    EXPECT_EQ(s.Left, c1.x());
    EXPECT_EQ(s.Right, c2.x());
    EXPECT_EQ(s.Top, c1.y());
    EXPECT_EQ(s.Bottom, c2.y());
    EXPECT_EQ(s.Left, s.Right);
    WriteScreenshot(*form, "map_graph_selection");
}

// The table view hands its selection to the open graph after each arrow key (plain and with
// Shift) and when the mouse button is let go, without a repaint or an 'S' in between.
TEST_F(TMapGraphForm, TheTableHandsItsSelectionToTheGraphOnArrowKeysAndMouseRelease)
{
    GraphForm* form = Shown(Spark);
    form->TableButtonClick();
    auto* table = dynamic_cast<MapTableForm*>(MapForm()[Spark]);
    ASSERT_NE(table, nullptr);
    auto graphSelection = [&] {
        QPoint c1, c2;
        form->Renderer()->GetSelection(c1, c2);
        return QRect(c1, c2).normalized();
    };
    auto tableSelection = [&] {
        const auto s = table->MapGrid->Selection();
        return QRect(QPoint(s.Left, s.Top), QPoint(s.Right, s.Bottom)).normalized();
    };
    table->MapGrid->SetSelection({1, 1, 1, 1});
    table->MapGrid->setFocus();
    const struct
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QRect expected;
    } keys[] = {
        {Qt::Key_Right, Qt::NoModifier, QRect(QPoint(2, 1), QPoint(2, 1))},
        {Qt::Key_Down, Qt::NoModifier, QRect(QPoint(2, 2), QPoint(2, 2))},
        {Qt::Key_Left, Qt::ShiftModifier, QRect(QPoint(1, 2), QPoint(2, 2))},
        {Qt::Key_Up, Qt::ShiftModifier, QRect(QPoint(1, 1), QPoint(2, 2))},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        QTest::keyClick(table->MapGrid, k.key, k.modifiers);
        ASSERT_EQ(tableSelection(), k.expected);
        EXPECT_EQ(graphSelection(), k.expected);
    }

    // A click (press and release, no move in between) on another cell.
    const QPoint cell = table->MapGrid->CellRect(3, 0).center();
    ASSERT_EQ(table->MapGrid->MouseToCell(cell), QPoint(3, 0));
    QTest::mouseClick(table->MapGrid->viewport(), Qt::LeftButton, {}, cell);
    ASSERT_EQ(tableSelection(), QRect(QPoint(3, 0), QPoint(3, 0)));
    EXPECT_EQ(graphSelection(), QRect(QPoint(3, 0), QPoint(3, 0)));
}

TEST_F(TMapGraphForm, KeysStepTheSelectedCells)
{
    GraphForm* form = Shown(Spark);
    form->SelectCells(2, 1, 1, 0); // columns 1..2, table rows 0..1: map rows 4 and 3
    const int before = Raw(1, 4);
    const int other = Raw(1, 2);
    form->FormKeyDown(VkPageUp, false, true);
    EXPECT_EQ(Raw(1, 4), before + 10);
    EXPECT_EQ(Raw(1, 2), other);
    EXPECT_EQ(host.changed, 1);
    QTest::keyClick(form, Qt::Key_Minus);
    EXPECT_EQ(Raw(1, 4), before + 9);
    EXPECT_EQ(host.changed, 2);
}

TEST_F(TMapGraphForm, MouseSelectsAndTheRightButtonDragsTheValue)
{
    GraphForm* form = Shown(Spark);
    qyr::editors::Map3d& m = *form->Renderer();
    const QPoint a = m.GridPoint(2 * 2, 2 * 2);
    QTest::mouseClick(form->GraphImage, Qt::LeftButton, {}, a);
    EXPECT_EQ(m.Anchor(), QPoint(2, 2));
    EXPECT_EQ(form->MouseMode(), 0);
    const int before = Raw(2, 2);
    form->GraphImageMouseDown(Qt::RightButton, a);
    EXPECT_EQ(form->MouseMode(), 2);
    form->GraphImageMouseMove(a - QPoint(0, 40));
    EXPECT_TRUE(m.PreviewShown());
    form->GraphImageMouseUp(Qt::RightButton, a - QPoint(0, 40));
    EXPECT_EQ(form->MouseMode(), 0);
    EXPECT_GT(Raw(2, 2), before);
    EXPECT_EQ(host.changed, 1);

    // Turning with the mouse: one degree a pixel, nothing selected or dragged.
    form->RotateWithMouse->setChecked(true);
    const int azimuth = m.Azimuth();
    form->GraphImageMouseDown(Qt::LeftButton, {100, 100});
    form->GraphImageMouseMove({112, 100});
    form->GraphImageMouseUp(Qt::LeftButton, {112, 100});
    EXPECT_EQ(m.Azimuth(), azimuth + 12);
    EXPECT_EQ(m.Anchor(), QPoint(2, 2));
}

TEST_F(TMapGraphForm, OnlineDragShowsTheOldSurfaceUntilTheEcuAnswers)
{
    writes::RecordingLink link;
    GraphForm* form = Shown(Spark);
    qyr::editors::Map3d& m = *form->Renderer();
    form->SelectCells(1, 2, 1, 2);
    const std::vector<float> old = m.Values();
    const QPoint a = m.GridPoint(2, 4);
    form->GraphImageMouseDown(Qt::RightButton, a);
    form->GraphImageMouseMove(a - QPoint(0, 40));
    form->GraphImageMouseUp(Qt::RightButton, a - QPoint(0, 40));
    ASSERT_EQ(link.queue.size(), 1u);
    EXPECT_EQ(m.Values(), old);
    link.CompleteNext();
    qyr::model::RefreshMapViews(Spark);
    EXPECT_NE(m.Values(), old);
}

TEST_F(TMapGraphForm, BurstOfLiveValuesMovesTheMarkerOnceAndCloseDropsTheRest)
{
    writes::RecordingLink link;
    GraphForm* form = Shown(Spark);
    EXPECT_EQ(readers.calls, (std::vector<std::string>{"add 0 0", "add 1 1"}));
    ASSERT_NE(form->LiveHandle(), 0u);
    for (const int raw : {10, 20, 30})
        PostLive(form, 0, raw);
    for (const int raw : {30, 40})
        PostLive(form, 1, raw);
    qyr::ui::DrainPostedMessages();
    form->GraphImage->Frame().Flush();
    EXPECT_EQ(form->MarkerMoves(), 1);
    EXPECT_EQ(form->Renderer()->GetLiveX(), 30);
    EXPECT_EQ(form->Renderer()->GetLiveY(), 40);
    ASSERT_TRUE(form->Renderer()->LiveMarkerShown());
    // Rpm 30 is x site 3, Load 40 y site 2.
    EXPECT_EQ(form->Renderer()->LiveMarkerCentre(), form->Renderer()->GridPoint(6, 4));
    WriteScreenshot(*form, "map_graph_live");

    PostLive(form, 0, 50);
    PostLive(form, 1, 20);
    QPointer<GraphForm> gone(form);
    form->close();
    qyr::ui::DrainPostedMessages();
    DeleteClosed();
    EXPECT_FALSE(gone);
    EXPECT_EQ(readers.calls,
              (std::vector<std::string>{"add 0 0", "add 1 1", "remove 0 0", "remove 1 1"}));
    EXPECT_EQ(MapGraphForm()[Spark], nullptr);
}

TEST_F(TMapGraphForm, LiveMarkerIsRepaintedOnceAFrame)
{
    writes::RecordingLink link;
    GraphForm* form = Shown(Spark);
    QApplication::processEvents(); // shown and painted once
    componentstest::PaintCount paints(form->GraphImage);
    componentstest::ExpectRepaintedOnceAFrame(form->GraphImage->Frame(), paints, {10, 30},
                                              [&](int raw) {
                                                  PostLive(form, 0, raw);
                                                  PostLive(form, 1, 40);
                                              });
    // The marker moved once, to the newest place.
    EXPECT_EQ(form->MarkerMoves(), 1);
    EXPECT_EQ(form->Renderer()->GetLiveX(), 30);
    EXPECT_TRUE(paints.region.contains(form->Renderer()->LiveMarkerCentre()));
}

// Values that each wake the window on their own (the link's rate) move the marker once a frame,
// to the newest place, not once each.
TEST_F(TMapGraphForm, ValuesArrivingOneByOneMoveTheMarkerOnceAFrame)
{
    writes::RecordingLink link;
    GraphForm* form = Shown(Spark);
    qyr::editors::Map3d& m = *form->Renderer();
    for (int i = 1; i <= 20; ++i) {
        PostLive(form, 0, 10 + i);
        PostLive(form, 1, 20 + i);
        qyr::ui::DrainPostedMessages();
    }
    EXPECT_EQ(form->MarkerMoves(), 0);
    EXPECT_FALSE(m.LiveMarkerShown());
    ASSERT_TRUE(form->GraphImage->Frame().Pending());
    form->GraphImage->Frame().Flush();
    EXPECT_EQ(form->MarkerMoves(), 1);
    EXPECT_EQ(m.GetLiveX(), 30);
    EXPECT_EQ(m.GetLiveY(), 40);
    // Rpm 30 is x site 3, Load 40 y site 2.
    EXPECT_EQ(m.LiveMarkerCentre(), m.GridPoint(6, 4));

    // Values back at the marker's place before the frame ended move nothing; a frame's end
    // with no value does not either.
    PostLive(form, 0, 50);
    qyr::ui::DrainPostedMessages();
    PostLive(form, 0, 30);
    qyr::ui::DrainPostedMessages();
    form->GraphImage->Frame().Flush();
    form->GraphImage->Frame().Flush();
    EXPECT_EQ(form->MarkerMoves(), 1);
    EXPECT_EQ(m.LiveMarkerCentre(), m.GridPoint(6, 4));
}

// With the program's message pump the values wait for its frame instead of waking the UI thread
// each; the marker moves to the newest as it ends. Only posted events are sent: no timer runs.
TEST_F(TMapGraphForm, WithThePumpValuesWaitForItsFrameAndMoveTheMarkerAsItEnds)
{
    qyr::ui::InstallMessagePump();
    writes::RecordingLink link;
    GraphForm* form = Shown(Spark);
    QCoreApplication::sendPostedEvents(); // the pump's first wake-up
    qyr::ui::EndPacedFrame();
    for (int i = 1; i <= 20; ++i) {
        PostLive(form, 0, 10 + i);
        QCoreApplication::sendPostedEvents();
    }
    // Nothing taken yet: a frame's end of the window's own has no value to move the marker to.
    form->GraphImage->Frame().Flush();
    EXPECT_EQ(form->MarkerMoves(), 0);
    qyr::ui::EndPacedFrame();
    for (int pass = 0; pass < 5 && form->GraphImage->Frame().Pending(); ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(form->MarkerMoves(), 1);
    EXPECT_EQ(form->Renderer()->GetLiveX(), 30);
    qyr::ui::RemoveMessagePump();
}

TEST_F(TMapGraphForm, ActivationAndMouseReachTheContextHelp)
{
    GraphForm* form = Shown(Spark);
    form->FormActivate();
    EXPECT_EQ(host.shortcuts, std::vector<int>{2});
    form->FormMouseMove();
    EXPECT_EQ(host.helped, std::vector<std::string>{"Spark:3"});
}

TEST_F(TMapGraphForm, PrintAndRebuildLeaveTheScreenPictureAsItWas)
{
    GraphForm* form = Shown(Spark);
    form->SpeedButton1Click(); // unmirrored now
    const QSize size = form->GraphImage->size();
    QImage page(1200, 900, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        form->Print(painter);
    }
    // Something was printed, and the screen's picture is back in the image's size.
    int inked = 0;
    for (int y = 0; y < page.height(); y += 3)
        for (int x = 0; x < page.width(); x += 3)
            inked += (page.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_GT(inked, 50);
    EXPECT_EQ(QSize(form->Renderer()->Width(), form->Renderer()->Height()), size);
    EXPECT_EQ(form->GraphImage->Picture().size(), size);

    form->Rebuild();
    EXPECT_NE(form->Renderer(), nullptr);
    EXPECT_FALSE(form->Renderer()->Mirrored());
    EXPECT_EQ(QSize(form->Renderer()->Width(), form->Renderer()->Height()), size);
    EXPECT_TRUE(form->Renderer()->GridReady());
}
