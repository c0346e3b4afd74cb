// The View menu: its plan and axis checks without a window, then the main window's menu built
// from definitions made here, with recording stand-ins for the windows its entries open and
// for the user menus.
#include "calprog/shell/ViewMenu.h"
#include "calprog/setup/TParamForm.h"
#include "calprog/shell/MenuItemPool.h"
#include "calprog/shell/NotesWnd.h"
#include "calprog/shell/ProgramState.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/services/ProgramHosts.h"
#include "calprog/shell/UserMenuBuilder.h"
#include "calprog/shell/ViewWindows.h"

#include "calprog/editors/TMapForm.h"
#include "calprog/editors/TMapSliceForm.h"
#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/SameText.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"
#include "platform/ui/testsupport/QtTestApp.h"
#include "testsupport/TestFolder.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using qyr::os::MsgIcon;
using namespace qyr::shell;

namespace {

// ---------------------------------------------------------------------------------------------
// Without a window.

std::unique_ptr<Map<Stdcom>> AxisMap(int xKind, double xStart, double xStep, int yKind = 0,
                                     double yStart = 0, double yStep = 1)
{
    // Both maps and tables get their axis fields straight from the caller, so one helper covers
    // constant axes as well as axes that name options. With the y arguments left out, y is kind 0,
    // start 0, step 1, which needs no option, so only x decides the result.
    MapConst<Stdcom> m;
    m.Com = fixture::Item("M", fixture::Byte(0, 0));
    m.XCount = m.YCount = 2;
    m.XAxisKind = xKind;
    m.XAxisStart = xStart;
    m.XAxisStep = xStep;
    m.YAxisKind = yKind;
    m.YAxisStart = yStart;
    m.YAxisStep = yStep;
    return std::make_unique<Map<Stdcom>>(m);
}

// Same idea as AxisMap for the single axis of a table. The four cells do not matter to the axis
// checks, which look at kind, start and step.
std::unique_ptr<Table<Stdcom>> AxisTable(int kind, double start, double step)
{
    TableConst<Stdcom> t;
    t.Com = fixture::Item("T", fixture::Byte(0, 0));
    t.Count = 4;
    t.AxisKind = int16_t(kind);
    t.AxisStart = start;
    t.AxisStep = step;
    return std::make_unique<Table<Stdcom>>(t);
}

TEST(ViewMenu, AxesAreDefinedOnlyWhenEveryOptionTheyNameExists)
{
    // Two options: indexes 0 and 1 name one, -1 names none, 2 is past the list.
    constexpr int Old = 1;            // start and step from options
    constexpr int StartOnly = 0x1200; // flags: start from an option
    constexpr int StepOnly = 0x1400;  // flags: step from an option
    constexpr int Constant = 0;
    const struct
    {
        int kind;
        double start;
        double step;
        // Expected answer for the three fields before it. For example {StartOnly, 1, -5} is
        // defined because 1 names O1 and -5 is a plain step value, while {StartOnly, -1, 3} is
        // not, because its start names no option. {Old, 2, 1} fails on the first index past the
        // two options.
        bool defined;
    } cases[] = {
        {Constant, -1, -1, true}, // constants: the fields are values, not indexes
        {Old, 0, 1, true},        {Old, -1, 1, false},      {Old, 0, -1, false},
        {Old, 2, 1, false},       {StartOnly, 1, -5, true}, {StartOnly, -1, 3, false},
        {StepOnly, -7, 0, true},  {StepOnly, 0, 2, false},
    };
    writes::Calibration cal;
    cal.AddOption("O0", fixture::Byte(0, 0));
    cal.AddOption("O1", fixture::Byte(0, 1));
    for (const auto& c : cases) {
        // Emptying both lists puts the items of this case at the indexes the checks below use: map
        // 0, map 1 and table 0. Without it they would keep examining the first case.
        cal.d->SetMapCount(0);
        cal.d->SetTableCount(0);
        cal.AddMap(AxisMap(c.kind, c.start, c.step));
        // The same fields now sit on the y axis beside a constant x axis, so a check that looked
        // at x alone would answer true for the undefined cases and be caught.
        cal.AddMap(AxisMap(Constant, 0, 1, c.kind, c.start, c.step));
        cal.AddTable(AxisTable(c.kind, c.start, c.step));
        EXPECT_EQ(MapAxesAreDefined(*cal.d, 0), c.defined) << c.kind << " " << c.start;
        EXPECT_EQ(MapAxesAreDefined(*cal.d, 1), c.defined) << "y axis " << c.kind << " " << c.start;
        EXPECT_EQ(TableAxesAreDefined(*cal.d, 0), c.defined) << c.kind << " " << c.start;
    }
    // Indexes outside the list count as undefined. After the last case there are two maps and one
    // table, so 5 is past the end and -1 lies before it.
    EXPECT_FALSE(MapAxesAreDefined(*cal.d, -1));
    EXPECT_FALSE(MapAxesAreDefined(*cal.d, 5));
    EXPECT_FALSE(TableAxesAreDefined(*cal.d, -1));
}

TEST(ViewMenu, ColumnHeightIsTheWorkAreaInMenuRowsLessTwo)
{
    // 1000 / 20 is 50 rows, less two is 48. A height of 1019 still holds only 50 whole rows, so
    // the division rounds down. With 40 / 20 the result would be 0, which is raised to 1.
    EXPECT_EQ(MenuColumnHeight(1000, 20), 48);
    EXPECT_EQ(MenuColumnHeight(1019, 20), 48);
    EXPECT_EQ(MenuColumnHeight(40, 20), 1) << "never below one row";
    EXPECT_EQ(MenuColumnHeight(1000, 0), 1) << "no row height: no division by it";
}

TEST(ViewMenu, ParameterListIsSortedWithoutRegardToCaseAndKeepsIndexes)
{
    // The names go in with indexes 0 to 5 in this order. Two pairs differ only in case, one of
    // them in an accented first letter stored as a single byte above the ASCII range.
    writes::Calibration cal;
    for (const char* name : {"rpm", "Boost", "\xC9tat", "boost", "Air", "\xE9tat"})
        cal.AddParam(name);
    std::vector<std::pair<std::string, int>> got;
    // The index travels with the name because the position in the sorted list no longer tells
    // which parameter of the definition is meant: Air comes first but is parameter 4.
    for (const ParamBoxEntry& e : ParamBoxEntries(*cal.d))
        got.emplace_back(e.name, e.index);
    // Names equal but for case stand in definition order, Boost (1) before boost (3). The accented
    // names come after all the plain letters.
    const std::vector<std::pair<std::string, int>> expected = {
        {"Air", 4}, {"Boost", 1}, {"boost", 3}, {"rpm", 0}, {"\xC9tat", 2}, {"\xE9tat", 5}};
    EXPECT_EQ(got, expected);
    // The comparison behind the sorting: c sorts before D whatever the case, a longer text sorts
    // after its own beginning, and accented letters are folded like plain ones.
    EXPECT_LT(qyr::model::CompareText("abc", "ABD"), 0);
    EXPECT_GT(qyr::model::CompareText("abc", "AB"), 0);
    EXPECT_EQ(qyr::model::CompareText("\xC9T\xC9", "\xE9t\xE9"), 0);
}

TEST(ViewMenu, PoolItemsAreTakenInBuildOrderNotInTheOrderShown)
{
    writes::Calibration cal;
    // Table b has index 0 and A has index 1, so definition order and sorted order differ and the
    // test can tell which of them is used.
    cal.AddTable("b", fixture::Byte(0, 1), 2);
    cal.AddTable("A", fixture::Byte(0, 2), 2);
    ViewMenuInputs inputs;
    inputs.dashboardNames = {"Race"};
    const ViewMenuPlan plan = PlanViewMenu(*cal.d, inputs);
    std::vector<std::string> order;
    // The build order runs through sub-entries too, each parent directly before its children. It
    // matters when the pool runs short, since the entries at the end of this order are the ones
    // left out.
    for (const ViewMenuEntry* e : InBuildOrder(plan))
        order.push_back(e->caption);
    // Shown: Dashboards, A Table, b Table; built: b, A, internal logging, then dashboards.
    const std::vector<std::string> expected = {
        "b Table",     "&Table", "&Graph", "A Table", "&Table", "&Graph", "&Internal logging...",
        "&Dashboards", "Race",   "&Notes"};
    EXPECT_EQ(order, expected);
    // Only top-level entries are counted here: Dashboards, the two tables, internal logging and
    // Notes. The other five captions in the list above are children.
    ASSERT_EQ(plan.entries.size(), 5u);
    EXPECT_EQ(plan.entries[0].caption, "&Dashboards");
    EXPECT_EQ(plan.entries[1].caption, "A Table");
}

// ---------------------------------------------------------------------------------------------
// The main window's menu.

// Notes what the View menu asks of its windows; a window it opens stays open until closed.
class RecordingWindows : public ViewWindows
{
public:
    // Answers from the set that Open fills and Close empties. That is what makes a second click on
    // an entry arrive as a restore instead of another open.
    bool IsOpen(ViewWindow kind, int index) const override { return open.count({kind, index}); }
    // Changes no state, so a window brought to the front can be restored again and again.
    void Restore(ViewWindow kind, int index) override
    {
        calls.push_back(std::string("restore ") + ViewWindowName(kind) + " " +
                        std::to_string(index));
    }
    // The name is added to the record only when there is one: an indexed window gives "open Table
    // 1", a named one "open Dashboard 0 Race".
    void Open(ViewWindow kind, int index, const std::string& name, Ini<Stdcom>* definition) override
    {
        calls.push_back(std::string("open ") + ViewWindowName(kind) + " " + std::to_string(index) +
                        (name.empty() ? "" : " " + name));
        definitions.push_back(definition);
        open.insert({kind, index});
    }
    // The index is left out of this record, unlike those of Open and Restore, so tests expect
    // plain "close KeyEvents".
    void Close(ViewWindow kind, int index) override
    {
        calls.push_back(std::string("close ") + ViewWindowName(kind));
        open.erase({kind, index});
    }
    bool HasTelemetrySetup() const override { return telemetry; }
    std::vector<std::string> WizardNames() const override { return wizards; }

