// The log map window offscreen, over a definition and image built in code: what it shows,
// where its live inputs go, its slot, its layout at several sizes and zoom levels, and its
// colours rendered into an image.
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/tests/FormsTestApp.h"

#include "calprog/logging/LoggingHost.h"
#include "calprog/logging/TLogForm.h"
#include "calprog/logging/tests/LogFormStandIns.h"
#include "calprog/model/LiveValues.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/EditorPrompts.h"
#include "calprog/model/CellStateColour.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"

#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Form = qyr::logging::TLogForm;
using writes::Byte;

namespace {

// Parameters.
constexpr int Rpm = 0;
constexpr int Load = 1;
constexpr int Lambda = 2;
constexpr int Coolant = 3;
// Options holding an axis's start and step.
constexpr int StartOption = 0;
constexpr int StepOption = 1;
// Logs.
constexpr int LambdaLog = 0;   // "Fuel", 16 x 16, x from a 12-cell table, gate on Coolant
constexpr int OptionLog = 1;   // 8 x 4, x from options (500, 250), y on Load from 0 by 10
constexpr int SiteLog = 2;     // 4 x 4 without axes, no gate
constexpr int NoMapLog = 3;    // map -1
constexpr int EmptyLog = 4;    // a map of no column
constexpr int BadParamLog = 5; // logged parameter 40
constexpr int BigLog = 6;      // 32 x 32 on Rpm and Load

constexpr int TableKind = 2;
constexpr int OptionKind = 1;

std::unique_ptr<Map<Stdcom>> MakeMap(const std::string& name, int at, int x, int y, int xKind,
                                     double xStart, double xStep, int xIndex, int yIndex,
                                     double yStep = 10)
{
    MapConst<Stdcom> m;
    m.Com = fixture::Item(name, Byte(0, at));
    m.XCount = x;
    m.YCount = y;
    m.XAxisKind = xKind;
    m.XAxisStart = xStart;
    m.XAxisStep = xStep;
    m.XAxisIndex = int16_t(xIndex);
    m.YAxisKind = 0;
    m.YAxisStart = 0;
    m.YAxisStep = yStep;
    m.YAxisIndex = int16_t(yIndex);
    return std::make_unique<Map<Stdcom>>(m);
}

QColor Rgb(uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

void DeleteClosed()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class TLogForm : public ::testing::Test
{
protected:
    // Fresh services: their colours are handed in with the stand-ins below.
    qyr::services::TestServices services;

    TLogForm()
    {
        qyr::model::SetUiThread();
        setenv("QYR_REGISTRY", "memory:log-form", 1);
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 2048));
        AddParam("RPM", "rpm");
        AddParam("Load", "kPa");
        AddParam("Lambda", "");
        AddParam("Coolant", "C");
        // Raw 100 shows as 500, 50 as 250.
        for (auto [name, at] : {std::pair{"Axis Start", 0x02}, std::pair{"Axis Step", 0x03}}) {
            ComConst<Stdcom> c = fixture::Item(name, Byte(0, at));
            c.Scale = 5.0f;
            cal.AddOption(std::make_unique<Option<Stdcom>>(c));
        }
        TableConst<Stdcom> t;
        t.Com = fixture::Item("RPM Axis", Byte(0, 0x10));
        t.Com.Units = "rpm";
        t.Count = 12;
        t.AxisIndex = Rpm;
        cal.AddTable(std::make_unique<Table<Stdcom>>(t));
        cal.AddMap(MakeMap("Fuel", 0x100, 16, 16, TableKind, 0, 1, 0, Load));
        cal.AddMap(MakeMap("Opt", 0x300, 8, 4, OptionKind, StartOption, StepOption, Rpm, Load));
        cal.AddMap(MakeMap("Plain", 0x340, 4, 4, 0, 0, 1, -1, -1));
        cal.AddMap(MakeMap("Empty", 0x360, 0, 4, 0, 0, 1, -1, -1));
        cal.AddMap(MakeMap("Big", 0x400, 32, 32, 0, 500, 250, Rpm, Load));
        AddLog("Lambda Log", 0, Lambda, Coolant);
        AddLog("Opt Log", 1, Lambda, -1);
        AddLog("Site Log", 2, Lambda, -1);
        AddLog("No Map Log", -1, Lambda, -1);
        AddLog("Empty Log", 3, Lambda, -1);
        AddLog("Bad Log", 2, 40, -1);
        AddLog("Big Log", 4, Lambda, -1);
        cal.Image();
        cal.SetByte(0x02, 100); // the axis start option: raw 100 shown as 500
        cal.SetByte(0x03, 50);  // the step: 250
        for (int n = 0; n < 12; ++n)
            cal.SetByte(0x10 + n, uint8_t(10 * n));
    }
    ~TLogForm() override
    {
        for (auto& form : forms)
            delete form.data();
        DeleteClosed();
    }

