#pragma once

// The main window's menus and tool bars as the form lays them out, as plain data, so the
// window builds itself from it and tests read it without a window.
#include <map>
#include <string>
#include <vector>

namespace qyr::shell {

enum class ItemKind
{
    Menu,      // a menu of the menu bar or a sub-menu
    Item,      // a command
    Separator, // a menu separator or a spacer of a tool bar
};

// One menu item or tool button. parent names the menu it sits in, or the tool bar; an empty
// parent puts a menu on the menu bar. Items keep the form's order within their parent.
struct MenuItemEntry
{
    const char* name = "";
    const char* parent = "";
    ItemKind kind = ItemKind::Item;
    const char* caption = "";
    // Portable key sequence text ("Shift+F7"); empty: none.
    const char* shortcut = "";
    const char* hint = "";
    // The published handler run by a click; empty: none.
    const char* handler = "";
    int tag = 0;
    bool enabled = true;
    bool visible = true;
    bool checkable = false;
    bool checked = false;
    // Items of one group exclude each other.
    const char* radioGroup = "";
};

// The menu tree in order: every menu comes before its items.
const std::vector<MenuItemEntry>& MainMenuItems();

// The two tool bars, named as the items' parents of MainToolButtons.
inline constexpr char MainToolBar[] = "ToolBar";
inline constexpr char ContextToolBar[] = "ContextToolBar";
const std::vector<MenuItemEntry>& MainToolButtons();

// What the main window changes on its items and buttons when it starts, before any setting is
// read: the firmware item's caption, what is shown and hidden, the check marks.
struct ItemChange
{
    const char* name;
    enum class What
    {
        Visible,
        Checked,
        Caption,
    } what;
    bool flag = false;
    const char* caption = "";
};
const std::vector<ItemChange>& StartUpItemChanges();

// The state of one item as shown: the form's state with the start-up changes applied.
struct ItemState
{
    std::string caption;
    bool enabled = true;
    bool visible = true;
    bool checked = false;
};
std::map<std::string, ItemState> ItemStatesAfterStart();

} // namespace qyr::shell
