#include "TMainForm.h"

#include "FileMenuCommands.h"
#include "General.h"
#include "KzDialogs.h"
#include "ViewWindows.h"

#include "link/DashEditorForm.h"
#include "model/CalibrationRef.h"
#include "model/Ini.h"
#include "ui/Dialogs.h"

#include <filesystem>

namespace qyr::shell {

// Templates > Dash > Configure...: the dash editor for the current definition.
void TMainForm::CfgDashClick()
{
    qyr::link::TDashEditForm editor(qyr::model::CurrentCalibration(), this);
    editor.CalibrationLoaded = [this] { return Online || file_->OfflineFileActive; };
    editor.DashFolder = [] {
        return GlobalGeneral() ? GlobalGeneral()->GetFolder(FolderKind::Dashboards) : std::string();
    };
    editor.SetDashFolder = [](const std::string& folder) {
        if (GlobalGeneral())
            GlobalGeneral()->SetFolder(FolderKind::Dashboards, folder);
    };
    qyr::ui::ExecModal(editor);
}

// Templates > Dash > Run...: a dash file of the current ECU in a dash window. The opener takes
// a dash by its name (View > Dashboards) or, as here, by its file; the window closes itself
// when it cannot read the file.
void TMainForm::RunDash1Click()
{
    auto* definition = qyr::model::CurrentIni();
    KzDialogs* dialogs = GlobalDialogs().get();
    if (!definition || !dialogs || !dialogs->Execute(FileKind::OpenDash))
        return;
    const std::string file = dialogs->FileName;
    if (GlobalGeneral())
        GlobalGeneral()->SetFolder(FolderKind::Dashboards,
                                   std::filesystem::path(file).parent_path().string());
    viewWindows_->Open(ViewWindow::Dashboard, 0, file, definition);
}

} // namespace qyr::shell
