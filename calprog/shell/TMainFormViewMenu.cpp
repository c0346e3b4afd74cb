// The main window's View menu: built from the current definition with items of the menu-item
// pool, after the user menus; its entry handlers; and the pool itself.
#include "calprog/shell/TMainForm.h"

#include "calprog/shell/SetupMenuCommands.h"

#include "calprog/shell/MenuItemPool.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/UserMenuBuilder.h"
#include "calprog/shell/UserMenus.h"
#include "calprog/shell/ViewWindows.h"

#include "calprog/link/DashFile.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/SameText.h"
#include "calprog/model/UserScalarSettings.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include <cstring>
#include <map>

namespace qyr::shell {

namespace {

using Definition = qyr::model::Ini<qyr::model::Stdcom>;

// With an empty type the path would end at the common root of all types, so callers test for that
// before they touch the store.
std::string Menus3Key(const std::string& ecuType)
{
    return std::string(qyr::model::BaseKey) + "\\" + qyr::model::RegLayout::Menus3 + "\\" + ecuType;
}

// The caption as shown: a single "&" marks the hot key and is dropped, "&&" is one "&".
std::string StripHotkey(const std::string& caption)
{
    // "&Fuel && Air" becomes "Fuel & Air": the first mark is skipped and F copied, and of the pair
    // the second sign is copied. A lone "&" at the very end is dropped.
    std::string out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size())
            ++i;
        else if (caption[i] == '&')
            continue;
        out += caption[i];
    }
    return out;
}

// The value names below the definition's dashboard key, made when missing.
std::vector<std::string> DashboardNames(const Definition* definition, const Definition* current)
{
    // Names are given only for the definition that is current, compared by address. Any other gets
    // an empty list, and no key is made for it.
    if (!definition || definition != current)
        return {};
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    qyr::os::Registry* store = registry.Registry();
    if (!store)
        return {};
    const std::string key = std::string(qyr::model::BaseKey) + "\\" +
                            qyr::link::DashKey(definition->EcuType(), definition->EcuVersion());
    try {
        store->OpenKey(key, true);
        return store->ValueNames(key);
    } catch (const qyr::os::RegistryError&) {
        // A store that refuses the key has no dashboards for it.
        return {};
    }
}

} // namespace

void TMainForm::SetViewWindows(std::unique_ptr<ViewWindows> windows)
{
    // Passing null puts the shell's own windows back, so the entry handlers can use the pointer
    // without a test after any call of this.
    viewWindows_ = windows ? std::move(windows) : MakeShellViewWindows(state_);
}

void TMainForm::SetUserMenuBuilder(std::unique_ptr<UserMenuBuilder> builder)
{
    // As with the view windows, null brings back the default builder, bound to this window.
    userMenus_ = builder ? std::move(builder) : MakeUserMenus(*this);
}

QAction* TMainForm::NextPooledMenuItem()
{
    return menuPool_->Next();
}

void TMainForm::ReleasePooledMenuItems()
{
    menuPool_->ReleaseAll();
}

// Hides the user menus on the bar and returns the items to the pool. The hiding has to come first,
// while the items still have their texts and are owned as menu entries. The release happens even
// when the store has no key for the type.
void TMainForm::HideUserMenus()
{
    const std::string key = Menus3Key(state_.EcuType());
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    qyr::os::Registry* store = registry.Registry();
    if (store && !state_.EcuType().empty() && store->KeyExists(key)) {
        const QList<QAction*> bar = menuBar()->actions();
        for (const std::string& name : store->SubKeyNames(key)) {
            // Only a user menu: one named like a menu of the form ("File") leaves that alone.
            for (QAction* item : bar) {
                // Hot-key marks are removed from both sides, so a key named "&Tools" finds an item
                // shown as "Tools". The search stops at the first match, so each stored name hides
                // at most one item.
                if (menuPool_->Owns(item) &&
                    qyr::model::SameText(StripHotkey(ui::FromQString(item->text())),
                                         StripHotkey(name))) {
                    item->setVisible(false);
                    break;
                }
            }
        }
    }
    ReleasePooledMenuItems();
}

