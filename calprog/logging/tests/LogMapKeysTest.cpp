// The log map window's keyboard offscreen, through QTest key events (with and without the
// keypad modifier), over a definition and image built in code: stepping, Alt+arrow copies,
// value entry in the edit box, the popup by M and "F" offline.
#include "calprog/editors/tests/FormsTestApp.h"

#include "calprog/logging/LogMapKeys.h"
#include "calprog/logging/TLogForm.h"

#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/tests/EditorFixture.h"
#include "calprog/model/CellStateColour.h"
#include "calprog/model/ProgramServices.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/testsupport/KeyBurst.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Form = qyr::logging::TLogForm;
using writes::Byte;

namespace {

constexpr int Lambda = 0;
constexpr int TableLog = 0;  // 8 x 4: x from an 8-cell table (scale 10), y 0 by 10
constexpr int OptionLog = 1; // 8 x 4: x and y start and step from options

struct SiteValue
{
    float value;
    float weight;
    int state;
};

class LogMapKeys : public ::testing::Test
{
protected:
    LogMapKeys()
    {
        qyr::model::SetUiThread();
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 2048));
        cal.AddParam("Lambda");
        cal.AddParam("RPM");
        cal.AddParam("Load");
        cal.AddOption("X Start", Byte(0, 0x02));
        cal.AddOption("X Step", Byte(0, 0x03));
        cal.AddOption("Y Start", Byte(0, 0x04));
        cal.AddOption("Y Step", Byte(0, 0x05));
        TableConst<Stdcom> t;
        t.Com = fixture::Item("RPM Axis", Byte(0, 0x10));
        t.Com.Scale = 10.0f;
        t.Count = 8;
        t.AxisIndex = 1;
        cal.AddTable(std::make_unique<Table<Stdcom>>(t));
        AddMap("Fuel", 0x100, 2, 0, 1, 0, 0, 10);
        AddMap("Opt", 0x200, 1, 0, 1, 1, 2, 3);
        for (int map : {0, 1})
            cal.AddLog(map).SetValueParam(Lambda);
        for (int n = 0; n < 8; ++n)
            cal.SetByte(0x10 + n, uint8_t(10 * n));
        cal.SetByte(0x02, 0);  // x start 0
        cal.SetByte(0x03, 25); // x step 25
        cal.SetByte(0x05, 10); // y step 10
        cal.Image().GetUndo().Clear();
    }
    ~LogMapKeys() override
    {
        for (auto& form : forms)
            delete form.data();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void AddMap(const std::string& name, int at, int xKind, double xStart, double xStep, int yKind,
                double yStart, double yStep)
    {
        MapConst<Stdcom> m;
        m.Com = fixture::Item(name, Byte(0, at));
        m.XCount = 8;
        m.YCount = 4;
        m.XAxisKind = xKind;
        m.XAxisStart = xStart;
        m.XAxisStep = xStep;
        m.XAxisIndex = xKind == 2 ? 0 : 1;
        m.YAxisKind = yKind;
        m.YAxisStart = yStart;
        m.YAxisStep = yStep;
        m.YAxisIndex = 2;
        cal.AddMap(std::make_unique<Map<Stdcom>>(m));
    }
    // What the windows are given: the stand-ins below.
    qyr::logging::LoggingContext Context()
    {
        qyr::logging::LoggingContext context;
        context.editorHost = &host;
        context.colours = &qyr::model::Services().cellColours;
        return context;
    }
    Form& Open(int log)
    {
        auto* form = new Form(log, nullptr, qyr::model::CurrentCalibration(), Context());
        forms.emplace_back(form);
        form->resize(561, 356);
        form->show();
        form->activateWindow();
        QApplication::setActiveWindow(form);
        QApplication::processEvents();
        return *form;
    }
    // The grid takes the focus with its current cell at (col, row).
    void Focus(Form&, qyr::logging::LogMapGrid* grid, int col, int row)
    {
        grid->setFocus();
        grid->FocusCell(col, row);
        QApplication::processEvents();
    }
    // The first key starts value entry on the grid; the rest go to the edit box.
    void Type(Form& form, QWidget* grid, const std::string& text,
              Qt::KeyboardModifiers first = Qt::NoModifier)
    {
        QTest::keyClick(grid, text[0], first);
        QApplication::processEvents();
        for (std::size_t i = 1; i < text.size(); ++i)
            QTest::keyClick(form.VEditBox, text[i]);
    }
    void Enter(Form& form) { QTest::keyClick(form.VEditBox, Qt::Key_Return); }
    SiteValue At(int log, int x, int y)
    {
        SiteValue s{};
        EXPECT_TRUE(
            cal.Image().GetLogCell(log, unsigned(x), unsigned(y), s.value, s.weight, &s.state));
        return s;
    }
    void Put(int log, int x, int y, float value, float weight)
    {
        ASSERT_TRUE(cal.Image().SetLogCell(log, unsigned(x), unsigned(y), value, weight, 0));
    }

    editfixture::Settings settings{"memory:log-map-keys"};
    writes::Calibration cal;
    editfixture::CountingHost host;
    qyr::os::MessageRecorder boxes;
    std::vector<QPointer<Form>> forms;
};

} // namespace

