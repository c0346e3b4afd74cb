#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/editors/tests/ServicesContext.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/TMapForm.h"
#include "calprog/editors/TMapGraphForm.h"
#include "calprog/editors/TMapInfo.h"
#include "calprog/editors/TMapSliceForm.h"
#include "calprog/editors/TTableForm.h"
#include "calprog/editors/TTableGraphForm.h"
#include "calprog/editors/tests/EditorFixture.h"
#include "calprog/model/LiveValues.h"

#include "calprog/model/ProgramServices.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/tests/TestServices.h"
#include "common/components/tests/PaintCount.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/MultiTimer.h"
#include "seriallink/SerialLink.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using editfixture::RecordingReaders;
using qyr::editors::EditorHost;
using qyr::editors::LiveReaders;
using qyr::editors::PlotRect;
using qyr::editors::TMapInfo;
// The suite is named after the form; the form itself goes by this name here.
using SliceForm = qyr::editors::TMapSliceForm;
using qyr::editors::ValueY;
using qyr::os::MessageRecorder;
using writes::Byte;

namespace {

// Parameters, options and tables by index.
constexpr int Rpm = 0;
constexpr int Load = 1;
constexpr int XStepOption = 0;
constexpr int SpeedTable = 0;
constexpr int SameTable = 1;
// Maps: "Spark" 4 x 3 over the table "Speed" (10, 20, 30, 40) and Load from 20 in steps of 10;
// "Flat" over the table "Same" of equal values; "Single" of one x site; "Locked", read-only;
// "Still", whose x step an option holds at 0.
constexpr int Spark = 0;
constexpr int Flat = 1;
constexpr int Single = 2;
constexpr int Locked = 3;
constexpr int Still = 4;
// Where each item starts in the image. The gaps keep items apart: the four bytes of "Speed" take
// 0x20 to 0x23, below "Same" at 0x28, and the twelve cells of "Spark" have the room from 0x40 up
// to "Flat" at 0x60. An item that grows must still end before the next one starts, or writes to
// one would change the other.
constexpr int StepAt = 0x10;
constexpr int SpeedAt = 0x20;
constexpr int SameAt = 0x28;
constexpr int SparkAt = 0x40;
constexpr int FlatAt = 0x60;
constexpr int SingleAt = 0x70;
constexpr int LockedAt = 0x80;
constexpr int StillAt = 0x90;

constexpr int TableAxis = 2;
constexpr int ConstantAxis = 0;
// With this kind the axis's step field carries the index of an option, not a step: "Still" passes
// XStepOption there.
constexpr int StepFromOption = 0x1000 | 0x400;

// Virtual keys.
constexpr int VkLeft = 37;
constexpr int VkUp = 38;
constexpr int VkRight = 39;
constexpr int VkPlus = 107;

// The colours the curve is expected to have at unchanged cells (red) and at pasted cells
// (magenta).
const QColor Red(255, 0, 0);
const QColor Magenta(255, 0, 255);

// One axis of a map. The kind decides how the rest is read: for TableAxis the index names a table,
// which supplies the sites, while for ConstantAxis it names a parameter and the sites are start +
// n * step, so {ConstantAxis, 20, 10, Load} with three sites gives 20, 30 and 40.
struct AxisSetUp
{
    int kind;
    double start;
    double step;
    int index;
};

// Fills in the plain constant record first and builds the map from it. The name is also what the
// captions and the help topic show, and "deg" is what the form's units label is checked against.
std::unique_ptr<Map<Stdcom>> MakeMap(const std::string& name, int low, int x, int y,
                                     AxisSetUp xAxis, AxisSetUp yAxis, bool readOnly = false)
{
    MapConst<Stdcom> m;
    m.Com = fixture::Item(name, Byte(0, low));
    m.Com.ReadOnly = readOnly ? 1 : 0;
    m.Com.Units = "deg";
    m.XCount = x;
    m.YCount = y;
    m.XAxisKind = xAxis.kind;
    m.XAxisStart = xAxis.start;
    m.XAxisStep = xAxis.step;
    m.XAxisIndex = int16_t(xAxis.index);
    m.YAxisKind = yAxis.kind;
    m.YAxisStart = yAxis.start;
    m.YAxisStep = yAxis.step;
    m.YAxisIndex = int16_t(yAxis.index);
    return std::make_unique<Map<Stdcom>>(m);
}

// The main window as the editors see it: its CalibrationChanged (whose wait for the link's
// queue onWait stands for) and its multi-timer, stepped by hand.
class SliceHost : public EditorHost
{
public:
    SliceHost()
        : timer(nullptr, std::make_unique<qyr::ui::ManualTickSource>()),
          entry_(qyr::services::Hosts().editorHost, this)
    {}
    bool CalibrationChanged() override
    {
        ++changed;
        // The hook runs in the middle of a write, while the handler that caused it is still on the
        // stack. A test can close the form here to see that the handler survives it.
        if (onWait)
            onWait();
        // Ending the undo step here makes all the cells written before one call a single step: two
        // sites changed by one key release raise StepCount by 1, not by 2.
        if (IniMap<Stdcom>* image = CurrentIniMap())
            image->GetUndo().EndStep();
        return true;
    }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}
    void SelectHelpItem(const std::string& name, int kind) override
    {
        helped.push_back(name + ":" + std::to_string(kind));
    }
    void AddTimer(int interval, int id, std::function<void()> handler) override
    {
        // The multi-timer hands itself to its handlers, while the editors' handlers take no
        // argument, so the wrapper drops it. The handler is held by value and may outlive the call
        // that registered it.
        timer.Add(interval, id, 0, [handler](qyr::ui::MultiTimer&) { handler(); });
    }
    void RemoveTimer(int id) override { timer.Remove(id); }
    // The cast holds because the constructor gives the timer a ManualTickSource; another source
    // there would make it undefined.
    bool Tick() { return static_cast<qyr::ui::ManualTickSource&>(timer.Source()).Fire(); }

    int changed = 0;
    std::function<void()> onWait;
    std::vector<std::string> helped;
    qyr::ui::MultiTimer timer;

private:
    qyr::model::ViewRegistration<EditorHost> entry_;
};

