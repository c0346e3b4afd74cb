// The user menus in the main window: built from the settings store with items of the menu-item
// pool, and what a click on a template, option-group or parameter-group entry does.
#include "calprog/files/ZelkTemplate.h"
#include "calprog/logging/TargetStore.h"
#include "calprog/setup/TParamForm.h"
#include "calprog/shell/CustomGenericOPWnd.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/TemplateButtons.h"
#include "calprog/shell/UserMenus.h"

#include "calprog/model/Log.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/Param.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/SameText.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/WindowContexts.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Registry.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace qyr::shell {

namespace {

using qyr::os::Registry;
using Definition = qyr::model::Ini<qyr::model::Stdcom>;

// The images of the template image list that user-menu entries show.
constexpr int TemplatePicture = 165;
constexpr int OptionGroupPicture = 167;
constexpr int ParamGroupPicture = 168;
constexpr int WizardPicture = 173;

// The fixed File, ECU and Edit menus come before the user menus on the menu bar.
constexpr int FirstUserMenu = 3;

std::string Join(const std::string& key, const std::string& name)
{
    return key + "\\" + name;
}

// Gives the text after the last character found in separators: "a\b/c.ztp" with both slashes gives
// "c.ztp". A path without a separator comes back whole, and one that ends in a separator gives an
// empty string.
std::string LastComponent(const std::string& path, const char* separators)
{
    const std::size_t cut = path.find_last_of(separators);
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A missing value and one of another kind both give nullopt, so callers handle a damaged key like
// an absent one.
std::optional<int> ReadInteger(Registry& store, const std::string& key, const char* name)
{
    const auto value = store.ReadValue(key, name);
    if (!value || value->kind != qyr::os::RegistryKind::Integer)
        return std::nullopt;
    return value->AsInteger();
}

std::optional<std::string> ReadText(Registry& store, const std::string& key,
                                    const std::string& name)
{
    const auto value = store.ReadValue(key, name);
    if (!value || !value->IsText())
        return std::nullopt;
    return value->AsText();
}

// Turns the registry tree of one ECU type into menus. Subkeys become menus or group entries, and
// the values of a menu key become its other entries. The items come from the window's pool, which
// also takes over the MenuHolder of each, so the builder itself keeps nothing but the reference to
// the window.
class UserMenus : public UserMenuBuilder
{
public:
    explicit UserMenus(TMainForm& form) : form_(form) {}

    void ConvertMenuRegistry(const std::string& ecuType) override
    {
        // The type becomes part of a key path, so an empty one or one that cannot name a key is
        // turned away before the store is touched.
        if (ecuType.empty() || !qyr::model::IsSafeEcuTypeKey(ecuType))
            return;
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        Registry* store = registry.Registry();
        if (!store)
            return;
        bool met = false;
        try {
            met = ConvertOldMenus(*store, ecuType);
        } catch (const qyr::os::RegistryError&) {
            // A store that refuses the conversion keeps the old layout for the next time.
            return;
        }
        // The user is told only when ConvertOldMenus returned true, so a start with nothing to
        // convert stays quiet.
        if (met)
            qyr::os::ShowMessage(MenuConversionText(form_.State().ProgramName),
                                 qyr::model::MessageCaption(), qyr::os::MsgIcon::Information,
                                 qyr::os::MsgButtons::Ok);
    }

    // The result counts the items placed directly at keyPath, hidden ones included, but not those
    // in nested menus. BuildViewMenu uses it to find the place behind the user menus.
    int BuildCustomMenus(const std::string& keyPath, QMenu* parent) override
    {
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        Registry* store = registry.Registry();
        if (!store)
            return 0;
        try {
            return Build(*store, keyPath, parent, 0);
        } catch (const qyr::os::RegistryError&) {
            // The menus built so far stay; the store said why elsewhere.
            return 0;
        }
    }

private:
    // A null menu stands for the menu bar throughout the builder. Both are widgets with an action
    // list, so Insert can treat them alike.
    QWidget* Container(QMenu* menu) const
    {
        return menu ? static_cast<QWidget*>(menu) : form_.menuBar();
    }

    // An item without a MenuHolder counts as order 0, so it is passed over by an entry of order 0
    // or more.
    int OrderOf(const QAction* item) const
    {
        const auto* holder = dynamic_cast<const MenuHolder*>(form_.MenuPool().Holder(item));
        return holder ? holder->Order : 0;
    }

    // Among the placed items of the menu (from first on), before the first whose order is
    // greater, else after them: equal orders keep the order they were built in.
    void Insert(QMenu* menu, int first, int placed, QAction* item, int order)
    {
        QWidget* container = Container(menu);
        // Example for the menu bar: first is 3 and two items with orders 10 and 30 are placed, so
        // end is 5. A new item of order 20 goes before position 4. One of order 40 finds no
        // greater order and goes before position 5, still ahead of the fixed menu that stands
        // there, or at the very end when nothing does.
        const QList<QAction*> items = container->actions();
        const int end = std::min(first + placed, int(items.size()));
        QAction* before = end < items.size() ? items[end] : nullptr;
        for (int p = first; p < end; ++p) {
            if (OrderOf(items[p]) > order) {
                before = items[p];
                break;
            }
        }
        container->insertAction(before, item);
    }

    // Hands out a pool item and passes the holder to the pool. When the pool is exhausted the
    // result is null and the holder is destroyed on return, so callers must test before they use
    // the item.
    QAction* Take(std::unique_ptr<MenuHolder> holder)
    {
        QAction* item = form_.NextPooledMenuItem();
        if (item)
            form_.MenuPool().SetHolder(item, std::move(holder));
        return item;
    }

    // The click comes long after this builder is gone: it holds the window, not the builder.
    void OnClick(QAction* item, void (TMainForm::*handler)(QAction*))
    {
        TMainForm* form = &form_;
        // The window is the context object, so Qt ends the connection when the window or the item
        // is destroyed. Whether commands are held is asked at the time of the click.
        QObject::connect(item, &QAction::triggered, form, [form, item, handler] {
            if (!form->CommandsHeld())
                RunGuarded([&] { (form->*handler)(item); });
        });
    }

    // A sub item of a table, map or log entry: its Tag is the item's index.
    void AddSubItem(QAction* entry, const char* caption, int index,
                    void (TMainForm::*handler)(QAction*), const char* shortcut = nullptr)
    {
        QAction* sub = form_.NextPooledMenuItem();
        if (!sub)
            return;
        sub->setText(QString::fromLatin1(caption));
        SetItemTag(sub, index);
        // Sub items start disabled, and the builder itself never enables them.
        sub->setEnabled(false);
        if (shortcut)
            sub->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
        OnClick(sub, handler);
        form_.MenuPool().SubMenu(entry)->addAction(sub);
    }

    // The key at keyPath lies depth keys below the type's key; its items go into parent, or
    // into the menu bar for the type's key itself.
    int Build(Registry& store, const std::string& keyPath, QMenu* parent, int depth)
    {
        // A key that doesn't exist gives no items and isn't an error: an ECU type without user
        // menus takes this way out.
        if (!store.KeyExists(keyPath))
            return 0;
        // Positions in a sub-menu count from 0, as it holds only what is built here. On the menu
        // bar they start behind the fixed menus.
        const int first = parent ? 0 : FirstUserMenu;
        // Keys nested deeper than the menu files allow are not read.
        const std::vector<std::string> subKeys =
            depth < MaxMenuDepth ? store.SubKeyNames(keyPath) : std::vector<std::string>{};
        int placed = 0;
        for (const std::string& name : subKeys) {
            const std::string key = Join(keyPath, name);
            const auto type = ReadInteger(store, key, MenuTypeValue);
            const auto order = ReadInteger(store, key, MenuOrderValue);
            // A key of no known kind or without its order is not one the program wrote.
            if (!type || !order || *type < MenuKindMenu || *type > MenuKindParamGroup)
                continue;
            const auto hidden = ReadInteger(store, key, HiddenValue);
            QAction* item = nullptr;
            if (*type == MenuKindMenu) {
                // A menu opens nothing itself, so its holder carries "0" for key path and data.
                // Only its kind and its order matter, the latter to Insert.
                item = Take(std::make_unique<MenuHolder>("0", "0", MenuKindMenu, 0, *order));
                if (!item)
                    continue;
                item->setText(ui::ToQString(name));
                // The sub-menu is filled before its own item is inserted. The nested count isn't
                // needed, since each level keeps its own.
                Build(store, key, form_.MenuPool().SubMenu(item), depth + 1);
            } else {
                const bool options = *type == MenuKindOptionGroup;
                // The counters belong to the window, so numbering runs on through all nested
                // menus. The first option group gets 0, the next 1. The counter moves only after
                // the pool gave an item, so the numbers have no gaps.
                int& counter = options ? form_.OptionGroupsBuilt : form_.ParamGroupsBuilt;
                item = Take(std::make_unique<MenuHolder>(key, "0", *type, counter, *order));
                if (!item)
                    continue;
                ++counter;
                item->setText(ui::ToQString(name));
                // The menu bar shows a picture instead of the caption: there the entry keeps
                // its caption only.
                if (parent)
                    item->setIcon(TemplateIcon(options ? OptionGroupPicture : ParamGroupPicture));
                item->setEnabled(false);
                OnClick(item, &TMainForm::CustomMenuItemClick);
            }
            // A hidden entry is still inserted and counted. Leaving it out of the count would
            // shift the range that Insert searches. A missing Hidden value means visible.
            item->setVisible(!(hidden && *hidden != 0));
            Insert(parent, first, placed, item, *order);
            ++placed;
        }
        if (parent) {
            // Only a key marked as a menu has its values read as entries. The menu bar has no
            // parent here, so values directly below the type's key are ignored.
            const auto ownType = ReadInteger(store, keyPath, MenuTypeValue);
            if (ownType && *ownType == MenuKindMenu)
                AddValues(store, keyPath, parent, placed);
        }
        return placed;
    }

    // The item values of a menu key, sorted in among the placed items by order.
    void AddValues(Registry& store, const std::string& keyPath, QMenu* menu, int placed)
    {
        const Definition* definition = form_.State().Current.Definition();
        // A value's name carries the kind and the order of the entry, and its text says what the
        // entry refers to. Values that describe the key itself are skipped, as are names that
        // don't parse and data that isn't text.
        for (const std::string& name : store.ValueNames(keyPath)) {
            if (IsMenuKeyValue(name))
                continue;
            const auto kind = ValueKind(name);
            const auto order = MenuItemOrder(name);
            const auto data = ReadText(store, keyPath, name);
            if (!kind || !order || !data)
                continue;
            // Only entries really added raise the count, so Insert's range matches the items
            // present. The count is this method's own copy: Build still returns the number of
            // subkey items alone.
            if (AddEntry(*kind, keyPath, *data, *order, definition, menu, placed))
                ++placed;
        }
    }

    // Works in two passes over the kind. The first resolves the name in the definition and can
    // refuse the entry; the second dresses the item. Refusing comes first so that an entry for a
    // table, map or log the current definition lacks uses up no pool item.
    bool AddEntry(MenuEntryKind kind, const std::string& keyPath, const std::string& data,
                  int order, const Definition* definition, QMenu* menu, int placed)
    {
        // Entries of the definition's items name one it has, looked up ignoring case.
        int index = -1;
        std::string itemName;
        switch (kind) {
        case MenuKindTable:
            // The stored name is turned into an index, and the caption is then taken from the
            // definition, so it shows the definition's spelling. The index later becomes the Tag
            // of the sub items, from which their click handlers find the table.
            index = TMainForm::FindTable(data, true);
            if (index < 0 || !definition || !definition->GetTable(index))
                return false;
            itemName = definition->GetTable(index)->Name() + " table";
            break;
        case MenuKindMap:
            index = TMainForm::FindMap(data, true);
            if (index < 0 || !definition || !definition->GetMap(index))
                return false;
            itemName = definition->GetMap(index)->Name() + " map";
            break;
        case MenuKindLog:
            index = TMainForm::LogIndex(data, true);
            if (index < 0 || !definition || !definition->GetLog(index))
                return false;
            itemName = definition->GetLog(index)->Name() + " log";
            break;
        case MenuKindTemplate:
        case MenuKindSeparator:
        case MenuKindIntLog:
        case MenuKindNotes:
        case MenuKindWizard:
        case MenuKindTelemetry:
            break;
        default:
            return false;
        }

        // Templates and separators keep their key path and data. RunMenuTemplate needs both, to
        // run the file and to write a corrected path back to the same key. For the other kinds the
        // holder carries "0" in both places.
        const bool ownKey = kind == MenuKindTemplate || kind == MenuKindSeparator;
        // The index is -1 because these entries aren't numbered as the option and parameter groups
        // are.
        QAction* item = Take(std::make_unique<MenuHolder>(ownKey ? keyPath : "0",
                                                          ownKey ? data : "0", kind, -1, order));
        if (!item)
            return false;
        switch (kind) {
        case MenuKindTemplate:
            item->setText(ui::ToQString(TemplateCaption(data)));
            item->setIcon(TemplateIcon(TemplatePicture));
            item->setEnabled(false);
            OnClick(item, &TMainForm::CustomMenuItemClick);
            break;
        case MenuKindSeparator:
            item->setText(QStringLiteral("-"));
            item->setSeparator(true);
            break;
        case MenuKindTable:
            item->setText(ui::ToQString(itemName));
            AddSubItem(item, "&Table", index, &TMainForm::ViewTableClick);
            AddSubItem(item, "&Graph", index, &TMainForm::ViewTableGraphClick);
            break;
        case MenuKindMap: {
            item->setText(ui::ToQString(itemName));
            const std::string& mapName = definition->GetMap(index)->Name();
            // The shortcut depends on the map's name in the definition, not on the stored text,
            // and belongs to the graph entry alone: a map named "ignition" opens its graph with
            // Ctrl+I.
            const char* shortcut = qyr::model::SameText(mapName, "fuel")       ? "Ctrl+F"
                                   : qyr::model::SameText(mapName, "ignition") ? "Ctrl+I"
                                                                               : nullptr;
            AddSubItem(item, "&Table", index, &TMainForm::ViewMapTableClick);
            AddSubItem(item, "&Graph", index, &TMainForm::ViewMapGraphClick, shortcut);
            AddSubItem(item, "&Y Slice", index, &TMainForm::ViewYSliceClick);
            AddSubItem(item, "&X Slice", index, &TMainForm::ViewXSliceClick);
            break;
        }
        case MenuKindLog:
            item->setText(ui::ToQString(itemName));
            AddSubItem(item, "&Log", index, &TMainForm::ViewLogClick);
            // The same test as the View menu's: extended channels keep a target grid.
            if (qyr::logging::TargetOffered(*definition, index))
                AddSubItem(item, "&Target", index, &TMainForm::ViewTargetClick);
            break;
        case MenuKindIntLog:
            item->setText(ui::ToQString(data));
            OnClick(item, &TMainForm::ViewInternalLoggingClick);
            break;
        case MenuKindNotes:
            item->setText(ui::ToQString(data));
            OnClick(item, &TMainForm::ViewNotesClick);
            break;
        case MenuKindWizard:
            // This text is more than a caption: ViewWizardClick passes it on to say which wizard
            // to open, so it must stay exactly as stored.
            item->setText(ui::ToQString(data));
            item->setIcon(TemplateIcon(WizardPicture));
            OnClick(item, &TMainForm::ViewWizardClick);
            break;
        case MenuKindTelemetry:
            item->setText(ui::ToQString(data));
            item->setEnabled(false);
            OnClick(item, &TMainForm::ViewTelemetryClick);
            break;
        default:
            break;
        }
        // Entries sort among the subkey items already placed, so one with order 2 lands between
        // subkeys of order 1 and 3. An equal order puts it behind the subkey.
        Insert(menu, 0, placed, item, order);
        return true;
    }

    TMainForm& form_;
};

// Brings a window of the work area to the front in its normal state.
void BringToFront(QWidget* window)
{
    // A window in the work area sits inside a QMdiSubWindow, and it is this frame that has to be
    // restored and raised. A window without one is handled directly.
    QWidget* shown = window;
    if (auto* frame = qobject_cast<QMdiSubWindow*>(window->parentWidget()))
        shown = frame;
    // Only the minimised flag is cleared, so a maximised window stays maximised.
    shown->setWindowState(shown->windowState() & ~Qt::WindowMinimized);
    shown->show();
    shown->raise();
    if (auto* frame = qobject_cast<QMdiSubWindow*>(shown); frame && frame->mdiArea())
        frame->mdiArea()->setActiveSubWindow(frame);
}

} // namespace

// Searches the item and everything below it, depth first. The texts must be equal in full,
// including case and any "&", so "&Fuel map" doesn't match "Fuel map".
bool MenuHasCaption(const QAction* item, const QString& caption)
{
    // Menus nest a few deep; the bound guards against a menu that holds itself.
    auto search = [&](auto& self, const QAction* at, int depth) -> bool {
        if (!at || depth > 2 * MaxMenuDepth)
            return false;
        if (at->text() == caption)
            return true;
        if (const QMenu* menu = at->menu()) {
            for (const QAction* below : menu->actions()) {
                if (self(self, below, depth + 1))
                    return true;
            }
        }
        return false;
    };
    return search(search, item, 0);
}

std::unique_ptr<UserMenuBuilder> MakeUserMenus(TMainForm& form)
{
    return std::make_unique<UserMenus>(form);
}

int TMainForm::OpenOptionGroupWindow(const std::string& keyPath)
{
    return TCustGenOPWnd::Open(this, state_.Current, *state_.Hosts, keyPath);
}

void TMainForm::CustomMenuItemClick(QAction* sender)
{
    // The kind in the holder decides what opens. Items without a MenuHolder, and kinds that have a
    // handler of their own, fall through without effect.
    const auto* holder = dynamic_cast<const MenuHolder*>(menuPool_->Holder(sender));
    if (!holder)
        return;
    switch (holder->Kind) {
    case MenuKindOptionGroup:
        OpenOptionGroupWindow(holder->KeyPath);
        return;
    case MenuKindParamGroup:
        OpenParameterGroup(holder->KeyPath);
        return;
    case MenuKindTemplate:
        RunMenuTemplate(sender);
        return;
    default:
        return;
    }
}

// Shows the parameter list of a group key. The last part of the key path is the list's name, and
// at most one window is opened for a name and definition: an open one is brought to the front
// instead.
void TMainForm::OpenParameterGroup(const std::string& keyPath)
{
    const std::string listName = LastComponent(keyPath, "\\");
    Definition* definition = state_.Current.Definition();
    auto& forms = qyr::model::ParamForms();
    // FindParamForm continues after the index it is given, so -1 starts the search and a negative
    // result ends it.
    for (int i = qyr::model::FindParamForm(-1, definition); i >= 0;
         i = qyr::model::FindParamForm(i, definition)) {
        if (forms[std::size_t(i)]->ListName() == listName) {
            if (auto* window = dynamic_cast<QWidget*>(forms[std::size_t(i)]))
                BringToFront(window);
            return;
        }
    }

    auto* window =
        new setup::TParamForm(Qt::WindowNoState, this, listName, definition, state_.Current,
                              qyr::services::SetupContextOf(*state_.Hosts));
    if (definition && definition->ParamCount() > 0) {
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        if (Registry* store = registry.Registry()) {
            // Each value of the key names one parameter. Names the current definition doesn't have
            // are skipped, so a list may show fewer rows than the key has values.
            for (const std::string& name : store->ValueNames(keyPath)) {
                if (IsMenuKeyValue(name))
                    continue;
                const auto data = ReadText(*store, keyPath, name);
                const int index = data ? FindParameter(*data, true) : -1;
                const auto* param = index >= 0 ? definition->GetParam(index) : nullptr;
                if (!param)
                    continue;
                // Truncation cuts towards zero: limits of 99.9 and -2.7 become 99 and -2.
                window->AddRow(index, int(std::trunc(param->Max())), setup::ParamDisplay::Mix, 3,
                               int(std::trunc(param->Min())));
            }
        }
    }
    QMdiSubWindow* frame = MdiArea()->addSubWindow(window);
    // The frame doesn't go away by itself when its inner window is deleted, so its deletion is
    // tied to the window's. Otherwise an empty frame would stay in the work area.
    connect(window, &QObject::destroyed, frame, &QObject::deleteLater);
    frame->showNormal();
}

void TMainForm::RunMenuTemplate(QAction* sender)
{
    // The dialogs below run the event loop, in which the menus may be rebuilt: the item is
    // looked at again after each.
    QPointer<QAction> item(sender);
    auto holderOf = [&]() -> MenuHolder* {
        return item ? dynamic_cast<MenuHolder*>(menuPool_->Holder(item)) : nullptr;
    };
    // Each pass tries the template once. After a failure the user may choose another file, which
    // is stored, and the next pass tries again. The loop ends when a run succeeds, the user
    // declines or cancels, or the item or its holder is gone.
    for (MenuHolder* holder = holderOf(); holder; holder = holderOf()) {
        ZelkTemplate opened(state_.Current);
        opened.SetWindows(&TemplateRunWindows());
        if (opened.RunTemplate(holder->Data))
            return;
        if (qyr::os::ShowMessage("The template specified cannot be found. Do you wish to locate "
                                 "the template yourself?",
                                 "Confirm", qyr::os::MsgIcon::Question,
                                 qyr::os::MsgButtons::YesNo) != qyr::os::MsgAnswer::Yes)
            return;
        // Only the file name is proposed, without its folder. The holder is fetched again because
        // the question above may have outlived it; then the proposal is empty.
        const std::string proposed = LastComponent(holderOf() ? holderOf()->Data : "", "\\/");
        // Without dialogs from the host a local set is made. It lives until the end of this pass,
        // long enough for the chosen name to be copied out.
        std::unique_ptr<KzDialogs> own;
        KzDialogs* dialogs = state_.Hosts->dialogs;
        if (!dialogs) {
            own = std::make_unique<KzDialogs>(state_.Current, state_.Hosts->general);
            dialogs = own.get();
        }
        if (!dialogs->Execute(FileKind::OpenTemplate, proposed))
            return;
        const std::string chosen = dialogs->FileName;
        holder = holderOf();
        if (!holder)
            return;
        holder->SetFileName(chosen);
        // The entry's own value takes the new path; no second value is made.
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        Registry* store = registry.Registry();
        // The value's name is rebuilt from the template tag and the order that AddValues read out
        // of it, so it meets the same value. The key is tested first because the menu may have
        // been deleted while the dialogs were open.
        if (store && store->KeyExists(holder->KeyPath))
            store->WriteValue(holder->KeyPath, MenuValueName(MenuTag::Template, holder->Order),
                              qyr::os::RegistryValue::Text(chosen));
    }
}

} // namespace qyr::shell
