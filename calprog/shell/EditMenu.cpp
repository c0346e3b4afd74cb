/*
 * Decides what the Edit menu does without touching a window. Undo and Redo share one replay
 * routine that differs only in direction and in which byte of a record it writes; Copy and Paste
 * are looked up in a fixed table of window classes.
 */
#include "calprog/shell/EditMenu.h"

#include <algorithm>

namespace qyr::shell {

EditMenuState EditMenuStateFor(const qyr::model::Undo* history)
{
    EditMenuState state;
    // Without a history the items stay unset and the buttons are disabled.
    if (!history)
        return state;
    state.undoItem = history->CanUndo();
    state.redoItem = history->CanRedo();
    state.undoButton = *state.undoItem;
    state.redoButton = *state.redoItem;
    return state;
}

ReplayOutcome ReplayUndoStep(const std::vector<qyr::model::UndoData>& records,
                             ReplayDirection direction,
                             const std::function<bool(const qyr::model::UndoData&)>& usable,
                             const std::function<bool(const qyr::model::Stdcom&, uint8_t)>& write)
{
    ReplayOutcome outcome;
    std::vector<bool> written(records.size(), false);
    const bool undo = direction == ReplayDirection::Undo;
    for (std::size_t n = 0; n < records.size(); ++n) {
        // With three records Undo visits 2, 1, 0. If one byte went 10 to 20, then 20 to 30, it
        // writes 20 and then 10.
        const std::size_t i = undo ? records.size() - 1 - n : n;
        const qyr::model::UndoData& record = records[i];
        if (!usable(record)) {
            outcome.complete = false;
            continue;
        }
        const uint8_t byte = undo ? record.before : record.after;
        bool accepted = false;
        for (int attempt = 0; attempt < ReplayWriteTries && !accepted; ++attempt)
            accepted = write(record.address, byte);
        if (!accepted) {
            outcome.complete = false;
            // Records already written stay written and still reach the refresh list.
            break;
        }
        written[i] = true;
    }
    // A second pass in record order keeps the list in step order for Undo too.
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!written[i])
            continue;
        const std::pair<int, int> item{records[i].kind, records[i].item};
        if (std::find(outcome.refresh.begin(), outcome.refresh.end(), item) ==
            outcome.refresh.end())
            outcome.refresh.push_back(item);
    }
    return outcome;
}

const std::vector<ClipboardRoute>& ClipboardRoutes()
{
    // Static, so the pointers ClipboardRouteFor returns stay valid.
    static const std::vector<ClipboardRoute> routes = {
        {"TTableForm", "CopyClick", "PasteClick"},
        {"TTableGraphForm", "CopyClick", "PasteClick"},
        {"TMapForm", "CopyClick", "PasteClick"},
        {"TMapGraphForm", "CopyClick", "PasteClick"},
        {"TLogForm", "CopyClick", "PasteClick"},
        {"TTargetForm", "CopyClick", "PasteClick"},
        {"TScalarForm", "CopyScalarValue", "PasteScalarValue"},
        {"TOptionForm", "CopyOptionValue", "PasteOptionValue"},
        {"TCustGenOPWnd", "CopyValue", "PasteValue"},
    };
    return routes;
}

const ClipboardRoute* ClipboardRouteFor(std::string_view className)
{
    // Cuts after the last "::", so "qyr::shell::TMapForm" becomes "TMapForm".
    const auto scope = className.rfind("::");
    if (scope != std::string_view::npos)
        className.remove_prefix(scope + 2);
    for (const ClipboardRoute& route : ClipboardRoutes())
        if (className == route.windowClass)
            return &route;
    return nullptr;
}

} // namespace qyr::shell
