/*
 * Decides from the next key press whether a minus held back earlier acts as a step or becomes the
 * sign of a number.
 */
#include "calprog/editors/HeldMinus.h"

#include "calprog/editors/EditorKeys.h"

namespace qyr::editors {

HeldMinus HeldMinusFor(bool held, int code, bool ctrl, bool modifierOnly)
{
    HeldMinus what;
    if (modifierOnly)
        return what;
    if (!ctrl && (code == VkMinus || code == VkSubtractPad)) {
        // A second minus releases the first as a step and is held in its place.
        what.stepHeld = held;
        what.hold = true;
        return what;
    }
    if (held && !ctrl && IsDigitKey(code)) {
        what.sign = true;
        return what;
    }
    what.stepHeld = held;
    return what;
}

} // namespace qyr::editors
