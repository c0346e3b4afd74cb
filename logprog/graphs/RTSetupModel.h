#pragma once

// The real-time setup's channel lists and the rules the setup dialog applies to them, without a
// window. A list holds 14 integers: entry 0 the number of channels of the plot (main channel and
// overlays), entry 1 the main channel, entries 2 onward the overlays; channels are indices into
// the setup's channel list.
#include <array>
#include <cstdint>

namespace qyr::graphs {

inline constexpr int RTPlotCount = 3;
inline constexpr int RTListSize = 14;
// A plot shows its main channel and at most 11 overlays.
inline constexpr int RTMaxOverlays = 11;
inline constexpr int RTMinPlotWidth = 1;
inline constexpr int RTMaxPlotWidth = 600;
inline constexpr int RTDefaultPlotWidth = 10;

using RTChannelList = std::array<int32_t, RTListSize>;

// The overlays a list holds (its count less the main channel), within what the list can hold.
int RTOverlayCount(const RTChannelList& list);
// Whether another overlay may be added.
bool RTCanAddOverlay(const RTChannelList& list);
// Appends channel as the next overlay; false (nothing changed: the caller beeps) when it is the
// main channel, already an overlay, or the plot is full.
bool RTAddOverlay(RTChannelList& list, int32_t channel);
// Removes overlay k (0 = the first overlay); the later ones move up.
bool RTRemoveOverlay(RTChannelList& list, int k);

} // namespace qyr::graphs
