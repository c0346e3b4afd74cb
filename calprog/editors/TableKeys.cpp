/*
 * Turns a key press in the table grid into one decision, from the key code, the modifiers and the
 * caller's facts alone; it keeps no state and edits nothing itself. Letters, Space and arrows are
 * settled in the switch, the arrows by row; plus, minus, digits and Delete come after it. What
 * matches nothing goes back to the grid.
 */
#include "calprog/editors/TableKeys.h"

#include "calprog/editors/EditorKeys.h"

namespace qyr::editors {

namespace {

TableKeyDecision Do(TableKeyAction action, int step = 0)
{
    return {action, step, false};
}

TableKeyDecision Arrow(int code, bool shift, bool alt, const TableKeyFacts& at)
{
    const int step = code == VkLeft ? -1 : 1;
    TableKeyDecision d = Do(TableKeyAction::Move);
    if (at.row == 2) {
        // Set for Left even at column 0, and carried into an Alt-copy as well.
        d.untickFollow = code == VkLeft;
        // The axis row copies only along an axis table, and never past its ends.
        const bool inside = step < 0 ? at.column > 0 : at.column < at.columns - 1;
        if (alt && !shift && at.axisFromTable && inside)
            return {TableKeyAction::AltCopy, step, d.untickFollow};
        return d;
    }
    // No end check here: TableOperations::AltCopy writes nothing when the destination lies outside
    // the table.
    if (alt && !shift)
        return Do(TableKeyAction::AltCopy, step);
    return d;
}

bool AxisCellTyped(const TableKeyFacts& at)
{
    if (at.axisFromTable)
        return true;
    // On a computed axis column 0 is the start and the other columns follow from the step, so each
    // needs its own option.
    return at.column == 0 ? at.startFromOption : at.stepFromOption;
}

} // namespace

TableKeyDecision TableKeyFor(int code, bool shift, bool ctrl, bool alt, const TableKeyFacts& at)
{
    switch (code) {
    case 'Z':
        return Do(TableKeyAction::ToggleNarrow);
    case VkSpace:
        return Do(TableKeyAction::ToggleFollow);
    case 'F':
        return Do(TableKeyAction::TickFineAdjust);
    case 'R':
        return Do(TableKeyAction::UntickFineAdjust);
    case 'S':
        return Do(TableKeyAction::ShowGraph);
    case VkLeft:
    case VkRight:
        return Arrow(code, shift, alt, at);
    case VkDown:
        if (at.row != 0)
            return Do(TableKeyAction::Pass);
        // An axis table's row is reached by the mouse only.
        return Do(at.axisFromTable ? TableKeyAction::Consume : TableKeyAction::ToAxisRow);
    case VkUp:
        return Do(at.row == 2 ? TableKeyAction::ToValuesRow : TableKeyAction::Pass);
    default:
        break;
    }
    if (IsPlusMinusKey(code)) {
        // Minus with Ctrl gives -1 * 10 = -10.
        const int step = (code == VkPlus || code == VkAddPad ? 1 : -1) * (ctrl ? 10 : 1);
        return Do(at.row == 2 ? TableKeyAction::StepAxis : TableKeyAction::StepValues, step);
    }
    if (IsDigitKey(code) || code == VkDelete) {
        if (at.row == 2 && !AxisCellTyped(at))
            return Do(TableKeyAction::Consume);
        return Do(TableKeyAction::OpenEditor);
    }
    return Do(TableKeyAction::Pass);
}

} // namespace qyr::editors
