#pragma once

// Setup > Create and Setup > Open: the setup editor run over the main window's settings. The
// main window stands behind the editor's file operations (save dialog, setup folder, current
// setup file, recent setups, programming).
#include "Vorn99Commands.h"
#include "logprog/setup/SetupHost.h"
#include "logprog/setup/ui/SagemSetupRunner.h"

namespace qyr::logshell {

class ShellSetupHost : public logsetup::SetupHost
{
public:
    explicit ShellSetupHost(Vorn99Frame& frame) : frame_(frame) {}
    std::optional<std::string> SaveDialog(const logsetup::SaveDialogRequest& request) override;
    std::string SetupDir() const override;
    void SetSetupDir(const std::string& folder) override;
    void SetSetupFile(const std::string& fileName) override;
    void AddSetupMRU(const std::string& fileName) override;
    void SProgramExecute() override;
    void PrintSetup(logsetup::SetupModel& model, logsetup::SetupCells& cells,
                    const std::string& caption) override;

private:
    Vorn99Frame& frame_;
};

// Setup > Create: a new setup for the selected logger type in the editor.
void CreateSetupCommand(Vorn99Frame& frame);
// Setup > Open: a setup file chosen and edited; a file the editor took becomes the current
// setup.
void OpenSetupCommand(Vorn99Frame& frame);
// Setup > Print: the current setup file printed from an editor that is never shown.
void PrintSetupCommand(Vorn99Frame& frame);
// Setup > Reopen: a recent setup file edited; when the editor takes it, it becomes the current
// setup again.
void ReopenSetupCommand(Vorn99Frame& frame, const std::string& file);
// Setup > "Open Sagem Parameter Definition..." and "Open Sagem CAN Definition...": the Sagem CAN
// setup editor; a logger setup it wrote becomes the current setup and opens in the editor.
void OpenSagemCommand(Vorn99Frame& frame, logsetup::SagemSource source);

} // namespace qyr::logshell