    void AddParam(const std::string& name, const std::string& units)
    {
        ParamConst<Stdcom> p;
        p.Com = fixture::Item(name, writes::Word(0, 0));
        p.Com.Units = units;
        const int n = cal.d->ParamCount();
        cal.d->SetParamCount(n + 1);
        cal.d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
    }
    void AddLog(const std::string& name, int map, int logged, int gate)
    {
        Log& log = cal.AddLog(map);
        log.SetName(name);
        log.SetValueParam(logged);
        log.SetFilterParam(gate);
    }
    qyr::logging::LoggingContext Context() { return logtest::HandedIn(&host, &mapping, &readers); }
    Form& Open(int log, QSize size = {561, 356})
    {
        auto* form = new Form(log, nullptr, qyr::model::CurrentCalibration(), Context());
        forms.emplace_back(form);
        form->resize(size);
        form->show();
        QApplication::processEvents();
        return *form;
    }
    bool InSlot(int log, const Form* form) const
    {
        return qyr::model::LogForms()[std::size_t(log)] == form;
    }

    writes::Calibration cal;
    logtest::EditorHost host;
    logtest::MappingHost mapping;
    logtest::RecordingReaders readers;
    qyr::os::MessageRecorder boxes;
    std::vector<QPointer<Form>> forms;
};

} // namespace

TEST_F(TLogForm, CaptionCountsAndTitlesFollowTheLogAndItsMap)
{
    Form& lambda = Open(LambdaLog);
    EXPECT_EQ(lambda.windowTitle(), "Lambda Log log map");
    EXPECT_TRUE(InSlot(LambdaLog, &lambda));
    // The axis table has 12 cells under a 16-column map.
    EXPECT_EQ(lambda.MapGrid->ColCount(), 12);
    EXPECT_EQ(lambda.XGrid->ColCount(), 12);
    EXPECT_EQ(lambda.MapGrid->RowCount(), 16);
    EXPECT_EQ(lambda.YGrid->RowCount(), 16);
    EXPECT_EQ(lambda.XTitle->text(), "RPM Axis (rpm)");
    EXPECT_EQ(lambda.YTitle->Caption(), "Load kPa");
    // Grid row 0 shows the highest y site.
    EXPECT_EQ(lambda.YCellAt(0).text, "150");
    EXPECT_EQ(lambda.YCellAt(15).text, "0");

    Form& sites = Open(SiteLog);
    EXPECT_EQ(sites.XTitle->text(), "Site");
    EXPECT_EQ(sites.YTitle->Caption(), "Site");
    EXPECT_EQ(sites.MapGrid->ColCount(), 4);
}

TEST_F(TLogForm, CellTextsShowWeightsValuesAndEachAxisKind)
{
    IniMap<Stdcom>& image = cal.Image();
    ASSERT_TRUE(image.SetLogCell(LambdaLog, 3, 15, 55.0f, 0.0f, 0));
    ASSERT_TRUE(image.SetLogCell(LambdaLog, 4, 15, -2.7f, 1.0f, 2));
    ASSERT_TRUE(image.SetLogCell(LambdaLog, 5, 0, 99.9f, 0.5f, 3));
    Form& form = Open(LambdaLog);
    const auto& lambda = *cal.d->GetParam(Lambda);
    const struct
    {
        int col, row;
        std::string text;
        int state;
    } cells[] = {
        {3, 0, "-", 0},                   // weight 0 whatever its value
        {4, 0, lambda.ValueText(-2), 2},  // truncated toward zero
        {5, 15, lambda.ValueText(99), 3}, // site 0 is the bottom row
    };
    for (const auto& c : cells) {
        const auto cell = form.MapCellAt(c.col, c.row);
        EXPECT_EQ(cell.text, c.text) << c.col << " " << c.row;
        EXPECT_EQ(cell.state, c.state) << c.col << " " << c.row;
    }
    EXPECT_FLOAT_EQ(form.MapCellAt(4, 0).value, -2.7f);
    // A table axis: its cells' display values.
    EXPECT_EQ(form.XCellAt(3).text, "30");

    // Start and step from options: 500 + 250 x 3, a whole number shown without decimals.
    Form& options = Open(OptionLog);
    EXPECT_EQ(options.XCellAt(3).text, "1250");
    cal.SetByte(0x03, 51); // a step of 255
    EXPECT_EQ(options.XCellAt(1).text, "755");
    EXPECT_EQ(options.XTitle->text(), "RPM (rpm)");
}

TEST_F(TLogForm, AClickOnAnAxisCellThatCannotBeEditedFocusesTheMapGrid)
{
    Form& form = Open(SiteLog);
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
    ASSERT_TRUE(form.isActiveWindow());
    QTest::mouseClick(form.XGrid->viewport(), Qt::LeftButton, {},
                      form.XGrid->CellRect(1, 0).center());
    EXPECT_TRUE(form.MapGrid->hasFocus());
    EXPECT_EQ(form.ActivePart(), 2);
    EXPECT_EQ(form.XGrid->Col(), 0);
    // Focus on the zoom button makes it the active part, 3.
    form.ZoomButton->setFocus();
    EXPECT_EQ(form.ActivePart(), 3);
}