// The link window with the batch calls recorded.
class BatchLink : public writes::RecordingLink
{
public:
    void BeginWriteBatch(int writes) override { begun.push_back(writes); }
    std::vector<int> begun;
};

// Looks at the 3 x 3 pixels around the point, because a computed point can miss a drawn line by a
// pixel of rounding. The mask leaves the alpha byte out of the comparison, and the bounds check is
// needed since a pixel outside the image cannot be read.
bool NearColour(const QImage& image, QPoint p, const QColor& colour)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint q = p + QPoint(dx, dy);
            if (image.rect().contains(q) &&
                (image.pixel(q) & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF))
                return true;
        }
    return false;
}

// The point at fraction f of the way from a to b, cut down to whole pixels: from x 100 to x 258
// with f 0.25 it is 139.5, so 139.
QPoint Along(QPoint a, QPoint b, double f)
{
    return QPoint(int(a.x() + (b.x() - a.x()) * f), int(a.y() + (b.y() - a.y()) * f));
}

// Carries out what an event loop would have done after a close. The first call delivers the
// ordinary posted events, which may themselves ask for a deletion; the second names DeferredDelete
// because Qt holds such events back from a general call made outside a running loop.
void DeleteClosed()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The members after the constructor depend on their order as well: they are destroyed from the
// last to the first, and the services, declared first, go last, after the host, readers and
// recorder entered in them.
class TMapSliceForm : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services{"Qyr Pro"};

    TMapSliceForm()
    {
        qyr::model::SetUiThread();
        // The old value is kept in an optional so that the destructor can tell a variable that was
        // unset from one that was empty, and unset it again in the first case.
        if (const char* path = std::getenv("QYR_REGISTRY"))
            oldRegistry = path;
        setenv("QYR_REGISTRY", "memory:map-slice", 1);

        cal.AddParam("RPM");
        cal.AddParam("Load");
        cal.AddOption("XStep", Byte(0, StepAt));
        TableConst<Stdcom> speed;
        speed.Com = fixture::Item("Speed", Byte(0, SpeedAt));
        speed.Count = 4;
        speed.AxisIndex = Rpm;
        cal.AddTable(std::make_unique<Table<Stdcom>>(speed));
        // The copy keeps the rpm axis index of "Speed"; only the item and the count differ. Its
        // three sites are all set to 7 below, which leaves the x axis of "Flat" without any extent
        // to draw along.
        TableConst<Stdcom> same = speed;
        same.Com = fixture::Item("Same", Byte(0, SameAt));
        same.Count = 3;
        cal.AddTable(std::make_unique<Table<Stdcom>>(same));
        cal.AddMap(MakeMap("Spark", SparkAt, 4, 3, {TableAxis, 0, 1, SpeedTable},
                           {ConstantAxis, 20, 10, Load}));
        cal.AddMap(MakeMap("Flat", FlatAt, 3, 3, {TableAxis, 0, 1, SameTable},
                           {ConstantAxis, 20, 10, Load}));
        cal.AddMap(MakeMap("Single", SingleAt, 1, 3, {ConstantAxis, 5, 1, Rpm},
                           {ConstantAxis, 20, 10, Load}));
        cal.AddMap(MakeMap("Locked", LockedAt, 3, 3, {ConstantAxis, 0, 1, Rpm},
                           {ConstantAxis, 20, 10, Load}, true));
        cal.AddMap(MakeMap("Still", StillAt, 3, 3, {StepFromOption, 0, XStepOption, Rpm},
                           {ConstantAxis, 20, 10, Load}));
        for (int n = 0; n < 4; ++n)
            cal.SetByte(SpeedAt + n, uint8_t(10 * (n + 1)));
        for (int n = 0; n < 3; ++n)
            cal.SetByte(SameAt + n, 7);
        // Spark: x * 20 + y * 5 + 10, so the map's range is 0 to 80.
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 3; ++y)
                SetCell(Spark, x, y, 10 + 20 * x + 5 * y);
        cal.Image();
    }
    // The forms go first, while the calibration and the host they use are still there. Those a
    // test has already closed and deleted are null in their QPointer, and deleting null does
    // nothing. The deferred deletions are then delivered before the engines still in the slots are
    // deleted; the cast gives null for an empty slot.
    ~TMapSliceForm() override
    {
        for (QPointer<SliceForm>& form : forms)
            delete form.data();
        DeleteClosed();
        for (auto& slot : MapInfos())
            if (auto* engine = dynamic_cast<TMapInfo*>(slot))
                delete engine;
        oldRegistry ? setenv("QYR_REGISTRY", oldRegistry->c_str(), 1) : unsetenv("QYR_REGISTRY");
    }

    // The form has no owner, so the fixture keeps it in a QPointer, which turns null if the form
    // deletes itself or goes with a parent. The plain pointer returned has no such guard: a test
    // that lets the window close must hold its own QPointer.
    SliceForm* Open(int map, bool alongY = false)
    {
        auto* form = new SliceForm(map, nullptr, alongY, CurrentCalibration(),
                                   editfixture::ServicesContext());
        forms.emplace_back(form);
        return form;
    }
    // Writes straight into the image, past the form and the host, so it neither redraws a window
    // nor counts in host.changed. A failed assertion leaves only this helper; the test goes on,
    // marked as failed.
    void SetCell(int map, int x, int y, int raw, int state = CellState::Unchanged)
    {
        ASSERT_TRUE(cal.Image().WriteMapCell(*cal.d->GetMap(map), unsigned(x), unsigned(y), raw,
                                             state, -1));
    }
    // The value starts at -1, which no test expects, so a read that stores nothing cannot pass for
    // a cell's value.
    int Raw(int map, int x, int y, int* state = nullptr)
    {
        int raw = -1;
        cal.Image().ReadMapCell(*cal.d->GetMap(map), unsigned(x), unsigned(y), raw, state);
        return raw;
    }
    // Returns a copy, so a result taken before an edit stays as it was and can be compared with
    // the image afterwards.
    std::vector<uint8_t> Bytes()
    {
        auto data = cal.Image().RegionData(0);
        return {data.begin(), data.end()};
    }
    int Steps() { return cal.Image().GetUndo().StepCount(); }
    // Posts a live value as the link would: the key is the parameter's index (0 for rpm, 1 for
    // load) and the raw value travels beside it. Nothing changes in the form until the message is
    // drained.
    static void PostLive(SliceForm* form, int key, int raw)
    {
        ASSERT_TRUE(qyr::os::PostMessage(form->LiveHandle(), qyr::link::WM_LIVEVALUE,
                                         qyr::os::WParam(key), qyr::os::LParam(raw)));
    }
    // The values posted taken, and the live frame ended: the marker moves once a frame.
    static void Deliver(SliceForm* form)
    {
        qyr::ui::DrainPostedMessages();
        form->LiveFrame().Flush();
    }
    // The pixel of a site on the curve as last drawn. A redraw, a resize or a move of the slice
    // can change it, so a point kept for comparison has to be taken before the change. The site
    // must exist: both lists are indexed unchecked, and the positions are empty when the plot is
    // too small to draw.
    static QPoint PointOf(const SliceForm* form, int site)
    {
        return QPoint(form->SitePositions()[std::size_t(site)],
                      form->PointHeights()[std::size_t(site)]);
    }

    std::optional<std::string> oldRegistry;
    writes::Calibration cal;
    SliceHost host;
    RecordingReaders readers;
    MessageRecorder boxes;
    std::vector<QPointer<SliceForm>> forms;
};

} // namespace

