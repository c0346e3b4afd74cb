/*
 * Works out the View menu and the separate Options menu as nested plain entries, without making a
 * window. PlanViewMenu shares one Builder among its helpers, and the Builder numbers each entry as
 * it is made. Fewer than two regions give sorted tables and maps followed by logs; more give a
 * sub-menu for each region. General entries are then added, and InBuildOrder can later use the
 * numbers to undo the display order.
 */
#include "calprog/shell/ViewMenu.h"

#include "calprog/logging/LogMapCells.h"
#include "calprog/logging/TargetStore.h"
#include "calprog/model/SameText.h"

#include <algorithm>

namespace qyr::shell {

namespace {

using Definition = qyr::model::Ini<qyr::model::Stdcom>;

// Numbers the entries in the order the menu is built.
class Builder
{
public:
    // Must be called for a menu before its children, so that the menu gets the lower number.
    ViewMenuEntry Item(std::string caption, ViewAction action, int tag = 0, bool enabled = true,
                       std::string shortcut = {})
    {
        ViewMenuEntry e;
        e.caption = std::move(caption);
        e.action = action;
        e.tag = tag;
        e.enabled = enabled;
        e.shortcut = std::move(shortcut);
        e.buildOrder = next++;
        return e;
    }
    ViewMenuEntry Separator()
    {
        ViewMenuEntry e = Item("-", ViewAction::None);
        e.separator = true;
        return e;
    }

private:
    int next = 0;
};

bool UserMenuHolds(const ViewMenuInputs& inputs, const std::string& caption)
{
    // An empty function counts as no user menu holding the caption.
    return inputs.userMenuHolds && inputs.userMenuHolds(caption);
}

// Before the first of the first k entries whose caption is greater without regard to case,
// else after them.
void InsertSorted(std::vector<ViewMenuEntry>& entries, std::size_t first, std::size_t k,
                  ViewMenuEntry entry)
{
    // Positions count from first, and first + k must not pass the end of entries. With two tables
    // ahead and one "Ignition Map" placed, first is 2 and k is 1: "Fuel Map" goes in at 2, "Knock
    // Map" at 3. Equal captions keep their order of arrival, since only a greater one stops the
    // search.
    auto begin = entries.begin() + std::ptrdiff_t(first);
    auto end = begin + std::ptrdiff_t(k);
    auto at = std::find_if(begin, end, [&](const ViewMenuEntry& e) {
        return qyr::model::CompareText(e.caption, entry.caption) > 0;
    });
    entries.insert(at, std::move(entry));
}

ViewMenuEntry TableEntry(Builder& b, const std::string& name, int i)
{
    // The tag is the table's index in the definition, not its place in the menu, so sorting cannot
    // change what the entry refers to.
    ViewMenuEntry e = b.Item(name + " Table", ViewAction::None, i);
    e.children.push_back(b.Item("&Table", ViewAction::Table, i, false));
    e.children.push_back(b.Item("&Graph", ViewAction::TableGraph, i, false));
    return e;
}

ViewMenuEntry MapEntry(Builder& b, const std::string& name, int j, std::string graphShortcut)
{
    ViewMenuEntry e = b.Item(name + " Map", ViewAction::None, j);
    e.children.push_back(b.Item("&Table", ViewAction::MapTable, j, false));
    e.children.push_back(b.Item("&Graph", ViewAction::MapGraph, j, false, graphShortcut));
    e.children.push_back(b.Item("&Y Slice", ViewAction::YSlice, j, false));
    e.children.push_back(b.Item("&X Slice", ViewAction::XSlice, j, false));
    return e;
}

void PlanSingleRegion(const Definition& d, const ViewMenuInputs& inputs, Builder& b,
                      ViewMenuPlan& plan)
{
    if (d.OptionCount() > 0) {
        ViewMenuEntry& options = plan.optionsMenu;
        // The filled caption is what marks this menu as present for InBuildOrder.
        options = b.Item("Options", ViewAction::None);
        // Injector and coil carry the kind of option window they open.
        options.children.push_back(b.Item("Injector", ViewAction::InjectorOrCoil, 0, false));
        // The window lookup in ViewWindows.cpp knows index 0 and index 3 for this kind of window,
        // and no other.
        options.children.push_back(b.Item("Coil", ViewAction::InjectorOrCoil, 3, false));
        options.children.push_back(
            b.Item("Configure Outputs", ViewAction::ConfigureOutputs, 0, false));
        options.children.push_back(b.Separator());
        options.children.push_back(
            b.Item("&Full list", ViewAction::AllOptions, 0, false, "Ctrl+O"));
        options.children.push_back(b.Item("&List selection", ViewAction::ScalarList, 0, false));
    }

    std::size_t tables = 0;
    for (int i = 0; i < d.TableCount(); ++i) {
        const auto* table = d.GetTable(i);
        // The user menus are asked for the name with a lower-case "table", not for the caption
        // shown here. Skipping a table does not renumber the later ones.
        if (!table || UserMenuHolds(inputs, table->Name() + " table"))
            continue;
        // The old value of tables is the number already placed, which is the range the search has
        // to cover.
        InsertSorted(plan.entries, 0, tables++, TableEntry(b, table->Name(), i));
    }
    std::size_t maps = 0;
    for (int j = 0; j < d.MapCount(); ++j) {
        const auto* map = d.GetMap(j);
        if (!map || UserMenuHolds(inputs, map->Name() + " map"))
            continue;
        // Only these two exact names: a map called "fuel" gets no shortcut.
        std::string shortcut;
        if (map->Name() == "Ignition")
            shortcut = "Ctrl+I";
        else if (map->Name() == "Fuel")
            shortcut = "Ctrl+F";
        // Starting at tables keeps every map below the last table, whatever the captions.
        InsertSorted(plan.entries, tables, maps++, MapEntry(b, map->Name(), j, shortcut));
    }
    for (int l = 0; l < d.LogCount(); ++l) {
        const auto* log = d.GetLog(l);
        if (!log || UserMenuHolds(inputs, log->Name() + " log"))
            continue;
        // The number is taken even if the entry is dropped below; the gap does not matter, as
        // build order is only compared.
        ViewMenuEntry e = b.Item(log->Name() + " Log", ViewAction::None, l);
        // A log whose map cannot be shown (none, or no column or row) offers no log map.
        if (qyr::logging::LogMapOffered(d, l))
            e.children.push_back(b.Item("Log", ViewAction::Log, l, false));
        // Extended channels are the ones that keep a target grid; it needs a map to show.
        if (qyr::logging::TargetOffered(d, l))
            e.children.push_back(b.Item("Target", ViewAction::Target, l, false));
        if (!e.children.empty())
            plan.entries.push_back(std::move(e));
    }
}

template <class Item>
bool InRegion(const qyr::model::Region<qyr::model::Stdcom>& region, const Item* item)
{
    return item && region.Contains(item->Address());
}

void PlanRegions(const Definition& d, Builder& b, ViewMenuPlan& plan)
{
    // Regions come in definition order, their tables and maps unsorted and without shortcuts.
    // Membership goes by address, so an item inside two overlapping regions appears under both,
    // and one outside all of them under none. User menus are not consulted here and logs are not
    // listed.
    for (int r = 0; r < d.RegionCount(); ++r) {
        const auto* region = d.GetRegion(r);
        if (!region)
            continue;
        ViewMenuEntry e = b.Item(region->Name(), ViewAction::None, r);
        bool hasOptions = false;
        for (int o = 0; o < d.OptionCount() && !hasOptions; ++o)
            hasOptions = InRegion(*region, d.GetOption(o));
        if (hasOptions)
            e.children.push_back(b.Item("&Options", ViewAction::RegionOptions, r, false));
        for (int i = 0; i < d.TableCount(); ++i) {
            if (InRegion(*region, d.GetTable(i)))
                e.children.push_back(TableEntry(b, d.GetTable(i)->Name(), i));
        }
        for (int j = 0; j < d.MapCount(); ++j) {
            if (InRegion(*region, d.GetMap(j)))
                e.children.push_back(MapEntry(b, d.GetMap(j)->Name(), j, {}));
        }
        plan.entries.push_back(std::move(e));
    }
}

void AddInBuildOrder(const ViewMenuEntry& entry, std::vector<const ViewMenuEntry*>& out)
{
    out.push_back(&entry);
    for (const ViewMenuEntry& child : entry.children)
        AddInBuildOrder(child, out);
}

// The option index an axis field holds, when it names an option of the definition.
bool NamesOption(const Definition& d, float field)
{
    // The range is checked before the conversion to int: with 5 options, 4 passes, while 5, -1 and
    // NaN fail. A fraction is cut off, so 4.5 looks up option 4.
    return field >= 0 && field < float(d.OptionCount()) && d.GetOption(int(field));
}

} // namespace

ViewMenuPlan PlanViewMenu(const Definition& d, const ViewMenuInputs& inputs)
{
    ViewMenuPlan plan;
    Builder b;
    // A definition with no region at all is handled like one with a single region.
    if (d.RegionCount() < 2)
        PlanSingleRegion(d, inputs, b, plan);
    else
        PlanRegions(d, b, plan);

    plan.unitsEnabled = d.UserCount() > 0;
    if (d.ParamCount() > 0)
        plan.entries.push_back(b.Item("Parameters", ViewAction::Parameters, 0, true, "Ctrl+P"));
    if (!UserMenuHolds(inputs, "Internal logging"))
        plan.entries.push_back(
            b.Item("&Internal logging...", ViewAction::InternalLogging, 0, false));
    if (inputs.hasTelemetrySetup && !UserMenuHolds(inputs, "Telemetry Setup"))
        plan.entries.push_back(b.Item("&Telemetry Setup...", ViewAction::Telemetry, 0, false));
    if (!inputs.dashboardNames.empty()) {
        ViewMenuEntry dashboards = b.Item("&Dashboards", ViewAction::None);
        for (const std::string& name : inputs.dashboardNames)
            dashboards.children.push_back(b.Item(name, ViewAction::Dash));
        // Shifting the entries by one upsets no position, because the sorted inserts are finished
        // by now.
        plan.entries.insert(plan.entries.begin(), std::move(dashboards));
    }
    if (!UserMenuHolds(inputs, "Notes"))
        plan.entries.push_back(b.Item("&Notes", ViewAction::Notes, 0, true, "Ctrl+N"));
    if (inputs.online)
        plan.entries.push_back(
            b.Item("&Activate Key Events", ViewAction::KeyEvents, 0, false, "F5"));
    if (!inputs.wizardNames.empty()) {
        ViewMenuEntry wizards = b.Item("&Wizards", ViewAction::None);
        for (const std::string& name : inputs.wizardNames)
            wizards.children.push_back(b.Item(name, ViewAction::Wizard, 0, false));
        plan.entries.push_back(std::move(wizards));
    }
    return plan;
}

// The pointers lead into the plan, so it has to outlive them unchanged. Sorting moves the
// dashboards back behind the tables and maps made before them.
std::vector<const ViewMenuEntry*> InBuildOrder(const ViewMenuPlan& plan)
{
    std::vector<const ViewMenuEntry*> out;
    if (!plan.optionsMenu.caption.empty())
        AddInBuildOrder(plan.optionsMenu, out);
    for (const ViewMenuEntry& entry : plan.entries)
        AddInBuildOrder(entry, out);
    std::stable_sort(out.begin(), out.end(), [](const ViewMenuEntry* a, const ViewMenuEntry* b) {
        return a->buildOrder < b->buildOrder;
    });
    return out;
}

bool MapAxesAreDefined(const Definition& d, int mapIndex)
{
    // A negative index is turned away before the lookup. After that only fields taken from an
    // option are checked; a plain value passes.
    const auto* map = mapIndex >= 0 ? d.GetMap(mapIndex) : nullptr;
    if (!map)
        return false;
    // The stored fields: where an option holds the start or step, they hold its index.
    return (!map->XStartFromOption() || NamesOption(d, map->StoredXStart())) &&
           (!map->XStepFromOption() || NamesOption(d, map->StoredXStep())) &&
           (!map->YStartFromOption() || NamesOption(d, map->StoredYStart())) &&
           (!map->YStepFromOption() || NamesOption(d, map->StoredYStep()));
}

bool TableAxesAreDefined(const Definition& d, int tableIndex)
{
    const auto* table = tableIndex >= 0 ? d.GetTable(tableIndex) : nullptr;
    if (!table)
        return false;
    return (!table->StartFromOption() || NamesOption(d, table->StoredStart())) &&
           (!table->StepFromOption() || NamesOption(d, table->StoredStep()));
}

int MenuColumnHeight(int workAreaHeight, int menuRowHeight)
{
    // Also guards the division. A height of 1040 over rows of 20 gives 52, less two is 50; a
    // height of 50 gives 2, less two is 0, raised to 1.
    if (menuRowHeight <= 0)
        return 1;
    return std::max(1, workAreaHeight / menuRowHeight - 2);
}

} // namespace qyr::shell
