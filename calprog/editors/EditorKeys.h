#pragma once

// The key codes the editors' key tables are written in, one set for every map and table
// window: numeric-pad digits 96 to 105, numeric-pad plus 107 and minus 109, main-keyboard plus
// 187 and minus 189, letters and digits their upper-case character.
namespace qyr::editors {

constexpr int VkSpace = 32, VkPageUp = 33, VkPageDown = 34, VkHome = 36, VkLeft = 37, VkUp = 38,
              VkRight = 39, VkDown = 40, VkDelete = 46, VkPad0 = 96, VkPad9 = 105, VkAddPad = 107,
              VkSubtractPad = 109, VkF2 = 113, VkF4 = 115, VkPlus = 187, VkMinus = 189;

// The code of a Qt key; keypad: the key came from the numeric pad. 0 for a key the tables do
// not name.
int EditorKeyCode(int qtKey, bool keypad);

constexpr bool IsDigitKey(int code)
{
    return (code >= '0' && code <= '9') || (code >= VkPad0 && code <= VkPad9);
}

constexpr bool IsPlusMinusKey(int code)
{
    return code == VkPlus || code == VkAddPad || code == VkMinus || code == VkSubtractPad;
}

// Shift, Ctrl, Alt or Meta: a Qt key that is only a modifier.
bool IsModifierKey(int qtKey);

} // namespace qyr::editors
