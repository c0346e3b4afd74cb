#pragma once

// The live position on a log map window's axis strips, as plain geometry: the map table view's
// marks (editors/MapLiveCursor.h) with what the log map draws differently. The bullseye's
// place and cross lines are the map view's target's (TargetPlace, TargetLineX, TargetLineY).
#include "calprog/editors/MapLiveCursor.h"

#include <cstdint>

namespace qyr::logging {

// The x strip's mark: the map view's.
editors::LiveMark LogXMark(int32_t site, float fraction, const editors::StripView& view);
// The y strip's mark. Unlike the map view's, a triangle is lime when the value lies beyond the
// axis end it points to (as on the x strip), and a far mark's line spans the whole strip.
editors::LiveMark LogYMark(int32_t site, float fraction, const editors::StripView& view);

} // namespace qyr::logging
