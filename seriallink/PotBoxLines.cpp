/*
 * Keeps the watching windows and turns each reading of the input lines into messages for them,
 * while a phase cycling through 0 to 3 sets the outputs for the next reading.
 */
#include "seriallink/PotBoxLines.h"

#include "seriallink/LinkHost.h"
#include "seriallink/LinkRules.h"

#include <algorithm>

namespace qyr::link {

int32_t PotBoxLines::Add(WindowHandle window)
{
    if (windows_.size() >= kPotBoxes)
        return COMS_POTBOXES_FULL;
    // A window added twice takes two places and is posted to twice; Remove drops one.
    windows_.push_back(window);
    return COMS_OK;
}

int32_t PotBoxLines::Remove(WindowHandle window)
{
    auto found = std::find(windows_.begin(), windows_.end(), window);
    if (found == windows_.end())
        return COMS_POTBOX_NOT_FOUND;
    windows_.erase(found);
    return COMS_OK;
}

std::pair<bool, bool> PotBoxLines::Step(const os::ModemLines& lines)
{
    auto pairState = [](bool first, bool second) -> LParam {
        return first && second ? 1 : first ? 3 : second ? 2 : 0;
    };
    phase_ = (phase_ + 1) % 4;
    // DTR/RTS run off/off, on/off, on/on, off/on, so one line changes per step.
    const bool dtr = phase_ == 1 || phase_ == 2;
    const bool rts = phase_ == 2 || phase_ == 3;
    const LParam a = pairState(lines.cts, lines.dsr);
    const LParam b = pairState(lines.ring, lines.rlsd);
    if (a != 0) {
        // wParam is odd for this pair, even for the other: phase 2 posts 5 here and 4 below.
        for (WindowHandle window : windows_)
            host_.Post(window, WM_POTBOX, static_cast<WParam>(2 * phase_ + 1), a);
    }
    if (b != 0) {
        for (WindowHandle window : windows_)
            host_.Post(window, WM_POTBOX, static_cast<WParam>(2 * phase_), b);
    }
    return {dtr, rts};
}

} // namespace qyr::link