TEST_F(TLogForm, OnlineItSubscribesItsInputsAndCloseEndsThemAndClearsTheSlot)
{
    writes::RecordingLink link; // online
    {
        QPointer<Form> form = &Open(LambdaLog);
        EXPECT_EQ(readers.calls,
                  (std::vector<std::string>{"add 0 0 0", "add 1 1 0", "add 2 2 0", "add 3 3 0"}));
        EXPECT_TRUE(form->HasBullseye());
        EXPECT_TRUE(form->FollowBox->isVisible());
        // Values queued for the window go with the close.
        ASSERT_TRUE(qyr::os::PostMessage(form->LiveHandle(), qyr::link::WM_LIVEVALUE, 2, 5));
        readers.calls.clear();
        form->close();
        DeleteClosed();
        EXPECT_TRUE(form.isNull());
        EXPECT_EQ(readers.calls, (std::vector<std::string>{"remove 0 0 0", "remove 1 1 0",
                                                           "remove 2 2 0", "remove 3 3 0"}));
        EXPECT_EQ(qyr::model::LogForms()[LambdaLog], nullptr);
        EXPECT_TRUE(mapping.calls.empty());
    }
    // Without a gate and without axes only the logged parameter is read.
    readers.calls.clear();
    Open(SiteLog);
    EXPECT_EQ(readers.calls, (std::vector<std::string>{"add 2 2 0"}));
}

TEST_F(TLogForm, ClosingWhileAutoMappingTellsTheMainWindow)
{
    QPointer<Form> form = &Open(LambdaLog);
    form->SetAutoMappingRuns(true);
    form->close();
    DeleteClosed();
    EXPECT_EQ(mapping.calls, std::vector<bool>{false});
}

TEST_F(TLogForm, ALogWhoseMapCannotBeShownMakesNoWindow)
{
    for (int log : {NoMapLog, EmptyLog, BadParamLog, 40, -1})
        EXPECT_FALSE(Form::Offered(cal.d, log)) << log;
    EXPECT_TRUE(Form::Offered(cal.d, LambdaLog));
    // An axis table outside the definition.
    MapConst<Stdcom> m;
    m.Com = fixture::Item("Bad Axis", Byte(0, 0x380));
    m.XCount = 4;
    m.YCount = 4;
    m.XAxisKind = TableKind;
    m.XAxisIndex = 9;
    m.YAxisIndex = -1;
    cal.AddMap(std::make_unique<Map<Stdcom>>(m));
    AddLog("Bad Axis Log", int(cal.d->MapCount()) - 1, Lambda, -1);
    EXPECT_FALSE(Form::Offered(cal.d, int(cal.d->LogCount()) - 1));
    // Made all the same, such a window takes no slot and shows nothing.
    Form& form = Open(NoMapLog);
    EXPECT_FALSE(InSlot(NoMapLog, &form));
    EXPECT_EQ(form.MapCellAt(0, 0).text, "");
    EXPECT_FALSE(form.Subscribed());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TLogForm, AWindowMadeOfflineSubscribesWhenTheProgramGoesOnline)
{
    Form& form = Open(OptionLog);
    EXPECT_FALSE(form.HasBullseye());
    EXPECT_FALSE(form.Subscribed());
    EXPECT_TRUE(readers.calls.empty());
    {
        writes::RecordingLink link;
        form.FormActivate();
        EXPECT_TRUE(form.HasBullseye());
        EXPECT_TRUE(form.Subscribed());
        EXPECT_TRUE(form.Bullseye->isVisible());
        EXPECT_EQ(readers.calls, (std::vector<std::string>{"add 0 0 0", "add 1 1 0", "add 2 2 0"}));
    }
    // Offline again: the link took its readers with it.
    readers.calls.clear();
    form.FormResize();
    EXPECT_FALSE(form.Subscribed());
    EXPECT_FALSE(form.FollowBox->isVisible());
    EXPECT_TRUE(readers.calls.empty());
}

// Opened in a work area at the designed size, a 16-row map hides its low rows, where a warm
// engine runs; the window grows until every row shows, as far as the work area allows.
TEST_F(TLogForm, OpensTallEnoughForEveryRowWithinTheWorkArea)
{
    for (const int areaHeight : {800, 420}) {
        SCOPED_TRACE(areaHeight);
        QMdiArea area;
        area.resize(900, areaHeight);
        area.show();
        auto* form = new Form(LambdaLog, nullptr, qyr::model::CurrentCalibration(), Context());
        forms.emplace_back(form);
        form->resize(561, 356);
        QMdiSubWindow* frame = area.addSubWindow(form);
        frame->move(0, 0);
        frame->show();
        QApplication::processEvents();
        ASSERT_TRUE(form->VScroll->isVisible());
        form->GrowToShowEveryRow();
        QApplication::processEvents();
        EXPECT_LE(frame->geometry().bottom(), area.viewport()->height());
        if (areaHeight == 800) {
            EXPECT_FALSE(form->VScroll->isVisible());
            EXPECT_EQ(form->YGrid->TopRow(), 0);
            EXPECT_GE(form->YGrid->VisibleRowCount(), form->YGrid->RowCount());
        } else {
            EXPECT_GT(form->height(), 356);
        }
        form->close();
    }
}