    // Tests clear this list between clicks to see the calls of one click alone. The open set is
    // left as it is, so a window opened by an earlier case still counts as open.
    std::vector<std::string> calls;
    // Pointers as received, not owned. They let a test compare each definition handed over with
    // the calibration it set up.
    std::vector<Ini<Stdcom>*> definitions;
    std::set<std::pair<ViewWindow, int>> open;
    // Set this and the wizard names before BuildViewMenu, which decides from them whether the menu
    // gets its Telemetry and Wizards entries.
    bool telemetry = false;
    std::vector<std::string> wizards;
};

// User menus as the builder makes them: top-level menus of pooled items after "E&dit", each
// with its items, and user-menu data on the top-level items.
class StandInUserMenus : public UserMenuBuilder
{
public:
    // A top-level caption and the captions below it. A test fills a list of these before building
    // the View menu.
    struct UserMenu
    {
        std::string caption;
        std::vector<std::string> items;
    };

    // Only the ECU type is noted and the registry is left alone, so a test sees whether a
    // conversion was asked for, not its effect.
    void ConvertMenuRegistry(const std::string& ecuType) override { converted.push_back(ecuType); }
    // Returns the number of top-level menus put into the bar. The main window places its Options
    // menu after that many: with one user menu, Options moves from position 3 to position 4.
    int BuildCustomMenus(const std::string& keyPath, QMenu* parent) override
    {
        keys.push_back(keyPath);
        // A null parent means the menus belong directly in the menu bar.
        EXPECT_EQ(parent, nullptr);
        int c = 0;
        for (const UserMenu& menu : menus) {
            QAction* top = form->NextPooledMenuItem();
            top->setText(qyr::ui::ToQString(menu.caption));
            // The pool takes ownership of the data. HolderCount then counts one for each top-level
            // user menu, which the tests use to see that a rebuild gives the old data back.
            form->MenuPool().SetHolder(top, std::make_unique<MenuItemData>());
            // File, ECU and Edit occupy positions 0 to 2, and insertAction places the new item
            // before the one named. So the first menu lands at 3, the second at 4, and they keep
            // the order of the list.
            form->menuBar()->insertAction(form->menuBar()->actions()[3 + c], top);
            for (const std::string& caption : menu.items) {
                QAction* item = form->NextPooledMenuItem();
                item->setText(qyr::ui::ToQString(caption));
                form->MenuPool().SubMenu(top)->addAction(item);
            }
            ++c;
        }
        // Uses up pool items before the View menu takes any. The loop must stay within the pool's
        // capacity, counting the items of the menus above, or the expectation fails.
        for (int i = 0; i < extraItems; ++i)
            EXPECT_NE(form->NextPooledMenuItem(), nullptr);
        return c;
    }