TEST_F(TMapSliceForm, TheOwnerOnlyConstructorThrows)
{
    try {
        SliceForm form(nullptr);
        FAIL() << "constructed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Bad constructor");
    }
}

TEST_F(TMapSliceForm, CaptionAndLabelsFollowTheDirectionAndTheValueView)
{
    SliceForm* form = Open(Spark);
    EXPECT_EQ(form->windowTitle(), "Spark slice of x axis");
    EXPECT_EQ(MapSliceForm()[Spark], form);
    EXPECT_EQ(form->SliceLabel->text(), "Load");
    EXPECT_EQ(form->XTitle->text(), "Speed");
    EXPECT_EQ(form->SiteUnits->text(), "deg");
    EXPECT_EQ(form->SliceValue->text(), "20");
    EXPECT_EQ(form->SiteValue->text(), "10.0"); // cell (0, 0)
    EXPECT_EQ(form->AxisValue->text(), "10.00");
    EXPECT_EQ(form->SitePositions().size(), 4u);

    form->SetSliceAxis(true);
    EXPECT_EQ(form->windowTitle(), "Spark slice of y axis");
    EXPECT_EQ(form->SliceLabel->text(), "Speed");
    EXPECT_EQ(form->SliceValue->text(), "10");
    EXPECT_EQ(form->SitePositions().size(), 3u);
    // The view is set on the map's shared engine, not on the form. The caption changing without a
    // call to the form shows that the form listens to the engine.
    TMapInfo::GetMapInfo(Spark, CurrentCalibration(), editfixture::ServicesContext())->SetView(0);
    EXPECT_EQ(form->windowTitle(), "Spark slice of y axis - Raw");
}

TEST_F(TMapSliceForm, AnAxisTableOfEqualValuesClosesTheWindowAfterItsHandler)
{
    QPointer<SliceForm> form = Open(Flat);
    // Nothing is shown or closed inside the drawing itself.
    EXPECT_TRUE(boxes.Texts().empty());
    ASSERT_TRUE(form);
    // The message box and the close both wait in the event queue until here, so the form was still
    // valid when its constructor returned.
    DeleteClosed();
    EXPECT_FALSE(form);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Cannot draw map -- calibrate Same table first");
    EXPECT_EQ(shown[0].caption, "Qyr Pro");
    EXPECT_EQ(MapSliceForm()[Flat], nullptr);
    EXPECT_EQ(MapInfos()[Flat], nullptr);
}

TEST_F(TMapSliceForm, RefreshRedrawsThePlotAndRebuildDoesNot)
{
    SliceForm* form = Open(Spark);
    const int drawn = form->PlotDrawings();
    const QPoint before = PointOf(form, 2);
    SetCell(Spark, 2, 0, 70);
    // Rebuild leaves the curve at the old value although the cell has gone from 50 to 70. Only the
    // refresh draws it again, and the higher value then lies further up, at a smaller y.
    form->Rebuild();
    EXPECT_EQ(form->PlotDrawings(), drawn);
    EXPECT_EQ(PointOf(form, 2), before);
    RefreshMapViews(Spark);
    EXPECT_EQ(form->PlotDrawings(), drawn + 1);
    EXPECT_LT(PointOf(form, 2).y(), before.y());
    EXPECT_EQ(host.changed, 0); // no wait for the link from drawing
}

// "Spark" has three y sites, so positions run from 0 to 2 and two presses reach the last, where
// load is 20 + 2 * 10 = 40. The third press must not even cost a drawing.
TEST_F(TMapSliceForm, UpAtTheLastPositionDoesNothing)
{
    SliceForm* form = Open(Spark);
    form->FormKeyDown(VkUp, false, false);
    form->FormKeyDown(VkUp, false, false);
    ASSERT_EQ(form->Position(), 2);
    EXPECT_EQ(form->SliceValue->text(), "40");
    const int drawn = form->PlotDrawings();
    form->FormKeyDown(VkUp, false, false);
    EXPECT_EQ(form->Position(), 2);
    EXPECT_EQ(form->PlotDrawings(), drawn);
}

