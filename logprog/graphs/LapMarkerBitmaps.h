#pragma once

// The 10 x 12 bitmaps of the lap marker kinds: 0 to 3 (the sources' own markers), 4 (any other
// source) and 10 (the beacon), each also in an "off" look for a kind that is hidden.
#include <QImage>

namespace qyr::graphs {

// A null image for a kind without a bitmap.
const QImage& LapMarkerBitmap(int kind, bool off = false);

} // namespace qyr::graphs
