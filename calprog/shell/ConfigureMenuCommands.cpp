// The Configure menu: units, the user-menu editor and switch, logging options, colours and the
// key-mode shortcuts. The menu files' import and export are in ConfigureMenuFiles.cpp.
#include "calprog/shell/ConfigureMenuCommands.h"
#include "calprog/services/ProgramHosts.h"

#include "calprog/shell/Colourconfig.h"
#include "calprog/shell/CommandFrame.h"
#include "calprog/shell/CommandWindows.h"
#include "calprog/shell/MultiLayerMenuForm.h"
#include "calprog/shell/ProgramState.h"
#include "calprog/shell/USSetup.h"
#include "calprog/shell/ViewWindows.h"

#include "calprog/link/KeyEventWnd.h"
#include "calprog/link/KeySelWnd.h"
#include "calprog/model/Ini.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"
#include "calprog/model/ViewRefresh.h"
#include "platform/ui/Dialogs.h"

#include <QPointer>
#include <QWidget>

namespace qyr::shell {

namespace {

namespace RegLayout = qyr::model::RegLayout;

} // namespace

void ConfigureMenuCommands::ConfigUnitsMenuClick()
{
    QPointer<QWidget> self(frame_.Window());
    {
        TUSSetup setup(state_.Current, frame_.Window());
        setup.LoadScalars(state_.EcuType());
        ui::ExecModal(setup);
    }
    if (!self)
        return;
    qyr::model::UpdateUserScalars();
    qyr::model::RefreshAllViews();
}

void ConfigureMenuCommands::Color1Click()
{
    TColorConfig dialog(frame_.Window(), state_.ViewColours);
    QPointer<QWidget> self(frame_.Window());
    const int result = ui::ExecModal(dialog);
    if (!self)
        return;
    // Cancel reads the stored colours back, which undoes what the dialog changed.
    frame_.ReadWriteColours(result == ui::mrOk);
    for (QWidget* child : frame_.Window()->findChildren<QWidget*>())
        child->update();
}

void ConfigureMenuCommands::DisableMenuClick()
{
    // The item has its new check mark; EnableFileMenus leaves the user menus alone while set.
    frame_.HideUserMenus();
    frame_.BuildViewMenu();
    frame_.EnableFileMenus();
}

void ConfigureMenuCommands::KeymodeShortcutsClick()
{
    QPointer<QWidget> self(frame_.Window());
    qyr::link::TKeySelForm keys(frame_.Window(), state_.Current, state_.Hosts->linkHost);
    if (ui::ExecModal(keys) != ui::mrOk || !self)
        return;
    // An open key-mode window reads its key events again.
    if (QWidget* keyEvents = qyr::link::KeyEventForm())
        QMetaObject::invokeMethod(keyEvents, "LoadKeyEvents");
}

void ConfigureMenuCommands::LoggingOptions1Click()
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    int type = 0;
    std::string name;
    registry.ReadWriteInteger(RegLayout::Logging, RegLayout::LNType, false, &type);
    registry.ReadWriteString(RegLayout::Logging, RegLayout::CustomFName, false, &name);
    TLogOptForm dialog(frame_.Window(), type, name);
    QPointer<QWidget> self(frame_.Window());
    if (ui::ExecModal(dialog) != ui::mrOk || !self)
        return;
    int newType = dialog.LogNameType();
    std::string newName = dialog.CustomName();
    try {
        if (LogNamingRestarts(type, name, newType, newName)) {
            std::string empty;
            registry.ReadWriteString(RegLayout::Logging, RegLayout::LastAFN, true, &empty);
        }
        registry.ReadWriteInteger(RegLayout::Logging, RegLayout::LNType, true, &newType);
        registry.ReadWriteString(RegLayout::Logging, RegLayout::CustomFName, true, &newName);
    } catch (const qyr::model::ERegistryException&) {
        // The options stay as they were stored.
    }
}

void ConfigureMenuCommands::EditUserMenuClick()
{
    // A type that cannot name a key has no user menus to edit.
    const std::string ecuType = state_.EcuType();
    if (ecuType.empty() || !qyr::model::IsSafeEcuTypeKey(ecuType))
        return;
    frame_.HideUserMenus();
    frame_.SaveDefaultTemplate();
    QPointer<QWidget> self(frame_.Window());
    {
        MenuEditorSource source;
        source.Definition = state_.Current.Definition();
        source.WizardNames = frame_.Views().WizardNames();
        source.HasTelemetrySetup = frame_.Views().HasTelemetrySetup();
        source.Dialogs = state_.Hosts->dialogs;
        TMultiLayerMenuForm editor(frame_.Window(), source, ecuType);
        ui::ExecModal(editor);
    }
    if (!self)
        return;
    // Whatever the result: the menus were taken down above.
    frame_.BuildViewMenu();
    frame_.EnableFileMenus();
    frame_.LoadDefaultTemplate();
}

} // namespace qyr::shell