// Builds the user menus first and the View menu second, and the order matters. The user menus take
// their pool items first, their number decides where the options menu goes, and the plan asks the
// finished menu bar which captions the user menus already hold.
void TMainForm::BuildViewMenu()
{
    // A rebuild replaces whatever the last build made.
    ReleasePooledMenuItems();

    const std::string ecuType = state_.EcuType();
    const std::string userKey = Menus3Key(ecuType);
    // The builder numbers groups by counting on from these, so they must start at 0 for each
    // build.
    OptionGroupsBuilt = 0;
    ParamGroupsBuilt = 0;
    int userMenus = 0;
    // Without an ECU type the key would be the root of every type's menus; a type that cannot
    // name a key has none.
    if (!ecuType.empty() && qyr::model::IsSafeEcuTypeKey(ecuType)) {
        {
            // The inner block ends this access to the store before the menus are built. Conversion
            // is tried only when the type has no key in the present layout, so converted menus
            // aren't converted again.
            qyr::model::RegFunc registry(qyr::model::BaseKey);
            if (!registry.Registry() || !registry.Registry()->KeyExists(userKey))
                userMenus_->ConvertMenuRegistry(ecuType);
        }
        // With DisableMenu checked the count stays 0, and the options menu then follows the fixed
        // menus directly.
        if (!Item("DisableMenu")->isChecked())
            userMenus = userMenus_->BuildCustomMenus(userKey, nullptr);
    }

    Item("KeymodeShortcuts")->setEnabled(true);

    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the available height is given as 0.
    ViewMenuColumnHeight = MenuColumnHeight(screen ? screen->availableGeometry().height() : 0,
                                            menuBar()->sizeHint().height());

    Definition* definition = state_.Current.Definition();
    // The list is replaced even when no definition is loaded, so entries of the previous one don't
    // stay behind.
    state_.ParamBox = definition ? ParamBoxEntries(*definition) : std::vector<ParamBoxEntry>{};
    if (definition) {
        ViewMenuInputs inputs;
        // PlanViewMenu can ask through this whether a caption is already on the menu bar. The
        // search goes through every menu there, the fixed ones included.
        inputs.userMenuHolds = [this](const std::string& caption) {
            const QString text = ui::ToQString(caption);
            for (const QAction* item : menuBar()->actions()) {
                if (MenuHasCaption(item, text))
                    return true;
            }
            return false;
        };
        inputs.online = state_.Online;
        inputs.hasTelemetrySetup = viewWindows_->HasTelemetrySetup();
        inputs.wizardNames = viewWindows_->WizardNames();
        inputs.dashboardNames = DashboardNames(definition, state_.Current.Definition());
        const ViewMenuPlan plan = PlanViewMenu(*definition, inputs);
        Item("ConfigUnitsMenu")->setEnabled(plan.unitsEnabled);
        AddViewMenuItems(plan, userMenus);
    }

    QAction* view = Menu("ViewMenu")->menuAction();
    // An empty View menu is hidden, for instance when no definition is loaded and nothing else put
    // an action in it.
    const bool any = !Menu("ViewMenu")->actions().isEmpty();
    view->setVisible(any);
    if (any)
        view->setEnabled(true);

    ViewMenuBuilt();
}

// Works in two steps: the first makes an item for each entry in build order, the second hangs the
// items into their menus in display order. The map is keyed by the entries' addresses, so the plan
// must not be copied or changed in between, and the loops below have to go through it by
// reference.
void TMainForm::AddViewMenuItems(const ViewMenuPlan& plan, int userMenus)
{
    // Taken in the order the menu is built, so an exhausted pool leaves out the entries built
    // last, wherever they show.
    std::map<const ViewMenuEntry*, QAction*> made;
    for (const ViewMenuEntry* entry : InBuildOrder(plan)) {
        QAction* item = NextPooledMenuItem();
        if (!item)
            break;
        item->setText(ui::ToQString(entry->caption));
        item->setSeparator(entry->separator);
        item->setEnabled(entry->enabled);
        if (!entry->shortcut.empty())
            item->setShortcut(QKeySequence(QString::fromLatin1(entry->shortcut.c_str())));
        SetItemTag(item, entry->tag);
        ConnectViewEntry(item, entry->action);
        made[entry] = item;
    }

    // Each entry into its menu, in the order shown; a menu gets its sub-menu with its first
    // entry.
    auto placeChildren = [&](auto& self, const ViewMenuEntry& parent, QAction* parentItem) -> void {
        for (const ViewMenuEntry& child : parent.children) {
            auto it = made.find(&child);
            // An entry that got no item is left out together with everything below it, as the
            // descent happens only for placed entries.
            if (it == made.end())
                continue;
            menuPool_->SubMenu(parentItem)->addAction(it->second);
            self(self, child, it->second);
        }
    };

    if (auto it = made.find(&plan.optionsMenu); it != made.end()) {
        // After the fixed File, ECU and Edit menus and the user menus.
        const QList<QAction*> bar = menuBar()->actions();
        // The options menu comes right after the user menus: with two of them the index is 5, the
        // sixth place. When the bar has no item there, the null pointer makes insertAction append.
        // The 3 has to agree with the builder's count of fixed menus.
        const int at = userMenus + 3;
        menuBar()->insertAction(at < bar.size() ? bar[at] : nullptr, it->second);
        placeChildren(placeChildren, plan.optionsMenu, it->second);
    }
    QMenu* view = Menu("ViewMenu");
    for (const ViewMenuEntry& entry : plan.entries) {
        auto it = made.find(&entry);
        if (it == made.end())
            continue;
        view->addAction(it->second);
        placeChildren(placeChildren, entry, it->second);
    }
}

