// The user menus: their layout and the conversion of the older layouts on a store in memory;
// then the main window offscreen building them from its settings store and running their
// option-group, parameter-group and template entries.
#include "calprog/shell/UserMenus.h"
#include "calprog/editors/tests/TextPage.h"
#include "calprog/files/ZelkTemplate.h"
#include "calprog/setup/TParamForm.h"
#include "calprog/shell/Autohelp.h"
#include "calprog/shell/CustomGenericOPWnd.h"
#include "calprog/shell/EditMenuCommands.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/MenuItemPool.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/TemplateWindows.h"
#include "calprog/shell/tests/ShellTestApp.h"

#include "calprog/model/OptionList.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/Views.h"
#include "calprog/model/WriteServices.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/shell/tests/MainFormFixture.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QStyle>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace qyr::shell;
using namespace qyr::files;
using qyr::os::Registry;
using qyr::os::RegistryValue;
namespace fs = std::filesystem;

using testsupport::TextPage;

namespace {

// Every store path in these tests starts here. The older layouts lie below it as Menus, OptionMenu
// and ParameterMenu, the converted one as Menus3, each followed by the ECU type.
const std::string Base = qyr::model::BaseKey;

// Every key below key with its values, one line each, in the store's order:
// "path: name=value" with integers as numbers.
std::vector<std::string> Dump(Registry& store, const std::string& key,
                              const std::string& shown = "")
{
    // Walks depth first: the key's own line, then its values, then the whole block of each sub
    // key. The path shown is relative to the key the first call was given, so that key appears as
    // "." and its values carry no prefix, while deeper ones read like "Option Groups\G1:
    // MenuOrder=0".
    std::vector<std::string> lines;
    lines.push_back(shown.empty() ? "." : shown);
    for (const std::string& name : store.ValueNames(key)) {
        const auto value = store.ReadValue(key, name);
        // Text is quoted and integers are not, so an expected list tells the integer 0 from the
        // text "0". The value can be dereferenced because its name has just come from the store's
        // own listing of the same key.
        const std::string text = value->kind == qyr::os::RegistryKind::Integer
                                     ? std::to_string(value->AsInteger())
                                     : "\"" + value->AsText() + "\"";
        lines.push_back((shown.empty() ? "" : shown + ": ") + name + "=" + text);
    }
    for (const std::string& name : store.SubKeyNames(key)) {
        const auto below =
            Dump(store, key + "\\" + name, shown.empty() ? name : shown + "\\" + name);
        lines.insert(lines.end(), below.begin(), below.end());
    }
    return lines;
}

// Order and kind are read independently of each other. "table__0001" has order 1 although its tag
// is unknown, and "TABLE__00x1" is still a table although its order is no number. A caller that
// needs both must test both optionals.
TEST(UserMenuLayout, ValueNamesCarryTheirOrderAsFourDigitsAfterTheTag)
{
    const struct
    {
        const char* name;
        std::optional<int> order;
        std::optional<MenuEntryKind> kind;
    } cases[] = {
        {"TEMPLATE0007", 7, MenuKindTemplate},
        {"TABLE__0012", 12, MenuKindTable},
        {"MAP____0000", 0, MenuKindMap},
        {"SEPARTR9999", 9999, MenuKindSeparator},
        {"TLMTRY_0003", 3, MenuKindTelemetry},
        {"TABLE__12", 12, MenuKindTable},
        {"TABLE__00x1", std::nullopt, MenuKindTable},
        {"TABLE__", std::nullopt, MenuKindTable},
        // Tags compare case-sensitively.
        {"table__0001", 1, std::nullopt},
        {"MenuOrder", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MenuItemOrder(c.name), c.order) << c.name;
        EXPECT_EQ(ValueKind(c.name), c.kind) << c.name;
    }
    // Writing pads the order to four digits while reading takes fewer: "TABLE__12" is read as 12
    // but would be written as "TABLE__0012".
    EXPECT_EQ(MenuValueName(MenuTag::Template, 7), "TEMPLATE0007");
    EXPECT_EQ(MenuValueName(MenuTag::Table, 12), "TABLE__0012");
    EXPECT_TRUE(IsMenuKeyValue("Hidden"));
    EXPECT_FALSE(IsMenuKeyValue("hidden")) << "value names of the key compare case-sensitively";
}

// Each case builds old keys, converts them and compares a full dump, so a value written in excess
// fails the test just as a lacking one does. The expected lines follow the store's listing, values
// before sub keys, which is why MAP____0001 may stand ahead of TABLE__0000.
TEST(UserMenuLayout, OldMenusAndGroupsAreConvertedWithTheirOrders)
{
    const std::string old = Base + "\\Menus\\T";
    const std::string oldOptions = Base + "\\OptionMenu\\T";
    const std::string oldParams = Base + "\\ParameterMenu\\T";
    const struct
    {
        const char* name;
        std::function<void(Registry&)> setUp;
        bool met;
        std::vector<std::string> converted;
    } cases[] = {
        {"nothing old", [](Registry&) {}, false, {"."}},
        {"one old menu",
         [&](Registry& s) {
             // In the old layout an entry is a key, and the end of its name tells the kind. The
             // orders come from the store's listing, not from the order of creation: "Boost table"
             // is listed first and becomes TABLE__0000="Boost", then "Fuel map" becomes
             // MAP____0001="Fuel".
             s.OpenKey(old + "\\M1\\Fuel map", true);
             s.OpenKey(old + "\\M1\\Boost table", true);
         },
         true,
         {".", "M1", "M1: MAP____0001=\"Fuel\"", "M1: MenuOrder=0", "M1: MenuType=0",
          "M1: TABLE__0000=\"Boost\""}},
        {"a hidden option group only",
         [&](Registry& s) {
             // Old groups had no menu above them, so the conversion makes one, "Option Groups", a
             // plain menu of type 0 with the group of type 1 inside. The Hidden value of 1 goes
             // along with the group, and its option keys become numbered values, Boost 0 and Idle
             // 1.
             s.WriteValue(oldOptions + "\\G1", "Hidden", RegistryValue::Integer(1));
             s.OpenKey(oldOptions + "\\G1\\Idle", true);
             s.OpenKey(oldOptions + "\\G1\\Boost", true);
         },
         true,
         {".", "Option Groups", "Option Groups: MenuOrder=0", "Option Groups: MenuType=0",
          "Option Groups\\G1", "Option Groups\\G1: Hidden=1", "Option Groups\\G1: MenuOrder=0",
          "Option Groups\\G1: MenuType=1", "Option Groups\\G1: OPTION_0000=\"Boost\"",
          "Option Groups\\G1: OPTION_0001=\"Idle\""}},
        {"option and parameter groups",
         [&](Registry& s) {
             s.OpenKey(oldOptions + "\\G1", true);
             // A Hidden value of 0 is not carried over: the converted P1 has no Hidden line. G1
             // has no options, yet its key is still made. The two collecting menus are numbered
             // one after the other, Option Groups 0 and Param Groups 1.
             s.WriteValue(oldParams + "\\P1", "Hidden", RegistryValue::Integer(0));
             s.OpenKey(oldParams + "\\P1\\rpm", true);
         },
         true,
         {".", "Option Groups", "Option Groups: MenuOrder=0", "Option Groups: MenuType=0",
          "Option Groups\\G1", "Option Groups\\G1: MenuOrder=0", "Option Groups\\G1: MenuType=1",
          "Param Groups", "Param Groups: MenuOrder=1", "Param Groups: MenuType=0",
          "Param Groups\\P1", "Param Groups\\P1: MenuOrder=0", "Param Groups\\P1: MenuType=2",
          "Param Groups\\P1: PARAM__0000=\"rpm\""}},
        {"menus before groups, names too short for their suffix",
         [&](Registry& s) {
             // "p" and "tab" are shorter than the suffix that would be cut from them and make no
             // values, but they still use up their numbers: "x table" is the third key listed and
             // becomes TABLE__0002. The menus A and B take the orders 0 and 1, so the collecting
             // menu of the parameter groups gets 2.
             s.OpenKey(old + "\\A\\p", true);
             s.OpenKey(old + "\\A\\tab", true);
             s.OpenKey(old + "\\A\\x table", true);
             s.OpenKey(old + "\\B", true);
             s.OpenKey(oldParams + "\\P1", true);
         },
         true,
         {".", "A", "A: MenuOrder=0", "A: MenuType=0", "A: TABLE__0002=\"x\"", "B",
          "B: MenuOrder=1", "B: MenuType=0", "Param Groups", "Param Groups: MenuOrder=2",
          "Param Groups: MenuType=0", "Param Groups\\P1", "Param Groups\\P1: MenuOrder=0",
          "Param Groups\\P1: MenuType=2"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The running number gives each case a store name of its own, so no case starts from keys
        // that a previous one made.
        Registry store("memory:usermenulayout" + std::to_string(n++));
        c.setUp(store);
        // Taken before the conversion, because in the cases without old menus this key must not
        // come into being either: the comparison afterwards catches a deleted key as well as one
        // made by looking for it.
        const bool wasOld = store.KeyExists(old);
        EXPECT_EQ(ConvertOldMenus(store, "T"), c.met) << c.name;
        // The new key must exist even when there was nothing to convert and the return value is
        // false. It is asserted so that the dump is not taken from a key that is not there.
        ASSERT_TRUE(store.KeyExists(Base + "\\Menus3\\T")) << c.name;
        EXPECT_EQ(Dump(store, Base + "\\Menus3\\T"), c.converted) << c.name;
        EXPECT_EQ(store.KeyExists(old), wasOld) << "the old keys stay: " << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// The main window.

std::string Text(const QAction* item)
{
    // A null item gets a text of its own, so a failed comparison prints something readable instead
    // of crashing.
    return item ? qyr::ui::FromQString(item->text()) : std::string("<none>");
}

std::vector<std::string> Captions(const QWidget* menu)
{
    std::vector<std::string> out;
    // A null menu gives the same empty list as a menu without entries. A test expecting no
    // captions therefore has to check separately that the item or menu exists.
    if (menu) {
        for (const QAction* item : menu->actions())
            out.push_back(Text(item));
    }
    return out;
}

QAction* Entry(const QWidget* menu, const std::string& caption)
{
    // Accepting null lets lookups be chained down a path of menus, as the nesting test does.
    // Captions are compared exactly, with their ampersands and letter case, and the first match
    // wins.
    if (!menu)
        return nullptr;
    for (QAction* item : menu->actions()) {
        if (Text(item) == caption)
            return item;
    }
    return nullptr;
}

// Runs nothing but counts the template runs: each run closes the windows first.
class RecordingTemplateWindows : public TemplateWindows
{
public:
    int ClientWidth() const override { return 800; }
    int ClientHeight() const override { return 600; }
    void Close(char, int, const qyr::model::Ini<qyr::model::Stdcom>*) override { ++closes; }
    TemplateWindowId Open(const TemplateType& entry,
                          const qyr::model::Ini<qyr::model::Stdcom>*) override
    {
        // The kinds of the opened entries are strung together, so the text gives their number and
        // their order: "NN" means that two entries of kind N have been opened since the object was
        // made.
        opened += entry.kind;
        return NoTemplateWindow;
    }
    bool Place(TemplateWindowId, const PixelBounds&) override { return false; }
    void SetWindowState(TemplateWindowId, uint8_t) override {}
    bool AddParameterRow(TemplateWindowId, const TemplateType&) override { return false; }
    bool AddScalarRow(TemplateWindowId, int) override { return false; }
    bool StatusWindowOpen() const override { return false; }
    BackgroundLoad BackgroundLoadState() const override { return BackgroundLoad::None; }
    std::vector<TemplateType> OpenEntries(const qyr::model::Ini<qyr::model::Stdcom>*) const override
    {
        return {};
    }

    int closes = 0;
    std::string opened;
};

class TMainFormUserMenus : public MainFormFixture
{
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        // The menu key is named by the ECU type, which is the identity without the version at its
        // end: "ECU TESTV1.00" less "V1.00" leaves the "ECU TEST" used by Root(). Identity and
        // version have to be set together for the paths to match.
        SetIdentity("ECU TESTV1.00");
        cal.d->SetEcuVersion("V1.00");
        // This is the store the main window reads its menus from, so whatever a test writes
        // through this object is found by the next BuildViewMenu. A change made after the build
        // shows only after another one.
        store = std::make_unique<Registry>(Registry::DefaultPath());
    }
    void TearDown() override
    {
        // A hook set by a test captures that test's locals by reference. They are gone by the time
        // TearDown runs, so the hook must be dropped before anything can open a file dialog again.
        qyr::ui::SetFileDialogHook(nullptr);
        store.reset();
        MainFormFixture::TearDown();
    }

    void SetIdentity(const std::string& identity)
    {
        // Cleared first so that a shorter identity leaves no tail of a longer one behind. The copy
        // has no bound of its own: the identity must fit into the array.
        form->State().EcuIdentity.fill(0);
        std::copy(identity.begin(), identity.end(), form->State().EcuIdentity.begin());
    }
    // A key of the type's menus with its type and order.
    std::string Key(const std::string& path, int type, int order)
    {
        // The path is relative to the type's key, and the full key is returned for use with
        // Value(). Calling this for a key that exists only rewrites its type and order; its other
        // values stay, which lets a test add to a group made earlier.
        const std::string key = Root() + "\\" + path;
        store->WriteValue(key, MenuTypeValue, RegistryValue::Integer(type));
        store->WriteValue(key, MenuOrderValue, RegistryValue::Integer(order));
        return key;
    }
    void Value(const std::string& key, const std::string& name, const std::string& data)
    {
        store->WriteValue(key, name, RegistryValue::Text(data));
    }
    static std::string Root() { return Base + "\\Menus3\\ECU TEST"; }

    std::vector<std::string> Bar()
    {
        std::vector<std::string> out;
        for (const QAction* item : form->menuBar()->actions())
            out.push_back(Text(item));
        return out;
    }
    QAction* BarItem(const std::string& caption) { return Entry(form->menuBar(), caption); }
    const MenuHolder* HolderOf(const QAction* item)
    {
        return dynamic_cast<const MenuHolder*>(form->MenuPool().Holder(item));
    }

    writes::Calibration cal;
    std::unique_ptr<Registry> store;
};

// A definition with tables b and A, maps Fuel and ignition, an extended log, one option and
// one parameter.
void SmallDefinition(writes::Calibration& cal)
{
    // The definition's order, b before A and Fuel before ignition, is neither alphabetical nor
    // that of the letter case, so tests can tell which order a menu follows. No parameter is added
    // here: tests that need one set it themselves.
    cal.AddTable("b", fixture::Byte(0, 16), 4);
    cal.AddTable("A", fixture::Byte(0, 20), 4);
    cal.AddMap("Fuel", fixture::Byte(0, 32), 2, 2);
    cal.AddMap("ignition", fixture::Byte(0, 64), 2, 2);
    cal.d->SetLogCount(1);
    cal.d->SetLog(0, fixture::MakeLog("Lambda", 0, true));
    cal.AddOption("Idle", fixture::Byte(0, 1));
}

TEST_F(TMainFormUserMenus, MenusAreBuiltByOrderWithEveryKindOfEntry)
{
    SmallDefinition(cal);
    // The store lists keys and values without regard to case, which is not their order.
    const std::string tuning = Key("Tuning", MenuKindMenu, 1);
    Key("Zed", MenuKindOptionGroup, 0);
    Value(Root() + "\\Zed", "OPTION_0000", "idle");
    const std::string hidden = Key("Hidden menu", MenuKindMenu, 2);
    store->WriteValue(hidden, HiddenValue, RegistryValue::Integer(1));
    const std::string shown = Key("Shown", MenuKindMenu, 3);
    store->WriteValue(shown, HiddenValue, RegistryValue::Integer(0));
    // Type 5 is none of the kinds a key can have, and the next key has no type at all. Order 0
    // would put "Bad type" on the bar next to Zed, inside the stretch compared below, so an entry
    // made for it would be noticed.
    Key("Bad type", 5, 0);
    store->OpenKey(Root() + "\\No type", true);

    // Sub keys and values of one menu share one numbering. "Idle group" and TABLE__0001 both have
    // order 1, where the sub key goes first, and "Revs" with order 10 must follow LOG____0009,
    // which holds only if orders are compared as numbers.
    Key("Tuning\\Later", MenuKindMenu, 3);
    Key("Tuning\\Idle group", MenuKindOptionGroup, 1);
    Key("Tuning\\Revs", MenuKindParamGroup, 10);
    // The stored name is only a key for the lookup: "FUEL" finds the map Fuel, and the caption
    // takes the definition's spelling, "Fuel map". In the same way "lambda" becomes "Lambda log".
    Value(tuning, "MAP____0000", "FUEL");
    Value(tuning, "TABLE__0001", "b");
    Value(tuning, "SEPARTR0002", "Separator");
    Value(tuning, "TABLE__0002", "missing");
    // The caption of a template is its file name cut at the first dot and without the folder:
    // "/somewhere/my.tpl.ztp" gives "my". The file need not exist for the entry to be built.
    Value(tuning, "TEMPLATE0004", "/somewhere/my.tpl.ztp");
    Value(tuning, "NOTES__0005", "Notes");
    Value(tuning, "WIZARD_0006", "Setup");
    Value(tuning, "INTLOG_0007", "Internal logging");
    Value(tuning, "TLMTRY_0008", "Telemetry Setup");
    Value(tuning, "LOG____0009", "lambda");
    // This value and the next make no entry. An option has its place in an option group and not in
    // a plain menu, and a map value that is an integer has no name to look up. The list of
    // captions below must therefore end with Revs.
    Value(tuning, "OPTION_0011", "Idle");
    store->WriteValue(tuning, "MAP____0012", RegistryValue::Integer(1));
    const std::string empty = Key("Tuning\\Later\\Empty", MenuKindMenu, 0);
    Value(empty, "TABLE__0000", "nope");
    Value(empty, "TABLE__0001", "gone");

    form->BuildViewMenu();
    const std::vector<std::string> bar = Bar();
    // Checked before the slice is taken, because iterators past the end of the vector would be
    // undefined behaviour.
    ASSERT_GE(bar.size(), 8u);
    // The first three entries of the bar are passed over. The user menus follow by their orders,
    // Zed 0, Tuning 1, Hidden menu 2 and Shown 3, and stand ahead of Options. A hidden menu is
    // built and keeps its place; it is just not visible.
    EXPECT_EQ(std::vector<std::string>(bar.begin() + 3, bar.begin() + 8),
              (std::vector<std::string>{"Zed", "Tuning", "Hidden menu", "Shown", "Options"}));
    EXPECT_FALSE(BarItem("Hidden menu")->isVisible());
    EXPECT_TRUE(BarItem("Shown")->isVisible()) << "a Hidden value that is false shows the menu";
    EXPECT_EQ(BarItem("Zed")->menu(), nullptr) << "a top-level group is an entry of the bar";
    EXPECT_TRUE(BarItem("Zed")->icon().isNull()) << "on the bar a picture would hide the caption";

    const QMenu* menu = BarItem("Tuning")->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Captions(menu),
              (std::vector<std::string>{"Fuel map", "Idle group", "b table", "-", "Later", "my",
                                        "Notes", "Setup", "Internal logging", "Telemetry Setup",
                                        "Lambda log", "Revs"}));
    EXPECT_TRUE(Entry(menu, "-")->isSeparator());
    const QMenu* later = Entry(menu, "Later")->menu();
    ASSERT_NE(later, nullptr);
    ASSERT_NE(Entry(later, "Empty"), nullptr);
    // A menu whose values all fail to find their table stays as an entry with nothing in it, so
    // its place in the menu is kept.
    EXPECT_TRUE(Captions(Entry(later, "Empty")->menu()).empty())
        << "values naming tables the definition lacks make no entries";

    // Sub items carry the item's index and wait for the calibration menus to be enabled.
    const QAction* fuel = Entry(menu, "Fuel map");
    EXPECT_EQ(Captions(fuel->menu()),
              (std::vector<std::string>{"&Table", "&Graph", "&Y Slice", "&X Slice"}));
    EXPECT_EQ(Entry(fuel->menu(), "&Graph")->shortcut(), QKeySequence("Ctrl+F"))
        << "the map's name compares ignoring case";
    EXPECT_EQ(ItemTag(Entry(fuel->menu(), "&X Slice")), 0);
    EXPECT_EQ(Captions(Entry(menu, "b table")->menu()),
              (std::vector<std::string>{"&Table", "&Graph"}));
    EXPECT_EQ(Captions(Entry(menu, "Lambda log")->menu()),
              (std::vector<std::string>{"&Log", "&Target"}));

    struct State
    {
        const char* caption;
        bool enabled;
        bool picture;
    };
    // The state straight after the build, before EnableFileMenus: groups, templates and the
    // telemetry entry are disabled, while notes, setup and internal logging can already be used.
    const State states[] = {
        {"Idle group", false, true},       {"Revs", false, true},  {"my", false, true},
        {"Telemetry Setup", false, false}, {"Notes", true, false}, {"Setup", true, true},
        {"Internal logging", true, false},
    };
    for (const State& s : states) {
        const QAction* item = Entry(menu, s.caption);
        EXPECT_EQ(item->isEnabled(), s.enabled) << s.caption;
        EXPECT_EQ(!item->icon().isNull(), s.picture) << s.caption;
    }
    EXPECT_FALSE(Entry(fuel->menu(), "&Table")->isEnabled());
    EXPECT_FALSE(BarItem("Zed")->isEnabled());

    // The View menu leaves out what a user menu shows.
    const QMenu* view = form->Menu("ViewMenu");
    // The View menu spells the kind with a capital letter, "Fuel Map" against the user menu's
    // "Fuel map". As Entry compares exactly, the wrong spelling would make this check pass without
    // testing anything. The ignition map, which no user menu shows, proves that the spelling is
    // right.
    EXPECT_EQ(Entry(view, "Fuel Map"), nullptr);
    EXPECT_NE(Entry(view, "ignition Map"), nullptr);
    EXPECT_EQ(Entry(view, "&Notes"), nullptr);

    // Holders: groups know their key and number; entries their menu's key where they need it.
    EXPECT_EQ(HolderOf(BarItem("Zed"))->Group, 1);
    EXPECT_EQ(HolderOf(Entry(menu, "Idle group"))->Group, 0);
    EXPECT_EQ(HolderOf(Entry(menu, "Idle group"))->KeyPath, tuning + "\\Idle group");
    EXPECT_EQ(HolderOf(Entry(menu, "Revs"))->Group, 0);
    EXPECT_EQ(HolderOf(Entry(menu, "my"))->KeyPath, tuning);
    EXPECT_EQ(HolderOf(Entry(menu, "my"))->Data, "/somewhere/my.tpl.ztp");
    EXPECT_EQ(HolderOf(Entry(menu, "b table"))->KeyPath, "0");
    EXPECT_EQ(HolderOf(Entry(menu, "Lambda log"))->Order, 9);

    form->EnableFileMenus();
    EXPECT_TRUE(Entry(menu, "Idle group")->isEnabled());
    EXPECT_TRUE(Entry(menu, "Telemetry Setup")->isEnabled());
    EXPECT_TRUE(Entry(fuel->menu(), "&Table")->isEnabled());
    EXPECT_TRUE(BarItem("Zed")->isEnabled());

    // A rebuild numbers the groups from 0 again.
    form->HideUserMenus();
    // Hiding the menus empties the pool, so the items and holders fetched so far must not be used
    // after this point. The checks after the rebuild look each entry up again.
    EXPECT_EQ(form->MenuPool().HolderCount(), 0);
    form->BuildViewMenu();
    EXPECT_EQ(HolderOf(BarItem("Zed"))->Group, 1);
    EXPECT_EQ(HolderOf(Entry(BarItem("Tuning")->menu(), "Idle group"))->Group, 0);
    // These are totals of the last build, not running sums: two builds with two option groups and
    // one parameter group still give 2 and 1.
    EXPECT_EQ(form->OptionGroupsBuilt, 2);
    EXPECT_EQ(form->ParamGroupsBuilt, 1);
    EXPECT_TRUE(boxes.Boxes().empty());

    // The picture is for looking at; no check depends on it.
    form->menuBar()->grab().save(QString::fromStdString((folder / "usermenus.png").string()));
}

TEST_F(TMainFormUserMenus, EqualOrdersKeepTheStoresOrderWithSubKeysFirst)
{
    SmallDefinition(cal);
    const std::string menu = Key("M", MenuKindMenu, 0);
    // The key b is made before a, yet a comes first in the menu. Among equal orders the store's
    // listing decides, not the time of creation, and the two keys go before both values of order
    // 1.
    Key("M\\b", MenuKindMenu, 1);
    Key("M\\a", MenuKindMenu, 1);
    Value(menu, "TABLE__0001", "A");
    Value(menu, "MAP____0001", "ignition");
    Value(menu, "SEPARTR0000", "Separator");
    form->BuildViewMenu();
    // The values in the store's order: MAP, SEPARTR, TABLE.
    EXPECT_EQ(Captions(BarItem("M")->menu()),
              (std::vector<std::string>{"-", "a", "b", "ignition map", "A table"}));
    EXPECT_EQ(Entry(Entry(BarItem("M")->menu(), "ignition map")->menu(), "&Graph")->shortcut(),
              QKeySequence("Ctrl+I"));
}

TEST_F(TMainFormUserMenus, NestingStopsSixteenKeysDown)
{
    SmallDefinition(cal);
    std::string path = "L1";
    // Eighteen nested menus are written, more than may be built. Each has a Notes entry, so a
    // level that was made as an item but never filled would be noticed. The path is extended only
    // after its key is written, since it already names the next level.
    for (int depth = 1; depth <= 18; ++depth) {
        const std::string key = Key(path, MenuKindMenu, 0);
        Value(key, "NOTES__0001", "Notes");
        path += "\\L" + std::to_string(depth + 1);
    }
    form->BuildViewMenu();
    int depth = 0;
    // Goes down by name and counts the levels found. The caption for the next step is worked out
    // after the count was raised, so from L1 the loop looks for L2. It ends at the first level
    // that has no further sub menu, which must be exactly the limit.
    for (QAction* item = BarItem("L1"); item;
         item = Entry(item->menu(), "L" + std::to_string(depth + 1))) {
        ++depth;
        ASSERT_NE(item->menu(), nullptr);
        EXPECT_NE(Entry(item->menu(), "Notes"), nullptr) << depth;
    }
    EXPECT_EQ(depth, MaxMenuDepth);
}

TEST_F(TMainFormUserMenus, TypesThatCannotNameAKeyHaveNoMenusAndMakeNoKeys)
{
    SmallDefinition(cal);
    // The type is now "EC\TEST". Used as a key name its backslash would split it into two levels,
    // so the sign of a wrong write is a key "EC" below Menus3.
    SetIdentity("EC\\TESTV1.00");
    form->BuildViewMenu();
    form->EnableFileMenus();
    EXPECT_FALSE(store->KeyExists(Base + "\\Menus3\\EC"));

    // A safe type without menus: the key is made once, empty, and nothing else is written.
    SetIdentity("ECU TESTV1.00");
    form->BuildViewMenu();
    form->EnableFileMenus();
    // The dump covers everything below Menus3, so besides the single empty key for the type it
    // proves that the earlier build with the backslash left nothing anywhere.
    EXPECT_EQ(Dump(*store, Base + "\\Menus3"), (std::vector<std::string>{".", "ECU TEST"}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TMainFormUserMenus, OldMenusAreConvertedOnceWithABox)
{
    SmallDefinition(cal);
    // Making the deepest key is enough, since the keys above it come with it. The menu is Mine,
    // and its one entry is told from the name of the last key.
    store->OpenKey(Base + "\\Menus\\ECU TEST\\Mine\\Fuel map", true);
    form->BuildViewMenu();
    ASSERT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  "This version of QyrPro supports multi-layered menus. Your previous menus are "
                  "obsolete but have been imported into the new menuing system. To re-configure "
                  "your menus select 'Configure | Menu...' from the menu."});
    EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Information);
    ASSERT_NE(BarItem("Mine"), nullptr);
    EXPECT_EQ(Captions(BarItem("Mine")->menu()), std::vector<std::string>{"Fuel map"});
    form->BuildViewMenu();
    EXPECT_EQ(boxes.Boxes().size(), 1u) << "converted once";
}

TEST_F(TMainFormUserMenus, AParameterGroupOpensOneWindowWithItsParameters)
{
    SmallDefinition(cal);
    ParamConst<Stdcom> rpm;
    // A signed byte shown as 0.5 a step from 0.3: -63.7 to 63.8.
    rpm.Com = fixture::Item("rpm", fixture::Byte(0, 0));
    // The raw range of a signed byte is -128 to 127. The low end is -128 * 0.5 + 0.3 = -63.7 and
    // the high end 127 * 0.5 + 0.3 = 63.8. Rounding would give -64 and 64, so the expected -63 and
    // 63 show that the fractions are dropped.
    rpm.Com.Signed = 1;
    rpm.Com.Scale = 0.5f;
    rpm.Com.Offset = 0.3f;
    const int rpmIndex = 0;
    cal.d->SetParamCount(1);
    cal.d->SetParam(rpmIndex, std::make_unique<Param<Stdcom>>(rpm));
    const std::string group = Key("Revs", MenuKindParamGroup, 0);
    Value(group, "PARAM__0000", "RPM");
    Value(group, "PARAM__0001", "nosuch");
    form->BuildViewMenu();
    QAction* entry = BarItem("Revs");
    ASSERT_NE(entry, nullptr);
    // The entry is still disabled because EnableFileMenus has not run, and triggering a disabled
    // QAction does nothing.
    entry->setEnabled(true);

    entry->trigger();
    // The second trigger must find the window already open for this group; the list of forms below
    // still has a single one.
    entry->trigger();
    ASSERT_EQ(qyr::model::ParamForms().size(), 1u);
    auto* window = dynamic_cast<qyr::setup::TParamForm*>(qyr::model::ParamForms()[0]);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->ListName(), "Revs");
    EXPECT_EQ(qyr::ui::FromQString(window->windowTitle()), "Parameters - Revs");
    ASSERT_EQ(window->RowCount(), 1);
    // The starting values differ from the expected ones, so a GetRow that returned true without
    // filling its results could not pass.
    int parameter = -1, display = 0, rate = 0, high = 0, low = 0;
    ASSERT_TRUE(window->GetRow(0, parameter, display, rate, high, low));
    EXPECT_EQ(parameter, rpmIndex);
    EXPECT_EQ(display, qyr::setup::ParamDisplay::Mix);
    EXPECT_EQ(rate, 3);
    EXPECT_EQ(high, 63) << "cut toward zero";
    EXPECT_EQ(low, -63) << "cut toward zero";
    window->grab().save(QString::fromStdString((folder / "paramgroup.png").string()));
    // Deleting the window takes it out of the list of parameter forms, as the next line checks. A
    // form left in that list would be counted by the tests that follow.
    delete window;
    EXPECT_TRUE(qyr::model::ParamForms().empty());
}

TEST_F(TMainFormUserMenus, AParameterGroupOfADefinitionWithoutParametersOpensEmpty)
{
    SmallDefinition(cal);
    const std::string group = Key("Revs", MenuKindParamGroup, 0);
    Value(group, "PARAM__0000", "rpm");
    form->BuildViewMenu();
    // Called directly rather than through the action, so it does not matter that the entry is
    // still disabled.
    form->CustomMenuItemClick(BarItem("Revs"));
    ASSERT_EQ(qyr::model::ParamForms().size(), 1u);
    auto* window = dynamic_cast<qyr::setup::TParamForm*>(qyr::model::ParamForms()[0]);
    EXPECT_EQ(window->RowCount(), 0);
    delete window;
}

TEST_F(TMainFormUserMenus, AnOptionGroupOpensOneWindowPerKey)
{
    SmallDefinition(cal);
    // Called for its effect and not for its result, after the last option has been added: the
    // option windows read and write their values through this image. The other tests with option
    // windows do it in the same order.
    cal.Image();
    const std::string group = Key("Idle things", MenuKindOptionGroup, 0);
    Value(group, "OPTION_0000", "IDLE");
    Value(group, "OPTION_0001", "nosuch");
    const std::string none = Key("Nothing", MenuKindOptionGroup, 1);
    Value(none, "OPTION_0000", "nosuch");
    form->BuildViewMenu();

    form->CustomMenuItemClick(BarItem("Idle things"));
    const auto& groups = qyr::model::CustGenOPWnd();
    auto* window = dynamic_cast<TCustGenOPWnd*>(groups[0]);
    ASSERT_NE(window, nullptr);
    // Rows gives the option's index in the definition for each row. "IDLE" is found whatever its
    // letter case, and "nosuch" makes no row.
    EXPECT_EQ(window->Rows(), std::vector<int>{0});
    EXPECT_EQ(qyr::ui::FromQString(window->windowTitle()), "Idle things");
    // The same key in another case: the open window is shown.
    std::string other = group;
    // The cast is needed because toupper is undefined for negative values, which a plain char can
    // hold.
    for (char& c : other)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // OpenOptionGroupWindow returns the slot of the window it made, or -1 when a window for that
    // key is already open. Keys are compared ignoring case, as the store does, so the upper-case
    // path must not take a second slot.
    EXPECT_EQ(form->OpenOptionGroupWindow(other), -1);
    EXPECT_EQ(groups[1], nullptr);

    // A group that shows no option closes at once and leaves its slot empty.
    EXPECT_EQ(form->OpenOptionGroupWindow(none), 1);
    EXPECT_EQ(groups[1], nullptr);
    delete window;
    EXPECT_EQ(groups[0], nullptr);
}

TEST_F(TMainFormUserMenus, WindowTemplatesOpenOptionGroupsThroughTheMainWindow)
{
    SmallDefinition(cal);
    cal.Image();
    const std::string group = Key("Idle things", MenuKindOptionGroup, 0);
    Value(group, "OPTION_0000", "Idle");
    TemplateType entry;
    entry.kind = 'b';
    entry.keyPath = group;
    TemplateWindows& windows = form->TemplateRunWindows();
    EXPECT_NE(windows.Open(entry, cal.d), NoTemplateWindow);
    auto* window = dynamic_cast<TCustGenOPWnd*>(qyr::model::CustGenOPWnd()[0]);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(windows.Open(entry, cal.d), NoTemplateWindow) << "the open window is shown";
    windows.EndRun();
    delete window;
}

TEST_F(TMainFormUserMenus, AMovedTemplateIsLocatedRunAndItsOwnValueRewritten)
{
    SmallDefinition(cal);
    auto recording = std::make_unique<RecordingTemplateWindows>();
    // Kept before the move, because the main window owns the object afterwards. The pointer is
    // good only as long as the window keeps this set of template windows.
    RecordingTemplateWindows* windows = recording.get();
    form->SetTemplateWindows(std::move(recording));
    TemplateType notes;
    notes.kind = 'N';
    notes.left = 0.1;
    notes.right = 0.5;
    notes.top = 0.1;
    notes.bottom = 0.5;
    const std::string moved = (folder / "moved.ztp").string();
    ASSERT_TRUE(ZelkTemplate(qyr::model::CurrentCalibration()).SaveTemplate(moved, {notes}));

    const std::string menu = Key("T", MenuKindMenu, 0);
    // The folder "old" is never made, so this path cannot be opened, while its file name still
    // gives the caption "mine".
    const std::string gone = (folder / "old" / "mine.ztp").string();
    Value(menu, "TEMPLATE0003", gone);
    form->BuildViewMenu();
    QAction* entry = Entry(BarItem("T")->menu(), "mine");
    ASSERT_NE(entry, nullptr);

    std::vector<std::string> proposed;
    // The hook stands in for the user's choice in the file dialog. It notes the name the dialog
    // proposes and answers with the moved file, so an empty list proves that no dialog was opened.
    qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog& dialog, QFileDialog&) {
        proposed.push_back(qyr::ui::FromQString(dialog.FileName()));
        return std::optional<QString>(QString::fromStdString(moved));
    });

    // No: nothing changes.
    boxes.Answer(qyr::os::MsgAnswer::No);
    form->CustomMenuItemClick(entry);
    EXPECT_TRUE(proposed.empty());
    EXPECT_EQ(windows->opened, "");
    EXPECT_EQ(HolderOf(entry)->Data, gone);

    boxes.Clear();
    boxes.Answer(qyr::os::MsgAnswer::Yes);
    form->CustomMenuItemClick(entry);
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"The template specified cannot be found. "
                                                      "Do you wish to locate the template "
                                                      "yourself?"});
    EXPECT_EQ(boxes.Boxes()[0].buttons, qyr::os::MsgButtons::YesNo);
    ASSERT_EQ(proposed.size(), 1u);
    EXPECT_EQ(fs::path(proposed[0]).filename(), "mine.ztp");
    EXPECT_EQ(windows->opened, "N") << "the located template runs at once";
    // The entry's own data is changed in place, without a rebuild of the menus, so the item
    // pointer stays good and the next click uses the new path.
    EXPECT_EQ(HolderOf(entry)->Data, moved);
    // The path is written back under the same value name, so the entry keeps its order 3. A value
    // added under another number would show up in this list and put the template in the menu twice
    // at the next build.
    EXPECT_EQ(store->ValueNames(menu),
              (std::vector<std::string>{"MenuOrder", "MenuType", "TEMPLATE0003"}));
    EXPECT_EQ(store->ReadValue(menu, "TEMPLATE0003")->AsText(), moved);

    // From now on the entry runs the new file without a question.
    boxes.Clear();
    form->CustomMenuItemClick(entry);
    EXPECT_EQ(windows->opened, "NN");
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace

