/*
 * Copies the names and selection flags of the current block's channel items into two parallel
 * lists and writes the flags back by the same index. Both functions open items relative to the
 * session's current block, so the cursor must stand on the same block for loading and saving.
 */
#include "logprog/model/MathsSelection.h"

#include "logprog/model/DataAccess.h"

namespace qyr::logmodel {

namespace {
// On a library channel item the value that holds an equation's auto range flag elsewhere.
constexpr uint16_t SelectedId = 1082;
} // namespace

bool LoadMathsSelection(SessionHandle session, MathsSelection& selection)
{
    selection = {};
    const uint16_t count = vlm::GetItemCount(dataitems::Channel, session);
    for (uint16_t i = 0; i < count; ++i) {
        if (!vlm::OpenItem(dataitems::Channel, i, session))
            break;
        std::string name;
        vlm::GetText(dataitems::Name, name, session);
        // Preset, so an item without the value counts as selected.
        uint8_t flag = 1;
        vlm::GetU8(SelectedId, flag, session);
        vlm::CloseItem(session);
        selection.names.push_back(std::move(name));
        selection.selected.push_back(flag);
    }
    return !selection.names.empty();
}

bool SaveMathsSelection(SessionHandle session, const MathsSelection& selection)
{
    bool ok = true;
    for (size_t i = 0; i < selection.selected.size(); ++i) {
        if (!vlm::OpenItem(dataitems::Channel, int32_t(i), session)) {
            ok = false;
            break;
        }
        // A failed write is remembered but the remaining flags are still tried.
        ok = vlm::PutU8(SelectedId, selection.selected[i] ? 1 : 0, session) && ok;
        vlm::CloseItem(session);
    }
    return ok;
}

} // namespace qyr::logmodel
