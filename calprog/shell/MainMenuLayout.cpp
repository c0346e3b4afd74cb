/*
 * Builds the menu tree, the tool buttons and the start-up changes as constant tables, and works
 * out from them how each item stands once the changes are applied. Small helpers fill in the
 * fields that separators, baud-rate items and buttons have in common. Each table is made on the
 * first call of its accessor and then shared by reference. Names tie everything together: an entry
 * finds its menu or bar through its parent's name, and a change finds its item through the item's
 * name, so names must be unique across menus and buttons.
 */
#include "calprog/shell/MainMenuLayout.h"

namespace qyr::shell {

namespace {

// Short forms for the tables below. An entry that gives no kind is an Item through the field's
// default, so just menus and separators have to state theirs.
constexpr ItemKind Menu = ItemKind::Menu;
constexpr ItemKind Separator = ItemKind::Separator;

// The tables read as the form does, one item a line or two.
// clang-format off

MenuItemEntry Sep(const char* name, const char* parent)
{
    // Separators carry names too, because the start-up changes address them like other items:
    // AutoBaudSeparator is hidden and Spacer4Button is shown that way. The pointers are stored as
    // passed, so the arguments must outlive the tables; string literals do.
    return {.name = name, .parent = parent, .kind = Separator};
}

// The baud-rate items carry their rate in Tag and share one handler.
MenuItemEntry Baud(const char* name, const char* caption, int rate)
{
    // The tag must agree with the caption, since it is the number the shared handler has to go by:
    // "N19200" shows 19200 and carries 19200. The common group makes the rates exclude each other.
    // None of them starts checked, and the "Auto" item stands outside the group.
    return {.name = name, .parent = "BaudRateSelector", .caption = caption, .handler = "N9600Click",
            .tag = rate, .checkable = true, .radioGroup = "Baud"};
}

// The order of this list is the order on screen, and a menu has to come before the entries that
// name it as parent, so that a window can be built in one pass. Designated initialisers must
// follow the field order of MenuItemEntry, as C++20 demands: caption before shortcut, handler
// before tag, enabled before visible. Fields left out keep their defaults, which means an enabled,
// visible, uncheckable item without a shortcut.
std::vector<MenuItemEntry> BuildMenuItems()
{
    // An item's flags say nothing about its menu's flags. StartLog is enabled here while
    // LoggingMenu above it is not, so enabling the menu alone makes Start available, whereas
    // Cancel, Save and the marker have to be enabled one by one.
    return {
        // The first three menus keep their places: user menus go in after "E&dit".
        {.name = "FileMenu", .kind = Menu, .caption = "&File"},
        {.name = "New", .parent = "FileMenu", .caption = "&New...", .shortcut = "F4",
         .handler = "NewClick"},
        {.name = "Open", .parent = "FileMenu", .caption = "&Open...", .shortcut = "F3",
         .handler = "OpenClick"},
        // Filled from the reopen list; enabled only while it has entries.
        {.name = "ReopenMenu", .parent = "FileMenu", .kind = Menu, .caption = "Reopen",
         .enabled = false},
        {.name = "Save", .parent = "FileMenu", .caption = "&Save", .shortcut = "F2",
         .handler = "SaveClick", .enabled = false},
        {.name = "SaveAs", .parent = "FileMenu", .caption = "Save &As...", .handler = "SaveAsClick",
         .enabled = false},
        {.name = "CloseFile", .parent = "FileMenu", .caption = "&Close",
         .handler = "CloseFileClick", .enabled = false},
        Sep("FileSeparator1", "FileMenu"),
        {.name = "CalName", .parent = "FileMenu", .caption = "Ca&libration name...",
         .handler = "CalNameClick", .enabled = false},
        {.name = "Compare", .parent = "FileMenu", .caption = "Co&mpare...",
         .handler = "CompareClick", .enabled = false},
        {.name = "Convert", .parent = "FileMenu", .caption = "Con&vert...",
         .handler = "ConvertClick"},
        Sep("FileSeparator2", "FileMenu"),
        {.name = "Import1", .parent = "FileMenu", .caption = "&Import...",
         .handler = "Import1Click"},
        {.name = "Export", .parent = "FileMenu", .caption = "&Export...", .handler = "ExportClick",
         .enabled = false},
        {.name = "Batchimport1", .parent = "FileMenu", .caption = "&Batch import ZDFs...",
         .handler = "Batchimport1Click"},
        Sep("FileSeparator3", "FileMenu"),
        {.name = "Print", .parent = "FileMenu", .caption = "&Print...", .handler = "PrintClick",
         .enabled = false},
        Sep("FileSeparator4", "FileMenu"),
        {.name = "Exit", .parent = "FileMenu", .caption = "E&xit", .handler = "ExitClick"},

        {.name = "ECUMenu", .kind = Menu, .caption = "&ECU"},
        {.name = "AutoConnect", .parent = "ECUMenu", .caption = "&Connect", .shortcut = "Shift+F7",
         .handler = "AutoConnectClick"},
        {.name = "Upload1", .parent = "ECUMenu", .caption = "&Send New Calibration...",
         .shortcut = "Shift+F8", .handler = "Upload1Click"},
        {.name = "DownloadLogData", .parent = "ECUMenu", .caption = "&Download log data...",
         .handler = "DownloadLogDataClick"},
        {.name = "Wakeup1", .parent = "ECUMenu", .caption = "&Wake up...",
         .handler = "Wakeup1Click"},
        {.name = "Pause", .parent = "ECUMenu", .caption = "P&ause", .handler = "PauseClick",
         .enabled = false},
        {.name = "Verify", .parent = "ECUMenu", .caption = "&Verify...", .handler = "VerifyClick",
         .enabled = false},
        Sep("ECUSeparator1", "ECUMenu"),
        {.name = "Checksum", .parent = "ECUMenu", .caption = "Program Chec&ksum",
         .shortcut = "Ctrl+K", .handler = "ChecksumClick", .enabled = false},
        {.name = "SetPassword", .parent = "ECUMenu", .caption = "Set passwo&rd...",
         .handler = "SetPasswordClick", .enabled = false},
        {.name = "ClearPassword", .parent = "ECUMenu", .caption = "Clear passwor&d",
         .handler = "ClearPasswordClick", .enabled = false},
        Sep("ECUSeparator2", "ECUMenu"),
        {.name = "SetupPotbox", .parent = "ECUMenu", .caption = "&Setup potboxes...",
         .handler = "SetupPotboxClick", .enabled = false},
        {.name = "BkLoad", .parent = "ECUMenu", .caption = "Background &Load",
         .handler = "BkLoadClick", .checkable = true},
        {.name = "CheckAllFiles", .parent = "ECUMenu", .caption = "C&heck all files",
         .handler = "CheckAllFilesClick", .checkable = true},
        Sep("ECUSeparator3", "ECUMenu"),
        {.name = "ConnectionPort1", .parent = "ECUMenu", .caption = "Connection Port...",
         .handler = "ConnectionPort1Click"},
        {.name = "BaudRateSelector", .parent = "ECUMenu", .kind = Menu, .caption = "&Baud rate"},
        {.name = "AutoBaudMenu", .parent = "BaudRateSelector", .caption = "Auto",
         .handler = "AutoBaudMenuClick", .checkable = true},
        Sep("AutoBaudSeparator", "BaudRateSelector"),
        Baud("N9600", "&9600", 9600),
        Baud("N14400", "1&4400", 14400),
        Baud("N19200", "&19200", 19200),
        Baud("N28800", "2&8800", 28800),
        Baud("N38400", "&38400", 38400),
        Baud("N57600", "&57600", 57600),
        Baud("N115200", "115&200", 115200),
        Sep("ECUSeparator4", "ECUMenu"),
        {.name = "InSystemProgramming", .parent = "ECUMenu", .caption = "Update ECU Firmware...",
         .handler = "InSystemProgrammingClick"},
        {.name = "Install", .parent = "ECUMenu", .caption = "&Install ECU...",
         .handler = "InstallClick"},

        {.name = "EditMenu", .kind = Menu, .caption = "E&dit", .handler = "EditMenuClick",
         .enabled = false},
        {.name = "UndoMenu", .parent = "EditMenu", .caption = "&Undo", .shortcut = "Ctrl+Z",
         .hint = "Undo", .handler = "UndoMenuClick"},
        {.name = "RedoMenu", .parent = "EditMenu", .caption = "&Redo", .shortcut = "Ctrl+Shift+Z",
         .hint = "Redo", .handler = "RedoMenuClick"},
        Sep("EditSeparator1", "EditMenu"),
        {.name = "CopyMenu", .parent = "EditMenu", .caption = "&Copy", .shortcut = "Ctrl+C",
         .hint = "Copy", .handler = "CopyMenuClick"},
        {.name = "PasteMenu", .parent = "EditMenu", .caption = "&Paste", .shortcut = "Ctrl+V",
         .hint = "Paste", .handler = "PasteMenuClick"},

        // Built from the definition when a calibration opens.
        {.name = "ViewMenu", .kind = Menu, .caption = "&View", .enabled = false},

        // Template entries are appended below the dashboard commands when a calibration opens.
        {.name = "Templates", .kind = Menu, .caption = "&Templates", .enabled = false},
        {.name = "SaveTemplate", .parent = "Templates", .caption = "&Save...",
         .handler = "SaveTemplateClick", .tag = 1},
        {.name = "RunTemplate", .parent = "Templates", .caption = "&Run...",
         .handler = "RunTemplateClick"},
        {.name = "ImportTemplates", .parent = "Templates", .caption = "&Import...",
         .handler = "ImportTemplatesClick"},
        {.name = "ConfigTemplate", .parent = "Templates", .caption = "&Configure...",
         .handler = "ConfigTemplateClick"},
        {.name = "DashSeparator", .parent = "Templates", .kind = Separator, .enabled = false},
        {.name = "Dash1", .parent = "Templates", .kind = Menu, .caption = "&Dash"},
        {.name = "Configure3", .parent = "Dash1", .caption = "&Configure...",
         .handler = "CfgDashClick"},
        {.name = "RunDash1", .parent = "Dash1", .caption = "Run...", .handler = "RunDash1Click"},
        // Shown above the template entries while there are any.
        {.name = "TemplateSeparator", .parent = "Templates", .kind = Separator, .visible = false},

        {.name = "LoggingMenu", .kind = Menu, .caption = "&Logging", .enabled = false},
        {.name = "StartLog", .parent = "LoggingMenu", .caption = "S&tart", .shortcut = "F6",
         .handler = "StartLogClick"},
        {.name = "CancelLog", .parent = "LoggingMenu", .caption = "&Cancel",
         .handler = "CancelLogClick", .enabled = false},
        {.name = "SaveLog", .parent = "LoggingMenu", .caption = "&Stop and save...",
         .handler = "SaveLogClick", .enabled = false},
        {.name = "InsertMarker1", .parent = "LoggingMenu", .caption = "Insert &Marker",
         .shortcut = "Ctrl+L", .handler = "InsertMarker1Click", .enabled = false},

        {.name = "ECUSetup", .kind = Menu, .caption = "ECU Setup",
         .hint = "Commands for setting up the ECU"},
        {.name = "RunWiz", .parent = "ECUSetup", .caption = "Run ECU Setup &Wizard...",
         .hint = "Step by step setup for the ECU", .handler = "RunWizClick"},
        {.name = "SetThrottle", .parent = "ECUSetup", .caption = "Set Throttle Range...",
         .hint = "Set the minimum and maximum throttle values", .handler = "SetThrottleClick",
         .enabled = false},
        {.name = "SetIgn", .parent = "ECUSetup", .caption = "Set Ignition...",
         .hint = "Set ignition offset angle", .handler = "SetIgnClick", .enabled = false},
        {.name = "ConfigureOutputs", .parent = "ECUSetup", .caption = "Configure Outputs...",
         .handler = "ConfigureOutputsClick", .visible = false},

        {.name = "ConfigureMenu", .kind = Menu, .caption = "&Configure"},
        {.name = "ConfigUnitsMenu", .parent = "ConfigureMenu", .caption = "&Units...",
         .handler = "ConfigUnitsMenuClick", .enabled = false},
        {.name = "UserMenuMenu", .parent = "ConfigureMenu", .kind = Menu, .caption = "&Menu",
         .enabled = false},
        {.name = "EditUserMenu", .parent = "UserMenuMenu", .caption = "Edit...",
         .handler = "EditUserMenuClick", .enabled = false},
        {.name = "ImportMenu", .parent = "UserMenuMenu", .caption = "&Import...",
         .handler = "ImportMenuClick"},
        {.name = "ExportMenu", .parent = "UserMenuMenu", .caption = "&Export...",
         .handler = "ExportMenuClick"},
        {.name = "DisableMenu", .parent = "UserMenuMenu", .caption = "Disable",
         .handler = "DisableMenuClick", .checkable = true},
        {.name = "LoggingOptions1", .parent = "ConfigureMenu", .caption = "&Logging Options...",
         .hint = "Logging options", .handler = "LoggingOptions1Click"},
        {.name = "Color1", .parent = "ConfigureMenu", .caption = "&Colors...",
         .handler = "Color1Click"},
        {.name = "FoldersMenu", .parent = "ConfigureMenu", .caption = "Folders...",
         .handler = "FoldersMenuClick"},
        {.name = "KeymodeShortcuts", .parent = "ConfigureMenu", .caption = "Keymode shortcuts...",
         .handler = "KeymodeShortcutsClick", .enabled = false},

        {.name = "WindowMenu", .kind = Menu, .caption = "&Window"},
        {.name = "TileItem", .parent = "WindowMenu", .caption = "&Tile", .handler = "TileItemClick"},
        {.name = "CascadeItem", .parent = "WindowMenu", .caption = "&Cascade",
         .handler = "CascadeItemClick"},
        {.name = "ArrangeAllItem", .parent = "WindowMenu", .caption = "&Arrange All",
         .handler = "ArrangeAllItemClick"},
        {.name = "MinimiseItem", .parent = "WindowMenu", .caption = "&Minimise",
         .handler = "MinimiseItemClick"},
        {.name = "CloseItem", .parent = "WindowMenu", .caption = "C&lose",
         .handler = "CloseItemClick"},
        {.name = "CloseAll1", .parent = "WindowMenu", .caption = "Close All",
         .handler = "CloseAll1Click"},

        {.name = "HelpMenu", .kind = Menu, .caption = "&Help"},
        {.name = "Contents", .parent = "HelpMenu", .caption = "&Contents", .shortcut = "F1",
         .handler = "ContentsClick"},
        {.name = "ContextSensitiveHelp", .parent = "HelpMenu", .caption = "Context sensitive help",
         .handler = "ContextSensitiveHelpClick", .checkable = true, .checked = true},
        {.name = "ContextWindow1", .parent = "HelpMenu", .caption = "Conte&xt Window",
         .shortcut = "Ctrl+F1", .handler = "ContextWindow1Click"},
        Sep("HelpSeparator1", "HelpMenu"),
        {.name = "About", .parent = "HelpMenu", .caption = "&About...", .handler = "AboutClick"},
    };
}

// The two flags at the end are positional, enabled first and visible second: "false, false" for
// COButton means disabled and hidden, while "true, false" for QyrLogButton means enabled but
// hidden. Buttons made here have no caption, so the hint is the text that explains them.
MenuItemEntry Button(const char* name, const char* hint, const char* handler, bool enabled = true,
                    bool visible = true)
{
    // The parent is fixed to the main bar. A button of the other bar has to be written out in
    // full, as ContextButton is, and so does a spacer that starts hidden, because Sep cannot set
    // visible.
    return {.name = name, .parent = MainToolBar, .hint = hint, .handler = handler,
            .enabled = enabled, .visible = visible};
}

// Some buttons run the handler of a menu item, such as UndoMenuClick and ConfigureOutputsClick,
// while others have a handler of their own. A hint repeats its menu item's shortcut as plain text:
// "New calibration file (F4)" goes with the F4 of the New item. A shortcut changed in the menu
// table must therefore be changed here as well.
std::vector<MenuItemEntry> BuildToolButtons()
{
    // The order on the bar; template buttons are added after the last of them.
    return {
        Button("UndoButton", "Undo (Ctrl+Z)", "UndoMenuClick", false),
        Button("RedoButton", "Redo (Ctrl+Shift+Z)", "RedoMenuClick", false),
        Sep("Spacer1Button", MainToolBar),
        Button("ConnectToolButton", "ECU connect (Shift+F7)", "ConnectToolButtonClick"),
        Button("UploadToolButton", "Send new calibration (Shift+F8)", "UploadToolButtonClick"),
        Sep("Spacer2Button", MainToolBar),
        Button("NewToolButton", "New calibration file (F4)", "NewToolButtonClick"),
        Button("OpenToolButton", "Open calibration file (F3)", "OpenToolButtonClick"),
        Button("SaveToolButton", "Save calibration file (F2)", "SaveToolButtonClick", false),
        Sep("Spacer3Button", MainToolBar),
        Button("COButton", "Configure outputs", "ConfigureOutputsClick", false, false),
        Button("QyrLogButton", "Launch QyrLog", "QyrLogButtonClick", true, false),
        {.name = "Spacer4Button", .parent = MainToolBar, .kind = Separator, .visible = false},
        {.name = "ContextButton", .parent = ContextToolBar, .hint = "Context window",
         .handler = "ContextButtonClick"},
    };
}

// clang-format on

} // namespace

const std::vector<MenuItemEntry>& MainMenuItems()
{
    // Built once, on the first call; C++ guards the initialisation of a local static against
    // concurrent first calls. The reference and the entries stay valid until the program ends, so
    // callers may keep pointers to them.
    static const std::vector<MenuItemEntry> items = BuildMenuItems();
    return items;
}

const std::vector<MenuItemEntry>& MainToolButtons()
{
    // The same arrangement as for the menu items: one shared table, built on first use.
    static const std::vector<MenuItemEntry> buttons = BuildToolButtons();
    return buttons;
}

// The changes form a list and not a map, because one item may need several: BkLoad is both hidden
// and checked. The tables keep the form's own state, so a changed start-up look belongs here and
// not in the entries above.
const std::vector<ItemChange>& StartUpItemChanges()
{
    using What = ItemChange::What;
    // The fields are positional: name, what changes, flag, caption. A caption change does not use
    // the flag, so the false in the InSystemProgramming line is there just to reach the caption
    // field. Visible and Checked changes leave the caption empty.
    static const std::vector<ItemChange> changes = {
        {"ContextSensitiveHelp", What::Checked, false},
        {"AutoBaudMenu", What::Visible, false},
        {"AutoBaudSeparator", What::Visible, false},
        {"InSystemProgramming", What::Caption, false, "Update EMS firmware..."},
        {"SetupPotbox", What::Visible, false},
        {"DisableMenu", What::Visible, false},
        {"FoldersMenu", What::Visible, false},
        // Background loading is always on; the item only shows it.
        {"BkLoad", What::Visible, false},
        {"BkLoad", What::Checked, true},
        {"BaudRateSelector", What::Visible, false},
        {"Import1", What::Visible, false},
        {"COButton", What::Visible, true},
        {"QyrLogButton", What::Visible, true},
        {"Spacer4Button", What::Visible, true},
    };
    return changes;
}

// Gives the state by name for the entries of both tables. Enabled comes through as the tables have
// it, since no start-up change touches it: COButton starts disabled and hidden, its change makes
// it visible, and the result is a visible button that is still disabled.
std::map<std::string, ItemState> ItemStatesAfterStart()
{
    // The map is keyed by name alone, without the parent. Two entries of one name would share a
    // slot and the later one would overwrite the earlier, which is why a button may not take the
    // name of a menu item.
    std::map<std::string, ItemState> states;
    // The loop goes over the addresses of the two tables; listing the vectors themselves would
    // copy them. The state is filled by position, and three of its fields are bools, so a wrong
    // order of enabled, visible and checked would still compile.
    for (const auto* list : {&MainMenuItems(), &MainToolButtons()})
        for (const MenuItemEntry& entry : *list)
            states[entry.name] = {entry.caption, entry.enabled, entry.visible, entry.checked};
    // The changes must come after the tables are entered, because each one alters a state that is
    // already there. They run in list order, so of two changes to the same field of one item the
    // later would win.
    for (const ItemChange& change : StartUpItemChanges()) {
        // at() throws std::out_of_range for a name that neither table has. Renaming an item
        // without renaming it in the change list therefore stops here instead of adding a state
        // for an item that does not exist.
        ItemState& state = states.at(change.name);
        // Each change writes one field and leaves the others alone. A new kind of change needs its
        // own case, as there is no default to catch it.
        switch (change.what) {
        case ItemChange::What::Visible:
            // Hiding a menu does not reach its items: BaudRateSelector ends hidden, while the
            // state of N9600 below it still says visible. A reader who wants to know what shows on
            // screen has to look at the parents as well.
            state.visible = change.flag;
            break;
        case ItemChange::What::Checked:
            state.checked = change.flag;
            break;
        case ItemChange::What::Caption:
            // The state owns its caption as a std::string, so this replaces the copy made from the
            // entry and leaves the table's text as it was.
            state.caption = change.caption;
            break;
        }
    }
    return states;
}

} // namespace qyr::shell
