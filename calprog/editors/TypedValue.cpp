#include "calprog/editors/TypedValue.h"

#include "calprog/model/MessageCaption.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QPointer>

#include <cmath>
#include <string>

namespace qyr::editors {

std::optional<double> CommitTypedValue(components::TVEdit& box)
{
    if (!box.RefusedEntry().isEmpty()) {
        // The box holds what was typed around a refused character, not what the user meant.
        os::ShowMessage(ui::FromQString(box.RefusedEntry()) + " Nothing was written.",
                        model::MessageCaption(), os::MsgIcon::Warning);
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
            os::ShowMessage("Whole numbers only: " + read.Text +
                                " cannot be written. Nothing was written.",
                            model::MessageCaption(), os::MsgIcon::Warning);
            return std::nullopt;
        }
    }
    if (code == components::veAccepted) {
        box.Validate();
        return box.CurrentDoubleValue();
    }
    if (code == components::veUnreadable) {
        os::ShowMessage(components::UnreadableText(box.Settings(), typed), model::MessageCaption(),
                        os::MsgIcon::Warning);
        return std::nullopt;
    }
    // Beyond the box's limits: the limit is not the number typed.
    components::VEditSettings open = box.Settings();
    open.ImposeLimits = false;
    const components::VEditSettings& s = box.Settings();
    os::ShowMessage(
        components::ValidateText(open, typed).Text + " is out of range: the box takes " +
            components::ValidateText(open, std::to_string(s.Min)).Text + " to " +
            components::ValidateText(open, std::to_string(s.Max)).Text + ". Nothing was written.",
        model::MessageCaption(), os::MsgIcon::Warning);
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
            box->setFocus();
            box->selectAll();
            return false;
        }
    }
    return true;
}

} // namespace qyr::editors
