// The Edit menu: undo and redo of whole edits, and Copy and Paste for the active editor window.
#include "calprog/shell/EditMenuCommands.h"

#include "calprog/shell/CommandFrame.h"
#include "calprog/shell/EditMenu.h"
#include "calprog/shell/ProgramState.h"

#include "calprog/compare/TDifferenceForm.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/WriteServices.h"
#include "platform/os/MessageBox.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

namespace qyr::shell {

using namespace qyr::model;

void EditMenuCommands::EditMenuClick()
{
    IniMap<Stdcom>* image = state_.Current.Image();
    const EditMenuState state = EditMenuStateFor(image ? &image->GetUndo() : nullptr);
    if (state.undoItem)
        frame_.EnableItems({"UndoMenu"}, *state.undoItem);
    if (state.redoItem)
        frame_.EnableItems({"RedoMenu"}, *state.redoItem);
    frame_.EnableItems({"UndoButton"}, state.undoButton);
    frame_.EnableItems({"RedoButton"}, state.redoButton);
}

void EditMenuCommands::UndoMenuClick()
{
    ReplayStep(true);
}

void EditMenuCommands::RedoMenuClick()
{
    ReplayStep(false);
}

void EditMenuCommands::ReplayStep(bool undo)
{
    IniMap<Stdcom>* image = state_.Current.Image();
    if (!image)
        return;
    Undo& history = image->GetUndo();
    UndoVector* step = undo ? history.StepBack() : history.StepForward();
    if (!step)
        return;
    // A copy: the wait below runs the message loop, and a calibration closed meanwhile takes
    // its history with it.
    std::vector<UndoData> records;
    records.reserve(step->Count());
    for (std::size_t i = 0; i < step->Count(); ++i)
        records.push_back(step->At(i));

    const Ini<Stdcom>* definition = state_.Current.Definition();
    auto usable = [image, definition](const UndoData& record) {
        uint8_t byte = 0;
        if (!image->ReadByteAndState(record.address, byte))
            return false;
        switch (record.kind) {
        case 0:
            return definition && definition->GetOption(record.item) != nullptr;
        case 1:
            return definition && definition->GetTable(record.item) != nullptr;
        case 2:
            return definition && definition->GetMap(record.item) != nullptr;
        default:
            return true;
        }
    };
    const ReplayOutcome outcome = ReplayUndoStep(
        records, undo ? ReplayDirection::Undo : ReplayDirection::Redo, usable,
        [](const Stdcom& address, uint8_t byte) { return WriteRawByte(address, byte); });

    // Online the image takes the bytes only as the ECU answers: refresh once it has.
    QPointer<QWidget> self(frame_.Window());
    const bool drained = frame_.WaitForCommandQueue();
    if (!self || state_.Current.Image() != image)
        return; // the calibration closed meanwhile
    for (const auto& [kind, item] : outcome.refresh) {
        if (kind == 0)
            OptionChanged(item);
        else if (kind == 1)
            RefreshTableViews(item);
        else if (kind == 2)
            RefreshMapViews(item);
    }
    // A compare window lists again what an undone copy made differ.
    compare::RefreshDifferenceForms();
    if (!self || state_.Current.Image() != image)
        return;
    // Back at the image saved there is nothing to save; elsewhere it is changed, and a blink
    // already running is left as it is.
    if (!outcome.complete || !drained)
        history.ForgetClean();
    if (history.IsClean())
        frame_.ClearCalibrationChanged();
    else if (!state_.Changed)
        frame_.MarkCalibrationChanged();
    EditMenuClick();
    if (!outcome.complete || !drained)
        qyr::os::ShowMessage(undo ? "Undo could not be completed" : "Redo could not be completed",
                             model::MessageCaption(), qyr::os::MsgIcon::Warning,
                             qyr::os::MsgButtons::Ok);
}

void EditMenuCommands::CopyMenuClick()
{
    RouteClipboard(false);
}

void EditMenuCommands::PasteMenuClick()
{
    RouteClipboard(true);
}

void EditMenuCommands::RouteClipboard(bool paste)
{
    QMdiSubWindow* frame = frame_.WorkArea()->currentSubWindow();
    if (!frame)
        return;
    for (QWidget* window : {frame->widget(), static_cast<QWidget*>(frame)}) {
        if (!window)
            continue;
        if (const ClipboardRoute* route = ClipboardRouteFor(window->metaObject()->className())) {
            QMetaObject::invokeMethod(window, paste ? route->paste : route->copy,
                                      Qt::DirectConnection);
            return;
        }
    }
}

} // namespace qyr::shell
