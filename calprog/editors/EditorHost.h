#pragma once

#include "calprog/model/ProgramServices.h"

// What the editors ask of the main window and of the windows beside them (the notes window,
// the set-up wizard). The main window implements EditorHost and enters itself in
// model::Services().editorHost while it exists; without it (tests, tools) the calls do the least
// that keeps the calibration sound.
#include <cstdint>
#include <functional>
#include <string>

namespace qyr::editors {

class EditorHost
{
public:
    virtual ~EditorHost() = default;
    // TMainForm::CalibrationChanged: closes the operation (waits for the link's command queue
    // while online, ends the open undo step, marks the calibration changed); false when no
    // calibration image exists.
    virtual bool CalibrationChanged() = 0;
    // The notes window, when it is open, shows one more line.
    virtual void AddNotesLine(const std::string& line) = 0;
    // TWizardForm with the wizard of this name, modally.
    virtual void RunWizard(const std::string& name) = 0;
    // The grid and text colours of ViewColours (0x00BBGGRR); paper and the state colours are
    // the program services' cell colours.
    virtual uint32_t GridColour() const { return 0x00FFFF; }
    virtual uint32_t TextColour() const { return 0x000000; }
    // The 3-D graph's line and fill colours of ViewColours.
    virtual uint32_t Grid3DColour() const { return 0xFF0000; }
    virtual uint32_t Fill3DColour() const { return 0x00FFFF; }
    // The context window, when it exists, shows the shortcuts of a window kind (1: map).
    virtual void ShowShortcuts(int /*kind*/) {}
    // AutoHelp::SelectItem: the help topic follows the item under the mouse.
    virtual void SelectHelpItem(const std::string& /*name*/, int /*kind*/) {}
    // Restores and shows the map's graph window, creating it when it is not open.
    virtual void ShowMapGraph(int /*mapIndex*/) {}
    // The View menu's map table entry (TMainForm::ViewMapTableClick) for the map: restores the
    // map's table view, or opens one in the work area.
    virtual void ShowMapTable(int /*mapIndex*/) {}
    // MultiTimer::Add and Remove on the main window's multi-timer: handler every interval ms
    // under id until removed.
    virtual void AddTimer(int /*interval*/, int /*id*/, std::function<void()> /*handler*/) {}
    virtual void RemoveTimer(int /*id*/) {}
    // Restores and shows the table's graph window, creating it when it is not open.
    virtual void ShowTableGraph(int /*tableIndex*/) {}
    // The View menu's table entry for the table: restores its table view, or opens one in the
    // work area.
    virtual void ShowTableView(int /*tableIndex*/) {}
    // General::GetFolder(FolderKind::Calibrations): the folder the set-up windows' files are
    // saved in and loaded from; empty without a main window.
    virtual std::string CalibrationsFolder() const { return {}; }
};

// Through the host. Without one the open undo step of the current image is ended, so each
// operation still forms an undo step of its own.
bool CalibrationChanged();
bool CalibrationChanged(EditorHost* host);
// Through the host; nothing without one.
void AddNotesLine(const std::string& line);
void RunWizard(const std::string& name);
// Through the host; empty without one (a file dialog then starts in its own folder).
std::string CalibrationsFolder();

} // namespace qyr::editors
