// The Edit menu of the main window: undo and redo on a small calibration with recording views
// and link, and Copy and Paste reaching the active editor window by its class.
#include "calprog/shell/EditMenu.h"
#include "calprog/shell/EditMenuCommands.h"

#include "calprog/model/WriteServices.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/shell/tests/MainFormFixture.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace qyr::shell;
using qyr::model::CellState;

namespace {

// Two maps side by side, a third over the first one's bytes and an option, all holding 10.
class TMainFormEdit : public MainFormFixture
{
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        cal.AddMap("Fuel", writes::Byte(0, 0), 4, 4);
        cal.AddMap("Ign", writes::Byte(0, 32), 4, 4);
        cal.AddMap("FuelAgain", writes::Byte(0, 0), 4, 4);
        cal.AddOption("Opt", writes::Byte(0, 100));
        for (int low = 0; low < 128; ++low)
            cal.SetByte(low, 10);
        form->QueueWaitIdle = [] {};
    }
    void TearDown() override
    {
        form->State().Online = false;
        MainFormFixture::TearDown();
    }

    int Cell(int map, int x, int y)
    {
        int raw = -1;
        cal.Image().ReadMapCell(*cal.d->GetMap(map), unsigned(x), unsigned(y), raw);
        return raw;
    }
    // One edit: the writes, then the change that closes the step.
    void Edit(std::initializer_list<std::tuple<int, int, int>> cells)
    {
        for (auto [map, x, value] : cells)
            ASSERT_TRUE(qyr::model::WriteMapCell(map, x, 0, value, CellState::Changed));
        form->CalibrationChanged();
    }
    bool Enabled(const char* name) { return form->Item(name)->isEnabled(); }
    std::vector<std::string> Messages()
    {
        std::vector<std::string> texts;
        for (const auto& box : boxes.Boxes())
            texts.push_back(box.text);
        return texts;
    }

    writes::Calibration cal;
};

} // namespace

