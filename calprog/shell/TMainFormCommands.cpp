#include "calprog/shell/TMainForm.h"

#include "calprog/shell/Loggersoftware.h"

#include "platform/ui/Dialogs.h"

// The tool bar's log program button.

namespace qyr::shell {

void TMainForm::QyrLogButtonClick()
{
    StartLogProgram();
}

} // namespace qyr::shell
