// The target grid window offscreen, over a definition and image built in code: where each
// site's target is stored, the selection operations and keys on the targets, its live inputs
// and slot, a log without a target block, and the zoom.
#include "calprog/editors/tests/FormsTestApp.h"

#include "calprog/logging/TLogForm.h"
#include "calprog/logging/TTargetForm.h"
#include "calprog/logging/tests/LogFormStandIns.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorPrompts.h"
#include "calprog/model/CellStateColour.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/Views.h"
#include "calprog/model/WriteServices.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Form = qyr::logging::TTargetForm;
using writes::Byte;

namespace {

constexpr int Rpm = 0;
constexpr int Load = 1;
constexpr int Lambda = 2;
// Logs, all on the 8 x 8 map "Lambda Map" (x 500 by 250 on RPM, y 0 by 10 on Load) but the last.
constexpr int TargetLog = 0; // extended: keeps targets
constexpr int PlainLog = 1;  // no target block
constexpr int NoMapLog = 2;  // extended, map -1
// Extended, on the 4 x 4 map "Option Map" (x constant, y start and step from the options).
constexpr int OptionLog = 3;
constexpr int StartOption = 0;
constexpr int StepOption = 1;

// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += int(event->type() == QEvent::Paint);
        return false;
    }
    int paints = 0;
};

void DeleteClosed()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class TTargetForm : public ::testing::Test
{
protected:
    // Fresh services: their colours are handed in with the stand-ins below.
    qyr::services::TestServices services{"Qyr Pro"};

    TTargetForm()
    {
        qyr::model::SetUiThread();
        setenv("QYR_REGISTRY", "memory:target-form", 1);
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 2048));
        AddParam("RPM", "rpm", 1.0f, 0);
        AddParam("Load", "kPa", 1.0f, 0);
        // Lambda in steps of 0.005, signed.
        AddParam("Lambda", "", 0.005f, 3);
        MapConst<Stdcom> m;
        m.Com = fixture::Item("Lambda Map", Byte(0, 0x100));
        m.XCount = 8;
        m.YCount = 8;
        m.XAxisKind = 0;
        m.XAxisStart = 500;
        m.XAxisStep = 250;
        m.XAxisIndex = Rpm;
        m.YAxisKind = 0;
        m.YAxisStart = 0;
        m.YAxisStep = 10;
        m.YAxisIndex = Load;
        cal.AddMap(std::make_unique<Map<Stdcom>>(m));
        AddLog("Target Log", 0, true);
        AddLog("Plain Log", 0, false);
        AddLog("No Map Log", -1, true);
        cal.AddOption("Load Start", Byte(0, 0xF0));
        cal.AddOption("Load Step", Byte(0, 0xF1));
        MapConst<Stdcom> o = m;
        o.Com = fixture::Item("Option Map", Byte(0, 0x80));
        o.XCount = 4;
        o.YCount = 4;
        o.YAxisKind = 1;
        o.YAxisStart = StartOption;
        o.YAxisStep = StepOption;
        o.YAxisIndex = -1;
        cal.AddMap(std::make_unique<Map<Stdcom>>(o));
        AddLog("Option Log", 1, true);
        cal.Image();
        cal.SetByte(0xF0, 20);
        cal.SetByte(0xF1, 5);
    }
    ~TTargetForm() override
    {
        for (auto& form : forms)
            delete form.data();
        DeleteClosed();
    }

    void AddParam(const std::string& name, const std::string& units, float scale, int decimals)
    {
        ParamConst<Stdcom> p;
        p.Com = fixture::Item(name, writes::Word(0, 0));
        p.Com.Units = units;
        p.Com.Scale = scale;
        p.Com.Decimals = uint8_t(decimals > 0 ? 1 : 0);
        if (decimals > 0)
            p.Com.Format = "#." + std::string(std::size_t(decimals), '#');
        p.Com.Signed = 1;
        const int n = cal.d->ParamCount();
        cal.d->SetParamCount(n + 1);
        cal.d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
    }
    void AddLog(const std::string& name, int map, bool extended)
    {
        Log& log = cal.AddLog(map);
        log.SetName(name);
        log.SetValueParam(Lambda);
        log.SetFilterParam(-1);
        log.SetExtended(extended ? 1 : 0);
    }
    qyr::logging::LoggingContext Context() { return logtest::HandedIn(&host, nullptr, &readers); }
    Form& Open(int log, QSize size = {561, 356})
    {
        auto* form = new Form(log, nullptr, qyr::model::CurrentCalibration(), Context());
        forms.emplace_back(form);
        form->resize(size);
        form->show();
        QApplication::processEvents();
        return *form;
    }
    std::optional<int> Target(int log, int x, int y)
    {
        int raw = 0;
        if (!cal.Image().GetLogTarget(log, unsigned(x), unsigned(y), raw))
            return std::nullopt;
        return raw;
    }
    void SetTarget(int x, int y, int16_t raw)
    {
        ASSERT_TRUE(cal.Image().SetLogTarget(TargetLog, unsigned(x), unsigned(y), raw));
    }
    // Grid row of y site y in the 8-row map.
    static int Row(int y) { return 7 - y; }
    // The prompts answered in turn.
    void Answer(std::deque<std::string> given)
    {
        answers = std::move(given);
        oldAsk = qyr::editors::SetSelectionValueAsk(
            [this](const std::string& prompt, const std::optional<std::string>&) {
                asked.push_back(prompt);
                std::optional<std::string> answer;
                if (!answers.empty()) {
                    answer = answers.front();
                    answers.pop_front();
                }
                return answer;
            });
        answering = true;
    }
    void TearDown() override
    {
        if (answering)
            qyr::editors::SetSelectionValueAsk(oldAsk);
    }

    writes::Calibration cal;
    logtest::EditorHost host;
    logtest::RecordingReaders readers;
    qyr::os::MessageRecorder boxes;
    std::vector<QPointer<Form>> forms;
    std::deque<std::string> answers;
    std::vector<std::string> asked;
    qyr::editors::SelectionValueAsk oldAsk;
    bool answering = false;
};

} // namespace

