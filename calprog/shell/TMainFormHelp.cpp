// The main window's colour command, its context help's life, and the Configure menu's user-menu
// switch and key-mode shortcuts.
#include "TMainForm.h"

#include "Autohelp.h"
#include "Colourconfig.h"
#include "CommandWindows.h"
#include "PendingWindows.h"
#include "QyrPro.h"

#include "link/KeyEventWnd.h"
#include "link/KeySelWnd.h"
#include "model/ProgramServices.h"
#include "model/RegFunc.h"
#include "ui/Dialogs.h"
#include "ui/Text.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace qyr::shell {

void TMainForm::CreateContextHelp()
{
    autoHelp_ = std::make_unique<AutoHelp>(GlobalMultiTimer());
    model::Services().autoHelp = autoHelp_.get();
    autoHelp_->Enable(false);
}

void TMainForm::FreeContextHelp()
{
    if (model::Services().autoHelp == autoHelp_.get())
        model::Services().autoHelp = nullptr;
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
