#pragma once

// What the View menu holds for a definition, as plain data: the main window builds its menu
// items from it, and tests read it without a window.
#include "calprog/model/Ini.h"
#include "calprog/setup/ParamCodes.h"

#include <functional>
#include <string>
#include <vector>

namespace qyr::shell {

// What a click on an entry runs: one of the main window's entry handlers.
enum class ViewAction
{
    None,           // a menu that only opens its sub-menu, or a separator
    InjectorOrCoil, // Options > Injector, Coil: the option window of the Tag
    ConfigureOutputs,
    AllOptions,    // Options > Full list
    ScalarList,    // Options > List selection
    RegionOptions, // <region> > Options
    Parameters,
    Table,
    TableGraph,
    MapTable,
    MapGraph,
    YSlice,
    XSlice,
    Log,
    Target,
    KeyEvents,
    Notes,
    InternalLogging,
    Telemetry,
    Wizard,
    Dash,
};

// One menu item: a command, a separator, or a menu with its own entries.
struct ViewMenuEntry
{
    std::string caption;
    ViewAction action = ViewAction::None;
    // The index of the region, table, map or log map the entry opens.
    int tag = 0;
    // Portable key sequence text ("Ctrl+F"); empty: none.
    std::string shortcut;
    bool enabled = true;
    bool separator = false;
    // When the item is taken from the pool: the order the menu is built in, which is not the
    // order shown (tables and maps are sorted in, dashboards go to the top), so that an
    // exhausted pool leaves out the same entries wherever they are shown.
    int buildOrder = 0;
    std::vector<ViewMenuEntry> children;
};

// What the View menu is built from besides the definition.
struct ViewMenuInputs
{
    // Whether a user menu already shows an item of exactly this caption (case-sensitive).
    std::function<bool(const std::string&)> userMenuHolds;
    bool online = false;
    bool hasTelemetrySetup = false;
    std::vector<std::string> wizardNames;
    std::vector<std::string> dashboardNames;
};

struct ViewMenuPlan
{
    // The top-level "Options" menu of a definition of one region with options; it goes into
    // the menu bar after the user menus. Absent: empty caption.
    ViewMenuEntry optionsMenu;
    // The View menu, top to bottom.
    std::vector<ViewMenuEntry> entries;
    // "&Units..." is enabled: the definition has user scalars.
    bool unitsEnabled = false;
};

ViewMenuPlan PlanViewMenu(const qyr::model::Ini<qyr::model::Stdcom>& definition,
                          const ViewMenuInputs& inputs);

// The entries of the plan in the order their items are taken from the pool: each menu before
// its own entries.
std::vector<const ViewMenuEntry*> InBuildOrder(const ViewMenuPlan& plan);

// Why an axis of a map or table cannot be drawn: it takes its start or step from an option
// the definition does not name (a negative index) or does not have.
bool MapAxesAreDefined(const qyr::model::Ini<qyr::model::Stdcom>& definition, int mapIndex);
bool TableAxesAreDefined(const qyr::model::Ini<qyr::model::Stdcom>& definition, int tableIndex);

// Rows of a menu of h items a column: the platform's work area over one menu row, less the
// two rows the menu's frame takes; never below 1.
int MenuColumnHeight(int workAreaHeight, int menuRowHeight);

// The hidden parameter list (setup/ParamCodes.h).
using qyr::setup::ParamBoxEntries;
using qyr::setup::ParamBoxEntry;

} // namespace qyr::shell
