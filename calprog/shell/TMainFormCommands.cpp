#include "TMainForm.h"

#include "Loggersoftware.h"

#include "ui/Dialogs.h"

// Commands that do nothing yet: each is filled in where its feature is built.

namespace qyr::shell {

// Configure > Folders: hidden, and does nothing.
void TMainForm::FoldersMenuClick()
{}

void TMainForm::QyrLogButtonClick()
{
    StartLogProgram();
}

} // namespace qyr::shell