void TMainForm::ConnectViewEntry(QAction* item, ViewAction action)
{
    using EntryHandler = void (*)(TMainForm&, QAction*);
    // clang-format off
    static const std::map<ViewAction, EntryHandler> handlers = {
        {ViewAction::InjectorOrCoil, [](TMainForm& f, QAction* i) { f.OptionsMenuItemClick(i); }},
        {ViewAction::ConfigureOutputs, [](TMainForm& f, QAction*) { f.Setup().ConfigureOutputsClick(); }},
        {ViewAction::AllOptions, [](TMainForm& f, QAction* i) { f.ViewOptionsClick(i); }},
        {ViewAction::ScalarList, [](TMainForm& f, QAction* i) { f.ViewScalarListClick(i); }},
        {ViewAction::RegionOptions, [](TMainForm& f, QAction* i) { f.ViewRegionOptionsClick(i); }},
        {ViewAction::Parameters, [](TMainForm& f, QAction* i) { f.ViewParametersClick(i); }},
        {ViewAction::Table, [](TMainForm& f, QAction* i) { f.ViewTableClick(i); }},
        {ViewAction::TableGraph, [](TMainForm& f, QAction* i) { f.ViewTableGraphClick(i); }},
        {ViewAction::MapTable, [](TMainForm& f, QAction* i) { f.ViewMapTableClick(i); }},
        {ViewAction::MapGraph, [](TMainForm& f, QAction* i) { f.ViewMapGraphClick(i); }},
        {ViewAction::YSlice, [](TMainForm& f, QAction* i) { f.ViewYSliceClick(i); }},
        {ViewAction::XSlice, [](TMainForm& f, QAction* i) { f.ViewXSliceClick(i); }},
        {ViewAction::Log, [](TMainForm& f, QAction* i) { f.ViewLogClick(i); }},
        {ViewAction::Target, [](TMainForm& f, QAction* i) { f.ViewTargetClick(i); }},
        {ViewAction::KeyEvents, [](TMainForm& f, QAction* i) { f.ViewKeyEventsClick(i); }},
        {ViewAction::Notes, [](TMainForm& f, QAction* i) { f.ViewNotesClick(i); }},
        {ViewAction::InternalLogging, [](TMainForm& f, QAction* i) { f.ViewInternalLoggingClick(i); }},
        {ViewAction::Telemetry, [](TMainForm& f, QAction* i) { f.ViewTelemetryClick(i); }},
        {ViewAction::Wizard, [](TMainForm& f, QAction* i) { f.ViewWizardClick(i); }},
        {ViewAction::Dash, [](TMainForm& f, QAction* i) { f.ViewDashClick(i); }},
    };
    // clang-format on
    auto handler = handlers.find(action);
    // Entries whose action isn't in the table stay unconnected, so a click on them does nothing.
    if (handler == handlers.end())
        return;
    // The function pointer is copied into the connection. The item is passed along because the
    // handlers read the index from its Tag or the name from its text.
    connect(item, &QAction::triggered, this, [this, item, run = handler->second] {
        if (!CommandsHeld())
            RunGuarded([&] { run(*this, item); });
    });
}

// Tests and reports at once: undefined axes show a message before false is returned, so callers
// need none of their own. A bad index or a missing definition gives false without a message.
bool TMainForm::MapAxesDefined(int index)
{
    const Definition* definition = state_.Current.Definition();
    if (index < 0 || !definition || !definition->GetMap(index))
        return false;
    if (MapAxesAreDefined(*definition, index))
        return true;
    qyr::os::ShowMessage("This map has option parameters undefined", "Unable to draw View",
                         qyr::os::MsgIcon::None, qyr::os::MsgButtons::Ok);
    return false;
}