    // Not owned. It has to be set before the first BuildViewMenu, because the builder takes its
    // items from the form's pool and inserts into its menu bar.
    TMainForm* form = nullptr;
    // Items taken besides the menus, to leave the View menu short of them.
    int extraItems = 0;
    std::vector<UserMenu> menus;
    // Neither this list nor the key list below is emptied by a build. A test that builds twice
    // sees the records of both builds unless it clears them in between.
    std::vector<std::string> converted;
    std::vector<std::string> keys;
};

// The caption keeps its ampersand and trailing dots, so expected captions must be written as
// "&Notes", not "Notes".
std::string Text(const QAction* item)
{
    return qyr::ui::FromQString(item->text());
}

// A null menu gives an empty list, so a comparison with an entry's absent submenu fails as an
// ordinary expectation instead of crashing.
std::vector<std::string> Captions(const QMenu* menu)
{
    std::vector<std::string> out;
    if (menu) {
        for (const QAction* item : menu->actions())
            out.push_back(Text(item));
    }
    return out;
}

// Finds the first item whose caption matches exactly, case and ampersand included. Null comes back
// for a null menu as well as for an unknown caption, which lets Path chain the lookups.
QAction* Entry(const QMenu* menu, const std::string& caption)
{
    if (!menu)
        return nullptr;
    for (QAction* item : menu->actions()) {
        if (Text(item) == caption)
            return item;
    }
    return nullptr;
}

// menu > caption > sub-caption ...
QAction* Path(const QMenu* menu, std::initializer_list<std::string> captions)
{
    // Stays null for an empty list of captions. Otherwise it ends as the item of the last caption.
    QAction* item = nullptr;
    for (const std::string& caption : captions) {
        item = Entry(menu, caption);
        if (!item)
            return nullptr;
        // A leaf has no submenu, so menu becomes null here and a further caption makes Entry
        // return null. Asking for a path deeper than the menu is therefore harmless.
        menu = item->menu();
    }
    return item;
}

// Entries are made disabled until the calibration is ready; a click enables the one it takes.
void Click(QAction* item)
{
    // A failed assertion leaves only this helper. The calling test is marked as failed and goes on
    // with its next statement.
    ASSERT_NE(item, nullptr);
    item->setEnabled(true);
    item->trigger();
}

std::unique_ptr<Region<Stdcom>> NamedRegion(const char* name, int low, int size)
{
    // The name field has a fixed 20 bytes, filled with zeros behind a shorter name. A name of 20
    // or more characters is cut to 20 and has no terminating zero.
    char bytes[20] = {};
    std::memcpy(bytes, name, std::min(std::strlen(name), sizeof bytes));
    return std::make_unique<Region<Stdcom>>(uint16_t(size), fixture::Byte(0, low),
                                            fixture::Byte(0, 0), bytes, 0);
}

class TMainFormViewMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = FreshTestFolder("qyrviewmenu");
        store = (folder / "registry.db").string();
        // Set before the form is created, so that the form works on a store in this test's folder
        // from the start. Tests that open a Registry on the same path write what the form will
        // read.
        setenv("QYR_REGISTRY", store.c_str(), 1);
        // Every modal dialog is answered with Cancel at once, as nobody is there to close it. The
        // hook that was in place before is kept for TearDown.
        previousModal = qyr::ui::SetModalHook([](QDialog&) { return int(qyr::ui::mrCancel); });
        form = std::make_unique<TMainForm>();
        auto recording = std::make_unique<RecordingWindows>();
        // The raw pointer is taken before ownership moves to the form. It is good only while the
        // form keeps this object: tests that call SetViewWindows(nullptr) must not use windows
        // afterwards.
        windows = recording.get();
        form->SetViewWindows(std::move(recording));
        auto menus = std::make_unique<StandInUserMenus>();
        userMenus = menus.get();
        // The builder needs the form before it is handed over, since a build calls straight back
        // into the form's pool and menu bar.
        userMenus->form = form.get();
        form->SetUserMenuBuilder(std::move(menus));
        // The ECU type "ECU TEST" followed directly by the version "V1.00". The two parts show up
        // again in the registry keys the tests use, such as ECU\ECU TEST\V1.00\Dash. The copy
        // includes the terminating zero.
        const char identity[] = "ECU TESTV1.00";
        std::copy(std::begin(identity), std::end(identity), form->State().EcuIdentity.begin());
        cal.d->SetEcuVersion("V1.00");
    }
    void TearDown() override
    {
        // The form goes first, while the dialog hook, the registry variable and the folder it
        // works with are still there. The folder goes last.
        form.reset();
        qyr::ui::SetModalHook(std::move(previousModal));
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(folder);
    }

    // Looked up at each call by the menu's object name, which does not depend on its caption.
    QMenu* View() { return form->Menu("ViewMenu"); }
    // Captions of the whole bar in order. Hidden items are listed too, since visibility is not
    // examined here.
    std::vector<std::string> Bar()
    {
        std::vector<std::string> out;
        for (const QAction* item : form->menuBar()->actions())
            out.push_back(Text(item));
        return out;
    }
    void AddLog(const std::string& name, int map, bool target)
    {
        // The current count is the index of the new log. The list has to grow before that slot can
        // be filled.
        const int n = cal.d->LogCount();
        cal.d->SetLogCount(n + 1);
        cal.d->SetLog(n, fixture::MakeLog(name, map, target));
    }
    // A single-region definition: tables b, A, c, maps Fuel and ignition, one log with a
    // target, one option.
    void OneRegion()
    {
        // This order fixes the indexes that tags and window calls are checked against: b is 0, A
        // is 1, c is 2, and below them Fuel is map 0 and ignition map 1.
        for (const char* name : {"b", "A", "c"})
            cal.AddTable(name, fixture::Byte(0, 16), 4);
        cal.AddMap("Fuel", fixture::Byte(0, 32), 2, 2);
        cal.AddMap("ignition", fixture::Byte(0, 64), 2, 2);
        // The log refers to map 0, which is Fuel. That map is what lets the log offer its "Log"
        // entry.
        AddLog("Lambda", 0, true);
        cal.AddOption("Idle", fixture::Byte(0, 1));
    }

    std::filesystem::path folder;
    std::string store;
    qyr::ui::ModalHook previousModal;
    // Collects the message boxes shown while it lives, with text, caption and icon, so tests can
    // check warnings and also that there were none.
    qyr::os::MessageRecorder boxes;
    writes::Calibration cal;
    std::unique_ptr<TMainForm> form;
    // This pointer and userMenus refer to objects the form owns. Both are dead once the form is
    // reset in TearDown.
    RecordingWindows* windows = nullptr;
    StandInUserMenus* userMenus = nullptr;
};

TEST_F(TMainFormViewMenu, OneRegionListsSortedTablesThenMapsThenLogsWithTheirEntries)
{
    OneRegion();
    cal.AddParam("rpm");
    form->BuildViewMenu();

    // Tables come sorted without regard to case, then maps sorted the same way, then the log.
    // Parameters, internal logging and Notes close the list.
    const std::vector<std::string> expected = {
        "A Table",      "b Table",    "c Table",    "Fuel Map",
        "ignition Map", "Lambda Log", "Parameters", "&Internal logging...",
        "&Notes"};
    EXPECT_EQ(Captions(View()), expected);
    EXPECT_TRUE(View()->menuAction()->isVisible());
    EXPECT_TRUE(View()->menuAction()->isEnabled());

    EXPECT_EQ(Captions(Entry(View(), "A Table")->menu()),
              (std::vector<std::string>{"&Table", "&Graph"}));
    EXPECT_EQ(Captions(Entry(View(), "Fuel Map")->menu()),
              (std::vector<std::string>{"&Table", "&Graph", "&Y Slice", "&X Slice"}));
    EXPECT_EQ(Captions(Entry(View(), "Lambda Log")->menu()),
              (std::vector<std::string>{"Log", "Target"}));
    // Tags are the definition's indexes, not the places shown.
    EXPECT_EQ(ItemTag(Path(View(), {"A Table", "&Graph"})), 1);
    // Here index and place happen to agree, since c is third in both orders. The check on A above
    // tells them apart: it is shown first but has index 1.
    EXPECT_EQ(ItemTag(Path(View(), {"c Table", "&Table"})), 2);
    EXPECT_EQ(ItemTag(Path(View(), {"ignition Map", "&X Slice"})), 1);

    EXPECT_EQ(Path(View(), {"Fuel Map", "&Graph"})->shortcut(), QKeySequence("Ctrl+F"));
    EXPECT_TRUE(Path(View(), {"ignition Map", "&Graph"})->shortcut().isEmpty())
        << "only a map named exactly Ignition gets Ctrl+I";
    EXPECT_EQ(Entry(View(), "Parameters")->shortcut(), QKeySequence("Ctrl+P"));
    EXPECT_EQ(Entry(View(), "&Notes")->shortcut(), QKeySequence("Ctrl+N"));

    // Created disabled, for EnableFileMenus to enable.
    for (auto path : {std::initializer_list<std::string>{"b Table", "&Table"},
                      {"Fuel Map", "&Y Slice"},
                      {"Lambda Log", "Target"},
                      {"&Internal logging..."}})
        EXPECT_FALSE(Path(View(), path)->isEnabled()) << *path.begin();

    // The Options menu goes into the menu bar after File, ECU and Edit.
    const std::vector<std::string> bar = Bar();
    // Guards the fixed positions read below, which would otherwise reach past the end of a shorter
    // bar.
    ASSERT_GE(bar.size(), 5u);
    EXPECT_EQ(bar[3], "Options");
    EXPECT_EQ(bar[4], "&View");
    const QMenu* options = form->menuBar()->actions()[3]->menu();
    EXPECT_EQ(Captions(options), (std::vector<std::string>{"Injector", "Coil", "Configure Outputs",
                                                           "-", "&Full list", "&List selection"}));
    EXPECT_TRUE(options->actions()[3]->isSeparator());
    // This tag is passed on as the window index: Injector opens InjectorOrCoil 0 and Coil opens
    // InjectorOrCoil 3, so one kind of window serves both.
    EXPECT_EQ(ItemTag(Entry(options, "Coil")), 3);
    EXPECT_EQ(Entry(options, "&Full list")->shortcut(), QKeySequence("Ctrl+O"));

    // The parameter list in the program state is filled as part of building the menu, so it is
    // checked without any parameter window being opened.
    ASSERT_EQ(form->State().ParamBox.size(), 1u);
    EXPECT_EQ(form->State().ParamBox[0].name, "rpm");
    EXPECT_GT(form->ViewMenuColumnHeight, 0);
    EXPECT_TRUE(form->Item("KeymodeShortcuts")->isEnabled());
    EXPECT_FALSE(form->Item("ConfigUnitsMenu")->isEnabled()) << "no user scalars";
    // The builder is asked with the key of the ECU type even though nothing is stored under it.
    // That same lack of a key is why the conversion of the older layout is asked for.
    EXPECT_EQ(userMenus->keys,
              (std::vector<std::string>{std::string(BaseKey) + "\\Menus3\\ECU TEST"}));
    EXPECT_EQ(userMenus->converted, (std::vector<std::string>{"ECU TEST"}))
        << "no key of the current layout yet";

    // Saves a picture of the opened menu for looking at. No expectation depends on it.
    form->show();
    View()->popup(form->mapToGlobal(QPoint(0, 0)));
    View()->grab().save("TMainFormViewMenu.png");
    View()->hide();
}

