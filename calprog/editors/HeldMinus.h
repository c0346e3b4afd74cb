#pragma once

// The minus key on a grid of cells, as plain code: the map and table windows ask HeldMinusFor
// and carry the answer out. Codes are those of EditorKeys.h.
namespace qyr::editors {

// A minus pressed on a grid of cells steps the cells down, unless digits follow it: then it is
// the sign of the value typed into the cell, which must never be stepped first. A minus without
// Ctrl is therefore held back until the next key, or the time in which a typist's keys belong to
// one word, shows which it is; with Ctrl it steps at once.
struct HeldMinus
{
    bool stepHeld = false; // the minus held back steps now, before the key's own work
    bool hold = false;     // the key is a minus to hold back
    bool sign = false;     // the key is a digit after a held minus: the value typed is negative
};

// What a key pressed on the grid does with the minus held back (held); code as EditorKeyCode
// gives it; modifierOnly: the key is Shift, Ctrl, Alt or Meta alone, which decides nothing.
HeldMinus HeldMinusFor(bool held, int code, bool ctrl, bool modifierOnly);

} // namespace qyr::editors
