/*
 * Answers what the editor windows ask of the main program, by passing each request to the main
 * form, the shared program state or a program service. The constructor registers the object as
 * editor host, and the registration is a member, so it ends with the object. Most map and table
 * views are opened through the form's menu handlers, with a temporary item that carries the index.
 * Help and timer requests are dropped without notice when their service is absent.
 */
#include "calprog/shell/TMainFormEditors.h"
#include "calprog/services/WindowContexts.h"

#include "calprog/shell/Autohelp.h"
#include "calprog/shell/Contextwnd.h"
#include "calprog/shell/General.h"
#include "calprog/shell/MenuItemPool.h"
#include "calprog/shell/MultiTimer.h"
#include "calprog/shell/TMainForm.h"

#include "calprog/model/ProgramServices.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/setup/TWizardForm.h"
#include "platform/ui/Dialogs.h"

#include <QAction>

namespace qyr::shell {

// The members are initialised in the order the class declares them: registration_ reads state_, so
// it must stay declared after it.
TMainFormEditors::TMainFormEditors(TMainForm& form)
    : form_(form), state_(form.State()), registration_(state_.Hosts->editorHost, this)
{}

bool TMainFormEditors::CalibrationChanged()
{
    return form_.CalibrationChanged();
}

// No editor of the program adds a notes line yet; the set-up wizards that do are not built.
void TMainFormEditors::AddNotesLine(const std::string&)
{}

// The configuration wizard of that name, modally (the injector change asks for one).
void TMainFormEditors::RunWizard(const std::string& name)
{
    if (!state_.Current.Definition())
        return;
    qyr::setup::TWizardForm wizard(&form_, name, state_.Current,
                                   qyr::services::SetupContextOf(*state_.Hosts));
    // The wizard lives on the stack, so it has to be run modally to its end here.
    qyr::ui::ExecModal(wizard);
}

std::string TMainFormEditors::CalibrationsFolder() const
{
    // Without a shared General object, a temporary one made from the program directory supplies
    // the folder.
    if (state_.Hosts->general)
        return state_.Hosts->general->GetFolder(FolderKind::Calibrations);
    return General(state_.ProgramDirectory).GetFolder(FolderKind::Calibrations);
}

uint32_t TMainFormEditors::GridColour() const
{
    return state_.ViewColours.colour[ViewColourSet::Grid];
}

uint32_t TMainFormEditors::TextColour() const
{
    return state_.ViewColours.colour[ViewColourSet::Text];
}

uint32_t TMainFormEditors::Grid3DColour() const
{
    return state_.ViewColours.colour[ViewColourSet::Grid3D];
}

uint32_t TMainFormEditors::Fill3DColour() const
{
    return state_.ViewColours.colour[ViewColourSet::Fill3D];
}

void TMainFormEditors::ShowShortcuts(int kind)
{
    if (TContextForm* context = ContextForm())
        context->ShowShortcuts(kind);
}

void TMainFormEditors::SelectHelpItem(const std::string& name, int kind)
{
    if (AutoHelp* help = state_.Hosts->autoHelp)
        help->SelectItem(name, kind);
}

// As the View menu's entries of the map: an item whose Tag names the map.
void TMainFormEditors::ShowMapGraph(int mapIndex)
{
    // This item is gone when the call returns, so the handler must not keep its pointer.
    QAction item;
    SetItemTag(&item, mapIndex);
    form_.ViewMapGraphClick(&item);
}

void TMainFormEditors::ShowMapTable(int mapIndex)
{
    QAction item;
    SetItemTag(&item, mapIndex);
    form_.ViewMapTableClick(&item);
}

void TMainFormEditors::AddTimer(int interval, int id, std::function<void()> handler)
{
    // The wrapper drops the timer argument, which the editor's handler does not take.
    if (MultiTimer* timer = GlobalMultiTimer())
        timer->Add(interval, id, 0, [handler = std::move(handler)](MultiTimer&) { handler(); });
}

void TMainFormEditors::RemoveTimer(int id)
{
    if (MultiTimer* timer = GlobalMultiTimer())
        timer->Remove(id);
}

void TMainFormEditors::ShowTableGraph(int tableIndex)
{
    form_.ShowTableGraph(tableIndex);
}

void TMainFormEditors::ShowTableView(int tableIndex)
{
    QAction item;
    SetItemTag(&item, tableIndex);
    form_.ViewTableClick(&item);
}

} // namespace qyr::shell
