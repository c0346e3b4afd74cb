/*
 * Exercises the map editor window through real Qt widgets: keys are sent to its grids and edit
 * box, and the calibration image, undo steps, message boxes and rendered pixels are checked
 * afterwards. A fixture builds one small calibration whose maps differ in cell width, sign, axis
 * source and write protection, and a fake main window counts change announcements and closes undo
 * steps. Tests open a form on a map index, set raw cells directly in the image, act on the form
 * and read the raw values back. Map rows run upwards while grid rows run downwards, so grid row 0
 * is the highest map row, and many tests convert between the two. A callback in the fake window
 * lets a test look at, or tear down, the state in the middle of an edit.
 */
#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/editors/tests/ServicesContext.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/editors/TMapForm.h"
#include "calprog/editors/TMapInfo.h"

#include "calprog/model/CellStateColour.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/tests/TestServices.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Text.h"
#include "platform/ui/testsupport/KeyBurst.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using qyr::editors::CellLook;
using qyr::editors::EditorHost;
using qyr::editors::MapTableGrid;
using Form = qyr::editors::TMapForm;
using qyr::editors::TMapInfo;
using qyr::os::MessageRecorder;
using qyr::os::MsgIcon;
using writes::Byte;
using writes::Word;

namespace {

// Options: the X axis start and step of "Opt" (words).
constexpr int StartOption = 0;
// The indices in these groups follow the order in which the fixture's constructor adds the
// options, tables and maps. Inserting an item anywhere but at the end of its kind shifts the
// indices after it.
constexpr int StepOption = 1;
constexpr int StartAt = 0x02;
constexpr int StepAt = 0x04;
// Tables: the axes of "Ign" and "Boost"; "Locked" is read-only.
constexpr int SpeedTable = 0;
constexpr int LoadTable = 1;
constexpr int LockedTable = 2;
// Maps.
constexpr int Ign = 0;    // 16 x 12 bytes, table axes
constexpr int Boost = 1;  // 16 x 12 words, table axes
constexpr int Signed = 2; // 4 x 4 signed words, constant axes
constexpr int Opt = 3;    // 5 x 3 bytes, X axis from the start and step options
constexpr int Fixed = 4;  // 3 x 3 bytes, read-only, read-only table axes
constexpr int Fuel = 5;   // 4 x 4 bytes
constexpr int Tenths = 6; // 4 x 4 words in tenths, constant axes

// Values for XAxisKind and YAxisKind. A constant axis has no name here: its kind is simply left as
// MapConst sets it.
constexpr int TableAxis = 2;
constexpr int OptionAxis = 1;

// The main window: counts CalibrationChanged and ends the undo step as the shell does;
// onWait stands for its wait for the link window's queue.
class CountingHost : public EditorHost
{
public:
    // Registers this object with Hosts().editorHost. No test hands the host to a form directly.
    CountingHost() : entry_(qyr::services::Hosts().editorHost, this) {}
    // Counts first, then runs onWait, then closes the undo step. The result tells the caller
    // whether a calibration is still current, so an edit can stop when the data went away during
    // the wait.
    bool CalibrationChanged() override
    {
        ++changed;
        if (onWait)
            onWait();
        // Looked up after onWait and not before it, because the callback may release the
        // calibration; a pointer fetched earlier would then dangle.
        if (IniMap<Stdcom>* image = CurrentIniMap())
            image->GetUndo().EndStep();
        return CurrentIniMap() != nullptr;
    }
    void AddNotesLine(const std::string&) override {}
    void RunWizard(const std::string&) override {}

