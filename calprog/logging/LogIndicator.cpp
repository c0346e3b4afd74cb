/*
 * Takes the map view's x mark unchanged and adjusts its y mark by shape: a triangle's colour, a
 * bar's horizontal extent.
 */
#include "calprog/logging/LogIndicator.h"

namespace qyr::logging {

editors::LiveMark LogXMark(int32_t site, float fraction, const editors::StripView& view)
{
    return editors::XMarkFor(site, fraction, view);
}

editors::LiveMark LogYMark(int32_t site, float fraction, const editors::StripView& view)
{
    editors::LiveMark mark = editors::YMarkFor(site, fraction, view);
    // With 8 sites, site 7 with fraction 0.2 is past the end; with fraction 0 it is not.
    const bool pastEnd = (site == view.count - 1 && fraction > 0) || (site == 0 && fraction < 0);
    if (mark.shape == editors::LiveMark::Triangle && pastEnd)
        mark.colour = editors::MarkColour::Lime;
    if (mark.shape == editors::LiveMark::Bar) {
        mark.from.x = 0;
        mark.to.x = view.breadth - 1;
    }
    return mark;
}

} // namespace qyr::logging