TEST_F(TMapSliceForm, AHeldPlusStepsTheHeldValuesAndWritesOnceOnRelease)
{
    SliceForm* form = Open(Spark);
    form->FormKeyDown(VkRight, false, false);
    form->FormKeyDown(VkRight, true, false); // sites 1 and 2
    const int steps = Steps();
    const auto before = Bytes();
    // Each repeat adds 1 to the held copies alone: sites 1 and 2 go from 30 and 50 to 33 and 53
    // while the image's bytes stay the same. The release then writes both cells with one call to
    // the host, hence one wait and one undo step however long the key was held.
    for (int repeat = 0; repeat < 3; ++repeat)
        form->FormKeyDown(VkPlus, false, false);
    ASSERT_TRUE(form->Adjusting());
    EXPECT_EQ(form->Held().Value(1), 30 + 3);
    EXPECT_EQ(form->Held().Value(2), 50 + 3);
    EXPECT_EQ(Bytes(), before);
    form->FormKeyUp(VkPlus);
    EXPECT_FALSE(form->Adjusting());
    int state = -1;
    EXPECT_EQ(Raw(Spark, 1, 0, &state), 33);
    EXPECT_EQ(state, CellState::Changed);
    EXPECT_EQ(Raw(Spark, 2, 0, &state), 53);
    EXPECT_EQ(state, CellState::Changed);
    EXPECT_EQ(Raw(Spark, 0, 0), 10);
    EXPECT_EQ(Raw(Spark, 3, 0), 70);
    EXPECT_EQ(host.changed, 1);
    EXPECT_EQ(Steps(), steps + 1);
    EXPECT_EQ(form->SiteValue->text(), "33.0");
}

TEST_F(TMapSliceForm, MovingTheSelectionOrTheSliceDropsTheHeldValues)
{
    // Left is pressed with site 0 selected, Up moves the slice; both must drop the held value
    // before the release, which then has nothing to write. The form is closed in each round so
    // that the next one opens on a free slot.
    for (const int key : {VkLeft, VkUp}) {
        SliceForm* form = Open(Spark);
        const auto before = Bytes();
        form->FormKeyDown(VkPlus, false, false);
        ASSERT_TRUE(form->Adjusting());
        form->FormKeyDown(key, false, false);
        EXPECT_FALSE(form->Adjusting()) << key;
        form->FormKeyUp(VkPlus);
        EXPECT_EQ(Bytes(), before) << key;
        EXPECT_EQ(host.changed, 0) << key;
        form->close();
        DeleteClosed();
    }
    // A drag is dropped as well by a turn of the slice.
    SliceForm* form = Open(Spark);
    form->FormMouseDown(PointOf(form, 1));
    ASSERT_TRUE(form->Dragging());
    // 83 is the S key, which turns the slice to the other axis. The site being dragged belongs to
    // the old axis, so the drag cannot go on.
    form->FormKeyDown(83, false, false);
    EXPECT_FALSE(form->Dragging());
    EXPECT_TRUE(form->AlongY());
    form->close();
    DeleteClosed();

    // And held values by "Follow slice" moving the slice to a live value.
    writes::RecordingLink link;
    form = Open(Spark);
    const auto before = Bytes();
    form->FollowBox->setChecked(true);
    form->FormKeyDown(VkPlus, false, false);
    PostLive(form, 1, 30); // Load 30: y site 1
    Deliver(form);
    EXPECT_EQ(form->Position(), 1);
    EXPECT_FALSE(form->Adjusting());
    form->FormKeyUp(VkPlus);
    EXPECT_TRUE(link.queue.empty());
    EXPECT_EQ(Bytes(), before);
}

TEST_F(TMapSliceForm, APressAndADragPickTheNearestSiteAndCommitTheOneLeftBehind)
{
    SliceForm* form = Open(Spark);
    form->resize(595, 425); // sites at 100, 258, 416 and 575: a pixel halfway between two
    form->Redraw();
    const PlotRect plot = form->PlotArea();
    const int middle = (form->SitePositions()[0] + form->SitePositions()[1]) / 2;
    // The tie needs an exact middle pixel: with sites at 100 and 258 the sum is 358 and the middle
    // 179, which is 79 from both. An odd sum would favour one site and the test would no longer
    // cover the tie.
    ASSERT_EQ((form->SitePositions()[0] + form->SitePositions()[1]) % 2, 0);
    // On a tie the press takes the earlier site, unlike the move below, and it writes nothing by
    // itself.
    form->FormMouseDown(QPoint(middle, 200));
    ASSERT_TRUE(form->Dragging());
    EXPECT_EQ(form->Selection().anchor, 0);
    EXPECT_EQ(host.changed, 0);

    // At equal distance a move goes to the later site: site 0 is written at the pointer.
    const int y60 = ValueY(60, form->Values(), plot);
    form->FormMouseMove(QPoint(middle, y60));
    // One raw step of tolerance, because the value is read back from a whole pixel row.
    EXPECT_NEAR(Raw(Spark, 0, 0), 60, 1);
    int state = -1;
    Raw(Spark, 0, 0, &state);
    EXPECT_EQ(state, CellState::Changed);
    EXPECT_EQ(form->Selection().anchor, 1);
    EXPECT_TRUE(form->Dragging());
    EXPECT_EQ(Raw(Spark, 1, 0), 30);

    // The drag goes on with site 1, written on release.
    const int y20 = ValueY(20, form->Values(), plot);
    form->FormMouseMove(QPoint(form->SitePositions()[1], y20));
    EXPECT_EQ(Raw(Spark, 1, 0), 30);
    form->FormMouseUp(QPoint(form->SitePositions()[1], y20));
    EXPECT_FALSE(form->Dragging());
    EXPECT_NEAR(Raw(Spark, 1, 0), 20, 1);
    EXPECT_EQ(host.changed, 2);
}

TEST_F(TMapSliceForm, AReadOnlyMapRefusesKeysAndMouse)
{
    SliceForm* form = Open(Locked);
    const auto before = Bytes();
    form->FormKeyDown(VkPlus, false, false);
    form->FormKeyUp(VkPlus);
    form->FormMouseDown(PointOf(form, 1));
    form->FormMouseMove(PointOf(form, 2));
    form->FormMouseUp(PointOf(form, 2));
    EXPECT_FALSE(form->Dragging());
    EXPECT_EQ(Bytes(), before);
    const auto shown = boxes.Boxes();
    // Five calls bring two boxes, so a refused gesture is not answered again at each of its
    // events.
    ASSERT_EQ(shown.size(), 2u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.text, "The map is read-only and cannot be modified.");
        EXPECT_EQ(box.caption, "Qyr Pro");
        EXPECT_EQ(box.icon, qyr::os::MsgIcon::Information);
    }
    // A move that is no drag selects the map's help topic.
    EXPECT_EQ(host.helped, std::vector<std::string>{"Locked:3"});
}