TEST_F(TTargetForm, ASiteIsStoredAtItsElementSignedAndSetValueWritesOneRaw)
{
    Form& form = Open(TargetLog);
    EXPECT_EQ(form.windowTitle(), "Lambda Map target");
    EXPECT_EQ(qyr::logging::TargetForms()[TargetLog], &form);
    EXPECT_EQ(form.MapGrid->ColCount(), 8);
    EXPECT_EQ(form.MapGrid->RowCount(), 8);

    Answer({"-1", "0.87"});
    // Site (3, 2): element 3 x 8 + 2, little-endian and signed.
    form.MapGrid->setFocus();
    form.MapGrid->SetSelection({3, Row(2), 3, Row(2)});
    form.Setvalue1->trigger();
    const auto targets = cal.Image().LogTargets(TargetLog);
    EXPECT_EQ(targets[2 * (3 * 8 + 2)], 0x38); // -200
    EXPECT_EQ(targets[2 * (3 * 8 + 2) + 1], 0xFF);
    EXPECT_EQ(Target(TargetLog, 3, 2), -200);
    EXPECT_EQ(form.MapCellAt(3, Row(2)).text, "-1.000");
    EXPECT_EQ(host.changes, 1) << "one CalibrationChanged per operation";

    // 0.87 converts once: every selected site holds the same raw, shown at the resolution.
    form.MapGrid->SetSelection({1, Row(5), 4, Row(3)});
    form.Setvalue1->trigger();
    const int raw = cal.d->GetParam(Lambda)->ValueToRaw(0.87f);
    for (int x = 1; x <= 4; ++x)
        for (int y = 3; y <= 5; ++y) {
            EXPECT_EQ(Target(TargetLog, x, y), raw) << x << " " << y;
            EXPECT_EQ(form.MapCellAt(x, Row(y)).text, "0.870");
            EXPECT_EQ(form.MapCellAt(x, Row(y)).state, 0) << "targets carry no state";
        }
    EXPECT_EQ(asked, (std::vector<std::string>{"Set selection to", "Set selection to"}));
    EXPECT_EQ(host.changes, 2);
    // Targets never go to the ECU and keep no undo record.
    EXPECT_EQ(cal.Image().GetUndo().StepCount(), 0);
}

