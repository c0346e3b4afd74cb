// The user-menu editor: its tree, lists and commands on a store in memory; the window offscreen
// on a settings store of its own; and Configure > Menu > Edit... in the main window.
#include "calprog/shell/MultiLayerMenuForm.h"
#include "calprog/shell/ConfigureMenuCommands.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/MenuEditorTree.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/UserMenus.h"
#include "calprog/shell/tests/ShellTestApp.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/shell/tests/MainFormFixture.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "platform/ui/Text.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoFiles.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using qyr::os::Registry;
using qyr::os::RegistryValue;
namespace fs = std::filesystem;

// The suites are named after the classes they test, which this namespace keeps apart.
namespace menueditor_test {

using namespace qyr::shell;
using EditorTree = qyr::shell::MenuEditorTree;
using EditorForm = qyr::shell::TMultiLayerMenuForm;

// The type without its version. The editor is opened with Type + "V1.00" and still has to find and
// save its menus under Root.
const std::string Type = "ECU TEST";
const std::string Root = UserMenusKey(Type);

// Every key below key with its values, one line each, in the store's order.
std::vector<std::string> Dump(Registry& store, const std::string& key,
                              const std::string& shown = "")
{
    // A missing key gives no lines, whereas a key that exists but holds nothing gives the single
    // line ".", so the two can be told apart.
    std::vector<std::string> lines;
    if (!store.KeyExists(key))
        return lines;
    lines.push_back(shown.empty() ? "." : shown);
    for (const std::string& name : store.ValueNames(key)) {
        const auto value = store.ReadValue(key, name);
        // Numbers stand bare and texts in quotes, so a number saved as text would not pass for the
        // number.
        const std::string text = value->kind == qyr::os::RegistryKind::Integer
                                     ? std::to_string(value->AsInteger())
                                     : "\"" + value->AsText() + "\"";
        lines.push_back((shown.empty() ? "" : shown + ": ") + name + "=" + text);
    }
    for (const std::string& name : store.SubKeyNames(key)) {
        // The store is asked with the full key, while shown carries the path relative to the first
        // key, such as M\G for a group in menu M.
        const auto below =
            Dump(store, key + "\\" + name, shown.empty() ? name : shown + "\\" + name);
        lines.insert(lines.end(), below.begin(), below.end());
    }
    return lines;
}

// A definition with tables b and A, maps Fuel and ignition, a log, options Idle and Boost and a
// parameter rpm.
void SmallDefinition(writes::Calibration& cal)
{
    // The order of adding gives the indexes that the tests pass in AvailableValue: b is table 0
    // and A table 1, Fuel is map 0 and ignition map 1. With b ahead of A, a sorted list differs
    // from the definition's own order.
    cal.AddTable("b", fixture::Byte(0, 16), 4);
    cal.AddTable("A", fixture::Byte(0, 20), 4);
    cal.AddMap("Fuel", fixture::Byte(0, 32), 2, 2);
    cal.AddMap("ignition", fixture::Byte(0, 64), 2, 2);
    cal.d->SetLogCount(1);
    cal.d->SetLog(0, fixture::MakeLog("Lambda", 0, true));
    cal.AddOption("Idle", fixture::Byte(0, 1));
    cal.AddOption("Boost", fixture::Byte(0, 2));
    cal.AddParam("rpm");
}

MenuEditorSource Source(const writes::Calibration& cal)
{
    // The wizard names are handed over beside the definition, and this one is what appears as
    // "Setup wizard" in the lists.
    MenuEditorSource source;
    source.Definition = cal.d;
    source.WizardNames = {"Setup"};
    return source;
}

// A key of the type's menus with its type and order.
std::string Key(Registry& store, const std::string& path, int type, int order)
{
    // The path is relative to Root, with a backslash between levels. No separate call creates the
    // key: writing its two values does that.
    const std::string key = Root + "\\" + path;
    store.WriteValue(key, MenuTypeValue, RegistryValue::Integer(type));
    store.WriteValue(key, MenuOrderValue, RegistryValue::Integer(order));
    return key;
}

void Value(Registry& store, const std::string& path, const std::string& name,
           const std::string& data)
{
    // Entries that are not menus or groups are values of their menu's key. The name ends in a
    // four-digit order, so TABLE__0001 with the text b is table b at order 1.
    store.WriteValue(Root + "\\" + path, name, RegistryValue::Text(data));
}

// The tree as lines: indent, node text, picture and order.
void Shape(const std::vector<std::unique_ptr<MenuNode>>& nodes, const std::string& indent,
           std::vector<std::string>& lines)
{
    // Children follow their parent two spaces deeper. The number after # is the picture, which
    // also tells a hidden menu from a visible one, and the number after @ is the order among
    // siblings.
    for (const auto& node : nodes) {
        lines.push_back(indent + node->NodeText + " #" +
                        std::to_string(EditorTree::Picture(node->Item)) + " @" +
                        std::to_string(node->Item.Order));
        Shape(node->Children, indent + "  ", lines);
    }
}

std::vector<std::string> Shape(const EditorTree& tree)
{
    std::vector<std::string> lines;
    Shape(tree.TopLevel(), "", lines);
    return lines;
}

// A node by its node texts from the top, "/" between them; null when there is none.
MenuNode* Find(const EditorTree& tree, const std::string& path)
{
    // Points at the siblings to search next. It is a pointer because it moves down to the children
    // of the node just found.
    const std::vector<std::unique_ptr<MenuNode>>* level = &tree.TopLevel();
    MenuNode* found = nullptr;
    std::size_t start = 0;
    // For "M/G" the parts start at 0 and 2, and the start after the last part is 4, past the size
    // of 3, which ends the loop. An empty path is searched once, for a node with an empty text.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        found = nullptr;
        // The search does not stop at a match, so of several siblings with the same text the last
        // one is returned.
        for (const auto& node : *level) {
            if (node->NodeText == part)
                found = node.get();
        }
        if (!found)
            return nullptr;
        level = &found->Children;
        start = end + 1;
    }
    return found;
}

std::vector<std::string> Texts(const AvailableList& list)
{
    std::vector<std::string> out;
    for (const AvailableEntry& entry : list.Entries())
        out.push_back(entry.Text);
    return out;
}

// The tree tests run on this fixture, with a small definition and a store in memory. A typical
// test seeds keys with Key and Value, calls Loaded, edits the tree and compares what Saved
// returns. Edits reach the store through Saved and not before.
class MenuEditorTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SmallDefinition(cal);
        // The test's name is part of the store's name, so tests do not see one another's keys.
        store = std::make_unique<Registry>(
            "memory:menueditor-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }

    EditorTree Loaded()
    {
        // Builds a new tree from what the store holds at this moment, so calling it again after a
        // save shows what was really written.
        EditorTree tree(Source(cal));
        tree.Load(*store, Root);
        return tree;
    }
    // Saves the tree and gives the type's key as it then is.
    std::vector<std::string> Saved(const EditorTree& tree)
    {
        // Dumps the store after the save, so keys that the save should have removed would show up
        // too.
        tree.Save(*store, Root);
        return Dump(*store, Root);
    }

    writes::Calibration cal;
    std::unique_ptr<Registry> store;
};