// The option-group window's controls, writing through the offline write services.
class CustomGenericOPWnd : public TMainFormUserMenus
{
protected:
    TCustGenOPWnd* OpenGroup()
    {
        // The three options lie one byte after another, so row r is checked through ByteAt(r + 1).
        // Flag has the mask 0x04 and uses a single bit, and Locked is read-only. Options are found
        // by name, so a test may add its own first; the option indices then move up while the rows
        // stay.
        cal.AddOption("Idle", fixture::Byte(0, 1));
        cal.AddOption("Flag", fixture::Byte(0, 2), 0x04);
        auto locked = fixture::Item("Locked", fixture::Byte(0, 3));
        locked.ReadOnly = 1;
        cal.AddOption(std::make_unique<qyr::model::Option<qyr::model::Stdcom>>(locked));
        cal.Image();
        const std::string group = Key("Things", MenuKindOptionGroup, 0);
        Value(group, "OPTION_0000", "Idle");
        Value(group, "OPTION_0001", "Flag");
        Value(group, "OPTION_0002", "Locked");
        form->OpenOptionGroupWindow(group);
        // Slot 0 is right only while no other option-group window is open. The member also hands
        // the window to TearDown for deletion.
        window = dynamic_cast<TCustGenOPWnd*>(qyr::model::CustGenOPWnd()[0]);
        return window;
    }
    // A method named Key here hides the one of the base class that makes store keys; the using
    // declaration after it brings that one back, and the first argument decides which is meant.
    // The event goes straight to the target, so the widget needs no focus, and it has been handled
    // when the call returns.
    void Key(QWidget* target, int key, const QString& text = {},
             Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(target, &press);
    }
    using TMainFormUserMenus::Key;
    // The user's way to put any text in an edit: select all, Ctrl+V.
    void Replace(QLineEdit* edit, const QString& text)
    {
        // This overwrites the clipboard of the whole application, so tests that look at the
        // clipboard must take the replaced text into account.
        QGuiApplication::clipboard()->setText(text);
        edit->selectAll();
        Key(edit, Qt::Key_V, {}, Qt::ControlModifier);
    }
    void TearDown() override
    {
        // The window goes before the main window is torn down. Deleting null does nothing, but a
        // test that deletes this window itself has to set the member anew, or it would be deleted
        // twice.
        delete window;
        TMainFormUserMenus::TearDown();
    }
    TCustGenOPWnd* window = nullptr;
};

