// The map table view's live cursor and printing, offscreen: live values posted to the window's
// handle, a recording data server, pictures rendered into images, pages recorded as texts.
#include "calprog/editors/tests/EditorFixture.h"
#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/editors/tests/ServicesContext.h"
#include "calprog/editors/tests/TextPage.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/TMapForm.h"
#include "calprog/editors/TMapInfo.h"

#include "calprog/model/CellStateColour.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/tests/TestServices.h"
#include "common/components/FrameRepaint.h"
#include "common/components/tests/PaintCount.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using editfixture::RecordingReaders;
using qyr::editors::EditorContext;
using qyr::editors::EditorHost;
using qyr::editors::LiveMark;
using qyr::editors::LiveReaders;
using qyr::editors::MarkColour;
using qyr::editors::TMapInfo;
using Form = qyr::editors::TMapForm;
using qyr::os::MessageRecorder;
using writes::Byte;

using testsupport::TextPage;

namespace {

// Parameters and the option that picks the fuel map.
constexpr int Rpm = 0;
constexpr int Load = 1;
constexpr int Tps = 2;
constexpr int ThrottleOption = 0;
constexpr int ThrottleAt = 0x02;
// Maps. Axes are constant from 0 in steps of 1000 unless said otherwise, x on Rpm, y on Load.
constexpr int Wide = 0;         // 40 x 12: wider than the window
constexpr int NoXChannel = 1;   // 4 x 4, no live parameter on x
constexpr int Still = 2;        // 4 x 4, both steps 0: no live position
constexpr int Fuel = 3;         // 4 x 5, y in steps of 25
constexpr int FuelThrottle = 4; // 4 x 5, y on Tps in steps of 10
constexpr int Big = 5;          // 32 x 32, y in steps of 100

constexpr int ConstantAxis = 0;
constexpr int StepFromOption = 0x1000 | 0x400; // the step is the option's value
constexpr int NoStepOption = 1;                // holds 0
constexpr int NoStepAt = 0x04;

std::unique_ptr<Map<Stdcom>> MakeMap(const std::string& name, int at, int x, int y, int xParam,
                                     int yParam, double xStep = 1000, double yStep = 1000,
                                     int kind = ConstantAxis)
{
    MapConst<Stdcom> m;
    m.Com = fixture::Item(name, Byte(0, at));
    m.XCount = x;
    m.YCount = y;
    m.XAxisKind = kind;
    m.XAxisStart = 0;
    m.XAxisStep = xStep;
    m.XAxisIndex = int16_t(xParam);
    m.YAxisKind = kind;
    m.YAxisStart = 0;
    m.YAxisStep = yStep;
    m.YAxisIndex = int16_t(yParam);
    return std::make_unique<Map<Stdcom>>(m);
}

class Host : public EditorHost
{
public:
    Host() : entry_(qyr::services::Hosts().editorHost, this) {}
    bool CalibrationChanged() override { return true; }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}

private:
    qyr::model::ViewRegistration<EditorHost> entry_;
};

