#pragma once

// The graph's own mouse cursors: an open hand over a draggable overlay, a closed hand while
// dragging, and the magnifiers of the x and y zooms. Drawn by code, as the program ships no
// cursor files.
#include <QCursor>

namespace qyr::graphs {

enum class GraphCursor
{
    HandFlat = 1, // "HANDFLAT"
    HandGrab = 2, // "HANDGRAB"
    XZoom = 3,    // "XZOOM"
    YZoom = 4,    // "YZOOM"
};

QCursor LoadGraphCursor(GraphCursor which);

} // namespace qyr::graphs
