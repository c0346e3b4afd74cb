/*
 * Recomputes the checksum of each region in the current definition and stores it in the
 * calibration image as a changed byte, at the address the region gives. A region that can't be
 * summed raises a message and keeps its old byte, and the loop goes on with the next.
 */
#include "calprog/shell/TMainForm.h"

#include "calprog/model/CellStateColour.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/MessageCaption.h"
#include "platform/os/MessageBox.h"

namespace qyr::shell {

void TMainForm::UpdateChecksums()
{
    const qyr::model::Ini<qyr::model::Stdcom>* definition = state_.Current.Definition();
    qyr::model::IniMap<qyr::model::Stdcom>* image = state_.Current.Image();
    if (!definition || !image)
        return;
    for (int region = 0; region < definition->RegionCount(); ++region) {
        // Written to the image only when RegionChecksum returns true.
        uint8_t sum = 0;
        // Straight into the image, also online: the ECU works its own checksum out.
        if (image->RegionChecksum(region, sum))
            image->SetByteAndState(definition->GetRegion(region)->ChecksumAddress(), sum,
                                   qyr::model::CellState::Changed);
        else
            qyr::os::ShowMessage("Failure calculating checksum", qyr::model::MessageCaption(),
                                 qyr::os::MsgIcon::None, qyr::os::MsgButtons::Ok);
    }
}

} // namespace qyr::shell