QColor Rgb(uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QRect Bounds(const LiveMark& mark)
{
    const auto b = qyr::editors::MarkBounds(mark);
    return QRect(b.left, b.top, b.width, b.height);
}

// Whether any pixel of the rectangle has the colour.
bool Has(const QImage& image, const QRect& rect, const QColor& colour)
{
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

void DeleteClosed()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class TMapForm : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services{"Qyr Pro"};

    TMapForm()
    {
        qyr::model::SetUiThread();
        setenv("QYR_REGISTRY", "memory:map-form-live", 1);
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 2048));
        for (const char* name : {"RPM", "Load", "TPS"})
            AddWordParam(name);
        cal.AddOption("Fuel Map Throttle", Byte(0, ThrottleAt));
        cal.AddOption("No Step", Byte(0, NoStepAt));
        cal.AddMap(MakeMap("Wide", 0x100, 40, 12, Rpm, Load));
        cal.AddMap(MakeMap("Plain", 0x300, 4, 4, -1, Load));
        cal.AddMap(
            MakeMap("Still", 0x320, 4, 4, Rpm, Load, NoStepOption, NoStepOption, StepFromOption));
        cal.AddMap(MakeMap("Fuel", 0x340, 4, 5, Rpm, Load, 1000, 25));
        cal.AddMap(MakeMap("Fuel Throttle", 0x360, 4, 5, Rpm, Tps, 1000, 10));
        cal.AddMap(MakeMap("Big", 0x400, 32, 32, Rpm, Load, 1000, 100));
        cal.Image();
    }
    ~TMapForm() override
    {
        for (auto& form : forms)
            delete form.data();
        DeleteClosed();
        for (auto& slot : MapInfos())
            if (auto* engine = dynamic_cast<TMapInfo*>(slot))
                delete engine;
    }

    Form& Open(int map, QSize size = {562, 343})
    {
        auto* form = new Form(map, nullptr, CurrentCalibration(), editfixture::ServicesContext());
        forms.emplace_back(form);
        form->resize(size);
        form->show();
        QApplication::processEvents();
        return *form;
    }
    static void PostLive(Form& form, int key, int raw)
    {
        ASSERT_NE(form.LiveHandle(), 0u);
        ASSERT_TRUE(qyr::os::PostMessage(form.LiveHandle(), qyr::link::WM_LIVEVALUE,
                                         qyr::os::WParam(key), qyr::os::LParam(raw)));
    }
    // The value posted, taken and its frame ended.
    static void Live(Form& form, int key, int raw)
    {
        PostLive(form, key, raw);
        qyr::ui::DrainPostedMessages();
        form.xFrame->Flush();
    }
    // Live values of up to 65535.
    void AddWordParam(const std::string& name)
    {
        ParamConst<Stdcom> p;
        p.Com = fixture::Item(name, writes::Word(0, 0));
        const int n = cal.d->ParamCount();
        cal.d->SetParamCount(n + 1);
        cal.d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
    }
    static QImage Strip(QWidget* strip) { return strip->grab().toImage(); }

    writes::Calibration cal;
    Host host;
    RecordingReaders readers;
    MessageRecorder boxes;
    std::vector<QPointer<Form>> forms;
};

} // namespace