// A log whose map cannot be shown offers no log map: only its target grid, or nothing.
TEST_F(TMainFormViewMenu, ALogWithoutAMapOffersNoLogMap)
{
    OneRegion();
    // Extended, but without a map its targets have no grid to show.
    AddLog("Targets Only", -1, true);
    // Neither a map nor a target, so there is nothing this log could show.
    AddLog("Nothing", -1, false);
    form->BuildViewMenu();
    // The log with a map is the counter-example: it is listed with both of its entries beside the
    // two that are not.
    ASSERT_NE(Entry(View(), "Lambda Log"), nullptr);
    EXPECT_EQ(Captions(Entry(View(), "Lambda Log")->menu()),
              (std::vector<std::string>{"Log", "Target"}));
    // Both logs without a map are left out altogether, with no empty submenu in their place.
    const std::vector<std::string> entries = Captions(View());
    EXPECT_EQ(std::find(entries.begin(), entries.end(), "Targets Only Log"), entries.end());
    EXPECT_EQ(std::find(entries.begin(), entries.end(), "Nothing Log"), entries.end());
}

TEST_F(TMainFormViewMenu, AUserMenuItemOfTheSameCaptionReplacesTheEntry)
{
    OneRegion();
    const struct
    {
        // The match respects case and uses a small m in "map". A map named Fuel is replaced by the
        // user item "Fuel map", but neither "Fuel Map" nor "fuel map" replaces it.
        const char* userItem;
        bool fuelMapShown;
    } cases[] = {{"Fuel map", false}, {"Fuel Map", true}, {"fuel map", true}};
    for (const auto& c : cases) {
        userMenus->menus = {{"Mine", {c.userItem, "Notes"}}};
        // Builds again on the same form for each case, so the menus of the previous case must be
        // gone before the new ones go in. Otherwise "Mine" would stand in the bar twice and
        // Options would move on.
        form->BuildViewMenu();
        EXPECT_EQ(Entry(View(), "Fuel Map") != nullptr, c.fuelMapShown) << c.userItem;
        EXPECT_EQ(Entry(View(), "&Notes"), nullptr) << "a user menu holds Notes";
        EXPECT_NE(Entry(View(), "ignition Map"), nullptr);
        const std::vector<std::string> bar = Bar();
        EXPECT_EQ(bar[3], "Mine");
        EXPECT_EQ(bar[4], "Options") << "after the one user menu";
        // One for the single top-level user menu. The count would climb to 2 and 3 over the cases
        // if a rebuild kept the old data.
        EXPECT_EQ(form->MenuPool().HolderCount(), 1);
    }
}

TEST_F(TMainFormViewMenu, SeveralRegionsListOneEntryEachInOrderWithoutSortingOrShortcuts)
{
    // Low covers addresses 0 to 127 and High 128 to 255. An item is listed under the region its
    // address falls in: the option at 1 and Fuel at 32 under Low, the tables at 130 and 140 under
    // High.
    cal.d->SetRegionCount(2);
    cal.d->SetRegion(0, NamedRegion("Low", 0, 128));
    cal.d->SetRegion(1, NamedRegion("High", 128, 128));
    cal.AddOption("Idle", fixture::Byte(0, 1));
    cal.AddMap("Fuel", fixture::Byte(0, 32), 2, 2);
    cal.AddTable("b", fixture::Byte(0, 130), 4);
    cal.AddTable("A", fixture::Byte(0, 140), 4);
    // Added to show that logs are not listed when there are several regions: the expected captions
    // below have no "Lambda Log".
    AddLog("Lambda", 0, true);
    form->BuildViewMenu();

    // The regions themselves are the top-level entries, in definition order. Sorting would have
    // put High before Low.
    EXPECT_EQ(Captions(View()),
              (std::vector<std::string>{"Low", "High", "&Internal logging...", "&Notes"}));
    EXPECT_EQ(Captions(Entry(View(), "Low")->menu()),
              (std::vector<std::string>{"&Options", "Fuel Map"}));
    EXPECT_EQ(Captions(Entry(View(), "High")->menu()),
              (std::vector<std::string>{"b Table", "A Table"}))
        << "no options in the region, and nothing sorted";
    // The tag of a region's Options entry is the region's index. Tables and maps inside a region
    // keep their index in the whole definition, so A Table has tag 1.
    EXPECT_EQ(ItemTag(Path(View(), {"Low", "&Options"})), 0);
    EXPECT_EQ(ItemTag(Path(View(), {"High", "A Table", "&Graph"})), 1);
    EXPECT_TRUE(Path(View(), {"Low", "Fuel Map", "&Graph"})->shortcut().isEmpty());
    // The options are reached through the regions here, so the menu bar gets no Options menu of
    // its own.
    for (const std::string& caption : Bar())
        EXPECT_NE(caption, "Options");
}

TEST_F(TMainFormViewMenu, ADefinitionWithOnlyANameGetsInternalLoggingAndNotes)
{
    // The calibration starts out with one region, so clearing the count below is what leaves a
    // definition with just its name.
    ASSERT_EQ(cal.d->RegionCount(), 1);
    cal.d->SetRegionCount(0);
    form->BuildViewMenu();
    EXPECT_EQ(Captions(View()), (std::vector<std::string>{"&Internal logging...", "&Notes"}));
    EXPECT_TRUE(View()->menuAction()->isVisible());

    // Only when it ends empty is the View menu hidden.
    userMenus->menus = {{"Mine", {"Internal logging", "Notes"}}};
    form->BuildViewMenu();
    // Both remaining entries are replaced by user items. Those are written without ampersand and
    // dots, so "Internal logging" matches "&Internal logging...".
    EXPECT_TRUE(View()->actions().isEmpty());
    EXPECT_FALSE(View()->menuAction()->isVisible());
}