TEST_F(TTargetForm, CalculateOnOneColumnRunsFromTheLowestToTheHighestSite)
{
    for (int y = 0; y < 8; ++y)
        SetTarget(2, y, int16_t(y == 0 ? 10 : y == 7 ? 150 : 999));
    Form& form = Open(TargetLog);
    form.MapGrid->setFocus();
    form.MapGrid->SetSelection({2, 0, 2, 7});
    form.Calculate1->trigger();
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(Target(TargetLog, 2, y), 10 + 20 * y) << y;
    // Calculate Rows on one column writes each cell back with its own value.
    SetTarget(2, 4, 77);
    form.CalculateRows->trigger();
    EXPECT_EQ(Target(TargetLog, 2, 4), 77);
    EXPECT_EQ(Target(TargetLog, 2, 7), 150);
    EXPECT_EQ(Target(TargetLog, 3, 4), 0) << "nothing outside the selection";
}

TEST_F(TTargetForm, PlusAndMinusStepTheTargetsAndSaturate)
{
    SetTarget(0, 0, 32767);
    SetTarget(1, 0, -32768);
    SetTarget(2, 0, 100);
    Form& form = Open(TargetLog);
    form.MapGrid->setFocus();
    form.MapGrid->SetSelection({0, Row(0), 2, Row(0)});
    form.StepMapCells(1);
    EXPECT_EQ(Target(TargetLog, 0, 0), 32767);
    EXPECT_EQ(Target(TargetLog, 1, 0), -32767);
    EXPECT_EQ(Target(TargetLog, 2, 0), 101);
    form.StepMapCells(-10);
    form.StepMapCells(-10);
    EXPECT_EQ(Target(TargetLog, 1, 0), -32768);
    EXPECT_EQ(Target(TargetLog, 2, 0), 81);
    // The keys themselves: keypad plus.
    QTest::keyClick(form.MapGrid, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(Target(TargetLog, 2, 0), 82);
}

TEST_F(TTargetForm, ThePopupOffersNeitherWeightingNorStatesNorAutoMapping)
{
    writes::RecordingLink link; // online, where the log map offers auto-mapping
    Form& form = Open(TargetLog);
    std::vector<std::string> shown;
    for (QAction* action : form.PopupMenu1->actions())
        if (action->isVisible() && !action->isSeparator())
            shown.push_back(action->text().toStdString());
    EXPECT_EQ(shown, (std::vector<std::string>{"&Copy", "&Paste", "Ca&lculate", "Calculate Ro&ws",
                                               "Calculate Colu&mns", "C&hange", "&Function",
                                               "&Set value", "P&ercent change"}));
}

TEST_F(TTargetForm, OnlineOnlyTheAxesAreReadAndTheMarksFollowThem)
{
    writes::RecordingLink link;
    QPointer<Form> form = &Open(TargetLog, {600, 400});
    EXPECT_EQ(readers.calls, (std::vector<std::string>{"add 0 0 0", "add 1 1 0"}));
    EXPECT_TRUE(form->HasBullseye());
    EXPECT_TRUE(form->FollowBox->isVisible());
    // x 1000 is site 2, y 30 site 3.
    ASSERT_TRUE(qyr::os::PostMessageAt(form->LiveHandle(), qyr::link::WM_LIVEVALUE, 0, 1000, 10));
    ASSERT_TRUE(qyr::os::PostMessageAt(form->LiveHandle(), qyr::link::WM_LIVEVALUE, 1, 30, 10));
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form->LiveXSite(), 2);
    EXPECT_EQ(form->LiveYSite(), 3);
    EXPECT_NE(form->XMark().shape, qyr::editors::LiveMark::None);
    const QImage before = form->XStrip->Picture();
    ASSERT_TRUE(qyr::os::PostMessageAt(form->LiveHandle(), qyr::link::WM_LIVEVALUE, 0, 1500, 20));
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form->LiveXSite(), 4);
    EXPECT_NE(form->XStrip->Picture(), before);
    // "Follow ECU" moves the current cell to the live site.
    form->FollowBox->click();
    EXPECT_EQ(form->MapGrid->Col(), 4);
    EXPECT_EQ(form->MapGrid->Row(), Row(3));
    WriteScreenshot(*form, "target-grid-live");

    readers.calls.clear();
    form->close();
    DeleteClosed();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(readers.calls, (std::vector<std::string>{"remove 0 0 0", "remove 1 1 0"}));
    EXPECT_EQ(qyr::logging::TargetForms()[TargetLog], nullptr);
    EXPECT_EQ(qyr::model::LogForms()[TargetLog], nullptr) << "never in the log map table";
}

