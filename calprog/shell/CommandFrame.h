#pragma once

// What the commands of a menu area need of the main window's frame, and no more: the window
// their dialogs belong to, the caption, the status bar, the work area, the menu items' enabled
// state, and the program's steps that a command of one area runs after its own (the View menu
// rebuilt, the templates, the checksums, the status indications). The main window is the one
// frame; tests may give a command object another, overriding only the steps they look at.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

class QAction;
class QMdiArea;
class QWidget;

namespace qyr::shell {

class TemplateWindows;
class UserMenuBuilder;
class ViewWindows;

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
    // The menu item or tool button whose click runs the handler now running; null otherwise.
    virtual const QAction* TriggeredItem() const { return nullptr; }

    // While the token lives, a command waits: user input held and the menus' commands ignored,
    // so that no click re-enters the command half-done. Nests.
    virtual std::shared_ptr<void> HoldCommands() { return nullptr; }
    // Runs what waits in the event loop and the posted link messages, without waiting for more.
    static void PumpWhileWaiting();
    // Runs the message loop until the ECU has answered every queued command; true when the
    // queue drained (at once offline). Callers check afterwards that what they work on exists.
    virtual bool WaitForCommandQueue() { return true; }

    // The program's steps around a calibration that opens, changes or closes.
    virtual void EnableFileMenus() {}
    virtual void BuildViewMenu() {}
    virtual void HideUserMenus() {}
    virtual void RefreshOutputNames() {}
    virtual void CheckInternalLogCodes() {}
    virtual void LoadDefaultTemplate() {}
    virtual void SaveDefaultTemplate() {}
    virtual void LoadTemplateButtons() {}
    virtual void UpdateChecksums() {}
    virtual void RememberLastEcu(const std::string& identity) { (void)identity; }
    virtual void AddToReopenList(const std::string& path) { (void)path; }
    virtual void BuildReopenMenu() {}
    virtual void WorkOffline() {}
    virtual void RequestSetupWizard() {}
    virtual void StartLogResetPulse() {}
    // The PC log recorded on the calibration that closes and not saved yet is offered for
    // saving; false when the user cancels (the close stops, the recording kept).
    virtual bool OfferToSaveLog() { return true; }
    // The PC logger lets go of the calibration that closes: a recording ends unsaved. Called
    // while the calibration and the link still exist.
    virtual void EndLogOfCalibration() {}
    // Marks the calibration changed once an edit is done; true when a current image exists.
    virtual bool CalibrationChanged() { return false; }
    // Cleared by a save or an open, and by an undo that comes back to the image saved.
    virtual void ClearCalibrationChanged() {}
    // Marks it changed again for a step the history holds already (a redo past the image
    // saved).
    virtual void MarkCalibrationChanged() {}

    // The status indications and link settings the commands set.
    virtual void ResetStatusIndicators() {}
    virtual void SetPasswordState(uint8_t state) { (void)state; }
    virtual void ShowTransferProgress(double fraction) { (void)fraction; }
    virtual void SetBaudRate(int rate) { (void)rate; }
    virtual int GetBaudRate() { return 9600; }
    virtual void SetConnectionPort(int port) { (void)port; }
    // Reads (write false) or writes the view colours; the editors' cell colours follow.
    virtual void ReadWriteColours(bool write) { (void)write; }

    // The windows the View menu and the templates open, and the builder of the user menus.
    virtual ViewWindows& Views() = 0;
    virtual TemplateWindows& TemplateRunWindows() = 0;
    virtual UserMenuBuilder& UserMenus() = 0;
};

} // namespace qyr::shell