TEST_F(MenuEditorTree, LoadsKeysAndValuesByOrderAndTakesTheirNamesOutOfTheUnassignedLists)
{
    const std::string old = Key(*store, "Old", MenuKindMenu, 0);
    // The number is 0 and the menu is hidden all the same, because the presence of the value
    // decides. Picture #8 for Old against #0 for Tuning shows it below.
    store->WriteValue(old, HiddenValue, RegistryValue::Integer(0));
    Key(*store, "Tuning", MenuKindMenu, 5);
    Key(*store, "Tuning\\Idle group", MenuKindOptionGroup, 7);
    // The definition spells this option Idle. Names are matched without regard to case, so it
    // counts as assigned, yet the node keeps the stored spelling.
    Value(*store, "Tuning\\Idle group", "OPTION_0003", "idle");
    Key(*store, "Tuning\\Revs", MenuKindParamGroup, 2);
    Value(*store, "Tuning\\Revs", "PARAM__0000", "rpm");
    Value(*store, "Tuning", "MAP____0002", "FUEL");
    Value(*store, "Tuning", "TABLE__0001", "b");
    Value(*store, "Tuning", "WIZARD_0009", "Setup");
    // The node shows the file name up to its first dot, here "my", while the item keeps the whole
    // path for saving.
    Value(*store, "Tuning", "TEMPLATE0004", "/somewhere/my.tpl.ztp");
    Value(*store, "Tuning", "NOTES__0011", "Notes");
    // Entries a menu cannot hold, and keys the program never writes, are left out.
    Value(*store, "Tuning", "OPTION_0012", "Boost");
    Value(*store, "Tuning", "BOGUS__0013", "x");
    // No entry of this test's expected tree comes from type 5, nor from the key below that has no
    // type at all.
    Key(*store, "Bad type", 5, 1);
    store->OpenKey(Root + "\\No type", true);

    const EditorTree tree = Loaded();
    // Inside Tuning the stored orders 1, 2, 2, 4, 7, 9 and 11 become 0 to 6. At the tie on 2 the
    // key Revs comes before the map value. At the top, 0 and 5 become 0 and 1.
    EXPECT_EQ(Shape(tree), (std::vector<std::string>{
                               "Old #8 @0",
                               "Tuning #0 @1",
                               "  b table #6 @0",
                               "  Revs #2 @1",
                               "    rpm #5 @0",
                               "  FUEL map #7 @2",
                               "  my #3 @3",
                               "  Idle group #1 @4",
                               "    idle #4 @0",
                               "  Setup wizard #12 @5",
                               "  Notes #11 @6",
                           }))
        << "orders are numbered from 0 in the order shown; any Hidden value hides";
    EXPECT_EQ(Find(tree, "Tuning/my")->Item.Text, "/somewhere/my.tpl.ztp");
    EXPECT_EQ(Find(tree, "Tuning/FUEL map")->Item.Text, "FUEL");
    EXPECT_EQ(tree.TopLevelCount(), 2);

    // Boost was stored directly in a menu, where an option cannot stand. The entry was dropped, so
    // the option still counts as unassigned.
    EXPECT_EQ(Texts(tree.Unassigned(AvailableKind::Options)), std::vector<std::string>{"Boost"});
    EXPECT_TRUE(Texts(tree.Unassigned(AvailableKind::Parameters)).empty());
    // The b table, the Fuel map, Notes and the Setup wizard are missing here because Tuning holds
    // them. What is left is sorted without regard to case, so ignition comes before Internal.
    EXPECT_EQ(
        Texts(tree.Unassigned(AvailableKind::TablesMaps)),
        (std::vector<std::string>{"A table", "ignition map", "Internal logging", "Lambda log"}));
    EXPECT_EQ(
        Texts(tree.All(AvailableKind::TablesMaps)),
        (std::vector<std::string>{"A table", "b table", "Fuel map", "ignition map",
                                  "Internal logging", "Lambda log", "Notes", "Setup wizard"}));
    // Tables, maps and logs share one list, and the value tells them apart: a map is MapBase plus
    // its index, and Fuel is map 0.
    EXPECT_EQ(tree.All(AvailableKind::TablesMaps).Find("fuel MAP")->Value,
              AvailableValue::MapBase + 0);
}

