// The user menus' layout in the settings store and the conversion of the older layouts.
#include "calprog/shell/UserMenus.h"

#include "calprog/model/RegFunc.h"
#include "platform/os/Registry.h"

#include <cstdio>
#include <cstring>

namespace qyr::shell {

namespace {

using qyr::os::Registry;
using qyr::os::RegistryChange;
using qyr::os::RegistryValue;

std::string Join(const std::string& key, const std::string& name)
{
    return key + "\\" + name;
}

// The older layouts share one shape, BaseKey\layout\type, so the layout's name is the only part
// that differs.
std::string OldKey(const char* layout, const std::string& ecuType)
{
    return std::string(qyr::model::BaseKey) + "\\" + layout + "\\" + ecuType;
}

// An old "Hidden": a Boolean, or an integer where non-zero hides; both are stored as numbers.
bool ReadsHidden(Registry& store, const std::string& key)
{
    // A missing value, or one of another kind, counts as shown.
    const auto value = store.ReadValue(key, HiddenValue);
    return value && value->kind == qyr::os::RegistryKind::Integer && value->AsInteger() != 0;
}

// Only queues the change; the store is not touched until ConvertOldMenus hands over the whole
// batch.
void WriteValue(std::vector<RegistryChange>& changes, const std::string& key,
                const std::string& name, RegistryValue value)
{
    changes.push_back({RegistryChange::Action::WriteValue, key, name, std::move(value)});
}

// A new key with its type and order, hidden when asked.
void WriteKey(std::vector<RegistryChange>& changes, const std::string& key, int type, int order,
              bool hidden)
{
    // The key is queued ahead of its values, so it is there when they are written.
    changes.push_back({RegistryChange::Action::MakeKey, key, {}, {}});
    WriteValue(changes, key, MenuTypeValue, RegistryValue::Integer(type));
    WriteValue(changes, key, MenuOrderValue, RegistryValue::Integer(order));
    if (hidden)
        WriteValue(changes, key, HiddenValue, RegistryValue::Integer(1));
}

// The old option or parameter groups into one menu of the new layout; false when there are
// none.
bool ConvertGroups(Registry& store, const std::string& oldKey, const std::string& menuKey,
                   int menuOrder, int groupType, const char* tag,
                   std::vector<RegistryChange>& changes)
{
    // A missing key and a key without groups both return before anything is queued, so no empty
    // menu is made and the caller does not use up an order number.
    if (!store.KeyExists(oldKey))
        return false;
    const std::vector<std::string> groups = store.SubKeyNames(oldKey);
    if (groups.empty())
        return false;
    // The menu around the groups is always shown; an old "Hidden" is carried over to the group it
    // belonged to.
    WriteKey(changes, menuKey, MenuKindMenu, menuOrder, false);
    for (std::size_t j = 0; j < groups.size(); ++j) {
        const std::string oldGroup = Join(oldKey, groups[j]);
        const std::string group = Join(menuKey, groups[j]);
        WriteKey(changes, group, groupType, int(j), ReadsHidden(store, oldGroup));
        const std::vector<std::string> members = store.SubKeyNames(oldGroup);
        // A member was a sub key and becomes a text value holding its name. The third member of an
        // option group, k = 2, is stored under "OPTION_0002".
        for (std::size_t k = 0; k < members.size(); ++k)
            WriteValue(changes, group, MenuValueName(tag, int(k)), RegistryValue::Text(members[k]));
    }
    return true;
}

} // namespace

std::string UserMenusKey(const std::string& ecuType)
{
    return std::string(qyr::model::BaseKey) + "\\" + qyr::model::RegLayout::Menus3 + "\\" + ecuType;
}

std::string MenuValueName(std::string_view tag, int order)
{
    char digits[16];
    // Pads to four digits, so 12 becomes "0012". Orders must stay within 0 to 9999 to be read
    // back: 12345 would be written in full, but MenuItemOrder takes four characters and would give
    // 1234.
    std::snprintf(digits, sizeof digits, "%4.4d", order);
    return std::string(tag) + digits;
}

std::optional<int> MenuItemOrder(std::string_view valueName)
{
    // Only the length of the tag matters here; an unknown tag is not refused, which is left to
    // ValueKind.
    const std::size_t at = valueName.substr(0, 8) == MenuTag::Template ? 8 : 7;
    if (valueName.size() <= at)
        return std::nullopt;
    // At most four characters are taken, so the number cannot overflow. "TABLE__0012" gives 12, a
    // shorter "TABLE__12" gives 12 as well, and "TABLE__" alone has already returned nothing.
    const std::string_view digits = valueName.substr(at, 4);
    int order = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        order = order * 10 + (c - '0');
    }
    return order;
}

