// The status bar: its panel decisions without a window, the widget rendered into images, and the
// main window's changed state, indications and wait for the ECU's command queue.
#include "calprog/shell/StatusBar.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/shell/StatusPanels.h"

#include "calprog/link/KeyEventWnd.h"
#include "calprog/model/WriteServices.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/shell/tests/MainFormFixture.h"

#include <QAction>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <chrono>

using namespace qyr::shell;

namespace {

// QImage::pixel() gives opaque colours with 0xFF in the top byte, so all three constants carry
// that byte; without it no comparison below would match.
constexpr QRgb Red = 0xFFFF0000;
constexpr QRgb Silver = 0xFFC0C0C0;
constexpr QRgb BarColour = 0xFF000000 | StatusBarColour;

// Grabs the widget into memory, which needs no visible window. RGB32 gives each pixel an opaque
// top byte, so pixels compare with the constants above and whole images with each other.
QImage Render(TStatusBar& bar)
{
    return bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage Render(TMainForm& form)
{
    return Render(*form.StatusPanels());
}

// A pixel of the panel that its text never reaches: the bottom row at the right end.
QRgb Fill(const QImage& image, int panel)
{
    // The panel's right and bottom lie one past its last pixel. For panel 0, {1, 3, 108, 19}, the
    // pixel read is (106, 18).
    const PanelRect r = StatusPanelRect(panel);
    return image.pixel(r.right - 2, r.bottom - 1);
}

// Counts exact matches only, so a pixel blended between two colours counts for neither. QRect's
// right() and bottom() are inclusive, hence the <= in both loops.
int Count(const QImage& image, const QRect& area, QRgb colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

QRect Area(const PanelRect& r)
{
    // Built from a width and height, so the QRect's inclusive right() is one less than the panel's
    // right: panel 0 covers columns 1 to 107.
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// The columns holding a pixel of the colour within the area: first and one past the last.
std::pair<int, int> Columns(const QImage& image, const QRect& area, QRgb colour)
{
    // Both ends stay at -1 when the colour is absent, so the caller then sees a width of 0.
    int first = -1;
    int last = -1;
    for (int x = area.left(); x <= area.right(); ++x)
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (image.pixel(x, y) == colour) {
                // Only the first matching column sets the start, while each matching column moves
                // the end. One pixel settles a column, so the rest of it is skipped.
                if (first < 0)
                    first = x;
                last = x + 1;
                break;
            }
    return {first, last};
}

enum class Look
{
    Blank,
    Alarm,
    Quiet,
};

// How an indication panel looks in the image: filled red with silver text, the bar's colour
// with red text, or the bar's colour alone.
Look LookOf(const QImage& image, int panel)
{
    // The fill pixel tells red from the bar's colour, and the text colour must be present as well.
    // A red panel without silver text is therefore no Alarm and falls through to the check at the
    // end.
    const QRect area = Area(StatusPanelRect(panel));
    if (Fill(image, panel) == Red && Count(image, area, Silver) > 0)
        return Look::Alarm;
    if (Fill(image, panel) == BarColour && Count(image, area, Red) > 0)
        return Look::Quiet;
    // Blank is accepted only if every pixel has the bar's colour. A mixed panel fails the test
    // here, though the function still returns Blank, as EXPECT does not stop it.
    EXPECT_EQ(Count(image, area, BarColour), area.width() * area.height()) << "panel " << panel;
    return Look::Blank;
}

} // namespace

TEST(StatusPanels, RectanglesFollowThePanelWidths)
{
    // The gaps between panels are not even: 5 columns between 0 and 1, 3 between 1 and 2, and 5
    // again between 2 and 3. A position therefore cannot be had from the widths alone.
    EXPECT_EQ(StatusPanelRect(0), (PanelRect{1, 3, 108, 19}));
    EXPECT_EQ(StatusPanelRect(1), (PanelRect{113, 3, 220, 19}));
    EXPECT_EQ(StatusPanelRect(2), (PanelRect{223, 3, 329, 19}));
    EXPECT_EQ(StatusPanelRect(3), (PanelRect{334, 3, 429, 19}));
    EXPECT_EQ(StatusPanelRect(6), (PanelRect{634, 3, 657, 19}));
}

// A step is worked out from the fraction shown and the fraction wanted, without a widget. The bar
// has 106 columns from 113: 0.5 ends at 113 + 53 = 166, and 0.75 gives 192.5, rounded to 193.
TEST(StatusPanels, TransferStepsAddOnlyTheNewColumns)
{
    struct Case
    {
        double shown, fraction;
        bool clear, label;
        // The columns whose colours are to be swapped, the last one exclusive. 166 to 166 is
        // therefore an empty range, as when the fraction has not changed.
        int first, last;
        double stored;
    } cases[] = {
        {0, 0.5, false, true, 113, 166, 0.5}, // the label first, then the bar
        {0.5, 0.5, false, false, 166, 166, 0.5},
        {0.5, 0.75, false, false, 166, 193, 0.75},
        {0.5, 0, true, false, 0, 0, 0},
        {0.75, 0.5, false, false, 166, 193, 0.5}, // backwards: the columns swap back
        {0.5, 7.0, false, false, 166, 219, 1.0},  // clamped
        {0.5, -1, true, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const TransferStep step = NextTransferStep(c.shown, c.fraction);
        SCOPED_TRACE(testing::Message() << c.shown << " -> " << c.fraction);
        EXPECT_EQ(step.clear, c.clear);
        EXPECT_EQ(step.writeLabel, c.label);
        EXPECT_EQ(step.stored, c.stored);
        // A clearing step wipes the panel as a whole, so its columns carry no meaning and are not
        // compared.
        if (!c.clear) {
            EXPECT_EQ(step.firstColumn, c.first);
            EXPECT_EQ(step.lastColumn, c.last);
        }
    }
}

TEST(TStatusBar, TransferBarSwapsRedAndSilverOverItsLabel)
{
    // Draws a half-full bar on a bare status bar and checks it by pixels on either side of column
    // 166, where the bar ends.
    TStatusBar bar;
    // The last panel ends at column 657, so 800 columns leave room for them all.
    bar.resize(800, StatusBarHeight);
    const QRect panel = Area(TransferLabelRect());
    // The second argument picks the label: false gives the downloading text, true the verifying
    // text.
    bar.DrawTransferStep(NextTransferStep(0, 0.5), false);
    QImage image = Render(bar);
    // The half bar covers the columns up to 165; column 166 is the first one beyond it and starts
    // the open part.
    const QRect covered(panel.left(), panel.top(), 166 - panel.left(), panel.height());
    const QRect open(166, panel.top(), panel.right() + 1 - 166, panel.height());
    // Only the two colours: the bar red, the label silver where the bar covers it and red after.
    EXPECT_EQ(Count(image, covered, Red) + Count(image, covered, Silver),
              covered.width() * covered.height());
    EXPECT_GT(Count(image, covered, Silver), 0);
    EXPECT_EQ(Count(image, open, Red) + Count(image, open, Silver), open.width() * open.height());
    EXPECT_GT(Count(image, open, Red), 0);
    // The top corners lie clear of the centred label, so they show the plain background on each
    // side: red under the bar, silver beyond it.
    EXPECT_EQ(image.pixel(panel.left(), panel.top()), Red);
    EXPECT_EQ(image.pixel(panel.right(), panel.top()), Silver);

    // The label sits in the middle of the panel: on the covered side it shows as silver.
    const auto [labelLeft, covRight] = Columns(image, covered, Silver);
    // The label changes colour at column 166, so its left end has to be found as silver in the
    // covered part and its right end as red in the open part.
    const auto [openLeft, labelRight] = Columns(image, open, Red);
    const int leftMargin = labelLeft - panel.left();
    const int rightMargin = panel.right() + 1 - labelRight;
    EXPECT_LE(std::abs(leftMargin - rightMargin), 3) << leftMargin << " " << rightMargin;
    const int width = QFontMetrics(bar.font()).horizontalAdvance(DownloadingText);
    // The advance width counts the blank space at the sides of the letters, which the drawn pixels
    // do not, so a few columns of difference are allowed.
    EXPECT_NEAR(labelRight - labelLeft, width, 3);
    bar.grab().save("TStatusBar-transfer.png");

    // The same fraction again draws nothing.
    const int drawn = bar.TransferColumnsDrawn();
    // A step from 0.5 to 0.5 has an empty column range and no label. The counter shows that no
    // column was swapped, and the image that nothing else was touched either.
    bar.DrawTransferStep(NextTransferStep(0.5, 0.5), false);
    EXPECT_EQ(bar.TransferColumnsDrawn(), drawn);
    EXPECT_EQ(Render(bar), image);
}

TEST(TStatusBar, VerifyLabelIsCentredToo)
{
    TStatusBar bar;
    bar.resize(800, StatusBarHeight);
    // 0.001 of 106 columns rounds to none, so the label is written with no bar over it. All the
    // red in the panel is then text, and its columns give the label's extent.
    bar.DrawTransferStep(NextTransferStep(0, 0.001), true);
    const QImage image = Render(bar);
    const QRect panel = Area(TransferLabelRect());
    const auto [left, right] = Columns(image, panel, Red);
    const int width = QFontMetrics(bar.font()).horizontalAdvance(VerifyingText);
    EXPECT_NEAR(right - left, width, 3);
    EXPECT_LE(std::abs((left - panel.left()) - (panel.right() + 1 - right)), 3);
}

TEST(TStatusBar, DoubleClickReachesTheOwner)
{
    TStatusBar bar;
    bar.resize(800, StatusBarHeight);
    int clicks = 0;
    bar.onDoubleClick = [&] { ++clicks; };
    // The point (50, 10) lies inside panel 0, which spans columns 1 to 107 and rows 3 to 18.
    QTest::mouseDClick(&bar, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(bar.isEnabled());
    EXPECT_EQ(bar.height(), StatusBarHeight);
}

using TMainFormStatus = MainFormFixture;

TEST_F(TMainFormStatus, AnEditBlinksCalChangedUntilCleared)
{
    writes::Calibration cal;
    cal.AddMap("Fuel", writes::Byte(0, 0), 4, 4);
    cal.Image();
    ASSERT_TRUE(qyr::model::WriteMapCell(0, 1, 1, 20, qyr::model::CellState::Changed));
    // The write must have left an undo step open, or finding it closed after CalibrationChanged()
    // would prove nothing.
    ASSERT_TRUE(cal.Image().GetUndo().HasOpenStep());

    // Reporting the change does three things at once: it sets the flag, closes the open undo step
    // and registers the blink timer. The panel itself is left for the timer to draw.
    EXPECT_TRUE(form->CalibrationChanged());
    EXPECT_TRUE(form->IsCalibrationChanged());
    EXPECT_FALSE(cal.Image().GetUndo().HasOpenStep());
    EXPECT_TRUE(Timer().Registered(MultiTimerId::CalChange));
    EXPECT_EQ(Timer().Source().Interval(), 500);
    // Nothing is shown until the first tick, so the panel is still blank here.
    EXPECT_EQ(LookOf(Render(*form), 0), Look::Blank);

    std::vector<Look> seen;
    // The look is taken after each tick. The second report comes just before the third tick, which
    // must still show Quiet; a restarted blink would show Alarm there, as after the first tick.
    for (int tick = 0; tick < 4; ++tick) {
        // A second change while it blinks keeps the phase.
        if (tick == 2)
            form->CalibrationChanged();
        Tick();
        seen.push_back(LookOf(Render(*form), 0));
        if (tick == 0)
            form->StatusPanels()->grab().save("TMainForm-calchanged.png");
    }
    EXPECT_EQ(seen, (std::vector<Look>{Look::Alarm, Look::Alarm, Look::Quiet, Look::Alarm}));

    // Clearing must blank the panel by itself: the timer is unregistered, so no later tick would
    // wipe a leftover alarm.
    form->ClearCalibrationChanged();
    EXPECT_FALSE(form->IsCalibrationChanged());
    EXPECT_FALSE(Timer().Registered(MultiTimerId::CalChange));
    EXPECT_EQ(LookOf(Render(*form), 0), Look::Blank);
}

TEST_F(TMainFormStatus, EcuOfflineBlinksUntilTheLinkIsBack)
{
    // Unlike the changed calibration, which stays red for its first two ticks, this panel changes
    // its look on each tick and runs at 400 ms.
    form->SetEcuOffline(true);
    EXPECT_TRUE(Timer().Registered(MultiTimerId::OffLineBlink));
    EXPECT_EQ(Timer().Source().Interval(), 400);
    std::vector<Look> seen;
    for (int tick = 0; tick < 3; ++tick) {
        Tick();
        seen.push_back(LookOf(Render(*form), 2));
    }
    EXPECT_EQ(seen, (std::vector<Look>{Look::Alarm, Look::Quiet, Look::Alarm}));
    // The link coming back stops the timer, sets the blink count to 0 and blanks the panel at
    // once, without waiting for a tick.
    form->SetEcuOffline(false);
    EXPECT_FALSE(Timer().Registered(MultiTimerId::OffLineBlink));
    EXPECT_EQ(form->State().OfflineBlink, 0);
    EXPECT_EQ(LookOf(Render(*form), 2), Look::Blank);
}

TEST_F(TMainFormStatus, IndicationsShowWhileTheirStateIsSet)
{
    // Switching off what is not on must leave the count at 0. If it fell to -1, the next switch-on
    // would only bring it back to 0 and show nothing.
    form->SetAutoMapping(false);
    EXPECT_EQ(form->State().AutoMappingCount, 0);
    EXPECT_EQ(LookOf(Render(*form), 4), Look::Blank);
    // Auto mapping is counted, not flagged: on, on, off leaves 1 and the panel lit, and only the
    // second off reaches 0 and blanks it.
    form->SetAutoMapping(true);
    form->SetAutoMapping(true);
    form->SetAutoMapping(false);
    EXPECT_EQ(LookOf(Render(*form), 4), Look::Alarm);
    form->SetAutoMapping(false);
    EXPECT_EQ(LookOf(Render(*form), 4), Look::Blank);

    QAction* start = form->Item("StartLog");
    QAction* save = form->Item("SaveLog");
    // F6 moves from the start item to the save item while a log runs. Only one of them holds it at
    // a time, as Qt runs neither of two enabled actions that share a shortcut.
    form->SetPcLogging(true);
    EXPECT_EQ(start->shortcut(), QKeySequence());
    EXPECT_EQ(save->shortcut(), QKeySequence(Qt::Key_F6));
    EXPECT_EQ(LookOf(Render(*form), 5), Look::Alarm);
    // The state is written directly here, with no setter to draw the panel, so the test has to ask
    // for panel 3 itself.
    form->State().KeyModeShown = 1;
    form->StatusBarDrawPanel(3);
    EXPECT_EQ(LookOf(Render(*form), 3), Look::Alarm);
    form->SetPasswordState(2);
    form->StatusPanels()->grab().save("TMainForm-indications.png");
    EXPECT_EQ(form->StatusPanels()->Canvas().height(), StatusBarHeight);

    // The same decisions as text, made from a state given in full and not from the form's. Each
    // line holds the panel number, the kind of display and what it shows.
    const std::vector<std::string> lines = StatusPanelLines(
        StatusBarState{.changedBlink = 1, .keyModeShown = 1, .pcLogging = 1, .passwordState = 2});
    EXPECT_EQ(lines[0], "status|0|alarm|Cal changed");
    EXPECT_EQ(lines[5], "status|5|alarm|PC LOGGING");
    EXPECT_EQ(lines[6], "status|6|picture|closed padlock");

    // A log ended by the lost ECU records nothing more: the bar says nothing, while F6 still
    // stops and saves it; the next log shows again.
    form->SetPcLogEnded();
    EXPECT_EQ(LookOf(Render(*form), 5), Look::Blank);
    EXPECT_EQ(save->shortcut(), QKeySequence(Qt::Key_F6));
    form->SetPcLogging(false);
    // Logging is switched off and on again to begin a new log, which must lift the blank left by
    // the ended one.
    form->SetPcLogging(true);
    EXPECT_EQ(LookOf(Render(*form), 5), Look::Alarm);

    form->SetPcLogging(false);
    EXPECT_EQ(start->shortcut(), QKeySequence(Qt::Key_F6));
    EXPECT_EQ(save->shortcut(), QKeySequence());
    EXPECT_EQ(LookOf(Render(*form), 5), Look::Blank);
}

TEST_F(TMainFormStatus, PasswordStateShowsItsPadlock)
{
    const PanelRect r = StatusPanelRect(6);
    // State 0 comes last on purpose: it has to wipe the padlock that state 2 has just drawn.
    for (int state : {1, 2, 0}) {
        form->SetPasswordState(uint8_t(state));
        // The picture starts 2 columns into panel 6, at column 636, and its 16 rows fill the
        // panel's height from 3 to 18.
        const QImage shown = Render(*form).copy(r.left + 2, r.top, 16, 16);
        const int picture = state == 1 ? OpenPadlockPicture : state == 2 ? ClosedPadlockPicture : 0;
        QImage expected(16, 16, QImage::Format_RGB32);
        // The expected image starts from the bar's colour, so it holds for state 0 as it is and
        // also for parts a padlock picture leaves unpainted.
        expected.fill(BarColour);
        if (picture) {
            QPainter painter(&expected);
            painter.drawImage(0, 0, TStatusBar::PadlockPicture(picture));
        }
        EXPECT_EQ(shown, expected) << state;
    }
    EXPECT_NE(TStatusBar::PadlockPicture(1), TStatusBar::PadlockPicture(2));
}

TEST_F(TMainFormStatus, TransferProgressClearsAndStartsAgain)
{
    form->ShowTransferProgress(0.5);
    EXPECT_EQ(form->State().TransferProgress, 0.5);
    // A fraction of 0 is a clearing step: it paints the whole clear rectangle silver, label
    // included, and sets the stored progress back to 0.
    form->ShowTransferProgress(0);
    EXPECT_EQ(form->State().TransferProgress, 0);
    const QRect panel = Area(TransferClearRect());
    QImage image = Render(*form);
    EXPECT_EQ(Count(image, panel, Silver), panel.width() * panel.height());

    // Starting from 0 again writes the label anew. A quarter of 106 columns is 26.5, so the bar
    // ends at 139.5, rounded to 140.
    form->ShowTransferProgress(0.25);
    image = Render(*form);
    // The label again (red beyond the bar), and the bar over its first quarter.
    const QRect rest(140, panel.top(), panel.right() + 1 - 140, panel.height());
    EXPECT_GT(Count(image, rest, Red), 0);
    // Columns 113 and 139 are the bar's first and last, and 140 is the first one beyond it, so an
    // error of one column shows.
    EXPECT_EQ(image.pixel(113, panel.top()), Red);
    EXPECT_EQ(image.pixel(139, panel.top()), Red);
    EXPECT_EQ(image.pixel(140, panel.top()), Silver);
}

namespace {

// A link window whose queue the test's clock empties: one command answered a second, or none.
class TimedLink : public writes::RecordingLink
{
public:
    // Keeps a reference to the test's clock but copies its reading as the start, so the clock must
    // be set before the link is made and must outlive it.
    TimedLink(std::chrono::steady_clock::time_point& now, int commands, bool answers)
        : now(now), start(now), commands(commands), answers(answers)
    {}
    int OutstandingCommands() const override
    {
        // Counts how often the queue is asked, so a test can tell that an offline wait never
        // looked at it.
        ++looks;
        if (!answers)
            return commands;
        // Whole seconds only: 2.9 s after the start, 2 commands are answered. The count stops at 0
        // once more seconds have passed than there were commands.
        const auto answered = std::chrono::duration_cast<std::chrono::seconds>(now - start);
        return std::max(0, commands - int(answered.count()));
    }
    std::chrono::steady_clock::time_point& now;
    std::chrono::steady_clock::time_point start;
    int commands;
    bool answers;
    // Mutable because the queue is counted inside a const method.
    mutable int looks = 0;
};

} // namespace

// Runs the wait on a clock of the test's own, with a queue that drains, one that never moves, and
// no link at all.
TEST_F(TMainFormStatus, WaitForCommandQueueWaitsWhileTheQueueMoves)
{
    std::chrono::steady_clock::time_point now{};
    const auto begin = now;
    form->QueueWaitClock = [&] { return now; };
    double largestShown = 0;
    // Each idle turn moves the clock by 100 ms, and nothing else does, so a 30-second wait passes
    // without real waiting. The highest progress is noted here because the wait sets it back to 0
    // at its end.
    form->QueueWaitIdle = [&] {
        now += std::chrono::milliseconds(100);
        largestShown = std::max(largestShown, form->State().TransferProgress);
    };
    struct Case
    {
        bool online;
        bool answers;
        bool drained;
        // The limits leave room for the 100 ms steps. A queue that does not move is given up after
        // about 10 s, although the moving one may take 30.
        double lowSeconds, highSeconds;
    } cases[] = {
        {false, true, true, 0, 0},    // offline: at once, the queue not even looked at
        {true, true, true, 29, 31},   // 30 commands, one a second
        {true, false, false, 10, 11}, // a command resent forever
    };
    for (const Case& c : cases) {
        now = begin;
        largestShown = 0;
        // The link is not handed to the form: being alive is enough for the wait to find it. It is
        // made after the clock is set back, so its seconds start from 0.
        TimedLink link(now, 30, c.answers);
        form->State().Online = c.online;
        EXPECT_EQ(form->WaitForCommandQueue(), c.drained);
        const double waited = std::chrono::duration<double>(now - begin).count();
        EXPECT_GE(waited, c.lowSeconds) << c.online << c.answers;
        EXPECT_LE(waited, c.highSeconds) << c.online << c.answers;
        if (!c.online)
            EXPECT_EQ(link.looks, 0);
        else
            EXPECT_GT(largestShown, 0); // the long wait shows on the transfer bar
        EXPECT_EQ(form->State().TransferProgress, 0);
    }
    form->State().Online = false;
}

TEST_F(TMainFormStatus, NoClickOrCommandReachesTheProgramWhileItWaitsForTheQueue)
{
    // Help > About stands for any menu command (File > Close among them); a button of a window
    // of its own stands for the link window's Disconnect.
    int forms = 0;
    // Counts dialogs instead of running them, so About cannot block the test. The hook that was
    // set before is kept and put back at the end.
    auto previous = qyr::ui::SetModalHook([&](QDialog&) {
        ++forms;
        return int(qyr::ui::mrCancel);
    });
    QPushButton disconnect("Disconnect");
    int disconnects = 0;
    QObject::connect(&disconnect, &QPushButton::clicked, [&] { ++disconnects; });
    disconnect.show();
    QAction* about = form->Item("About");
    ASSERT_NE(about, nullptr);

    std::chrono::steady_clock::time_point now{};
    form->QueueWaitClock = [&] { return now; };
    bool menusOffDuringWait = false;
    int looks = 0;
    form->QueueWaitIdle = [&] {
        now += std::chrono::milliseconds(500);
        // The input is given on the first idle turn only. With 500 ms a turn and three commands,
        // several turns follow in which it could still slip through.
        if (++looks != 1)
            return;
        menusOffDuringWait = !form->menuBar()->isEnabled() && !form->ToolBar()->isEnabled();
        // trigger() asks the action and not the menu bar, so a disabled bar alone would not stop
        // it; the command itself must be held back.
        about->trigger();
        QTest::mouseClick(&disconnect, Qt::LeftButton);
        QTest::keyClick(&disconnect, Qt::Key_Space);
    };
    TimedLink link(now, 3, true);
    form->State().Online = true;
    EXPECT_TRUE(form->WaitForCommandQueue());
    form->State().Online = false;
    EXPECT_GT(looks, 1);
    EXPECT_TRUE(menusOffDuringWait);
    EXPECT_EQ(forms, 0) << "the menu command ran during the wait";
    EXPECT_EQ(disconnects, 0) << "the click went through during the wait";

    // Once the wait has ended, the click and the key given during it reach the button in their
    // turn, from the event loop; then both work again at once.
    EXPECT_TRUE(form->menuBar()->isEnabled());
    EXPECT_TRUE(form->ToolBar()->isEnabled());
    // The wait keeps the mouse click and the Space key and does not drop them, which makes two
    // presses of the button once events are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(disconnects, 2) << "the click and the key kept in the wait";
    about->trigger();
    QTest::mouseClick(&disconnect, Qt::LeftButton);
    // Only the trigger just given counts. The one made during the wait was dropped and not kept,
    // or there would be two forms by now.
    EXPECT_EQ(forms, 1);
    EXPECT_EQ(disconnects, 3);
    qyr::ui::SetModalHook(std::move(previous));
}

namespace {

// Answers one queued command each time the wait looks at the queue.
class AnsweringLink : public writes::RecordingLink
{
public:
    int OutstandingCommands() const override
    {
        // Asking is a const call, but here it also answers a command, so the const is cast away.
        // The count is taken afterwards: three queued commands read 2, 1, 0.
        auto* self = const_cast<AnsweringLink*>(this);
        if (!self->queue.empty())
            self->CompleteNext();
        return int(queue.size());
    }
};

} // namespace

// Online, a cell write waits in the link's queue for its answer. CalibrationChanged() must let the
// queue drain before it closes the undo step, so that all three writes end up in that step.
TEST_F(TMainFormStatus, OnlineChangeClosesTheStepOnlyOnceTheEcuAnswered)
{
    writes::Calibration cal;
    cal.AddMap("Fuel", writes::Byte(0, 0), 4, 4);
    cal.Image();
    AnsweringLink link;
    form->State().Online = true;
    // No pause between looks is needed, as this link moves on by being asked and not by time.
    form->QueueWaitIdle = [] {};
    for (int x = 0; x < 3; ++x)
        ASSERT_TRUE(qyr::model::WriteMapCell(0, x, 0, 40 + x, qyr::model::CellState::Changed));
    EXPECT_EQ(link.queue.size(), 3u);
    EXPECT_TRUE(form->CalibrationChanged());
    EXPECT_TRUE(link.queue.empty());
    const qyr::model::Undo& undo = cal.Image().GetUndo();
    // The answered writes joined one step, and it is closed.
    ASSERT_EQ(undo.StepCount(), 1);
    EXPECT_EQ(undo.Step(0)->Count(), 3u);
    EXPECT_FALSE(undo.HasOpenStep());
    form->State().Online = false;
}

TEST_F(TMainFormStatus, KeyModeShowsWhileTheKeyModeWindowIsOpenAndEscEndsIt)
{
    EXPECT_EQ(LookOf(Render(*form), 3), Look::Blank);
    // The window deletes itself after closing, so a QPointer is used: it turns null then, where a
    // plain pointer would dangle.
    QPointer<qyr::link::TKeyEventForm> keys = new qyr::link::TKeyEventForm(
        form.get(), qyr::model::CurrentCalibration(), {.host = qyr::services::Hosts().linkHost});
    keys->show();
    EXPECT_EQ(form->State().KeyModeShown, 1);
    EXPECT_EQ(LookOf(Render(*form), 3), Look::Alarm);

    // The View item as it reads while key mode is on.
    QAction* item = form->Menu("ViewMenu")->addAction("&Deactivate key mode");

    QTest::keyClick(keys, Qt::Key_Escape);
    // The window gives up its place as the current one as soon as it closes, before the object
    // itself is destroyed.
    EXPECT_EQ(qyr::link::KeyEventForm(), nullptr);
    EXPECT_EQ(form->State().KeyModeShown, 0);
    EXPECT_EQ(item->text(), "&Activate key mode");
    EXPECT_EQ(LookOf(Render(*form), 3), Look::Blank);
    // Deletion was only posted. Outside a running event loop Qt holds such events back, so they
    // are sent here by their type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(keys.isNull());
}
