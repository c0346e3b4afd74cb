#include "TMainForm.h"

#include "General.h"

#include "link/DashEditorForm.h"
#include "model/Ini.h"
#include "ui/Dialogs.h"

namespace qyr::shell {

// Templates > Dash > Configure...: the dash editor for the current definition.
void TMainForm::CfgDashClick()
{
    qyr::link::TDashEditForm editor(qyr::model::CurrentIni(), this);
    editor.CalibrationLoaded = [this] { return Online || OfflineFileActive; };
    editor.DashFolder = [] {
        return GlobalGeneral() ? GlobalGeneral()->GetFolder(FolderKind::Dashboards) : std::string();
    };
    editor.SetDashFolder = [](const std::string& folder) {
        if (GlobalGeneral())
            GlobalGeneral()->SetFolder(FolderKind::Dashboards, folder);
    };
    qyr::ui::ExecModal(editor);
}

} // namespace qyr::shell
