#pragma once

// The user-menu editor's tree and lists without a window: the menus of one ECU type as a tree
// of nodes, the lists of everything that can be put into a menu (all of it, and what no node
// names yet), and every command of the editor. The window copies this state into its controls.
#include "calprog/shell/UserMenus.h"

#include "calprog/model/Ini.h"
#include "platform/os/Registry.h"

#include <memory>
#include <string>
#include <vector>

namespace qyr::shell {

class KzDialogs;

// The data of one tree node.
struct MenuTreeItem
{
    // A MenuEntryKind.
    int Kind = MenuKindMenu;
    // Only menus can be switched; a loaded group keeps the flag it had.
    bool Hidden = false;
    // Menus and groups: the key name; templates: the full path; the others: the item's name or
    // their fixed text.
    std::string Text;
    // Position among the siblings.
    int Order = 0;

    void SetText(const std::string& text) { Text = text; }
};

struct MenuNode
{
    MenuTreeItem Item;
    // What the tree shows.
    std::string NodeText;
    bool Expanded = false;
    MenuNode* Parent = nullptr;
    // Sorted by order.
    std::vector<std::unique_ptr<MenuNode>> Children;
};

// The picture the tree shows for a hidden menu; the others show their kind's picture.
inline constexpr int HiddenMenuPicture = 8;

// One entry of a list of available items; Value is the item's index, with 4096 added for a map
// and 8192 for a log, or one of the fixed values below.
struct AvailableEntry
{
    std::string Text;
    int Value = 0;

    bool operator==(const AvailableEntry&) const = default;
};

namespace AvailableValue {
inline constexpr int MapBase = 4096;
inline constexpr int LogBase = 8192;
inline constexpr int InternalLogging = 16384;
inline constexpr int Notes = 32768;
inline constexpr int Wizard = 65536;
inline constexpr int Telemetry = 131072;
} // namespace AvailableValue

// A list kept sorted ignoring case; names are found ignoring case.
class AvailableList
{
public:
    void Add(const AvailableEntry& entry);
    // The first entry of that name; null when there is none.
    const AvailableEntry* Find(const std::string& text) const;
    // Takes the first entry of that name out; false when there was none.
    bool Remove(const std::string& text);
    const std::vector<AvailableEntry>& Entries() const { return entries_; }

private:
    std::vector<AvailableEntry> entries_;
};

// The three pairs of lists.
enum class AvailableKind
{
    Options,
    Parameters,
    TablesMaps,
};

// What the editor's controls show for the current selection.
struct MenuEditorState
{
    // "Root menu" is always enabled.
    bool InsertMenu = false;
    bool InsertOption = false;
    bool InsertParameter = false;
    bool InsertTemplate = false;
    bool InsertSeparator = false;
    // "Delete", the delete speed button and the popup's "Delete item".
    bool Delete = false;
    bool AddSelection = false;
    bool HideShow = false;
    std::string HideShowCaption = "Hide / Show";
    std::string HideShowPopupCaption = "Hide/show menu";
    // The list pair on view, and whether the "Available" group and its check box show at all.
    AvailableKind List = AvailableKind::TablesMaps;
    bool ListVisible = true;
    std::string AvailableCaption = "Available tables/maps/logs";
};

// Why a new name for a menu or group is refused.
enum class RenameResult
{
    Accepted,
    Empty,
    // "\" or NUL, which would name other keys in the store.
    BadCharacter,
};

// What fills the lists besides the definition.
struct MenuEditorSource
{
    const qyr::model::Ini<qyr::model::Stdcom>* Definition = nullptr;
    // The wizard names of the ECU type.
    std::vector<std::string> WizardNames;
    bool HasTelemetrySetup = false;
    // The program's file dialogs, which choose a template file; null: the editor makes its own.
    KzDialogs* Dialogs = nullptr;
};

class MenuEditorTree
{
public:
    explicit MenuEditorTree(const MenuEditorSource& source);

    // Loads the tree from the type's key (BaseKey\Menus3\TYPE). Orders are numbered from 0 in
    // the order shown, which is the order the menus are built in.
    void Load(qyr::os::Registry& store, const std::string& key);
    // The changes OK makes: the key emptied and the tree written below it.
    std::vector<qyr::os::RegistryChange> SaveChanges(const std::string& key) const;
    // Makes those changes in one transaction; throws RegistryError, changing nothing, when
    // the store refuses.
    void Save(qyr::os::Registry& store, const std::string& key) const;