// Unlike the test for maps this one is silent, because its callers react differently: the table
// view warns and opens, the graph refuses.
bool TMainForm::TableAxesDefined(int index)
{
    const Definition* definition = state_.Current.Definition();
    return definition && TableAxesAreDefined(*definition, index);
}

namespace {

// The definition an entry's index must name an item of; null when there is none.
Definition* DefinitionFor(const QAction* item, const qyr::model::CalibrationRef& current)
{
    // A null item gives null even while a definition is loaded, so one test in the handlers covers
    // both cases.
    return item ? current.Definition() : nullptr;
}

} // namespace

void TMainForm::ViewOptionsClick(QAction* item)
{
    Definition* definition = DefinitionFor(item, state_.Current);
    if (!definition)
        return;
    // There is a single window of this kind, kept under index 0. A second click restores it
    // instead of opening another.
    if (viewWindows_->IsOpen(ViewWindow::AllOptions, 0))
        viewWindows_->Restore(ViewWindow::AllOptions, 0);
    else
        viewWindows_->Open(ViewWindow::AllOptions, 0, {}, definition);
}

void TMainForm::ViewScalarListClick(QAction* item)
{
    // Opens without asking IsOpen first, so what happens to a window already there is left to
    // ViewWindows.
    if (Definition* definition = DefinitionFor(item, state_.Current))
        viewWindows_->Open(ViewWindow::ScalarList, 0, {}, definition);
}

void TMainForm::ViewRegionOptionsClick(QAction* item)
{
    Definition* definition = DefinitionFor(item, state_.Current);
    const int region = ItemTag(item);
    if (!definition || !definition->GetRegion(region))
        return;
    // The region's index also serves as the window's index, so each region can have its own
    // window, and a repeated click finds the right one.
    if (viewWindows_->IsOpen(ViewWindow::RegionOptions, region))
        viewWindows_->Restore(ViewWindow::RegionOptions, region);
    else
        viewWindows_->Open(ViewWindow::RegionOptions, region, {}, definition);
}

void TMainForm::ViewParametersClick(QAction* item)
{
    if (Definition* definition = DefinitionFor(item, state_.Current))
        viewWindows_->Open(ViewWindow::Parameters, 0, {}, definition);
}

void TMainForm::OptionsMenuItemClick(QAction* item)
{
    if (Definition* definition = DefinitionFor(item, state_.Current))
        viewWindows_->Open(ViewWindow::InjectorOrCoil, ItemTag(item), {}, definition);
}

void TMainForm::ViewTableClick(QAction* item)
{
    Definition* definition = DefinitionFor(item, state_.Current);
    const int table = ItemTag(item);
    // The table windows have 128 slots.
    if (table > 127 || !definition || !definition->GetTable(table))
        return;
    // An open window is restored before the axes are looked at, so the warning below comes only
    // when a view is newly opened.
    if (viewWindows_->IsOpen(ViewWindow::Table, table)) {
        viewWindows_->Restore(ViewWindow::Table, table);
        return;
    }
    // The view still opens: its values are there, only the axis is not.
    if (!TableAxesDefined(table))
        qyr::os::ShowMessage("Table axis uses unspecified options", "Table not fully defined",
                             qyr::os::MsgIcon::Warning, qyr::os::MsgButtons::Ok);
    viewWindows_->Open(ViewWindow::Table, table, {}, definition);
}

void TMainForm::ViewTableGraphClick(QAction* item)
{
    if (DefinitionFor(item, state_.Current))
        ShowTableGraph(ItemTag(item));
}

// Takes the table's number instead of a menu item, so it can be called without one and checks the
// range itself: 0 to 127 are accepted. A graph can't do without its axis, so undefined axes stop
// it here, where the table view only warns.
void TMainForm::ShowTableGraph(int table)
{
    Definition* definition = state_.Current.Definition();
    if (table < 0 || table > 127 || !definition || !definition->GetTable(table))
        return;
    if (viewWindows_->IsOpen(ViewWindow::TableGraph, table)) {
        viewWindows_->Restore(ViewWindow::TableGraph, table);
        return;
    }
    if (TableAxesDefined(table))
        viewWindows_->Open(ViewWindow::TableGraph, table, {}, definition);
    else
        qyr::os::ShowMessage("This table has option parameters undefined",
                             "Unable to draw graph View", qyr::os::MsgIcon::Error,
                             qyr::os::MsgButtons::Ok);
}

