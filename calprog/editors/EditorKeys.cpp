/*
 * Translates Qt key values into the one set of codes the editors' key tables use.
 */
#include "calprog/editors/EditorKeys.h"

#include <Qt>

namespace qyr::editors {

int EditorKeyCode(int qtKey, bool keypad)
{
    // Qt gives a pad key the same value as its main-keyboard twin, so the pad must be tested
    // first: Key_5 becomes 96 + 5 = 101 from the pad but stays 53 otherwise. Other pad keys, such
    // as the arrows, go on to the shared switch.
    if (keypad) {
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return VkPad0 + (qtKey - Qt::Key_0);
        if (qtKey == Qt::Key_Plus)
            return VkAddPad;
        if (qtKey == Qt::Key_Minus)
            return VkSubtractPad;
    }
    switch (qtKey) {
    case Qt::Key_Plus:
    // On a US layout these are one key with and without Shift.
    case Qt::Key_Equal:
        return VkPlus;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return VkMinus;
    case Qt::Key_Delete:
        return VkDelete;
    case Qt::Key_F2:
        return VkF2;
    case Qt::Key_F4:
        return VkF4;
    case Qt::Key_Home:
        return VkHome;
    case Qt::Key_Space:
        return VkSpace;
    case Qt::Key_PageUp:
        return VkPageUp;
    case Qt::Key_PageDown:
        return VkPageDown;
    case Qt::Key_Left:
        return VkLeft;
    case Qt::Key_Up:
        return VkUp;
    case Qt::Key_Right:
        return VkRight;
    case Qt::Key_Down:
        return VkDown;
    default:
        break;
    }
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey; // Qt's codes for these are their characters, as the key tables'
    return 0;
}

bool IsModifierKey(int qtKey)
{
    // AltGr is listed as Qt reports it apart from Alt.
    return qtKey == Qt::Key_Shift || qtKey == Qt::Key_Control || qtKey == Qt::Key_Alt ||
           qtKey == Qt::Key_Meta || qtKey == Qt::Key_AltGr;
}

} // namespace qyr::editors