TEST_F(TLogForm, ZoomClicksCycleTheLevelAndSizeTheWindowToTheGrid)
{
    // Narrow enough for level 8 (the designed size gives 13 to 12 columns).
    Form& form = Open(LambdaLog, {380, 481});
    ASSERT_EQ(form.ZoomLevel(), 8);
    const int levels[] = {9, 10, 11, 12, 8};
    for (int level : levels) {
        form.ZoomButtonClick();
        QApplication::processEvents();
        EXPECT_EQ(form.ZoomLevel(), level)
            << form.width() << "x" << form.height() << " y " << form.YGrid->width();
        EXPECT_EQ(form.MapGrid->DefaultColWidth(), 3 * level + 2);
        EXPECT_EQ(form.XGrid->DefaultColWidth(), 3 * level + 2);
        // The window holds the grid: nothing overflows.
        EXPECT_FALSE(form.HScroll->isVisible()) << level;
        EXPECT_FALSE(form.VScroll->isVisible()) << level;
    }
}

TEST_F(TLogForm, TheLayoutFollowsTheWindowSize)
{
    Form& form = Open(BigLog, {300, 260});
    EXPECT_EQ(form.ZoomLevel(), 8);
    EXPECT_EQ(form.MapGrid->DefaultColWidth(), 26);
    EXPECT_EQ(form.MapGrid->DefaultRowHeight(), 24);
    EXPECT_TRUE(form.HScroll->isVisible());
    EXPECT_TRUE(form.VScroll->isVisible());
    // Scrolled to the end, then enlarged: the last row and column stay at the grids' ends.
    form.HScroll->setValue(form.HScroll->maximum());
    form.VScroll->setValue(form.VScroll->maximum());
    EXPECT_EQ(form.XGrid->LeftCol(), form.MapGrid->LeftCol());
    EXPECT_EQ(form.YGrid->TopRow(), form.MapGrid->TopRow());
    form.resize(520, 420);
    QApplication::processEvents();
    const int lastCol = form.MapGrid->LeftCol() + form.MapGrid->VisibleColCount() - 1;
    const int lastRow = form.MapGrid->TopRow() + form.MapGrid->VisibleRowCount() - 1;
    EXPECT_EQ(lastCol, 31);
    EXPECT_EQ(lastRow, 31);
    EXPECT_EQ(form.XGrid->LeftCol(), form.MapGrid->LeftCol());
    EXPECT_EQ(form.YGrid->TopRow(), form.MapGrid->TopRow());

    // A few rows in a tall window: the rows grow.
    Form& few = Open(SiteLog, {400, 600});
    EXPECT_GT(few.MapGrid->DefaultRowHeight(), 24);
    EXPECT_FALSE(few.VScroll->isVisible());
}

TEST_F(TLogForm, CellsAreDrawnInTheirStatesColoursWithTheGridLines)
{
    IniMap<Stdcom>& image = cal.Image();
    for (int state = 0; state <= 6; ++state)
        ASSERT_TRUE(image.SetLogCell(SiteLog, unsigned(state % 4), unsigned(3 - state / 4), 1.0f,
                                     1.0f, state));
    Form& form = Open(SiteLog, {400, 400});
    // Nothing selected shows while the map grid is neither focused nor active.
    form.XGrid->setFocus();
    QApplication::processEvents();
    const QImage picture = form.MapGrid->grab().toImage();
    for (int state = 0; state <= 6; ++state) {
        const QRect cell = form.MapGrid->CellRect(state % 4, state / 4);
        const QPoint inside = cell.topLeft() + QPoint(2, 3);
        EXPECT_EQ(picture.pixelColor(inside), Rgb(qyr::model::Services().cellColours.paper))
            << state;
        // The grid line along the top.
        EXPECT_EQ(picture.pixelColor(cell.left() + cell.width() / 2, cell.top()), Rgb(0x808080))
            << state;
    }
    // The selected cell of a grid that shows its selection: in its state's colour.
    form.MapGrid->setFocus();
    form.MapGrid->FocusCell(1, 0);
    QApplication::processEvents();
    const QImage selected = form.MapGrid->grab().toImage();
    const QRect cell = form.MapGrid->CellRect(1, 0);
    EXPECT_EQ(selected.pixelColor(cell.topLeft() + QPoint(2, 3)),
              Rgb(qyr::model::Services().cellColours.state[1]));
    WriteScreenshot(form, "log-map-states");
}