TEST_F(TMainFormViewMenu, KeyEventsAreOfferedOnlineAndTheirCaptionFollowsTheWindow)
{
    form->BuildViewMenu();
    EXPECT_EQ(Entry(View(), "&Activate Key Events"), nullptr) << "offline";

    // The connection state is read while the menu is built, so going online takes effect with the
    // next BuildViewMenu.
    form->State().Online = true;
    form->BuildViewMenu();
    QAction* keys = Entry(View(), "&Activate Key Events");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->shortcut(), QKeySequence("F5"));
    EXPECT_FALSE(keys->isEnabled());
    Click(keys);
    // The first caption, "&Activate Key Events", does not come back: from the first click on, the
    // text changes between "&Deactivate key mode" and "&Activate key mode".
    EXPECT_EQ(Text(keys), "&Deactivate key mode");
    Click(keys);
    EXPECT_EQ(Text(keys), "&Activate key mode");
    Click(keys);
    EXPECT_EQ(Text(keys), "&Deactivate key mode");
    // Whether a click opens or closes follows from whether the window is open. An open key window
    // is closed, not brought to the front as the other windows are.
    EXPECT_EQ(windows->calls, (std::vector<std::string>{"open KeyEvents 0", "close KeyEvents",
                                                        "open KeyEvents 0"}));
    // Put back before TearDown, so that the form is destroyed in the offline state.
    form->State().Online = false;
}

TEST_F(TMainFormViewMenu, EntriesOpenTheirWindowOrBringTheOpenOneToTheFront)
{
    OneRegion();
    cal.AddParam("rpm");
    form->BuildViewMenu();
    // The order of the cases matters. Where a path is repeated, the first click opens the window
    // and the second finds it open and restores it.
    const struct
    {
        std::initializer_list<std::string> path;
        const char* call;
    } cases[] = {
        {{"A Table", "&Table"}, "open Table 1"},
        {{"A Table", "&Table"}, "restore Table 1"},
        {{"c Table", "&Graph"}, "open TableGraph 2"},
        {{"ignition Map", "&Table"}, "open MapTable 1"},
        {{"Fuel Map", "&Graph"}, "open MapGraph 0"},
        {{"Fuel Map", "&Y Slice"}, "open YSlice 0"},
        {{"Fuel Map", "&X Slice"}, "open XSlice 0"},
        {{"Lambda Log", "Log"}, "open Log 0"},
        {{"Lambda Log", "Target"}, "open Target 0"},
        {{"Lambda Log", "Target"}, "restore Target 0"},
        {{"Parameters"}, "open Parameters 0"},
        {{"&Internal logging..."}, "open InternalLogging 0"},
        {{"&Notes"}, "open Notes 0"},
        {{"&Notes"}, "restore Notes 0"},
    };
    for (const auto& c : cases) {
        windows->calls.clear();
        Click(Path(View(), c.path));
        // Comparing the whole list also proves that the click made no second call.
        EXPECT_EQ(windows->calls, (std::vector<std::string>{c.call})) << *c.path.begin();
    }
    // Every window opened so far was given the calibration the test set up. Restores pass no
    // definition and add nothing to this list.
    for (Ini<Stdcom>* definition : windows->definitions)
        EXPECT_EQ(definition, cal.d);

    const QMenu* options = form->menuBar()->actions()[3]->menu();
    const struct
    {
        const char* caption;
        const char* call;
    } optionCases[] = {
        {"Injector", "open InjectorOrCoil 0"},    {"Coil", "open InjectorOrCoil 3"},
        {"&Full list", "open AllOptions 0"},      {"&Full list", "restore AllOptions 0"},
        {"&List selection", "open ScalarList 0"},
    };
    // Coil is expected to open although Injector is open already, because their indexes 0 and 3
    // make them separate windows. A repeated "&Full list" is restored.
    for (const auto& c : optionCases) {
        windows->calls.clear();
        Click(Entry(options, c.caption));
        EXPECT_EQ(windows->calls, (std::vector<std::string>{c.call})) << c.caption;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The program's own windows, not a recording stand-in: notes and parameters open in the work
// area, and the slice entries turn the map's one slice window.
TEST_F(TMainFormViewMenu, TheProgramsWindowsOpenNotesParametersAndTurnTheSlice)
{
    OneRegion();
    cal.AddParam("rpm");
    cal.Image();
    // Null makes the form use the program's own windows in place of the recording ones, so real
    // forms open from here on.
    form->SetViewWindows(nullptr);
    form->BuildViewMenu();

    Click(Path(View(), {"&Notes"}));
    ASSERT_NE(NotesForm(), nullptr);
    // QMdiArea puts a widget it takes in into a QMdiSubWindow, so this parent shows that the notes
    // are in the work area and not a window of their own.
    EXPECT_NE(qobject_cast<QMdiSubWindow*>(NotesForm()->parentWidget()), nullptr);
    Click(Path(View(), {"&Notes"}));
    // The second click found the open notes window and added no other.
    EXPECT_EQ(form->MdiArea()->subWindowList().size(), 1);

    Click(Path(View(), {"Parameters"}));
    ASSERT_EQ(qyr::model::ParamForms().size(), 1u);
    auto* parameters = dynamic_cast<qyr::setup::TParamForm*>(qyr::model::ParamForms()[0]);
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters->windowTitle(), "Parameters");
    EXPECT_EQ(form->MdiArea()->subWindowList().size(), 2);

    // The slice windows are kept by map index, and Fuel is map 0.
    Click(Path(View(), {"Fuel Map", "&Y Slice"}));
    auto* slice = dynamic_cast<qyr::editors::TMapSliceForm*>(qyr::model::MapSliceForm()[0]);
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(slice->windowTitle(), "Fuel slice of y axis");
    Click(Path(View(), {"Fuel Map", "&X Slice"}));
    // The same object as before: the x entry turns the slice that is open and changes its title.
    // The work area therefore holds three windows, namely notes, parameters and one slice.
    EXPECT_EQ(qyr::model::MapSliceForm()[0], slice);
    EXPECT_EQ(slice->windowTitle(), "Fuel slice of x axis");
    EXPECT_EQ(form->MdiArea()->subWindowList().size(), 3);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The main window's shortcuts reach it while a map table in the work area has the keyboard.
TEST_F(TMainFormViewMenu, MainWindowShortcutsWorkWhileAMapTableHasTheFocus)
{
    OneRegion();
    cal.Image();
    form->SetViewWindows(nullptr);
    form->BuildViewMenu();
    form->show();
    // Keyboard focus and window shortcuts work only in the active window, and a test cannot count
    // on the desktop to activate it.
    QApplication::setActiveWindow(form.get());
    Click(Path(View(), {"Fuel Map", "&Table"}));
    auto* map = dynamic_cast<qyr::editors::TMapForm*>(qyr::model::MapForm()[0]);
    ASSERT_NE(map, nullptr);
    QWidget* grid = map->findChild<QWidget*>("MapGrid");
    ASSERT_NE(grid, nullptr);
    // The point of the test is a key press that arrives at the grid, so the focus is set there and
    // confirmed before the key is sent.
    grid->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), grid);
    // Only whether the shortcut fires: the command itself is not run.
    QAction* checkAll = form->Item("CheckAllFiles");
    checkAll->setShortcut(QKeySequence(QStringLiteral("Shift+F7")));
    QAction* connect = form->Item("AutoConnect");
    // Takes this action out of the running. If two active actions shared a key, Qt would report it
    // as ambiguous and trigger neither of them.
    connect->setShortcut(QKeySequence());
    QSignalSpy fired(checkAll, &QAction::triggered);
    // Sent to the grid, not to the main window, so the shortcut has to win over the grid's own key
    // handling.
    QTest::keyClick(grid, Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_EQ(fired.count(), 1);
}

// Every editing window the View menu opens in the active main window has its grid in focus,
// on its current cell, so that what the user types at once lands in it.
TEST_F(TMainFormViewMenu, EveryEditingWindowOpensWithItsGridInFocus)
{
    OneRegion();
    cal.Image();
    form->SetViewWindows(nullptr);
    form->BuildViewMenu();
    form->show();
    QApplication::setActiveWindow(form.get());
    // Without an active window no widget would report the focus, and every case below would fail
    // for that reason.
    ASSERT_EQ(QApplication::activeWindow(), form.get());
    const QMenu* options = form->menuBar()->actions()[3]->menu();
    const struct
    {
        // The actions are looked up once, before any click. They stay usable because nothing in
        // this test builds the menu again.
        QAction* entry;
        const char* grid;
    } cases[] = {
        {Path(View(), {"A Table", "&Table"}), "TableGrid"},
        {Path(View(), {"Fuel Map", "&Table"}), "MapGrid"},
        {Path(View(), {"b Table", "&Table"}), "TableGrid"},
        {Path(View(), {"Lambda Log", "Log"}), "MapGrid"},
        {Path(View(), {"Lambda Log", "Target"}), "MapGrid"},
        {Entry(options, "&Full list"), "OptionGrid"},
        {Entry(options, "&List selection"), "ScalarGrid"},
    };
    // The grid itself, or the in-place editor it shows over its current cell.
    const auto focusIn = [](QWidget* grid) {
        // An editor placed over the current cell is a descendant of the grid, and typing into it
        // reaches that cell, so it counts as well.
        QWidget* focus = QApplication::focusWidget();
        return focus && (focus == grid || grid->isAncestorOf(focus));
    };
    // The grid of the first case, A Table, kept so that the same window can be checked again after
    // the others have covered it.
    QWidget* firstGrid = nullptr;
    for (const auto& c : cases) {
        ASSERT_NE(c.entry, nullptr) << c.grid;
        Click(c.entry);
        // The window just opened is expected to be the active one, so its grid is searched for
        // there by object name.
        QMdiSubWindow* frame = form->MdiArea()->activeSubWindow();
        ASSERT_NE(frame, nullptr) << Text(c.entry);
        QWidget* grid = frame->widget()->findChild<QWidget*>(QLatin1String(c.grid));
        ASSERT_NE(grid, nullptr) << c.grid;
        EXPECT_TRUE(focusIn(grid))
            << Text(c.entry) << " " << c.grid << ": the focus is on "
            << (QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName())
                                            : "nothing");
        if (!firstGrid)
            firstGrid = grid;
    }
    // Brought to the front again, by its View entry or a click on its title bar, a window
    // gives its grid the keys.
    Click(cases[0].entry);
    EXPECT_TRUE(focusIn(firstGrid));
    // The list is in order of creation by default, so position 1 is the second window opened, the
    // table of the Fuel map.
    QMdiSubWindow* map = form->MdiArea()->subWindowList().at(1);
    form->MdiArea()->setActiveSubWindow(map);
    EXPECT_TRUE(focusIn(map->widget()->findChild<QWidget*>(QStringLiteral("MapGrid"))));
}