TEST_F(TMapForm, EachLiveSiteAndFractionGiveTheirMarkInItsColour)
{
    writes::RecordingLink link; // online
    Form& form = Open(Wide);
    form.MapGrid->SetLeftCol(5);
    const int first = form.MapGrid->LeftCol();
    const int last = first + form.MapGrid->VisibleColCount() - 1;
    ASSERT_EQ(first, 5);
    ASSERT_LT(last, 38);
    const QColor purple(0x80, 0, 0x80);
    const struct
    {
        const char* what;
        int raw;
        LiveMark::Shape shape;
        MarkColour colour;
    } cases[] = {
        {"visible, f = 0.12", 6120, LiveMark::Circle, MarkColour::Lime},
        {"visible, f = 0.25", 6250, LiveMark::Circle, MarkColour::Yellow},
        {"visible, f = 0.26", 6260, LiveMark::Bar, MarkColour::Red},
        {"visible, f = 0.375", 6375, LiveMark::Bar, MarkColour::Black},
        {"visible, f = -0.4", 5600, LiveMark::Bar, MarkColour::Black},
        {"left, f = 0.3", 2300, LiveMark::Triangle, MarkColour::Red},
        {"left, first breakpoint, f < 0", 0, LiveMark::Triangle, MarkColour::Lime},
        {"right, f = 0.2", (last + 2) * 1000 + 200, LiveMark::Triangle, MarkColour::Yellow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Live(form, 0, c.raw);
        const LiveMark& mark = form.XMark();
        ASSERT_EQ(mark.shape, c.shape);
        EXPECT_EQ(mark.colour, c.colour);
        // Over white paper the mark shows its own colour, a near mark a purple line as well.
        const QImage strip = Strip(form.XStrip);
        EXPECT_TRUE(Has(strip, Bounds(mark), Rgb(qyr::editors::MarkRgb(c.colour))));
        EXPECT_EQ(Has(strip, Bounds(mark), purple), c.shape == LiveMark::Circle);
        if (c.shape == LiveMark::Triangle) {
            EXPECT_EQ(mark.corners[0].x == 0, c.raw < first * 1000);
        }
    }
    // The Y axis: site 2 of 12 is grid row 9.
    Live(form, 1, 2000);
    EXPECT_EQ(form.YSite(), 2);
    EXPECT_EQ(form.YMark().shape, LiveMark::Circle);
    EXPECT_TRUE(Has(Strip(form.YStrip), Bounds(form.YMark()), QColor(0, 255, 0)));
}

TEST_F(TMapForm, NoLivePositionShowsNoMarkAndLeavesTheCurrentCell)
{
    writes::RecordingLink link;
    Form& form = Open(Still);
    form.FollowBox->setChecked(true);
    form.MapGrid->FocusCell(1, 2);
    Live(form, 0, 2000);
    Live(form, 1, 1000);
    EXPECT_EQ(form.XSite(), qyr::model::NoAxisPosition);
    EXPECT_EQ(form.YSite(), qyr::model::NoAxisPosition);
    EXPECT_EQ(form.XMark().shape, LiveMark::None);
    EXPECT_EQ(form.YMark().shape, LiveMark::None);
    EXPECT_FALSE(form.TargetX());
    EXPECT_FALSE(form.TargetY());
    EXPECT_EQ(form.MapGrid->Col(), 1);
    EXPECT_EQ(form.MapGrid->Row(), 2);
    EXPECT_TRUE(form.FollowBox->isChecked());
}

TEST_F(TMapForm, DrawingAMarkTwiceGivesBackThePicture)
{
    writes::RecordingLink link;
    Form& form = Open(Wide);
    ASSERT_TRUE(form.Target->isVisible());
    const QImage xPicture = form.XStrip->Picture();
    const QImage yPicture = form.YStrip->Picture();
    const QImage target = form.Target->Picture();

    // The target's rings from the outside: black, red, yellow, lime.
    const int w = target.width();
    const int mid = target.height() / 2;
    EXPECT_EQ(target.pixelColor(w / 16, mid), QColor(0, 0, 0));
    EXPECT_EQ(target.pixelColor(3 * w / 16, mid), QColor(255, 0, 0));
    EXPECT_EQ(target.pixelColor(5 * w / 16, mid), QColor(255, 255, 0));
    EXPECT_EQ(target.pixelColor(w / 2, mid), QColor(0, 255, 0));

    for (const int raw : {6120, 6250, 6300, 6400, 2000, 39000}) {
        SCOPED_TRACE(raw);
        Live(form, 0, raw);
        Live(form, 1, raw % 12000);
        for (const auto& [picture, mark] :
             {std::pair{xPicture, form.XMark()}, std::pair{yPicture, form.YMark()}}) {
            ASSERT_NE(mark.shape, LiveMark::None);
            QImage image = picture.copy();
            QPainter painter(&image);
            form.DrawMark(painter, mark);
            EXPECT_NE(image, picture);
            form.DrawMark(painter, mark);
            painter.end();
            EXPECT_EQ(image, picture);
        }
        ASSERT_TRUE(form.TargetX());
        ASSERT_TRUE(form.TargetY());
        QImage image = target.copy();
        QPainter painter(&image);
        form.DrawTargetLine(painter, true, *form.TargetX(), image.height());
        form.DrawTargetLine(painter, false, *form.TargetY(), image.width());
        EXPECT_NE(image, target);
        form.DrawTargetLine(painter, false, *form.TargetY(), image.width());
        form.DrawTargetLine(painter, true, *form.TargetX(), image.height());
        painter.end();
        EXPECT_EQ(image, target);
    }

    Live(form, 0, 6120);
    Live(form, 1, 2100);
    WriteScreenshot(form, "TMapForm_live");
}

TEST_F(TMapForm, ABurstOfQueuedValuesIsOneMarkerUpdateAtTheNewest)
{
    writes::RecordingLink link;
    Form& form = Open(Wide);
    const QImage gridBefore = form.MapGrid->grab().toImage();
    for (const int raw : {1000, 2000, 3000, 4000, 2500})
        PostLive(form, 0, raw);
    qyr::ui::DrainPostedMessages();
    form.xFrame->Flush();
    EXPECT_EQ(form.MarkerUpdates(), 1);
    EXPECT_EQ(form.XSite(), 2); // 2500 lies at 2 + 0.5 or 3 - 0.5
    const LiveMark mark = form.XMark();

    // The same value again changes nothing; after a scroll it draws the marks again.
    Live(form, 0, 2500);
    EXPECT_EQ(form.MarkerUpdates(), 1);
    form.MapGrid->SetLeftCol(3);
    Live(form, 0, 2500);
    EXPECT_EQ(form.MarkerUpdates(), 2);
    EXPECT_NE(form.XMark(), mark); // now left of the view
    EXPECT_EQ(form.XMark().shape, LiveMark::Triangle);
    form.MapGrid->SetLeftCol(0);
    EXPECT_EQ(form.XMark(), mark);
    // A live value repaints no grid.
    EXPECT_EQ(form.MapGrid->grab().toImage(), gridBefore);
}

TEST_F(TMapForm, LiveMarksAreRepaintedOnceAFrameAndAfterAScrollAtOnce)
{
    writes::RecordingLink link;
    Form& form = Open(Wide);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    componentstest::PaintCount paints(form.XStrip);
    auto* frame = form.XStrip->findChild<qyr::components::FrameRepaint*>();
    ASSERT_NE(frame, nullptr);
    componentstest::ExpectRepaintedOnceAFrame(*frame, paints, {1000, 3000},
                                              [&](int raw) { PostLive(form, 0, raw); });
    // The frame's newest value placed the mark, once.
    EXPECT_EQ(form.MarkerUpdates(), 1);
    EXPECT_EQ(form.XSite(), 3);
    EXPECT_TRUE(paints.region.contains(Bounds(form.XMark())));

    // A scroll moves the mark at once.
    form.MapGrid->SetLeftCol(3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    EXPECT_EQ(paints.count, 2);
    EXPECT_FALSE(frame->Pending());
}

// Values that each wake the window on their own (the link's rate) move the marks, the target's
// lines and a followed cell once a frame, to the newest values, not once each.
TEST_F(TMapForm, ValuesArrivingOneByOneMoveTheMarksOnceAFrame)
{
    writes::RecordingLink link;
    Form& form = Open(Wide);
    form.FollowBox->click();
    ASSERT_TRUE(form.FollowBox->isChecked());
    form.MapGrid->FocusCell(0, 0);
    for (int i = 1; i <= 20; ++i) {
        PostLive(form, 0, 1000 + 100 * i);
        PostLive(form, 1, 500 + 100 * i);
        qyr::ui::DrainPostedMessages();
    }
    EXPECT_EQ(form.MarkerUpdates(), 0);
    EXPECT_EQ(form.XMark().shape, LiveMark::None);
    EXPECT_FALSE(form.TargetX());
    EXPECT_EQ(form.MapGrid->Col(), 0);
    EXPECT_EQ(form.MapGrid->Row(), 0);
    ASSERT_TRUE(form.xFrame->Pending());
    form.xFrame->Flush();
    EXPECT_EQ(form.MarkerUpdates(), 1);
    // The newest: x 3000 is site 3, y 2500 lies at 2 + 0.5 (grid row 9).
    EXPECT_EQ(form.XSite(), 3);
    EXPECT_EQ(form.YSite(), 2);
    EXPECT_NE(form.XMark().shape, LiveMark::None);
    EXPECT_NE(form.YMark().shape, LiveMark::None);
    EXPECT_TRUE(form.TargetX());
    EXPECT_TRUE(form.TargetY());
    EXPECT_EQ(form.MapGrid->Col(), 3);
    EXPECT_EQ(form.MapGrid->Row(), 9);
    // Every strip's frame ended with it: nothing is left to repaint a frame later.
    EXPECT_FALSE(form.yFrame->Pending());
    EXPECT_FALSE(form.targetFrame->Pending());

    // Values back at the marks' places before the frame ended move nothing; a frame's end with
    // no value does not either.
    const LiveMark mark = form.XMark();
    PostLive(form, 0, 7000);
    qyr::ui::DrainPostedMessages();
    PostLive(form, 0, 3000);
    qyr::ui::DrainPostedMessages();
    form.xFrame->Flush();
    form.xFrame->Flush();
    EXPECT_EQ(form.MarkerUpdates(), 1);
    EXPECT_EQ(form.XMark(), mark);
    EXPECT_EQ(form.MapGrid->Col(), 3);
}

// With the program's message pump the values wait for its frame instead of waking the UI thread
// each; the marks move to the newest as it ends. Only posted events are sent: no timer runs.
TEST_F(TMapForm, WithThePumpValuesWaitForItsFrameAndMoveTheMarksAsItEnds)
{
    qyr::ui::InstallMessagePump();
    writes::RecordingLink link;
    Form& form = Open(Wide);
    QCoreApplication::sendPostedEvents(); // the pump's first wake-up
    qyr::ui::EndPacedFrame();
    for (int i = 1; i <= 20; ++i) {
        PostLive(form, 0, 1000 + 100 * i);
        QCoreApplication::sendPostedEvents();
    }
    // Nothing taken yet: a frame's end of the window's own has no value to move the marks to.
    form.xFrame->Flush();
    EXPECT_EQ(form.MarkerUpdates(), 0);
    qyr::ui::EndPacedFrame();
    for (int pass = 0; pass < 5 && form.xFrame->Pending(); ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(form.MarkerUpdates(), 1);
    EXPECT_EQ(form.XSite(), 3);
    qyr::ui::RemoveMessagePump();
}

TEST_F(TMapForm, FollowEcuMovesTheCurrentCellUntilAClickInTheMap)
{
    writes::RecordingLink link;
    Form& form = Open(Wide);
    Live(form, 0, 3000);
    Live(form, 1, 2000);
    // Ticking it goes to the sites known.
    form.FollowBox->click();
    EXPECT_TRUE(form.FollowBox->isChecked());
    EXPECT_EQ(form.MapGrid->Col(), 3);
    EXPECT_EQ(form.MapGrid->Row(), 9);
    for (const auto& [x, y] : {std::pair{7000, 5000}, std::pair{1000, 11000}}) {
        Live(form, 0, x);
        Live(form, 1, y);
        EXPECT_EQ(form.MapGrid->Col(), x / 1000);
        EXPECT_EQ(form.MapGrid->Row(), 11 - y / 1000);
    }
    // A click in the map unticks it, and the cell stays where it is clicked.
    const QRect cell = form.MapGrid->CellRect(2, 3);
    QTest::mouseClick(form.MapGrid->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_FALSE(form.FollowBox->isChecked());
    Live(form, 0, 6000);
    EXPECT_EQ(form.MapGrid->Col(), 2);
    EXPECT_EQ(form.MapGrid->Row(), 3);
}

// While the link has lost its ECU the window shows no site of the engine and offers no following
// of it, by box or Space; the tick stays for when the ECU answers again. A window opened meanwhile
// offers none either.
TEST_F(TMapForm, WhileTheEcuIsLostFollowEcuIsNotOfferedAndNoMarkShows)
{
    writes::RecordingLink link;
    Form& form = Open(Wide);
    Live(form, 0, 3000);
    Live(form, 1, 2000);
    form.FollowBox->click();
    ASSERT_TRUE(form.FollowBox->isChecked());
    const LiveMark x = form.XMark(), y = form.YMark();
    ASSERT_NE(x.shape, LiveMark::None);
    ASSERT_NE(y.shape, LiveMark::None);

    qyr::model::SetLiveLinkLost(true);
    EXPECT_FALSE(form.FollowBox->isEnabled());
    EXPECT_TRUE(form.FollowBox->isVisible());
    EXPECT_EQ(form.XMark().shape, LiveMark::None);
    EXPECT_EQ(form.YMark().shape, LiveMark::None);
    form.FollowBox->setChecked(false);
    QTest::keyClick(form.MapGrid, Qt::Key_Space);
    EXPECT_FALSE(form.FollowBox->isChecked()) << "Space follows nothing while the ECU is lost";
    form.FollowBox->setChecked(true);
    Form& later = Open(Fuel);
    EXPECT_FALSE(later.FollowBox->isEnabled());

    qyr::model::SetLiveLinkLost(false);
    EXPECT_TRUE(form.FollowBox->isEnabled());
    EXPECT_TRUE(form.FollowBox->isChecked());
    EXPECT_TRUE(later.FollowBox->isEnabled());
    EXPECT_TRUE(form.XMark() == x);
    EXPECT_TRUE(form.YMark() == y);
}

TEST_F(TMapForm, AnAxisWithoutALiveChannelIsTitledSiteAndSubscribesNothing)
{
    writes::RecordingLink link;
    Form& form = Open(NoXChannel);
    EXPECT_EQ(form.XTitle->text(), "Site");
    EXPECT_EQ(readers.calls, (std::vector<std::string>{"add 1 1"}));
    Live(form, 1, 1000);
    EXPECT_EQ(form.XMark().shape, LiveMark::None);
    EXPECT_FALSE(form.TargetX());
    EXPECT_NE(form.YMark().shape, LiveMark::None);
    EXPECT_TRUE(form.TargetY());
}

TEST_F(TMapForm, WorksThroughTheReadersAndColoursItWasGiven)
{
    writes::RecordingLink link;
    // Another reader set in the services, as a second program part would enter: the window
    // must not see it.
    RecordingReaders other;
    qyr::model::CellColours colours;
    colours.paper = 0x203040;
    const EditorContext given{&host, &readers, nullptr, &colours};
    auto* form = new Form(Wide, nullptr, CurrentCalibration(), given);
    forms.emplace_back(form);
    form->resize(562, 343);
    form->show();
    QApplication::processEvents();
    EXPECT_EQ(readers.calls, (std::vector<std::string>{"add 0 0", "add 1 1"}));
    EXPECT_TRUE(other.calls.empty());
    // The paper around the grids, and a later change of the settings shows at the next paint.
    EXPECT_EQ(form->grab().toImage().pixelColor(1, 1), Rgb(0x203040));
    colours.paper = 0x405060;
    EXPECT_EQ(form->grab().toImage().pixelColor(1, 1), Rgb(0x405060));
    form->close();
    EXPECT_EQ(readers.calls,
              (std::vector<std::string>{"add 0 0", "add 1 1", "remove 0 0", "remove 1 1"}));
    EXPECT_TRUE(other.calls.empty());
}

TEST_F(TMapForm, AWindowOpenedOfflineSubscribesNothingWhenTheLinkComes)
{
    Form& form = Open(Wide);
    EXPECT_FALSE(form.FollowBox->isVisible());
    writes::RecordingLink link;
    form.FormResize();
    EXPECT_TRUE(form.FollowBox->isVisible());
    EXPECT_EQ(form.LiveHandle(), 0u);
    EXPECT_TRUE(readers.calls.empty());
    EXPECT_FALSE(form.Target->isVisible());
}

TEST_F(TMapForm, ClosingUnsubscribesAndDeliversNothingQueued)
{
    writes::RecordingLink link;
    Form& form = Open(Wide);
    EXPECT_EQ(readers.calls, (std::vector<std::string>{"add 0 0", "add 1 1"}));
    PostLive(form, 0, 3000);
    PostLive(form, 1, 3000);
    QPointer<Form> alive(&form);
    form.close();
    EXPECT_EQ(readers.calls,
              (std::vector<std::string>{"add 0 0", "add 1 1", "remove 0 0", "remove 1 1"}));
    EXPECT_EQ(form.LiveHandle(), 0u);
    qyr::ui::DrainPostedMessages();
    ASSERT_TRUE(alive); // deleted later
    EXPECT_EQ(form.MarkerUpdates(), 0);
    EXPECT_EQ(form.XSite(), qyr::model::NoAxisPosition);
    DeleteClosed();
    EXPECT_FALSE(alive);
}

TEST_F(TMapForm, TheNewDataMapsChannelMovesTheMarkerAfterTheEngineResubscribes)
{
    cal.SetByte(ThrottleAt, 1); // "Fuel" shows "Fuel Throttle", y on TPS
    writes::RecordingLink link;
    Form& form = Open(Fuel);
    ASSERT_EQ(form.Engine()->DataMapIndex(), FuelThrottle);
    EXPECT_EQ(readers.calls, (std::vector<std::string>{"add 0 0", "add 1 2"}));
    Live(form, 1, 30);
    EXPECT_EQ(form.YSite(), 3); // steps of 10

    readers.calls.clear();
    cal.SetByte(ThrottleAt, 0);
    form.Engine()->OptionChanged(ThrottleOption);
    ASSERT_EQ(form.Engine()->DataMapIndex(), Fuel);
    EXPECT_EQ(readers.calls, (std::vector<std::string>{"remove 1 2", "add 1 1"}));
    Live(form, 1, 50);
    EXPECT_EQ(form.YSite(), 2); // steps of 25
    EXPECT_EQ(form.YMark().shape, LiveMark::Circle);
    form.close();
    EXPECT_EQ(readers.calls.back(), "remove 1 1");
}

TEST_F(TMapForm, PrintsBandsOfColumnsAndRowsEachWithItsAxisRow)
{
    for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 32; ++y)
            ASSERT_TRUE(cal.Image().WriteMapCell(*cal.d->GetMap(Big), unsigned(x), unsigned(y),
                                                 (x * 7 + y) % 200, 0, -1));
    Form& form = Open(Big);
    const struct
    {
        int width, height; // 300 dpi
    } pages[] = {{2480, 3508}, {2480, 1800}, {1200, 1000}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.height);
        TextPage page(p.width, p.height);
        const auto plan = form.PrintOn(page, [&page] { return page.NewPage(); });
        ASSERT_GT(plan.bands.size(), 1u);
        const int pages = page.page + 1;
        EXPECT_EQ(pages, plan.bands.back().page + 1);
        EXPECT_EQ(page.Count("Big Map"), pages);
        const int bands = int(plan.bands.size());
        const int rowBands = (32 + plan.ny - 1) / plan.ny;
        const int colBands = (32 + plan.nx - 1) / plan.nx;
        EXPECT_EQ(bands, rowBands * colBands);
        // Every band has its X title and Y title; each column's X text is printed once per
        // row band, each grid row's Y text once per column band.
        std::string xText, yText;
        double value = 0;
        bool editable = false;
        int state = 0;
        form.Engine()->XSiteText(31, value, xText, editable, state);
        form.Engine()->YSiteText(0, value, yText, editable, state); // the highest site
        EXPECT_EQ(page.Count(form.Engine()->XTitle()), bands);
        EXPECT_EQ(page.Count(form.Engine()->YTitle()), bands);
        EXPECT_EQ(page.Count(xText), rowBands);
        EXPECT_EQ(page.Count(yText), colBands);

        // The last band holds only the rows left, yet its vertical line spans ny rows.
        const auto& last = plan.bands.back();
        EXPECT_EQ(last.rows, 32 - (rowBands - 1) * plan.ny);
        const double span = plan.hh + plan.ny * plan.rowh;
        EXPECT_TRUE(std::any_of(page.lines.begin(), page.lines.end(), [&](const auto& line) {
            return line.page == last.page && std::abs(line.bounds.top() - last.y0) <= 1 &&
                   std::abs(line.bounds.height() - span) <= 2;
        }));
    }
}

TEST_F(TMapForm, PrintsA32By32MapToPdfOnA4InMoreThanOneBand)
{
    Form& form = Open(Big);
    QTemporaryDir dir;
    const QString path = dir.filePath("map.pdf");
    int width = 0, height = 0, dpi = 0;
    {
        QPdfWriter pdf(path);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        const auto plan = form.Print(pdf);
        EXPECT_GT(plan.bands.size(), 1u);
        width = pdf.width();
        height = pdf.height();
        dpi = pdf.resolution();
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const int pages = int(bytes.count("/Type /Page\n")) + int(bytes.count("/Type /Page\r"));
    EXPECT_GE(pages, 2);

    // The same pages recorded: the heading on each.
    TextPage page(width, height, dpi);
    const auto plan = form.PrintOn(page, [&page] { return page.NewPage(); });
    EXPECT_GT(plan.bands.size(), 1u);
    EXPECT_EQ(page.page + 1, pages);
    EXPECT_EQ(page.Count("Big Map"), pages);
}
