// The main window's colour, context-help, context-window, contents and about commands, and the
// Configure menu's user-menu switch and key-mode shortcuts.
#include "TMainForm.h"

#include "AboutWnd.h"
#include "Autohelp.h"
#include "Colourconfig.h"
#include "CommandWindows.h"
#include "PendingWindows.h"
#include "QyrPro.h"
#include "Contextwnd.h"

#include "link/KeyEventWnd.h"
#include "link/KeySelWnd.h"
#include "model/RegFunc.h"
#include "ui/Dialogs.h"
#include "ui/Help.h"
#include "ui/Text.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace qyr::shell {

void TMainForm::Color1Click()
{
    TColorConfig dialog(this, ViewColours);
    QPointer<TMainForm> self(this);
    const int result = ui::ExecModal(dialog);
    if (!self)
        return;
    // Cancel reads the stored colours back, which undoes what the dialog changed.
    ReadWriteColours(result == ui::mrOk);
    for (QWidget* child : findChildren<QWidget*>())
        child->update();
}

void TMainForm::CreateContextHelp()
{
    autoHelp_ = std::make_unique<AutoHelp>(GlobalMultiTimer());
    GlobalAutoHelp() = autoHelp_.get();
    autoHelp_->Enable(false);
}

void TMainForm::FreeContextHelp()
{
    if (GlobalAutoHelp() == autoHelp_.get())
        GlobalAutoHelp() = nullptr;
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

void TMainForm::ContextSensitiveHelpClick()
{
    // The item has its new check mark when this runs.
    bool on = Item("ContextSensitiveHelp")->isChecked();
    if (AutoHelp* help = GlobalAutoHelp())
        help->Enable(on);
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    registry.ReadWriteBool("", qyr::model::RegLayout::ContextSensitiveHelp, true, &on);
}

void TMainForm::ContextWindow1Click()
{
    QMdiSubWindow* active = mdiArea_->activeSubWindow();
    if (!ContextForm())
        new TContextForm(this);
    ContextForm()->show();
    if (!active)
        return;
    // The child's activation puts its own shortcuts into the context window.
    activateWindow();
    mdiArea_->setActiveSubWindow(nullptr);
    mdiArea_->setActiveSubWindow(active);
}

void TMainForm::ContextButtonClick()
{
    ContextWindow1Click();
}

void TMainForm::AboutClick()
{
    TAboutWnd about(this);
    ui::ExecModal(about);
}

void TMainForm::ContentsClick()
{
    // The program's own help file for its contents; context help stays on the link's file.
    ApplicationHelpFile() = "QyrPro.hlp";
    ui::RunHelp(ui::ToQString(ApplicationHelpFile()), QStringLiteral("contents"));
    ApplicationHelpFile() = "KzLink.hlp";
}

void TMainForm::DisableMenuClick()
{
    // The item has its new check mark; EnableFileMenus leaves the user menus alone while set.
    HideUserMenus();
    BuildViewMenu();
    EnableFileMenus();
}

void TMainForm::KeymodeShortcutsClick()
{
    QPointer<TMainForm> self(this);
    qyr::link::TKeySelForm keys(this, qyr::model::CurrentCalibration());
    if (ui::ExecModal(keys) != ui::mrOk || !self)
        return;
    // An open key-mode window reads its key events again.
    if (QWidget* keyEvents = qyr::link::KeyEventForm())
        QMetaObject::invokeMethod(keyEvents, "LoadKeyEvents");
}

} // namespace qyr::shell
