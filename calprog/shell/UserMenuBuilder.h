#pragma once

// The user menus of an ECU type, as the View menu's construction calls them: they are built
// first, from the settings store, with items of the main window's pool. Filled in by the
// user menus themselves; the main window's own implementation builds none.
#include <memory>
#include <string>

class QMenu;

namespace qyr::shell {

class UserMenuBuilder
{
public:
    virtual ~UserMenuBuilder() = default;
    // Converts the older user-menu layout of the ECU type, for a type whose key of the
    // current layout is missing.
    virtual void ConvertMenuRegistry(const std::string& ecuType) = 0;
    // Builds the user menus of the key (a full path) into the menu bar (parent null) or into
    // parent; the number of sub keys of the key.
    virtual int BuildCustomMenus(const std::string& keyPath, QMenu* parent) = 0;
};

std::unique_ptr<UserMenuBuilder> MakeNoUserMenus();

} // namespace qyr::shell
