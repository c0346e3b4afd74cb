// Configure > Menu > Edit...: the user menus of the ECU type edited in the menu editor, then
// built again.
#include "MultiLayerMenuForm.h"
#include "TMainForm.h"
#include "ViewWindows.h"

#include "model/Ini.h"
#include "model/UserScalarSettings.h"
#include "ui/Dialogs.h"

#include <QPointer>

namespace qyr::shell {

void TMainForm::EditUserMenuClick()
{
    // A type that cannot name a key has no user menus to edit.
    const std::string ecuType = EcuType();
    if (ecuType.empty() || !qyr::model::IsSafeEcuTypeKey(ecuType))
        return;
    HideUserMenus();
    SaveDefaultTemplate();
    QPointer<TMainForm> self(this);
    {
        MenuEditorSource source;
        source.Definition = qyr::model::CurrentIni();
        source.WizardNames = viewWindows_->WizardNames();
        source.HasTelemetrySetup = viewWindows_->HasTelemetrySetup();
        TMultiLayerMenuForm editor(this, source, ecuType);
        ui::ExecModal(editor);
    }
    if (!self)
        return;
    // Whatever the result: the menus were taken down above.
    BuildViewMenu();
    EnableFileMenus();
    LoadDefaultTemplate();
}

} // namespace qyr::shell
