// The main window's colour command, its context help's life, and the Configure menu's user-menu
// switch and key-mode shortcuts.
#include "calprog/shell/TMainForm.h"

#include "calprog/compare/CompareWindows.h"
#include "calprog/link/BkgndForm.h"
#include "calprog/shell/Autohelp.h"
#include "calprog/shell/Colourconfig.h"
#include "calprog/shell/CommandWindows.h"
#include "calprog/shell/QyrPro.h"

#include "calprog/link/KeyEventWnd.h"
#include "calprog/link/KeySelWnd.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace qyr::shell {

void TMainForm::CreateContextHelp()
{
    autoHelp_ = std::make_unique<AutoHelp>(GlobalMultiTimer());
    state_.Hosts->autoHelp = autoHelp_.get();
    autoHelp_->Enable(false);
}

void TMainForm::FreeContextHelp()
{
    if (state_.Hosts->autoHelp == autoHelp_.get())
        state_.Hosts->autoHelp = nullptr;
    autoHelp_.reset();
}

void TMainForm::RestoreContextHelp()
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    bool stored = false;
    // The command itself checks the item, switches help on and stores the value again.
    if (registry.ReadWriteBool("", qyr::model::RegLayout::ContextSensitiveHelp, false, &stored) &&
        stored)
        Item("ContextSensitiveHelp")->trigger();
}

} // namespace qyr::shell