    // Counts calls, not edits: stepping map cells calls twice per key press, before and after the
    // writes, while an axis step or a typed value calls once.
    int changed = 0;
    std::function<void()> onWait;

private:
    qyr::model::ViewRegistration<EditorHost> entry_;
};

class Settings
{
public:
    Settings() { setenv("QYR_REGISTRY", "memory:map-form", 1); }

private:
    // The same name is expected as the caption of the warning box when unreadable text is typed.
    qyr::services::TestServices services{"Qyr Pro"};
};

// Builds a map whose axes both come from tables or are both constant. A negative xTable selects
// the constant form and yTable is then ignored; its breakpoints start at 0 and go up by 1, so four
// columns read 0, 1, 2, 3.
std::unique_ptr<Map<Stdcom>> TableMap(const std::string& name, const Stdcom& at, int x, int y,
                                      int xTable, int yTable, bool isSigned = false)
{
    MapConst<Stdcom> m;
    m.Com = fixture::Item(name, at);
    m.Com.Signed = isSigned;
    m.XCount = x;
    m.YCount = y;
    if (xTable >= 0) {
        m.XAxisKind = TableAxis;
        m.XAxisIndex = int16_t(xTable);
        m.YAxisKind = TableAxis;
        m.YAxisIndex = int16_t(yTable);
    } else {
        m.XAxisStart = 0;
        m.XAxisStep = 1;
        m.YAxisStart = 0;
        m.YAxisStep = 1;
    }
    return std::make_unique<Map<Stdcom>>(m);
}

// Unpacks a colour with red in the lowest byte: 0xBFBF00 gives red 0, green 0xBF, blue 0xBF, which
// is teal. The function may share its name with Qt's namespace because a name followed by :: is
// looked up among namespaces and types, not functions.
QColor Qt(uint32_t bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// The fixture takes the name of the class under test so that the tests are grouped under it; that
// hides the editor class here, which is why the form is reached through the alias Form.
class TMapForm : public ::testing::Test
{
protected:
    // Adds the items in the order of the index constants, then fills the axes. The offsets leave
    // room for each map's size: Signed has 16 words, 32 bytes from 0x80 to 0x9F, so Opt can start
    // at 0xA0, and the 32 bytes of Tenths run from 0xE0 to 0xFF. Enlarging a map means moving what
    // follows it.
    TMapForm()
    {
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 1024));
        cal.AddOption("XStart", Word(0, StartAt));
        cal.AddOption("XStep", Word(0, StepAt));
        cal.AddTable("Speed", Byte(0, 0x20), 16);
        cal.AddTable("Load", Byte(0, 0x40), 12);
        // Three cells, because Fixed uses this table for both axes of a 3 x 3 map.
        auto locked = fixture::MakeTable("Locked", Byte(0, 0x60), 3);
        ComConst<Stdcom> lockedCom = fixture::Item("Locked", Byte(0, 0x60));
        lockedCom.ReadOnly = 1;
        TableConst<Stdcom> lockedTable;
        lockedTable.Com = lockedCom;
        lockedTable.Count = 3;
        cal.AddTable(std::make_unique<Table<Stdcom>>(lockedTable));
        cal.AddMap(TableMap("Ign", Byte(1, 0x00), 16, 12, SpeedTable, LoadTable));
        cal.AddMap(TableMap("Boost", Word(2, 0x00), 16, 12, SpeedTable, LoadTable));
        cal.AddMap(TableMap("Signed", Word(3, 0x80), 4, 4, -1, -1, true));
        // Only the X axis is tied to options; XAxisStart and XAxisStep hold option indices here,
        // not values as they do on a constant axis.
        MapConst<Stdcom> opt;
        opt.Com = fixture::Item("Opt", Byte(3, 0xA0));
        opt.XCount = 5;
        opt.YCount = 3;
        opt.XAxisKind = OptionAxis;
        opt.XAxisStart = StartOption;
        opt.XAxisStep = StepOption;
        cal.AddMap(std::make_unique<Map<Stdcom>>(opt));
        MapConst<Stdcom> fixed;
        fixed.Com = fixture::Item("Fixed", Byte(3, 0xC0));
        fixed.Com.ReadOnly = 1;
        fixed.XCount = 3;
        fixed.YCount = 3;
        fixed.XAxisKind = TableAxis;
        fixed.XAxisIndex = LockedTable;
        fixed.YAxisKind = TableAxis;
        fixed.YAxisIndex = LockedTable;
        cal.AddMap(std::make_unique<Map<Stdcom>>(fixed));
        cal.AddMap("Fuel", Byte(3, 0xD0), 4, 4);
        MapConst<Stdcom> tenths;
        tenths.Com = fixture::Item("Tenths", Word(3, 0xE0));
        // With this scale a raw 125 is shown as 12.5, so a typed decimal can be written exactly.
        tenths.Com.Scale = 0.1f;
        tenths.Com.Decimals = 1;
        tenths.XCount = 4;
        tenths.YCount = 4;
        cal.AddMap(std::make_unique<Map<Stdcom>>(tenths));
        // Speed becomes 10, 20, up to 160, and Load below becomes 0, 5, up to 55. The axis step
        // tests count from these: Speed cell 1 holds 20 and Load cell 11 holds 55.
        for (int n = 0; n < 16; ++n)
            cal.SetByte(0x20 + n, uint8_t(10 * (n + 1)));
        for (int n = 0; n < 12; ++n)
            cal.SetByte(0x40 + n, uint8_t(5 * n));
        cal.Image();
        // With a start of 1000 and a step of 100 the five columns of Opt stand at 1000, 1100,
        // 1200, 1300 and 1400.
        SetOption(StartOption, 1000);
        SetOption(StepOption, 100);
    }
    // The destructor body runs before the members are destroyed, so the calibration and the host
    // still exist while the forms go. The forms are deleted ahead of the remaining engines.
    ~TMapForm() override
    {
        // The list holds QPointers, which turn null when a form is deleted elsewhere, and deleting
        // null does nothing. Tests may therefore destroy a form themselves.
        for (auto& form : forms)
            delete form.data();
        for (auto& slot : MapInfos())
            if (auto* engine = dynamic_cast<TMapInfo*>(slot))
                delete engine;
    }

    // Creates, shows and lays out a form that the fixture will delete. The layout happens only
    // once events have run after the show, so processEvents must come before anything that depends
    // on cell sizes, scrolling or focus. The reference is valid until the form is deleted.
    Form& Open(int map, QSize size = {562, 343})
    {
        auto* form = new Form(map, nullptr, CurrentCalibration(), editfixture::ServicesContext());
        forms.emplace_back(form);
        form->resize(size);
        form->show();
        QApplication::processEvents();
        return *form;
    }
    // A fatal gtest assertion can only be used in a function returning void, and it leaves this
    // helper alone, not the caller.
    void SetOption(int option, int raw)
    {
        ASSERT_TRUE(cal.Image().WriteOption(*cal.d->GetOption(option), raw, -1));
    }
    int OptionRaw(int option)
    {
        int raw = -1;
        cal.Image().ReadOption(*cal.d->GetOption(option), raw);
        return raw;
    }
    // Writes straight to the image, past the form and its announcements. Here y is a map row: to
    // reach grid row 0 of a 12-row map, pass 11. The undo counts expected by the tests do not
    // include these writes.
    void SetCell(int map, int x, int y, int raw, int state = CellState::Unchanged)
    {
        ASSERT_TRUE(cal.Image().WriteMapCell(*cal.d->GetMap(map), unsigned(x), unsigned(y), raw,
                                             state, -1));
    }
    // Reads a cell by map row, as SetCell writes it. It uses EXPECT_TRUE because a function that
    // returns a value cannot hold an ASSERT; a failed read is reported and the test goes on.
    int Raw(int map, int x, int y, int* state = nullptr)
    {
        int raw = -1;
        EXPECT_TRUE(
            cal.Image().ReadMapCell(*cal.d->GetMap(map), unsigned(x), unsigned(y), raw, state));
        return raw;
    }
    int Steps() { return cal.Image().GetUndo().StepCount(); }
    // A key pressed and released on one of the form's grids.
    static void Key(QWidget* grid, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The event goes to the given widget whether or not it has the focus. Tests that depend on
        // the active grid set the focus separately. Posted events are delivered next, so that
        // deferred work they carry is done before the test looks.
        QTest::keyClick(grid, Qt::Key(key), modifiers);
        QCoreApplication::sendPostedEvents();
    }
    static QImage Render(QWidget& widget) { return widget.grab().toImage(); }
    // Whether any pixel of the rectangle has the colour.
    static bool Has(const QImage& image, const QRect& rect, const QColor& colour)
    {
        // QRect's bottom and right are the last row and column inside the rectangle, hence the
        // inclusive bounds.
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (image.pixelColor(x, y) == colour)
                    return true;
        return false;
    }

