#include "TMainForm.h"

#include "CalConvert.h"
#include "Loggersoftware.h"

#include "ui/Dialogs.h"

// Commands that do nothing yet: each is filled in where its feature is built.

namespace qyr::shell {

void TMainForm::Batchimport1Click()
{
    if (!CloseCalibration(true))
        return;
    {
        TCalConvertForm wizard(this, false);
        ui::ExecModal(wizard);
    }
    BuildReopenMenu();
}

// Configure > Folders: hidden, and does nothing.
void TMainForm::FoldersMenuClick()
{}

void TMainForm::QyrLogButtonClick()
{
    StartLogProgram();
}

} // namespace qyr::shell