TEST_F(TTargetForm, ClosedAndReopenedItShowsTheSameTargets)
{
    QPointer<Form> first = &Open(TargetLog);
    Answer({"1.2"});
    first->MapGrid->setFocus();
    first->MapGrid->SetSelection({5, Row(6), 5, Row(6)});
    first->Setvalue1->trigger();
    first->close();
    DeleteClosed();
    ASSERT_TRUE(first.isNull());
    Form& second = Open(TargetLog);
    EXPECT_EQ(second.MapCellAt(5, Row(6)).text, "1.200");
}

TEST_F(TTargetForm, ALogWithoutATargetBlockShowsDashesAndIgnoresWrites)
{
    const qyr::logging::Definition& d = *cal.d;
    EXPECT_TRUE(Form::Offered(&d, TargetLog));
    EXPECT_FALSE(Form::Offered(&d, PlainLog)) << "not extended: no target block";
    EXPECT_FALSE(Form::Offered(&d, NoMapLog)) << "no map";
    Form& form = Open(PlainLog);
    EXPECT_EQ(form.MapCellAt(0, 0).text, "-");
    EXPECT_EQ(qyr::logging::TargetForms()[PlainLog], nullptr) << "a log not offered gets no slot";
    // Read as 0, written nowhere, and nothing beyond the map either.
    int raw = 1;
    EXPECT_FALSE(cal.Image().GetLogTarget(PlainLog, 0, 0, raw));
    EXPECT_FALSE(cal.Image().GetLogTarget(TargetLog, 8, 0, raw));
    EXPECT_FALSE(cal.Image().SetLogTarget(TargetLog, 0, 8, 1));
}

TEST_F(TTargetForm, TextWithoutANumberWritesNothing)
{
    Form& form = Open(TargetLog);
    form.MapGrid->setFocus();
    form.MapGrid->FocusCell(1, Row(1));
    QTest::keyClick(form.MapGrid, Qt::Key_5);
    ASSERT_TRUE(form.VEditBox->isVisible());
    form.VEditBox->setText("abc");
    QTest::keyClick(form.VEditBox, Qt::Key_Return);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"\"abc\" is no number: type a number, with a point (.) "
                                       "before any decimals. Nothing was written."});
    EXPECT_EQ(Target(TargetLog, 1, 1), 0);
    // A number is written at the current cell, which stays where it is.
    form.VEditBox->setText("0.5");
    QTest::keyClick(form.VEditBox, Qt::Key_Return);
    EXPECT_EQ(Target(TargetLog, 1, 1), 100);
    EXPECT_FALSE(form.VEditBox->isVisible());
    EXPECT_EQ(form.MapGrid->Row(), Row(1));
}

