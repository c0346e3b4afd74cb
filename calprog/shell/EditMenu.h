#pragma once

// The Edit menu's decisions without a window: which of Undo and Redo are enabled, how a step of
// the undo history is written back, and which window operation Copy and Paste reach.
#include "calprog/model/Undo.h"

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace qyr::shell {

struct EditMenuState
{
    // Unset: the menu item keeps its state.
    std::optional<bool> undoItem;
    std::optional<bool> redoItem;
    bool undoButton = false;
    bool redoButton = false;
};
// history: the current image's, null without an image.
EditMenuState EditMenuStateFor(const qyr::model::Undo* history);

enum class ReplayDirection
{
    Undo, // the bytes before the step, last record first
    Redo, // the bytes after the step, first record first
};

// How often a refused write of one record is tried before the replay stops.
inline constexpr int ReplayWriteTries = 3;

struct ReplayOutcome
{
    // False when a record was skipped or a write was refused every time.
    bool complete = true;
    // Each (kind, item) that was written, once, in the order the step first names it.
    std::vector<std::pair<int, int>> refresh;
};

// Writes a step's records back. Undo walks the step backwards, so that two records over one
// byte leave it as it was before the step; Redo walks it forwards. A record that usable()
// rejects (an address outside the image, an item gone) is skipped; a record whose write is
// refused ReplayWriteTries times stops the replay.
ReplayOutcome ReplayUndoStep(const std::vector<qyr::model::UndoData>& records,
                             ReplayDirection direction,
                             const std::function<bool(const qyr::model::UndoData&)>& usable,
                             const std::function<bool(const qyr::model::Stdcom&, uint8_t)>& write);

// What Copy and Paste call on an editor window of that class: the window declares these as
// invokable methods. Other windows (parameter lists, dashes, notes) take no Copy or Paste.
struct ClipboardRoute
{
    const char* windowClass;
    const char* copy;
    const char* paste;
};
const std::vector<ClipboardRoute>& ClipboardRoutes();
// By the exact class name (a namespace before it is ignored): a subclass has a name of its own
// and does not match. Null when the class takes none.
const ClipboardRoute* ClipboardRouteFor(std::string_view className);

} // namespace qyr::shell