TEST_F(MenuEditorTree, EditsLandWhereTheSelectionSaysAndOkWritesThem)
{
    // M: b table, Fuel map, Notes, group G with Idle; N: Notes.
    auto seed = [this] {
        Key(*store, "M", MenuKindMenu, 0);
        Value(*store, "M", "TABLE__0000", "b");
        Value(*store, "M", "MAP____0001", "Fuel");
        Value(*store, "M", "NOTES__0002", "Notes");
        Key(*store, "M\\G", MenuKindOptionGroup, 3);
        Value(*store, "M\\G", "OPTION_0000", "Idle");
        Key(*store, "N", MenuKindMenu, 1);
        Value(*store, "N", "NOTES__0000", "Notes");
        Key(*store, "P", MenuKindMenu, 2);
        Key(*store, "Q", MenuKindMenu, 3);
    };
    const struct
    {
        const char* name;
        std::function<void(EditorTree&)> edit;
        // What Dump gives after the save. The store lists names alphabetically, so a place in the
        // menu has to be read from the digits of a value's name or from MenuOrder, not from the
        // line's position.
        std::vector<std::string> saved;
        // Looks at the tree once it has been saved, for what the store does not show, such as the
        // unassigned lists. It may be null.
        std::function<void(const EditorTree&)> check;
    } cases[] = {
        {"a separator inserted while a table entry is selected lands right after it",
         [](EditorTree& t) {
             // The separator takes order 1, so Fuel moves from 1 to 2, Notes from 2 to 3 and group
             // G from 3 to 4. Values and subkeys share one numbering.
             t.Select(Find(t, "M/b table"));
             ASSERT_NE(t.InsertSeparator(), nullptr);
         },
         {".",
          "M",
          "M: MAP____0002=\"Fuel\"",
          "M: MenuOrder=0",
          "M: MenuType=0",
          "M: NOTES__0003=\"Notes\"",
          "M: SEPARTR0001=\"Separator\"",
          "M: TABLE__0000=\"b\"",
          "M\\G",
          "M\\G: MenuOrder=4",
          "M\\G: MenuType=1",
          "M\\G: OPTION_0000=\"Idle\"",
          "N",
          "N: MenuOrder=1",
          "N: MenuType=0",
          "N: NOTES__0000=\"Notes\"",
          "P",
          "P: MenuOrder=2",
          "P: MenuType=0",
          "Q",
          "Q: MenuOrder=3",
          "Q: MenuType=0"},
         nullptr},
        {"a menu inserted while an option is selected lands right after its group",
         [](EditorTree& t) {
             // An option group cannot hold a menu, so the new one goes to the group's parent,
             // right behind the group. It starts at order 4, and MoveUp below swaps it with G,
             // which was at 3.
             t.Select(Find(t, "M/G/Idle"));
             MenuNode* menu = t.InsertMenu();
             ASSERT_NE(menu, nullptr);
             EXPECT_EQ(menu->Parent, Find(t, "M"));
             EXPECT_EQ(t.Selected(), menu);
             // The group was last; a table after it shows the new menu's place better.
             t.Select(Find(t, "M/Menu"));
             t.MoveUp();
         },
         {".",
          "M",
          "M: MAP____0001=\"Fuel\"",
          "M: MenuOrder=0",
          "M: MenuType=0",
          "M: NOTES__0002=\"Notes\"",
          "M: TABLE__0000=\"b\"",
          "M\\G",
          "M\\G: MenuOrder=4",
          "M\\G: MenuType=1",
          "M\\G: OPTION_0000=\"Idle\"",
          "M\\Menu",
          "M\\Menu: MenuOrder=3",
          "M\\Menu: MenuType=0",
          "N",
          "N: MenuOrder=1",
          "N: MenuType=0",
          "N: NOTES__0000=\"Notes\"",
          "P",
          "P: MenuOrder=2",
          "P: MenuType=0",
          "Q",
          "Q: MenuOrder=3",
          "Q: MenuType=0"},
         nullptr},
        {"deleting a top-level menu renumbers the ones after it",
         [](EditorTree& t) {
             // P moves from order 2 to 1 and Q from 3 to 2, while M, ahead of the gap, keeps 0.
             t.Select(Find(t, "N"));
             t.DeleteSelected();
             EXPECT_EQ(t.Selected(), Find(t, "P")) << "the next sibling is selected";
         },
         {".", "M", "M: MAP____0001=\"Fuel\"", "M: MenuOrder=0", "M: MenuType=0",
          "M: NOTES__0002=\"Notes\"", "M: TABLE__0000=\"b\"", "M\\G", "M\\G: MenuOrder=3",
          "M\\G: MenuType=1", "M\\G: OPTION_0000=\"Idle\"", "P", "P: MenuOrder=1", "P: MenuType=0",
          "Q", "Q: MenuOrder=2", "Q: MenuType=0"},
         [](const EditorTree& t) {
             EXPECT_EQ(t.TopLevelCount(), 3);
             EXPECT_TRUE(Texts(t.Unassigned(AvailableKind::TablesMaps)) ==
                         (std::vector<std::string>{"A table", "ignition map", "Internal logging",
                                                   "Lambda log", "Setup wizard"}))
                 << "Notes is still in M";
         }},
        {"with a notes entry selected, tables and maps go to its menu",
         [](EditorTree& t) {
             // Notes itself stays at order 0 and the chosen entries follow in the order given, not
             // sorted: A 1, ignition 2, Lambda 3, Setup 4 and Internal logging 5. The Notes in the
             // selection is skipped because N has one already.
             t.Select(Find(t, "N/Notes"));
             t.AddSelection({{"A table", 1},
                             {"ignition map", AvailableValue::MapBase + 1},
                             {"Lambda log", AvailableValue::LogBase + 0},
                             {"Setup wizard", AvailableValue::Wizard},
                             {"Internal logging", AvailableValue::InternalLogging},
                             {"Notes", AvailableValue::Notes}});
         },
         {".",
          "M",
          "M: MAP____0001=\"Fuel\"",
          "M: MenuOrder=0",
          "M: MenuType=0",
          "M: NOTES__0002=\"Notes\"",
          "M: TABLE__0000=\"b\"",
          "M\\G",
          "M\\G: MenuOrder=3",
          "M\\G: MenuType=1",
          "M\\G: OPTION_0000=\"Idle\"",
          "N",
          "N: INTLOG_0005=\"Internal logging\"",
          "N: LOG____0003=\"Lambda\"",
          "N: MAP____0002=\"ignition\"",
          "N: MenuOrder=1",
          "N: MenuType=0",
          "N: NOTES__0000=\"Notes\"",
          "N: TABLE__0001=\"A\"",
          "N: WIZARD_0004=\"Setup\"",
          "P",
          "P: MenuOrder=2",
          "P: MenuType=0",
          "Q",
          "Q: MenuOrder=3",
          "Q: MenuType=0"},
         [](const EditorTree& t) {
             EXPECT_TRUE(Texts(t.Unassigned(AvailableKind::TablesMaps)).empty());
             EXPECT_EQ(Find(t, "N/Setup wizard")->Item.Text, "Setup");
         }},
        {"a template left without a file is saved as Template",
         [](EditorTree& t) {
             t.Select(Find(t, "P"));
             // No file is set for this one, so its text remains the default and is saved in place
             // of a path.
             MenuNode* added = t.InsertTemplate();
             ASSERT_NE(added, nullptr);
             EXPECT_EQ(added->NodeText, "Template");
             t.Select(Find(t, "Q"));
             // The node's text ends at the first dot, which gives "chosen", but the full path is
             // what goes into the store.
             t.SetTemplateFile(t.InsertTemplate(), "/t/chosen.one.ztp");
             EXPECT_NE(Find(t, "Q/chosen"), nullptr);
             t.Select(Find(t, "M"));
             // Takes the option Idle with it, two levels down. Deleting N as well removes the
             // second Notes entry, so both lists are complete again in the check.
             t.DeleteSelected();
             t.Select(Find(t, "N"));
             t.DeleteSelected();
         },
         {".", "P", "P: MenuOrder=0", "P: MenuType=0", "P: TEMPLATE0000=\"Template\"", "Q",
          "Q: MenuOrder=1", "Q: MenuType=0", "Q: TEMPLATE0000=\"/t/chosen.one.ztp\""},
         [](const EditorTree& t) {
             EXPECT_EQ(Texts(t.Unassigned(AvailableKind::Options)),
                       (std::vector<std::string>{"Boost", "Idle"}));
             EXPECT_EQ(t.Unassigned(AvailableKind::TablesMaps).Entries().size(),
                       t.All(AvailableKind::TablesMaps).Entries().size())
                 << "the last notes entry went with N";
         }},
        {"OK with an empty tree empties the key",
         [](EditorTree& t) {
             // Deleting moves the selection to a neighbour, so the first node is selected afresh
             // on each round until none is left.
             while (!t.TopLevel().empty()) {
                 t.Select(t.TopLevel().front().get());
                 t.DeleteSelected();
             }
             EXPECT_EQ(t.Selected(), nullptr);
         },
         {"."},
         nullptr},
        {"a hidden menu is saved with Hidden; moving past the end changes nothing",
         [](EditorTree& t) {
             // Q is the last menu, so MoveDown leaves it in place and MoveUp swaps it with P. Once
             // M and N are deleted, Q has order 0 and P has 1.
             t.Select(Find(t, "Q"));
             t.ToggleHidden();
             t.MoveDown();
             t.MoveUp();
             t.Select(Find(t, "M/G"));
             t.ToggleHidden(); // only menus switch
             t.Select(Find(t, "M"));
             t.DeleteSelected();
             t.Select(Find(t, "N"));
             t.DeleteSelected();
         },
         // The store lists keys by name; the orders say Q comes first.
         {".", "P", "P: MenuOrder=1", "P: MenuType=0", "Q", "Q: Hidden=1", "Q: MenuOrder=0",
          "Q: MenuType=0"},
         nullptr},
    };
    for (const auto& c : cases) {
        // The case before saved its own tree under this key, so the key is wiped and seeded again
        // before the next tree is loaded.
        store->DeleteKey(Root);
        seed();
        EditorTree tree = Loaded();
        c.edit(tree);
        EXPECT_EQ(Saved(tree), c.saved) << c.name;
        // Runs after the save, on the same tree, which the save does not change.
        if (c.check)
            c.check(tree);
    }
}

