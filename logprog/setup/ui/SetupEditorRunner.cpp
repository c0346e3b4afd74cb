#include "logprog/setup/ui/SetupEditorRunner.h"

#include "logprog/setup/ui/TSetupEditor.h"
#include "platform/ui/Dialogs.h"

namespace qyr::logsetup {

namespace {

// A new or opened setup's session is the editor's alone: released once the editor has closed,
// so each Create or Open does not leave a session behind in the library.
void Release(TSetupEditor& editor)
{
    if (editor.Model().Session >= 0)
        logmodel::vlm::CloseSession(editor.Model().Session);
    editor.Model().Session = NoSession;
}

} // namespace

void SetupEditorRunner::CreateSetup()
{
    TSetupEditor editor(loggerType_, host_, parent_);
    editor.NewSetup();
    ui::ExecModal(editor);
    Release(editor);
}

bool SetupEditorRunner::EditSetup(const std::string& fileName)
{
    TSetupEditor editor(loggerType_, host_, parent_);
    if (!editor.OpenSetup(fileName))
        return false;
    ui::ExecModal(editor);
    Release(editor);
    return true;
}

bool SetupEditorRunner::PrintSetup(const std::string& fileName)
{
    TSetupEditor editor(loggerType_, host_, parent_);
    const bool opened = editor.OpenSetup(fileName);
    if (opened)
        editor.BtnPrintClick();
    Release(editor);
    return opened;
}

bool SetupEditorRunner::ViewSetup(logmodel::SessionHandle session, const std::string& caption)
{
    TSetupEditor editor(loggerType_, host_, parent_);
    editor.ViewSetup(session, caption);
    ui::ExecModal(editor);
    return !editor.Model().Saved;
}

bool SetupEditorRunner::ExtractSetup(logmodel::SessionHandle session, const std::string& fileName,
                                     std::string& error)
{
    // Done at every open of a data file: the model alone, without building the editor's pages.
    SetupModel model(loggerType_);
    return model.ExtractSetup(fileName, session, &error);
}

} // namespace qyr::logsetup
