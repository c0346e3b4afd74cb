#include "calprog/editors/TypedValue.h"

#include "calprog/model/MessageCaption.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Text.h"

#include <QPointer>

namespace qyr::editors {

std::optional<double> CommitTypedValue(components::TVEdit& box)
{
    if (!box.RefusedEntry().isEmpty()) {
        // The box holds what was typed around a refused character, not what the user meant.
        const QPointer<components::TVEdit> kept(&box);
        os::ShowMessage(ui::FromQString(box.RefusedEntry()) + " Nothing was written.",
                        model::MessageCaption(), os::MsgIcon::Warning);
        if (!kept)
            return std::nullopt;
        box.show();
        box.setFocus();
        box.ShowRefusal();
        return std::nullopt;
    }
    const QString typed = box.text();
    if (components::ValidateText(box.Settings(), ui::FromQString(typed)).Code !=
        components::veUnreadable) {
        box.Validate();
        return box.CurrentDoubleValue();
    }
    const QPointer<components::TVEdit> kept(&box);
    os::ShowMessage("Invalid value", model::MessageCaption(), os::MsgIcon::Warning);
    if (!kept)
        return std::nullopt;
    box.setText(typed);
    box.show();
    box.setFocus();
    return std::nullopt;
}

} // namespace qyr::editors
