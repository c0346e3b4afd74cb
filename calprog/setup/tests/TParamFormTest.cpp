/*
 * Drives the live parameter window with no ECU attached and checks what it stores, subscribes,
 * sends and draws. A test opens a window on the fixture's four parameters, fills rows, posts raw
 * values keyed by row number and calls the window's handler to take them. It then compares the
 * row's raw value, its text and its cell image. Subscriptions end up in a log held by the fixture,
 * and parameter writes in a link object that a test creates when it wants the window online. The
 * cell tests skip the window and call the drawing functions on bare images.
 */
#include "calprog/setup/TParamForm.h"
#include "calprog/services/WindowContexts.h"

#include "calprog/editors/tests/FormsTestApp.h"
#include "calprog/model/LiveValues.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/setup/ParamCells.h"
#include "calprog/setup/SetupDrawing.h"
#include "common/components/FrameRepaint.h"
#include "common/components/tests/PaintCount.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"
#include "testsupport/TestFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using qyr::setup::ParamReaders;
using qyr::setup::TParamForm;
namespace ParamDisplay = qyr::setup::ParamDisplay;

namespace {

// The data server as the windows see it: every call logged as "add key pN rR".
class RecordingReaders : public ParamReaders
{
public:
    RecordingReaders() : entry_(qyr::services::Hosts().paramReaders, this) {}
    bool AddReader(const qyr::setup::ParamDefinition*, qyr::os::WindowHandle, int parameter,
                   int rate, int key) override
    {
        // The log puts the key first, although it is the last argument: parameter 1 at rate 5
        // under key 0 gives "add 0 p1 r5".
        log.push_back("add " + std::to_string(key) + " p" + std::to_string(parameter) + " r" +
                      std::to_string(rate));
        return true;
    }
    bool RemoveReader(const qyr::setup::ParamDefinition*, qyr::os::WindowHandle, int parameter,
                      int rate, int key) override
    {
        log.push_back("remove " + std::to_string(key) + " p" + std::to_string(parameter) + " r" +
                      std::to_string(rate));
        return true;
    }
    std::vector<std::string> log;

private:
    // Declared after the log, so the log exists before this object is registered and is destroyed
    // only after the registration.
    qyr::model::ViewRegistration<ParamReaders> entry_;
};

// The link window, which records the parameter writes and refuses them when told.
class ParamLink : public writes::RecordingLink
{
public:
    bool SendParameter(int parameter, int value) override
    {
        // Recorded before the answer is given, so a refused write still appears in the list and a
        // test can check what was tried.
        sent.push_back({parameter, value});
        return !refuse;
    }
    std::vector<std::pair<int, int>> sent;
};

// Gives each test an empty registry in its own folder, so an update rate stored by one test cannot
// change the default another one expects.
class TempRegistry
{
public:
    TempRegistry()
    {
        // mkdtemp writes the unique name over the X characters, so this has to be a writable array
        // and not a string literal.
        char folder[] = "/tmp/paramform-XXXXXX";
        path = mkdtemp(folder);
        setenv("QYR_REGISTRY", (path + "/registry.db").c_str(), 1);
    }
    ~TempRegistry()
    {
        // The variable goes before the folder, so it does not point into a folder that has been
        // removed.
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(path);
    }

private:
    std::string path;
};

// Four live parameters: RPM (read-only), Lambda (writable, one decimal), Coolant, Boost.
struct TParamFormFixture : ::testing::Test
{
    // The order of the calls fixes the parameter numbers used throughout the tests: RPM 0, Lambda
    // 1, Coolant Temp 2, Boost 3.
    TParamFormFixture()
    {
        Add("RPM", 0.0f, 0, true);
        Add("Lambda", 0.0f, 1, false);
        Add("Coolant Temp", -40.0f, 0, true);
        Add("Boost", 0.0f, 0, true);
        cal.Image();
    }
    // Appends one byte-sized parameter. Without units it gets "u" and the first letter of its
    // name, so "Coolant Temp" shows "uC". A parameter with decimals is scaled by 0.1, so raw 15 of
    // Lambda stands for 1.5.
    void Add(const std::string& name, float offset, int decimals, bool readOnly,
             const std::string& units = {})
    {
        ParamConst<Stdcom> p;
        // Item fills the whole of Com, so it comes before the single fields are set. The count in
        // the address gives each parameter a byte of its own, from 0x30 up.
        p.Com = fixture::Item(name, fixture::Byte(0x20, 0x30 + cal.d->ParamCount()));
        p.Com.Units = units.empty() ? "u" + name.substr(0, 1) : units;
        p.Com.Offset = offset;
        p.Com.Decimals = uint8_t(decimals);
        p.Com.Scale = decimals ? 0.1f : 1.0f;
        p.Com.ReadOnly = readOnly;
        // The old count is the new parameter's index; it is read before the list grows, and the
        // slot must exist before it is filled.
        const int n = cal.d->ParamCount();
        cal.d->SetParamCount(n + 1);
        cal.d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
    }
    // The key is the row number and the value is raw. A failed assertion leaves only this helper,
    // not the test that called it.
    void Post(TParamForm& form, int key, int32_t value)
    {
        ASSERT_TRUE(qyr::os::PostMessage(form.Handle(), qyr::link::WM_LIVEVALUE, key, value));
    }
    // Handles what is queued for the window as its message handler would.
    void Deliver(TParamForm& form)
    {
        // The message passed in is empty because the handler takes the values from the queue,
        // where Post has put them.
        qyr::os::WindowMessage none;
        form.OnLiveValue(none);
    }
    void Choose(TParamForm& form, int row, const char* name)
    {
        form.SelectCell(row, 0);
        const int index = form.ParamCombo->findText(name);
        ASSERT_GE(index, 0) << name;
        form.ParamCombo->setCurrentIndex(index);
        // Qt sends no activated signal for an index set by code, so the handler is called
        // directly, as a user's choice would do.
        form.ParamComboChange(index);
    }
    static int Count(const QImage& image, QColor colour, int x0 = 0, int x1 = -1)
    {
        if (x1 < 0)
            x1 = image.width();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = x0; x < x1; ++x)
                n += image.pixelColor(x, y) == colour;
        return n;
    }