    const std::vector<std::unique_ptr<MenuNode>>& TopLevel() const { return top_; }
    // The order the next top-level entry gets.
    int TopLevelCount() const { return int(top_.size()); }
    MenuNode* Selected() const { return selected_; }
    void Select(MenuNode* node) { selected_ = node; }

    // Adds a node (see the insert commands) and selects it; null when it has no place: only a
    // menu can be a top-level entry.
    MenuNode* InsertNode(MenuNode* node, const std::string& text, bool root, int kind);
    MenuNode* InsertRootMenu() { return InsertNode(nullptr, "Menu", true, MenuKindMenu); }
    MenuNode* InsertMenu() { return InsertNode(nullptr, "Menu", false, MenuKindMenu); }
    MenuNode* InsertOptionGroup()
    {
        return InsertNode(nullptr, "Options", false, MenuKindOptionGroup);
    }
    MenuNode* InsertParamGroup()
    {
        return InsertNode(nullptr, "Parameters", false, MenuKindParamGroup);
    }
    MenuNode* InsertTemplate() { return InsertNode(nullptr, "Template", false, MenuKindTemplate); }
    MenuNode* InsertSeparator()
    {
        return InsertNode(nullptr, "Separator", false, MenuKindSeparator);
    }

    // Adds the chosen entries of the list on view to the menu or group the selection decides.
    void AddSelection(const std::vector<AvailableEntry>& chosen);
    // Swap the selected node with its previous (next) sibling; nothing without one.
    void MoveUp();
    void MoveDown();
    // Deletes the selected node with its subtree; the next sibling, else the previous one, else
    // the parent is selected.
    void DeleteSelected();
    // Switches the selected menu between hidden and shown.
    void ToggleHidden();
    // A new name for a menu or group; a refused name changes nothing.
    RenameResult Rename(MenuNode* node, const std::string& text);
    // A template node's file.
    void SetTemplateFile(MenuNode* node, const std::string& path);

    // Returns the names of a subtree that no other node names to the unassigned lists; the
    // node stays in the tree.
    void ReleaseNode(MenuNode* node);
    // Whether a node of the kind has that item text (case-sensitive), leaving out the nodes
    // below except; for internal logging, notes and telemetry any node of the kind.
    bool IsAssigned(int kind, const std::string& text, const MenuNode* except = nullptr) const;

    const AvailableList& All(AvailableKind kind) const;
    const AvailableList& Unassigned(AvailableKind kind) const;

    MenuEditorState State() const;

    static std::string NodeText(int kind, const std::string& text);
    static int Picture(const MenuTreeItem& item);
    // A menu or group: a node that is a key in the store.
    static bool IsKey(int kind) { return kind >= MenuKindMenu && kind <= MenuKindParamGroup; }

private:
    using Siblings = std::vector<std::unique_ptr<MenuNode>>;

    void LoadKey(qyr::os::Registry& store, const std::string& key, MenuNode* parent, int depth);
    void LoadValues(qyr::os::Registry& store, const std::string& key, MenuNode& parent);
    MenuNode& Add(MenuNode* parent, int kind, const std::string& text, int order);
    Siblings& SiblingsOf(const MenuNode& node);
    static void Sort(Siblings& siblings);
    static void Renumber(Siblings& siblings);
    // The menu the insert commands put a new entry into for the selection, and the node it goes
    // right after (none: at the end).
    struct Target
    {
        MenuNode* menu = nullptr;
        MenuNode* after = nullptr;
    };
    Target InsertTarget(MenuNode* node, int kind) const;
    // Swaps the node with the sibling delta positions away; false without one.
    bool Swap(MenuNode& node, int delta);
    void SaveNode(std::vector<qyr::os::RegistryChange>& changes, const std::string& parentKey,
                  const MenuNode& node, std::vector<std::string>& usedNames) const;
    AvailableList& Hidden(AvailableKind kind);

    Siblings top_;
    MenuNode* selected_ = nullptr;
    AvailableList all_[3];
    AvailableList unassigned_[3];
};

} // namespace qyr::shell