TEST_F(TLogForm, TheXAxisTextsAreSlantedInOneFontOfTheWindow)
{
    Form& form = Open(BigLog, {700, 420});
    const QImage strip = form.XGrid->grab().toImage();
    // Text was drawn: some pixel differs from the paper.
    const QColor paper = Rgb(qyr::model::Services().cellColours.paper);
    bool ink = false;
    for (int y = 0; y < strip.height() && !ink; ++y)
        for (int x = 0; x < strip.width() && !ink; ++x)
            ink = strip.pixelColor(x, y) != paper;
    EXPECT_TRUE(ink);
    EXPECT_EQ(form.SlantedFont().family(), "Arial");
    EXPECT_GE(form.SlantedFont().pixelSize(), qyr::logging::LeastSlantedHeight);
    EXPECT_LE(form.SlantedFont().pixelSize(), qyr::logging::SlantedStartHeight);
    WriteScreenshot(form, "log-map-big");
}

TEST_F(TLogForm, ThePopupOperationsActOnTheActiveGridsSelection)
{
    IniMap<Stdcom>& image = cal.Image();
    ASSERT_TRUE(image.SetLogCell(LambdaLog, 2, 15, 7.0f, 0.0f, 0));
    Form& form = Open(LambdaLog);
    std::vector<std::string> asked;
    std::deque<std::string> answers{"40", "9", "3"};
    const auto old = qyr::editors::SetSelectionValueAsk(
        [&](const std::string& prompt, const std::optional<std::string>&) {
            asked.push_back(prompt);
            std::optional<std::string> answer;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            return answer;
        });
    // Map grid: grid rows 0..1 are sites 15 and 14.
    form.MapGrid->setFocus();
    form.MapGrid->SetSelection({2, 0, 4, 1});
    form.Setvalue1->trigger();
    for (int x = 2; x <= 4; ++x)
        for (int y : {14, 15}) {
            const auto cell = form.MapCellAt(x, 15 - y);
            EXPECT_EQ(cell.text, cal.d->GetParam(Lambda)->ValueText(40)) << x << " " << y;
            EXPECT_EQ(cell.state, 2);
        }
    // The x-axis grid: its table's cells, written through the write services (one undo step).
    form.XGrid->setFocus();
    form.XGrid->SetSelection({1, 0, 2, 0});
    ASSERT_EQ(form.ActivePart(), 0);
    form.Setvalue1->trigger();
    EXPECT_EQ(form.XCellAt(1).text, "9");
    EXPECT_EQ(form.XCellAt(2).text, "9");
    EXPECT_EQ(form.XCellAt(3).text, "30");
    EXPECT_EQ(image.GetUndo().StepCount(), 1);
    // The y axis is not a table: nothing, not even the prompt.
    form.YGrid->setFocus();
    form.Change1->trigger();
    EXPECT_EQ(asked.size(), 2u);
    // With the zoom button active the prompt comes and nothing changes.
    form.ZoomButton->setFocus();
    ASSERT_EQ(form.ActivePart(), 3);
    form.Percentchange1->trigger();
    EXPECT_EQ(asked, (std::vector<std::string>{"Set selection to", "Set selection to",
                                               qyr::editors::PercentPrompt}));
    EXPECT_EQ(form.XCellAt(1).text, "9");
    EXPECT_TRUE(boxes.Boxes().empty());
    qyr::editors::SetSelectionValueAsk(old);
    form.MapGrid->setFocus();
    WriteScreenshot(form, "log-map-set-value");
}

// ---------------------------------------------------------------------------------------------
// Live values: posted with chosen message times and pumped by hand.

namespace {

using qyr::editors::LiveMark;
using qyr::editors::MarkColour;

class TLogFormLive : public TLogForm
{
protected:
    TLogFormLive()
    {
        // The option log: x 500 by 250 (8 sites), y 0 by 10 (4 sites), no gate; gathers from
        // the settle time on, with full weight within a quarter of a site.
        for (int log : {OptionLog, BigLog}) {
            qyr::model::Log* l = cal.d->GetLog(log);
            l->SetSettleTime(100);
            l->SetFullTime(100);
            l->SetCaptureWidth(100);
            l->SetFullWeightWidth(50);
        }
        services.SetCaption("Qyr Pro");
    }

    void Post(const Form& form, int key, int32_t raw, uint32_t time)
    {
        ASSERT_TRUE(qyr::os::PostMessageAt(form.LiveHandle(), qyr::link::WM_LIVEVALUE,
                                           qyr::os::WParam(key), raw, time));
    }
    // Enters site (x, y) of the option log at time t: x raw 500 + 250 x, y raw 10 y.
    void Enter(const Form& form, int x, int y, uint32_t t)
    {
        Post(form, 0, 500 + 250 * x, t);
        Post(form, 1, 10 * y, t);
        qyr::ui::DrainPostedMessages();
    }
    float Weight(int log, int x, int y)
    {
        float value = 0, weight = 0;
        cal.Image().GetLogCell(log, unsigned(x), unsigned(y), value, weight);
        return weight;
    }