    // First member, so the registry path is set before the calibration and the readers are built,
    // and is reset after they are gone.
    TempRegistry registry;
    writes::Calibration cal;
    RecordingReaders readers;
};

} // namespace

TEST_F(TParamFormFixture, OfflineTheCurrentDefinitionShowsNamesAndUnitsAndSubscribesNothing)
{
    // No link object exists in this test, which is what makes the window offline.
    TParamForm form(nullptr, cal.d, qyr::model::CurrentCalibration(),
                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    EXPECT_EQ(form.windowTitle(), "Parameters");
    EXPECT_EQ(form.Header->text(), "Unlocked");
    EXPECT_FALSE(form.ParamCombo->isHidden());
    EXPECT_EQ(form.ParamCombo->count(), 4);
    EXPECT_EQ(form.ParamCombo->itemText(0), "Boost") << "sorted";
    Choose(form, 0, "Coolant Temp");
    Choose(form, 1, "RPM");
    // Two chosen rows and the empty entry row below them.
    EXPECT_EQ(form.GridRowCount(), 3);
    EXPECT_EQ(form.CellText(0, 0), "Coolant Temp");
    EXPECT_EQ(form.CellText(0, 2), "uC");
    EXPECT_EQ(form.CellText(0, 1), "");
    EXPECT_TRUE(readers.log.empty());
    int parameter = 0, display = 0, rate = 0, high = 0, low = 0;
    ASSERT_TRUE(form.GetRow(0, parameter, display, rate, high, low));
    // Coolant Temp is parameter 2, shown as Mix at rate 3 by default. Its limits come from the
    // byte's range and the offset of -40: 0 - 40 = -40 and 255 - 40 = 215. GetRow hands back high
    // before low; the list here has them the other way round.
    EXPECT_EQ(std::vector<int>({parameter, display, rate, low, high}),
              std::vector<int>({2, ParamDisplay::Mix, 3, -40, 215}));
    // Row 2 is the entry row, which holds no parameter, so there is nothing to return.
    EXPECT_FALSE(form.GetRow(2, parameter, display, rate, high, low));

    // A named list is locked: no name editor until the header unlocks it.
    TParamForm named(Qt::WindowNoState, nullptr, "Engine", cal.d, qyr::model::CurrentCalibration(),
                     qyr::services::SetupContextOf(qyr::services::Hosts()));
    EXPECT_EQ(named.windowTitle(), "Parameters - Engine");
    EXPECT_EQ(named.Header->text(), "Locked");
    EXPECT_TRUE(named.ParamCombo->isHidden());
    named.HeaderClick();
    EXPECT_EQ(named.Header->text(), "Unlocked");
    EXPECT_FALSE(named.ParamCombo->isHidden());
}

// The units column is as wide as its widest units in the rows' font, at the narrowest width the
// window takes, as it opens and wider: no units drawn smaller than their row, none cut.
TEST_F(TParamFormFixture, UnitsShowWholeInTheRowsFontAtEveryWidth)
{
    // Real units of different widths are given here, since the fixture's own are all two letters
    // and would not strain the column.
    Add("Engine Speed", 0.0f, 0, true, "rpm");
    Add("Vehicle Speed", 0.0f, 0, true, "km/h");
    Add("Manifold Pressure", 0.0f, 0, true, "kPa");
    Add("Target Lambda", 0.0f, 2, true, "Lam");
    TParamForm form(nullptr, cal.d, qyr::model::CurrentCalibration(),
                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    form.show();
    const char* const names[] = {"Engine Speed", "Vehicle Speed", "Manifold Pressure",
                                 "Target Lambda"};
    for (int row = 0; row < 4; ++row)
        Choose(form, row, names[row]);
    for (const int width : {form.minimumWidth(), 320, 480}) {
        form.resize(width, 200);
        // Makes sure the window took the width asked for; a layout that forced it wider would let
        // the checks below pass without testing the narrow case.
        ASSERT_EQ(form.width(), width);
        for (int row = 0; row < 4; ++row) {
            const QRect cell = form.CellRect(row, 2);
            // Works out the row's font size from the cell height in whole numbers: a height of 23
            // gives 24 * 7 / 8 = 21.
            const QFont font = qyr::setup::drawing::ArialAt((cell.height() + 1) * 7 / 8);
            const QString units = form.CellText(row, 2);
            // DrawFittedCellText keeps 2 pixels before the text and wants as many after it.
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(units) + 4, cell.width())
                << units.toStdString() << " at " << width;
            // QRect::right() is the last column inside the cell, so the limit is the viewport's
            // width less one.
            EXPECT_LE(cell.right(), form.ParamGrid->viewport()->width() - 1) << width;
        }
    }
    WriteScreenshot(form, QStringLiteral("paramform-units"));
}

// Subscription keys are row numbers, so inserting a row changes the key of every row below it.
// Those rows have to be unsubscribed under the old key and subscribed again under the new one, or
// their values would land in the wrong row.
TEST_F(TParamFormFixture, OnlineInsertResubscribesUnderTheNewKeysAndCloseEndsEverything)
{
    ParamLink link;
    auto* form = new TParamForm(nullptr, cal.d, qyr::model::CurrentCalibration(),
                                qyr::services::SetupContextOf(qyr::services::Hosts()));
    for (int p : {0, 1, 2, 3, 0})
        ASSERT_TRUE(form->AddRow(p, 100, ParamDisplay::Bar, 1, 0));
    // Drops the five subscriptions made by AddRow, so the log holds only what the insert does.
    readers.log.clear();
    form->SelectCell(2, 0);
    form->InsertClick();
    // Inserting at row 2 ends keys 2, 3 and 4, then starts the same parameters under 3, 4 and 5 at
    // their old rate of 1. The new row comes last: parameter 0 under key 2 at the default rate of
    // 3. Rows 0 and 1 keep their keys and are not touched.
    EXPECT_EQ(readers.log, std::vector<std::string>({"remove 2 p2 r1", "remove 3 p3 r1",
                                                     "remove 4 p0 r1", "add 3 p2 r1", "add 4 p3 r1",
                                                     "add 5 p0 r1", "add 2 p0 r3"}));
    EXPECT_EQ(form->Row(2).display, ParamDisplay::Mix);
    // Five rows, the inserted one and the entry row.
    EXPECT_EQ(form->GridRowCount(), 7);

    readers.log.clear();
    // Left undelivered on purpose, so that closing the window has a queued value to discard.
    Post(*form, 1, 5);
    form->close();
    // One removal for each of the six filled rows; the entry row has no subscription to end.
    EXPECT_EQ(readers.log.size(), 6u);
    EXPECT_EQ(readers.log.front(), "remove 0 p0 r1");
    EXPECT_TRUE(qyr::model::ParamForms().empty());
    qyr::os::WindowMessage left;
    EXPECT_FALSE(
        qyr::os::PeekMessage(left, 0, qyr::link::WM_LIVEVALUE, qyr::link::WM_LIVEVALUE, false))
        << "the queued values went with the window";
}

TEST_F(TParamFormFixture, QueuedValuesDrawOnlyTheNewestAndScopeAdvancesPerValue)
{
    // Its presence puts the window online. It is declared before the window, so it is also
    // destroyed after it.
    ParamLink link;
    TParamForm form(Qt::WindowNoState, nullptr, "", cal.d, qyr::model::CurrentCalibration(),
                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    form.resize(600, 400);
    // AddRow takes the parameter, high limit, display, rate and low limit, in that order. Rows 0
    // and 1 show the same parameter on purpose, to prove that a value is matched by its key.
    ASSERT_TRUE(form.AddRow(3, 255, ParamDisplay::Value, 3, 0));
    ASSERT_TRUE(form.AddRow(3, 255, ParamDisplay::Value, 3, 0));
    ASSERT_TRUE(form.AddRow(3, 100, ParamDisplay::Scope, 3, 0));
    // The newest value, 7, is neither the largest nor the first, so keeping the wrong one of the
    // three would show.
    for (int v : {5, 9, 7})
        Post(form, 1, v);
    Deliver(form);
    EXPECT_EQ(form.RowRaw(1), 7);
    EXPECT_EQ(form.CellText(1, 1), "7");
    // Row 0 has the same parameter as row 1, but nothing was posted under its key.
    EXPECT_EQ(form.RowRaw(0), TParamForm::NoValue);

    // Three equal values: the trace moves one column each.
    const QColor text = Qt::black;
    for (int i = 0; i < 3; ++i) {
        // Each value is delivered on its own, because values taken together are reduced to the
        // newest.
        Post(form, 2, 50);
        Deliver(form);
    }
    const QImage& trace = form.ValueCell(2);
    const int w = trace.width();
    int points = 0;
    // The corner pixel serves as the background colour, so every pixel that differs from it is
    // part of the trace.
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < trace.height(); ++y)
            if (trace.pixelColor(x, y) != trace.pixelColor(0, 0)) {
                ++points;
                // The newest value is drawn at the right and earlier ones move left, so three
                // values stay within the last four columns. A trace that did not move would give
                // fewer than three points.
                EXPECT_GE(x, w - 4);
                EXPECT_EQ(y, qyr::setup::TracePosition(50, 100, 0, trace.height()));
            }
    EXPECT_EQ(points, 3);
    (void)text;
    WriteScreenshot(form, QStringLiteral("paramform-rows"));
}

// The values read before the ECU was lost are not the engine's now: the cells are blank until it
// answers again, and a value that was on its way when it was lost is not shown either.
TEST_F(TParamFormFixture, WhileTheEcuIsLostTheValuesAreBlankUntilItAnswersAgain)
{
    ParamLink link;
    TParamForm form(Qt::WindowNoState, nullptr, "", cal.d, qyr::model::CurrentCalibration(),
                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    form.resize(600, 400);
    ASSERT_TRUE(form.AddRow(3, 255, ParamDisplay::Value, 3, 0));
    ASSERT_TRUE(form.AddRow(0, 255, ParamDisplay::Bar, 3, 0));
    Post(form, 0, 90);
    Post(form, 1, 120);
    Deliver(form);
    ASSERT_EQ(form.CellText(0, 1), "90");
    ASSERT_EQ(form.CellText(1, 1), "120");
    // A copy and not a reference, since the cell is drawn again below and the old picture is
    // needed for comparison.
    const QImage shown = form.ValueCell(1);

    qyr::model::SetLiveLinkLost(true);
    // Posted after the loss, this is the late value that must be taken from the queue without
    // being shown.
    Post(form, 0, 91);
    Deliver(form);
    for (int row : {0, 1}) {
        EXPECT_EQ(form.RowRaw(row), TParamForm::NoValue) << row;
        EXPECT_EQ(form.CellText(row, 1), "") << row;
    }
    EXPECT_NE(form.ValueCell(1), shown) << "the bar of the last value read is gone";
    EXPECT_EQ(form.CellText(0, 0), "Boost") << "the rows stay";

    // The lost state belongs to the program and not to this window, so resetting it also matters
    // to the tests that run later.
    qyr::model::SetLiveLinkLost(false);
    // The same numbers as before the loss: the cells must fill again even though the values look
    // unchanged.
    Post(form, 0, 90);
    Post(form, 1, 120);
    Deliver(form);
    EXPECT_EQ(form.CellText(0, 1), "90");
    EXPECT_EQ(form.CellText(1, 1), "120");
}

TEST_F(TParamFormFixture, ChangedCellsAreRepaintedOnceAFrame)
{
    ParamLink link;
    TParamForm form(Qt::WindowNoState, nullptr, "", cal.d, qyr::model::CurrentCalibration(),
                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    form.resize(600, 400);
    ASSERT_TRUE(form.AddRow(3, 255, ParamDisplay::Value, 3, 0));
    ASSERT_TRUE(form.AddRow(3, 255, ParamDisplay::Value, 3, 0));
    form.show();
    // The first paint has to be over before counting starts, or it would be counted as one caused
    // by a value.
    QApplication::processEvents(); // shown and painted once
    QWidget* cells = form.ParamGrid->viewport();
    componentstest::PaintCount paints(cells);
    auto* frame = cells->findChild<qyr::components::FrameRepaint*>();
    ASSERT_NE(frame, nullptr);
    componentstest::ExpectRepaintedOnceAFrame(*frame, paints, {5, 9}, [&](int v) {
        Post(form, 0, v);
        // One more than row 0, so a mix-up of the rows shows. The last call has v = 9, which
        // leaves row 1 at 10.
        Post(form, 1, v + 1);
        Deliver(form);
    });
    // Stored at once, painted when the frame ended.
    EXPECT_EQ(form.RowRaw(1), 10);
    EXPECT_EQ(form.CellText(1, 1), "10");
}

// With the program's message pump the values wait for its frame instead of waking the UI thread
// each, and the newest of each row is stored as it ends; a scope row advances once a frame. Only
// posted events are sent: no timer runs.
TEST_F(TParamFormFixture, WithThePumpValuesWaitForItsFrameAndAreTakenAsItEnds)
{
    // Installed before the window opens and removed at the end of the test, as the pump serves the
    // whole process.
    qyr::ui::InstallMessagePump();
    ParamLink link;
    TParamForm form(Qt::WindowNoState, nullptr, "", cal.d, qyr::model::CurrentCalibration(),
                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    form.resize(600, 400);
    ASSERT_TRUE(form.AddRow(3, 255, ParamDisplay::Value, 3, 0));
    ASSERT_TRUE(form.AddRow(3, 100, ParamDisplay::Scope, 3, 0));
    QCoreApplication::sendPostedEvents(); // the pump's first wake-up
    // Ends the frame begun by the first wake-up, so the loop below starts from a known state.
    qyr::ui::EndPacedFrame();
    for (int v = 1; v <= 20; ++v) {
        Post(form, 0, v);
        Post(form, 1, 50);
        QCoreApplication::sendPostedEvents();
    }
    // Twenty values have been posted to each row, yet nothing may be stored before the frame ends.
    EXPECT_EQ(form.RowRaw(0), TParamForm::NoValue);
    EXPECT_EQ(form.RowRaw(1), TParamForm::NoValue);
    qyr::ui::EndPacedFrame();
    EXPECT_EQ(form.RowRaw(0), 20);
    EXPECT_EQ(form.CellText(0, 1), "20");
    EXPECT_EQ(form.RowRaw(1), 50);
    const QImage& trace = form.ValueCell(1);
    int points = 0;
    for (int x = 0; x < trace.width(); ++x)
        for (int y = 0; y < trace.height(); ++y)
            points += trace.pixelColor(x, y) != trace.pixelColor(0, 0);
    // The scope row was sent twenty values of 50 but moved on by one column only, for the one
    // frame.
    EXPECT_EQ(points, 1);
    qyr::ui::RemoveMessagePump();
}

// Values are drawn when the window paints: however many came between two paints, the cells show
// what drawing each one as it came would have shown.
TEST_F(TParamFormFixture, CellsDrawnAtPaintMatchDrawingEveryValue)
{
    // Both windows get the same rows and values; they differ only in how often their cells are
    // drawn.
    ParamLink link;
    TParamForm each(Qt::WindowNoState, nullptr, "", cal.d, qyr::model::CurrentCalibration(),
                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    TParamForm batched(Qt::WindowNoState, nullptr, "", cal.d, qyr::model::CurrentCalibration(),
                       qyr::services::SetupContextOf(qyr::services::Hosts()));
    for (TParamForm* form : {&each, &batched}) {
        form->resize(600, 400);
        ASSERT_TRUE(form->AddRow(3, 100, ParamDisplay::Bar, 3, 0));
        ASSERT_TRUE(form->AddRow(3, 100, ParamDisplay::Scope, 3, 0));
        ASSERT_TRUE(form->AddRow(3, 100, ParamDisplay::Mix, 3, 0));
    }
    // Up, past the high limit, back down below where it started.
    for (int v : {60, 20, 150, 10, 45}) {
        for (int row = 0; row < 3; ++row) {
            Post(each, row, v);
            Post(batched, row, v);
        }
        // Both windows take every value separately, so their scope rows move the same number of
        // steps.
        Deliver(each);
        Deliver(batched);
        // Asking for a cell draws what is pending in it. This window is therefore drawn after each
        // of the five values, while the other is not asked until the end.
        for (int row = 0; row < 3; ++row)
            (void)each.ValueCell(row);
    }
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(batched.ValueCell(row), each.ValueCell(row)) << "row " << row;
    EXPECT_EQ(batched.RowRaw(0), 45);
}

TEST(ParamCells, BarMixAndScopePixels)
{
    ParamConst<Stdcom> p;
    p.Com = fixture::Item("Load", fixture::Byte(0, 0));
    const qyr::setup::ParamItem item(p);
    const qyr::setup::ParamCellStyle style{Qt::white, Qt::black, QFont()};
    qyr::setup::ParamRow row;
    row.display = ParamDisplay::Bar;
    row.high = 100;
    row.low = 0;
    QImage cell = qyr::setup::NewParamCell(100, 10, style);
    // With limits 0 to 100 on 100 columns, value 25 fills columns 0 to 24 and leaves column 25 as
    // paper.
    qyr::setup::DrawNewValue(cell, row, item, 25, style);
    for (int x : {0, 24})
        EXPECT_EQ(cell.pixelColor(x, 5), QColor(Qt::black)) << x;
    EXPECT_EQ(cell.pixelColor(25, 5), QColor(Qt::white));
    // The row's value tells the drawing what the cell shows now, so it is brought up to date
    // between draws. Going from 25 to 10 then clears columns 10 to 24.
    row.value = 25;
    qyr::setup::DrawNewValue(cell, row, item, 10, style);
    EXPECT_EQ(cell.pixelColor(9, 5), QColor(Qt::black));
    EXPECT_EQ(cell.pixelColor(10, 5), QColor(Qt::white)) << "the span back to 10 cleared";
    row.value = 10;
    // Above the high limit of 100 the whole cell changes colour, not just the part under the bar.
    qyr::setup::DrawNewValue(cell, row, item, 150, style);
    for (int x : {0, 50, 99})
        EXPECT_EQ(cell.pixelColor(x, 5), qyr::setup::OutOfRangeColour) << x;

    // Mix: the bar a third of the way from Paper to Text, the paper beyond it.
    row.display = ParamDisplay::Mix;
    QImage mix = qyr::setup::NewParamCell(200, 20, style);
    qyr::setup::DrawNewValue(mix, row, item, 95, style);
    // White is 255 and black 0, so a third of the way is 255 - 85 = 170.
    EXPECT_EQ(mix.pixelColor(2, 10), QColor(170, 170, 170));
    // Value 95 ends the bar near column 190 of 200, so column 195 is still paper.
    EXPECT_EQ(mix.pixelColor(195, 10), QColor(Qt::white));

    // Scope with equal limits: nothing divides by zero, the point sits near mid-height.
    row.display = ParamDisplay::Scope;
    row.high = row.low = 40;
    QImage scope = qyr::setup::NewParamCell(10, 11, style);
    qyr::setup::DrawNewValue(scope, row, item, 40, style);
    // The point is drawn in the second column from the right, at row 4 of the rows 0 to 10.
    EXPECT_EQ(scope.pixelColor(8, 4), QColor(Qt::black));
}

// Digits across the bar's edge were XORed, half Paper on the bar and half Text beside it, and
// out of range they showed grey on red: every digit is now Text, wherever it lies.
TEST(ParamCells, MixDigitsAreTextColouredOnTheBarBesideItAndOutOfRange)
{
    ParamConst<Stdcom> p;
    p.Com = fixture::Item("Lambda", fixture::Byte(0, 0));
    const qyr::setup::ParamItem item(p);
    QFont font;
    font.setPixelSize(17);
    // Dark on light, light on dark, and a text colour that is not black, so a digit colour fixed
    // in the drawing code would fail on at least one of them.
    const struct
    {
        QColor paper, text;
    } styles[] = {{Qt::white, Qt::black}, {Qt::black, Qt::white}, {Qt::white, Qt::darkBlue}};
    for (const auto& colours : styles) {
        const qyr::setup::ParamCellStyle style{colours.paper, colours.text, font};
        qyr::setup::ParamRow row;
        row.display = ParamDisplay::Mix;
        row.low = 0;
        row.high = 255;
        // The match is exact, so smoothed pixels at the edge of a digit count neither as text nor
        // as paper.
        const auto text = [&](QRgb pixel) { return QColor(pixel) == colours.text; };
        const auto paper = [&](QRgb pixel) { return QColor(pixel) == colours.paper; };
        int straddled = 0;
        // Each value is drawn on a fresh cell. Over these values the bar's edge moves from about
        // column 37 to about column 138 of 160, passing through the digits on the way.
        for (int raw = 60; raw <= 220; raw += 4) {
            QImage cell = qyr::setup::NewParamCell(160, 20, style);
            qyr::setup::DrawNewValue(cell, row, item, raw, style);
            const int edge = qyr::setup::ValuePosition(float(raw), row.high, row.low, 160);
            int textOnBar = 0, textBeside = 0, paperOnBar = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 160; ++x) {
                    const QRgb pixel = cell.pixel(x, y);
                    (x < edge ? textOnBar : textBeside) += text(pixel);
                    paperOnBar += x < edge && paper(pixel);
                }
            // The bar itself is a blend of the two colours, so a pixel of pure Paper left of the
            // edge could only come from a digit.
            EXPECT_EQ(paperOnBar, 0) << raw << ": no digit in Paper on the bar";
            EXPECT_GT(textOnBar + textBeside, 10) << raw;
            // Counts the cells with digit pixels on both sides of the edge; without at least one,
            // the test would not have reached the case it is about.
            straddled += textOnBar > 0 && textBeside > 0;
        }
        // Some of them have the bar's edge running through the digits.
        EXPECT_GT(straddled, 0);
        // Out of range: the cell red, the digits Text on it, nothing in Paper.
        row.high = 100;
        // The high limit was lowered to 100, so 200 lies outside the range.
        QImage out = qyr::setup::NewParamCell(160, 20, style);
        qyr::setup::DrawNewValue(out, row, item, 200, style);
        int digits = 0, paperPixels = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 160; ++x) {
                digits += text(out.pixel(x, y));
                paperPixels += paper(out.pixel(x, y));
            }
        EXPECT_GT(digits, 10) << "out of range";
        EXPECT_EQ(paperPixels, 0) << "out of range";
        EXPECT_EQ(out.pixelColor(1, 1), qyr::setup::OutOfRangeColour);
    }
}

// The first window is destroyed before the second opens, so the rate of 5 can only come back from
// the registry, where it is stored under the parameter's name.
TEST_F(TParamFormFixture, ARateChosenForAParameterIsUsedWhenItIsChosenAgain)
{
    ParamLink link;
    {
        TParamForm form(nullptr, cal.d, qyr::model::CurrentCalibration(),
                        qyr::services::SetupContextOf(qyr::services::Hosts()));
        Choose(form, 0, "Lambda");
        form.SelectCell(0, 0);
        form.RateClick(5);
        EXPECT_EQ(form.Row(0).rate, 5);
        EXPECT_EQ(qyr::setup::ReadUpdateRate("Lambda"), 5);
    }
    readers.log.clear();
    TParamForm again(nullptr, cal.d, qyr::model::CurrentCalibration(),
                     qyr::services::SetupContextOf(qyr::services::Hosts()));
    Choose(again, 0, "Lambda");
    // Without the stored rate this would read r3, the default.
    EXPECT_EQ(readers.log, std::vector<std::string>({"add 0 p1 r5"}));
    // Rows a list adds keep the caller's rate and store nothing.
    again.AddRow(1, 0, ParamDisplay::Mix, 2, 0);
    EXPECT_EQ(qyr::setup::ReadUpdateRate("Lambda"), 5);
}

// Offline a value typed has nowhere to go: Return says so and sends nothing.
TEST_F(TParamFormFixture, OfflineAValueTypedIsSaidNotSent)
{
    // Collects the message boxes, so the test can read their text and count them.
    qyr::os::MessageRecorder boxes;
    TParamForm form(nullptr, cal.d, qyr::model::CurrentCalibration(),
                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    Choose(form, 0, "Lambda");
    form.SelectCell(0, 1);
    ASSERT_EQ(form.CurrentColumn(), 1);
    form.ValueEdit->setFocus();
    QTest::keyClicks(form.ValueEdit, "1.5");
    QTest::keyClick(form.ValueEdit, Qt::Key_Return);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("\"1.5\" was not sent"), std::string::npos)
        << boxes.Boxes()[0].text;
    EXPECT_EQ(form.ValueEdit->text(), "");
    // Nothing typed: nothing to say.
    QTest::keyClick(form.ValueEdit, Qt::Key_Return);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(TParamFormFixture, FortyRowsThroughAddRowAndRemoveLeavesAFreshEntryRow)
{
    TParamForm form(nullptr, cal.d, qyr::model::CurrentCalibration(),
                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    for (int i = 0; i < TParamForm::MaxRows; ++i)
        ASSERT_TRUE(form.AddRow(i % 4, 0, ParamDisplay::Mix, 3, 0)) << i;
    // The list is full at 40 rows, so a further one is refused.
    EXPECT_FALSE(form.AddRow(0, 0, ParamDisplay::Mix, 3, 0));
    EXPECT_EQ(form.RowCount(), 40);
    // A full list has no entry row. After the removal there are 39 filled rows and the entry row,
    // so the grid still has 40.
    EXPECT_EQ(form.GridRowCount(), 40);
    form.SelectCell(0, 0);
    form.RemoveClick();
    EXPECT_EQ(form.RowCount(), 39);
    EXPECT_EQ(form.GridRowCount(), 40);
    EXPECT_EQ(form.Row(39).parameter, -1);
    // The rows held parameters 0, 1, 2, 3 in turn, so the old row 1 has moved up to the top.
    EXPECT_EQ(form.Row(0).parameter, 1);
}

TEST_F(TParamFormFixture, EnterSendsTheTypedValueOnlineAndRefusesATypo)
{
    qyr::os::MessageRecorder boxes;
    ParamLink link;
    TParamForm form(nullptr, cal.d, qyr::model::CurrentCalibration(),
                    qyr::services::SetupContextOf(qyr::services::Hosts()));
    Choose(form, 0, "Lambda");
    // Raw 10 at a scale of 0.1 is 1.0, which the editor shows as "1.00".
    form.SetRowRaw(0, 10);
    form.SelectCell(0, 1);
    ASSERT_EQ(form.CurrentColumn(), 1);
    EXPECT_EQ(form.ValueEdit->text(), "1.00");
    form.ValueEdit->setFocus();
    form.ValueEdit->clear();
    QTest::keyClicks(form.ValueEdit, "1.5");
    QTest::keyClick(form.ValueEdit, Qt::Key_Return);
    ASSERT_EQ(link.sent.size(), 1u);
    // The typed text is turned back into a raw value before it is sent: 1.5 / 0.1 = 15 for
    // parameter 1.
    EXPECT_EQ(link.sent[0], std::make_pair(1, 15));
    EXPECT_EQ(form.ValueEdit->text(), "1.50");

    link.refuse = true;
    QTest::keyClick(form.ValueEdit, Qt::Key_Up);
    // The step starts from the row's stored raw value, 10 + 1 = 11, and not from the 15 just sent:
    // a write does not alter the stored value, even when it is accepted.
    EXPECT_EQ(link.sent.back(), std::make_pair(1, 11));
    EXPECT_EQ(form.ValueEdit->text(), "10") << "the stored raw value";

    // Typed keys: x and hex letters, the minus in front once; another letter stays as typed
    // for Return to refuse, never dropped unseen.
    form.ValueEdit->clear();
    QTest::keyClicks(form.ValueEdit, "Xa1g");
    // The X becomes small and the hex letter a becomes a capital, while g stays as typed.
    EXPECT_EQ(form.ValueEdit->text(), "xA1g");
    QTest::keyClick(form.ValueEdit, Qt::Key_Minus);
    QTest::keyClick(form.ValueEdit, Qt::Key_Minus);
    EXPECT_EQ(form.ValueEdit->text(), "-xA1g");

    const std::size_t before = link.sent.size();
    form.ValueEdit->setText("q");
    QTest::keyClick(form.ValueEdit, Qt::Key_Return);
    EXPECT_EQ(link.sent.size(), before);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Invalid value");

    // A minus alone steps the value, once the next key is no digit or the time for one passed.
    boxes.Clear();
    link.refuse = false;
    form.SetRowRaw(0, 10);
    form.SelectCell(0, 1);
    QTest::keyClick(form.ValueEdit, Qt::Key_Escape);
    const std::size_t sentBefore = link.sent.size();
    QTest::keyClick(form.ValueEdit, Qt::Key_Minus);
    // A minus may be the start of a negative number, so it is held back at first and nothing is
    // sent.
    EXPECT_TRUE(form.MinusHeld());
    EXPECT_EQ(link.sent.size(), sentBefore);
    // Called directly in place of waiting for the timer; the held minus then becomes a step from
    // 10 down to 9.
    form.HeldMinusTimerTimer();
    ASSERT_EQ(link.sent.size(), sentBefore + 1);
    EXPECT_EQ(link.sent.back(), std::make_pair(1, 9));
    EXPECT_TRUE(boxes.Boxes().empty());

    // Read-only parameters take no value editor.
    Choose(form, 1, "RPM");
    form.SelectCell(1, 1);
    // Selecting the value cell of a read-only row ends up in the name column instead.
    EXPECT_EQ(form.CurrentColumn(), 0);
}