TEST_F(TTargetForm, ZoomFrom12ReturnsTo8AndTheWindowFitsTheGrids)
{
    Form& form = Open(TargetLog, {260, 420});
    ASSERT_EQ(form.ZoomLevel(), 8);
    for (int level : {9, 10, 11, 12, 8}) {
        form.ZoomButtonClick();
        QApplication::processEvents();
        EXPECT_EQ(form.ZoomLevel(), level);
        EXPECT_FALSE(form.HScroll->isVisible()) << level;
        EXPECT_FALSE(form.VScroll->isVisible()) << level;
    }
}

// An axis changed elsewhere (here the y step option written as another window writes it)
// repaints the open target window's axis grid with the new texts. The window words the
// computed y values of an axis from options as whole numbers (the log map window: two
// decimals) and offers every one of its cells for editing.
TEST_F(TTargetForm, AnAxisChangedElsewhereRepaintsTheAxisGrid)
{
    Form& form = Open(OptionLog);
    ASSERT_EQ(qyr::logging::TargetForms()[OptionLog], &form);
    // Grid row 0 is the highest site: 20 + 5 x 3.
    EXPECT_EQ(form.YCellAt(0).text, "35");
    EXPECT_EQ(form.YCellAt(3).text, "20");
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(form.AxisCellStyle(false, row), qyr::logging::AxisStyle::Editable) << row;
    QApplication::processEvents();
    PaintCounter y(form.YGrid->viewport());
    PaintCounter x(form.XGrid->viewport());
    ASSERT_TRUE(qyr::model::WriteOptionValue(StepOption, 6));
    qyr::model::OptionChanged(StepOption);
    QApplication::processEvents();
    EXPECT_GT(y.paints, 0);
    EXPECT_EQ(x.paints, 0) << "the x axis does not take the option";
    EXPECT_EQ(form.YCellAt(0).text, "38");
}

namespace {

// The log windows that mark where the engine is, over the target window's calibration.
struct LiveLinkLostLogMaps : TTargetForm
{
    ~LiveLinkLostLogMaps() override
    {
        for (QPointer<QWidget>& w : windows)
            delete w.data();
        DeleteClosed();
    }
    std::vector<QPointer<QWidget>> windows;
};

} // namespace

// While the link has lost its ECU neither the log map nor the target window marks the last place
// read as live, on the axis strips or the bullseye; when the ECU answers again both do.
TEST_F(LiveLinkLostLogMaps, WhileTheEcuIsLostNoLiveMarkShowsAndAllReturnWithTheEcu)
{
    writes::RecordingLink link;
    struct Case
    {
        const char* window;
        std::function<qyr::logging::TLogForm*()> open;
    };
    const Case cases[] = {
        {"log map",
         [&] {
             return new qyr::logging::TLogForm(TargetLog, nullptr, qyr::model::CurrentCalibration(),
                                               Context());
         }},
        {"target",
         [&] {
             return &Open(TargetLog, {600, 400});
         }},
    };
    for (const Case& c : cases) {
        qyr::logging::TLogForm* form = c.open();
        windows.emplace_back(form);
        form->resize(600, 400);
        form->show();
        QApplication::processEvents();
        // x 1000 is site 2, y 30 site 3.
        ASSERT_TRUE(
            qyr::os::PostMessageAt(form->LiveHandle(), qyr::link::WM_LIVEVALUE, 0, 1000, 10));
        ASSERT_TRUE(qyr::os::PostMessageAt(form->LiveHandle(), qyr::link::WM_LIVEVALUE, 1, 30, 10));
        qyr::ui::DrainPostedMessages();
        const auto marks = [form] {
            return form->XMark().shape != qyr::editors::LiveMark::None ||
                   form->YMark().shape != qyr::editors::LiveMark::None ||
                   form->BullseyeX().has_value() || form->BullseyeY().has_value();
        };
        ASSERT_TRUE(marks()) << c.window;
        qyr::model::SetLiveLinkLost(true);
        EXPECT_FALSE(marks()) << c.window << ": the ECU is lost";
        qyr::model::SetLiveLinkLost(false);
        EXPECT_TRUE(marks()) << c.window << ": the ECU answers again";
    }
}
