/*
 * Hands the caller's close function to the UI thread's serving call.
 */
#include "calprog/link/LinkClose.h"

#include "platform/ui/UiThread.h"

namespace qyr::link {

void CloseLinkServingBoxes(void (*closeComs)())
{
    ui::RunServingUiCalls([closeComs] { closeComs(); });
}

} // namespace qyr::link
