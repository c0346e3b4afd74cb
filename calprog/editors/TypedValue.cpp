#include "calprog/editors/TypedValue.h"

#include "calprog/model/MessageCaption.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QPointer>

#include <cmath>
#include <string>

namespace qyr::editors {

namespace {

// The numbers the box reads: its form and, where it holds to them, its limits.
std::string FormOf(const components::VEditSettings& s)
{
    std::string limits;
    if (s.ImposeLimits) {
        components::VEditSettings open = s;
        open.ImposeLimits = false;
        limits = " from " + components::ValidateText(open, std::to_string(s.Min)).Text + " to " +
                 components::ValidateText(open, std::to_string(s.Max)).Text;
    }
    switch (s.EditType) {
    case components::etInteger:
        return "a whole number" + limits;
    case components::etFloat:
        return "a number" + limits + ", with a point (.) before any decimals";
    case components::etHex:
        return (s.HexPrefix ? "a hexadecimal number (0x, then digits 0-9 and A-F)"
                            : "a hexadecimal number (digits 0-9 and A-F)") +
               limits;
    }
    return "a number" + limits;
}

void Refuse(const std::string& why)
{
    os::ShowMessage(why + " Nothing was written.", model::MessageCaption(), os::MsgIcon::Warning);
}

} // namespace

std::optional<double> CommitTypedValue(components::TVEdit& box)
{
    if (!box.RefusedEntry().isEmpty()) {
        // The box holds what was typed around a refused character, not what the user meant: the
        // refusal names the entry as typed, and a box the window reads as typed gets it back
        // whole, so no part of it ("0" of "0x10") stays to be taken for a value. The refusal is
        // said once: the entry ends here.
        const std::string typed = ui::FromQString(box.TypedEntry());
        const std::string why = ui::FromQString(box.RefusedEntry());
        if (box.KeepsTypedText())
            box.setText(box.TypedEntry());
        Refuse("\"" + typed + "\" cannot be taken: " + why);
        return std::nullopt;
    }
    const std::string typed = ui::FromQString(box.text());
    const components::TVEError code = components::ValidateText(box.Settings(), typed).Code;
    if (code == components::veAccepted && box.EditType() == components::etInteger) {
        // A fraction pasted or set into a whole-number box would be rounded.
        components::VEditSettings real = box.Settings();
        real.EditType = components::etFloat;
        const components::VEditResult read = components::ValidateText(real, typed);
        if (read.Value != std::nearbyint(read.Value)) {
            Refuse("Whole numbers only: " + read.Text + " cannot be written.");
            return std::nullopt;
        }
    }
    if (code == components::veAccepted) {
        box.Validate();
        return box.CurrentDoubleValue();
    }
    if (code == components::veUnreadable) {
        const std::string why = components::UnreadableText(box.Settings(), typed);
        const std::string form = FormOf(box.Settings());
        if (typed.find_first_not_of(" \t") == std::string::npos)
            Refuse("The box is empty: type " + form + ".");
        else if (why == "Invalid value")
            Refuse("\"" + typed + "\" is no number: type " + form + ".");
        else
            Refuse("\"" + typed + "\" cannot be taken: " + why);
        return std::nullopt;
    }
    // Beyond the box's limits: the limit is not the number typed.
    components::VEditSettings open = box.Settings();
    open.ImposeLimits = false;
    const components::VEditSettings& s = box.Settings();
    Refuse(components::ValidateText(open, typed).Text + " is out of range: the box takes " +
           components::ValidateText(open, std::to_string(s.Min)).Text + " to " +
           components::ValidateText(open, std::to_string(s.Max)).Text + ".");
    return std::nullopt;
}

bool CommitTypedValues(std::initializer_list<components::TVEdit*> boxes, QObject* window)
{
    const QPointer<QObject> alive(window);
    for (components::TVEdit* box : boxes) {
        const std::optional<double> typed = CommitTypedValue(*box);
        if (!alive)
            return false;
        if (!typed) {
            // The box as the user left it, selected for the retyping.
            box->setFocus();
            box->selectAll();
            return false;
        }
    }
    return true;
}

} // namespace qyr::editors