TEST_F(TMapSliceForm, TheActivationTimerIsRemovedByItsFirstTick)
{
    SliceForm* form = Open(Spark);
    form->FormActivate();
    // The timer's id is 512 plus the map's index, which keeps the slices of different maps apart.
    // The handler takes its own entry out while the tick is still running.
    EXPECT_TRUE(host.timer.Registered(512 + Spark));
    EXPECT_TRUE(host.Tick());
    EXPECT_FALSE(host.timer.Registered(512 + Spark));
}

TEST_F(TMapSliceForm, AReleasedWriteSurvivesTheWindowClosingInTheWait)
{
    // The key's release and the mouse's: each write's wait closes the window under its handler.
    const std::function<void(SliceForm*)> gestures[] = {
        [](SliceForm* form) {
            form->FormKeyDown(VkPlus, false, false);
            form->FormKeyUp(VkPlus);
        },
        [](SliceForm* form) {
            form->FormMouseDown(PointOf(form, 0));
            form->FormMouseUp(
                QPoint(PointOf(form, 0).x(), ValueY(11, form->Values(), form->PlotArea())));
        },
    };
    // Cell (0, 0) is put back to 10 for each gesture, since the one before has raised it. The hook
    // refers to the QPointer of the current round, so it is set anew each time, and the form is
    // gone by the time the gesture returns.
    for (const auto& gesture : gestures) {
        SetCell(Spark, 0, 0, 10);
        QPointer<SliceForm> form = Open(Spark);
        host.onWait = [&] {
            form->close();
            DeleteClosed();
        };
        gesture(form);
        EXPECT_FALSE(form);
        EXPECT_NEAR(Raw(Spark, 0, 0), 11, 1);
        EXPECT_EQ(MapSliceForm()[Spark], nullptr);
        EXPECT_EQ(MapInfos()[Spark], nullptr);
    }
}

TEST_F(TMapSliceForm, OnlineTheReleaseIsOneBatchAndTheCurveWaitsForTheEcu)
{
    BatchLink link;
    SliceForm* form = Open(Spark);
    // One reader for each parameter of the two axes, added on opening and removed again on
    // closing.
    EXPECT_EQ(readers.calls, (std::vector<std::string>{"add 0 0", "add 1 1"}));
    EXPECT_FALSE(form->FollowBox->isHidden());
    form->FormKeyDown(VkRight, true, false); // sites 0 and 1
    form->FormKeyDown(VkPlus, false, false);
    form->FormKeyDown(VkPlus, false, false);
    form->FormKeyUp(VkPlus);
    // Two presses make 10 into 12 and 30 into 32, and the release announces a batch of two before
    // the writes are queued. The image, and so the curve, keeps 30 until the link completes the
    // writes; raw cells read before that are still the old ones.
    EXPECT_EQ(link.begun, std::vector<int>{2});
    ASSERT_EQ(link.queue.size(), 2u);
    EXPECT_EQ(link.queue[0].raw, 12);
    EXPECT_EQ(link.queue[1].raw, 32);
    const QPoint before = PointOf(form, 1);
    EXPECT_EQ(Raw(Spark, 1, 0), 30);
    EXPECT_EQ(PointOf(form, 1), before);
    link.CompleteNext();
    link.CompleteNext();
    form->Redraw();
    EXPECT_LT(PointOf(form, 1).y(), before.y());
    form->close();
    EXPECT_EQ(readers.calls,
              (std::vector<std::string>{"add 0 0", "add 1 1", "remove 0 0", "remove 1 1"}));
}

TEST_F(TMapSliceForm, TheLiveMarkerSitsOnTheCurveWithinTheAxis)
{
    writes::RecordingLink link;
    SliceForm* form = Open(Spark);
    EXPECT_FALSE(form->MarkerPoint());
    const struct
    {
        int raw;
        int site;
    } cases[] = {{99, 3}, {2, 0}, {40, 3}, {10, 0}};
    // Values beyond the ends are held at the end sites: 99 lies past the last site (40) and gives
    // site 3, while 2 lies before the first (10) and gives site 0.
    for (const auto& c : cases) {
        PostLive(form, 0, c.raw);
        Deliver(form);
        ASSERT_TRUE(form->MarkerPoint()) << c.raw;
        EXPECT_EQ(*form->MarkerPoint(), PointOf(form, c.site)) << c.raw;
    }
    // Between sites the marker follows the curve: rpm 25 lies halfway from 20 to 30.
    PostLive(form, 0, 25);
    Deliver(form);
    const QPoint between = (PointOf(form, 1) + PointOf(form, 2)) / 2;
    EXPECT_NEAR(form->MarkerPoint()->x(), between.x(), 1);
    EXPECT_NEAR(form->MarkerPoint()->y(), between.y(), 1);

    // An axis whose step is 0 has no marker.
    SliceForm* still = Open(Still);
    PostLive(still, 0, 1);
    Deliver(still);
    EXPECT_FALSE(still->MarkerPoint());
    EXPECT_EQ(host.changed, 0);
}

TEST_F(TMapSliceForm, ABurstOfLiveValuesIsOneMarkerUpdateWithTheNewest)
{
    writes::RecordingLink link;
    SliceForm* form = Open(Spark);
    const int updates = form->MarkerUpdates();
    for (const int raw : {10, 20, 30, 40})
        PostLive(form, 0, raw);
    // All four messages are taken in one drain, and the marker goes straight to 40, the last site,
    // without stopping at 10, 20 or 30.
    Deliver(form);
    EXPECT_EQ(form->MarkerUpdates(), updates + 1);
    EXPECT_EQ(*form->MarkerPoint(), PointOf(form, 3));
}