    writes::RecordingLink link; // online
};

} // namespace

TEST_F(TLogFormLive, LoggedValuesAreGatheredOntoTheSiteOfTheirTime)
{
    Form& form = Open(OptionLog);
    ASSERT_TRUE(form.Subscribed());
    Enter(form, 2, 1, 1000);
    ASSERT_EQ(form.LiveXSite(), 2);
    ASSERT_EQ(form.LiveYSite(), 1);
    // Too early, then after the settle time.
    Post(form, 2, 40, 1050);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.MapCellAt(2, 2).text, "-");
    Post(form, 2, 40, 1100);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.MapCellAt(2, 2).text, "40");
    EXPECT_EQ(form.MapCellAt(2, 2).state, 1);
    EXPECT_EQ(form.CellRedraws(), 1);

    // Two queued values: the later time is sampled whatever the queue order; of equal times the
    // earlier queued.
    Post(form, 2, 10, 1300);
    Post(form, 2, 70, 1200);
    qyr::ui::DrainPostedMessages();
    EXPECT_FLOAT_EQ(Weight(OptionLog, 2, 1), 2.0f);
    EXPECT_EQ(form.MapCellAt(2, 2).text, "25"); // (40 + 10) / 2
    Post(form, 2, 40, 1400);
    Post(form, 2, 0, 1400);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.MapCellAt(2, 2).text, "30"); // (50 + 40) / 3

    // A batch goes in time order: the value logged before the engine moved belongs to the old
    // site; the new site is still settling.
    Post(form, 2, 100, 1500);
    Post(form, 0, 500 + 250 * 5, 1550);
    qyr::ui::DrainPostedMessages();
    EXPECT_FLOAT_EQ(Weight(OptionLog, 2, 1), 4.0f);
    EXPECT_EQ(Weight(OptionLog, 5, 1), 0.0f);
}

TEST_F(TLogFormLive, ABurstIsOneSamplePerKeyAndOneCellRedrawn)
{
    Form& form = Open(OptionLog);
    Enter(form, 1, 1, 0);
    const int runs = form.LiveHandlerRuns();
    const int samples = form.SamplesTaken();
    const int redraws = form.CellRedraws();
    // As many as the window's queue holds.
    for (uint32_t i = 0; i < qyr::os::kMaxQueuedMessages; ++i) {
        const int key = int(i % 3);
        Post(form, key, key == 0 ? 750 : key == 1 ? 10 : int32_t(i), 1000 + i);
    }
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.LiveHandlerRuns() - runs, 1);
    EXPECT_EQ(form.SamplesTaken() - samples, 1);
    EXPECT_EQ(form.CellRedraws() - redraws, 1);
    EXPECT_FLOAT_EQ(Weight(OptionLog, 1, 1), 1.0f);
}

// The log map samples each value at its time: unlike the windows that show only the newest
// value once a frame, it does not have its values held for the pump's frame, so with the
// program's message pump each one comes as it is posted and every logged value is sampled.
TEST_F(TLogFormLive, EachValueComesAsItIsPostedAndIsSampled)
{
    qyr::ui::InstallMessagePump();
    Form& form = Open(OptionLog);
    Enter(form, 1, 1, 0);
    const int samples = form.SamplesTaken();
    for (int i = 1; i <= 10; ++i) {
        Post(form, 2, i, uint32_t(1000 + 100 * i));
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(form.SamplesTaken() - samples, i);
    }
    qyr::ui::RemoveMessagePump();
}

TEST_F(TLogFormLive, ANestedLoopInTheHandlerDoesNotEnterItAgain)
{
    Form& form = Open(OptionLog);
    int depth = 0;
    int deepest = 0;
    bool posted = false;
    form.AfterLiveValues = [&] {
        deepest = std::max(deepest, ++depth);
        if (!posted) {
            posted = true;
            Post(form, 2, 5, 50);
            QApplication::processEvents();
            qyr::ui::DrainPostedMessages();
            EXPECT_EQ(form.LiveHandlerRuns(), 1) << "held while the first runs";
        }
        --depth;
    };
    Post(form, 0, 500, 10);
    qyr::ui::DrainPostedMessages();
    // Its turn came once the handler returned, never inside it.
    EXPECT_EQ(form.LiveHandlerRuns(), 2);
    EXPECT_EQ(deepest, 1);
    form.AfterLiveValues = nullptr;
}

