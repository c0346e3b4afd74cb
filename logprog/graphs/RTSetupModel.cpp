/*
 * Keeps a channel list dense: adding and removing overlays leaves no gap from entry 2 on and keeps
 * entry 0 in step.
 */
#include "logprog/graphs/RTSetupModel.h"

#include <algorithm>

namespace qyr::graphs {

int RTOverlayCount(const RTChannelList& list)
{
    // A count of 0 gives 0 and an oversized one 12, so the code below stays inside the array.
    return std::clamp(list[0] - 1, 0, RTListSize - 2);
}

bool RTCanAddOverlay(const RTChannelList& list)
{
    return RTOverlayCount(list) < RTMaxOverlays;
}

bool RTAddOverlay(RTChannelList& list, int32_t channel)
{
    const int overlays = RTOverlayCount(list);
    if (!RTCanAddOverlay(list) || channel == list[1])
        return false;
    const auto first = list.begin() + 2;
    if (std::find(first, first + overlays, channel) != first + overlays)
        return false;
    list[size_t(2 + overlays)] = channel;
    list[0] = overlays + 2;
    return true;
}

bool RTRemoveOverlay(RTChannelList& list, int k)
{
    const int overlays = RTOverlayCount(list);
    if (k < 0 || k >= overlays)
        return false;
    // With overlays 5, 6, 7 and k 0, entries 2 and 3 become 6 and 7, entry 4 is cleared and the
    // count goes from 4 to 3.
    std::copy(list.begin() + 3 + k, list.begin() + 2 + overlays, list.begin() + 2 + k);
    list[size_t(1 + overlays)] = 0;
    list[0] = overlays;
    return true;
}

} // namespace qyr::graphs
