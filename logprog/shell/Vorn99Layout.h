#pragma once

// The log program's main window as data: its actions with their first states, the menu tree
// that shows them, the tool bars, their places and the texts the window shows at start. Plain
// C++, so every first state is tested without a window; TVorn99Form only builds from it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qyr::logshell {

// A named action of the action list; menu items and tool buttons share it.
struct ActionDef
{
    const char* name;
    const char* category;
    const char* caption;
    const char* shortcut; // "" for none
    const char* hint;
    int glyph;    // index into the action glyphs, -1 for none
    bool enabled; // first state
    bool visible;
    bool checkable;
    bool checked;
    int tag;
    const char* group;   // exclusive group name, "" for none
    const char* handler; // published handler name
};

const std::vector<ActionDef>& Vorn99Actions();
const ActionDef* FindAction(std::string_view name);

// One line of the menu tree. Depth 0 is a menu of the menu bar; deeper lines belong to the
// last line one level up that is a submenu. An entry naming an action shows that action (with
// its own caption when it has one, as "&In" for "Zoom &In"); others are plain items.
struct MenuDef
{
    int depth;
    const char* name;    // object name; "-" for a separator
    const char* caption; // "" to take the action's
    const char* action;  // "" for a plain item or a submenu
    bool submenu;
    bool enabled;
    bool visible;
    bool checkable;
    bool checked;
    int tag;
    const char* group;         // radio group of plain items, "" for none
    const char* handler;       // "" for none
    const char* shortcut = ""; // of a plain item
};

const std::vector<MenuDef>& Vorn99Menus();
const MenuDef* FindMenu(std::string_view name);

// The entries the start hides (actions, menus and items), and the one it shows.
const std::vector<std::string>& HiddenAtStart();
inline constexpr char ShownAtStart[] = "Filters1";

// The settings' menu ticks (logmodel::SettingsDisplay) by the key the settings use: "Logger
// 3", "COM 1", "Real-time Port 2", "Baud Rate 9600" or an item's caption. The object name of
// the item, empty for a key no item has.
std::string TickedItem(std::string_view key);

// ---- tool bars ----

// Location codes as stored: 0 floating, 1 top, 2 left, 3 right, 4 bottom dock bar.
enum ToolbarLocation : int32_t
{
    Floating = 0,
    TopBar = 1,
    LeftBar = 2,
    RightBar = 3,
    BottomBar = 4,
};

struct ToolbarDef
{
    const char* name; // object name and registry key
    const char* caption;
    int number; // WM_FITTOOLBAR's wParam
    int defaultLeft;
    const char* menuItem;             // its Config > Tool Bars item
    std::vector<const char*> actions; // its buttons, "" for a separator
};
const std::vector<ToolbarDef>& Vorn99Toolbars();

struct ToolbarPlace
{
    int32_t location = TopBar;
    int32_t left = 0;
    int32_t top = 0;
    bool visible = true;
    bool operator==(const ToolbarPlace&) const = default;
};

// The stored place of a tool bar, defaults where a value is missing.
ToolbarPlace ReadToolbarPlace(const ToolbarDef& bar);
void WriteToolbarPlace(const ToolbarDef& bar, const ToolbarPlace& place);
// The places of several bars in one change of the store, as the window's end stores them.
void WriteToolbarPlaces(const std::vector<std::pair<const ToolbarDef*, ToolbarPlace>>& places);
// "&Reset Defaults": all on the top bar at top 0; the export templates bar stands past the
// template bar (its width + 415); a template bar shows only with buttons.
ToolbarPlace ResetPlace(const ToolbarDef& bar, int templateBarWidth, bool hasButtons);

// WM_FITTOOLBAR: the bar's fitted size on its location (height 22 on the top and bottom bars,
// width 30 on the side bars); nothing for a floating bar.
struct FittedSize
{
    std::optional<int> width, height;
};
FittedSize FittedToolbarSize(int32_t location);

// ---- texts ----

// The structured-file library's version text as a number, with the point whatever the
// locale; nothing for a text that is no number.
std::optional<double> VersionNumber(std::string_view text);
// The warning at start, empty when the library is new enough (1.28 or later). A text that is
// no number counts as old and is named as it stands.
std::string VersionWarning(std::string_view versionText);
inline constexpr double RequiredVelmora = 1.28;
// Fixed-point text with two decimals, the point whatever the locale.
std::string FixedTwo(double value);

// Splash and about box lines from the version record's values.
std::string BetaMarker(std::string_view comments);
std::string SplashVersionText(std::string_view productVersion, std::string_view comments);
std::string AboutVersionText(std::string_view productVersion, std::string_view comments);
// "Release: c, Build: d" + three blanks + comments; prefix alone when the file version has
// fewer than four parts.
std::string ReleaseInfoText(std::string_view fileVersion, std::string_view comments);
std::string VelmoraVersionText(double version);
std::string MinimumVelmoraText();

// Status panel 1: "Setup - " and the setup file's name, or empty without one.
std::string SetupPanelText(std::string_view setupFile);

// Windows\Application "State": 0 minimised, 1 normal, 2 maximised (others maximise at start).
enum class WindowShow
{
    Minimised,
    Normal,
    Maximised,
};
WindowShow ShowFromState(int32_t state);
int32_t StateFromShow(WindowShow show);

// The open dialog's filters: the eight stored entries and the five added at start, as
// "description|patterns" pairs.
const std::vector<std::pair<std::string, std::string>>& OpenDialogFilters();

} // namespace qyr::logshell
