// Configure > Logging Options.
#include "TMainForm.h"

#include "CommandWindows.h"

#include "model/RegFunc.h"
#include "ui/Dialogs.h"

#include <QPointer>

namespace qyr::shell {

namespace {

namespace RegLayout = qyr::model::RegLayout;

} // namespace

// The stored naming type and custom name fill the dialog, and nothing is written back unless it
// ends with OK, so a cancel leaves the settings as they were.
void TMainForm::LoggingOptions1Click()
{
    qyr::model::RegFunc registry(qyr::model::BaseKey);
    int type = 0;
    std::string name;
    registry.ReadWriteInteger(RegLayout::Logging, RegLayout::LNType, false, &type);
    registry.ReadWriteString(RegLayout::Logging, RegLayout::CustomFName, false, &name);
    TLogOptForm dialog(this, type, name);
    // The modal dialog runs its own event loop, in which this window can be destroyed; the pointer
    // then reads null and the method leaves without going on.
    QPointer<TMainForm> self(this);
    if (ui::ExecModal(dialog) != ui::mrOk || !self)
        return;
    int newType = dialog.LogNameType();
    std::string newName = dialog.CustomName();
    try {
        // The old and new pairs are compared before either is stored. The empty LastAFN goes in
        // first: if that write throws, the new type and name are not stored either.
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

} // namespace qyr::shell