TEST_F(TLogFormLive, SetWeightingSetsTheSelectionAndRefusesANegativeWeight)
{
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 4; ++y)
            cal.Image().SetLogCell(OptionLog, unsigned(x), unsigned(y), 12.0f, 2.0f, 0);
    Form& form = Open(OptionLog);
    std::string answer;
    std::vector<std::string> prompts;
    const auto old = qyr::editors::SetSelectionValueAsk(
        [&](const std::string& prompt, const std::optional<std::string>&) {
            prompts.push_back(prompt);
            return std::optional<std::string>(answer);
        });
    // Grid rows 0..1 are y sites 3 and 2.
    form.MapGrid->SetSelection({1, 0, 2, 1});
    // A typo is no weight: it clears nothing and says why.
    answer = "abc";
    form.WeightingClick();
    EXPECT_EQ(prompts, std::vector<std::string>{"Set weighting to"});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Invalid value");
    EXPECT_EQ(Weight(OptionLog, 1, 3), 2.0f);
    boxes.Clear();
    // No text clears the selection.
    answer = "";
    form.WeightingClick();
    EXPECT_EQ(form.MapCellAt(1, 0).text, "-");
    EXPECT_EQ(form.MapCellAt(2, 1).text, "-");
    EXPECT_EQ(Weight(OptionLog, 1, 3), 0.0f);
    EXPECT_EQ(form.MapCellAt(3, 0).text, "12");
    EXPECT_EQ(form.MapCellAt(1, 2).text, "12");
    EXPECT_TRUE(boxes.Boxes().empty());

    answer = "-5";
    form.WeightingClick();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Weight must not be negative");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Warning);
    EXPECT_EQ(Weight(OptionLog, 1, 3), 0.0f);

    // Not while an axis grid is the active part.
    answer = "3";
    QTest::mouseClick(form.XGrid->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(form.ActivePart(), 0);
    form.WeightingClick();
    EXPECT_EQ(Weight(OptionLog, 1, 3), 0.0f);
    qyr::editors::SetSelectionValueAsk(old);
}

TEST_F(TLogFormLive, TheMarksAndTheBullseyeFollowTheEngine)
{
    // Step 200 instead of 250: quarters and eighths of a site are whole raw values.
    cal.SetByte(0x03, 40);
    Form& form = Open(OptionLog, {600, 400});
    EXPECT_EQ(form.XMark().shape, LiveMark::None) << "nothing before the first value";
    const struct
    {
        int offset; // raw beside site 2 (900)
        LiveMark::Shape shape;
        MarkColour colour;
    } cases[] = {
        {25, LiveMark::Circle, MarkColour::Lime},
        {-50, LiveMark::Circle, MarkColour::Yellow},
        {60, LiveMark::Bar, MarkColour::Red},
        {75, LiveMark::Bar, MarkColour::Black},
    };
    uint32_t t = 0;
    for (const auto& c : cases) {
        Post(form, 0, 900 + c.offset, t += 10);
        Post(form, 1, 20, t);
        qyr::ui::DrainPostedMessages();
        EXPECT_EQ(form.LiveXSite(), 2) << c.offset;
        EXPECT_EQ(form.XMark().shape, c.shape) << c.offset;
        EXPECT_EQ(form.XMark().colour, c.colour) << c.offset;
    }
    ASSERT_TRUE(form.BullseyeX() && form.BullseyeY());
    EXPECT_EQ(*form.BullseyeX(), int(form.Bullseye->width() * (0.375f + 0.5f)));
    EXPECT_EQ(*form.BullseyeY(), form.Bullseye->height() / 2);

    // Moving away and back leaves the strips as they were, bit for bit.
    const QImage xBefore = form.XStrip->Picture();
    const QImage bullBefore = form.Bullseye->Picture();
    Post(form, 0, 1300, t += 10);
    qyr::ui::DrainPostedMessages();
    EXPECT_NE(form.XStrip->Picture(), xBefore);
    Post(form, 0, 975, t += 10);
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form.XStrip->Picture(), xBefore);
    EXPECT_EQ(form.Bullseye->Picture(), bullBefore);
    // And a mark drawn twice on a picture leaves it as it was.
    QImage twice = form.YStrip->Picture();
    form.DrawMark(twice, form.YMark());
    EXPECT_NE(twice, form.YStrip->Picture());
    form.DrawMark(twice, form.YMark());
    EXPECT_EQ(twice, form.YStrip->Picture());
    WriteScreenshot(form, "log-map-live");
}

// Between two paints the marks only ask for places to be painted again: the next paint must
// still cover where each mark was painted last and where it is now, however many values moved
// it meanwhile, and a move after that paint asks again.
TEST_F(TLogFormLive, APaintAfterABurstCoversTheOldAndTheNewMarks)
{
    Form& form = Open(OptionLog, {600, 400});
    struct PaintRegions : QObject
    {
        std::map<const QObject*, QRegion> painted;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                painted[watched] += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } regions;
    for (QWidget* strip : {form.XStrip, form.YStrip, form.Bullseye})
        strip->installEventFilter(&regions);
    const auto place = [](const LiveMark& mark) {
        const qyr::editors::Rect r = qyr::editors::MarkBounds(mark);
        return QRect(r.left, r.top, r.width, r.height);
    };
    uint32_t t = 0;
    const auto move = [&](int32_t x, int32_t y) {
        Post(form, 0, x, t += 10);
        Post(form, 1, y, t);
        qyr::ui::DrainPostedMessages();
    };
    move(1000, 10);
    QApplication::processEvents();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const LiveMark shownX = form.XMark();
        const LiveMark shownY = form.YMark();
        const std::optional<int> shownBull = form.BullseyeX();
        // To and fro over the sites, each value handled on its own, no paint between.
        for (int32_t x : {600, 1400, 700, 1300, 900, 1100})
            move(x + 40 * round, 20 + round);
        ASSERT_NE(form.XMark(), shownX);
        ASSERT_NE(form.BullseyeX(), shownBull);
        regions.painted.clear();
        QApplication::processEvents();
        EXPECT_TRUE(regions.painted[form.XStrip].contains(place(shownX)));
        EXPECT_TRUE(regions.painted[form.XStrip].contains(place(form.XMark())));
        EXPECT_TRUE(regions.painted[form.YStrip].contains(place(shownY)));
        EXPECT_TRUE(regions.painted[form.YStrip].contains(place(form.YMark())));
        EXPECT_TRUE(regions.painted[form.Bullseye].contains(form.Bullseye->rect()));
    }
}