TEST_F(MenuEditorTree, AnOptionInTwoGroupsReturnsToTheUnassignedListOnlyWithTheLast)
{
    EditorTree tree = Loaded();
    // A new node becomes the selected one. That is why the group below lands in this menu and the
    // option after it lands in the group, with no Select in between.
    MenuNode* menu = tree.InsertRootMenu();
    ASSERT_NE(menu, nullptr);
    MenuNode* first = tree.InsertOptionGroup();
    tree.AddSelection({{"Idle", 0}});
    tree.Select(menu);
    MenuNode* second = tree.InsertOptionGroup();
    // From the full list: the option is added once more, and once only per group.
    tree.AddSelection({{"Idle", 0}, {"Idle", 0}});
    // The option was asked for twice in one selection, and the second request found it in the
    // group already.
    ASSERT_EQ(second->Children.size(), 1u);
    EXPECT_EQ(Texts(tree.Unassigned(AvailableKind::Options)), std::vector<std::string>{"Boost"});

    tree.Select(first);
    tree.DeleteSelected();
    // Idle is still in the second group, so the unassigned list does not get it back. Assignment
    // is judged over the whole tree, not by group.
    EXPECT_EQ(Texts(tree.Unassigned(AvailableKind::Options)), std::vector<std::string>{"Boost"});
    EXPECT_TRUE(tree.IsAssigned(MenuKindOption, "Idle"));
    tree.Select(second->Children.front().get());
    tree.DeleteSelected();
    EXPECT_EQ(tree.Selected(), second) << "the parent is selected when no sibling is left";
    EXPECT_EQ(Texts(tree.Unassigned(AvailableKind::Options)),
              (std::vector<std::string>{"Boost", "Idle"}));

    // A parameter group takes parameters the same way.
    tree.Select(menu);
    tree.InsertParamGroup();
    tree.AddSelection({{"rpm", 0}});
    EXPECT_TRUE(Texts(tree.Unassigned(AvailableKind::Parameters)).empty());
    tree.Select(menu);
    // Deleting a menu gives back what lies deeper as well: rpm was in a group inside it.
    tree.DeleteSelected();
    EXPECT_EQ(Texts(tree.Unassigned(AvailableKind::Parameters)), std::vector<std::string>{"rpm"});
    EXPECT_TRUE(tree.TopLevel().empty());
}

TEST_F(MenuEditorTree, InsertCommandsNeedAMenuForTheirEntry)
{
    Key(*store, "M", MenuKindMenu, 0);
    Value(*store, "M", "TABLE__0000", "b");
    Value(*store, "M", "TEMPLATE0001", "/x/t.ztp");
    Key(*store, "M\\G", MenuKindOptionGroup, 2);
    Value(*store, "M\\G", "OPTION_0000", "Idle");
    // A group at the top level has no menu around it, which is the case where options can be added
    // but nothing can be inserted.
    Key(*store, "Top group", MenuKindOptionGroup, 1);
    Value(*store, "Top group", "OPTION_0000", "Boost");
    Key(*store, "Hid", MenuKindMenu, 2);
    store->WriteValue(Root + "\\Hid", HiddenValue, RegistryValue::Integer(1));
    EditorTree tree = Loaded();

    const struct
    {
        // A path for Find, or an empty text for no selection.
        const char* selected;
        // One flag stands for the five insert states below, since they switch together.
        bool inserts;
        bool addSelection;
        bool listVisible;
        AvailableKind list;
        const char* caption;
        const char* hideShow;
        bool hideShowEnabled;
    } cases[] = {
        {"", false, false, true, AvailableKind::TablesMaps, "Available tables/maps/logs",
         "Hide / Show", false},
        {"M", true, true, true, AvailableKind::TablesMaps, "Available tables/maps/logs",
         "Hide Menu", true},
        {"Hid", true, true, true, AvailableKind::TablesMaps, "Available tables/maps/logs",
         "Show Menu", true},
        {"M/b table", true, true, true, AvailableKind::TablesMaps, "Available tables/maps/logs",
         "Hide / Show", false},
        {"M/t", true, false, false, AvailableKind::TablesMaps, "Available tables/maps/logs",
         "Hide / Show", false},
        {"M/G/Idle", true, true, true, AvailableKind::Options, "Available options", "Hide / Show",
         false},
        {"Top group", false, true, true, AvailableKind::Options, "Available options", "Hide / Show",
         false},
        {"Top group/Boost", false, true, true, AvailableKind::Options, "Available options",
         "Hide / Show", false},
    };
    for (const auto& c : cases) {
        MenuNode* node = *c.selected ? Find(tree, c.selected) : nullptr;
        // Keeps a path that matches no node from passing as the case with nothing selected.
        ASSERT_TRUE(node || !*c.selected) << c.selected;
        tree.Select(node);
        const MenuEditorState state = tree.State();
        EXPECT_EQ(state.InsertMenu, c.inserts) << c.selected;
        EXPECT_EQ(state.InsertOption, c.inserts) << c.selected;
        EXPECT_EQ(state.InsertParameter, c.inserts) << c.selected;
        EXPECT_EQ(state.InsertTemplate, c.inserts) << c.selected;
        EXPECT_EQ(state.InsertSeparator, c.inserts) << c.selected;
        EXPECT_EQ(state.Delete, node != nullptr) << c.selected;
        EXPECT_EQ(state.AddSelection, c.addSelection) << c.selected;
        EXPECT_EQ(state.ListVisible, c.listVisible) << c.selected;
        // With the list hidden, its kind and caption are not compared, so those columns have no
        // effect in the M/t row.
        if (c.listVisible) {
            EXPECT_EQ(state.List, c.list) << c.selected;
            EXPECT_EQ(state.AvailableCaption, c.caption) << c.selected;
        }
        EXPECT_EQ(state.HideShowCaption, c.hideShow) << c.selected;
        EXPECT_EQ(state.HideShow, c.hideShowEnabled) << c.selected;
        // What the state refuses, the commands refuse too.
        if (!c.inserts) {
            // A refused insert returns null and leaves the selection alone. InsertMenu is not
            // tried here because with nothing selected it makes a top-level menu, as checked after
            // the loop.
            EXPECT_EQ(tree.InsertSeparator(), nullptr) << c.selected;
            EXPECT_EQ(tree.InsertOptionGroup(), nullptr) << c.selected;
            EXPECT_EQ(tree.Selected(), node) << c.selected;
        }
    }

    // Nothing selected: "Menu" and the root menu both make a top-level menu.
    tree.Select(nullptr);
    MenuNode* menu = tree.InsertMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Parent, nullptr);
    // Three top-level nodes were loaded with orders 0 to 2, so the two new menus get 3 and 4.
    EXPECT_EQ(menu->Item.Order, 3);
    EXPECT_EQ(tree.InsertRootMenu()->Item.Order, 4);
    EXPECT_EQ(tree.TopLevelCount(), 5);
}

