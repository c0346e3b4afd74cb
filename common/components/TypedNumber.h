#pragma once

// The number a user typed into a box, or why the box holds none, by the boxes' reading rules
// (VEditRules.h). A window commits what this gives and nothing else: never the digits left around
// a refused character, a box's minimum for a text that reads as no number, or a limit for a value
// beyond it.
#include "common/components/VEditRules.h"

#include <optional>
#include <string>
#include <string_view>

class QSpinBox;

namespace qyr::components {

class TVEdit;

struct TypedNumber
{
    std::optional<double> value;
    // Why there is no value: what was typed and what the box takes.
    std::string why;
};

// text as typed (with a refused character, the entry as typed: TVEdit::TypedEntry); refused: the
// word the box said for a character it refused while the entry was typed
// (TVEdit::RefusedEntry), empty when none. A whole-number box refuses a fraction, a box
// with limits (ImposeLimits) a value beyond them, and every box an empty text, a second point, a
// comma that is no decimal separator and a hexadecimal number in a decimal box.
TypedNumber ReadTypedNumber(const VEditSettings& settings, std::string_view text,
                            std::string_view refused = {});

// The number a box holds as typed (its settings, text and refused entry).
TypedNumber ReadTypedNumber(const TVEdit& box);
// A spin box's text as typed, a whole number within its range (its prefix and suffix aside).
TypedNumber ReadTypedNumber(const QSpinBox& spin);

} // namespace qyr::components