TEST_F(TMainFormEdit, NothingToUndoChangesNothing)
{
    form->Item("UndoMenu")->setEnabled(true);
    form->Edit().UndoMenuClick();
    form->Edit().RedoMenuClick();
    EXPECT_FALSE(form->IsCalibrationChanged());
    EXPECT_TRUE(Enabled("UndoMenu")); // left as it was
    EXPECT_EQ(Cell(0, 0, 0), 10);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TMainFormEdit, UndoRestoresTheBytesBeforeTheStepAndRedoThoseAfter)
{
    struct Case
    {
        const char* what;
        std::initializer_list<std::tuple<int, int, int>> cells;
        int map, x, before, after;
    } cases[] = {
        {"one cell twice", {{0, 1, 20}, {0, 1, 30}}, 0, 1, 10, 30},
        // Two maps over one byte: two records, so the order of replay decides what stays.
        {"one byte through two maps", {{0, 2, 20}, {2, 2, 30}}, 0, 2, 10, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Edit(c.cells);
        EXPECT_EQ(Cell(c.map, c.x, 0), c.after);
        form->Edit().UndoMenuClick();
        EXPECT_EQ(Cell(c.map, c.x, 0), c.before);
        int state = 0;
        cal.Image().ReadMapCell(*cal.d->GetMap(c.map), unsigned(c.x), 0, state, &state);
        EXPECT_EQ(state, CellState::Undone);
        form->Edit().RedoMenuClick();
        EXPECT_EQ(Cell(c.map, c.x, 0), c.after);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TMainFormEdit, UndoRefreshesEveryItemOfTheStepOnce)
{
    writes::Windows windows;
    windows.Map(0);
    windows.Map(1);
    windows.Option("OptionWindow");
    ASSERT_TRUE(qyr::model::WriteOptionValue(0, 5));
    Edit({{0, 0, 20}, {1, 0, 21}, {0, 1, 22}});
    windows.log.clear();
    form->Edit().UndoMenuClick();
    auto has = [&](const std::string& call) {
        return std::find(windows.log.begin(), windows.log.end(), call) - windows.log.begin();
    };
    const auto option = has("OptionWindow.Option(0)");
    const auto first = has("Map0.Grid");
    const auto second = has("Map1.Grid");
    ASSERT_LT(second, std::ptrdiff_t(windows.log.size()));
    EXPECT_LT(option, first);
    EXPECT_LT(first, second);
    EXPECT_EQ(std::count(windows.log.begin(), windows.log.end(), "Map0.Grid"), 1);
    EXPECT_EQ(cal.ByteAt(100), 10);
}

TEST_F(TMainFormEdit, UndoingEverythingLeavesOnlyRedo)
{
    EXPECT_FALSE(Enabled("UndoButton"));
    Edit({{0, 0, 20}});
    Edit({{1, 0, 30}});
    EXPECT_TRUE(Enabled("UndoMenu"));
    EXPECT_TRUE(Enabled("UndoButton"));
    EXPECT_FALSE(Enabled("RedoButton"));
    form->Edit().UndoMenuClick();
    EXPECT_TRUE(Enabled("UndoMenu"));
    EXPECT_TRUE(Enabled("RedoMenu"));
    form->Edit().UndoMenuClick();
    EXPECT_FALSE(Enabled("UndoMenu"));
    EXPECT_FALSE(Enabled("UndoButton"));
    EXPECT_TRUE(Enabled("RedoMenu"));
    EXPECT_TRUE(Enabled("RedoButton"));
    EXPECT_EQ(Cell(0, 0, 0), 10);
    EXPECT_EQ(Cell(1, 0, 0), 10);
    // Back at the calibration as opened: nothing is left to save, and the blink stops.
    EXPECT_FALSE(form->IsCalibrationChanged());
    EXPECT_FALSE(Timer().Registered(MultiTimerId::CalChange));

    // Without an image both buttons go off; the items keep their state.
    qyr::model::ReleaseCurrentCalibration();
    form->Edit().EditMenuClick();
    EXPECT_FALSE(Enabled("RedoButton"));
    EXPECT_TRUE(Enabled("RedoMenu"));
    form->Edit().UndoMenuClick();
}

// The calibration is changed only where it differs from the one saved (or opened): an undo
// that comes back to it leaves nothing to save, a redo past it changes it again. A change the
// history holds no step of, a save, or a new edit after an undo below the save move the mark.
TEST_F(TMainFormEdit, AnUndoBackToTheSavedCalibrationLeavesNothingToSave)
{
    struct Case
    {
        const char* what;
        std::function<void()> steps;
        bool changed;
    } cases[] = {
        {"an edit undone",
         [&] {
             Edit({{0, 0, 20}});
             form->Edit().UndoMenuClick();
         },
         false},
        {"an edit undone and done again",
         [&] {
             Edit({{0, 0, 20}});
             form->Edit().UndoMenuClick();
             form->Edit().RedoMenuClick();
         },
         true},
        {"two edits, one undone",
         [&] {
             Edit({{0, 0, 20}});
             Edit({{0, 1, 21}});
             form->Edit().UndoMenuClick();
         },
         true},
        {"saved between two edits, the second undone",
         [&] {
             Edit({{0, 0, 20}});
             form->ClearCalibrationChanged();
             Edit({{0, 1, 21}});
             form->Edit().UndoMenuClick();
         },
         false},
        {"saved between two edits, both undone",
         [&] {
             Edit({{0, 0, 20}});
             form->ClearCalibrationChanged();
             Edit({{0, 1, 21}});
             form->Edit().UndoMenuClick();
             form->Edit().UndoMenuClick();
         },
         true},
        {"undone below the save, then another edit undone and done again",
         [&] {
             Edit({{0, 0, 20}});
             form->ClearCalibrationChanged();
             form->Edit().UndoMenuClick();
             Edit({{0, 1, 21}});
             form->Edit().UndoMenuClick();
             form->Edit().RedoMenuClick();
         },
         true},
        {"a change without a step, then an edit undone",
         [&] {
             cal.SetByte(40, 50);
             form->CalibrationChanged();
             Edit({{0, 0, 20}});
             form->Edit().UndoMenuClick();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The calibration as opened: its bytes, no history, saved.
        cal.Image().GetUndo().Clear();
        for (int low = 0; low < 128; ++low)
            cal.SetByte(low, 10);
        form->ClearCalibrationChanged();
        c.steps();
        EXPECT_EQ(form->IsCalibrationChanged(), c.changed);
        EXPECT_EQ(Timer().Registered(MultiTimerId::CalChange), c.changed);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

namespace {

// A link window that takes the first few raw writes and refuses the rest while told to,
// counting every attempt.
class RefusingLink : public writes::RecordingLink
{
public:
    bool SendRawValue(const qyr::model::Stdcom& address, int value, int state) override
    {
        ++attempts;
        if (taken >= accept)
            return false;
        ++taken;
        return RecordingLink::SendRawValue(address, value, state);
    }
    int OutstandingCommands() const override { return 0; }
    int accept = 0;
    int taken = 0;
    int attempts = 0;
};

} // namespace

TEST_F(TMainFormEdit, ARefusingLinkStopsUndoAfterThreeTriesAndRedoRestoresTheStep)
{
    Edit({{0, 0, 20}, {0, 1, 21}});
    RefusingLink link;
    form->State().Online = true;
    link.accept = 1; // the last record goes, the first is refused
    form->Edit().UndoMenuClick();
    EXPECT_EQ(link.attempts, 1 + ReplayWriteTries);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Undo could not be completed"});
    while (!link.queue.empty())
        link.CompleteNext();
    EXPECT_EQ(Cell(0, 0, 0), 20);
    EXPECT_EQ(Cell(0, 1, 0), 10);
    EXPECT_FALSE(Enabled("UndoMenu"));
    EXPECT_TRUE(Enabled("RedoMenu"));

    link.accept = 100;
    form->Edit().RedoMenuClick();
    while (!link.queue.empty())
        link.CompleteNext();
    EXPECT_EQ(Cell(0, 0, 0), 20);
    EXPECT_EQ(Cell(0, 1, 0), 21);
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(TMainFormEdit, RecordsOutsideTheImageOrForItemsGoneAreSkipped)
{
    Edit({{0, 0, 20}});
    qyr::model::Undo& undo = cal.Image().GetUndo();
    // The step gets a record of a map that does not exist and one of a page outside the image.
    undo.ContinueStep();
    undo.AddChange(2, 9, writes::Byte(0, 40), 10, 50);
    undo.AddChange(2, 1, writes::Byte(7, 40), 10, 50);
    undo.EndStep();
    cal.SetByte(40, 50);
    form->Edit().UndoMenuClick();
    EXPECT_EQ(Cell(0, 0, 0), 10);
    EXPECT_EQ(cal.ByteAt(40), 50);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Undo could not be completed"});
}

namespace {

// A link window whose calibration closes while the main window waits for it, as when the link
// gives up and closes the calibration.
class ClosingLink : public writes::RecordingLink
{
public:
    int OutstandingCommands() const override
    {
        if (++looks == 2)
            qyr::model::ReleaseCurrentCalibration();
        return looks < 3 ? 1 : 0;
    }
    mutable int looks = 0;
};

} // namespace

// The calibration closes while the ECU is waited for: the change, or the undo, ends there
// without marking anything or telling the user.
TEST_F(TMainFormEdit, AChangeEndsQuietlyWhenTheCalibrationClosesDuringTheWait)
{
    ClosingLink link;
    form->State().Online = true;
    ASSERT_TRUE(qyr::model::WriteMapCell(0, 1, 0, 20, CellState::Changed));
    EXPECT_FALSE(form->CalibrationChanged());
    EXPECT_EQ(link.looks, 3);
    EXPECT_EQ(qyr::model::CurrentIniMap(), nullptr);
    EXPECT_FALSE(form->IsCalibrationChanged());
    EXPECT_FALSE(Timer().Registered(MultiTimerId::CalChange));
}

TEST_F(TMainFormEdit, UndoEndsQuietlyWhenTheCalibrationClosesDuringTheWait)
{
    Edit({{0, 0, 20}, {1, 0, 30}});
    form->ClearCalibrationChanged();
    ClosingLink link;
    form->State().Online = true;
    form->Edit().UndoMenuClick();
    EXPECT_EQ(link.looks, 3);
    EXPECT_EQ(qyr::model::CurrentIniMap(), nullptr);
    EXPECT_FALSE(form->IsCalibrationChanged());
    EXPECT_TRUE(boxes.Boxes().empty());
}

namespace {

// Editor windows as the routing sees them, by class name.
class TMapForm : public QWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE void CopyClick() { calls.push_back("copy"); }
    Q_INVOKABLE void PasteClick() { calls.push_back("paste"); }
    std::vector<std::string> calls;
};

class TSpecialMapForm : public TMapForm
{
    Q_OBJECT
};

class TParamForm : public QWidget
{
    Q_OBJECT
public:
    Q_INVOKABLE void CopyClick() { calls.push_back("copy"); }
    std::vector<std::string> calls;
};

} // namespace

TEST_F(TMainFormEdit, CopyAndPasteReachOnlyTheRoutedClasses)
{
    EXPECT_STREQ(ClipboardRouteFor("TScalarForm")->copy, "CopyScalarValue");
    EXPECT_STREQ(ClipboardRouteFor("qyr::editors::TMapForm")->paste, "PasteClick");
    EXPECT_EQ(ClipboardRouteFor("TParamForm"), nullptr);

    form->Edit().CopyMenuClick(); // no window: nothing
    auto* map = new TMapForm;
    auto* special = new TSpecialMapForm;
    auto* params = new TParamForm;
    QMdiArea& area = *form->MdiArea();
    for (QWidget* window : std::initializer_list<QWidget*>{map, special, params}) {
        QMdiSubWindow* frame = area.addSubWindow(window);
        frame->show();
        area.setActiveSubWindow(frame);
        ASSERT_EQ(area.currentSubWindow(), frame);
        form->Edit().CopyMenuClick();
        form->Edit().PasteMenuClick();
    }
    EXPECT_EQ(map->calls, (std::vector<std::string>{"copy", "paste"}));
    EXPECT_TRUE(special->calls.empty());
    EXPECT_TRUE(params->calls.empty());
}

#include "EditMenuTest.moc"