TEST_F(MenuEditorTree, SiblingsOfOneNameAreSavedUnderNumberedKeys)
{
    EditorTree tree = Loaded();
    // The new menu is selected, so the InsertMenu that follows goes inside it. Select(nullptr) is
    // needed before the next root menus to leave that level.
    MenuNode* first = tree.InsertRootMenu();
    tree.InsertMenu(); // "Menu" inside the first: another level, another name space
    tree.Select(nullptr);
    tree.InsertRootMenu();
    tree.Select(nullptr);
    MenuNode* third = tree.InsertRootMenu();
    // The tree itself accepts a sibling of the same name. Numbers are added when it is saved, and
    // neither the tree nor its texts are touched by them.
    ASSERT_EQ(tree.Rename(third, "menu"), RenameResult::Accepted);
    tree.Select(first);
    MenuNode* group = tree.InsertOptionGroup();
    ASSERT_EQ(tree.Rename(group, "Menu"), RenameResult::Accepted);
    // Keys ignore case, so the third root menu clashes as well and becomes menu3, in its own
    // spelling. Inside the first menu the count starts again: its submenu stays Menu and the group
    // becomes Menu2.
    EXPECT_EQ(Saved(tree), (std::vector<std::string>{
                               ".", "Menu", "Menu: MenuOrder=0", "Menu: MenuType=0", "Menu\\Menu",
                               "Menu\\Menu: MenuOrder=0", "Menu\\Menu: MenuType=0", "Menu\\Menu2",
                               "Menu\\Menu2: MenuOrder=1", "Menu\\Menu2: MenuType=1", "Menu2",
                               "Menu2: MenuOrder=1", "Menu2: MenuType=0", "menu3",
                               "menu3: MenuOrder=2", "menu3: MenuType=0"}));
}

TEST_F(MenuEditorTree, NamesThatCannotNameAKeyAreRefusedAndTheTextKept)
{
    EditorTree tree = Loaded();
    MenuNode* menu = tree.InsertRootMenu();
    const struct
    {
        // A std::string, because one row has a zero byte in the middle. Held as a C string it
        // would end there and read as the acceptable name "a".
        std::string text;
        RenameResult result;
        const char* kept;
    } cases[] = {
        {"", RenameResult::Empty, "Menu"},
        {"a\\b", RenameResult::BadCharacter, "Menu"},
        {std::string("a\0b", 3), RenameResult::BadCharacter, "Menu"},
        {"Tuning & more", RenameResult::Accepted, "Tuning & more"},
        {"\xe9t\xe9", RenameResult::Accepted, "\xe9t\xe9"},
    };
    // The rows build on one another, since the menu is not reset. The refused ones come first, so
    // the text they must keep is still "Menu".
    for (const auto& c : cases) {
        EXPECT_EQ(tree.Rename(menu, c.text), c.result) << c.text;
        EXPECT_EQ(menu->Item.Text, c.kept) << c.text;
        EXPECT_EQ(menu->NodeText, c.kept) << c.text;
    }
}

TEST_F(MenuEditorTree, WhatOkWritesLoadsBackToTheSameTree)
{
    // The orders run from 0 without gaps, as a save writes them. With gaps the save would renumber
    // the entries, and the dump could not equal the seed.
    Key(*store, "A", MenuKindMenu, 0);
    store->WriteValue(Root + "\\A", HiddenValue, RegistryValue::Integer(1));
    Value(*store, "A", "TEMPLATE0000", "/p/x.ztp");
    Value(*store, "A", "SEPARTR0001", "Separator");
    Key(*store, "A\\B", MenuKindMenu, 2);
    Value(*store, "A\\B", "TLMTRY_0000", "Telemetry Setup");
    Value(*store, "A\\B", "LOG____0001", "Lambda");
    Key(*store, "A\\B\\P", MenuKindParamGroup, 2);
    Value(*store, "A\\B\\P", "PARAM__0000", "rpm");
    Key(*store, "G", MenuKindOptionGroup, 1);
    // The Hide command does not switch groups, but a group stored as hidden has to come through
    // loading and saving unchanged.
    store->WriteValue(Root + "\\G", HiddenValue, RegistryValue::Integer(1));
    Value(*store, "G", "OPTION_0000", "Boost");
    const std::vector<std::string> before = Dump(*store, Root);

    const EditorTree tree = Loaded();
    EXPECT_EQ(Saved(tree), before);
    const EditorTree again = Loaded();
    EXPECT_EQ(Shape(again), Shape(tree));
    // Turns each change into one line of text, so that the lists can be compared and a difference
    // can be read in the test's output.
    auto describe = [](const std::vector<qyr::os::RegistryChange>& changes) {
        std::vector<std::string> out;
        for (const auto& change : changes)
            out.push_back(std::to_string(int(change.action)) + " " + change.path + " " +
                          change.name + " " + change.value.AsText());
        return out;
    };
    // SaveChanges is given no store, so this compares what the two trees would write, beyond the
    // dump that shows what one of them did write.
    EXPECT_EQ(describe(again.SaveChanges(Root)), describe(tree.SaveChanges(Root)));
}

// ---------------------------------------------------------------------------------------------
// The window.

class TMultiLayerMenuForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = FreshTestFolder("qyrmenus");
        const std::string path = (folder / "registry.db").string();
        // The editor is not handed a store. It finds its file through this variable, so it has to
        // be set before Open, and it names the same file as the test's own store.
        setenv("QYR_REGISTRY", path.c_str(), 1);
        SmallDefinition(cal);
        store = std::make_unique<Registry>(path);
    }
    void TearDown() override
    {
        // The hook goes first because it may refer to locals of a test that has ended. The form
        // and the store are then released before their folder is deleted.
        qyr::ui::SetFileDialogHook(nullptr);
        form.reset();
        store.reset();
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(folder);
    }

    EditorForm& Open()
    {
        // The identity carries a version behind the type, and the tests read the result under the
        // type alone.
        form = std::make_unique<EditorForm>(nullptr, Source(cal), Type + "V1.00");
        return *form;
    }
    template <class T = QWidget> T* Child(const char* name)
    {
        return form->findChild<T*>(QLatin1String(name));
    }
    bool Enabled(const char* name)
    {
        // Buttons are widgets but menu items are QActions, which a search for a QWidget does not
        // find, so both are tried. A name that fits neither reads as disabled.
        if (auto* widget = Child(name))
            return widget->isEnabled();
        auto* action = Child<QAction>(name);
        return action && action->isEnabled();
    }
    void Press(QWidget* target, int key)
    {
        // sendEvent delivers the key to the target before it returns, whether or not the target
        // has the focus. No release follows the press.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
    }
    QTreeWidgetItem* Item(const std::string& path)
    {
        return form->ItemOf(Find(form->Tree(), path));
    }
    std::vector<std::string> ListTexts(const QListWidget* list)
    {
        std::vector<std::string> out;
        // A null list gives no texts instead of a crash.
        for (int row = 0; list && row < list->count(); ++row)
            out.push_back(qyr::ui::FromQString(list->item(row)->text()));
        return out;
    }

    fs::path folder;
    writes::Calibration cal;
    std::unique_ptr<Registry> store;
    std::unique_ptr<EditorForm> form;
    qyr::os::MessageRecorder boxes;
};

