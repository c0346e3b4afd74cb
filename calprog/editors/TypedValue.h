#pragma once

#include <optional>

namespace qyr::components {
class TVEdit;
}

namespace qyr::editors {

// The number typed in an editor's edit box, read by the box's rules. A text that reads as no
// number writes nothing (the box would otherwise give its minimum): "Invalid value" is shown
// and the box keeps the text, shown and focused. Null then, also when the box went with its
// window while the message was up. An entry in which the box refused a typed character (a
// decimal point in a whole-number box) is refused whole with the box's word, the text kept
// until the user changes it: its digits are not the number the user typed.
std::optional<double> CommitTypedValue(components::TVEdit& box);

} // namespace qyr::editors