namespace {

// The map entries share one shape: an open window comes to the front, a new one needs
// defined axes.
void OpenMapWindow(TMainForm& form, ViewWindows& windows, ViewWindow kind, QAction* item)
{
    Definition* definition = DefinitionFor(item, form.State().Current);
    const int map = ItemTag(item);
    if (!definition || !definition->GetMap(map))
        return;
    // The axes matter only for a new window: one already open comes forward without the test and
    // its message. Windows are told apart by kind and map, so the table and the graph of one map
    // can be open together.
    if (windows.IsOpen(kind, map))
        windows.Restore(kind, map);
    else if (form.MapAxesDefined(map))
        windows.Open(kind, map, {}, definition);
}

// The log-map entries: an open window comes to the front, else a new one.
void OpenLogWindow(ViewWindows& windows, ViewWindow kind, QAction* item,
                   const qyr::model::CalibrationRef& current)
{
    Definition* definition = DefinitionFor(item, current);
    const int log = ItemTag(item);
    if (!definition || !definition->GetLog(log))
        return;
    // Nothing is asked about axes here, in contrast to the map windows: an existing log is enough
    // to open one.
    if (windows.IsOpen(kind, log))
        windows.Restore(kind, log);
    else
        windows.Open(kind, log, {}, definition);
}

} // namespace

void TMainForm::ViewMapTableClick(QAction* item)
{
    OpenMapWindow(*this, *viewWindows_, ViewWindow::MapTable, item);
}

void TMainForm::ViewMapGraphClick(QAction* item)
{
    OpenMapWindow(*this, *viewWindows_, ViewWindow::MapGraph, item);
}

void TMainForm::ViewYSliceClick(QAction* item)
{
    OpenMapWindow(*this, *viewWindows_, ViewWindow::YSlice, item);
}

void TMainForm::ViewXSliceClick(QAction* item)
{
    OpenMapWindow(*this, *viewWindows_, ViewWindow::XSlice, item);
}

void TMainForm::ViewLogClick(QAction* item)
{
    OpenLogWindow(*viewWindows_, ViewWindow::Log, item, state_.Current);
}

void TMainForm::ViewTargetClick(QAction* item)
{
    OpenLogWindow(*viewWindows_, ViewWindow::Target, item, state_.Current);
}

void TMainForm::ViewKeyEventsClick(QAction* item)
{
    Definition* definition = DefinitionFor(item, state_.Current);
    if (!definition)
        return;
    // The entry works as a switch, and its text names what the next click will do. Closing the
    // window therefore sets "Activate", and opening it sets "Deactivate".
    if (viewWindows_->IsOpen(ViewWindow::KeyEvents, 0)) {
        item->setText(QStringLiteral("&Activate key mode"));
        viewWindows_->Close(ViewWindow::KeyEvents, 0);
    } else {
        item->setText(QStringLiteral("&Deactivate key mode"));
        viewWindows_->Open(ViewWindow::KeyEvents, 0, {}, definition);
    }
}

void TMainForm::ViewNotesClick(QAction* item)
{
    Definition* definition = DefinitionFor(item, state_.Current);
    if (!definition)
        return;
    if (viewWindows_->IsOpen(ViewWindow::Notes, 0))
        viewWindows_->Restore(ViewWindow::Notes, 0);
    else
        viewWindows_->Open(ViewWindow::Notes, 0, {}, definition);
}

void TMainForm::ViewInternalLoggingClick(QAction* item)
{
    if (Definition* definition = DefinitionFor(item, state_.Current))
        viewWindows_->Open(ViewWindow::InternalLogging, 0, {}, definition);
}

void TMainForm::ViewTelemetryClick(QAction* item)
{
    if (Definition* definition = DefinitionFor(item, state_.Current))
        viewWindows_->Open(ViewWindow::Telemetry, 0, {}, definition);
}

void TMainForm::ViewWizardClick(QAction* item)
{
    // The entry's text says which wizard is meant, and it is passed on unchanged, hot-key marks
    // included. This holds for items from the View menu and for those of the user menus, so
    // changing a caption changes what is asked for.
    if (Definition* definition = DefinitionFor(item, state_.Current))
        viewWindows_->Open(ViewWindow::Wizard, 0, ui::FromQString(item->text()), definition);
}

void TMainForm::ViewDashClick(QAction* item)
{
    // As for wizards, the caption is the key: the dashboard is asked for by the text shown in the
    // menu, while the window index stays 0 for all of them.
    if (Definition* definition = DefinitionFor(item, state_.Current))
        viewWindows_->Open(ViewWindow::Dashboard, 0, ui::FromQString(item->text()), definition);
}

} // namespace qyr::shell