    // Members are built in this order and destroyed in reverse, so the services are there before
    // the calibration, the host and the recorder, and outlive them.
    Settings settings;
    writes::Calibration cal;
    CountingHost host;
    MessageRecorder boxes;
    std::vector<QPointer<Form>> forms;
};

TEST_F(TMapForm, CaptionAndTopRowShowTheHighestMapRow)
{
    // Map row 11 of 12 must appear in grid row 0, where the display is read below.
    SetCell(Ign, 0, 11, 123, CellState::Pasted);
    Form& form = Open(Ign);
    EXPECT_EQ(form.windowTitle(), "Ign Map (table view) - Raw");
    std::string text;
    form.MapCellDisplay(0, 0, &text);
    EXPECT_EQ(text, "123");
    EXPECT_EQ(qyr::model::MapForm()[Ign], &form);
    EXPECT_EQ(form.MapGrid->RowCount(), 12);
    EXPECT_EQ(form.MapGrid->ColCount(), 16);

    form.ViewSessionChanges1->trigger();
    EXPECT_EQ(form.windowTitle(), "Ign Map Delta (table view) - Raw");
    TMapInfo& engine = *form.Engine();
    // Compares the form with its engine at the left column and a middle one, in the top and bottom
    // rows. Both calls take grid coordinates, so a row flip made in only one of them would show
    // here.
    for (int col : {0, 5})
        for (int row : {0, 11}) {
            std::string expected;
            int state = 0;
            double value = 0;
            engine.SessionChangeText(col, row, expected, state, value);
            form.MapCellDisplay(col, row, &text);
            EXPECT_EQ(text, expected) << col << "," << row;
        }
    form.close();
    // Closing must also take the form out of the registry of open map forms, or a later lookup
    // would find a closed window.
    EXPECT_EQ(qyr::model::MapForm()[Ign], nullptr);
}

TEST_F(TMapForm, ChangedCellIsTealAndInvertedWhenCurrent)
{
    SetCell(Ign, 3, 11, 50, CellState::Changed); // grid row 0
    Form& form = Open(Ign, {900, 600});
    const uint32_t tealBgr = 0xBFBF00;
    const uint32_t whiteBgr = 0xFFFFFF;
    const QColor teal = Qt(tealBgr);
    // The current cell is drawn inverted, so the focus is moved away to see the changed cell in
    // its normal colours.
    form.MapGrid->FocusCell(0, 5); // elsewhere
    QImage image = Render(*form.MapGrid);
    // Two pixels are cut from each side to keep the grid lines and the cell's border out of the
    // colour search; the corner of what is left shows plain background.
    QRect cell = form.MapGrid->CellRect(3, 0).adjusted(2, 2, -2, -2);
    // Teal on white is too faint to read: the text keeps its hue, darkened just enough.
    EXPECT_TRUE(Has(image, cell, Qt(qyr::model::ReadableTextColour(tealBgr, whiteBgr))));
    EXPECT_EQ(image.pixelColor(cell.topLeft()), QColor(Qt::white));

    form.MapGrid->FocusCell(3, 0);
    image = Render(*form.MapGrid);
    EXPECT_EQ(image.pixelColor(cell.topLeft()), teal);
    EXPECT_TRUE(Has(image, cell, Qt(qyr::model::ReadableTextColour(whiteBgr, tealBgr))));
    // The grid line along the top edge.
    const QRect full = form.MapGrid->CellRect(1, 1);
    // Three pixels to the right of the corner, so that the sample lies on the horizontal line and
    // clear of the vertical one.
    EXPECT_EQ(image.pixelColor(full.left() + 3, full.top()), QColor(255, 255, 0));
}

TEST_F(TMapForm, ScreenshotShowsEveryCellState)
{
    // The diagonal pattern spreads the states 0 to 6 over the grid, and the remainder by 250 keeps
    // the values within a byte. Cell (15, 11) gets 676 % 250 = 176 and state 26 % 7 = 5.
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 12; ++y)
            SetCell(Ign, x, y, (x * 37 + y * 11) % 250, (x + y) % 7);
    Form& form = Open(Ign, {900, 600});
    form.MapGrid->FocusCell(1, 1);
    const QImage image = Render(*form.MapGrid);
    // Each state shows in its colour, or as text on white made readable from it.
    for (unsigned state = 0; state < 7; ++state) {
        const uint32_t colour = qyr::model::CellStateColour(state, 0);
        EXPECT_TRUE(Has(image, image.rect(), Qt(colour)) ||
                    Has(image, image.rect(), Qt(qyr::model::ReadableTextColour(colour, 0xFFFFFF))))
            << state;
    }
    WriteScreenshot(form, "TMapForm");
}

TEST_F(TMapForm, GraphSelectionIsShownAndScrolledIntoView)
{
    Form& form = Open(Ign, {300, 260});
    // If all 16 columns fitted, nothing would have to scroll and the checks below would prove
    // nothing.
    ASSERT_LT(form.MapGrid->VisibleColCount(), 16);
    // The corners are passed with the larger column and row first; the selection must still come
    // out ordered, with Left 12 and Top 9.
    form.ShowSelection(15, 11, 12, 9);
    const auto s = form.MapGrid->Selection();
    EXPECT_EQ(s.Left, 12);
    EXPECT_EQ(s.Right, 15);
    EXPECT_EQ(s.Top, 9);
    EXPECT_EQ(s.Bottom, 11);
    // The last visible column is the left one plus the visible count less one. The two axis grids
    // must scroll along with the map, or the breakpoints would stand beside the wrong cells.
    EXPECT_GE(form.MapGrid->LeftCol() + form.MapGrid->VisibleColCount() - 1, 15);
    EXPECT_EQ(form.XGrid->LeftCol(), form.MapGrid->LeftCol());
    EXPECT_EQ(form.YGrid->TopRow(), form.MapGrid->TopRow());
}

TEST_F(TMapForm, AxisCellThatCannotBeEditedShowsTheTextColour)
{
    Form& form = Open(Signed, {700, 500});
    std::string text;
    // The constant axis starts at 0 with step 1, so its second cell reads 1.
    const CellLook look = form.AxisCellDisplay(true, 1, &text);
    EXPECT_EQ(text, "1");
    EXPECT_EQ(look.text, 0u);
    EXPECT_EQ(look.background, 0xFFFFFFu);
    const QImage image = Render(*form.XGrid);
    EXPECT_TRUE(Has(image, form.XGrid->CellRect(1, 0), QColor(Qt::black)));
    // An axis from a table is editable and takes its state's colour.
    Form& ign = Open(Ign);
    EXPECT_EQ(ign.AxisCellDisplay(true, 1).text, qyr::model::CellStateColour(0, 0));
}