TEST_F(TMultiLayerMenuForm, WithNothingSelectedOnlyARootMenuCanBeInserted)
{
    Open();
    EXPECT_EQ(qyr::ui::FromQString(form->windowTitle()), "Menus");
    EXPECT_EQ(form->minimumSize(), QSize(500, 378));
    EXPECT_EQ(MultiLayerMenuForm(), form.get());

    // The buttons and the menu items for the same commands stand in one list, since both have to
    // follow the selection alike.
    const char* insertOnly[] = {
        "InsertAMenu",     "InsertOption",     "InsertParameter",    "InsertTemplate",
        "SeparatorButton", "DeleteMenu",       "HideMenu",           "SBDeleteMenu",
        "AddSelection",    "InsertMenu1",      "InsertOptionGroup1", "InsertParameterGroup1",
        "InsertTemplate1", "InsertSeparator1", "DeleteItem1",        "HideShowMenu1"};
    for (const char* name : insertOnly)
        EXPECT_FALSE(Enabled(name)) << name;
    EXPECT_TRUE(Enabled("InsertRoot"));
    EXPECT_TRUE(Enabled("InsertRootMenu1"));

    // The inserted menu is selected at once, and that is what enables the whole list.
    Child<QPushButton>("InsertRoot")->click();
    for (const char* name : insertOnly)
        EXPECT_TRUE(Enabled(name)) << name;
    EXPECT_EQ(Child<QPushButton>("HideMenu")->text(), "Hide Menu");
    Child<QPushButton>("HideMenu")->click();
    EXPECT_EQ(Child<QPushButton>("HideMenu")->text(), "Show Menu");
    EXPECT_EQ(Child<QAction>("HideShowMenu1")->text(), "Show Menu");

    // A separator: no list, no insertion.
    Child<QPushButton>("SeparatorButton")->click();
    EXPECT_EQ(form->MenuView()->currentItem()->text(0), "Separator");
    EXPECT_FALSE(Child("Available")->isVisibleTo(form.get()));
    EXPECT_FALSE(Enabled("AddSelection"));
    EXPECT_TRUE(Enabled("SeparatorButton")) << "an entry of a menu can be followed by another";

    // The Delete key deletes the selection; the tree is then empty.
    Press(form->MenuView(), Qt::Key_Delete);
    // The first key press deleted the separator. The menu is then selected explicitly, so that the
    // second press removes it and leaves the tree empty.
    form->MenuView()->setCurrentItem(form->MenuView()->topLevelItem(0));
    Press(form->MenuView(), Qt::Key_Delete);
    EXPECT_EQ(form->MenuView()->topLevelItemCount(), 0);
    for (const char* name : insertOnly)
        EXPECT_FALSE(Enabled(name)) << name;
}

TEST_F(TMultiLayerMenuForm, TwoRootMenusOfOneNameAreSavedAsMenuAndMenu2)
{
    Open();
    Child<QPushButton>("InsertRoot")->click();
    Child<QPushButton>("InsertRoot")->click();
    // Both items read "Menu" in the view. The number appears in the store when the tree is saved.
    EXPECT_EQ(form->MenuView()->topLevelItemCount(), 2);
    Child<QPushButton>("Ok")->click();
    EXPECT_EQ(form->result(), qyr::ui::mrOk);
    // Read through the test's own store object, so the form must have written to the shared file
    // and not just to its own copy.
    EXPECT_EQ(Dump(*store, Root),
              (std::vector<std::string>{".", "Menu", "Menu: MenuOrder=0", "Menu: MenuType=0",
                                        "Menu2", "Menu2: MenuOrder=1", "Menu2: MenuType=0"}));
    form.reset();
    // The global pointer is cleared when the form is destroyed, not when Ok ends the dialog.
    EXPECT_EQ(MultiLayerMenuForm(), nullptr);
}

TEST_F(TMultiLayerMenuForm, RenamingInPlaceRefusesAnEmptyText)
{
    Open().show();
    Child<QPushButton>("InsertRoot")->click();
    QTreeWidget* view = form->MenuView();
    // One item serves all the rows, since a rename changes its text in place. The two refused
    // texts come first and must leave "Menu" standing.
    QTreeWidgetItem* item = view->topLevelItem(0);

    const struct
    {
        const char* typed;
        const char* shown;
        std::vector<std::string> boxes;
    } cases[] = {
        {"", "Menu", {"Menu item must have text!"}},
        {"a\\b", "Menu", {"Menu item text cannot contain \"\\\"!"}},
        {"Tuning", "Tuning", {}},
    };
    for (const auto& c : cases) {
        boxes.Clear();
        view->editItem(item);
        auto* edit = view->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr) << c.typed;
        edit->setText(QString::fromLatin1(c.typed));
        // The view commits on Return through a queued call, then deletes the editor later.
        Press(edit, Qt::Key_Return);
        // Both calls are needed: the first runs the queued commit, and the second deletes the old
        // line edit, which findChild could otherwise return for the next row.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(item->text(0), c.shown) << c.typed;
        EXPECT_EQ(form->Tree().TopLevel()[0]->Item.Text, c.shown) << c.typed;
        EXPECT_EQ(boxes.Texts(), c.boxes) << c.typed;
    }

    // A separator or table is not renamed.
    Child<QPushButton>("SeparatorButton")->click();
    // MenuViewEditing says whether the text of an item may be edited, so false here keeps the
    // in-place editor from opening on a separator.
    EXPECT_FALSE(form->MenuViewEditing(view->currentItem()));
}

TEST_F(TMultiLayerMenuForm, ATemplateTakesTheChosenFileOrStaysTemplate)
{
    Open();
    // One answer for each dialog, in order, where nullopt stands for a cancelled one. A fourth
    // dialog would read past the end, so the test may open three at most.
    std::vector<std::optional<QString>> answers{QString::fromStdString("/tpl/Fuel.setup.ztp"),
                                                std::nullopt,
                                                QString::fromStdString("/tpl/Other.ztp")};
    int asked = 0;
    qyr::ui::SetFileDialogHook(
        [&](qyr::ui::FileDialog&, QFileDialog&) { return answers[std::size_t(asked++)]; });
    Child<QPushButton>("InsertRoot")->click();
    Child<QPushButton>("InsertTemplate")->click();
    EXPECT_EQ(asked, 1);
    ASSERT_NE(form->MenuView()->currentItem(), nullptr);
    // The file name is cut at its first dot, so "Fuel.setup.ztp" shows as "Fuel".
    EXPECT_EQ(form->MenuView()->currentItem()->text(0), "Fuel");
    // Every insert rebuilds the view's items: the menu's item is looked up again, not kept.
    ASSERT_NE(Item("Menu"), nullptr);
    form->MenuView()->setCurrentItem(Item("Menu"));
    Child<QPushButton>("InsertTemplate")->click();
    EXPECT_EQ(asked, 2);
    ASSERT_NE(form->MenuView()->currentItem(), nullptr);
    // Cancelling the dialog keeps the new entry, under its default text, instead of taking it
    // back.
    EXPECT_EQ(form->MenuView()->currentItem()->text(0), "Template");
    Child<QPushButton>("Ok")->click();
    EXPECT_EQ(Dump(*store, Root),
              (std::vector<std::string>{".", "Menu", "Menu: MenuOrder=0", "Menu: MenuType=0",
                                        "Menu: TEMPLATE0000=\"/tpl/Fuel.setup.ztp\"",
                                        "Menu: TEMPLATE0001=\"Template\""}));

    // F2 on a template chooses its file again instead of editing the text.
    form->show();
    // Choosing a file for an existing template inserts nothing, so this pointer remains good
    // across the key press.
    QTreeWidgetItem* second = form->MenuView()->currentItem();
    Press(form->MenuView(), Qt::Key_F2);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(second->text(0), "Other");
    EXPECT_EQ(form->MenuView()->findChild<QLineEdit*>(), nullptr);
}