TEST_F(CustomGenericOPWnd, RowsTakeTheirControlKindAndEditsWriteOnEnter)
{
    ASSERT_NE(OpenGroup(), nullptr);
    ASSERT_EQ(window->Rows(), (std::vector<int>{0, 1, 2}));
    // The kind of control follows from the option: one with a bit mask gets a check box, a plain
    // number gets an edit, and a read-only number gets an edit as well. For the controls a row
    // does not have, the accessors return null.
    EXPECT_NE(window->Edit(0), nullptr);
    EXPECT_NE(window->CheckBox(1), nullptr);
    EXPECT_EQ(window->Edit(1), nullptr);
    EXPECT_NE(window->Edit(2), nullptr);

    std::vector<qyr::os::MessageBoxRequest> boxes;
    // The handler captures the local list, which hides the fixture's own, so the previous handler
    // has to be back in place before the list goes out of scope.
    auto previous = qyr::os::SetMessageHandler([&](const qyr::os::MessageBoxRequest& box) {
        boxes.push_back(box);
        return qyr::os::MsgAnswer::Ok;
    });
    QLineEdit* edit = window->Edit(0);
    struct Case
    {
        const char* text;
        int stored;
        std::size_t boxes;
    };
    // A text without a number writes nothing and says so; a number is written.
    for (const Case& c : {Case{"abc", 0, 1}, Case{"", 0, 2}, Case{"5", 5, 2}}) {
        Replace(edit, c.text);
        // The Backspace makes sure that the edit is emptied by a key, whatever pasting an empty
        // clipboard does to the selection.
        if (!*c.text)
            Key(edit, Qt::Key_Backspace);
        Key(edit, Qt::Key_Return);
        EXPECT_EQ(cal.ByteAt(1), c.stored) << c.text;
        EXPECT_EQ(edit->text(), QString::number(c.stored)) << c.text;
        EXPECT_EQ(boxes.size(), c.boxes) << c.text;
    }
    qyr::os::SetMessageHandler(std::move(previous));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Invalid value");
    EXPECT_EQ(boxes[0].icon, qyr::os::MsgIcon::Warning);

    // A read-only option returns to its value; nothing is written.
    window->Edit(2)->setText("9");
    Key(window->Edit(2), Qt::Key_Return);
    EXPECT_EQ(cal.ByteAt(3), 0);
    EXPECT_EQ(window->Edit(2)->text(), "0");
}