TEST(LogMapKeysPlan, EachKeyActsByTheActivePart)
{
    using qyr::logging::GridKeyAct;
    using qyr::logging::PlanGridKey;
    namespace ed = qyr::editors;
    const struct
    {
        int code;
        bool alt, shift, ctrl;
        int part;
        GridKeyAct act;
        int dx, dy, step;
        bool consume;
    } cases[] = {
        {ed::VkAddPad, false, false, true, 2, GridKeyAct::Step, 0, 0, 10, false},
        {ed::VkPlus, false, false, false, 0, GridKeyAct::Step, 0, 0, 1, false},
        {ed::VkSubtractPad, false, false, false, 1, GridKeyAct::Step, 0, 0, -1, false},
        {ed::VkMinus, false, false, true, 2, GridKeyAct::Step, 0, 0, -10, false},
        {'7', false, false, false, 2, GridKeyAct::StartEntry, 0, 0, 0, true},
        {ed::VkPad0 + 7, false, false, false, 0, GridKeyAct::StartEntry, 0, 0, 0, true},
        {ed::VkDelete, false, false, false, 1, GridKeyAct::StartEntry, 0, 0, 0, true},
        {ed::VkRight, true, false, false, 2, GridKeyAct::Copy, 1, 0, 0, false},
        {ed::VkRight, true, true, false, 2, GridKeyAct::Pass, 0, 0, 0, false},
        {ed::VkUp, true, false, false, 1, GridKeyAct::Copy, 0, -1, 0, false},
        {ed::VkUp, true, false, false, 0, GridKeyAct::Pass, 0, 0, 0, false},
        {ed::VkLeft, true, false, false, 1, GridKeyAct::Pass, 0, 0, 0, false},
        {ed::VkPageDown, false, false, false, 0, GridKeyAct::PageForward, 0, 0, 0, true},
        {ed::VkPageDown, false, false, false, 2, GridKeyAct::Pass, 0, 0, 0, false},
        {'Z', false, false, false, 3, GridKeyAct::Zoom, 0, 0, 0, false},
        {'F', false, false, false, 3, GridKeyAct::ToggleFollow, 0, 0, 0, false},
        {'7', false, false, false, 3, GridKeyAct::Pass, 0, 0, 0, false},
        {ed::VkPlus, false, false, false, 3, GridKeyAct::Pass, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        const auto plan = PlanGridKey(c.code, c.alt, c.shift, c.ctrl, c.part);
        EXPECT_EQ(plan.act, c.act) << c.code << " part " << c.part;
        EXPECT_EQ(plan.dx, c.dx) << c.code;
        EXPECT_EQ(plan.dy, c.dy) << c.code;
        EXPECT_EQ(plan.step, c.step) << c.code;
        EXPECT_EQ(plan.consume, c.consume) << c.code << " part " << c.part;
    }
    // An arrow without Alt ends the copy run.
    EXPECT_TRUE(PlanGridKey(ed::VkLeft, false, false, false, 2).endCopyRun);
}

TEST(LogMapKeysPlan, SignKeysSetTheSignOfTheText)
{
    using qyr::logging::SignKeyText;
    EXPECT_EQ(SignKeyText("12", '-'), "-12");
    EXPECT_EQ(SignKeyText("-12", '-'), "-12");
    EXPECT_EQ(SignKeyText("-12", '+'), "12");
    EXPECT_EQ(SignKeyText("-12", '='), "12");
    EXPECT_EQ(SignKeyText("", '-'), "-");
    EXPECT_EQ(SignKeyText("12", '5'), std::nullopt);
}

TEST_F(LogMapKeys, PlusAndMinusStepTheSelectedSitesKeepingTheirWeights)
{
    Put(TableLog, 1, 3, 250.0f, 1.0f);
    Put(TableLog, 2, 3, 40.0f, 0.0f);
    Form& form = Open(TableLog);
    Focus(form, form.MapGrid, 1, 0);
    QTest::keyClick(form.MapGrid, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_FLOAT_EQ(At(TableLog, 1, 3).value, 255.0f); // saturates
    EXPECT_EQ(At(TableLog, 1, 3).state, 2);
    // A site showing "-" steps and still shows "-".
    Focus(form, form.MapGrid, 2, 0);
    QTest::keyClick(form.MapGrid, Qt::Key_Equal);
    EXPECT_FLOAT_EQ(At(TableLog, 2, 3).value, 41.0f);
    EXPECT_FLOAT_EQ(At(TableLog, 2, 3).weight, 0.0f);
    EXPECT_EQ(form.MapCellAt(2, 0).text, "-");
    QTest::keyClick(form.MapGrid, Qt::Key_Minus, Qt::KeypadModifier);
    QTest::keyClick(form.MapGrid, Qt::Key_Minus);
    // The second minus is held back until the time for a digit to follow it has passed.
    form.HeldMinusTimerTimer();
    EXPECT_FLOAT_EQ(At(TableLog, 2, 3).value, 39.0f);
    EXPECT_EQ(host.changed, 4);
    EXPECT_EQ(cal.Image().GetUndo().StepCount(), 0); // the sites are not calibration bytes
}

// A minus before digits on a grid is the value's sign, from either minus key: "-5" and Return
// is the value typed (here refused, the cells holding no negative value), never a step of the
// site and then 5. A minus alone steps once the next key is no digit or the time for one has
// passed, and a click steps it on the grid it was pressed on; Ctrl+minus steps at once.
TEST_F(LogMapKeys, AMinusBeforeDigitsIsTheSignAndAloneAStep)
{
    Put(TableLog, 2, 3, 40.0f, 1.0f);
    Form& form = Open(TableLog);
    for (const Qt::KeyboardModifiers pad : {Qt::NoModifier, Qt::KeypadModifier}) {
        SCOPED_TRACE(pad == Qt::NoModifier ? "main keyboard" : "numeric pad");
        Focus(form, form.MapGrid, 2, 0);
        boxes.Clear();
        QTest::keyClick(form.MapGrid, Qt::Key_Minus, pad);
        EXPECT_TRUE(form.MinusHeld());
        QTest::keyClick(form.MapGrid, Qt::Key_5, pad);
        EXPECT_FALSE(form.MinusHeld());
        EXPECT_EQ(form.VEditBox->text().toStdString(), "-5");
        Enter(form);
        EXPECT_FLOAT_EQ(At(TableLog, 2, 3).value, 40.0f);
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("-5"), std::string::npos) << boxes.Boxes()[0].text;
        form.HeldMinusTimerTimer();
        EXPECT_FLOAT_EQ(At(TableLog, 2, 3).value, 40.0f);
    }
    // A negative value the axis cannot hold either: the X axis's table keeps its value.
    Focus(form, form.XGrid, 2, 0);
    boxes.Clear();
    qyr::ui::test::TypeBurst(form, "-5\r");
    EXPECT_EQ(cal.Image().RegionData(0)[0x12], 20);
    EXPECT_EQ(boxes.Boxes().size(), 1u);

    // Alone: a step when the time has passed, or before the next key that is no digit.
    Focus(form, form.MapGrid, 2, 0);
    QTest::keyClick(form.MapGrid, Qt::Key_Minus);
    EXPECT_FLOAT_EQ(At(TableLog, 2, 3).value, 40.0f);
    form.HeldMinusTimerTimer();
    EXPECT_FLOAT_EQ(At(TableLog, 2, 3).value, 39.0f);
    QTest::keyClick(form.MapGrid, Qt::Key_Minus, Qt::KeypadModifier);
    QTest::keyClick(form.MapGrid, Qt::Key_Right);
    EXPECT_FLOAT_EQ(At(TableLog, 2, 3).value, 38.0f);
    EXPECT_EQ(form.MapGrid->Col(), 3);
    EXPECT_FALSE(form.MinusHeld());
    // A click elsewhere steps the site the minus was pressed on first.
    Focus(form, form.MapGrid, 2, 0);
    QTest::keyClick(form.MapGrid, Qt::Key_Minus);
    QTest::mouseClick(form.XGrid->viewport(), Qt::LeftButton, {},
                      form.XGrid->CellRect(5, 0).center());
    EXPECT_FLOAT_EQ(At(TableLog, 2, 3).value, 37.0f);
    EXPECT_EQ(cal.Image().RegionData(0)[0x12], 20);
    // With Ctrl: ten at once, nothing held.
    Focus(form, form.MapGrid, 2, 0);
    QTest::keyClick(form.MapGrid, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_FALSE(form.MinusHeld());
    EXPECT_FLOAT_EQ(At(TableLog, 2, 3).value, 27.0f);
}

TEST_F(LogMapKeys, AltRightCopiesAlongTheRowFirstExactThenTruncated)
{
    Put(TableLog, 2, 3, 7.6f, 0.5f);
    Form& form = Open(TableLog);
    Focus(form, form.MapGrid, 2, 0);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(form.MapGrid, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(form.MapGrid->Col(), 5);
    EXPECT_FLOAT_EQ(At(TableLog, 3, 3).value, 7.6f);
    EXPECT_FLOAT_EQ(At(TableLog, 4, 3).value, 7.0f);
    EXPECT_FLOAT_EQ(At(TableLog, 5, 3).value, 7.0f);
    for (int x = 3; x <= 5; ++x) {
        EXPECT_FLOAT_EQ(At(TableLog, x, 3).weight, 1.0f);
        EXPECT_EQ(At(TableLog, x, 3).state, 2);
    }
    EXPECT_TRUE(form.CopyRunning());
    // An arrow without Alt ends the run; at the last column there is no neighbour.
    QTest::keyClick(form.MapGrid, Qt::Key_Right);
    EXPECT_FALSE(form.CopyRunning());
    Focus(form, form.MapGrid, 7, 0);
    const int changed = host.changed;
    QTest::keyClick(form.MapGrid, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(host.changed, changed);
    EXPECT_FLOAT_EQ(At(TableLog, 7, 3).weight, 0.0f);

    // Alt+Up on the y grid of an axis held by options writes nothing.
    Form& options = Open(OptionLog);
    Focus(options, options.YGrid, 0, 2);
    QTest::keyClick(options.YGrid, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(host.changed, changed);
    EXPECT_EQ(cal.ByteAt(0x05), 10);
}

TEST_F(LogMapKeys, TypedValuesAreWrittenByTheActiveGrid)
{
    Form& options = Open(OptionLog);
    // Column 2 of an axis starting at 0: the step that puts it at 20.
    Focus(options, options.XGrid, 2, 0);
    ASSERT_EQ(options.ActivePart(), 0);
    Type(options, options.XGrid, "20");
    EXPECT_TRUE(options.Editing());
    Enter(options);
    EXPECT_EQ(cal.ByteAt(0x03), 10);
    EXPECT_FALSE(options.VEditBox->isVisible());

    Form& form = Open(TableLog);
    const int steps = cal.Image().GetUndo().StepCount();
    // The x table axis: the cell, then the next column.
    Focus(form, form.XGrid, 3, 0);
    Type(form, form.XGrid, "1500", Qt::KeypadModifier);
    Enter(form);
    EXPECT_EQ(cal.ByteAt(0x13), 150);
    EXPECT_EQ(form.XGrid->Col(), 4);
    EXPECT_EQ(cal.Image().GetUndo().StepCount(), steps + 1);

    // The map grid: the site, weight 1.0, state 2; the cursor stays.
    Focus(form, form.MapGrid, 6, 1);
    Type(form, form.MapGrid, "5");
    Enter(form);
    const SiteValue s = At(TableLog, 6, 2);
    EXPECT_FLOAT_EQ(s.value, 5.0f);
    EXPECT_FLOAT_EQ(s.weight, 1.0f);
    EXPECT_EQ(s.state, 2);
    EXPECT_EQ(form.MapGrid->Col(), 6);
    EXPECT_EQ(form.MapGrid->Row(), 1);
    EXPECT_TRUE(form.MapGrid->hasFocus());
    EXPECT_TRUE(boxes.Boxes().empty());
    WriteScreenshot(form, "log-map-keys");
}

TEST_F(LogMapKeys, KeysTypedInOneBurstAreWrittenAsTyped)
{
    // A map site (grid row 1 is site row 2) or the byte an axis entry writes.
    const struct
    {
        int log;
        bool map;
        int col, row;
        const char* typed;
        int byteAt;
        float value;
    } cases[] = {
        {TableLog, true, 6, 1, "125\r", -1, 125.0f},
        {TableLog, true, 0, 0, "7\r", -1, 7.0f},
        {TableLog, false, 3, 0, "1500\r", 0x13, 150},
        {OptionLog, false, 2, 0, "20\r", 0x03, 10},
    };
    for (const auto& c : cases) {
        Form& form = Open(c.log);
        Focus(form, c.map ? form.MapGrid : form.XGrid, c.col, c.row);
        qyr::ui::test::TypeBurst(form, c.typed);
        QApplication::processEvents();
        if (c.map) {
            EXPECT_FLOAT_EQ(At(c.log, c.col, 3 - c.row).value, c.value) << c.typed;
        } else {
            EXPECT_EQ(cal.ByteAt(c.byteAt), int(c.value)) << c.typed;
        }
        EXPECT_FALSE(form.Editing()) << c.typed;
    }
}

TEST_F(LogMapKeys, TheEditBoxsSignKeysEscapeAndAnUnreadableText)
{
    Form& form = Open(TableLog);
    Focus(form, form.MapGrid, 0, 0);
    Type(form, form.MapGrid, "12");
    QTest::keyClick(form.VEditBox, '-');
    EXPECT_EQ(form.VEditBox->text(), "-12");
    QTest::keyClick(form.VEditBox, '-');
    EXPECT_EQ(form.VEditBox->text(), "-12");
    QTest::keyClick(form.VEditBox, '+');
    EXPECT_EQ(form.VEditBox->text(), "12");
    QTest::keyClick(form.VEditBox, Qt::Key_Escape);
    EXPECT_FALSE(form.VEditBox->isVisible());
    EXPECT_FALSE(form.Editing());
    EXPECT_FLOAT_EQ(At(TableLog, 0, 3).value, 0.0f);
    EXPECT_FLOAT_EQ(At(TableLog, 0, 3).weight, 0.0f);

    // A lone "-" is no number: nothing written, and nothing of it is left in the closed editor
    // for the next key to join.
    QTest::keyClick(form.MapGrid, Qt::Key_Delete);
    QApplication::processEvents();
    QTest::keyClick(form.VEditBox, '-');
    Enter(form);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "\"-\" is no number: type a number, with a point (.) "
                                     "before any decimals. Nothing was written.");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Warning);
    EXPECT_FALSE(form.VEditBox->isVisible());
    EXPECT_FALSE(form.Editing());
    EXPECT_EQ(host.changed, 0);
}

TEST_F(LogMapKeys, MOpensThePopupAtTheCurrentCellAndFDoesNothingOffline)
{
    // The y axis's cells hold the selection: its start and step are options.
    Form& form = Open(OptionLog);
    Focus(form, form.YGrid, 0, 2);
    QTest::keyClick(form.YGrid, Qt::Key_M);
    const QRect y = form.YGrid->CellRect(0, 2);
    const QPoint centre((2 * y.left() + y.width()) / 2, (2 * y.top() + y.height()) / 2);
    EXPECT_EQ(form.PopupPoint(), form.YGrid->viewport()->mapTo(&form, centre));
    EXPECT_TRUE(form.PopupMenu1->isVisible());
    form.PopupMenu1->hide();

    form.MapGrid->FocusCell(3, 1);
    form.ZoomButton->setFocus();
    ASSERT_EQ(form.ActivePart(), 3);
    form.MapGridKeyUp(
        std::make_unique<QKeyEvent>(QEvent::KeyRelease, Qt::Key_M, Qt::NoModifier).get());
    const QRect cell = form.MapGrid->CellRect(3, 1);
    EXPECT_TRUE(QRect(form.MapGrid->viewport()->mapTo(&form, cell.topLeft()), cell.size())
                    .contains(form.PopupPoint()));
    form.PopupMenu1->hide();

    // "F" with "Follow ECU" hidden: nothing.
    Focus(form, form.XGrid, 1, 0);
    QTest::keyClick(form.XGrid, Qt::Key_F);
    EXPECT_EQ(form.ActivePart(), 0);
    EXPECT_FALSE(form.FollowBox->isChecked());
}

TEST_F(LogMapKeys, OnlineATableAxisShowsTheOldValueUntilTheEcuAnswers)
{
    editfixture::BatchLink link;
    Form& form = Open(TableLog);
    Focus(form, form.XGrid, 2, 0);
    QTest::keyClick(form.XGrid, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(form.XCellAt(2).text, "200");
    ASSERT_EQ(link.queue.size(), 1u);
    link.CompleteNext();
    EXPECT_EQ(form.XCellAt(2).text, "210");
    EXPECT_EQ(host.changed, 1);
}
