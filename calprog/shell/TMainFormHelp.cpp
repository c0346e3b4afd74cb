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
#include "model/RegFunc.h"
#include "ui/Dialogs.h"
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
    qyr::link::TKeySelForm keys(this);
    if (ui::ExecModal(keys) != ui::mrOk || !self)
        return;
    // An open key-mode window reads its key events again.
    if (QWidget* keyEvents = qyr::link::KeyEventForm())
        QMetaObject::invokeMethod(keyEvents, "LoadKeyEvents");
}

} // namespace qyr::shell