TEST_F(TMultiLayerMenuForm, ListsShowWhatIsLeftAndEnterAddsTheSelection)
{
    Key(*store, "M", MenuKindMenu, 0);
    Value(*store, "M", "TABLE__0000", "b");
    Open();
    ASSERT_NE(Item("M"), nullptr);
    form->MenuView()->setCurrentItem(Item("M"));

    // Tables and maps have two list widgets: this one leaves out what is assigned, and the other
    // shows everything. The HideAssigned box decides which is on view.
    auto* hidden = Child<QListWidget>("HidTableMapList");
    auto* full = Child<QListWidget>("TableMapList");
    EXPECT_EQ(form->ListOnView(), hidden);
    // The form has not been shown yet, so isVisible() would be false for both lists. isVisibleTo
    // asks whether the list would show along with the form.
    EXPECT_TRUE(hidden->isVisibleTo(form.get()));
    EXPECT_FALSE(full->isVisibleTo(form.get()));
    EXPECT_EQ(ListTexts(hidden),
              (std::vector<std::string>{"A table", "Fuel map", "ignition map", "Internal logging",
                                        "Lambda log", "Notes", "Setup wizard"}));

    // Rows 1 and 4 of the list above are the Fuel map and the Lambda log. With the b table already
    // there, M then has three entries.
    hidden->item(1)->setSelected(true);
    hidden->item(4)->setSelected(true);
    Press(hidden, Qt::Key_Return);
    EXPECT_EQ(Item("M")->childCount(), 3);
    EXPECT_NE(Item("M/Fuel map"), nullptr);
    EXPECT_NE(Item("M/Lambda log"), nullptr);
    EXPECT_EQ(ListTexts(hidden),
              (std::vector<std::string>{"A table", "ignition map", "Internal logging", "Notes",
                                        "Setup wizard"}));

    // The full list: what a menu holds already is not added twice.
    form->MenuView()->setCurrentItem(Item("M"));
    // The box starts checked, so one click turns hiding off and brings up the full list.
    Child<QCheckBox>("HideAssigned")->click();
    EXPECT_EQ(form->ListOnView(), full);
    EXPECT_TRUE(full->isVisibleTo(form.get()));
    full->item(1)->setSelected(true); // b table
    Child<QToolButton>("AddSelection")->click();
    EXPECT_EQ(Item("M")->childCount(), 3);

    // An option group shows the options.
    form->MenuView()->setCurrentItem(Item("M"));
    // The new group is selected straight away, which switches the list on view from tables to
    // options. Hiding is still off, so it is the full option list.
    Child<QPushButton>("InsertOption")->click();
    EXPECT_EQ(form->ListOnView(), Child<QListWidget>("OptionList"));
    EXPECT_EQ(qyr::ui::FromQString(Child<QWidget>("Available")->property("title").toString()),
              "Available options");
    form->ListOnView()->item(0)->setSelected(true);
    // Emitting the signal takes the place of a real double click, for which the list would have to
    // be on screen. Row 0 is Boost because the list is sorted.
    emit form->ListOnView()->itemDoubleClicked(form->ListOnView()->item(0));
    EXPECT_NE(Item("M/Options/Boost"), nullptr);

    form->show();
    form->grab().save(QString::fromStdString((folder / "menueditor.png").string()));
}

// Return accepts the editor as its Ok button does, from the tree; in a list it adds the
// selection instead (above).
TEST_F(TMultiLayerMenuForm, ReturnInTheTreeAcceptsTheEditor)
{
    Open().show();
    // A widget gets the keyboard focus only in the active window, and showing the form does not
    // ensure that it is active.
    QApplication::setActiveWindow(form.get());
    Child<QPushButton>("InsertRoot")->click();
    form->MenuView()->setFocus();
    EXPECT_TRUE(Child<QPushButton>("Ok")->isDefault());
    Press(form->MenuView(), Qt::Key_Return);
    // The result, the closed window and the saved menu together show that Return took the whole
    // path of the Ok button, not just that the dialog was hidden.
    EXPECT_EQ(form->result(), qyr::ui::mrOk);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Dump(*store, Root),
              (std::vector<std::string>{".", "Menu", "Menu: MenuOrder=0", "Menu: MenuType=0"}));
}

// A click on the add-arrow hands the keys to the tree: Return right after it accepts the
// editor as Return in the tree does, instead of going to the list, where it adds the selection
// again.
TEST_F(TMultiLayerMenuForm, ReturnAfterTheAddArrowAcceptsTheEditor)
{
    Key(*store, "M", MenuKindMenu, 0);
    Open().show();
    QApplication::setActiveWindow(form.get());
    form->MenuView()->setCurrentItem(Item("M"));
    Child<QCheckBox>("HideAssigned")->click(); // the full list keeps an added item selected
    QListWidget* list = form->ListOnView();
    ASSERT_NE(list, nullptr);
    // The focus starts in the list, so it can reach the tree only if the click on the arrow moves
    // it.
    list->setFocus();
    list->item(0)->setSelected(true);
    Child<QToolButton>("AddSelection")->click();
    EXPECT_EQ(Item("M")->childCount(), 1);
    // The key goes to whatever widget has the focus at this point, instead of to one the test
    // picks, since the place of the focus is what is being tested.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    Press(focus, Qt::Key_Return);
    EXPECT_EQ(Item("M")->childCount(), 1);
    // This is what tells the two cases apart: a Return that arrived in the list would leave the
    // dialog without an Ok result.
    EXPECT_EQ(form->result(), qyr::ui::mrOk);
}

TEST_F(TMultiLayerMenuForm, CancelLeavesTheStoreAsItWas)
{
    Key(*store, "M", MenuKindMenu, 0);
    Value(*store, "M", "TABLE__0000", "b");
    Key(*store, "N", MenuKindMenu, 1);
    const std::vector<std::string> before = Dump(*store, Root);
    Open();
    form->MenuView()->setCurrentItem(Item("M"));
    // This edit and the two after it change the tree in three ways: a menu goes, one is added and
    // one is hidden. None of them may reach the store, since Ok is what writes.
    Child<QPushButton>("DeleteMenu")->click();
    Child<QPushButton>("InsertRoot")->click();
    Child<QPushButton>("HideMenu")->click();
    Child<QPushButton>("Cancel")->click();
    EXPECT_EQ(form->result(), qyr::ui::mrCancel);
    EXPECT_EQ(Dump(*store, Root), before);
}

// ---------------------------------------------------------------------------------------------
// Configure > Menu > Edit...

class TMainFormMenuEditor : public MainFormFixture
{
protected:
    void SetUp() override
    {
        // The base sets up the settings file and the window first, because SetIdentity writes into
        // the window's state.
        MainFormFixture::SetUp();
        // The identity is the type followed by the version set on the definition below. Without
        // that version it is Type, whose key holds the menus used here.
        SetIdentity("ECU TESTV1.00");
        cal.d->SetEcuVersion("V1.00");
        SmallDefinition(cal);
    }
    void SetIdentity(const std::string& identity)
    {
        // Filled with zeros first, so a shorter identity leaves no end of a longer one behind. The
        // copy does not check the length, so the identity has to fit the array.
        form->State().EcuIdentity.fill(0);
        std::copy(identity.begin(), identity.end(), form->State().EcuIdentity.begin());
    }
    std::vector<std::string> Bar()
    {
        std::vector<std::string> out;
        for (const QAction* item : form->menuBar()->actions()) {
            // Skips hidden actions, so the result is what a user would read on the bar.
            if (item->isVisible())
                out.push_back(qyr::ui::FromQString(item->text()));
        }
        return out;
    }