// The marks are placed when the event loop comes round; a strip painted before that (a
// grab, an expose) places them first.
TEST_F(TLogFormLive, AStripPaintedBeforeTheLoopComesRoundShowsTheNewMarks)
{
    Form& form = Open(OptionLog, {600, 400});
    Post(form, 0, 1000, 10);
    Post(form, 1, 10, 10);
    qyr::ui::DrainPostedMessages();
    QApplication::processEvents();
    const QImage before = form.XStrip->grab().toImage();
    Post(form, 0, 1400, 20);
    qyr::ui::DrainPostedMessages();
    const QImage early = form.XStrip->grab().toImage();
    EXPECT_NE(early, before);
    QApplication::processEvents();
    EXPECT_EQ(form.XStrip->grab().toImage(), early);
}

TEST_F(TLogFormLive, BeyondTheAxisEndOutOfViewALimeTrianglePointsRight)
{
    Form& form = Open(BigLog, {400, 300});
    // The last of 32 columns (8250) is out of view; 9000 lies beyond it.
    Post(form, 0, 9000, 10);
    Post(form, 1, 100, 10);
    qyr::ui::DrainPostedMessages();
    ASSERT_EQ(form.LiveXSite(), 31);
    EXPECT_EQ(form.XMark().shape, LiveMark::Triangle);
    EXPECT_EQ(form.XMark().colour, MarkColour::Lime);
    // Lime over the paper, inside the triangle beside the strip's middle line.
    const QImage strip = form.XStrip->Picture();
    const int h = strip.height();
    bool lime = false;
    for (int x = strip.width() - 9; x < strip.width() - 5; ++x)
        lime = lime || strip.pixelColor(x, h / 2 - 2) == QColor(0, 255, 0);
    EXPECT_TRUE(lime);
}

// While the link has lost its ECU "Follow ECU" is not offered, by box or key.
TEST_F(TLogFormLive, WhileTheEcuIsLostFollowEcuIsNotOffered)
{
    Form& form = Open(OptionLog);
    qyr::model::SetLiveLinkLost(true);
    EXPECT_FALSE(form.FollowBox->isEnabled());
    QTest::keyClick(form.MapGrid, Qt::Key_F);
    EXPECT_FALSE(form.FollowBox->isChecked());
    qyr::model::SetLiveLinkLost(false);
    EXPECT_TRUE(form.FollowBox->isEnabled());
    QTest::keyClick(form.MapGrid, Qt::Key_F);
    EXPECT_TRUE(form.FollowBox->isChecked());
}

TEST_F(TLogFormLive, FollowEcuMovesTheCurrentCellToTheLiveSite)
{
    Form& form = Open(OptionLog);
    form.MapGrid->FocusCell(5, 0);
    form.FollowBox->setChecked(true);
    form.FollowBoxClick();
    EXPECT_EQ(form.MapGrid->Col(), 5) << "no live value yet";
    EXPECT_EQ(form.MapGrid->Row(), 0);
    Enter(form, 2, 1, 10);
    EXPECT_EQ(form.MapGrid->Col(), 2);
    EXPECT_EQ(form.MapGrid->Row(), 2);
    Enter(form, 3, 3, 20);
    EXPECT_EQ(form.MapGrid->Col(), 3);
    EXPECT_EQ(form.MapGrid->Row(), 0);
    // Unticked, the cell stays.
    form.FollowBox->setChecked(false);
    Enter(form, 6, 0, 30);
    EXPECT_EQ(form.MapGrid->Col(), 3);
    // "F" ticks it again.
    QTest::keyClick(form.MapGrid, Qt::Key_F);
    EXPECT_TRUE(form.FollowBox->isChecked());
    EXPECT_EQ(form.MapGrid->Col(), 6);
    EXPECT_EQ(form.MapGrid->Row(), 3);
    QTest::keyClick(form.XGrid, Qt::Key_F);
    EXPECT_FALSE(form.FollowBox->isChecked());
}