// A table view opens as wide as its cells, and inside the work area: placed where it fits at
// that size, never past the area's edge under the side bar; one wider than the area takes the
// area's width and scrolls its cells.
TEST_F(TMainFormViewMenu, TableViewsOpenWithEveryCellInsideTheWorkArea)
{
    // At 40 pixels a cell these need 440, 480, 1200 and 1600 pixels. Forty cannot fit in a main
    // window 1280 wide, so at least one case has to scroll.
    const struct
    {
        const char* name;
        int cells;
    } tables[] = {{"Eleven", 11}, {"Twelve", 12}, {"Thirty", 30}, {"Forty", 40}};
    for (const auto& t : tables)
        cal.AddTable(t.name, fixture::Byte(0, 16), t.cells);
    cal.Image();
    form->SetViewWindows(nullptr);
    form->resize(1280, 900);
    form->BuildViewMenu();
    form->show();
    QApplication::setActiveWindow(form.get());
    // Measured after show, when the layout has its final sizes. The subwindows are children of
    // this viewport, so their geometry uses the same coordinates and can be compared directly.
    const QRect area = form->MdiArea()->viewport()->rect();
    for (const auto& t : tables) {
        Click(Path(View(), {std::string(t.name) + " Table", "&Table"}));
        QMdiSubWindow* frame = form->MdiArea()->activeSubWindow();
        ASSERT_NE(frame, nullptr) << t.name;
        // Delivers layout and resize events that are still queued, so that the sizes read below
        // are the settled ones.
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(area.contains(frame->geometry()))
            << t.name << " at " << frame->x() << "," << frame->y() << " " << frame->width()
            << " wide, in " << area.width();
        auto* grid = frame->widget()->findChild<QAbstractScrollArea*>("TableGrid");
        ASSERT_NE(grid, nullptr);
        // The cells plus the frame's left and right borders must fit the width of the area. The
        // borders are the difference between the frame and the widget inside it.
        const bool fits =
            40 * t.cells + (frame->width() - frame->widget()->width()) <= area.width();
        if (fits) {
            EXPECT_EQ(grid->viewport()->width(), 40 * t.cells) << t.name;
        }
        // Checked in both directions: no scroll bar when the cells fit, and a visible one when
        // they do not.
        EXPECT_EQ(grid->horizontalScrollBar()->isVisible(), !fits) << t.name;
    }
    qyr::ui::test::WriteScreenshot(*form, "TableViewsInTheWorkArea");
}

TEST_F(TMainFormViewMenu, AxesFromMissingOptionsAreRefusedOrWarnedAbout)
{
    cal.AddOption("Idle", fixture::Byte(0, 1));
    // The step, 0, names the one option there is, so the start alone makes this map undefined.
    cal.AddMap(AxisMap(1, 5, 0));      // start and step from options: 5 is past the list
    cal.AddTable(AxisTable(1, -1, 0)); // names no option
    form->BuildViewMenu();

    for (const char* entry : {"&Table", "&Graph", "&Y Slice", "&X Slice"}) {
        // Clears the box of the previous entry, so that exactly one box for each click can be
        // required.
        boxes.Clear();
        Click(Path(View(), {"M Map", entry}));
        ASSERT_EQ(boxes.Boxes().size(), 1u) << entry;
        EXPECT_EQ(boxes.Boxes()[0].text, "This map has option parameters undefined");
        EXPECT_EQ(boxes.Boxes()[0].caption, "Unable to draw View");
        EXPECT_EQ(boxes.Boxes()[0].icon, MsgIcon::None);
    }
    EXPECT_TRUE(windows->calls.empty()) << "no map window opens";

    boxes.Clear();
    // The table's graph is refused like a map view, but with its own text and caption and an error
    // icon. The table view further down only warns and then opens.
    Click(Path(View(), {"T Table", "&Graph"}));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "This table has option parameters undefined");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Unable to draw graph View");
    EXPECT_EQ(boxes.Boxes()[0].icon, MsgIcon::Error);
    EXPECT_TRUE(windows->calls.empty());

    boxes.Clear();
    Click(Path(View(), {"T Table", "&Table"}));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Table axis uses unspecified options");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Table not fully defined");
    EXPECT_EQ(boxes.Boxes()[0].icon, MsgIcon::Warning);
    EXPECT_EQ(windows->calls, (std::vector<std::string>{"open Table 0"}))
        << "the table view opens anyway";
}