// Values that each wake the window on their own (the link's rate) move the marker, the gauge and
// a followed slice once a frame, to the newest values, not once each.
TEST_F(TMapSliceForm, ValuesArrivingOneByOneMoveTheMarkerOnceAFrame)
{
    writes::RecordingLink link;
    SliceForm* form = Open(Spark);
    form->FollowBox->setChecked(true);
    const int updates = form->MarkerUpdates();
    const int drawings = form->PlotDrawings();
    for (int i = 1; i <= 20; ++i) {
        PostLive(form, 0, 10 + i);
        PostLive(form, 1, 10 + i);
        // Draining inside the loop is what sets this test apart from a burst: the form handles
        // each pair separately, yet it may only note the values and leave the marker, the slice
        // and the drawing to the flush.
        qyr::ui::DrainPostedMessages();
    }
    EXPECT_EQ(form->MarkerUpdates(), updates);
    EXPECT_FALSE(form->MarkerPoint());
    EXPECT_EQ(form->Position(), 0);
    ASSERT_TRUE(form->LiveFrame().Pending());
    form->LiveFrame().Flush();
    // The newest: rpm 30 is site 2; load 30 is y site 1, where the slice went, drawn once.
    EXPECT_EQ(form->MarkerUpdates(), updates + 1);
    EXPECT_EQ(form->Position(), 1);
    EXPECT_EQ(form->PlotDrawings(), drawings + 1);
    ASSERT_TRUE(form->MarkerPoint());
    EXPECT_EQ(*form->MarkerPoint(), PointOf(form, 2));

    // Values back at the marker's place before the frame ended move nothing; a frame's end with
    // no value does not either.
    PostLive(form, 0, 12);
    qyr::ui::DrainPostedMessages();
    PostLive(form, 0, 30);
    qyr::ui::DrainPostedMessages();
    form->LiveFrame().Flush();
    form->LiveFrame().Flush();
    EXPECT_EQ(form->MarkerUpdates(), updates + 1);
}