TEST_F(CustomGenericOPWnd, PlusAndMinusStepAFreshEditAndSignATypedOne)
{
    ASSERT_NE(OpenGroup(), nullptr);
    QLineEdit* edit = window->Edit(0);
    // With Ctrl the step is 10 instead of 1 and is written at once: 0 becomes 10.
    Key(edit, Qt::Key_Plus, "+", Qt::KeypadModifier | Qt::ControlModifier);
    EXPECT_EQ(cal.ByteAt(1), 10);
    // A minus alone waits to see whether digits follow as the value's sign; then it steps.
    Key(edit, Qt::Key_Minus, "-");
    EXPECT_TRUE(window->MinusHeld());
    EXPECT_EQ(cal.ByteAt(1), 10);
    // The timer's handler is called by hand, so the test does not have to wait for it. The held
    // minus then counts as a step, from 10 to 9.
    window->HeldMinusTimerTimer();
    EXPECT_EQ(cal.ByteAt(1), 9);
    // Followed by digits it is their sign: the value is never stepped first.
    Key(edit, Qt::Key_Minus, "-");
    Key(edit, Qt::Key_5, "5");
    EXPECT_EQ(edit->text(), "-5");
    EXPECT_EQ(cal.ByteAt(1), 9);
    // Escape drops what was typed and shows the stored value again. The edit is then cleared to
    // start a number of its own, in which minus and plus only set the sign: 7, -7 and 7 again,
    // with the stored 9 untouched until the next Escape brings it back.
    Key(edit, Qt::Key_Escape);
    edit->clear();
    Key(edit, Qt::Key_7, "7");
    EXPECT_EQ(edit->text(), "7");
    Key(edit, Qt::Key_Minus, "-");
    EXPECT_EQ(edit->text(), "-7");
    Key(edit, Qt::Key_Plus, "+");
    EXPECT_EQ(edit->text(), "7");
    EXPECT_EQ(cal.ByteAt(1), 9);
    Key(edit, Qt::Key_Escape);
    EXPECT_EQ(edit->text(), "9");
}

