#pragma once

// The Configure menu's commands: units, the user menus (edit, import, export, switch off),
// logging options, colours, folders and the key-mode shortcuts.
#include <string>

namespace qyr::shell {

class CommandFrame;
struct ProgramState;

class ConfigureMenuCommands
{
public:
    // frame gives the dialogs' parent, the windows to redraw and the menus built again after a
    // change; state is the ECU type and the view colours.
    ConfigureMenuCommands(CommandFrame& frame, ProgramState& state) : frame_(frame), state_(state)
    {}
    ConfigureMenuCommands(const ConfigureMenuCommands&) = delete;
    ConfigureMenuCommands& operator=(const ConfigureMenuCommands&) = delete;

    // Published handlers. A checkable item has its new check state when its handler runs.
    void ConfigUnitsMenuClick();
    void EditUserMenuClick();
    void ImportMenuClick();
    void ExportMenuClick();
    void DisableMenuClick();
    void LoggingOptions1Click();
    void Color1Click();
    // Hidden, and does nothing.
    void FoldersMenuClick() {}
    void KeymodeShortcutsClick();

private:
    // A menu file chosen for import into the current type's menus; says why when it is not.
    void ImportMenuFile(const std::string& path);

    CommandFrame& frame_;
    ProgramState& state_;
};

} // namespace qyr::shell
