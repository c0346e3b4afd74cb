#pragma once

// What the setup editor's file operations need of the log program's main window: its save
// dialog, the setup folder, the current setup file and its recent list, and the programming
// of a logger. The main window implements it; tests record the calls.
#include <optional>
#include <string>

namespace qyr::logsetup {

class SetupCells;
class SetupModel;

struct SaveDialogRequest
{
    std::string title;
    int filterIndex = 1; // counts from 1: the setup files' entry
    std::string defaultExtension;
    std::string folder;
    std::string fileName; // without its folder
};

class SetupHost
{
public:
    virtual ~SetupHost() = default;
    // The main window's save dialog: the chosen full path, nothing after a cancel.
    virtual std::optional<std::string> SaveDialog(const SaveDialogRequest& request) = 0;
    virtual std::string SetupDir() const = 0;
    // Makes folder the setup folder and stores it (section "Dir", value "Setup").
    virtual void SetSetupDir(const std::string& folder) = 0;
    virtual void SetSetupFile(const std::string& fileName) = 0;
    // Puts the file first in the recent setups.
    virtual void AddSetupMRU(const std::string& fileName) = 0;
    // Writes the current setup file to the selected logger or card.
    virtual void SProgramExecute() = 0;
    // Prints the editor's setup (its sections chosen in the print setup dialog) under the
    // editor's caption. Nothing where the host has no printer.
    virtual void PrintSetup(SetupModel& model, SetupCells& cells, const std::string& caption)
    {
        (void)model, (void)cells, (void)caption;
    }
};

} // namespace qyr::logsetup