TEST_F(CustomGenericOPWnd, ACheckBoxClickTogglesTheStoredBit)
{
    ASSERT_NE(OpenGroup(), nullptr);
    QCheckBox* box = window->CheckBox(1);
    box->click();
    EXPECT_EQ(cal.ByteAt(2), 0x04);
    EXPECT_TRUE(box->isChecked());
    // Whatever the box shows, the click toggles the stored bit.
    box->setChecked(false);
    box->click();
    EXPECT_EQ(cal.ByteAt(2), 0x00);
    EXPECT_FALSE(box->isChecked());
}

TEST_F(CustomGenericOPWnd, AnOptionListRowIsASortedComboThatWritesTheChosenValue)
{
    auto list = std::make_unique<qyr::model::OptionList>();
    list->Add("Slow", 0);
    list->Add("Fast", 1);
    list->Add("Off", 2);
    cal.d->SetOptionListCount(1);
    // The option needs the plain pointer as well as the index, so it is fetched before the
    // definition takes ownership of the list.
    qyr::model::OptionList* shown = list.get();
    cal.d->SetOptionList(0, std::move(list));
    auto& mode = cal.AddOption("Mode", fixture::Byte(0, 4));
    mode.SetOptionListIndex(0);
    mode.SetOptionList(shown);
    ASSERT_NE(OpenGroup(), nullptr);
    // Mode was added first and is option 0, which moves Idle, Flag and Locked up to 1, 2 and 3
    // although they still fill the rows 0 to 2.
    ASSERT_EQ(window->Rows(), (std::vector<int>{1, 2, 3}));
    const std::string group = Key("Modes", MenuKindOptionGroup, 1);
    Value(group, "OPTION_0000", "Mode");
    form->OpenOptionGroupWindow(group);
    auto* modes = dynamic_cast<TCustGenOPWnd*>(qyr::model::CustGenOPWnd()[1]);
    ASSERT_NE(modes, nullptr);
    QComboBox* combo = modes->Combo(0);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 3);
    // Sorted, the entries are Fast, Off and Slow. The row chosen is therefore not the value: Off
    // stands in row 1 but writes its own 2, and the stored 0 selects Slow in the last row.
    EXPECT_EQ(combo->itemText(0), "Fast");
    EXPECT_EQ(combo->currentText(), "Slow");

    combo->setCurrentIndex(combo->findText("Off"));
    EXPECT_EQ(cal.ByteAt(4), 2);
    // A value the list lacks shows no selection.
    ASSERT_TRUE(qyr::model::WriteOptionValue(0, 7));
    modes->RefreshOption(0);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(cal.ByteAt(4), 7);
    // The member holds only the window of the first group, so TearDown would not delete this one.
    delete modes;
}

