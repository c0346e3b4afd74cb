#include "TMainForm.h"

#include "link/DashEditorForm.h"
#include "model/Ini.h"
#include "ui/Dialogs.h"

namespace qyr::shell {

// Templates > Dash > Configure...: the dash editor for the current definition.
void TMainForm::CfgDashClick()
{
    qyr::link::TDashEditForm editor(qyr::model::CurrentIni(), this);
    editor.CalibrationLoaded = [this] { return Online || OfflineFileActive; };
    qyr::ui::ExecModal(editor);
}

} // namespace qyr::shell