TEST_F(TMapForm, FineAdjustIsHiddenAndTickedForByteMaps)
{
    // The hidden box is still ticked for bytes, and the step size depends on that tick: a byte of
    // 200 goes to 201, while an unticked word map goes from 200 to 204.
    Form& bytes = Open(Ign);
    EXPECT_TRUE(bytes.FineAdjust->isHidden());
    EXPECT_TRUE(bytes.FineAdjust->isChecked());
    Form& words = Open(Boost);
    EXPECT_FALSE(words.FineAdjust->isHidden());
    EXPECT_FALSE(words.FineAdjust->isChecked());
}

TEST_F(TMapForm, LayoutRunsAfterTheFirstShowAndKeepsTheFontInRange)
{
    // Built by hand because Open would show the form at once, and the state before the first show
    // is what matters here.
    auto* form = new Form(Ign, nullptr, CurrentCalibration(), editfixture::ServicesContext());
    forms.emplace_back(form);
    form->resize(1600, 1200);
    EXPECT_EQ(form->Layout().colWidth, 1); // not laid out before the show
    form->show();
    QApplication::processEvents();
    EXPECT_GT(form->Layout().colWidth, 1);
    EXPECT_LE(form->FontSize(), 36);
    EXPECT_GT(form->FontSize(), 8);
    // Zoom: "Zoom +" at 36 and "Zoom -" at 8 change nothing, either unticks "Fit to Window".
    for (int i = 0; i < 20; ++i)
        form->ZoomButtonClick();
    EXPECT_EQ(form->FontSize(), 36);
    EXPECT_FALSE(form->FitWindowCheck->isChecked());
    // Ticked again so that the zooming out below has a tick to remove.
    form->FitWindowCheck->click();
    EXPECT_TRUE(form->FitWindowCheck->isChecked());
    for (int i = 0; i < 20; ++i)
        form->ZoomOutButtonClick();
    EXPECT_EQ(form->FontSize(), 8);
    EXPECT_FALSE(form->FitWindowCheck->isChecked());
    // A small window: nothing fits at 8 and both scroll bars show.
    form->resize(215, 230);
    // The box is still unticked from the zooming, and the font has to stay at its lower limit
    // through the resize.
    EXPECT_EQ(form->FontSize(), 8);
    EXPECT_TRUE(form->VScroll->isVisible());
    EXPECT_TRUE(form->HScroll->isVisible());
    WriteScreenshot(*form, "TMapFormSmall");
    // The resource's size with "Fit to Window" on.
    form->FitWindowCheck->click();
    // Unlike the zoom buttons, a resize must leave the box ticked.
    form->resize(562, 343);
    EXPECT_TRUE(form->FitWindowCheck->isChecked());
    EXPECT_GE(form->FontSize(), 8);
    WriteScreenshot(*form, "TMapFormDefault");
}

TEST_F(TMapForm, FuelMapOffersItsViewItems)
{
    {
        // Never shown: an action's visibility is its own property and can be read without a
        // window. The block ends the form's life before the options are added, and a new form is
        // then built on the changed calibration.
        Form form(Fuel, nullptr, CurrentCalibration(), editfixture::ServicesContext());
        EXPECT_TRUE(form.ViewRaw->isVisible());
        EXPECT_TRUE(form.ViewRaw->isChecked());
        EXPECT_TRUE(form.Injectors->isVisible());
        for (QAction* a :
             {form.ViewPulseWidth, form.ViewDutyCycle, form.RescaleFuelMap, form.OptimiseFuelMap})
            EXPECT_FALSE(a->isVisible()) << a->objectName().toStdString();
    }
    // With both options present the four items that were hidden become visible; the raw view and
    // the injectors item were there without them.
    cal.AddOption("MSPB", Byte(0, 0x08));
    cal.AddOption("LD0MPC", Byte(0, 0x09));
    {
        Form form(Fuel, nullptr, CurrentCalibration(), editfixture::ServicesContext());
        for (QAction* a : {form.ViewRaw, form.ViewPulseWidth, form.ViewDutyCycle,
                           form.RescaleFuelMap, form.OptimiseFuelMap, form.Injectors})
            EXPECT_TRUE(a->isVisible()) << a->objectName().toStdString();
    }
    // Any other map: no view items.
    Form& ign = Open(Ign);
    EXPECT_FALSE(ign.ViewRaw->isVisible());
    EXPECT_FALSE(ign.Injectors->isVisible());
}

// The step is a fiftieth of the raw value, at least one unit, or one unit when fine adjust is
// ticked; Ctrl multiplies it by ten. So 200 / 50 = 4 gives 204, 30 / 50 falls below one and gives
// 31, and 1000 with Ctrl loses 10 x 20 and gives 800, or 990 when fine. A word at 65535 stays
// there. Signed cells use the same rule on their magnitude: -16 goes to -15 or -17.
TEST_F(TMapForm, PlusAndMinusStepByAFiftiethOrOneUnit)
{
    const struct
    {
        int map;
        int raw;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool fine;
        int expected;
    } cases[] = {
        {Ign, 200, Qt::Key_Plus, Qt::KeypadModifier, true, 201}, // bytes step by one unit
        {Boost, 200, Qt::Key_Plus, Qt::KeypadModifier, false, 204},
        {Boost, 30, Qt::Key_Plus, Qt::KeypadModifier, false, 31},
        {Boost, 1000, Qt::Key_Minus, Qt::ControlModifier, false, 800},
        {Boost, 1000, Qt::Key_Minus, Qt::ControlModifier, true, 990},
        {Boost, 65535, Qt::Key_Plus, Qt::KeypadModifier, false, 65535},
        {Signed, 65536 - 16, Qt::Key_Plus, Qt::KeypadModifier, false, 65536 - 15},
        {Signed, 65536 - 16, Qt::Key_Minus, Qt::KeypadModifier, false, 65536 - 17},
    };
    for (const auto& c : cases) {
        Form& form = Open(c.map);
        // The map row shown in grid row 0, which depends on the height of the map: 11 for Boost, 3
        // for Signed.
        const int top = form.MapGrid->RowCount() - 1;
        SetCell(c.map, 1, top, c.raw);
        form.MapGrid->FocusCell(1, 0);
        form.FineAdjust->setChecked(c.fine);
        Key(form.MapGrid, c.key, c.modifiers);
        // A minus alone steps once the time for a digit to follow it has passed.
        if (form.MinusHeld())
            form.HeldMinusTimerTimer();
        int state = -1;
        int raw = Raw(c.map, 1, top, &state);
        // A signed cell may be read back as a negative number; the mask turns it into the 16-bit
        // pattern in which the expected values are written, so -17 becomes 65519.
        if (c.map == Signed)
            raw &= 0xFFFF;
        EXPECT_EQ(raw, c.expected) << c.map << " " << c.raw;
        // This holds for the case at the upper limit too: the value stays 65535, yet the cell is
        // marked as changed.
        EXPECT_EQ(state, CellState::Changed);
        form.close();
    }
}