TEST_F(CustomGenericOPWnd, RowsTallerThanTheMainWindowScrollAndWidenTheWindowByTheBar)
{
    const std::string group = Key("Many", MenuKindOptionGroup, 0);
    for (int i = 0; i < 8; ++i) {
        const std::string name = "WWWWWWWWWWWWWWWW " + std::to_string(i);
        cal.AddOption(name, fixture::Byte(0, i));
        // Starting at 1000 makes four digits for each number, as the value names need, so sorting
        // by text and by number gives the same rows.
        Value(group, "OPTION_" + std::to_string(1000 + i), name);
    }
    cal.Image();
    // The size has to reach the main window's layout before the group is opened, because the space
    // found at that moment decides whether the new window gets a scroll bar.
    auto open = [&](int height) {
        form->resize(900, height);
        form->show();
        QCoreApplication::processEvents();
        form->OpenOptionGroupWindow(group);
        return dynamic_cast<TCustGenOPWnd*>(qyr::model::CustGenOPWnd()[0]);
    };
    TCustGenOPWnd* high = open(3000);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->Rows().size(), 8u);
    EXPECT_FALSE(high->HasVerticalScrollBar());
    const int plain = high->BaseWidth();
    EXPECT_GT(plain, 200);
    // While this window is open, a second call would only show it again. It has to go so that the
    // next one is measured against the low main window.
    delete high;

    window = open(120);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->HasVerticalScrollBar());
    // The window widens by the bar and 5 pixels more, so the bar takes nothing from the rows.
    // Equal minimum and maximum widths then keep the user from changing the width.
    EXPECT_EQ(window->BaseWidth() - plain,
              window->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 5);
    EXPECT_EQ(window->minimumWidth(), window->maximumWidth());
}

TEST_F(CustomGenericOPWnd, AtMost255RowsAndCtrlPlusSaturatesAtTheWidthLimit)
{
    const std::string group = Key("All", MenuKindOptionGroup, 0);
    for (int i = 0; i < 300; ++i) {
        const std::string name = "O" + std::to_string(i);
        // The addresses start again at 0 after 255, so the last 44 options share bytes with the
        // first ones. This does not disturb the test, since only the first 255 become rows.
        cal.AddOption(name, fixture::Byte(0, i % 256));
        Value(group, "OPTION_" + std::to_string(1000 + i), name);
    }
    cal.Image();
    form->OpenOptionGroupWindow(group);
    window = dynamic_cast<TCustGenOPWnd*>(qyr::model::CustGenOPWnd()[0]);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Rows().size(), 255u);

    // A step of 10 from 250 would be 260, which a byte would store as 4. The write has to stop at
    // 255 instead.
    ASSERT_TRUE(qyr::model::WriteOptionValue(0, 250));
    window->RefreshOption(0);
    QLineEdit* edit = window->Edit(0);
    Key(edit, Qt::Key_Plus, "+", Qt::KeypadModifier | Qt::ControlModifier);
    EXPECT_EQ(cal.ByteAt(0), 255);
    EXPECT_EQ(edit->text(), "255");
}

namespace {

// A window slot held by something that is no option-group window.
class HeldSlot : public qyr::model::OptionGroupView
{
public:
    // The object enters itself into the given slot while it is being made, and the registration it
    // owns frees the slot again when the object is destroyed.
    explicit HeldSlot(int slot) : entry(qyr::model::CustGenOPWnd(), slot, this) {}
    void RefreshOption(int) override {}
    void RefreshAll() override {}
    qyr::model::ViewRegistration<qyr::model::OptionGroupView> entry;
};

} // namespace

TEST(OptionGroupPrintPlan, RowsRunDownTheColumnsOfEachPage)
{
    // Columns of 100 with a gap of 10 and margins of 10: two fit on 231 pixels. Lines of
    // 10 + 300 / 10 = 40 pixels, 40 of them a page.
    const OptionGroupPrintPlan plan = OptionGroupPrintPlanFor(231, 1600, 100, 10, 10, 10, 300, 100);
    EXPECT_EQ(plan.columns, 2);
    EXPECT_EQ(plan.lineHeight, 40);
    EXPECT_EQ(plan.linesPerPage, 40);
    EXPECT_EQ(plan.rowsPerPage, 66);
    EXPECT_EQ(plan.pages, 2);
    // A full page has 33 rows in each column. The last page shares its 34 rows evenly, 17 and 17,
    // instead of filling the first column: row 82 ends column 0 and row 83 starts column 1. A
    // place without a row, beyond a column's end, the last column or the last page, gives -1.
    const struct
    {
        int page, column, line, row;
    } cases[] = {
        {0, 0, 0, 0},  {0, 0, 32, 32}, {0, 0, 33, -1}, {0, 1, 0, 33}, {0, 1, 32, 65}, {0, 2, 0, -1},
        {1, 0, 0, 66}, {1, 0, 16, 82}, {1, 0, 17, -1}, {1, 1, 0, 83}, {1, 1, 16, 99}, {2, 0, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OptionGroupPrintRow(plan, 100, c.page, c.column, c.line), c.row)
            << c.page << "/" << c.column << "/" << c.line;
    // An odd count leaves the last column short.
    const OptionGroupPrintPlan three = OptionGroupPrintPlanFor(231, 1600, 100, 10, 10, 10, 300, 3);
    EXPECT_EQ(OptionGroupPrintRow(three, 3, 0, 0, 1), 1);
    EXPECT_EQ(OptionGroupPrintRow(three, 3, 0, 1, 0), 2);
    EXPECT_EQ(OptionGroupPrintRow(three, 3, 0, 1, 1), -1);
}

TEST(OptionGroupPrintPlan, ATinyPageStillPrintsOneRowAPage)
{
    // Each quantity has a floor of one column, one line and one row, so the page count stays
    // finite and equal to the number of rows even when all measures are 0. In the last case the
    // two margins of 30 alone are wider than the page of 50.
    const struct
    {
        int pageWidth, pageHeight, column, gap, margin, text, dpi;
    } pages[] = {
        {1, 1, 100, 10, 10, 10, 300}, // narrower than one column, lower than the headings
        {0, 0, 0, 0, 0, 0, 0},        // nothing at all
        {50, 300, 100, 10, 30, 10, 300},
    };
    for (const auto& p : pages) {
        const OptionGroupPrintPlan plan = OptionGroupPrintPlanFor(
            p.pageWidth, p.pageHeight, p.column, p.gap, p.margin, p.text, p.dpi, 5);
        EXPECT_EQ(plan.columns, 1) << p.pageWidth;
        EXPECT_GE(plan.lineHeight, 1);
        EXPECT_GE(plan.linesPerPage, 1);
        EXPECT_EQ(plan.rowsPerPage, 1);
        EXPECT_EQ(plan.pages, 5);
        EXPECT_EQ(OptionGroupPrintRow(plan, 5, 4, 0, 0), 4);
    }
}

TEST_F(CustomGenericOPWnd, EditsTakeTheOptionsNumberFormAndShowUnitsInTheirOwnCharacters)
{
    // The sign of the position picks the size: a negative one means a word at the positive
    // address, so -4 is a word at 4, and the others are bytes.
    auto add = [&](const char* name, int low, auto&& set) {
        auto item = fixture::Item(name, low < 0 ? fixture::Word(0, -low) : fixture::Byte(0, low));
        set(item);
        cal.AddOption(std::make_unique<qyr::model::Option<qyr::model::Stdcom>>(item));
    };
    add("Plain", 1, [](auto& c) {
        // The literal is split because a hexadecimal escape takes in all hex digits that follow
        // it: written in one piece, the C would become part of the character's code.
        c.Units = "\xF8"
                  "C";
    }); // degrees as the definitions keep them
    add("Real", 2, [](auto& c) {
        c.Decimals = 1;
        c.Scale = 0.5f;
    });
    add("HexByte", 3, [](auto& c) { c.DisplayBase = 1; });
    add("HexWord", -4, [](auto& c) { c.DisplayBase = 1; });
    cal.Image();
    // Set after the image is made, because it changes the stored byte and not the definition. The
    // window reads it when it opens and shows it as 0x1F.
    cal.SetByte(3, 0x1F);
    const std::string group = Key("Forms", MenuKindOptionGroup, 0);
    int order = 0;
    for (const char* name : {"Plain", "Real", "HexByte", "HexWord"})
        Value(group, MenuValueName("OPTION_", order++), name);
    form->OpenOptionGroupWindow(group);
    window = dynamic_cast<TCustGenOPWnd*>(qyr::model::CustGenOPWnd()[0]);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->Rows().size(), 4u);

    using qyr::components::TEditType;
    const struct
    {
        TEditType type;
        int hexDigits;
        bool prefix;
        const char* shown;
    } rows[] = {
        {qyr::components::etInteger, 2, false, "0"},
        {qyr::components::etFloat, 2, false, "0.00"},
        {qyr::components::etHex, 2, true, "0x1F"},
        {qyr::components::etHex, 4, true, "0x0000"},
    };
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        qyr::components::TVEdit* edit = window->Edit(r);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->EditType(), rows[r].type);
        EXPECT_EQ(edit->text(), rows[r].shown);
        if (rows[r].type == qyr::components::etHex) {
            // The number of digits follows from the option's size, two for a byte and four for a
            // word. It is compared for the hexadecimal rows only.
            EXPECT_EQ(edit->HexDigits(), rows[r].hexDigits);
            EXPECT_TRUE(edit->HexPrefix());
        }
    }
    ASSERT_NE(window->Units(0), nullptr);
    EXPECT_EQ(window->Units(0)->text(), QString::fromUtf8("\u00B0C"));
    EXPECT_EQ(window->Units(1), nullptr);

    // Hexadecimal and real texts are read back by the option's own form.
    Replace(window->Edit(2), "0x2A");
    Key(window->Edit(2), Qt::Key_Return);
    EXPECT_EQ(cal.ByteAt(3), 0x2A);
    EXPECT_EQ(window->Edit(2)->text(), "0x2A");
    Replace(window->Edit(1), "3.5");
    Key(window->Edit(1), Qt::Key_Return);
    // The text is turned back into the stored number by the scale, 3.5 / 0.5 = 7, and then shown
    // again in the option's form with two decimals.
    EXPECT_EQ(cal.ByteAt(2), 7);
    EXPECT_EQ(window->Edit(1)->text(), "3.50");
}

