#pragma once

// Setup > Create and Setup > Open: the setup editor run over the main window's settings. The
// main window stands behind the editor's file operations (save dialog, setup folder, current
// setup file, recent setups, programming).
#include "logprog/setup/SetupEditorLink.h"
#include "logprog/setup/SetupHost.h"
#include "logprog/setup/ui/SagemSetupRunner.h"
#include "logprog/shell/Vorn99Commands.h"

#include <functional>
#include <memory>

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

// The setup editor each command runs; tests install stand-ins. An empty factory restores the
// program's editor. Returns the factory replaced.
using SetupEditorFactory = std::function<std::unique_ptr<logsetup::SetupEditorLink>(
    Vorn99Frame& frame, logsetup::SetupHost& host)>;
SetupEditorFactory SetSetupEditorFactory(SetupEditorFactory factory);
std::unique_ptr<logsetup::SetupEditorLink> MakeSetupEditor(Vorn99Frame& frame,
                                                           logsetup::SetupHost& host);

// Setup > Create: a new setup for the selected logger type in the editor.
void CreateSetupCommand(Vorn99Frame& frame);
// Setup > Open: a setup file chosen and edited; a file the editor took becomes the current
// setup.
void OpenSetupCommand(Vorn99Frame& frame);
// Setup > Reopen: a recent setup file edited; when the editor takes it, it becomes the current
// setup again.
void ReopenSetupCommand(Vorn99Frame& frame, const std::string& file);
// Setup > "Open Sagem Parameter Definition..." and "Open Sagem CAN Definition...": the Sagem CAN
// setup editor; a logger setup it wrote becomes the current setup and opens in the editor.
void OpenSagemCommand(Vorn99Frame& frame, logsetup::SagemSource source);

// The setup editor a graph window views or extracts its data file's setup with: the one the
// factory above makes, over the main window's settings.
std::unique_ptr<logsetup::SetupEditorLink> MakeSetupEditor(Vorn99Frame& frame);

} // namespace qyr::logshell
