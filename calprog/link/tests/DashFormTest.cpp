// The run-time dashboard window offscreen: a dash file written by the test, values posted to
// the window's handle, subscriptions recorded, the message timer stepped by hand.
#include "calprog/link/DashForm.h"
#include "calprog/link/DashFile.h"
#include "calprog/link/LinkServices.h"

#include "calprog/link/tests/PoolWatch.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/tests/TestServices.h"
#include "common/components/FrameRepaint.h"
#include "common/components/tests/PaintCount.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"

#include <QApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qyr::link::DashElementRecord;
using qyr::link::DashFile;
// The suite is named after the window; the window goes by this name here.
using DashForm = qyr::link::TDashForm;

namespace {

class Main : public qyr::link::MainWindowServices
{
public:
    bool UsesUsb() const override { return false; }
    bool AutoBaud() const override { return false; }
    bool Online() const override { return online; }
    qyr::model::CalibrationRef OnlineCalibration() const override
    {
        return qyr::model::CurrentCalibration();
    }
    void SetEcuOffline(bool) override {}
    void SaveDefaultTemplate() override {}
    bool CloseCalibration(bool) override { return true; }
    void AddTimer(int, int, std::function<void()>) override {}
    void RemoveTimer(int) override {}
    bool online = true;
};

class Readers : public qyr::link::DashReaders
{
public:
    bool AddReader(const qyr::model::Ini<qyr::model::Stdcom>*, qyr::os::WindowHandle, int p,
                   int rateClass, int key) override
    {
        calls.push_back("add " + std::to_string(p) + " " + std::to_string(rateClass) + " " +
                        std::to_string(key));
        return p != refuse;
    }
    bool RemoveReader(const qyr::model::Ini<qyr::model::Stdcom>*, qyr::os::WindowHandle, int p,
                      int rateClass, int key) override
    {
        calls.push_back("remove " + std::to_string(p) + " " + std::to_string(rateClass) + " " +
                        std::to_string(key));
        return true;
    }
    std::vector<std::string> calls;
    int refuse = -2;
};

DashElementRecord Element(int32_t type, int param, const std::string& title, int x, int y)
{
    DashElementRecord e = qyr::link::DefaultDashElement(qyr::link::DashElementType(type));
    e.param = param;
    e.title = title;
    e.x = x;
    e.y = y;
    return e;
}

class TDashForm : public ::testing::Test
{
protected:
    // The boxes' caption.
    qyr::services::TestServices services{"Qyr Pro"};

