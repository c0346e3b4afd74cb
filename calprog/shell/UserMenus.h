#pragma once

// The user menus of an ECU type: menus of the user's own below \Menus3\TYPE in the settings
// store, shared by their construction, their clicks, the menu files, the menu editor and the
// option-group window. Each key is a menu, option group or parameter group; each item value
// of a key is one entry, named by a tag and the entry's four-digit order.
#include "calprog/shell/MenuItemPool.h"
#include "calprog/shell/UserMenuBuilder.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class QAction;

namespace qyr::os {
class Registry;
}

namespace qyr::shell {

class TMainForm;

// The values every menu and group key holds besides its entries.
inline constexpr char MenuTypeValue[] = "MenuType";
inline constexpr char MenuOrderValue[] = "MenuOrder";
// Written only as true; absent means shown.
inline constexpr char HiddenValue[] = "Hidden";

// The kind of a user-menu entry; the numbers are kept in holders and in the editor's tree.
enum MenuEntryKind : int
{
    MenuKindMenu = 0,
    MenuKindOptionGroup = 1,
    MenuKindParamGroup = 2,
    MenuKindTemplate = 3,
    MenuKindOption = 4,
    MenuKindParam = 5,
    MenuKindTable = 6,
    MenuKindMap = 7,
    // 8 is the editor's picture of a hidden menu, no entry.
    MenuKindLog = 9,
    MenuKindIntLog = 10,
    MenuKindNotes = 11,
    MenuKindWizard = 12,
    MenuKindSeparator = 13,
    MenuKindTelemetry = 14,
};

// The tags of the item values, compared case-sensitively. "TEMPLATE" has 8 characters, the
// others 7.
namespace MenuTag {
inline constexpr char Template[] = "TEMPLATE";
inline constexpr char Option[] = "OPTION_";
inline constexpr char Param[] = "PARAM__";
inline constexpr char Table[] = "TABLE__";
inline constexpr char Map[] = "MAP____";
inline constexpr char Log[] = "LOG____";
inline constexpr char IntLog[] = "INTLOG_";
inline constexpr char Notes[] = "NOTES__";
inline constexpr char Wizard[] = "WIZARD_";
inline constexpr char Separator[] = "SEPARTR";
inline constexpr char Telemetry[] = "TLMTRY_";
} // namespace MenuTag

// Keys nest at most this deep below the type's key; deeper keys are not read.
inline constexpr int MaxMenuDepth = 16;

// The key of the user menus of an ECU type: BaseKey\Menus3\TYPE.
std::string UserMenusKey(const std::string& ecuType);
// An item value's name: the tag followed by the order as four digits ("TABLE__0012").
std::string MenuValueName(std::string_view tag, int order);
// The order of an item value: the four characters after its tag read as a decimal number;
// nothing when they are not one.
std::optional<int> MenuItemOrder(std::string_view valueName);
// The entry kind of an item value by its tag; nothing for a name with no known tag.
std::optional<MenuEntryKind> ValueKind(std::string_view valueName);
// "MenuType", "MenuOrder" or "Hidden": a value of the key itself, no entry.
bool IsMenuKeyValue(std::string_view valueName);

// Writes the older user-menu layouts of the type (\Menus, \OptionMenu, \ParameterMenu below
// BaseKey) into \Menus3\TYPE, which is made whatever there is to convert; the old keys stay.
// True when an old menu or group was met. Nothing is written when the store refuses any part.
bool ConvertOldMenus(qyr::os::Registry& store, const std::string& ecuType);
// The box that says the old menus were converted.
std::string MenuConversionText(const std::string& programName);

// The user-menu data on a user-menu item.
class MenuHolder : public MenuItemData
{
public:
    MenuHolder(std::string keyPath, std::string data, int kind, int group, int order)
        : KeyPath(std::move(keyPath)), Data(std::move(data)), Kind(kind), Group(group), Order(order)
    {}
    // Replaces the data (a template's path).
    void SetFileName(const std::string& file) { Data = file; }

    // Groups: their own key; templates and separators: the key of their menu; else "0".
    std::string KeyPath;
    // A template's path, a separator's data; else "0".
    std::string Data;
    int Kind = 0;
    // Groups: their number in build order, counted per kind; menus 0; entries -1.
    int Group = -1;
    int Order = 0;
};

// Whether the item's caption, or that of any item below it, is exactly the text.
bool MenuHasCaption(const QAction* item, const QString& caption);

// The builder of the user menus into the main window, with items of its pool.
std::unique_ptr<UserMenuBuilder> MakeUserMenus(TMainForm& form);

} // namespace qyr::shell