TEST_F(TMainFormViewMenu, EntriesForItemsThatAreNotThereDoNothing)
{
    OneRegion();
    form->BuildViewMenu();
    // Belongs to no menu. Calling the handlers directly with it tests their own range check for
    // tags that a built menu would not hold.
    QAction stray;
    const struct
    {
        // One definition gives three tables, two maps, one log and one region, so tags 3, 2 and 1
        // are the first ones past each list. The others lie further out or below zero.
        void (TMainForm::*handler)(QAction*);
        int tag;
    } cases[] = {
        {&TMainForm::ViewTableClick, 128},    {&TMainForm::ViewTableClick, 200},
        {&TMainForm::ViewTableGraphClick, 3}, {&TMainForm::ViewTableClick, -1},
        {&TMainForm::ViewMapTableClick, 2},   {&TMainForm::ViewMapGraphClick, 31},
        {&TMainForm::ViewYSliceClick, -4},    {&TMainForm::ViewLogClick, 1},
        {&TMainForm::ViewTargetClick, 32},    {&TMainForm::ViewRegionOptionsClick, 1},
    };
    for (const auto& c : cases) {
        SetItemTag(&stray, c.tag);
        (form.get()->*c.handler)(&stray);
    }
    // Such a tag is ignored silently: no window call and no message box.
    EXPECT_TRUE(windows->calls.empty());
    EXPECT_TRUE(boxes.Boxes().empty());

    // An entry kept from a definition that had more tables, after a reload with fewer.
    QAction* cTable = Path(View(), {"c Table", "&Table"});
    // The menu is not rebuilt, so the entry keeps tag 2 while only tables 0 and 1 remain. The
    // handler must compare the tag with the current count at the time of the click.
    cal.d->SetTableCount(2);
    Click(cTable);
    EXPECT_TRUE(windows->calls.empty());
}

TEST_F(TMainFormViewMenu, DashboardsWizardsAndTelemetryComeFromTheirSources)
{
    {
        // Each value name under this key becomes a dashboard caption. The block ends before the
        // menu is built, so the registry object is gone by the time the form reads the store.
        RegFunc registry(BaseKey);
        std::string file = "race.dsh";
        registry.ReadWriteString("ECU\\ECU TEST\\V1.00\\Dash", "Race", true, &file);
        registry.ReadWriteString("ECU\\ECU TEST\\V1.00\\Dash", "Road & track", true, &file);
    }
    windows->telemetry = true;
    windows->wizards = {"Injectors", "Throttle"};
    cal.AddTable("b", fixture::Byte(0, 16), 4);
    // Dashboards come first, above the tables, and Wizards last, below Notes. Both lists keep
    // their names in submenus.
    form->BuildViewMenu();

    EXPECT_EQ(Captions(View()),
              (std::vector<std::string>{"&Dashboards", "b Table", "&Internal logging...",
                                        "&Telemetry Setup...", "&Notes", "&Wizards"}));
    EXPECT_EQ(Captions(Entry(View(), "&Dashboards")->menu()),
              (std::vector<std::string>{"Race", "Road & track"}));
    EXPECT_FALSE(Path(View(), {"&Wizards", "Throttle"})->isEnabled());

    for (auto path : {std::initializer_list<std::string>{"&Dashboards", "Road & track"},
                      {"&Wizards", "Throttle"},
                      {"&Telemetry Setup..."}})
        Click(Path(View(), path));
    // Dashboards and wizards are told apart by name, not by number: the index is 0 even for
    // "Throttle", the second wizard.
    EXPECT_EQ(windows->calls,
              (std::vector<std::string>{"open Dashboard 0 Road & track", "open Wizard 0 Throttle",
                                        "open Telemetry 0"}));

    // A user menu that holds the telemetry set-up replaces the entry.
    userMenus->menus = {{"Mine", {"Telemetry Setup"}}};
    form->BuildViewMenu();
    EXPECT_EQ(Entry(View(), "&Telemetry Setup..."), nullptr);
}

TEST_F(TMainFormViewMenu, ClosingTheCalibrationEmptiesTheViewMenuAndHidesNoFormMenu)
{
    OneRegion();
    // "File" differs from the form's own "&File" only by the ampersand. A search of the bar that
    // ignored it could hide the wrong menu.
    userMenus->menus = {{"Mine", {"x"}}, {"File", {"y"}}};
    {
        // The user menus of the type, as the store lists them: one is named like File.
        qyr::os::Registry registry(store);
        const std::string key = std::string(BaseKey) + "\\Menus3\\ECU TEST";
        registry.OpenKey(key + "\\Mine", true);
        registry.OpenKey(key + "\\File", true);
    }
    form->BuildViewMenu();
    EXPECT_TRUE(userMenus->converted.empty()) << "the type has its key";
    ASSERT_FALSE(View()->actions().isEmpty());
    const std::vector<std::string> before = Bar();
    // The user menus stand between Edit and Options in the order of the list, two of them at
    // positions 3 and 4.
    EXPECT_EQ(std::vector<std::string>(before.begin(), before.begin() + 6),
              (std::vector<std::string>{"&File", "&ECU", "E&dit", "Mine", "File", "Options"}));

    form->HideUserMenus();
    EXPECT_TRUE(View()->actions().isEmpty());
    const std::vector<std::string> after = Bar();
    // The View item follows Edit directly again, so Options has left the bar together with the
    // user menus.
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 4),
              (std::vector<std::string>{"&File", "&ECU", "E&dit", "&View"}));
    EXPECT_TRUE(form->Menu("FileMenu")->menuAction()->isVisible());
    // Every item taken for the View, user and Options menus is back in the pool, and the data
    // attached to the user menus is released.
    EXPECT_EQ(form->MenuPool().InUse(), 0);
    EXPECT_EQ(form->MenuPool().HolderCount(), 0);
}

TEST_F(TMainFormViewMenu, OpenCloseCyclesReuseThePooledItems)
{
    OneRegion();
    userMenus->menus = {{"Mine", {"x", "y"}}};
    // One full cycle first, so that the pool has created all the items this definition needs
    // before the number is noted.
    form->BuildViewMenu();
    form->HideUserMenus();
    const int created = form->MenuPool().Created();
    // Makes sure the count means something: the three tables take three items each and the two
    // maps five each, 19 in all before the log and the rest.
    ASSERT_GT(created, 20);
    const std::vector<std::string> bar = Bar();
    for (int cycle = 0; cycle < 50; ++cycle) {
        form->BuildViewMenu();
        // Three tables, two maps, one log, internal logging and Notes.
        ASSERT_EQ(Captions(View()).size(), 8u) << cycle;
        form->HideUserMenus();
        // A growing number here would mean that items are not reused and that the pool would run
        // out after enough openings.
        ASSERT_EQ(form->MenuPool().Created(), created) << cycle;
        ASSERT_EQ(form->MenuPool().InUse(), 0) << cycle;
    }
    EXPECT_EQ(Bar(), bar);
}