    TDashForm()
    {
        qyr::model::SetUiThread();
        setenv("QYR_REGISTRY", "memory:dash-form", 1);
        for (const char* name : {"P0", "P1", "P2"})
            cal.AddParam(name);
        cal.Image();
    }
    ~TDashForm() override
    {
        for (auto& form : forms)
            delete form.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::string Write(const std::vector<DashElementRecord>& elements, const char* name = "d")
    {
        DashFile dash;
        dash.header.width = 640;
        dash.header.height = 480;
        dash.elements = elements;
        dash.header.count = int32_t(elements.size());
        const std::string path = dir.filePath(name).toStdString() + ".dsh";
        EXPECT_TRUE(qyr::link::WriteDashFile(path, dash));
        return path;
    }
    DashForm& Open(const std::string& path)
    {
        auto* form = new DashForm(path, nullptr, cal.d, {.host = &main, .dashReaders = &readers});
        forms.emplace_back(form);
        form->show();
        QApplication::processEvents();
        return *form;
    }
    // The values queued, taken, and the frame's end, where they are drawn.
    static void Deliver(DashForm& form)
    {
        qyr::ui::DrainPostedMessages();
        form.Frame->Flush();
    }
    static void Post(DashForm& form, int key, int raw)
    {
        ASSERT_TRUE(qyr::os::PostMessage(form.Handle(), qyr::link::WM_LIVEVALUE,
                                         qyr::os::WParam(key), qyr::os::LParam(raw)));
    }

    writes::Calibration cal;
    Main main;
    Readers readers;
    qyr::os::MessageRecorder boxes;
    QTemporaryDir dir;
    std::vector<QPointer<DashForm>> forms;
};

} // namespace

TEST_F(TDashForm, SubscribesEveryParameterElementAtClassZeroSkippingThoseWithoutOne)
{
    const std::string path = Write(
        {Element(qyr::link::Value, 0, "A", 0, 0), Element(qyr::link::Value, -1, "none", 0, 40),
         Element(qyr::link::Label, 1, "label", 0, 80), Element(qyr::link::BarTacho, 2, "B", 0, 120),
         Element(qyr::link::Value, 1, "C", 0, 300)});
    readers.refuse = 2; // refused: that element stays without values, the rest go on
    DashForm& form = Open(path);
    ASSERT_TRUE(form.Loaded());
    EXPECT_EQ(form.windowTitle(), "d");
    EXPECT_EQ(readers.calls, (std::vector<std::string>{"add 0 0 0", "add 2 0 3", "add 1 0 4"}));
    EXPECT_EQ(qyr::model::DashForms(), (std::vector<qyr::model::DashWindow*>{&form}));
    Post(form, 4, 7);
    Deliver(form);
    EXPECT_EQ(form.List().Element(4)->LastRaw(), 7);

    readers.calls.clear();
    form.close();
    EXPECT_EQ(readers.calls, (std::vector<std::string>{"remove 0 0 0", "remove 1 0 4"}));
    EXPECT_TRUE(qyr::model::DashForms().empty());
}

TEST_F(TDashForm, TenQueuedValuesAreOneDrawingWithTheNewestAndClosingDropsTheRest)
{
    DashForm& form = Open(Write({Element(qyr::link::Value, 0, "A", 0, 0)}));
    for (int raw = 1; raw <= 10; ++raw)
        Post(form, 0, raw);
    Deliver(form);
    EXPECT_EQ(form.Drawings(), 1);
    EXPECT_EQ(form.List().Element(0)->LastRaw(), 10);

    Post(form, 0, 3);
    QPointer<DashForm> alive(&form);
    form.close();
    Deliver(form);
    ASSERT_TRUE(alive);
    EXPECT_EQ(form.Drawings(), 1);
    EXPECT_EQ(form.List().Element(0)->LastRaw(), 10);
}

// While the link has lost its ECU the dash is veiled and says so: its needles and values are the
// last ones read. The veil goes when the ECU answers again; a dash opened meanwhile has it too.
TEST_F(TDashForm, WhileTheEcuIsLostTheDashIsVeiledAndSaysSo)
{
    const std::string path = Write({Element(qyr::link::Value, 0, "A", 0, 0)});
    DashForm& form = Open(path);
    Post(form, 0, 7);
    Deliver(form);
    const QImage live = form.grab().toImage();
    const QPoint corner(form.width() - 4, form.height() - 4);
    const QColor paper = live.pixelColor(corner);

    qyr::model::SetLiveLinkLost(true);
    EXPECT_TRUE(form.ShowsLinkLost());
    const QImage lost = form.grab().toImage();
    EXPECT_NE(lost.pixelColor(corner), paper);
    // The words in white, across the middle.
    int white = 0;
    for (int x = 0; x < lost.width(); ++x)
        white += lost.pixelColor(x, lost.height() / 2) == QColor(Qt::white);
    EXPECT_GT(white, 0);
    DashForm& later = Open(path);
    EXPECT_TRUE(later.ShowsLinkLost());

    qyr::model::SetLiveLinkLost(false);
    EXPECT_FALSE(form.ShowsLinkLost());
    EXPECT_FALSE(later.ShowsLinkLost());
    EXPECT_EQ(form.grab().toImage(), live);
}

// Values that each wake the window on their own (the link's rate) are drawn once a frame, not
// once each: a needle and a value's text cost far more to draw than a value costs to take.
TEST_F(TDashForm, ValuesArrivingOneByOneAreDrawnOnceAFrame)
{
    DashForm& form = Open(Write({Element(qyr::link::Value, 0, "A", 0, 0),
                                 Element(qyr::link::CircularTacho, 1, "B", 200, 0)}));
    for (int raw = 1; raw <= 20; ++raw) {
        Post(form, 0, raw);
        Post(form, 1, raw);
        qyr::ui::DrainPostedMessages();
    }
    EXPECT_EQ(form.Taken(), 40);
    EXPECT_EQ(form.Drawings(), 0);
    EXPECT_TRUE(form.Frame->Pending());
    form.Frame->Flush();
    EXPECT_EQ(form.Drawings(), 2);
    EXPECT_EQ(form.List().Element(0)->LastRaw(), 20);
    EXPECT_EQ(form.List().Element(1)->LastRaw(), 20);
    // A value back to the one drawn before the frame ended draws nothing.
    Post(form, 0, 21);
    Post(form, 0, 20);
    Deliver(form);
    EXPECT_EQ(form.Drawings(), 2);
}

// With the program's message pump the values wait for its frame instead of waking the UI thread
// each, and come together when it ends, every one of them; the dashboard's own frame ends with
// it. The pump's frame is ended by hand and only posted events are sent: no timer runs.
TEST_F(TDashForm, WithThePumpValuesWaitForItsFrameAndAreDrawnAsItEnds)
{
    qyr::ui::InstallMessagePump();
    DashForm& form = Open(Write({Element(qyr::link::Value, 0, "A", 0, 0)}));
    QCoreApplication::sendPostedEvents(); // the pump's first wake-up
    qyr::ui::EndPacedFrame();
    for (int raw = 1; raw <= 20; ++raw) {
        Post(form, 0, raw);
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(form.Taken(), 0);
    qyr::ui::EndPacedFrame();
    EXPECT_EQ(form.Taken(), 20);
    for (int pass = 0; pass < 5 && form.Frame->Pending(); ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(form.Drawings(), 1);
    EXPECT_EQ(form.List().Element(0)->LastRaw(), 20);
    qyr::ui::RemoveMessagePump();
}

TEST_F(TDashForm, ValuesOfOneFrameArePaintedOnceOnThisThread)
{
    DashElementRecord left = Element(qyr::link::BarTacho, 0, "A", 0, 0);
    DashElementRecord right = Element(qyr::link::BarTacho, 1, "B", 320, 100);
    for (DashElementRecord* e : {&left, &right}) {
        e->width = 300;
        e->height = 300;
    }
    DashForm& form = Open(Write({left, right}));
    auto& list = form.List();
    componentstest::PaintCount paints(&form);
    Post(form, 0, 5);
    qyr::ui::DrainPostedMessages();
    Post(form, 1, 6);
    qyr::ui::DrainPostedMessages();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    // Drawn into the elements and painted at the next frame.
    EXPECT_EQ(list.Element(0)->LastRaw(), qyr::link::NoValue);
    EXPECT_EQ(paints.count, 0);
    EXPECT_TRUE(form.Frame->Pending());

    // Both rectangles in one paint, which blends the two element pictures without Qt's pool.
    bool painted = false;
    EXPECT_TRUE(dashtest::RunsWithoutThePool([&] {
        form.Frame->Flush();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        painted = paints.count == 1;
    })) << "the paint waited on the thread pool";
    EXPECT_TRUE(painted) << paints.count;
    EXPECT_EQ(list.Element(0)->LastRaw(), 5);
    EXPECT_EQ(list.Element(1)->LastRaw(), 6);
    for (int i : {0, 1}) {
        const auto* e = list.Element(i);
        EXPECT_TRUE(paints.region.contains(QRect(e->Position(), e->Image().size()))) << i;
    }
    EXPECT_GT(paints.region.rectCount(), 1); // a clip of several rectangles
    form.grab().save("TDashForm_frame.png");
}

TEST_F(TDashForm, OfflineOrWithoutTheFileNothingIsSubscribed)
{
    main.online = false;
    DashForm& form = Open(Write({Element(qyr::link::Value, 0, "A", 0, 0)}));
    EXPECT_TRUE(form.Loaded());
    EXPECT_TRUE(readers.calls.empty());
    form.close();
    EXPECT_TRUE(readers.calls.empty());

    main.online = true;
    DashForm& missing = Open(dir.filePath("gone").toStdString());
    EXPECT_FALSE(missing.Loaded());
    EXPECT_TRUE(readers.calls.empty());
    ASSERT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(boxes.Texts()[0], qyr::link::DashDeletedText);
}

TEST_F(TDashForm, WarningsRunTheMessageLineOneElementATickAfterTheOneShownLast)
{
    // Bars warn above 1.0; the Messages element shows who.
    DashForm& form = Open(Write({Element(qyr::link::SquareBarVertical, 0, "Oil", 0, 0),
                                 Element(qyr::link::SquareBarVertical, 1, "Water", 80, 0),
                                 Element(qyr::link::SquareBarVertical, 2, "Boost", 160, 0),
                                 Element(qyr::link::Messages, -1, "", 0, 300)}));
    auto& list = form.List();
    Post(form, 0, 5);
    Post(form, 1, 6);
    Deliver(form);
    EXPECT_EQ(list.WarningCount(), 2);
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.MessageLine().rfind("Oil ", 0), 0u) << form.MessageLine();
    Post(form, 2, 7);
    Deliver(form);
    form.Timer1Timer();
    EXPECT_EQ(form.MessageLine().rfind("Water ", 0), 0u) << form.MessageLine();
    form.Timer1Timer();
    EXPECT_EQ(form.MessageLine().rfind("Boost ", 0), 0u) << form.MessageLine();
    form.Timer1Timer();
    EXPECT_EQ(form.MessageLine().rfind("Oil ", 0), 0u) << form.MessageLine();

    // The lamps go out only when all have left the warning.
    for (int key : {0, 1}) {
        Post(form, key, 0);
        Deliver(form);
        EXPECT_TRUE(form.Timer1->isActive());
    }
    Post(form, 2, 0);
    Deliver(form);
    EXPECT_EQ(list.WarningCount(), 0);
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_TRUE(form.MessageLine().empty());
}

TEST_F(TDashForm, ReloadReadsTheChangedFileAndResubscribes)
{
    const std::string path = Write({Element(qyr::link::Value, 0, "A", 0, 0)});
    DashForm& form = Open(path);
    form.resize(300, 200);
    Write({Element(qyr::link::Value, 1, "A", 0, 0), Element(qyr::link::Value, 2, "B", 0, 100)});
    readers.calls.clear();
    form.Reload();
    EXPECT_EQ(form.List().Count(), 2);
    EXPECT_EQ(form.size(), QSize(300, 200)); // a reload keeps the window's size
    EXPECT_EQ(readers.calls, (std::vector<std::string>{"remove 0 0 0", "add 1 0 0", "add 2 0 1"}));
    EXPECT_EQ(form.minimumSize(), QSize(DashForm::MinWidth, DashForm::MinHeight));
}

TEST_F(TDashForm, StayOnTopKeepsTheBoundsBothWays)
{
    DashForm& form = Open(Write({Element(qyr::link::BarTacho, 0, "Rpm", 20, 20),
                                 Element(qyr::link::Messages, -1, "", 0, 300)}));
    Post(form, 0, 5);
    Deliver(form);
    form.grab().save("TDashForm.png");
    const QRect bounds = form.geometry();
    form.AAA->trigger();
    EXPECT_TRUE(form.AAA->isChecked());
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.geometry(), bounds);
    form.AAA->trigger();
    EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.geometry(), bounds);
}