std::optional<MenuEntryKind> ValueKind(std::string_view valueName)
{
    // Tested apart from the table below, which compares seven characters and so could never match
    // this tag of eight.
    if (valueName.substr(0, 8) == MenuTag::Template)
        return MenuKindTemplate;
    static const struct
    {
        const char* tag;
        MenuEntryKind kind;
    } tags[] = {
        {MenuTag::Separator, MenuKindSeparator},
        {MenuTag::Table, MenuKindTable},
        {MenuTag::Map, MenuKindMap},
        {MenuTag::Log, MenuKindLog},
        {MenuTag::IntLog, MenuKindIntLog},
        {MenuTag::Notes, MenuKindNotes},
        {MenuTag::Wizard, MenuKindWizard},
        {MenuTag::Telemetry, MenuKindTelemetry},
        {MenuTag::Option, MenuKindOption},
        {MenuTag::Param, MenuKindParam},
    };
    // The whole seven-character head must match, so a shorter name has no kind. What follows the
    // tag is not looked at: "MAP____x" is still a map here, though MenuItemOrder gives it no
    // order.
    const std::string_view head = valueName.substr(0, 7);
    for (const auto& t : tags) {
        if (head == t.tag)
            return t.kind;
    }
    return std::nullopt;
}

bool IsMenuKeyValue(std::string_view valueName)
{
    return valueName == MenuTypeValue || valueName == MenuOrderValue || valueName == HiddenValue;
}

bool ConvertOldMenus(Registry& store, const std::string& ecuType)
{
    using qyr::model::RegLayout::OldMenus;
    using qyr::model::RegLayout::OldOptionMenu;
    using qyr::model::RegLayout::OldParameterMenu;
    // The type's own key is queued first, ahead of the keys below it. It is made even when no old
    // menu exists, so the type no longer counts as lacking the current layout.
    const std::string root = UserMenusKey(ecuType);
    std::vector<RegistryChange> changes;
    changes.push_back({RegistryChange::Action::MakeKey, root, {}, {}});

    // Numbers the top-level menus across all three old layouts. Two old menus take 0 and 1, the
    // option groups 2 and the parameter groups 3; without option groups the parameter groups take
    // 2.
    int order = 0;
    bool met = false;
    const std::string oldMenus = OldKey(OldMenus, ecuType);
    if (store.KeyExists(oldMenus)) {
        for (const std::string& name : store.SubKeyNames(oldMenus)) {
            // Set for an old menu without entries too, since the menu itself is carried over.
            met = true;
            const std::string oldMenu = Join(oldMenus, name);
            const std::string menu = Join(root, name);
            WriteKey(changes, menu, MenuKindMenu, order++, ReadsHidden(store, oldMenu));
            const std::vector<std::string> entries = store.SubKeyNames(oldMenu);
            // j also counts the entries skipped below, so the orders may have gaps but keep the
            // old sequence: if entry 1 is skipped, its neighbours keep 0 and 2.
            for (std::size_t j = 0; j < entries.size(); ++j) {
                const std::string& entry = entries[j];
                // "<map> map" or "<table> table"; a name too short for its suffix names
                // nothing.
                const bool isMap = !entry.empty() && entry.back() == 'p';
                // The last letter alone decides the kind. "Fuel map" ends in p and loses 4
                // characters, giving "Fuel"; "Spark table" loses 6, giving "Spark". An empty name
                // counts as a table and is dropped by the length check.
                const std::size_t suffix = isMap ? std::strlen(" map") : std::strlen(" table");
                if (entry.size() < suffix)
                    continue;
                WriteValue(changes, menu,
                           MenuValueName(isMap ? MenuTag::Map : MenuTag::Table, int(j)),
                           RegistryValue::Text(entry.substr(0, entry.size() - suffix)));
            }
        }
    }
    // The option groups follow the old menus, and order moves on only when their menu was really
    // made.
    if (ConvertGroups(store, OldKey(OldOptionMenu, ecuType), Join(root, "Option Groups"), order,
                      MenuKindOptionGroup, MenuTag::Option, changes)) {
        met = true;
        ++order;
    }
    if (ConvertGroups(store, OldKey(OldParameterMenu, ecuType), Join(root, "Param Groups"), order,
                      MenuKindParamGroup, MenuTag::Param, changes))
        met = true;

    // One transaction: a half-converted layout would never be converted again.
    store.WriteBatch(changes);
    return met;
}

std::string MenuConversionText(const std::string& programName)
{
    return "This version of " + programName +
           " supports multi-layered menus. Your previous menus are obsolete but have been "
           "imported into the new menuing system. To re-configure your menus select "
           "'Configure | Menu...' from the menu.";
}

} // namespace qyr::shell
