#pragma once

// The main window's side of the editors: what a map or table window asks of the program
// (closing an edit, colours, context help, the multi-timer), entered in
// services::Hosts().editorHost for as long as the main window lives.
#include "calprog/editors/EditorHost.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/services/ProgramHosts.h"

namespace qyr::shell {

class TMainForm;
struct ProgramState;

class TMainFormEditors final : public qyr::editors::EditorHost
{
public:
    explicit TMainFormEditors(TMainForm& form);

    bool CalibrationChanged() override;
    void AddNotesLine(const std::string& line) override;
    void RunWizard(const std::string& name) override;
    uint32_t GridColour() const override;
    uint32_t TextColour() const override;
    uint32_t Grid3DColour() const override;
    uint32_t Fill3DColour() const override;
    void ShowShortcuts(int kind) override;
    void SelectHelpItem(const std::string& name, int kind) override;
    void ShowMapGraph(int mapIndex) override;
    void ShowMapTable(int mapIndex) override;
    void AddTimer(int interval, int id, std::function<void()> handler) override;
    void RemoveTimer(int id) override;
    void ShowTableGraph(int tableIndex) override;
    void ShowTableView(int tableIndex) override;
    std::string CalibrationsFolder() const override;

private:
    TMainForm& form_;
    // The program state the main window shares with its commands.
    ProgramState& state_;
    qyr::model::ViewRegistration<qyr::editors::EditorHost> registration_;
};

} // namespace qyr::shell