TEST_F(TMapForm, EachStepIsOneUndoStepAnnouncedBeforeItsWrites)
{
    Form& form = Open(Ign);
    SetCell(Ign, 0, 11, 100);
    SetCell(Ign, 1, 11, 100);
    // The order is left, top, right, bottom, so this selects columns 0 and 1 of the top row.
    form.MapGrid->SetSelection({0, 0, 1, 0});
    std::vector<int> atAnnounce;
    // Records the cell at each announcement. Two presses give 100, 101, 101, 102: before and after
    // the first write, then before and after the second.
    host.onWait = [&] { atAnnounce.push_back(Raw(Ign, 0, 11)); };
    Key(form.MapGrid, Qt::Key_Plus, Qt::KeypadModifier);
    Key(form.MapGrid, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(Steps(), 2);
    EXPECT_EQ(Raw(Ign, 0, 11), 102);
    EXPECT_EQ(Raw(Ign, 1, 11), 102);
    // Each press announces first (101 is the value after the first press) and closes after.
    ASSERT_EQ(atAnnounce.size(), 4u);
    EXPECT_EQ(atAnnounce[0], 100);
    EXPECT_EQ(atAnnounce[2], 101);
}

TEST_F(TMapForm, AxisStepsMoveTableCellsOrTheAxisOptions)
{
    Form& ign = Open(Ign);
    ign.XGrid->setFocus();
    // Breakpoints 1 and 2 hold 20 and 30, and both move by one unit.
    ign.XGrid->SetSelection({1, 0, 2, 0});
    Key(ign.XGrid, Qt::Key_Plus, Qt::KeypadModifier);
    int raw = 0;
    cal.Image().ReadTableCell(*cal.d->GetTable(SpeedTable), 1, raw);
    EXPECT_EQ(raw, 21);
    cal.Image().ReadTableCell(*cal.d->GetTable(SpeedTable), 2, raw);
    EXPECT_EQ(raw, 31);
    // Y: grid row 0 is the last breakpoint; Ctrl steps by ten raw units.
    ign.YGrid->setFocus();
    ign.YGrid->FocusCell(0, 0);
    Key(ign.YGrid, Qt::Key_Minus, Qt::ControlModifier);
    cal.Image().ReadTableCell(*cal.d->GetTable(LoadTable), 11, raw);
    // Load's last breakpoint was 55. A minus with Ctrl acts at once and is not held back for a
    // digit, so no timer call is needed.
    EXPECT_EQ(raw, 45);
    // One announcement for each of the two presses, against two per press when map cells are
    // stepped.
    EXPECT_EQ(host.changed, 2);

    // An axis of options: the first breakpoint steps the start, a later one the step.
    Form& opt = Open(Opt);
    opt.XGrid->setFocus();
    opt.XGrid->FocusCell(0, 0);
    Key(opt.XGrid, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(OptionRaw(StartOption), 1001);
    opt.XGrid->FocusCell(3, 0);
    Key(opt.XGrid, Qt::Key_Minus, Qt::KeypadModifier);
    // A plain minus waits for a possible digit; calling the timer handler directly stands in for
    // the time passing, so the test need not sleep.
    opt.HeldMinusTimerTimer();
    EXPECT_EQ(OptionRaw(StepOption), 99);
}

// A minus before digits on a grid is the value's sign: "-5" and Return writes -5, never a step
// and then 5, from either minus key. A minus alone steps the cells once the next key is no digit
// or the time for one has passed; in the editor either minus key sets the sign.
TEST_F(TMapForm, AMinusBeforeDigitsIsTheSignAndAloneAStep)
{
    Form& form = Open(Signed);
    const int top = form.MapGrid->RowCount() - 1;
    const auto cell = [&] { return Raw(Signed, 1, top) & 0xFFFF; };
    // The same sequence runs for the minus on the main keyboard and on the keypad, since both must
    // act as a sign.
    for (const Qt::KeyboardModifiers pad : {Qt::NoModifier, Qt::KeypadModifier}) {
        SCOPED_TRACE(pad == Qt::NoModifier ? "main keyboard" : "numeric pad");
        SetCell(Signed, 1, top, 0);
        form.MapGrid->FocusCell(1, 0);
        form.MapGrid->setFocus();
        // The count goes on growing over both passes, so it is compared with a fresh start value.
        // One more step at the end shows that the minus itself wrote nothing: only -12 was
        // written, stored as 65524.
        const int steps = Steps();
        Key(form.MapGrid, Qt::Key_Minus, pad);
        EXPECT_TRUE(form.MinusHeld());
        EXPECT_EQ(cell(), 0);
        Key(form.MapGrid, Qt::Key_1, pad);
        EXPECT_FALSE(form.MinusHeld());
        EXPECT_EQ(form.VEditBox->text().toStdString(), "-1");
        QTest::keyClick(form.VEditBox, Qt::Key_2, pad);
        QTest::keyClick(form.VEditBox, Qt::Key_Return);
        EXPECT_EQ(cell(), 65536 - 12);
        EXPECT_EQ(Steps(), steps + 1);
        // Nothing is left to step later.
        form.HeldMinusTimerTimer();
        EXPECT_EQ(cell(), 65536 - 12);
    }

    // Alone: a step when the time has passed, or before the next key that is no digit.
    SetCell(Signed, 1, top, 0);
    form.MapGrid->FocusCell(1, 0);
    form.MapGrid->setFocus();
    Key(form.MapGrid, Qt::Key_Minus);
    EXPECT_EQ(cell(), 0);
    form.HeldMinusTimerTimer();
    EXPECT_EQ(cell(), 65535);
    Key(form.MapGrid, Qt::Key_Minus, Qt::KeypadModifier);
    Key(form.MapGrid, Qt::Key_Right);
    // The held minus takes effect before the arrow moves the focus. Column 1 goes from -1 to -2,
    // which is 65534, and column 2 is left as it was.
    EXPECT_EQ(cell(), 65534);
    EXPECT_EQ(form.MapGrid->Col(), 2);
    EXPECT_FALSE(form.MinusHeld());

    // In the editor either key sets the sign, and plus takes it away.
    Key(form.MapGrid, Qt::Key_5);
    ASSERT_TRUE(form.Editing());
    QTest::keyClick(form.VEditBox, Qt::Key_Minus);
    EXPECT_EQ(form.VEditBox->text().toStdString(), "-5");
    // A second minus leaves the text at -5: the key sets the sign and does not toggle it.
    QTest::keyClick(form.VEditBox, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(form.VEditBox->text().toStdString(), "-5");
    QTest::keyClick(form.VEditBox, Qt::Key_Plus);
    EXPECT_EQ(form.VEditBox->text().toStdString(), "5");
    QTest::keyClick(form.VEditBox, Qt::Key_Minus, Qt::KeypadModifier);
    QTest::keyClick(form.VEditBox, Qt::Key_Return);
    EXPECT_EQ(Raw(Signed, 2, top) & 0xFFFF, 65536 - 5);
}

TEST_F(TMapForm, AltArrowsCarryOneValueAlongARow)
{
    Form& form = Open(Ign);
    // Each cell holds its own column number, so a copied value tells which column it came from.
    for (int x = 0; x < 16; ++x)
        SetCell(Ign, x, 11, x);
    form.MapGrid->FocusCell(0, 0);
    // There is no cell to the left of column 0, so nothing is written and no undo step is made.
    Key(form.MapGrid, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(Raw(Ign, 0, 11), 0);
    EXPECT_EQ(Steps(), 0);

    form.MapGrid->FocusCell(2, 0);
    // The value 2 is picked up at the start and laid down in columns 3, 4 and 5, one for each
    // press; column 6 keeps its own 6.
    for (int i = 0; i < 3; ++i)
        Key(form.MapGrid, Qt::Key_Right, Qt::AltModifier);
    for (int x : {3, 4, 5})
        EXPECT_EQ(Raw(Ign, x, 11), 2) << x;
    EXPECT_EQ(Raw(Ign, 6, 11), 6);
    EXPECT_TRUE(form.Carry());

    // Shift with an arrow grows the selection and drops the carry.
    Key(form.MapGrid, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_FALSE(form.Carry());
    const auto selection = form.MapGrid->Selection();
    EXPECT_EQ(selection.Top, 0);
    EXPECT_EQ(selection.Bottom, 1);
    // Column 5 of the next grid row, map row 10. The selection now covers it, but the 2 must not
    // be carried into it.
    EXPECT_EQ(Raw(Ign, 5, 10), 0);
}

TEST_F(TMapForm, EnterOnAnOptionAxisWritesTheStep)
{
    Form& form = Open(Opt);
    form.XGrid->setFocus();
    form.XGrid->FocusCell(3, 0);
    // The X axis grid is 0 and the Y axis grid 1; the map itself appears as kind 2 in the
    // selection handed to the engine.
    EXPECT_EQ(form.ActiveGrid(), 0);
    Key(form.XGrid, Qt::Key_1);
    ASSERT_TRUE(form.Editing());
    // Replaces the 1 that opened the editor. Column 3 stands at start + 3 x step, so 1600 with a
    // start of 1000 gives (1600 - 1000) / 3 = 200 for the step.
    form.VEditBox->setText("1600");
    Key(form.VEditBox, Qt::Key_Return);
    EXPECT_EQ(OptionRaw(StepOption), 200);
    EXPECT_EQ(OptionRaw(StartOption), 1000);
    EXPECT_FALSE(form.Editing());
    // Column 0 edits the start.
    form.XGrid->FocusCell(0, 0);
    Key(form.XGrid, Qt::Key_9);
    form.VEditBox->setText("900");
    Key(form.VEditBox, Qt::Key_Return);
    EXPECT_EQ(OptionRaw(StartOption), 900);
}

TEST_F(TMapForm, TypedValueGoesIntoTheMapAndUnreadableTextWritesNothing)
{
    Form& form = Open(Ign);
    form.MapGrid->FocusCell(2, 0);
    Key(form.MapGrid, Qt::Key_7, Qt::KeypadModifier);
    ASSERT_TRUE(form.Editing());
    EXPECT_TRUE(form.VEditBox->isVisible());
    EXPECT_EQ(form.VEditBox->text(), "7");
    form.VEditBox->setText("77");
    Key(form.VEditBox, Qt::Key_Return);
    int state = -1;
    EXPECT_EQ(Raw(Ign, 2, 11, &state), 77);
    EXPECT_EQ(state, CellState::Changed);
    EXPECT_EQ(host.changed, 1);
    EXPECT_FALSE(form.VEditBox->isVisible());

    // The region is copied into a vector so that the comparison after each refusal is with the
    // bytes as they stood here, and a write to any other item would be noticed too.
    const auto before = cal.Image().RegionData(0);
    const std::vector<uint8_t> bytes(before.begin(), before.end());
    // A lone sign and an empty box are both no number, but each has its own wording in the
    // message.
    for (const char* text : {"-", ""}) {
        Key(form.MapGrid, Qt::Key_F2);
        ASSERT_TRUE(form.Editing());
        form.VEditBox->setText(text);
        Key(form.VEditBox, Qt::Key_Return);
        ASSERT_FALSE(boxes.Boxes().empty());
        EXPECT_EQ(boxes.Boxes().back().text,
                  (text[0] ? "\"" + std::string(text) + "\" is no number"
                           : std::string("The box is empty")) +
                      ": type a number, with a point (.) before any decimals. Nothing was "
                      "written.");
        EXPECT_EQ(boxes.Boxes().back().caption, "Qyr Pro");
        EXPECT_EQ(boxes.Boxes().back().icon, MsgIcon::Warning);
        // Nothing of the refused text is left for the next key to join.
        EXPECT_FALSE(form.Editing());
        EXPECT_FALSE(form.VEditBox->isVisible());
        // The box goes back to the value of the cell, 77, shown with one decimal although the map
        // holds whole numbers.
        EXPECT_EQ(form.VEditBox->text(), "77.0");
        const auto after = cal.Image().RegionData(0);
        EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.end()), bytes);
    }
}

TEST_F(TMapForm, KeysTypedInOneBurstAreWrittenAsTyped)
{
    enum Part
    {
        XAxis,
        YAxis,
        Cells
    };
    const struct
    {
        int map;
        // The grid that gets the keys; its first cell is the target, which on the Y axis is the
        // last breakpoint.
        Part part;
        const char* typed;
        int raw;
    } cases[] = {
        {Tenths, Cells, "12.5\r", 125}, {Ign, Cells, "123\r", 123}, {Ign, Cells, "7\r", 7},
        {Ign, XAxis, "45\r", 45},       {Ign, YAxis, "67\r", 67},   {Opt, XAxis, "900\r", 900},
        {Boost, Cells, "4321\r", 4321},
    };
    for (const auto& c : cases) {
        Form& form = Open(c.map);
        MapTableGrid* grid = c.part == XAxis   ? form.XGrid
                             : c.part == YAxis ? form.YGrid
                                               : form.MapGrid;
        grid->setFocus();
        // The burst is given the form and not a grid, so the focus decides where the first key
        // lands. Without this check a wrong focus would look like a wrong value.
        ASSERT_EQ(form.focusWidget(), grid) << c.typed;
        // What the current cell of each part holds.
        const int yCount = cal.d->GetMap(c.map)->YCount();
        // Reads the item behind the current cell: the map's top row for cells, table entry 0 for
        // X, entry yCount - 1 for Y because its rows are flipped, and the start option for Opt.
        // The typed 12.5 on Tenths is stored as 125.
        const auto written = [&] {
            int raw = -1;
            if (c.part == Cells)
                return Raw(c.map, 0, yCount - 1);
            if (c.map == Opt)
                return OptionRaw(StartOption);
            const auto* table = cal.d->GetTable(c.part == XAxis ? SpeedTable : LoadTable);
            cal.Image().ReadTableCell(*table, c.part == XAxis ? 0 : unsigned(yCount - 1), raw);
            return raw;
        };
        qyr::ui::test::TypeBurst(form, c.typed);
        QApplication::processEvents();
        EXPECT_EQ(written(), c.raw) << c.map << " " << c.typed;
        EXPECT_FALSE(form.Editing()) << c.typed;
    }
}

// A value beyond what the cell's item holds is refused with the item's range and stays in the
// editor, in the map and on an axis table, instead of being written as the nearest limit.
// Values within the range, limits included, are written; the map's boxes take decimals, which
// a whole-number item rounds.
TEST_F(TMapForm, AValueBeyondTheItemIsRefusedWithItsRange)
{
    const struct
    {
        bool axis; // the X axis table Speed, else the map Ign
        const char* typed;
        int raw; // -1: unchanged
        std::string box;
    } cases[] = {
        {false, "300\r", -1, "300 is out of range: Ign takes 0 to 255. Nothing was written."},
        {false, "12.5\r", -1,
         "Ign takes whole numbers: 12.5 cannot be written. Nothing was written."},
        {true, "256\r", -1, "256 is out of range: Speed takes 0 to 255. Nothing was written."},
        {true, "1.5\r", -1,
         "Speed takes whole numbers: 1.5 cannot be written. Nothing was written."},
        {false, "255\r", 255, ""},
        {true, "0\r", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The recorder lives as long as the test, so boxes from the case before would upset the
        // count of one below.
        boxes.Clear();
        Form& form = Open(Ign);
        MapTableGrid* grid = c.axis ? form.XGrid : form.MapGrid;
        grid->setFocus();
        const int yCount = cal.d->GetMap(Ign)->YCount();
        const auto written = [&] {
            int raw = -1;
            if (!c.axis)
                return Raw(Ign, 0, yCount - 1);
            cal.Image().ReadTableCell(*cal.d->GetTable(SpeedTable), 0, raw);
            return raw;
        };
        // Read for each case, because the refused cases end by writing 7 and the cell does not
        // return to its first value.
        const int before = written();
        qyr::ui::test::TypeBurst(form, c.typed);
        QApplication::processEvents();
        EXPECT_EQ(written(), c.raw < 0 ? before : c.raw);
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.Boxes().empty());
            EXPECT_FALSE(form.Editing());
            continue;
        }
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, c.box);
        // The editor is closed on the cell's value: a click and "1450" typed next give 1450,
        // not the refused text with 1450 inside it.
        EXPECT_FALSE(form.Editing());
        EXPECT_FALSE(form.VEditBox->isVisible());
        // A following entry must start afresh: were any of the refused text left, the result would
        // not be 7.
        qyr::ui::test::TypeBurst(form, "7\r");
        QApplication::processEvents();
        EXPECT_EQ(written(), 7);
    }
}

TEST_F(TMapForm, DigitsOpenNothingWhileSessionChangesShowButF2Does)
{
    // In the session changes view a digit must not open the editor, while F2, which asks for it
    // outright, still does.
    Form& form = Open(Ign);
    form.ViewSessionChanges1->trigger();
    Key(form.MapGrid, Qt::Key_5);
    EXPECT_FALSE(form.Editing());
    EXPECT_FALSE(form.VEditBox->isVisible());
    Key(form.MapGrid, Qt::Key_F2);
    EXPECT_TRUE(form.Editing());
    EXPECT_TRUE(form.VEditBox->isVisible());
}

TEST_F(TMapForm, ReadOnlyMapAndAxisRefuseTyping)
{
    Form& form = Open(Fixed);
    Key(form.MapGrid, Qt::Key_5);
    form.YGrid->setFocus();
    Key(form.YGrid, Qt::Key_5);
    // The Y grid has the focus at this point, but the key is sent to the map grid, and the message
    // is the map's.
    Key(form.MapGrid, Qt::Key_Plus, Qt::KeypadModifier);
    const auto texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "This map is read-only and cannot be modified.");
    EXPECT_EQ(texts[1], "The axis table is read-only and cannot be modified.");
    EXPECT_EQ(texts[2], "This map is read-only and cannot be modified.");
    EXPECT_EQ(boxes.Boxes()[0].icon, MsgIcon::Information);
    EXPECT_FALSE(form.Editing());
    // Refusals come before any announcement, so the main window hears of nothing.
    EXPECT_EQ(host.changed, 0);
}

