#pragma once

// What the commands of a menu area need of the main window's frame, and no more: the window
// their dialogs belong to, the caption, the status bar, the work area and the menu items'
// enabled state. The main window is the one frame; tests may give a command object another.
#include <initializer_list>
#include <string>

class QMdiArea;
class QWidget;

namespace qyr::shell {

class CommandFrame
{
public:
    virtual ~CommandFrame() = default;

    // The frame's window: the parent of the commands' dialogs and windows. While it exists the
    // command objects exist, so a command that ran the message loop asks it whether to go on.
    virtual QWidget* Window() = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // Every panel of the status bar drawn again from the program's state.
    virtual void RedrawStatusPanels() = 0;
    // The area that holds the editor windows.
    virtual QMdiArea* WorkArea() const = 0;
    // Enables or disables the menu items and tool buttons of those names.
    virtual void EnableItems(std::initializer_list<const char*> names, bool enabled) = 0;
    // Whether the checkable item of that name is checked.
    virtual bool ItemChecked(const char* name) const = 0;
    // Closes the frame, which ends the program.
    virtual void CloseFrame() = 0;
};

} // namespace qyr::shell
