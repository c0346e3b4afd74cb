/*
 * Carries out the Help menu's commands on the main frame and the shared program state. The context
 * help switch goes both to the running help object and to the settings, the context window is made
 * on first use and then filled by activating a child window again, and the contents command
 * borrows the shared help file name for one call.
 */
#include "calprog/shell/HelpMenuCommands.h"

#include "calprog/shell/AboutWnd.h"
#include "calprog/shell/Autohelp.h"
#include "calprog/shell/CommandFrame.h"
#include "calprog/shell/Contextwnd.h"
#include "calprog/shell/ProgramState.h"
#include "calprog/shell/QyrPro.h"

#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Help.h"
#include "platform/ui/Text.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

namespace qyr::shell {

void HelpMenuCommands::ContextSensitiveHelpClick()
{
    bool on = frame_.ItemChecked("ContextSensitiveHelp");
    // Without a help object the choice is still stored below.
    if (AutoHelp* help = state_.Hosts->autoHelp)
        help->Enable(on);
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    registry.ReadWriteBool("", qyr::model::RegLayout::ContextSensitiveHelp, true, &on);
}

void HelpMenuCommands::ContextWindow1Click()
{
    // Asked before the context window shows: once another window is active, the work area may
    // report no active child.
    QMdiSubWindow* active = frame_.WorkArea()->activeSubWindow();
    if (!ContextForm())
        new TContextForm(frame_.Window());
    ContextForm()->show();
    if (!active)
        return;
    // The child's activation puts its own shortcuts into the context window.
    frame_.Window()->activateWindow();
    // Activating the child that is already active would change nothing, so it is deactivated
    // first.
    frame_.WorkArea()->setActiveSubWindow(nullptr);
    frame_.WorkArea()->setActiveSubWindow(active);
}

void HelpMenuCommands::AboutClick()
{
    TAboutWnd about(frame_.Window());
    ui::ExecModal(about);
}

void HelpMenuCommands::ContentsClick()
{
    // The program's own help file for its contents; context help stays on the link's file.
    state_.HelpFile = "QyrPro.hlp";
    ui::RunHelp(ui::ToQString(state_.HelpFile), QStringLiteral("contents"));
    state_.HelpFile = LinkHelpFile;
}

} // namespace qyr::shell
