#include "TMainForm.h"

#include "Loggersoftware.h"

#include "ui/Dialogs.h"

// The tool bar's log program button.

namespace qyr::shell {

void TMainForm::QyrLogButtonClick()
{
    StartLogProgram();
}

} // namespace qyr::shell