TEST_F(CustomGenericOPWnd, LeavingTakesTheTypedValueAndUnchangedEnterWritesNothing)
{
    ASSERT_NE(OpenGroup(), nullptr);
    cal.SetByte(1, 4);
    window->RefreshOption(0);
    QLineEdit* edit = window->Edit(0);
    // Cleared after the setup, so that from here on the flag tells whether the keys have written
    // anything.
    form->State().Changed = false;
    // Enter on an edit nobody typed in writes nothing.
    Key(edit, Qt::Key_Return);
    EXPECT_FALSE(form->State().Changed);

    // A menu opening keeps what was typed, unwritten; leaving the edit takes it as Enter does.
    Key(edit, Qt::Key_End);
    Key(edit, Qt::Key_7, "7");
    EXPECT_EQ(edit->text(), "47");
    // The reason given with the event makes the difference. A popup takes the focus only for a
    // while, so the typed text must stay pending; with the Tab reason the edit is really left and
    // its text is written.
    QFocusEvent menu(QEvent::FocusOut, Qt::PopupFocusReason);
    QCoreApplication::sendEvent(edit, &menu);
    EXPECT_EQ(edit->text(), "47");
    EXPECT_EQ(cal.ByteAt(1), 4);
    QFocusEvent left(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &left);
    EXPECT_EQ(edit->text(), "47");
    EXPECT_EQ(cal.ByteAt(1), 47);
    EXPECT_TRUE(form->State().Changed);
    // The typing ended with it: "-" steps the value again.
    Key(edit, Qt::Key_Minus, "-");
    window->HeldMinusTimerTimer();
    EXPECT_EQ(cal.ByteAt(1), 46);
}

// Tab goes on to the next box: the box left is written once, and only if typed in; the keys
// after Tab are the next box's and are written from there.
TEST_F(CustomGenericOPWnd, TabWritesTheBoxLeftOnceIfTypedAndTheNextBoxTakesTheKeysAfterIt)
{
    cal.AddOption("Idle", fixture::Byte(0, 1));
    cal.AddOption("Limit", fixture::Byte(0, 2));
    cal.Image();
    const std::string group = Key("Pair", MenuKindOptionGroup, 0);
    Value(group, "OPTION_0000", "Idle");
    Value(group, "OPTION_0001", "Limit");
    form->show();
    form->OpenOptionGroupWindow(group);
    window = dynamic_cast<TCustGenOPWnd*>(qyr::model::CustGenOPWnd()[0]);
    ASSERT_NE(window, nullptr);
    QMdiSubWindow* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    ASSERT_NE(frame, nullptr);
    // Widgets get the keyboard focus only in an active window, so the main window and then the
    // frame of the group are activated, and the events are processed before the first edit is
    // given the focus.
    form->activateWindow();
    QApplication::setActiveWindow(form.get());
    form->MdiArea()->setActiveSubWindow(frame);
    QCoreApplication::processEvents();
    // Come to by Tab: its text selected, so the digits retype it.
    window->Edit(0)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), window->Edit(0));
    // Keys as the window system gives them: to whichever box has the focus at the time.
    const auto typed = [this](const QString& keys) {
        for (const QChar c : keys) {
            // The focus is looked up anew for each key, because a Tab within the same text moves
            // it. In the key texts '<' stands for Shift+Tab and '\r' for Return; anything else
            // must be a digit.
            QWidget* focused = QApplication::focusWidget();
            if (c == '\t')
                Key(focused, Qt::Key_Tab);
            else if (c == '<')
                Key(focused, Qt::Key_Backtab, {}, Qt::ShiftModifier);
            else if (c == '\r')
                Key(focused, Qt::Key_Return);
            else
                Key(focused, Qt::Key_0 + c.digitValue(), QString(c));
        }
    };
    struct Case
    {
        const char* keys;
        int idle, limit;
        bool written;     // something was written by the keys
        bool inSecondBox; // where the focus ends
    };
    // Each case goes on from the one before.
    for (const Case& c : {Case{"12\r", 12, 0, true, false},
                          // Tab after Return writes nothing again.
                          Case{"\t", 12, 0, false, true}, Case{"34\r", 12, 34, true, true},
                          // Typed and left by Shift+Tab: written as it is left, the keys after
                          // it the first box's.
                          Case{"56<78\r", 78, 56, true, false},
                          // Tab on a box not typed in writes nothing.
                          Case{"\t<", 78, 56, false, false}, Case{"9\t", 9, 56, true, true}}) {
        SCOPED_TRACE(c.keys);
        form->State().Changed = false;
        typed(QString::fromLatin1(c.keys));
        EXPECT_EQ(cal.ByteAt(1), c.idle);
        EXPECT_EQ(cal.ByteAt(2), c.limit);
        EXPECT_EQ(form->State().Changed, c.written);
        EXPECT_EQ(QApplication::focusWidget(), window->Edit(c.inSecondBox ? 1 : 0));
        EXPECT_EQ(window->Edit(0)->text(), QString::number(c.idle));
        EXPECT_EQ(window->Edit(1)->text(), QString::number(c.limit));
    }
}

TEST_F(CustomGenericOPWnd, AChannelRowListsTheLiveParametersAndWritesTheChosensCode)
{
    cal.d->SetParamCount(3);
    const char* names[] = {"rpm", "Boost", "air temp"};
    for (int i = 0; i < 3; ++i) {
        qyr::model::ParamConst<qyr::model::Stdcom> p;
        p.Com = fixture::Item(names[i], fixture::Byte(0, 0x40 + i));
        cal.d->SetParam(i, std::make_unique<qyr::model::Param<qyr::model::Stdcom>>(p));
    }
    for (const char* name : {"Channel", "Fixed"}) {
        // The two channels are words, so they lie two bytes apart, at 10 and 12. ParamCode makes
        // the row a list of parameters instead of an edit, and the name's first letter makes only
        // Fixed read-only.
        auto item = fixture::Item(name, fixture::Word(0, name[0] == 'C' ? 10 : 12));
        item.ParamCode = 1;
        item.ReadOnly = name[0] == 'F';
        cal.AddOption(std::make_unique<qyr::model::Option<qyr::model::Stdcom>>(item));
    }
    cal.Image();
    form->BuildViewMenu();
    const std::string group = Key("Channels", MenuKindOptionGroup, 0);
    Value(group, "OPTION_0000", "Channel");
    Value(group, "OPTION_0001", "Fixed");
    form->OpenOptionGroupWindow(group);
    window = dynamic_cast<TCustGenOPWnd*>(qyr::model::CustGenOPWnd()[0]);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->RowKind(0), TCustGenOPWnd::KindChannel);
    QComboBox* channel = window->Combo(0);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->count(), 3);
    // Sorted ignoring case. By character codes the capital B would have put Boost ahead of "air
    // temp".
    EXPECT_EQ(channel->itemText(0), "air temp");
    EXPECT_EQ(channel->itemText(2), "rpm");
    // Code 0 is no parameter's.
    EXPECT_EQ(channel->currentIndex(), -1);

    const auto stored = [&](int option) {
        int raw = 0;
        cal.Image().ReadOption(*cal.d->GetOption(option), raw);
        return raw;
    };
    channel->setCurrentIndex(channel->findText("Boost"));
    // What is stored is the parameter's code, which need be neither its index nor its row in the
    // list. The check therefore goes from the code back to the name.
    EXPECT_EQ(TMainForm::ParameterNameByCode(cal.d, uint16_t(stored(0))), "Boost");
    EXPECT_EQ(channel->currentText(), "Boost");

    // A read-only channel goes back to what is stored.
    QComboBox* fixed = window->Combo(1);
    fixed->setCurrentIndex(fixed->findText("rpm"));
    EXPECT_EQ(stored(1), 0);
    EXPECT_EQ(fixed->currentIndex(), -1);

    // A refresh follows the image while the window is not the one in use.
    ASSERT_TRUE(qyr::model::WriteOptionValue(0, 0x1234));
    window->RefreshAll();
    EXPECT_EQ(channel->currentIndex(), -1);
}

