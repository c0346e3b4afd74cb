#pragma once

#include <initializer_list>
#include <optional>

class QObject;

namespace qyr::components {
class TVEdit;
}

namespace qyr::editors {

// The number typed in an editor's edit box, read by the box's rules. A text that reads as no
// number writes nothing (the box would otherwise give its minimum), and neither does an entry
// in which the box refused a typed character (a decimal point in a whole-number box, a comma
// that is not the user's decimal separator): its digits are not the number the user typed. The
// reason is shown in a box and null returned, also when the box went with its window while the
// message was up. The caller then gives the box back the value it edits, so no refused text
// is left for the next key to join.
std::optional<double> CommitTypedValue(components::TVEdit& box);

// Commits the boxes of a dialog in turn before any of them is used. At the first that refuses,
// that box takes the focus with its text selected and false is returned; false as well when the
// window went while a message was up, so the caller returns without touching it.
bool CommitTypedValues(std::initializer_list<components::TVEdit*> boxes, QObject* window);

} // namespace qyr::editors