// With the program's message pump the values wait for its frame instead of waking the UI thread
// each; the marker moves to the newest as it ends. Only posted events are sent: no timer runs.
TEST_F(TMapSliceForm, WithThePumpValuesWaitForItsFrameAndMoveTheMarkerAsItEnds)
{
    qyr::ui::InstallMessagePump();
    writes::RecordingLink link;
    SliceForm* form = Open(Spark);
    QCoreApplication::sendPostedEvents(); // the pump's first wake-up
    // Ends the frame that the pump's first wake-up may have begun, so that the twenty values below
    // all fall into one new frame.
    qyr::ui::EndPacedFrame();
    const int updates = form->MarkerUpdates();
    for (int i = 1; i <= 20; ++i) {
        PostLive(form, 0, 10 + i);
        QCoreApplication::sendPostedEvents();
    }
    // Nothing taken yet: a frame's end of the window's own has no value to move the marker to.
    form->LiveFrame().Flush();
    EXPECT_EQ(form->MarkerUpdates(), updates);
    qyr::ui::EndPacedFrame();
    // A value can need several rounds of events to get from the pump to the form. The limit of
    // five makes a frame that never ends fail the test instead of hanging it.
    for (int pass = 0; pass < 5 && form->LiveFrame().Pending(); ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(form->MarkerUpdates(), updates + 1);
    ASSERT_TRUE(form->MarkerPoint());
    EXPECT_EQ(*form->MarkerPoint(), PointOf(form, 2)); // rpm 30
    // The pump is no member of the fixture, so the test has to remove it itself; later tests drain
    // their messages by hand.
    qyr::ui::RemoveMessagePump();
}

// In the program the slice sits in a sub-window of the work area. A live value that moves the
// marker repaints the marker's square and the gauge only, and nothing under the window: a repaint
// of the sub-window's frame and title at every frame cost more than the rest of the window. A
// frame whose values moved nothing repaints nothing.
TEST_F(TMapSliceForm, ALiveValueRepaintsTheMarkAloneAndNothingOfTheSubWindowUnderIt)
{
    writes::RecordingLink link;
    SliceForm* form = Open(Spark);
    QMdiArea area;
    area.resize(800, 600);
    // The sub-window takes the form over, and both are deleted with the area at the end of the
    // test. The fixture's QPointer is null by then, so its destructor does not delete the form a
    // second time.
    QMdiSubWindow* sub = area.addSubWindow(form);
    sub->resize(620, 470);
    area.show();
    QApplication::processEvents();
    PostLive(form, 0, 10);
    PostLive(form, 1, 20);
    Deliver(form);
    // Sending UpdateRequest paints at once what is waiting to be painted. The first marker is
    // painted before the counters are set up, so they see only the move from site 0 to site 2.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    ASSERT_TRUE(form->MarkerPoint());

    componentstest::PaintCount frame(sub);
    componentstest::PaintCount slice(form);
    PostLive(form, 0, 30); // site 2
    Deliver(form);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    ASSERT_TRUE(form->MarkerPoint());
    EXPECT_EQ(*form->MarkerPoint(), PointOf(form, 2));
    EXPECT_EQ(slice.count, 1);
    // The marker covers 4 pixels on each side of its point, thus 9 x 9 pixels. The rectangles of a
    // region do not overlap, so their areas can be added; for a form of 600 x 440 the sum would
    // have to stay below 26400.
    EXPECT_TRUE(slice.region.contains(QRect(*form->MarkerPoint() - QPoint(4, 4), QSize(9, 9))));
    int painted = 0;
    for (const QRect& r : slice.region)
        painted += r.width() * r.height();
    EXPECT_LT(painted, form->width() * form->height() / 10) << "only what moved";
    EXPECT_EQ(frame.count, 0) << "the sub-window was repainted under the slice";

    // The same values again: nothing moved, nothing is repainted.
    PostLive(form, 0, 30);
    PostLive(form, 1, 20);
    Deliver(form);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(slice.count, 1);
    EXPECT_EQ(frame.count, 0);
    // The picture shown is the plot with the marker where the value is.
    const QPoint at = *form->MarkerPoint();
    EXPECT_EQ(form->grab().toImage().pixel(at), form->Picture().pixel(at));
}

TEST_F(TMapSliceForm, FollowSliceMovesTheSliceToTheLiveCrossSite)
{
    writes::RecordingLink link;
    SliceForm* form = Open(Spark);
    form->FollowBox->setChecked(true);
    PostLive(form, 1, 40); // Load 40: y site 2
    Deliver(form);
    EXPECT_EQ(form->Position(), 2);
    EXPECT_EQ(form->CrossSite(), 2);
    form->FormKeyDown(40, false, false); // Down unticks the box
    EXPECT_FALSE(form->FollowBox->isChecked());
    // Ticking the box by itself leaves the slice where Down put it, at 1, until the next live
    // value. The F key behaves differently: switching on, it takes the slice to the last known
    // cross site at once.
    form->FollowBox->setChecked(true);
    EXPECT_EQ(form->Position(), 1);
    form->FormKeyDown(70, false, false); // F: off again
    EXPECT_FALSE(form->FollowBox->isChecked());
    form->FormKeyDown(70, false, false); // on: the slice goes to the cross site
    EXPECT_EQ(form->Position(), 2);
}

// While the link has lost its ECU "Follow slice" is not offered, by box or key.
TEST_F(TMapSliceForm, WhileTheEcuIsLostFollowSliceIsNotOffered)
{
    writes::RecordingLink link;
    SliceForm* form = Open(Spark);
    ASSERT_FALSE(form->FollowBox->isHidden());
    qyr::model::SetLiveLinkLost(true);
    EXPECT_FALSE(form->FollowBox->isEnabled());
    form->FormKeyDown(70, false, false); // F
    EXPECT_FALSE(form->FollowBox->isChecked());
    // The lost state is set through the model, not on the form, so the test puts it back; the box
    // must come back without the form being opened again.
    qyr::model::SetLiveLinkLost(false);
    EXPECT_TRUE(form->FollowBox->isEnabled());
    form->FormKeyDown(70, false, false);
    EXPECT_TRUE(form->FollowBox->isChecked());
}

TEST_F(TMapSliceForm, EachHalfSegmentCarriesItsOwnPointsStateColour)
{
    SetCell(Spark, 1, 0, 30, CellState::Pasted);
    SliceForm* form = Open(Spark);
    const QImage& plot = form->Plot();
    const QPoint p0 = PointOf(form, 0);
    const QPoint p1 = PointOf(form, 1);
    const QPoint p2 = PointOf(form, 2);
    // The colour changes at the middle between two points, so each half belongs to the point it
    // touches. The samples lie at a quarter and three quarters of a half, far enough from both
    // ends that the 3 x 3 search does not reach the neighbour's colour.
    const QPoint m01 = (p0 + p1) / 2;
    const QPoint m12 = (p1 + p2) / 2;
    for (const double f : {0.25, 0.75}) {
        EXPECT_TRUE(NearColour(plot, Along(m01, p1, f), Magenta)) << f;
        EXPECT_TRUE(NearColour(plot, Along(p1, m12, f), Magenta)) << f;
        EXPECT_TRUE(NearColour(plot, Along(p0, m01, f), Red)) << f;
        EXPECT_FALSE(NearColour(plot, Along(p0, m01, f), Magenta)) << f;
        EXPECT_TRUE(NearColour(plot, Along(m12, p2, f), Red)) << f;
    }
}

TEST_F(TMapSliceForm, EveryMarkDrawnTwiceGivesBackThePlot)
{
    writes::RecordingLink link;
    SliceForm* form = Open(Spark);
    form->FormKeyDown(VkRight, true, false);
    PostLive(form, 0, 25);
    PostLive(form, 1, 25);
    Deliver(form);
    form->FormMouseDown(PointOf(form, 2));
    form->FormMouseMove(PointOf(form, 2) - QPoint(0, 30));
    ASSERT_TRUE(form->Dragging());
    ASSERT_TRUE(form->MarkerPoint());
    // Plot is the picture without marks. This copy keeps its content even if the form draws again,
    // and the marks go onto a second one. Undoing them by drawing again works only if nothing
    // about the marks changes between the two calls.
    const QImage plot = form->Plot();
    QImage image = plot.copy();
    form->DrawMarks(image);
    EXPECT_NE(image, plot);
    form->DrawMarks(image);
    EXPECT_EQ(image, plot);
    // The same holds while an adjustment is held.
    form->FormMouseUp(PointOf(form, 2) - QPoint(0, 30));
    form->FormKeyDown(VkPlus, false, false);
    ASSERT_TRUE(form->Adjusting());
    image = form->Plot().copy();
    form->DrawMarks(image);
    EXPECT_NE(image, form->Plot());
    form->DrawMarks(image);
    EXPECT_EQ(image, form->Plot());
}

TEST_F(TMapSliceForm, OneSiteLiesInTheMiddleAndAFlatPlotDrawsNothing)
{
    SliceForm* form = Open(Single);
    const PlotRect plot = form->PlotArea();
    // With one site there is no distance to spread over, so it goes to the centre. It is also the
    // nearest site for a press at x 10, far from it.
    EXPECT_EQ(form->SitePositions(), std::vector<int>{(plot.left + plot.right) / 2});
    form->FormMouseDown(QPoint(10, 100));
    EXPECT_EQ(form->Selection().anchor, 0);
    form->FormMouseUp(QPoint(10, 100));

    SliceForm* spark = Open(Spark);
    // Without this the form's minimum size would stop the resize from making the plot too small.
    // The positions are then empty and the whole image has the colour of its corner pixel.
    spark->setMinimumSize(0, 0);
    spark->resize(300, 60);
    spark->Redraw();
    EXPECT_FALSE(spark->PlotArea().Drawable());
    EXPECT_TRUE(spark->SitePositions().empty());
    const QImage& image = spark->Plot();
    const QRgb paper = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), paper) << x << "," << y;
}

TEST_F(TMapSliceForm, WritesAScreenshotOfMixedStatesAndTheLiveMarker)
{
    writes::RecordingLink link;
    SetCell(Spark, 1, 1, 35, CellState::Pasted);
    SetCell(Spark, 2, 1, 52, CellState::Changed);
    SetCell(Spark, 3, 1, 66, CellState::Calculated);
    SliceForm* form = Open(Spark);
    // Up brings the slice to y site 1, the row whose states were set above; load 30 is that same
    // site. Rpm 33 puts the marker between sites 2 and 3, clear of the points.
    form->FormKeyDown(VkUp, false, false);
    form->FormKeyDown(VkRight, false, false);
    PostLive(form, 0, 33);
    PostLive(form, 1, 30);
    Deliver(form);
    ASSERT_TRUE(form->MarkerPoint());
    form->show();
    WriteScreenshot(*form, "TMapSliceForm");
    const QImage shot = form->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(585, 425));
}