TEST_F(TMainFormViewMenu, AnExhaustedPoolLeavesOutTheEntriesBuiltLast)
{
    cal.AddTable("b", fixture::Byte(0, 16), 4);
    cal.AddTable("A", fixture::Byte(0, 16), 4);
    // The user menus take all but four items: enough for "b Table" with its two entries, then
    // "A Table" alone, sorted before it.
    userMenus->extraItems = MenuItemPool::Capacity - 4;
    form->BuildViewMenu();
    EXPECT_EQ(Captions(View()), (std::vector<std::string>{"A Table", "b Table"}));
    // It got the last item of the pool, so nothing was left for its own Table and Graph entries,
    // nor for internal logging and Notes.
    EXPECT_EQ(Entry(View(), "A Table")->menu(), nullptr);
    EXPECT_EQ(Captions(Entry(View(), "b Table")->menu()),
              (std::vector<std::string>{"&Table", "&Graph"}));
    EXPECT_EQ(form->NextPooledMenuItem(), nullptr) << "the 1025th item";

    userMenus->extraItems = 0;
    // The shortage does not last: a new build first gives back what the previous one took, the
    // extra items included.
    form->BuildViewMenu();
    EXPECT_EQ(Captions(View()),
              (std::vector<std::string>{"A Table", "b Table", "&Internal logging...", "&Notes"}));
}

TEST_F(TMainFormViewMenu, UserMenusAreBuiltUnlessDisabledAndOnlyForAnEcuType)
{
    OneRegion();
    userMenus->menus = {{"Mine", {"Fuel map"}}};
    // setChecked changes the mark without emitting triggered, so the menu is built explicitly in
    // the next line.
    form->Item("DisableMenu")->setChecked(true);
    form->BuildViewMenu();
    EXPECT_TRUE(userMenus->keys.empty());
    EXPECT_EQ(userMenus->converted, (std::vector<std::string>{"ECU TEST"}))
        << "the older layout is converted all the same";
    userMenus->converted.clear();
    // The user item "Fuel map" would replace this entry, but with user menus disabled it does not
    // exist, so the entry stays.
    EXPECT_NE(Entry(View(), "Fuel Map"), nullptr);
    EXPECT_EQ(Bar()[3], "Options");

    form->Item("DisableMenu")->setChecked(false);
    // An identity of zeros stands for no ECU type. Neither the conversion nor the builder is
    // called, while the View menu is still built from the definition.
    form->State().EcuIdentity.fill(0);
    form->BuildViewMenu();
    EXPECT_TRUE(userMenus->keys.empty()) << "no type: no key below the user menus' root";
    EXPECT_TRUE(userMenus->converted.empty());
    EXPECT_FALSE(View()->actions().isEmpty());
}

TEST_F(TMainFormViewMenu, DisableHidesTheUserMenusAndFileMenusLeaveThemHidden)
{
    OneRegion();
    userMenus->menus = {{"Mine", {"x"}}};
    {
        qyr::os::Registry registry(store);
        registry.OpenKey(std::string(BaseKey) + "\\Menus3\\ECU TEST\\Mine", true);
    }
    form->BuildViewMenu();
    form->EnableFileMenus();
    // True only if "Mine" is in the bar and visible, so a menu that was removed and one that is
    // merely hidden give the same answer.
    auto shown = [this] {
        for (const QAction* item : form->menuBar()->actions())
            if (Text(item) == "Mine" && item->isVisible())
                return true;
        return false;
    };
    ASSERT_TRUE(shown());

    // The item has its new check mark when its handler runs.
    form->Item("DisableMenu")->trigger();
    ASSERT_TRUE(form->Item("DisableMenu")->isChecked());
    EXPECT_FALSE(shown());
    // Enabling the file menus again must respect the check mark and not bring the user menu back.
    form->EnableFileMenus();
    EXPECT_FALSE(shown());
    EXPECT_NE(Entry(View(), "Fuel Map"), nullptr) << "the View menu is built again";

    form->Item("DisableMenu")->trigger();
    EXPECT_TRUE(shown());
}

TEST_F(TMainFormViewMenu, OnlyADashKeyWithValuesGivesTheDashboardsMenuAtTheTop)
{
    OneRegion();
    const std::string dash = "ECU\\ECU TEST\\V1.00\\Dash";
    {
        qyr::os::Registry registry(store);
        // The key exists but has no values, which gives no Dashboards entry, the same as having no
        // key.
        registry.OpenKey(std::string(BaseKey) + "\\" + dash, true);
    }
    form->BuildViewMenu();
    EXPECT_EQ(Entry(View(), "&Dashboards"), nullptr);

    {
        RegFunc registry(BaseKey);
        std::string file = "x.dsh";
        for (const char* name : {"Race", "Road", "Wet"})
            registry.ReadWriteString(dash, name, true, &file);
    }
    form->BuildViewMenu();
    // Position 0 is read next, so an empty menu has to stop the test here.
    ASSERT_FALSE(View()->actions().isEmpty());
    EXPECT_EQ(Text(View()->actions()[0]), "&Dashboards");
    EXPECT_EQ(Captions(View()->actions()[0]->menu()),
              (std::vector<std::string>{"Race", "Road", "Wet"}));
}

// A table view that is a window, as the editors' are.
class WidgetTableView : public QWidget, public TableView
{
public:
    // The view functions do nothing, since the test is about finding, showing and closing the
    // window, not about its contents.
    void InvalidateTableGrid() override {}
    void Refresh() override {}
    void Rebuild() override {}
};

// The same for option windows: a plain widget that can be entered in the list of option views.
class WidgetOptionView : public QWidget, public OptionView
{
public:
    void RefreshOption(int) override {}
    void RefreshUserScaled() override {}
};

TEST(ViewWindows, TheProgramsOwnFindsOpenWindowsInTheWindowTables)
{
    qyr::shell::ProgramState state(qyr::model::CurrentCalibration(),
                                   qyr::model::CompareCalibration(), qyr::services::Hosts());
    auto windows = MakeShellViewWindows(state);
    // Declared before the block with the registrations, so the widgets outlive the entries that
    // point to them.
    WidgetTableView table;
    WidgetOptionView first;
    WidgetOptionView second;
    EXPECT_FALSE(windows->IsOpen(ViewWindow::Table, 2));
    EXPECT_FALSE(windows->IsOpen(ViewWindow::AllOptions, 0));
    {
        // Puts the widget at place 2 of the table windows for as long as this object lives. The
        // end of the block takes it out again, which the check after the block relies on.
        ViewRegistration<TableView> entry(TableForm(), 2, &table);
        ViewRegistration<OptionView> one(OptionForms(), &first);
        ViewRegistration<OptionView> two(OptionForms(), &second);
        EXPECT_TRUE(windows->IsOpen(ViewWindow::Table, 2));
        // A window counts only for its own index and kind. Index 500 lies past the table and gives
        // false instead of reading beyond it.
        EXPECT_FALSE(windows->IsOpen(ViewWindow::Table, 1));
        EXPECT_FALSE(windows->IsOpen(ViewWindow::TableGraph, 2));
        EXPECT_FALSE(windows->IsOpen(ViewWindow::Table, 500)) << "past the table";
        EXPECT_TRUE(windows->IsOpen(ViewWindow::AllOptions, 0));

        // Minimized on purpose: bringing a window back must undo that state as well as show it.
        table.showMinimized();
        windows->Restore(ViewWindow::Table, 2);
        EXPECT_TRUE(table.isVisible());
        EXPECT_FALSE(table.windowState() & Qt::WindowMinimized);

        // Any option window counts; the first one opened is the one brought back.
        windows->Restore(ViewWindow::AllOptions, 0);
        EXPECT_TRUE(first.isVisible());
        EXPECT_FALSE(second.isVisible());

        // Closing hides the widget but does not delete it. It is a local object here, so deletion
        // would be an error.
        windows->Close(ViewWindow::Table, 2);
        EXPECT_FALSE(table.isVisible());
    }
    EXPECT_FALSE(windows->IsOpen(ViewWindow::Table, 2));
    EXPECT_FALSE(windows->HasTelemetrySetup());
    EXPECT_TRUE(windows->WizardNames().empty());
}

} // namespace
