// The Templates menu: window templates saved, run, imported and given buttons; and the dash
// editor and runner of its Dash sub-menu.
#include "calprog/shell/TemplateMenuCommands.h"

#include "calprog/compare/TImportTmpForm.h"
#include "calprog/files/ZelkTemplate.h"
#include "calprog/shell/CommandFrame.h"
#include "calprog/shell/ConfigTempBtns.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/General.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/MainFormConvertHost.h"
#include "calprog/shell/ProgramState.h"
#include "calprog/shell/TemplateWindows.h"
#include "calprog/shell/ViewWindows.h"

#include "calprog/link/DashEditorForm.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"

#include <QPointer>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace qyr::shell {

namespace {

// Runs the kind's dialog; the chosen file, or nothing after a cancel.
std::optional<std::string> ChooseFile(KzDialogs* dialogs, int kind, bool* addButton = nullptr)
{
    std::unique_ptr<KzDialogs> own;
    if (!dialogs) {
        own = std::make_unique<KzDialogs>();
        dialogs = own.get();
    }
    if (!dialogs->Execute(kind))
        return std::nullopt;
    if (addButton)
        *addButton = dialogs->AddTemplateButton();
    return dialogs->FileName;
}

} // namespace

// Templates > Save...: the open windows under the chosen name made the ECU's own.
void TemplateMenuCommands::SaveTemplateClick()
{
    bool addButton = false;
    const auto chosen = ChooseFile(state_.Hosts->dialogs, FileKind::SaveTemplate, &addButton);
    if (!chosen)
        return;
    StoreFolderOfFile(state_.Hosts->general, FolderKind::Templates, *chosen);
    const char* identity = state_.EcuIdentity.data();
    const std::string type(identity, strnlen(identity, 8));
    const std::string version(identity + 8, strnlen(identity + 8, 5));
    const std::string path = TemplateSaveName(*chosen, type, version);
    ZelkTemplate saved(state_.Current);
    if (!saved.SaveTemplate(path, frame_.TemplateRunWindows().OpenEntries(saved.Definition()))) {
        os::ShowMessage("Cannot open template file for writing.", "Warning", os::MsgIcon::Warning,
                        os::MsgButtons::Ok);
        return;
    }
    if (addButton) {
        try {
            TConfigTempBtns buttons(frame_.Window(), state_.Hosts->dialogs, state_.Hosts->general,
                                    path);
            ui::ExecModal(buttons);
        } catch (const ETemplateExists&) {
            // The template has its button already.
            return;
        }
        frame_.LoadTemplateButtons();
    }
}

// Templates > Run...
void TemplateMenuCommands::RunTemplateClick()
{
    const auto chosen = ChooseFile(state_.Hosts->dialogs, FileKind::OpenTemplate);
    if (!chosen)
        return;
    ZelkTemplate opened(state_.Current);
    opened.SetWindows(&frame_.TemplateRunWindows());
    if (!opened.RunTemplate(*chosen))
        os::ShowMessage("Error opening template", "Error", os::MsgIcon::Error, os::MsgButtons::Ok);
    StoreFolderOfFile(state_.Hosts->general, FolderKind::Templates, *chosen);
}

// Templates > Import...
void TemplateMenuCommands::ImportTemplatesClick()
{
    QPointer<QWidget> self(frame_.Window());
    {
        MainFormTemplateImportHost host(frame_, state_);
        compare::TImportTmpForm import(host, frame_.Window());
        ui::ExecModal(import);
    }
    if (self)
        frame_.LoadTemplateButtons();
}

// Templates > Configure...
void TemplateMenuCommands::ConfigTemplateClick()
{
    {
        TConfigTempBtns buttons(frame_.Window(), state_.Hosts->dialogs, state_.Hosts->general);
        ui::ExecModal(buttons);
    }
    frame_.LoadTemplateButtons();
}

// Templates > Dash > Configure...: the dash editor for the current definition.
void TemplateMenuCommands::CfgDashClick()
{
    qyr::link::TDashEditForm editor(state_.Current, frame_.Window());
    editor.CalibrationLoaded = [this] { return state_.Online || state_.OfflineFileActive; };
    editor.DashFolder = [this] {
        return state_.Hosts->general ? state_.Hosts->general->GetFolder(FolderKind::Dashboards)
                                     : std::string();
    };
    editor.SetDashFolder = [this](const std::string& folder) {
        if (state_.Hosts->general)
            state_.Hosts->general->SetFolder(FolderKind::Dashboards, folder);
    };
    qyr::ui::ExecModal(editor);
}

// Templates > Dash > Run...: a dash file of the current ECU in a dash window. The opener takes
// a dash by its name (View > Dashboards) or, as here, by its file; the window closes itself
// when it cannot read the file.
void TemplateMenuCommands::RunDash1Click()
{
    auto* definition = state_.Current.Definition();
    KzDialogs* dialogs = state_.Hosts->dialogs;
    if (!definition || !dialogs || !dialogs->Execute(FileKind::OpenDash))
        return;
    const std::string file = dialogs->FileName;
    if (state_.Hosts->general)
        state_.Hosts->general->SetFolder(FolderKind::Dashboards,
                                         std::filesystem::path(file).parent_path().string());
    frame_.Views().Open(ViewWindow::Dashboard, 0, file, definition);
}

} // namespace qyr::shell