TEST_F(TMapForm, MenuKeyAndAxisOnlyCommands)
{
    Form& form = Open(Ign);
    form.YGrid->setFocus();
    form.YGrid->FocusCell(0, 4);
    Key(form.YGrid, Qt::Key_M);
    EXPECT_TRUE(form.PopupMenu1->isVisible());
    // The cell's rectangle is relative to the grid's viewport, so the conversion to screen
    // coordinates has to start from the viewport and not from the form.
    const QPoint centre = form.YGrid->viewport()->mapToGlobal(form.YGrid->CellRect(0, 4).center());
    EXPECT_EQ(form.PopupMenu1->pos(), centre);
    form.PopupMenu1->hide();

    // Calculate Rows with the Y axis active does nothing; Calculate Columns does.
    EXPECT_EQ(form.ActiveGrid(), 1);
    form.CalculateRows->trigger();
    EXPECT_EQ(host.changed, 0);
    // Calculate Columns is tried with the X axis active and must announce nothing either.
    form.XGrid->setFocus();
    form.CalculateColumns->trigger();
    EXPECT_EQ(host.changed, 0);
    // The selection handed over: (kind, left, bottom, top, right) in grid coordinates.
    form.MapGrid->setFocus();
    // Given as left, top, right, bottom. Rows are handed on as the grid counts them, without the
    // flip to map rows, so bottom is the larger number, 7.
    form.MapGrid->SetSelection({2, 3, 5, 7});
    const auto s = form.EngineSelection();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->kind, 2);
    EXPECT_EQ(s->left, 2);
    EXPECT_EQ(s->top, 3);
    EXPECT_EQ(s->right, 5);
    EXPECT_EQ(s->bottom, 7);
    // The Edit menu reaches Copy and Paste by name.
    EXPECT_TRUE(QMetaObject::invokeMethod(&form, "CopyClick"));
    EXPECT_TRUE(QMetaObject::invokeMethod(&form, "PasteClick"));
}

