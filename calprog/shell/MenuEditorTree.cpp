// The user-menu editor's tree, lists and commands, without a window.
#include "calprog/shell/MenuEditorTree.h"

#include "calprog/shell/TemplateButtons.h"

#include "calprog/model/Log.h"
#include "calprog/model/SameText.h"

#include <algorithm>

namespace qyr::shell {

namespace {

using qyr::os::Registry;
using qyr::os::RegistryChange;
using qyr::os::RegistryValue;

// A missing value and a value of another kind give the same empty result. LoadKey then skips the
// whole key, so an order stored as the text "3" is not taken for the number 3.
std::optional<int> ReadInteger(Registry& store, const std::string& key, const char* name)
{
    const auto value = store.ReadValue(key, name);
    if (!value || value->kind != qyr::os::RegistryKind::Integer)
        return std::nullopt;
    return value->AsInteger();
}

// The tag begins the name of the registry value that holds an entry. Kinds not listed give null,
// and SaveNode then writes nothing for the entry, so a new kind of value needs its case here to be
// saved at all.
const char* TagOf(int kind)
{
    switch (kind) {
    case MenuKindTemplate:
        return MenuTag::Template;
    case MenuKindOption:
        return MenuTag::Option;
    case MenuKindParam:
        return MenuTag::Param;
    case MenuKindTable:
        return MenuTag::Table;
    case MenuKindMap:
        return MenuTag::Map;
    case MenuKindLog:
        return MenuTag::Log;
    case MenuKindIntLog:
        return MenuTag::IntLog;
    case MenuKindNotes:
        return MenuTag::Notes;
    case MenuKindWizard:
        return MenuTag::Wizard;
    case MenuKindSeparator:
        return MenuTag::Separator;
    case MenuKindTelemetry:
        return MenuTag::Telemetry;
    default:
        return nullptr;
    }
}

// The entries of a menu key; option and parameter values belong in groups.
bool IsMenuEntry(int kind)
{
    switch (kind) {
    case MenuKindTemplate:
    case MenuKindTable:
    case MenuKindMap:
    case MenuKindLog:
    case MenuKindIntLog:
    case MenuKindNotes:
    case MenuKindWizard:
    case MenuKindSeparator:
    case MenuKindTelemetry:
        return true;
    default:
        return false;
    }
}

// Internal logging, notes and telemetry: one window each, whatever their text.
bool IsSingleWindow(int kind)
{
    return kind == MenuKindIntLog || kind == MenuKindNotes || kind == MenuKindTelemetry;
}

// Takes off the suffix that the lists put behind a name: "Fuel map" without its last 4 characters
// is "Fuel". A text shorter than the suffix gives an empty string.
std::string WithoutLast(const std::string& text, std::size_t count)
{
    return text.size() >= count ? text.substr(0, text.size() - count) : std::string();
}

// Visits a node before its children. False from the visitor skips the children of that node only;
// its siblings are still visited, so a visitor that wants to stop has to keep returning false.
template <class Visit> void Walk(const std::vector<std::unique_ptr<MenuNode>>& nodes, Visit&& visit)
{
    for (const auto& node : nodes) {
        if (!visit(*node))
            continue;
        Walk(node->Children, visit);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

void AvailableList::Add(const AvailableEntry& entry)
{
    // After the names that sort equal, as a sorted list box adds them.
    const auto at = std::upper_bound(entries_.begin(), entries_.end(), entry,
                                     [](const AvailableEntry& a, const AvailableEntry& b) {
                                         return qyr::model::CompareText(a.Text, b.Text) < 0;
                                     });
    entries_.insert(at, entry);
}

// The result points into the list itself, so it must be used before the list changes.
const AvailableEntry* AvailableList::Find(const std::string& text) const
{
    for (const AvailableEntry& entry : entries_) {
        if (qyr::model::SameText(entry.Text, text))
            return &entry;
    }
    return nullptr;
}

// Takes out the first match only, so of two entries with one name the other stays. False means the
// name was not there, as happens when a stored menu names something the definition lacks.
bool AvailableList::Remove(const std::string& text)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (qyr::model::SameText(it->Text, text)) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------

MenuEditorTree::MenuEditorTree(const MenuEditorSource& source)
{
    // Without a definition the lists stay empty, Notes and Internal logging included.
    if (const auto* definition = source.Definition) {
        AvailableList& options = all_[int(AvailableKind::Options)];
        for (int i = 0; i < definition->OptionCount(); ++i) {
            // A null option is passed over but still counts, so the value stays the option's index
            // in the definition. The lists below do the same.
            if (const auto* option = definition->GetOption(i))
                options.Add({option->Name(), i});
        }
        AvailableList& params = all_[int(AvailableKind::Parameters)];
        for (int i = 0; i < definition->ParamCount(); ++i) {
            if (const auto* param = definition->GetParam(i))
                params.Add({param->Name(), i});
        }
        // Tables, maps, logs and wizards share one list. The suffix keeps a table and a map of the
        // same name apart, and it has to match NodeText, by which entries are later found and
        // removed.
        AvailableList& items = all_[int(AvailableKind::TablesMaps)];
        for (int i = 0; i < definition->TableCount(); ++i) {
            if (const auto* table = definition->GetTable(i))
                items.Add({table->Name() + " table", i});
        }
        for (int i = 0; i < definition->MapCount(); ++i) {
            // The base marks the entry as a map. AddSelection tests for it with a bitwise and
            // before it looks at the fixed values, so neither a plain index nor a fixed value may
            // contain the bits of a base.
            if (const auto* map = definition->GetMap(i))
                items.Add({map->Name() + " map", AvailableValue::MapBase + i});
        }
        for (int i = 0; i < definition->LogCount(); ++i) {
            if (const auto* log = definition->GetLog(i))
                items.Add({log->Name() + " log", AvailableValue::LogBase + i});
        }
        items.Add({"Notes", AvailableValue::Notes});
        items.Add({"Internal logging", AvailableValue::InternalLogging});
        if (source.HasTelemetrySetup)
            items.Add({"Telemetry Setup", AvailableValue::Telemetry});
        for (const std::string& wizard : source.WizardNames)
            items.Add({wizard + " wizard", AvailableValue::Wizard});
    }
    // The full lists are not changed after this; the unassigned ones start as copies and shrink as
    // entries are put into menus.
    for (int i = 0; i < 3; ++i)
        unassigned_[i] = all_[i];
}

const AvailableList& MenuEditorTree::All(AvailableKind kind) const
{
    return all_[int(kind)];
}

const AvailableList& MenuEditorTree::Unassigned(AvailableKind kind) const
{
    return unassigned_[int(kind)];
}

AvailableList& MenuEditorTree::Hidden(AvailableKind kind)
{
    return unassigned_[int(kind)];
}

// Makes the shown text from the stored one, for example "Fuel" of kind table becomes "Fuel table".
// LoadValues and ReleaseNode search the available list with the result.
std::string MenuEditorTree::NodeText(int kind, const std::string& text)
{
    switch (kind) {
    case MenuKindTemplate:
        return TemplateCaption(text);
    case MenuKindTable:
        return text + " table";
    case MenuKindMap:
        return text + " map";
    case MenuKindLog:
        return text + " log";
    case MenuKindWizard:
        return text + " wizard";
    default:
        return text;
    }
}

int MenuEditorTree::Picture(const MenuTreeItem& item)
{
    // A hidden item gets one common picture; otherwise the kind itself serves as the picture
    // number.
    return item.Hidden ? HiddenMenuPicture : item.Kind;
}

// ---------------------------------------------------------------------------------------------
// Loading

void MenuEditorTree::Load(Registry& store, const std::string& key)
{
    // Clearing destroys the old nodes, so the selection, a plain pointer to one of them, has to go
    // with them.
    top_.clear();
    selected_ = nullptr;
    // The unassigned lists start full again; LoadValues takes out what it finds in the store.
    for (int i = 0; i < 3; ++i)
        unassigned_[i] = all_[i];
    LoadKey(store, key, nullptr, 0);
}

// Appends at the end whatever the order says; the caller sorts or moves the node. Nodes are held
// by pointer, so the returned reference survives sorting and later additions.
MenuNode& MenuEditorTree::Add(MenuNode* parent, int kind, const std::string& text, int order)
{
    auto node = std::make_unique<MenuNode>();
    node->Item.Kind = kind;
    node->Item.Text = text;
    node->Item.Order = order;
    node->NodeText = NodeText(kind, text);
    node->Parent = parent;
    Siblings& siblings = parent ? parent->Children : top_;
    siblings.push_back(std::move(node));
    return *siblings.back();
}

void MenuEditorTree::LoadKey(Registry& store, const std::string& key, MenuNode* parent, int depth)
{
    // A missing key leaves the level empty, which is how a user without a menu of their own
    // starts.
    if (!store.KeyExists(key))
        return;
    // Keys nested deeper than the menus are built from are not read.
    const std::vector<std::string> subKeys =
        depth < MaxMenuDepth ? store.SubKeyNames(key) : std::vector<std::string>{};
    for (const std::string& name : subKeys) {
        const std::string subKey = key + "\\" + name;
        const auto type = ReadInteger(store, subKey, MenuTypeValue);
        const auto order = ReadInteger(store, subKey, MenuOrderValue);
        // The menus are built without such keys; they are not the program's.
        if (!type || !order || !IsKey(*type))
            continue;
        MenuNode& node = Add(parent, *type, name, *order);
        // Any "Hidden" value hides, whatever it holds.
        node.Item.Hidden = store.ReadValue(subKey, HiddenValue).has_value();
        // A menu is read by recursion, as it can hold both keys and values. A group holds values
        // only, so keys below it are not read.
        if (*type == MenuKindMenu)
            LoadKey(store, subKey, &node, depth + 1);
        else
            LoadValues(store, subKey, node);
    }
    // The top level has no parent and its values are passed over, in keeping with InsertNode,
    // which accepts nothing but menus there.
    if (parent)
        LoadValues(store, key, *parent);
    Siblings& siblings = parent ? parent->Children : top_;
    Sort(siblings);
    // The insert, move and delete commands keep the orders 0, 1, 2, ...; a hand-edited store
    // may have gaps or repeats, so the orders are numbered afresh in the order shown.
    Renumber(siblings);
}

void MenuEditorTree::LoadValues(Registry& store, const std::string& key, MenuNode& parent)
{
    for (const std::string& name : store.ValueNames(key)) {
        if (IsMenuKeyValue(name))
            continue;
        // An entry needs a text and an order that can be read from its name. What is skipped here
        // is not in the tree and so is not written back by SaveChanges, which deletes the key
        // first.
        const auto value = store.ReadValue(key, name);
        const auto order = MenuItemOrder(name);
        if (!value || !value->IsText() || !order)
            continue;
        const std::string data = value->AsText();
        // Inside a group the group's kind decides and the tag in the value's name is not
        // consulted; inside a menu the name has to give the kind.
        switch (parent.Item.Kind) {
        case MenuKindOptionGroup:
            Add(&parent, MenuKindOption, data, *order);
            Hidden(AvailableKind::Options).Remove(data);
            break;
        case MenuKindParamGroup:
            Add(&parent, MenuKindParam, data, *order);
            Hidden(AvailableKind::Parameters).Remove(data);
            break;
        default: {
            const auto kind = ValueKind(name);
            if (!kind || !IsMenuEntry(*kind))
                break;
            const MenuNode& node = Add(&parent, *kind, data, *order);
            // Templates are files and are not in the available list, so there is nothing to take
            // out for them.
            if (*kind != MenuKindTemplate)
                Hidden(AvailableKind::TablesMaps).Remove(node.NodeText);
            break;
        }
        }
    }
    // A menu is left unsorted here, because LoadKey sorts its keys and values together after this
    // call.
    if (parent.Item.Kind != MenuKindMenu) {
        Sort(parent.Children);
        Renumber(parent.Children);
    }
}

void MenuEditorTree::Sort(Siblings& siblings)
{
    // Equal orders keep the order read: keys first, then values, as the menus are built.
    std::stable_sort(siblings.begin(), siblings.end(),
                     [](const auto& a, const auto& b) { return a->Item.Order < b->Item.Order; });
}

// Makes each order equal to the position, so 0, 5, 5, 9 become 0, 1, 2, 3. InsertNode, Swap and
// DeleteSelected rely on this.
void MenuEditorTree::Renumber(Siblings& siblings)
{
    for (std::size_t i = 0; i < siblings.size(); ++i)
        siblings[i]->Item.Order = int(i);
}

// ---------------------------------------------------------------------------------------------
// Saving

std::vector<RegistryChange> MenuEditorTree::SaveChanges(const std::string& key) const
{
    // The key is deleted and built anew, so that entries taken out of the tree do not live on in
    // the store. It is made again at once, so an empty tree leaves an empty key. This method only
    // lists the changes; Save hands them over in one batch.
    std::vector<RegistryChange> changes;
    changes.push_back({RegistryChange::Action::DeleteKey, key, {}, {}});
    changes.push_back({RegistryChange::Action::MakeKey, key, {}, {}});
    std::vector<std::string> used;
    for (const auto& node : top_)
        SaveNode(changes, key, *node, used);
    return changes;
}

void MenuEditorTree::Save(Registry& store, const std::string& key) const
{
    store.WriteBatch(SaveChanges(key));
}

void MenuEditorTree::SaveNode(std::vector<RegistryChange>& changes, const std::string& parentKey,
                              const MenuNode& node, std::vector<std::string>& usedNames) const
{
    const MenuTreeItem& item = node.Item;
    // An entry without a key of its own becomes a value in its parent's key, named by tag and
    // order. Siblings have different orders, so their value names do not collide.
    if (!IsKey(item.Kind)) {
        if (const char* tag = TagOf(item.Kind))
            changes.push_back({RegistryChange::Action::WriteValue, parentKey,
                               MenuValueName(tag, item.Order), RegistryValue::Text(item.Text)});
        return;
    }
    // Siblings of one name get the keys "X", "X2", "X3", ... (key names ignore case).
    auto used = [&](const std::string& name) {
        return std::any_of(usedNames.begin(), usedNames.end(), [&](const std::string& other) {
            return qyr::model::SameText(other, name);
        });
    };
    // With "Fuel" and "Fuel2" taken, a third "Fuel" becomes "Fuel3". LoadKey takes the text from
    // the key's name, so the number shows after the next load.
    std::string name = item.Text;
    for (int n = 2; used(name); ++n)
        name = item.Text + std::to_string(n);
    usedNames.push_back(name);

    const std::string key = parentKey + "\\" + name;
    changes.push_back({RegistryChange::Action::MakeKey, key, {}, {}});
    changes.push_back({RegistryChange::Action::WriteValue, key, MenuTypeValue,
                       RegistryValue::Integer(item.Kind)});
    changes.push_back({RegistryChange::Action::WriteValue, key, MenuOrderValue,
                       RegistryValue::Integer(item.Order)});
    // Written only for a hidden item: LoadKey goes by the presence of the value, so even a stored
    // 0 would hide the menu.
    if (item.Hidden)
        changes.push_back(
            {RegistryChange::Action::WriteValue, key, HiddenValue, RegistryValue::Integer(1)});
    // Each key starts its own list of used names, as names need to differ only among siblings.
    std::vector<std::string> childNames;
    for (const auto& child : node.Children)
        SaveNode(changes, key, *child, childNames);
}

// ---------------------------------------------------------------------------------------------
// Commands

MenuEditorTree::Siblings& MenuEditorTree::SiblingsOf(const MenuNode& node)
{
    return node.Parent ? node.Parent->Children : top_;
}

// Finds the menu or group that takes a new entry of this kind, and the sibling it should follow.
// An empty menu in the result means the entry cannot go there; an empty sibling means it goes to
// the end.
MenuEditorTree::Target MenuEditorTree::InsertTarget(MenuNode* node, int kind) const
{
    if (!node)
        return {};
    const int nodeKind = node->Item.Kind;
    if (nodeKind != MenuKindMenu && kind != MenuKindOption && kind != MenuKindParam) {
        // Into the menu that holds the entry (or its group), right after it.
        MenuNode* after = node;
        MenuNode* menu = node->Parent;
        // An entry inside a group steps out one more level. With an option of group G in menu M
        // selected, a new table goes into M right after G.
        if (menu && menu->Item.Kind != MenuKindMenu) {
            after = menu;
            menu = menu->Parent;
        }
        // A top-level entry that is not a menu has no menu to go into.
        if (!menu || menu->Item.Kind != MenuKindMenu)
            return {};
        return {menu, after};
    }
    // A single option fits only an option group and a single parameter only a parameter group. For
    // other kinds the node is a menu by now.
    const bool fits = kind == MenuKindOption  ? nodeKind == MenuKindOptionGroup
                      : kind == MenuKindParam ? nodeKind == MenuKindParamGroup
                                              : nodeKind == MenuKindMenu;
    return fits ? Target{node, nullptr} : Target{};
}

MenuNode* MenuEditorTree::InsertNode(MenuNode* node, const std::string& text, bool root, int kind)
{
    MenuNode* selected = selected_;
    if (!node)
        node = selected;

    Target target;
    // Without a selection the new node goes to the top level, as it does when root is asked for.
    if (selected && !root) {
        target = InsertTarget(node, kind);
        if (!target.menu)
            return nullptr;
    } else if (kind != MenuKindMenu) {
        // The menus are built from keys only: any other top-level entry would be lost.
        return nullptr;
    }

    MenuNode* parent = target.menu;
    // The new node is numbered last, which matches the place where Add puts it.
    const int order = parent ? int(parent->Children.size()) : TopLevelCount();
    MenuNode& added = Add(parent, kind, text, order);
    // These are starting texts for the stored item; the tree shows the caller's text, set below.
    // AddSelection replaces the stored text after the call.
    switch (kind) {
    case MenuKindMenu:
        added.Item.Text = "Menu";
        break;
    case MenuKindOptionGroup:
        added.Item.Text = "Options";
        break;
    case MenuKindParamGroup:
        added.Item.Text = "Parameters";
        break;
    case MenuKindTemplate:
        added.Item.Text = "Template";
        break;
    case MenuKindSeparator:
        added.Item.Text = "Separator";
        break;
    default:
        break; // the caller gives the item its text
    }
    // Add has built the shown text from the kind, which would turn the list name "Fuel map" into
    // "Fuel map map"; the caller's text is already complete.
    added.NodeText = text;

    if (selected && !target.after)
        selected->Expanded = true;
    if (parent)
        parent->Expanded = true;
    selected_ = &added;
    // Moves the node up from the end until it follows its sibling. With five children and the
    // sibling at order 1, the new node starts at 5 and stops at 2 after three swaps.
    if (target.after) {
        while (added.Item.Order > target.after->Item.Order + 1 && Swap(added, -1)) {
        }
    }
    return &added;
}

// Exchanges both the orders and the places of two neighbours, so that order and position stay
// equal. It returns false at either end of the level, which makes MoveUp on the first node and
// MoveDown on the last do nothing; a node does not leave its menu this way.
bool MenuEditorTree::Swap(MenuNode& node, int delta)
{
    Siblings& siblings = SiblingsOf(node);
    const auto at = std::find_if(siblings.begin(), siblings.end(),
                                 [&](const auto& sibling) { return sibling.get() == &node; });
    if (at == siblings.end())
        return false;
    const std::ptrdiff_t i = at - siblings.begin();
    const std::ptrdiff_t j = i + delta;
    if (j < 0 || j >= std::ptrdiff_t(siblings.size()))
        return false;
    std::swap(siblings[std::size_t(i)]->Item.Order, siblings[std::size_t(j)]->Item.Order);
    std::swap(siblings[std::size_t(i)], siblings[std::size_t(j)]);
    return true;
}

void MenuEditorTree::MoveUp()
{
    if (selected_)
        Swap(*selected_, -1);
}

void MenuEditorTree::MoveDown()
{
    if (selected_)
        Swap(*selected_, +1);
}

void MenuEditorTree::AddSelection(const std::vector<AvailableEntry>& chosen)
{
    MenuNode* selected = selected_;
    if (!selected)
        return;
    const int kind = selected->Item.Kind;
    if (kind == MenuKindTemplate || kind == MenuKindSeparator)
        return;

    const bool options = kind == MenuKindOptionGroup || kind == MenuKindOption;
    const bool params = kind == MenuKindParamGroup || kind == MenuKindParam;
    // A menu or group takes the entries itself. A selected member hands over to its parent: an
    // option to its group, a table to its menu.
    MenuNode* owner = selected;
    if (kind == MenuKindOption || kind == MenuKindParam ||
        (!options && !params && kind != MenuKindMenu))
        owner = selected->Parent;
    if (!owner)
        return;

    // Only the owner's direct children are compared, so an entry already in another menu can still
    // be added here.
    auto holds = [&](const std::string& text) {
        return std::any_of(owner->Children.begin(), owner->Children.end(),
                           [&](const auto& child) { return child->NodeText == text; });
    };
    for (const AvailableEntry& entry : chosen) {
        if (holds(entry.Text))
            continue;
        if (options || params) {
            const int memberKind = options ? MenuKindOption : MenuKindParam;
            // The owner is passed explicitly because InsertNode moves the selection to the node it
            // has just added. Each further entry would otherwise be placed relative to the one
            // before.
            MenuNode* added = InsertNode(owner, entry.Text, false, memberKind);
            if (!added)
                continue;
            added->Item.Text = entry.Text;
            Hidden(options ? AvailableKind::Options : AvailableKind::Parameters).Remove(entry.Text);
            continue;
        }
        int entryKind = MenuKindTable;
        std::string text;
        const int v = entry.Value;
        // The bases are tested before the fixed values, and what matches neither is a plain table
        // index.
        if (v & AvailableValue::MapBase) {
            entryKind = MenuKindMap;
            // The counts are the lengths of the suffixes: 4 for " map" and " log", 7 for "
            // wizard", 6 for " table".
            text = WithoutLast(entry.Text, 4);
        } else if (v & AvailableValue::LogBase) {
            entryKind = MenuKindLog;
            text = WithoutLast(entry.Text, 4);
        } else if (v == AvailableValue::InternalLogging) {
            entryKind = MenuKindIntLog;
            text = "Internal logging";
        } else if (v == AvailableValue::Notes) {
            entryKind = MenuKindNotes;
            text = "Notes";
        } else if (v == AvailableValue::Wizard) {
            entryKind = MenuKindWizard;
            text = WithoutLast(entry.Text, 7);
        } else if (v == AvailableValue::Telemetry) {
            entryKind = MenuKindTelemetry;
            text = "Telemetry Setup";
        } else {
            text = WithoutLast(entry.Text, 6);
        }
        MenuNode* added = InsertNode(owner, entry.Text, false, entryKind);
        if (!added)
            continue;
        added->Item.Text = text;
        Hidden(AvailableKind::TablesMaps).Remove(entry.Text);
    }
}

void MenuEditorTree::DeleteSelected()
{
    MenuNode* node = selected_;
    if (!node)
        return;
    Siblings& siblings = SiblingsOf(*node);
    const auto at = std::find_if(siblings.begin(), siblings.end(),
                                 [&](const auto& sibling) { return sibling.get() == node; });
    if (at == siblings.end())
        return;
    const int position = int(at - siblings.begin());
    // Closes the gap before the node goes: with orders 0, 1, 2, 3 and position 1 deleted, the last
    // two become 1 and 2.
    for (const auto& sibling : siblings) {
        if (sibling.get() != node && sibling->Item.Order > position)
            --sibling->Item.Order;
    }
    // Must run while the node and its children still exist, as it reads their kinds and texts.
    ReleaseNode(node);

    // The selection passes to the next sibling, else to the one before, else to the parent. It is
    // worked out before the erase, which destroys the node whose parent is read here.
    MenuNode* next = std::size_t(position + 1) < siblings.size()
                         ? siblings[std::size_t(position + 1)].get()
                     : position > 0 ? siblings[std::size_t(position - 1)].get()
                                    : node->Parent;
    siblings.erase(siblings.begin() + position);
    selected_ = next;
}

void MenuEditorTree::ToggleHidden()
{
    // Only menus can be hidden; the command leaves a selected group or entry unchanged.
    if (selected_ && selected_->Item.Kind == MenuKindMenu)
        selected_->Item.Hidden = !selected_->Item.Hidden;
}

RenameResult MenuEditorTree::Rename(MenuNode* node, const std::string& text)
{
    if (text.empty())
        return RenameResult::Empty;
    // The text becomes a registry key name, where a backslash would start a sub-key and a null
    // character would end the name. The length 2 is needed because the literal itself contains the
    // null.
    if (text.find_first_of(std::string("\\\0", 2)) != std::string::npos)
        return RenameResult::BadCharacter;
    // Accepted is also returned for no node and for an entry without a key, and nothing is changed
    // then.
    if (node && IsKey(node->Item.Kind)) {
        node->Item.SetText(text);
        node->NodeText = text;
    }
    return RenameResult::Accepted;
}

void MenuEditorTree::SetTemplateFile(MenuNode* node, const std::string& path)
{
    if (!node || node->Item.Kind != MenuKindTemplate)
        return;
    node->Item.SetText(path);
    node->NodeText = NodeText(MenuKindTemplate, path);
}

// Tells whether a node outside the subtree of except has this kind and text. For the kinds with a
// single window the kind alone decides.
bool MenuEditorTree::IsAssigned(int kind, const std::string& text, const MenuNode* except) const
{
    bool found = false;
    Walk(top_, [&](const MenuNode& node) {
        // False at the excepted node skips its children too, so a menu being deleted does not
        // count its own entries as still in use.
        if (&node == except || found)
            return false;
        if (node.Item.Kind == kind && (IsSingleWindow(kind) || node.Item.Text == text))
            found = true;
        return !found;
    });
    return found;
}

void MenuEditorTree::ReleaseNode(MenuNode* node)
{
    if (!node)
        return;
    // Every node of the subtree goes; a name comes back when no node outside it has it.
    std::vector<const MenuNode*> nodes;
    // The walk collects what lies below the node; the node itself is added after it.
    Walk(node->Children, [&](const MenuNode& below) {
        nodes.push_back(&below);
        return true;
    });
    nodes.push_back(node);
    for (const MenuNode* released : nodes) {
        const MenuTreeItem& item = released->Item;
        switch (item.Kind) {
        case MenuKindOption:
        case MenuKindParam: {
            const AvailableKind list =
                item.Kind == MenuKindOption ? AvailableKind::Options : AvailableKind::Parameters;
            const AvailableEntry* entry = All(list).Find(item.Text);
            // The name returns only if it is not listed already, the definition knows it and no
            // other node uses it. An option that sits in two groups stays assigned when one group
            // is deleted and comes back with the second.
            if (!Hidden(list).Find(item.Text) && entry && !IsAssigned(item.Kind, item.Text, node))
                Hidden(list).Add(*entry);
            break;
        }
        case MenuKindTable:
        case MenuKindMap:
        case MenuKindLog:
        case MenuKindWizard:
        case MenuKindIntLog:
        case MenuKindNotes:
        case MenuKindTelemetry: {
            if (IsAssigned(item.Kind, item.Text, node))
                break;
            // Single windows are looked up under their fixed names, since the text stored for them
            // may be something else.
            const std::string shown = item.Kind == MenuKindIntLog  ? "Internal logging"
                                      : item.Kind == MenuKindNotes ? "Notes"
                                      : item.Kind == MenuKindTelemetry
                                          ? "Telemetry Setup"
                                          : NodeText(item.Kind, item.Text);
            // The entry is copied from the full list, so it comes back with its value and not just
            // its name.
            const AvailableEntry* entry = All(AvailableKind::TablesMaps).Find(shown);
            if (!Hidden(AvailableKind::TablesMaps).Find(shown) && entry)
                Hidden(AvailableKind::TablesMaps).Add(*entry);
            break;
        }
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------

MenuEditorState MenuEditorTree::State() const
{
    // With nothing selected the defaults are returned unchanged.
    MenuEditorState state;
    const MenuNode* node = selected_;
    if (!node)
        return state;
    state.Delete = true;
    const int kind = node->Item.Kind;
    switch (kind) {
    case MenuKindOptionGroup:
    case MenuKindOption:
        state.List = AvailableKind::Options;
        state.AvailableCaption = "Available options";
        break;
    case MenuKindParamGroup:
    case MenuKindParam:
        state.List = AvailableKind::Parameters;
        state.AvailableCaption = "Available parameters";
        break;
    case MenuKindTemplate:
    case MenuKindSeparator:
        state.ListVisible = false;
        break;
    default:
        break;
    }
    // Matches AddSelection: the selected node must be able to take entries itself or have a parent
    // that does.
    state.AddSelection = state.ListVisible && (node->Parent || IsKey(kind));
    if (kind == MenuKindMenu) {
        state.HideShow = true;
        state.HideShowCaption = node->Item.Hidden ? "Show Menu" : "Hide Menu";
        state.HideShowPopupCaption = state.HideShowCaption;
        state.InsertMenu = state.InsertOption = state.InsertParameter = state.InsertTemplate =
            state.InsertSeparator = true;
        return state;
    }
    state.HideShowCaption = state.HideShowPopupCaption = "Hide / Show";
    // The insert commands need a menu to put the new entry into.
    const bool insert = InsertTarget(const_cast<MenuNode*>(node), MenuKindMenu).menu != nullptr;
    state.InsertMenu = state.InsertOption = state.InsertParameter = state.InsertTemplate =
        state.InsertSeparator = insert;
    return state;
}

} // namespace qyr::shell
