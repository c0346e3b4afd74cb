#include "SetupEditorRunner.h"

#include "TSetupEditor.h"
#include "ui/Dialogs.h"

namespace qyr::logsetup {

void SetupEditorRunner::CreateSetup()
{
    TSetupEditor editor(loggerType_, host_, parent_);
    editor.NewSetup();
    ui::ExecModal(editor);
}

bool SetupEditorRunner::EditSetup(const std::string& fileName)
{
    TSetupEditor editor(loggerType_, host_, parent_);
    if (!editor.OpenSetup(fileName))
        return false;
    ui::ExecModal(editor);
    return true;
}

bool SetupEditorRunner::ViewSetup(logmodel::SessionHandle session, const std::string& caption)
{
    TSetupEditor editor(loggerType_, host_, parent_);
    editor.ViewSetup(session, caption);
    ui::ExecModal(editor);
    return !editor.Model().Saved;
}

} // namespace qyr::logsetup
