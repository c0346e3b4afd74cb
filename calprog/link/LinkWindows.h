#pragma once

namespace qyr::link {

// Frees every window that may still hold the main window's services or the data server: the
// dashboards, the trim control, key mode, the background load, and the status window with the
// link window. Whoever handed those out calls it before they go, so that no window outlives
// them.
void FreeLinkWindows();

} // namespace qyr::link