TEST_F(TMapSliceForm, QtKeysReachTheKeyTable)
{
    SliceForm* form = Open(Spark);
    QTest::keyClick(form, Qt::Key_Right);
    EXPECT_EQ(form->Selection().anchor, 1);
    QTest::keyPress(form, Qt::Key_Plus, Qt::KeypadModifier);
    // With Ctrl a press adds 10 instead of 1: 30 + 1 + 10 = 41. Both presses collect in the same
    // held value, which the image sees only on release.
    QTest::keyPress(form, Qt::Key_Plus, Qt::KeypadModifier | Qt::ControlModifier);
    EXPECT_EQ(Raw(Spark, 1, 0), 30);
    QTest::keyRelease(form, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(Raw(Spark, 1, 0), 41);
    QTest::keyClick(form, Qt::Key_S);
    EXPECT_TRUE(form->AlongY());
}

namespace {

// The editors' windows that show where the engine is, over the slice's calibration: the map over
// rpm (a table axis) and load, and the rpm table it takes its x sites from.
struct LiveLinkLostEditors : TMapSliceForm
{
    // Runs before the base class's destructor, so the windows go while the calibration and the
    // host are still alive. The forms left in the slots are deleted next; for an empty slot the
    // cast gives null, which delete ignores.
    ~LiveLinkLostEditors() override
    {
        for (QPointer<QWidget>& w : windows)
            delete w.data();
        for (auto& slot : MapForm())
            delete dynamic_cast<qyr::editors::TMapForm*>(slot);
        for (auto& slot : TableForm())
            delete dynamic_cast<qyr::editors::TTableForm*>(slot);
        DeleteClosed();
    }
    template <typename W> W* Keep(W* window)
    {
        windows.emplace_back(window);
        window->show();
        return window;
    }
    static void Post(qyr::os::WindowHandle to, int key, int raw)
    {
        // A window without a live handle would never receive the value; failing here names that
        // cause instead of a missing mark later.
        ASSERT_NE(to, 0u);
        ASSERT_TRUE(qyr::os::PostMessage(to, qyr::link::WM_LIVEVALUE, qyr::os::WParam(key),
                                         qyr::os::LParam(raw)));
    }
    std::vector<QPointer<QWidget>> windows;
};

} // namespace

// Every window that marks where the engine is: while the link has lost its ECU none shows its
// last place as live, and when the ECU answers again each shows it once more.
TEST_F(LiveLinkLostEditors, WhileTheEcuIsLostNoEditorShowsALiveMarkAndEachDoesWhenItReturns)
{
    namespace ed = qyr::editors;
    writes::RecordingLink link;
    const auto context = editfixture::ServicesContext();
    struct Case
    {
        const char* window;
        // Opens the window online and gives it rpm 25 and load 30; what it shows live.
        std::function<std::function<bool()>()> open;
    };
    const Case cases[] = {
        {"map table",
         [&]() -> std::function<bool()> {
             auto* w = Keep(new ed::TMapForm(Spark, nullptr, CurrentCalibration(), context));
             Post(w->LiveHandle(), 0, 25);
             Post(w->LiveHandle(), 1, 30);
             qyr::ui::DrainPostedMessages();
             w->xFrame->Flush(); // its marks move once a frame
             // Either mark is enough to count as live, so the check made while the ECU is lost
             // requires both to be gone.
             return [w] {
                 return w->XMark().shape != ed::LiveMark::None ||
                        w->YMark().shape != ed::LiveMark::None;
             };
         }},
        {"table",
         [&]() -> std::function<bool()> {
             auto* w = Keep(new ed::TTableForm(SpeedTable, nullptr, CurrentCalibration(), context));
             Post(w->LiveHandle(), 0, 25);
             qyr::ui::DrainPostedMessages();
             return [w] {
                 // Rpm 25 lies between the sites 20 and 30, so the mark may stand in more than one
                 // column; every column is searched rather than a fixed one.
                 for (int c = 0; c < w->TableGrid->ColCount(); ++c)
                     if (w->MarkerIn(c).shape != ed::LiveMarkerLook::None)
                         return true;
                 return false;
             };
         }},
        {"map slice",
         [&]() -> std::function<bool()> {
             auto* w =
                 Keep(new ed::TMapSliceForm(Spark, nullptr, false, CurrentCalibration(), context));
             Post(w->LiveHandle(), 0, 25);
             Post(w->LiveHandle(), 1, 30);
             qyr::ui::DrainPostedMessages();
             w->LiveFrame().Flush(); // its marker moves once a frame
             return [w] { return w->ShowsLiveMarker(); };
         }},
        {"map graph",
         [&]() -> std::function<bool()> {
             auto* w = Keep(new ed::TMapGraphForm(Spark, nullptr, CurrentCalibration(), context));
             Post(w->LiveHandle(), 0, 25);
             Post(w->LiveHandle(), 1, 30);
             qyr::ui::DrainPostedMessages();
             w->GraphImage->Frame().Flush();
             return [w] { return w->Renderer()->LiveMarkerShown(); };
         }},
        {"table graph",
         [&]() -> std::function<bool()> {
             auto* w =
                 Keep(new ed::TTableGraphForm(SpeedTable, nullptr, CurrentCalibration(), context));
             Post(w->LiveHandle(), 0, 25);
             qyr::ui::DrainPostedMessages();
             return [w] { return w->ShowsLiveMarker(); };
         }},
    };
    for (const Case& c : cases) {
        const std::function<bool()> live = c.open();
        ASSERT_TRUE(live()) << c.window << ": shows where the engine is";
        // No value is posted between the loss and the return, so the mark that comes back has to
        // be drawn from the values received before.
        qyr::model::SetLiveLinkLost(true);
        EXPECT_FALSE(live()) << c.window << ": the ECU is lost";
        qyr::model::SetLiveLinkLost(false);
        EXPECT_TRUE(live()) << c.window << ": the ECU answers again";
    }
}
