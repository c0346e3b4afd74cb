#include "calprog/link/LinkWindows.h"

#include "calprog/link/BkgndForm.h"
#include "calprog/link/DashForm.h"
#include "calprog/link/KeyEventWnd.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/link/VirtualPot.h"
#include "calprog/model/ExtraCalibration.h"

#include <vector>

namespace qyr::link {

void FreeLinkWindows()
{
    // A copy: each dash leaves the list as it goes.
    for (model::DashWindow* dash : std::vector<model::DashWindow*>(model::DashForms()))
        delete dynamic_cast<TDashForm*>(dash);
    delete VirtualPotForm();
    delete KeyEventForm();
    delete BkgndForm();
    // The link window goes with the status window.
    if (TStatusWnd* status = StatusWnd()) {
        // The program ends the link here: nothing to ask the user about.
        status->AgreeToClose();
        status->close();
        delete status;
    }
}

} // namespace qyr::link