TEST_F(TMapForm, OnlineStepShowsOldTextsUntilTheEcuAnswers)
{
    Form& form = Open(Ign);
    SetCell(Ign, 0, 11, 100);
    SetCell(Ign, 1, 11, 100);
    form.MapGrid->SetSelection({0, 0, 1, 0});
    // Created after the cells are set, so that the queue holds the writes of the step alone, one
    // for each of the two selected cells.
    writes::RecordingLink link;
    std::vector<std::string> shownAtWait;
    host.onWait = [&] {
        std::string text;
        form.MapCellDisplay(0, 0, &text);
        shownAtWait.push_back(text);
    };
    Key(form.MapGrid, Qt::Key_Plus, Qt::KeypadModifier);
    // Announced before and closed after the writes: the grid still showed 100 both times.
    EXPECT_EQ(shownAtWait, (std::vector<std::string>{"100", "100"}));
    EXPECT_EQ(link.queue.size(), 2u);
    std::string text;
    form.MapCellDisplay(0, 0, &text);
    EXPECT_EQ(text, "100");
    // Completes the first queued write, and the cell at column 0 then shows its new value.
    link.CompleteNext();
    form.MapCellDisplay(0, 0, &text);
    EXPECT_EQ(text, "101");
}

TEST_F(TMapForm, CalibrationClosedDuringTheWaitLeavesTheWindowAlone)
{
    // The first pass closes the window at the announcement before the writes, the second at the
    // one after them. The order matters: the second pass also releases the calibration, which Open
    // needs.
    for (bool beforeWrites : {true, false}) {
        Form& opened = Open(Ign);
        // Becomes null when the callback deletes the form; the reference from Open would dangle.
        QPointer<Form> form(&opened);
        int calls = 0;
        host.onWait = [&] {
            if (++calls != (beforeWrites ? 1 : 2))
                return;
            // The main window closes the calibration: its windows first, then the data.
            delete form.data();
            if (!beforeWrites)
                ReleaseCurrentCalibration();
        };
        // The key handler must return without touching the form or its engine once the
        // announcement has destroyed them. In the second pass the host also finds no current
        // calibration and returns false.
        Key(form->MapGrid, Qt::Key_Plus, Qt::KeypadModifier);
        EXPECT_TRUE(form.isNull());
        EXPECT_EQ(qyr::model::MapForm()[Ign], nullptr);
        EXPECT_EQ(MapInfos()[Ign], nullptr);
        // The callback holds references to variables of this pass, so it is removed before they go
        // out of scope.
        host.onWait = nullptr;
    }
}

TEST_F(TMapForm, KeyCodesComeFromQtKeysAndTheKeypad)
{
    // The codes are those of Windows virtual keys. Plus and the equals sign share 187 on the main
    // keyboard, while the keypad has codes of its own for plus, minus and digits. F5 stands for a
    // key without a mapping and gives 0.
    const struct
    {
        int key;
        bool keypad;
        int code;
    } cases[] = {
        {Qt::Key_Plus, true, 107},  {Qt::Key_Plus, false, 187},  {Qt::Key_Equal, false, 187},
        {Qt::Key_Minus, true, 109}, {Qt::Key_Minus, false, 189}, {Qt::Key_5, true, 101},
        {Qt::Key_5, false, 53},     {Qt::Key_Delete, false, 46}, {Qt::Key_F2, false, 113},
        {Qt::Key_M, false, 77},     {Qt::Key_Left, false, 37},   {Qt::Key_F5, false, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(qyr::editors::MapKeyCode(c.key, c.keypad), c.code) << c.key << " " << c.keypad;
}

} // namespace