TEST_F(CustomGenericOPWnd, LowerThanItsRowsTheWindowShowsTheBarAndMakesRoomForIt)
{
    const std::string group = Key("Many", MenuKindOptionGroup, 0);
    for (int i = 0; i < 8; ++i) {
        const std::string name = "WWWWWWWWWWWWWWWW " + std::to_string(i);
        cal.AddOption(name, fixture::Byte(0, i));
        Value(group, "OPTION_" + std::to_string(1000 + i), name);
    }
    cal.Image();
    form->resize(900, 3000);
    QCoreApplication::processEvents();
    form->OpenOptionGroupWindow(group);
    window = dynamic_cast<TCustGenOPWnd*>(qyr::model::CustGenOPWnd()[0]);
    ASSERT_NE(window, nullptr);
    ASSERT_FALSE(window->HasVerticalScrollBar());
    const int plain = window->BaseWidth();
    const int full = window->height();
    // The window cannot be made taller than its rows, so at its full height it has no use for a
    // bar.
    EXPECT_EQ(window->maximumHeight(), full);
    const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 5;

    // Made lower by 60, the window has to show the bar and widen by it at once, although the width
    // asked for is the plain one. Back at full height both are undone, even though the resize asks
    // for the wider size.
    window->resize(plain, full - 60);
    EXPECT_TRUE(window->HasVerticalScrollBar());
    EXPECT_EQ(window->minimumWidth(), plain + bar);
    EXPECT_EQ(window->maximumWidth(), plain + bar);
    window->resize(plain + bar, full);
    EXPECT_FALSE(window->HasVerticalScrollBar());
    EXPECT_EQ(window->width(), plain);
}

TEST_F(CustomGenericOPWnd, PointingAtANameSelectsItsContextHelp)
{
    ASSERT_NE(OpenGroup(), nullptr);
    AutoHelp* help = qyr::services::Hosts().autoHelp;
    ASSERT_NE(help, nullptr);
    help->Enable(true);
    // A plain move without a button, sent to the caption itself, is enough: pointing selects the
    // help topic and no click is needed. Automatic help has to be enabled first.
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(window->Caption(1), &move);
    EXPECT_EQ(help->ItemName, "Flag");
    EXPECT_EQ(help->ItemKind, 1);
}

TEST_F(CustomGenericOPWnd, PrintsItsRowsDownTheColumnsFromPageToPage)
{
    const std::string group = Key("Hundred", MenuKindOptionGroup, 0);
    for (int i = 0; i < 100; ++i) {
        const std::string name = "N" + std::to_string(i);
        cal.AddOption(name, fixture::Byte(0, i));
        Value(group, "OPTION_" + std::to_string(1000 + i), name);
    }
    cal.Image();
    // Byte 7 belongs to N7, so its value 42 is printed with the early rows. Finding that text on
    // page 0 shows that values are printed beside the names.
    cal.SetByte(7, 42);
    form->OpenOptionGroupWindow(group);
    window = dynamic_cast<TCustGenOPWnd*>(qyr::model::CustGenOPWnd()[0]);
    ASSERT_NE(window, nullptr);

    // A4 at 300 dots an inch.
    TextPage a4(2480, 3508);
    {
        // The painter has a scope of its own, so it has finished with the page object before the
        // recorded texts are read. PrintOn calls the function it is given for each new page, which
        // moves the number stored with the texts.
        QPainter painter(&a4);
        window->PrintOn(painter, a4.Size(), [&a4] { ++a4.page; });
    }
    ASSERT_GE(a4.page, 1);
    std::map<int, std::vector<TextPage::Text>> names; // by page
    for (const TextPage::Text& t : a4.texts) {
        if (t.text.size() > 1 && t.text[0] == 'N' &&
            std::isdigit(static_cast<unsigned char>(t.text[1])))
            names[t.page].push_back(t);
        if (t.text == "42") {
            EXPECT_EQ(t.page, 0);
        }
    }
    int next = 0;
    for (int page = 0; page <= a4.page; ++page) {
        auto& onPage = names[page];
        EXPECT_FALSE(onPage.empty()) << page;
        // Down a column, then the next column to the right.
        std::stable_sort(onPage.begin(), onPage.end(), [](const auto& a, const auto& b) {
            return a.at.x() != b.at.x() ? a.at.x() < b.at.x() : a.at.y() < b.at.y();
        });
        for (const auto& t : onPage)
            EXPECT_EQ(t.text, "N" + std::to_string(next++)) << page;
        EXPECT_EQ(std::count_if(a4.texts.begin(), a4.texts.end(),
                                [&](const auto& t) {
                                    return t.page == page && t.text == "Options - Hundred";
                                }),
                  1);
    }
    EXPECT_EQ(next, 100);

    // A page lower than the headings still prints, one row a page.
    TextPage tiny(20, 20);
    {
        QPainter painter(&tiny);
        window->PrintOn(painter, tiny.Size(), [&tiny] { ++tiny.page; });
    }
    // A hundred pages need 99 changes of page: none may come before the first row or after the
    // last.
    EXPECT_EQ(tiny.page, 99);
}

TEST_F(CustomGenericOPWnd, EditCopyAndPasteCarryTheFocusedEditsNumber)
{
    auto hex = fixture::Item("Hex", fixture::Byte(0, 5));
    hex.DisplayBase = 1;
    cal.AddOption(std::make_unique<qyr::model::Option<qyr::model::Stdcom>>(hex));
    ASSERT_NE(OpenGroup(), nullptr);
    // This is the same key OpenGroup used, so Hex is added to it as a fourth value. The open
    // window does not take up the change; it has to be deleted and the group opened again, or it
    // would merely be shown.
    const std::string group = Key("Things", MenuKindOptionGroup, 0);
    Value(group, "OPTION_0003", "Hex");
    delete window;
    form->OpenOptionGroupWindow(group);
    window = dynamic_cast<TCustGenOPWnd*>(qyr::model::CustGenOPWnd()[0]);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->Rows().size(), 4u);
    // Hex was added before the options of OpenGroup and is option 0, but its row is the last, 3.
    ASSERT_TRUE(qyr::model::WriteOptionValue(0, 0x1F));
    window->RefreshAll();
    QMdiSubWindow* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget());
    ASSERT_NE(frame, nullptr);
    form->MdiArea()->setActiveSubWindow(frame);
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Copy: the hexadecimal edit's number.
    window->Edit(3)->setFocus();
    // A known text is put in first, so a copy that did nothing would be noticed. The copied number
    // is decimal whatever the edit shows: 0x1F is 31.
    clipboard->setText("untouched");
    form->Edit().CopyMenuClick();
    EXPECT_EQ(clipboard->text(), "31");

    // Paste into the first edit: shown in its form, applied by Enter.
    window->Edit(0)->setFocus();
    clipboard->setText("12.7");
    form->Edit().PasteMenuClick();
    // Pasting rounds to the form of the edit, 12.7 to 13, and only changes the text: the byte is
    // still 0 until Enter is pressed. A hexadecimal edit turns the decimal 200 into 0xC8.
    EXPECT_EQ(window->Edit(0)->text(), "13");
    EXPECT_EQ(cal.ByteAt(1), 0);
    Key(window->Edit(0), Qt::Key_Return);
    EXPECT_EQ(cal.ByteAt(1), 13);
    // And into the hexadecimal one.
    window->Edit(3)->setFocus();
    clipboard->setText("200");
    form->Edit().PasteMenuClick();
    EXPECT_EQ(window->Edit(3)->text(), "0xC8");

    // A clipboard without a number changes nothing; a text without one copies nothing.
    boxes.Clear();
    window->Edit(0)->setFocus();
    clipboard->setText("abc");
    form->Edit().PasteMenuClick();
    EXPECT_EQ(window->Edit(0)->text(), "13");
    // Replace itself puts "-" on the clipboard, so finding it there after the copy means that the
    // refused copy left the clipboard alone. The two boxes come in order, first from the paste of
    // "abc" and then from this copy.
    Replace(window->Edit(0), "-");
    form->Edit().CopyMenuClick();
    EXPECT_EQ(clipboard->text(), "-");
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{"Nothing in clipboard to paste or bad format",
                                        "'-' is not a valid floating point value"}));
}

TEST_F(CustomGenericOPWnd, The257thWindowIsRefused)
{
    SmallDefinition(cal);
    cal.Image();
    const std::string group = Key("Idle things", MenuKindOptionGroup, 0);
    Value(group, "OPTION_0000", "Idle");
    // One holder for each slot fills the table without making a real window. The vector owns the
    // holders, so dropping one frees its slot.
    std::vector<std::unique_ptr<HeldSlot>> held;
    for (int slot = 0; slot < qyr::model::OptionGroupSlots; ++slot)
        held.push_back(std::make_unique<HeldSlot>(slot));
    // Counted beforehand to make sure that the refusal, which comes as an exception, leaves no
    // half-made window in the main window's area.
    const auto children = form->MdiArea()->subWindowList().size();
    try {
        form->OpenOptionGroupWindow(group);
        ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Too many custom option windows");
    }
    EXPECT_EQ(form->MdiArea()->subWindowList().size(), children);
    // This frees the last slot only, and the next window must take exactly that one. It shows that
    // the refusal came from the full table and left nothing behind that would block a later
    // opening.
    held.pop_back();
    EXPECT_EQ(form->OpenOptionGroupWindow(group), qyr::model::OptionGroupSlots - 1);
    window = dynamic_cast<TCustGenOPWnd*>(qyr::model::CustGenOPWnd().back());
    EXPECT_NE(window, nullptr);
}