    writes::Calibration cal;
};

TEST_F(TMainFormMenuEditor, OkRebuildsTheUserMenusFromTheEditedTree)
{
    {
        // The block closes this store again before the window reads the menus from the same file.
        Registry store(Registry::DefaultPath());
        Key(store, "Old", MenuKindMenu, 0);
    }
    form->BuildViewMenu();
    const std::vector<std::string> before = Bar();
    // Makes sure that Old was on the bar to begin with. Otherwise its absence later would prove
    // nothing.
    ASSERT_NE(std::find(before.begin(), before.end(), "Old"), before.end());

    int shown = 0;
    // The hook runs in place of the dialog's modal loop, and what it returns counts as the
    // dialog's result. Other dialogs are answered with Cancel.
    qyr::ui::SetModalHook([&](QDialog& dialog) {
        auto* editor = dynamic_cast<EditorForm*>(&dialog);
        if (!editor)
            return int(qyr::ui::mrCancel);
        ++shown;
        EXPECT_EQ(MultiLayerMenuForm(), editor);
        const std::vector<std::string> during = Bar();
        EXPECT_EQ(std::find(during.begin(), during.end(), "Old"), during.end())
            << "the user menus are taken down while the editor is open";
        editor->MenuView()->setCurrentItem(editor->ItemOf(Find(editor->Tree(), "Old")));
        editor->DeleteMenuClick();
        // Deleting Old leaves the tree empty. The new root menu becomes the selection, so the
        // rename and the added table below both apply to it.
        editor->InsertRootClick();
        editor->Tree().Rename(editor->Tree().Selected(), "Mine");
        editor->Tree().AddSelection({{"b table", 0}});
        // Saves the tree and sets the result, which is returned below so that the caller takes the
        // dialog as accepted.
        editor->OkClick();
        return editor->result();
    });
    form->Configure().EditUserMenuClick();
    // The checks inside the hook count only if it met the editor, and exactly once.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(MultiLayerMenuForm(), nullptr);

    const std::vector<std::string> after = Bar();
    EXPECT_EQ(std::find(after.begin(), after.end(), "Old"), after.end());
    QAction* mine = nullptr;
    // Bar() gives texts alone, so the actions are searched again for the one whose menu is
    // examined.
    for (QAction* item : form->menuBar()->actions()) {
        if (item->text() == "Mine" && item->isVisible())
            mine = item;
    }
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(mine->menu(), nullptr);
    ASSERT_EQ(mine->menu()->actions().size(), 1);
    EXPECT_EQ(mine->menu()->actions()[0]->text(), "b table");
    // The opened editor takes the user menus down, so after the rebuild it is worth checking that
    // they are usable and not merely present.
    EXPECT_TRUE(mine->isEnabled()) << "the calibration menus are enabled again";
}

TEST_F(TMainFormMenuEditor, TheEditorOnTheDemoDefinition)
{
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(
        qyr::samples::WriteDemoFiles((folder / "demo").string(), Registry::DefaultPath(), demo));
    // The command is disabled while no calibration is open. This is the other half of the check
    // after opening one.
    EXPECT_FALSE(form->Item("EditUserMenu")->isEnabled());
    // As File > Open does.
    ASSERT_TRUE(form->File().OpenCalibration(demo.calibration));
    form->BuildViewMenu();
    form->EnableFileMenus();
    EXPECT_TRUE(form->Item("EditUserMenu")->isEnabled()) << "waits for a calibration";
    // Drops what opening the calibration may have reported, so that the last line of the test
    // speaks for the editor alone.
    boxes.Clear();
    std::size_t tablesMaps = 0;
    std::vector<std::string> shown;
    qyr::ui::SetModalHook([&](QDialog& dialog) {
        auto* editor = dynamic_cast<EditorForm*>(&dialog);
        if (!editor)
            return int(qyr::ui::mrCancel);
        tablesMaps = editor->Tree().All(AvailableKind::TablesMaps).Entries().size();
        // Through the controls, as a user would.
        editor->InsertRootClick();
        // Used at once and then given up, because the inserts further down rebuild the view's
        // items.
        QTreeWidgetItem* top = editor->MenuView()->currentItem();
        EXPECT_TRUE(editor->MenuViewEdited(top, QStringLiteral("Tuning")));
        for (int row = 0; row < 3; ++row)
            editor->ListOnView()->item(row)->setSelected(true);
        editor->AddSelectionClick();
        // Goes back to the menu, so that the option group is placed in it and not after one of the
        // entries just added. The later jumps to the top item do the same.
        editor->MenuView()->setCurrentItem(editor->MenuView()->topLevelItem(0));
        editor->InsertOptionClick();
        editor->ListOnView()->item(0)->setSelected(true);
        editor->AddSelectionClick();
        editor->MenuView()->setCurrentItem(editor->MenuView()->topLevelItem(0));
        editor->InsertTemplateClick(); // the file dialog is cancelled
        editor->MenuView()->setCurrentItem(editor->MenuView()->topLevelItem(0));
        // The iterator visits a parent before its children, so the texts come in the order they
        // have on screen.
        for (QTreeWidgetItemIterator it(editor->MenuView()); *it; ++it)
            shown.push_back(qyr::ui::FromQString((*it)->text(0)));
        editor->show();
        // Every name in the list shows whole, the longest of the other lists too when shown.
        for (bool hide : {true, false}) {
            // Clicks only when the box differs from the wanted state. It starts checked, so the
            // first round leaves it alone and the second switches to the full lists.
            if (editor->findChild<QCheckBox*>("HideAssigned")->isChecked() != hide)
                editor->findChild<QCheckBox*>("HideAssigned")->click();
            // Carries out the layout still waiting in the event queue, or the widths below would
            // be measured before the list had its new size.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QListWidget* list = editor->ListOnView();
            // A maximum of 0 means there is nothing to scroll sideways to, so no name is wider
            // than the list.
            EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << hide;
            for (int row = 0; row < list->count(); ++row)
                EXPECT_LE(list->visualItemRect(list->item(row)).right(), list->viewport()->width())
                    << hide << " " << list->item(row)->text().toStdString();
        }
        editor->grab().save(QString::fromStdString((folder / "menueditor-demo.png").string()));
        // Cancels after all those edits, since this test is about the controls and the layout and
        // not about saving.
        return int(qyr::ui::mrCancel);
    });
    // Set before the editor opens, because InsertTemplateClick asks for a file while the modal
    // hook is running. The empty answer is a cancelled dialog.
    qyr::ui::SetFileDialogHook(
        [](qyr::ui::FileDialog&, QFileDialog&) { return std::optional<QString>(); });
    form->Configure().EditUserMenuClick();
    qyr::ui::SetFileDialogHook(nullptr);
    // Its tables, maps and logs, notes and internal logging.
    EXPECT_GT(tablesMaps, 10u);
    // The menu, three tables or maps, the option group, its one option and the template make 1 + 3
    // + 1 + 1 + 1 = 7 lines, with the menu at 0 and the template at 6.
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[0], "Tuning");
    EXPECT_EQ(shown[6], "Template");
    EXPECT_TRUE(fs::exists(folder / "menueditor-demo.png"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

} // namespace menueditor_test
